#include "synth/dpNoise.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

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

// Writes rendered frames: as they are, or while a fade runs, mixed with the
// buffer's old content, the new part growing by 1/256 per frame.
class FrameStore {
public:
  // A weight above 1: the frames are stored as rendered.
  static constexpr double NoFade = 2.0;

  FrameStore(std::int16_t* Buffer, double Fade) : FBuffer(Buffer), FFade(Fade) {}

  void Store(int Frame, std::int16_t L, std::int16_t R) {
    std::int16_t* P = FBuffer + 2 * Frame;
    if (FFade <= 1.0) {
      L = MixSample(P[0], L, FFade);
      R = MixSample(P[1], R, FFade);
      FFade += 1.0 / 256.0;
    }
    P[0] = L;
    P[1] = R;
  }

private:
  std::int16_t* FBuffer;
  double FFade;
};

// Frames are rendered (and skipped) in runs during which no filter and not
// the gain reaches a block end; a frame at a block end goes through the
// chains one sample at a time in frame order. Inside a run each section
// takes the whole run at once (generator first, then chain by chain, then
// the gain). That computes exactly what frame-by-frame rendering computes:
// no curve is read inside a run, and a section's samples depend on nothing
// but its input and its own state.
class ChainRenderer {
public:
  explicit ChainRenderer(TdRenderChains& Chains)
      : FLeft(Chains.LeftChain.data()), FRight(Chains.RightChain.data()),
        FCount(Chains.LeftChain.size()), FGain(*Chains.GainCopy), FNoise(Chains.Noise) {}

  // Renders frames First..Last-1 into Store.
  void Render(FrameStore& Store, int First, int Last) {
    int I = First;
    while (I < Last) {
      const int Run = std::min(Last - I, FreeRun());
      if (Run == 0) {
        std::int16_t L, R;
        RenderFrame(L, R);
        Store.Store(I, L, R);
        ++I;
        continue;
      }
      RenderRun(Run);
      for (int K = 0; K < Run; ++K)
        Store.Store(I + K, LimitAndHalve(FXL[K] * FG[K]), LimitAndHalve(FXR[K] * FG[K]));
      I += Run;
    }
  }

  // Moves the interpolation on by Count frames without drawing noise or
  // touching the filters' state.
  void Skip(int Count) {
    while (Count > 0) {
      const int Run = std::min(Count, FreeRun());
      if (Run == 0) {
        SkipFrame();
        --Count;
        continue;
      }
      for (std::size_t J = 0; J < FCount; ++J) {
        FLeft[J]->AdvanceRun(Run);
        FRight[J]->AdvanceRun(Run);
      }
      FGain.GainRun(FG, Run);
      Count -= Run;
    }
  }

private:
  static constexpr int MaxRun = 128;

  int FreeRun() const {
    int Run = std::min(MaxRun, FGain.FreeRun());
    for (std::size_t J = 0; J < FCount && Run > 0; ++J)
      Run = std::min({Run, FLeft[J]->FreeRun(), FRight[J]->FreeRun()});
    return Run;
  }

  void SkipFrame() {
    for (std::size_t J = 0; J < FCount; ++J) {
      FLeft[J]->Advance(PlaybackCursor);
      FRight[J]->Advance(PlaybackCursor);
    }
    FGain.AdvanceGain(PlaybackCursor);
  }

  // One frame: generator, left chain, right chain, gain, limit and halve.
  // Each filter processes its sample with the coefficients current before
  // its own Advance.
  void RenderFrame(std::int16_t& L, std::int16_t& R) {
    const double S = NextNoise(FNoise) - 32768;
    const double Gain = FGain.CurrentGain();
    L = LimitAndHalve(RunChain(FLeft, S) * Gain);
    R = LimitAndHalve(RunChain(FRight, S) * Gain);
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

  // Run frames into FXL, FXR (filtered samples) and FG (their gains).
  void RenderRun(int Run) {
    for (int K = 0; K < Run; ++K) {
      const double S = NextNoise(FNoise) - 32768;
      FXL[K] = S;
      FXR[K] = S;
    }
    for (std::size_t J = 0; J < FCount; ++J)
      TdFilter::ProcessRun(*FLeft[J], FXL, *FRight[J], FXR, Run);
    FGain.GainRun(FG, Run);
  }

  const std::unique_ptr<TdFilter>* FLeft;
  const std::unique_ptr<TdFilter>* FRight;
  std::size_t FCount;
  TdFilter& FGain;
  std::uint32_t& FNoise;
  double FXL[MaxRun];
  double FXR[MaxRun];
  double FG[MaxRun];
};

} // namespace

void RenderNoise(TdRenderChains& Chains, std::int16_t* Buffer, int Count, int N) {
  CheckChains(Chains);
  const int Frames = N / 2;
  ChainRenderer Renderer(Chains);

  if (Count < MixThreshold) {
    FrameStore Store(Buffer, FrameStore::NoFade);
    Renderer.Render(Store, 0, Frames);
    return;
  }

  // Mixing: the first Skip frames keep their content, then the old content
  // fades into the new from weight Fade on.
  const int Skip = std::min(Count > 0 ? Count : 0, std::max(Frames, 0));
  Renderer.Skip(Skip);
  FrameStore Store(Buffer, Count <= 0 ? -Count / 256.0 : 0.0);
  Renderer.Render(Store, Skip, Frames);
}
