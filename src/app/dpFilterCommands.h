#pragma once
// The filter list's commands as steps of the document's history: adding,
// deleting, retyping and recolouring a filter are undone and redone like
// curve edits. Each command is made first and recorded after; Undo and Redo
// go through the filter panel, which keeps the list, the check marks and the
// plots in step with the document.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "curve/dpUndo.h"
#include "synth/dpFilter.h"

namespace quellora {

class FilterPanel;

// A filter that is in the list while the command is done (Add Filter) or
// while it is undone (Delete Filter). While out of the list the command
// holds the filter, with its curves and their nodes, so that the history's
// records of those curves stay valid and the filter comes back whole.
class FilterPlacement : public TdUndoCommand {
public:
  enum class Kind { Added, Deleted };
  // For Added the filter is in the list at index; for Deleted, filter is the
  // one just taken out of index, which carried the check mark checked.
  FilterPlacement(FilterPanel& panel, Kind kind, int index, std::string name,
                  std::unique_ptr<TdFilter> filter = {}, bool checked = false);
  void Undo() override;
  void Redo() override;
  std::string Text() const override;

private:
  void putBack();
  void takeOut();

  FilterPanel& m_panel;
  Kind m_kind;
  int m_index;
  std::string m_name;
  std::unique_ptr<TdFilter> m_held; // the filter while it is out of the list
  bool m_checked;
};

class FilterTypeChange : public TdUndoCommand {
public:
  FilterTypeChange(FilterPanel& panel, int index, TdFilterType before, TdFilterType after);
  void Undo() override;
  void Redo() override;
  std::string Text() const override;

private:
  FilterPanel& m_panel;
  int m_index;
  TdFilterType m_before;
  TdFilterType m_after;
};

// The colours of a filter and of its three curves (a file may give the
// curves colours of their own).
struct FilterColors {
  std::int32_t filter = 0;
  std::array<std::int32_t, 3> curves{};
};
FilterColors colorsOf(const TdFilter& filter);

class FilterColorChange : public TdUndoCommand {
public:
  FilterColorChange(FilterPanel& panel, int index, const FilterColors& before,
                    const FilterColors& after);
  void Undo() override;
  void Redo() override;
  std::string Text() const override;

private:
  FilterPanel& m_panel;
  int m_index;
  FilterColors m_before;
  FilterColors m_after;
};

// Whether the step that Redo (redo true) or Undo would replay next is a
// command. Such a step changes no curve node, so it needs no render lock,
// and it may stop playback, which must not wait on that lock.
bool isCommandStep(const TdUndoManager& history, bool redo);

// Whether records were made since the last step was closed (a burst of
// nudges waiting for its timer): Undo closes that step and undoes it.
bool hasOpenStep(const TdUndoManager& history);

} // namespace quellora
