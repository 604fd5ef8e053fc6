#include "synth/dpNoise.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The nearest integer, halves to even, in the current rounding mode (as
// std::nearbyint, without the library call). X lies well inside int range.
inline int RoundToInt(double X) {
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(X));
#else
  return static_cast<int>(std::nearbyint(X));
#endif
}

// Limits to +-32760 (a non-number counts as below the range) and halves,
// rounding halves to even: the result lies in -16380..16380.
inline std::int16_t LimitAndHalve(double Y) {
  if (!(Y >= -SampleLimit))
    Y = -SampleLimit;
  else if (Y > SampleLimit)
    Y = SampleLimit;
  return static_cast<std::int16_t>(RoundToInt(Y / 2.0));
}

inline std::int16_t MixSample(std::int16_t Old, std::int16_t New, double Fade) {
  return static_cast<std::int16_t>(RoundToInt(Old * (1.0 - Fade) + New * Fade));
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
    if (Fading()) {
      L = MixSample(P[0], L, FFade);
      R = MixSample(P[1], R, FFade);
      FFade += 1.0 / 256.0;
    }
    P[0] = L;
    P[1] = R;
  }

  // Frames First..First+Count-1 from the filtered samples XL, XR and their
  // gains G. Once no fade runs, the frames go straight in.
  void StoreRun(int First, int Count, const double* XL, const double* XR, const double* G) {
    int K = 0;
    for (; K < Count && Fading(); ++K)
      Store(First + K, LimitAndHalve(XL[K] * G[K]), LimitAndHalve(XR[K] * G[K]));
    std::int16_t* P = FBuffer + 2 * First;
    for (; K < Count; ++K) {
      P[2 * K] = LimitAndHalve(XL[K] * G[K]);
      P[2 * K + 1] = LimitAndHalve(XR[K] * G[K]);
    }
  }

  // The same for a channel pair that carries one signal: each frame's value
  // is computed once and stored to both.
  void StoreMirroredRun(int First, int Count, const double* X, const double* G) {
    int K = 0;
    for (; K < Count && Fading(); ++K) {
      const std::int16_t V = LimitAndHalve(X[K] * G[K]);
      Store(First + K, V, V);
    }
    std::int16_t* P = FBuffer + 2 * First;
    for (; K < Count; ++K) {
      const std::int16_t V = LimitAndHalve(X[K] * G[K]);
      P[2 * K] = V;
      P[2 * K + 1] = V;
    }
  }

  bool Fading() const { return FFade <= 1.0; }
  // Where frame First goes, for a run stored while no fade runs.
  std::int16_t* FramesAt(int First) const { return FBuffer + 2 * First; }

private:
  std::int16_t* FBuffer;
  double FFade;
};

// The generator as the source of a run: sample I is the next value,
// centred on zero.
struct NoiseSource {
  std::uint32_t State;
  double operator()(int) { return NextNoise(State) - 32768; }
};

// The end of a mirrored run while no fade runs: each filtered sample times
// the gain, limited and halved, to both channels of its frame; the gain
// moves on by its increment after every frame.
struct MirroredFrameSink {
  std::int16_t* Frames;
  double Gain;
  double Increment;
  void operator()(int I, double Y) {
    const std::int16_t V = LimitAndHalve(Y * Gain);
    Frames[2 * I] = V;
    Frames[2 * I + 1] = V;
    Gain += Increment;
  }
};

// Whether the right chain would compute exactly what the left one does: the
// two carry the same noise, so when every right copy's state equals its
// left copy's bit for bit, a second pass would repeat the first. Chains fed
// or started differently take two passes.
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

// Frames are rendered (and skipped) in runs during which no filter and not
// the gain reaches a block end; a frame at a block end goes through the
// chains one sample at a time in frame order. Inside a run each section
// takes the whole run at once (generator first, then the sections, then the
// gain). That computes exactly what frame-by-frame rendering computes: no
// curve is read inside a run, and a section's samples depend on nothing but
// its input and its own state.
//
// A mirrored render computes the left chain only and stores its value to
// both channels; the caller then gives each right copy its left copy's
// state, which is what the second pass would have left. While no fade runs,
// the generator feeds the first pair of sections directly and the last pair
// hands its samples straight to the gain and the store: both fill slack in
// the pair loop, which waits on the sections' recurrences.
class ChainRenderer {
public:
  ChainRenderer(TdRenderChains& Chains, bool Mirrored)
      : FLeft(Chains.LeftChain.data()), FRight(Chains.RightChain.data()),
        FCount(Chains.LeftChain.size()), FGain(*Chains.GainCopy), FNoise(Chains.Noise),
        FMirrored(Mirrored) {}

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
      if (FMirrored && !Store.Fading()) {
        RenderMirroredRun(Store.FramesAt(I), Run);
      } else {
        RenderRun(Run);
        if (FMirrored)
          Store.StoreMirroredRun(I, Run, FXL, FG);
        else
          Store.StoreRun(I, Run, FXL, FXR, FG);
      }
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
        if (!FMirrored)
          FRight[J]->AdvanceRun(Run);
      }
      FGain.GainRun(FG, Run);
      Count -= Run;
    }
  }

private:
  // Longer than a block of 10 ms at 44100 or 48000 Hz, so that a block takes
  // one run: every run sets up each section loop once.
  static constexpr int MaxRun = 512;

  int FreeRun() const {
    int Run = std::min(MaxRun, FGain.FreeRun());
    for (std::size_t J = 0; J < FCount && Run > 0; ++J) {
      Run = std::min(Run, FLeft[J]->FreeRun());
      if (!FMirrored)
        Run = std::min(Run, FRight[J]->FreeRun());
    }
    return Run;
  }

  void SkipFrame() {
    for (std::size_t J = 0; J < FCount; ++J) {
      FLeft[J]->Advance(PlaybackCursor);
      if (!FMirrored)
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
    R = FMirrored ? L : LimitAndHalve(RunChain(FRight, S) * Gain);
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

  // Run frames into FXL, FXR (filtered samples; FXL only when mirrored) and
  // FG (their gains).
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

  // Run frames of the left chain, from the generator to the frames stored
  // at Frames, in stages of two sections (the last one alone when the count
  // is odd).
  void RenderMirroredRun(std::int16_t* Frames, int Run) {
    NoiseSource Noise{FNoise};
    MirroredFrameSink Sink{Frames, FGain.CurrentGain(), FGain.GainIncrement()};
    TdRunBuffer Buffer{FXL};
    const std::size_t Stages = (FCount + 1) / 2;
    if (Stages == 0) {
      for (int K = 0; K < Run; ++K)
        Sink(K, Noise(K));
    } else if (Stages == 1) {
      RunStage(0, Run, Noise, Sink);
    } else {
      RunStage(0, Run, Noise, Buffer);
      for (std::size_t S = 1; S + 1 < Stages; ++S)
        RunStage(2 * S, Run, Buffer, Buffer);
      RunStage(2 * (Stages - 1), Run, Buffer, Sink);
    }
    FNoise = Noise.State;
    FGain.EndGainRun(Sink.Gain, Run);
  }

  // The stage of the left chain that starts at section J.
  template <class Source, class Sink> void RunStage(std::size_t J, int Run, Source& In, Sink& Out) {
    if (J + 1 < FCount)
      TdFilter::ProcessPairRun(*FLeft[J], *FLeft[J + 1], Run, In, Out);
    else
      FLeft[J]->ProcessSingleRun(Run, In, Out);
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

void MirrorRightChain(TdRenderChains& Chains) {
  for (std::size_t J = 0; J < Chains.LeftChain.size(); ++J)
    Chains.RightChain[J]->TakeRenderState(*Chains.LeftChain[J]);
}

// Renders into Buffer in fresh or mixing mode (see RenderNoise).
void RenderFrames(ChainRenderer& Renderer, std::int16_t* Buffer, int Count, int Frames) {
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

} // namespace

void RenderNoise(TdRenderChains& Chains, std::int16_t* Buffer, int Count, int N) {
  CheckChains(Chains);
  const bool Mirrored = ChainsMirror(Chains);
  ChainRenderer Renderer(Chains, Mirrored);
  RenderFrames(Renderer, Buffer, Count, N / 2);
  if (Mirrored)
    MirrorRightChain(Chains);
}
