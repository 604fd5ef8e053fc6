// SPDX-License-Identifier: MIT
#include "curve/ReadOrder.h"

#include <algorithm>

namespace quellora {

namespace {

// As in reorderNode: a node moves back past a node whose time less the
// tolerance is still later than its own.
bool isAfter(double earlier, double time) {
  return earlier - Curve::TimeTolerance > time;
}

std::uint64_t nextRandom(std::uint64_t& seed) {
  // splitmix64: balanced trees without a random device, the same on every run.
  std::uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

} // namespace

ReadOrder::ReadOrder(const Curve& curve) {
  // Present nodes keep their order whatever their times: they only come
  // first.
  for (int i = 0; i < curve.count(); ++i) {
    m_nodes.push_back(curve.nodes(i));
    m_items.push_back({-1, -1, nextRandom(m_seed), curve.nodes(i).x});
    m_root = merge(m_root, i);
  }
}

void ReadOrder::update(int item) {
  Item& t = m_items[item];
  t.minX = m_nodes[item].x;
  if (t.left >= 0)
    t.minX = std::min(t.minX, m_items[t.left].minX);
  if (t.right >= 0)
    t.minX = std::min(t.minX, m_items[t.right].minX);
}

bool ReadOrder::holdsNodeNotAfter(int tree, double time) const {
  // Subtracting the tolerance keeps the order of times, so the earliest
  // node of a subtree decides for all of it.
  return tree >= 0 && !isAfter(m_items[tree].minX, time);
}

void ReadOrder::split(int tree, double time, int& before, int& after) {
  if (tree < 0) {
    before = after = -1;
    return;
  }
  Item& t = m_items[tree];
  if (holdsNodeNotAfter(t.right, time)) {
    split(t.right, time, m_items[tree].right, after);
    before = tree;
  } else if (!isAfter(m_nodes[tree].x, time)) {
    after = t.right;
    t.right = -1;
    before = tree;
  } else {
    split(t.left, time, before, m_items[tree].left);
    after = tree;
  }
  update(tree);
}

int ReadOrder::merge(int a, int b) {
  if (a < 0)
    return b;
  if (b < 0)
    return a;
  if (m_items[a].priority > m_items[b].priority) {
    m_items[a].right = merge(m_items[a].right, b);
    update(a);
    return a;
  }
  m_items[b].left = merge(a, m_items[b].left);
  update(b);
  return b;
}

void ReadOrder::add(const CurveNode& node) {
  const int item = count();
  m_nodes.push_back(node);
  m_items.push_back({-1, -1, nextRandom(m_seed), node.x});
  int before = -1;
  int after = -1;
  split(m_root, node.x, before, after);
  m_root = merge(merge(before, item), after);
}

std::vector<CurveNode> ReadOrder::ordered() const {
  std::vector<CurveNode> result;
  result.reserve(m_nodes.size());
  std::vector<int> path;
  int t = m_root;
  while (t >= 0 || !path.empty()) {
    while (t >= 0) {
      path.push_back(t);
      t = m_items[t].left;
    }
    t = path.back();
    path.pop_back();
    result.push_back(m_nodes[t]);
    t = m_items[t].right;
  }
  return result;
}

} // namespace quellora
