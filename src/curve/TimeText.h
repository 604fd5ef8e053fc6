// SPDX-License-Identifier: MIT
#pragma once
// Times as text for axis labels and the playing-time displays.

#include <string>

namespace quellora {

// A time as days, hours, minutes and seconds to a tenth: 3725.5 -> "1h2m5.5s",
// -90 -> "-1m30s", 0 -> "0". The time is first rounded to a tenth, halves to
// even (0.05 -> "0"); a value that is not finite gives "0".
std::string formatTime(double seconds);

} // namespace quellora
