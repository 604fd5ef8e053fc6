// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The values each kind of curve of a document may be given, as the plots let
// them be edited: the amplitude and a filter's gain in dB, a frequency in Hz
// up to half the standard rate, a bandwidth in percent.

#include "curve/GustGenerator.h"

namespace quellora {

inline constexpr ValueLimits AmplitudeLimits{-100.0, 40.0};
inline constexpr ValueLimits FrequencyLimits{0.0, 22050.0}; // half of 44100 Hz
inline constexpr ValueLimits BandwidthLimits{0.0, 99.0};
inline constexpr ValueLimits GainLimits{-60.0, 60.0};

} // namespace quellora
