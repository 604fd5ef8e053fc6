#include "curve/dpCurve.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <string>

#include "curve/dpLoopOffset.h"
#include "curve/dpUndo.h"

namespace quellora {

namespace {

constexpr double Pi = std::numbers::pi;
constexpr int NewtonRounds = 6;

} // namespace

TdCurve::TdCurve() {
  for (TdCurveCursor& C : FCursors)
    ClearCursor(C);
}

// The manager may already be gone when a curve is destroyed, and a destroyed
// curve records nothing anyway, so the nodes are simply released.
TdCurve::~TdCurve() = default;

int TdCurve::SelCount() const {
  // Counted rather than kept: undo overwrites whole nodes, Selected included.
  return static_cast<int>(
      std::count_if(FNodes.begin(), FNodes.end(), [](const TdCurveNode& N) { return N.Selected; }));
}

void TdCurve::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count())
    throw std::out_of_range("Node index out of range: " + std::to_string(Index) + " (curve \"" +
                            Name + "\" has " + std::to_string(Count()) + " nodes)");
}

void TdCurve::CheckCursor(int Cursor) {
  if (Cursor < 0 || Cursor >= CursorCount)
    throw std::out_of_range("Evaluation cursor out of range: " + std::to_string(Cursor));
}

TdCurveNode& TdCurve::Nodes(int Index) {
  CheckIndex(Index);
  return FNodes[Index];
}

const TdCurveNode& TdCurve::Nodes(int Index) const {
  CheckIndex(Index);
  return FNodes[Index];
}

void TdCurve::Clear() {
  if (UndoManager == nullptr) {
    FNodes.clear();
    return;
  }
  const bool WasRecording = UndoManager->Recording;
  UndoManager->Recording = false;
  while (!FNodes.empty())
    DeleteNode(Count() - 1);
  UndoManager->Recording = WasRecording;
}

int TdCurve::AddNode(const TdCurveNode& Node) {
  FNodes.push_back(Node);
  const int Index = Count() - 1;
  if (UndoManager != nullptr)
    UndoManager->RecordAdd(*this, Index);
  return Index;
}

void TdCurve::ReserveNodes(int Count) {
  if (Count > 0)
    FNodes.reserve(static_cast<std::size_t>(Count));
}

void TdCurve::TakeNodesOf(TdCurve& Other) {
  if (!FNodes.empty())
    throw std::logic_error("TakeNodesOf needs an empty curve");
  FNodes.swap(Other.FNodes);
}

void TdCurve::InsertNode(int Index, const TdCurveNode& Node) {
  if (Index != Count())
    CheckIndex(Index);
  FNodes.insert(FNodes.begin() + Index, Node);
  if (UndoManager != nullptr)
    UndoManager->RecordAdd(*this, Index);
}

void TdCurve::DeleteNode(int Index) {
  CheckIndex(Index);
  if (UndoManager != nullptr)
    UndoManager->RecordDelete(*this, Index);
  FNodes.erase(FNodes.begin() + Index);
}

void TdCurve::ExchangeNodes(int I, int J) {
  CheckIndex(I);
  CheckIndex(J);
  std::swap(FNodes[I], FNodes[J]);
  if (UndoManager != nullptr)
    UndoManager->RecordExchange(*this, I, J);
}

void TdCurve::SelectNode(int Index) {
  Nodes(Index).Selected = true;
}

void TdCurve::ToggleSelected(int Index) {
  TdCurveNode& N = Nodes(Index);
  N.Selected = !N.Selected;
}

void TdCurve::SelectAll() {
  for (TdCurveNode& N : FNodes)
    N.Selected = true;
}

void TdCurve::DeselectAll() {
  for (TdCurveNode& N : FNodes)
    N.Selected = false;
}

int TdCurve::IndexAfter(double Time) const {
  if (Count() <= 0)
    return 0;
  int Lo = 0;
  int Hi = Count() - 1;
  int Mid = 0;
  double V = 0.0;
  do {
    Mid = (Lo + Hi) / 2;
    V = FNodes[Mid].X;
    if (Time > V)
      Lo = Mid + 1;
    else
      Hi = Mid - 1;
  } while (V != Time && Hi >= Lo);
  // A node at exactly Time: the place is after it.
  return V == Time ? Mid + 1 : Lo;
}

void TdCurve::ReorderNode(int& Index) {
  if (Count() < 2)
    return;
  CheckIndex(Index);
  const double X = FNodes[Index].X;
  while (Index >= 1 && FNodes[Index - 1].X - TimeTolerance > X) {
    ExchangeNodes(Index, Index - 1);
    --Index;
  }
  while (Index <= Count() - 2 && FNodes[Index + 1].X + TimeTolerance < X) {
    ExchangeNodes(Index, Index + 1);
    ++Index;
  }
}

namespace {

double HandleLength(double DX, double DY, double Aspect) {
  return std::sqrt(DX * Aspect * (DX * Aspect) + DY * DY);
}

// Scales (NX, NY) to length L on screen; a zero vector or a zero length
// leaves a vertical handle of length L.
void KeepHandleLength(double& NX, double& NY, double L, double Aspect) {
  const double M = HandleLength(NX, NY, Aspect);
  if (L != 0.0 && M != 0.0) {
    NX = NX * (L / M);
    NY = NY * (L / M);
  } else {
    NX = 0.0;
    NY = L;
  }
}

} // namespace

void TdCurve::MoveNodePart(int Index, TdNodeSide Part, double X, double Y, bool Absolute,
                           bool KeepLength, double Aspect) {
  TdCurveNode& N = Nodes(Index);
  // An aspect of 0 (or worse) would divide the other handle by zero.
  const double A = (Aspect > 0.0 && std::isfinite(Aspect)) ? Aspect : 1.0;

  double NX = 0.0;
  double NY = 0.0;
  if (Absolute) {
    NX = Part == TdNodeSide::ns_Node ? X : X - N.X;
    NY = Part == TdNodeSide::ns_Node ? Y : Y - N.Y;
  } else if (Part == TdNodeSide::ns_Node) {
    NX = N.X + X;
    NY = N.Y + Y;
  } else if (Part == TdNodeSide::ns_In) {
    NX = N.XIn + X;
    NY = N.YIn + Y;
  } else {
    NX = N.XOut + X;
    NY = N.YOut + Y;
  }

  switch (Part) {
  case TdNodeSide::ns_Node:
    N.X = NX;
    N.Y = NY;
    return;
  case TdNodeSide::ns_In: {
    const double L = KeepLength ? HandleLength(N.XIn, N.YIn, A) : 0.0;
    if (NX > 0.0)
      NX = 0.0; // an incoming handle never points forward in time
    if (KeepLength)
      KeepHandleLength(NX, NY, L, A);
    N.XIn = NX;
    N.YIn = NY;
    if (N.Smooth) {
      // The outgoing handle turns to the opposite direction, keeping its length.
      const double Theta = (NX == 0.0 && NY == 0.0) ? 0.0 : std::atan2(NY, NX * A) + Pi;
      const double Lo = HandleLength(N.XOut, N.YOut, A);
      N.XOut = std::cos(Theta) * Lo / A;
      N.YOut = std::sin(Theta) * Lo;
      if (N.XOut < 0.0)
        N.XOut = 0.0;
    }
    return;
  }
  case TdNodeSide::ns_Out: {
    const double L = KeepLength ? HandleLength(N.XOut, N.YOut, A) : 0.0;
    if (NX < 0.0)
      NX = 0.0;
    if (KeepLength)
      KeepHandleLength(NX, NY, L, A);
    N.XOut = NX;
    N.YOut = NY;
    if (N.Smooth) {
      const double Theta = (NX == 0.0 && NY == 0.0) ? Pi : std::atan2(NY, NX * A) + Pi;
      const double Li = HandleLength(N.XIn, N.YIn, A);
      N.XIn = std::cos(Theta) * Li / A;
      N.YIn = std::sin(Theta) * Li;
      if (N.XIn > 0.0)
        N.XIn = 0.0;
    }
    return;
  }
  }
  throw std::out_of_range("Node side out of range: " + std::to_string(static_cast<int>(Part)));
}

void TdCurve::AlignHandles(int Index) {
  AlignNodeHandles(Nodes(Index));
}

void TdCurve::AlignNodeHandles(TdCurveNode& N) {
  if (N.XOut < 0.0)
    N.XOut = -N.XOut;
  if (N.XIn > 0.0)
    N.XIn = -N.XIn;
  if (!N.Smooth)
    return;

  double AIn = std::atan2(N.YIn, N.XIn);
  double AOut = std::atan2(N.YOut, N.XOut);
  const double LenIn = std::sqrt(N.XIn * N.XIn + N.YIn * N.YIn);
  const double LenOut = std::sqrt(N.XOut * N.XOut + N.YOut * N.YOut);
  // A missing handle does not take part in the mean direction.
  int Present = 2;
  if (LenIn == 0.0) {
    AIn = 0.0;
    --Present;
  }
  if (LenOut == 0.0) {
    AOut = Pi;
    --Present;
  }
  if (Present <= 0)
    Present = 1;
  // Bisector of the incoming direction and the one opposite the outgoing.
  double A = (AIn + AOut + Pi) / Present;
  if (AIn < AOut)
    A = A + Pi;
  if (std::cos(A) > 0.001)
    A = A + Pi; // the incoming handle must point backward in time
  N.XIn = std::cos(A) * LenIn;
  N.YIn = std::sin(A) * LenIn;
  N.XOut = std::cos(A + Pi) * LenOut;
  N.YOut = std::sin(A + Pi) * LenOut;
}

void TdCurve::BeginNodeChange(int Index) {
  const TdCurveNode& N = Nodes(Index);
  if (UndoManager != nullptr)
    FChangeBuffer = N;
}

void TdCurve::EndNodeChange(int Index) {
  CheckIndex(Index);
  // A change that left the node as it was is no change: a right-button pan
  // that holds a node keeps it in place, and must not make an undo step.
  if (UndoManager != nullptr && !(FChangeBuffer == Nodes(Index)))
    UndoManager->RecordModify(*this, Index, FChangeBuffer);
}

void TdCurve::ClearCursor(TdCurveCursor& C) {
  C.SegIndex = -1;
  C.SegStart = -1.0;
  C.SegWidth = 0.0;
  C.SegRise = 0.0;
  C.LoopOffset = 0.0;
  C.LastTime = Pi; // no cached value can match
  C.Parked = false;
}

void TdCurve::ResetCursor(int Cursor) {
  CheckCursor(Cursor);
  ClearCursor(FCursors[Cursor]);
  const double P = FNodes.empty() ? 0.0 : FNodes.back().X - FNodes.front().X;
  FPeriod.store(P, std::memory_order_relaxed);
}

const TdCurveCursor& TdCurve::CursorState(int Cursor) const {
  CheckCursor(Cursor);
  return FCursors[Cursor];
}

void TdCurve::SelectSegment(int Cursor, int Segment) {
  CheckCursor(Cursor);
  if (Segment < 0 || Segment >= Count() - 1)
    return;
  TdCurveCursor& C = FCursors[Cursor];
  const TdCurveNode& N = FNodes[Segment];
  const TdCurveNode& M = FNodes[Segment + 1];
  C.LastTime = Pi;
  C.Parked = false;
  C.SegIndex = Segment;
  C.SegStart = N.X + C.LoopOffset;
  const double W = M.X - N.X;
  const double H = M.Y - N.Y;
  C.SegWidth = W;
  C.SegRise = H;

  // Handles longer in time than the segment are shortened to its width in
  // the same direction. These working copies stay local: the other cursor
  // may be evaluating the same nodes on another thread.
  double A = N.XOut;
  double B = N.YOut;
  if (A > W) {
    if (A == 0.0)
      A = 1.0;
    const double S = W / A;
    A = A * S;
    B = B * S;
  }
  double P = M.XIn;
  double Q = M.YIn;
  if (P < -W) {
    if (P == 0.0)
      P = 1.0;
    const double S = -W / P;
    P = P * S;
    Q = Q * S;
  }
  // Control points (0, 0), (A, B), (P, Q), (W, H) relative to node N.
  P = P + W;
  Q = Q + H;
  C.XA = 3.0 * A - 3.0 * P + W;
  C.XB = -6.0 * A + 3.0 * P;
  C.XC = 3.0 * A;
  C.YA = 3.0 * B - 3.0 * Q + H;
  C.YB = -6.0 * B + 3.0 * Q;
  C.YC = 3.0 * B;
}

bool TdCurve::SegmentEndValue(const TdCurveCursor& C, double U, double& Value) const {
  const int Last = Count() - 1;
  // A time that is not a number counts as before the segment, so a cursor
  // that has not selected one yet never reaches the cubic.
  if (!(U > 0.0)) {
    Value = FNodes[std::clamp(C.SegIndex, 0, Last)].Y;
    return true;
  }
  if (U >= C.SegWidth || C.SegIndex >= Last) {
    Value = FNodes[std::clamp(C.SegIndex + 1, 0, Last)].Y;
    return true;
  }
  return false;
}

double TdCurve::CacheSegmentValue(TdCurveCursor& C, double Time, double T) const {
  const double T2 = T * T;
  const double T3 = T2 * T;
  C.LastTime = Time;
  C.LastValue = FNodes[C.SegIndex].Y + C.YA * T3 + C.YB * T2 + C.YC * T;
  return C.LastValue;
}

double TdCurve::ValueInSegment(int Cursor, double Time) {
  CheckCursor(Cursor);
  if (FNodes.empty())
    return 0.0;
  TdCurveCursor& C = FCursors[Cursor];
  const double U = Time - C.SegStart;
  double Value = 0.0;
  if (SegmentEndValue(C, U, Value))
    return Value;

  // The time coordinate never decreases along the segment, so Newton's
  // method from the linear guess finds the one parameter t for U.
  double T = U / C.SegWidth;
  for (int Round = 0; Round < NewtonRounds; ++Round) {
    const double T2 = T * T;
    const double T3 = T2 * T;
    const double D = 3.0 * C.XA * T2 + 2.0 * C.XB * T + C.XC;
    if (std::fabs(D) < 1e-8)
      break;
    const double Next = std::clamp(T - (C.XA * T3 + C.XB * T2 + C.XC * T - U) / D, 0.0, 1.0);
    // No stop once a round returns its own start (every later round would
    // return it too): where that happens varies from call to call, and the
    // mispredicted exit costs more than the rounds it saves. The render reads
    // its curves through ValuesInSegment, which does stop there.
    T = Next;
  }
  return CacheSegmentValue(C, Time, T);
}

namespace {

// Two Newton searches of ValuesInSegment side by side in one register
// each: the time cubics, the time offsets U into the segments and the
// parameters T found so far. Element by element the operations round as the
// scalar ones of ValueInSegment do.
using TPair = double __attribute__((vector_size(16)));
using TPairMask = std::int64_t __attribute__((vector_size(16)));

struct TNewtonPair {
  // An unused lane starts at a fixed point: slope 1, T 0 at U 0.
  TPair XA{0.0, 0.0}, XB{0.0, 0.0}, XC{1.0, 1.0}, U{0.0, 0.0}, T{0.0, 0.0};
};

inline TPair Select(TPairMask Mask, TPair IfSet, TPair IfClear) {
  return std::bit_cast<TPair>((Mask & std::bit_cast<TPairMask>(IfSet)) |
                              (~Mask & std::bit_cast<TPairMask>(IfClear)));
}

// One round of two searches: the step ValueInSegment takes (clamp
// included: below 0 gives 0, above 1 gives 1, anything else, a non-number
// too, stays), or the lane keeps T where the rounds of ValueInSegment no
// longer change it (a slope too flat to divide by, where it stops, or a
// round that returns its own start, which T, never -0.0, then equals bit
// for bit). A lane that keeps T once keeps it in every later round, since
// each round depends on T alone. True when both lanes keep T.
inline bool NewtonRound(TNewtonPair& L) {
  const TPair T = L.T;
  const TPair T2 = T * T;
  const TPair T3 = T2 * T;
  const TPair D = 3.0 * L.XA * T2 + 2.0 * L.XB * T + L.XC;
  const TPair Step = T - (L.XA * T3 + L.XB * T2 + L.XC * T - L.U) / D;
  const TPair Zero{0.0, 0.0}, One{1.0, 1.0};
  const TPair Next = Select(Step < Zero, Zero, Select(One < Step, One, Step));
  const TPairMask SignBit{INT64_MIN, INT64_MIN};
  const TPair Slope = std::bit_cast<TPair>(std::bit_cast<TPairMask>(D) & ~SignBit);
  const TPair Flat{1e-8, 1e-8};
  const TPairMask Keep = (Slope < Flat) | (Next == T);
  L.T = Select(Keep, T, Next);
  return Keep[0] != 0 && Keep[1] != 0;
}

} // namespace

void TdCurve::ValuesInSegment(TdCurve* const* Curves, int Count, int Cursor, double Time,
                              double* Values) {
  CheckCursor(Cursor);
  if (Count < 0 || Count > MaxBatch)
    throw std::out_of_range("Curve batch of " + std::to_string(Count) + " curves");
  TNewtonPair Pairs[2];
  bool Searching[MaxBatch] = {};
  for (int K = 0; K < Count; ++K) {
    TdCurve& Curve = *Curves[K];
    Values[K] = 0.0;
    if (Curve.FNodes.empty())
      continue;
    const TdCurveCursor& C = Curve.FCursors[Cursor];
    const double U = Time - C.SegStart;
    if (Curve.SegmentEndValue(C, U, Values[K]))
      continue;
    Searching[K] = true;
    TNewtonPair& P = Pairs[K / 2];
    const int E = K % 2;
    P.XA[E] = C.XA;
    P.XB[E] = C.XB;
    P.XC[E] = C.XC;
    P.U[E] = U;
    P.T[E] = U / C.SegWidth;
  }
  // The searches run side by side, so that their rounds, each waiting on
  // its own division, overlap; they end together once every lane keeps its
  // T, which leaves each lane's result as a search of its own would.
  for (int Round = 0; Round < NewtonRounds; ++Round) {
    const bool Kept0 = NewtonRound(Pairs[0]);
    const bool Kept1 = NewtonRound(Pairs[1]);
    if (Kept0 && Kept1)
      break;
  }
  for (int K = 0; K < Count; ++K)
    if (Searching[K])
      Values[K] =
          Curves[K]->CacheSegmentValue(Curves[K]->FCursors[Cursor], Time, Pairs[K / 2].T[K % 2]);
}

bool TdCurve::AdvanceCursor(TdCurveCursor& C, double Time, double P) const {
  const int Last = Count() - 1;
  do {
    ++C.SegIndex;
    if (C.SegIndex >= Last) {
      C.SegIndex = 0;
      if (!EnterPeriodOf(C, Time, P))
        return false;
    }
  } while (FNodes[C.SegIndex + 1].X <= Time - C.LoopOffset + TimeTolerance);
  return true;
}

bool TdCurve::EnterPeriodOf(TdCurveCursor& C, double Time, double P) const {
  if (!AddPeriod(C, P))
    return false;
  // The usual case: Time lies in the period just entered.
  if (!(FNodes.back().X <= Time - C.LoopOffset + TimeTolerance))
    return true;
  // The advance would step through every segment of this period exactly when
  // no node after the first lies beyond the tolerance past Time.
  const double Latest = LatestNodeTime();
  const auto Passed = [&](double Offset) { return Latest <= Time - Offset + TimeTolerance; };
  if (AddPeriodsWhile(C.LoopOffset, P, Passed))
    return true;
  // The period is below the resolution of the offset, so no sum of periods
  // reaches Time: jump there by whole periods computed at once.
  const double Gap = Time - C.LoopOffset + TimeTolerance - Latest;
  if (Gap > P)
    C.LoopOffset = C.LoopOffset + WholePeriodsBefore(Gap, P);
  return false;
}

bool TdCurve::AddPeriod(TdCurveCursor& C, double P) {
  const double Next = C.LoopOffset + P;
  if (Next == C.LoopOffset)
    return false; // the period is below the resolution of the offset
  C.LoopOffset = Next;
  return true;
}

double TdCurve::WholePeriodsBefore(double Gap, double P) {
  // fmod is exact, so this is a whole multiple of P even where Gap / P
  // overflows (a period of a denormal number of seconds); one period short,
  // so that rounding cannot carry the offset past Time.
  return Gap - std::fmod(Gap, P) - P;
}

double TdCurve::LatestNodeTime() const {
  double Latest = FNodes[1].X;
  for (std::size_t I = 2; I < FNodes.size(); ++I)
    Latest = std::max(Latest, FNodes[I].X);
  return Latest;
}

double TdCurve::ValueAt(int Cursor, double Time) {
  CheckCursor(Cursor);
  if (FNodes.empty())
    return 0.0;
  TdCurveCursor& C = FCursors[Cursor];
  const double U = Time - C.SegStart;
  if (Time == C.LastTime && U + TimeTolerance < C.SegWidth)
    return C.LastValue;
  if (C.Parked && Time == C.ParkedTime)
    return C.ParkedValue;
  const double P = Period();
  // A period that is not positive (one node, nodes at one time, or nodes out
  // of order) and a time that is not finite would never end the advance.
  if (Time < FNodes.front().X || !(P > 0.0) || !std::isfinite(P) || !std::isfinite(Time) ||
      Count() < 2)
    return FNodes.front().Y;
  // A segment removed since the cursor last moved: start over from node 0.
  if (C.SegIndex > Count() - 2)
    ClearCursor(C);
  if (Time - C.SegStart + TimeTolerance >= C.SegWidth) {
    const bool Placed = AdvanceCursor(C, Time, P);
    SelectSegment(Cursor, C.SegIndex);
    // Far out, the segment found may still look passed to the next read:
    // its start, node time plus loop offset, rounds at the offset's
    // magnitude, and can fall on or past Time (nodes at one time then each
    // look passed in turn). Two readers of one time (the left and right copy
    // of a filter) must read the same value.
    if (!Placed || Time - C.SegStart + TimeTolerance >= C.SegWidth)
      return ParkValue(Cursor, Time);
  }
  return ValueInSegment(Cursor, Time);
}

double TdCurve::ParkValue(int Cursor, double Time) {
  TdCurveCursor& C = FCursors[Cursor];
  C.ParkedValue = ValueInSegment(Cursor, Time);
  C.ParkedTime = Time;
  C.Parked = true;
  return C.ParkedValue;
}

} // namespace quellora
