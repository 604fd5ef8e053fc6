#pragma once
// A quellora-cli command run inside the test: its exit status and what it
// printed on standard output and standard error.

#include <ostream>
#include <sstream>
#include <string>

#include "cli/CliArgs.h"

namespace quellora {

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

using InProcessCommand = int (*)(const CliArgs&, std::ostream&, std::ostream&);

inline CliRun runCli(InProcessCommand command, const CliArgs& args) {
  std::ostringstream out, err;
  CliRun r;
  r.status = command(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

} // namespace quellora
