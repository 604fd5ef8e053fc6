// SPDX-License-Identifier: MIT
#include "synth/NoiseValues.h"

namespace quellora {

// renderNoiseValues shares renderNoise's loop and lives beside it.

void setChainsSampleRate(RenderChains& chains, float sampleRate) {
  for (FilterPlan& plan : chains.plans)
    plan.setSampleRate(sampleRate);
  if (chains.gainPlan)
    chains.gainPlan->setSampleRate(sampleRate);
}

} // namespace quellora
