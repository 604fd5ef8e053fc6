#include "synth/NoiseValues.h"

namespace quellora {

// renderNoiseValues shares renderNoise's loop and lives beside it.

void setChainsSampleRate(RenderChains& chains, float sampleRate) {
  for (auto& filter : chains.leftChain)
    filter->setSampleRate(sampleRate);
  for (auto& filter : chains.rightChain)
    filter->setSampleRate(sampleRate);
  if (chains.gainCopy)
    chains.gainCopy->setSampleRate(sampleRate);
}

} // namespace quellora
