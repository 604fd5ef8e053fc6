// Add Filter, Delete Filter, a type change and a colour change as steps of
// the document's history, mixed with curve edits, also while playing.

#include <functional>

#include "AppFixture.h"

namespace quellora {

namespace {

class FilterCommands : public FilterHistoryWindow {
protected:
  // Three filters, the middle one a peak with nodes in each curve, checked.
  void makeThreeFilters() {
    addFilter(FilterType::LowPass);
    addFilter(FilterType::Peak);
    addFilter(FilterType::HighPass);
    clickItem(1);
    for (int k = 1; k <= 3; ++k)
      insertAt(k, 0.3 * k, 0.5);
    clickCheckBox(1);
  }
  bool playing() { return m_window->playback()->engine().playing(); }
};

} // namespace

TEST_F(FilterCommands, EachCommandIsOneStepThatUndoAndRedoTakeBackAndForth) {
  struct Case {
    const char* name;
    std::function<void()> command;
  };
  const Case cases[] = {
      {"add", [this] { addFilter(); }},
      {"delete", [this] { deleteFilter(1); }},
      {"delete the last", [this] { deleteFilter(2); }},
      {"type",
       [this] {
         clickItem(0);
         m_window->filterPanel()->typeAction(FilterType::Notch)->trigger();
       }},
      {"colour", [this] { recolor(1, QColor(10, 20, 30)); }},
  };
  makeThreeFilters();
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    ASSERT_NO_FATAL_FAILURE(expectOneUndoableStep(testCase.command));
  }
}

TEST_F(FilterCommands, ChoosingTheSameTypeOrColourRecordsNothing) {
  addFilter(FilterType::LowPass);
  const int steps = undoCount();
  clickItem(0);
  m_window->filterPanel()->typeAction(FilterType::LowPass)->trigger();
  recolor(0, colorToQColor(NewFilterColor));
  m_dialogs->colorAnswers = {};
  m_window->filterPanel()->colorAction()->trigger(); // cancelled
  EXPECT_EQ(undoCount(), steps);
}

TEST_F(FilterCommands, UndoingADeleteBringsTheFilterBackWholeAndEditable) {
  makeThreeFilters();
  const std::string before = state();
  Filter* middle = &doc().filter(1);
  Curve* frequency = &middle->curve(0);
  deleteFilter(1);
  ASSERT_EQ(doc().filterCount(), 2);
  EXPECT_EQ(plot(1).curve, nullptr);
  EXPECT_EQ(m_window->filterPanel()->selectedFilter(), -1);

  undo();
  ASSERT_EQ(doc().filterCount(), 3);
  EXPECT_EQ(state(), before);
  // The same filter in its place, bound, its curves drawn pale again.
  EXPECT_EQ(&doc().filter(1), middle);
  EXPECT_EQ(m_window->filterPanel()->selectedFilter(), 1);
  EXPECT_EQ(plot(1).curve, frequency);
  EXPECT_TRUE(plot(3).isEnabled());
  EXPECT_NE(std::find(plot(1).backCurves.begin(), plot(1).backCurves.end(), frequency),
            plot(1).backCurves.end());

  // Its curves take edits, and the edits and the steps before the delete
  // undo as ever.
  insertAt(1, 0.8, 0.4);
  EXPECT_EQ(frequency->count(), 2);
  undo();
  EXPECT_EQ(frequency->count(), 1);
  undo(); // the check mark is no step: this undoes the gain node
  EXPECT_EQ(middle->curve(2).count(), 0);
  EXPECT_EQ(frequency->count(), 1);
}

TEST_F(FilterCommands, CommandsMixWithCurveEditsInOneHistory) {
  const std::string empty = state();
  std::vector<std::string> states{empty};
  const auto step = [&](const std::function<void()>& action) {
    action();
    states.push_back(state());
  };
  step([&] { insertAt(0, 0.4); });
  step([&] { addFilter(); });
  step([&] {
    clickItem(0);
    m_window->filterPanel()->typeAction(FilterType::BandPass)->trigger();
  });
  step([&] { insertAt(1, 0.5); });
  step([&] { recolor(0, QColor(1, 2, 3)); });
  step([&] { addFilter(); });
  step([&] { insertAt(0, 0.7); });
  step([&] { deleteFilter(0); });
  step([&] { insertAt(0, 0.2); });
  expectUndoAndRedoWalkThrough(states);
}

TEST_F(FilterCommands, ANewEditAfterUndoingAnAddReleasesTheFilter) {
  addFilter(FilterType::LowPass);
  clickItem(0);
  insertAt(1, 0.5);
  undo();
  undo();
  undo(); // the filter is out of the list, held by its step
  ASSERT_EQ(doc().filterCount(), 0);
  insertAt(0, 0.5); // drops those steps, and the filter with them
  EXPECT_FALSE(m_window->redoAction()->isEnabled());
  EXPECT_EQ(doc().ampCurve().count(), 1);
  undo();
  EXPECT_EQ(doc().ampCurve().count(), 0);
}

TEST_F(FilterCommands, UndoingAnAddKeepsAnotherFilterBound) {
  addFilter(FilterType::LowPass);
  addFilter(FilterType::Peak);
  addFilter();
  clickItem(1);
  undo(); // the third filter goes
  EXPECT_EQ(m_window->filterPanel()->selectedFilter(), 1);
  EXPECT_EQ(plot(3).curve, &doc().filter(1).curve(2));
  EXPECT_TRUE(plot(3).isEnabled());
}

// The check mark and the mute and solo belong to the panel, not to the
// document: they come back with the filter whose delete is undone, go with
// its redo and come back again.
TEST_F(FilterCommands, ADeletedCheckedSoloedFilterComesBackCheckedAndSoloed) {
  makeThreeFilters(); // the middle one checked
  FilterPanel& panel = *m_window->filterPanel();
  clickItem(1);
  panel.soloAction()->trigger();
  const Filter* middle = &doc().filter(1);
  const auto expectMarked = [&] {
    ASSERT_EQ(doc().filterCount(), 3);
    EXPECT_EQ(&doc().filter(1), middle);
    EXPECT_TRUE(list().isChecked(1));
    EXPECT_TRUE(panel.listening().mark(middle).soloed);
    EXPECT_FALSE(panel.listening().isAudible(&doc().filter(0), doc().filters()));
    EXPECT_TRUE(panel.soloAction()->isChecked());
  };
  ASSERT_NO_FATAL_FAILURE(expectMarked());
  deleteFilter(1);
  ASSERT_EQ(doc().filterCount(), 2);
  EXPECT_FALSE(panel.listening().mark(middle).isSet());
  EXPECT_TRUE(panel.listening().isAudible(&doc().filter(0), doc().filters()));
  undo();
  ASSERT_NO_FATAL_FAILURE(expectMarked());
  redo();
  ASSERT_EQ(doc().filterCount(), 2);
  EXPECT_FALSE(list().isChecked(0) || list().isChecked(1));
  undo();
  ASSERT_NO_FATAL_FAILURE(expectMarked());
}

// A filter that was checked and muted when its Add was undone is destroyed
// with the step a new Add drops; a filter made later, perhaps where it
// lived, joins unchecked and unmuted.
TEST_F(FilterCommands, ANewFilterGetsNoMarksOfAFilterThatWent) {
  const auto expectUnmarked = [this] {
    EXPECT_FALSE(list().isChecked(0));
    EXPECT_FALSE(m_window->filterPanel()->listening().mark(&doc().filter(0)).isSet());
  };
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    addFilter();
    expectUnmarked();
    clickItem(0);
    clickCheckBox(0);
    m_window->filterPanel()->muteAction()->trigger();
    undo(); // the marks are no steps: this undoes the Add
    ASSERT_EQ(doc().filterCount(), 0);
    addFilter();
    expectUnmarked();
    undo();
  }
}

} // namespace quellora
