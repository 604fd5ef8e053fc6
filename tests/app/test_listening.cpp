// Mute and solo in the filter list: the keys and the context menu, the marks
// each item shows, and that they are listening aids only (not saved, no
// step of the history, gone with the document).

#include <QImage>
#include <QMenu>
#include <algorithm>

#include "AppFixture.h"
#include "doc/DocumentFile.h"

namespace quellora {

namespace {

class ListeningMarks : public AppWindow {
protected:
  void SetUp() override {
    AppWindow::SetUp();
    AddFilter(FilterType::LowPass);
    AddFilter(FilterType::Peak);
    AddFilter(FilterType::HighPass);
  }
  const Listening& Marks() { return Window->filterPanel()->listening(); }
  void key(int Row, Qt::Key K) {
    ClickItem(Row);
    QTest::keyClick(&List(), K);
  }
  // Per item: "M" muted, "S" soloed, "-" silenced by another's solo, "."
  // acting.
  std::string Shown() {
    std::string Text;
    for (int Row = 0; Row < List().count(); ++Row) {
      const QListWidgetItem* item = List().item(Row);
      const bool Muted = item->data(FilterList::MutedRole).toBool();
      const bool Soloed = item->data(FilterList::SoloedRole).toBool();
      const bool Silenced = item->data(FilterList::SilencedRole).toBool();
      Text += Muted ? (Soloed ? "MS" : "M") : Soloed ? "S" : Silenced ? "-" : ".";
      Text += ' ';
    }
    return Text;
  }
};

} // namespace

TEST_F(ListeningMarks, KeysAndTheMenuMarkTheFiltersAndTheListShowsWhichAct) {
  struct TStep {
    int Row;
    Qt::Key key;
    const char* Shown;
  };
  const TStep Steps[] = {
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
  for (const TStep& Step : Steps) {
    key(Step.Row, Step.key);
    EXPECT_EQ(Shown(), Step.Shown)
        << "after " << QKeySequence(Step.key).toString().toStdString() << " on item " << Step.Row;
  }
  EXPECT_TRUE(Marks().isEmpty());

  // The context menu's items say which key does the same and tick the bound
  // filter's marks.
  FilterPanel* Panel = Window->filterPanel();
  EXPECT_EQ(Panel->muteAction()->shortcut(), QKeySequence(Qt::Key_M));
  EXPECT_EQ(Panel->soloAction()->shortcut(), QKeySequence(Qt::Key_S));
  QStringList Items;
  for (const QAction* item : Panel->contextMenu()->actions())
    Items << (item->isSeparator() ? "-" : item->text());
  EXPECT_EQ(Items, (QStringList{"Add Filter", "Delete Filter", "Color", "Type", "-", "Duplicate",
                                "Rename", "Move Up", "Move Down", "-", "Mute", "Solo"}));
  ClickItem(1);
  Panel->soloAction()->trigger();
  EXPECT_EQ(Shown(), "- S - ");
  Panel->updateContextMenu();
  EXPECT_TRUE(Panel->soloAction()->isChecked());
  EXPECT_FALSE(Panel->muteAction()->isChecked());
  ClickItem(0);
  EXPECT_FALSE(Panel->soloAction()->isChecked());
}

// The marks are drawn: a badge at the item's right end, the name of a
// filter that does not act in grey.
TEST_F(ListeningMarks, EachItemShowsItsMarks) {
  key(0, Qt::Key_M);
  key(1, Qt::Key_S);
  ClickItem(2);
  const QImage Image = List().viewport()->grab().toImage();
  const auto HasColor = [&Image](const QRect& R, QRgb Color) {
    for (int Y = R.top(); Y <= R.bottom(); ++Y)
      for (int X = R.left(); X <= R.right(); ++X)
        if (Image.pixel(X, Y) == Color)
          return true;
    return false;
  };
  // The darkest grey level in the name's place (smoothed text is lighter).
  const auto Darkest = [&Image](const QRect& R) {
    int Level = 255;
    for (int Y = R.top(); Y <= R.bottom(); ++Y)
      for (int X = R.left(); X <= R.right(); ++X)
        Level = std::min(Level, qGray(Image.pixel(X, Y)));
    return Level;
  };
  const auto item = [this](int Row) { return List().visualItemRect(List().item(Row)); };
  const auto Badge = [&item](int Row) {
    const QRect R = item(Row);
    return QRect(R.right() - FilterItemDelegate::MarkWidth, R.top(), FilterItemDelegate::MarkWidth,
                 R.height());
  };
  const auto Name = [&item](int Row) {
    return item(Row).adjusted(FilterItemDelegate::NameLeft, 0, -2 * FilterItemDelegate::MarkWidth,
                              0);
  };
  EXPECT_TRUE(HasColor(Badge(0), FilterItemDelegate::MuteMarkFill));
  EXPECT_TRUE(HasColor(Badge(1), FilterItemDelegate::SoloMarkFill));
  EXPECT_FALSE(HasColor(Badge(2), FilterItemDelegate::MuteMarkFill));
  EXPECT_FALSE(HasColor(Badge(2), FilterItemDelegate::SoloMarkFill));
  EXPECT_GE(Darkest(Name(0)), qGray(FilterItemDelegate::SilencedText)) << "the muted name is grey";
  EXPECT_LT(Darkest(Name(1)), 64) << "the soloed name is black";
}

TEST_F(ListeningMarks, MarksAreNoPartOfTheDocument) {
  Window->documents()->setModified(false);
  const std::string Saved = documentXMLText(Doc());
  const int Steps = Doc().undoManager().undoCount();
  key(0, Qt::Key_M);
  key(1, Qt::Key_S);
  EXPECT_EQ(documentXMLText(Doc()), Saved);
  EXPECT_EQ(Doc().undoManager().undoCount(), Steps);
  EXPECT_FALSE(Window->isWindowModified());
  // Undo takes back the last step before them (the last filter's type),
  // not a mark.
  Undo();
  EXPECT_EQ(Doc().filter(2).type(), FilterType::None);
  EXPECT_TRUE(Marks().mark(&Doc().filter(0)).muted);
  EXPECT_TRUE(Marks().mark(&Doc().filter(1)).soloed);

  // A new document starts without marks.
  Window->documents()->setModified(false);
  Window->documents()->newDocument();
  EXPECT_TRUE(Marks().isEmpty());
  AddFilter(FilterType::LowPass);
  EXPECT_EQ(Shown(), ". ");
}

// A filter's mark goes with it when it leaves the list and comes back with
// it; one that leaves for good (its step dropped) leaves no mark behind.
TEST_F(ListeningMarks, AMarkFollowsItsFilterOutOfTheListAndBack) {
  key(2, Qt::Key_S);
  key(1, Qt::Key_M);
  Delete(2);
  EXPECT_EQ(Shown(), ". M ");
  EXPECT_FALSE(Marks().isEmpty());
  Undo();
  EXPECT_EQ(Shown(), "- M S ");
  Delete(1);
  Delete(1);
  EXPECT_EQ(Shown(), ". ");
  EXPECT_TRUE(Marks().isEmpty());
  Undo();
  Undo();
  EXPECT_EQ(Shown(), "- M S ");
  // An undone add takes its filter's mark along; a new step drops that
  // filter, and no mark of it is left.
  Undo(); // the high-pass filter's type
  Undo(); // adding it
  EXPECT_EQ(Shown(), ". M ");
  InsertAt(0, 0.5);
  EXPECT_FALSE(Window->redoAction()->isEnabled());
  key(1, Qt::Key_M);
  EXPECT_TRUE(Marks().isEmpty());
  // Moving keeps each filter's mark on it.
  AddFilter(FilterType::Peak);
  key(0, Qt::Key_M);
  ClickItem(0);
  QTest::keyClick(&List(), Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(Shown(), ". M . ");
  EXPECT_TRUE(Marks().mark(&Doc().filter(1)).muted);
}

} // namespace quellora
