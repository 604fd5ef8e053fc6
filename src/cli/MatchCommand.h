// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// quellora-cli match RECORDING -o DESIGN.crv [--filters N] [--detail NODES_PER_SECOND]
//                    [--source auto|white|pink|brown] [--start SECONDS] [--duration SECONDS]
//
// Makes a design from a recording: a document whose predicted spectrum
// follows the recording's, written as Save writes it.

#include <iosfwd>

#include "cli/CliArgs.h"

namespace quellora {

// Terminal: standard error is a terminal, so a progress bar may be drawn.
int runMatch(const CliArgs& args, std::ostream& out, std::ostream& err, bool terminal = false);
int runMatch(const CliArgs& args);

} // namespace quellora
