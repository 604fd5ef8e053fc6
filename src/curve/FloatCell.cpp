// SPDX-License-Identifier: MIT
#include "curve/FloatCell.h"

#include <charconv>
#include <system_error>

namespace quellora {

namespace {

// Below this many characters a number gets its filler TAB (tab stops of 8).
constexpr std::size_t CellWidth = 8;

std::string threeDecimals(double value) {
  // to_chars ignores the locale, so "." is the decimal point everywhere.
  char buffer[400];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
  if (error != std::errc())
    return "0";
  std::string text(buffer, end);
  const std::size_t point = text.find('.');
  if (point != std::string::npos) {
    const std::size_t lastDigit = text.find_last_not_of('0');
    text.erase(lastDigit == point ? point : lastDigit + 1);
  }
  // A value that rounds to zero is written without a sign.
  if (text == "-0")
    text = "0";
  return text;
}

} // namespace

std::string floatCell(double value) {
  std::string text = threeDecimals(value);
  if (text.size() < CellWidth)
    text += '\t';
  return text;
}

} // namespace quellora
