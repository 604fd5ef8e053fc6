#include "synth/dpNoiseSource.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

#include "synth/dpNoise.h"
#include "synth/dpVariations.h"

namespace quellora {

namespace {

// Paul Kellet's economy pink filter: pole and input gain of each parallel
// section, and the direct part, as designed for 44100 Hz.
constexpr double PinkPoles[3] = {0.99765, 0.96300, 0.57000};
constexpr double PinkGains[3] = {0.0990460, 0.2965164, 1.0526913};
constexpr double PinkDirect = 0.1848;

// The brown filter's corners: below the first the integrator levels off,
// below the second the blocker takes the slow drift away.
constexpr double BrownLeakHz = 5.0;
constexpr double BrownBlockHz = 10.0;

// The power gain (the sum of the squared impulse response) of
// Direct + sum of Gains[i] / (1 - Poles[i] z^-1): the response starts at
// Direct + sum Gains[i] and goes on as sum Gains[i] Poles[i]^n.
template <int N>
double ParallelPowerGain(const double (&Poles)[N], const double (&Gains)[N], double Direct) {
  double First = Direct;
  for (double G : Gains)
    First += G;
  double Power = First * First;
  for (int I = 0; I < N; ++I)
    for (int J = 0; J < N; ++J) {
      const double PP = Poles[I] * Poles[J];
      Power += Gains[I] * Gains[J] * PP / (1.0 - PP);
    }
  return Power;
}

double OnePolePole(double CornerHz, float SampleRate) {
  return std::exp(-2.0 * std::numbers::pi * CornerHz / SampleRate);
}

// The values 0 and the multiples of 19584 * 65536 - 1 are states the
// generator keeps for ever.
constexpr std::uint32_t NoiseModulus = 19584u * 65536u - 1u;

} // namespace

const char* SourceColorName(TdSourceColor Color) {
  switch (Color) {
  case sc_Pink:
    return "pink";
  case sc_Brown:
    return "brown";
  default:
    return "white";
  }
}

std::optional<TdSourceColor> SourceColorOf(std::string_view Name) {
  const auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
  for (TdSourceColor Color : {sc_White, sc_Pink, sc_Brown}) {
    const std::string_view Known = SourceColorName(Color);
    if (Known.size() != Name.size())
      continue;
    bool Same = true;
    for (std::size_t I = 0; I < Name.size() && Same; ++I)
      Same = Lower(Name[I]) == Known[I];
    if (Same)
      return Color;
  }
  return std::nullopt;
}

bool ValidSourceWidth(double Width) {
  return Width >= 0.0 && Width <= 1.0;
}

std::uint32_t SecondNoiseState(std::uint32_t Noise) {
  const std::uint32_t State = Mix32(Noise ^ 0x5BD1E995u);
  return State % NoiseModulus == 0 ? 1u : State;
}

// ------------------------------------------------------------ TdColorFilter

void TdColorFilter::Configure(TdSourceColor Color, float SampleRate) {
  FColor = Color;
  for (int I = 0; I < 3; ++I)
    FPole[I] = FGain[I] = 0.0;
  FDirect = 1.0;
  if (Color == sc_Pink) {
    const double Scale = 1.0 / std::sqrt(ParallelPowerGain(PinkPoles, PinkGains, PinkDirect));
    for (int I = 0; I < 3; ++I) {
      FPole[I] = PinkPoles[I];
      FGain[I] = PinkGains[I] * Scale;
    }
    FDirect = PinkDirect * Scale;
  } else if (Color == sc_Brown) {
    // (1 / (1 - a z^-1)) (1 - z^-1) / (1 - r z^-1) in parallel form:
    // (a - 1) / (a - r) / (1 - a z^-1) + (1 - r) / (a - r) / (1 - r z^-1).
    const double A = OnePolePole(BrownLeakHz, SampleRate);
    const double R = OnePolePole(BrownBlockHz, SampleRate);
    const double Poles[2] = {A, R};
    const double Gains[2] = {(A - 1.0) / (A - R), (1.0 - R) / (A - R)};
    FPole[0] = A;
    FPole[1] = R;
    FDirect = 1.0 / std::sqrt(ParallelPowerGain(Poles, Gains, 0.0));
  }
}

double TdColorFilter::PowerAt(double Frequency, double SampleRate) const {
  const std::complex<double> Delay =
      std::polar(1.0, -2.0 * std::numbers::pi * Frequency / SampleRate);
  std::complex<double> H;
  switch (FColor) {
  case sc_Pink:
    H = FDirect;
    for (int I = 0; I < 3; ++I)
      H += FGain[I] / (1.0 - FPole[I] * Delay);
    break;
  case sc_Brown:
    H = FDirect * (1.0 - Delay) / ((1.0 - FPole[0] * Delay) * (1.0 - FPole[1] * Delay));
    break;
  default:
    return 1.0;
  }
  return std::norm(H);
}

double SourceLevelDb(TdSourceColor Color, double Frequency, float SampleRate) {
  TdColorFilter Filter;
  Filter.Configure(Color, SampleRate);
  return 10.0 * std::log10(Filter.PowerAt(Frequency, SampleRate));
}

void TdColorFilter::ClearState() {
  for (double& S : FS)
    S = 0.0;
}

void TdColorFilter::ProcessRun(double* X, int Count) {
  switch (FColor) {
  case sc_Pink:
    for (int K = 0; K < Count; ++K)
      X[K] = ProcessPink(X[K]);
    break;
  case sc_Brown:
    for (int K = 0; K < Count; ++K)
      X[K] = ProcessBrown(X[K]);
    break;
  default:
    break;
  }
}

// ------------------------------------------------------------ TdSourceState

void TdSourceState::Start(const TdNoiseSource& Source, std::uint32_t Noise) {
  Change(Source);
  FSecondNoise = SecondNoiseState(Noise);
  FFirst.ClearState();
  FSecond.ClearState();
}

void TdSourceState::Change(const TdNoiseSource& Source) {
  if (!ValidSourceWidth(Source.Width))
    throw std::invalid_argument("a stereo width lies from 0 to 1");
  FSettings = Source;
  FDirect = 1.0 - Source.Width;
  FCross = std::sqrt(Source.Width * (2.0 - Source.Width));
  Configure();
}

void TdSourceState::Prepare(float SampleRate) {
  if (SampleRate == FSampleRate)
    return;
  FSampleRate = SampleRate;
  Configure();
}

void TdSourceState::Configure() {
  // A filter of another colour starts from rest; one that keeps its colour
  // keeps its state.
  for (TdColorFilter* Filter : {&FFirst, &FSecond}) {
    if (Filter->Color() != FSettings.Color)
      Filter->ClearState();
    Filter->Configure(FSettings.Color, FSampleRate > 0.0f ? FSampleRate : 44100.0f);
  }
}

void TdSourceState::FillRun(std::uint32_t& Noise, double* L, double* R, int Count) {
  std::uint32_t First = Noise;
  for (int K = 0; K < Count; ++K)
    L[K] = NextNoise(First) - 32768;
  Noise = First;
  FFirst.ProcessRun(L, Count);
  if (R == nullptr)
    return;
  if (Mono()) {
    for (int K = 0; K < Count; ++K)
      R[K] = L[K];
    return;
  }
  std::uint32_t Second = FSecondNoise;
  for (int K = 0; K < Count; ++K)
    R[K] = NextNoise(Second) - 32768;
  FSecondNoise = Second;
  FSecond.ProcessRun(R, Count);
  for (int K = 0; K < Count; ++K)
    R[K] = FDirect * L[K] + FCross * R[K];
}

void TdSourceState::NextFrame(std::uint32_t& Noise, double& L, double& R) {
  L = FFirst.Process(NextNoise(Noise) - 32768);
  if (Mono()) {
    R = L;
    return;
  }
  R = FDirect * L + FCross * FSecond.Process(NextNoise(FSecondNoise) - 32768);
}

} // namespace quellora
