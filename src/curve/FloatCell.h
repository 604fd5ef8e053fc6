// SPDX-License-Identifier: MIT
#pragma once
// Short number text for the columns of the clipboard text and the undo dump.

#include <string>

namespace quellora {

// Value rounded to at most three decimals, without trailing zeros or a bare
// decimal point, "." as decimal point whatever the locale; followed by one
// TAB when the number text is shorter than 8 characters.
std::string floatCell(double value);

} // namespace quellora
