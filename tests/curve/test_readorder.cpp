// Nodes read from a file take the places that adding them one by one and
// moving each back by exchanges gives them.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "curve/Curve.h"
#include "curve/CurveText.h"
#include "curve/ReadOrder.h"
#include "curve/Undo.h"
#include "curve_helpers.h"

namespace quellora {

namespace {

// The node goes back past every node whose time less the tolerance is still
// later than its own, one exchange per place.
std::vector<double> referenceOrder(const std::vector<double>& times) {
  std::vector<double> order;
  for (const double x : times) {
    order.push_back(x);
    for (std::size_t p = order.size() - 1; p >= 1 && order[p - 1] - 1e-8 > x; --p)
      std::swap(order[p], order[p - 1]);
  }
  return order;
}

std::vector<double> readOrder(const std::vector<double>& times) {
  Curve c;
  ReadOrder order(c);
  for (const double x : times)
    order.add(node(x, 0));
  std::vector<double> result;
  for (const CurveNode& n : order.ordered())
    result.push_back(n.x);
  return result;
}

TEST(ReadOrder, HandPickedOrdersMatchOneExchangePerPlace) {
  const std::vector<std::vector<double>> cases = {
      {},
      {1},
      {3, 2, 1},
      {1, 2, 3},
      {2, 2, 2, 1, 1},
      // Within the tolerance a later node stays behind an earlier one...
      {1, 1 - 0.5e-8, 1 - 0.9e-8},
      // ...so a node may pass one and stop at the next: the times before
      // its place are not in order.
      {1, 1 - 0.9e-8, 1 - 1.5e-8, 1 - 2.5e-8, 0.5},
      {0, 5e-9, 1e-8, 1.5e-8, 2e-8, 1e-8, 0, 2.5e-8, 5e-9},
      {-0.0, 0.0, -1e-9, 1e-9},
  };
  for (const std::vector<double>& times : cases)
    EXPECT_EQ(readOrder(times), referenceOrder(times)) << ::testing::PrintToString(times);
}

TEST(ReadOrder, RandomOrdersWithDuplicatesAndNearTiesMatch) {
  std::mt19937 random(2024);
  for (int round = 0; round < 300; ++round) {
    const int count = 1 + round % 97;
    // Times on a grid finer than the tolerance, so that many pairs fall
    // within it, plus exact duplicates.
    std::uniform_int_distribution<int> grid(0, 1 + round % 40);
    std::vector<double> times;
    for (int i = 0; i < count; ++i)
      times.push_back(grid(random) * (round % 3 == 0 ? 0.3e-8 : round % 3 == 1 ? 1e-8 : 0.25));
    EXPECT_EQ(readOrder(times), referenceOrder(times)) << ::testing::PrintToString(times);
  }
}

TEST(ReadOrder, NodesAlreadyInTheCurveComeFirstInTheirOrder) {
  Curve c;
  addPoints(c, {{5, 0}, {1, 0}});
  ReadOrder order(c);
  order.add(node(3, 0));
  order.add(node(0.5, 0));
  std::vector<double> times;
  for (const CurveNode& n : order.ordered())
    times.push_back(n.x);
  EXPECT_EQ(times, (std::vector<double>{0.5, 5, 1, 3}));
}

std::string blockOf(const std::vector<double>& times) {
  std::string text = std::to_string(times.size()) + "\tc\n";
  for (std::size_t i = 0; i < times.size(); ++i)
    text += std::to_string(times[i]) + " " + std::to_string(i) + " 0.2 0 -0.1 0 " +
            std::to_string(i % 2) + "\n";
  return text;
}

// A curve block read as a whole equals the same nodes added one at a time
// by the reader's single-node step, handles aligned and all.
TEST(ReadOrder, CurveBlockReadsAsNodeByNode) {
  std::mt19937 random(7);
  std::vector<double> times;
  for (int i = 0; i < 500; ++i)
    times.push_back(std::uniform_int_distribution<int>(0, 60)(random) * 0.5);
  std::istringstream f(blockOf(times));
  UndoManager manager;
  Curve read;
  read.undoManager = &manager;
  loadFromText(read, f);
  EXPECT_TRUE(manager.recording);
  EXPECT_TRUE(manager.records().empty());

  Curve oneByOne;
  for (std::size_t i = 0; i < times.size(); ++i)
    addReadNode(oneByOne, node(times[i], static_cast<double>(i), 0.2, 0, -0.1, 0, i % 2 == 1));
  EXPECT_EQ(nodesOf(read), nodesOf(oneByOne));
}

TEST(ReadOrder, NodesBeforeAFaultyOneStayInTheCurve) {
  std::istringstream f("3\tc\n2 0 0 0 0 0 0\n1 0 0 0 0 0 0\n0 x 0 0 0 0 0\n");
  Curve c;
  EXPECT_THROW(loadFromText(c, f), std::runtime_error);
  EXPECT_EQ(timesOf(c), (std::vector<double>{1, 2}));
}

} // namespace

} // namespace quellora
