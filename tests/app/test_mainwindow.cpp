// The main window driven as a user drives it: layout, binding of the selected
// filter, plot heights, Lock graphs, undo and redo, keys and wheel routing.

#include <QAction>
#include <QClipboard>
#include <QHelpEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolTip>
#include <QWheelEvent>

#include "AppFixture.h"
#include "app/Application.h"
#include "app/FrequencyMapPanel.h"
#include "app/FrequencyMapView.h"
#include "app/Icons.h"
#include "app/LoopController.h"
#include "app/LoopRegion.h"
#include "app/ResponseView.h"
#include "curve/Undo.h"

namespace quellora {

namespace {

// Delivers one vertical wheel turn to the target directly, wherever the real pointer is. A delta
// of 120 is one notch of an ordinary wheel. sendEvent returns only after the event is handled and
// does not take ownership, so the event can live on the stack and callers can check the result at
// once.
void sendWheel(QWidget* target, const QPoint& local, int delta) {
  QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &event);
}

} // namespace

TEST_F(AppWindow, StartsWithCaptionsAxesAndEmptyHistory) {
  // windowTitle() returns Qt's "[*]" placeholder as it was set, whether or not the modified mark
  // is showing, so it is removed before the comparison.
  EXPECT_EQ(m_window->windowTitle().replace("[*]", ""), "default - Quellora");
  EXPECT_FALSE(m_window->isWindowModified());
  EXPECT_EQ(m_window->size(), QSize(860, 706));

  const char* captions[4] = {"Amplitude,dB", "Frequency (F),Hz", "Bandwidth(Q),%", "Gain(G),dB"};
  const double positions[4] = {-26, -2000, -10, -12};
  // Scales are pixels per unit: 4 pixels to a dB in the amplitude plot, and one pixel to 192 Hz in
  // the frequency plot.
  const double scales[4] = {4, 1.0 / 192, 1, 3};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(plot(i).caption(), captions[i]);
    EXPECT_EQ(plot(i).borderStyle(), FrameStyle::Raised);
    EXPECT_DOUBLE_EQ(plot(i).valueAxis().pos(), positions[i]);
    EXPECT_DOUBLE_EQ(plot(i).valueAxis().scale(), scales[i]);
  }
  // Only the amplitude belongs to the document itself; the other three plots stay without a curve
  // until a filter is bound.
  EXPECT_EQ(plot(0).curve, &doc().ampCurve());
  for (int i = 1; i < 4; ++i)
    EXPECT_EQ(plot(i).curve, nullptr);

  // Four plots stacked over the whole panel, equal up to the last one.
  const int h = m_window->plotStack()->height();
  // Adds up the heights so far. Each plot must start where the one above it ends, and the final
  // sum must equal the panel's height, so there is neither a gap nor an overlap. The last plot
  // takes the remainder of h / 4.
  int y = 0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(plot(i).y(), y);
    EXPECT_EQ(plot(i).width(), m_window->plotStack()->width());
    y += plot(i).height();
    if (i < 3) {
      EXPECT_EQ(plot(i).height(), h / 4);
    }
  }
  EXPECT_EQ(y, h);
  EXPECT_EQ(m_window->filterPanel()->width(), 146);
  EXPECT_EQ(m_window->timeLabel()->width(), 100);
  EXPECT_EQ(m_window->diagnosticLabel()->width(), 100);

  // The toolbar button and the menu entry are checked separately, as either could miss the state
  // of the history.
  EXPECT_FALSE(toolButton(m_window->undoAction())->isEnabled());
  EXPECT_FALSE(toolButton(m_window->redoAction())->isEnabled());
  EXPECT_FALSE(menuItem("Edit", "Undo")->isEnabled());
  EXPECT_FALSE(menuItem("Edit", "Redo")->isEnabled());
  // With no steps to count, the hint is the bare word; a count in brackets, such as "Undo [3]",
  // comes with the first step.
  EXPECT_EQ(toolButton(m_window->undoAction())->toolTip(), "Undo");
  EXPECT_EQ(toolButton(m_window->redoAction())->toolTip(), "Redo");
  EXPECT_EQ(menuItem("Edit", "Undo")->shortcut(), QKeySequence("Ctrl+Z"));
  EXPECT_EQ(menuItem("Edit", "Redo")->shortcut(), QKeySequence("Ctrl+Shift+Z"));
  const QStringList hints = {toolButton(m_window->documents()->newAction())->toolTip(),
                             toolButton(m_window->documents()->openAction())->toolTip(),
                             toolButton(m_window->documents()->saveAsAction())->toolTip(),
                             toolButton(m_window->lockGraphsAction())->toolTip(),
                             toolButton(m_window->playback()->playAction())->toolTip()};
  EXPECT_EQ(hints, QStringList({"New", "Open", "Save As", "Lock graphs", "Play"}));
  for (QToolButton* button :
       {toolButton(m_window->documents()->newAction()),
        toolButton(m_window->documents()->openAction()),
        toolButton(m_window->documents()->saveAsAction()), toolButton(m_window->lockGraphsAction()),
        toolButton(m_window->undoAction()), toolButton(m_window->redoAction()),
        toolButton(m_window->playback()->playAction())})
    EXPECT_FALSE(button->icon().isNull()) << button->toolTip().toStdString();
}

TEST_F(AppWindow, PlotHeightsFollowThePanelAndTheEnlargedPlot) {
  const int w = m_window->plotStack()->width();
  // Read before the first resize, so that the checks below compare the range after a new height
  // with the one at the start.
  const double max0 = plot(0).valueAxis().max();
  // The stack is resized itself, not the window, which gives round numbers: 600 / 4 = 150 for each
  // plot.
  m_window->plotStack()->resize(w, 600);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(plot(i).height(), 150) << i;
  // Later layouts keep every plot's visible value range.
  EXPECT_DOUBLE_EQ(plot(0).valueAxis().pos(), -26);
  EXPECT_NEAR(plot(0).valueAxis().max(), max0, 1e-9);

  // A double click on empty space enlarges the plot, a second one restores.
  ASSERT_EQ(plot(1).lastDragNode(), -1); // no release on a node yet
  // The handler is called directly, without a mouse event. It passes over a plot whose last
  // release was on a node, hence the check of lastDragNode above.
  m_window->plotStack()->plotDoubleClicked(&plot(1));
  finishLayout();
  EXPECT_EQ(m_window->plotStack()->enlargedPlot(), 1);
  // The enlarged plot takes half of the 600 pixels and the other three share the rest, 100 each.
  // Plot 2 therefore starts at 100 + 300 = 400.
  const int enlarged[4] = {100, 300, 100, 100};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(plot(i).height(), enlarged[i]) << i;
  EXPECT_EQ(plot(2).y(), 400);
  m_window->plotStack()->plotDoubleClicked(&plot(1));
  finishLayout();
  EXPECT_EQ(m_window->plotStack()->enlargedPlot(), -1);

  m_window->plotStack()->resize(w, 601);
  // 601 / 4 is 150 with one pixel left over, and the last plot gets it.
  const int odd[4] = {150, 150, 150, 151};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(plot(i).height(), odd[i]) << i;
}

TEST_F(AppWindow, DoubleClickOnANodeDoesNotEnlarge) {
  insertAt(0);
  ASSERT_EQ(doc().ampCurve().count(), 1);
  // Press and release on the node, as the first click of a double click.
  const CurveNode& n = doc().ampCurve().nodes(0);
  // The axes give pixels within the plot area, so the area's own corner is added to get a point in
  // the widget.
  const QPoint on(plot(0).plotRect.left + plot(0).timeAxis().valueToX(n.x),
                  plot(0).plotRect.top + plot(0).valueAxis().valueToY(n.y));
  QTest::mouseClick(&plot(0), Qt::LeftButton, {}, on);
  // The release left node 0 as the last dragged one. This is the state that keeps the double click
  // from enlarging the plot.
  ASSERT_EQ(plot(0).lastDragNode(), 0);
  m_window->plotStack()->plotDoubleClicked(&plot(0));
  finishLayout();
  EXPECT_EQ(m_window->plotStack()->enlargedPlot(), -1);
}

TEST_F(AppWindow, APressAfterADoubleClickThatResizesThePlotsIsNotLost) {
  // The node sits in the middle of the area, well away from both double clicks, which must land on
  // empty space.
  insertAt(0, 0.5, 0.5);
  ASSERT_EQ(doc().ampCurve().count(), 1);
  // Enlarge the amplitude plot, then restore it with a double click low in
  // its enlarged area: at the restored height that point lies below it.
  doubleClick(&plot(0), areaPoint(0, 0.2, 0.2));
  finishLayout();
  ASSERT_EQ(m_window->plotStack()->enlargedPlot(), 0);
  // For example, in a stack of 600 pixels the enlarged plot is 300 high and 0.9 of that is about
  // 270, below the restored height of 150.
  doubleClick(&plot(0), areaPoint(0, 0.2, 0.9));
  finishLayout();
  ASSERT_EQ(m_window->plotStack()->enlargedPlot(), -1);

  // The next press takes hold of the node: a drag moves it.
  Plot& p = plot(0);
  // The heights have just changed, so the plot is painted before its geometry is used to find the
  // node.
  p.paint();
  // A copy, not a reference: the drag changes the node in place, and the last check needs its
  // value from before.
  const CurveNode before = doc().ampCurve().nodes(0);
  const QPoint at(p.plotRect.left + p.timeAxis().valueToX(before.x),
                  p.plotRect.top + p.valueAxis().valueToY(before.y));
  QTest::mousePress(&p, Qt::LeftButton, {}, at);
  // Screen coordinates grow downwards and values upwards, so a move of -20 pixels must raise the
  // node's value.
  QTest::mouseMove(&p, at + QPoint(0, -20));
  QTest::mouseRelease(&p, Qt::LeftButton, {}, at + QPoint(0, -20));
  EXPECT_GT(doc().ampCurve().nodes(0).y, before.y);
}

TEST_F(AppWindow, NewFiltersAreNamedInTurnAndNamesAreReused) {
  for (int i = 0; i < 3; ++i)
    addFilter();
  ASSERT_EQ(list().count(), 3);
  EXPECT_EQ(list().item(0)->text(), "Filter");
  EXPECT_EQ(list().item(1)->text(), "Filter1");
  EXPECT_EQ(list().item(2)->text(), "Filter2");

  // A new filter: type None, colour (192, 0, 192), unchecked, not selected.
  const Filter& first = doc().filter(0);
  EXPECT_EQ(first.type(), FilterType::None);
  // Red and blue are equal here (0xC0 = 192), so this value would read the same with the two
  // swapped; the colour dialog's test uses three different parts.
  EXPECT_EQ(first.color(), 0xC000C0);
  EXPECT_EQ(first.curve(0).name, "Filter - freq");
  EXPECT_EQ(first.curve(1).name, "Filter - Q");
  EXPECT_EQ(first.curve(2).name, "Filter - gain");
  // Adding neither checks nor selects the filter, so the parameter plots still have no curve until
  // the click below.
  EXPECT_FALSE(list().isChecked(0));
  EXPECT_EQ(m_window->filterPanel()->selectedFilter(), -1);
  EXPECT_EQ(plot(1).curve, nullptr);

  clickItem(1);
  EXPECT_EQ(m_window->filterPanel()->selectedFilter(), 1);
  // Removes "Filter1" from the middle. The list is then Filter, Filter2, and the next filter takes
  // the free name "Filter1" but goes to the end, row 2.
  m_window->filterPanel()->deleteFilterAction()->trigger();
  EXPECT_EQ(m_window->filterPanel()->selectedFilter(), -1);
  ASSERT_EQ(list().count(), 2);
  EXPECT_EQ(plot(1).curve, nullptr);
  addFilter();
  EXPECT_EQ(list().item(2)->text(), "Filter1");
}

// The commands act on the highlighted item, whichever button highlighted it.
TEST_F(AppWindow, AMiddlePressBindsTheItemItHighlights) {
  addFilter(FilterType::LowPass);
  addFilter(FilterType::Peak);
  clickItem(0);
  // Row 0 is bound first, so that a middle press which only moved the highlight would leave the
  // two apart and the deletion below would remove the wrong filter.
  clickItem(1, Qt::MiddleButton);
  EXPECT_EQ(list().currentRow(), 1);
  EXPECT_EQ(m_window->filterPanel()->selectedFilter(), 1);
  EXPECT_EQ(plot(1).curve, &doc().filter(1).curve(0));
  EXPECT_TRUE(plot(3).isEnabled()); // a peak filter has a gain
  m_window->filterPanel()->deleteFilterAction()->trigger();
  ASSERT_EQ(doc().filterCount(), 1);
  // The name shows which one is left: "Filter" was added first, so the highlighted "Filter1" is
  // the one that went.
  EXPECT_EQ(doc().filter(0).name(), "Filter");
}

TEST_F(AppWindow, FilterTypeEnablesItsParameterPlots) {
  addFilter();
  clickItem(0);
  struct {
    FilterType type;
    bool f, q, g;
  } const cases[] = {{FilterType::None, false, false, false},
                     {FilterType::LowPass, true, true, false},
                     {FilterType::Peak, true, true, true},
                     {FilterType::Notch, true, true, false},
                     {FilterType::HighShelf, true, true, true}};
  // One filter goes through all the types in turn, so the plots must be disabled again as well as
  // enabled: the gain plot is on for Peak and off for Notch.
  for (const auto& testCase : cases) {
    SCOPED_TRACE(int(testCase.type));
    m_window->filterPanel()->typeAction(testCase.type)->trigger();
    EXPECT_EQ(doc().filter(0).type(), testCase.type);
    EXPECT_EQ(plot(1).isEnabled(), testCase.f);
    EXPECT_EQ(plot(2).isEnabled(), testCase.q);
    EXPECT_EQ(plot(3).isEnabled(), testCase.g);
    // A disabled plot keeps its curve bound. Plot 0 is the amplitude, so plot k shows the filter's
    // curve k - 1.
    for (int k = 1; k <= 3; ++k)
      EXPECT_EQ(plot(k).curve, &doc().filter(0).curve(k - 1));
  }
}

TEST_F(AppWindow, CheckMarksChooseTheBackgroundCurves) {
  addFilter();
  addFilter();
  addFilter();
  // Row 2 is bound while rows 0 and 1 get the check marks, which shows that the background curves
  // follow the marks and not the selection.
  clickItem(2);
  clickCheckBox(0);
  clickCheckBox(1);
  EXPECT_TRUE(list().isChecked(0));
  EXPECT_TRUE(list().isChecked(1));
  for (int k = 1; k <= 3; ++k) {
    // The expected order is that of the filter list, and the vectors are compared element by
    // element.
    const std::vector<Curve*> expected = {&doc().filter(0).curve(k - 1),
                                          &doc().filter(1).curve(k - 1)};
    EXPECT_EQ(plot(k).backCurves, expected) << k;
  }
  // A double click toggles the item's mark as well.
  const QRect r = list().visualItemRect(list().item(1));
  QTest::mouseDClick(list().viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_FALSE(list().isChecked(1));
  clickCheckBox(0);
  for (int k = 1; k <= 3; ++k)
    EXPECT_TRUE(plot(k).backCurves.empty()) << k;
  // The amplitude plot belongs to no filter, so check marks never gave it background curves.
  EXPECT_TRUE(plot(0).backCurves.empty());
}

TEST_F(AppWindow, ADoubleClickTogglesACheckMarkOnce) {
  addFilter();
  addFilter();
  // On the check box itself: its first press toggles, the second no more.
  doubleClick(list().viewport(), list().checkBoxRect(1).center());
  // Had both presses toggled the mark, the item would have ended unchecked, as it began.
  EXPECT_TRUE(list().isChecked(1));
  ASSERT_EQ(plot(1).backCurves.size(), 1u);
  EXPECT_EQ(plot(1).backCurves[0], &doc().filter(1).curve(0));
  // On the name.
  const QRect r = list().visualItemRect(list().item(0));
  // 40 pixels from the item's left edge is past the check box, so this double click falls on the
  // name.
  doubleClick(list().viewport(), QPoint(r.left() + 40, r.center().y()));
  EXPECT_TRUE(list().isChecked(0));
  EXPECT_EQ(plot(1).backCurves.size(), 2u);
}

// Without a bound filter the parameter plots are as at start: no curve, and
// their views can be zoomed and scrolled.
TEST_F(AppWindow, DeleteFilterAndNewLeaveTheParameterPlotsAsAtStart) {
  for (bool byNew : {false, true}) {
    SCOPED_TRACE(byNew);
    addFilter(FilterType::None);
    clickItem(0);
    // A filter of type None disables the parameter plots. Without this start the check for enabled
    // plots below would prove nothing.
    ASSERT_FALSE(plot(1).isEnabled());
    if (byNew) {
      // Adding the filter modified the document; clearing the mark leaves New no unsaved changes
      // to deal with.
      m_window->documents()->setModified(false);
      m_window->documents()->newAction()->trigger();
    } else {
      m_window->filterPanel()->deleteFilterAction()->trigger();
    }
    ASSERT_EQ(doc().filterCount(), 0);
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(plot(k).curve, nullptr) << k;
      EXPECT_TRUE(plot(k).isEnabled()) << k;
    }
  }
}

TEST_F(AppWindow, ContextMenuEnablesWhatTheSelectionAllows) {
  // The menu is never opened here; this call brings its entries up to date with the selection, and
  // has to be repeated after each change.
  m_window->filterPanel()->updateContextMenu();
  EXPECT_TRUE(m_window->filterPanel()->addFilterAction()->isEnabled());
  EXPECT_FALSE(m_window->filterPanel()->deleteFilterAction()->isEnabled());
  EXPECT_FALSE(m_window->filterPanel()->colorAction()->isEnabled());
  EXPECT_FALSE(m_window->filterPanel()->typeMenu()->isEnabled());
  for (const FilterTypeInfo& info : FilterTypes) {
    if (!info.listed)
      continue;
    EXPECT_FALSE(m_window->filterPanel()->typeAction(info.type)->isChecked()) << info.name;
  }

  addFilter(FilterType::Peak);
  m_window->filterPanel()->updateContextMenu();
  EXPECT_TRUE(m_window->filterPanel()->deleteFilterAction()->isEnabled());
  EXPECT_TRUE(m_window->filterPanel()->typeAction(FilterType::Peak)->isChecked());
  EXPECT_EQ(m_window->filterPanel()->colorSwatch().size(), QSize(12, 15));
  // A pixel well inside the 12 by 15 swatch, which must have the new filter's colour.
  EXPECT_EQ(m_window->filterPanel()->colorSwatch().toImage().pixelColor(5, 5), QColor(192, 0, 192));
}

TEST_F(AppWindow, ColorDialogRecoloursOrLeavesAlone) {
  addFilter(FilterType::LowPass);
  // The answers are used in order. The invalid QColor() is how a cancelled colour dialog answers;
  // the second one is a real choice.
  m_dialogs->colorAnswers = {QColor(), QColor(10, 20, 30)};
  m_window->filterPanel()->colorAction()->trigger();
  // The dialog opens on the filter's present colour, and after the cancelled answer that colour
  // must still be there.
  EXPECT_EQ(m_dialogs->lastColorStart, QColor(192, 0, 192));
  EXPECT_EQ(doc().filter(0).color(), 0xC000C0);
  m_window->filterPanel()->colorAction()->trigger();
  EXPECT_EQ(doc().filter(0).color(), colorValue(10, 20, 30));
  // The colour is kept in several places: the filter, each of its three curves and the list item's
  // data. One left behind would draw the old colour.
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(doc().filter(0).curve(k).color, colorValue(10, 20, 30));
  EXPECT_EQ(list().item(0)->data(FilterList::ColorRole).toInt(), colorValue(10, 20, 30));
  m_window->filterPanel()->updateContextMenu();
  EXPECT_EQ(m_window->filterPanel()->colorSwatch().toImage().pixelColor(0, 0), QColor(10, 20, 30));
}

TEST_F(AppWindow, LockGraphsCouplesAWheelZoom) {
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked);
    // Each pass gets a new window, so that the zoom of the first pass does not change the scales
    // the second starts from.
    makeWindow();
    addFilter(FilterType::LowPass);
    m_window->lockGraphsAction()->setChecked(locked);
    EXPECT_EQ(m_window->timeAxesLocked(), locked);
    // The plots start with the same time scale, so plot 0's value also serves to judge plots 1 and
    // 3 when the graphs are not locked.
    const double before = plot(0).timeAxis().scale();
    sendWheel(&plot(2), areaPoint(2), 120);
    const Axis& zoomed = plot(2).timeAxis();
    EXPECT_NE(zoomed.scale(), before);
    for (int i : {0, 1, 3}) {
      if (locked) {
        EXPECT_DOUBLE_EQ(plot(i).timeAxis().scale(), zoomed.scale()) << i;
        // The position is compared as well as the scale: with equal scales but different
        // positions, the same time would stand in different columns.
        EXPECT_DOUBLE_EQ(plot(i).timeAxis().pos(), zoomed.pos()) << i;
      } else {
        EXPECT_DOUBLE_EQ(plot(i).timeAxis().scale(), before) << i;
      }
    }
  }
}

// A first run locks the graphs: a wheel zoom in one plot moves the others
// and the map, and the loop shading stays on the same screen columns.
TEST_F(AppWindow, LockGraphsIsOnAtFirstAndKeepsTheLoopShadingAligned) {
  EXPECT_TRUE(m_window->timeAxesLocked());
  addFilter(FilterType::LowPass);
  m_window->loop()->region()->setRegion(1.0, 2.5);
  // Two notches away from the centre of the plot, at 0.3 of its width, and not over plot 0, so the
  // lock has to carry the view to the others.
  sendWheel(&plot(2), areaPoint(2, 0.3), 120);
  sendWheel(&plot(2), areaPoint(2, 0.3), 120);
  FrequencyMapView* map = m_window->frequencyMap()->view();
  ASSERT_TRUE(map->isVisible());
  ASSERT_EQ(map->loopRegion(), std::optional(std::pair(1.0, 2.5)));
  // The map takes the axis at its next layout.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return map->timeAxis().scale() == plot(2).timeAxis().scale() &&
           map->timeAxis().pos() == plot(2).timeAxis().pos();
  }));
  // Turns a time into a screen column: the axis's pixel, plus the left edge of the widget's
  // drawing area, mapped to the screen. Plots and map are separate widgets with edges of their
  // own, so only screen columns can be compared.
  const auto screenX = [](const QWidget* widget, int left, const Axis& axis, double time) {
    return widget->mapToGlobal(QPoint(left + axis.valueToX(time), 0)).x();
  };
  for (double edge : {1.0, 2.5}) {
    SCOPED_TRACE(edge);
    // The wheeled plot gives the column the others must match, to the pixel, at both ends of the
    // region.
    const int x = screenX(&plot(2), plot(2).plotRect.left, plot(2).timeAxis(), edge);
    for (int i : {0, 1, 3}) {
      EXPECT_EQ(plot(i).shadeStart(), 1.0) << i;
      EXPECT_EQ(plot(i).shadeEnd(), 2.5) << i;
      EXPECT_EQ(screenX(&plot(i), plot(i).plotRect.left, plot(i).timeAxis(), edge), x) << i;
    }
    EXPECT_EQ(screenX(map, map->mapArea().left(), map->timeAxis(), edge), x);
  }
}

TEST_F(AppWindow, WheelFocusesThePlotUnderThePointer) {
  // The focus starts in another plot, so that the check at the end can only pass if the wheel
  // moved it.
  plot(0).setFocus();
  const QPoint local = areaPoint(1);
  QTest::mouseMove(&plot(1), local);
  sendWheel(&plot(1), local, 120);
  EXPECT_EQ(QApplication::focusWidget(), &plot(1));
}

TEST_F(AppWindow, UndoHintsCountTheSteps) {
  for (double x : {0.2, 0.5, 0.8})
    insertAt(0, x);
  ASSERT_EQ(doc().ampCurve().count(), 3);
  EXPECT_EQ(toolButton(m_window->undoAction())->toolTip(), "Undo [3]");
  EXPECT_TRUE(toolButton(m_window->undoAction())->isEnabled());
  EXPECT_EQ(toolButton(m_window->redoAction())->toolTip(), "Redo");
  EXPECT_FALSE(toolButton(m_window->redoAction())->isEnabled());

  // The keys go to the window and not to a plot, so it is the window's shortcut that answers. The
  // two counts always add up to the three steps: 2 to undo and 1 to redo.
  QTest::keyClick(m_window.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(doc().ampCurve().count(), 2);
  EXPECT_EQ(toolButton(m_window->undoAction())->toolTip(), "Undo [2]");
  EXPECT_EQ(toolButton(m_window->redoAction())->toolTip(), "Redo [1]");
  EXPECT_TRUE(toolButton(m_window->redoAction())->isEnabled());
  EXPECT_TRUE(menuItem("Edit", "Redo")->isEnabled());

  QTest::keyClick(m_window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(doc().ampCurve().count(), 3);
  EXPECT_EQ(toolButton(m_window->undoAction())->toolTip(), "Undo [3]");
  EXPECT_EQ(toolButton(m_window->redoAction())->toolTip(), "Redo");
}

TEST_F(AppWindow, UndoRightAfterNudgesTakesBackOnlyTheNudges) {
  insertAt(0, 0.5);
  ASSERT_EQ(doc().ampCurve().count(), 1);
  const CurveNode inserted = doc().ampCurve().nodes(0);
  plot(0).setFocus();
  QTest::keyClick(&plot(0), Qt::Key_Right);
  QTest::keyClick(&plot(0), Qt::Key_Up);
  ASSERT_TRUE(plot(0).editStepPending()); // the burst is still open

  // Undo has to close the open burst first. Both nudges then form one step, which is the one taken
  // back; otherwise the insert before them would be undone and the curve left empty.
  m_window->undoAction()->trigger();
  ASSERT_EQ(doc().ampCurve().count(), 1);
  // Exact equality is meant: undo must bring back the stored position, not one reached by nudging
  // the other way.
  EXPECT_EQ(doc().ampCurve().nodes(0).x, inserted.x);
  EXPECT_EQ(doc().ampCurve().nodes(0).y, inserted.y);
  EXPECT_EQ(toolButton(m_window->undoAction())->toolTip(), "Undo [1]");
  EXPECT_EQ(toolButton(m_window->redoAction())->toolTip(), "Redo [1]");
  EXPECT_FALSE(plot(0).editStepPending());

  m_window->redoAction()->trigger();
  EXPECT_NE(doc().ampCurve().nodes(0).x, inserted.x);
  EXPECT_EQ(toolButton(m_window->undoAction())->toolTip(), "Undo [2]");
}

TEST_F(AppWindow, NudgesInOnePlotAndAnEditInAnotherAreTwoSteps) {
  addFilter(FilterType::Peak);
  clickItem(0);
  insertAt(0, 0.5);
  plot(0).setFocus();
  QTest::keyClick(&plot(0), Qt::Key_Up);
  const CurveNode nudged = doc().ampCurve().nodes(0);
  ASSERT_TRUE(plot(0).editStepPending());

  // Insert in the frequency plot while the nudges' step is still open.
  insertAt(1, 0.5);
  ASSERT_EQ(doc().filter(0).curve(0).count(), 1);
  // Adding the filter and choosing its type are the first two steps.
  EXPECT_EQ(toolButton(m_window->undoAction())->toolTip(), "Undo [5]");

  // The five steps are the filter, its type, the amplitude node, the nudge and the frequency node.
  // This undo must take back only the last, so the nudged value stays.
  m_window->undoAction()->trigger();
  EXPECT_EQ(doc().filter(0).curve(0).count(), 0);
  ASSERT_EQ(doc().ampCurve().count(), 1);
  EXPECT_EQ(doc().ampCurve().nodes(0).y, nudged.y);

  // A mouse press in another plot closes a burst as well.
  plot(0).setFocus();
  QTest::keyClick(&plot(0), Qt::Key_Up);
  ASSERT_TRUE(plot(0).editStepPending());
  // The click goes to plot 2 while the burst is open in plot 0, so the closing has to reach across
  // plots.
  QTest::mouseClick(&plot(2), Qt::LeftButton, {}, areaPoint(2, 0.5, 0.5));
  EXPECT_FALSE(plot(0).editStepPending());
}

TEST_F(AppWindow, UndoSelectsTheFilterAndFocusesThePlotOfTheChange) {
  addFilter(FilterType::Peak);
  addFilter(FilterType::Peak);
  clickItem(1);
  insertAt(3);
  ASSERT_EQ(doc().filter(1).curve(2).count(), 1);
  // Selection and focus are moved away from the edited place, so that undo has to bring both back
  // by itself.
  clickItem(0);
  plot(0).setFocus();
  ASSERT_EQ(m_window->filterPanel()->selectedFilter(), 0);

  m_window->undoAction()->trigger();
  EXPECT_EQ(doc().filter(1).curve(2).count(), 0);
  EXPECT_EQ(m_window->filterPanel()->selectedFilter(), 1);
  EXPECT_EQ(list().currentRow(), 1);
  // Plot 3 shows the third curve of the bound filter, so it must now hold the curve of filter 1
  // that lost its node.
  EXPECT_EQ(plot(3).curve, &doc().filter(1).curve(2));
  EXPECT_EQ(QApplication::focusWidget(), &plot(3));

  // Redo goes back to the same place.
  clickItem(0);
  m_window->redoAction()->trigger();
  EXPECT_EQ(doc().filter(1).curve(2).count(), 1);
  EXPECT_EQ(m_window->filterPanel()->selectedFilter(), 1);
}

TEST_F(AppWindow, InsertActsOnThePlotUnderThePointerOnly) {
  addFilter(FilterType::LowPass);
  // Counts the nodes so far and also places the next: x is 0.2 for the first and 0.6 for the
  // second, so they do not fall on each other.
  int expected = 0;
  for (QWidget* focus : {static_cast<QWidget*>(&plot(0)), static_cast<QWidget*>(&list())}) {
    focus->setFocus();
    insertAt(2, 0.2 + 0.4 * expected);
    EXPECT_EQ(doc().filter(0).curve(1).count(), ++expected);
    EXPECT_EQ(doc().ampCurve().count(), 0);
    // The insert also takes the focus to the plot under the pointer, from the plot or the list
    // that had it.
    EXPECT_EQ(QApplication::focusWidget(), &plot(2));
  }

  // With the pointer outside the window Insert does nothing at all.
  QCursor::setPos(m_window->frameGeometry().bottomRight() + QPoint(40, 40));
  // One pass has the focus in plot 2, which took both inserts above: focus alone must not be
  // enough.
  for (QWidget* focus : {static_cast<QWidget*>(&plot(0)), static_cast<QWidget*>(&plot(2))}) {
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_Insert);
  }
  EXPECT_EQ(doc().filter(0).curve(1).count(), 2);
  EXPECT_EQ(doc().ampCurve().count(), 0);

  // A disabled plot (a low-pass filter has no gain) takes no Insert either.
  ASSERT_FALSE(plot(3).isEnabled());
  // The focus is in the enabled amplitude plot, which must not take the insert in place of the
  // disabled one.
  plot(0).setFocus();
  insertAt(3);
  EXPECT_EQ(doc().filter(0).curve(2).count(), 0);
  EXPECT_EQ(doc().ampCurve().count(), 0);
}

TEST_F(AppWindow, SpacePlaysWhereverTheFocusIsButInATextField) {
  addFilter(FilterType::LowPass);
  FrequencyMapPanel* map = m_window->frequencyMap();
  ASSERT_TRUE(map->view()->isVisible());
  struct Place {
    const char* name;
    QWidget* widget;
  };
  const Place places[] = {{"filter list", &list()}, {"plot", &plot(1)}, {"map", map->view()}};
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    // Each place presses Space twice, to start and to stop, so the next one begins with playback
    // stopped.
    place.widget->setFocus();
    QTest::keyClick(place.widget, Qt::Key_Space);
    EXPECT_TRUE(m_window->playback()->isPlaying());
    EXPECT_TRUE(toolButton(m_window->playback()->playAction())->isChecked());
    QTest::keyClick(place.widget, Qt::Key_Space);
    EXPECT_FALSE(m_window->playback()->isPlaying());
    // A focused list would by Qt's default let Space toggle the current item's check box.
    EXPECT_FALSE(list().isChecked(0)); // the check box is the mouse's
  }

  // A spin box and a name being typed keep their space.
  QSpinBox* range = map->rangeBox();
  const int rangeBefore = range->value();
  range->setFocus();
  QTest::keyClick(range, Qt::Key_Space);
  EXPECT_FALSE(m_window->playback()->isPlaying());
  EXPECT_EQ(range->value(), rangeBefore);
  clickItem(0);
  QTest::keyClick(&list(), Qt::Key_F2);
  auto* name = list().viewport()->findChild<QLineEdit*>();
  ASSERT_NE(name, nullptr);
  // setText leaves the cursor at the end, so the keys that follow are appended: "a" and " b" make
  // "a b".
  name->setText("a");
  QTest::keyClicks(name, " b");
  EXPECT_EQ(name->text(), "a b");
  EXPECT_FALSE(m_window->playback()->isPlaying());
}

// The row above the list and each item's check box say what they choose.
TEST_F(AppWindow, TheChannelChoiceAndTheCheckBoxesSayWhatTheyDo) {
  // Looked up by object name, so renaming the row's object breaks this test.
  auto* row = m_window->filterPanel()->findChild<QWidget*>("channelRow");
  ASSERT_NE(row, nullptr);
  const QString channelTip = "The channel whose filter curves are edited. Both channels play "
                             "the same filter chain, so Left and Right edit the same curves.";
  QStringList texts;
  for (const QRadioButton* button : row->findChildren<QRadioButton*>()) {
    texts << button->text();
    EXPECT_EQ(button->toolTip(), channelTip);
  }
  EXPECT_EQ(texts, (QStringList{"Left", "Right"}));
  auto* caption = row->findChild<QLabel*>();
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text(), "Edit:");
  EXPECT_TRUE(caption->isVisible());

  addFilter(FilterType::LowPass);
  const QPoint box = list().checkBoxRect(0).center();
  const QString checkTip = "show this filter's curves behind the plots";
  EXPECT_EQ(list().toolTipAt(box), checkTip);
  // 40 pixels to the right the point is on the item but off its check box, where the tip must be
  // empty.
  EXPECT_EQ(list().toolTipAt(QPoint(box.x() + 40, box.y())), "");
  // The help event is sent by hand, so the test need not rest the pointer and wait for Qt's hover
  // delay.
  QHelpEvent help(QEvent::ToolTip, box, list().viewport()->mapToGlobal(box));
  QCoreApplication::sendEvent(list().viewport(), &help);
  EXPECT_TRUE(QTest::qWaitFor([&] { return QToolTip::isVisible(); }));
  EXPECT_EQ(QToolTip::text(), checkTip);
  // The tool tip is shared by the whole application, so it is taken away before another test can
  // find it.
  QToolTip::hideText();
}

TEST_F(AppWindow, UndoAfterDeletingAFilterWithHistoryIsSafe) {
  addFilter(FilterType::LowPass);
  insertAt(0, 0.3);
  insertAt(1, 0.4);
  insertAt(2, 0.5);
  insertAt(0, 0.6);
  clickItem(0);
  m_window->filterPanel()->deleteFilterAction()->trigger();
  ASSERT_EQ(doc().filterCount(), 0);
  // Adding, typing, four inserts and the deletion: the deletion is undone
  // first, and every step before it still finds its curve.
  EXPECT_EQ(toolButton(m_window->undoAction())->toolTip(), "Undo [7]");
  // The first undo puts the filter back, and the inserts into its frequency and bandwidth curves
  // can then be undone. The last takes back adding it, so no filter is left.
  for (int i = 0; i < 7; ++i)
    m_window->undoAction()->trigger();
  EXPECT_EQ(doc().ampCurve().count(), 0);
  EXPECT_EQ(doc().filterCount(), 0);
  for (int i = 0; i < 7; ++i)
    m_window->redoAction()->trigger();
  // Of the four inserts two went into the amplitude curve. Redo ends with the deletion once more,
  // so the filter and its two nodes are gone.
  EXPECT_EQ(doc().ampCurve().count(), 2);
  EXPECT_EQ(doc().filterCount(), 0);
}

TEST_F(AppWindow, RedoIsDisabledOnceItsRecordsAreGone) {
  addFilter(FilterType::LowPass);
  insertAt(0, 0.3);
  insertAt(1, 0.4);
  m_window->undoAction()->trigger();
  ASSERT_EQ(toolButton(m_window->redoAction())->toolTip(), "Redo [1]");
  // Deleting the filter is a step of its own, which drops the one Redo
  // would bring back.
  clickItem(0);
  m_window->filterPanel()->deleteFilterAction()->trigger();
  EXPECT_FALSE(toolButton(m_window->redoAction())->isEnabled());
  EXPECT_FALSE(menuItem("Edit", "Redo")->isEnabled());
  EXPECT_EQ(toolButton(m_window->redoAction())->toolTip(), "Redo");
  // Adding, choosing the type and the first insert make three; the second insert was undone and
  // dropped, and the deletion is the fourth.
  EXPECT_EQ(toolButton(m_window->undoAction())->toolTip(), "Undo [4]");
}

TEST_F(AppWindow, RedoIsDisabledAsSoonAsANewEditDropsItsRecords) {
  insertAt(0, 0.5);
  plot(0).setFocus();
  QTest::keyClick(&plot(0), Qt::Key_Up);
  m_window->undoAction()->trigger();
  ASSERT_EQ(toolButton(m_window->redoAction())->toolTip(), "Redo [1]");
  // This nudge starts a new step at the point the undo went back to. Redo must be disabled with
  // the first key, not only when the burst closes.
  QTest::keyClick(&plot(0), Qt::Key_Up);
  ASSERT_TRUE(plot(0).editStepPending()); // the new step is still open
  EXPECT_FALSE(toolButton(m_window->redoAction())->isEnabled());
  EXPECT_FALSE(menuItem("Edit", "Redo")->isEnabled());
  EXPECT_EQ(toolButton(m_window->redoAction())->toolTip(), "Redo");
}

TEST_F(AppWindow, DeleteFilterRedrawsTheResponseView) {
  addFilter();
  // Reads the view's own canvas and not the screen. No events are processed between the deletion
  // and the last check, so the canvas must be redrawn by the time the action returns.
  const auto pixelAtLeft = [this] {
    return m_window->filterPanel()->responseView()->surface().canvas().pixelColor(0, 5);
  };
  clickItem(0);
  ASSERT_EQ(pixelAtLeft(), QColor(224, 224, 224)); // a bar ends in the middle
  m_window->filterPanel()->deleteFilterAction()->trigger();
  EXPECT_EQ(pixelAtLeft(), QColor(Qt::white));
}

TEST_F(AppWindow, DeletingTheBoundFilterWhilePlayingPlaysOnWithoutIt) {
  addFilter(FilterType::LowPass);
  addFilter(FilterType::BandPass);
  clickCheckBox(0);
  clickItem(1);
  m_window->playback()->playAction()->trigger();
  // The engine is not ready at once after Play, so the test waits; only then does the deletion
  // happen during real playing.
  ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->playback()->engine().ready(); }));
  m_window->filterPanel()->deleteFilterAction()->trigger();
  // The deleted filter stays with its undo step; the sound drops it at once.
  EXPECT_TRUE(m_window->playback()->engine().playing());
  EXPECT_TRUE(toolButton(m_window->playback()->playAction())->isChecked());
  {
    PlayEngine& engine = m_window->playback()->engine();
    // The snapshot is what the engine plays from. The band-pass filter still lives in the undo
    // history, but only the low-pass may remain here.
    ASSERT_EQ(engine.snapshot()->filters.size(), 1u);
    EXPECT_EQ(engine.snapshot()->filters[0].filter->type(), FilterType::LowPass);
  }
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(plot(k).curve, nullptr);
    // The other filter's check mark still shows its curves.
    ASSERT_EQ(plot(k).backCurves.size(), 1u);
    EXPECT_EQ(plot(k).backCurves[0], &doc().filter(0).curve(k - 1));
  }
}

TEST_F(AppWindow, ListItemsShowSwatchTypeAndSelection) {
  addFilter(FilterType::LowPass);
  addFilter();
  m_dialogs->colorAnswers = {QColor(0, 128, 255)};
  // Only row 0 is recoloured and selected. Row 1 keeps the default colour and the plain
  // background, so each check has its counterpart in the same picture.
  clickItem(0);
  m_window->filterPanel()->colorAction()->trigger();
  // The grab is of the viewport, whose coordinates are also those of visualItemRect, so the item
  // rectangles can be used on the picture as they are.
  const QImage image = list().viewport()->grab().toImage();
  const QRect first = list().visualItemRect(list().item(0));
  const QRect second = list().visualItemRect(list().item(1));
  EXPECT_EQ(first.height(), 16);
  const int swatchX = first.left() + FilterItemDelegate::CheckColumn + 5;
  EXPECT_EQ(image.pixelColor(swatchX, first.center().y()), QColor(0, 128, 255));
  EXPECT_EQ(image.pixelColor(swatchX, second.center().y()), QColor(192, 0, 192));
  // Right of swatch and icon: the selected item's fill and the list's.
  const int fillX = first.right() - 3;
  EXPECT_EQ(image.pixelColor(fillX, first.center().y()), QColor(80, 144, 224));
  EXPECT_EQ(image.pixelColor(fillX, second.center().y()), list().palette().color(QPalette::Base));
}

TEST(Icons, EveryTypeAndButtonHasAPictureOfItsOwn) {
  std::vector<QImage> types;
  for (const FilterTypeInfo& info : FilterTypes) {
    if (!info.listed)
      continue;
    const QImage icon = filterTypeIcon(info.type).toImage();
    EXPECT_EQ(icon.size(), QSize(TypeIconWidth, TypeIconHeight));
    // Each icon is compared with those before it, so by the end each pair has been compared, and a
    // type given another's picture fails under its own name.
    for (const QImage& other : types)
      EXPECT_NE(icon, other) << info.name;
    types.push_back(icon);
  }
  for (ToolIconKind kind :
       {ToolIconKind::New, ToolIconKind::Open, ToolIconKind::SaveAs, ToolIconKind::Lock,
        ToolIconKind::Undo, ToolIconKind::Redo, ToolIconKind::Play}) {
    const QImage icon = drawnToolIcon(kind).toImage();
    int opaque = 0;
    // Counts the pixels that are more than half opaque. More than 20 are required, since a blank
    // picture can have the right size and still show nothing.
    for (int y = 0; y < icon.height(); ++y)
      for (int x = 0; x < icon.width(); ++x)
        opaque += qAlpha(icon.pixel(x, y)) > 128;
    EXPECT_GT(opaque, 20) << int(kind);
  }
}

// The plot hands the error to the window, which shows it; nothing unwinds
// through the event dispatch, and the window carries on.
TEST_F(AppWindow, AnErrorInAnEditIsShownAndTheWindowCarriesOn) {
  // One good node, then a line whose second number does not convert.
  QGuiApplication::clipboard()->setText(
      "CurveData\r\n0\t-5\t-0.25\t0\t0.25\t0\t1\r\n1\tloud\t0\t0\t0\t0\t0\r\n");
  // The cast holds only because the tests run under the program's own Application class.
  auto& app = *static_cast<Application*>(qApp);
  const auto saved = app.errorHandler();
  QStringList escaped;
  // The handler refers to the local list, so the saved one must be put back before the test
  // returns. For that reason no ASSERT, which could leave early, stands between the two calls.
  app.setErrorHandler([&escaped](const QString& text) { escaped << text; });
  m_dialogs->messages.clear();
  QTest::mouseMove(&plot(0), areaPoint(0));
  plot(0).setFocus();
  QTest::keyClick(&plot(0), Qt::Key_V, Qt::ControlModifier);
  app.setErrorHandler(saved);

  EXPECT_TRUE(escaped.isEmpty());
  ASSERT_EQ(m_dialogs->messages.size(), 1u);
  EXPECT_TRUE(m_dialogs->messages[0].text.contains("line 3"))
      << m_dialogs->messages[0].text.toStdString();
  // The node read before the bad line stays in the curve, and the insert that follows shows that
  // editing still works.
  EXPECT_EQ(doc().ampCurve().count(), 1);
  insertAt(0, 0.8);
  EXPECT_EQ(doc().ampCurve().count(), 2);
}

TEST_F(AppWindow, ShrinkingTheWindowKeepsEveryValueRange) {
  ASSERT_EQ(plot(2).lastDragNode(), -1);
  // One plot is enlarged first, so that the others have less height than usual when the window
  // shrinks.
  m_window->plotStack()->plotDoubleClicked(&plot(2));
  finishLayout();
  std::vector<std::pair<double, double>> ranges;
  for (Plot* p : m_window->plotStack()->plots())
    ranges.emplace_back(p->valueAxis().pos(), p->valueAxis().max());
  m_window->resize(400, 100);
  // The window is asked for far less height than this. Half of 240 for the enlarged plot leaves 40
  // pixels for each of the others.
  EXPECT_GE(m_window->plotStack()->height(), 240);
  for (Plot* p : m_window->plotStack()->plots())
    EXPECT_GT(p->plotHeight, 0) << p->objectName().toStdString();
  m_window->resize(860, 706);
  for (int i = 0; i < 4; ++i) {
    // Compared at the first size again: a range worked out anew from the small heights would not
    // come back to the same limits.
    EXPECT_NEAR(plot(i).valueAxis().pos(), ranges[i].first, 1e-9) << i;
    EXPECT_NEAR(plot(i).valueAxis().max(), ranges[i].second, 1e-6) << i;
  }
}

} // namespace quellora
