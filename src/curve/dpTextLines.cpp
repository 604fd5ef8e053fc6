/*
 * Cuts text into views without copying, so the results stay valid only while the caller's text
 * does.
 */
#include "curve/dpTextLines.h"

namespace quellora {

std::string_view Trimmed(std::string_view S) {
  while (!S.empty() && IsBlank(S.front()))
    S.remove_prefix(1);
  while (!S.empty() && IsBlank(S.back()))
    S.remove_suffix(1);
  return S;
}

// Text after the last CR LF is left out.
std::vector<std::string_view> SplitCrLfLines(std::string_view Text) {
  std::vector<std::string_view> Lines;
  std::size_t Pos = 0;
  for (std::size_t End = Text.find("\r\n"); End != std::string_view::npos;
       End = Text.find("\r\n", Pos)) {
    Lines.push_back(Text.substr(Pos, End - Pos));
    Pos = End + 2;
  }
  return Lines;
}

// Without a line feed, the whole text; a CR before it stays.
std::string_view FirstLine(std::string_view Text) {
  return Text.substr(0, Text.find('\n'));
}

} // namespace quellora
