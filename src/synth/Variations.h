// SPDX-License-Identifier: MIT
#pragma once
// The generator states of a set of variations of one sound. Adjacent seeds
// of the multiply-with-carry generator start correlated sequences, so each
// variation's state is its seed run through a 32-bit finaliser.

#include <cstdint>

#include "synth/Noise.h"

namespace quellora {

// The 32-bit finaliser that spreads every input bit over the whole word.
inline constexpr std::uint32_t mix32(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

// The starting state of variation K (1-based) from Seed: Mix32(Seed + K *
// 0x9E3779B9) in 32-bit arithmetic, or 1 where that gives a state on which
// the generator stands still (0 would render silence, the others a constant).
inline constexpr std::uint32_t variationNoiseState(std::uint32_t seed, std::uint32_t k) {
  const std::uint32_t h = mix32(seed + k * 0x9E3779B9u);
  return noiseStandsStill(h) ? 1u : h;
}

} // namespace quellora
