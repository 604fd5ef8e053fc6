#pragma once
// What a document that a reader accepts must give beyond a round trip: its
// curves evaluate inside their nodes' bounds, a render of a few blocks equals
// the frame-by-frame render and keeps its samples in range with both
// channels alike (unless the source has a width), and the response picture's values are numbers,
// equal to what the filters themselves report after a seek. Each check returns what it found wrong
// (empty when nothing), so that the regression test can report it and a fuzz target can stop on it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "curve/Curve.h"
#include "doc/Document.h"
#include "synth/ChainResponse.h"
#include "synth/Noise.h"

namespace quellora {

constexpr int MathsSweepTimes = 320;    // times of one sweep across a curve's span
constexpr int MathsFreshEvery = 16;     // every so many of them also from a reset cursor
constexpr int MathsRenderFrames = 1323; // three blocks of 441 frames
constexpr int MathsMixFrames = 600;     // a skip of 300 and the whole fade
constexpr int MathsPictureRows = 256;   // rows of the response picture
constexpr int MathsSampleLimit = 16380;

inline std::string DescribeValue(const std::string& What, double time, double value) {
  return What + " at " + std::to_string(time) + ": " + std::to_string(value);
}

// A Bezier segment stays inside the hull of its control points, and a curve
// holds its first value before its first node: every value lies between the
// lowest and highest node value and handle end (handles shortened to their
// segment only move their end towards the node).
struct TValueBounds {
  double Low = 0.0;
  double High = 0.0;
  bool Holds(double V) const {
    const double Margin = 1e-9 * std::max({std::fabs(Low), std::fabs(High), 1.0});
    return V >= Low - Margin && V <= High + Margin;
  }
};

inline TValueBounds BoundsOf(const Curve& curve) {
  TValueBounds B;
  if (curve.count() == 0)
    return B;
  B.Low = B.High = curve.nodes(0).y;
  for (int I = 0; I < curve.count(); ++I) {
    const CurveNode& N = curve.nodes(I);
    B.Low = std::min({B.Low, N.y, N.y + N.yIn, N.y + N.yOut});
    B.High = std::max({B.High, N.y, N.y + N.yIn, N.y + N.yOut});
  }
  return B;
}

// Times across the curve's span and a period and a half beyond it (its
// repetitions), ascending, then times far out and times that are no
// numbers.
inline std::vector<double> MathsSweepTimesOf(const Curve& curve) {
  std::vector<double> Times;
  double First = 0.0, Last = 1.0;
  if (curve.count() > 0) {
    First = curve.nodes(0).x;
    Last = curve.nodes(curve.count() - 1).x;
  }
  const double Span = Last - First;
  const double From = First - 0.25 * Span - 1.0;
  const double To = Last + 1.5 * Span + 1.0;
  for (int I = 0; I < MathsSweepTimes; ++I)
    Times.push_back(From + (To - From) * I / (MathsSweepTimes - 1));
  for (const double Far : {1e3, 1e9, 1e15, 1e100, 1e300})
    Times.push_back(To + Far);
  Times.push_back(-1e300);
  Times.push_back(std::numeric_limits<double>::infinity());
  Times.push_back(std::numeric_limits<double>::quiet_NaN());
  return Times;
}

// Cursor 1 sweeps forward through the times, cursor 0 evaluates every
// MathsFreshEvery-th time from a reset, as a seek does.
inline std::string CheckCurveValues(Curve& curve) {
  const TValueBounds Bounds = BoundsOf(curve);
  const std::vector<double> Times = MathsSweepTimesOf(curve);
  const auto Check = [&](double time, double V) -> std::string {
    if (!std::isfinite(V))
      return DescribeValue("curve \"" + curve.name + "\" not finite", time, V);
    if (!Bounds.Holds(V))
      return DescribeValue("curve \"" + curve.name + "\" outside its nodes' bounds", time, V);
    return {};
  };
  curve.resetCursor(PlaybackCursor);
  for (std::size_t I = 0; I < Times.size(); ++I) {
    std::string fault = Check(Times[I], curve.valueAt(PlaybackCursor, Times[I]));
    if (fault.empty() && I % MathsFreshEvery == 0) {
      curve.resetCursor(WindowCursor);
      fault = Check(Times[I], curve.valueAt(WindowCursor, Times[I]));
    }
    if (!fault.empty())
      return fault;
  }
  return {};
}

inline std::string CheckCurveValuesOf(Document& Doc) {
  std::string fault = CheckCurveValues(Doc.ampCurve());
  for (int I = 0; I < Doc.filterCount() && fault.empty(); ++I)
    for (int K = 0; K < 3 && fault.empty(); ++K)
      fault = CheckCurveValues(Doc.filter(I).curve(K));
  return fault;
}

// The middle of the latest node time of the document: a render and a
// response there meet the curves' nodes, not only their first values.
inline double MiddleNodeTime(const Document& Doc) {
  double Latest = 0.0;
  const auto Take = [&](const Curve& C) {
    if (C.count() > 0)
      Latest = std::max(Latest, C.nodes(C.count() - 1).x);
  };
  Take(Doc.ampCurve());
  for (int I = 0; I < Doc.filterCount(); ++I)
    for (int K = 0; K < 3; ++K)
      Take(Doc.filter(I).curve(K));
  return Latest / 2.0;
}

// Samples in range, and with a source of width 0 (Mono) both channels alike.
inline std::string CheckRenderedFrames(const std::vector<std::int16_t>& Buffer,
                                       const std::string& What, bool Mono) {
  for (std::size_t I = 0; I + 1 < Buffer.size(); I += 2) {
    if (Mono && Buffer[I] != Buffer[I + 1])
      return What + ": the channels differ at frame " + std::to_string(I / 2);
    if (std::abs(Buffer[I]) > MathsSampleLimit || std::abs(Buffer[I + 1]) > MathsSampleLimit)
      return What + ": sample beyond the limit at frame " + std::to_string(I / 2);
  }
  return {};
}

// The renderer's output frame by frame through the source's and the
// sections' own steps, for comparison with its runs: limited to +-32760 (a non-number
// counts as below) and halved to even, mixed into the old content as
// renderNoise describes.
inline std::int16_t ReferenceSample(double Y) {
  if (!(Y >= -32760.0))
    Y = -32760.0;
  else if (Y > 32760.0)
    Y = 32760.0;
  return static_cast<std::int16_t>(std::nearbyint(Y / 2.0));
}

inline double ReferenceChain(std::vector<std::unique_ptr<Filter>>& Chain, double X) {
  for (auto& F : Chain) {
    X = F->process(X);
    F->advance(PlaybackCursor);
  }
  return X;
}

inline void ReferenceRender(RenderChains& Chains, std::int16_t* Buffer, int count, int N) {
  const int Frames = N / 2;
  const bool Mixing = count >= MixThreshold;
  const int Skip = Mixing ? std::min(std::max(count, 0), std::max(Frames, 0)) : 0;
  for (int I = 0; I < Skip; ++I) {
    for (std::size_t J = 0; J < Chains.leftChain.size(); ++J) {
      Chains.leftChain[J]->advance(PlaybackCursor);
      Chains.rightChain[J]->advance(PlaybackCursor);
    }
    Chains.gainCopy->advanceGain(PlaybackCursor);
  }
  double Fade = !Mixing ? 2.0 : count <= 0 ? -count / 256.0 : 0.0;
  Chains.source.prepare(Chains.gainCopy->sampleRate());
  for (int I = Skip; I < Frames; ++I) {
    double SL, SR;
    Chains.source.nextFrame(Chains.noise, SL, SR);
    const double Gain = Chains.gainCopy->currentGain();
    std::int16_t L = ReferenceSample(ReferenceChain(Chains.leftChain, SL) * Gain);
    std::int16_t R = ReferenceSample(ReferenceChain(Chains.rightChain, SR) * Gain);
    Chains.gainCopy->advanceGain(PlaybackCursor);
    if (Fade <= 1.0) {
      L = static_cast<std::int16_t>(std::nearbyint(Buffer[2 * I] * (1.0 - Fade) + L * Fade));
      R = static_cast<std::int16_t>(std::nearbyint(Buffer[2 * I + 1] * (1.0 - Fade) + R * Fade));
      Fade += 1.0 / 256.0;
    }
    Buffer[2 * I] = L;
    Buffer[2 * I + 1] = R;
  }
}

// A fresh render of three blocks from Time, then the start of the same
// buffer mixed into twice: once after skipped frames, once fading in at once. Each must equal
// the frame-by-frame render and keep its samples in range, both channels
// alike unless the document's source has a width. The two renders take turns, each from its own
// seek: every copy reads the document's curves through the same playback cursor.
inline std::string CheckRenderFrom(Document& Doc, double time) {
  const struct {
    int count;
    const char* What;
  } Passes[] = {{FreshRender, ""}, {300, ", mixed after a skip"}, {-128, ", mixed at once"}};
  const auto Render = [&](auto Renderer) {
    RenderChains Chains =
        RenderChains::make(Doc.filters(), Doc.ampFilter(), NoiseStartState, Doc.source());
    seekChains(Chains, time);
    std::vector<std::int16_t> Buffer(2 * MathsRenderFrames);
    std::vector<std::vector<std::int16_t>> Results;
    for (const auto& Pass : Passes) {
      const int Frames = Pass.count == FreshRender ? MathsRenderFrames : MathsMixFrames;
      Renderer(Chains, Buffer.data(), Pass.count, 2 * Frames);
      Results.push_back(Buffer);
      const std::uint32_t Second = Chains.source.secondNoise();
      Results.push_back({static_cast<std::int16_t>(Chains.noise & 0xFFFF),
                         static_cast<std::int16_t>(Chains.noise >> 16),
                         static_cast<std::int16_t>(Second & 0xFFFF),
                         static_cast<std::int16_t>(Second >> 16)});
    }
    return Results;
  };
  const auto Runs = Render(renderNoise);
  const auto Expected = Render(ReferenceRender);
  const std::string At = "render from " + std::to_string(time);
  for (std::size_t P = 0; P < std::size(Passes); ++P) {
    const std::string What = At + Passes[P].What;
    const std::vector<std::int16_t>& Buffer = Runs[2 * P];
    const std::vector<std::int16_t>& Frames = Expected[2 * P];
    if (Buffer != Frames) {
      const auto Where = std::mismatch(Buffer.begin(), Buffer.end(), Frames.begin());
      return What + ": value " + std::to_string(Where.first - Buffer.begin()) + " is " +
             std::to_string(*Where.first) + ", frame by frame " + std::to_string(*Where.second);
    }
    if (Runs[2 * P + 1] != Expected[2 * P + 1])
      return What + ": the generators end elsewhere than frame by frame";
    const std::string fault = CheckRenderedFrames(Buffer, What, Doc.source().width == 0.0);
    if (!fault.empty())
      return fault;
  }
  return {};
}

inline std::string CheckRenderOf(Document& Doc) {
  std::string fault = CheckRenderFrom(Doc, 0.0);
  return fault.empty() ? CheckRenderFrom(Doc, MiddleNodeTime(Doc)) : fault;
}

// The rows of a picture MathsPictureRows high, 20 Hz to 20 kHz on a logarithmic
// scale, and the octave lines from 20 kHz down.
inline std::vector<double> MathsPictureFrequencies() {
  std::vector<double> F;
  for (int S = 1; S <= MathsPictureRows; ++S)
    F.push_back(20.0 * std::pow(1000.0, static_cast<double>(S) / MathsPictureRows));
  for (int K = 0; K < 11; ++K)
    F.push_back(20000.0 / std::ldexp(1.0, K));
  return F;
}

inline bool SameValue(double A, double B) {
  return A == B || (std::isnan(A) && std::isnan(B));
}

// The response at Time, checked against what a fresh copy of each filter
// reports after a seek to Time, at every row of the picture.
inline std::string CheckResponseFrom(Document& Doc, double time) {
  const ChainResponse R = chainResponseAt(Doc.filters(), Doc.ampFilter(), time);
  if (!std::isfinite(R.amplitude))
    return DescribeValue("response amplitude not finite", time, R.amplitude);
  const auto Gain = Filter::createCopy(Doc.ampFilter());
  Gain->seekGain(time, WindowCursor);
  if (!SameValue(Gain->param(0), R.amplitude))
    return DescribeValue("response amplitude differs from a sought copy's", time, R.amplitude);
  static const std::vector<double> Frequencies = MathsPictureFrequencies();
  for (int I = 0; I < Doc.filterCount(); ++I) {
    const auto Copy = Filter::createCopy(Doc.filter(I));
    Copy->seek(time, WindowCursor);
    for (const double F : Frequencies)
      if (!SameValue(Copy->response(F), R.filters[I].at(F)))
        return DescribeValue("response of filter " + std::to_string(I) + " at " +
                                 std::to_string(F) + " Hz differs from a sought copy's",
                             time, R.filters[I].at(F));
  }
  for (const double F : Frequencies) {
    const double V = R.filtersAt(F);
    if (!std::isfinite(V))
      return DescribeValue("response at " + std::to_string(F) + " Hz not finite", time, V);
  }
  return {};
}

inline std::string CheckResponseOf(Document& Doc) {
  std::string fault = CheckResponseFrom(Doc, 0.0);
  return fault.empty() ? CheckResponseFrom(Doc, MiddleNodeTime(Doc)) : fault;
}

// Every check in turn; the first fault found.
inline std::string CheckMaths(Document& Doc) {
  std::string fault = CheckCurveValuesOf(Doc);
  if (fault.empty())
    fault = CheckRenderOf(Doc);
  if (fault.empty())
    fault = CheckResponseOf(Doc);
  return fault;
}

} // namespace quellora
