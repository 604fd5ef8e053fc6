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

std::array<double, 5> CoefsOf(const TCoefSet& C) {
  return {C.b0, C.b1, C.b2, C.a1, C.a2};
}

std::array<double, 5> CurrentCoefs(const TdFilter& F) {
  return {F.Coef(0), F.Coef(1), F.Coef(2), F.Coef(3), F.Coef(4)};
}

std::uint64_t Bits(double X) {
  std::uint64_t B;
  std::memcpy(&B, &X, sizeof B);
  return B;
}

// |H|^2 of a normalised biquad at Frequency, evaluated on the unit circle.
double MagnitudeSquared(const TCoefSet& C, double Frequency, double Rate) {
  const std::complex<double> Z1 = std::polar(1.0, -2.0 * std::numbers::pi * Frequency / Rate);
  const std::complex<double> Z2 = Z1 * Z1;
  const std::complex<double> H = (C.b0 + C.b1 * Z1 + C.b2 * Z2) / (1.0 + C.a1 * Z1 + C.a2 * Z2);
  return std::norm(H);
}

} // namespace

TEST(FilterCreate, DefaultsOfANewFilter) {
  TdFilter F;
  EXPECT_EQ(F.Name(), "default");
  EXPECT_EQ(F.Color(), 0);
  EXPECT_EQ(F.Type(), ft_None);
  EXPECT_EQ(F.ParamCount(), 0);
  EXPECT_EQ(F.SampleRate(), 44100.0f);
  EXPECT_EQ(F.Step(), 0.01);
  EXPECT_EQ(F.BlockLen(), 441);
  EXPECT_EQ(F.Time(), 0.0);
  EXPECT_EQ(F.Counter(), 0);
  EXPECT_TRUE(F.OwnsCurves());
  for (int I = 0; I < 5; ++I)
    EXPECT_EQ(F.Coef(I), 0.0);
  // The not-yet-read marker: every byte 0xAD.
  for (int I = 0; I < 3; ++I) {
    EXPECT_EQ(Bits(F.Param(I)), 0xADADADADADADADADull);
    EXPECT_NEAR(F.Param(I), -1.17e-88, 0.01e-88);
    EXPECT_EQ(F.curve(I).count(), 0);
  }
}

TEST(FilterCreate, ParamCountFollowsTheType) {
  const struct {
    TdFilterType Type;
    int Count;
  } Cases[] = {{ft_None, 0}, {ft_LowPass, 2},  {ft_HighPass, 2},  {ft_BandPass, 2}, {ft_Notch, 2},
               {ft_Peak, 3}, {ft_LowShelf, 3}, {ft_HighShelf, 3}, {ft_Amplitude, 3}};
  TdFilter F;
  for (const auto& C : Cases) {
    F.SetFilterType(C.Type);
    EXPECT_EQ(F.Type(), C.Type);
    EXPECT_EQ(F.ParamCount(), C.Count) << int(C.Type);
  }
  EXPECT_THROW(F.SetFilterType(static_cast<TdFilterType>(9)), std::out_of_range);
  EXPECT_EQ(F.Type(), ft_Amplitude);
}

TEST(FilterCreate, CopySharesTheCurvesAndLeavesThemAlive) {
  auto Source = MakeFilter(ft_Peak, {{0.0, 1000.0}}, {{0.0, 50.0}}, {{0.0, 3.0}});
  Source->SetName("Bright");
  Source->SetColor(0x123456);
  Source->SetStep(0.02);
  Source->SetSampleRate(48000.0f);
  Source->Seek(0.5, Cur);
  {
    auto Copy = TdFilter::CreateCopy(*Source);
    EXPECT_FALSE(Copy->OwnsCurves());
    EXPECT_EQ(Copy->Name(), "Bright");
    EXPECT_EQ(Copy->Color(), 0);
    EXPECT_EQ(Copy->Type(), ft_Peak);
    EXPECT_EQ(Copy->ParamCount(), 3);
    EXPECT_EQ(Copy->Step(), 0.02);
    EXPECT_EQ(Copy->SampleRate(), 48000.0f);
    EXPECT_EQ(Copy->BlockLen(), 960);
    EXPECT_EQ(Copy->Time(), 0.0);
    EXPECT_EQ(Copy->Counter(), 0);
    for (int I = 0; I < 3; ++I) {
      EXPECT_EQ(&Copy->curve(I), &Source->curve(I));
      EXPECT_EQ(Bits(Copy->Param(I)), 0xADADADADADADADADull);
    }
    for (int I = 0; I < 5; ++I)
      EXPECT_EQ(Copy->Coef(I), 0.0);
  }
  // The copy is gone; the curves are the source's and still usable.
  EXPECT_EQ(Source->curve(0).count(), 1);
  EXPECT_EQ(Source->curve(0).valueAt(0, 1.0), 1000.0);
}

TEST(FilterCreate, IndicesOutsideTheirRangeThrowNamingTheIndex) {
  TdFilter F;
  const auto ExpectRange = [](auto&& Call, const std::string& Index) {
    try {
      Call();
      ADD_FAILURE() << "no exception for " << Index;
    } catch (const std::out_of_range& E) {
      EXPECT_NE(std::string(E.what()).find(Index), std::string::npos) << E.what();
    }
  };
  ExpectRange([&] { (void)F.Coef(5); }, "5");
  ExpectRange([&] { (void)F.Coef(-1); }, "-1");
  ExpectRange([&] { (void)F.Param(3); }, "3");
  ExpectRange([&] { (void)F.Param(-7); }, "-7");
  ExpectRange([&] { (void)F.curve(3); }, "3");
  ExpectRange([&] { (void)TCoefSet{}[5]; }, "5");
  EXPECT_NO_THROW(F.Coef(4));
  EXPECT_NO_THROW(F.Param(2));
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
    TdFilter A;
    A.SetSampleRate(C.Rate);
    A.SetStep(C.Step);
    EXPECT_EQ(A.BlockLen(), C.Len) << C.Rate << " x " << C.Step;
    TdFilter B;
    B.SetStep(C.Step);
    B.SetSampleRate(C.Rate);
    EXPECT_EQ(B.BlockLen(), C.Len) << C.Rate << " x " << C.Step;
  }
}

// The low-pass formulas written out independently for one parameter set.
TEST(FilterCoefs, LowPassMatchesTheFormulasBitForBit) {
  TdFilter F;
  F.SetFilterType(ft_LowPass);
  TCoefSet C;
  F.CalcCoefs({1000.0, 50.0, 0.0}, C);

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
    TdFilterType Type;
    double Gain;
    double AtDc, AtCentre, AtNyquist; // expected |H|^2; NaN: not checked
    double Tolerance;
  } Cases[] = {
      {ft_LowPass, 0.0, 1.0, NAN, 0.0, 1e-9},     {ft_HighPass, 0.0, 0.0, NAN, 1.0, 1e-9},
      {ft_BandPass, 0.0, 0.0, 1.0, 0.0, 1e-9},    {ft_Notch, 0.0, 1.0, 0.0, 1.0, 1e-9},
      {ft_Peak, 3.0, 1.0, Boost, 1.0, 1e-9},      {ft_LowShelf, 3.0, Boost, NAN, 1.0, 1e-9},
      {ft_HighShelf, 3.0, 1.0, NAN, Boost, 1e-9},
  };
  for (const auto& Case : Cases) {
    TdFilter F;
    F.SetFilterType(Case.Type);
    TCoefSet C;
    F.CalcCoefs({1000.0, 50.0, Case.Gain}, C);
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
  TdFilter F;
  F.SetFilterType(ft_Peak);
  TCoefSet C;
  F.CalcCoefs({1000.0, 50.0, 3.0}, C);
  const double A = std::pow(10.0, 0.3);
  EXPECT_NEAR(A, 1.995, 0.001);
  const double S = std::sin(2.0 * std::numbers::pi * 1000.0 / 44100.0);
  const double Alpha = S / (32.0 * 0.125);
  EXPECT_DOUBLE_EQ(C.b0, (1.0 + Alpha * A) / (1.0 + Alpha / A));
  EXPECT_DOUBLE_EQ(C.a2, (1.0 - Alpha / A) / (1.0 + Alpha / A));
}

TEST(FilterCoefs, NoneAndAmplitude) {
  TdFilter F;
  TCoefSet C{9, 9, 9, 9, 9};
  F.CalcCoefs({123.0, 45.0, 6.0}, C);
  EXPECT_EQ(CoefsOf(C), (std::array<double, 5>{1, 0, 0, 0, 0}));

  F.SetFilterType(ft_Amplitude);
  C = {9, 9, 9, 9, 9};
  F.CalcCoefs({10.0, 0.0, 0.0}, C);
  EXPECT_DOUBLE_EQ(C.b0, 10.0);
  // Only the first element is written.
  EXPECT_EQ(C.b1, 9.0);
  EXPECT_EQ(C.a2, 9.0);
}

TEST(FilterCoefs, NegativeAndNonNumericFrequenciesAreZeroHertz) {
  TdFilter F;
  F.SetFilterType(ft_LowPass);
  TCoefSet Zero, Negative, Nan;
  F.CalcCoefs({0.0, 30.0, 0.0}, Zero);
  F.CalcCoefs({-500.0, 30.0, 0.0}, Negative);
  F.CalcCoefs({std::nan(""), 30.0, 0.0}, Nan);
  EXPECT_EQ(CoefsOf(Negative), CoefsOf(Zero));
  EXPECT_EQ(CoefsOf(Nan), CoefsOf(Zero));
  EXPECT_EQ(CoefsOf(Zero), (std::array<double, 5>{0, 0, 0, -2, 1}));
}

TEST(FilterCoefs, FrequenciesAboveHalfTheRateAreHeldThere) {
  for (int T = ft_LowPass; T <= ft_HighShelf; ++T) {
    TdFilter F;
    F.SetFilterType(static_cast<TdFilterType>(T));
    TCoefSet AtNyquist, Above, Far;
    F.CalcCoefs({22050.0, 40.0, 6.0}, AtNyquist);
    F.CalcCoefs({30000.0, 40.0, 6.0}, Above);
    F.CalcCoefs({std::numeric_limits<double>::infinity(), 40.0, 6.0}, Far);
    EXPECT_EQ(CoefsOf(Above), CoefsOf(AtNyquist)) << T;
    EXPECT_EQ(CoefsOf(Far), CoefsOf(AtNyquist)) << T;
    TCoefSet Below;
    F.CalcCoefs({22000.0, 40.0, 6.0}, Below);
    EXPECT_NE(CoefsOf(Below), CoefsOf(AtNyquist)) << T;
  }
}

TEST(FilterCoefs, FullBandwidthUsesATinyD) {
  TdFilter F;
  F.SetFilterType(ft_BandPass);
  TCoefSet Full, Over, Nan;
  F.CalcCoefs({1000.0, 100.0, 0.0}, Full);
  F.CalcCoefs({1000.0, 250.0, 0.0}, Over);
  F.CalcCoefs({1000.0, std::nan(""), 0.0}, Nan);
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
  for (int T = ft_None; T <= ft_HighShelf; ++T)
    for (const double Fq : Freqs)
      for (const double Bw : Bands)
        for (const double G : Gains) {
          auto F = MakeFilter(static_cast<TdFilterType>(T), {{0.0, Fq}}, {{0.0, Bw}}, {{0.0, G}});
          F->Seek(0.0, Cur);
          std::uint32_t State = 0x12345678;
          bool Finite = true;
          for (int I = 0; I < 2205 && Finite; ++I) {
            State = State * 1664525u + 1013904223u;
            const double X = static_cast<int>(State >> 16) - 32768.0;
            Finite = std::isfinite(F->Process(X));
            F->Advance(Cur);
          }
          const auto C = CurrentCoefs(*F);
          for (const double V : C)
            Finite = Finite && std::isfinite(V);
          EXPECT_TRUE(Finite && std::isfinite(F->Z1()) && std::isfinite(F->Z2()))
              << "type " << T << " f " << Fq << " q " << Bw << " g " << G;
        }
}

TEST(FilterProcess, TransposedDirectFormTwo) {
  // A low-pass with constant curves: its coefficients never move, so the
  // section can be checked against the recurrence written out here.
  auto F = MakeFilter(ft_LowPass, {{0.0, 2000.0}}, {{0.0, 60.0}});
  F->Seek(0.0, Cur);
  TCoefSet C;
  F->CalcCoefs({2000.0, 60.0, 0.0}, C);
  double Z1 = 0.0, Z2 = 0.0;
  const double Input[] = {1.0, -3.0, 1000.0, 0.0, 0.0, -32768.0, 32767.0, 5.0};
  for (int Round = 0; Round < 200; ++Round)
    for (const double X : Input) {
      const double Y = C.b0 * X + Z1;
      Z1 = C.b1 * X - C.a1 * Y + Z2;
      Z2 = C.b2 * X - C.a2 * Y;
      ASSERT_EQ(F->Process(X), Y);
      F->Advance(Cur);
    }
  EXPECT_EQ(CurrentCoefs(*F), CoefsOf(C));
}

TEST(FilterProcess, NonePassesSamplesUnchangedAndHasNoResponse) {
  auto F = MakeFilter(ft_None, {{0.0, 1000.0}});
  F->Seek(0.0, Cur);
  for (const double X : {0.0, 1.5, -32768.0, 32767.0, 1e-300})
    EXPECT_EQ(F->Process(X), X);
  for (const double Fq : {0.0, 20.0, 1000.0, 20000.0, 22050.0})
    EXPECT_EQ(F->Response(Fq), 0.0);
  TdFilter Fresh;
  EXPECT_EQ(Fresh.Response(1000.0), 0.0);
}

TEST(FilterProcess, EmptyFrequencyCurveIsSilence) {
  auto F = MakeFilter(ft_LowPass, {}, {{0.0, 50.0}});
  F->Seek(0.0, Cur);
  EXPECT_EQ(CurrentCoefs(*F), (std::array<double, 5>{0, 0, 0, -2, 1}));
  for (int I = 0; I < 1000; ++I) {
    EXPECT_EQ(F->Process(I % 7 * 1000.0 - 3000.0), 0.0);
    F->Advance(Cur);
  }
}

TEST(FilterProcess, SilenceUntilTheFirstSeek) {
  auto F = MakeFilter(ft_HighPass, {{0.0, 100.0}}, {{0.0, 50.0}});
  for (int I = 0; I < 100; ++I)
    EXPECT_EQ(F->Process(12345.0), 0.0);
}

TEST(FilterInterpolation, CoefficientsMoveInAStraightLineAcrossABlock) {
  auto F = MakeFilter(ft_LowPass, {{0.0, 100.0}, {1.0, 10100.0}}, {{0.0, 50.0}});
  F->Seek(0.02, Cur);
  for (int I = 0; I < 441; ++I)
    F->Advance(Cur);
  // The block from 0.03 s: from where it starts to the coefficients of its
  // end at 0.04 s, one equal increment per sample.
  ASSERT_EQ(F->Counter(), 0);
  const std::array<double, 5> S = CurrentCoefs(*F);
  TCoefSet EndSet;
  F->CalcCoefs({F->curve(0).valueAt(0, F->Time() + F->Step()), 50.0, 0.0}, EndSet);
  const std::array<double, 5> E = CoefsOf(EndSet);
  std::array<double, 5> Expected = S;
  for (int I = 1; I < 441; ++I) {
    F->Advance(Cur);
    for (int K = 0; K < 5; ++K)
      Expected[K] += (E[K] - S[K]) / 441;
    ASSERT_EQ(CurrentCoefs(*F), Expected) << I;
  }
  // At the block end the parameters are unchanged, so the coefficients of
  // the end are taken as they were computed; the next end is read.
  F->Advance(Cur);
  EXPECT_EQ(F->Counter(), 0);
  EXPECT_NEAR(F->Time(), 0.04, 1e-15);
  EXPECT_EQ(CurrentCoefs(*F), E);
  EXPECT_EQ(F->Param(0), F->curve(0).valueAt(0, F->Time() + F->Step()));
}

TEST(FilterSeek, InsideABlock) {
  auto F = MakeFilter(ft_Peak, {{0.0, 1000.0}, {1.0, 2000.0}}, {{0.0, 50.0}}, {{0.0, 3.0}});
  F->Seek(0.0153, Cur);
  EXPECT_DOUBLE_EQ(F->Time(), 0.01);
  EXPECT_EQ(F->Counter(), 234); // round(0.0053 * 44100) = round(233.73)
  EXPECT_NEAR(F->CurrentTime(), 0.01 + 234 / 44100.0, 1e-15);
  // The parameters of the block end.
  EXPECT_DOUBLE_EQ(F->Param(0), 1020.0);
  EXPECT_DOUBLE_EQ(F->Param(1), 50.0);
  EXPECT_DOUBLE_EQ(F->Param(2), 3.0);
}

TEST(FilterSeek, NegativeTimeRoundsTheBlockStartTowardZero) {
  auto F = MakeFilter(ft_LowPass, {{0.0, 1000.0}, {1.0, 5000.0}}, {{0.0, 50.0}});
  F->Seek(-0.005, Cur);
  EXPECT_EQ(F->Time(), 0.0);
  EXPECT_EQ(F->Counter(), -220); // round(-220.5), halves to even
  const std::array<double, 5> Start = CurrentCoefs(*F);
  F->Advance(Cur);
  const std::array<double, 5> Second = CurrentCoefs(*F);
  std::array<double, 5> Delta;
  for (int K = 0; K < 5; ++K)
    Delta[K] = Second[K] - Start[K];
  // The first block runs 661 samples, by the same increment throughout.
  std::array<double, 5> Expected = Second;
  for (int I = 2; I < 661; ++I) {
    F->Advance(Cur);
    for (int K = 0; K < 5; ++K)
      Expected[K] += Delta[K];
    EXPECT_EQ(F->Time(), 0.0);
  }
  EXPECT_EQ(F->Counter(), 440);
  for (int K = 0; K < 5; ++K)
    EXPECT_NEAR(CurrentCoefs(*F)[K], Expected[K], 1e-12);
  F->Advance(Cur);
  EXPECT_EQ(F->Counter(), 0);
  EXPECT_DOUBLE_EQ(F->Time(), 0.01);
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
    auto F = MakeFilter(ft_LowPass, {{0.0, 1000.0}, {1.0, 3000.0}}, {{0.0, 50.0}});
    F->Seek(T, Cur);
    EXPECT_GE(F->Counter(), -Limit) << T;
    EXPECT_LE(F->Counter(), Limit) << T;
    if (!std::isfinite(T)) {
      EXPECT_EQ(F->Counter(), 0) << T;
    }
    if (std::isnan(T)) {
      EXPECT_EQ(F->Time(), 0.0);
    }
    for (int I = 0; I < 1000; ++I) {
      (void)F->Process(1.0);
      F->Advance(Cur);
    }
    auto Amp = MakeAmplitude({{0.0, -3.0}, {1.0, 0.0}});
    Amp->SeekGain(T, Cur);
    EXPECT_GE(Amp->Counter(), -Limit) << T;
    EXPECT_LE(Amp->Counter(), Limit) << T;
    for (int I = 0; I < 1000; ++I)
      Amp->AdvanceGain(Cur);
  }
}

TEST(FilterSeek, ResponseDescribesTheSoughtTime) {
  auto F = MakeFilter(ft_LowPass, {{0.0, 1000.0}, {1.0, 3000.0}}, {{0.0, 50.0}});
  F->Seek(0.0153, Cur);
  // FResponseCoefs is interpolated to 0.0153; the current set stays at the
  // block start.
  TCoefSet Start, End;
  F->CalcCoefs({F->curve(0).valueAt(0, 0.01), 50.0, 0.0}, Start);
  F->CalcCoefs({F->curve(0).valueAt(0, 0.02), 50.0, 0.0}, End);
  EXPECT_EQ(CurrentCoefs(*F), CoefsOf(Start));
  TCoefSet AtT;
  const double R = 234.0 / 441.0;
  AtT.b0 = Start.b0 + R * (End.b0 - Start.b0);
  AtT.b1 = Start.b1 + R * (End.b1 - Start.b1);
  AtT.b2 = Start.b2 + R * (End.b2 - Start.b2);
  AtT.a1 = Start.a1 + R * (End.a1 - Start.a1);
  AtT.a2 = Start.a2 + R * (End.a2 - Start.a2);
  for (const double Fq : {100.0, 1000.0, 1041.0, 5000.0})
    EXPECT_NEAR(F->Response(Fq), std::log10(MagnitudeSquared(AtT, Fq, 44100.0)), 1e-9) << Fq;
}

// After a seek to a block start the response set holds that block's start
// coefficients, and a next block whose parameters equal this block's end
// takes them from there: the next block starts again from the sought
// block's coefficients.
TEST(FilterSeek, NextBlockRestartsFromTheSoughtBlock) {
  auto F = MakeFilter(ft_LowPass, {{0.0, 1000.0}, {1.0, 3000.0}}, {{0.0, 50.0}});
  F->Seek(0.5, Cur);
  ASSERT_EQ(F->Counter(), 0);
  const std::array<double, 5> Sought = CurrentCoefs(*F);
  for (int I = 0; I < 441; ++I)
    F->Advance(Cur);
  EXPECT_EQ(F->Counter(), 0);
  EXPECT_EQ(CurrentCoefs(*F), Sought);
  // From there on each block starts where the previous one ended.
  for (int I = 0; I < 441; ++I)
    F->Advance(Cur);
  TCoefSet End;
  F->CalcCoefs({F->curve(0).valueAt(0, F->Time()), 50.0, 0.0}, End);
  EXPECT_EQ(CurrentCoefs(*F), CoefsOf(End));
  EXPECT_NE(CurrentCoefs(*F), Sought);
}

TEST(FilterSeek, CoefsAtReturnsTheResponseSetWhileParametersAreUnchanged) {
  auto F = MakeFilter(ft_Notch, {{0.0, 1000.0}}, {{0.0, 50.0}});
  F->Seek(0.25, Cur);
  const TCoefSet First = F->CoefsAt(Cur, 0.3);
  const TCoefSet Second = F->CoefsAt(Cur, 0.4);
  EXPECT_EQ(First, Second);
  EXPECT_EQ(F->Param(0), 1000.0);
  // The cached set is returned as it stands, even when it is not what the
  // formulas give for those parameters.
  auto G = MakeFilter(ft_LowPass, {{0.0, 1000.0}, {1.0, 2000.0}}, {{0.0, 50.0}});
  G->Seek(0.0153, Cur);
  const double End = G->Param(0);
  TCoefSet Computed;
  G->CalcCoefs({End, 50.0, 0.0}, Computed);
  const TCoefSet Cached = G->CoefsAt(Cur, 0.02);
  EXPECT_NE(Cached, Computed);
  EXPECT_EQ(G->CoefsAt(Cur, 0.02), Cached);
}

TEST(FilterSeek, BlockEndPastANodeTakesThatNodesValue) {
  // Nodes at 0, 0.015 and 1 s: the block from 0.01 ends past the node at
  // 0.015, so its end takes that node's value.
  auto F = MakeFilter(ft_LowPass, {{0.0, 1000.0}, {0.015, 2000.0}, {1.0, 2000.0}}, {{0.0, 50.0}});
  F->Seek(0.01, Cur);
  EXPECT_EQ(F->Param(0), 2000.0);
  const TCoefSet Target = F->TargetCoefsAt(Cur, 0.02);
  TCoefSet Expected;
  F->CalcCoefs({2000.0, 50.0, 0.0}, Expected);
  EXPECT_EQ(Target, Expected);
}

TEST(FilterGain, EmptyAmplitudeCurveIsUnity) {
  auto A = MakeAmplitude();
  A->SeekGain(0.0, Cur);
  EXPECT_EQ(A->Coef(0), 1.0);
  for (int I = 0; I < 2000; ++I) {
    A->AdvanceGain(Cur);
    ASSERT_EQ(A->Coef(0), 1.0);
  }
  EXPECT_EQ(A->Param(0), 0.0);
}

TEST(FilterGain, GainFollowsTheAmplitudeCurve) {
  auto A = MakeAmplitude({{0.0, 0.0}, {1.0, -20.0}});
  A->SeekGain(0.5, Cur);
  EXPECT_DOUBLE_EQ(A->Coef(0), std::pow(10.0, -1.0));
  EXPECT_DOUBLE_EQ(A->Param(0), -10.0);
  EXPECT_DOUBLE_EQ(A->TargetGainAt(Cur, 0.51), std::pow(10.0, -1.02));

  // Inside a block: the amplitude at the sought time, interpolated between
  // the block's ends; the gain itself stays at the block start.
  A->SeekGain(0.2553, Cur);
  EXPECT_EQ(A->Counter(), 234);
  EXPECT_NEAR(A->Param(0), -5.106, 1e-12);
  const double Start = A->Coef(0);
  EXPECT_DOUBLE_EQ(Start, std::pow(10.0, -0.5));
  const double Delta = (std::pow(10.0, -0.52) - Start) / 441;
  for (int I = 234; I < 440; ++I)
    A->AdvanceGain(Cur);
  EXPECT_NEAR(A->Coef(0), Start + 206 * Delta, 1e-12);
  // The interpolated amplitude differs from the block end's, so the next
  // block's gain is computed afresh.
  A->AdvanceGain(Cur);
  EXPECT_EQ(A->Counter(), 0);
  EXPECT_DOUBLE_EQ(A->Coef(0), std::pow(10.0, -0.52));
  EXPECT_DOUBLE_EQ(A->Param(0), -5.4);
}

TEST(FilterGain, GainAtUsesTheCachedValueForUnchangedAmplitude) {
  auto A = MakeAmplitude({{0.0, 6.0}});
  A->SeekGain(0.0, Cur);
  EXPECT_EQ(A->GainAt(Cur, 5.0), A->Coef(0));
  EXPECT_DOUBLE_EQ(A->GainAt(Cur, 5.0), std::pow(10.0, 0.6));
}

TEST(FilterResponse, MatchesTheTransferFunction) {
  for (int T = ft_LowPass; T <= ft_HighShelf; ++T) {
    auto F = MakeFilter(static_cast<TdFilterType>(T), {{0.0, 1500.0}}, {{0.0, 40.0}}, {{0.0, 6.0}});
    F->Seek(0.0, Cur);
    TCoefSet C;
    F->CalcCoefs({1500.0, 40.0, 6.0}, C);
    // Away from the notch itself, where the closed form loses all digits.
    for (const double Fq : {20.0, 200.0, 1000.0, 2500.0, 7000.0, 20000.0}) {
      const double Expected = std::log10(MagnitudeSquared(C, Fq, 44100.0));
      EXPECT_NEAR(F->Response(Fq), Expected, 1e-6) << T << " at " << Fq;
    }
  }
}

TEST(FilterResponse, UndefinedMagnitudeIsZero) {
  // Empty frequency curve: the low-pass has b = 0, so N is 0.
  auto F = MakeFilter(ft_LowPass, {}, {{0.0, 50.0}});
  F->Seek(0.0, Cur);
  EXPECT_EQ(F->Response(1000.0), 0.0);
  // Band-pass: N is 0 at DC.
  auto G = MakeFilter(ft_BandPass, {{0.0, 1000.0}}, {{0.0, 50.0}});
  G->Seek(0.0, Cur);
  EXPECT_EQ(G->Response(0.0), 0.0);
}

} // namespace quellora
