// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The filter list's commands as steps of the document's history: adding,
// duplicating, deleting, retyping, recolouring, renaming and moving a filter
// are undone and redone like curve edits. Each command is made first and recorded after; Undo and
// Redo change the document only, whose notices keep the list, the check marks and the plots in
// step.

#include <memory>
#include <string>
#include <utility>

#include "curve/Undo.h"
#include "doc/Document.h"
#include "synth/Filter.h"

namespace quellora {

// A filter that is in the list while the command is done (Add Filter,
// Duplicate) or while it is undone (Delete Filter). While out of the list the
// command holds the filter, with its curves and their nodes, so that the
// history's records of those curves stay valid and the filter comes back
// whole, the same object (which is how the list knows its check mark and
// its mute and solo again).
class FilterPlacement : public UndoCommand {
public:
  enum class Kind { Added, Duplicated, Deleted };
  // For Added and Duplicated the filter is in the list at index; for
  // Deleted, filter is the one just taken out of index.
  FilterPlacement(Document& document, Kind kind, int index, std::string name,
                  std::unique_ptr<Filter> filter = {});
  void undo() override;
  void redo() override;
  std::string text() const override;

private:
  void putBack();
  void takeOut();

  Document& m_document;
  Kind m_kind;
  int m_index;
  std::string m_name;
  std::unique_ptr<Filter> m_held; // the filter while it is out of the list
};

// A change of one property of the filter at index from before to after:
// Undo applies before, Redo after.
template <class Value> class FilterPropertyChange : public UndoCommand {
public:
  FilterPropertyChange(Document& document, int index, Value before, Value after)
      : m_document(document), m_index(index), m_before(std::move(before)),
        m_after(std::move(after)) {}
  void undo() override { apply(m_before); }
  void redo() override { apply(m_after); }

protected:
  virtual void apply(const Value& value) = 0;

  Document& m_document;
  int m_index;
  Value m_before;
  Value m_after;
};

class FilterTypeChange : public FilterPropertyChange<FilterType> {
public:
  using FilterPropertyChange::FilterPropertyChange;
  std::string text() const override;

private:
  void apply(const FilterType& type) override;
};

class FilterColorChange : public FilterPropertyChange<FilterColors> {
public:
  using FilterPropertyChange::FilterPropertyChange;
  std::string text() const override;

private:
  void apply(const FilterColors& colors) override;
};

// The names after the filter is renamed to name: a curve named as a new
// filter's curves are (filterCurveName of the old name) takes the new name's,
// a curve named otherwise keeps its name.
FilterNames renamedTo(const FilterNames& names, const std::string& name);

class FilterRename : public FilterPropertyChange<FilterNames> {
public:
  using FilterPropertyChange::FilterPropertyChange;
  std::string text() const override;

private:
  void apply(const FilterNames& names) override;
};

// A filter moved from one place of the list to another; the chain plays the
// list's order.
class FilterMove : public UndoCommand {
public:
  FilterMove(Document& document, int from, int to);
  void undo() override;
  void redo() override;
  std::string text() const override;

private:
  Document& m_document;
  int m_from;
  int m_to;
};

// Whether records were made since the last step was closed (a burst of
// nudges waiting for its timer): Undo closes that step and undoes it.
bool hasOpenStep(const UndoManager& history);

} // namespace quellora
