#include "doc/dpLoudness.h"

#include <algorithm>
#include <cmath>
#include <ebur128.h>
#include <limits>
#include <stdexcept>
#include <vector>

namespace quellora {

namespace {

constexpr int Channels = 2;
constexpr std::size_t ChunkFrames = 4096;
constexpr double FullScale = 32768.0;

} // namespace

double LevelDecibels(double Linear) {
  return Linear > 0.0 ? 20.0 * std::log10(Linear) : -std::numeric_limits<double>::infinity();
}

struct TdLoudnessMeter::TState {
  ebur128_state* Meter = nullptr;
  unsigned Parts = mp_All;
  std::vector<double> Scaled = std::vector<double>(ChunkFrames * Channels);
  ~TState() {
    if (Meter)
      ebur128_destroy(&Meter);
  }
};

TdLoudnessMeter::TdLoudnessMeter(double SampleRate, unsigned Parts)
    : FState(std::make_unique<TState>()) {
  // The histogram keeps the gating's memory constant over any duration.
  int Modes = EBUR128_MODE_HISTOGRAM;
  if (Parts & mp_Loudness)
    Modes |= EBUR128_MODE_I;
  if (Parts & mp_Range)
    Modes |= EBUR128_MODE_LRA;
  if (Parts & mp_SamplePeak)
    Modes |= EBUR128_MODE_SAMPLE_PEAK;
  if (Parts & mp_TruePeak)
    Modes |= EBUR128_MODE_TRUE_PEAK;
  FState->Meter = ebur128_init(Channels, static_cast<unsigned long>(SampleRate), Modes);
  FState->Parts = Parts;
  if (!FState->Meter)
    throw std::runtime_error("cannot set up the loudness meter");
}

TdLoudnessMeter::~TdLoudnessMeter() = default;

void TdLoudnessMeter::AddFrames(const double* V, std::size_t Frames, double Gain) {
  const double Scale = Gain / FullScale;
  while (Frames > 0) {
    const std::size_t Chunk = std::min(Frames, ChunkFrames);
    for (std::size_t I = 0; I < Chunk * Channels; ++I)
      FState->Scaled[I] = V[I] * Scale;
    if (ebur128_add_frames_double(FState->Meter, FState->Scaled.data(), Chunk) != EBUR128_SUCCESS)
      throw std::runtime_error("the loudness meter failed");
    V += Chunk * Channels;
    Frames -= Chunk;
  }
}

TdLoudness TdLoudnessMeter::Result() const {
  TdLoudness L;
  const unsigned Parts = FState->Parts;
  L.Integrated = -std::numeric_limits<double>::infinity();
  if (Parts & mp_Loudness)
    ebur128_loudness_global(FState->Meter, &L.Integrated);
  if (!(Parts & mp_Range) || ebur128_loudness_range(FState->Meter, &L.Range) != EBUR128_SUCCESS)
    L.Range = 0.0;
  for (unsigned C = 0; C < Channels; ++C) {
    double Peak = 0.0;
    if ((Parts & mp_SamplePeak) && ebur128_sample_peak(FState->Meter, C, &Peak) == EBUR128_SUCCESS)
      L.SamplePeak = std::max(L.SamplePeak, Peak);
    if ((Parts & mp_TruePeak) && ebur128_true_peak(FState->Meter, C, &Peak) == EBUR128_SUCCESS)
      L.TruePeak = std::max(L.TruePeak, Peak);
  }
  return L;
}

} // namespace quellora
