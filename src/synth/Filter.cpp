#include "synth/Filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "curve/Curve.h"
#include "curve/Rounding.h"

namespace quellora {

namespace {

constexpr double MaxBlockLen = 1048576.0;

[[noreturn]] void throwIndex(const char* what, int index) {
  throw std::out_of_range(std::string(what) + " index " + std::to_string(index) +
                          " is out of range");
}

// A sample count from X, rounded halves to even. naN gives 0, and values
// beyond 2^30 (no sensible step and rate come near) are clamped, so that the
// conversion is defined and a counter can count on from the result without
// overflow.
int roundedCount(double x) {
  constexpr double limit = 1073741824.0;
  if (std::isnan(x))
    return 0;
  const double r = roundHalfEven(x);
  if (r >= limit)
    return static_cast<int>(limit);
  if (r <= -limit)
    return -static_cast<int>(limit);
  return static_cast<int>(r);
}

// The poles of 1 + a1 z^-1 + a2 z^-2 lie strictly inside the unit circle
// exactly when a2 < 1 and |a1| < 1 + a2.
bool hasPoleOutsideUnitCircle(const CoefSet& c) {
  return c.a2 >= 1.0 || std::fabs(c.a1) >= 1.0 + c.a2;
}

} // namespace

BlockPosition blockPositionOf(double t, double step, float sampleRate) {
  double b = std::trunc(t / step) * step;
  // A time that is not a number has no block; it counts as 0 s, since the
  // curves cannot place it on a segment.
  if (std::isnan(b))
    b = 0.0;
  return {b, roundedCount((t - b) * sampleRate)};
}

Filter::Filter() {
  // A byte pattern no curve value is expected to have (about -1.17e-88): it
  // marks the parameters as not yet read, so the first coefsAt computes.
  std::memset(m_params.data(), 0xAD, sizeof(double) * m_params.size());
  for (int i = 0; i < 3; ++i) {
    m_ownedCurves[i] = std::make_unique<Curve>();
    m_curves[i] = m_ownedCurves[i].get();
  }
  updateBlockLen();
}

Filter::Filter(CopyTag, const Filter& source)
    : m_step(source.m_step), m_sampleRate(source.m_sampleRate), m_filterType(source.m_filterType),
      m_paramCount(source.m_paramCount), m_name(source.m_name), m_curves(source.m_curves) {
  std::memset(m_params.data(), 0xAD, sizeof(double) * m_params.size());
  updateBlockLen();
}

std::unique_ptr<Filter> Filter::createCopy(const Filter& source) {
  return std::unique_ptr<Filter>(new Filter(CopyTag{}, source));
}

Filter::~Filter() = default;

Curve& Filter::curve(int index) {
  if (index < 0 || index > 2 || m_curves[index] == nullptr)
    throwIndex("Curve", index);
  return *m_curves[index];
}

const Curve& Filter::curve(int index) const {
  if (index < 0 || index > 2 || m_curves[index] == nullptr)
    throwIndex("Curve", index);
  return *m_curves[index];
}

void Filter::setFilterType(FilterType type) {
  if (!isFilterType(type))
    throw std::out_of_range("Filter type " + std::to_string(static_cast<unsigned>(type)) +
                            " is out of range");
  m_filterType = type;
  m_paramCount = filterTypeInfo(type).paramCount;
}

void Filter::setSampleRate(float sampleRate) {
  m_sampleRate = sampleRate;
  updateBlockLen();
}

void Filter::setStep(double step) {
  m_step = step;
  updateBlockLen();
}

void Filter::updateBlockLen() {
  double x = m_sampleRate * m_step;
  if (!(x >= 0.0))
    x = 0.0;
  else if (x > MaxBlockLen)
    x = MaxBlockLen;
  m_blockLen = roundedCount(x);
}

double Filter::currentTime() const {
  return m_counter / static_cast<double>(m_sampleRate) + m_time;
}

void Filter::calcCoefs(const FilterParams& p, CoefSet& dest) const {
  if (m_filterType == FilterType::Amplitude)
    dest.b0 = decibelGain(p[0]);
  else
    dest = makeCoefs(m_filterType, p, m_sampleRate);
}

bool Filter::hasNodes(int index) const {
  return m_curves[index] != nullptr && m_curves[index]->count() >= 1;
}

// A parameter whose curve has no nodes reads as its default (0.0).
double Filter::readValueAt(int index, int cursor, double time) const {
  return hasNodes(index) ? m_curves[index]->valueAt(cursor, time) : m_defaults[index];
}

void Filter::readValuesInSegment(int cursor, double time, FilterParams& values) const {
  // A parameter whose curve has no nodes reads as its default; the others
  // are read together, which gives the values of one read at a time faster.
  Curve* read[Curve::MaxBatch];
  double readValues[Curve::MaxBatch];
  int count = 0;
  for (int i = 0; i < m_paramCount; ++i)
    if (hasNodes(i))
      read[count++] = m_curves[i];
  Curve::valuesInSegment(read, count, cursor, time, readValues);
  count = 0;
  for (int i = 0; i < m_paramCount; ++i)
    values[i] = hasNodes(i) ? readValues[count++] : m_defaults[i];
}

CoefSet Filter::coefsAt(int cursor, double time) {
  FilterParams values{};
  bool unchanged = m_paramCount != 0;
  for (int i = 0; i < m_paramCount; ++i) {
    values[i] = readValueAt(i, cursor, time);
    unchanged = unchanged && values[i] == m_params[i];
  }
  // Unchanged since the last block end: those coefficients are at hand.
  if (unchanged)
    return m_responseCoefs;
  CoefSet result;
  calcCoefs(values, result);
  return result;
}

CoefSet Filter::targetCoefsAt(int cursor, double time) {
  // Read without moving the cursor: a block end past the next node takes
  // that node's value, and the next block start, read with valueAt, lands on
  // the curve again.
  readValuesInSegment(cursor, time, m_params);
  calcCoefs(m_params, m_responseCoefs);
  return m_responseCoefs;
}

void Filter::startNextBlock(int cursor) {
  m_counter = 0;
  // A block of absurd coefficients (a gain of thousands of dB) can run the
  // state to infinity or naN; clear it here so the section recovers once the
  // coefficients are sane again.
  if (!std::isfinite(m_z1) || !std::isfinite(m_z2)) {
    m_z1 = 0.0;
    m_z2 = 0.0;
  }
  m_time += m_step * m_timeRate;
  m_coefs = coefsAt(cursor, m_time);
  // A block that starts with a pole on or outside the unit circle (0 Hz, for
  // one) would hold or grow whatever state it enters with, a DC level or a
  // ramp to the limit; it starts from rest instead.
  if (hasPoleOutsideUnitCircle(m_coefs)) {
    m_z1 = 0.0;
    m_z2 = 0.0;
  }
  m_targetCoefs = targetCoefsAt(cursor, m_time + m_step * m_timeRate);
  m_deltaCoefs = deltaCoefs(m_coefs, m_targetCoefs, m_blockLen);
}

void Filter::seek(double t, int cursor) {
  const BlockPosition position = blockPositionOf(t, m_step, m_sampleRate);
  const double b = position.start;
  m_counter = position.counter;
  m_time = b;
  for (int i = 0; i < m_paramCount; ++i)
    if (m_curves[i] != nullptr)
      m_curves[i]->resetCursor(cursor);
  m_coefs = coefsAt(cursor, b);
  m_targetCoefs = targetCoefsAt(cursor, b + m_step);
  m_deltaCoefs = deltaCoefs(m_coefs, m_targetCoefs, m_blockLen);
  // The response then describes the filter at T itself; m_coefs stays at the
  // block start, and a next block whose parameters equal this block's end
  // starts from these interpolated coefficients.
  if (hasNodes(0))
    m_responseCoefs = interpolateCoefs(m_coefs, m_deltaCoefs, m_counter);
}

double Filter::gainAt(int cursor, double time) {
  const double v = hasNodes(0) ? m_curves[0]->valueAt(cursor, time) : 0.0;
  return v == m_params[0] ? m_responseCoefs.b0 : decibelGain(v);
}

double Filter::targetGainAt(int cursor, double time) {
  m_params[0] = hasNodes(0) ? m_curves[0]->valueInSegment(cursor, time) : 0.0;
  m_responseCoefs.b0 = decibelGain(m_params[0]);
  return m_responseCoefs.b0;
}

void Filter::startNextGainBlock(int cursor) {
  m_counter = 0;
  m_time += m_step * m_timeRate;
  m_coefs.b0 = gainAt(cursor, m_time);
  m_targetCoefs.b0 = targetGainAt(cursor, m_time + m_step * m_timeRate);
  m_deltaCoefs.b0 = (m_targetCoefs.b0 - m_coefs.b0) / m_blockLen;
}

void Filter::seekGain(double t, int cursor) {
  const BlockPosition position = blockPositionOf(t, m_step, m_sampleRate);
  const double b = position.start;
  m_counter = position.counter;
  m_time = b;
  if (m_curves[0] != nullptr)
    m_curves[0]->resetCursor(cursor);
  m_coefs.b0 = gainAt(cursor, b);
  m_targetCoefs.b0 = targetGainAt(cursor, b + m_step);
  m_deltaCoefs.b0 = (m_targetCoefs.b0 - m_coefs.b0) / m_blockLen;
  // The amplitude in dB at T, interpolated between the block's ends, for
  // the response view.
  if (hasNodes(0)) {
    const double v = m_curves[0]->valueInSegment(cursor, b);
    const double r = (t - b) / m_step;
    m_params[0] = (1.0 - r) * v + r * m_params[0];
  }
}

int Filter::freeRun() const {
  const long long free = static_cast<long long>(m_blockLen) - 1 - m_counter;
  return free > 0 ? static_cast<int>(std::min<long long>(free, 1 << 30)) : 0;
}

void Filter::processRun(Filter& a, double* xa, Filter& b, double* xb, int count) {
  // The state lives in locals for the run and is written back once.
  CoefSet ca = a.m_coefs, cb = b.m_coefs;
  const CoefSet da = a.m_deltaCoefs, db = b.m_deltaCoefs;
  double a1 = a.m_z1, a2 = a.m_z2, b1 = b.m_z1, b2 = b.m_z2;
  for (int i = 0; i < count; ++i) {
    xa[i] = biquadStep(ca, xa[i], a1, a2);
    xb[i] = biquadStep(cb, xb[i], b1, b2);
    ca += da;
    cb += db;
  }
  a.endRun(ca, a1, a2, count);
  b.endRun(cb, b1, b2, count);
}

namespace {

bool negativeZero(double x) {
  return x == 0.0 && std::signbit(x);
}

// Equal bit for bit (so -0.0 differs from 0.0 and a naN can equal itself).
template <class T> bool sameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

} // namespace

bool Filter::flat() const {
  const CoefSet& d = m_deltaCoefs;
  const CoefSet& c = m_coefs;
  return d.b0 == 0.0 && d.b1 == 0.0 && d.b2 == 0.0 && d.a1 == 0.0 && d.a2 == 0.0 &&
         !negativeZero(c.b0) && !negativeZero(c.b1) && !negativeZero(c.b2) && !negativeZero(c.a1) &&
         !negativeZero(c.a2);
}

void Filter::processPairRun(Filter& a, Filter& b, double* x, int count) {
  RunBuffer buffer{x};
  processPairRun(a, b, count, buffer, buffer);
}

void Filter::processSingleRun(double* x, int count) {
  RunBuffer buffer{x};
  processSingleRun(count, buffer, buffer);
}

bool Filter::sameRenderState(const Filter& other) const {
  return sameBits(m_coefs, other.m_coefs) && sameBits(m_deltaCoefs, other.m_deltaCoefs) &&
         sameBits(m_z1, other.m_z1) && sameBits(m_z2, other.m_z2) && m_counter == other.m_counter &&
         m_blockLen == other.m_blockLen && sameBits(m_targetCoefs, other.m_targetCoefs) &&
         sameBits(m_responseCoefs, other.m_responseCoefs) && sameBits(m_params, other.m_params) &&
         sameBits(m_defaults, other.m_defaults) && sameBits(m_time, other.m_time) &&
         sameBits(m_step, other.m_step) && sameBits(m_sampleRate, other.m_sampleRate) &&
         m_filterType == other.m_filterType && m_paramCount == other.m_paramCount;
}

void Filter::takeRenderState(const Filter& other) {
  m_coefs = other.m_coefs;
  m_deltaCoefs = other.m_deltaCoefs;
  m_z1 = other.m_z1;
  m_z2 = other.m_z2;
  m_counter = other.m_counter;
  m_targetCoefs = other.m_targetCoefs;
  m_responseCoefs = other.m_responseCoefs;
  m_params = other.m_params;
  m_time = other.m_time;
}

void Filter::glideFrom(const Filter& other, int cursor) {
  // On Other's block grid (a seek to its time could round into the block
  // before), with its section state and its coefficients as they stand.
  m_time = other.m_time;
  m_counter = other.m_counter;
  m_timeRate = other.m_timeRate;
  m_z1 = other.m_z1;
  m_z2 = other.m_z2;
  const double end = m_time + m_step * m_timeRate;
  const int left = std::max(m_blockLen - m_counter, 1);
  if (m_filterType == FilterType::Amplitude) {
    if (m_curves[0] != nullptr)
      m_curves[0]->resetCursor(cursor);
    gainAt(cursor, m_time);
    m_targetCoefs.b0 = targetGainAt(cursor, end);
    m_coefs.b0 = other.m_coefs.b0;
    m_deltaCoefs.b0 = (m_targetCoefs.b0 - m_coefs.b0) / left;
    return;
  }
  for (int i = 0; i < m_paramCount; ++i)
    if (m_curves[i] != nullptr)
      m_curves[i]->resetCursor(cursor);
  coefsAt(cursor, m_time);
  m_targetCoefs = targetCoefsAt(cursor, end);
  m_coefs = other.m_coefs;
  m_deltaCoefs = deltaCoefs(m_coefs, m_targetCoefs, left);
}

void Filter::gainRun(double* g, int count) {
  double gain = m_coefs.b0;
  const double delta = m_deltaCoefs.b0;
  for (int i = 0; i < count; ++i) {
    g[i] = gain;
    gain += delta;
  }
  m_coefs.b0 = gain;
  m_counter += count;
}

void Filter::advanceRun(int count) {
  if (flat()) {
    m_counter += count;
    return;
  }
  CoefSet c = m_coefs;
  const CoefSet d = m_deltaCoefs;
  for (int i = 0; i < count; ++i)
    c += d;
  m_coefs = c;
  m_counter += count;
}

double Filter::coef(int index) const {
  if (index < 0 || index >= CoefSet::Size)
    throwIndex("Coefficient", index);
  return m_coefs[index];
}

double Filter::param(int index) const {
  if (index < 0 || index > 2)
    throwIndex("Parameter", index);
  return m_params[index];
}

double Filter::response(double frequency) const {
  return magnitudeResponse(m_responseCoefs, frequency, m_sampleRate);
}

} // namespace quellora
