#pragma once
// The commands of quellora-cli. Each takes the arguments after its own name,
// prints results to Out and one-line errors to Err, and returns the exit
// code.

#include <iosfwd>
#include <span>

#include "cli/dpCliArgs.h"

namespace quellora {

// quellora-cli render DOCUMENT -o OUT [--start SECONDS] [--duration SECONDS]
int RunRender(const TCliArgs& Args, std::ostream& Out, std::ostream& Err);
// quellora-cli convert INPUT OUTPUT.crv
int RunConvert(const TCliArgs& Args, std::ostream& Out, std::ostream& Err);
// quellora-cli info DOCUMENT
int RunInfo(const TCliArgs& Args, std::ostream& Out, std::ostream& Err);

// The same on the process's standard streams.
int RunRender(const TCliArgs& Args);
int RunConvert(const TCliArgs& Args);
int RunInfo(const TCliArgs& Args);

struct TCliCommand {
  const char* Name;
  int (*Run)(const TCliArgs& Args);
  const char* Summary;
};

// Runs the command named by Args[0] with the rest of Args; handles --help,
// --version and unknown commands.
int DispatchCommand(const TCliArgs& Args, std::span<const TCliCommand> Commands, std::ostream& Out,
                    std::ostream& Err);

} // namespace quellora
