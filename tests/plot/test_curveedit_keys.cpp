// Editing a plot's curve with the keys: stepping through nodes and sides,
// nudges and their undo grouping, Insert, Delete, S, Ctrl+A, Ctrl+C, Ctrl+V.

#include "plot/test_curveedit_support.h"

#include <QMetaObject>
#include <QTimer>

#include <ostream>
#include <stdexcept>

namespace quellora {

namespace {

// One key press at a given zoom. The scales are pixels per second and pixels per value unit, so
// one pixel is worth 1 / scale.
struct ArrowCase {
  const char* name;
  double timeScale;
  double valueScale;
  Qt::Key key;
  Qt::KeyboardModifiers mods;
  double x; // of the node that started at 1 s, 100
  double y;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const ArrowCase& c, std::ostream* os) {
  *os << c.name;
}

class CurveEditArrows : public CurveEditFixture, public ::testing::WithParamInterface<ArrowCase> {};

TEST_P(CurveEditArrows, StepDependsOnTheZoom) {
  const ArrowCase c = GetParam();
  setScales(c.timeScale, c.valueScale);
  addNode(1.0, 100);
  // At 9 s it lies beyond the furthest case, 6 s, so the moved node keeps index 0.
  addNode(9.0, 100); // not selected: stays
  // Period makes the first node active and selects it; without a selection the arrows would move
  // nothing.
  key(Qt::Key_Period);
  ASSERT_EQ(selected(), (std::vector<int>{0}));
  key(c.key, c.mods);
  EXPECT_NEAR(curve.nodes(0).x, c.x, 1e-9);
  EXPECT_NEAR(curve.nodes(0).y, c.y, 1e-9);
  EXPECT_EQ(curve.nodes(1).x, 9.0);
  EXPECT_EQ(edit->view().activeNode, 0);
}

// Ctrl multiplies the step by ten after it has been fitted to the 0.05 s grid: at 16 pixels per
// second 1/16 s becomes 0.05 s, and Ctrl moves by 0.5 s, not 0.625 s. At 2 pixels per second a
// step is 0.5 s and with Ctrl 5 s, hence 6 and -4. Values have no grid: 1/4 unit at scale 4, or
// 2.5 with Ctrl. Shift added to Ctrl changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, CurveEditArrows,
    ::testing::Values(
        // A pixel finer than half a grid step: whole grid steps.
        ArrowCase{"Right96", 96, 1, Qt::Key_Right, {}, 1.05, 100},
        ArrowCase{"CtrlRight96", 96, 1, Qt::Key_Right, Qt::ControlModifier, 1.5, 100},
        ArrowCase{"Left96", 96, 1, Qt::Key_Left, {}, 0.95, 100},
        // 1/16 s, then snapped back onto the grid.
        ArrowCase{"Right16", 16, 1, Qt::Key_Right, {}, 1.05, 100},
        ArrowCase{"CtrlRight16", 16, 1, Qt::Key_Right, Qt::ControlModifier, 1.5, 100},
        // Coarse zoom: one pixel's worth of time.
        ArrowCase{"Right2", 2, 1, Qt::Key_Right, {}, 1.5, 100},
        ArrowCase{"CtrlRight2", 2, 1, Qt::Key_Right, Qt::ControlModifier, 6.0, 100},
        ArrowCase{"CtrlLeft2", 2, 1, Qt::Key_Left, Qt::ControlModifier, -4.0, 100},
        ArrowCase{"Up4", 100, 4, Qt::Key_Up, {}, 1.0, 100.25},
        ArrowCase{"CtrlUp4", 100, 4, Qt::Key_Up, Qt::ControlModifier, 1.0, 102.5},
        ArrowCase{"Down4", 100, 4, Qt::Key_Down, {}, 1.0, 99.75},
        ArrowCase{"CtrlShiftDown4", 100, 4, Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier,
                  1.0, 97.5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CurveEditFixture, ArrowsMoveOnlyTheActiveHandle) {
  addNode(1.0, 100);
  addNode(2.0, 100);
  // One and a half steps of 0.01 s, which is a pixel at 100 pixels per second. Handles move by
  // pixels, not by the time grid, so the first Left leaves 0.005 and the second would reach -0.005
  // but stops at 0.
  curve.nodes(0).xOut = 0.015;
  key(Qt::Key_A, Qt::ControlModifier);
  key(Qt::Key_Period);    // node 0 active and alone selected
  key(Qt::Key_QuoteLeft); // its outgoing handle
  ASSERT_EQ(edit->view().activeSide, +1);
  key(Qt::Key_Left);
  EXPECT_NEAR(curve.nodes(0).xOut, 0.005, 1e-12);
  key(Qt::Key_Left);
  EXPECT_EQ(curve.nodes(0).xOut, 0.0); // an outgoing handle never points back
  // The value part of the handle moves alone; the node itself and its neighbour stay where they
  // were.
  key(Qt::Key_Up);
  EXPECT_NEAR(curve.nodes(0).yOut, 1.0, 1e-12);
  EXPECT_EQ(curve.nodes(0).x, 1.0);
  EXPECT_EQ(curve.nodes(0).y, 100.0);
  EXPECT_EQ(curve.nodes(1).x, 2.0);
}

// Listeners hear of every nudge at once, while the undo step stays open until the keys have
// rested. A nudge starts the 500 ms timer, and its timeout closes the step.
TEST_F(CurveEditFixture, ABurstOfNudgesIsOneUndoStep) {
  addNode(1.0, 100);
  key(Qt::Key_Period);
  int changes = 0;
  QObject::connect(&plot, &Plot::curveChanged, [&] { ++changes; });
  for (int i = 0; i < 5; ++i) {
    key(Qt::Key_Right);
    EXPECT_TRUE(edit->nudgeTimer().isActive());
    EXPECT_EQ(edit->nudgeTimer().interval(), 500);
  }
  EXPECT_NEAR(curve.nodes(0).x, 1.25, 1e-9);
  EXPECT_EQ(changes, 5);
  EXPECT_EQ(undo.stepCount(), 0); // still open

  // The pause: the timer fires once, 500 ms after the last nudge.
  QMetaObject::invokeMethod(&edit->nudgeTimer(), "timeout");
  // The signal was emitted by hand, which stops no timer by itself, so an idle timer shows that
  // the handler stops it.
  EXPECT_FALSE(edit->nudgeTimer().isActive());
  EXPECT_EQ(undo.stepCount(), 1);

  // One undo takes back all five nudges of 0.05 s, from 1.25 s to 1 s.
  undo.undo();
  EXPECT_EQ(curve.nodes(0).x, 1.0);
}

TEST_F(CurveEditFixture, ArrowsNeedASelection) {
  addNode(1.0, 100);
  key(Qt::Key_Right);
  EXPECT_EQ(curve.nodes(0).x, 1.0);
  // An idle timer also means that no group of nudges was begun that a later pause would have to
  // close.
  EXPECT_FALSE(edit->nudgeTimer().isActive());
}

// Up asks for no change of time, yet the moved node is snapped to the grid: 1.04 becomes 1.05 and
// passes 1.045. The nodes must stay sorted by time, so the two swap places and the active index
// follows the node from 0 to 1.
TEST_F(CurveEditFixture, SnappingWithoutATimeChangeKeepsTheOrder) {
  addNode(1.04, 100);
  // The value 50 keeps this node away from the click; in time the two are half a pixel apart.
  addNode(1.045, 50);
  click(nodePixel(0));
  ASSERT_EQ(selected(), (std::vector<int>{0}));
  key(Qt::Key_Up); // the node's time snaps to 1.05, past its neighbour
  EXPECT_EQ(curve.nodes(0).x, 1.045);
  EXPECT_NEAR(curve.nodes(1).x, 1.05, 1e-9);
  EXPECT_EQ(curve.nodes(1).y, 101);
  EXPECT_EQ(edit->view().activeNode, 1);
}

TEST_F(CurveEditFixture, CommaAndPeriodStepThroughTheNodes) {
  for (int i = 0; i < 3; ++i)
    addNode(1.0 + i, 100);
  key(Qt::Key_Period); // from none to the first
  EXPECT_EQ(edit->view().activeNode, 0);
  EXPECT_EQ(selected(), (std::vector<int>{0}));
  key(Qt::Key_Comma); // wraps to the last
  EXPECT_EQ(edit->view().activeNode, 2);
  EXPECT_EQ(selected(), (std::vector<int>{2}));
  key(Qt::Key_Period); // wraps to the first
  EXPECT_EQ(edit->view().activeNode, 0);

  // From -2, the state that stepping on an empty curve leaves, Comma starts at the last node.
  edit->setActiveNode(-2);
  key(Qt::Key_Comma);
  EXPECT_EQ(edit->view().activeNode, 2);
  EXPECT_TRUE(plot.wantArrows);
}

// With no node to step to, both keys clear wantArrows and set the active node to -2, unlike
// deleting all nodes, which leaves -1.
TEST_F(CurveEditFixture, CommaOnAnEmptyCurveGivesTheArrowsBack) {
  for (const Qt::Key k : {Qt::Key_Comma, Qt::Key_Period}) {
    // Set again for each key, since the key before has cleared it.
    plot.wantArrows = true;
    key(k);
    EXPECT_FALSE(plot.wantArrows);
    EXPECT_EQ(edit->view().activeNode, -2);
  }
}

TEST_F(CurveEditFixture, KeyLeftOfOneCyclesTheSide) {
  // From the node itself (0) to its outgoing handle (+1), its incoming handle (-1) and back to the
  // node.
  addNode(1.0, 100);
  const int expected[] = {+1, -1, 0};
  for (const int side : expected) {
    key(Qt::Key_QuoteLeft);
    EXPECT_EQ(edit->view().activeSide, side);
  }
  key(Qt::Key_AsciiTilde, Qt::ShiftModifier); // the same key with Shift
  EXPECT_EQ(edit->view().activeSide, +1);
}

struct DeleteCase {
  const char* name;
  std::vector<std::pair<int, Qt::KeyboardModifiers>> clicks; // on nodes 0..4 at 1..5 s
  std::vector<double> times;                                 // left after Delete
  // Index after the deletion, counted among the remaining nodes; that node is also the whole
  // selection.
  int active;
};

void PrintTo(const DeleteCase& c, std::ostream* os) {
  *os << c.name;
}

class CurveEditDelete : public CurveEditFixture,
                        public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(CurveEditDelete, ActiveNodeFollowsOrGivesWayToTheNextNode) {
  const DeleteCase c = GetParam();
  for (int i = 0; i < 5; ++i)
    addNode(1.0 + i, 100);
  for (const auto& [node, mods] : c.clicks)
    click(nodePixel(node), mods);
  // Connected after the clicks, so the count covers Delete alone. The undo count covers the whole
  // test: a single step there means that the clicks recorded none.
  int changes = 0;
  QObject::connect(&plot, &Plot::curveChanged, [&] { ++changes; });

  key(Qt::Key_Delete);
  EXPECT_EQ(times(), c.times);
  EXPECT_EQ(edit->view().activeNode, c.active);
  EXPECT_EQ(selected(), (std::vector<int>{c.active}));
  EXPECT_EQ(edit->view().activeSide, 0);
  EXPECT_EQ(undo.stepCount(), 1);
  EXPECT_EQ(changes, 1);
}

// A plain click selects one node alone; a Ctrl click adds a node or takes it out again but leaves
// it active. That is why ActiveKept clicks node 3 twice: it ends up active but not selected,
// Delete takes node 0 alone, and the node at 4 s moves from index 3 to 2. In ActiveDeleted 2 s and
// 4 s go, and index 2 is then the node at 5 s.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurveEditDelete,
    ::testing::Values(
        // Nodes 1 and 3 selected, 3 active: the former node 4 takes over.
        DeleteCase{"ActiveDeleted", {{1, {}}, {3, Qt::ControlModifier}}, {1.0, 3.0, 5.0}, 2},
        // Node 0 deleted, node 3 active: it stays active at its new index.
        DeleteCase{"ActiveKept",
                   {{0, {}}, {3, Qt::ControlModifier}, {3, Qt::ControlModifier}},
                   {2.0, 3.0, 4.0, 5.0},
                   2},
        // The last node deleted while active: the new last one takes over.
        DeleteCase{"LastDeleted", {{4, {}}}, {1.0, 2.0, 3.0, 4.0}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CurveEditFixture, DeletingEveryNodeLeavesNoneActive) {
  for (int i = 0; i < 4; ++i)
    addNode(1.0 + i, 100);
  // Makes a node active first, so that -1 below is the work of Delete. Ctrl+A then selects the
  // others too.
  click(nodePixel(2));
  int changes = 0;
  QObject::connect(&plot, &Plot::curveChanged, [&] { ++changes; });
  key(Qt::Key_A, Qt::ControlModifier);
  key(Qt::Key_Delete);
  EXPECT_EQ(curve.count(), 0);
  EXPECT_EQ(edit->view().activeNode, -1);
  EXPECT_EQ(changes, 1);
  undo.undo();
  EXPECT_EQ(curve.count(), 4);
}

TEST_F(CurveEditFixture, InsertLeftOfTheFirstNodeGoesToIndexZero) {
  addNode(2.0, 100);
  addNode(3.0, 100);
  click(nodePixel(1));
  // Insert has no position of its own and uses the last pointer move, so the move has to come
  // before the key. The time 1.03 snaps to 1.05; the value is taken as it is.
  move(pixelOf(1.03, 150));
  key(Qt::Key_Insert);
  ASSERT_EQ(curve.count(), 3);
  const CurveNode& n = curve.nodes(0);
  EXPECT_NEAR(n.x, 1.05, 1e-9);
  EXPECT_EQ(n.y, 150);
  EXPECT_NEAR(n.xIn, -0.32, 1e-12); // level handles 32 pixels long
  EXPECT_NEAR(n.xOut, 0.32, 1e-12);
  EXPECT_EQ(n.yIn, 0);
  EXPECT_EQ(n.yOut, 0);
  EXPECT_TRUE(n.smooth);
  // The node at 3 s was selected as index 1 and is index 2 now that a node stands before it; the
  // selection follows the node, not the number.
  EXPECT_EQ(selected(), (std::vector<int>{0, 2})); // the earlier selection stays
  EXPECT_EQ(edit->view().activeNode, 0);
  EXPECT_EQ(undo.stepCount(), 1);
}

TEST_F(CurveEditFixture, InsertWithThePointerLastOutsideDoesNothing) {
  addNode(2.0, 100);
  move(QPoint(-5, 40)); // over the left margin
  key(Qt::Key_Insert);
  EXPECT_EQ(curve.count(), 1);
  EXPECT_EQ(undo.stepCount(), 0);
}

// The pointer is left of the neighbour at 1.04 s, but the snapped time 1.05 is right of it. The
// final place must come from the snapped time, or the nodes would be out of order; the active
// index follows to 1.
TEST_F(CurveEditFixture, InsertedNodeSnappedPastAnOffGridNeighbourIsReordered) {
  addNode(1.04, 100);
  move(pixelOf(1.03, 150));
  key(Qt::Key_Insert);
  ASSERT_EQ(curve.count(), 2);
  EXPECT_EQ(curve.nodes(0).x, 1.04);
  EXPECT_NEAR(curve.nodes(1).x, 1.05, 1e-9);
  EXPECT_EQ(edit->view().activeNode, 1);
}

TEST_F(CurveEditFixture, STogglesSmoothAndClosesTheStep) {
  addNode(1.0, 100);
  curve.nodes(0).yIn = 10;
  key(Qt::Key_Period);
  // With Shift or Ctrl held, S must leave the node alone and record no undo step.
  key(Qt::Key_S, Qt::ShiftModifier);
  key(Qt::Key_S, Qt::ControlModifier);
  EXPECT_FALSE(curve.nodes(0).smooth);
  key(Qt::Key_S);
  EXPECT_TRUE(curve.nodes(0).smooth);
  // Smooth handles lie on one line through the node.
  const CurveNode& n = curve.nodes(0);
  // The cross product of the two handle vectors, which is zero when they are parallel.
  EXPECT_NEAR(n.xIn * n.yOut - n.yIn * n.xOut, 0.0, 1e-9);
  EXPECT_EQ(undo.stepCount(), 1);
}

TEST_F(CurveEditFixture, CopyAndPasteAtThePointerIsOneStep) {
  // At 40 pixels per second 10 s lies 400 pixels right of time 0, where 100 pixels per second
  // would put it at 1000.
  setScales(40, 1);
  for (const double t : {2.0, 2.5, 3.0})
    addNode(t, 100);
  key(Qt::Key_A, Qt::ControlModifier);
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard.text().rfind("CurveData\r\n", 0), 0u);
  // Cleared so that the selection found after the paste can come from the paste alone.
  selection().clear();

  int changes = 0;
  QObject::connect(&plot, &Plot::curveChanged, [&] { ++changes; });
  move(pixelOf(10.0, 150));
  key(Qt::Key_V, Qt::ControlModifier);
  // The earliest copied node goes to the pointer and the others keep their distance: 2 s moves to
  // 10 s, so all three shift by 8 s.
  EXPECT_EQ(times(), (std::vector<double>{2.0, 2.5, 3.0, 10.0, 10.5, 11.0}));
  EXPECT_EQ(selected(), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(undo.stepCount(), 1);
  EXPECT_EQ(changes, 1);

  undo.undo();
  EXPECT_EQ(times(), (std::vector<double>{2.0, 2.5, 3.0}));
}

TEST_F(CurveEditFixture, FaultyPasteKeepsWhatItAddedAndReportsIt) {
  addNode(1.0, 100);
  // The first row has all seven fields, the second breaks off after two. The first is therefore
  // added, moved from 2 s to the pointer at 4 s, before the second one fails.
  clipboard.setText("CurveData\r\n2\t5\t0\t0\t0\t0\t0\r\n3\t5\r\n");
  int changes = 0;
  QObject::connect(&plot, &Plot::curveChanged, [&] { ++changes; });
  move(pixelOf(4.0, 100));
  // Called on the editor directly, so that the exception reaches the test instead of the plot's
  // key handling.
  EXPECT_THROW(edit->editKeyDown({Qt::Key_V, Qt::ControlModifier}), std::runtime_error);
  EXPECT_EQ(times(), (std::vector<double>{1.0, 4.0}));
  // The node already added is announced in spite of the exception, so listeners do not miss the
  // change.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(undo.stepCount(), 0); // the step stays open
}

TEST_F(CurveEditFixture, FaultyPasteByKeyGoesToThePlotsErrorEvent) {
  addNode(1.0, 100);
  clipboard.setText("CurveData\r\n2\t5\t0\t0\t0\t0\t0\r\n3\t5\r\n");
  std::vector<QString> errors;
  // With this set, the plot turns the exception of the editor into one inputFailed signal, and the
  // key press returns normally.
  plot.reportErrors = true;
  QObject::connect(&plot, &Plot::inputFailed, [&](const QString& text) { errors.push_back(text); });
  move(pixelOf(4.0, 100));
  key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(times(), (std::vector<double>{1.0, 4.0}));
}

TEST_F(CurveEditFixture, ModifiersNamedInTheTableAreRequired) {
  for (const double t : {1.0, 2.0})
    addNode(t, 100);
  key(Qt::Key_A);
  EXPECT_TRUE(selected().empty());
  // An extra Shift does not matter to Ctrl+A, while S is refused with either modifier.
  key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(selected(), (std::vector<int>{0, 1}));
  // Both nodes are selected by now, so a plain C that copied would show in the clipboard.
  key(Qt::Key_C);
  EXPECT_TRUE(clipboard.text().empty());
  key(Qt::Key_V);
  EXPECT_EQ(curve.count(), 2);
}

// A plot may have no curve at all. The keys must then return before they touch it; unlike on an
// empty curve, Comma leaves wantArrows set.
TEST_F(CurveEditFixture, KeysWithoutACurveDoNothing) {
  plot.curve = nullptr;
  for (const Qt::Key k : {Qt::Key_Comma, Qt::Key_Insert, Qt::Key_Delete, Qt::Key_Right})
    key(k);
  EXPECT_TRUE(plot.wantArrows);
  EXPECT_FALSE(edit->nudgeTimer().isActive());
}

TEST(CurveEditQtClipboard, CarriesPlainText) {
  QtClipboard clipboard;
  // Has CRLF line ends, empty fields between tabs and a final line end, which must all come back
  // byte for byte.
  const std::string text = "CurveData\r\n1.5\t\t-6\t\t1\r\n";
  clipboard.setText(text);
  EXPECT_EQ(clipboard.text(), text);
}

struct KeyCodeCase {
  const char* name;
  int qtKey;
  // Decides on xcb and wayland for the keys known by their position, whatever symbol the layout
  // gives them.
  std::uint32_t scanCode;
  // Decides on windows in place of the scan code.
  std::uint32_t virtualKey;
  const char* platform;
  // Key_unknown stands for a press that is no editing key.
  Qt::Key key;
};

void PrintTo(const KeyCodeCase& c, std::ostream* os) {
  *os << c.name;
}

class CurveEditKeyCode : public ::testing::TestWithParam<KeyCodeCase> {};

// The platform is passed in as text, so the rows for all platforms run wherever the tests run.
TEST_P(CurveEditKeyCode, MapsThePressedKey) {
  const KeyCodeCase c = GetParam();
  EXPECT_EQ(editingKey(c.qtKey, c.scanCode, c.virtualKey, c.platform), c.key);
}

// Where native codes count, they overrule the symbol both ways: on xcb Less at code 59 is the
// comma key, Less at 94 is nothing, and even a true QuoteLeft at 21 is refused. The names become
// parts of test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, CurveEditKeyCode,
    ::testing::Values(
        // Without native codes the US symbols count.
        KeyCodeCase{"GraveBySymbol", Qt::Key_QuoteLeft, 0, 0, "offscreen", Qt::Key_QuoteLeft},
        KeyCodeCase{"TildeBySymbol", Qt::Key_AsciiTilde, 0, 0, "offscreen", Qt::Key_QuoteLeft},
        KeyCodeCase{"Comma", Qt::Key_Comma, 0, 0, "offscreen", Qt::Key_Comma},
        KeyCodeCase{"Period", Qt::Key_Period, 0, 0, "offscreen", Qt::Key_Period},
        KeyCodeCase{"LessIsNoComma", Qt::Key_Less, 0, 0, "offscreen", Qt::Key_unknown},
        // By position on X11 and Wayland: a German layout's ^ key, not its `.
        KeyCodeCase{"XcbGraveByPosition", Qt::Key_Dead_Circumflex, 49, 0, "xcb", Qt::Key_QuoteLeft},
        KeyCodeCase{"XcbQuoteLeftElsewhere", Qt::Key_QuoteLeft, 21, 0, "xcb", Qt::Key_unknown},
        KeyCodeCase{"WaylandGraveByPosition", Qt::Key_AsciiTilde, 49, 0, "wayland",
                    Qt::Key_QuoteLeft},
        KeyCodeCase{"XcbShiftComma", Qt::Key_Less, 59, 0, "xcb", Qt::Key_Comma},
        KeyCodeCase{"XcbShiftPeriod", Qt::Key_Greater, 60, 0, "xcb", Qt::Key_Period},
        KeyCodeCase{"XcbLessElsewhere", Qt::Key_Less, 94, 0, "xcb", Qt::Key_unknown},
        // By virtual key on Windows.
        KeyCodeCase{"WindowsGraveByVirtualKey", Qt::Key_Dead_Grave, 41, 192, "windows",
                    Qt::Key_QuoteLeft},
        KeyCodeCase{"WindowsShiftComma", Qt::Key_Less, 51, 188, "windows", Qt::Key_Comma},
        KeyCodeCase{"WindowsShiftPeriod", Qt::Key_Greater, 52, 190, "windows", Qt::Key_Period},
        KeyCodeCase{"WindowsRight", Qt::Key_Right, 0, 39, "windows", Qt::Key_Right},
        KeyCodeCase{"S", Qt::Key_S, 0, 0, "offscreen", Qt::Key_S},
        KeyCodeCase{"Insert", Qt::Key_Insert, 0, 0, "offscreen", Qt::Key_Insert},
        KeyCodeCase{"UnusedKey", Qt::Key_Z, 0, 0, "offscreen", Qt::Key_unknown}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace quellora
