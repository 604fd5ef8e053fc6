// The habits of a desktop program: standard shortcuts and mnemonics, the Help
// menu, Open Recent, documents dropped on the window and the remembered
// layout.

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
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
#include "app/UserGuide.h"

namespace quellora {

namespace {

// Drives the main window through menus, keys, drag events and settings, and checks what the user
// sees at once or finds again in the next window. The fixture adds a temporary folder, small
// documents to put in it, and helpers that send drops and open menus. Open Recent and the layout
// are kept in QSettings, which the tests of one process share, so state left by one test can reach
// the next unless it is removed. Answers to dialogs are queued in m_dialogs before the action that
// asks for them. The tests without the fixture check the suffix rule, the application's identity
// and the drawn icons.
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
    // Runs after the removal, so whatever the base builds already finds the stored list empty.
    AppWindow::SetUp();
  }
  void TearDown() override {
    // The base goes first, so an entry written while the window is taken down is removed as well.
    AppWindow::TearDown();
    QSettings().remove("recentFiles");
  }

  // Writes the same valid document under any name. A refused sound.wav is therefore refused for
  // its name and not for its content.
  QString writeDocument(const QString& name) {
    const QString path = m_temp.filePath(name);
    // The stream is a temporary, flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(path.toStdString(), std::ios::binary) << OneFilter;
    return path;
  }
  QString documentFile() { return QString::fromStdString(doc().fileName()); }

  // A drag of the files from outside onto the window, dropped when it is
  // accepted; returns whether the window accepted the drag.
  bool dragAndDrop(const QStringList& paths) {
    // The events hold only a pointer to this object, so it must outlive both of them.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
      urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const QPoint at = m_window->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &enter);
    // A refused drag ends here, as on a desktop, where no drop follows it. A true result means
    // only that the drag was accepted, not that the document was replaced.
    if (!enter.isAccepted())
      return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &drop);
    return true;
  }

  // The Open Recent entries as the menu shows them when opened.
  QStringList recentEntries() {
    // Emitting the signal by hand runs what opening the menu would run, without a popup. That
    // includes the pruning of missing files, so this helper can change the stored list.
    emit m_window->recentMenu()->aboutToShow();
    QStringList paths;
    for (QAction* entry : m_window->recentMenu()->actions())
      paths << entry->data().toString();
    return paths;
  }

  // The names of the pictures the guide's text shows.
  static QStringList pictureNames(const QTextDocument& text) {
    QStringList names;
    // Qt keeps an inline picture as a character of the text whose format carries the picture's
    // name, so every fragment of every block has to be looked at.
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next())
      for (auto part = block.begin(); !part.atEnd(); ++part)
        if (const QTextCharFormat format = part.fragment().charFormat(); format.isImageFormat())
          names << format.toImageFormat().name();
    return names;
  }

  // The guide opened from Help, its window shown.
  UserGuide* openUserGuide() {
    QAction* entry = menuItem("Help", "User Guide");
    if (entry == nullptr)
      return nullptr;
    entry->trigger();
    UserGuide* guide = m_window->userGuide();
    // Records a failure but goes on, so the result can still be null and the caller has to check
    // it.
    EXPECT_TRUE(guide != nullptr && guide->isVisible());
    return guide;
  }

  // Made anew with each test's fixture and deleted with it, after TearDown.
  QTemporaryDir m_temp;
};

// Every menu and item of the menu bar, with the menu it is in.
void collectItems(QMenu* menu, std::vector<QAction*>& items) {
  // Goes depth first and lists a submenu's own entry before its items. Separators are left out
  // because they have no text that could hold a mnemonic.
  for (QAction* item : menu->actions()) {
    if (item->isSeparator())
      continue;
    items.push_back(item);
    if (item->menu() != nullptr)
      collectItems(item->menu(), items);
  }
}

} // namespace

TEST_F(DesktopHabits, StandardShortcutsReachTheirActionsFromAFocusedPlot) {
  struct Case {
    QAction* action;
    QKeySequence keys;
  };
  // Undo needs something to undo: an inserted node.
  insertAt(0);
  // The order matters: Ctrl+Z undoes the node inserted above, which gives the redo check after the
  // loop its step, and F1 comes last and leaves the reference page open.
  const Case cases[] = {
      {m_window->documents()->newAction(), QKeySequence("Ctrl+N")},
      {m_window->documents()->openAction(), QKeySequence("Ctrl+O")},
      {m_window->documents()->saveAction(), QKeySequence("Ctrl+S")},
      {m_window->documents()->saveAsAction(), QKeySequence("Ctrl+Shift+S")},
      {m_window->undoAction(), QKeySequence("Ctrl+Z")},
      {m_window->lockGraphsAction(), QKeySequence("Ctrl+L")},
      {m_window->referenceAction(), QKeySequence("F1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action->text().toStdString());
    EXPECT_EQ(c.action->shortcut(), c.keys);
    // The document stays as it is: every question is answered "Cancel".
    plot(1).setFocus();
    // Has to exist before the keys are sent. The count of exactly one also fails when a key press
    // triggers the action twice.
    QSignalSpy triggered(c.action, &QAction::triggered);
    QTest::keySequence(&plot(1), c.keys);
    EXPECT_EQ(triggered.count(), 1);
  }
  EXPECT_TRUE(m_window->referencePage() && m_window->referencePage()->isVisible());
  EXPECT_EQ(m_window->redoAction()->shortcut(), QKeySequence("Ctrl+Shift+Z"));
  // The Ctrl+Z case took back the inserted node, so one step can be redone; the keys below use it
  // up.
  EXPECT_TRUE(m_window->redoAction()->isEnabled());
  QTest::keySequence(&plot(1), QKeySequence("Ctrl+Shift+Z"));
  EXPECT_FALSE(m_window->redoAction()->isEnabled());

  EXPECT_EQ(m_window->quitAction()->shortcut(), QKeySequence("Ctrl+Q"));
  // The redo changed the document again. Without this, Ctrl+Q would lead to the question about
  // unsaved work, and its "Cancel" would keep the window open.
  m_window->documents()->setModified(false);
  QTest::keySequence(&plot(1), QKeySequence("Ctrl+Q"));
  EXPECT_FALSE(m_window->isVisible());
}

TEST_F(DesktopHabits, EveryMenuAndItemHasAMnemonicAndToolBarCommandsAreMenuItems) {
  std::vector<QAction*> items;
  for (QAction* top : m_window->menuBar()->actions()) {
    items.push_back(top);
    collectItems(top->menu(), items);
  }
  for (QAction* item : items) {
    // Only the disabled entry itself is passed over: the items of a disabled submenu were
    // collected too and are still checked.
    if (!item->isEnabled())
      continue;
    EXPECT_TRUE(item->text().contains('&')) << item->text().toStdString();
  }

  // These compare pointers, not texts: the menu has to hold the very action that the window hands
  // out, so that its shortcut, enabled state and check mark are the same wherever it is shown.
  EXPECT_EQ(menuItem("File", "Quit"), m_window->quitAction());
  EXPECT_EQ(menuItem("File", "New"), m_window->documents()->newAction());
  EXPECT_EQ(menuItem("View", "Lock graphs"), m_window->lockGraphsAction());
  QAction* play = menuItem("Playback", "Play");
  ASSERT_EQ(play, m_window->playback()->playAction());
  EXPECT_EQ(play->shortcut(), QKeySequence(Qt::Key_Space));
  EXPECT_EQ(menuItem("Help", "About Quellora"), m_window->aboutAction());
  EXPECT_EQ(menuItem("Help", "Keyboard and Mouse Reference"), m_window->referenceAction());
  EXPECT_EQ(menuItem("Help", "User Guide"), m_window->userGuideAction());
}

TEST_F(DesktopHabits, SpaceInAPlotPlaysWhileThePlotKeepsItsEditingKeys) {
  insertAt(0, 0.3);
  insertAt(0, 0.6);
  Curve& amp = doc().ampCurve();
  // Starts from no selection, so the count of two below can only come from Ctrl+A.
  selectionOf(0, amp).clear();
  plot(0).setFocus();
  QTest::keyClick(&plot(0), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(selectionOf(0, amp).count(), 2);
  QTest::keyClick(&plot(0), Qt::Key_Space);
  EXPECT_TRUE(m_window->playback()->isPlaying());
  QTest::keyClick(&plot(0), Qt::Key_Space);
  EXPECT_FALSE(m_window->playback()->isPlaying());
  // Works on the selection made before playing: both nodes go only if Space, pressed twice, left
  // the selection and the focus of the plot alone.
  QTest::keyClick(&plot(0), Qt::Key_Delete);
  EXPECT_EQ(amp.count(), 0);
}

TEST_F(DesktopHabits, AboutNamesTheVersionLicenceAndLibraries) {
  m_window->aboutAction()->trigger();
  ASSERT_NE(m_window->aboutBox(), nullptr);
  EXPECT_TRUE(m_window->aboutBox()->isVisible());
  const QString text = m_window->aboutBox()->textLabel()->text();
  // The macro holds major * 1000 + minor * 10 + patch. A value of 1230, for example, gives 1230 /
  // 1000 = 1 and 1230 % 1000 / 10 = 23; the integer division drops the patch digit.
  const QString pugixml =
      QString("pugixml %1.%2").arg(PUGIXML_VERSION / 1000).arg(PUGIXML_VERSION % 1000 / 10);
  // The label's text is HTML, so PortAudio's version text has to be escaped here too before it can
  // be found in it.
  for (const QString& part :
       {QString("Quellora ") + QUELLORA_VERSION, QString("GPL-3.0-or-later"),
        QString("Qt ") + qVersion(), QString(Pa_GetVersionText()).toHtmlEscaped(),
        QString(sf_version_string()), pugixml})
    EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
  // The loop compares the box with a string split in the same way here, so a wrong split on both
  // sides would pass it. This pins the major number by itself.
  EXPECT_TRUE(text.contains("pugixml 1.")) << text.toStdString();
}

TEST_F(DesktopHabits, TheReferencePageListsTheGesturesAndKeys) {
  m_window->referenceAction()->trigger();
  ASSERT_NE(m_window->referencePage(), nullptr);
  // Plain text, so that markup inside a phrase cannot hide it from the search.
  const QString page = m_window->referencePage()->browser()->toPlainText();
  for (const char* part :
       {"Right drag", "rubber band", "Double click", "Wheel", "Insert", "Delete", "Ctrl+A",
        "Ctrl+C", "Ctrl+V", "Arrow keys", "Space", "Shift+left drag above the plot area", "I, O"})
    EXPECT_TRUE(page.contains(part)) << part;
}

// The guide as installed: guide.md with its pictures in screenshots/ beside
// it, wherever that is.
TEST_F(DesktopHabits, HelpUserGuideShowsTheInstalledGuideWithItsPictures) {
  const QString source = QString(QUELLORA_TEST_DATA) + "/../../docs";
  // Copies the guide and its pictures into a folder laid out like an installed one, away from the
  // source tree. Pictures can then be found only relative to the guide.
  QDir installed(m_temp.filePath("share/doc/quellora"));
  ASSERT_TRUE(installed.mkpath("screenshots"));
  ASSERT_TRUE(QFile::copy(source + "/guide.md", installed.filePath("guide.md")));
  for (const QFileInfo& picture :
       QDir(source + "/screenshots").entryInfoList({"*.png"}, QDir::Files))
    ASSERT_TRUE(
        QFile::copy(picture.filePath(), installed.filePath("screenshots/" + picture.fileName())));
  // The first path does not exist, so the search has to pass over it and take the second.
  m_window->setUserGuideFiles(
      {m_temp.filePath("nowhere/guide.md"), installed.filePath("guide.md")});

  UserGuide* guide = openUserGuide();
  ASSERT_NE(guide, nullptr);
  QTextBrowser& browser = *guide->browser();
  EXPECT_EQ(browser.source(), QUrl::fromLocalFile(installed.filePath("guide.md")));
  const QString text = browser.toPlainText();
  for (const char* part :
       {"User Guide", "The window", "Keys", "Delivery recipes", "quellora-cli render"})
    EXPECT_TRUE(text.contains(part)) << part;
  // Read as Markdown, not shown as its source.
  EXPECT_FALSE(text.contains("## ")) << text.left(200).toStdString();
  const QStringList pictures = pictureNames(*browser.document());
  EXPECT_GE(pictures.size(), 3);
  // Each read from beside the guide, and shown no wider than the page.
  for (const QString& name : pictures) {
    // Asks the browser's loader, which gives the bytes of the file. A name not resolved against
    // the guide's folder would give no picture.
    const QVariant data = browser.loadResource(QTextDocument::ImageResource, QUrl(name));
    EXPECT_FALSE(QImage::fromData(data.toByteArray()).isNull()) << name.toStdString();
    // What the page draws, in contrast to the file's bytes above: already an image, and made to
    // fit the width of the viewport.
    const QVariant shown = browser.document()->resource(QTextDocument::ImageResource, QUrl(name));
    const QImage picture = shown.value<QImage>();
    ASSERT_FALSE(picture.isNull()) << name.toStdString();
    EXPECT_LE(picture.width(), browser.viewport()->width()) << name.toStdString();
  }
  EXPECT_TRUE(m_dialogs->messages.empty());
  // Asked again, the same window comes forward.
  guide->close();
  // The same pointer is expected, so closing the guide must hide its window and not delete it.
  EXPECT_EQ(openUserGuide(), guide);
}

TEST_F(DesktopHabits, HelpUserGuideLooksInTheInstalledPrefixThenInTheSourceTree) {
  const QStringList files = defaultUserGuideFiles();
  ASSERT_EQ(files.size(), 2);
  // This file need not exist, so the paths are compared as text, cleaned of their ".." steps. The
  // other two checks compare QFileInfo objects, which look at the file a path leads to.
  EXPECT_EQ(QDir::cleanPath(files[0]), QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                       "/../share/doc/quellora/guide.md"));
  EXPECT_EQ(QFileInfo(files[1]), QFileInfo(QString(QUELLORA_TEST_DATA) + "/../../docs/guide.md"));
  // The build is not installed: the source tree's guide is shown.
  EXPECT_EQ(QFileInfo(findUserGuide(files)), QFileInfo(files[1]));
}

TEST_F(DesktopHabits, AMissingUserGuideIsSaidWithWhereItWasLookedFor) {
  const QString missing = m_temp.filePath("share/doc/quellora/guide.md");
  m_window->setUserGuideFiles({missing});
  m_window->userGuideAction()->trigger();
  // The search fails before any guide window is made, so there is no empty one left behind.
  EXPECT_EQ(m_window->userGuide(), nullptr);
  ASSERT_EQ(m_dialogs->messages.size(), 1u);
  EXPECT_EQ(m_dialogs->messages[0].text,
            "The user guide is not installed; it was looked for as " + missing + ".");
}

TEST_F(DesktopHabits, TheExamplesMenuOpensAShippedExample) {
  QDir folder(m_temp.path());
  ASSERT_TRUE(folder.mkdir("examples"));
  const QString example = folder.filePath("examples/wind.crv");
  ASSERT_TRUE(QFile::copy(QString(QUELLORA_TEST_DATA) + "/../../examples/wind.crv", example));
  m_window->documents()->setExampleFolders({folder.filePath("examples")});
  // The menu is filled when it is about to show; without the signal it could not be expected to
  // list the folder set just before.
  emit m_window->examplesMenu()->aboutToShow();
  ASSERT_EQ(m_window->examplesMenu()->actions().size(), 1);
  QAction* wind = m_window->examplesMenu()->actions().front();
  EXPECT_EQ(wind->text(), "&wind");
  wind->trigger();
  // The window starts with an empty document, so a filter shows that the example was read.
  EXPECT_GT(doc().filterCount(), 0);
  EXPECT_TRUE(m_dialogs->messages.empty());
}

TEST_F(DesktopHabits, DroppedDocumentsOpenAfterTheQuestionAboutUnsavedWork) {
  const QString first = writeDocument("first.crv");
  const QString older = writeDocument("older.txt");
  const QString sound = writeDocument("sound.wav");
  EXPECT_FALSE(dragAndDrop({sound}));
  // Two files at once are refused, although first.crv is accepted by itself just below.
  EXPECT_FALSE(dragAndDrop({first, older}));

  ASSERT_TRUE(dragAndDrop({first}));
  EXPECT_EQ(documentFile(), first);
  EXPECT_EQ(m_dialogs->askSaveCount, 0);

  // A changed document asks; Cancel keeps it.
  m_window->documents()->setModified(true);
  // One answer is used up by each question, so the first drop of second.crv is cancelled and the
  // second one goes through.
  m_dialogs->saveQuestions = {SaveAnswer::Cancel, SaveAnswer::Discard};
  const QString second = writeDocument("second.crv");
  // The drop is accepted even though the answer is "Cancel"; the file name and the modified mark
  // below tell that the document stayed.
  ASSERT_TRUE(dragAndDrop({second}));
  EXPECT_EQ(m_dialogs->askSaveCount, 1);
  EXPECT_EQ(documentFile(), first);
  EXPECT_TRUE(m_window->documents()->isModified());
  ASSERT_TRUE(dragAndDrop({second}));
  EXPECT_EQ(m_dialogs->askSaveCount, 2);
  EXPECT_EQ(documentFile(), second);
  EXPECT_FALSE(m_window->documents()->isModified());
}

TEST_F(DesktopHabits, OpenRecentListsTheLastTenFilesNewestFirst) {
  EXPECT_FALSE(m_window->recentMenu()->isEnabled());
  QStringList opened;
  for (int i = 0; i < 12; ++i) {
    // Prepending keeps this list newest first, the order expected of the menu. With room for ten,
    // doc11 to doc2 stay and doc1 and doc0 fall off the end.
    opened.prepend(writeDocument(QString("doc%1.crv").arg(i)));
    m_window->documents()->openFile(opened.front());
  }
  const QStringList expected = opened.mid(0, RecentFiles::MaxEntries);
  EXPECT_EQ(recentEntries(), expected);
  EXPECT_TRUE(m_window->recentMenu()->isEnabled());
  EXPECT_TRUE(m_window->recentMenu()->actions().front()->text().startsWith("&1 "));

  // Opening a listed file again moves it to the front; Save As adds its file.
  m_window->recentMenu()->actions()[4]->trigger();
  EXPECT_EQ(documentFile(), expected[4]);
  EXPECT_EQ(recentEntries().front(), expected[4]);
  m_dialogs->saveAnswers = {m_temp.filePath("saved.crv")};
  m_window->documents()->saveAsAction()->trigger();
  EXPECT_EQ(recentEntries().front(), m_temp.filePath("saved.crv"));
  // The list outlives the window.
  EXPECT_EQ(RecentFiles().paths(), recentEntries());
}

TEST_F(DesktopHabits, OpenRecentPrunesMissingFilesWithAMessage) {
  const QString kept = writeDocument("kept.crv");
  const QString gone = writeDocument("gone.crv");
  const QString later = writeDocument("later.crv");
  for (const QString& path : {kept, gone, later})
    m_window->documents()->openFile(path);
  // Moves kept.crv from the end to the front instead of listing it twice.
  m_window->documents()->openFile(kept);
  ASSERT_EQ(recentEntries(), QStringList({kept, later, gone}));

  // Chosen after it went: a message, the entry goes, the document stays.
  ASSERT_TRUE(QFile::remove(later));
  // Triggered without opening the menu again, because opening it would prune the missing entry
  // before it could be chosen.
  m_window->recentMenu()->actions()[1]->trigger();
  ASSERT_EQ(m_dialogs->messages.size(), 1u);
  EXPECT_TRUE(m_dialogs->messages[0].text.contains("later.crv"));
  EXPECT_EQ(documentFile(), kept);
  // Read from the settings and not through recentEntries(), which would prune by itself and hide
  // an entry that the message had failed to remove.
  EXPECT_EQ(RecentFiles().paths(), QStringList({kept, gone}));

  // Missing when the menu opens: pruned, and the status bar says so.
  ASSERT_TRUE(QFile::remove(gone));
  EXPECT_EQ(recentEntries(), QStringList({kept}));
  EXPECT_TRUE(m_window->statusBar()->currentMessage().contains("gone.crv"));
}

TEST_F(DesktopHabits, TheWindowLayoutIsRememberedForTheNextRun) {
  m_window->resize(1000, 760);
  auto* splitter = m_window->findChild<QSplitter*>("mainSplitter");
  ASSERT_NE(splitter, nullptr);
  const int total = splitter->sizes()[0] + splitter->sizes()[1];
  splitter->setSizes({total - 220, 220});
  // Read back because the splitter may adjust the sizes asked for to the limits of its panes. The
  // new window is held to what was really shown.
  const QList<int> sizes = splitter->sizes();
  m_window->close();
  // The old window is closed and destroyed before the next is made, as between two runs, so the
  // layout can only come from the settings.
  m_window.reset();

  makeWindow();
  m_window->restoreLayout();
  // A shown window takes its new size from the platform's answer.
  EXPECT_TRUE(QTest::qWaitFor([this] { return m_window->size() == QSize(1000, 760); }));
  EXPECT_EQ(m_window->findChild<QSplitter*>("mainSplitter")->sizes(), sizes);
}

// The plots' grade and scale readouts are a developer's aid: off in a first
// run, on with View → Axis details, and remembered.
TEST_F(DesktopHabits, AxisDetailsAreOffAtFirstAndRemembered) {
  QAction* details = menuItem("View", "Axis details");
  ASSERT_EQ(details, m_window->axisDetailsAction());
  EXPECT_TRUE(details->isCheckable());
  // Each pass sets the state, then checks that a new window comes up with it. The last pass also
  // leaves the readouts off for the tests that follow.
  for (bool shown : {false, true, false}) {
    SCOPED_TRACE(shown);
    details->setChecked(shown);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(plot(i).scaleReadouts(), shown) << i;
    makeWindow();
    // The action belongs to its window, so the pointer has to be fetched again once makeWindow has
    // replaced that window.
    details = m_window->axisDetailsAction();
    EXPECT_EQ(details->isChecked(), shown);
    EXPECT_EQ(plot(2).scaleReadouts(), shown);
  }
}

// The history dump is a diagnostic of the Help menu; the status bar says
// what each of its fields is.
TEST_F(DesktopHabits, DiagnosticsAndStatusFieldsExplainThemselves) {
  QMenu* diagnostics = m_window->diagnosticsMenu();
  ASSERT_NE(diagnostics, nullptr);
  EXPECT_EQ(menuItem("Help", "Diagnostics"), diagnostics->menuAction());
  EXPECT_EQ(diagnostics->actions(), QList<QAction*>{m_window->dumpHistoryAction()});
  EXPECT_EQ(m_window->dumpHistoryAction()->text(), "UNDO buffer &dump");
  // The command must not be in the bar's first menu as well.
  for (QAction* entry : m_window->menuBar()->actions().front()->menu()->actions())
    EXPECT_NE(entry, m_window->dumpHistoryAction());
  const std::pair<QLabel*, QString> fields[] = {
      {m_window->timeLabel(), "Playback position"},
      {m_window->diagnosticLabel(),
       "Audio blocks that reached the sound card late since Play (each may be heard as a click)"},
      {m_window->pointerLabel(), "Time and value under the pointer, or of the node being dragged"},
  };
  for (const auto& [field, tip] : fields)
    EXPECT_EQ(field->toolTip(), tip);
}

// Without a remembered layout the window takes most of the screen, centred.
TEST_F(DesktopHabits, AFirstRunFillsMostOfTheScreen) {
  // A test that ran earlier may have stored a geometry, which would be restored in place of the
  // default.
  QSettings().remove("window/geometry");
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  m_window->restoreLayout();
  // A screen area of 800 by 600, for example, gives 704 by 528; each side is then raised to the
  // window's minimum where that is larger.
  const QSize expected = (area.size() * 0.88).expandedTo(m_window->minimumSizeHint());
  EXPECT_TRUE(QTest::qWaitFor([&] { return m_window->size() == expected; }));
  // Centres are whole pixels, so rounding may move them by one on each axis.
  EXPECT_LE((m_window->geometry().center() - area.center()).manhattanLength(), 2);
}

TEST(DocumentSuffix, SaveAsAppendsCrvOnlyWithoutAnExtension) {
  // The dot in "my.designs" belongs to the folder, so that name still gets its suffix. An empty
  // name stays empty and does not become ".crv".
  const std::pair<QString, QString> cases[] = {
      {"/tmp/wind", "/tmp/wind.crv"},
      {"/tmp/wind.crv", "/tmp/wind.crv"},
      {"/tmp/wind.txt", "/tmp/wind.txt"},
      {"/tmp/my.designs/wind", "/tmp/my.designs/wind.crv"},
      {"", ""},
  };
  for (const auto& [given, saved] : cases)
    EXPECT_EQ(withDocumentSuffix(given), saved) << given.toStdString();
  EXPECT_EQ(QString(CurveFileFilter),
            "Quellora documents (*.crv);;Older text documents (*.txt);;All files (*)");
}

TEST(ApplicationIdentity, TheDesktopEntryAndTheIconAreTheProgramsOwn) {
  EXPECT_EQ(QGuiApplication::desktopFileName(), QUELLORA_APP_ID);
  EXPECT_EQ(QCoreApplication::applicationVersion(), QUELLORA_VERSION);
  const QIcon icon = QApplication::windowIcon();
  ASSERT_FALSE(icon.isNull());
  for (const int size : {16, 32, 48, 256}) {
    SCOPED_TRACE(size);
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
    // A drawing, not an empty square.
    const QImage picture = icon.pixmap(size, size).toImage();
    int opaque = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        opaque += qAlpha(picture.pixel(x, y)) > 128;
    // At size 16 more than 32 of the 256 pixels have to be more than half opaque, so a blank or
    // nearly blank picture fails.
    EXPECT_GT(opaque, size * size / 8);
  }
}

TEST(ToolIcons, DrawnPicturesComeSharpForHighDensityScreens) {
  const QPixmap sharp = drawnToolIcon(ToolIconKind::Play, 2.0);
  EXPECT_EQ(sharp.size(), QSize(32, 32));
  EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
  // The same drawing as at one pixel per pixel, in finer pixels.
  const QImage fine =
      sharp.toImage().scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QImage plain = drawnToolIcon(ToolIconKind::Play).toImage();
  int painted = 0, both = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // The limits differ because smooth scaling softens edges: a pixel solid in the plain picture
      // may come back paler in the scaled one. Nine tenths have to match, so 90 of 100 painted
      // pixels are enough.
      const bool inPlain = qAlpha(plain.pixel(x, y)) > 200;
      painted += inPlain;
      both += inPlain && qAlpha(fine.pixel(x, y)) > 100;
    }
  EXPECT_GT(painted, 0);
  EXPECT_GE(both, painted * 9 / 10);
  const QPixmap sized = filterTypeIcon(FilterType::BandPass, 2.0);
  EXPECT_EQ(sized.size(), QSize(2 * TypeIconWidth, 2 * TypeIconHeight));
}

} // namespace quellora
