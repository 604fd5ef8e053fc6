// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include "cli/CliCommands.h"
#include "cli/MatchCommand.h"
#include "cli/PlayCommand.h"

namespace quellora {
namespace {

const CliCommand Commands[] = {
    {"render", runRender, "render to WAV (16/24-bit, float, RF64), FLAC, Ogg Vorbis or Opus"},
    {"convert", runConvert, "convert a document of either form to the XML form"},
    {"info", runInfo, "print a summary of a document"},
    {"match", runMatch, "make a design from a recording"},
    {"play", runPlay, "play a document through the default audio output"},
    {"devices", runDevices, "list the audio output devices"},
};

// What was printed must have arrived: a summary lost on a full disk or a
// closed pipe is a failure, not a success. Output longer than the buffer
// fails while the command prints it; the reason is the one of that write.
int checkStandardOutput(int code) {
  const int earlier = std::ferror(stdout) || !std::cout.good() ? errno : 0;
  errno = 0;
  std::cout.flush();
  if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout.good())
    return code;
  const int error = errno != 0 ? errno : earlier;
  std::cerr << "quellora-cli: standard output: "
            << (error != 0 ? std::strerror(error) : "write error") << '\n';
  return code == ExitSuccess ? ExitFailure : code;
}

} // namespace
} // namespace quellora

int main(int argc, char** argv) {
  using namespace quellora;
  try {
    return checkStandardOutput(
        dispatchCommand(CliArgs(argv + 1, argv + argc), Commands, std::cout, std::cerr));
  } catch (const std::exception& e) {
    std::cerr << "quellora-cli: " << e.what() << '\n';
    return ExitFailure;
  }
}
