// Trimming and line splitting of the text forms.

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "curve/TextLines.h"

namespace quellora {

namespace {

using namespace std::string_literals;

// Checks how text is trimmed at its ends, split into lines at CR LF and cut at its first line
// feed.
TEST(TextLines, TrimmedDropsSpacesAndEveryControlCharacterAtBothEnds) {
  EXPECT_EQ(trimmed(" \t\r\n a b \x01\x1f "), "a b");
  // The s suffix keeps the zero characters; a plain literal would end at the first.
  EXPECT_EQ(trimmed("\0x\0"s), "x");
  EXPECT_EQ(trimmed(" \t "), "");
  EXPECT_EQ(trimmed("\x7f"), "\x7f"); // DEL is above the space
  EXPECT_EQ(trimmed("\xc3\xa9"), "\xc3\xa9");
}

TEST(TextLines, CrLfLinesIgnoreTextAfterTheLastLineEnd) {
  // A lone line feed or carriage return stays in its line; the pair alone ends one.
  const struct {
    std::string_view text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"a", {}},
      {"a\r\n", {"a"}},
      {"a\r\nb\r\ntail", {"a", "b"}},
      {"\r\n\r\n", {"", ""}},
      {"a\nb\r\n", {"a\nb"}},
      {"a\r\r\n", {"a\r"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(splitCrLfLines(c.text), c.lines) << c.text;
}

TEST(TextLines, FirstLineEndsAtTheFirstLineFeed) {
  // The carriage return before the line feed stays.
  EXPECT_EQ(firstLine("<?xml?>\r\n<noise/>"), "<?xml?>\r");
  EXPECT_EQ(firstLine("3"), "3");
  EXPECT_EQ(firstLine("\nxml"), "");
}

} // namespace

} // namespace quellora
