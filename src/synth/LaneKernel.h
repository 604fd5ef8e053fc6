// SPDX-License-Identifier: MIT
#pragma once
// Filter sections run in vector lanes: several channels (the two of a stereo
// render, or the channels of several renders at once) step through one
// pair of sections together, each lane on its own coefficients and state.
// Each lane does the operations of biquadStep in its order, without fused
// multiply-adds, so that every lane gives the bits its channel gives alone.

#include <cstdint>

namespace quellora {

// The instruction set the lanes run on: one lane at a time, two in an SSE2
// register (four as two registers), four in an AVX2 register.
enum class LaneSet : std::uint8_t { Scalar = 0, Sse2 = 1, Avx2 = 2 };

// The set every processor of this build's kind runs.
#if defined(__SSE2__)
inline constexpr LaneSet BaselineLaneSet = LaneSet::Sse2;
#else
inline constexpr LaneSet BaselineLaneSet = LaneSet::Scalar;
#endif

// The most lanes one run takes.
inline constexpr int MaxLanes = 8;

// One section of a chain in up to MaxLanes lanes: lane L's coefficients
// (b0, b1, b2, a1, a2) and their increments at [K][L], and its state.
struct LaneSection {
  double coefs[5][MaxLanes];
  double deltas[5][MaxLanes];
  double z1[MaxLanes];
  double z2[MaxLanes];
  // Every lane's increments leave its coefficients as they are (see
  // FilterPlan::flat): the run skips the interpolation.
  bool flat;
};

// Count samples of X, Lanes lanes interleaved (sample I of lane L at
// X[I * Lanes + L]), through section A and then B in place; each section's
// coefficients move on by their increments after every sample, and the
// coefficients and states are left where the run ends. Lanes is 1..MaxLanes
// and a multiple of the set's width (1, 2 or 4; pad with idle lanes).
void runLanePair(LaneSet set, LaneSection& a, LaneSection& b, double* x, int count, int lanes);
// The same through A alone.
void runLaneSingle(LaneSet set, LaneSection& a, double* x, int count, int lanes);

// How a run of plain lanes stores each sample: 16-bit, or as the value v
// limited or with headroom (see NoiseValues.h).
enum class LaneStore : std::uint8_t { Samples, Limited, Headroom };

// Lanes of white noise in both channels alike, from their generators to
// their frames: lane L's generator state, gain, gain increment per frame
// and stereo frames (std::int16_t for Samples, else double). Lanes from
// Active on are idle.
struct PlainLanes {
  std::uint32_t noise[MaxLanes];
  double gain[MaxLanes];
  double increment[MaxLanes];
  void* frames[MaxLanes];
  int active;
};

// Count frames of each active lane of Lanes: its generator's values, less
// 32768, through Sections[0..N-1] in stages of two (the last alone for an
// odd N), times its gain, which then moves on by its increment, stored as
// Store to both channels of its frame. Scratch holds Count * Lanes values.
// Generators, gains, coefficients and states are left where the run ends.
void runPlainLanes(LaneSet set, LaneSection* sections, int n, PlainLanes& io, LaneStore store,
                   int count, int lanes, double* scratch);

// A white source with a width in two lanes, from its generators to its
// frames: the left channel from the first generator, the right channel
// direct * left + cross * the second generator's value, both times one gain
// (moving on by its increment per frame), each stored to its own channel of
// the stereo frames (std::int16_t for Samples, else double).
struct WideLanes {
  std::uint32_t first;
  std::uint32_t second;
  double direct;
  double cross;
  double gain;
  double increment;
  void* frames;
};

// One stage of a wide run of Count frames: section A and then B (or A alone
// when B is null), reading the generators (FromSource) or Scratch (both
// lanes interleaved), writing the frames (ToFrames) or Scratch. A set
// without SSE2 returns false, doing nothing.
bool runWideStage(LaneSet set, LaneSection& a, LaneSection* b, WideLanes& io, bool fromSource,
                  bool toFrames, LaneStore store, int count, double* scratch);

// Lanes one register of Set holds: 1, 2 or 4.
int laneWidth(LaneSet set);
// The widest set this processor runs (and this build holds).
LaneSet supportedLaneSet();
// The supported set, held down by QUELLORA_LANES ("scalar", "sse2" or
// "avx2") when that is set, so that every path can be measured and tested.
LaneSet chosenLaneSet();
// "scalar", "sse2", "avx2".
const char* laneSetName(LaneSet set);

} // namespace quellora
