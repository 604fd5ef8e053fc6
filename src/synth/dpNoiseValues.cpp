#include "synth/dpNoiseValues.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

constexpr double SampleLimit = 32760.0;

// Limits to +-32760 (a non-number counts as below the range) and halves.
inline double LimitedHalf(double Y) {
  if (!(Y >= -SampleLimit))
    Y = -SampleLimit;
  else if (Y > SampleLimit)
    Y = SampleLimit;
  return Y / 2.0;
}

void CheckChains(const TdRenderChains& Chains) {
  if (!Chains.GainCopy)
    throw std::invalid_argument("Render without an amplitude copy");
  if (Chains.LeftChain.size() != Chains.RightChain.size())
    throw std::invalid_argument("Render chains differ in length");
  for (std::size_t J = 0; J < Chains.LeftChain.size(); ++J)
    if (!Chains.LeftChain[J] || !Chains.RightChain[J])
      throw std::invalid_argument("Render chain " + std::to_string(J) + " holds no filter");
}

// Whether every right copy stands bit for bit where its left copy does on
// the same curves, so that one pass computes both channels.
bool ChainsMirror(const TdRenderChains& Chains) {
  for (std::size_t J = 0; J < Chains.LeftChain.size(); ++J) {
    const TdFilter& L = *Chains.LeftChain[J];
    const TdFilter& R = *Chains.RightChain[J];
    for (int K = 0; K < 3; ++K)
      if (L.SharedCurve(K) != R.SharedCurve(K))
        return false;
    if (!R.SameRenderState(L))
      return false;
  }
  return true;
}

// Frames go through the chains in runs inside which no copy reaches a
// block end, each section taking the whole run at once; a frame at a block
// end goes through one sample at a time. This computes what a frame-by-frame
// pass computes, in the same order of operations per sample, so that the
// values round to exactly what RenderNoise stores.
class ValueRenderer {
public:
  ValueRenderer(TdRenderChains& Chains, bool Mirrored)
      : FLeft(Chains.LeftChain.data()), FRight(Chains.RightChain.data()),
        FCount(Chains.LeftChain.size()), FGain(*Chains.GainCopy), FNoise(Chains.Noise),
        FMirrored(Mirrored) {}

  void Render(double* V, int Frames) {
    int I = 0;
    while (I < Frames) {
      const int Run = std::min(Frames - I, FreeRun());
      if (Run == 0) {
        RenderFrame(V + 2 * I);
        ++I;
        continue;
      }
      RenderRun(Run);
      StoreRun(V + 2 * I, Run);
      I += Run;
    }
  }

private:
  static constexpr int MaxRun = 128;

  int FreeRun() const {
    int Run = std::min(MaxRun, FGain.FreeRun());
    for (std::size_t J = 0; J < FCount && Run > 0; ++J) {
      Run = std::min(Run, FLeft[J]->FreeRun());
      if (!FMirrored)
        Run = std::min(Run, FRight[J]->FreeRun());
    }
    return Run;
  }

  void RenderFrame(double* Frame) {
    const double S = NextNoise(FNoise) - 32768;
    const double Gain = FGain.CurrentGain();
    Frame[0] = LimitedHalf(RunChain(FLeft, S) * Gain);
    Frame[1] = FMirrored ? Frame[0] : LimitedHalf(RunChain(FRight, S) * Gain);
    FGain.AdvanceGain(PlaybackCursor);
  }

  double RunChain(const std::unique_ptr<TdFilter>* Chain, double X) const {
    for (std::size_t J = 0; J < FCount; ++J) {
      TdFilter& F = *Chain[J];
      X = F.Process(X);
      F.Advance(PlaybackCursor);
    }
    return X;
  }

  void RenderRun(int Run) {
    std::uint32_t Noise = FNoise;
    for (int K = 0; K < Run; ++K)
      FXL[K] = NextNoise(Noise) - 32768;
    FNoise = Noise;
    if (FMirrored) {
      std::size_t J = 0;
      for (; J + 1 < FCount; J += 2)
        TdFilter::ProcessPairRun(*FLeft[J], *FLeft[J + 1], FXL, Run);
      if (J < FCount)
        FLeft[J]->ProcessSingleRun(FXL, Run);
    } else {
      std::copy(FXL, FXL + Run, FXR);
      for (std::size_t J = 0; J < FCount; ++J)
        TdFilter::ProcessRun(*FLeft[J], FXL, *FRight[J], FXR, Run);
    }
    FGain.GainRun(FG, Run);
  }

  void StoreRun(double* V, int Run) const {
    if (FMirrored) {
      for (int K = 0; K < Run; ++K)
        V[2 * K] = V[2 * K + 1] = LimitedHalf(FXL[K] * FG[K]);
      return;
    }
    for (int K = 0; K < Run; ++K) {
      V[2 * K] = LimitedHalf(FXL[K] * FG[K]);
      V[2 * K + 1] = LimitedHalf(FXR[K] * FG[K]);
    }
  }

  const std::unique_ptr<TdFilter>* FLeft;
  const std::unique_ptr<TdFilter>* FRight;
  std::size_t FCount;
  TdFilter& FGain;
  std::uint32_t& FNoise;
  bool FMirrored;
  double FXL[MaxRun];
  double FXR[MaxRun];
  double FG[MaxRun];
};

} // namespace

void RenderNoiseValues(TdRenderChains& Chains, double* V, int Frames) {
  CheckChains(Chains);
  const bool Mirrored = ChainsMirror(Chains);
  ValueRenderer Renderer(Chains, Mirrored);
  Renderer.Render(V, std::max(Frames, 0));
  if (Mirrored)
    for (std::size_t J = 0; J < Chains.LeftChain.size(); ++J)
      Chains.RightChain[J]->TakeRenderState(*Chains.LeftChain[J]);
}

void SetChainsSampleRate(TdRenderChains& Chains, float SampleRate) {
  for (auto& Filter : Chains.LeftChain)
    Filter->SetSampleRate(SampleRate);
  for (auto& Filter : Chains.RightChain)
    Filter->SetSampleRate(SampleRate);
  if (Chains.GainCopy)
    Chains.GainCopy->SetSampleRate(SampleRate);
}
