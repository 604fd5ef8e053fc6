// SPDX-License-Identifier: MIT
#include "synth/ChainResponse.h"

#include "curve/Curve.h"

namespace quellora {

namespace {

// The nodes of curve Index; none where the filter has no such curve.
CurveNodes curveNodes(const Filter& filter, int index) {
  const Curve* curve = filter.sharedCurve(index);
  return curve != nullptr ? curve->allNodes() : CurveNodes{};
}

void resetReader(const Filter& filter, int index, FilterReaders& readers, CursorStart from) {
  if (from == CursorStart::Continue)
    return;
  if (const Curve* curve = filter.sharedCurve(index))
    readers[index].reset(curve->allNodes());
}

} // namespace

CoefSet sectionCoefsAt(const Filter& filter, double time, FilterReaders& readers,
                       CursorStart from) {
  const BlockPosition block = blockPositionOf(time, filter.step(), filter.sampleRate());
  const int count = filter.paramCount();
  for (int i = 0; i < count; ++i)
    resetReader(filter, i, readers, from);
  // The block's start is read first, moving each reader onto its segment;
  // its end is then read on that segment, as a block of the section does.
  // A curve without nodes reads as 0.
  FilterParams start{}, end{};
  for (int i = 0; i < count; ++i)
    start[i] = readers[i].valueAt(curveNodes(filter, i), block.start);
  for (int i = 0; i < count; ++i)
    end[i] = readers[i].valueInSegment(curveNodes(filter, i), block.start + filter.step());
  const CoefSet startCoefs = makeCoefs(filter.type(), start, filter.sampleRate());
  const CoefSet endCoefs = makeCoefs(filter.type(), end, filter.sampleRate());
  if (curveNodes(filter, 0).empty())
    return endCoefs;
  return interpolateCoefs(startCoefs, deltaCoefs(startCoefs, endCoefs, filter.blockLen()),
                          block.counter);
}

CoefSet sectionCoefsAt(const Filter& filter, double time) {
  FilterReaders readers;
  return sectionCoefsAt(filter, time, readers);
}

double amplitudeAt(const Filter& ampFilter, double time, FilterReaders& readers, CursorStart from) {
  const BlockPosition block = blockPositionOf(time, ampFilter.step(), ampFilter.sampleRate());
  resetReader(ampFilter, 0, readers, from);
  const CurveNodes nodes = curveNodes(ampFilter, 0);
  if (nodes.empty())
    return 0.0;
  CurveReader& reader = readers[0];
  reader.valueAt(nodes, block.start);
  const double end = reader.valueInSegment(nodes, block.start + ampFilter.step());
  const double start = reader.valueInSegment(nodes, block.start);
  const double r = (time - block.start) / ampFilter.step();
  return (1.0 - r) * start + r * end;
}

double amplitudeAt(const Filter& ampFilter, double time) {
  FilterReaders readers;
  return amplitudeAt(ampFilter, time, readers);
}

} // namespace quellora
