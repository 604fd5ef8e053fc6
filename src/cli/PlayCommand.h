// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// quellora-cli play DOCUMENT [--start SECONDS] [--duration SECONDS] [--device NAME]
// quellora-cli devices
//
// Plays a document through the default audio output with the playback
// engine, showing the time now playing, until the duration is over, the end
// of the document (its latest curve node) when no duration is given, or
// Ctrl+C. Exit codes: 0 played (or interrupted), 1 failure, 2 usage error.

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace quellora {

class WaveOut;

// Args are the arguments after "play". Plays through PortAudio, shows the
// time on standard output (in place on a terminal), errors on standard error.
int runPlay(const std::vector<std::string>& args);

// The same on a given device. Terminal: Out is a terminal, so the time is
// rewritten in place; otherwise a line is written for every second played.
int runPlay(const std::vector<std::string>& args, std::unique_ptr<WaveOut> device,
            std::ostream& out, std::ostream& err, bool terminal);

// quellora-cli devices: lists the output devices of Device (PortAudio's in
// the first form), one a line.
int runDevices(const std::vector<std::string>& args);
int runDevices(const std::vector<std::string>& args, WaveOut& device, std::ostream& out,
               std::ostream& err);

} // namespace quellora
