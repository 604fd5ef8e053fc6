// SPDX-License-Identifier: MIT
#pragma once
// Trimming and line splitting shared by every reader of the text forms (the
// curve block, the clipboard text and the document readers).

#include <string_view>
#include <vector>

namespace quellora {

// Blanks are the space and every character below it (tabs, line ends, other
// controls): what the text forms trim and what separates their numbers.
inline bool isBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

// S without its leading and trailing blanks.
std::string_view trimmed(std::string_view s);

// The lines of Text that end with CR LF, without their line ends; text after
// the last CR LF is no line.
std::vector<std::string_view> splitCrLfLines(std::string_view text);

// Text up to its first LF (a CR before it stays), or all of Text.
std::string_view firstLine(std::string_view text);

} // namespace quellora
