// SPDX-License-Identifier: MIT
#pragma once
// The nodes of a curve an editor has selected, and the selections of every
// curve one editor has shown.
//
// A selection is view state: each view of a curve has its own, and the
// curve, its file and its history know nothing of it. It names its nodes by
// NodeId, not by index, so that it follows them through every insert,
// delete, exchange and reordering, whether made by an edit or replayed by
// undo and redo, with no hook from the curve to keep any number of views
// (of curves not shown, too) in step; a node the history brings back has
// its identity again and comes back selected when it was selected as it
// went and the selection was not cleared since. Nodes that replace a
// curve's nodes (a file read) have new identities and come unselected.

#include <memory>
#include <vector>

#include "curve/Curve.h"

namespace quellora {

class CurveSelection {
public:
  // Curve must outlive every call but isOf and isAlive.
  explicit CurveSelection(const Curve& curve);

  const Curve& curve() const { return *m_curve; }
  // This is the selection of Curve (and not of one destroyed before it at
  // the same address).
  bool isOf(const Curve& curve) const;
  bool isAlive() const { return !m_identity.expired(); }

  // Indices as in the curve; a bad one throws std::out_of_range.
  bool isSelected(int index) const {
    const NodeId id = m_curve->nodeId(index);
    return id < m_selected.size() && m_selected[id];
  }
  void select(int index);
  void toggle(int index);
  void selectAll();
  void clear();
  // The selected nodes in index order, and how many there are.
  std::vector<int> indices() const;
  int count() const;

private:
  void set(NodeId id, bool selected);

  const Curve* m_curve;
  std::weak_ptr<const void> m_identity;
  // Set at the identities of the selected nodes: a look-up as cheap as a
  // flag in the node, for the painting of every node. Identities of nodes
  // deleted while selected stay set, so that an undo brings them back
  // selected; clear drops them.
  std::vector<bool> m_selected;
};

// One selection per curve an editor has shown, so that a curve shown again
// shows its selection again. A selection whose curve is gone is dropped and
// never handed out for a later curve at the same address.
class CurveSelections {
public:
  // Curve's selection, made empty when there is none yet.
  CurveSelection& of(const Curve& curve);
  // Curve's selection, or null when there is none yet.
  const CurveSelection* find(const Curve& curve) const;

private:
  std::vector<std::unique_ptr<CurveSelection>> m_selections;
};

} // namespace quellora
