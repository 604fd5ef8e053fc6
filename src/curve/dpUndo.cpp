/*
 * Keeps the undo history as one flat list of records in which a mark closes each step. FPosition
 * counts the records currently applied: those before it can be undone, those after it redone. The
 * curve reports drop the redo part, then append to the open step or merge into it; EndStep adds
 * the mark, and Undo and Redo walk the list through ReplayRecord with recording switched off.
 * FCleanPosition holds the position of the saved state, and methods that can affect it compare
 * IsClean before and after to raise OnCleanChange.
 */
#include "curve/dpUndo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "curve/dpFloatCell.h"

namespace quellora {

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
  switch (R.Kind) {
  case TdUndoKind::ukAdd:
  case TdUndoKind::ukDelete:
    // Equal sides mean the node must go: an add being undone (true == true) or a delete being
    // redone (false == false). RecordAdd and RecordDelete fill NodeData, so the insertion
    // dereferences it unchecked.
    if ((R.Kind == TdUndoKind::ukAdd) == Undoing)
      R.Curve->DeleteNode(R.Index);
    else
      R.Curve->InsertNode(R.Index, *R.NodeData);
    break;
  case TdUndoKind::ukModify:
    R.Curve->Nodes(R.Index) = Undoing ? *R.NodeData : *R.NewData;
    break;
  case TdUndoKind::ukExch:
    R.Curve->ExchangeNodes(R.Index, R.OtherIndex);
    break;
  case TdUndoKind::ukCommand:
    if (Undoing)
      R.Command->Undo();
    else
      R.Command->Redo();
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
  if (R.Kind == TdUndoKind::ukCommand)
    return "Command\t" + (R.Command ? R.Command->Text() : std::string());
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
  case TdUndoKind::ukCommand:
    break;
  }
  return "******";
}

} // namespace

void TdUndoManager::TruncateRedo() {
  // A saved state past FPosition could only be reached by redoing the records about to go: at
  // position 2 a clean position of 4 becomes -1, while 2 stays.
  if (FCleanPosition > FPosition)
    FCleanPosition = -1;
  while (static_cast<int>(FRecords.size()) > FPosition) {
    // FStepCount covers the marks of the whole list, FUndoCount only those before FPosition, so
    // just the first one drops here.
    if (IsMark(FRecords.back()))
      --FStepCount;
    FRecords.pop_back();
  }
}

// Expects the redo records to be gone already; otherwise the new record would land behind them and
// FPosition would jump over changes that are not applied.
void TdUndoManager::Append(TdUndoRecord Record) {
  FRecords.push_back(std::move(Record));
  FPosition = static_cast<int>(FRecords.size());
}

void TdUndoManager::Changed(int Direction) {
  if (OnChange)
    OnChange(*this, Direction);
}

void TdUndoManager::CleanMayHaveChanged(bool WasClean) {
  if (IsClean() != WasClean && OnCleanChange)
    OnCleanChange(*this, !WasClean);
}

void TdUndoManager::RewritingFrom(int Index) {
  // Position Index is the state before that record and stays reachable: with Index 3, a clean
  // position of 3 survives and 4 is lost.
  if (FCleanPosition > Index)
    FCleanPosition = -1;
}

void TdUndoManager::SetClean() {
  const bool WasClean = IsClean();
  FCleanPosition = FPosition;
  CleanMayHaveChanged(WasClean);
}

void TdUndoManager::RecordAdd(TdCurve& Curve, int Index) {
  if (!Recording)
    return;
  const TdCurveNode Node = Curve.Nodes(Index);
  const bool WasClean = IsClean();
  TruncateRedo();
  Append({&Curve, TdUndoKind::ukAdd, Index, Node, std::nullopt, 0, nullptr});
  CleanMayHaveChanged(WasClean);
}

void TdUndoManager::RecordDelete(TdCurve& Curve, int Index) {
  if (!Recording)
    return;
  // A delete must be reported while the node is still in the curve, since its data is read here
  // for Undo to put back.
  const TdCurveNode Node = Curve.Nodes(Index);
  const bool WasClean = IsClean();
  TruncateRedo();
  Append({&Curve, TdUndoKind::ukDelete, Index, Node, std::nullopt, 0, nullptr});
  CleanMayHaveChanged(WasClean);
}

void TdUndoManager::RecordModify(TdCurve& Curve, int Index, const TdCurveNode& OldNode) {
  if (!Recording)
    return;
  const TdCurveNode Now = Curve.Nodes(Index);
  const bool WasClean = IsClean();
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
      // NodeData stays as the first change left it, so OldNode is not needed and one undo returns
      // to the start of the step. After Modify 2 and Exch 2-5, a change at 5 maps back to B = 2
      // and updates that first record.
      R.NewData = Now;
      RewritingFrom(K);
      CleanMayHaveChanged(WasClean);
      return;
    }
  }
  Append({&Curve, TdUndoKind::ukModify, Index, OldNode, Now, 0, nullptr});
  CleanMayHaveChanged(WasClean);
}

void TdUndoManager::RecordExchange(TdCurve& Curve, int I, int J) {
  if (!Recording)
    return;
  // Both indices must name nodes before anything is dropped.
  static_cast<void>(Curve.Nodes(I));
  static_cast<void>(Curve.Nodes(J));
  const bool WasClean = IsClean();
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
      RewritingFrom(K);
      CleanMayHaveChanged(WasClean);
      return;
    }
    // An exchange sharing one index with this pair cannot be reordered with it, so the search
    // ends: 2-5, 5-7, 2-5 stays three records. Disjoint exchanges such as 3-4 are passed over.
    if (R.Index == I || R.Index == J || R.OtherIndex == I || R.OtherIndex == J)
      break;
  }
  Append({&Curve, TdUndoKind::ukExch, I, std::nullopt, std::nullopt, J, nullptr});
  CleanMayHaveChanged(WasClean);
}

void TdUndoManager::EndStep() {
  if (!Recording || FPosition <= 0)
    return;
  const bool WasClean = IsClean();
  TruncateRedo();
  if (IsMark(FRecords.back())) {
    CleanMayHaveChanged(WasClean);
    return;
  }
  // A mark changes no node: a document saved inside the open step is still
  // the saved one once the step is closed.
  const bool CleanHere = FCleanPosition == FPosition;
  AppendMark();
  if (CleanHere)
    FCleanPosition = FPosition;
  CleanMayHaveChanged(WasClean);
}

void TdUndoManager::AppendMark() {
  Append({});
  ++FStepCount;
  ++FUndoCount;
  Changed(+1);
}

void TdUndoManager::RecordCommand(std::shared_ptr<TdUndoCommand> Command) {
  if (!Recording || !Command)
    return;
  EndStep();
  const bool WasClean = IsClean();
  // Still needed after EndStep, which returns at position 0 without dropping redo records.
  TruncateRedo();
  TdUndoRecord Record;
  Record.Kind = TdUndoKind::ukCommand;
  Record.Command = std::move(Command);
  Append(std::move(Record));
  AppendMark();
  CleanMayHaveChanged(WasClean);
}

void TdUndoManager::Undo() {
  if (FPosition < 1)
    return;
  const bool WasClean = IsClean();
  bool PassedMark = false;
  int End = -1;
  {
    // Replaying edits the curves; with recording on, their reports could truncate or extend the
    // very list being walked.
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
  // With records a, mark, b, mark and position 4, the walk undoes b, stops at the mark at index 1
  // and leaves position 2. Without an earlier mark End stays -1 and the position becomes 0.
  FPosition = End + 1;
  // Only a closed step counts: undoing nothing but an open step leaves the
  // count as it was.
  if (PassedMark)
    --FUndoCount;
  Changed(-1);
  CleanMayHaveChanged(WasClean);
}

void TdUndoManager::Redo() {
  const int Size = static_cast<int>(FRecords.size());
  if (FPosition >= Size)
    return;
  const bool WasClean = IsClean();
  int K = FPosition;
  {
    const TdRecordingOff Off(this);
    for (; K < Size && !IsMark(FRecords[K]); ++K)
      ReplayRecord(FRecords[K], false);
  }
  // Stopping at a mark steps past it and counts the closed step. Running off the end means the
  // last step was never closed, so its records are applied but FUndoCount stays.
  if (K < Size) {
    FPosition = K + 1;
    ++FUndoCount;
  } else {
    FPosition = Size;
  }
  Changed(+1);
  CleanMayHaveChanged(WasClean);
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
  const bool WasClean = IsClean();
  FRecords.clear();
  FStepCount = 0;
  FUndoCount = 0;
  FPosition = 0;
  // No position equals -1, so the emptied history is not clean although it is back at 0.
  FCleanPosition = -1;
  CleanMayHaveChanged(WasClean);
}

void TdUndoManager::ForgetCurve(const TdCurve& Curve) {
  std::vector<TdUndoRecord> Kept;
  Kept.reserve(FRecords.size());
  int NewPosition = 0;
  int NewClean = FCleanPosition > 0 ? -1 : FCleanPosition;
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
    // A position translates to the number of records kept up to it: for a, mark, b, mark at
    // position 4, forgetting the curve of a leaves b, mark and position 2.
    if (K + 1 == FPosition)
      NewPosition = static_cast<int>(Kept.size());
    if (K + 1 == FCleanPosition)
      NewClean = static_cast<int>(Kept.size());
  }
  const bool CountsChanged = NewSteps != FStepCount || NewUndo != FUndoCount;
  const bool WasClean = IsClean();
  FRecords = std::move(Kept);
  FPosition = NewPosition;
  FCleanPosition = NewClean;
  FStepCount = NewSteps;
  FUndoCount = NewUndo;
  if (CountsChanged)
    Changed(0);
  CleanMayHaveChanged(WasClean);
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
  // Saved at once because fclose may overwrite errno. fclose must run even after a failed write to
  // release the handle, and its own failure counts because buffered data may only be written then.
  const int WriteError = errno;
  const bool Closed = std::fclose(F) == 0;
  if (!Written || !Closed)
    throw std::runtime_error("Cannot write " + Path + ": " +
                             std::strerror(Written ? errno : WriteError));
}

} // namespace quellora
