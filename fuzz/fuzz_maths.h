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
#include "curve/CurveReader.h"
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

inline std::string describeValue(const std::string& what, double time, double value) {
  return what + " at " + std::to_string(time) + ": " + std::to_string(value);
}

// A Bezier segment stays inside the hull of its control points, and a curve
// holds its first value before its first node: every value lies between the
// lowest and highest node value and handle end (handles shortened to their
// segment only move their end towards the node).
struct ValueBounds {
  double low = 0.0;
  double high = 0.0;
  bool holds(double v) const {
    const double margin = 1e-9 * std::max({std::fabs(low), std::fabs(high), 1.0});
    return v >= low - margin && v <= high + margin;
  }
};

inline ValueBounds boundsOf(const Curve& curve) {
  ValueBounds b;
  if (curve.count() == 0)
    return b;
  b.low = b.high = curve.nodes(0).y;
  for (int i = 0; i < curve.count(); ++i) {
    const CurveNode& n = curve.nodes(i);
    b.low = std::min({b.low, n.y, n.y + n.yIn, n.y + n.yOut});
    b.high = std::max({b.high, n.y, n.y + n.yIn, n.y + n.yOut});
  }
  return b;
}

// Times across the curve's span and a period and a half beyond it (its
// repetitions), ascending, then times far out and times that are no
// numbers.
inline std::vector<double> mathsSweepTimesOf(const Curve& curve) {
  std::vector<double> times;
  double first = 0.0, last = 1.0;
  if (curve.count() > 0) {
    first = curve.nodes(0).x;
    last = curve.nodes(curve.count() - 1).x;
  }
  const double span = last - first;
  const double from = first - 0.25 * span - 1.0;
  const double to = last + 1.5 * span + 1.0;
  for (int i = 0; i < MathsSweepTimes; ++i)
    times.push_back(from + (to - from) * i / (MathsSweepTimes - 1));
  for (const double far : {1e3, 1e9, 1e15, 1e100, 1e300})
    times.push_back(to + far);
  times.push_back(-1e300);
  times.push_back(std::numeric_limits<double>::infinity());
  times.push_back(std::numeric_limits<double>::quiet_NaN());
  return times;
}

// One reader sweeps forward through the times, another evaluates every
// MathsFreshEvery-th time from a reset, as a seek does.
inline std::string checkCurveValues(Curve& curve) {
  const ValueBounds bounds = boundsOf(curve);
  const std::vector<double> times = mathsSweepTimesOf(curve);
  const auto check = [&](double time, double v) -> std::string {
    if (!std::isfinite(v))
      return describeValue("curve \"" + curve.name + "\" not finite", time, v);
    if (!bounds.holds(v))
      return describeValue("curve \"" + curve.name + "\" outside its nodes' bounds", time, v);
    return {};
  };
  const CurveNodes nodes = curve.allNodes();
  CurveReader sweep, fresh;
  sweep.reset(nodes);
  for (std::size_t i = 0; i < times.size(); ++i) {
    std::string fault = check(times[i], sweep.valueAt(nodes, times[i]));
    if (fault.empty() && i % MathsFreshEvery == 0) {
      fresh.reset(nodes);
      fault = check(times[i], fresh.valueAt(nodes, times[i]));
    }
    if (!fault.empty())
      return fault;
  }
  return {};
}

inline std::string checkCurveValuesOf(Document& doc) {
  std::string fault = checkCurveValues(doc.ampCurve());
  for (int i = 0; i < doc.filterCount() && fault.empty(); ++i)
    for (int k = 0; k < 3 && fault.empty(); ++k)
      fault = checkCurveValues(doc.filter(i).curve(k));
  return fault;
}

// The middle of the latest node time of the document: a render and a
// response there meet the curves' nodes, not only their first values.
inline double middleNodeTime(const Document& doc) {
  double latest = 0.0;
  const auto take = [&](const Curve& c) {
    if (c.count() > 0)
      latest = std::max(latest, c.nodes(c.count() - 1).x);
  };
  take(doc.ampCurve());
  for (int i = 0; i < doc.filterCount(); ++i)
    for (int k = 0; k < 3; ++k)
      take(doc.filter(i).curve(k));
  return latest / 2.0;
}

// Samples in range, and with a source of width 0 (Mono) both channels alike.
inline std::string checkRenderedFrames(const std::vector<std::int16_t>& buffer,
                                       const std::string& what, bool mono) {
  for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) {
    if (mono && buffer[i] != buffer[i + 1])
      return what + ": the channels differ at frame " + std::to_string(i / 2);
    if (std::abs(buffer[i]) > MathsSampleLimit || std::abs(buffer[i + 1]) > MathsSampleLimit)
      return what + ": sample beyond the limit at frame " + std::to_string(i / 2);
  }
  return {};
}

// The renderer's output frame by frame through the source's and the
// sections' own steps, for comparison with its runs: limited to +-32760 (a non-number
// counts as below) and halved to even, mixed into the old content as
// renderNoise describes.
inline std::int16_t referenceSample(double y) {
  if (!(y >= -32760.0))
    y = -32760.0;
  else if (y > 32760.0)
    y = 32760.0;
  return static_cast<std::int16_t>(std::nearbyint(y / 2.0));
}

inline void referenceRender(RenderChains& chains, std::int16_t* buffer, RenderRequest request,
                            int n) {
  const int frames = n / 2;
  const int skip = std::min(std::max(request.keptFrames, 0), std::max(frames, 0));
  for (int i = 0; i < skip; ++i) {
    for (std::size_t j = 0; j < chains.plans.size(); ++j)
      chains.plans[j].advance(chains.sections[j].left, &chains.sections[j].right);
    chains.gainPlan->advanceGain();
  }
  double fade = request.fadeWeight;
  chains.source.prepare(chains.gainPlan->sampleRate());
  for (int i = skip; i < frames; ++i) {
    double sl, sr;
    chains.source.nextFrame(chains.noise, sl, sr);
    const double gain = chains.gainPlan->currentGain();
    for (std::size_t j = 0; j < chains.plans.size(); ++j) {
      sl = chains.plans[j].process(chains.sections[j].left, sl);
      sr = chains.plans[j].process(chains.sections[j].right, sr);
      chains.plans[j].advance(chains.sections[j].left, &chains.sections[j].right);
    }
    std::int16_t l = referenceSample(sl * gain);
    std::int16_t r = referenceSample(sr * gain);
    chains.gainPlan->advanceGain();
    if (fade <= 1.0) {
      l = static_cast<std::int16_t>(std::nearbyint(buffer[2 * i] * (1.0 - fade) + l * fade));
      r = static_cast<std::int16_t>(std::nearbyint(buffer[2 * i + 1] * (1.0 - fade) + r * fade));
      fade += 1.0 / 256.0;
    }
    buffer[2 * i] = l;
    buffer[2 * i + 1] = r;
  }
}

// A fresh render of three blocks from Time, then the start of the same
// buffer mixed into twice: once after skipped frames, once fading in at once. Each must equal
// the frame-by-frame render and keep its samples in range, both channels
// alike unless the document's source has a width. The reference takes both
// channels through their own section states, whatever the source.
inline std::string checkRenderFrom(Document& doc, double time) {
  const struct {
    RenderRequest request;
    const char* what;
  } passes[] = {{RenderRequest::fresh(), ""},
                {RenderRequest::keepFirst(300), ", mixed after a skip"},
                {RenderRequest::fadeFrom(0.5), ", mixed at once"}};
  const auto render = [&](auto renderer) {
    RenderChains chains =
        RenderChains::make(doc.filters(), doc.ampFilter(), NoiseStartState, doc.source());
    seekChains(chains, time);
    std::vector<std::int16_t> buffer(2 * MathsRenderFrames);
    std::vector<std::vector<std::int16_t>> results;
    for (const auto& pass : passes) {
      const int frames =
          pass.request == RenderRequest::fresh() ? MathsRenderFrames : MathsMixFrames;
      renderer(chains, buffer.data(), pass.request, 2 * frames);
      results.push_back(buffer);
      const std::uint32_t second = chains.source.secondNoise();
      results.push_back({static_cast<std::int16_t>(chains.noise & 0xFFFF),
                         static_cast<std::int16_t>(chains.noise >> 16),
                         static_cast<std::int16_t>(second & 0xFFFF),
                         static_cast<std::int16_t>(second >> 16)});
    }
    return results;
  };
  const auto runs = render(renderNoise);
  const auto expected = render(referenceRender);
  const std::string at = "render from " + std::to_string(time);
  for (std::size_t p = 0; p < std::size(passes); ++p) {
    const std::string what = at + passes[p].what;
    const std::vector<std::int16_t>& buffer = runs[2 * p];
    const std::vector<std::int16_t>& frames = expected[2 * p];
    if (buffer != frames) {
      const auto where = std::mismatch(buffer.begin(), buffer.end(), frames.begin());
      return what + ": value " + std::to_string(where.first - buffer.begin()) + " is " +
             std::to_string(*where.first) + ", frame by frame " + std::to_string(*where.second);
    }
    if (runs[2 * p + 1] != expected[2 * p + 1])
      return what + ": the generators end elsewhere than frame by frame";
    const std::string fault = checkRenderedFrames(buffer, what, doc.source().width == 0.0);
    if (!fault.empty())
      return fault;
  }
  return {};
}

inline std::string checkRenderOf(Document& doc) {
  std::string fault = checkRenderFrom(doc, 0.0);
  return fault.empty() ? checkRenderFrom(doc, middleNodeTime(doc)) : fault;
}

// The rows of a picture MathsPictureRows high, 20 Hz to 20 kHz on a logarithmic
// scale, and the octave lines from 20 kHz down.
inline std::vector<double> mathsPictureFrequencies() {
  std::vector<double> f;
  for (int s = 1; s <= MathsPictureRows; ++s)
    f.push_back(20.0 * std::pow(1000.0, static_cast<double>(s) / MathsPictureRows));
  for (int k = 0; k < 11; ++k)
    f.push_back(20000.0 / std::ldexp(1.0, k));
  return f;
}

inline bool sameValue(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

// The response at Time, checked against what a fresh plan of each filter
// reports after a seek to Time, at every row of the picture.
inline std::string checkResponseFrom(Document& doc, double time) {
  const ChainResponse r = chainResponseAt(doc.filters(), doc.ampFilter(), time);
  if (!std::isfinite(r.amplitude))
    return describeValue("response amplitude not finite", time, r.amplitude);
  FilterPlan gain(doc.ampFilter());
  gain.seekGain(time);
  if (!sameValue(gain.param(0), r.amplitude))
    return describeValue("response amplitude differs from a sought copy's", time, r.amplitude);
  static const std::vector<double> frequencies = mathsPictureFrequencies();
  for (int i = 0; i < doc.filterCount(); ++i) {
    FilterPlan plan(doc.filter(i));
    plan.seek(time);
    for (const double f : frequencies)
      if (!sameValue(plan.response(f), r.filters[i].at(f)))
        return describeValue("response of filter " + std::to_string(i) + " at " +
                                 std::to_string(f) + " Hz differs from a sought copy's",
                             time, r.filters[i].at(f));
  }
  for (const double f : frequencies) {
    const double v = r.filtersAt(f);
    if (!std::isfinite(v))
      return describeValue("response at " + std::to_string(f) + " Hz not finite", time, v);
  }
  return {};
}

inline std::string checkResponseOf(Document& doc) {
  std::string fault = checkResponseFrom(doc, 0.0);
  return fault.empty() ? checkResponseFrom(doc, middleNodeTime(doc)) : fault;
}

// Every check in turn; the first fault found.
inline std::string checkMaths(Document& doc) {
  std::string fault = checkCurveValuesOf(doc);
  if (fault.empty())
    fault = checkRenderOf(doc);
  if (fault.empty())
    fault = checkResponseOf(doc);
  return fault;
}

} // namespace quellora
