// SPDX-License-Identifier: MIT
#include "synth/FilterPlan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "curve/Curve.h"

namespace quellora {

namespace {

[[noreturn]] void throwIndex(const char* what, int index) {
  throw std::out_of_range(std::string(what) + " index " + std::to_string(index) +
                          " is out of range");
}

// The poles of 1 + a1 z^-1 + a2 z^-2 lie strictly inside the unit circle
// exactly when a2 < 1 and |a1| < 1 + a2.
bool hasPoleOutsideUnitCircle(const CoefSet& c) {
  return c.a2 >= 1.0 || std::fabs(c.a1) >= 1.0 + c.a2;
}

bool negativeZero(double x) {
  return x == 0.0 && std::signbit(x);
}

PlanCurves nodeListsOf(const Filter& filter) {
  PlanCurves curves{};
  for (int i = 0; i < 3; ++i)
    if (const Curve* curve = filter.sharedCurve(i))
      curves[i] = &curve->nodeList();
  return curves;
}

} // namespace

FilterPlan::FilterPlan(const Filter& filter)
    : FilterPlan(filter.type(), filter.step(), filter.sampleRate(), nodeListsOf(filter)) {}

FilterPlan::FilterPlan(FilterType type, double step, float sampleRate, const PlanCurves& curves)
    : m_step(step), m_sampleRate(sampleRate), m_filterType(type),
      m_paramCount(filterTypeInfo(type).paramCount), m_curves(curves) {
  // A byte pattern no curve value is expected to have (about -1.17e-88): it
  // marks the parameters as not yet read, so the first coefsAt computes.
  std::memset(m_params.data(), 0xAD, sizeof(double) * m_params.size());
  m_blockLen = blockLenOf(m_step, m_sampleRate);
}

void FilterPlan::setSampleRate(float sampleRate) {
  m_sampleRate = sampleRate;
  m_blockLen = blockLenOf(m_step, m_sampleRate);
}

double FilterPlan::currentTime() const {
  return m_counter / static_cast<double>(m_sampleRate) + m_time;
}

void FilterPlan::calcCoefs(const FilterParams& p, CoefSet& dest) const {
  calcFilterCoefs(m_filterType, m_sampleRate, p, dest);
}

bool FilterPlan::hasNodes(int index) const {
  return m_curves[index] != nullptr && !m_curves[index]->empty();
}

// A parameter whose curve has no nodes reads as 0.
double FilterPlan::readValueAt(int index, double time) {
  return hasNodes(index) ? m_readers[index].valueAt(nodesOf(index), time) : 0.0;
}

void FilterPlan::readValuesInSegment(double time, FilterParams& values) {
  // A parameter whose curve has no nodes reads as 0; the others are read
  // together, which gives the values of one read at a time faster.
  CurveRead read[CurveReader::MaxBatch];
  double readValues[CurveReader::MaxBatch];
  int count = 0;
  for (int i = 0; i < m_paramCount; ++i)
    if (hasNodes(i))
      read[count++] = {&m_readers[i], nodesOf(i)};
  CurveReader::valuesInSegment(read, count, time, readValues);
  count = 0;
  for (int i = 0; i < m_paramCount; ++i)
    values[i] = hasNodes(i) ? readValues[count++] : 0.0;
}

void FilterPlan::resetReaders() {
  for (int i = 0; i < 3; ++i)
    if (m_curves[i] != nullptr)
      m_readers[i].reset(nodesOf(i));
}

CoefSet FilterPlan::coefsAt(double time) {
  FilterParams values{};
  bool unchanged = m_paramCount != 0;
  for (int i = 0; i < m_paramCount; ++i) {
    values[i] = readValueAt(i, time);
    unchanged = unchanged && values[i] == m_params[i];
  }
  // Unchanged since the last block end: those coefficients are at hand.
  if (unchanged)
    return m_responseCoefs;
  CoefSet result;
  calcCoefs(values, result);
  return result;
}

CoefSet FilterPlan::targetCoefsAt(double time) {
  // Read without moving the readers: a block end past the next node takes
  // that node's value, and the next block start, read with valueAt, lands
  // on the curve again.
  readValuesInSegment(time, m_params);
  calcCoefs(m_params, m_responseCoefs);
  return m_responseCoefs;
}

void FilterPlan::enterBlock(SectionState& s) const {
  // A block of absurd coefficients (a gain of thousands of dB) can run the
  // state to infinity or naN; it is cleared here so the section recovers
  // once the coefficients are sane again. A block that starts with a pole
  // on or outside the unit circle (0 Hz, for one) would hold or grow
  // whatever state it enters with, a DC level or a ramp to the limit; it
  // starts from rest instead.
  if (!std::isfinite(s.z1) || !std::isfinite(s.z2) || hasPoleOutsideUnitCircle(m_coefs))
    s = {};
}

void FilterPlan::startNextBlock(SectionState& s, SectionState* other) {
  m_counter = 0;
  m_time += blockSpan();
  m_coefs = coefsAt(m_time);
  enterBlock(s);
  if (other != nullptr)
    enterBlock(*other);
  m_targetCoefs = targetCoefsAt(m_time + blockSpan());
  m_deltaCoefs = deltaCoefs(m_coefs, m_targetCoefs, m_blockLen);
}

void FilterPlan::takeBlockOf(const FilterPlan& leader, SectionState& s, SectionState* other) {
  *this = leader;
  enterBlock(s);
  if (other != nullptr)
    enterBlock(*other);
}

bool FilterPlan::samePlace(const FilterPlan& other) const {
  const auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  return m_curves == other.m_curves && m_filterType == other.m_filterType &&
         m_paramCount == other.m_paramCount && m_blockLen == other.m_blockLen &&
         m_counter == other.m_counter && same(m_step, other.m_step) &&
         same(m_sampleRate, other.m_sampleRate) && same(m_timeRate, other.m_timeRate) &&
         same(m_time, other.m_time) && same(m_coefs, other.m_coefs) &&
         same(m_deltaCoefs, other.m_deltaCoefs) && same(m_targetCoefs, other.m_targetCoefs) &&
         same(m_responseCoefs, other.m_responseCoefs) && same(m_params, other.m_params);
}

void FilterPlan::seek(double t) {
  const BlockPosition position = blockPositionOf(t, m_step, m_sampleRate);
  const double b = position.start;
  m_counter = position.counter;
  m_time = b;
  for (int i = 0; i < m_paramCount; ++i)
    if (m_curves[i] != nullptr)
      m_readers[i].reset(nodesOf(i));
  m_coefs = coefsAt(b);
  m_targetCoefs = targetCoefsAt(b + blockSpan());
  m_deltaCoefs = deltaCoefs(m_coefs, m_targetCoefs, m_blockLen);
  // The response then describes the filter at T itself; m_coefs stays at the
  // block start, and a next block whose parameters equal this block's end
  // starts from these interpolated coefficients.
  if (hasNodes(0))
    m_responseCoefs = interpolateCoefs(m_coefs, m_deltaCoefs, m_counter);
}

bool FilterPlan::takePosition(const FilterPlan& other) {
  if (other.m_filterType != m_filterType || other.m_step != m_step ||
      other.m_sampleRate != m_sampleRate)
    return false;
  m_coefs = other.m_coefs;
  m_deltaCoefs = other.m_deltaCoefs;
  m_counter = other.m_counter;
  m_targetCoefs = other.m_targetCoefs;
  m_responseCoefs = other.m_responseCoefs;
  m_params = other.m_params;
  m_time = other.m_time;
  m_timeRate = other.m_timeRate;
  // A reader of the very node list the other plan reads goes on where that
  // one stands; one of a changed list starts over.
  for (int i = 0; i < 3; ++i)
    if (m_curves[i] != nullptr && m_curves[i] == other.m_curves[i])
      m_readers[i] = other.m_readers[i];
    else if (m_curves[i] != nullptr)
      m_readers[i].reset(nodesOf(i));
  return true;
}

void FilterPlan::placeOnGridOf(const FilterPlan& other) {
  m_time = other.m_time;
  m_counter = other.m_counter;
  m_timeRate = other.m_timeRate;
  const double end = m_time + blockSpan();
  const int left = std::max(m_blockLen - m_counter, 1);
  resetReaders();
  if (m_filterType == FilterType::Amplitude) {
    m_coefs.b0 = gainAt(m_time);
    m_targetCoefs.b0 = targetGainAt(end);
    m_deltaCoefs.b0 = (m_targetCoefs.b0 - m_coefs.b0) / left;
    return;
  }
  m_coefs = coefsAt(m_time);
  m_targetCoefs = targetCoefsAt(end);
  m_deltaCoefs = deltaCoefs(m_coefs, m_targetCoefs, left);
}

void FilterPlan::glideFrom(const FilterPlan& other) {
  placeOnGridOf(other);
  const int left = std::max(m_blockLen - m_counter, 1);
  if (m_filterType == FilterType::Amplitude) {
    m_coefs.b0 = other.m_coefs.b0;
    m_deltaCoefs.b0 = (m_targetCoefs.b0 - m_coefs.b0) / left;
    return;
  }
  m_coefs = other.m_coefs;
  m_deltaCoefs = deltaCoefs(m_coefs, m_targetCoefs, left);
}

double FilterPlan::gainAt(double time) {
  const double v = hasNodes(0) ? m_readers[0].valueAt(nodesOf(0), time) : 0.0;
  return v == m_params[0] ? m_responseCoefs.b0 : decibelGain(v);
}

double FilterPlan::targetGainAt(double time) {
  m_params[0] = hasNodes(0) ? m_readers[0].valueInSegment(nodesOf(0), time) : 0.0;
  m_responseCoefs.b0 = decibelGain(m_params[0]);
  return m_responseCoefs.b0;
}

void FilterPlan::startNextGainBlock() {
  m_counter = 0;
  m_time += blockSpan();
  m_coefs.b0 = gainAt(m_time);
  m_targetCoefs.b0 = targetGainAt(m_time + blockSpan());
  m_deltaCoefs.b0 = (m_targetCoefs.b0 - m_coefs.b0) / m_blockLen;
}

void FilterPlan::seekGain(double t) {
  const BlockPosition position = blockPositionOf(t, m_step, m_sampleRate);
  const double b = position.start;
  m_counter = position.counter;
  m_time = b;
  if (m_curves[0] != nullptr)
    m_readers[0].reset(nodesOf(0));
  m_coefs.b0 = gainAt(b);
  m_targetCoefs.b0 = targetGainAt(b + blockSpan());
  m_deltaCoefs.b0 = (m_targetCoefs.b0 - m_coefs.b0) / m_blockLen;
  // The amplitude in dB at T, interpolated between the block's ends, for
  // the response view.
  if (hasNodes(0)) {
    const double v = m_readers[0].valueInSegment(nodesOf(0), b);
    const double r = (t - b) / m_step;
    m_params[0] = (1.0 - r) * v + r * m_params[0];
  }
}

int FilterPlan::freeRun() const {
  const long long free = static_cast<long long>(m_blockLen) - 1 - m_counter;
  return free > 0 ? static_cast<int>(std::min<long long>(free, 1 << 30)) : 0;
}

void FilterPlan::processStereoRun(SectionState& l, double* xl, SectionState& r, double* xr,
                                  int count) {
  // The state lives in locals for the run and is written back once.
  CoefSet c = m_coefs;
  const CoefSet d = m_deltaCoefs;
  double l1 = l.z1, l2 = l.z2, r1 = r.z1, r2 = r.z2;
  for (int i = 0; i < count; ++i) {
    xl[i] = biquadStep(c, xl[i], l1, l2);
    xr[i] = biquadStep(c, xr[i], r1, r2);
    c += d;
  }
  l = {l1, l2};
  r = {r1, r2};
  endRun(c, count);
}

bool FilterPlan::flat() const {
  const CoefSet& d = m_deltaCoefs;
  const CoefSet& c = m_coefs;
  return d.b0 == 0.0 && d.b1 == 0.0 && d.b2 == 0.0 && d.a1 == 0.0 && d.a2 == 0.0 &&
         !negativeZero(c.b0) && !negativeZero(c.b1) && !negativeZero(c.b2) && !negativeZero(c.a1) &&
         !negativeZero(c.a2);
}

void FilterPlan::toLane(LaneSection& section, int lane, const SectionState& state) const {
  const CoefSet& c = m_coefs;
  const CoefSet& d = m_deltaCoefs;
  const double coefs[CoefSet::Size] = {c.b0, c.b1, c.b2, c.a1, c.a2};
  const double deltas[CoefSet::Size] = {d.b0, d.b1, d.b2, d.a1, d.a2};
  for (int k = 0; k < CoefSet::Size; ++k) {
    section.coefs[k][lane] = coefs[k];
    section.deltas[k][lane] = deltas[k];
  }
  section.z1[lane] = state.z1;
  section.z2[lane] = state.z2;
}

void FilterPlan::fromLane(const LaneSection& section, int lane, SectionState& state, bool moved,
                          int count) {
  state = {section.z1[lane], section.z2[lane]};
  if (moved)
    endRun({section.coefs[0][lane], section.coefs[1][lane], section.coefs[2][lane],
            section.coefs[3][lane], section.coefs[4][lane]},
           count);
}

void FilterPlan::processPairRun(FilterPlan& a, SectionState& sa, FilterPlan& b, SectionState& sb,
                                double* x, int count) {
  RunBuffer buffer{x};
  processPairRun(a, sa, b, sb, count, buffer, buffer);
}

void FilterPlan::processSingleRun(SectionState& s, double* x, int count) {
  RunBuffer buffer{x};
  processSingleRun(s, count, buffer, buffer);
}

void FilterPlan::gainRun(double* g, int count) {
  double gain = m_coefs.b0;
  const double delta = m_deltaCoefs.b0;
  for (int i = 0; i < count; ++i) {
    g[i] = gain;
    gain += delta;
  }
  m_coefs.b0 = gain;
  m_counter += count;
}

void FilterPlan::advanceRun(int count) {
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

double FilterPlan::coef(int index) const {
  if (index < 0 || index >= CoefSet::Size)
    throwIndex("Coefficient", index);
  return m_coefs[index];
}

double FilterPlan::param(int index) const {
  if (index < 0 || index > 2)
    throwIndex("Parameter", index);
  return m_params[index];
}

double FilterPlan::response(double frequency) const {
  return magnitudeResponse(m_responseCoefs, frequency, m_sampleRate);
}

} // namespace quellora
