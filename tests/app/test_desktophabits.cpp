// The habits of a desktop program: standard shortcuts and mnemonics, the Help
// menu, Open Recent, documents dropped on the window and the remembered
// layout.

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QUrl>
#include <fstream>
#include <portaudio.h>
#include <pugixml.hpp>
#include <sndfile.h>

#include "AppFixture.h"
#include "Version.h"
#include "app/AboutBox.h"
#include "app/Icons.h"
#include "app/ReferencePage.h"

namespace quellora {

namespace {

const std::string OneFilter = R"(<?xml version="1.0" encoding="utf-8"?>
<noise version="0.1">
  <filter type="1" name="Low" color="0x00FF00"/>
</noise>
)";

class DesktopHabits : public AppWindow {
protected:
  void SetUp() override {
    // Every test starts with an empty Open Recent.
    QSettings().remove("recentFiles");
    AppWindow::SetUp();
  }
  void TearDown() override {
    AppWindow::TearDown();
    QSettings().remove("recentFiles");
  }

  QString WriteDocument(const QString& Name) {
    const QString Path = Temp.filePath(Name);
    std::ofstream(Path.toStdString(), std::ios::binary) << OneFilter;
    return Path;
  }
  QString DocumentFile() { return QString::fromStdString(Doc().fileName()); }

  // A drag of the files from outside onto the window, dropped when it is
  // accepted; returns whether the window accepted the drag.
  bool DragAndDrop(const QStringList& Paths) {
    QMimeData Data;
    QList<QUrl> Urls;
    for (const QString& Path : Paths)
      Urls << QUrl::fromLocalFile(Path);
    Data.setUrls(Urls);
    const QPoint At = Window->rect().center();
    QDragEnterEvent Enter(At, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window.get(), &Enter);
    if (!Enter.isAccepted())
      return false;
    QDropEvent Drop(At, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window.get(), &Drop);
    return true;
  }

  // The Open Recent entries as the menu shows them when opened.
  QStringList RecentEntries() {
    emit Window->recentMenu()->aboutToShow();
    QStringList Paths;
    for (QAction* Entry : Window->recentMenu()->actions())
      Paths << Entry->data().toString();
    return Paths;
  }

  QTemporaryDir Temp;
};

// Every menu and item of the menu bar, with the menu it is in.
void CollectItems(QMenu* Menu, std::vector<QAction*>& Items) {
  for (QAction* item : Menu->actions()) {
    if (item->isSeparator())
      continue;
    Items.push_back(item);
    if (item->menu() != nullptr)
      CollectItems(item->menu(), Items);
  }
}

} // namespace

TEST_F(DesktopHabits, StandardShortcutsReachTheirActionsFromAFocusedPlot) {
  struct Case {
    QAction* Action;
    QKeySequence Keys;
  };
  // Undo needs something to undo: an inserted node.
  InsertAt(0);
  const Case Cases[] = {
      {Window->documents()->newAction(), QKeySequence("Ctrl+N")},
      {Window->documents()->openAction(), QKeySequence("Ctrl+O")},
      {Window->documents()->saveAction(), QKeySequence("Ctrl+S")},
      {Window->documents()->saveAsAction(), QKeySequence("Ctrl+Shift+S")},
      {Window->undoAction(), QKeySequence("Ctrl+Z")},
      {Window->lockGraphsAction(), QKeySequence("Ctrl+L")},
      {Window->referenceAction(), QKeySequence("F1")},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Action->text().toStdString());
    EXPECT_EQ(C.Action->shortcut(), C.Keys);
    // The document stays as it is: every question is answered "Cancel".
    plot(1).setFocus();
    QSignalSpy Triggered(C.Action, &QAction::triggered);
    QTest::keySequence(&plot(1), C.Keys);
    EXPECT_EQ(Triggered.count(), 1);
  }
  EXPECT_TRUE(Window->referencePage() && Window->referencePage()->isVisible());
  EXPECT_EQ(Window->redoAction()->shortcut(), QKeySequence("Ctrl+Shift+Z"));
  EXPECT_TRUE(Window->redoAction()->isEnabled());
  QTest::keySequence(&plot(1), QKeySequence("Ctrl+Shift+Z"));
  EXPECT_FALSE(Window->redoAction()->isEnabled());

  EXPECT_EQ(Window->quitAction()->shortcut(), QKeySequence("Ctrl+Q"));
  Window->documents()->setModified(false);
  QTest::keySequence(&plot(1), QKeySequence("Ctrl+Q"));
  EXPECT_FALSE(Window->isVisible());
}

TEST_F(DesktopHabits, EveryMenuAndItemHasAMnemonicAndToolBarCommandsAreMenuItems) {
  std::vector<QAction*> Items;
  for (QAction* Top : Window->menuBar()->actions()) {
    Items.push_back(Top);
    CollectItems(Top->menu(), Items);
  }
  for (QAction* item : Items) {
    if (!item->isEnabled())
      continue;
    EXPECT_TRUE(item->text().contains('&')) << item->text().toStdString();
  }

  EXPECT_EQ(MenuItem("File", "Quit"), Window->quitAction());
  EXPECT_EQ(MenuItem("File", "New"), Window->documents()->newAction());
  EXPECT_EQ(MenuItem("View", "Lock graphs"), Window->lockGraphsAction());
  QAction* Play = MenuItem("Playback", "Play");
  ASSERT_EQ(Play, Window->playback()->playAction());
  EXPECT_EQ(Play->shortcut(), QKeySequence(Qt::Key_Space));
  EXPECT_EQ(MenuItem("Help", "About Quellora"), Window->aboutAction());
  EXPECT_EQ(MenuItem("Help", "Keyboard and Mouse Reference"), Window->referenceAction());
}

TEST_F(DesktopHabits, SpaceInAPlotPlaysWhileThePlotKeepsItsEditingKeys) {
  InsertAt(0, 0.3);
  InsertAt(0, 0.6);
  Curve& Amp = Doc().ampCurve();
  Amp.deselectAll();
  plot(0).setFocus();
  QTest::keyClick(&plot(0), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Amp.selCount(), 2);
  QTest::keyClick(&plot(0), Qt::Key_Space);
  EXPECT_TRUE(Window->playback()->isPlaying());
  QTest::keyClick(&plot(0), Qt::Key_Space);
  EXPECT_FALSE(Window->playback()->isPlaying());
  QTest::keyClick(&plot(0), Qt::Key_Delete);
  EXPECT_EQ(Amp.count(), 0);
}

TEST_F(DesktopHabits, AboutNamesTheVersionLicenceAndLibraries) {
  Window->aboutAction()->trigger();
  ASSERT_NE(Window->aboutBox(), nullptr);
  EXPECT_TRUE(Window->aboutBox()->isVisible());
  const QString Text = Window->aboutBox()->textLabel()->text();
  const QString Pugixml =
      QString("pugixml %1.%2").arg(PUGIXML_VERSION / 1000).arg(PUGIXML_VERSION % 1000 / 10);
  for (const QString& Part :
       {QString("Quellora ") + QUELLORA_VERSION, QString("GPL-3.0-or-later"),
        QString("Qt ") + qVersion(), QString(Pa_GetVersionText()).toHtmlEscaped(),
        QString(sf_version_string()), Pugixml})
    EXPECT_TRUE(Text.contains(Part)) << Part.toStdString() << " in " << Text.toStdString();
  EXPECT_TRUE(Text.contains("pugixml 1.")) << Text.toStdString();
}

TEST_F(DesktopHabits, TheReferencePageListsTheGesturesAndKeys) {
  Window->referenceAction()->trigger();
  ASSERT_NE(Window->referencePage(), nullptr);
  const QString Page = Window->referencePage()->browser()->toPlainText();
  for (const char* Part :
       {"Right drag", "rubber band", "Double click", "Wheel", "Insert", "Delete", "Ctrl+A",
        "Ctrl+C", "Ctrl+V", "Arrow keys", "Space", "Shift+left drag above the plot area", "I, O"})
    EXPECT_TRUE(Page.contains(Part)) << Part;
}

TEST_F(DesktopHabits, TheExamplesMenuOpensAShippedExample) {
  QDir Folder(Temp.path());
  ASSERT_TRUE(Folder.mkdir("examples"));
  const QString Example = Folder.filePath("examples/wind.crv");
  ASSERT_TRUE(QFile::copy(QString(QUELLORA_TEST_DATA) + "/../../examples/wind.crv", Example));
  Window->documents()->setExampleFolders({Folder.filePath("examples")});
  emit Window->examplesMenu()->aboutToShow();
  ASSERT_EQ(Window->examplesMenu()->actions().size(), 1);
  QAction* Wind = Window->examplesMenu()->actions().front();
  EXPECT_EQ(Wind->text(), "&wind");
  Wind->trigger();
  EXPECT_GT(Doc().filterCount(), 0);
  EXPECT_TRUE(Dialogs->Messages.empty());
}

TEST_F(DesktopHabits, DroppedDocumentsOpenAfterTheQuestionAboutUnsavedWork) {
  const QString First = WriteDocument("first.crv");
  const QString Older = WriteDocument("older.txt");
  const QString Sound = WriteDocument("sound.wav");
  EXPECT_FALSE(DragAndDrop({Sound}));
  EXPECT_FALSE(DragAndDrop({First, Older}));

  ASSERT_TRUE(DragAndDrop({First}));
  EXPECT_EQ(DocumentFile(), First);
  EXPECT_EQ(Dialogs->AskSaveCount, 0);

  // A changed document asks; Cancel keeps it.
  Window->documents()->setModified(true);
  Dialogs->SaveQuestions = {SaveAnswer::Cancel, SaveAnswer::Discard};
  const QString Second = WriteDocument("second.crv");
  ASSERT_TRUE(DragAndDrop({Second}));
  EXPECT_EQ(Dialogs->AskSaveCount, 1);
  EXPECT_EQ(DocumentFile(), First);
  EXPECT_TRUE(Window->documents()->isModified());
  ASSERT_TRUE(DragAndDrop({Second}));
  EXPECT_EQ(Dialogs->AskSaveCount, 2);
  EXPECT_EQ(DocumentFile(), Second);
  EXPECT_FALSE(Window->documents()->isModified());
}

TEST_F(DesktopHabits, OpenRecentListsTheLastTenFilesNewestFirst) {
  EXPECT_FALSE(Window->recentMenu()->isEnabled());
  QStringList Opened;
  for (int I = 0; I < 12; ++I) {
    Opened.prepend(WriteDocument(QString("doc%1.crv").arg(I)));
    Window->documents()->openFile(Opened.front());
  }
  const QStringList Expected = Opened.mid(0, RecentFiles::MaxEntries);
  EXPECT_EQ(RecentEntries(), Expected);
  EXPECT_TRUE(Window->recentMenu()->isEnabled());
  EXPECT_TRUE(Window->recentMenu()->actions().front()->text().startsWith("&1 "));

  // Opening a listed file again moves it to the front; Save As adds its file.
  Window->recentMenu()->actions()[4]->trigger();
  EXPECT_EQ(DocumentFile(), Expected[4]);
  EXPECT_EQ(RecentEntries().front(), Expected[4]);
  Dialogs->SaveAnswers = {Temp.filePath("saved.crv")};
  Window->documents()->saveAsAction()->trigger();
  EXPECT_EQ(RecentEntries().front(), Temp.filePath("saved.crv"));
  // The list outlives the window.
  EXPECT_EQ(RecentFiles().paths(), RecentEntries());
}

TEST_F(DesktopHabits, OpenRecentPrunesMissingFilesWithAMessage) {
  const QString Kept = WriteDocument("kept.crv");
  const QString Gone = WriteDocument("gone.crv");
  const QString Later = WriteDocument("later.crv");
  for (const QString& Path : {Kept, Gone, Later})
    Window->documents()->openFile(Path);
  Window->documents()->openFile(Kept);
  ASSERT_EQ(RecentEntries(), QStringList({Kept, Later, Gone}));

  // Chosen after it went: a message, the entry goes, the document stays.
  ASSERT_TRUE(QFile::remove(Later));
  Window->recentMenu()->actions()[1]->trigger();
  ASSERT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_TRUE(Dialogs->Messages[0].Text.contains("later.crv"));
  EXPECT_EQ(DocumentFile(), Kept);
  EXPECT_EQ(RecentFiles().paths(), QStringList({Kept, Gone}));

  // Missing when the menu opens: pruned, and the status bar says so.
  ASSERT_TRUE(QFile::remove(Gone));
  EXPECT_EQ(RecentEntries(), QStringList({Kept}));
  EXPECT_TRUE(Window->statusBar()->currentMessage().contains("gone.crv"));
}

TEST_F(DesktopHabits, TheWindowLayoutIsRememberedForTheNextRun) {
  Window->resize(1000, 760);
  auto* Splitter = Window->findChild<QSplitter*>("mainSplitter");
  ASSERT_NE(Splitter, nullptr);
  const int Total = Splitter->sizes()[0] + Splitter->sizes()[1];
  Splitter->setSizes({Total - 220, 220});
  const QList<int> Sizes = Splitter->sizes();
  Window->close();
  Window.reset();

  MakeWindow();
  Window->restoreLayout();
  // A shown window takes its new size from the platform's answer.
  EXPECT_TRUE(QTest::qWaitFor([this] { return Window->size() == QSize(1000, 760); }));
  EXPECT_EQ(Window->findChild<QSplitter*>("mainSplitter")->sizes(), Sizes);
}

TEST(DocumentSuffix, SaveAsAppendsCrvOnlyWithoutAnExtension) {
  const std::pair<QString, QString> Cases[] = {
      {"/tmp/wind", "/tmp/wind.crv"},
      {"/tmp/wind.crv", "/tmp/wind.crv"},
      {"/tmp/wind.txt", "/tmp/wind.txt"},
      {"/tmp/my.designs/wind", "/tmp/my.designs/wind.crv"},
      {"", ""},
  };
  for (const auto& [Given, Saved] : Cases)
    EXPECT_EQ(withDocumentSuffix(Given), Saved) << Given.toStdString();
  EXPECT_EQ(QString(CurveFileFilter),
            "Quellora documents (*.crv);;Older text documents (*.txt);;All files (*)");
}

TEST(ApplicationIdentity, TheDesktopEntryAndTheIconAreTheProgramsOwn) {
  EXPECT_EQ(QGuiApplication::desktopFileName(), QUELLORA_APP_ID);
  EXPECT_EQ(QCoreApplication::applicationVersion(), QUELLORA_VERSION);
  const QIcon Icon = QApplication::windowIcon();
  ASSERT_FALSE(Icon.isNull());
  for (const int Size : {16, 32, 48, 256}) {
    SCOPED_TRACE(Size);
    EXPECT_TRUE(Icon.availableSizes().contains(QSize(Size, Size)));
    // A drawing, not an empty square.
    const QImage Picture = Icon.pixmap(Size, Size).toImage();
    int Opaque = 0;
    for (int Y = 0; Y < Picture.height(); ++Y)
      for (int X = 0; X < Picture.width(); ++X)
        Opaque += qAlpha(Picture.pixel(X, Y)) > 128;
    EXPECT_GT(Opaque, Size * Size / 8);
  }
}

TEST(ToolIcons, DrawnPicturesComeSharpForHighDensityScreens) {
  const QPixmap Sharp = drawnToolIcon(ToolIconKind::Play, 2.0);
  EXPECT_EQ(Sharp.size(), QSize(32, 32));
  EXPECT_EQ(Sharp.devicePixelRatio(), 2.0);
  // The same drawing as at one pixel per pixel, in finer pixels.
  const QImage Fine =
      Sharp.toImage().scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QImage Plain = drawnToolIcon(ToolIconKind::Play).toImage();
  int Painted = 0, Both = 0;
  for (int Y = 0; Y < 16; ++Y)
    for (int X = 0; X < 16; ++X) {
      const bool InPlain = qAlpha(Plain.pixel(X, Y)) > 200;
      Painted += InPlain;
      Both += InPlain && qAlpha(Fine.pixel(X, Y)) > 100;
    }
  EXPECT_GT(Painted, 0);
  EXPECT_GE(Both, Painted * 9 / 10);
  const QPixmap Sized = filterTypeIcon(3, 2.0);
  EXPECT_EQ(Sized.size(), QSize(2 * TypeIconWidth, 2 * TypeIconHeight));
}

} // namespace quellora
