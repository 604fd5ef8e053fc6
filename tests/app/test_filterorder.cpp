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
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& filter : doc().filters())
      out.push_back(filter->name());
    return out;
  }
  // Three filters with a node in their frequency curves, the middle one a
  // peak with nodes in all three and checked.
  void makeThreeFilters() {
    addFilter(FilterType::LowPass);
    insertAt(1, 0.2, 0.5);
    addFilter(FilterType::Peak);
    for (int k = 1; k <= 3; ++k)
      insertAt(k, 0.3 * k, 0.5);
    addFilter(FilterType::HighPass);
    insertAt(1, 0.7, 0.3);
    clickCheckBox(1);
  }

  // The nodes of a curve, for comparing a curve with what it was.
  static std::vector<CurveNode> nodes(const Curve& curve) {
    std::vector<CurveNode> out;
    for (int i = 0; i < curve.count(); ++i)
      out.push_back(curve.nodes(i));
    return out;
  }

  QLineEdit* nameField() { return list().viewport()->findChild<QLineEdit*>(); }
  // F2 on the item, then the name typed and Enter (or the key given).
  void typeName(int row, const QString& name, Qt::Key end = Qt::Key_Return) {
    clickItem(row);
    QTest::keyClick(&list(), Qt::Key_F2);
    QLineEdit* field = nameField();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->isVisible());
    field->selectAll();
    QTest::keyClicks(field, name);
    QTest::keyClick(field, end);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !list().isEditingName(); }));
  }

  QPoint itemPoint(int row, double fy = 0.5) {
    const QRect r = list().visualItemRect(list().item(row));
    return QPoint(r.left() + 40, r.top() + static_cast<int>(fy * r.height()));
  }
  // A left drag of item From to a point over item Over (fy of its height).
  void drag(int from, int over, double fy, bool cancel = false) {
    QWidget* port = list().viewport();
    QTest::mousePress(port, Qt::LeftButton, {}, itemPoint(from));
    // Sideways first, far enough to start the drag within the item.
    QTest::mouseMove(port, itemPoint(from) + QPoint(QApplication::startDragDistance() + 1, 0));
    QTest::mouseMove(port, itemPoint(over, fy));
    EXPECT_TRUE(list().isDragging());
    if (cancel)
      QTest::keyClick(&list(), Qt::Key_Escape);
    QTest::mouseRelease(port, Qt::LeftButton, {}, itemPoint(over, fy));
    EXPECT_FALSE(list().isDragging());
  }
  void duplicate(int row) {
    clickItem(row);
    m_window->filterPanel()->duplicateAction()->trigger();
  }
};

} // namespace

TEST_F(FilterOrder, EachCommandIsOneStepThatUndoAndRedoTakeBackAndForth) {
  struct Case {
    const char* name;
    std::function<void()> command;
    std::vector<std::string> names; // the filters' names once done
  };
  const Case cases[] = {
      {"rename", [this] { typeName(1, "Howl"); }, {"Filter", "Howl", "Filter2"}},
      {"rename from the menu",
       [this] {
         clickItem(2);
         m_window->filterPanel()->renameAction()->trigger();
         ASSERT_NE(nameField(), nullptr);
         nameField()->setText("  Hiss ");
         QTest::keyClick(nameField(), Qt::Key_Enter);
         ASSERT_TRUE(QTest::qWaitFor([this] { return !list().isEditingName(); }));
       },
       {"Filter", "Filter1", "Hiss"}},
      {"drag down", [this] { drag(0, 2, 0.8); }, {"Filter1", "Filter2", "Filter"}},
      {"drag up", [this] { drag(2, 0, 0.2); }, {"Filter2", "Filter", "Filter1"}},
      {"drag between", [this] { drag(0, 1, 0.9); }, {"Filter1", "Filter", "Filter2"}},
      {"drag below the items", [this] { drag(1, 2, 3.0); }, {"Filter", "Filter2", "Filter1"}},
      {"drag above the list", [this] { drag(2, 0, -1.5); }, {"Filter2", "Filter", "Filter1"}},
      {"Alt+Down",
       [this] {
         clickItem(1);
         QTest::keyClick(&list(), Qt::Key_Down, Qt::AltModifier);
       },
       {"Filter", "Filter2", "Filter1"}},
      {"Alt+Up",
       [this] {
         clickItem(1);
         QTest::keyClick(&list(), Qt::Key_Up, Qt::AltModifier);
       },
       {"Filter1", "Filter", "Filter2"}},
      {"duplicate", [this] { duplicate(1); }, {"Filter", "Filter1", "Filter1 copy", "Filter2"}},
      {"duplicate with Ctrl+D",
       [this] {
         clickItem(2);
         QTest::keyClick(&list(), Qt::Key_D, Qt::ControlModifier);
       },
       {"Filter", "Filter1", "Filter2", "Filter2 copy"}},
  };
  makeThreeFilters();
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    ASSERT_NO_FATAL_FAILURE(
        expectOneUndoableStep(testCase.command, [&] { EXPECT_EQ(names(), testCase.names); }));
  }
}

TEST_F(FilterOrder, WhatChangesNothingRecordsNothing) {
  makeThreeFilters();
  const std::string before = state();
  const int steps = undoCount();
  typeName(1, "Filter1");               // the same name
  typeName(1, "   ");                   // no name
  typeName(1, "Other", Qt::Key_Escape); // given up
  drag(1, 1, 0.9);                      // dropped in its own place
  drag(1, 2, 0.1);                      // just below itself
  drag(0, 2, 0.9, true);                // Escape during the drag
  clickItem(0);
  QTest::keyClick(&list(), Qt::Key_Up, Qt::AltModifier); // already first
  clickItem(2);
  QTest::keyClick(&list(), Qt::Key_Down, Qt::AltModifier); // already last
  EXPECT_EQ(state(), before);
  EXPECT_EQ(undoCount(), steps);
}

TEST_F(FilterOrder, WhileDraggingALineShowsWhereTheFilterWouldLand) {
  makeThreeFilters();
  QWidget* port = list().viewport();
  const auto lineAt = [&](int y) {
    const QImage image = port->grab().toImage();
    const QRgb line = list().palette().color(QPalette::Text).rgb();
    for (int x = 0; x < image.width(); x += 7)
      if (image.pixel(x, y) != line)
        return false;
    return true;
  };
  const int gap = list().visualItemRect(list().item(2)).top();
  EXPECT_FALSE(lineAt(gap));
  QTest::mousePress(port, Qt::LeftButton, {}, itemPoint(0));
  QTest::mouseMove(port, itemPoint(0) + QPoint(QApplication::startDragDistance() + 1, 0));
  QTest::mouseMove(port, itemPoint(1, 0.8));
  EXPECT_EQ(list().dropGap(), 2);
  EXPECT_TRUE(lineAt(gap));
  QTest::mouseRelease(port, Qt::LeftButton, {}, itemPoint(1, 0.8));
  EXPECT_FALSE(lineAt(gap));
  EXPECT_EQ(names(), (std::vector<std::string>{"Filter1", "Filter", "Filter2"}));
}

TEST_F(FilterOrder, RenamingRenamesTheCurvesNamedAfterTheFilter) {
  addFilter(FilterType::Peak);
  doc().filter(0).curve(1).name = "my width";
  typeName(0, "Howl");
  EXPECT_EQ(list().item(0)->text(), "Howl");
  EXPECT_EQ(doc().filter(0).curve(0).name, "Howl - freq");
  EXPECT_EQ(doc().filter(0).curve(1).name, "my width");
  EXPECT_EQ(doc().filter(0).curve(2).name, "Howl - gain");
  undo();
  EXPECT_EQ(doc().filter(0).curve(0).name, "Filter - freq");
  EXPECT_EQ(doc().filter(0).curve(1).name, "my width");
}

// The moved filter stays bound with its check mark; the plots show its
// curves wherever it goes, and an Undo of an edit finds it there.
TEST_F(FilterOrder, AMovedFilterStaysBoundAndItsEditsUndoInItsNewPlace) {
  makeThreeFilters();
  Filter* peak = &doc().filter(1);
  drag(1, 2, 0.9);
  ASSERT_EQ(&doc().filter(2), peak);
  EXPECT_EQ(m_window->filterPanel()->selectedFilter(), 2);
  EXPECT_EQ(plot(1).curve, &peak->curve(0));
  EXPECT_TRUE(list().isChecked(2));
  EXPECT_FALSE(list().isChecked(1));
  insertAt(1, 0.9, 0.2);
  EXPECT_EQ(peak->curve(0).count(), 2);
  clickItem(0);
  undo(); // the node, in the filter now last
  EXPECT_EQ(peak->curve(0).count(), 1);
  EXPECT_EQ(m_window->filterPanel()->selectedFilter(), 2);
  undo(); // the move
  EXPECT_EQ(&doc().filter(1), peak);
  EXPECT_EQ(m_window->filterPanel()->selectedFilter(), 1);
}

// A duplicate has curves of its own: an edit of one filter leaves the other
// as it was, and the edits of either undo and redo.
TEST_F(FilterOrder, ADuplicatesCurvesAreIndependentOfTheOriginals) {
  makeThreeFilters();
  duplicate(1);
  ASSERT_EQ(doc().filterCount(), 4);
  Filter& original = doc().filter(1);
  Filter& copy = doc().filter(2);
  EXPECT_EQ(m_window->filterPanel()->selectedFilter(), 2);
  EXPECT_EQ(copy.type(), original.type());
  EXPECT_EQ(copy.color(), original.color());
  EXPECT_EQ(copy.curve(0).name, "Filter1 copy - freq");
  EXPECT_FALSE(list().isChecked(2));
  for (int k = 0; k < 3; ++k) {
    EXPECT_NE(&copy.curve(k), &original.curve(k));
    EXPECT_EQ(nodes(copy.curve(k)), nodes(original.curve(k)));
  }
  const std::vector<CurveNode> originalNodes = nodes(original.curve(0));
  const std::vector<CurveNode> copyNodes = nodes(copy.curve(0));

  insertAt(1, 0.9, 0.2); // into the copy, which is bound
  EXPECT_EQ(copy.curve(0).count(), 2);
  EXPECT_EQ(nodes(original.curve(0)), originalNodes);
  clickItem(1);
  insertAt(1, 0.1, 0.8); // into the original
  EXPECT_EQ(original.curve(0).count(), 2);
  EXPECT_EQ(copy.curve(0).count(), 2);

  undo();
  EXPECT_EQ(nodes(original.curve(0)), originalNodes);
  undo();
  EXPECT_EQ(nodes(copy.curve(0)), copyNodes);
  undo(); // the duplicate goes
  EXPECT_EQ(doc().filterCount(), 3);
  redo(); // and comes back, and its edit with it
  redo();
  ASSERT_EQ(doc().filterCount(), 4);
  EXPECT_EQ(&doc().filter(2), &copy);
  EXPECT_EQ(copy.curve(0).count(), 2);
  EXPECT_EQ(nodes(original.curve(0)), originalNodes);
}

TEST_F(FilterOrder, CommandsMixWithCurveEditsInOneHistory) {
  const std::string empty = state();
  std::vector<std::string> states{empty};
  const auto step = [&](const std::function<void()>& action) {
    action();
    states.push_back(state());
  };
  step([&] { addFilter(); });
  step([&] {
    clickItem(0);
    m_window->filterPanel()->typeAction(FilterType::Peak)->trigger();
  });
  step([&] { insertAt(1, 0.4); });
  step([&] { duplicate(0); });
  step([&] { insertAt(1, 0.6, 0.2); });
  step([&] { typeName(1, "Second"); });
  step([&] { insertAt(2, 0.5); });
  step([&] { drag(1, 0, 0.1); });
  step([&] { insertAt(1, 0.8, 0.7); });
  step([&] { typeName(1, "First"); });
  step([&] { deleteFilter(0); });
  expectUndoAndRedoWalkThrough(states);
}

} // namespace quellora
