#include "curve/dpFloatCell.h"

#include <charconv>
#include <system_error>

namespace quellora {

namespace {

// Below this many characters a number gets its filler TAB (tab stops of 8).
constexpr std::size_t CellWidth = 8;

std::string ThreeDecimals(double Value) {
  // to_chars ignores the locale, so "." is the decimal point everywhere.
  char Buffer[400];
  const auto [End, Error] =
      std::to_chars(Buffer, Buffer + sizeof Buffer, Value, std::chars_format::fixed, 3);
  if (Error != std::errc())
    return "0";
  std::string Text(Buffer, End);
  const std::size_t Point = Text.find('.');
  if (Point != std::string::npos) {
    const std::size_t LastDigit = Text.find_last_not_of('0');
    Text.erase(LastDigit == Point ? Point : LastDigit + 1);
  }
  // A value that rounds to zero is written without a sign.
  if (Text == "-0")
    Text = "0";
  return Text;
}

} // namespace

std::string FloatCell(double Value) {
  std::string Text = ThreeDecimals(Value);
  if (Text.size() < CellWidth)
    Text += '\t';
  return Text;
}

} // namespace quellora
