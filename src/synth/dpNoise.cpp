#include "synth/dpNoise.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

std::uint32_t NoiseState = NoiseStartState;

int NextNoise() {
  // Lag-1 multiply-with-carry, multiplier 0x4C80: value * 19584 + carry never
  // exceeds 32 bits.
  NoiseState = (NoiseState & 0xFFFFu) * 19584u + (NoiseState >> 16);
  return static_cast<int>(NoiseState & 0xFFFFu);
}

void TdRenderChains::AddFilter(const TdFilter& Source) {
  LeftChain.push_back(TdFilter::CreateCopy(Source));
  RightChain.push_back(TdFilter::CreateCopy(Source));
}

void TdRenderChains::Clear() {
  LeftChain.clear();
  RightChain.clear();
  GainCopy.reset();
}

void SeekChains(TdRenderChains& Chains, double Time) {
  const std::size_t Count = std::min(Chains.LeftChain.size(), Chains.RightChain.size());
  for (std::size_t J = 0; J < Count; ++J) {
    Chains.LeftChain[J]->Seek(Time, PlaybackCursor);
    Chains.RightChain[J]->Seek(Time, PlaybackCursor);
  }
  if (Chains.GainCopy)
    Chains.GainCopy->SeekGain(Time, PlaybackCursor);
}

namespace {

constexpr double SampleLimit = 32760.0;

void CheckChains(const TdRenderChains& Chains) {
  if (!Chains.GainCopy)
    throw std::invalid_argument("Render without an amplitude copy");
  if (Chains.LeftChain.size() != Chains.RightChain.size())
    throw std::invalid_argument("Render chains differ in length");
  for (std::size_t J = 0; J < Chains.LeftChain.size(); ++J)
    if (!Chains.LeftChain[J] || !Chains.RightChain[J])
      throw std::invalid_argument("Render chain " + std::to_string(J) + " holds no filter");
}

// Each filter processes its sample with the coefficients current before its
// own Advance.
inline double RunChain(const std::unique_ptr<TdFilter>* Chain, std::size_t Count, double X) {
  for (std::size_t J = 0; J < Count; ++J) {
    TdFilter& F = *Chain[J];
    X = F.Process(X);
    F.Advance(PlaybackCursor);
  }
  return X;
}

// Limits to +-32760 (a non-number counts as below the range) and halves,
// rounding halves to even: the result lies in -16380..16380.
inline std::int16_t LimitAndHalve(double Y) {
  if (!(Y >= -SampleLimit))
    Y = -SampleLimit;
  else if (Y > SampleLimit)
    Y = SampleLimit;
  return static_cast<std::int16_t>(std::nearbyint(Y / 2.0));
}

inline std::int16_t MixSample(std::int16_t Old, std::int16_t New, double Fade) {
  return static_cast<std::int16_t>(std::nearbyint(Old * (1.0 - Fade) + New * Fade));
}

class FrameRenderer {
public:
  explicit FrameRenderer(TdRenderChains& Chains)
      : FLeft(Chains.LeftChain.data()), FRight(Chains.RightChain.data()),
        FCount(Chains.LeftChain.size()), FGain(*Chains.GainCopy) {}

  // One frame: generator, left chain, right chain, gain, limit and halve.
  void Render(std::int16_t& L, std::int16_t& R) {
    const double S = NextNoise() - 32768;
    const double Gain = FGain.CurrentGain();
    L = LimitAndHalve(RunChain(FLeft, FCount, S) * Gain);
    R = LimitAndHalve(RunChain(FRight, FCount, S) * Gain);
    FGain.AdvanceGain(PlaybackCursor);
  }

  // Moves the interpolation on by one frame without drawing noise or
  // touching the filters' state.
  void Skip() {
    for (std::size_t J = 0; J < FCount; ++J) {
      FLeft[J]->Advance(PlaybackCursor);
      FRight[J]->Advance(PlaybackCursor);
    }
    FGain.AdvanceGain(PlaybackCursor);
  }

private:
  const std::unique_ptr<TdFilter>* FLeft;
  const std::unique_ptr<TdFilter>* FRight;
  std::size_t FCount;
  TdFilter& FGain;
};

} // namespace

void RenderNoise(TdRenderChains& Chains, std::int16_t* Buffer, int Count, int N) {
  CheckChains(Chains);
  const int Frames = N / 2;
  FrameRenderer Renderer(Chains);

  if (Count < MixThreshold) {
    for (int I = 0; I < Frames; ++I)
      Renderer.Render(Buffer[2 * I], Buffer[2 * I + 1]);
    return;
  }

  const int Skip = Count > 0 ? Count : 0;
  double Fade = Count <= 0 ? -Count / 256.0 : 0.0;
  int I = 0;
  for (; I < Frames && I < Skip; ++I)
    Renderer.Skip();
  for (; I < Frames; ++I) {
    std::int16_t L, R;
    Renderer.Render(L, R);
    if (Fade <= 1.0) {
      L = MixSample(Buffer[2 * I], L, Fade);
      R = MixSample(Buffer[2 * I + 1], R, Fade);
      Fade += 1.0 / 256.0;
    }
    Buffer[2 * I] = L;
    Buffer[2 * I + 1] = R;
  }
}
