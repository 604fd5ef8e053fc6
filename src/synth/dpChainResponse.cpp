/*
 * Recomputes from the curves what a filter's coefficients or amplitude are at a given time,
 * leaving the filter's own block state untouched. Both entry points find the block around that
 * time, optionally rewind the cursor, read the curves at the block's two ends and interpolate. The
 * block start must be read first, because the cursor it positions decides the segment used for the
 * end.
 */
#include "synth/dpChainResponse.h"

#include "curve/Curve.h"

namespace quellora {

namespace {

Curve* CurveWithNodes(const TdFilter& Filter, int Index) {
  Curve* curve = Filter.SharedCurve(Index);
  return curve != nullptr && curve->count() >= 1 ? curve : nullptr;
}

// A curve without nodes reads as 0.
double ValueAt(Curve* curve, int Cursor, double Time) {
  return curve != nullptr ? curve->valueAt(Cursor, Time) : 0.0;
}

double ValueInSegment(Curve* curve, int Cursor, double Time) {
  return curve != nullptr ? curve->valueInSegment(Cursor, Time) : 0.0;
}

void ResetCursor(const TdFilter& Filter, int Index, int Cursor, TdCursorStart From) {
  if (From == TdCursorStart::cs_Continue)
    return;
  if (Curve* curve = Filter.SharedCurve(Index))
    curve->resetCursor(Cursor);
}

} // namespace

TCoefSet SectionCoefsAt(const TdFilter& Filter, double Time, int Cursor, TdCursorStart From) {
  const TdBlockPosition Block = BlockPositionOf(Time, Filter.Step(), Filter.SampleRate());
  const int Count = Filter.ParamCount();
  for (int I = 0; I < Count; ++I)
    ResetCursor(Filter, I, Cursor, From);
  // The block's start is read first, moving the cursor onto its segment;
  // its end is then read on that segment, as a block of the section does.
  TFilterParams Start{}, End{};
  for (int I = 0; I < Count; ++I)
    Start[I] = ValueAt(CurveWithNodes(Filter, I), Cursor, Block.Start);
  for (int I = 0; I < Count; ++I)
    End[I] = ValueInSegment(CurveWithNodes(Filter, I), Cursor, Block.Start + Filter.Step());
  const TCoefSet StartCoefs = MakeCoefs(Filter.Type(), Start, Filter.SampleRate());
  const TCoefSet EndCoefs = MakeCoefs(Filter.Type(), End, Filter.SampleRate());
  // Without frequency nodes the block-end set is returned uninterpolated, as TdFilter::Seek leaves
  // its response coefficients in that case.
  if (CurveWithNodes(Filter, 0) == nullptr)
    return EndCoefs;
  // With a block of 100 samples and Counter 25, each coefficient is its start value plus a quarter
  // of the difference.
  return InterpolateCoefs(StartCoefs, DeltaCoefs(StartCoefs, EndCoefs, Filter.BlockLen()),
                          Block.Counter);
}

double AmplitudeAt(const TdFilter& AmpFilter, double Time, int Cursor, TdCursorStart From) {
  const TdBlockPosition Block = BlockPositionOf(Time, AmpFilter.Step(), AmpFilter.SampleRate());
  ResetCursor(AmpFilter, 0, Cursor, From);
  Curve* curve = CurveWithNodes(AmpFilter, 0);
  if (curve == nullptr)
    return 0.0;
  // The result is dropped: this call only moves the cursor onto the segment that both reads below
  // use.
  curve->valueAt(Cursor, Block.Start);
  const double End = curve->valueInSegment(Cursor, Block.Start + AmpFilter.Step());
  const double Start = curve->valueInSegment(Cursor, Block.Start);
  // With Step 0.5 and Time 1.125, the block starts at 1.0 and R is 0.25.
  const double R = (Time - Block.Start) / AmpFilter.Step();
  return (1.0 - R) * Start + R * End;
}

} // namespace quellora
