/*
 * Turns typed node times and values into numbers and formats numbers back into text. Both parsers
 * run SplitNumber, which separates sign, number and unit, then match the unit, scale the amount
 * and check its range. The caller's Change is written only after all of that succeeds; every
 * failure returns false with a message in Error. The formatters share FormatNodeNumber and append
 * the unit.
 */
#include "curve/dpNodeValueText.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace quellora {

namespace {

bool IsBlank(char C) {
  return C == ' ' || C == '\t' || C == '\r' || C == '\n';
}

std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && IsBlank(Text.front()))
    Text.remove_prefix(1);
  while (!Text.empty() && IsBlank(Text.back()))
    Text.remove_suffix(1);
  return Text;
}

bool SameLetters(std::string_view A, std::string_view B) {
  if (A.size() != B.size())
    return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    // Folds ASCII letters only, so the result does not depend on the locale.
    const auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
    if (Lower(A[i]) != Lower(B[i]))
      return false;
  }
  return true;
}

std::string Quoted(std::string_view Text) {
  return "\"" + std::string(Text) + "\"";
}

// A number with an optional "=" or sign in front and whatever follows it
// (the unit, trimmed).
struct TdNumberText {
  TdTypedChange Change;
  // A view into the caller's text, valid only as long as that text.
  std::string_view Unit;
};

bool SplitNumber(std::string_view Text, TdNumberText& Out, std::string& Error) {
  const std::string_view Whole = Trimmed(Text);
  std::string_view Rest = Whole;
  if (Rest.empty()) {
    Error = "Type a number, for example 440 Hz, +3 dB or 0.5 s.";
    return false;
  }
  bool Absolute = false;
  if (Rest.front() == '=') {
    // "=" cancels the relative meaning of a sign: "=-12 dB" gives Amount -12 with Relative false,
    // "-12 dB" the same amount with Relative true.
    Absolute = true;
    Rest = Trimmed(Rest.substr(1));
  }
  bool Signed = false;
  double Sign = 1.0;
  if (!Rest.empty() && (Rest.front() == '+' || Rest.front() == '-')) {
    Signed = true;
    Sign = Rest.front() == '-' ? -1.0 : 1.0;
    Rest = Trimmed(Rest.substr(1));
  }
  // Only plain decimal numbers: no second sign, no "inf" or "nan".
  if (Rest.empty() || !((Rest.front() >= '0' && Rest.front() <= '9') || Rest.front() == '.')) {
    Error = Quoted(Whole) + " is not a number.";
    return false;
  }
  double Number = 0.0;
  // Stops at the first character that cannot belong to the number; a lone "." passes the test
  // above but fails here.
  const auto [End, Code] = std::from_chars(Rest.data(), Rest.data() + Rest.size(), Number);
  if (Code == std::errc::result_out_of_range || (Code == std::errc() && !std::isfinite(Number))) {
    Error = Quoted(Whole) + " is out of range.";
    return false;
  }
  if (Code != std::errc()) {
    Error = Quoted(Whole) + " is not a number.";
    return false;
  }
  const std::string_view Unit = Trimmed(Rest.substr(static_cast<std::size_t>(End - Rest.data())));
  // In "1,5" the number read is 1 and ",5" is left over, so a comma or second point is reported as
  // a notation error and not as an unknown unit.
  if (!Unit.empty() && (Unit.front() == ',' || Unit.front() == '.')) {
    Error = Quoted(Whole) + ": write the decimal point as \".\", without thousands separators.";
    return false;
  }
  Out.Change.Relative = Signed && !Absolute;
  Out.Change.Amount = Sign * Number;
  Out.Unit = Unit;
  return true;
}

bool InRange(std::string_view Text, const TdTypedChange& Change, std::string& Error) {
  if (std::fabs(Change.Amount) <= MaxTypedMagnitude)
    return true;
  Error = Quoted(Trimmed(Text)) + " is out of range.";
  return false;
}

} // namespace

bool ParseTimeText(std::string_view Text, TdTypedChange& Change, std::string& Error) {
  TdNumberText Number;
  if (!SplitNumber(Text, Number, Error))
    return false;
  if (SameLetters(Number.Unit, "ms")) {
    Number.Change.Amount /= 1000.0;
  } else if (!Number.Unit.empty() && !SameLetters(Number.Unit, "s")) {
    Error = Quoted(Trimmed(Text)) + ": a time is typed in s or ms.";
    return false;
  }
  // Checked after scaling, so the limit applies to seconds, not to the number typed.
  if (!InRange(Text, Number.Change, Error))
    return false;
  Change = Number.Change;
  return true;
}

bool ParseValueText(std::string_view Text, std::string_view Unit, TdTypedChange& Change,
                    std::string& Error) {
  TdNumberText Number;
  if (!SplitNumber(Text, Number, Error))
    return false;
  const bool Hertz = SameLetters(Unit, "Hz");
  if (Hertz && SameLetters(Number.Unit, "kHz")) {
    // "+8.2 kHz" becomes a relative change of 8200. The limit below sees the scaled amount:
    // "2000000 kHz" is 2e9 and is refused.
    Number.Change.Amount *= 1000.0;
  } else if (!Number.Unit.empty() && !SameLetters(Number.Unit, Unit)) {
    if (Unit.empty())
      Error = Quoted(Trimmed(Text)) + ": this curve's values have no unit.";
    else if (Hertz)
      Error = Quoted(Trimmed(Text)) + ": a value of this curve is typed in Hz or kHz.";
    else
      Error =
          Quoted(Trimmed(Text)) + ": a value of this curve is typed in " + std::string(Unit) + ".";
    return false;
  }
  if (!InRange(Text, Number.Change, Error))
    return false;
  Change = Number.Change;
  return true;
}

std::string FormatNodeNumber(double Value) {
  if (!std::isfinite(Value))
    return "0";
  double R = std::round(Value * 1000.0) / 1000.0;
  // -0.0004 rounds to -0.0, which compares equal to 0 and would otherwise print with its sign.
  if (R == 0.0)
    R = 0.0; // no "-0"
  // The longest finite double needs 309 digits before the point, plus sign, point and three
  // decimals.
  char Buffer[400];
  const auto [End, Code] =
      std::to_chars(Buffer, Buffer + sizeof Buffer, R, std::chars_format::fixed, 3);
  if (Code != std::errc())
    return "0";
  std::string Text(Buffer, End);
  // The decimal point ends this loop, so zeros before it survive: "100.000" becomes "100." and
  // then "100".
  while (Text.back() == '0')
    Text.pop_back();
  if (Text.back() == '.')
    Text.pop_back();
  return Text;
}

std::string FormatTimeText(double Seconds) {
  return FormatNodeNumber(Seconds) + " s";
}

std::string FormatValueText(double Value, std::string_view Unit) {
  std::string Text = FormatNodeNumber(Value);
  if (!Unit.empty())
    Text += " " + std::string(Unit);
  return Text;
}

} // namespace quellora
