// Every node change the editing makes reaches the history, with the time it
// changes, and is followed by curveChanged before the edit returns: the
// window's document announces a change at that signal, so a change after
// the last one would go unheard.

#include "plot/test_curveedit_support.h"

#include <QLineEdit>

#include <functional>
#include <ostream>

namespace quellora {

namespace {

// Checks that a node edit driven by mouse or keyboard reports to the undo manager and that the
// plot signals after the last report. The fixture starts with three nodes, and watchReports() then
// hooks both channels into shared counters and one flag. Each table row has an optional
// preparation that runs unwatched, then the edit that is judged. A separate test expects selecting
// and copying to leave both counters at zero.
class CurveEditReports : public CurveEditFixture {
protected:
  void SetUp() override {
    CurveEditFixture::SetUp();
    // The nodes stand at 1, 2 and 3 s, 100 pixels apart at the fixture's scale. addNode() turns
    // recording off meanwhile, so they are no undo steps.
    for (int i = 0; i < 3; ++i)
      addNode(1.0 + i, 100);
  }

  // Counts the history's node reports and the curveChanged signals, and
  // whether a report came after the last signal.
  void watchReports() {
    // Assigning replaces an earlier handler, while the connect below adds one, so a second call in
    // a test would count each signal twice.
    undo.onNodesChanged = [this](const Curve& changed, const ChangeSpan& span) {
      ++reports;
      unsignalled = true;
      EXPECT_EQ(&changed, &curve);
      EXPECT_LE(span.from, span.to);
    };
    QObject::connect(&plot, &Plot::curveChanged, [this] {
      ++changes;
      unsignalled = false;
    });
  }

public:
  int reports = 0;
  int changes = 0;
  // A report sets it and a signal clears it, so report, signal, report leaves it true although
  // both counters are above zero.
  bool unsignalled = false;
};

struct ReportedEdit {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits or underscores.
  const char* name;
  std::function<void(CurveEditReports&)> prepare; // before the reports are watched
  std::function<void(CurveEditReports&)> edit;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const ReportedEdit& c, std::ostream* os) {
  *os << c.name;
}

class CurveEditReportedEditsTest : public CurveEditReports,
                                   public ::testing::WithParamInterface<ReportedEdit> {};

TEST_P(CurveEditReportedEditsTest, ReportsTheNodesAndSignalsAfterTheLastChange) {
  const ReportedEdit& e = GetParam();
  // Calling an empty std::function throws, and rows without preparation pass nullptr.
  if (e.prepare)
    e.prepare(*this);
  watchReports();
  e.edit(*this);
  // The flag starts false, so an edit that did nothing would pass the last check without these two
  // counts.
  EXPECT_GT(reports, 0);
  EXPECT_GT(changes, 0);
  EXPECT_FALSE(unsignalled);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, CurveEditReportedEditsTest,
    ::testing::Values(
        ReportedEdit{
            "DragNode", nullptr,
            [](CurveEditReports& t) { t.drag(t.nodePixel(1), t.nodePixel(1) + QPoint(30, -10)); }},
        ReportedEdit{"DragHandle", [](CurveEditReports& t) { t.click(t.nodePixel(1)); },
                     [](CurveEditReports& t) { t.drag(t.pixelOf(2.2, 100), t.pixelOf(2.3, 110)); }},
        ReportedEdit{"DoubleClick", nullptr,
                     [](CurveEditReports& t) {
                       // These QTest calls go straight to the plot, so the plot-area pixel is
                       // first converted to widget coordinates, as click() does itself.
                       const QPoint at = t.widget(t.nodePixel(0));
                       QTest::mouseClick(&t.plot, Qt::LeftButton, {}, at);
                       QTest::mouseDClick(&t.plot, Qt::LeftButton, {}, at);
                       QTest::mouseRelease(&t.plot, Qt::LeftButton, {}, at);
                     }},
        ReportedEdit{"Nudge", [](CurveEditReports& t) { t.key(Qt::Key_Period); },
                     [](CurveEditReports& t) { t.key(Qt::Key_Right); }},
        ReportedEdit{"NudgeHandle",
                     [](CurveEditReports& t) {
                       t.key(Qt::Key_Period);
                       t.key(Qt::Key_QuoteLeft);
                     },
                     [](CurveEditReports& t) { t.key(Qt::Key_Up); }},
        ReportedEdit{"Insert", [](CurveEditReports& t) { t.move(t.pixelOf(4.5, 120)); },
                     [](CurveEditReports& t) { t.key(Qt::Key_Insert); }},
        ReportedEdit{"Delete", [](CurveEditReports& t) { t.key(Qt::Key_Period); },
                     [](CurveEditReports& t) { t.key(Qt::Key_Delete); }},
        ReportedEdit{"Smooth", [](CurveEditReports& t) { t.key(Qt::Key_Period); },
                     [](CurveEditReports& t) { t.key(Qt::Key_S); }},
        ReportedEdit{"Paste",
                     [](CurveEditReports& t) {
                       // The copy needs the selection made first. The pointer then rests at 4.5 s,
                       // beyond the last node at 3 s.
                       t.key(Qt::Key_A, Qt::ControlModifier);
                       t.key(Qt::Key_C, Qt::ControlModifier);
                       t.move(t.pixelOf(4.5, 120));
                     },
                     [](CurveEditReports& t) { t.key(Qt::Key_V, Qt::ControlModifier); }},
        ReportedEdit{
            "CtrlClickAdds", nullptr,
            [](CurveEditReports& t) { t.click(t.pixelOf(4.5, 200), Qt::ControlModifier); }},
        ReportedEdit{"AltDoubleClickAddsOnASegment", nullptr,
                     [](CurveEditReports& t) {
                       // Midway between the nodes at 1 and 2 s and level with both, 50 pixels from
                       // either.
                       const QPoint at = t.widget(t.pixelOf(1.5, 100));
                       QTest::mouseClick(&t.plot, Qt::LeftButton, Qt::AltModifier, at);
                       QTest::mouseDClick(&t.plot, Qt::LeftButton, Qt::AltModifier, at);
                       QTest::mouseRelease(&t.plot, Qt::LeftButton, Qt::AltModifier, at);
                     }},
        ReportedEdit{"Inspector",
                     [](CurveEditReports& t) {
                       t.key(Qt::Key_Period);
                       t.key(Qt::Key_Return);
                     },
                     [](CurveEditReports& t) {
                       // The text is set without key events and apply() is called directly, so
                       // typing and focus play no part in the watched edit.
                       t.edit->inspector()->field(NodeInspector::Value)->setText("+5");
                       t.edit->inspector()->apply();
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CurveEditReports, SelectionAndCopyChangeNoNode) {
  watchReports();
  click(nodePixel(0));
  key(Qt::Key_A, Qt::ControlModifier);
  key(Qt::Key_C, Qt::ControlModifier);
  key(Qt::Key_Period);
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(changes, 0);
}

} // namespace

} // namespace quellora
