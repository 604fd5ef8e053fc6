// The node inspector: the active node's time, value and handles as text,
// typed changes of one or several nodes as one undo step, and text that is
// refused without a change.

#include "plot/test_curveedit_support.h"

#include <QLabel>
#include <QLineEdit>

#include <stdexcept>

#include "plot/NodeInspector.h"

namespace quellora {

namespace {

using F = quellora::NodeInspector::Field;

// The fixture shares its name with the widget it tests and hides it inside this unnamed namespace.
// The qualified quellora::NodeInspector still reaches the widget, because a qualified lookup takes
// quellora's own class before it looks into the unnamed part.
class NodeInspector : public CurveEditFixture {
public:
  void SetUp() override {
    CurveEditFixture::SetUp();
    // The unit shapes the texts checked below: values read like "12.25 dB", and a value typed in
    // Hz is refused with dB named in the message.
    plot.valueUnit = "dB";
    QObject::connect(&plot, &Plot::curveChanged, [this] { ++changes; });
  }

  // Selects node I alone and opens the inspector with Enter.
  quellora::NodeInspector& openOn(int i) {
    click(nodePixel(i));
    key(Qt::Key_Return);
    // An ASSERT macro returns without a value, which a function returning a reference does not
    // allow. googletest reports the exception as a failure of the test instead.
    if (!edit->inspector())
      throw std::runtime_error("no inspector opened");
    return *edit->inspector();
  }
  QString text(F field) const { return edit->inspector()->field(field)->text(); }
  // Replaces the whole text of a field; the curve keeps its values until the text is applied. Like
  // text(), this needs an open inspector.
  void type(F field, const char* text) { edit->inspector()->field(field)->setText(text); }

  // Signals counted since SetUp. Adding nodes with addNode raises none, so a test can expect
  // exactly 0 or 1 after its own change.
  int changes = 0;
};

TEST_F(NodeInspector, EnterShowsTheActiveNodeWithUnits) {
  addNode(1.0, 100);
  CurveNode& n = curve.nodes(addNode(2.5, 12.25));
  // Handles are stored as offsets from the node, so one reaching back in time has a negative xIn,
  // while its field shows the length without the sign.
  n.xIn = -0.25;
  n.yIn = 3;
  n.xOut = 0.5;
  n.yOut = -1.5;
  openOn(1);
  EXPECT_TRUE(edit->inspector()->isVisible());
  EXPECT_EQ(text(F::Time), "2.5 s");
  EXPECT_EQ(text(F::Value), "12.25 dB");
  EXPECT_EQ(text(F::InTime), "0.25 s"); // lengths back and forth in time
  EXPECT_EQ(text(F::InValue), "3 dB");
  EXPECT_EQ(text(F::OutTime), "0.5 s");
  EXPECT_EQ(text(F::OutValue), "-1.5 dB");
  EXPECT_EQ(edit->inspector()->nodeLabel()->text(), "Node 1");
}

TEST_F(NodeInspector, EnterWithoutAnActiveNodeOpensNothing) {
  addNode(1.0, 100);
  // Key_Enter is the keypad's key, Key_Return the main one. No node was clicked, so none is active
  // here.
  key(Qt::Key_Enter);
  EXPECT_EQ(edit->inspector(), nullptr);
}

TEST_F(NodeInspector, TypedTimeAndValueAreOneUndoStep) {
  addNode(1.0, 100);
  addNode(2.0, 150);
  openOn(0);
  type(F::Time, "1234 ms");
  // The equals sign makes a signed number absolute. Without it the text would lower the value by
  // 6.5, from 100 to 93.5.
  type(F::Value, "=-6.5 dB");
  ASSERT_TRUE(edit->inspector()->apply())
      << edit->inspector()->messageLabel()->text().toStdString();
  EXPECT_DOUBLE_EQ(curve.nodes(0).x, 1.234); // typed times are not snapped
  EXPECT_DOUBLE_EQ(curve.nodes(0).y, -6.5);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(undo.stepCount(), 1);
  // The fields show the result, and applying them again changes nothing.
  EXPECT_EQ(text(F::Value), "-6.5 dB");
  // The value field now reads "-6.5 dB" without an equals sign, which would be a relative change
  // if it were typed. A field left as it was shown must therefore not be applied again.
  EXPECT_TRUE(edit->inspector()->apply());
  EXPECT_EQ(undo.stepCount(), 1);

  undo.undo();
  EXPECT_DOUBLE_EQ(curve.nodes(0).x, 1.0);
  EXPECT_DOUBLE_EQ(curve.nodes(0).y, 100);
}

struct MultiCase {
  const char* name;
  F field;
  const char* typed;
  std::vector<double> values; // of nodes 0..2 afterwards; node 1 is not selected
};

// googletest finds this by argument-dependent lookup and prints the case's name in messages
// instead of its raw bytes.
void PrintTo(const MultiCase& c, std::ostream* os) {
  *os << c.name;
}

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class NodeInspectorMulti : public NodeInspector, public ::testing::WithParamInterface<MultiCase> {};

TEST_P(NodeInspectorMulti, ATypedChangeAppliesToEverySelectedNode) {
  const MultiCase& c = GetParam();
  setScales(100, 1, -50); // values from -50 up
  addNode(1.0, -10);
  addNode(2.0, 0);
  addNode(3.0, 5);
  click(nodePixel(0));
  click(nodePixel(2), Qt::ControlModifier);
  key(Qt::Key_Return);
  ASSERT_NE(edit->inspector(), nullptr);
  EXPECT_EQ(edit->inspector()->messageLabel()->text(), "A change applies to all 2 selected nodes.");
  type(c.field, c.typed);
  ASSERT_TRUE(edit->inspector()->apply());
  // With "+3 dB" the selected nodes go from -10 to -7 and from 5 to 8, each from its own value,
  // while "4 dB" sets both to 4. Node 1 stays at 0 in each case.
  for (int i = 0; i < 3; ++i)
    EXPECT_DOUBLE_EQ(c.field == F::Value ? curve.nodes(i).y : curve.nodes(i).yOut, c.values[i])
        << "node " << i;
  EXPECT_EQ(undo.stepCount(), 1);
  undo.undo();
  EXPECT_DOUBLE_EQ(curve.nodes(0).y, -10);
  EXPECT_DOUBLE_EQ(curve.nodes(2).y, 5);
  EXPECT_DOUBLE_EQ(curve.nodes(2).yOut, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, NodeInspectorMulti,
    ::testing::Values(MultiCase{"Up3dB", F::Value, "+3 dB", {-7, 0, 8}},
                      MultiCase{"Down", F::Value, "-2.5", {-12.5, 0, 2.5}},
                      MultiCase{"Absolute", F::Value, "4 dB", {4, 0, 4}},
                      MultiCase{"NegativeAbsolute", F::Value, "=-20 dB", {-20, 0, -20}},
                      MultiCase{"HandleRise", F::OutValue, "+1 dB", {1, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NodeInspector, RelativeTimesMoveEveryNodeAndKeepTheTimeOrder) {
  for (int i = 0; i < 4; ++i)
    addNode(1.0 + i, 10.0 * i);
  click(nodePixel(0));
  click(nodePixel(1), Qt::ControlModifier); // node 1 is active
  key(Qt::Key_Return);
  // The nodes at 1 and 2 s move to 3.5 and 4.5 s, past those at 3 and 4 s. The curve is sorted by
  // time, so node 1 becomes node 3 and the active index has to follow it.
  type(F::Time, "+2.5 s");
  ASSERT_TRUE(edit->inspector()->apply());
  EXPECT_EQ(times(), (std::vector<double>{3.0, 3.5, 4.0, 4.5}));
  // The former node 1, at 4.5 s now, stays active and shown.
  EXPECT_EQ(edit->view().activeNode, 3);
  // The values were 0, 10, 20 and 30 by index, so 10 identifies the former node 1.
  EXPECT_DOUBLE_EQ(curve.nodes(3).y, 10);
  EXPECT_EQ(text(F::Time), "4.5 s");
  EXPECT_EQ(undo.stepCount(), 1);
  undo.undo();
  EXPECT_EQ(times(), (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
}

TEST_F(NodeInspector, AHandleOfASmoothNodeTurnsTheOther) {
  addNode(1.0, 100, 0.2, true);
  addNode(2.0, 100, 0.2, true);
  openOn(0);
  type(F::OutTime, "0.3 s");
  type(F::OutValue, "+30");
  ASSERT_TRUE(edit->inspector()->apply());
  const CurveNode& n = curve.nodes(0);
  EXPECT_DOUBLE_EQ(n.xOut, 0.3);
  EXPECT_DOUBLE_EQ(n.yOut, 30);
  // The incoming handle points the opposite way on screen, its length kept.
  const double aspect = plot.timeAxis().scale() / plot.valueAxis().scale();
  // The aspect turns seconds into value units of the same length in pixels. Equal slopes after
  // that conversion mean that both handles lie on one straight line on screen.
  EXPECT_NEAR(n.yIn / (n.xIn * aspect), n.yOut / (n.xOut * aspect), 1e-9);
  EXPECT_LT(n.xIn, 0);
  // The incoming handle was flat and 0.2 s long, so its length on screen in value units was 0.2
  // times the aspect, and turning it must keep that.
  EXPECT_NEAR(std::hypot(n.xIn * aspect, n.yIn), 0.2 * aspect, 1e-9);
}

TEST_F(NodeInspector, AHandleIsNeverShorterThanNothing) {
  addNode(1.0, 100, 0.2);
  openOn(0);
  // Relative to the shown length of 0.2 s this would give -0.8 s. The length stops at 0 instead of
  // carrying the handle over to the other side of its node.
  type(F::InTime, "-1 s");
  ASSERT_TRUE(edit->inspector()->apply());
  EXPECT_EQ(curve.nodes(0).xIn, 0.0);
}

struct BadCase {
  const char* name;
  F field;
  const char* typed;
  const char* message;
};

void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.name;
}

class NodeInspectorRefuses : public NodeInspector, public ::testing::WithParamInterface<BadCase> {};

TEST_P(NodeInspectorRefuses, BadTextWithAMessageAndNoChange) {
  const BadCase& c = GetParam();
  addNode(1.0, 100);
  addNode(2.0, 150);
  openOn(0);
  type(F::Value, "50 dB"); // a good field beside the bad one changes nothing either
  // None of the cases uses F::Value, which would overwrite the good text typed just before and
  // leave nothing valid beside the bad field.
  type(c.field, c.typed);
  EXPECT_FALSE(edit->inspector()->apply());
  EXPECT_EQ(edit->inspector()->messageLabel()->text(), c.message);
  EXPECT_DOUBLE_EQ(curve.nodes(0).x, 1.0);
  EXPECT_DOUBLE_EQ(curve.nodes(0).y, 100);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(undo.stepCount(), 0);
  EXPECT_TRUE(edit->inspector()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NodeInspectorRefuses,
    ::testing::Values(BadCase{"Word", F::Time, "soon", "\"soon\" is not a number."},
                      BadCase{"WrongUnit", F::Time, "3 dB",
                              "\"3 dB\": a time is typed in s or ms."},
                      BadCase{"ValueInHertz", F::OutValue, "3 Hz",
                              "\"3 Hz\": a value of this curve is typed in dB."},
                      BadCase{"OutOfRange", F::Time, "+999999999.9 s",
                              "The change takes node 0 out of range; nothing was changed."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NodeInspector, OkAppliesAndCloses) {
  addNode(1.0, 100);
  openOn(0);
  type(F::Value, "+1");
  QTest::keyClick(edit->inspector()->field(F::Value), Qt::Key_Return);
  // Lets the event loop finish what closing the window left to it before inspector() is read.
  QApplication::processEvents();
  EXPECT_DOUBLE_EQ(curve.nodes(0).y, 101);
  EXPECT_EQ(edit->inspector(), nullptr); // closed and gone
}

TEST_F(NodeInspector, AltDoubleClickOnANodeOpensItAndTogglesNothing) {
  addNode(1.0, 100);
  addNode(2.0, 150);
  const QPoint at = widget(nodePixel(1));
  QTest::mouseClick(&plot, Qt::LeftButton, Qt::AltModifier, at);
  QTest::mouseDClick(&plot, Qt::LeftButton, Qt::AltModifier, at);
  QTest::mouseRelease(&plot, Qt::LeftButton, Qt::AltModifier, at);
  ASSERT_NE(edit->inspector(), nullptr);
  EXPECT_EQ(text(F::Time), "2 s");
  // The single click that precedes the double click must leave no trace either: the node is still
  // a corner and no undo step exists.
  EXPECT_FALSE(curve.nodes(1).smooth);
  EXPECT_EQ(undo.stepCount(), 0);
}

} // namespace

} // namespace quellora
