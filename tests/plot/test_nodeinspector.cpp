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

class NodeInspector : public CurveEditFixture {
public:
  void SetUp() override {
    CurveEditFixture::SetUp();
    plot.valueUnit = "dB";
    plot.onCurveChange = [this](Plot*, Curve*) { ++Changes; };
  }

  // Selects node I alone and opens the inspector with Enter.
  quellora::NodeInspector& OpenOn(int I) {
    Click(NodePixel(I));
    key(Qt::Key_Return);
    if (!Edit->inspector())
      throw std::runtime_error("no inspector opened");
    return *Edit->inspector();
  }
  QString Text(F field) const { return Edit->inspector()->field(field)->text(); }
  void Type(F field, const char* Text) { Edit->inspector()->field(field)->setText(Text); }

  int Changes = 0;
};

TEST_F(NodeInspector, EnterShowsTheActiveNodeWithUnits) {
  AddNode(1.0, 100);
  CurveNode& N = curve.nodes(AddNode(2.5, 12.25));
  N.xIn = -0.25;
  N.yIn = 3;
  N.xOut = 0.5;
  N.yOut = -1.5;
  OpenOn(1);
  EXPECT_TRUE(Edit->inspector()->isVisible());
  EXPECT_EQ(Text(F::Time), "2.5 s");
  EXPECT_EQ(Text(F::Value), "12.25 dB");
  EXPECT_EQ(Text(F::InTime), "0.25 s"); // lengths back and forth in time
  EXPECT_EQ(Text(F::InValue), "3 dB");
  EXPECT_EQ(Text(F::OutTime), "0.5 s");
  EXPECT_EQ(Text(F::OutValue), "-1.5 dB");
  EXPECT_EQ(Edit->inspector()->nodeLabel()->text(), "Node 1");
}

TEST_F(NodeInspector, EnterWithoutAnActiveNodeOpensNothing) {
  AddNode(1.0, 100);
  key(Qt::Key_Enter);
  EXPECT_EQ(Edit->inspector(), nullptr);
}

TEST_F(NodeInspector, TypedTimeAndValueAreOneUndoStep) {
  AddNode(1.0, 100);
  AddNode(2.0, 150);
  OpenOn(0);
  Type(F::Time, "1234 ms");
  Type(F::Value, "=-6.5 dB");
  ASSERT_TRUE(Edit->inspector()->apply())
      << Edit->inspector()->messageLabel()->text().toStdString();
  EXPECT_DOUBLE_EQ(curve.nodes(0).x, 1.234); // typed times are not snapped
  EXPECT_DOUBLE_EQ(curve.nodes(0).y, -6.5);
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(Undo.stepCount(), 1);
  // The fields show the result, and applying them again changes nothing.
  EXPECT_EQ(Text(F::Value), "-6.5 dB");
  EXPECT_TRUE(Edit->inspector()->apply());
  EXPECT_EQ(Undo.stepCount(), 1);

  Undo.undo();
  EXPECT_DOUBLE_EQ(curve.nodes(0).x, 1.0);
  EXPECT_DOUBLE_EQ(curve.nodes(0).y, 100);
}

struct MultiCase {
  const char* Name;
  F field;
  const char* Typed;
  std::vector<double> Values; // of nodes 0..2 afterwards; node 1 is not selected
};

void PrintTo(const MultiCase& C, std::ostream* OS) {
  *OS << C.Name;
}

class NodeInspectorMulti : public NodeInspector, public ::testing::WithParamInterface<MultiCase> {};

TEST_P(NodeInspectorMulti, ATypedChangeAppliesToEverySelectedNode) {
  const MultiCase& C = GetParam();
  SetScales(100, 1, -50); // values from -50 up
  AddNode(1.0, -10);
  AddNode(2.0, 0);
  AddNode(3.0, 5);
  Click(NodePixel(0));
  Click(NodePixel(2), Qt::ControlModifier);
  key(Qt::Key_Return);
  ASSERT_NE(Edit->inspector(), nullptr);
  EXPECT_EQ(Edit->inspector()->messageLabel()->text(), "A change applies to all 2 selected nodes.");
  Type(C.field, C.Typed);
  ASSERT_TRUE(Edit->inspector()->apply());
  for (int I = 0; I < 3; ++I)
    EXPECT_DOUBLE_EQ(C.field == F::Value ? curve.nodes(I).y : curve.nodes(I).yOut, C.Values[I])
        << "node " << I;
  EXPECT_EQ(Undo.stepCount(), 1);
  Undo.undo();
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
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(NodeInspector, RelativeTimesMoveEveryNodeAndKeepTheTimeOrder) {
  for (int I = 0; I < 4; ++I)
    AddNode(1.0 + I, 10.0 * I);
  Click(NodePixel(0));
  Click(NodePixel(1), Qt::ControlModifier); // node 1 is active
  key(Qt::Key_Return);
  Type(F::Time, "+2.5 s");
  ASSERT_TRUE(Edit->inspector()->apply());
  EXPECT_EQ(Times(), (std::vector<double>{3.0, 3.5, 4.0, 4.5}));
  // The former node 1, at 4.5 s now, stays active and shown.
  EXPECT_EQ(Edit->view().activeNode, 3);
  EXPECT_DOUBLE_EQ(curve.nodes(3).y, 10);
  EXPECT_EQ(Text(F::Time), "4.5 s");
  EXPECT_EQ(Undo.stepCount(), 1);
  Undo.undo();
  EXPECT_EQ(Times(), (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
}

TEST_F(NodeInspector, AHandleOfASmoothNodeTurnsTheOther) {
  AddNode(1.0, 100, 0.2, true);
  AddNode(2.0, 100, 0.2, true);
  OpenOn(0);
  Type(F::OutTime, "0.3 s");
  Type(F::OutValue, "+30");
  ASSERT_TRUE(Edit->inspector()->apply());
  const CurveNode& N = curve.nodes(0);
  EXPECT_DOUBLE_EQ(N.xOut, 0.3);
  EXPECT_DOUBLE_EQ(N.yOut, 30);
  // The incoming handle points the opposite way on screen, its length kept.
  const double Aspect = plot.timeAxis().scale() / plot.valueAxis().scale();
  EXPECT_NEAR(N.yIn / (N.xIn * Aspect), N.yOut / (N.xOut * Aspect), 1e-9);
  EXPECT_LT(N.xIn, 0);
  EXPECT_NEAR(std::hypot(N.xIn * Aspect, N.yIn), 0.2 * Aspect, 1e-9);
}

TEST_F(NodeInspector, AHandleIsNeverShorterThanNothing) {
  AddNode(1.0, 100, 0.2);
  OpenOn(0);
  Type(F::InTime, "-1 s");
  ASSERT_TRUE(Edit->inspector()->apply());
  EXPECT_EQ(curve.nodes(0).xIn, 0.0);
}

struct BadCase {
  const char* Name;
  F field;
  const char* Typed;
  const char* Message;
};

void PrintTo(const BadCase& C, std::ostream* OS) {
  *OS << C.Name;
}

class NodeInspectorRefuses : public NodeInspector, public ::testing::WithParamInterface<BadCase> {};

TEST_P(NodeInspectorRefuses, BadTextWithAMessageAndNoChange) {
  const BadCase& C = GetParam();
  AddNode(1.0, 100);
  AddNode(2.0, 150);
  OpenOn(0);
  Type(F::Value, "50 dB"); // a good field beside the bad one changes nothing either
  Type(C.field, C.Typed);
  EXPECT_FALSE(Edit->inspector()->apply());
  EXPECT_EQ(Edit->inspector()->messageLabel()->text(), C.Message);
  EXPECT_DOUBLE_EQ(curve.nodes(0).x, 1.0);
  EXPECT_DOUBLE_EQ(curve.nodes(0).y, 100);
  EXPECT_EQ(Changes, 0);
  EXPECT_EQ(Undo.stepCount(), 0);
  EXPECT_TRUE(Edit->inspector()->isVisible());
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
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(NodeInspector, OkAppliesAndCloses) {
  AddNode(1.0, 100);
  OpenOn(0);
  Type(F::Value, "+1");
  QTest::keyClick(Edit->inspector()->field(F::Value), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_DOUBLE_EQ(curve.nodes(0).y, 101);
  EXPECT_EQ(Edit->inspector(), nullptr); // closed and gone
}

TEST_F(NodeInspector, AltDoubleClickOnANodeOpensItAndTogglesNothing) {
  AddNode(1.0, 100);
  AddNode(2.0, 150);
  const QPoint At = Widget(NodePixel(1));
  QTest::mouseClick(&plot, Qt::LeftButton, Qt::AltModifier, At);
  QTest::mouseDClick(&plot, Qt::LeftButton, Qt::AltModifier, At);
  QTest::mouseRelease(&plot, Qt::LeftButton, Qt::AltModifier, At);
  ASSERT_NE(Edit->inspector(), nullptr);
  EXPECT_EQ(Text(F::Time), "2 s");
  EXPECT_FALSE(curve.nodes(1).smooth);
  EXPECT_EQ(Undo.stepCount(), 0);
}

} // namespace

} // namespace quellora
