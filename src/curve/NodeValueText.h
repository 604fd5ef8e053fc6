// SPDX-License-Identifier: MIT
#pragma once
// Node times and values as the user reads and types them: "1.25 s",
// "250 ms", "8154.959 Hz", "8.2 kHz", "-12 dB". A number typed with a sign
// ("+3 dB", "-50 Hz", "+0.1 s") is a change of the present value; without
// one it is the new value itself, and "=" in front makes a signed number a
// new value too ("=-12 dB").

#include <string>
#include <string_view>

namespace quellora {

// A typed number: a new value, or a change of the old one.
struct TypedChange {
  bool relative = false; // typed with a sign: added to the old value
  double amount = 0.0;   // seconds for times, the curve's unit for values

  double appliedTo(double old) const { return relative ? old + amount : amount; }
  bool operator==(const TypedChange&) const = default;
};

// Typed numbers beyond this magnitude are refused.
constexpr double MaxTypedMagnitude = 1e9;

// A time in seconds: "1.25", "1.25 s", "250 ms", "+0.1 s". False with a
// message in Error for any other text; Change is then left alone.
bool parseTimeText(std::string_view text, TypedChange& change, std::string& error);

// A value of a curve whose unit is Unit ("Hz", "dB", "%"...): the bare
// number or the number followed by Unit; a curve in Hz also takes "kHz".
bool parseValueText(std::string_view text, std::string_view unit, TypedChange& change,
                    std::string& error);

// The number rounded to at most three decimals, without trailing zeros and
// with "." as the decimal point whatever the locale; never "-0".
std::string formatNodeNumber(double value);
// "1.25 s".
std::string formatTimeText(double seconds);
// "8154.959 Hz", "-12 dB"; the bare number for a curve without a unit.
std::string formatValueText(double value, std::string_view unit);

} // namespace quellora
