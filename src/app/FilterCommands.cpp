#include "app/FilterCommands.h"

#include "app/FilterPanel.h"
#include "curve/Curve.h"
#include "doc/Document.h"

namespace quellora {

FilterPlacement::FilterPlacement(FilterPanel& panel, Kind kind, int index, std::string name,
                                 std::unique_ptr<Filter> filter, bool checked, ListeningMark mark)
    : m_panel(panel), m_kind(kind), m_index(index), m_name(std::move(name)),
      m_held(std::move(filter)), m_checked(checked), m_mark(mark) {}

void FilterPlacement::undo() {
  if (m_kind == Kind::Deleted)
    putBack();
  else
    takeOut();
}

void FilterPlacement::redo() {
  if (m_kind == Kind::Deleted)
    takeOut();
  else
    putBack();
}

std::string FilterPlacement::text() const {
  const char* const captions[] = {"Add Filter\t", "Duplicate Filter\t", "Delete Filter\t"};
  return captions[static_cast<int>(m_kind)] + m_name + '\t' + std::to_string(m_index);
}

void FilterPlacement::putBack() {
  m_panel.insertFilter(m_index, std::move(m_held), m_checked, m_mark);
}

void FilterPlacement::takeOut() {
  FilterPanel::TakenFilter taken = m_panel.takeFilter(m_index);
  m_held = std::move(taken.filter);
  m_checked = taken.checked;
  m_mark = taken.mark;
}

void FilterTypeChange::apply(const FilterType& type) {
  m_panel.applyFilterType(m_index, type);
}

std::string FilterTypeChange::text() const {
  return "Type\t" + std::to_string(m_index) + '\t' + std::to_string(int(m_before)) + '\t' +
         std::to_string(int(m_after));
}

FilterColors colorsOf(const Filter& filter) {
  FilterColors colors;
  colors.filter = filter.color();
  for (int k = 0; k < 3; ++k)
    colors.curves[k] = filter.curve(k).color;
  return colors;
}

void FilterColorChange::apply(const FilterColors& colors) {
  m_panel.applyFilterColors(m_index, colors);
}

std::string FilterColorChange::text() const {
  return "Color\t" + std::to_string(m_index) + '\t' + std::to_string(m_before.filter) + '\t' +
         std::to_string(m_after.filter);
}

FilterNames namesOf(const Filter& filter) {
  FilterNames names;
  names.filter = filter.name();
  for (int k = 0; k < 3; ++k)
    names.curves[k] = filter.curve(k).name;
  return names;
}

FilterNames renamedTo(const FilterNames& names, const std::string& name) {
  FilterNames renamed = names;
  renamed.filter = name;
  for (int k = 0; k < 3; ++k)
    if (names.curves[k] == filterCurveName(names.filter, k))
      renamed.curves[k] = filterCurveName(name, k);
  return renamed;
}

void FilterRename::apply(const FilterNames& names) {
  m_panel.applyFilterNames(m_index, names);
}

std::string FilterRename::text() const {
  return "Rename\t" + std::to_string(m_index) + '\t' + m_before.filter + '\t' + m_after.filter;
}

FilterMove::FilterMove(FilterPanel& panel, int from, int to)
    : m_panel(panel), m_from(from), m_to(to) {}

void FilterMove::undo() {
  m_panel.moveFilter(m_to, m_from);
}

void FilterMove::redo() {
  m_panel.moveFilter(m_from, m_to);
}

std::string FilterMove::text() const {
  return "Move\t" + std::to_string(m_from) + '\t' + std::to_string(m_to);
}

bool isCommandStep(const UndoManager& history, bool redo) {
  // A command is alone in its step: the first record of the step tells.
  const auto& records = history.records();
  const int size = static_cast<int>(records.size());
  const int step = redo ? 1 : -1;
  for (int k = redo ? history.position() : history.position() - 1; k >= 0 && k < size; k += step)
    if (records[k].kind != UndoKind::Mark)
      return records[k].kind == UndoKind::Command;
  return false;
}

bool hasOpenStep(const UndoManager& history) {
  const int position = history.position();
  return position > 0 && history.records()[position - 1].kind != UndoKind::Mark;
}

} // namespace quellora
