// Add Filter, Delete Filter, a type change and a colour change as steps of
// the document's history, mixed with curve edits, also while playing.

#include <functional>

#include "AppFixture.h"

namespace quellora {

namespace {

class FilterCommands : public FilterHistoryWindow {
protected:
  // Three filters, the middle one a peak with nodes in each curve, checked.
  void MakeThreeFilters() {
    AddFilter(FilterType::LowPass);
    AddFilter(FilterType::Peak);
    AddFilter(FilterType::HighPass);
    ClickItem(1);
    for (int K = 1; K <= 3; ++K)
      InsertAt(K, 0.3 * K, 0.5);
    ClickCheckBox(1);
  }
  bool Playing() { return Window->playback()->engine().playing(); }
};

} // namespace

TEST_F(FilterCommands, EachCommandIsOneStepThatUndoAndRedoTakeBackAndForth) {
  struct TCase {
    const char* Name;
    std::function<void()> Command;
  };
  const TCase Cases[] = {
      {"add", [this] { AddFilter(); }},
      {"delete", [this] { Delete(1); }},
      {"delete the last", [this] { Delete(2); }},
      {"type",
       [this] {
         ClickItem(0);
         Window->filterPanel()->typeAction(FilterType::Notch)->trigger();
       }},
      {"colour", [this] { Recolor(1, QColor(10, 20, 30)); }},
  };
  MakeThreeFilters();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ASSERT_NO_FATAL_FAILURE(ExpectOneUndoableStep(Case.Command));
  }
}

TEST_F(FilterCommands, ChoosingTheSameTypeOrColourRecordsNothing) {
  AddFilter(FilterType::LowPass);
  const int Steps = UndoCount();
  ClickItem(0);
  Window->filterPanel()->typeAction(FilterType::LowPass)->trigger();
  Recolor(0, colorToQColor(NewFilterColor));
  Dialogs->ColorAnswers = {};
  Window->filterPanel()->colorAction()->trigger(); // cancelled
  EXPECT_EQ(UndoCount(), Steps);
}

TEST_F(FilterCommands, UndoingADeleteBringsTheFilterBackWholeAndEditable) {
  MakeThreeFilters();
  const std::string Before = state();
  Filter* Middle = &Doc().filter(1);
  Curve* Frequency = &Middle->curve(0);
  Delete(1);
  ASSERT_EQ(Doc().filterCount(), 2);
  EXPECT_EQ(plot(1).curve, nullptr);
  EXPECT_EQ(Window->filterPanel()->selectedFilter(), -1);

  Undo();
  ASSERT_EQ(Doc().filterCount(), 3);
  EXPECT_EQ(state(), Before);
  // The same filter in its place, bound, its curves drawn pale again.
  EXPECT_EQ(&Doc().filter(1), Middle);
  EXPECT_EQ(Window->filterPanel()->selectedFilter(), 1);
  EXPECT_EQ(plot(1).curve, Frequency);
  EXPECT_TRUE(plot(3).isEnabled());
  EXPECT_NE(std::find(plot(1).backCurves.begin(), plot(1).backCurves.end(), Frequency),
            plot(1).backCurves.end());

  // Its curves take edits, and the edits and the steps before the delete
  // undo as ever.
  InsertAt(1, 0.8, 0.4);
  EXPECT_EQ(Frequency->count(), 2);
  Undo();
  EXPECT_EQ(Frequency->count(), 1);
  Undo(); // the check mark is no step: this undoes the gain node
  EXPECT_EQ(Middle->curve(2).count(), 0);
  EXPECT_EQ(Frequency->count(), 1);
}

TEST_F(FilterCommands, CommandsMixWithCurveEditsInOneHistory) {
  const std::string Empty = state();
  std::vector<std::string> States{Empty};
  const auto Step = [&](const std::function<void()>& Action) {
    Action();
    States.push_back(state());
  };
  Step([&] { InsertAt(0, 0.4); });
  Step([&] { AddFilter(); });
  Step([&] {
    ClickItem(0);
    Window->filterPanel()->typeAction(FilterType::BandPass)->trigger();
  });
  Step([&] { InsertAt(1, 0.5); });
  Step([&] { Recolor(0, QColor(1, 2, 3)); });
  Step([&] { AddFilter(); });
  Step([&] { InsertAt(0, 0.7); });
  Step([&] { Delete(0); });
  Step([&] { InsertAt(0, 0.2); });
  ExpectUndoAndRedoWalkThrough(States);
}

TEST_F(FilterCommands, ANewEditAfterUndoingAnAddReleasesTheFilter) {
  AddFilter(FilterType::LowPass);
  ClickItem(0);
  InsertAt(1, 0.5);
  Undo();
  Undo();
  Undo(); // the filter is out of the list, held by its step
  ASSERT_EQ(Doc().filterCount(), 0);
  InsertAt(0, 0.5); // drops those steps, and the filter with them
  EXPECT_FALSE(Window->redoAction()->isEnabled());
  EXPECT_EQ(Doc().ampCurve().count(), 1);
  Undo();
  EXPECT_EQ(Doc().ampCurve().count(), 0);
}

TEST_F(FilterCommands, UndoingAnAddKeepsAnotherFilterBound) {
  AddFilter(FilterType::LowPass);
  AddFilter(FilterType::Peak);
  AddFilter();
  ClickItem(1);
  Undo(); // the third filter goes
  EXPECT_EQ(Window->filterPanel()->selectedFilter(), 1);
  EXPECT_EQ(plot(3).curve, &Doc().filter(1).curve(2));
  EXPECT_TRUE(plot(3).isEnabled());
}

} // namespace quellora
