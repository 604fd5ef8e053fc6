// A chain of sections fitted to a spectrum's shape: it finds a known chain
// again, leaves the level free, and holds a fit toward earlier values.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "doc/ChainFit.h"

namespace quellora {

namespace {

// Builds target curves from known chains of sections and asks ChainFit to get back to them.
// points() supplies the frequencies that both the targets and the fit use, and responseOf() turns
// a chain and a level into one value for each of them. One test lets chooseSections() find a chain
// from nothing and compares curves, the other starts fit() from a given chain and compares
// frequencies.
FitPoints points() {
  FitPoints p = fitPoints(44.0, 18000.0, 6, 44100.0);
  p.highestFrequency = 20000.0;
  return p;
}

std::vector<double> responseOf(const std::vector<ChainSection>& chain, const FitPoints& p,
                               double level) {
  // One value per frequency, because addSectionResponse gets only a bare pointer and cannot check
  // the size.
  std::vector<double> levels(p.frequencies.size(), level);
  for (const ChainSection& s : chain)
    addSectionResponse(s, p, levels.data());
  return levels;
}

} // namespace

TEST(ChainFit, FindsAKnownChainAgainWhateverItsLevel) {
  const FitPoints p = points();
  const std::vector<std::vector<ChainSection>> chains{
      {{FilterType::Peak, 2000.0, 40.0, 2.0}},
      {{FilterType::LowPass, 3000.0, 20.0, 0.0}, {FilterType::Peak, 300.0, 50.0, -2.0}},
      {{FilterType::BandPass, 800.0, 60.0, 0.0}},
      {{FilterType::HighShelf, 4000.0, 30.0, -2.0}, {FilterType::HighPass, 120.0, 20.0, 0.0}},
  };
  const std::vector<double> flat(p.frequencies.size(), 0.0), even(p.frequencies.size(), 1.0);
  const ChainFit fit(p, flat, even);
  for (const auto& chain : chains) {
    SCOPED_TRACE(chain.size());
    // The level of -17 has to be found by the fit as a level, not imitated by sections.
    const std::vector<double> target = responseOf(chain, p, -17.0);
    const std::vector<ChainSection> found = fit.chooseSections(target.data(), {}, 6);
    EXPECT_LE(found.size(), 6u);
    // Within a tenth of a dB on average at every point, at the level found.
    EXPECT_LT(fit.error(found, target.data()), 0.01 * static_cast<double>(p.frequencies.size()));
    // Measures the result again without error(): the root mean square must stay under 0.1, the
    // same bound as 0.01 per point in squares.
    const std::vector<double> again = responseOf(found, p, fit.level(found, target.data(), even));
    double squares = 0.0;
    for (std::size_t i = 0; i < again.size(); ++i)
      squares += (again[i] - target[i]) * (again[i] - target[i]);
    EXPECT_LT(std::sqrt(squares / static_cast<double>(again.size())), 0.1);
  }
}

TEST(ChainFit, AHeldFitStaysNearWhereItWasHeld) {
  const FitPoints p = points();
  const std::vector<double> flat(p.frequencies.size(), 0.0), even(p.frequencies.size(), 1.0);
  const ChainFit fit(p, flat, even);
  const std::vector<ChainSection> before{{FilterType::Peak, 1200.0, 40.0, 2.0}};
  const std::vector<double> target = responseOf({{FilterType::Peak, 1400.0, 40.0, 2.0}}, p, 0.0);
  // Both fits start from the same 1200 Hz peak, so only the hold can make them end apart.
  std::vector<ChainSection> free = before, held = before;
  fit.fit(free, target.data(), {}, 30);
  // Held with 1e4, the peak must stay within 12 Hz of 1200 although the target lies at 1400; the
  // free one must come within 14 Hz of 1400.
  fit.fit(held, target.data(), {{&before, 1e4}}, 30);
  EXPECT_NEAR(free[0].frequency, 1400.0, 14.0);
  EXPECT_NEAR(held[0].frequency, 1200.0, 12.0);
}

} // namespace quellora
