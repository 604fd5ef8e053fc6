// Mute and solo in the filter list: the keys and the context menu, the marks
// each item shows, and that they are listening aids only (not saved, no
// step of the history, gone with the document).

#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <algorithm>

#include "AppFixture.h"
#include "app/FrequencyMapPanel.h"
#include "app/FrequencyMapView.h"
#include "doc/DocumentFile.h"

namespace quellora {

namespace {

class ListeningMarks : public AppWindow {
protected:
  void SetUp() override {
    AppWindow::SetUp();
    addFilter(FilterType::LowPass);
    addFilter(FilterType::Peak);
    addFilter(FilterType::HighPass);
  }
  const Listening& marks() { return m_window->filterPanel()->listening(); }
  void key(int row, Qt::Key k) {
    clickItem(row);
    QTest::keyClick(&list(), k);
  }
  // Per item: "M" muted, "S" soloed, "-" silenced by another's solo, "."
  // acting.
  std::string shown() {
    std::string text;
    for (int row = 0; row < list().count(); ++row) {
      const QListWidgetItem* item = list().item(row);
      const bool muted = item->data(FilterList::MutedRole).toBool();
      const bool soloed = item->data(FilterList::SoloedRole).toBool();
      const bool silenced = item->data(FilterList::SilencedRole).toBool();
      text += muted ? (soloed ? "MS" : "M") : soloed ? "S" : silenced ? "-" : ".";
      text += ' ';
    }
    return text;
  }
};

} // namespace

TEST_F(ListeningMarks, KeysAndTheMenuMarkTheFiltersAndTheListShowsWhichAct) {
  struct Step {
    int row;
    Qt::Key key;
    const char* shown;
  };
  const Step steps[] = {
      {1, Qt::Key_M, ". M . "},
      {2, Qt::Key_S, "- M S "},
      {0, Qt::Key_S, "S M S "},
      {2, Qt::Key_M, "S M MS "},
      {1, Qt::Key_M, "S - MS "},
      // A soloed filter that is also muted still silences the others.
      {0, Qt::Key_S, "- - MS "},
      {2, Qt::Key_S, ". . M "},
      {2, Qt::Key_M, ". . . "},
  };
  for (const Step& step : steps) {
    key(step.row, step.key);
    EXPECT_EQ(shown(), step.shown)
        << "after " << QKeySequence(step.key).toString().toStdString() << " on item " << step.row;
  }
  EXPECT_TRUE(marks().isEmpty());

  // The context menu's items say which key does the same and tick the bound
  // filter's marks.
  FilterPanel* panel = m_window->filterPanel();
  EXPECT_EQ(panel->muteAction()->shortcut(), QKeySequence(Qt::Key_M));
  EXPECT_EQ(panel->soloAction()->shortcut(), QKeySequence(Qt::Key_S));
  QStringList items;
  for (const QAction* item : panel->contextMenu()->actions())
    items << (item->isSeparator() ? "-" : item->text());
  EXPECT_EQ(items, (QStringList{"Add Filter", "Delete Filter", "Color", "Type", "-", "Duplicate",
                                "Rename", "Move Up", "Move Down", "-", "Mute", "Solo"}));
  clickItem(1);
  panel->soloAction()->trigger();
  EXPECT_EQ(shown(), "- S - ");
  panel->updateContextMenu();
  EXPECT_TRUE(panel->soloAction()->isChecked());
  EXPECT_FALSE(panel->muteAction()->isChecked());
  clickItem(0);
  EXPECT_FALSE(panel->soloAction()->isChecked());
}

// M and S reach the selected filter from any control of the window but a
// text field; a plot keeps S for smoothing its nodes.
TEST_F(ListeningMarks, MAndSActFromAnywhereButATextField) {
  clickItem(1);
  QWidget* map = m_window->frequencyMap()->view();
  ASSERT_TRUE(map->isVisible());
  struct Press {
    QWidget* target;
    Qt::Key key;
    const char* shown;
  };
  const Press presses[] = {
      {&plot(0), Qt::Key_M, ". M . "},
      {map, Qt::Key_S, "- MS - "},
      {map, Qt::Key_M, "- S - "},
      {&plot(2), Qt::Key_M, "- MS - "},
  };
  for (const Press& press : presses) {
    press.target->setFocus();
    QTest::keyClick(press.target, press.key);
    EXPECT_EQ(shown(), press.shown) << QKeySequence(press.key).toString().toStdString();
  }

  // S in a plot smooths the selected node and leaves the marks.
  insertAt(1, 0.5);
  Curve& frequency = doc().filter(1).curve(0);
  ASSERT_EQ(frequency.count(), 1);
  const bool smooth = frequency.nodes(0).smooth;
  plot(1).setFocus();
  QTest::keyClick(&plot(1), Qt::Key_S);
  EXPECT_NE(frequency.nodes(0).smooth, smooth);
  EXPECT_EQ(shown(), "- MS - ");

  // A spin box takes no letters; a name field types them.
  QSpinBox* range = m_window->frequencyMap()->rangeBox();
  range->setFocus();
  QTest::keyClick(range, Qt::Key_M);
  clickItem(0);
  QTest::keyClick(&list(), Qt::Key_F2);
  auto* name = list().viewport()->findChild<QLineEdit*>();
  ASSERT_NE(name, nullptr);
  name->clear();
  QTest::keyClicks(name, "ms");
  EXPECT_EQ(name->text(), "ms");
  EXPECT_EQ(shown(), "- MS - ");
}

// The marks are drawn: a badge at the item's right end, the name of a
// filter that does not act in grey.
TEST_F(ListeningMarks, EachItemShowsItsMarks) {
  key(0, Qt::Key_M);
  key(1, Qt::Key_S);
  clickItem(2);
  const QImage image = list().viewport()->grab().toImage();
  const auto hasColor = [&image](const QRect& r, QRgb color) {
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (image.pixel(x, y) == color)
          return true;
    return false;
  };
  // The darkest grey level in the name's place (smoothed text is lighter).
  const auto darkest = [&image](const QRect& r) {
    int level = 255;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        level = std::min(level, qGray(image.pixel(x, y)));
    return level;
  };
  const auto item = [this](int row) { return list().visualItemRect(list().item(row)); };
  const auto badge = [&item](int row) {
    const QRect r = item(row);
    return QRect(r.right() - FilterItemDelegate::MarkWidth, r.top(), FilterItemDelegate::MarkWidth,
                 r.height());
  };
  const auto name = [&item](int row) {
    return item(row).adjusted(FilterItemDelegate::NameLeft, 0, -2 * FilterItemDelegate::MarkWidth,
                              0);
  };
  EXPECT_TRUE(hasColor(badge(0), FilterItemDelegate::MuteMarkFill));
  EXPECT_TRUE(hasColor(badge(1), FilterItemDelegate::SoloMarkFill));
  EXPECT_FALSE(hasColor(badge(2), FilterItemDelegate::MuteMarkFill));
  EXPECT_FALSE(hasColor(badge(2), FilterItemDelegate::SoloMarkFill));
  EXPECT_GE(darkest(name(0)), qGray(FilterItemDelegate::SilencedText)) << "the muted name is grey";
  EXPECT_LT(darkest(name(1)), 64) << "the soloed name is black";
}

TEST_F(ListeningMarks, MarksAreNoPartOfTheDocument) {
  m_window->documents()->setModified(false);
  const std::string saved = documentXMLText(doc());
  const int steps = doc().undoManager().undoCount();
  key(0, Qt::Key_M);
  key(1, Qt::Key_S);
  EXPECT_EQ(documentXMLText(doc()), saved);
  EXPECT_EQ(doc().undoManager().undoCount(), steps);
  EXPECT_FALSE(m_window->isWindowModified());
  // Undo takes back the last step before them (the last filter's type),
  // not a mark.
  undo();
  EXPECT_EQ(doc().filter(2).type(), FilterType::None);
  EXPECT_TRUE(marks().mark(&doc().filter(0)).muted);
  EXPECT_TRUE(marks().mark(&doc().filter(1)).soloed);

  // A new document starts without marks.
  m_window->documents()->setModified(false);
  m_window->documents()->newDocument();
  EXPECT_TRUE(marks().isEmpty());
  addFilter(FilterType::LowPass);
  EXPECT_EQ(shown(), ". ");
}

// A filter's mark goes with it when it leaves the list and comes back with
// it; one that leaves for good (its step dropped) leaves no mark behind.
TEST_F(ListeningMarks, AMarkFollowsItsFilterOutOfTheListAndBack) {
  key(2, Qt::Key_S);
  key(1, Qt::Key_M);
  deleteFilter(2);
  EXPECT_EQ(shown(), ". M ");
  EXPECT_FALSE(marks().isEmpty());
  undo();
  EXPECT_EQ(shown(), "- M S ");
  deleteFilter(1);
  deleteFilter(1);
  EXPECT_EQ(shown(), ". ");
  EXPECT_TRUE(marks().isEmpty());
  undo();
  undo();
  EXPECT_EQ(shown(), "- M S ");
  // An undone add takes its filter's mark along; a new step drops that
  // filter, and no mark of it is left.
  undo(); // the high-pass filter's type
  undo(); // adding it
  EXPECT_EQ(shown(), ". M ");
  insertAt(0, 0.5);
  EXPECT_FALSE(m_window->redoAction()->isEnabled());
  key(1, Qt::Key_M);
  EXPECT_TRUE(marks().isEmpty());
  // Moving keeps each filter's mark on it.
  addFilter(FilterType::Peak);
  key(0, Qt::Key_M);
  clickItem(0);
  QTest::keyClick(&list(), Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(shown(), ". M . ");
  EXPECT_TRUE(marks().mark(&doc().filter(1)).muted);
}

} // namespace quellora
