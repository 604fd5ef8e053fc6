// Filters by name and order: renaming in the list (F2), moving by dragging
// or with Alt+Up and Alt+Down, and duplicating with the curves, each one
// step of the history the curve edits are in.

#include <QImage>
#include <QLineEdit>
#include <functional>

#include "AppFixture.h"

namespace quellora {

namespace {

class FilterOrder : public FilterHistoryWindow {
protected:
  std::vector<std::string> Names() {
    std::vector<std::string> Out;
    for (const auto& filter : Doc().filters())
      Out.push_back(filter->name());
    return Out;
  }
  // Three filters with a node in their frequency curves, the middle one a
  // peak with nodes in all three and checked.
  void MakeThreeFilters() {
    AddFilter(FilterType::LowPass);
    InsertAt(1, 0.2, 0.5);
    AddFilter(FilterType::Peak);
    for (int K = 1; K <= 3; ++K)
      InsertAt(K, 0.3 * K, 0.5);
    AddFilter(FilterType::HighPass);
    InsertAt(1, 0.7, 0.3);
    ClickCheckBox(1);
  }

  // The nodes of a curve, for comparing a curve with what it was.
  static std::vector<CurveNode> Nodes(const Curve& curve) {
    std::vector<CurveNode> Out;
    for (int I = 0; I < curve.count(); ++I) {
      Out.push_back(curve.nodes(I));
      Out.back().selected = false;
      Out.back().mark = 0;
    }
    return Out;
  }

  QLineEdit* NameField() { return List().viewport()->findChild<QLineEdit*>(); }
  // F2 on the item, then the name typed and Enter (or the key given).
  void TypeName(int Row, const QString& Name, Qt::Key End = Qt::Key_Return) {
    ClickItem(Row);
    QTest::keyClick(&List(), Qt::Key_F2);
    QLineEdit* field = NameField();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->isVisible());
    field->selectAll();
    QTest::keyClicks(field, Name);
    QTest::keyClick(field, End);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !List().isEditingName(); }));
  }

  QPoint ItemPoint(int Row, double FY = 0.5) {
    const QRect R = List().visualItemRect(List().item(Row));
    return QPoint(R.left() + 40, R.top() + static_cast<int>(FY * R.height()));
  }
  // A left drag of item From to a point over item Over (FY of its height).
  void Drag(int From, int Over, double FY, bool Cancel = false) {
    QWidget* Port = List().viewport();
    QTest::mousePress(Port, Qt::LeftButton, {}, ItemPoint(From));
    // Sideways first, far enough to start the drag within the item.
    QTest::mouseMove(Port, ItemPoint(From) + QPoint(QApplication::startDragDistance() + 1, 0));
    QTest::mouseMove(Port, ItemPoint(Over, FY));
    EXPECT_TRUE(List().isDragging());
    if (Cancel)
      QTest::keyClick(&List(), Qt::Key_Escape);
    QTest::mouseRelease(Port, Qt::LeftButton, {}, ItemPoint(Over, FY));
    EXPECT_FALSE(List().isDragging());
  }
  void Duplicate(int Row) {
    ClickItem(Row);
    Window->filterPanel()->duplicateAction()->trigger();
  }
};

} // namespace

TEST_F(FilterOrder, EachCommandIsOneStepThatUndoAndRedoTakeBackAndForth) {
  struct TCase {
    const char* Name;
    std::function<void()> Command;
    std::vector<std::string> Names; // the filters' names once done
  };
  const TCase Cases[] = {
      {"rename", [this] { TypeName(1, "Howl"); }, {"Filter", "Howl", "Filter2"}},
      {"rename from the menu",
       [this] {
         ClickItem(2);
         Window->filterPanel()->renameAction()->trigger();
         ASSERT_NE(NameField(), nullptr);
         NameField()->setText("  Hiss ");
         QTest::keyClick(NameField(), Qt::Key_Enter);
         ASSERT_TRUE(QTest::qWaitFor([this] { return !List().isEditingName(); }));
       },
       {"Filter", "Filter1", "Hiss"}},
      {"drag down", [this] { Drag(0, 2, 0.8); }, {"Filter1", "Filter2", "Filter"}},
      {"drag up", [this] { Drag(2, 0, 0.2); }, {"Filter2", "Filter", "Filter1"}},
      {"drag between", [this] { Drag(0, 1, 0.9); }, {"Filter1", "Filter", "Filter2"}},
      {"drag below the items", [this] { Drag(1, 2, 3.0); }, {"Filter", "Filter2", "Filter1"}},
      {"drag above the list", [this] { Drag(2, 0, -1.5); }, {"Filter2", "Filter", "Filter1"}},
      {"Alt+Down",
       [this] {
         ClickItem(1);
         QTest::keyClick(&List(), Qt::Key_Down, Qt::AltModifier);
       },
       {"Filter", "Filter2", "Filter1"}},
      {"Alt+Up",
       [this] {
         ClickItem(1);
         QTest::keyClick(&List(), Qt::Key_Up, Qt::AltModifier);
       },
       {"Filter1", "Filter", "Filter2"}},
      {"duplicate", [this] { Duplicate(1); }, {"Filter", "Filter1", "Filter1 copy", "Filter2"}},
      {"duplicate with Ctrl+D",
       [this] {
         ClickItem(2);
         QTest::keyClick(&List(), Qt::Key_D, Qt::ControlModifier);
       },
       {"Filter", "Filter1", "Filter2", "Filter2 copy"}},
  };
  MakeThreeFilters();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ASSERT_NO_FATAL_FAILURE(
        ExpectOneUndoableStep(Case.Command, [&] { EXPECT_EQ(Names(), Case.Names); }));
  }
}

TEST_F(FilterOrder, WhatChangesNothingRecordsNothing) {
  MakeThreeFilters();
  const std::string Before = state();
  const int Steps = UndoCount();
  TypeName(1, "Filter1");               // the same name
  TypeName(1, "   ");                   // no name
  TypeName(1, "Other", Qt::Key_Escape); // given up
  Drag(1, 1, 0.9);                      // dropped in its own place
  Drag(1, 2, 0.1);                      // just below itself
  Drag(0, 2, 0.9, true);                // Escape during the drag
  ClickItem(0);
  QTest::keyClick(&List(), Qt::Key_Up, Qt::AltModifier); // already first
  ClickItem(2);
  QTest::keyClick(&List(), Qt::Key_Down, Qt::AltModifier); // already last
  EXPECT_EQ(state(), Before);
  EXPECT_EQ(UndoCount(), Steps);
}

TEST_F(FilterOrder, WhileDraggingALineShowsWhereTheFilterWouldLand) {
  MakeThreeFilters();
  QWidget* Port = List().viewport();
  const auto LineAt = [&](int Y) {
    const QImage Image = Port->grab().toImage();
    const QRgb Line = List().palette().color(QPalette::Text).rgb();
    for (int X = 0; X < Image.width(); X += 7)
      if (Image.pixel(X, Y) != Line)
        return false;
    return true;
  };
  const int Gap = List().visualItemRect(List().item(2)).top();
  EXPECT_FALSE(LineAt(Gap));
  QTest::mousePress(Port, Qt::LeftButton, {}, ItemPoint(0));
  QTest::mouseMove(Port, ItemPoint(0) + QPoint(QApplication::startDragDistance() + 1, 0));
  QTest::mouseMove(Port, ItemPoint(1, 0.8));
  EXPECT_EQ(List().dropGap(), 2);
  EXPECT_TRUE(LineAt(Gap));
  QTest::mouseRelease(Port, Qt::LeftButton, {}, ItemPoint(1, 0.8));
  EXPECT_FALSE(LineAt(Gap));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Filter1", "Filter", "Filter2"}));
}

TEST_F(FilterOrder, RenamingRenamesTheCurvesNamedAfterTheFilter) {
  AddFilter(FilterType::Peak);
  Doc().filter(0).curve(1).name = "my width";
  TypeName(0, "Howl");
  EXPECT_EQ(List().item(0)->text(), "Howl");
  EXPECT_EQ(Doc().filter(0).curve(0).name, "Howl - freq");
  EXPECT_EQ(Doc().filter(0).curve(1).name, "my width");
  EXPECT_EQ(Doc().filter(0).curve(2).name, "Howl - gain");
  Undo();
  EXPECT_EQ(Doc().filter(0).curve(0).name, "Filter - freq");
  EXPECT_EQ(Doc().filter(0).curve(1).name, "my width");
}

// The moved filter stays bound with its check mark; the plots show its
// curves wherever it goes, and an Undo of an edit finds it there.
TEST_F(FilterOrder, AMovedFilterStaysBoundAndItsEditsUndoInItsNewPlace) {
  MakeThreeFilters();
  Filter* peak = &Doc().filter(1);
  Drag(1, 2, 0.9);
  ASSERT_EQ(&Doc().filter(2), peak);
  EXPECT_EQ(Window->filterPanel()->selectedFilter(), 2);
  EXPECT_EQ(plot(1).curve, &peak->curve(0));
  EXPECT_TRUE(List().isChecked(2));
  EXPECT_FALSE(List().isChecked(1));
  InsertAt(1, 0.9, 0.2);
  EXPECT_EQ(peak->curve(0).count(), 2);
  ClickItem(0);
  Undo(); // the node, in the filter now last
  EXPECT_EQ(peak->curve(0).count(), 1);
  EXPECT_EQ(Window->filterPanel()->selectedFilter(), 2);
  Undo(); // the move
  EXPECT_EQ(&Doc().filter(1), peak);
  EXPECT_EQ(Window->filterPanel()->selectedFilter(), 1);
}

// A duplicate has curves of its own: an edit of one filter leaves the other
// as it was, and the edits of either undo and redo.
TEST_F(FilterOrder, ADuplicatesCurvesAreIndependentOfTheOriginals) {
  MakeThreeFilters();
  Duplicate(1);
  ASSERT_EQ(Doc().filterCount(), 4);
  Filter& Original = Doc().filter(1);
  Filter& Copy = Doc().filter(2);
  EXPECT_EQ(Window->filterPanel()->selectedFilter(), 2);
  EXPECT_EQ(Copy.type(), Original.type());
  EXPECT_EQ(Copy.color(), Original.color());
  EXPECT_EQ(Copy.curve(0).name, "Filter1 copy - freq");
  EXPECT_FALSE(List().isChecked(2));
  for (int K = 0; K < 3; ++K) {
    EXPECT_NE(&Copy.curve(K), &Original.curve(K));
    EXPECT_EQ(Nodes(Copy.curve(K)), Nodes(Original.curve(K)));
  }
  const std::vector<CurveNode> OriginalNodes = Nodes(Original.curve(0));
  const std::vector<CurveNode> CopyNodes = Nodes(Copy.curve(0));

  InsertAt(1, 0.9, 0.2); // into the copy, which is bound
  EXPECT_EQ(Copy.curve(0).count(), 2);
  EXPECT_EQ(Nodes(Original.curve(0)), OriginalNodes);
  ClickItem(1);
  InsertAt(1, 0.1, 0.8); // into the original
  EXPECT_EQ(Original.curve(0).count(), 2);
  EXPECT_EQ(Copy.curve(0).count(), 2);

  Undo();
  EXPECT_EQ(Nodes(Original.curve(0)), OriginalNodes);
  Undo();
  EXPECT_EQ(Nodes(Copy.curve(0)), CopyNodes);
  Undo(); // the duplicate goes
  EXPECT_EQ(Doc().filterCount(), 3);
  Redo(); // and comes back, and its edit with it
  Redo();
  ASSERT_EQ(Doc().filterCount(), 4);
  EXPECT_EQ(&Doc().filter(2), &Copy);
  EXPECT_EQ(Copy.curve(0).count(), 2);
  EXPECT_EQ(Nodes(Original.curve(0)), OriginalNodes);
}

TEST_F(FilterOrder, CommandsMixWithCurveEditsInOneHistory) {
  const std::string Empty = state();
  std::vector<std::string> States{Empty};
  const auto Step = [&](const std::function<void()>& Action) {
    Action();
    States.push_back(state());
  };
  Step([&] { AddFilter(); });
  Step([&] {
    ClickItem(0);
    Window->filterPanel()->typeAction(FilterType::Peak)->trigger();
  });
  Step([&] { InsertAt(1, 0.4); });
  Step([&] { Duplicate(0); });
  Step([&] { InsertAt(1, 0.6, 0.2); });
  Step([&] { TypeName(1, "Second"); });
  Step([&] { InsertAt(2, 0.5); });
  Step([&] { Drag(1, 0, 0.1); });
  Step([&] { InsertAt(1, 0.8, 0.7); });
  Step([&] { TypeName(1, "First"); });
  Step([&] { Delete(0); });
  ExpectUndoAndRedoWalkThrough(States);
}

} // namespace quellora
