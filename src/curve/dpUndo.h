#pragma once
// One history of node changes for all curves of a document, and of the
// commands its owner makes undoable, grouped into steps that are undone and
// redone as a whole.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "curve/dpCurve.h"

namespace quellora {

enum class TdUndoKind : std::uint8_t {
  ukMark = 0,
  ukAdd = 1,
  ukDelete = 2,
  ukModify = 3,
  ukExch = 4,
  ukCommand = 5 // a change the history's owner defines, alone in its step
};

// A change outside the curves' nodes that the owner of the history makes
// undoable (adding, deleting or retyping a filter, say): it is made before
// it is recorded, and the history only steps it back and forth.
class TdUndoCommand {
public:
  virtual ~TdUndoCommand() = default;
  virtual void Undo() = 0;
  virtual void Redo() = 0;
  // What the command did, for the dump: one line without line ends.
  virtual std::string Text() const = 0;
};

struct TdUndoRecord {
  TdCurve* Curve = nullptr; // none for a mark
  TdUndoKind Kind = TdUndoKind::ukMark;
  int Index = 0;                       // node index at the record's time; the first one for ukExch
  std::optional<TdCurveNode> NodeData; // add: as added; delete: as it was; modify: before
  std::optional<TdCurveNode> NewData;  // modify only: after the change
  int OtherIndex = 0;                  // ukExch only: the second index
  std::shared_ptr<TdUndoCommand> Command; // ukCommand only
};

class TdUndoManager {
public:
  // Raised after a step is closed (+1), undone (-1) or redone (+1), and
  // with 0 after ForgetCurve changed the step counts.
  using TChangeEvent = std::function<void(TdUndoManager& Sender, int Direction)>;

  TdUndoManager() = default;
  virtual ~TdUndoManager() = default;
  TdUndoManager(const TdUndoManager&) = delete;
  TdUndoManager& operator=(const TdUndoManager&) = delete;

  bool Recording = true; // reports are dropped while false
  TChangeEvent OnChange;

  // Reports from the curves. Each first drops the redo records.
  void RecordAdd(TdCurve& Curve, int Index);
  void RecordDelete(TdCurve& Curve, int Index);
  void RecordModify(TdCurve& Curve, int Index, const TdCurveNode& OldNode);
  void RecordExchange(TdCurve& Curve, int I, int J);

  // Records a command the owner has just carried out as a step of its own,
  // after closing the open step; dropped while not recording.
  void RecordCommand(std::shared_ptr<TdUndoCommand> Command);

  // Closes the open step; no empty steps are made.
  void EndStep();
  void Undo();
  void Redo();
  // The curve the next Undo (Redo) changes, or nullptr.
  TdCurve* UndoCurve() const;
  TdCurve* RedoCurve() const;
  // Drops the whole history without raising OnChange.
  void Clear();
  // Drops every record of Curve and the steps left empty, so that the curve
  // can be destroyed while the rest of the history keeps working.
  void ForgetCurve(const TdCurve& Curve);
  // Writes one line per record (CR LF ends) to Path; throws
  // std::runtime_error with the system's error text when that fails.
  void Dump(const std::string& Path = "undodump") const;
  // The dump's text, as Dump writes it.
  std::string DumpText() const;

  // The document as it stands is the one last opened or saved. After
  // SetClean, IsClean holds exactly while the history stands at that place
  // again: a change, Undo or Redo away from it makes it false, stepping back
  // makes it true, and clearing the history or cutting off or rewriting the
  // records that led there makes it false until the next SetClean.
  void SetClean();
  bool IsClean() const { return FCleanPosition == FPosition; }
  // Raised with the new IsClean whenever it changes.
  std::function<void(TdUndoManager& Sender, bool Clean)> OnCleanChange;

  int StepCount() const { return FStepCount; }
  int UndoCount() const { return FUndoCount; }
  int Position() const { return FPosition; }
  const std::vector<TdUndoRecord>& Records() const { return FRecords; }

private:
  void TruncateRedo();
  void Append(TdUndoRecord Record);
  // Closes a step: appends its mark, counts it and raises OnChange.
  void AppendMark();
  void Changed(int Direction);
  void CleanMayHaveChanged(bool WasClean);
  // The records from Index on no longer lead to the clean state.
  void RewritingFrom(int Index);

  std::vector<TdUndoRecord> FRecords;
  int FStepCount = 0;
  int FUndoCount = 0;
  int FPosition = 0;
  int FCleanPosition = 0; // -1: the clean state is out of reach
};

// Switches a manager's recording off for a scope and on again at its end,
// however the scope is left. A null manager is allowed and left alone.
class TdRecordingOff {
public:
  explicit TdRecordingOff(TdUndoManager* Manager) : FManager(Manager) {
    if (FManager != nullptr)
      FManager->Recording = false;
  }
  ~TdRecordingOff() {
    if (FManager != nullptr)
      FManager->Recording = true;
  }
  TdRecordingOff(const TdRecordingOff&) = delete;
  TdRecordingOff& operator=(const TdRecordingOff&) = delete;

private:
  TdUndoManager* FManager;
};

} // namespace quellora
