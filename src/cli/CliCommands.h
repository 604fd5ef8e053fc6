// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commands of quellora-cli. Each takes the arguments after its own name,
// prints results to Out and one-line errors to Err, and returns the exit
// code.

#include <iosfwd>
#include <span>

#include "cli/CliArgs.h"

namespace quellora {

// quellora-cli render DOCUMENT -o OUT [--start SECONDS] [--duration SECONDS]
int runRender(const CliArgs& args, std::ostream& out, std::ostream& err);
// quellora-cli convert INPUT OUTPUT.crv
int runConvert(const CliArgs& args, std::ostream& out, std::ostream& err);
// quellora-cli info DOCUMENT
int runInfo(const CliArgs& args, std::ostream& out, std::ostream& err);

// The same on the process's standard streams.
int runRender(const CliArgs& args);
int runConvert(const CliArgs& args);
int runInfo(const CliArgs& args);

struct CliCommand {
  const char* name;
  int (*run)(const CliArgs& args);
  const char* summary;
};

// Runs the command named by Args[0] with the rest of Args; handles --help,
// --version and unknown commands.
int dispatchCommand(const CliArgs& args, std::span<const CliCommand> commands, std::ostream& out,
                    std::ostream& err);

} // namespace quellora
