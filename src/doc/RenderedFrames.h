// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The first frames of one render made beforehand, side by side in lanes with
// other variations of the design: the renderers of that render replay them
// instead of rendering them again, and go on from the chains as they stood
// after them.

#include <cstdint>

#include "doc/AheadBuffer.h"
#include "synth/Noise.h"
#include "synth/NoiseValues.h"

namespace quellora {

struct RenderedFrames {
  // 16-bit samples as DocumentRenderer::nextBuffer gives them (in
  // samples), or else values as nextValues gives them in Range (in values);
  // two per frame.
  bool sampled = false;
  ValueRange range = ValueRange::Limited;
  std::int64_t frames = 0;
  AheadBuffer<std::int16_t> samples;
  AheadBuffer<double> values;
  // The chains once the frames are rendered.
  RenderChains after;
};

} // namespace quellora
