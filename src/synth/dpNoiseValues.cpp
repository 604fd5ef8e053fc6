#include "synth/dpNoiseValues.h"

namespace quellora {

// RenderNoiseValues shares RenderNoise's loop and lives beside it.

void SetChainsSampleRate(TdRenderChains& Chains, float SampleRate) {
  for (auto& Filter : Chains.LeftChain)
    Filter->SetSampleRate(SampleRate);
  for (auto& Filter : Chains.RightChain)
    Filter->SetSampleRate(SampleRate);
  if (Chains.GainCopy)
    Chains.GainCopy->SetSampleRate(SampleRate);
}

} // namespace quellora
