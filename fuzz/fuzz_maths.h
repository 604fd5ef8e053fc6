#pragma once
// What a document that a reader accepts must give beyond a round trip: its
// curves evaluate inside their nodes' bounds, a render of a few blocks keeps
// its samples in range with both channels alike, and the response picture's
// values are numbers. Each check returns what it found wrong (empty when
// nothing), so that the regression test can report it and a fuzz target can
// stop on it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "curve/dpCurve.h"
#include "doc/dpDocument.h"
#include "synth/dpChainResponse.h"
#include "synth/dpNoise.h"

constexpr int MathsSweepTimes = 320;    // times of one sweep across a curve's span
constexpr int MathsFreshEvery = 16;     // every so many of them also from a reset cursor
constexpr int MathsRenderFrames = 1323; // three blocks of 441 frames
constexpr int MathsPictureRows = 256;   // rows of the response picture
constexpr int MathsSampleLimit = 16380;

inline std::string DescribeValue(const std::string& What, double Time, double Value) {
  return What + " at " + std::to_string(Time) + ": " + std::to_string(Value);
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

inline TValueBounds BoundsOf(const TdCurve& Curve) {
  TValueBounds B;
  if (Curve.Count() == 0)
    return B;
  B.Low = B.High = Curve.Nodes(0).Y;
  for (int I = 0; I < Curve.Count(); ++I) {
    const TdCurveNode& N = Curve.Nodes(I);
    B.Low = std::min({B.Low, N.Y, N.Y + N.YIn, N.Y + N.YOut});
    B.High = std::max({B.High, N.Y, N.Y + N.YIn, N.Y + N.YOut});
  }
  return B;
}

// Times across the curve's span and a period and a half beyond it (its
// repetitions), ascending, then times far out and times that are no
// numbers.
inline std::vector<double> MathsSweepTimesOf(const TdCurve& Curve) {
  std::vector<double> Times;
  double First = 0.0, Last = 1.0;
  if (Curve.Count() > 0) {
    First = Curve.Nodes(0).X;
    Last = Curve.Nodes(Curve.Count() - 1).X;
  }
  const double Span = Last - First;
  const double From = First - 0.25 * Span - 1.0;
  const double To = Last + 1.5 * Span + 1.0;
  for (int I = 0; I < MathsSweepTimes; ++I)
    Times.push_back(From + (To - From) * I / (MathsSweepTimes - 1));
  for (const double Far : {1e3, 1e9, 1e15, 1e100, 1e300})
    Times.push_back(Last + Far);
  Times.push_back(-1e300);
  Times.push_back(std::numeric_limits<double>::infinity());
  Times.push_back(std::numeric_limits<double>::quiet_NaN());
  return Times;
}

// Cursor 1 sweeps forward through the times, cursor 0 evaluates every
// MathsFreshEvery-th time from a reset, as a seek does.
inline std::string CheckCurveValues(TdCurve& Curve) {
  const TValueBounds Bounds = BoundsOf(Curve);
  const std::vector<double> Times = MathsSweepTimesOf(Curve);
  const auto Check = [&](double Time, double V) -> std::string {
    if (!std::isfinite(V))
      return DescribeValue("curve \"" + Curve.Name + "\" not finite", Time, V);
    if (!Bounds.Holds(V))
      return DescribeValue("curve \"" + Curve.Name + "\" outside its nodes' bounds", Time, V);
    return {};
  };
  Curve.ResetCursor(PlaybackCursor);
  for (std::size_t I = 0; I < Times.size(); ++I) {
    std::string Fault = Check(Times[I], Curve.ValueAt(PlaybackCursor, Times[I]));
    if (Fault.empty() && I % MathsFreshEvery == 0) {
      Curve.ResetCursor(WindowCursor);
      Fault = Check(Times[I], Curve.ValueAt(WindowCursor, Times[I]));
    }
    if (!Fault.empty())
      return Fault;
  }
  return {};
}

inline std::string CheckCurveValuesOf(TdDocument& Doc) {
  std::string Fault = CheckCurveValues(Doc.AmpCurve());
  for (int I = 0; I < Doc.FilterCount() && Fault.empty(); ++I)
    for (int K = 0; K < 3 && Fault.empty(); ++K)
      Fault = CheckCurveValues(Doc.Filter(I).Curve(K));
  return Fault;
}

// The middle of the latest node time of the document: a render and a
// response there meet the curves' nodes, not only their first values.
inline double MiddleNodeTime(const TdDocument& Doc) {
  double Latest = 0.0;
  const auto Take = [&](const TdCurve& C) {
    if (C.Count() > 0)
      Latest = std::max(Latest, C.Nodes(C.Count() - 1).X);
  };
  Take(Doc.AmpCurve());
  for (int I = 0; I < Doc.FilterCount(); ++I)
    for (int K = 0; K < 3; ++K)
      Take(Doc.Filter(I).Curve(K));
  return Latest / 2.0;
}

inline std::string CheckRenderedFrames(const std::vector<std::int16_t>& Buffer,
                                       const std::string& What) {
  for (std::size_t I = 0; I + 1 < Buffer.size(); I += 2) {
    if (Buffer[I] != Buffer[I + 1])
      return What + ": the channels differ at frame " + std::to_string(I / 2);
    if (std::abs(Buffer[I]) > MathsSampleLimit)
      return What + ": sample " + std::to_string(Buffer[I]) + " beyond the limit";
  }
  return {};
}

// A fresh render of three blocks from Time, then the same buffer mixed into
// twice: once after skipped frames, once fading in at once.
inline std::string CheckRenderFrom(TdDocument& Doc, double Time) {
  TdRenderChains Chains = TdRenderChains::Make(Doc.Filters(), Doc.AmpFilter());
  SeekChains(Chains, Time);
  std::vector<std::int16_t> Buffer(2 * MathsRenderFrames);
  const int N = static_cast<int>(Buffer.size());
  const std::string At = "render from " + std::to_string(Time);
  RenderNoise(Chains, Buffer.data(), FreshRender, N);
  std::string Fault = CheckRenderedFrames(Buffer, At);
  if (!Fault.empty())
    return Fault;
  RenderNoise(Chains, Buffer.data(), 300, N);
  Fault = CheckRenderedFrames(Buffer, At + ", mixed after a skip");
  if (!Fault.empty())
    return Fault;
  RenderNoise(Chains, Buffer.data(), -128, N);
  return CheckRenderedFrames(Buffer, At + ", mixed at once");
}

inline std::string CheckRenderOf(TdDocument& Doc) {
  std::string Fault = CheckRenderFrom(Doc, 0.0);
  return Fault.empty() ? CheckRenderFrom(Doc, MiddleNodeTime(Doc)) : Fault;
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

inline std::string CheckResponseFrom(TdDocument& Doc, double Time) {
  const TdChainResponse R = ChainResponseAt(Doc.Filters(), Doc.AmpFilter(), Time);
  if (!std::isfinite(R.Amplitude))
    return DescribeValue("response amplitude not finite", Time, R.Amplitude);
  static const std::vector<double> Frequencies = MathsPictureFrequencies();
  for (const double F : Frequencies) {
    const double V = R.FiltersAt(F);
    if (!std::isfinite(V))
      return DescribeValue("response at " + std::to_string(F) + " Hz not finite", Time, V);
  }
  return {};
}

inline std::string CheckResponseOf(TdDocument& Doc) {
  std::string Fault = CheckResponseFrom(Doc, 0.0);
  return Fault.empty() ? CheckResponseFrom(Doc, MiddleNodeTime(Doc)) : Fault;
}

// Every check in turn; the first fault found.
inline std::string CheckMaths(TdDocument& Doc) {
  std::string Fault = CheckCurveValuesOf(Doc);
  if (Fault.empty())
    Fault = CheckRenderOf(Doc);
  if (Fault.empty())
    Fault = CheckResponseOf(Doc);
  return Fault;
}

// For the fuzz targets: a fault is told on the standard error and stops the
// run, so that libFuzzer keeps the input.
inline void CheckMathsOrAbort(TdDocument& Doc) {
  const std::string Fault = CheckMaths(Doc);
  if (!Fault.empty()) {
    std::fprintf(stderr, "%s\n", Fault.c_str());
    std::abort();
  }
}
