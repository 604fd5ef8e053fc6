#pragma once
// The renderer's output before it is rounded to 16 bits: for each frame and
// channel v = y / 2, y the amplified sample limited to +-32760, in double
// precision. round-half-even(v) is exactly what RenderNoise stores; the
// wider sample formats and the level and loop processing start from v.

#include "synth/dpNoise.h"

namespace quellora {

// Renders Frames fresh stereo frames into V (2 * Frames values, left
// first), moving the chains and the generator on as RenderNoise does.
// Allocates nothing and takes no lock. Throws std::invalid_argument as
// RenderNoise does.
void RenderNoiseValues(TdRenderChains& Chains, double* V, int Frames);

// Sets every copy of the chains, the gain copy included, to SampleRate
// (each block then spans round(SampleRate * step) samples); seek the chains
// afterwards.
void SetChainsSampleRate(TdRenderChains& Chains, float SampleRate);

} // namespace quellora
