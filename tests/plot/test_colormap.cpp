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
  const ColorScale scale{-60.0, -6.0};
  struct Case {
    double db;
    std::uint32_t color;
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case& testCase : {Case{-60.0, First}, Case{-61.0, First}, Case{-1e300, First},
                               Case{-inf, First}, Case{std::nan(""), First}, Case{-6.0, Last},
                               Case{-5.9, Last}, Case{inf, Last}, Case{1e300, Last}})
    EXPECT_EQ(scale.colorOf(testCase.db), testCase.color) << testCase.db;
}

TEST(ColorScale, TheLegendsEndsAreTheRangesEnds) {
  const ColorScale scale{-72.5, 3.0};
  EXPECT_EQ(scale.levelOf(0), -72.5);
  EXPECT_EQ(scale.levelOf(ColorMapSize - 1), 3.0);
  EXPECT_EQ(scale.indexOf(scale.levelOf(0)), 0);
  EXPECT_EQ(scale.indexOf(scale.levelOf(ColorMapSize - 1)), ColorMapSize - 1);
  // Every index's level maps back to that index.
  for (int i = 0; i < ColorMapSize; ++i)
    EXPECT_EQ(scale.indexOf(scale.levelOf(i)), i);
}

TEST(ColorScale, AnEmptyRangeSplitsAtItsLevel) {
  const ColorScale scale{-10.0, -10.0};
  EXPECT_EQ(scale.colorOf(-10.0), First);
  EXPECT_EQ(scale.colorOf(-9.0), Last);
}

TEST(ColorMap, ViridisRunsFromDarkToLight) {
  const auto& colors = viridisColors();
  EXPECT_EQ(colors.front(), First);
  EXPECT_EQ(colors.back(), Last);
  EXPECT_EQ(colors[128], 0x21918Cu);
  // Perceptually ordered: the lightness (here the luma) rises throughout.
  const auto luma = [](std::uint32_t c) {
    return 0.299 * (c >> 16) + 0.587 * ((c >> 8) & 0xFF) + 0.114 * (c & 0xFF);
  };
  for (int i = 1; i < ColorMapSize; ++i)
    EXPECT_GT(luma(colors[i]), luma(colors[i - 1]) - 0.5) << i;
}

// Differences: blue below 0 dB, near white at it, red above; the lightness
// peaks in the middle, so either sign stands out from no difference.
TEST(ColorMap, TheDivergingMapIsCentredOnItsMiddle) {
  const auto& colors = divergingColors();
  EXPECT_EQ(colors.front(), 0x2166ACu);
  EXPECT_EQ(colors.back(), 0xB2182Bu);
  const auto channel = [](std::uint32_t c, int shift) {
    return static_cast<int>((c >> shift) & 0xFF);
  };
  const auto luma = [&](std::uint32_t c) {
    return 0.299 * channel(c, 16) + 0.587 * channel(c, 8) + 0.114 * channel(c, 0);
  };
  for (int i = 1; i < ColorMapSize; ++i) {
    if (i <= ColorMapSize / 2)
      EXPECT_GT(luma(colors[i]), luma(colors[i - 1]) - 0.5) << i;
    else
      EXPECT_LT(luma(colors[i]), luma(colors[i - 1]) + 0.5) << i;
  }

  const ColorScale scale{-12.0, 12.0, ColorPalette::Differences};
  struct Case {
    double db;
    bool bluer; // blue above red, else red above blue
  };
  for (const Case& c : {Case{-12.0, true}, Case{-3.0, true}, Case{3.0, false}, Case{20.0, false}}) {
    const std::uint32_t color = scale.colorOf(c.db);
    EXPECT_EQ(channel(color, 0) > channel(color, 16), c.bluer) << c.db;
  }
  const std::uint32_t zero = scale.colorOf(0.0);
  for (int shift : {16, 8, 0})
    EXPECT_GE(channel(zero, shift), 0xF0) << shift;
  EXPECT_EQ(ColorScale{}.colorOf(-60.0), First); // levels stay viridis
}

} // namespace

} // namespace quellora
