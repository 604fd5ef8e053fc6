// SPDX-License-Identifier: MIT
#include "curve/Undo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "curve/FloatCell.h"

namespace quellora {

namespace {

bool isMark(const UndoRecord& r) {
  return r.kind == UndoKind::Mark;
}

// Adds and deletes shift the indices of the records before them, so neither
// merging nor cancelling may look past one of the same curve.
bool shiftsIndices(const UndoRecord& r) {
  return r.kind == UndoKind::Add || r.kind == UndoKind::Delete;
}

// Undoing an add deletes its node and redoing it inserts the node again; a
// delete goes the other way round. A change puts back the state before or
// after it; an exchange is its own inverse.
void replayRecord(const UndoRecord& r, bool undoing) {
  switch (r.kind) {
  case UndoKind::Add:
  case UndoKind::Delete:
    if ((r.kind == UndoKind::Add) == undoing)
      r.curve->deleteNode(r.index);
    else
      r.curve->restoreNode(r.index, *r.nodeData, r.nodeId);
    break;
  case UndoKind::Modify:
    r.curve->nodes(r.index) = undoing ? *r.nodeData : *r.newData;
    break;
  case UndoKind::Exch:
    r.curve->exchangeNodes(r.index, r.otherIndex);
    break;
  case UndoKind::Command:
    if (undoing)
      r.command->undo();
    else
      r.command->redo();
    break;
  case UndoKind::Mark:
    break;
  }
}

bool movesNodes(const UndoRecord& r) {
  return r.kind != UndoKind::Mark && r.kind != UndoKind::Command;
}

// Replaying the record takes a node out of its curve.
bool removesNode(const UndoRecord& r, bool undoing) {
  return shiftsIndices(r) && (r.kind == UndoKind::Add) == undoing;
}

// The time from the node before Index to the node after it: the segments
// whose shape the node decides.
ChangeSpan spanAround(const Curve& curve, int index) {
  ChangeSpan span;
  if (index > 0)
    span.from = curve.nodes(index - 1).x;
  if (index + 1 < curve.count())
    span.to = curve.nodes(index + 1).x;
  return span;
}

// The node time the record's replay moves away from, besides the node's
// time after it.
double formerTime(const UndoRecord& r, bool undoing) {
  if (r.kind == UndoKind::Modify)
    return undoing ? r.newData->x : r.nodeData->x;
  if (r.kind == UndoKind::Exch)
    return r.curve->nodes(r.index).x;
  return r.nodeData->x;
}

std::string nodeText(const CurveNode& n) {
  return floatCell(n.x) + floatCell(n.y) + floatCell(n.xIn) + floatCell(n.yIn) + floatCell(n.xOut) +
         floatCell(n.yOut) + (n.smooth ? "1" : "0");
}

std::string recordLine(const UndoRecord& r) {
  if (isMark(r))
    return "******";
  if (r.kind == UndoKind::Command)
    return "Command\t" + (r.command ? r.command->text() : std::string());
  const std::string head = (r.curve != nullptr ? r.curve->name : std::string()) + '\t';
  const std::string index = std::to_string(r.index);
  const CurveNode empty;
  const CurveNode& data = r.nodeData ? *r.nodeData : empty;
  switch (r.kind) {
  case UndoKind::Add:
    return head + "Add\t" + index + "\tAdded\t" + nodeText(data);
  case UndoKind::Delete:
    return head + "Delete\t" + index + "\t\t" + nodeText(data);
  case UndoKind::Modify:
    return head + "Modify\t" + index + "\tFROM\t" + nodeText(data) + "\tTO\t" +
           nodeText(r.newData ? *r.newData : empty);
  case UndoKind::Exch:
    return head + "Exch\t" + index + "\tWITH\t" + std::to_string(r.otherIndex);
  case UndoKind::Mark:
  case UndoKind::Command:
    break;
  }
  return "******";
}

} // namespace

void UndoManager::truncateRedo() {
  if (m_cleanPosition > m_position)
    m_cleanPosition = -1;
  while (static_cast<int>(m_records.size()) > m_position) {
    if (isMark(m_records.back()))
      --m_stepCount;
    m_records.pop_back();
  }
}

void UndoManager::append(UndoRecord record) {
  m_records.push_back(std::move(record));
  m_position = static_cast<int>(m_records.size());
}

void UndoManager::changed(int direction) {
  if (onChange)
    onChange(*this, direction);
}

void UndoManager::nodesChanged(const Curve& curve, int i, int j, double time) const {
  if (onNodesChanged)
    onNodesChanged(curve, spanAround(curve, i).united(spanAround(curve, j)).united({time, time}));
}

void UndoManager::replay(const UndoRecord& r, bool undoing) const {
  // A node going away is measured while it is still there, one coming back
  // or changed once it stands.
  const bool removes = removesNode(r, undoing);
  if (removes)
    nodesChanged(*r.curve, r.index, r.index, r.nodeData->x);
  replayRecord(r, undoing);
  if (movesNodes(r) && !removes) {
    const int other = r.kind == UndoKind::Exch ? r.otherIndex : r.index;
    nodesChanged(*r.curve, r.index, other, formerTime(r, undoing));
  }
}

void UndoManager::cleanMayHaveChanged(bool wasClean) {
  if (isClean() != wasClean && onCleanChange)
    onCleanChange(*this, !wasClean);
}

void UndoManager::rewritingFrom(int index) {
  if (m_cleanPosition > index)
    m_cleanPosition = -1;
}

void UndoManager::setClean() {
  const bool wasClean = isClean();
  m_cleanPosition = m_position;
  cleanMayHaveChanged(wasClean);
}

void UndoManager::recordAdd(Curve& curve, int index) {
  recordPresence(curve, index, UndoKind::Add);
}

void UndoManager::recordDelete(Curve& curve, int index) {
  recordPresence(curve, index, UndoKind::Delete);
}

void UndoManager::recordPresence(Curve& curve, int index, UndoKind kind) {
  if (!recording)
    return;
  const CurveNode node = curve.nodes(index);
  nodesChanged(curve, index, index, node.x);
  const bool wasClean = isClean();
  truncateRedo();
  append({&curve, kind, index, node, std::nullopt, 0, nullptr, curve.nodeId(index)});
  cleanMayHaveChanged(wasClean);
}

void UndoManager::recordModify(Curve& curve, int index, const CurveNode& oldNode) {
  if (!recording)
    return;
  const CurveNode now = curve.nodes(index);
  nodesChanged(curve, index, index, oldNode.x);
  const bool wasClean = isClean();
  truncateRedo();
  // Within the open step each node keeps one change record: follow the node
  // back through the step's exchanges to the index it had then.
  int b = index;
  for (int k = static_cast<int>(m_records.size()) - 1; k >= 0 && !isMark(m_records[k]); --k) {
    UndoRecord& r = m_records[k];
    if (r.curve != &curve)
      continue;
    if (shiftsIndices(r))
      break;
    if (r.kind == UndoKind::Exch) {
      if (b == r.index)
        b = r.otherIndex;
      else if (b == r.otherIndex)
        b = r.index;
    } else if (r.kind == UndoKind::Modify && r.index == b) {
      r.newData = now;
      rewritingFrom(k);
      cleanMayHaveChanged(wasClean);
      return;
    }
  }
  append({&curve, UndoKind::Modify, index, oldNode, now, 0, nullptr});
  cleanMayHaveChanged(wasClean);
}

void UndoManager::recordExchange(Curve& curve, int i, int j) {
  if (!recording)
    return;
  // Both indices must name nodes before anything is dropped.
  static_cast<void>(curve.nodes(i));
  static_cast<void>(curve.nodes(j));
  nodesChanged(curve, i, j, curve.nodes(i).x);
  const bool wasClean = isClean();
  truncateRedo();
  const int last = static_cast<int>(m_records.size()) - 1;
  for (int k = last; k >= 0 && !isMark(m_records[k]); --k) {
    const UndoRecord& r = m_records[k];
    if (r.curve != &curve)
      continue;
    if (shiftsIndices(r))
      break;
    if (r.kind != UndoKind::Exch)
      continue;
    const bool samePair =
        (r.index == i && r.otherIndex == j) || (r.index == j && r.otherIndex == i);
    if (samePair) {
      // This exchange undoes that one: drop it, and let the records made in
      // between name the nodes by the places they have without the pair.
      for (int m = last; m > k; --m) {
        UndoRecord& later = m_records[m];
        if (later.curve != &curve)
          continue;
        if (later.index == i)
          later.index = j;
        else if (later.index == j)
          later.index = i;
      }
      m_records.erase(m_records.begin() + k);
      m_position = static_cast<int>(m_records.size());
      rewritingFrom(k);
      cleanMayHaveChanged(wasClean);
      return;
    }
    if (r.index == i || r.index == j || r.otherIndex == i || r.otherIndex == j)
      break;
  }
  append({&curve, UndoKind::Exch, i, std::nullopt, std::nullopt, j, nullptr});
  cleanMayHaveChanged(wasClean);
}

void UndoManager::endStep() {
  if (!recording || m_position <= 0)
    return;
  const bool wasClean = isClean();
  const int steps = m_stepCount;
  truncateRedo();
  if (isMark(m_records.back())) {
    // Nothing new, but the steps Redo offered are gone: the window's Redo
    // must hear of it.
    if (m_stepCount != steps)
      changed(0);
    cleanMayHaveChanged(wasClean);
    return;
  }
  // A mark changes no node: a document saved inside the open step is still
  // the saved one once the step is closed.
  const bool cleanHere = m_cleanPosition == m_position;
  appendMark();
  if (cleanHere)
    m_cleanPosition = m_position;
  cleanMayHaveChanged(wasClean);
}

void UndoManager::appendMark() {
  append({});
  ++m_stepCount;
  ++m_undoCount;
  changed(+1);
}

void UndoManager::recordCommand(std::shared_ptr<UndoCommand> command) {
  if (!recording || !command)
    return;
  endStep();
  const bool wasClean = isClean();
  truncateRedo();
  UndoRecord record;
  record.kind = UndoKind::Command;
  record.command = std::move(command);
  append(std::move(record));
  appendMark();
  cleanMayHaveChanged(wasClean);
}

void UndoManager::undo() {
  if (m_position < 1)
    return;
  const bool wasClean = isClean();
  bool passedMark = false;
  int end = -1;
  {
    const RecordingOff off(this);
    // The first mark closes the step being undone (records of a still open
    // step go with it); the second one ends it.
    for (int k = m_position - 1; k >= 0; --k) {
      const UndoRecord& r = m_records[k];
      if (isMark(r)) {
        if (passedMark) {
          end = k;
          break;
        }
        passedMark = true;
        continue;
      }
      replay(r, true);
    }
  }
  m_position = end + 1;
  // Only a closed step counts: undoing nothing but an open step leaves the
  // count as it was.
  if (passedMark)
    --m_undoCount;
  changed(-1);
  cleanMayHaveChanged(wasClean);
}

void UndoManager::redo() {
  const int size = static_cast<int>(m_records.size());
  if (m_position >= size)
    return;
  const bool wasClean = isClean();
  int k = m_position;
  {
    const RecordingOff off(this);
    for (; k < size && !isMark(m_records[k]); ++k)
      replay(m_records[k], false);
  }
  if (k < size) {
    m_position = k + 1;
    ++m_undoCount;
  } else {
    m_position = size;
  }
  changed(+1);
  cleanMayHaveChanged(wasClean);
}

Curve* UndoManager::undoCurve() const {
  for (int k = m_position - 1; k >= 0; --k)
    if (!isMark(m_records[k]))
      return m_records[k].curve;
  return nullptr;
}

Curve* UndoManager::redoCurve() const {
  for (int k = m_position; k < static_cast<int>(m_records.size()); ++k)
    if (!isMark(m_records[k]))
      return m_records[k].curve;
  return nullptr;
}

void UndoManager::clear() {
  const bool wasClean = isClean();
  m_records.clear();
  m_stepCount = 0;
  m_undoCount = 0;
  m_position = 0;
  m_cleanPosition = -1;
  cleanMayHaveChanged(wasClean);
}

void UndoManager::forgetCurve(const Curve& curve) {
  std::vector<UndoRecord> kept;
  kept.reserve(m_records.size());
  int newPosition = 0;
  int newClean = m_cleanPosition > 0 ? -1 : m_cleanPosition;
  int newSteps = 0;
  int newUndo = 0;
  bool stepHasRecords = false;
  for (int k = 0; k < static_cast<int>(m_records.size()); ++k) {
    UndoRecord& r = m_records[k];
    if (isMark(r)) {
      // A step left without records goes with its mark.
      if (stepHasRecords) {
        kept.push_back(std::move(r));
        ++newSteps;
        if (k < m_position)
          ++newUndo;
      }
      stepHasRecords = false;
    } else if (r.curve != &curve) {
      kept.push_back(std::move(r));
      stepHasRecords = true;
    }
    if (k + 1 == m_position)
      newPosition = static_cast<int>(kept.size());
    if (k + 1 == m_cleanPosition)
      newClean = static_cast<int>(kept.size());
  }
  const bool countsChanged = newSteps != m_stepCount || newUndo != m_undoCount;
  const bool wasClean = isClean();
  m_records = std::move(kept);
  m_position = newPosition;
  m_cleanPosition = newClean;
  m_stepCount = newSteps;
  m_undoCount = newUndo;
  if (countsChanged)
    changed(0);
  cleanMayHaveChanged(wasClean);
}

std::string UndoManager::dumpText() const {
  std::string text;
  for (const UndoRecord& r : m_records)
    text += recordLine(r) + "\r\n";
  return text;
}

void UndoManager::dump(const std::string& path) const {
  const std::string text = dumpText();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr)
    throw std::runtime_error("Cannot create " + path + ": " + std::strerror(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const int writeError = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed)
    throw std::runtime_error("Cannot write " + path + ": " +
                             std::strerror(written ? errno : writeError));
}

} // namespace quellora
