// SPDX-License-Identifier: MIT
#include "curve/TextLines.h"

namespace quellora {

// Cuts text into views of the caller's characters without copying, so a result is valid only while
// that text lives.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back()))
    s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> splitCrLfLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  for (std::size_t end = text.find("\r\n"); end != std::string_view::npos;
       end = text.find("\r\n", pos)) {
    // Empty lines are kept: "a\r\n\r\nb" gives "a" and "".
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

std::string_view firstLine(std::string_view text) {
  // Without an LF, find returns npos, which substr cuts down to the whole text.
  return text.substr(0, text.find('\n'));
}

} // namespace quellora
