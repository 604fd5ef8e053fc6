// SPDX-License-Identifier: MIT
#include "synth/LaneKernel.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "synth/LaneKernels.h"
#include "synth/Noise.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quellora {

namespace {

// The one-lane form of the vector type that the loops in LaneKernels.h are written over. It runs
// when the set is Scalar, and also when the lane count is no multiple of a wider register's width.
struct ScalarLane {
  static constexpr int Width = 1;
  static constexpr bool GeneratesInLoop = false;
  double v;
  static ScalarLane load(const double* p) { return {*p}; }
  static ScalarLane splat(double x) { return {x}; }
  void store(double* p) const { *p = v; }
  // Has to round as _mm_cvtpd_epi32 does, which in the default rounding mode takes ties to even
  // (2.5 gives 2, 3.5 gives 4); otherwise a stored sample would depend on the lane set.
  void roundedInts(std::int32_t* r) const { *r = roundedHalfEven(v); }
  friend ScalarLane operator+(ScalarLane a, ScalarLane b) { return {a.v + b.v}; }
  friend ScalarLane operator-(ScalarLane a, ScalarLane b) { return {a.v - b.v}; }
  friend ScalarLane operator*(ScalarLane a, ScalarLane b) { return {a.v * b.v}; }
  // As the vector instructions do: B unless A lies beyond it (so B for a
  // non-number).
  friend ScalarLane min(ScalarLane a, ScalarLane b) { return a.v < b.v ? a : b; }
  // FrameLanes passes the computed value as A and the limit as B. Swapping them there would let a
  // non-number through.
  friend ScalarLane max(ScalarLane a, ScalarLane b) { return a.v > b.v ? a : b; }
};

#if defined(__SSE2__)
struct Sse2Lanes {
  static constexpr int Width = 2;
  // Measured faster with the generators in a pass of their own.
  static constexpr bool GeneratesInLoop = false;
  __m128d v;
  // Unaligned on purpose: the callers' buffers are plain double pointers, which promise no 16-byte
  // alignment.
  static Sse2Lanes load(const double* p) { return {_mm_loadu_pd(p)}; }
  static Sse2Lanes splat(double x) { return {_mm_set1_pd(x)}; }
  void store(double* p) const { _mm_storeu_pd(p, v); }
  void roundedInts(std::int32_t* r) const {
    // The conversion leaves its two integers in the low half of the register, and only those 8
    // bytes are written, so R needs room for just two values.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(r), _mm_cvtpd_epi32(v));
  }
  friend Sse2Lanes operator+(Sse2Lanes a, Sse2Lanes b) { return {_mm_add_pd(a.v, b.v)}; }
  friend Sse2Lanes operator-(Sse2Lanes a, Sse2Lanes b) { return {_mm_sub_pd(a.v, b.v)}; }
  friend Sse2Lanes operator*(Sse2Lanes a, Sse2Lanes b) { return {_mm_mul_pd(a.v, b.v)}; }
  friend Sse2Lanes min(Sse2Lanes a, Sse2Lanes b) { return {_mm_min_pd(a.v, b.v)}; }
  friend Sse2Lanes max(Sse2Lanes a, Sse2Lanes b) { return {_mm_max_pd(a.v, b.v)}; }
};
#endif

#if defined(__SSE2__)
// The two channels of a wide white source, as SourceState::fillRun makes
// them (white needs no colour filter).
struct WideWhite {
  std::uint32_t first;
  std::uint32_t second;
  double direct;
  double cross;
  Sse2Lanes operator()(int) {
    // Each generator advances once per frame, even when cross is 0, so its state depends only on
    // the number of frames run.
    const double l = nextNoise(first) - 32768;
    const double r = nextNoise(second) - 32768;
    // _mm_set_pd takes the high lane first, so the left channel lands in lane 0 and the right in
    // lane 1. With direct 0.6, cross 0.8, l = 1000 and r = -500, the right value is 600 - 400 =
    // 200.
    return {_mm_set_pd(direct * l + cross * r, l)};
  }
};

// Both channels fill one SSE2 register, so the stage runs once at lane 0. In and Out are
// references because the loops copy their final state back into them: the generators and the gain
// are read from there afterwards.
template <class Source, class Sink>
void wideStage(LaneSection& a, LaneSection* b, int count, Source& in, Sink& out) {
  if (b != nullptr)
    lanes::pairStage<Sse2Lanes>(a, *b, count, 0, in, out);
  else
    lanes::singleStage<Sse2Lanes>(a, count, 0, in, out);
}

template <class Format>
void wideStageTo(LaneSection& a, LaneSection* b, WideLanes& io, bool fromSource, bool toFrames,
                 int count, double* scratch) {
  lanes::BufferLanes<Sse2Lanes> buffer{scratch, 2};
  // Works on copies of the generator states; they go back to Io after the stage, unchanged if the
  // stage read Scratch.
  WideWhite source{io.first, io.second, io.direct, io.cross};
  // Not mirrored: each lane writes one sample per frame, at twice the frame index from its own
  // pointer.
  lanes::FrameLanes<Sse2Lanes, Format, false> frames;
  const auto at = static_cast<typename Format::Sample*>(io.frames);
  frames.frames[0] = at;
  // Lane 1 starts one sample later, so frame 3 puts left at index 6 and right at index 7.
  frames.frames[1] = at + 1;
  frames.gain = Sse2Lanes::splat(io.gain);
  frames.increment = Sse2Lanes::splat(io.increment);
  frames.active = 2;
  // Source and sink are template types, so the choice is made once per stage and not per sample.
  // Buffer may serve as both, since each index is read before it is written.
  if (fromSource && toFrames)
    wideStage(a, b, count, source, frames);
  else if (fromSource)
    wideStage(a, b, count, source, buffer);
  else if (toFrames)
    wideStage(a, b, count, buffer, frames);
  else
    wideStage(a, b, count, buffer, buffer);
  io.first = source.first;
  io.second = source.second;
  // Only the stage that writes frames moves the gain on. Both lanes start from the same gain and
  // increment and so stay equal, which lets lane 0 stand for both.
  if (toFrames) {
    double gains[2];
    frames.gain.store(gains);
    io.gain = gains[0];
  }
}
#endif

} // namespace

int laneWidth(LaneSet set) {
  switch (set) {
  case LaneSet::Avx2:
    return 4;
  case LaneSet::Sse2:
    return 2;
  default:
    return 1;
  }
}

LaneSet supportedLaneSet() {
#if defined(__SSE2__)
#if defined(QUELLORA_LANES_AVX2)
  // AVX2 needs both a build that holds its loops and a processor that reports it.
  if (__builtin_cpu_supports("avx2"))
    return LaneSet::Avx2;
#endif
  return LaneSet::Sse2;
#else
  return LaneSet::Scalar;
#endif
}

LaneSet chosenLaneSet() {
  const LaneSet best = supportedLaneSet();
  const char* asked = std::getenv("QUELLORA_LANES");
  if (asked == nullptr)
    return best;
  // Names must match exactly; an unknown one leaves the best set. The comparison relies on the
  // enumerators rising with width: asking for "avx2" where SSE2 is the best gives SSE2.
  for (LaneSet set : {LaneSet::Scalar, LaneSet::Sse2, LaneSet::Avx2})
    if (std::strcmp(asked, laneSetName(set)) == 0)
      return set < best ? set : best;
  return best;
}

const char* laneSetName(LaneSet set) {
  switch (set) {
  case LaneSet::Avx2:
    return "avx2";
  case LaneSet::Sse2:
    return "sse2";
  default:
    return "scalar";
  }
}

void runLanePair([[maybe_unused]] LaneSet set, LaneSection& a, LaneSection& b, double* x, int count,
                 int lanes) {
#if defined(QUELLORA_LANES_AVX2)
  if (set == LaneSet::Avx2 && lanes % 4 == 0) {
    lanes::runPairAvx2(a, b, x, count, lanes);
    return;
  }
#endif
#if defined(__SSE2__)
  // An AVX2 set falls through to here when its lanes do not fill whole registers of four: 6 lanes
  // run as three SSE2 pairs, while 3 lanes go on to the scalar loop.
  if (set != LaneSet::Scalar && lanes % 2 == 0) {
    lanes::runPair<Sse2Lanes>(a, b, x, count, lanes);
    return;
  }
#endif
  lanes::runPair<ScalarLane>(a, b, x, count, lanes);
}

void runPlainLanes([[maybe_unused]] LaneSet set, LaneSection* sections, int n, PlainLanes& io,
                   LaneStore store, int count, int lanes, double* scratch) {
#if defined(QUELLORA_LANES_AVX2)
  if (set == LaneSet::Avx2 && lanes % 4 == 0) {
    lanes::runPlainAvx2(sections, n, io, store, count, lanes, scratch);
    return;
  }
#endif
#if defined(__SSE2__)
  if (set != LaneSet::Scalar && lanes % 2 == 0) {
    lanes::runPlain<Sse2Lanes>(sections, n, io, store, count, lanes, scratch);
    return;
  }
#endif
  lanes::runPlain<ScalarLane>(sections, n, io, store, count, lanes, scratch);
}

// Two lanes never fill an AVX2 register, so that set takes the SSE2 path too.
bool runWideStage(LaneSet set, LaneSection& a, LaneSection* b, WideLanes& io, bool fromSource,
                  bool toFrames, LaneStore store, int count, double* scratch) {
#if defined(__SSE2__)
  // There is no scalar form: the caller has to check the result and render by other means, with Io
  // and the sections untouched.
  if (set == LaneSet::Scalar)
    return false;
  switch (store) {
  case LaneStore::Samples:
    wideStageTo<RoundedSamples>(a, b, io, fromSource, toFrames, count, scratch);
    break;
  case LaneStore::Limited:
    wideStageTo<LimitedValues>(a, b, io, fromSource, toFrames, count, scratch);
    break;
  case LaneStore::Headroom:
    wideStageTo<HeadroomValues>(a, b, io, fromSource, toFrames, count, scratch);
    break;
  }
  return true;
#else
  (void)set, (void)a, (void)b, (void)io, (void)fromSource, (void)toFrames, (void)store, (void)count,
      (void)scratch;
  return false;
#endif
}

void runLaneSingle([[maybe_unused]] LaneSet set, LaneSection& a, double* x, int count, int lanes) {
#if defined(QUELLORA_LANES_AVX2)
  if (set == LaneSet::Avx2 && lanes % 4 == 0) {
    lanes::runSingleAvx2(a, x, count, lanes);
    return;
  }
#endif
#if defined(__SSE2__)
  // The same fall-through as in runLanePair, from the widest register that divides the lanes down
  // to one lane.
  if (set != LaneSet::Scalar && lanes % 2 == 0) {
    lanes::runSingle<Sse2Lanes>(a, x, count, lanes);
    return;
  }
#endif
  lanes::runSingle<ScalarLane>(a, x, count, lanes);
}

} // namespace quellora
