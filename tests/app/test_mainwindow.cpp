// The main window driven as a user drives it: layout, binding of the selected
// filter, plot heights, Lock graphs, undo and redo, keys and wheel routing.

#include <QAction>
#include <QClipboard>
#include <QWheelEvent>

#include "AppFixture.h"
#include "app/Application.h"
#include "app/Icons.h"
#include "app/ResponseView.h"
#include "curve/Undo.h"

namespace quellora {

namespace {

void SendWheel(QWidget* target, const QPoint& Local, int Delta) {
  QWheelEvent Event(Local, target->mapToGlobal(Local), QPoint(), QPoint(0, Delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &Event);
}

} // namespace

TEST_F(AppWindow, StartsWithCaptionsAxesAndEmptyHistory) {
  EXPECT_EQ(Window->windowTitle().replace("[*]", ""), "default - Quellora");
  EXPECT_FALSE(Window->isWindowModified());
  EXPECT_EQ(Window->size(), QSize(860, 706));

  const char* Captions[4] = {"Amplitude,dB", "Frequency (F),Hz", "Bandwidth(Q),%", "Gain(G),dB"};
  const double Positions[4] = {-26, -2000, -10, -12};
  const double Scales[4] = {4, 1.0 / 192, 1, 3};
  for (int I = 0; I < 4; ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(plot(I).caption(), Captions[I]);
    EXPECT_EQ(plot(I).borderStyle(), FrameStyle::Raised);
    EXPECT_DOUBLE_EQ(plot(I).valueAxis().pos(), Positions[I]);
    EXPECT_DOUBLE_EQ(plot(I).valueAxis().scale(), Scales[I]);
  }
  EXPECT_EQ(plot(0).curve, &Doc().ampCurve());
  for (int I = 1; I < 4; ++I)
    EXPECT_EQ(plot(I).curve, nullptr);

  // Four plots stacked over the whole panel, equal up to the last one.
  const int H = Window->plotStack()->height();
  int Y = 0;
  for (int I = 0; I < 4; ++I) {
    EXPECT_EQ(plot(I).y(), Y);
    EXPECT_EQ(plot(I).width(), Window->plotStack()->width());
    Y += plot(I).height();
    if (I < 3) {
      EXPECT_EQ(plot(I).height(), H / 4);
    }
  }
  EXPECT_EQ(Y, H);
  EXPECT_EQ(Window->filterPanel()->width(), 146);
  EXPECT_EQ(Window->timeLabel()->width(), 100);
  EXPECT_EQ(Window->diagnosticLabel()->width(), 100);

  EXPECT_FALSE(ToolButton(Window->undoAction())->isEnabled());
  EXPECT_FALSE(ToolButton(Window->redoAction())->isEnabled());
  EXPECT_FALSE(MenuItem("Edit", "Undo")->isEnabled());
  EXPECT_FALSE(MenuItem("Edit", "Redo")->isEnabled());
  EXPECT_EQ(ToolButton(Window->undoAction())->toolTip(), "Undo");
  EXPECT_EQ(ToolButton(Window->redoAction())->toolTip(), "Redo");
  EXPECT_EQ(MenuItem("Edit", "Undo")->shortcut(), QKeySequence("Ctrl+Z"));
  EXPECT_EQ(MenuItem("Edit", "Redo")->shortcut(), QKeySequence("Ctrl+Shift+Z"));
  const QStringList Hints = {ToolButton(Window->documents()->newAction())->toolTip(),
                             ToolButton(Window->documents()->openAction())->toolTip(),
                             ToolButton(Window->documents()->saveAsAction())->toolTip(),
                             ToolButton(Window->lockGraphsAction())->toolTip(),
                             ToolButton(Window->playback()->playAction())->toolTip()};
  EXPECT_EQ(Hints, QStringList({"New", "Open", "Save As", "Lock graphs", "Play"}));
  for (QToolButton* Button :
       {ToolButton(Window->documents()->newAction()), ToolButton(Window->documents()->openAction()),
        ToolButton(Window->documents()->saveAsAction()), ToolButton(Window->lockGraphsAction()),
        ToolButton(Window->undoAction()), ToolButton(Window->redoAction()),
        ToolButton(Window->playback()->playAction())})
    EXPECT_FALSE(Button->icon().isNull()) << Button->toolTip().toStdString();
}

TEST_F(AppWindow, PlotHeightsFollowThePanelAndTheEnlargedPlot) {
  const int W = Window->plotStack()->width();
  const double Max0 = plot(0).valueAxis().max();
  Window->plotStack()->resize(W, 600);
  for (int I = 0; I < 4; ++I)
    EXPECT_EQ(plot(I).height(), 150) << I;
  // Later layouts keep every plot's visible value range.
  EXPECT_DOUBLE_EQ(plot(0).valueAxis().pos(), -26);
  EXPECT_NEAR(plot(0).valueAxis().max(), Max0, 1e-9);

  // A double click on empty space enlarges the plot, a second one restores.
  ASSERT_EQ(plot(1).lastDragNode(), -1); // no release on a node yet
  Window->plotStack()->plotDoubleClicked(&plot(1));
  FinishLayout();
  EXPECT_EQ(Window->plotStack()->enlargedPlot(), 1);
  const int Enlarged[4] = {100, 300, 100, 100};
  for (int I = 0; I < 4; ++I)
    EXPECT_EQ(plot(I).height(), Enlarged[I]) << I;
  EXPECT_EQ(plot(2).y(), 400);
  Window->plotStack()->plotDoubleClicked(&plot(1));
  FinishLayout();
  EXPECT_EQ(Window->plotStack()->enlargedPlot(), -1);

  Window->plotStack()->resize(W, 601);
  const int Odd[4] = {150, 150, 150, 151};
  for (int I = 0; I < 4; ++I)
    EXPECT_EQ(plot(I).height(), Odd[I]) << I;
}

TEST_F(AppWindow, DoubleClickOnANodeDoesNotEnlarge) {
  InsertAt(0);
  ASSERT_EQ(Doc().ampCurve().count(), 1);
  // Press and release on the node, as the first click of a double click.
  const CurveNode& N = Doc().ampCurve().nodes(0);
  const QPoint On(plot(0).plotRect.left + plot(0).timeAxis().valueToX(N.x),
                  plot(0).plotRect.top + plot(0).valueAxis().valueToY(N.y));
  QTest::mouseClick(&plot(0), Qt::LeftButton, {}, On);
  ASSERT_EQ(plot(0).lastDragNode(), 0);
  Window->plotStack()->plotDoubleClicked(&plot(0));
  FinishLayout();
  EXPECT_EQ(Window->plotStack()->enlargedPlot(), -1);
}

TEST_F(AppWindow, APressAfterADoubleClickThatResizesThePlotsIsNotLost) {
  InsertAt(0, 0.5, 0.5);
  ASSERT_EQ(Doc().ampCurve().count(), 1);
  // Enlarge the amplitude plot, then restore it with a double click low in
  // its enlarged area: at the restored height that point lies below it.
  DoubleClick(&plot(0), AreaPoint(0, 0.2, 0.2));
  FinishLayout();
  ASSERT_EQ(Window->plotStack()->enlargedPlot(), 0);
  DoubleClick(&plot(0), AreaPoint(0, 0.2, 0.9));
  FinishLayout();
  ASSERT_EQ(Window->plotStack()->enlargedPlot(), -1);

  // The next press takes hold of the node: a drag moves it.
  Plot& P = plot(0);
  P.paint();
  const CurveNode Before = Doc().ampCurve().nodes(0);
  const QPoint At(P.plotRect.left + P.timeAxis().valueToX(Before.x),
                  P.plotRect.top + P.valueAxis().valueToY(Before.y));
  QTest::mousePress(&P, Qt::LeftButton, {}, At);
  QTest::mouseMove(&P, At + QPoint(0, -20));
  QTest::mouseRelease(&P, Qt::LeftButton, {}, At + QPoint(0, -20));
  EXPECT_GT(Doc().ampCurve().nodes(0).y, Before.y);
}

TEST_F(AppWindow, NewFiltersAreNamedInTurnAndNamesAreReused) {
  for (int I = 0; I < 3; ++I)
    AddFilter();
  ASSERT_EQ(List().count(), 3);
  EXPECT_EQ(List().item(0)->text(), "Filter");
  EXPECT_EQ(List().item(1)->text(), "Filter1");
  EXPECT_EQ(List().item(2)->text(), "Filter2");

  // A new filter: type None, colour (192, 0, 192), unchecked, not selected.
  const Filter& First = Doc().filter(0);
  EXPECT_EQ(First.type(), FilterType::None);
  EXPECT_EQ(First.color(), 0xC000C0);
  EXPECT_EQ(First.curve(0).name, "Filter - freq");
  EXPECT_EQ(First.curve(1).name, "Filter - Q");
  EXPECT_EQ(First.curve(2).name, "Filter - gain");
  EXPECT_FALSE(List().isChecked(0));
  EXPECT_EQ(Window->filterPanel()->selectedFilter(), -1);
  EXPECT_EQ(plot(1).curve, nullptr);

  ClickItem(1);
  EXPECT_EQ(Window->filterPanel()->selectedFilter(), 1);
  Window->filterPanel()->deleteFilterAction()->trigger();
  EXPECT_EQ(Window->filterPanel()->selectedFilter(), -1);
  ASSERT_EQ(List().count(), 2);
  EXPECT_EQ(plot(1).curve, nullptr);
  AddFilter();
  EXPECT_EQ(List().item(2)->text(), "Filter1");
}

// The commands act on the highlighted item, whichever button highlighted it.
TEST_F(AppWindow, AMiddlePressBindsTheItemItHighlights) {
  AddFilter(FilterType::LowPass);
  AddFilter(FilterType::Peak);
  ClickItem(0);
  ClickItem(1, Qt::MiddleButton);
  EXPECT_EQ(List().currentRow(), 1);
  EXPECT_EQ(Window->filterPanel()->selectedFilter(), 1);
  EXPECT_EQ(plot(1).curve, &Doc().filter(1).curve(0));
  EXPECT_TRUE(plot(3).isEnabled()); // a peak filter has a gain
  Window->filterPanel()->deleteFilterAction()->trigger();
  ASSERT_EQ(Doc().filterCount(), 1);
  EXPECT_EQ(Doc().filter(0).name(), "Filter");
}

TEST_F(AppWindow, FilterTypeEnablesItsParameterPlots) {
  AddFilter();
  ClickItem(0);
  struct {
    FilterType Type;
    bool F, Q, G;
  } const Cases[] = {{FilterType::None, false, false, false},
                     {FilterType::LowPass, true, true, false},
                     {FilterType::Peak, true, true, true},
                     {FilterType::Notch, true, true, false},
                     {FilterType::HighShelf, true, true, true}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(int(Case.Type));
    Window->filterPanel()->typeAction(Case.Type)->trigger();
    EXPECT_EQ(Doc().filter(0).type(), Case.Type);
    EXPECT_EQ(plot(1).isEnabled(), Case.F);
    EXPECT_EQ(plot(2).isEnabled(), Case.Q);
    EXPECT_EQ(plot(3).isEnabled(), Case.G);
    for (int K = 1; K <= 3; ++K)
      EXPECT_EQ(plot(K).curve, &Doc().filter(0).curve(K - 1));
  }
}

TEST_F(AppWindow, CheckMarksChooseTheBackgroundCurves) {
  AddFilter();
  AddFilter();
  AddFilter();
  ClickItem(2);
  ClickCheckBox(0);
  ClickCheckBox(1);
  EXPECT_TRUE(List().isChecked(0));
  EXPECT_TRUE(List().isChecked(1));
  for (int K = 1; K <= 3; ++K) {
    const std::vector<Curve*> Expected = {&Doc().filter(0).curve(K - 1),
                                          &Doc().filter(1).curve(K - 1)};
    EXPECT_EQ(plot(K).backCurves, Expected) << K;
  }
  // A double click toggles the item's mark as well.
  const QRect R = List().visualItemRect(List().item(1));
  QTest::mouseDClick(List().viewport(), Qt::LeftButton, {}, R.center());
  EXPECT_FALSE(List().isChecked(1));
  ClickCheckBox(0);
  for (int K = 1; K <= 3; ++K)
    EXPECT_TRUE(plot(K).backCurves.empty()) << K;
  EXPECT_TRUE(plot(0).backCurves.empty());
}

TEST_F(AppWindow, ADoubleClickTogglesACheckMarkOnce) {
  AddFilter();
  AddFilter();
  // On the check box itself: its first press toggles, the second no more.
  DoubleClick(List().viewport(), List().checkBoxRect(1).center());
  EXPECT_TRUE(List().isChecked(1));
  ASSERT_EQ(plot(1).backCurves.size(), 1u);
  EXPECT_EQ(plot(1).backCurves[0], &Doc().filter(1).curve(0));
  // On the name.
  const QRect R = List().visualItemRect(List().item(0));
  DoubleClick(List().viewport(), QPoint(R.left() + 40, R.center().y()));
  EXPECT_TRUE(List().isChecked(0));
  EXPECT_EQ(plot(1).backCurves.size(), 2u);
}

// Without a bound filter the parameter plots are as at start: no curve, and
// their views can be zoomed and scrolled.
TEST_F(AppWindow, DeleteFilterAndNewLeaveTheParameterPlotsAsAtStart) {
  for (bool ByNew : {false, true}) {
    SCOPED_TRACE(ByNew);
    AddFilter(FilterType::None);
    ClickItem(0);
    ASSERT_FALSE(plot(1).isEnabled());
    if (ByNew) {
      Window->documents()->setModified(false);
      Window->documents()->newAction()->trigger();
    } else {
      Window->filterPanel()->deleteFilterAction()->trigger();
    }
    ASSERT_EQ(Doc().filterCount(), 0);
    for (int K = 1; K <= 3; ++K) {
      EXPECT_EQ(plot(K).curve, nullptr) << K;
      EXPECT_TRUE(plot(K).isEnabled()) << K;
    }
  }
}

TEST_F(AppWindow, ContextMenuEnablesWhatTheSelectionAllows) {
  Window->filterPanel()->updateContextMenu();
  EXPECT_TRUE(Window->filterPanel()->addFilterAction()->isEnabled());
  EXPECT_FALSE(Window->filterPanel()->deleteFilterAction()->isEnabled());
  EXPECT_FALSE(Window->filterPanel()->colorAction()->isEnabled());
  EXPECT_FALSE(Window->filterPanel()->typeMenu()->isEnabled());
  for (int Type = 0; Type < 8; ++Type)
    EXPECT_FALSE(Window->filterPanel()->typeAction(Type)->isChecked());

  AddFilter(FilterType::Peak);
  Window->filterPanel()->updateContextMenu();
  EXPECT_TRUE(Window->filterPanel()->deleteFilterAction()->isEnabled());
  EXPECT_TRUE(Window->filterPanel()->typeAction(FilterType::Peak)->isChecked());
  EXPECT_EQ(Window->filterPanel()->colorSwatch().size(), QSize(12, 15));
  EXPECT_EQ(Window->filterPanel()->colorSwatch().toImage().pixelColor(5, 5), QColor(192, 0, 192));
}

TEST_F(AppWindow, ColorDialogRecoloursOrLeavesAlone) {
  AddFilter(FilterType::LowPass);
  Dialogs->ColorAnswers = {QColor(), QColor(10, 20, 30)};
  Window->filterPanel()->colorAction()->trigger();
  EXPECT_EQ(Dialogs->LastColorStart, QColor(192, 0, 192));
  EXPECT_EQ(Doc().filter(0).color(), 0xC000C0);
  Window->filterPanel()->colorAction()->trigger();
  EXPECT_EQ(Doc().filter(0).color(), colorValue(10, 20, 30));
  for (int K = 0; K < 3; ++K)
    EXPECT_EQ(Doc().filter(0).curve(K).color, colorValue(10, 20, 30));
  EXPECT_EQ(List().item(0)->data(FilterList::ColorRole).toInt(), colorValue(10, 20, 30));
  Window->filterPanel()->updateContextMenu();
  EXPECT_EQ(Window->filterPanel()->colorSwatch().toImage().pixelColor(0, 0), QColor(10, 20, 30));
}

TEST_F(AppWindow, LockGraphsCouplesAWheelZoom) {
  for (bool Locked : {false, true}) {
    SCOPED_TRACE(Locked);
    MakeWindow();
    AddFilter(FilterType::LowPass);
    if (Locked)
      Window->lockGraphsAction()->trigger();
    EXPECT_EQ(Window->timeAxesLocked(), Locked);
    const double Before = plot(0).timeAxis().scale();
    SendWheel(&plot(2), AreaPoint(2), 120);
    const Axis& Zoomed = plot(2).timeAxis();
    EXPECT_NE(Zoomed.scale(), Before);
    for (int I : {0, 1, 3}) {
      if (Locked) {
        EXPECT_DOUBLE_EQ(plot(I).timeAxis().scale(), Zoomed.scale()) << I;
        EXPECT_DOUBLE_EQ(plot(I).timeAxis().pos(), Zoomed.pos()) << I;
      } else {
        EXPECT_DOUBLE_EQ(plot(I).timeAxis().scale(), Before) << I;
      }
    }
  }
}

TEST_F(AppWindow, WheelFocusesThePlotUnderThePointer) {
  plot(0).setFocus();
  const QPoint Local = AreaPoint(1);
  QTest::mouseMove(&plot(1), Local);
  SendWheel(&plot(1), Local, 120);
  EXPECT_EQ(QApplication::focusWidget(), &plot(1));
}

TEST_F(AppWindow, UndoHintsCountTheSteps) {
  for (double X : {0.2, 0.5, 0.8})
    InsertAt(0, X);
  ASSERT_EQ(Doc().ampCurve().count(), 3);
  EXPECT_EQ(ToolButton(Window->undoAction())->toolTip(), "Undo [3]");
  EXPECT_TRUE(ToolButton(Window->undoAction())->isEnabled());
  EXPECT_EQ(ToolButton(Window->redoAction())->toolTip(), "Redo");
  EXPECT_FALSE(ToolButton(Window->redoAction())->isEnabled());

  QTest::keyClick(Window.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Doc().ampCurve().count(), 2);
  EXPECT_EQ(ToolButton(Window->undoAction())->toolTip(), "Undo [2]");
  EXPECT_EQ(ToolButton(Window->redoAction())->toolTip(), "Redo [1]");
  EXPECT_TRUE(ToolButton(Window->redoAction())->isEnabled());
  EXPECT_TRUE(MenuItem("Edit", "Redo")->isEnabled());

  QTest::keyClick(Window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Doc().ampCurve().count(), 3);
  EXPECT_EQ(ToolButton(Window->undoAction())->toolTip(), "Undo [3]");
  EXPECT_EQ(ToolButton(Window->redoAction())->toolTip(), "Redo");
}

TEST_F(AppWindow, UndoRightAfterNudgesTakesBackOnlyTheNudges) {
  InsertAt(0, 0.5);
  ASSERT_EQ(Doc().ampCurve().count(), 1);
  const CurveNode Inserted = Doc().ampCurve().nodes(0);
  plot(0).setFocus();
  QTest::keyClick(&plot(0), Qt::Key_Right);
  QTest::keyClick(&plot(0), Qt::Key_Up);
  ASSERT_TRUE(plot(0).editStepPending()); // the burst is still open

  Window->undoAction()->trigger();
  ASSERT_EQ(Doc().ampCurve().count(), 1);
  EXPECT_EQ(Doc().ampCurve().nodes(0).x, Inserted.x);
  EXPECT_EQ(Doc().ampCurve().nodes(0).y, Inserted.y);
  EXPECT_EQ(ToolButton(Window->undoAction())->toolTip(), "Undo [1]");
  EXPECT_EQ(ToolButton(Window->redoAction())->toolTip(), "Redo [1]");
  EXPECT_FALSE(plot(0).editStepPending());

  Window->redoAction()->trigger();
  EXPECT_NE(Doc().ampCurve().nodes(0).x, Inserted.x);
  EXPECT_EQ(ToolButton(Window->undoAction())->toolTip(), "Undo [2]");
}

TEST_F(AppWindow, NudgesInOnePlotAndAnEditInAnotherAreTwoSteps) {
  AddFilter(FilterType::Peak);
  ClickItem(0);
  InsertAt(0, 0.5);
  plot(0).setFocus();
  QTest::keyClick(&plot(0), Qt::Key_Up);
  const CurveNode Nudged = Doc().ampCurve().nodes(0);
  ASSERT_TRUE(plot(0).editStepPending());

  // Insert in the frequency plot while the nudges' step is still open.
  InsertAt(1, 0.5);
  ASSERT_EQ(Doc().filter(0).curve(0).count(), 1);
  // Adding the filter and choosing its type are the first two steps.
  EXPECT_EQ(ToolButton(Window->undoAction())->toolTip(), "Undo [5]");

  Window->undoAction()->trigger();
  EXPECT_EQ(Doc().filter(0).curve(0).count(), 0);
  ASSERT_EQ(Doc().ampCurve().count(), 1);
  EXPECT_EQ(Doc().ampCurve().nodes(0).y, Nudged.y);

  // A mouse press in another plot closes a burst as well.
  plot(0).setFocus();
  QTest::keyClick(&plot(0), Qt::Key_Up);
  ASSERT_TRUE(plot(0).editStepPending());
  QTest::mouseClick(&plot(2), Qt::LeftButton, {}, AreaPoint(2, 0.5, 0.5));
  EXPECT_FALSE(plot(0).editStepPending());
}

TEST_F(AppWindow, UndoSelectsTheFilterAndFocusesThePlotOfTheChange) {
  AddFilter(FilterType::Peak);
  AddFilter(FilterType::Peak);
  ClickItem(1);
  InsertAt(3);
  ASSERT_EQ(Doc().filter(1).curve(2).count(), 1);
  ClickItem(0);
  plot(0).setFocus();
  ASSERT_EQ(Window->filterPanel()->selectedFilter(), 0);

  Window->undoAction()->trigger();
  EXPECT_EQ(Doc().filter(1).curve(2).count(), 0);
  EXPECT_EQ(Window->filterPanel()->selectedFilter(), 1);
  EXPECT_EQ(List().currentRow(), 1);
  EXPECT_EQ(plot(3).curve, &Doc().filter(1).curve(2));
  EXPECT_EQ(QApplication::focusWidget(), &plot(3));

  // Redo goes back to the same place.
  ClickItem(0);
  Window->redoAction()->trigger();
  EXPECT_EQ(Doc().filter(1).curve(2).count(), 1);
  EXPECT_EQ(Window->filterPanel()->selectedFilter(), 1);
}

TEST_F(AppWindow, InsertActsOnThePlotUnderThePointerOnly) {
  AddFilter(FilterType::LowPass);
  int Expected = 0;
  for (QWidget* Focus : {static_cast<QWidget*>(&plot(0)), static_cast<QWidget*>(&List())}) {
    Focus->setFocus();
    InsertAt(2, 0.2 + 0.4 * Expected);
    EXPECT_EQ(Doc().filter(0).curve(1).count(), ++Expected);
    EXPECT_EQ(Doc().ampCurve().count(), 0);
    EXPECT_EQ(QApplication::focusWidget(), &plot(2));
  }

  // With the pointer outside the window Insert does nothing at all.
  QCursor::setPos(Window->frameGeometry().bottomRight() + QPoint(40, 40));
  for (QWidget* Focus : {static_cast<QWidget*>(&plot(0)), static_cast<QWidget*>(&plot(2))}) {
    Focus->setFocus();
    QTest::keyClick(Focus, Qt::Key_Insert);
  }
  EXPECT_EQ(Doc().filter(0).curve(1).count(), 2);
  EXPECT_EQ(Doc().ampCurve().count(), 0);

  // A disabled plot (a low-pass filter has no gain) takes no Insert either.
  ASSERT_FALSE(plot(3).isEnabled());
  plot(0).setFocus();
  InsertAt(3);
  EXPECT_EQ(Doc().filter(0).curve(2).count(), 0);
  EXPECT_EQ(Doc().ampCurve().count(), 0);
}

TEST_F(AppWindow, SpaceTogglesPlaybackUnlessTheListHasTheFocus) {
  AddFilter(FilterType::LowPass);
  List().setFocus();
  QTest::keyClick(&List(), Qt::Key_Space);
  EXPECT_FALSE(Window->playback()->engine().playing());
  EXPECT_TRUE(List().isChecked(0)); // there space toggles the check mark

  plot(0).setFocus();
  QTest::keyClick(&plot(0), Qt::Key_Space);
  EXPECT_TRUE(Window->playback()->engine().playing());
  EXPECT_TRUE(ToolButton(Window->playback()->playAction())->isChecked());
  QTest::keyClick(&plot(0), Qt::Key_Space);
  EXPECT_FALSE(Window->playback()->engine().playing());
  EXPECT_FALSE(ToolButton(Window->playback()->playAction())->isChecked());
}

TEST_F(AppWindow, UndoAfterDeletingAFilterWithHistoryIsSafe) {
  AddFilter(FilterType::LowPass);
  InsertAt(0, 0.3);
  InsertAt(1, 0.4);
  InsertAt(2, 0.5);
  InsertAt(0, 0.6);
  ClickItem(0);
  Window->filterPanel()->deleteFilterAction()->trigger();
  ASSERT_EQ(Doc().filterCount(), 0);
  // Adding, typing, four inserts and the deletion: the deletion is undone
  // first, and every step before it still finds its curve.
  EXPECT_EQ(ToolButton(Window->undoAction())->toolTip(), "Undo [7]");
  for (int I = 0; I < 7; ++I)
    Window->undoAction()->trigger();
  EXPECT_EQ(Doc().ampCurve().count(), 0);
  EXPECT_EQ(Doc().filterCount(), 0);
  for (int I = 0; I < 7; ++I)
    Window->redoAction()->trigger();
  EXPECT_EQ(Doc().ampCurve().count(), 2);
  EXPECT_EQ(Doc().filterCount(), 0);
}

TEST_F(AppWindow, RedoIsDisabledOnceItsRecordsAreGone) {
  AddFilter(FilterType::LowPass);
  InsertAt(0, 0.3);
  InsertAt(1, 0.4);
  Window->undoAction()->trigger();
  ASSERT_EQ(ToolButton(Window->redoAction())->toolTip(), "Redo [1]");
  // Deleting the filter is a step of its own, which drops the one Redo
  // would bring back.
  ClickItem(0);
  Window->filterPanel()->deleteFilterAction()->trigger();
  EXPECT_FALSE(ToolButton(Window->redoAction())->isEnabled());
  EXPECT_FALSE(MenuItem("Edit", "Redo")->isEnabled());
  EXPECT_EQ(ToolButton(Window->redoAction())->toolTip(), "Redo");
  EXPECT_EQ(ToolButton(Window->undoAction())->toolTip(), "Undo [4]");
}

TEST_F(AppWindow, RedoIsDisabledAsSoonAsANewEditDropsItsRecords) {
  InsertAt(0, 0.5);
  plot(0).setFocus();
  QTest::keyClick(&plot(0), Qt::Key_Up);
  Window->undoAction()->trigger();
  ASSERT_EQ(ToolButton(Window->redoAction())->toolTip(), "Redo [1]");
  QTest::keyClick(&plot(0), Qt::Key_Up);
  ASSERT_TRUE(plot(0).editStepPending()); // the new step is still open
  EXPECT_FALSE(ToolButton(Window->redoAction())->isEnabled());
  EXPECT_FALSE(MenuItem("Edit", "Redo")->isEnabled());
  EXPECT_EQ(ToolButton(Window->redoAction())->toolTip(), "Redo");
}

TEST_F(AppWindow, DeleteFilterRedrawsTheResponseView) {
  AddFilter();
  const auto PixelAtLeft = [this] {
    return Window->filterPanel()->responseView()->surface().canvas().pixelColor(0, 5);
  };
  ClickItem(0);
  ASSERT_EQ(PixelAtLeft(), QColor(224, 224, 224)); // a bar ends in the middle
  Window->filterPanel()->deleteFilterAction()->trigger();
  EXPECT_EQ(PixelAtLeft(), QColor(Qt::white));
}

TEST_F(AppWindow, DeletingTheBoundFilterWhilePlayingPlaysOnWithoutIt) {
  AddFilter(FilterType::LowPass);
  AddFilter(FilterType::BandPass);
  ClickCheckBox(0);
  ClickItem(1);
  Window->playback()->playAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([this] { return Window->playback()->engine().ready(); }));
  Window->filterPanel()->deleteFilterAction()->trigger();
  // The deleted filter stays with its undo step; the sound drops it at once.
  EXPECT_TRUE(Window->playback()->engine().playing());
  EXPECT_TRUE(ToolButton(Window->playback()->playAction())->isChecked());
  {
    PlayEngine& Engine = Window->playback()->engine();
    const std::lock_guard<std::mutex> Lock(Engine.renderLock());
    ASSERT_EQ(Engine.state().leftChain.size(), 1u);
    EXPECT_EQ(Engine.state().leftChain[0]->type(), FilterType::LowPass);
  }
  for (int K = 1; K <= 3; ++K) {
    EXPECT_EQ(plot(K).curve, nullptr);
    // The other filter's check mark still shows its curves.
    ASSERT_EQ(plot(K).backCurves.size(), 1u);
    EXPECT_EQ(plot(K).backCurves[0], &Doc().filter(0).curve(K - 1));
  }
}

TEST_F(AppWindow, ListItemsShowSwatchTypeAndSelection) {
  AddFilter(FilterType::LowPass);
  AddFilter();
  Dialogs->ColorAnswers = {QColor(0, 128, 255)};
  ClickItem(0);
  Window->filterPanel()->colorAction()->trigger();
  const QImage Image = List().viewport()->grab().toImage();
  const QRect First = List().visualItemRect(List().item(0));
  const QRect Second = List().visualItemRect(List().item(1));
  EXPECT_EQ(First.height(), 16);
  const int SwatchX = First.left() + FilterItemDelegate::CheckColumn + 5;
  EXPECT_EQ(Image.pixelColor(SwatchX, First.center().y()), QColor(0, 128, 255));
  EXPECT_EQ(Image.pixelColor(SwatchX, Second.center().y()), QColor(192, 0, 192));
  // Right of swatch and icon: the selected item's fill and the list's.
  const int FillX = First.right() - 3;
  EXPECT_EQ(Image.pixelColor(FillX, First.center().y()), QColor(80, 144, 224));
  EXPECT_EQ(Image.pixelColor(FillX, Second.center().y()), List().palette().color(QPalette::Base));
}

TEST(Icons, EveryTypeAndButtonHasAPictureOfItsOwn) {
  std::vector<QImage> Types;
  for (int Type = 0; Type < 8; ++Type) {
    const QImage Icon = filterTypeIcon(Type).toImage();
    EXPECT_EQ(Icon.size(), QSize(TypeIconWidth, TypeIconHeight));
    for (const QImage& Other : Types)
      EXPECT_NE(Icon, Other) << Type;
    Types.push_back(Icon);
  }
  for (ToolIconKind Kind :
       {ToolIconKind::New, ToolIconKind::Open, ToolIconKind::SaveAs, ToolIconKind::Lock,
        ToolIconKind::Undo, ToolIconKind::Redo, ToolIconKind::Play}) {
    const QImage Icon = drawnToolIcon(Kind).toImage();
    int Opaque = 0;
    for (int Y = 0; Y < Icon.height(); ++Y)
      for (int X = 0; X < Icon.width(); ++X)
        Opaque += qAlpha(Icon.pixel(X, Y)) > 128;
    EXPECT_GT(Opaque, 20) << int(Kind);
  }
}

// The plot hands the error to the window, which shows it; nothing unwinds
// through the event dispatch, and the window carries on.
TEST_F(AppWindow, AnErrorInAnEditIsShownAndTheWindowCarriesOn) {
  // One good node, then a line whose second number does not convert.
  QGuiApplication::clipboard()->setText(
      "CurveData\r\n0\t-5\t-0.25\t0\t0.25\t0\t1\r\n1\tloud\t0\t0\t0\t0\t0\r\n");
  auto& App = *static_cast<Application*>(qApp);
  const auto Saved = App.errorHandler();
  QStringList Escaped;
  App.setErrorHandler([&Escaped](const QString& Text) { Escaped << Text; });
  Dialogs->Messages.clear();
  QTest::mouseMove(&plot(0), AreaPoint(0));
  plot(0).setFocus();
  QTest::keyClick(&plot(0), Qt::Key_V, Qt::ControlModifier);
  App.setErrorHandler(Saved);

  EXPECT_TRUE(Escaped.isEmpty());
  ASSERT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_TRUE(Dialogs->Messages[0].Text.contains("line 3"))
      << Dialogs->Messages[0].Text.toStdString();
  EXPECT_EQ(Doc().ampCurve().count(), 1);
  InsertAt(0, 0.8);
  EXPECT_EQ(Doc().ampCurve().count(), 2);
}

TEST_F(AppWindow, ShrinkingTheWindowKeepsEveryValueRange) {
  ASSERT_EQ(plot(2).lastDragNode(), -1);
  Window->plotStack()->plotDoubleClicked(&plot(2));
  FinishLayout();
  std::vector<std::pair<double, double>> Ranges;
  for (Plot* P : Window->plotStack()->plots())
    Ranges.emplace_back(P->valueAxis().pos(), P->valueAxis().max());
  Window->resize(400, 100);
  EXPECT_GE(Window->plotStack()->height(), 240);
  for (Plot* P : Window->plotStack()->plots())
    EXPECT_GT(P->plotHeight, 0) << P->objectName().toStdString();
  Window->resize(860, 706);
  for (int I = 0; I < 4; ++I) {
    EXPECT_NEAR(plot(I).valueAxis().pos(), Ranges[I].first, 1e-9) << I;
    EXPECT_NEAR(plot(I).valueAxis().max(), Ranges[I].second, 1e-6) << I;
  }
}

} // namespace quellora
