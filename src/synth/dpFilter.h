#pragma once
// One second-order filter section whose parameters follow three curves over
// time. The same class is a filter of the document's list, the document's
// amplitude filter (type ft_Amplitude: curve 0 is the amplitude in dB and
// coefficient 0 the linear gain) and a playback copy of either.
//
// Parameters are read from the curves once per block of FStep seconds (10 ms,
// 441 samples at 44100 Hz); the coefficients move in a straight line from the
// block start to the block end, one increment per sample.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "synth/dpCoefMakers.h"

namespace quellora {

class Curve;

// Where time T falls for a section of Step seconds at SampleRate: the
// start of its block (T / Step truncated toward zero, times Step; a time that
// is not a number counts as 0 s) and the index of T's sample inside it
// (rounded half to even, within +-2^30).
struct TdBlockPosition {
  double Start;
  int Counter;
};
TdBlockPosition BlockPositionOf(double T, double Step, float SampleRate);

// One sample through a section in transposed direct form II with
// coefficients C and state Z1, Z2.
inline double BiquadStep(const TCoefSet& C, double X, double& Z1, double& Z2) {
  const double Y = C.b0 * X + Z1;
  Z1 = C.b1 * X - C.a1 * Y + Z2;
  Z2 = C.b2 * X - C.a2 * Y;
  return Y;
}

class TdFilter {
public:
  // A filter of type None named "default" that owns three new empty curves
  // (0 frequency in Hz, 1 bandwidth in percent, 2 gain in dB).
  TdFilter();
  // A playback copy: the source's name, step, sample rate and type, and the
  // source's three curves, which the copy reads but never frees. Everything
  // else starts as in a new filter. The source must outlive the copy.
  static std::unique_ptr<TdFilter> CreateCopy(const TdFilter& Source);
  virtual ~TdFilter();

  TdFilter(const TdFilter&) = delete;
  TdFilter& operator=(const TdFilter&) = delete;

  // True for a filter made by the constructor, false for a copy.
  bool OwnsCurves() const { return FOwnedCurves[0] != nullptr; }
  // Curve 0..2; throws std::out_of_range naming the index.
  Curve& curve(int Index);
  const Curve& curve(int Index) const;
  // The curve object behind index 0..2, shared by an original and its
  // copies; nullptr when absent. Reading it moves only the curve's own
  // evaluation cursors, never this filter's state.
  Curve* SharedCurve(int Index) const { return FCurves.at(static_cast<std::size_t>(Index)); }

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Name) { FName = Name; }
  // Red in the low byte, then green, then blue; negative: a system colour.
  std::int32_t Color() const { return FColor; }
  void SetColor(std::int32_t Color) { FColor = Color; }

  TdFilterType Type() const { return FFilterType; }
  // Also sets ParamCount. Throws std::out_of_range for a value above 8.
  void SetFilterType(TdFilterType Type);
  int ParamCount() const { return FParamCount; }

  float SampleRate() const { return FSampleRate; }
  void SetSampleRate(float SampleRate);
  double Step() const { return FStep; }
  void SetStep(double Step);
  int BlockLen() const { return FBlockLen; }

  // Start time of the current coefficient block and the index of the next
  // sample inside it.
  double Time() const { return FTime; }
  int Counter() const { return FCounter; }
  // FCounter / FSampleRate + FTime: the time of the next sample.
  double CurrentTime() const;

  // The maker of this filter's type (dpCoefMakers) for the parameter values
  // P (frequency Hz, bandwidth %, gain dB; amplitude filter: P[0] in dB) at
  // this filter's rate. The amplitude filter writes Dest.b0 only and leaves
  // the rest as it was.
  void CalcCoefs(const TFilterParams& P, TCoefSet& Dest) const;

  // One sample through the section (transposed direct form II) with the
  // current coefficients.
  double Process(double X) { return BiquadStep(FCoefs, X, FZ1, FZ2); }

  // Types 0..7, through evaluation cursor Cursor of the curves.
  TCoefSet CoefsAt(int Cursor, double Time);
  TCoefSet TargetCoefsAt(int Cursor, double Time);
  // Once after every sample: the next interpolation step, and at the end of
  // a block the coefficients of the next one.
  void Advance(int Cursor) {
    if (++FCounter < FBlockLen) {
      FCoefs += FDeltaCoefs;
      return;
    }
    StartNextBlock(Cursor);
  }
  // Repositions the filter to time T; resets the cursor of the curves read.
  // The section's state is kept.
  void Seek(double T, int Cursor);

  // The amplitude filter's counterparts, on coefficient 0 and curve 0 only.
  double GainAt(int Cursor, double Time);
  double TargetGainAt(int Cursor, double Time);
  void AdvanceGain(int Cursor) {
    if (++FCounter < FBlockLen) {
      FCoefs.b0 += FDeltaCoefs.b0;
      return;
    }
    StartNextGainBlock(Cursor);
  }
  void SeekGain(double T, int Cursor);

  // Runs of samples inside a block, for the render loop. FreeRun is the
  // number of samples that can still be taken before an Advance reaches a
  // block end (0 when the next one does); a run never exceeds it, so no
  // curve is read inside one.
  int FreeRun() const;
  // Process and Advance for each of Count samples of XA through A and of XB
  // through B, in place. The two sections run side by side so that their
  // independent sample paths overlap in the processor.
  static void ProcessRun(TdFilter& A, double* XA, TdFilter& B, double* XB, int Count);
  // Process and Advance for each of Count samples through A and then B (two
  // consecutive sections of one chain). Each section's recurrence waits on
  // its own previous sample; taking the two in one sample loop lets those
  // waits overlap, and leaves room in the loop for whatever produces the
  // input (In(I) gives sample I) and takes the output (Out(I, Y)). In and
  // Out are copied into the loop and copied back after it, so that their
  // state can live in registers.
  template <class Source, class Sink>
  static void ProcessPairRun(TdFilter& A, TdFilter& B, int Count, Source& In, Sink& Out);
  // The same for this section alone.
  template <class Source, class Sink> void ProcessSingleRun(int Count, Source& In, Sink& Out);
  // Both in place on the samples X.
  static void ProcessPairRun(TdFilter& A, TdFilter& B, double* X, int Count);
  void ProcessSingleRun(double* X, int Count);
  // Every increment is exactly zero and no coefficient is -0.0, so moving
  // the coefficients by one increment would leave every bit as it is: runs
  // skip the interpolation.
  bool Flat() const;

  // Everything a render reads or moves apart from the curves (settings,
  // coefficient sets, parameters, counters, times and the section state)
  // equals Other's bit for bit: reading the same curves, the two would
  // render the same input alike.
  bool SameRenderState(const TdFilter& Other) const;
  // Takes Other's interpolation and section state; Other has the same
  // settings and curves.
  void TakeRenderState(const TdFilter& Other);
  // The gain of each of Count samples into G, each followed by AdvanceGain.
  void GainRun(double* G, int Count);
  // For a loop that moves the gain itself through a run (at most FreeRun
  // samples): the increment per sample, and the end of the run, Count
  // samples on, at gain Gain.
  double GainIncrement() const { return FDeltaCoefs.b0; }
  void EndGainRun(double Gain, int Count) {
    FCoefs.b0 = Gain;
    FCounter += Count;
  }
  // Count Advance steps without processing a sample.
  void AdvanceRun(int Count);

  // Current coefficient 0..4 (amplitude filter: 0 is the current gain);
  // throws std::out_of_range naming the index.
  double Coef(int Index) const;
  // Coef(0) without the range check, for the render loop.
  double CurrentGain() const { return FCoefs.b0; }
  // Parameter 0..2 last read for a block end (amplitude filter after
  // SeekGain: the amplitude in dB at the sought time); throws
  // std::out_of_range naming the index.
  double Param(int Index) const;
  // log10 of the squared magnitude of the response coefficients at
  // Frequency Hz (a tenth of the gain in dB); 0 where it is undefined.
  double Response(double Frequency) const;

  // The state of the section, for diagnosis and tests.
  double Z1() const { return FZ1; }
  double Z2() const { return FZ2; }

private:
  struct CopyTag {};
  TdFilter(CopyTag, const TdFilter& Source);

  // Writes back what a run of Count samples kept in locals.
  void EndRun(const TCoefSet& Coefs, double Z1, double Z2, int Count) {
    FCoefs = Coefs;
    FZ1 = Z1;
    FZ2 = Z2;
    FCounter += Count;
  }
  template <bool FlatA, bool FlatB, class Source, class Sink>
  static void PairKernel(TdFilter& A, TdFilter& B, int Count, Source& In, Sink& Out);
  template <bool Flat, class Source, class Sink>
  void SingleKernel(int Count, Source& In, Sink& Out);

  void StartNextBlock(int Cursor);
  void StartNextGainBlock(int Cursor);
  void UpdateBlockLen();
  double ReadValueAt(int Index, int Cursor, double Time) const;
  // The values of parameters 0..ParamCount-1 inside their curves' current
  // segments at Time, into Values.
  void ReadValuesInSegment(int Cursor, double Time, TFilterParams& Values) const;
  bool HasNodes(int Index) const;

  // Hot fields first: Process and Advance touch only these.
  TCoefSet FCoefs;
  TCoefSet FDeltaCoefs;
  double FZ1 = 0.0;
  double FZ2 = 0.0;
  int FCounter = 0;
  int FBlockLen = 0;

  TCoefSet FTargetCoefs;
  TCoefSet FResponseCoefs;
  TFilterParams FParams;
  std::array<double, 3> FDefaults{};
  double FTime = 0.0;
  double FStep = 0.01;
  float FSampleRate = 44100.0f;
  TdFilterType FFilterType = ft_None;
  int FParamCount = 0;
  std::string FName = "default";
  std::int32_t FColor = 0;

  // An original owns its curves; a copy leaves FOwnedCurves empty and only
  // points at its source's curves.
  std::array<std::unique_ptr<Curve>, 3> FOwnedCurves;
  std::array<Curve*, 3> FCurves{};
};

// Samples read from and written back to one buffer, for runs in place.
struct TdRunBuffer {
  double* X;
  double operator()(int I) const { return X[I]; }
  void operator()(int I, double Y) const { X[I] = Y; }
};

template <bool FlatA, bool FlatB, class Source, class Sink>
void TdFilter::PairKernel(TdFilter& A, TdFilter& B, int Count, Source& In, Sink& Out) {
  // The state lives in locals for the run and is written back once; a flat
  // section's coefficients stay.
  TCoefSet CA = A.FCoefs, CB = B.FCoefs;
  const TCoefSet DA = A.FDeltaCoefs, DB = B.FDeltaCoefs;
  double A1 = A.FZ1, A2 = A.FZ2, B1 = B.FZ1, B2 = B.FZ2;
  Source Src = In;
  Sink Dst = Out;
  for (int I = 0; I < Count; ++I) {
    const double Y = BiquadStep(CA, Src(I), A1, A2);
    Dst(I, BiquadStep(CB, Y, B1, B2));
    if constexpr (!FlatA)
      CA += DA;
    if constexpr (!FlatB)
      CB += DB;
  }
  In = Src;
  Out = Dst;
  A.EndRun(CA, A1, A2, Count);
  B.EndRun(CB, B1, B2, Count);
}

template <bool Flat, class Source, class Sink>
void TdFilter::SingleKernel(int Count, Source& In, Sink& Out) {
  TCoefSet C = FCoefs;
  const TCoefSet D = FDeltaCoefs;
  double Z1 = FZ1, Z2 = FZ2;
  Source Src = In;
  Sink Dst = Out;
  for (int I = 0; I < Count; ++I) {
    Dst(I, BiquadStep(C, Src(I), Z1, Z2));
    if constexpr (!Flat)
      C += D;
  }
  In = Src;
  Out = Dst;
  EndRun(C, Z1, Z2, Count);
}

template <class Source, class Sink>
void TdFilter::ProcessPairRun(TdFilter& A, TdFilter& B, int Count, Source& In, Sink& Out) {
  const bool FlatA = A.Flat(), FlatB = B.Flat();
  if (FlatA && FlatB)
    PairKernel<true, true>(A, B, Count, In, Out);
  else if (FlatA)
    PairKernel<true, false>(A, B, Count, In, Out);
  else if (FlatB)
    PairKernel<false, true>(A, B, Count, In, Out);
  else
    PairKernel<false, false>(A, B, Count, In, Out);
}

template <class Source, class Sink>
void TdFilter::ProcessSingleRun(int Count, Source& In, Sink& Out) {
  if (Flat())
    SingleKernel<true>(Count, In, Out);
  else
    SingleKernel<false>(Count, In, Out);
}

} // namespace quellora
