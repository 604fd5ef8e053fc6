// SPDX-License-Identifier: MIT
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

#include "curve/ChangeSpan.h"
#include "curve/Curve.h"

namespace quellora {

enum class UndoKind : std::uint8_t {
  Mark = 0,
  Add = 1,
  Delete = 2,
  Modify = 3,
  Exch = 4,
  Command = 5 // a change the history's owner defines, alone in its step
};

// A change outside the curves' nodes that the owner of the history makes
// undoable (adding, deleting or retyping a filter, say): it is made before
// it is recorded, and the history only steps it back and forth.
class UndoCommand {
public:
  virtual ~UndoCommand() = default;
  virtual void undo() = 0;
  virtual void redo() = 0;
  // What the command did, for the dump: one line without line ends.
  virtual std::string text() const = 0;
};

struct UndoRecord {
  Curve* curve = nullptr; // none for a mark
  UndoKind kind = UndoKind::Mark;
  int index = 0;                        // node index at the record's time; the first one for Exch
  std::optional<CurveNode> nodeData;    // add: as added; delete: as it was; modify: before
  std::optional<CurveNode> newData;     // modify only: after the change
  int otherIndex = 0;                   // Exch only: the second index
  std::shared_ptr<UndoCommand> command; // Command only
  NodeId nodeId = 0;                    // add, delete: the node's identity, given back on replay
};

class UndoManager {
public:
  // Raised after a step is closed (+1), undone (-1) or redone (+1), and
  // with 0 after forgetCurve changed the step counts or an empty step
  // closed after an Undo dropped the redo steps.
  using ChangeEvent = std::function<void(UndoManager& sender, int direction)>;

  UndoManager() = default;
  virtual ~UndoManager() = default;
  UndoManager(const UndoManager&) = delete;
  UndoManager& operator=(const UndoManager&) = delete;

  bool recording = true; // reports are dropped while false
  ChangeEvent onChange;
  // Raised for every node change recorded and every one undone or redone,
  // with the time whose values it changes: from the node before to the node
  // after the changed ones.
  std::function<void(const Curve& curve, const ChangeSpan& span)> onNodesChanged;

  // Reports from the curves. Each first drops the redo records.
  void recordAdd(Curve& curve, int index);
  void recordDelete(Curve& curve, int index);
  void recordModify(Curve& curve, int index, const CurveNode& oldNode);
  void recordExchange(Curve& curve, int i, int j);

  // Records a command the owner has just carried out as a step of its own,
  // after closing the open step; dropped while not recording.
  void recordCommand(std::shared_ptr<UndoCommand> command);

  // Closes the open step; no empty steps are made.
  void endStep();
  void undo();
  void redo();
  // The curve the next Undo (Redo) changes, or nullptr.
  Curve* undoCurve() const;
  Curve* redoCurve() const;
  // Drops the whole history without raising onChange.
  void clear();
  // Drops every record of Curve and the steps left empty, so that the curve
  // can be destroyed while the rest of the history keeps working.
  void forgetCurve(const Curve& curve);
  // Writes one line per record (CR LF ends) to Path; throws
  // std::runtime_error with the system's error text when that fails.
  void dump(const std::string& path = "undodump") const;
  // The dump's text, as Dump writes it.
  std::string dumpText() const;

  // The document as it stands is the one last opened or saved. After
  // setClean, isClean holds exactly while the history stands at that place
  // again: a change, Undo or Redo away from it makes it false, stepping back
  // makes it true, and clearing the history or cutting off or rewriting the
  // records that led there makes it false until the next setClean.
  void setClean();
  bool isClean() const { return m_cleanPosition == m_position; }
  // Raised with the new isClean whenever it changes.
  std::function<void(UndoManager& sender, bool clean)> onCleanChange;

  int stepCount() const { return m_stepCount; }
  int undoCount() const { return m_undoCount; }
  int position() const { return m_position; }
  const std::vector<UndoRecord>& records() const { return m_records; }

private:
  void truncateRedo();
  // An Add or Delete of node Index, which still stands in the curve.
  void recordPresence(Curve& curve, int index, UndoKind kind);
  void append(UndoRecord record);
  // Closes a step: appends its mark, counts it and raises onChange.
  void appendMark();
  void changed(int direction);
  // Raises onNodesChanged for the nodes at i and j of Curve as they stand,
  // widened to also take in time (a place the node held before).
  void nodesChanged(const Curve& curve, int i, int j, double time) const;
  void replay(const UndoRecord& record, bool undoing) const;
  void cleanMayHaveChanged(bool wasClean);
  // The records from Index on no longer lead to the clean state.
  void rewritingFrom(int index);

  std::vector<UndoRecord> m_records;
  int m_stepCount = 0;
  int m_undoCount = 0;
  int m_position = 0;
  int m_cleanPosition = 0; // -1: the clean state is out of reach
};

// Switches a manager's recording off for a scope and on again at its end,
// however the scope is left. A null manager is allowed and left alone.
class RecordingOff {
public:
  explicit RecordingOff(UndoManager* manager) : m_manager(manager) {
    if (m_manager != nullptr)
      m_manager->recording = false;
  }
  ~RecordingOff() {
    if (m_manager != nullptr)
      m_manager->recording = true;
  }
  RecordingOff(const RecordingOff&) = delete;
  RecordingOff& operator=(const RecordingOff&) = delete;

private:
  UndoManager* m_manager;
};

} // namespace quellora
