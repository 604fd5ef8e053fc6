#pragma once
// A perceptually uniform colour map (viridis) for levels in dB: a table of
// 256 colours and the scale that picks one for a level between a low and a
// high end. Plain data: no toolkit.

#include <array>
#include <cstdint>

namespace quellora {

inline constexpr int ColorMapSize = 256;

// The viridis colour map of matplotlib (Smith and van der Walt, CC0) with
// every channel rounded to 8 bits, dark blue first, yellow last: 0xRRGGBB.
const std::array<std::uint32_t, ColorMapSize>& ViridisColors();

// Levels from Low (the first colour) to High (the last), linear in dB.
struct TdColorScale {
  double Low = -60.0;
  double High = 0.0;

  // The table index of Db: below Low (and not a number) 0, above High the
  // last, in between the nearest of the evenly spaced levels.
  int IndexOf(double Db) const;
  std::uint32_t ColorOf(double Db) const { return ViridisColors()[IndexOf(Db)]; }
  // The level an index stands for: Low for 0, High for the last.
  double LevelOf(int Index) const;
};

} // namespace quellora
