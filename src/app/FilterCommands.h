#pragma once
// The filter list's commands as steps of the document's history: adding,
// duplicating, deleting, retyping, recolouring, renaming and moving a filter
// are undone and redone like curve edits. Each command is made first and recorded after; Undo and
// Redo go through the filter panel, which keeps the list, the check marks and the plots in step
// with the document.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "app/Listening.h"
#include "curve/Undo.h"
#include "synth/Filter.h"

namespace quellora {

class FilterPanel;

// A filter that is in the list while the command is done (Add Filter,
// Duplicate) or while it is undone (Delete Filter). While out of the list the
// command holds the filter, with its curves and their nodes, so that the
// history's records of those curves stay valid and the filter comes back
// whole, with its check mark and its mute and solo.
class FilterPlacement : public UndoCommand {
public:
  enum class Kind { Added, Duplicated, Deleted };
  // For Added and Duplicated the filter is in the list at index; for
  // Deleted, filter is the one just taken out of index, which carried the
  // check mark checked and the listening mark.
  FilterPlacement(FilterPanel& panel, Kind kind, int index, std::string name,
                  std::unique_ptr<Filter> filter = {}, bool checked = false,
                  ListeningMark mark = {});
  void undo() override;
  void redo() override;
  std::string text() const override;

private:
  void putBack();
  void takeOut();

  FilterPanel& m_panel;
  Kind m_kind;
  int m_index;
  std::string m_name;
  std::unique_ptr<Filter> m_held; // the filter while it is out of the list
  bool m_checked;
  ListeningMark m_mark;
};

// A change of one property of the filter at index from before to after:
// Undo applies before, Redo after, through the panel.
template <class Value> class FilterPropertyChange : public UndoCommand {
public:
  FilterPropertyChange(FilterPanel& panel, int index, Value before, Value after)
      : m_panel(panel), m_index(index), m_before(std::move(before)), m_after(std::move(after)) {}
  void undo() override { apply(m_before); }
  void redo() override { apply(m_after); }

protected:
  virtual void apply(const Value& value) = 0;

  FilterPanel& m_panel;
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

// The colours of a filter and of its three curves (a file may give the
// curves colours of their own).
struct FilterColors {
  std::int32_t filter = 0;
  std::array<std::int32_t, 3> curves{};
};
FilterColors colorsOf(const Filter& filter);

class FilterColorChange : public FilterPropertyChange<FilterColors> {
public:
  using FilterPropertyChange::FilterPropertyChange;
  std::string text() const override;

private:
  void apply(const FilterColors& colors) override;
};

// The names of a filter and of its three curves.
struct FilterNames {
  std::string filter;
  std::array<std::string, 3> curves;
  bool operator==(const FilterNames&) const = default;
};
FilterNames namesOf(const Filter& filter);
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
  FilterMove(FilterPanel& panel, int from, int to);
  void undo() override;
  void redo() override;
  std::string text() const override;

private:
  FilterPanel& m_panel;
  int m_from;
  int m_to;
};

// Whether the step that Redo (redo true) or Undo would replay next is a
// command. Such a step changes no curve node, so it needs no render lock,
// and it may stop playback, which must not wait on that lock.
bool isCommandStep(const UndoManager& history, bool redo);

// Whether records were made since the last step was closed (a burst of
// nudges waiting for its timer): Undo closes that step and undoes it.
bool hasOpenStep(const UndoManager& history);

} // namespace quellora
