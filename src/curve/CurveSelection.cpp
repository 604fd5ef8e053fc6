// SPDX-License-Identifier: MIT
#include "curve/CurveSelection.h"

#include <algorithm>

namespace quellora {

// Selection flags sit in a bit vector indexed by NodeId, while callers pass indices, which the
// curve translates on each call. Queries walk the curve's present nodes, so flags left by deleted
// ones are not counted. CurveSelections finds a curve's selection by linear search through isOf.
CurveSelection::CurveSelection(const Curve& curve)
    : m_curve(&curve), m_identity(curve.identity()) {}

bool CurveSelection::isOf(const Curve& curve) const {
  const std::weak_ptr<const void> other = curve.identity();
  // Neither owner ordering before the other means one shared control block, a test that still
  // works once the identity has expired.
  return m_curve == &curve && !m_identity.owner_before(other) && !other.owner_before(m_identity);
}

void CurveSelection::select(int index) {
  set(m_curve->nodeId(index), true);
}

void CurveSelection::toggle(int index) {
  set(m_curve->nodeId(index), !isSelected(index));
}

void CurveSelection::selectAll() {
  for (int i = 0; i < m_curve->count(); ++i)
    select(i);
}

void CurveSelection::clear() {
  m_selected.clear();
}

std::vector<int> CurveSelection::indices() const {
  std::vector<int> selected;
  for (int i = 0; i < m_curve->count() && !m_selected.empty(); ++i)
    if (isSelected(i))
      selected.push_back(i);
  return selected;
}

int CurveSelection::count() const {
  int selected = 0;
  for (int i = 0; i < m_curve->count() && !m_selected.empty(); ++i)
    selected += isSelected(i) ? 1 : 0;
  return selected;
}

void CurveSelection::set(NodeId id, bool selected) {
  // Identity 5 on an empty vector grows it to 6 flags, the new ones false; deselecting past the
  // end needs no growth.
  if (id >= m_selected.size()) {
    if (!selected)
      return;
    m_selected.resize(id + 1);
  }
  m_selected[id] = selected;
}

CurveSelection& CurveSelections::of(const Curve& curve) {
  std::erase_if(m_selections, [](const auto& s) { return !s->isAlive(); });
  for (const auto& s : m_selections)
    if (s->isOf(curve))
      return *s;
  // Each selection has its own heap allocation, so returned references survive growth of the
  // vector.
  return *m_selections.emplace_back(std::make_unique<CurveSelection>(curve));
}

const CurveSelection* CurveSelections::find(const Curve& curve) const {
  for (const auto& s : m_selections)
    if (s->isOf(curve))
      return s.get();
  return nullptr;
}

} // namespace quellora
