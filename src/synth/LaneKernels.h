// SPDX-License-Identifier: MIT
#pragma once
// The lane loops, written once over a vector type V (Width lanes, with
// load, store, +, - and *), and built for each instruction set in a
// translation unit compiled for it. Internal to the synthesis core.

#include "synth/LaneKernel.h"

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

template <class V, bool FlatA, bool FlatB>
void pairLoop(LaneSection& a, LaneSection& b, double* x, int count, int lanes, int lane) {
  SectionLanes<V> sa(a, lane), sb(b, lane);
  double* p = x + lane;
  for (int i = 0; i < count; ++i, p += lanes) {
    sb.step(sa.step(V::load(p))).store(p);
    if constexpr (!FlatA)
      sa.move();
    if constexpr (!FlatB)
      sb.move();
  }
  sa.storeTo(a, lane);
  sb.storeTo(b, lane);
}

template <class V, bool Flat>
void singleLoop(LaneSection& a, double* x, int count, int lanes, int lane) {
  SectionLanes<V> sa(a, lane);
  double* p = x + lane;
  for (int i = 0; i < count; ++i, p += lanes) {
    sa.step(V::load(p)).store(p);
    if constexpr (!Flat)
      sa.move();
  }
  sa.storeTo(a, lane);
}

template <class V> void runPair(LaneSection& a, LaneSection& b, double* x, int count, int lanes) {
  for (int lane = 0; lane < lanes; lane += V::Width) {
    if (a.flat && b.flat)
      pairLoop<V, true, true>(a, b, x, count, lanes, lane);
    else if (a.flat)
      pairLoop<V, true, false>(a, b, x, count, lanes, lane);
    else if (b.flat)
      pairLoop<V, false, true>(a, b, x, count, lanes, lane);
    else
      pairLoop<V, false, false>(a, b, x, count, lanes, lane);
  }
}

template <class V> void runSingle(LaneSection& a, double* x, int count, int lanes) {
  for (int lane = 0; lane < lanes; lane += V::Width) {
    if (a.flat)
      singleLoop<V, true>(a, x, count, lanes, lane);
    else
      singleLoop<V, false>(a, x, count, lanes, lane);
  }
}

// The same lanes, done twice per operation: two registers of V side by
// side, whose recurrences overlap.
template <class V> struct Twice {
  static constexpr int Width = 2 * V::Width;
  V lo, hi;
  static Twice load(const double* p) { return {V::load(p), V::load(p + V::Width)}; }
  void store(double* p) const {
    lo.store(p);
    hi.store(p + V::Width);
  }
  friend Twice operator+(Twice a, Twice b) { return {a.lo + b.lo, a.hi + b.hi}; }
  friend Twice operator-(Twice a, Twice b) { return {a.lo - b.lo, a.hi - b.hi}; }
  friend Twice operator*(Twice a, Twice b) { return {a.lo * b.lo, a.hi * b.hi}; }
};

void runPairAvx2(LaneSection& a, LaneSection& b, double* x, int count, int lanes);
void runSingleAvx2(LaneSection& a, double* x, int count, int lanes);

} // namespace quellora::lanes
