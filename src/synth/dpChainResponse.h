#pragma once
// The magnitude response of a document's filters at one time, computed from
// the curves and the coefficient makers alone. It reads the curves through
// the window's evaluation cursor and changes no filter, so the response
// picture can be drawn while playback or an export renders from its own
// copies.

#include <vector>

#include "synth/dpCoefMakers.h"
#include "synth/dpFilter.h"

namespace quellora {

// The evaluation cursor of the curves that the window's side reads.
inline constexpr int WindowCursor = 0;

// Where a read starts: a fresh sweep of every curve (any time), or the
// cursor's present place, for a caller that reads times in increasing order
// (a long curve is then walked once rather than from its start each time;
// the values are the same).
enum class TdCursorStart { cs_Reset, cs_Continue };

// One section's coefficients at the time asked for.
struct TdSectionResponse {
  TCoefSet Coefs;
  float SampleRate = 44100.0f;

  // log10 of the squared magnitude at Frequency Hz.
  double At(double Frequency) const { return MagnitudeResponse(Coefs, Frequency, SampleRate); }
};

struct TdChainResponse {
  double Amplitude = 0.0;                 // the amplitude curve's value in dB
  std::vector<TdSectionResponse> Filters; // in list order

  // The sum over every filter of log10 of its squared magnitude at Frequency
  // Hz (a tenth of the chain's gain in dB, the amplitude aside), in list
  // order.
  double FiltersAt(double Frequency) const {
    double Sum = 0.0;
    for (const TdSectionResponse& F : Filters)
      Sum += F.At(Frequency);
    return Sum;
  }
};

// The level in dB that an amplitude curve value of AmplitudeDb gives: the
// renderer multiplies each sample by 10^(AmplitudeDb / 10), which is
// 20 · log10 of that factor, 2 · AmplitudeDb.
inline double AmplitudeLevelDb(double AmplitudeDb) {
  return 2.0 * AmplitudeDb;
}

// The level in dB of the whole chain at Frequency: every section's gain
// (10 · log10 |H|²) plus the amplitude's level.
inline double ChainLevelDb(const TdChainResponse& Response, double Frequency) {
  return 10.0 * Response.FiltersAt(Frequency) + AmplitudeLevelDb(Response.Amplitude);
}

// The coefficients of Filter (types 0..7) at Time: those of the block
// around Time, interpolated to Time's sample inside it exactly as the
// section moves them, from the curve values at the block's start and end.
// Equal to what a fresh copy of Filter reports after a seek to Time.
TCoefSet SectionCoefsAt(const TdFilter& Filter, double Time, int Cursor = WindowCursor,
                        TdCursorStart From = TdCursorStart::cs_Reset);

// The amplitude in dB at Time of an amplitude filter, interpolated between
// the ends of Time's block as the gain moves.
double AmplitudeAt(const TdFilter& AmpFilter, double Time, int Cursor = WindowCursor,
                   TdCursorStart From = TdCursorStart::cs_Reset);

// The response of every filter of Filters (any range of pointers or
// unique_ptrs to TdFilter) and the amplitude of AmpFilter at Time.
template <class FilterList>
TdChainResponse ChainResponseAt(const FilterList& Filters, const TdFilter& AmpFilter, double Time,
                                int Cursor = WindowCursor,
                                TdCursorStart From = TdCursorStart::cs_Reset) {
  TdChainResponse Result;
  for (const auto& Filter : Filters)
    Result.Filters.push_back({SectionCoefsAt(*Filter, Time, Cursor, From), Filter->SampleRate()});
  Result.Amplitude = AmplitudeAt(AmpFilter, Time, Cursor, From);
  return Result;
}

} // namespace quellora
