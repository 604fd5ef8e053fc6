#include "curve/CurveSelection.h"

#include <algorithm>

namespace quellora {

CurveSelection::CurveSelection(const Curve& curve)
    : m_curve(&curve), m_identity(curve.identity()) {}

bool CurveSelection::isOf(const Curve& curve) const {
  const std::weak_ptr<const void> other = curve.identity();
  return m_curve == &curve && !m_identity.owner_before(other) && !other.owner_before(m_identity);
}

bool CurveSelection::isSelected(int index) const {
  return m_ids.contains(m_curve->nodeId(index));
}

void CurveSelection::select(int index) {
  m_ids.insert(m_curve->nodeId(index));
}

void CurveSelection::toggle(int index) {
  const NodeId id = m_curve->nodeId(index);
  if (!m_ids.erase(id))
    m_ids.insert(id);
}

void CurveSelection::selectAll() {
  for (int i = 0; i < m_curve->count(); ++i)
    m_ids.insert(m_curve->nodeId(i));
}

void CurveSelection::clear() {
  m_ids.clear();
}

std::vector<int> CurveSelection::indices() const {
  std::vector<int> selected;
  if (m_ids.empty())
    return selected;
  for (int i = 0; i < m_curve->count(); ++i)
    if (m_ids.contains(m_curve->nodeId(i)))
      selected.push_back(i);
  return selected;
}

int CurveSelection::count() const {
  int selected = 0;
  if (!m_ids.empty())
    for (int i = 0; i < m_curve->count(); ++i)
      selected += m_ids.contains(m_curve->nodeId(i)) ? 1 : 0;
  return selected;
}

CurveSelection& CurveSelections::of(const Curve& curve) {
  std::erase_if(m_selections, [](const auto& s) { return !s->isAlive(); });
  for (const auto& s : m_selections)
    if (s->isOf(curve))
      return *s;
  return *m_selections.emplace_back(std::make_unique<CurveSelection>(curve));
}

const CurveSelection* CurveSelections::find(const Curve& curve) const {
  for (const auto& s : m_selections)
    if (s->isOf(curve))
      return s.get();
  return nullptr;
}

} // namespace quellora
