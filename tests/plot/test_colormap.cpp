// The map's colour scale at its ends and in between.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plot/ColorMap.h"

namespace quellora {

namespace {

constexpr std::uint32_t First = 0x440154; // viridis' dark blue
constexpr std::uint32_t Last = 0xFDE725;  // and its yellow

TEST(ColorScale, LevelsOutsideTheRangeTakeTheEndColours) {
  const ColorScale Scale{-60.0, -6.0};
  struct TCase {
    double Db;
    std::uint32_t Color;
  };
  const double Inf = std::numeric_limits<double>::infinity();
  for (const TCase& Case : {TCase{-60.0, First}, TCase{-61.0, First}, TCase{-1e300, First},
                            TCase{-Inf, First}, TCase{std::nan(""), First}, TCase{-6.0, Last},
                            TCase{-5.9, Last}, TCase{Inf, Last}, TCase{1e300, Last}})
    EXPECT_EQ(Scale.colorOf(Case.Db), Case.Color) << Case.Db;
}

TEST(ColorScale, TheLegendsEndsAreTheRangesEnds) {
  const ColorScale Scale{-72.5, 3.0};
  EXPECT_EQ(Scale.levelOf(0), -72.5);
  EXPECT_EQ(Scale.levelOf(ColorMapSize - 1), 3.0);
  EXPECT_EQ(Scale.indexOf(Scale.levelOf(0)), 0);
  EXPECT_EQ(Scale.indexOf(Scale.levelOf(ColorMapSize - 1)), ColorMapSize - 1);
  // Every index's level maps back to that index.
  for (int I = 0; I < ColorMapSize; ++I)
    EXPECT_EQ(Scale.indexOf(Scale.levelOf(I)), I);
}

TEST(ColorScale, AnEmptyRangeSplitsAtItsLevel) {
  const ColorScale Scale{-10.0, -10.0};
  EXPECT_EQ(Scale.colorOf(-10.0), First);
  EXPECT_EQ(Scale.colorOf(-9.0), Last);
}

TEST(ColorMap, ViridisRunsFromDarkToLight) {
  const auto& Colors = viridisColors();
  EXPECT_EQ(Colors.front(), First);
  EXPECT_EQ(Colors.back(), Last);
  EXPECT_EQ(Colors[128], 0x21918Cu);
  // Perceptually ordered: the lightness (here the luma) rises throughout.
  const auto Luma = [](std::uint32_t C) {
    return 0.299 * (C >> 16) + 0.587 * ((C >> 8) & 0xFF) + 0.114 * (C & 0xFF);
  };
  for (int I = 1; I < ColorMapSize; ++I)
    EXPECT_GT(Luma(Colors[I]), Luma(Colors[I - 1]) - 0.5) << I;
}

} // namespace

} // namespace quellora
