/*
 * Replays edits of the filter list by index, not by pointer, so a command fits only the list order
 * it was recorded against, which replaying the history in sequence restores. Placement commands
 * pass ownership of the filter to and from the panel, while type and colour commands keep both
 * values and write one of them back. Two helpers look at the records around the history's
 * position, where marks close the steps.
 */
#include "app/dpFilterCommands.h"

#include "app/dpFilterPanel.h"
#include "curve/dpCurve.h"

namespace quellora {

FilterPlacement::FilterPlacement(FilterPanel& panel, Kind kind, int index, std::string name,
                                 std::unique_ptr<TdFilter> filter, bool checked)
    : m_panel(panel), m_kind(kind), m_index(index), m_name(std::move(name)),
      m_held(std::move(filter)), m_checked(checked) {}

// Undoing an Add and redoing a Delete take the filter out, the other two cases put it back. Undo
// and Redo must alternate, since putBack leaves nothing in m_held for a second call.
void FilterPlacement::Undo() {
  if (m_kind == Kind::Added)
    takeOut();
  else
    putBack();
}

void FilterPlacement::Redo() {
  if (m_kind == Kind::Added)
    putBack();
  else
    takeOut();
}

std::string FilterPlacement::Text() const {
  return (m_kind == Kind::Added ? "Add Filter\t" : "Delete Filter\t") + m_name + '\t' +
         std::to_string(m_index);
}

void FilterPlacement::putBack() {
  m_panel.insertFilter(m_index, std::move(m_held), m_checked);
}

// The check mark is read again on the way out because the user may have toggled it since the
// command ran; putBack restores the latest state.
void FilterPlacement::takeOut() {
  FilterPanel::TakenFilter taken = m_panel.takeFilter(m_index);
  m_held = std::move(taken.filter);
  m_checked = taken.checked;
}

FilterTypeChange::FilterTypeChange(FilterPanel& panel, int index, TdFilterType before,
                                   TdFilterType after)
    : m_panel(panel), m_index(index), m_before(before), m_after(after) {}

void FilterTypeChange::Undo() {
  m_panel.applyFilterType(m_index, m_before);
}

void FilterTypeChange::Redo() {
  m_panel.applyFilterType(m_index, m_after);
}

std::string FilterTypeChange::Text() const {
  return "Type\t" + std::to_string(m_index) + '\t' + std::to_string(int(m_before)) + '\t' +
         std::to_string(int(m_after));
}

FilterColors colorsOf(const TdFilter& filter) {
  FilterColors colors;
  colors.filter = filter.Color();
  for (int k = 0; k < 3; ++k)
    colors.curves[k] = filter.Curve(k).Color;
  return colors;
}

FilterColorChange::FilterColorChange(FilterPanel& panel, int index, const FilterColors& before,
                                     const FilterColors& after)
    : m_panel(panel), m_index(index), m_before(before), m_after(after) {}

void FilterColorChange::Undo() {
  m_panel.applyFilterColors(m_index, m_before);
}

void FilterColorChange::Redo() {
  m_panel.applyFilterColors(m_index, m_after);
}

// Only the filter's own colours are given, so a change that touched just the curves' colours shows
// two equal numbers.
std::string FilterColorChange::Text() const {
  return "Color\t" + std::to_string(m_index) + '\t' + std::to_string(m_before.filter) + '\t' +
         std::to_string(m_after.filter);
}

// Undo searches backwards from the record before the position, Redo forwards from the position
// itself. With the records command, mark and position 2, Undo skips the mark at 1 and finds the
// command at 0, while Redo starts past the end and gets false.
bool isCommandStep(const TdUndoManager& history, bool redo) {
  // A command is alone in its step: the first record of the step tells.
  const auto& records = history.Records();
  const int size = static_cast<int>(records.size());
  const int step = redo ? 1 : -1;
  for (int k = redo ? history.Position() : history.Position() - 1; k >= 0 && k < size; k += step)
    if (records[k].Kind != TdUndoKind::ukMark)
      return records[k].Kind == TdUndoKind::ukCommand;
  return false;
}

bool hasOpenStep(const TdUndoManager& history) {
  const int position = history.Position();
  return position > 0 && history.Records()[position - 1].Kind != TdUndoKind::ukMark;
}

} // namespace quellora
