// SPDX-License-Identifier: MIT
#pragma once
// The plan of one filter's blocks for a render: its curves' readers, the
// block it stands in, and the coefficients there with their per-sample
// increments. One plan serves both channels; what differs per channel is
// the section state (SectionState) the plan's samples run through.
//
// Parameters are read from the curves once per block of step seconds (10 ms,
// 441 samples at 44100 Hz); the coefficients move in a straight line from the
// block start to the block end, one increment per sample. An amplitude plan
// (type Amplitude) moves the gain alone, on coefficient 0, from curve 0 in
// dB.

#include <array>
#include <vector>

#include "curve/CurveReader.h"
#include "synth/CoefMakers.h"
#include "synth/Filter.h"
#include "synth/LaneKernel.h"

namespace quellora {

// The state of one channel's section in transposed direct form II.
struct SectionState {
  double z1 = 0.0;
  double z2 = 0.0;
};

// The node lists a plan reads for parameters 0..2: a document curve's (see
// Curve::nodeList) or an immutable array of a snapshot; nullptr for none.
// They must outlive the plan; a list may change between the plan's reads
// (an edit of a live curve) as long as the plan is then sought again.
using PlanCurves = std::array<const std::vector<CurveNode>*, 3>;

class FilterPlan {
public:
  // A plan of Filter's type, step and rate over its curves.
  explicit FilterPlan(const Filter& filter);
  // The same over the node lists Curves.
  FilterPlan(FilterType type, double step, float sampleRate, const PlanCurves& curves);

  FilterType type() const { return m_filterType; }
  int paramCount() const { return m_paramCount; }
  float sampleRate() const { return m_sampleRate; }
  void setSampleRate(float sampleRate);
  double step() const { return m_step; }
  int blockLen() const { return m_blockLen; }
  // The node list read for parameter Index; nullptr when none.
  const std::vector<CurveNode>* curveNodes(int index) const { return m_curves.at(index); }

  // Start time of the current coefficient block and the index of the next
  // sample inside it.
  double time() const { return m_time; }
  int counter() const { return m_counter; }
  // m_counter / m_sampleRate + m_time: the time of the next sample.
  double currentTime() const;

  void calcCoefs(const FilterParams& p, CoefSet& dest) const;

  // One sample through the section S with the current coefficients.
  double process(SectionState& s, double x) const { return biquadStep(m_coefs, x, s.z1, s.z2); }

  // Every type but the amplitude, through this plan's curve readers.
  CoefSet coefsAt(double time);
  CoefSet targetCoefsAt(double time);
  // Once after every sample (of every channel): the next interpolation step,
  // and at the end of a block the coefficients of the next one, which the
  // section state S (and Other, when given) enters.
  void advance(SectionState& s, SectionState* other = nullptr) {
    if (++m_counter < m_blockLen) {
      m_coefs += m_deltaCoefs;
      return;
    }
    startNextBlock(s, other);
  }
  // Advance for a plan that stood where Leader stood (samePlace) and
  // follows it one sample behind: at a block end it takes Leader's place,
  // Leader having just started the block, instead of computing the same
  // block again.
  void advanceAlong(const FilterPlan& leader, SectionState& s, SectionState* other = nullptr) {
    if (++m_counter < m_blockLen) {
      m_coefs += m_deltaCoefs;
      return;
    }
    takeBlockOf(leader, s, other);
  }
  // Whether this plan and Other read the same node lists and stand in one
  // state, so that each moves as the other does.
  bool samePlace(const FilterPlan& other) const;
  // Repositions the plan to time T; resets the readers. No section state is
  // touched.
  void seek(double t);

  // Takes Other's place: its block, coefficients, increments and
  // parameters, the readers starting over on this plan's curves (so that
  // the next block reads them as they are). False, taking nothing, unless
  // the two have one type, step and rate.
  bool takePosition(const FilterPlan& other);
  // Stands where Other stands in its block (a plan of another filter, or of
  // this one before an edit), at this plan's own values there: a seek to
  // Other's time could round into the block before.
  void placeOnGridOf(const FilterPlan& other);
  // The same, for the plan that takes over from Other (the same filter
  // before an edit), starting from Other's current coefficients: a glide to
  // this plan's own values at the block end, so that a changed value is
  // reached without a step.
  void glideFrom(const FilterPlan& other);
  // Document seconds per second from the next block on: each block still
  // spans blockLen samples but moves the time on by Rate * step (0 holds
  // the parameters where they stand). 1 unless set.
  void setTimeRate(double rate) { m_timeRate = rate; }
  double timeRate() const { return m_timeRate; }

  // The amplitude plan's counterparts, on coefficient 0 and curve 0 only.
  double gainAt(double time);
  double targetGainAt(double time);
  void advanceGain() {
    if (++m_counter < m_blockLen) {
      m_coefs.b0 += m_deltaCoefs.b0;
      return;
    }
    startNextGainBlock();
  }
  void seekGain(double t);
  // advanceAlong for the amplitude plan.
  void advanceGainAlong(const FilterPlan& leader) {
    if (++m_counter < m_blockLen) {
      m_coefs.b0 += m_deltaCoefs.b0;
      return;
    }
    *this = leader;
  }

  // Runs of samples inside a block, for the render loop. freeRun is the
  // number of samples that can still be taken before an advance reaches a
  // block end (0 when the next one does); a run never exceeds it, so no
  // curve is read inside one.
  int freeRun() const;
  // Process and advance for each of Count samples of XL through section
  // state L and of XR through R, in place: both channels on this plan's
  // coefficients, moved once.
  void processStereoRun(SectionState& l, double* xl, SectionState& r, double* xr, int count);
  // Process and advance for each of Count samples through A (state SA) and
  // then B (state SB), two consecutive sections of one chain. Each section's
  // recurrence waits on its own previous sample; taking the two in one
  // sample loop lets those waits overlap, and leaves room in the loop for
  // whatever produces the input (In(I) gives sample I) and takes the output
  // (Out(I, Y)). In and Out are copied into the loop and copied back after
  // it, so that their state can live in registers.
  template <class Source, class Sink>
  static void processPairRun(FilterPlan& a, SectionState& sa, FilterPlan& b, SectionState& sb,
                             int count, Source& in, Sink& out);
  // The same for this section alone.
  template <class Source, class Sink>
  void processSingleRun(SectionState& s, int count, Source& in, Sink& out);
  // Both in place on the samples X.
  static void processPairRun(FilterPlan& a, SectionState& sa, FilterPlan& b, SectionState& sb,
                             double* x, int count);
  void processSingleRun(SectionState& s, double* x, int count);
  // Every increment is exactly zero and no coefficient is -0.0, so moving
  // the coefficients by one increment would leave every bit as it is: runs
  // skip the interpolation.
  bool flat() const;

  // This plan's coefficients, increments and State into lane Lane of
  // Section, for a run in lanes (see LaneKernel.h)...
  void toLane(LaneSection& section, int lane, const SectionState& state) const;
  // ...and back after Count samples: State from the lane, and, when Moved,
  // the coefficients where the lane's ended (once for the lanes of one
  // plan, which all end there).
  void fromLane(const LaneSection& section, int lane, SectionState& state, bool moved, int count);

  // The gain of each of Count samples into G, each followed by advanceGain.
  void gainRun(double* g, int count);
  // For a loop that moves the gain itself through a run (at most freeRun
  // samples): the increment per sample, and the end of the run, Count
  // samples on, at gain Gain.
  double gainIncrement() const { return m_deltaCoefs.b0; }
  void endGainRun(double gain, int count) {
    m_coefs.b0 = gain;
    m_counter += count;
  }
  // Count advance steps without processing a sample.
  void advanceRun(int count);

  // Current coefficient 0..4 (amplitude plan: 0 is the current gain);
  // throws std::out_of_range naming the index.
  double coef(int index) const;
  // Coef(0) without the range check, for the render loop.
  double currentGain() const { return m_coefs.b0; }
  // Parameter 0..2 last read for a block end (amplitude plan after
  // seekGain: the amplitude in dB at the sought time); throws
  // std::out_of_range naming the index.
  double param(int index) const;
  // log10 of the squared magnitude of the response coefficients at
  // Frequency Hz (a tenth of the gain in dB); 0 where it is undefined.
  double response(double frequency) const;

private:
  void endRun(const CoefSet& coefs, int count) {
    m_coefs = coefs;
    m_counter += count;
  }
  template <bool FlatA, bool FlatB, class Source, class Sink>
  static void pairKernel(FilterPlan& a, SectionState& sa, FilterPlan& b, SectionState& sb,
                         int count, Source& in, Sink& out);
  template <bool Flat, class Source, class Sink>
  void singleKernel(SectionState& s, int count, Source& in, Sink& out);

  void startNextBlock(SectionState& s, SectionState* other);
  void takeBlockOf(const FilterPlan& leader, SectionState& s, SectionState* other);
  // A section state entering the block just started.
  void enterBlock(SectionState& s) const;
  void startNextGainBlock();
  bool hasNodes(int index) const;
  CurveNodes nodesOf(int index) const { return *m_curves[index]; }
  double readValueAt(int index, double time);
  // The values of parameters 0..paramCount-1 inside their curves' current
  // segments at Time, into Values.
  void readValuesInSegment(double time, FilterParams& values);
  void resetReaders();
  // The document time one block moves on by.
  double blockSpan() const { return m_step * m_timeRate; }

  // Hot fields first: process and advance touch only these.
  CoefSet m_coefs;
  CoefSet m_deltaCoefs;
  int m_counter = 0;
  int m_blockLen = 0;

  CoefSet m_targetCoefs;
  CoefSet m_responseCoefs;
  FilterParams m_params;
  double m_time = 0.0;
  double m_step = 0.01;
  double m_timeRate = 1.0;
  float m_sampleRate = 44100.0f;
  FilterType m_filterType = FilterType::None;
  int m_paramCount = 0;
  PlanCurves m_curves{};
  std::array<CurveReader, 3> m_readers;
};

// Samples read from and written back to one buffer, for runs in place.
struct RunBuffer {
  double* x;
  double operator()(int i) const { return x[i]; }
  void operator()(int i, double y) const { x[i] = y; }
};

template <bool FlatA, bool FlatB, class Source, class Sink>
void FilterPlan::pairKernel(FilterPlan& a, SectionState& sa, FilterPlan& b, SectionState& sb,
                            int count, Source& in, Sink& out) {
  // The state lives in locals for the run and is written back once; a flat
  // section's coefficients stay.
  CoefSet ca = a.m_coefs, cb = b.m_coefs;
  const CoefSet da = a.m_deltaCoefs, db = b.m_deltaCoefs;
  double a1 = sa.z1, a2 = sa.z2, b1 = sb.z1, b2 = sb.z2;
  Source src = in;
  Sink dst = out;
  for (int i = 0; i < count; ++i) {
    const double y = biquadStep(ca, src(i), a1, a2);
    dst(i, biquadStep(cb, y, b1, b2));
    if constexpr (!FlatA)
      ca += da;
    if constexpr (!FlatB)
      cb += db;
  }
  in = src;
  out = dst;
  sa = {a1, a2};
  sb = {b1, b2};
  a.endRun(ca, count);
  b.endRun(cb, count);
}

template <bool Flat, class Source, class Sink>
void FilterPlan::singleKernel(SectionState& s, int count, Source& in, Sink& out) {
  CoefSet c = m_coefs;
  const CoefSet d = m_deltaCoefs;
  double z1 = s.z1, z2 = s.z2;
  Source src = in;
  Sink dst = out;
  for (int i = 0; i < count; ++i) {
    dst(i, biquadStep(c, src(i), z1, z2));
    if constexpr (!Flat)
      c += d;
  }
  in = src;
  out = dst;
  s = {z1, z2};
  endRun(c, count);
}

template <class Source, class Sink>
void FilterPlan::processPairRun(FilterPlan& a, SectionState& sa, FilterPlan& b, SectionState& sb,
                                int count, Source& in, Sink& out) {
  const bool flatA = a.flat(), flatB = b.flat();
  if (flatA && flatB)
    pairKernel<true, true>(a, sa, b, sb, count, in, out);
  else if (flatA)
    pairKernel<true, false>(a, sa, b, sb, count, in, out);
  else if (flatB)
    pairKernel<false, true>(a, sa, b, sb, count, in, out);
  else
    pairKernel<false, false>(a, sa, b, sb, count, in, out);
}

template <class Source, class Sink>
void FilterPlan::processSingleRun(SectionState& s, int count, Source& in, Sink& out) {
  if (flat())
    singleKernel<true>(s, count, in, out);
  else
    singleKernel<false>(s, count, in, out);
}

} // namespace quellora
