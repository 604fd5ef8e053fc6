#include "synth/dpNoise.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>

#include "curve/Rounding.h"
#include "synth/dpNoiseValues.h"

namespace quellora {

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

// Limits to +-32760 (a non-number counts as below the range) and halves:
// the value v, in -16380..16380, that the 16-bit render stores...
inline double LimitedHalf(double Y) {
  if (!(Y >= -SampleLimit))
    Y = -SampleLimit;
  else if (Y > SampleLimit)
    Y = SampleLimit;
  return Y / 2.0;
}

// ...or halves without the limit, for the formats with room above it; a
// sample that is no finite number is still placed where the limiter puts it.
inline double HeadroomHalf(double Y) {
  if (!(std::abs(Y) <= std::numeric_limits<double>::max()))
    Y = Y > 0.0 ? SampleLimit : -SampleLimit;
  return Y / 2.0;
}

// What a render stores per channel: 16-bit samples, v rounded halves to
// even, into which the buffer's old content can fade...
struct RoundedSamples {
  using Sample = std::int16_t;
  static constexpr bool Fades = true;
  static Sample FromAmplified(double Y) {
    return static_cast<Sample>(roundHalfEvenToInt(LimitedHalf(Y)));
  }
  static Sample Mix(Sample Old, Sample New, double Fade) {
    return static_cast<Sample>(roundHalfEvenToInt(Old * (1.0 - Fade) + New * Fade));
  }
};

// ...or v itself, limited or not, for the wider formats, always rendered
// fresh.
template <double (*Half)(double)> struct HalvedValues {
  using Sample = double;
  static constexpr bool Fades = false;
  static Sample FromAmplified(double Y) { return Half(Y); }
};

// Writes rendered frames in Format: as they are, or while a fade runs,
// mixed with the buffer's old content, the new part growing by 1/256 per
// frame.
template <class Format> class FrameStore {
public:
  using Sample = typename Format::Sample;
  // A weight above 1: the frames are stored as rendered.
  static constexpr double NoFade = 2.0;

  explicit FrameStore(Sample* Buffer, double Fade = NoFade) : FBuffer(Buffer), FFade(Fade) {}

  void Store(int Frame, Sample L, Sample R) {
    Sample* P = FBuffer + 2 * Frame;
    if constexpr (Format::Fades) {
      if (Fading()) {
        L = Format::Mix(P[0], L, FFade);
        R = Format::Mix(P[1], R, FFade);
        FFade += 1.0 / 256.0;
      }
    }
    P[0] = L;
    P[1] = R;
  }

  // Frames First..First+Count-1 from the filtered samples XL, XR and their
  // gains G. Once no fade runs, the frames go straight in.
  void StoreRun(int First, int Count, const double* XL, const double* XR, const double* G) {
    int K = 0;
    for (; K < Count && Fading(); ++K)
      Store(First + K, Format::FromAmplified(XL[K] * G[K]), Format::FromAmplified(XR[K] * G[K]));
    Sample* P = FBuffer + 2 * First;
    for (; K < Count; ++K) {
      P[2 * K] = Format::FromAmplified(XL[K] * G[K]);
      P[2 * K + 1] = Format::FromAmplified(XR[K] * G[K]);
    }
  }

  // The same for a channel pair that carries one signal: each frame's value
  // is computed once and stored to both.
  void StoreMirroredRun(int First, int Count, const double* X, const double* G) {
    int K = 0;
    for (; K < Count && Fading(); ++K) {
      const Sample V = Format::FromAmplified(X[K] * G[K]);
      Store(First + K, V, V);
    }
    Sample* P = FBuffer + 2 * First;
    for (; K < Count; ++K) {
      const Sample V = Format::FromAmplified(X[K] * G[K]);
      P[2 * K] = V;
      P[2 * K + 1] = V;
    }
  }

  bool Fading() const {
    if constexpr (Format::Fades)
      return FFade <= 1.0;
    else
      return false;
  }
  // Where frame First goes, for a run stored while no fade runs.
  Sample* FramesAt(int First) const { return FBuffer + 2 * First; }

private:
  Sample* FBuffer;
  double FFade;
};

// The generator as the source of a run: sample I is the next value,
// centred on zero.
struct NoiseSource {
  std::uint32_t State;
  double operator()(int) { return NextNoise(State) - 32768; }
};

// The end of a mirrored run while no fade runs: each filtered sample times
// the gain, in Format, to both channels of its frame; the gain moves on by
// its increment after every frame.
template <class Format> struct MirroredFrameSink {
  typename Format::Sample* Frames;
  double Gain;
  double Increment;
  void operator()(int I, double Y) {
    const typename Format::Sample V = Format::FromAmplified(Y * Gain);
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
//
// White noise in both channels alike comes straight from the generator;
// any other source (a colour, a width) fills the run's input first.
class ChainRenderer {
public:
  ChainRenderer(TdRenderChains& Chains, bool Mirrored)
      : FLeft(Chains.LeftChain.data()), FRight(Chains.RightChain.data()),
        FCount(Chains.LeftChain.size()), FGain(*Chains.GainCopy), FNoise(Chains.Noise),
        FSource(Chains.Source.Plain() ? nullptr : &Chains.Source), FMirrored(Mirrored) {}

  // Renders frames First..Last-1 into Store.
  template <class Format> void Render(FrameStore<Format>& Store, int First, int Last) {
    int I = First;
    while (I < Last) {
      const int Run = std::min(Last - I, FreeRun());
      if (Run == 0) {
        typename Format::Sample L, R;
        RenderFrame<Format>(L, R);
        Store.Store(I, L, R);
        ++I;
        continue;
      }
      if (FMirrored && !Store.Fading()) {
        RenderMirroredRun<Format>(Store.FramesAt(I), Run);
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

  // One frame: generator, left chain, right chain, gain, then Format. Each
  // filter processes its sample with the coefficients current before its
  // own Advance.
  template <class Format> void RenderFrame(typename Format::Sample& L, typename Format::Sample& R) {
    double SL, SR;
    if (FSource)
      FSource->NextFrame(FNoise, SL, SR);
    else
      SL = SR = NextNoise(FNoise) - 32768;
    const double Gain = FGain.CurrentGain();
    L = Format::FromAmplified(RunChain(FLeft, SL) * Gain);
    R = FMirrored ? L : Format::FromAmplified(RunChain(FRight, SR) * Gain);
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
    if (FSource)
      FSource->FillRun(FNoise, FXL, FMirrored ? nullptr : FXR, Run);
    else
      FillWhiteRun(Run);
    if (FMirrored) {
      std::size_t J = 0;
      for (; J + 1 < FCount; J += 2)
        TdFilter::ProcessPairRun(*FLeft[J], *FLeft[J + 1], FXL, Run);
      if (J < FCount)
        FLeft[J]->ProcessSingleRun(FXL, Run);
    } else {
      for (std::size_t J = 0; J < FCount; ++J)
        TdFilter::ProcessRun(*FLeft[J], FXL, *FRight[J], FXR, Run);
    }
    FGain.GainRun(FG, Run);
  }

  // The generator's values into FXL (and FXR unless mirrored).
  void FillWhiteRun(int Run) {
    std::uint32_t Noise = FNoise;
    for (int K = 0; K < Run; ++K)
      FXL[K] = NextNoise(Noise) - 32768;
    FNoise = Noise;
    if (!FMirrored)
      std::copy(FXL, FXL + Run, FXR);
  }

  // Run frames of the left chain, from the generator to the frames stored
  // at Frames, in stages of two sections (the last one alone when the count
  // is odd).
  template <class Format> void RenderMirroredRun(typename Format::Sample* Frames, int Run) {
    if (FSource) {
      FSource->FillRun(FNoise, FXL, nullptr, Run);
      TdRunBuffer Input{FXL};
      RunMirroredStages<Format>(Frames, Run, Input);
      return;
    }
    NoiseSource Noise{FNoise};
    RunMirroredStages<Format>(Frames, Run, Noise);
    FNoise = Noise.State;
  }

  // The stages of a mirrored run from the input In on (which may be FXL
  // itself: each stage reads a sample before it writes it).
  template <class Format, class Source>
  void RunMirroredStages(typename Format::Sample* Frames, int Run, Source& In) {
    MirroredFrameSink<Format> Sink{Frames, FGain.CurrentGain(), FGain.GainIncrement()};
    TdRunBuffer Buffer{FXL};
    const std::size_t Stages = (FCount + 1) / 2;
    if (Stages == 0) {
      for (int K = 0; K < Run; ++K)
        Sink(K, In(K));
    } else if (Stages == 1) {
      RunStage(0, Run, In, Sink);
    } else {
      RunStage(0, Run, In, Buffer);
      for (std::size_t S = 1; S + 1 < Stages; ++S)
        RunStage(2 * S, Run, Buffer, Buffer);
      RunStage(2 * (Stages - 1), Run, Buffer, Sink);
    }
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
  TdSourceState* FSource; // none for white noise in both channels alike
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
    FrameStore<RoundedSamples> Store(Buffer);
    Renderer.Render(Store, 0, Frames);
    return;
  }
  // Mixing: the first Skip frames keep their content, then the old content
  // fades into the new from weight Fade on.
  const int Skip = std::min(Count > 0 ? Count : 0, std::max(Frames, 0));
  Renderer.Skip(Skip);
  FrameStore<RoundedSamples> Store(Buffer, Count <= 0 ? -Count / 256.0 : 0.0);
  Renderer.Render(Store, Skip, Frames);
}

// Checks the chains, readies the source for their rate, hands a renderer
// over them to FillFrames, then gives a mirrored render's right copies the
// state a second pass would have left.
template <class Fill> void RenderChains(TdRenderChains& Chains, Fill&& FillFrames) {
  CheckChains(Chains);
  if (!Chains.Source.Plain())
    Chains.Source.Prepare(Chains.GainCopy->SampleRate());
  const bool Mirrored = Chains.Source.Mono() && ChainsMirror(Chains);
  ChainRenderer Renderer(Chains, Mirrored);
  FillFrames(Renderer);
  if (Mirrored)
    MirrorRightChain(Chains);
}

} // namespace

void RenderNoise(TdRenderChains& Chains, std::int16_t* Buffer, int Count, int N) {
  RenderChains(Chains,
               [&](ChainRenderer& Renderer) { RenderFrames(Renderer, Buffer, Count, N / 2); });
}

void RenderNoiseValues(TdRenderChains& Chains, double* V, int Frames, TdValueRange Range) {
  RenderChains(Chains, [&](ChainRenderer& Renderer) {
    if (Range == TdValueRange::vr_Headroom) {
      FrameStore<HalvedValues<HeadroomHalf>> Store(V);
      Renderer.Render(Store, 0, std::max(Frames, 0));
    } else {
      FrameStore<HalvedValues<LimitedHalf>> Store(V);
      Renderer.Render(Store, 0, std::max(Frames, 0));
    }
  });
}

} // namespace quellora
