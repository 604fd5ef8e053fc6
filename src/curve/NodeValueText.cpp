// SPDX-License-Identifier: MIT
#include "curve/NodeValueText.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace quellora {

namespace {

// Turns typed text into a number with an optional unit, and numbers back into text. Both parsers
// run splitNumber first, which separates sign, number and unit, then scale the amount to seconds
// or to the curve's unit, and only then test its size with inRange. The caller's change is
// assigned as the last step, so a failed parse leaves it untouched and puts a message in error.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

// Folds only A to Z, whatever the locale; other bytes must match exactly. "KHZ" therefore equals
// "kHz".
bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i]))
      return false;
  }
  return true;
}

std::string quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// A number with an optional "=" or sign in front and whatever follows it
// (the unit, trimmed).
struct NumberText {
  TypedChange change;
  // Points into the text being parsed, so it must not outlive that text.
  std::string_view unit;
};

bool splitNumber(std::string_view text, NumberText& out, std::string& error) {
  const std::string_view whole = trimmed(text);
  std::string_view rest = whole;
  if (rest.empty()) {
    error = "Type a number, for example 440 Hz, +3 dB or 0.5 s.";
    return false;
  }
  bool absolute = false;
  if (rest.front() == '=') {
    absolute = true;
    rest = trimmed(rest.substr(1));
  }
  // The sign is taken off by hand because from_chars rejects a leading "+". This also allows
  // blanks after it, as in "- 3 dB".
  bool hasSign = false;
  double sign = 1.0;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    hasSign = true;
    sign = rest.front() == '-' ? -1.0 : 1.0;
    rest = trimmed(rest.substr(1));
  }
  // Only plain decimal numbers: no second sign, no "inf" or "nan".
  if (rest.empty() || !((rest.front() >= '0' && rest.front() <= '9') || rest.front() == '.')) {
    error = quoted(whole) + " is not a number.";
    return false;
  }
  double number = 0.0;
  const auto [end, code] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  if (code == std::errc::result_out_of_range || (code == std::errc() && !std::isfinite(number))) {
    error = quoted(whole) + " is out of range.";
    return false;
  }
  // A lone "." passes the first-character test above and is turned down here.
  if (code != std::errc()) {
    error = quoted(whole) + " is not a number.";
    return false;
  }
  const std::string_view unit = trimmed(rest.substr(static_cast<std::size_t>(end - rest.data())));
  // from_chars stops at the first character it can't use, so "1,5" leaves ",5" and "1.2.3" leaves
  // ".3" as the unit.
  if (!unit.empty() && (unit.front() == ',' || unit.front() == '.')) {
    error = quoted(whole) + ": write the decimal point as \".\", without thousands separators.";
    return false;
  }
  // "-50" gives a change of -50, while "=-50" gives the new value -50.
  out.change.relative = hasSign && !absolute;
  out.change.amount = sign * number;
  out.unit = unit;
  return true;
}

// Expects the amount after unit conversion: 2000000 kHz becomes 2e9 Hz and is refused, while 5e11
// ms becomes 5e8 s and passes.
bool inRange(std::string_view text, const TypedChange& change, std::string& error) {
  if (std::fabs(change.amount) <= MaxTypedMagnitude)
    return true;
  error = quoted(trimmed(text)) + " is out of range.";
  return false;
}

} // namespace

bool parseTimeText(std::string_view text, TypedChange& change, std::string& error) {
  NumberText number;
  if (!splitNumber(text, number, error))
    return false;
  if (sameLetters(number.unit, "ms")) {
    number.change.amount /= 1000.0;
  } else if (!number.unit.empty() && !sameLetters(number.unit, "s")) {
    error = quoted(trimmed(text)) + ": a time is typed in s or ms.";
    return false;
  }
  if (!inRange(text, number.change, error))
    return false;
  change = number.change;
  return true;
}

bool parseValueText(std::string_view text, std::string_view unit, TypedChange& change,
                    std::string& error) {
  NumberText number;
  if (!splitNumber(text, number, error))
    return false;
  const bool hertz = sameLetters(unit, "Hz");
  // Tested before the general unit comparison, which would refuse "kHz" on a curve in Hz.
  if (hertz && sameLetters(number.unit, "kHz")) {
    number.change.amount *= 1000.0;
  } else if (!number.unit.empty() && !sameLetters(number.unit, unit)) {
    if (unit.empty())
      error = quoted(trimmed(text)) + ": this curve's values have no unit.";
    else if (hertz)
      error = quoted(trimmed(text)) + ": a value of this curve is typed in Hz or kHz.";
    else
      error =
          quoted(trimmed(text)) + ": a value of this curve is typed in " + std::string(unit) + ".";
    return false;
  }
  if (!inRange(text, number.change, error))
    return false;
  change = number.change;
  return true;
}

std::string formatNodeNumber(double value) {
  if (!std::isfinite(value))
    return "0";
  double r = std::round(value * 1000.0) / 1000.0;
  // Negative zero compares equal to 0.0, so -0.0004, rounded to -0.0 above, is replaced by plain
  // zero here.
  if (r == 0.0)
    r = 0.0; // no "-0"
  char buffer[400];
  const auto [end, code] =
      std::to_chars(buffer, buffer + sizeof buffer, r, std::chars_format::fixed, 3);
  if (code != std::errc())
    return "0";
  std::string text(buffer, end);
  // The three fixed decimals put a point before any zeros of the whole part, which ends the loop
  // there: "100.000" shrinks to "100." and then "100".
  while (text.back() == '0')
    text.pop_back();
  if (text.back() == '.')
    text.pop_back();
  return text;
}

std::string formatTimeText(double seconds) {
  return formatNodeNumber(seconds) + " s";
}

// A negative result such as "-12 dB" is read by parseValueText as a change; it needs "=" in front
// to be read as a value.
std::string formatValueText(double value, std::string_view unit) {
  std::string text = formatNodeNumber(value);
  if (!unit.empty())
    text += " " + std::string(unit);
  return text;
}

} // namespace quellora
