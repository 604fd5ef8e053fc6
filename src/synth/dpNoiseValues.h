#pragma once
// The renderer's output before it is rounded to 16 bits: for each frame and
// channel v = y / 2, y the amplified sample, in double precision. Limited,
// y is held within +-32760 first and round-half-even(v) is exactly what
// RenderNoise stores; with headroom y is taken as it is (a sample that is
// no finite number still goes where the limiter puts it), for the formats
// that hold more than the limited range. Sample formats, levels and loops
// start from v.

#include "synth/dpNoise.h"

namespace quellora {

enum class TdValueRange { vr_Limited, vr_Headroom };

// Renders Frames fresh stereo frames into V (2 * Frames values, left
// first), moving the chains and the generator on as RenderNoise does.
// Allocates nothing and takes no lock. Throws std::invalid_argument as
// RenderNoise does.
void RenderNoiseValues(TdRenderChains& Chains, double* V, int Frames,
                       TdValueRange Range = TdValueRange::vr_Limited);

// Sets every copy of the chains, the gain copy included, to SampleRate
// (each block then spans round(SampleRate * step) samples); seek the chains
// afterwards.
void SetChainsSampleRate(TdRenderChains& Chains, float SampleRate);

} // namespace quellora
