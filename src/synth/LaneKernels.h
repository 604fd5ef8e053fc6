// SPDX-License-Identifier: MIT
#pragma once
// The lane loops, written once over a vector type V (Width lanes, with
// load, store, +, - and *, and GeneratesInLoop: whether the generators of
// plain lanes run inside the first stage's loop or in a pass before it),
// and built for each instruction set in a translation unit compiled for
// it. Internal to the synthesis core. They call no library template, whose
// copy compiled for AVX2 could stand in for another file's.

#include <cstdint>
#include <cstring>

#include "synth/LaneKernel.h"
#include "synth/RenderedSample.h"

namespace quellora::lanes {

// One section's coefficients, increments and state for the lanes at Lane,
// in named values (not arrays) so that they can stay in registers.
template <class V> struct SectionLanes {
  V b0, b1, b2, a1, a2;
  V d0, d1, d2, d3, d4;
  V z1, z2;

  SectionLanes(const LaneSection& s, int lane)
      : b0(V::load(&s.coefs[0][lane])), b1(V::load(&s.coefs[1][lane])),
        b2(V::load(&s.coefs[2][lane])), a1(V::load(&s.coefs[3][lane])),
        a2(V::load(&s.coefs[4][lane])), d0(V::load(&s.deltas[0][lane])),
        d1(V::load(&s.deltas[1][lane])), d2(V::load(&s.deltas[2][lane])),
        d3(V::load(&s.deltas[3][lane])), d4(V::load(&s.deltas[4][lane])), z1(V::load(&s.z1[lane])),
        z2(V::load(&s.z2[lane])) {}
  void storeTo(LaneSection& s, int lane) const {
    b0.store(&s.coefs[0][lane]);
    b1.store(&s.coefs[1][lane]);
    b2.store(&s.coefs[2][lane]);
    a1.store(&s.coefs[3][lane]);
    a2.store(&s.coefs[4][lane]);
    z1.store(&s.z1[lane]);
    z2.store(&s.z2[lane]);
  }
  // biquadStep, lane by lane.
  V step(V x) {
    const V y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
  void move() {
    b0 = b0 + d0;
    b1 = b1 + d1;
    b2 = b2 + d2;
    a1 = a1 + d3;
    a2 = a2 + d4;
  }
};

// Values read from and written to one buffer, the lanes at one offset of
// every Stride values.
template <class V> struct BufferLanes {
  double* x;
  int stride;
  V operator()(int i) const { return V::load(x + i * stride); }
  void operator()(int i, V y) const { y.store(x + i * stride); }
};

template <class V, bool FlatA, bool FlatB, class Source, class Sink>
void pairLoop(LaneSection& a, LaneSection& b, int count, int lane, Source& in, Sink& out) {
  SectionLanes<V> sa(a, lane), sb(b, lane);
  Source src = in;
  Sink dst = out;
  for (int i = 0; i < count; ++i) {
    dst(i, sb.step(sa.step(src(i))));
    if constexpr (!FlatA)
      sa.move();
    if constexpr (!FlatB)
      sb.move();
  }
  in = src;
  out = dst;
  sa.storeTo(a, lane);
  sb.storeTo(b, lane);
}

template <class V, bool Flat, class Source, class Sink>
void singleLoop(LaneSection& a, int count, int lane, Source& in, Sink& out) {
  SectionLanes<V> sa(a, lane);
  Source src = in;
  Sink dst = out;
  for (int i = 0; i < count; ++i) {
    dst(i, sa.step(src(i)));
    if constexpr (!Flat)
      sa.move();
  }
  in = src;
  out = dst;
  sa.storeTo(a, lane);
}

template <class V, class Source, class Sink>
void pairStage(LaneSection& a, LaneSection& b, int count, int lane, Source& in, Sink& out) {
  if (a.flat && b.flat)
    pairLoop<V, true, true>(a, b, count, lane, in, out);
  else if (a.flat)
    pairLoop<V, true, false>(a, b, count, lane, in, out);
  else if (b.flat)
    pairLoop<V, false, true>(a, b, count, lane, in, out);
  else
    pairLoop<V, false, false>(a, b, count, lane, in, out);
}

template <class V, class Source, class Sink>
void singleStage(LaneSection& a, int count, int lane, Source& in, Sink& out) {
  if (a.flat)
    singleLoop<V, true>(a, count, lane, in, out);
  else
    singleLoop<V, false>(a, count, lane, in, out);
}

template <class V> void runPair(LaneSection& a, LaneSection& b, double* x, int count, int lanes) {
  for (int lane = 0; lane < lanes; lane += V::Width) {
    BufferLanes<V> buffer{x + lane, lanes};
    pairStage<V>(a, b, count, lane, buffer, buffer);
  }
}

template <class V> void runSingle(LaneSection& a, double* x, int count, int lanes) {
  for (int lane = 0; lane < lanes; lane += V::Width) {
    BufferLanes<V> buffer{x + lane, lanes};
    singleStage<V>(a, count, lane, buffer, buffer);
  }
}

// The frames of the active lanes of one register, as the last stage's
// output: each sample times its lane's gain, in Format, to both channels of
// its lane's frames (Mirrored) or to the sample at its lane's pointer; the
// gains move on by their increments after every frame.
template <class V, class Format, bool Mirrored = true> struct FrameLanes {
  typename Format::Sample* frames[V::Width];
  V gain;
  V increment;
  int active;
  void operator()(int i, V y) {
    const V amplified = y * gain;
    gain = gain + increment;
    if constexpr (Format::Kind == LaneStore::Headroom) {
      alignas(32) double v[V::Width];
      amplified.store(v);
      for (int l = 0; l < active; ++l)
        put(l, i, Format::fromAmplified(v[l]));
    } else {
      // limitedHalf: max keeps a non-number at the lower limit, as the
      // scalar test does; halving is multiplying by 0.5, bit for bit.
      const V limited =
          min(max(amplified, V::splat(-SampleLimit)), V::splat(SampleLimit)) * V::splat(0.5);
      if constexpr (Format::Kind == LaneStore::Samples) {
        alignas(32) std::int32_t r[V::Width];
        limited.roundedInts(r);
        for (int l = 0; l < active; ++l)
          put(l, i, static_cast<std::int16_t>(r[l]));
      } else {
        alignas(32) double v[V::Width];
        limited.store(v);
        for (int l = 0; l < active; ++l)
          put(l, i, v[l]);
      }
    }
  }
  void put(int l, int i, typename Format::Sample s) {
    if constexpr (Mirrored && sizeof(s) == 2) {
      // Both channels' 16-bit samples in one store.
      const std::uint16_t u = static_cast<std::uint16_t>(s);
      const std::uint32_t both = u | static_cast<std::uint32_t>(u) << 16;
      std::memcpy(frames[l] + 2 * i, &both, sizeof both);
    } else {
      frames[l][2 * i] = s;
      if constexpr (Mirrored)
        frames[l][2 * i + 1] = s;
    }
  }
};

// The stages of the sections from In to Out, the values between them in
// Buffer.
template <class V, class Source, class Sink>
void runStages(LaneSection* sections, int n, int count, int lane, Source& in, Sink& out,
               BufferLanes<V>& buffer) {
  const int stages = (n + 1) / 2;
  const auto stage = [&](int s, auto& from, auto& to) {
    const int j = 2 * s;
    if (j + 1 < n)
      pairStage<V>(sections[j], sections[j + 1], count, lane, from, to);
    else
      singleStage<V>(sections[j], count, lane, from, to);
  };
  if (stages == 0) {
    for (int i = 0; i < count; ++i)
      out(i, in(i));
  } else if (stages == 1) {
    stage(0, in, out);
  } else {
    stage(0, in, buffer);
    for (int s = 1; s + 1 < stages; ++s)
      stage(s, buffer, buffer);
    stage(stages - 1, buffer, out);
  }
}

// The generators of the lanes of one register (states at States), Count
// values each, centred on zero, into X (lane L's value I at
// X[I * Stride + L]). A pass of its own, in scalar code with the lanes side
// by side: in a vector register the generators' chain of shifts and adds is
// longer than a multiplication, and it took the vector units the sections
// are short of.
#if !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("no-tree-vectorize")
#endif
template <class V> void fillNoise(std::uint32_t* states, double* x, int stride, int count) {
  std::uint32_t s[V::Width];
  for (int l = 0; l < V::Width; ++l)
    s[l] = states[l];
  for (int i = 0; i < count; ++i, x += stride)
#pragma GCC unroll 4
    for (int l = 0; l < V::Width; ++l) {
      s[l] = (s[l] & 0xFFFFu) * 19584u + (s[l] >> 16);
      x[l] = static_cast<double>(static_cast<int>(s[l] & 0xFFFFu) - 32768);
    }
  for (int l = 0; l < V::Width; ++l)
    states[l] = s[l];
}
#if !defined(__clang__)
#pragma GCC pop_options
#endif

// The generators of the four lanes of one register as the first stage's
// input, each in a general register: their integer work runs beside the
// sections' on otherwise idle units, and only the finished values reach
// the vector registers.
template <class V> struct GeneratedLanes {
  static_assert(V::Width == 4);
  std::uint32_t s0, s1, s2, s3;

  explicit GeneratedLanes(const std::uint32_t* states)
      : s0(states[0]), s1(states[1]), s2(states[2]), s3(states[3]) {}
  void storeTo(std::uint32_t* states) const {
    states[0] = s0;
    states[1] = s1;
    states[2] = s2;
    states[3] = s3;
  }
  // nextNoise, less 32768. The empty statement keeps the state in a general
  // register: the compiler would gather the four into a vector register.
  static double next(std::uint32_t& s) {
    s = (s & 0xFFFFu) * 19584u + (s >> 16);
    asm("" : "+r"(s));
    return static_cast<double>(static_cast<int>(s & 0xFFFFu) - 32768);
  }
  V operator()(int) {
    alignas(32) double v[4] = {next(s0), next(s1), next(s2), next(s3)};
    return V::load(v);
  }
};

template <class V, class Format>
void runPlainAs(LaneSection* sections, int n, PlainLanes& io, int count, int lanes,
                double* scratch) {
  for (int lane = 0; lane < lanes; lane += V::Width) {
    BufferLanes<V> buffer{scratch + lane, lanes};
    FrameLanes<V, Format> out;
    const int left = io.active - lane;
    out.active = left < 0 ? 0 : left > V::Width ? V::Width : left;
    for (int l = 0; l < V::Width; ++l)
      out.frames[l] = static_cast<typename Format::Sample*>(io.frames[lane + l]);
    out.gain = V::load(&io.gain[lane]);
    out.increment = V::load(&io.increment[lane]);
    if constexpr (V::GeneratesInLoop) {
      GeneratedLanes<V> in(&io.noise[lane]);
      runStages<V>(sections, n, count, lane, in, out, buffer);
      in.storeTo(&io.noise[lane]);
    } else {
      fillNoise<V>(&io.noise[lane], buffer.x, lanes, count);
      runStages<V>(sections, n, count, lane, buffer, out, buffer);
    }
    out.gain.store(&io.gain[lane]);
  }
}

template <class V>
void runPlain(LaneSection* sections, int n, PlainLanes& io, LaneStore store, int count, int lanes,
              double* scratch) {
  switch (store) {
  case LaneStore::Samples:
    runPlainAs<V, RoundedSamples>(sections, n, io, count, lanes, scratch);
    break;
  case LaneStore::Limited:
    runPlainAs<V, LimitedValues>(sections, n, io, count, lanes, scratch);
    break;
  case LaneStore::Headroom:
    runPlainAs<V, HeadroomValues>(sections, n, io, count, lanes, scratch);
    break;
  }
}

void runPairAvx2(LaneSection& a, LaneSection& b, double* x, int count, int lanes);
void runSingleAvx2(LaneSection& a, double* x, int count, int lanes);
void runPlainAvx2(LaneSection* sections, int n, PlainLanes& io, LaneStore store, int count,
                  int lanes, double* scratch);

} // namespace quellora::lanes
