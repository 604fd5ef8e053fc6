#include "doc/dpLoudness.h"

#include <algorithm>
#include <array>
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
// The momentary and short-term windows in 100 ms blocks.
constexpr std::size_t MomentaryBlocks = 4;
constexpr std::size_t ShortTermBlocks = 30;

} // namespace

// Zero, negative values and NaN all fail the comparison and give -inf; 0.5 gives about -6.02.
double LevelDecibels(double Linear) {
  return Linear > 0.0 ? 20.0 * std::log10(Linear) : -std::numeric_limits<double>::infinity();
}

// The momentary and short-term maxima come from the energies of the 100 ms
// blocks, kept for the last 3 s: asking libebur128 for its 3 s window every
// 100 ms would sum thirty times as many samples as the sound has.
struct TdLoudnessMeter::TState {
  ebur128_state* Meter = nullptr;
  unsigned MeteredChannels = Channels;
  std::size_t BlockFrames = 0; // 100 ms, as ebur128_loudness_window counts them
  std::size_t UntilBlock = 0;  // frames still to come in the present block
  std::size_t Blocks = 0;      // blocks completed
  std::array<double, ShortTermBlocks> Energies{};
  double MaxMomentary = -std::numeric_limits<double>::infinity();
  double MaxShortTerm = -std::numeric_limits<double>::infinity();
  unsigned Parts = mp_All;
  std::vector<double> Scaled = std::vector<double>(ChunkFrames * Channels);
  ~TState() {
    if (Meter)
      ebur128_destroy(&Meter);
  }

  // The loudness of the last Count blocks, once that many are complete.
  double WindowLoudness(std::size_t Count) const {
    double Sum = 0.0;
    for (std::size_t K = 1; K <= Count; ++K)
      Sum += Energies[(Blocks - K) % ShortTermBlocks];
    return Sum > 0.0 ? -0.691 + 10.0 * std::log10(Sum / static_cast<double>(Count))
                     : -std::numeric_limits<double>::infinity();
  }

  void CompleteBlock() {
    UntilBlock = BlockFrames;
    // The windows' maxima belong to the loudness: a meter of peaks alone
    // has no windows to ask.
    if (!(Parts & mp_Loudness))
      return;
    double block = 0.0;
    if (ebur128_loudness_window(Meter, 100, &block) != EBUR128_SUCCESS)
      throw std::runtime_error("the loudness meter failed");
    Energies[Blocks % ShortTermBlocks] =
        std::isfinite(block) ? std::pow(10.0, (block + 0.691) / 10.0) : 0.0;
    ++Blocks;
    if (Blocks >= MomentaryBlocks)
      MaxMomentary = std::max(MaxMomentary, WindowLoudness(MomentaryBlocks));
    if (Blocks >= ShortTermBlocks)
      MaxShortTerm = std::max(MaxShortTerm, WindowLoudness(ShortTermBlocks));
  }
};

TdLoudnessMeter::TdLoudnessMeter(double SampleRate, int MeteredChannels, unsigned Parts)
    : FState(std::make_unique<TState>()) {
  if (MeteredChannels != 1 && MeteredChannels != Channels)
    throw std::runtime_error("the loudness meter measures 1 or 2 channels");
  const auto Rate = static_cast<unsigned long>(SampleRate);
  FState->MeteredChannels = static_cast<unsigned>(MeteredChannels);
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
  FState->Meter = ebur128_init(FState->MeteredChannels, Rate, Modes);
  FState->Parts = Parts;
  if (!FState->Meter)
    throw std::runtime_error("cannot set up the loudness meter");
  FState->BlockFrames = Rate / 10;
  FState->UntilBlock = FState->BlockFrames;
}

TdLoudnessMeter::~TdLoudnessMeter() = default;

void TdLoudnessMeter::AddFrames(const double* V, std::size_t Frames, double Gain) {
  TState& S = *FState;
  const double Scale = Gain / FullScale;
  // One channel is the left sample of every frame.
  const std::size_t Stride = Channels / S.MeteredChannels;
  while (Frames > 0) {
    const std::size_t Chunk = std::min({Frames, ChunkFrames, S.UntilBlock});
    for (std::size_t I = 0; I < Chunk * S.MeteredChannels; ++I)
      S.Scaled[I] = V[I * Stride] * Scale;
    if (ebur128_add_frames_double(S.Meter, S.Scaled.data(), Chunk) != EBUR128_SUCCESS)
      throw std::runtime_error("the loudness meter failed");
    S.UntilBlock -= Chunk;
    if (S.UntilBlock == 0)
      S.CompleteBlock();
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
  for (unsigned C = 0; C < FState->MeteredChannels; ++C) {
    double peak = 0.0;
    if ((Parts & mp_SamplePeak) && ebur128_sample_peak(FState->Meter, C, &peak) == EBUR128_SUCCESS)
      L.SamplePeak = std::max(L.SamplePeak, peak);
    if ((Parts & mp_TruePeak) && ebur128_true_peak(FState->Meter, C, &peak) == EBUR128_SUCCESS)
      L.TruePeak = std::max(L.TruePeak, peak);
  }
  L.MaxMomentary = FState->MaxMomentary;
  L.MaxShortTerm = FState->MaxShortTerm;
  return L;
}

} // namespace quellora
