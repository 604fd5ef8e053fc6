// SPDX-License-Identifier: MIT
#pragma once
// The magnitude response of a document's filters at one time, computed from
// the curves and the coefficient makers alone. It reads the curves through
// readers of its own and changes no filter, so the response picture can be
// drawn while playback or an export renders from its own plans.

#include <array>
#include <vector>

#include "curve/CurveReader.h"
#include "synth/CoefMakers.h"
#include "synth/Filter.h"

namespace quellora {

// Where a read starts: a fresh sweep of every curve (any time), or the
// readers' present place, for a caller that reads times in increasing order
// (a long curve is then walked once rather than from its start each time;
// the values are the same).
enum class CursorStart { Reset, Continue };

// The readers of one filter's three curves.
using FilterReaders = std::array<CurveReader, 3>;

// The readers of a whole chain, for a sweep of reads in increasing time;
// one per thread.
struct ChainReaders {
  std::vector<FilterReaders> filters;
  FilterReaders amplitude;
};

// One section's coefficients at the time asked for.
struct SectionResponse {
  CoefSet coefs;
  float sampleRate = 44100.0f;

  // log10 of the squared magnitude at Frequency Hz.
  double at(double frequency) const { return magnitudeResponse(coefs, frequency, sampleRate); }
};

struct ChainResponse {
  double amplitude = 0.0;               // the amplitude curve's value in dB
  std::vector<SectionResponse> filters; // in list order

  // The sum over every filter of log10 of its squared magnitude at Frequency
  // Hz (a tenth of the chain's gain in dB, the amplitude aside), in list
  // order.
  double filtersAt(double frequency) const {
    double sum = 0.0;
    for (const SectionResponse& f : filters)
      sum += f.at(frequency);
    return sum;
  }
};

// The level in dB that an amplitude curve value of amplitudeDb gives: the
// renderer multiplies each sample by 10^(amplitudeDb / 10), which is
// 20 · log10 of that factor, 2 · amplitudeDb.
inline double amplitudeLevelDb(double amplitudeDb) {
  return 2.0 * amplitudeDb;
}

// The level in dB of the whole chain at Frequency: every section's gain
// (10 · log10 |H|²) plus the amplitude's level.
inline double chainLevelDb(const ChainResponse& response, double frequency) {
  return 10.0 * response.filtersAt(frequency) + amplitudeLevelDb(response.amplitude);
}

// The coefficients of Filter (any type but the amplitude) at Time: those
// of the block around Time, interpolated to Time's sample inside it exactly
// as the section moves them, from the curve values at the block's start
// and end.
// Equal to what a fresh plan of Filter reports after a seek to Time.
CoefSet sectionCoefsAt(const Filter& filter, double time, FilterReaders& readers,
                       CursorStart from = CursorStart::Reset);
CoefSet sectionCoefsAt(const Filter& filter, double time);

// The amplitude in dB at Time of an amplitude filter, interpolated between
// the ends of Time's block as the gain moves.
double amplitudeAt(const Filter& ampFilter, double time, FilterReaders& readers,
                   CursorStart from = CursorStart::Reset);
double amplitudeAt(const Filter& ampFilter, double time);

// The response of every filter of Filters (any range of pointers or
// unique_ptrs to Filter) and the amplitude of ampFilter at Time, through
// Readers (one set per filter, added as needed).
template <class FilterList>
ChainResponse chainResponseAt(const FilterList& filters, const Filter& ampFilter, double time,
                              ChainReaders& readers, CursorStart from = CursorStart::Reset) {
  ChainResponse result;
  std::size_t j = 0;
  for (const auto& filter : filters) {
    if (readers.filters.size() <= j)
      readers.filters.emplace_back();
    result.filters.push_back(
        {sectionCoefsAt(*filter, time, readers.filters[j++], from), filter->sampleRate()});
  }
  result.amplitude = amplitudeAt(ampFilter, time, readers.amplitude, from);
  return result;
}

// The same from fresh readers.
template <class FilterList>
ChainResponse chainResponseAt(const FilterList& filters, const Filter& ampFilter, double time) {
  ChainReaders readers;
  return chainResponseAt(filters, ampFilter, time, readers);
}

} // namespace quellora
