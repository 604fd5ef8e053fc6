#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_filter_support.h"

namespace quellora {

using namespace synthtest;

namespace {

std::array<double, 5> coefsOf(const CoefSet& c) {
  return {c.b0, c.b1, c.b2, c.a1, c.a2};
}

// The types of the filter list that shape the sound (all but None).
std::vector<FilterType> shapingListTypes() {
  std::vector<FilterType> types;
  for (const FilterTypeInfo& info : FilterTypes)
    if (info.listed && info.paramCount > 0)
      types.push_back(info.type);
  return types;
}

std::array<double, 5> currentCoefs(const FilterPlan& f) {
  return {f.coef(0), f.coef(1), f.coef(2), f.coef(3), f.coef(4)};
}

std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// |H|^2 of a normalised biquad at Frequency, evaluated on the unit circle.
double magnitudeSquared(const CoefSet& c, double frequency, double rate) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * frequency / rate);
  const std::complex<double> z2 = z1 * z1;
  const std::complex<double> h = (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
  return std::norm(h);
}

} // namespace

TEST(FilterCreate, DefaultsOfANewFilter) {
  Filter f;
  EXPECT_EQ(f.name(), "default");
  EXPECT_EQ(f.color(), 0);
  EXPECT_EQ(f.type(), FilterType::None);
  EXPECT_EQ(f.paramCount(), 0);
  EXPECT_EQ(f.sampleRate(), 44100.0f);
  EXPECT_EQ(f.step(), 0.01);
  EXPECT_EQ(f.blockLen(), 441);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.curve(i).count(), 0);
    EXPECT_EQ(f.sharedCurve(i), &f.curve(i));
  }
  const FilterPlan plan(f);
  EXPECT_EQ(plan.time(), 0.0);
  EXPECT_EQ(plan.counter(), 0);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(plan.coef(i), 0.0);
  // The not-yet-read marker: every byte 0xAD.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(bits(plan.param(i)), 0xADADADADADADADADull);
    EXPECT_NEAR(plan.param(i), -1.17e-88, 0.01e-88);
  }
}

TEST(FilterCreate, ParamCountFollowsTheType) {
  const struct {
    FilterType type;
    int count;
  } cases[] = {{FilterType::None, 0},     {FilterType::LowPass, 2},   {FilterType::HighPass, 2},
               {FilterType::BandPass, 2}, {FilterType::Notch, 2},     {FilterType::Peak, 3},
               {FilterType::LowShelf, 3}, {FilterType::HighShelf, 3}, {FilterType::Amplitude, 3}};
  Filter f;
  for (const auto& c : cases) {
    f.setFilterType(c.type);
    EXPECT_EQ(f.type(), c.type);
    EXPECT_EQ(f.paramCount(), c.count) << int(c.type);
  }
  EXPECT_THROW(f.setFilterType(static_cast<FilterType>(9)), std::out_of_range);
  EXPECT_EQ(f.type(), FilterType::Amplitude);
}

TEST(FilterCreate, PlanReadsTheFilterCurvesAndLeavesThemAlive) {
  auto source = makeFilter(FilterType::Peak, {{0.0, 1000.0}}, {{0.0, 50.0}}, {{0.0, 3.0}});
  source->setName("Bright");
  source->setColor(0x123456);
  source->setStep(0.02);
  source->setSampleRate(48000.0f);
  {
    FilterPlan seen(*source);
    seen.seek(0.5);
    const FilterPlan plan(*source);
    EXPECT_EQ(plan.type(), FilterType::Peak);
    EXPECT_EQ(plan.paramCount(), 3);
    EXPECT_EQ(plan.step(), 0.02);
    EXPECT_EQ(plan.sampleRate(), 48000.0f);
    EXPECT_EQ(plan.blockLen(), 960);
    EXPECT_EQ(plan.time(), 0.0);
    EXPECT_EQ(plan.counter(), 0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(plan.curveNodes(i), &source->curve(i).nodeList());
      EXPECT_EQ(bits(plan.param(i)), 0xADADADADADADADADull);
    }
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(plan.coef(i), 0.0);
  }
  // The plans are gone; the curves are the filter's and still usable.
  EXPECT_EQ(source->curve(0).count(), 1);
  EXPECT_EQ(curveValueAt(source->curve(0), 1.0), 1000.0);
}

TEST(FilterCreate, IndicesOutsideTheirRangeThrowNamingTheIndex) {
  Filter filter;
  const FilterPlan plan(filter);
  const auto expectRange = [](auto&& call, const std::string& index) {
    try {
      call();
      ADD_FAILURE() << "no exception for " << index;
    } catch (const std::out_of_range& e) {
      EXPECT_NE(std::string(e.what()).find(index), std::string::npos) << e.what();
    }
  };
  expectRange([&] { (void)plan.coef(5); }, "5");
  expectRange([&] { (void)plan.coef(-1); }, "-1");
  expectRange([&] { (void)plan.param(3); }, "3");
  expectRange([&] { (void)plan.param(-7); }, "-7");
  expectRange([&] { (void)filter.curve(3); }, "3");
  expectRange([&] { (void)CoefSet{}[5]; }, "5");
  EXPECT_NO_THROW(plan.coef(4));
  EXPECT_NO_THROW(plan.param(2));
}

TEST(FilterBlockLen, SampleRateTimesStepRoundedAndLimited) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    float rate;
    double step;
    int len;
  } cases[] = {
      {44100.0f, 0.01, 441}, {48000.0f, 0.01, 480},       {2.0f, 1.25, 2}, // 2.5 to even
      {2.0f, 1.75, 4},       {44100.0f, -0.01, 0},        {44100.0f, nan, 0},
      {44100.0f, 0.0, 0},    {44100.0f, 1000.0, 1048576}, {2.0f, 524288.25, 1048576},
      {1.0f, 0.4, 0},
  };
  for (const auto& c : cases) {
    Filter a;
    a.setSampleRate(c.rate);
    a.setStep(c.step);
    EXPECT_EQ(a.blockLen(), c.len) << c.rate << " x " << c.step;
    Filter b;
    b.setStep(c.step);
    b.setSampleRate(c.rate);
    EXPECT_EQ(b.blockLen(), c.len) << c.rate << " x " << c.step;
  }
}

// The low-pass formulas written out independently for one parameter set.
TEST(FilterCoefs, LowPassMatchesTheFormulasBitForBit) {
  Filter f;
  f.setFilterType(FilterType::LowPass);
  CoefSet c;
  f.calcCoefs({1000.0, 50.0, 0.0}, c);

  const double w = 2.0 * std::numbers::pi * 1000.0 / 44100.0;
  const double s = std::sin(w), co = std::cos(w);
  const double d = 1.0 - 50.0 / 100.0;
  const double alpha = s / (3.0 * (d * d * d));
  const double a0 = 1.0 + alpha;
  EXPECT_EQ(c.b0, (1.0 - co) / (2.0 * a0));
  EXPECT_EQ(c.b1, (1.0 - co) / a0);
  EXPECT_EQ(c.b2, c.b0);
  EXPECT_EQ(c.a1, -2.0 * co / a0);
  EXPECT_EQ(c.a2, (1.0 - alpha) / a0);
}

// Each shape against its expected behaviour at DC, at the centre and at the
// top of the band, so that a wrong sign or constant shows up.
TEST(FilterCoefs, EveryTypeHasItsShape) {
  const double rate = 44100.0;
  // With A = 10^(3/10) the peak and the shelves reach an amplitude of A^2.
  const double boost = std::pow(std::pow(10.0, 0.3), 4.0);
  const struct {
    FilterType type;
    double gain;
    double atDc, atCentre, atNyquist; // expected |H|^2; naN: not checked
    double tolerance;
  } cases[] = {
      {FilterType::LowPass, 0.0, 1.0, NAN, 0.0, 1e-9},
      {FilterType::HighPass, 0.0, 0.0, NAN, 1.0, 1e-9},
      {FilterType::BandPass, 0.0, 0.0, 1.0, 0.0, 1e-9},
      {FilterType::Notch, 0.0, 1.0, 0.0, 1.0, 1e-9},
      {FilterType::Peak, 3.0, 1.0, boost, 1.0, 1e-9},
      {FilterType::LowShelf, 3.0, boost, NAN, 1.0, 1e-9},
      {FilterType::HighShelf, 3.0, 1.0, NAN, boost, 1e-9},
  };
  for (const auto& testCase : cases) {
    Filter f;
    f.setFilterType(testCase.type);
    CoefSet c;
    f.calcCoefs({1000.0, 50.0, testCase.gain}, c);
    for (const double v : coefsOf(c))
      EXPECT_TRUE(std::isfinite(v));
    EXPECT_NEAR(magnitudeSquared(c, 0.0, rate), testCase.atDc, testCase.tolerance)
        << int(testCase.type);
    if (!std::isnan(testCase.atCentre)) {
      EXPECT_NEAR(magnitudeSquared(c, 1000.0, rate), testCase.atCentre, testCase.tolerance)
          << int(testCase.type);
    }
    EXPECT_NEAR(magnitudeSquared(c, rate / 2.0, rate), testCase.atNyquist, testCase.tolerance)
        << int(testCase.type);
  }
}

TEST(FilterCoefs, PeakGainTakesATenthOfTheDecibels) {
  Filter f;
  f.setFilterType(FilterType::Peak);
  CoefSet c;
  f.calcCoefs({1000.0, 50.0, 3.0}, c);
  const double a = std::pow(10.0, 0.3);
  EXPECT_NEAR(a, 1.995, 0.001);
  const double s = std::sin(2.0 * std::numbers::pi * 1000.0 / 44100.0);
  const double alpha = s / (32.0 * 0.125);
  EXPECT_DOUBLE_EQ(c.b0, (1.0 + alpha * a) / (1.0 + alpha / a));
  EXPECT_DOUBLE_EQ(c.a2, (1.0 - alpha / a) / (1.0 + alpha / a));
}

TEST(FilterCoefs, NoneAndAmplitude) {
  Filter f;
  CoefSet c{9, 9, 9, 9, 9};
  f.calcCoefs({123.0, 45.0, 6.0}, c);
  EXPECT_EQ(coefsOf(c), (std::array<double, 5>{1, 0, 0, 0, 0}));

  f.setFilterType(FilterType::Amplitude);
  c = {9, 9, 9, 9, 9};
  f.calcCoefs({10.0, 0.0, 0.0}, c);
  EXPECT_DOUBLE_EQ(c.b0, 10.0);
  // Only the first element is written.
  EXPECT_EQ(c.b1, 9.0);
  EXPECT_EQ(c.a2, 9.0);
}

TEST(FilterCoefs, NegativeAndNonNumericFrequenciesAreZeroHertz) {
  Filter f;
  f.setFilterType(FilterType::LowPass);
  CoefSet zero, negative, nan;
  f.calcCoefs({0.0, 30.0, 0.0}, zero);
  f.calcCoefs({-500.0, 30.0, 0.0}, negative);
  f.calcCoefs({std::nan(""), 30.0, 0.0}, nan);
  EXPECT_EQ(coefsOf(negative), coefsOf(zero));
  EXPECT_EQ(coefsOf(nan), coefsOf(zero));
  EXPECT_EQ(coefsOf(zero), (std::array<double, 5>{0, 0, 0, -2, 1}));
}

TEST(FilterCoefs, FrequenciesAboveHalfTheRateAreHeldThere) {
  for (const FilterType t : shapingListTypes()) {
    Filter f;
    f.setFilterType(t);
    CoefSet atNyquist, above, far;
    f.calcCoefs({22050.0, 40.0, 6.0}, atNyquist);
    f.calcCoefs({30000.0, 40.0, 6.0}, above);
    f.calcCoefs({std::numeric_limits<double>::infinity(), 40.0, 6.0}, far);
    EXPECT_EQ(coefsOf(above), coefsOf(atNyquist)) << filterTypeInfo(t).name;
    EXPECT_EQ(coefsOf(far), coefsOf(atNyquist)) << filterTypeInfo(t).name;
    CoefSet below;
    f.calcCoefs({22000.0, 40.0, 6.0}, below);
    EXPECT_NE(coefsOf(below), coefsOf(atNyquist)) << filterTypeInfo(t).name;
  }
}

TEST(FilterCoefs, FullBandwidthUsesATinyD) {
  Filter f;
  f.setFilterType(FilterType::BandPass);
  CoefSet full, over, nan;
  f.calcCoefs({1000.0, 100.0, 0.0}, full);
  f.calcCoefs({1000.0, 250.0, 0.0}, over);
  f.calcCoefs({1000.0, std::nan(""), 0.0}, nan);
  EXPECT_EQ(coefsOf(over), coefsOf(full));
  EXPECT_EQ(coefsOf(nan), coefsOf(full));
  const double s = std::sin(2.0 * std::numbers::pi * 1000.0 / 44100.0);
  const double alpha = s / (64.0 * (1e-20 * 1e-20 * 1e-20));
  EXPECT_EQ(full.b0, alpha / (1.0 + alpha));
}

// Every type over extreme parameters: the coefficients stay finite and a
// twentieth of a second of full-scale noise through the section stays finite.
TEST(FilterCoefs, ExtremeParametersStayFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double freqs[] = {-inf,    -1.0,    0.0,     1e-3,    20.0, 1000.0, 20000.0,
                          22049.0, 22050.0, 22051.0, 30000.0, 1e9,  inf,    nan};
  const double bands[] = {-1e6, -100.0, 0.0, 50.0, 99.0, 99.999, 100.0, 150.0, nan};
  // Beyond about 156 dB either way a shelf at 0 Hz has a0 = 0 in double
  // precision, so the table stays within 150 dB.
  const double gains[] = {-150.0, -60.0, -3.0, 0.0, 3.0, 60.0, 150.0};
  for (const FilterTypeInfo& info : FilterTypes) {
    if (!info.listed)
      continue;
    for (const double fq : freqs)
      for (const double bw : bands)
        for (const double g : gains) {
          auto f = makeSection(info.type, {{0.0, fq}}, {{0.0, bw}}, {{0.0, g}});
          f->seek(0.0);
          std::uint32_t state = 0x12345678;
          bool finite = true;
          for (int i = 0; i < 2205 && finite; ++i) {
            state = state * 1664525u + 1013904223u;
            const double x = static_cast<int>(state >> 16) - 32768.0;
            finite = std::isfinite(f->process(x));
            f->advance();
          }
          const auto c = currentCoefs(*f);
          for (const double v : c)
            finite = finite && std::isfinite(v);
          EXPECT_TRUE(finite && std::isfinite(f->z1()) && std::isfinite(f->z2()))
              << "type " << info.name << " f " << fq << " q " << bw << " g " << g;
        }
  }
}

TEST(FilterProcess, TransposedDirectFormTwo) {
  // A low-pass with constant curves: its coefficients never move, so the
  // section can be checked against the recurrence written out here.
  auto f = makeSection(FilterType::LowPass, {{0.0, 2000.0}}, {{0.0, 60.0}});
  f->seek(0.0);
  CoefSet c;
  f->calcCoefs({2000.0, 60.0, 0.0}, c);
  double z1 = 0.0, z2 = 0.0;
  const double input[] = {1.0, -3.0, 1000.0, 0.0, 0.0, -32768.0, 32767.0, 5.0};
  for (int round = 0; round < 200; ++round)
    for (const double x : input) {
      const double y = c.b0 * x + z1;
      z1 = c.b1 * x - c.a1 * y + z2;
      z2 = c.b2 * x - c.a2 * y;
      ASSERT_EQ(f->process(x), y);
      f->advance();
    }
  EXPECT_EQ(currentCoefs(*f), coefsOf(c));
}

TEST(FilterProcess, NonePassesSamplesUnchangedAndHasNoResponse) {
  auto f = makeSection(FilterType::None, {{0.0, 1000.0}});
  f->seek(0.0);
  for (const double x : {0.0, 1.5, -32768.0, 32767.0, 1e-300})
    EXPECT_EQ(f->process(x), x);
  for (const double fq : {0.0, 20.0, 1000.0, 20000.0, 22050.0})
    EXPECT_EQ(f->response(fq), 0.0);
  Filter none;
  EXPECT_EQ(FilterPlan(none).response(1000.0), 0.0);
}

TEST(FilterProcess, EmptyFrequencyCurveIsSilence) {
  auto f = makeSection(FilterType::LowPass, {}, {{0.0, 50.0}});
  f->seek(0.0);
  EXPECT_EQ(currentCoefs(*f), (std::array<double, 5>{0, 0, 0, -2, 1}));
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(f->process(i % 7 * 1000.0 - 3000.0), 0.0);
    f->advance();
  }
}

TEST(FilterProcess, SilenceUntilTheFirstSeek) {
  auto f = makeSection(FilterType::HighPass, {{0.0, 100.0}}, {{0.0, 50.0}});
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(f->process(12345.0), 0.0);
}

TEST(FilterInterpolation, CoefficientsMoveInAStraightLineAcrossABlock) {
  auto f = makeSection(FilterType::LowPass, {{0.0, 100.0}, {1.0, 10100.0}}, {{0.0, 50.0}});
  f->seek(0.02);
  for (int i = 0; i < 441; ++i)
    f->advance();
  // The block from 0.03 s: from where it starts to the coefficients of its
  // end at 0.04 s, one equal increment per sample.
  ASSERT_EQ(f->counter(), 0);
  const std::array<double, 5> s = currentCoefs(*f);
  CoefSet endSet;
  f->calcCoefs({curveValueAt(f->curve(0), f->time() + f->step()), 50.0, 0.0}, endSet);
  const std::array<double, 5> e = coefsOf(endSet);
  std::array<double, 5> expected = s;
  for (int i = 1; i < 441; ++i) {
    f->advance();
    for (int k = 0; k < 5; ++k)
      expected[k] += (e[k] - s[k]) / 441;
    ASSERT_EQ(currentCoefs(*f), expected) << i;
  }
  // At the block end the parameters are unchanged, so the coefficients of
  // the end are taken as they were computed; the next end is read.
  f->advance();
  EXPECT_EQ(f->counter(), 0);
  EXPECT_NEAR(f->time(), 0.04, 1e-15);
  EXPECT_EQ(currentCoefs(*f), e);
  EXPECT_EQ(f->param(0), curveValueAt(f->curve(0), f->time() + f->step()));
}

TEST(FilterSeek, InsideABlock) {
  auto f =
      makeSection(FilterType::Peak, {{0.0, 1000.0}, {1.0, 2000.0}}, {{0.0, 50.0}}, {{0.0, 3.0}});
  f->seek(0.0153);
  EXPECT_DOUBLE_EQ(f->time(), 0.01);
  EXPECT_EQ(f->counter(), 234); // round(0.0053 * 44100) = round(233.73)
  EXPECT_NEAR(f->currentTime(), 0.01 + 234 / 44100.0, 1e-15);
  // The parameters of the block end.
  EXPECT_DOUBLE_EQ(f->param(0), 1020.0);
  EXPECT_DOUBLE_EQ(f->param(1), 50.0);
  EXPECT_DOUBLE_EQ(f->param(2), 3.0);
}

TEST(FilterSeek, NegativeTimeRoundsTheBlockStartTowardZero) {
  auto f = makeSection(FilterType::LowPass, {{0.0, 1000.0}, {1.0, 5000.0}}, {{0.0, 50.0}});
  f->seek(-0.005);
  EXPECT_EQ(f->time(), 0.0);
  EXPECT_EQ(f->counter(), -220); // round(-220.5), halves to even
  const std::array<double, 5> start = currentCoefs(*f);
  f->advance();
  const std::array<double, 5> second = currentCoefs(*f);
  std::array<double, 5> delta;
  for (int k = 0; k < 5; ++k)
    delta[k] = second[k] - start[k];
  // The first block runs 661 samples, by the same increment throughout.
  std::array<double, 5> expected = second;
  for (int i = 2; i < 661; ++i) {
    f->advance();
    for (int k = 0; k < 5; ++k)
      expected[k] += delta[k];
    EXPECT_EQ(f->time(), 0.0);
  }
  EXPECT_EQ(f->counter(), 440);
  for (int k = 0; k < 5; ++k)
    EXPECT_NEAR(currentCoefs(*f)[k], expected[k], 1e-12);
  f->advance();
  EXPECT_EQ(f->counter(), 0);
  EXPECT_DOUBLE_EQ(f->time(), 0.01);
}

// Times no document reaches still give a defined position: a time that is
// not a number counts as 0 s, an infinite one puts the counter at the block
// start, and the counter stays within 2^30 either way, so counting on from it
// cannot overflow.
TEST(FilterSeek, TimesBeyondAnyDocumentKeepTheCounterDefined) {
  const double inf = std::numeric_limits<double>::infinity();
  const double times[] = {std::nan(""), inf, -inf, 3.3e25, -3.3e25, 7.1e22, 1e300};
  constexpr int limit = 1 << 30;
  for (const double t : times) {
    auto f = makeSection(FilterType::LowPass, {{0.0, 1000.0}, {1.0, 3000.0}}, {{0.0, 50.0}});
    f->seek(t);
    EXPECT_GE(f->counter(), -limit) << t;
    EXPECT_LE(f->counter(), limit) << t;
    if (!std::isfinite(t)) {
      EXPECT_EQ(f->counter(), 0) << t;
    }
    if (std::isnan(t)) {
      EXPECT_EQ(f->time(), 0.0);
    }
    for (int i = 0; i < 1000; ++i) {
      (void)f->process(1.0);
      f->advance();
    }
    auto amp = makeGainSection({{0.0, -3.0}, {1.0, 0.0}});
    amp->seekGain(t);
    EXPECT_GE(amp->counter(), -limit) << t;
    EXPECT_LE(amp->counter(), limit) << t;
    for (int i = 0; i < 1000; ++i)
      amp->advanceGain();
  }
}

TEST(FilterSeek, ResponseDescribesTheSoughtTime) {
  auto f = makeSection(FilterType::LowPass, {{0.0, 1000.0}, {1.0, 3000.0}}, {{0.0, 50.0}});
  f->seek(0.0153);
  // m_responseCoefs is interpolated to 0.0153; the current set stays at the
  // block start.
  CoefSet start, end;
  f->calcCoefs({curveValueAt(f->curve(0), 0.01), 50.0, 0.0}, start);
  f->calcCoefs({curveValueAt(f->curve(0), 0.02), 50.0, 0.0}, end);
  EXPECT_EQ(currentCoefs(*f), coefsOf(start));
  CoefSet atT;
  const double r = 234.0 / 441.0;
  atT.b0 = start.b0 + r * (end.b0 - start.b0);
  atT.b1 = start.b1 + r * (end.b1 - start.b1);
  atT.b2 = start.b2 + r * (end.b2 - start.b2);
  atT.a1 = start.a1 + r * (end.a1 - start.a1);
  atT.a2 = start.a2 + r * (end.a2 - start.a2);
  for (const double fq : {100.0, 1000.0, 1041.0, 5000.0})
    EXPECT_NEAR(f->response(fq), std::log10(magnitudeSquared(atT, fq, 44100.0)), 1e-9) << fq;
}

// After a seek to a block start the response set holds that block's start
// coefficients, and a next block whose parameters equal this block's end
// takes them from there: the next block starts again from the sought
// block's coefficients.
TEST(FilterSeek, NextBlockRestartsFromTheSoughtBlock) {
  auto f = makeSection(FilterType::LowPass, {{0.0, 1000.0}, {1.0, 3000.0}}, {{0.0, 50.0}});
  f->seek(0.5);
  ASSERT_EQ(f->counter(), 0);
  const std::array<double, 5> sought = currentCoefs(*f);
  for (int i = 0; i < 441; ++i)
    f->advance();
  EXPECT_EQ(f->counter(), 0);
  EXPECT_EQ(currentCoefs(*f), sought);
  // From there on each block starts where the previous one ended.
  for (int i = 0; i < 441; ++i)
    f->advance();
  CoefSet end;
  f->calcCoefs({curveValueAt(f->curve(0), f->time()), 50.0, 0.0}, end);
  EXPECT_EQ(currentCoefs(*f), coefsOf(end));
  EXPECT_NE(currentCoefs(*f), sought);
}

TEST(FilterSeek, CoefsAtReturnsTheResponseSetWhileParametersAreUnchanged) {
  auto f = makeSection(FilterType::Notch, {{0.0, 1000.0}}, {{0.0, 50.0}});
  f->seek(0.25);
  const CoefSet first = f->coefsAt(0.3);
  const CoefSet second = f->coefsAt(0.4);
  EXPECT_EQ(first, second);
  EXPECT_EQ(f->param(0), 1000.0);
  // The cached set is returned as it stands, even when it is not what the
  // formulas give for those parameters.
  auto g = makeSection(FilterType::LowPass, {{0.0, 1000.0}, {1.0, 2000.0}}, {{0.0, 50.0}});
  g->seek(0.0153);
  const double end = g->param(0);
  CoefSet computed;
  g->calcCoefs({end, 50.0, 0.0}, computed);
  const CoefSet cached = g->coefsAt(0.02);
  EXPECT_NE(cached, computed);
  EXPECT_EQ(g->coefsAt(0.02), cached);
}

TEST(FilterSeek, BlockEndPastANodeTakesThatNodesValue) {
  // Nodes at 0, 0.015 and 1 s: the block from 0.01 ends past the node at
  // 0.015, so its end takes that node's value.
  auto f = makeSection(FilterType::LowPass, {{0.0, 1000.0}, {0.015, 2000.0}, {1.0, 2000.0}},
                       {{0.0, 50.0}});
  f->seek(0.01);
  EXPECT_EQ(f->param(0), 2000.0);
  const CoefSet target = f->targetCoefsAt(0.02);
  CoefSet expected;
  f->calcCoefs({2000.0, 50.0, 0.0}, expected);
  EXPECT_EQ(target, expected);
}

TEST(FilterGain, EmptyAmplitudeCurveIsUnity) {
  auto a = makeGainSection();
  a->seekGain(0.0);
  EXPECT_EQ(a->coef(0), 1.0);
  for (int i = 0; i < 2000; ++i) {
    a->advanceGain();
    ASSERT_EQ(a->coef(0), 1.0);
  }
  EXPECT_EQ(a->param(0), 0.0);
}

TEST(FilterGain, GainFollowsTheAmplitudeCurve) {
  auto a = makeGainSection({{0.0, 0.0}, {1.0, -20.0}});
  a->seekGain(0.5);
  EXPECT_DOUBLE_EQ(a->coef(0), std::pow(10.0, -1.0));
  EXPECT_DOUBLE_EQ(a->param(0), -10.0);
  EXPECT_DOUBLE_EQ(a->targetGainAt(0.51), std::pow(10.0, -1.02));

  // Inside a block: the amplitude at the sought time, interpolated between
  // the block's ends; the gain itself stays at the block start.
  a->seekGain(0.2553);
  EXPECT_EQ(a->counter(), 234);
  EXPECT_NEAR(a->param(0), -5.106, 1e-12);
  const double start = a->coef(0);
  EXPECT_DOUBLE_EQ(start, std::pow(10.0, -0.5));
  const double delta = (std::pow(10.0, -0.52) - start) / 441;
  for (int i = 234; i < 440; ++i)
    a->advanceGain();
  EXPECT_NEAR(a->coef(0), start + 206 * delta, 1e-12);
  // The interpolated amplitude differs from the block end's, so the next
  // block's gain is computed afresh.
  a->advanceGain();
  EXPECT_EQ(a->counter(), 0);
  EXPECT_DOUBLE_EQ(a->coef(0), std::pow(10.0, -0.52));
  EXPECT_DOUBLE_EQ(a->param(0), -5.4);
}

TEST(FilterGain, GainAtUsesTheCachedValueForUnchangedAmplitude) {
  auto a = makeGainSection({{0.0, 6.0}});
  a->seekGain(0.0);
  EXPECT_EQ(a->gainAt(5.0), a->coef(0));
  EXPECT_DOUBLE_EQ(a->gainAt(5.0), std::pow(10.0, 0.6));
}

TEST(FilterResponse, MatchesTheTransferFunction) {
  for (const FilterType t : shapingListTypes()) {
    auto f = makeSection(t, {{0.0, 1500.0}}, {{0.0, 40.0}}, {{0.0, 6.0}});
    f->seek(0.0);
    CoefSet c;
    f->calcCoefs({1500.0, 40.0, 6.0}, c);
    // Away from the notch itself, where the closed form loses all digits.
    for (const double fq : {20.0, 200.0, 1000.0, 2500.0, 7000.0, 20000.0}) {
      const double expected = std::log10(magnitudeSquared(c, fq, 44100.0));
      EXPECT_NEAR(f->response(fq), expected, 1e-6) << filterTypeInfo(t).name << " at " << fq;
    }
  }
}

TEST(FilterResponse, UndefinedMagnitudeIsZero) {
  // Empty frequency curve: the low-pass has b = 0, so N is 0.
  auto f = makeSection(FilterType::LowPass, {}, {{0.0, 50.0}});
  f->seek(0.0);
  EXPECT_EQ(f->response(1000.0), 0.0);
  // Band-pass: N is 0 at DC.
  auto g = makeSection(FilterType::BandPass, {{0.0, 1000.0}}, {{0.0, 50.0}});
  g->seek(0.0);
  EXPECT_EQ(g->response(0.0), 0.0);
}

} // namespace quellora
