// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A perceptually uniform colour map (viridis) for levels in dB and a
// diverging one for differences: tables of 256 colours and the scale that
// picks one for a level between a low and a high end. Plain data: no
// toolkit.

#include <array>
#include <cstdint>

namespace quellora {

inline constexpr int ColorMapSize = 256;

// The viridis colour map of matplotlib (Smith and van der Walt, CC0) with
// every channel rounded to 8 bits, dark blue first, yellow last: 0xRRGGBB.
const std::array<std::uint32_t, ColorMapSize>& viridisColors();

// A diverging colour map for differences in dB: blue below the middle,
// near white at it, red above (after ColorBrewer's RdBu): 0xRRGGBB.
const std::array<std::uint32_t, ColorMapSize>& divergingColors();

// Which table a scale colours with: levels (viridis) or differences
// (diverging, its middle at the middle of the scale).
enum class ColorPalette { Levels, Differences };

// Levels from Low (the first colour) to High (the last), linear in dB.
struct ColorScale {
  double low = -60.0;
  double high = 0.0;
  ColorPalette palette = ColorPalette::Levels;

  // The table index of Db: below Low (and not a number) 0, above High the
  // last, in between the nearest of the evenly spaced levels.
  int indexOf(double db) const;
  std::uint32_t colorOf(double db) const { return colors()[indexOf(db)]; }
  const std::array<std::uint32_t, ColorMapSize>& colors() const;
  // The level an index stands for: Low for 0, High for the last.
  double levelOf(int index) const;
};

} // namespace quellora
