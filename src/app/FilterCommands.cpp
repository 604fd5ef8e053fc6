// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FilterCommands.h"

#include "curve/Curve.h"

namespace quellora {

// Each command here edits the document by list index, so undo and redo must run in the history's
// strict order: an index is right only while the list stands as it did when the step was recorded.
// Placements pass one filter back and forth between document and command, while property changes
// write a stored before or after value. The text() strings join caption and values with tabs.
FilterPlacement::FilterPlacement(Document& document, Kind kind, int index, std::string name,
                                 std::unique_ptr<Filter> filter)
    : m_document(document), m_kind(kind), m_index(index), m_name(std::move(name)),
      m_held(std::move(filter)) {}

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
  // Indexed by the value of Kind, so the order must follow the enum: Added, Duplicated, Deleted.
  const char* const captions[] = {"Add Filter\t", "Duplicate Filter\t", "Delete Filter\t"};
  return captions[static_cast<int>(m_kind)] + m_name + '\t' + std::to_string(m_index);
}

// Gives up the ownership that takeOut gained, so the two must alternate; m_held has to contain the
// filter on entry.
void FilterPlacement::putBack() {
  m_document.insertFilter(m_index, std::move(m_held));
}

void FilterPlacement::takeOut() {
  m_held = m_document.takeFilter(m_index);
}

void FilterTypeChange::apply(const FilterType& type) {
  m_document.setFilterType(m_index, type);
}

std::string FilterTypeChange::text() const {
  return "Type\t" + std::to_string(m_index) + '\t' + std::to_string(int(m_before)) + '\t' +
         std::to_string(int(m_after));
}

void FilterColorChange::apply(const FilterColors& colors) {
  m_document.setFilterColors(m_index, colors);
}

std::string FilterColorChange::text() const {
  return "Color\t" + std::to_string(m_index) + '\t' + std::to_string(m_before.filter) + '\t' +
         std::to_string(m_after.filter);
}

FilterNames renamedTo(const FilterNames& names, const std::string& name) {
  FilterNames renamed = names;
  renamed.filter = name;
  // Each curve is compared with the default for the old name, read from the untouched argument, so
  // one custom curve name survives while its neighbours follow the filter.
  for (int k = 0; k < 3; ++k)
    if (names.curves[k] == filterCurveName(names.filter, k))
      renamed.curves[k] = filterCurveName(name, k);
  return renamed;
}

void FilterRename::apply(const FilterNames& names) {
  m_document.setFilterNames(m_index, names);
}

std::string FilterRename::text() const {
  return "Rename\t" + std::to_string(m_index) + '\t' + m_before.filter + '\t' + m_after.filter;
}

FilterMove::FilterMove(Document& document, int from, int to)
    : m_document(document), m_from(from), m_to(to) {}

void FilterMove::undo() {
  m_document.moveFilter(m_to, m_from);
}

void FilterMove::redo() {
  m_document.moveFilter(m_from, m_to);
}

std::string FilterMove::text() const {
  return "Move\t" + std::to_string(m_from) + '\t' + std::to_string(m_to);
}

bool hasOpenStep(const UndoManager& history) {
  // The record just before position is the last one done; at position 0 there is none to look at,
  // and a Mark there means the step is already closed.
  const int position = history.position();
  return position > 0 && history.records()[position - 1].kind != UndoKind::Mark;
}

} // namespace quellora
