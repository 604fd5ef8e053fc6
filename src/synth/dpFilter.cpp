#include "synth/dpFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "curve/Curve.h"
#include "curve/Rounding.h"

namespace quellora {

namespace {

constexpr double MaxBlockLen = 1048576.0;

[[noreturn]] void ThrowIndex(const char* What, int Index) {
  throw std::out_of_range(std::string(What) + " index " + std::to_string(Index) +
                          " is out of range");
}

// A sample count from X, rounded halves to even. NaN gives 0, and values
// beyond 2^30 (no sensible step and rate come near) are clamped, so that the
// conversion is defined and a counter can count on from the result without
// overflow.
int RoundedCount(double X) {
  constexpr double Limit = 1073741824.0;
  if (std::isnan(X))
    return 0;
  const double R = roundHalfEven(X);
  if (R >= Limit)
    return static_cast<int>(Limit);
  if (R <= -Limit)
    return -static_cast<int>(Limit);
  return static_cast<int>(R);
}

// The poles of 1 + a1 z^-1 + a2 z^-2 lie strictly inside the unit circle
// exactly when a2 < 1 and |a1| < 1 + a2.
bool HasPoleOutsideUnitCircle(const TCoefSet& C) {
  return C.a2 >= 1.0 || std::fabs(C.a1) >= 1.0 + C.a2;
}

} // namespace

TdBlockPosition BlockPositionOf(double T, double Step, float SampleRate) {
  double B = std::trunc(T / Step) * Step;
  // A time that is not a number has no block; it counts as 0 s, since the
  // curves cannot place it on a segment.
  if (std::isnan(B))
    B = 0.0;
  return {B, RoundedCount((T - B) * SampleRate)};
}

TdFilter::TdFilter() {
  // A byte pattern no curve value is expected to have (about -1.17e-88): it
  // marks the parameters as not yet read, so the first CoefsAt computes.
  std::memset(FParams.data(), 0xAD, sizeof(double) * FParams.size());
  for (int I = 0; I < 3; ++I) {
    FOwnedCurves[I] = std::make_unique<Curve>();
    FCurves[I] = FOwnedCurves[I].get();
  }
  UpdateBlockLen();
}

TdFilter::TdFilter(CopyTag, const TdFilter& Source)
    : FStep(Source.FStep), FSampleRate(Source.FSampleRate), FFilterType(Source.FFilterType),
      FParamCount(Source.FParamCount), FName(Source.FName), FCurves(Source.FCurves) {
  std::memset(FParams.data(), 0xAD, sizeof(double) * FParams.size());
  UpdateBlockLen();
}

std::unique_ptr<TdFilter> TdFilter::CreateCopy(const TdFilter& Source) {
  return std::unique_ptr<TdFilter>(new TdFilter(CopyTag{}, Source));
}

TdFilter::~TdFilter() = default;

Curve& TdFilter::curve(int Index) {
  if (Index < 0 || Index > 2 || FCurves[Index] == nullptr)
    ThrowIndex("Curve", Index);
  return *FCurves[Index];
}

const Curve& TdFilter::curve(int Index) const {
  if (Index < 0 || Index > 2 || FCurves[Index] == nullptr)
    ThrowIndex("Curve", Index);
  return *FCurves[Index];
}

void TdFilter::SetFilterType(TdFilterType Type) {
  if (static_cast<unsigned>(Type) > ft_Amplitude)
    throw std::out_of_range("Filter type " + std::to_string(static_cast<unsigned>(Type)) +
                            " is out of range");
  FFilterType = Type;
  FParamCount = FilterParamCount(Type);
}

void TdFilter::SetSampleRate(float SampleRate) {
  FSampleRate = SampleRate;
  UpdateBlockLen();
}

void TdFilter::SetStep(double Step) {
  FStep = Step;
  UpdateBlockLen();
}

void TdFilter::UpdateBlockLen() {
  double X = FSampleRate * FStep;
  if (!(X >= 0.0))
    X = 0.0;
  else if (X > MaxBlockLen)
    X = MaxBlockLen;
  FBlockLen = RoundedCount(X);
}

double TdFilter::CurrentTime() const {
  return FCounter / static_cast<double>(FSampleRate) + FTime;
}

void TdFilter::CalcCoefs(const TFilterParams& P, TCoefSet& Dest) const {
  if (FFilterType == ft_Amplitude)
    Dest.b0 = DecibelGain(P[0]);
  else
    Dest = MakeCoefs(FFilterType, P, FSampleRate);
}

bool TdFilter::HasNodes(int Index) const {
  return FCurves[Index] != nullptr && FCurves[Index]->count() >= 1;
}

// A parameter whose curve has no nodes reads as its default (0.0).
double TdFilter::ReadValueAt(int Index, int Cursor, double Time) const {
  return HasNodes(Index) ? FCurves[Index]->valueAt(Cursor, Time) : FDefaults[Index];
}

void TdFilter::ReadValuesInSegment(int Cursor, double Time, TFilterParams& Values) const {
  // A parameter whose curve has no nodes reads as its default; the others
  // are read together, which gives the values of one read at a time faster.
  Curve* Read[Curve::MaxBatch];
  double ReadValues[Curve::MaxBatch];
  int Count = 0;
  for (int I = 0; I < FParamCount; ++I)
    if (HasNodes(I))
      Read[Count++] = FCurves[I];
  Curve::valuesInSegment(Read, Count, Cursor, Time, ReadValues);
  Count = 0;
  for (int I = 0; I < FParamCount; ++I)
    Values[I] = HasNodes(I) ? ReadValues[Count++] : FDefaults[I];
}

TCoefSet TdFilter::CoefsAt(int Cursor, double Time) {
  TFilterParams Values{};
  bool Unchanged = FParamCount != 0;
  for (int I = 0; I < FParamCount; ++I) {
    Values[I] = ReadValueAt(I, Cursor, Time);
    Unchanged = Unchanged && Values[I] == FParams[I];
  }
  // Unchanged since the last block end: those coefficients are at hand.
  if (Unchanged)
    return FResponseCoefs;
  TCoefSet Result;
  CalcCoefs(Values, Result);
  return Result;
}

TCoefSet TdFilter::TargetCoefsAt(int Cursor, double Time) {
  // Read without moving the cursor: a block end past the next node takes
  // that node's value, and the next block start, read with valueAt, lands on
  // the curve again.
  ReadValuesInSegment(Cursor, Time, FParams);
  CalcCoefs(FParams, FResponseCoefs);
  return FResponseCoefs;
}

void TdFilter::StartNextBlock(int Cursor) {
  FCounter = 0;
  // A block of absurd coefficients (a gain of thousands of dB) can run the
  // state to infinity or NaN; clear it here so the section recovers once the
  // coefficients are sane again.
  if (!std::isfinite(FZ1) || !std::isfinite(FZ2)) {
    FZ1 = 0.0;
    FZ2 = 0.0;
  }
  FTime += FStep;
  FCoefs = CoefsAt(Cursor, FTime);
  // A block that starts with a pole on or outside the unit circle (0 Hz, for
  // one) would hold or grow whatever state it enters with, a DC level or a
  // ramp to the limit; it starts from rest instead.
  if (HasPoleOutsideUnitCircle(FCoefs)) {
    FZ1 = 0.0;
    FZ2 = 0.0;
  }
  FTargetCoefs = TargetCoefsAt(Cursor, FTime + FStep);
  FDeltaCoefs = DeltaCoefs(FCoefs, FTargetCoefs, FBlockLen);
}

void TdFilter::Seek(double T, int Cursor) {
  const TdBlockPosition Position = BlockPositionOf(T, FStep, FSampleRate);
  const double B = Position.Start;
  FCounter = Position.Counter;
  FTime = B;
  for (int I = 0; I < FParamCount; ++I)
    if (FCurves[I] != nullptr)
      FCurves[I]->resetCursor(Cursor);
  FCoefs = CoefsAt(Cursor, B);
  FTargetCoefs = TargetCoefsAt(Cursor, B + FStep);
  FDeltaCoefs = DeltaCoefs(FCoefs, FTargetCoefs, FBlockLen);
  // The response then describes the filter at T itself; FCoefs stays at the
  // block start, and a next block whose parameters equal this block's end
  // starts from these interpolated coefficients.
  if (HasNodes(0))
    FResponseCoefs = InterpolateCoefs(FCoefs, FDeltaCoefs, FCounter);
}

double TdFilter::GainAt(int Cursor, double Time) {
  const double V = HasNodes(0) ? FCurves[0]->valueAt(Cursor, Time) : 0.0;
  return V == FParams[0] ? FResponseCoefs.b0 : DecibelGain(V);
}

double TdFilter::TargetGainAt(int Cursor, double Time) {
  FParams[0] = HasNodes(0) ? FCurves[0]->valueInSegment(Cursor, Time) : 0.0;
  FResponseCoefs.b0 = DecibelGain(FParams[0]);
  return FResponseCoefs.b0;
}

void TdFilter::StartNextGainBlock(int Cursor) {
  FCounter = 0;
  FTime += FStep;
  FCoefs.b0 = GainAt(Cursor, FTime);
  FTargetCoefs.b0 = TargetGainAt(Cursor, FTime + FStep);
  FDeltaCoefs.b0 = (FTargetCoefs.b0 - FCoefs.b0) / FBlockLen;
}

void TdFilter::SeekGain(double T, int Cursor) {
  const TdBlockPosition Position = BlockPositionOf(T, FStep, FSampleRate);
  const double B = Position.Start;
  FCounter = Position.Counter;
  FTime = B;
  if (FCurves[0] != nullptr)
    FCurves[0]->resetCursor(Cursor);
  FCoefs.b0 = GainAt(Cursor, B);
  FTargetCoefs.b0 = TargetGainAt(Cursor, B + FStep);
  FDeltaCoefs.b0 = (FTargetCoefs.b0 - FCoefs.b0) / FBlockLen;
  // The amplitude in dB at T, interpolated between the block's ends, for
  // the response view.
  if (HasNodes(0)) {
    const double V = FCurves[0]->valueInSegment(Cursor, B);
    const double R = (T - B) / FStep;
    FParams[0] = (1.0 - R) * V + R * FParams[0];
  }
}

int TdFilter::FreeRun() const {
  const long long Free = static_cast<long long>(FBlockLen) - 1 - FCounter;
  return Free > 0 ? static_cast<int>(std::min<long long>(Free, 1 << 30)) : 0;
}

void TdFilter::ProcessRun(TdFilter& A, double* XA, TdFilter& B, double* XB, int Count) {
  // The state lives in locals for the run and is written back once.
  TCoefSet CA = A.FCoefs, CB = B.FCoefs;
  const TCoefSet DA = A.FDeltaCoefs, DB = B.FDeltaCoefs;
  double A1 = A.FZ1, A2 = A.FZ2, B1 = B.FZ1, B2 = B.FZ2;
  for (int I = 0; I < Count; ++I) {
    XA[I] = BiquadStep(CA, XA[I], A1, A2);
    XB[I] = BiquadStep(CB, XB[I], B1, B2);
    CA += DA;
    CB += DB;
  }
  A.EndRun(CA, A1, A2, Count);
  B.EndRun(CB, B1, B2, Count);
}

namespace {

bool NegativeZero(double X) {
  return X == 0.0 && std::signbit(X);
}

// Equal bit for bit (so -0.0 differs from 0.0 and a NaN can equal itself).
template <class T> bool SameBits(const T& A, const T& B) {
  return std::memcmp(&A, &B, sizeof(T)) == 0;
}

} // namespace

bool TdFilter::Flat() const {
  const TCoefSet& D = FDeltaCoefs;
  const TCoefSet& C = FCoefs;
  return D.b0 == 0.0 && D.b1 == 0.0 && D.b2 == 0.0 && D.a1 == 0.0 && D.a2 == 0.0 &&
         !NegativeZero(C.b0) && !NegativeZero(C.b1) && !NegativeZero(C.b2) && !NegativeZero(C.a1) &&
         !NegativeZero(C.a2);
}

void TdFilter::ProcessPairRun(TdFilter& A, TdFilter& B, double* X, int Count) {
  TdRunBuffer Buffer{X};
  ProcessPairRun(A, B, Count, Buffer, Buffer);
}

void TdFilter::ProcessSingleRun(double* X, int Count) {
  TdRunBuffer Buffer{X};
  ProcessSingleRun(Count, Buffer, Buffer);
}

bool TdFilter::SameRenderState(const TdFilter& Other) const {
  return SameBits(FCoefs, Other.FCoefs) && SameBits(FDeltaCoefs, Other.FDeltaCoefs) &&
         SameBits(FZ1, Other.FZ1) && SameBits(FZ2, Other.FZ2) && FCounter == Other.FCounter &&
         FBlockLen == Other.FBlockLen && SameBits(FTargetCoefs, Other.FTargetCoefs) &&
         SameBits(FResponseCoefs, Other.FResponseCoefs) && SameBits(FParams, Other.FParams) &&
         SameBits(FDefaults, Other.FDefaults) && SameBits(FTime, Other.FTime) &&
         SameBits(FStep, Other.FStep) && SameBits(FSampleRate, Other.FSampleRate) &&
         FFilterType == Other.FFilterType && FParamCount == Other.FParamCount;
}

void TdFilter::TakeRenderState(const TdFilter& Other) {
  FCoefs = Other.FCoefs;
  FDeltaCoefs = Other.FDeltaCoefs;
  FZ1 = Other.FZ1;
  FZ2 = Other.FZ2;
  FCounter = Other.FCounter;
  FTargetCoefs = Other.FTargetCoefs;
  FResponseCoefs = Other.FResponseCoefs;
  FParams = Other.FParams;
  FTime = Other.FTime;
}

void TdFilter::GainRun(double* G, int Count) {
  double Gain = FCoefs.b0;
  const double Delta = FDeltaCoefs.b0;
  for (int I = 0; I < Count; ++I) {
    G[I] = Gain;
    Gain += Delta;
  }
  FCoefs.b0 = Gain;
  FCounter += Count;
}

void TdFilter::AdvanceRun(int Count) {
  if (Flat()) {
    FCounter += Count;
    return;
  }
  TCoefSet C = FCoefs;
  const TCoefSet D = FDeltaCoefs;
  for (int I = 0; I < Count; ++I)
    C += D;
  FCoefs = C;
  FCounter += Count;
}

double TdFilter::Coef(int Index) const {
  if (Index < 0 || Index >= TCoefSet::Size)
    ThrowIndex("Coefficient", Index);
  return FCoefs[Index];
}

double TdFilter::Param(int Index) const {
  if (Index < 0 || Index > 2)
    ThrowIndex("Parameter", Index);
  return FParams[Index];
}

double TdFilter::Response(double Frequency) const {
  return MagnitudeResponse(FResponseCoefs, Frequency, FSampleRate);
}

} // namespace quellora
