#include "curve/dpUndo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "curve/dpFloatCell.h"

namespace {

bool IsMark(const TdUndoRecord& R) {
  return R.Kind == TdUndoKind::ukMark;
}

// Adds and deletes shift the indices of the records before them, so neither
// merging nor cancelling may look past one of the same curve.
bool ShiftsIndices(const TdUndoRecord& R) {
  return R.Kind == TdUndoKind::ukAdd || R.Kind == TdUndoKind::ukDelete;
}

// Undoing an add deletes its node and redoing it inserts the node again; a
// delete goes the other way round. A change puts back the state before or
// after it; an exchange is its own inverse.
void ReplayRecord(const TdUndoRecord& R, bool Undoing) {
  TdCurve& C = *R.Curve;
  switch (R.Kind) {
  case TdUndoKind::ukAdd:
  case TdUndoKind::ukDelete:
    if ((R.Kind == TdUndoKind::ukAdd) == Undoing)
      C.DeleteNode(R.Index);
    else
      C.InsertNode(R.Index, *R.NodeData);
    break;
  case TdUndoKind::ukModify:
    C.Nodes(R.Index) = Undoing ? *R.NodeData : *R.NewData;
    break;
  case TdUndoKind::ukExch:
    C.ExchangeNodes(R.Index, R.OtherIndex);
    break;
  case TdUndoKind::ukMark:
    break;
  }
}

std::string NodeText(const TdCurveNode& N) {
  return FloatCell(N.X) + FloatCell(N.Y) + FloatCell(N.XIn) + FloatCell(N.YIn) + FloatCell(N.XOut) +
         FloatCell(N.YOut) + (N.Smooth ? "1" : "0");
}

std::string RecordLine(const TdUndoRecord& R) {
  if (IsMark(R))
    return "******";
  const std::string Head = (R.Curve != nullptr ? R.Curve->Name : std::string()) + '\t';
  const std::string Index = std::to_string(R.Index);
  const TdCurveNode Empty;
  const TdCurveNode& Data = R.NodeData ? *R.NodeData : Empty;
  switch (R.Kind) {
  case TdUndoKind::ukAdd:
    return Head + "Add\t" + Index + "\tAdded\t" + NodeText(Data);
  case TdUndoKind::ukDelete:
    return Head + "Delete\t" + Index + "\t\t" + NodeText(Data);
  case TdUndoKind::ukModify:
    return Head + "Modify\t" + Index + "\tFROM\t" + NodeText(Data) + "\tTO\t" +
           NodeText(R.NewData ? *R.NewData : Empty);
  case TdUndoKind::ukExch:
    return Head + "Exch\t" + Index + "\tWITH\t" + std::to_string(R.OtherIndex);
  case TdUndoKind::ukMark:
    break;
  }
  return "******";
}

} // namespace

void TdUndoManager::TruncateRedo() {
  while (static_cast<int>(FRecords.size()) > FPosition) {
    if (IsMark(FRecords.back()))
      --FStepCount;
    FRecords.pop_back();
  }
}

void TdUndoManager::Append(TdUndoRecord Record) {
  FRecords.push_back(std::move(Record));
  FPosition = static_cast<int>(FRecords.size());
}

void TdUndoManager::Changed(int Direction) {
  if (OnChange)
    OnChange(*this, Direction);
}

void TdUndoManager::RecordAdd(TdCurve& Curve, int Index) {
  if (!Recording)
    return;
  const TdCurveNode Node = Curve.Nodes(Index);
  TruncateRedo();
  Append({&Curve, TdUndoKind::ukAdd, Index, Node, std::nullopt, 0});
}

void TdUndoManager::RecordDelete(TdCurve& Curve, int Index) {
  if (!Recording)
    return;
  const TdCurveNode Node = Curve.Nodes(Index);
  TruncateRedo();
  Append({&Curve, TdUndoKind::ukDelete, Index, Node, std::nullopt, 0});
}

void TdUndoManager::RecordModify(TdCurve& Curve, int Index, const TdCurveNode& OldNode) {
  if (!Recording)
    return;
  const TdCurveNode Now = Curve.Nodes(Index);
  TruncateRedo();
  // Within the open step each node keeps one change record: follow the node
  // back through the step's exchanges to the index it had then.
  int B = Index;
  for (int K = static_cast<int>(FRecords.size()) - 1; K >= 0 && !IsMark(FRecords[K]); --K) {
    TdUndoRecord& R = FRecords[K];
    if (R.Curve != &Curve)
      continue;
    if (ShiftsIndices(R))
      break;
    if (R.Kind == TdUndoKind::ukExch) {
      if (B == R.Index)
        B = R.OtherIndex;
      else if (B == R.OtherIndex)
        B = R.Index;
    } else if (R.Kind == TdUndoKind::ukModify && R.Index == B) {
      R.NewData = Now;
      return;
    }
  }
  Append({&Curve, TdUndoKind::ukModify, Index, OldNode, Now, 0});
}

void TdUndoManager::RecordExchange(TdCurve& Curve, int I, int J) {
  if (!Recording)
    return;
  // Both indices must name nodes before anything is dropped.
  static_cast<void>(Curve.Nodes(I));
  static_cast<void>(Curve.Nodes(J));
  TruncateRedo();
  const int Last = static_cast<int>(FRecords.size()) - 1;
  for (int K = Last; K >= 0 && !IsMark(FRecords[K]); --K) {
    const TdUndoRecord& R = FRecords[K];
    if (R.Curve != &Curve)
      continue;
    if (ShiftsIndices(R))
      break;
    if (R.Kind != TdUndoKind::ukExch)
      continue;
    const bool SamePair =
        (R.Index == I && R.OtherIndex == J) || (R.Index == J && R.OtherIndex == I);
    if (SamePair) {
      // This exchange undoes that one: drop it, and let the records made in
      // between name the nodes by the places they have without the pair.
      for (int M = Last; M > K; --M) {
        TdUndoRecord& Later = FRecords[M];
        if (Later.Curve != &Curve)
          continue;
        if (Later.Index == I)
          Later.Index = J;
        else if (Later.Index == J)
          Later.Index = I;
      }
      FRecords.erase(FRecords.begin() + K);
      FPosition = static_cast<int>(FRecords.size());
      return;
    }
    if (R.Index == I || R.Index == J || R.OtherIndex == I || R.OtherIndex == J)
      break;
  }
  Append({&Curve, TdUndoKind::ukExch, I, std::nullopt, std::nullopt, J});
}

void TdUndoManager::EndStep() {
  if (!Recording || FPosition <= 0)
    return;
  TruncateRedo();
  if (IsMark(FRecords.back()))
    return;
  Append({});
  ++FStepCount;
  ++FUndoCount;
  Changed(+1);
}

void TdUndoManager::Undo() {
  if (FPosition < 1)
    return;
  bool PassedMark = false;
  int End = -1;
  {
    const TdRecordingOff Off(this);
    // The first mark closes the step being undone (records of a still open
    // step go with it); the second one ends it.
    for (int K = FPosition - 1; K >= 0; --K) {
      const TdUndoRecord& R = FRecords[K];
      if (IsMark(R)) {
        if (PassedMark) {
          End = K;
          break;
        }
        PassedMark = true;
        continue;
      }
      ReplayRecord(R, true);
    }
  }
  FPosition = End + 1;
  // Only a closed step counts: undoing nothing but an open step leaves the
  // count as it was.
  if (PassedMark)
    --FUndoCount;
  Changed(-1);
}

void TdUndoManager::Redo() {
  const int Size = static_cast<int>(FRecords.size());
  if (FPosition >= Size)
    return;
  int K = FPosition;
  {
    const TdRecordingOff Off(this);
    for (; K < Size && !IsMark(FRecords[K]); ++K)
      ReplayRecord(FRecords[K], false);
  }
  if (K < Size) {
    FPosition = K + 1;
    ++FUndoCount;
  } else {
    FPosition = Size;
  }
  Changed(+1);
}

TdCurve* TdUndoManager::UndoCurve() const {
  for (int K = FPosition - 1; K >= 0; --K)
    if (!IsMark(FRecords[K]))
      return FRecords[K].Curve;
  return nullptr;
}

TdCurve* TdUndoManager::RedoCurve() const {
  for (int K = FPosition; K < static_cast<int>(FRecords.size()); ++K)
    if (!IsMark(FRecords[K]))
      return FRecords[K].Curve;
  return nullptr;
}

void TdUndoManager::Clear() {
  FRecords.clear();
  FStepCount = 0;
  FUndoCount = 0;
  FPosition = 0;
}

void TdUndoManager::ForgetCurve(const TdCurve& Curve) {
  std::vector<TdUndoRecord> Kept;
  Kept.reserve(FRecords.size());
  int NewPosition = 0;
  int NewSteps = 0;
  int NewUndo = 0;
  bool StepHasRecords = false;
  for (int K = 0; K < static_cast<int>(FRecords.size()); ++K) {
    TdUndoRecord& R = FRecords[K];
    if (IsMark(R)) {
      // A step left without records goes with its mark.
      if (StepHasRecords) {
        Kept.push_back(std::move(R));
        ++NewSteps;
        if (K < FPosition)
          ++NewUndo;
      }
      StepHasRecords = false;
    } else if (R.Curve != &Curve) {
      Kept.push_back(std::move(R));
      StepHasRecords = true;
    }
    if (K + 1 == FPosition)
      NewPosition = static_cast<int>(Kept.size());
  }
  const bool CountsChanged = NewSteps != FStepCount || NewUndo != FUndoCount;
  FRecords = std::move(Kept);
  FPosition = NewPosition;
  FStepCount = NewSteps;
  FUndoCount = NewUndo;
  if (CountsChanged)
    Changed(0);
}

std::string TdUndoManager::DumpText() const {
  std::string Text;
  for (const TdUndoRecord& R : FRecords)
    Text += RecordLine(R) + "\r\n";
  return Text;
}

void TdUndoManager::Dump(const std::string& Path) const {
  const std::string Text = DumpText();
  std::FILE* F = std::fopen(Path.c_str(), "wb");
  if (F == nullptr)
    throw std::runtime_error("Cannot create " + Path + ": " + std::strerror(errno));
  const bool Written = std::fwrite(Text.data(), 1, Text.size(), F) == Text.size();
  const int WriteError = errno;
  const bool Closed = std::fclose(F) == 0;
  if (!Written || !Closed)
    throw std::runtime_error("Cannot write " + Path + ": " +
                             std::strerror(Written ? errno : WriteError));
}
