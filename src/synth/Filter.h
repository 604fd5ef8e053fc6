#pragma once
// One second-order filter section whose parameters follow three curves over
// time. The same class is a filter of the document's list, the document's
// amplitude filter (type Amplitude: curve 0 is the amplitude in dB and
// coefficient 0 the linear gain) and a playback copy of either.
//
// Parameters are read from the curves once per block of m_step seconds (10 ms,
// 441 samples at 44100 Hz); the coefficients move in a straight line from the
// block start to the block end, one increment per sample.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "synth/CoefMakers.h"

namespace quellora {

class Curve;

// Where time T falls for a section of Step seconds at sampleRate: the
// start of its block (T / Step truncated toward zero, times Step; a time that
// is not a number counts as 0 s) and the index of T's sample inside it
// (rounded half to even, within +-2^30).
struct BlockPosition {
  double start;
  int counter;
};
BlockPosition blockPositionOf(double t, double step, float sampleRate);

// One sample through a section in transposed direct form II with
// coefficients C and state Z1, Z2.
inline double biquadStep(const CoefSet& c, double x, double& z1, double& z2) {
  const double y = c.b0 * x + z1;
  z1 = c.b1 * x - c.a1 * y + z2;
  z2 = c.b2 * x - c.a2 * y;
  return y;
}

class Filter {
public:
  // A filter of type None named "default" that owns three new empty curves
  // (0 frequency in Hz, 1 bandwidth in percent, 2 gain in dB).
  Filter();
  // A playback copy: the source's name, step, sample rate and type, and the
  // source's three curves, which the copy reads but never frees. Everything
  // else starts as in a new filter. The source must outlive the copy.
  static std::unique_ptr<Filter> createCopy(const Filter& source);
  virtual ~Filter();

  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  // True for a filter made by the constructor, false for a copy.
  bool ownsCurves() const { return m_ownedCurves[0] != nullptr; }
  // Curve 0..2; throws std::out_of_range naming the index.
  Curve& curve(int index);
  const Curve& curve(int index) const;
  // The curve object behind index 0..2, shared by an original and its
  // copies; nullptr when absent. Reading it moves only the curve's own
  // evaluation cursors, never this filter's state.
  Curve* sharedCurve(int index) const { return m_curves.at(static_cast<std::size_t>(index)); }

  const std::string& name() const { return m_name; }
  void setName(const std::string& name) { m_name = name; }
  // Red in the low byte, then green, then blue; negative: a system colour.
  std::int32_t color() const { return m_color; }
  void setColor(std::int32_t color) { m_color = color; }

  FilterType type() const { return m_filterType; }
  // Also sets paramCount. Throws std::out_of_range for a value without an
  // entry in FilterTypes.
  void setFilterType(FilterType type);
  int paramCount() const { return m_paramCount; }

  float sampleRate() const { return m_sampleRate; }
  void setSampleRate(float sampleRate);
  double step() const { return m_step; }
  void setStep(double step);
  int blockLen() const { return m_blockLen; }
  // Document seconds per second from the next block on: each block still
  // spans blockLen samples but moves the time on by Rate * step (0 holds the
  // parameters where they are). 1 unless set.
  void setTimeRate(double rate) { m_timeRate = rate; }
  double timeRate() const { return m_timeRate; }

  // Start time of the current coefficient block and the index of the next
  // sample inside it.
  double time() const { return m_time; }
  int counter() const { return m_counter; }
  // m_counter / m_sampleRate + m_time: the time of the next sample.
  double currentTime() const;

  // The maker of this filter's type (FilterTypes) for the parameter values
  // P (frequency Hz, bandwidth %, gain dB; amplitude filter: P[0] in dB) at
  // this filter's rate. The amplitude filter writes Dest.b0 only and leaves
  // the rest as it was.
  void calcCoefs(const FilterParams& p, CoefSet& dest) const;

  // One sample through the section (transposed direct form II) with the
  // current coefficients.
  double process(double x) { return biquadStep(m_coefs, x, m_z1, m_z2); }

  // Every type but the amplitude, through evaluation cursor Cursor of the
  // curves.
  CoefSet coefsAt(int cursor, double time);
  CoefSet targetCoefsAt(int cursor, double time);
  // Once after every sample: the next interpolation step, and at the end of
  // a block the coefficients of the next one.
  void advance(int cursor) {
    if (++m_counter < m_blockLen) {
      m_coefs += m_deltaCoefs;
      return;
    }
    startNextBlock(cursor);
  }
  // Repositions the filter to time T; resets the cursor of the curves read.
  // The section's state is kept.
  void seek(double t, int cursor);

  // The amplitude filter's counterparts, on coefficient 0 and curve 0 only.
  double gainAt(int cursor, double time);
  double targetGainAt(int cursor, double time);
  void advanceGain(int cursor) {
    if (++m_counter < m_blockLen) {
      m_coefs.b0 += m_deltaCoefs.b0;
      return;
    }
    startNextGainBlock(cursor);
  }
  void seekGain(double t, int cursor);

  // Runs of samples inside a block, for the render loop. freeRun is the
  // number of samples that can still be taken before an Advance reaches a
  // block end (0 when the next one does); a run never exceeds it, so no
  // curve is read inside one.
  int freeRun() const;
  // Process and Advance for each of Count samples of XA through A and of XB
  // through B, in place. The two sections run side by side so that their
  // independent sample paths overlap in the processor.
  static void processRun(Filter& a, double* xa, Filter& b, double* xb, int count);
  // Process and Advance for each of Count samples through A and then B (two
  // consecutive sections of one chain). Each section's recurrence waits on
  // its own previous sample; taking the two in one sample loop lets those
  // waits overlap, and leaves room in the loop for whatever produces the
  // input (In(I) gives sample I) and takes the output (Out(I, Y)). In and
  // Out are copied into the loop and copied back after it, so that their
  // state can live in registers.
  template <class Source, class Sink>
  static void processPairRun(Filter& a, Filter& b, int count, Source& in, Sink& out);
  // The same for this section alone.
  template <class Source, class Sink> void processSingleRun(int count, Source& in, Sink& out);
  // Both in place on the samples X.
  static void processPairRun(Filter& a, Filter& b, double* x, int count);
  void processSingleRun(double* x, int count);
  // Every increment is exactly zero and no coefficient is -0.0, so moving
  // the coefficients by one increment would leave every bit as it is: runs
  // skip the interpolation.
  bool flat() const;

  // Everything a render reads or moves apart from the curves (settings,
  // coefficient sets, parameters, counters, times and the section state)
  // equals Other's bit for bit: reading the same curves, the two would
  // render the same input alike.
  bool sameRenderState(const Filter& other) const;
  // Takes Other's interpolation and section state; Other has the same
  // settings and curves.
  void takeRenderState(const Filter& other);
  // For a filter that takes over from Other (the same filter before an
  // edit): Other's place in its block, its section state, and its current
  // coefficients as the start of a glide to this filter's own values at
  // the block end, read through evaluation cursor Cursor.
  void glideFrom(const Filter& other, int cursor);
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
  // Count Advance steps without processing a sample.
  void advanceRun(int count);

  // Current coefficient 0..4 (amplitude filter: 0 is the current gain);
  // throws std::out_of_range naming the index.
  double coef(int index) const;
  // Coef(0) without the range check, for the render loop.
  double currentGain() const { return m_coefs.b0; }
  // Parameter 0..2 last read for a block end (amplitude filter after
  // seekGain: the amplitude in dB at the sought time); throws
  // std::out_of_range naming the index.
  double param(int index) const;
  // log10 of the squared magnitude of the response coefficients at
  // Frequency Hz (a tenth of the gain in dB); 0 where it is undefined.
  double response(double frequency) const;

  // The state of the section, for diagnosis and tests.
  double z1() const { return m_z1; }
  double z2() const { return m_z2; }

private:
  struct CopyTag {};
  Filter(CopyTag, const Filter& source);

  // Writes back what a run of Count samples kept in locals.
  void endRun(const CoefSet& coefs, double z1, double z2, int count) {
    m_coefs = coefs;
    m_z1 = z1;
    m_z2 = z2;
    m_counter += count;
  }
  template <bool FlatA, bool FlatB, class Source, class Sink>
  static void pairKernel(Filter& a, Filter& b, int count, Source& in, Sink& out);
  template <bool Flat, class Source, class Sink>
  void singleKernel(int count, Source& in, Sink& out);

  void startNextBlock(int cursor);
  void startNextGainBlock(int cursor);
  void updateBlockLen();
  double readValueAt(int index, int cursor, double time) const;
  // The values of parameters 0..paramCount-1 inside their curves' current
  // segments at Time, into Values.
  void readValuesInSegment(int cursor, double time, FilterParams& values) const;
  bool hasNodes(int index) const;

  // Hot fields first: Process and Advance touch only these.
  CoefSet m_coefs;
  CoefSet m_deltaCoefs;
  double m_z1 = 0.0;
  double m_z2 = 0.0;
  int m_counter = 0;
  int m_blockLen = 0;

  CoefSet m_targetCoefs;
  CoefSet m_responseCoefs;
  FilterParams m_params;
  std::array<double, 3> m_defaults{};
  double m_time = 0.0;
  double m_step = 0.01;
  double m_timeRate = 1.0;
  float m_sampleRate = 44100.0f;
  FilterType m_filterType = FilterType::None;
  int m_paramCount = 0;
  std::string m_name = "default";
  std::int32_t m_color = 0;

  // An original owns its curves; a copy leaves m_ownedCurves empty and only
  // points at its source's curves.
  std::array<std::unique_ptr<Curve>, 3> m_ownedCurves;
  std::array<Curve*, 3> m_curves{};
};

// Samples read from and written back to one buffer, for runs in place.
struct RunBuffer {
  double* x;
  double operator()(int i) const { return x[i]; }
  void operator()(int i, double y) const { x[i] = y; }
};

template <bool FlatA, bool FlatB, class Source, class Sink>
void Filter::pairKernel(Filter& a, Filter& b, int count, Source& in, Sink& out) {
  // The state lives in locals for the run and is written back once; a flat
  // section's coefficients stay.
  CoefSet ca = a.m_coefs, cb = b.m_coefs;
  const CoefSet da = a.m_deltaCoefs, db = b.m_deltaCoefs;
  double a1 = a.m_z1, a2 = a.m_z2, b1 = b.m_z1, b2 = b.m_z2;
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
  a.endRun(ca, a1, a2, count);
  b.endRun(cb, b1, b2, count);
}

template <bool Flat, class Source, class Sink>
void Filter::singleKernel(int count, Source& in, Sink& out) {
  CoefSet c = m_coefs;
  const CoefSet d = m_deltaCoefs;
  double z1 = m_z1, z2 = m_z2;
  Source src = in;
  Sink dst = out;
  for (int i = 0; i < count; ++i) {
    dst(i, biquadStep(c, src(i), z1, z2));
    if constexpr (!Flat)
      c += d;
  }
  in = src;
  out = dst;
  endRun(c, z1, z2, count);
}

template <class Source, class Sink>
void Filter::processPairRun(Filter& a, Filter& b, int count, Source& in, Sink& out) {
  const bool flatA = a.flat(), flatB = b.flat();
  if (flatA && flatB)
    pairKernel<true, true>(a, b, count, in, out);
  else if (flatA)
    pairKernel<true, false>(a, b, count, in, out);
  else if (flatB)
    pairKernel<false, true>(a, b, count, in, out);
  else
    pairKernel<false, false>(a, b, count, in, out);
}

template <class Source, class Sink>
void Filter::processSingleRun(int count, Source& in, Sink& out) {
  if (flat())
    singleKernel<true>(count, in, out);
  else
    singleKernel<false>(count, in, out);
}

} // namespace quellora
