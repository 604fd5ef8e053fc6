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
std::vector<double> ReferenceOrder(const std::vector<double>& Times) {
  std::vector<double> Order;
  for (const double X : Times) {
    Order.push_back(X);
    for (std::size_t P = Order.size() - 1; P >= 1 && Order[P - 1] - 1e-8 > X; --P)
      std::swap(Order[P], Order[P - 1]);
  }
  return Order;
}

std::vector<double> readOrder(const std::vector<double>& Times) {
  Curve C;
  ReadOrder Order(C);
  for (const double X : Times)
    Order.add(Node(X, 0));
  std::vector<double> Result;
  for (const CurveNode& N : Order.ordered())
    Result.push_back(N.x);
  return Result;
}

TEST(ReadOrder, HandPickedOrdersMatchOneExchangePerPlace) {
  const std::vector<std::vector<double>> Cases = {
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
  for (const std::vector<double>& Times : Cases)
    EXPECT_EQ(readOrder(Times), ReferenceOrder(Times)) << ::testing::PrintToString(Times);
}

TEST(ReadOrder, RandomOrdersWithDuplicatesAndNearTiesMatch) {
  std::mt19937 Random(2024);
  for (int Round = 0; Round < 300; ++Round) {
    const int count = 1 + Round % 97;
    // Times on a grid finer than the tolerance, so that many pairs fall
    // within it, plus exact duplicates.
    std::uniform_int_distribution<int> Grid(0, 1 + Round % 40);
    std::vector<double> Times;
    for (int I = 0; I < count; ++I)
      Times.push_back(Grid(Random) * (Round % 3 == 0 ? 0.3e-8 : Round % 3 == 1 ? 1e-8 : 0.25));
    EXPECT_EQ(readOrder(Times), ReferenceOrder(Times)) << ::testing::PrintToString(Times);
  }
}

TEST(ReadOrder, NodesAlreadyInTheCurveComeFirstInTheirOrder) {
  Curve C;
  AddPoints(C, {{5, 0}, {1, 0}});
  ReadOrder Order(C);
  Order.add(Node(3, 0));
  Order.add(Node(0.5, 0));
  std::vector<double> Times;
  for (const CurveNode& N : Order.ordered())
    Times.push_back(N.x);
  EXPECT_EQ(Times, (std::vector<double>{0.5, 5, 1, 3}));
}

std::string BlockOf(const std::vector<double>& Times) {
  std::string Text = std::to_string(Times.size()) + "\tc\n";
  for (std::size_t I = 0; I < Times.size(); ++I)
    Text += std::to_string(Times[I]) + " " + std::to_string(I) + " 0.2 0 -0.1 0 " +
            std::to_string(I % 2) + "\n";
  return Text;
}

// A curve block read as a whole equals the same nodes added one at a time
// by the reader's single-node step, handles aligned and all.
TEST(ReadOrder, CurveBlockReadsAsNodeByNode) {
  std::mt19937 Random(7);
  std::vector<double> Times;
  for (int I = 0; I < 500; ++I)
    Times.push_back(std::uniform_int_distribution<int>(0, 60)(Random) * 0.5);
  std::istringstream F(BlockOf(Times));
  UndoManager Manager;
  Curve read;
  read.undoManager = &Manager;
  loadFromText(read, F);
  EXPECT_TRUE(Manager.recording);
  EXPECT_TRUE(Manager.records().empty());

  Curve OneByOne;
  for (std::size_t I = 0; I < Times.size(); ++I)
    addReadNode(OneByOne, Node(Times[I], static_cast<double>(I), 0.2, 0, -0.1, 0, I % 2 == 1));
  EXPECT_EQ(NodesOf(read), NodesOf(OneByOne));
}

TEST(ReadOrder, NodesBeforeAFaultyOneStayInTheCurve) {
  std::istringstream F("3\tc\n2 0 0 0 0 0 0\n1 0 0 0 0 0 0\n0 x 0 0 0 0 0\n");
  Curve C;
  EXPECT_THROW(loadFromText(C, F), std::runtime_error);
  EXPECT_EQ(TimesOf(C), (std::vector<double>{1, 2}));
}

} // namespace

} // namespace quellora
