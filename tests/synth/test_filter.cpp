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

#include "test_filter_support.h"

namespace quellora {

using namespace synthtest;

namespace {

constexpr int Cur = PlaybackCursor;

std::array<double, 5> CoefsOf(const CoefSet& C) {
  return {C.b0, C.b1, C.b2, C.a1, C.a2};
}

std::array<double, 5> CurrentCoefs(const Filter& F) {
  return {F.coef(0), F.coef(1), F.coef(2), F.coef(3), F.coef(4)};
}

std::uint64_t Bits(double X) {
  std::uint64_t B;
  std::memcpy(&B, &X, sizeof B);
  return B;
}

// |H|^2 of a normalised biquad at Frequency, evaluated on the unit circle.
double MagnitudeSquared(const CoefSet& C, double Frequency, double Rate) {
  const std::complex<double> Z1 = std::polar(1.0, -2.0 * std::numbers::pi * Frequency / Rate);
  const std::complex<double> Z2 = Z1 * Z1;
  const std::complex<double> H = (C.b0 + C.b1 * Z1 + C.b2 * Z2) / (1.0 + C.a1 * Z1 + C.a2 * Z2);
  return std::norm(H);
}

} // namespace

TEST(FilterCreate, DefaultsOfANewFilter) {
  Filter F;
  EXPECT_EQ(F.name(), "default");
  EXPECT_EQ(F.color(), 0);
  EXPECT_EQ(F.type(), FilterType::None);
  EXPECT_EQ(F.paramCount(), 0);
  EXPECT_EQ(F.sampleRate(), 44100.0f);
  EXPECT_EQ(F.step(), 0.01);
  EXPECT_EQ(F.blockLen(), 441);
  EXPECT_EQ(F.time(), 0.0);
  EXPECT_EQ(F.counter(), 0);
  EXPECT_TRUE(F.ownsCurves());
  for (int I = 0; I < 5; ++I)
    EXPECT_EQ(F.coef(I), 0.0);
  // The not-yet-read marker: every byte 0xAD.
  for (int I = 0; I < 3; ++I) {
    EXPECT_EQ(Bits(F.param(I)), 0xADADADADADADADADull);
    EXPECT_NEAR(F.param(I), -1.17e-88, 0.01e-88);
    EXPECT_EQ(F.curve(I).count(), 0);
  }
}

TEST(FilterCreate, ParamCountFollowsTheType) {
  const struct {
    FilterType Type;
    int count;
  } Cases[] = {{FilterType::None, 0},     {FilterType::LowPass, 2},   {FilterType::HighPass, 2},
               {FilterType::BandPass, 2}, {FilterType::Notch, 2},     {FilterType::Peak, 3},
               {FilterType::LowShelf, 3}, {FilterType::HighShelf, 3}, {FilterType::Amplitude, 3}};
  Filter F;
  for (const auto& C : Cases) {
    F.setFilterType(C.Type);
    EXPECT_EQ(F.type(), C.Type);
    EXPECT_EQ(F.paramCount(), C.count) << int(C.Type);
  }
  EXPECT_THROW(F.setFilterType(static_cast<FilterType>(9)), std::out_of_range);
  EXPECT_EQ(F.type(), FilterType::Amplitude);
}

TEST(FilterCreate, CopySharesTheCurvesAndLeavesThemAlive) {
  auto Source = MakeFilter(FilterType::Peak, {{0.0, 1000.0}}, {{0.0, 50.0}}, {{0.0, 3.0}});
  Source->setName("Bright");
  Source->setColor(0x123456);
  Source->setStep(0.02);
  Source->setSampleRate(48000.0f);
  Source->seek(0.5, Cur);
  {
    auto Copy = Filter::createCopy(*Source);
    EXPECT_FALSE(Copy->ownsCurves());
    EXPECT_EQ(Copy->name(), "Bright");
    EXPECT_EQ(Copy->color(), 0);
    EXPECT_EQ(Copy->type(), FilterType::Peak);
    EXPECT_EQ(Copy->paramCount(), 3);
    EXPECT_EQ(Copy->step(), 0.02);
    EXPECT_EQ(Copy->sampleRate(), 48000.0f);
    EXPECT_EQ(Copy->blockLen(), 960);
    EXPECT_EQ(Copy->time(), 0.0);
    EXPECT_EQ(Copy->counter(), 0);
    for (int I = 0; I < 3; ++I) {
      EXPECT_EQ(&Copy->curve(I), &Source->curve(I));
      EXPECT_EQ(Bits(Copy->param(I)), 0xADADADADADADADADull);
    }
    for (int I = 0; I < 5; ++I)
      EXPECT_EQ(Copy->coef(I), 0.0);
  }
  // The copy is gone; the curves are the source's and still usable.
  EXPECT_EQ(Source->curve(0).count(), 1);
  EXPECT_EQ(Source->curve(0).valueAt(0, 1.0), 1000.0);
}

TEST(FilterCreate, IndicesOutsideTheirRangeThrowNamingTheIndex) {
  Filter F;
  const auto ExpectRange = [](auto&& Call, const std::string& Index) {
    try {
      Call();
      ADD_FAILURE() << "no exception for " << Index;
    } catch (const std::out_of_range& E) {
      EXPECT_NE(std::string(E.what()).find(Index), std::string::npos) << E.what();
    }
  };
  ExpectRange([&] { (void)F.coef(5); }, "5");
  ExpectRange([&] { (void)F.coef(-1); }, "-1");
  ExpectRange([&] { (void)F.param(3); }, "3");
  ExpectRange([&] { (void)F.param(-7); }, "-7");
  ExpectRange([&] { (void)F.curve(3); }, "3");
  ExpectRange([&] { (void)CoefSet{}[5]; }, "5");
  EXPECT_NO_THROW(F.coef(4));
  EXPECT_NO_THROW(F.param(2));
}

TEST(FilterBlockLen, SampleRateTimesStepRoundedAndLimited) {
  const double Nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    float Rate;
    double Step;
    int Len;
  } Cases[] = {
      {44100.0f, 0.01, 441}, {48000.0f, 0.01, 480},       {2.0f, 1.25, 2}, // 2.5 to even
      {2.0f, 1.75, 4},       {44100.0f, -0.01, 0},        {44100.0f, Nan, 0},
      {44100.0f, 0.0, 0},    {44100.0f, 1000.0, 1048576}, {2.0f, 524288.25, 1048576},
      {1.0f, 0.4, 0},
  };
  for (const auto& C : Cases) {
    Filter A;
    A.setSampleRate(C.Rate);
    A.setStep(C.Step);
    EXPECT_EQ(A.blockLen(), C.Len) << C.Rate << " x " << C.Step;
    Filter B;
    B.setStep(C.Step);
    B.setSampleRate(C.Rate);
    EXPECT_EQ(B.blockLen(), C.Len) << C.Rate << " x " << C.Step;
  }
}

// The low-pass formulas written out independently for one parameter set.
TEST(FilterCoefs, LowPassMatchesTheFormulasBitForBit) {
  Filter F;
  F.setFilterType(FilterType::LowPass);
  CoefSet C;
  F.calcCoefs({1000.0, 50.0, 0.0}, C);

  const double W = 2.0 * std::numbers::pi * 1000.0 / 44100.0;
  const double S = std::sin(W), Co = std::cos(W);
  const double D = 1.0 - 50.0 / 100.0;
  const double Alpha = S / (3.0 * (D * D * D));
  const double A0 = 1.0 + Alpha;
  EXPECT_EQ(C.b0, (1.0 - Co) / (2.0 * A0));
  EXPECT_EQ(C.b1, (1.0 - Co) / A0);
  EXPECT_EQ(C.b2, C.b0);
  EXPECT_EQ(C.a1, -2.0 * Co / A0);
  EXPECT_EQ(C.a2, (1.0 - Alpha) / A0);
}

// Each shape against its expected behaviour at DC, at the centre and at the
// top of the band, so that a wrong sign or constant shows up.
TEST(FilterCoefs, EveryTypeHasItsShape) {
  const double Rate = 44100.0;
  // With A = 10^(3/10) the peak and the shelves reach an amplitude of A^2.
  const double Boost = std::pow(std::pow(10.0, 0.3), 4.0);
  const struct {
    FilterType Type;
    double Gain;
    double AtDc, AtCentre, AtNyquist; // expected |H|^2; NaN: not checked
    double Tolerance;
  } Cases[] = {
      {FilterType::LowPass, 0.0, 1.0, NAN, 0.0, 1e-9},
      {FilterType::HighPass, 0.0, 0.0, NAN, 1.0, 1e-9},
      {FilterType::BandPass, 0.0, 0.0, 1.0, 0.0, 1e-9},
      {FilterType::Notch, 0.0, 1.0, 0.0, 1.0, 1e-9},
      {FilterType::Peak, 3.0, 1.0, Boost, 1.0, 1e-9},
      {FilterType::LowShelf, 3.0, Boost, NAN, 1.0, 1e-9},
      {FilterType::HighShelf, 3.0, 1.0, NAN, Boost, 1e-9},
  };
  for (const auto& Case : Cases) {
    Filter F;
    F.setFilterType(Case.Type);
    CoefSet C;
    F.calcCoefs({1000.0, 50.0, Case.Gain}, C);
    for (const double V : CoefsOf(C))
      EXPECT_TRUE(std::isfinite(V));
    EXPECT_NEAR(MagnitudeSquared(C, 0.0, Rate), Case.AtDc, Case.Tolerance) << int(Case.Type);
    if (!std::isnan(Case.AtCentre)) {
      EXPECT_NEAR(MagnitudeSquared(C, 1000.0, Rate), Case.AtCentre, Case.Tolerance)
          << int(Case.Type);
    }
    EXPECT_NEAR(MagnitudeSquared(C, Rate / 2.0, Rate), Case.AtNyquist, Case.Tolerance)
        << int(Case.Type);
  }
}

TEST(FilterCoefs, PeakGainTakesATenthOfTheDecibels) {
  Filter F;
  F.setFilterType(FilterType::Peak);
  CoefSet C;
  F.calcCoefs({1000.0, 50.0, 3.0}, C);
  const double A = std::pow(10.0, 0.3);
  EXPECT_NEAR(A, 1.995, 0.001);
  const double S = std::sin(2.0 * std::numbers::pi * 1000.0 / 44100.0);
  const double Alpha = S / (32.0 * 0.125);
  EXPECT_DOUBLE_EQ(C.b0, (1.0 + Alpha * A) / (1.0 + Alpha / A));
  EXPECT_DOUBLE_EQ(C.a2, (1.0 - Alpha / A) / (1.0 + Alpha / A));
}

TEST(FilterCoefs, NoneAndAmplitude) {
  Filter F;
  CoefSet C{9, 9, 9, 9, 9};
  F.calcCoefs({123.0, 45.0, 6.0}, C);
  EXPECT_EQ(CoefsOf(C), (std::array<double, 5>{1, 0, 0, 0, 0}));

  F.setFilterType(FilterType::Amplitude);
  C = {9, 9, 9, 9, 9};
  F.calcCoefs({10.0, 0.0, 0.0}, C);
  EXPECT_DOUBLE_EQ(C.b0, 10.0);
  // Only the first element is written.
  EXPECT_EQ(C.b1, 9.0);
  EXPECT_EQ(C.a2, 9.0);
}

TEST(FilterCoefs, NegativeAndNonNumericFrequenciesAreZeroHertz) {
  Filter F;
  F.setFilterType(FilterType::LowPass);
  CoefSet Zero, Negative, Nan;
  F.calcCoefs({0.0, 30.0, 0.0}, Zero);
  F.calcCoefs({-500.0, 30.0, 0.0}, Negative);
  F.calcCoefs({std::nan(""), 30.0, 0.0}, Nan);
  EXPECT_EQ(CoefsOf(Negative), CoefsOf(Zero));
  EXPECT_EQ(CoefsOf(Nan), CoefsOf(Zero));
  EXPECT_EQ(CoefsOf(Zero), (std::array<double, 5>{0, 0, 0, -2, 1}));
}

TEST(FilterCoefs, FrequenciesAboveHalfTheRateAreHeldThere) {
  for (int T = FilterType::LowPass; T <= FilterType::HighShelf; ++T) {
    Filter F;
    F.setFilterType(static_cast<FilterType>(T));
    CoefSet AtNyquist, Above, Far;
    F.calcCoefs({22050.0, 40.0, 6.0}, AtNyquist);
    F.calcCoefs({30000.0, 40.0, 6.0}, Above);
    F.calcCoefs({std::numeric_limits<double>::infinity(), 40.0, 6.0}, Far);
    EXPECT_EQ(CoefsOf(Above), CoefsOf(AtNyquist)) << T;
    EXPECT_EQ(CoefsOf(Far), CoefsOf(AtNyquist)) << T;
    CoefSet Below;
    F.calcCoefs({22000.0, 40.0, 6.0}, Below);
    EXPECT_NE(CoefsOf(Below), CoefsOf(AtNyquist)) << T;
  }
}

TEST(FilterCoefs, FullBandwidthUsesATinyD) {
  Filter F;
  F.setFilterType(FilterType::BandPass);
  CoefSet Full, Over, Nan;
  F.calcCoefs({1000.0, 100.0, 0.0}, Full);
  F.calcCoefs({1000.0, 250.0, 0.0}, Over);
  F.calcCoefs({1000.0, std::nan(""), 0.0}, Nan);
  EXPECT_EQ(CoefsOf(Over), CoefsOf(Full));
  EXPECT_EQ(CoefsOf(Nan), CoefsOf(Full));
  const double S = std::sin(2.0 * std::numbers::pi * 1000.0 / 44100.0);
  const double Alpha = S / (64.0 * (1e-20 * 1e-20 * 1e-20));
  EXPECT_EQ(Full.b0, Alpha / (1.0 + Alpha));
}

// Every type over extreme parameters: the coefficients stay finite and a
// twentieth of a second of full-scale noise through the section stays finite.
TEST(FilterCoefs, ExtremeParametersStayFinite) {
  const double Inf = std::numeric_limits<double>::infinity();
  const double Nan = std::numeric_limits<double>::quiet_NaN();
  const double Freqs[] = {-Inf,    -1.0,    0.0,     1e-3,    20.0, 1000.0, 20000.0,
                          22049.0, 22050.0, 22051.0, 30000.0, 1e9,  Inf,    Nan};
  const double Bands[] = {-1e6, -100.0, 0.0, 50.0, 99.0, 99.999, 100.0, 150.0, Nan};
  // Beyond about 156 dB either way a shelf at 0 Hz has a0 = 0 in double
  // precision, so the table stays within 150 dB.
  const double Gains[] = {-150.0, -60.0, -3.0, 0.0, 3.0, 60.0, 150.0};
  for (int T = FilterType::None; T <= FilterType::HighShelf; ++T)
    for (const double Fq : Freqs)
      for (const double Bw : Bands)
        for (const double G : Gains) {
          auto F = MakeFilter(static_cast<FilterType>(T), {{0.0, Fq}}, {{0.0, Bw}}, {{0.0, G}});
          F->seek(0.0, Cur);
          std::uint32_t state = 0x12345678;
          bool Finite = true;
          for (int I = 0; I < 2205 && Finite; ++I) {
            state = state * 1664525u + 1013904223u;
            const double X = static_cast<int>(state >> 16) - 32768.0;
            Finite = std::isfinite(F->process(X));
            F->advance(Cur);
          }
          const auto C = CurrentCoefs(*F);
          for (const double V : C)
            Finite = Finite && std::isfinite(V);
          EXPECT_TRUE(Finite && std::isfinite(F->z1()) && std::isfinite(F->z2()))
              << "type " << T << " f " << Fq << " q " << Bw << " g " << G;
        }
}

TEST(FilterProcess, TransposedDirectFormTwo) {
  // A low-pass with constant curves: its coefficients never move, so the
  // section can be checked against the recurrence written out here.
  auto F = MakeFilter(FilterType::LowPass, {{0.0, 2000.0}}, {{0.0, 60.0}});
  F->seek(0.0, Cur);
  CoefSet C;
  F->calcCoefs({2000.0, 60.0, 0.0}, C);
  double Z1 = 0.0, Z2 = 0.0;
  const double Input[] = {1.0, -3.0, 1000.0, 0.0, 0.0, -32768.0, 32767.0, 5.0};
  for (int Round = 0; Round < 200; ++Round)
    for (const double X : Input) {
      const double Y = C.b0 * X + Z1;
      Z1 = C.b1 * X - C.a1 * Y + Z2;
      Z2 = C.b2 * X - C.a2 * Y;
      ASSERT_EQ(F->process(X), Y);
      F->advance(Cur);
    }
  EXPECT_EQ(CurrentCoefs(*F), CoefsOf(C));
}

TEST(FilterProcess, NonePassesSamplesUnchangedAndHasNoResponse) {
  auto F = MakeFilter(FilterType::None, {{0.0, 1000.0}});
  F->seek(0.0, Cur);
  for (const double X : {0.0, 1.5, -32768.0, 32767.0, 1e-300})
    EXPECT_EQ(F->process(X), X);
  for (const double Fq : {0.0, 20.0, 1000.0, 20000.0, 22050.0})
    EXPECT_EQ(F->response(Fq), 0.0);
  Filter Fresh;
  EXPECT_EQ(Fresh.response(1000.0), 0.0);
}

TEST(FilterProcess, EmptyFrequencyCurveIsSilence) {
  auto F = MakeFilter(FilterType::LowPass, {}, {{0.0, 50.0}});
  F->seek(0.0, Cur);
  EXPECT_EQ(CurrentCoefs(*F), (std::array<double, 5>{0, 0, 0, -2, 1}));
  for (int I = 0; I < 1000; ++I) {
    EXPECT_EQ(F->process(I % 7 * 1000.0 - 3000.0), 0.0);
    F->advance(Cur);
  }
}

TEST(FilterProcess, SilenceUntilTheFirstSeek) {
  auto F = MakeFilter(FilterType::HighPass, {{0.0, 100.0}}, {{0.0, 50.0}});
  for (int I = 0; I < 100; ++I)
    EXPECT_EQ(F->process(12345.0), 0.0);
}

TEST(FilterInterpolation, CoefficientsMoveInAStraightLineAcrossABlock) {
  auto F = MakeFilter(FilterType::LowPass, {{0.0, 100.0}, {1.0, 10100.0}}, {{0.0, 50.0}});
  F->seek(0.02, Cur);
  for (int I = 0; I < 441; ++I)
    F->advance(Cur);
  // The block from 0.03 s: from where it starts to the coefficients of its
  // end at 0.04 s, one equal increment per sample.
  ASSERT_EQ(F->counter(), 0);
  const std::array<double, 5> S = CurrentCoefs(*F);
  CoefSet EndSet;
  F->calcCoefs({F->curve(0).valueAt(0, F->time() + F->step()), 50.0, 0.0}, EndSet);
  const std::array<double, 5> E = CoefsOf(EndSet);
  std::array<double, 5> Expected = S;
  for (int I = 1; I < 441; ++I) {
    F->advance(Cur);
    for (int K = 0; K < 5; ++K)
      Expected[K] += (E[K] - S[K]) / 441;
    ASSERT_EQ(CurrentCoefs(*F), Expected) << I;
  }
  // At the block end the parameters are unchanged, so the coefficients of
  // the end are taken as they were computed; the next end is read.
  F->advance(Cur);
  EXPECT_EQ(F->counter(), 0);
  EXPECT_NEAR(F->time(), 0.04, 1e-15);
  EXPECT_EQ(CurrentCoefs(*F), E);
  EXPECT_EQ(F->param(0), F->curve(0).valueAt(0, F->time() + F->step()));
}

TEST(FilterSeek, InsideABlock) {
  auto F =
      MakeFilter(FilterType::Peak, {{0.0, 1000.0}, {1.0, 2000.0}}, {{0.0, 50.0}}, {{0.0, 3.0}});
  F->seek(0.0153, Cur);
  EXPECT_DOUBLE_EQ(F->time(), 0.01);
  EXPECT_EQ(F->counter(), 234); // round(0.0053 * 44100) = round(233.73)
  EXPECT_NEAR(F->currentTime(), 0.01 + 234 / 44100.0, 1e-15);
  // The parameters of the block end.
  EXPECT_DOUBLE_EQ(F->param(0), 1020.0);
  EXPECT_DOUBLE_EQ(F->param(1), 50.0);
  EXPECT_DOUBLE_EQ(F->param(2), 3.0);
}

TEST(FilterSeek, NegativeTimeRoundsTheBlockStartTowardZero) {
  auto F = MakeFilter(FilterType::LowPass, {{0.0, 1000.0}, {1.0, 5000.0}}, {{0.0, 50.0}});
  F->seek(-0.005, Cur);
  EXPECT_EQ(F->time(), 0.0);
  EXPECT_EQ(F->counter(), -220); // round(-220.5), halves to even
  const std::array<double, 5> Start = CurrentCoefs(*F);
  F->advance(Cur);
  const std::array<double, 5> Second = CurrentCoefs(*F);
  std::array<double, 5> Delta;
  for (int K = 0; K < 5; ++K)
    Delta[K] = Second[K] - Start[K];
  // The first block runs 661 samples, by the same increment throughout.
  std::array<double, 5> Expected = Second;
  for (int I = 2; I < 661; ++I) {
    F->advance(Cur);
    for (int K = 0; K < 5; ++K)
      Expected[K] += Delta[K];
    EXPECT_EQ(F->time(), 0.0);
  }
  EXPECT_EQ(F->counter(), 440);
  for (int K = 0; K < 5; ++K)
    EXPECT_NEAR(CurrentCoefs(*F)[K], Expected[K], 1e-12);
  F->advance(Cur);
  EXPECT_EQ(F->counter(), 0);
  EXPECT_DOUBLE_EQ(F->time(), 0.01);
}

// Times no document reaches still give a defined position: a time that is
// not a number counts as 0 s, an infinite one puts the counter at the block
// start, and the counter stays within 2^30 either way, so counting on from it
// cannot overflow.
TEST(FilterSeek, TimesBeyondAnyDocumentKeepTheCounterDefined) {
  const double Inf = std::numeric_limits<double>::infinity();
  const double Times[] = {std::nan(""), Inf, -Inf, 3.3e25, -3.3e25, 7.1e22, 1e300};
  constexpr int Limit = 1 << 30;
  for (const double T : Times) {
    auto F = MakeFilter(FilterType::LowPass, {{0.0, 1000.0}, {1.0, 3000.0}}, {{0.0, 50.0}});
    F->seek(T, Cur);
    EXPECT_GE(F->counter(), -Limit) << T;
    EXPECT_LE(F->counter(), Limit) << T;
    if (!std::isfinite(T)) {
      EXPECT_EQ(F->counter(), 0) << T;
    }
    if (std::isnan(T)) {
      EXPECT_EQ(F->time(), 0.0);
    }
    for (int I = 0; I < 1000; ++I) {
      (void)F->process(1.0);
      F->advance(Cur);
    }
    auto Amp = MakeAmplitude({{0.0, -3.0}, {1.0, 0.0}});
    Amp->seekGain(T, Cur);
    EXPECT_GE(Amp->counter(), -Limit) << T;
    EXPECT_LE(Amp->counter(), Limit) << T;
    for (int I = 0; I < 1000; ++I)
      Amp->advanceGain(Cur);
  }
}

TEST(FilterSeek, ResponseDescribesTheSoughtTime) {
  auto F = MakeFilter(FilterType::LowPass, {{0.0, 1000.0}, {1.0, 3000.0}}, {{0.0, 50.0}});
  F->seek(0.0153, Cur);
  // m_responseCoefs is interpolated to 0.0153; the current set stays at the
  // block start.
  CoefSet Start, End;
  F->calcCoefs({F->curve(0).valueAt(0, 0.01), 50.0, 0.0}, Start);
  F->calcCoefs({F->curve(0).valueAt(0, 0.02), 50.0, 0.0}, End);
  EXPECT_EQ(CurrentCoefs(*F), CoefsOf(Start));
  CoefSet AtT;
  const double R = 234.0 / 441.0;
  AtT.b0 = Start.b0 + R * (End.b0 - Start.b0);
  AtT.b1 = Start.b1 + R * (End.b1 - Start.b1);
  AtT.b2 = Start.b2 + R * (End.b2 - Start.b2);
  AtT.a1 = Start.a1 + R * (End.a1 - Start.a1);
  AtT.a2 = Start.a2 + R * (End.a2 - Start.a2);
  for (const double Fq : {100.0, 1000.0, 1041.0, 5000.0})
    EXPECT_NEAR(F->response(Fq), std::log10(MagnitudeSquared(AtT, Fq, 44100.0)), 1e-9) << Fq;
}

// After a seek to a block start the response set holds that block's start
// coefficients, and a next block whose parameters equal this block's end
// takes them from there: the next block starts again from the sought
// block's coefficients.
TEST(FilterSeek, NextBlockRestartsFromTheSoughtBlock) {
  auto F = MakeFilter(FilterType::LowPass, {{0.0, 1000.0}, {1.0, 3000.0}}, {{0.0, 50.0}});
  F->seek(0.5, Cur);
  ASSERT_EQ(F->counter(), 0);
  const std::array<double, 5> Sought = CurrentCoefs(*F);
  for (int I = 0; I < 441; ++I)
    F->advance(Cur);
  EXPECT_EQ(F->counter(), 0);
  EXPECT_EQ(CurrentCoefs(*F), Sought);
  // From there on each block starts where the previous one ended.
  for (int I = 0; I < 441; ++I)
    F->advance(Cur);
  CoefSet End;
  F->calcCoefs({F->curve(0).valueAt(0, F->time()), 50.0, 0.0}, End);
  EXPECT_EQ(CurrentCoefs(*F), CoefsOf(End));
  EXPECT_NE(CurrentCoefs(*F), Sought);
}

TEST(FilterSeek, CoefsAtReturnsTheResponseSetWhileParametersAreUnchanged) {
  auto F = MakeFilter(FilterType::Notch, {{0.0, 1000.0}}, {{0.0, 50.0}});
  F->seek(0.25, Cur);
  const CoefSet First = F->coefsAt(Cur, 0.3);
  const CoefSet Second = F->coefsAt(Cur, 0.4);
  EXPECT_EQ(First, Second);
  EXPECT_EQ(F->param(0), 1000.0);
  // The cached set is returned as it stands, even when it is not what the
  // formulas give for those parameters.
  auto G = MakeFilter(FilterType::LowPass, {{0.0, 1000.0}, {1.0, 2000.0}}, {{0.0, 50.0}});
  G->seek(0.0153, Cur);
  const double End = G->param(0);
  CoefSet Computed;
  G->calcCoefs({End, 50.0, 0.0}, Computed);
  const CoefSet Cached = G->coefsAt(Cur, 0.02);
  EXPECT_NE(Cached, Computed);
  EXPECT_EQ(G->coefsAt(Cur, 0.02), Cached);
}

TEST(FilterSeek, BlockEndPastANodeTakesThatNodesValue) {
  // Nodes at 0, 0.015 and 1 s: the block from 0.01 ends past the node at
  // 0.015, so its end takes that node's value.
  auto F = MakeFilter(FilterType::LowPass, {{0.0, 1000.0}, {0.015, 2000.0}, {1.0, 2000.0}},
                      {{0.0, 50.0}});
  F->seek(0.01, Cur);
  EXPECT_EQ(F->param(0), 2000.0);
  const CoefSet target = F->targetCoefsAt(Cur, 0.02);
  CoefSet Expected;
  F->calcCoefs({2000.0, 50.0, 0.0}, Expected);
  EXPECT_EQ(target, Expected);
}

TEST(FilterGain, EmptyAmplitudeCurveIsUnity) {
  auto A = MakeAmplitude();
  A->seekGain(0.0, Cur);
  EXPECT_EQ(A->coef(0), 1.0);
  for (int I = 0; I < 2000; ++I) {
    A->advanceGain(Cur);
    ASSERT_EQ(A->coef(0), 1.0);
  }
  EXPECT_EQ(A->param(0), 0.0);
}

TEST(FilterGain, GainFollowsTheAmplitudeCurve) {
  auto A = MakeAmplitude({{0.0, 0.0}, {1.0, -20.0}});
  A->seekGain(0.5, Cur);
  EXPECT_DOUBLE_EQ(A->coef(0), std::pow(10.0, -1.0));
  EXPECT_DOUBLE_EQ(A->param(0), -10.0);
  EXPECT_DOUBLE_EQ(A->targetGainAt(Cur, 0.51), std::pow(10.0, -1.02));

  // Inside a block: the amplitude at the sought time, interpolated between
  // the block's ends; the gain itself stays at the block start.
  A->seekGain(0.2553, Cur);
  EXPECT_EQ(A->counter(), 234);
  EXPECT_NEAR(A->param(0), -5.106, 1e-12);
  const double Start = A->coef(0);
  EXPECT_DOUBLE_EQ(Start, std::pow(10.0, -0.5));
  const double Delta = (std::pow(10.0, -0.52) - Start) / 441;
  for (int I = 234; I < 440; ++I)
    A->advanceGain(Cur);
  EXPECT_NEAR(A->coef(0), Start + 206 * Delta, 1e-12);
  // The interpolated amplitude differs from the block end's, so the next
  // block's gain is computed afresh.
  A->advanceGain(Cur);
  EXPECT_EQ(A->counter(), 0);
  EXPECT_DOUBLE_EQ(A->coef(0), std::pow(10.0, -0.52));
  EXPECT_DOUBLE_EQ(A->param(0), -5.4);
}

TEST(FilterGain, GainAtUsesTheCachedValueForUnchangedAmplitude) {
  auto A = MakeAmplitude({{0.0, 6.0}});
  A->seekGain(0.0, Cur);
  EXPECT_EQ(A->gainAt(Cur, 5.0), A->coef(0));
  EXPECT_DOUBLE_EQ(A->gainAt(Cur, 5.0), std::pow(10.0, 0.6));
}

TEST(FilterResponse, MatchesTheTransferFunction) {
  for (int T = FilterType::LowPass; T <= FilterType::HighShelf; ++T) {
    auto F = MakeFilter(static_cast<FilterType>(T), {{0.0, 1500.0}}, {{0.0, 40.0}}, {{0.0, 6.0}});
    F->seek(0.0, Cur);
    CoefSet C;
    F->calcCoefs({1500.0, 40.0, 6.0}, C);
    // Away from the notch itself, where the closed form loses all digits.
    for (const double Fq : {20.0, 200.0, 1000.0, 2500.0, 7000.0, 20000.0}) {
      const double Expected = std::log10(MagnitudeSquared(C, Fq, 44100.0));
      EXPECT_NEAR(F->response(Fq), Expected, 1e-6) << T << " at " << Fq;
    }
  }
}

TEST(FilterResponse, UndefinedMagnitudeIsZero) {
  // Empty frequency curve: the low-pass has b = 0, so N is 0.
  auto F = MakeFilter(FilterType::LowPass, {}, {{0.0, 50.0}});
  F->seek(0.0, Cur);
  EXPECT_EQ(F->response(1000.0), 0.0);
  // Band-pass: N is 0 at DC.
  auto G = MakeFilter(FilterType::BandPass, {{0.0, 1000.0}}, {{0.0, 50.0}});
  G->seek(0.0, Cur);
  EXPECT_EQ(G->response(0.0), 0.0);
}

} // namespace quellora
