// SPDX-License-Identifier: MIT
#pragma once
// The renderer's output before it is rounded to 16 bits: for each frame and
// channel v = y / 2, y the amplified sample, in double precision. Limited,
// y is held within +-32760 first and round-half-even(v) is exactly what
// renderNoise stores; with headroom y is taken as it is (a sample that is
// no finite number still goes where the limiter puts it), for the formats
// that hold more than the limited range. Sample formats, levels and loops
// start from v.

#include "synth/Noise.h"

namespace quellora {

enum class ValueRange { Limited, Headroom };

// Renders Frames fresh stereo frames into V (2 * Frames values, left
// first), moving the chains and the generator on as renderNoise does.
// Allocates nothing and takes no lock. Throws std::invalid_argument as
// renderNoise does.
void renderNoiseValues(RenderChains& chains, double* v, int frames,
                       ValueRange range = ValueRange::Limited);

// The same as renderNoiseInLanes for the values of each chain into
// Values[K] (2 * Frames each).
void renderNoiseValuesInLanes(RenderChains* const* chains, double* const* values, int count,
                              int frames, ValueRange range, LaneSet set);

// Sets every plan of the chains, the gain plan included, to sampleRate
// (each block then spans round(sampleRate * step) samples); seek the chains
// afterwards.
void setChainsSampleRate(RenderChains& chains, float sampleRate);

} // namespace quellora
