#include "synth/ChainResponse.h"

#include "curve/Curve.h"

namespace quellora {

namespace {

Curve* curveWithNodes(const Filter& filter, int index) {
  Curve* curve = filter.sharedCurve(index);
  return curve != nullptr && curve->count() >= 1 ? curve : nullptr;
}

// A curve without nodes reads as 0.
double valueAt(Curve* curve, int cursor, double time) {
  return curve != nullptr ? curve->valueAt(cursor, time) : 0.0;
}

double valueInSegment(Curve* curve, int cursor, double time) {
  return curve != nullptr ? curve->valueInSegment(cursor, time) : 0.0;
}

void resetCursor(const Filter& filter, int index, int cursor, CursorStart from) {
  if (from == CursorStart::Continue)
    return;
  if (Curve* curve = filter.sharedCurve(index))
    curve->resetCursor(cursor);
}

} // namespace

CoefSet sectionCoefsAt(const Filter& filter, double time, int cursor, CursorStart from) {
  const BlockPosition block = blockPositionOf(time, filter.step(), filter.sampleRate());
  const int count = filter.paramCount();
  for (int i = 0; i < count; ++i)
    resetCursor(filter, i, cursor, from);
  // The block's start is read first, moving the cursor onto its segment;
  // its end is then read on that segment, as a block of the section does.
  FilterParams start{}, end{};
  for (int i = 0; i < count; ++i)
    start[i] = valueAt(curveWithNodes(filter, i), cursor, block.start);
  for (int i = 0; i < count; ++i)
    end[i] = valueInSegment(curveWithNodes(filter, i), cursor, block.start + filter.step());
  const CoefSet startCoefs = makeCoefs(filter.type(), start, filter.sampleRate());
  const CoefSet endCoefs = makeCoefs(filter.type(), end, filter.sampleRate());
  if (curveWithNodes(filter, 0) == nullptr)
    return endCoefs;
  return interpolateCoefs(startCoefs, deltaCoefs(startCoefs, endCoefs, filter.blockLen()),
                          block.counter);
}

double amplitudeAt(const Filter& ampFilter, double time, int cursor, CursorStart from) {
  const BlockPosition block = blockPositionOf(time, ampFilter.step(), ampFilter.sampleRate());
  resetCursor(ampFilter, 0, cursor, from);
  Curve* curve = curveWithNodes(ampFilter, 0);
  if (curve == nullptr)
    return 0.0;
  curve->valueAt(cursor, block.start);
  const double end = curve->valueInSegment(cursor, block.start + ampFilter.step());
  const double start = curve->valueInSegment(cursor, block.start);
  const double r = (time - block.start) / ampFilter.step();
  return (1.0 - r) * start + r * end;
}

} // namespace quellora
