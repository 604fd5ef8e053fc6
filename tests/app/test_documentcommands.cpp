// New, Open, Save and Export Audio from the window, the question before a
// changed document is lost, and the example documents.

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProgressBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <cmath>
#include <fstream>

#include "AppFixture.h"
#include "app/AudioExport.h"
#include "doc/DocumentFile.h"
#include "doc/RenderFile.h"
#include "synth/Noise.h"

namespace quellora {

namespace {

// Runs the document commands as a user would and checks three things together: the file on disk,
// the document in memory and what the window shows of it. Dialog answers are queued in m_dialogs
// before the action that asks, and its counters tell how often the user was asked. The modified
// mark follows the position in the undo history, so tests edit, undo or call setModified(false) to
// reach the state they need. Exports run beside the event loop, and their results are read only
// after a wait for their end. The shipped examples come from the source tree, at the path given
// here.
QString exampleDir() {
  return QString(QUELLORA_TEST_DATA) + "/../../examples";
}

void writeText(const QString& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the file is complete for the
  // command that opens it next. Binary mode keeps the line ends as given.
  std::ofstream(path.toStdString(), std::ios::binary) << text;
}

// The tests count on its contents: two filters, one node on the amplitude curve, one node on the
// first curve of "Low" and no curves given for "Bell".
const std::string TwoFilters = R"(<?xml version="1.0" encoding="utf-8"?>
<noise version="0.1">
  <amplitude>
    <curve name="default" color="0x000000">
      <value x="0" y="-3" x_in="0" y_in="0" x_out="0" y_out="0" smooth="False"/>
    </curve>
  </amplitude>
  <filter type="1" name="Low" color="0x00FF00">
    <curve name="Low - freq" color="0x00FF00" param="0">
      <value x="0" y="800" x_in="0" y_in="0" x_out="0" y_out="0" smooth="False"/>
    </curve>
  </filter>
  <filter type="5" name="Bell" color="0xFF0000"/>
</noise>
)";

class Documents : public AppWindow {
protected:
  QString pathOf(const QString& name) const { return m_temp.filePath(name); }
  // Takes out the placeholder that Qt replaces with the modified mark. It would also take those
  // characters out of a file name, so such a name has to be checked on the window handle.
  QString caption() const { return m_window->windowTitle().replace("[*]", ""); }
  // Exports run in the background; false when one is still running after
  // a minute.
  bool waitForExport() {
    // Waits by running the event loop, so the window can handle the end of the export meanwhile. A
    // blocking wait would hold that up.
    return QTest::qWaitFor([this] { return !m_window->documents()->isExporting(); }, 60000);
  }
  // For exports expected to end by themselves. Their outcome is left for the caller to check,
  // since a failed export ends the wait as well.
  void exportAudio(const ExportRequest& request) {
    m_dialogs->exportAnswers = {request};
    m_window->documents()->exportAction()->trigger();
    EXPECT_TRUE(waitForExport());
  }
  QStringList filesInTemp() const {
    // Hidden files are listed too, so a partial file left under a name with a leading dot would be
    // noticed.
    return QDir(m_temp.path()).entryList(QDir::Files | QDir::Hidden);
  }
  QTemporaryDir m_temp;
};

} // namespace

TEST_F(Documents, OpenBindsTheFirstFilterAndNamesTheWindow) {
  writeText(pathOf("two.crv"), TwoFilters);
  m_dialogs->openAnswers = {pathOf("two.crv")};
  m_window->documents()->openAction()->trigger();
  EXPECT_EQ(caption(), "two - Quellora");
  EXPECT_FALSE(m_window->isWindowModified());
  ASSERT_EQ(list().count(), 2);
  EXPECT_EQ(list().item(1)->text(), "Bell");
  EXPECT_FALSE(list().isChecked(0));
  EXPECT_EQ(m_window->filterPanel()->selectedFilter(), 0);
  // Compares addresses: the plot has to edit the document's own curve, not a copy. The first
  // filter has a use for plot 2 but none for plot 3, which stays disabled.
  EXPECT_EQ(plot(1).curve, &doc().filter(0).curve(0));
  EXPECT_TRUE(plot(2).isEnabled());
  EXPECT_FALSE(plot(3).isEnabled());
  EXPECT_EQ(doc().ampCurve().count(), 1);
}

// The nodes of an opened document are new nodes: no selection of the curves
// they replace shows on them, though the amplitude curve stays the same
// object and a new filter's curve may take the place of an old one.
TEST_F(Documents, AnOpenedDocumentShowsNothingSelected) {
  writeText(pathOf("two.crv"), TwoFilters);
  m_window->documents()->openFile(pathOf("two.crv"));
  // Selects the only node in both plots first, so there is a selection that could wrongly show up
  // after the second opening.
  for (const int i : {0, 1}) {
    plot(i).setFocus();
    QTest::keyClick(&plot(i), Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(selectionOf(i, *plot(i).curve).count(), 1) << i;
  }
  // New first, so that the filters read next can take the freed places.
  m_window->documents()->newAction()->trigger();
  m_window->documents()->openFile(pathOf("two.crv"));
  for (const int i : {0, 1}) {
    ASSERT_NE(plot(i).curve, nullptr) << i;
    ASSERT_EQ(plot(i).curve->count(), 1) << i;
    // Either form of "nothing selected" will do: no selection object for the curve, or an empty
    // one.
    const CurveSelection* shown = plot(i).editView().selection;
    EXPECT_TRUE(shown == nullptr || shown->count() == 0) << i;
  }
}

TEST_F(Documents, TheCaptionShowsTheFileNameAsItIs) {
  writeText(pathOf("odd[*].crv"), TwoFilters);
  m_window->documents()->openFile(pathOf("odd[*].crv"));
  ASSERT_NE(m_window->windowHandle(), nullptr);
  // The native window has the title after Qt has dealt with the placeholder, so the "[*]" seen
  // here is that of the file name.
  EXPECT_EQ(m_window->windowHandle()->title(), "odd[*] - Quellora");
  // Adding a filter modifies the document. The mark now follows the name, whose own "[*]" stays as
  // it is.
  m_window->filterPanel()->addFilterAction()->trigger();
  EXPECT_EQ(m_window->windowHandle()->title(), "odd[*]* - Quellora");
}

TEST_F(Documents, AFailedOpenKeepsEverything) {
  writeText(pathOf("two.crv"), TwoFilters);
  writeText(pathOf("broken.crv"), "<?xml version=\"1.0\"?>\n<noise version=\"0.1\"><filter type=");
  writeText(pathOf("other.crv"), "<?xml version=\"1.0\"?>\n<Noise version=\"0.1\"/>\n");
  m_window->documents()->openFile(pathOf("two.crv"));
  // Gives the document a change and an undo step, both of which have to survive each failed open.
  insertAt(1);
  ASSERT_EQ(doc().filter(0).curve(0).count(), 2);
  const QString title = m_window->windowTitle();
  Curve* bound = plot(1).curve;

  // Three ways to fail: XML that breaks off, a file that does not exist, and sound XML whose root
  // is "Noise" where "noise" is needed, since XML names are case-sensitive.
  struct {
    QString path;
    QString caption;
  } const cases[] = {{pathOf("broken.crv"), "Quellora"},
                     {pathOf("missing.crv"), "Quellora"},
                     {pathOf("other.crv"), "Error"}};
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.path.toStdString());
    m_dialogs->messages.clear();
    // The document is modified, so each open asks first. "Discard" only lets the open go on: the
    // change may be given up only once the new document has been read, and here it never is.
    m_dialogs->saveQuestions = {SaveAnswer::Discard};
    m_dialogs->openAnswers = {testCase.path};
    m_window->documents()->openAction()->trigger();
    ASSERT_EQ(m_dialogs->messages.size(), 1u);
    EXPECT_EQ(m_dialogs->messages[0].caption, testCase.caption);
    EXPECT_EQ(m_window->windowTitle(), title);
    EXPECT_TRUE(m_window->isWindowModified());
    EXPECT_EQ(doc().filterCount(), 2);
    EXPECT_EQ(plot(1).curve, bound);
    EXPECT_EQ(toolButton(m_window->undoAction())->toolTip(), "Undo [1]");
  }
  // Refers to the last case of the table, other.crv, because the messages are cleared at the start
  // of each round. A case added after it would break this line.
  EXPECT_EQ(m_dialogs->messages[0].text, "Wrong format!");
  // The other errors name the file and the reason.
  m_dialogs->messages.clear();
  m_window->documents()->openFile(pathOf("missing.crv"));
  ASSERT_EQ(m_dialogs->messages.size(), 1u);
  EXPECT_EQ(m_dialogs->messages[0].text, pathOf("missing.crv") + ": No such file or directory");
  // Shows that the history still works and is not just displayed: the inserted node goes, and the
  // curve is back from two nodes to one.
  m_window->undoAction()->trigger();
  EXPECT_EQ(doc().filter(0).curve(0).count(), 1);
}

TEST_F(Documents, ChangedDocumentAsksBeforeNew) {
  insertAt(0);
  EXPECT_TRUE(m_window->isWindowModified());
  EXPECT_TRUE(m_window->windowTitle().contains("[*]"));

  m_dialogs->saveQuestions = {SaveAnswer::Cancel};
  m_window->documents()->newAction()->trigger();
  EXPECT_EQ(m_dialogs->askSaveCount, 1);
  EXPECT_EQ(doc().ampCurve().count(), 1);
  EXPECT_TRUE(m_window->isWindowModified());

  // The document has no file yet, so "Save" leads on to the file dialog, which needs its own
  // answer. Only after the file is written is the document emptied.
  m_dialogs->saveQuestions = {SaveAnswer::Save};
  m_dialogs->saveAnswers = {pathOf("kept.crv")};
  m_window->documents()->newAction()->trigger();
  EXPECT_TRUE(QFileInfo::exists(pathOf("kept.crv")));
  EXPECT_EQ(doc().ampCurve().count(), 0);
  EXPECT_FALSE(m_window->isWindowModified());
  // New keeps the name.
  EXPECT_EQ(caption(), "kept - Quellora");

  // An unchanged document is replaced without a question.
  m_window->documents()->newAction()->trigger();
  // Still two, one from the "Cancel" round and one from the "Save" round.
  EXPECT_EQ(m_dialogs->askSaveCount, 2);
}

TEST_F(Documents, SaveWritesToTheKnownFileWithoutADialog) {
  insertAt(0);
  // No file yet: Save asks for one, like Save As.
  m_dialogs->saveAnswers = {pathOf("first.crv")};
  m_window->documents()->saveAction()->trigger();
  EXPECT_EQ(caption(), "first - Quellora");
  EXPECT_FALSE(m_window->isWindowModified());

  insertAt(0, 0.8);
  QTest::keyClick(m_window.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(m_dialogs->saveAnswers.empty());
  EXPECT_FALSE(m_window->isWindowModified());
  // A second document reads the file back, so the two nodes are known to be on disk and not only
  // in the window's document.
  Document read;
  read.open(pathOf("first.crv").toStdString());
  EXPECT_EQ(read.ampCurve().count(), 2);

  // File "Save As" runs the tool bar's save.
  m_dialogs->saveAnswers = {pathOf("second.crv")};
  m_window->documents()->saveAsAction()->trigger();
  EXPECT_TRUE(QFileInfo::exists(pathOf("second.crv")));
  EXPECT_EQ(caption(), "second - Quellora");
}

TEST_F(Documents, AFailedSaveSaysSoAndKeepsTheChange) {
  insertAt(0);
  m_dialogs->saveAnswers = {pathOf("no/such/folder/x.crv")};
  m_window->documents()->saveAsAction()->trigger();
  ASSERT_EQ(m_dialogs->messages.size(), 1u);
  // Only the path and the separator are fixed here; the reason after them is left open.
  EXPECT_TRUE(m_dialogs->messages[0].text.startsWith(pathOf("no/such/folder/x.crv") + ": "))
      << m_dialogs->messages[0].text.toStdString();
  EXPECT_TRUE(m_window->isWindowModified());
  // The name must not change to that of a file that was never written.
  EXPECT_EQ(caption(), "default - Quellora");
}

TEST_F(Documents, ClosingAChangedDocumentAsks) {
  insertAt(0);
  // One answer for each close: the first keeps the window open, the second lets it go, which makes
  // two questions in all.
  m_dialogs->saveQuestions = {SaveAnswer::Cancel, SaveAnswer::Discard};
  EXPECT_FALSE(m_window->close());
  EXPECT_TRUE(m_window->isVisible());
  EXPECT_TRUE(m_window->close());
  EXPECT_EQ(m_dialogs->askSaveCount, 2);
}

TEST_F(Documents, ClosingStopsPlayback) {
  addFilter(FilterType::LowPass);
  m_window->playback()->playAction()->trigger();
  ASSERT_TRUE(m_window->playback()->engine().playing());
  // Adding the filter modified the document, and the question about it would get in the way of the
  // close.
  m_window->documents()->setModified(false);
  EXPECT_TRUE(m_window->close());
  EXPECT_FALSE(m_window->playback()->engine().playing());
}

TEST_F(Documents, NewEmptiesTheListAndThePlots) {
  addFilter(FilterType::Peak);
  // Checks the filter's box as well as adding it, so that the plots have more to let go of than
  // the bound curve alone.
  clickCheckBox(0);
  m_window->documents()->setModified(false);
  m_window->documents()->newAction()->trigger();
  EXPECT_EQ(list().count(), 0);
  EXPECT_EQ(m_window->filterPanel()->selectedFilter(), -1);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(plot(k).curve, nullptr);
    EXPECT_TRUE(plot(k).backCurves.empty());
  }
  // Plot 0 is the exception: it stays on the amplitude curve, which belongs to the document and
  // not to a filter.
  EXPECT_EQ(plot(0).curve, &doc().ampCurve());
}

TEST_F(Documents, NewAndOpenShowThatNothingCanBeUndone) {
  writeText(pathOf("two.crv"), TwoFilters);
  // Looks at the tool button and at the menu entry, as either could be left showing the old
  // history.
  const auto expectEmptyHistoryShown = [this] {
    EXPECT_FALSE(toolButton(m_window->undoAction())->isEnabled());
    EXPECT_FALSE(menuItem("Edit", "Undo")->isEnabled());
    EXPECT_EQ(toolButton(m_window->undoAction())->toolTip(), "Undo");
    EXPECT_FALSE(toolButton(m_window->redoAction())->isEnabled());
    EXPECT_FALSE(menuItem("Edit", "Redo")->isEnabled());
    EXPECT_EQ(toolButton(m_window->redoAction())->toolTip(), "Redo");
    // Running the commands anyway changes nothing.
    const std::string before = documentXMLText(doc());
    // Calls the window directly, because a disabled action would not run its command and the check
    // would prove nothing.
    m_window->undo();
    m_window->redo();
    EXPECT_EQ(documentXMLText(doc()), before);
  };
  // Two inserts and one undo leave a step on either side, so both undo and redo have something to
  // lose. The document is then marked unmodified, which lets New and Open go ahead without a
  // question.
  const auto makeHistory = [this] {
    insertAt(0, 0.3);
    insertAt(0, 0.6);
    m_window->undoAction()->trigger();
    ASSERT_TRUE(toolButton(m_window->undoAction())->isEnabled());
    ASSERT_TRUE(toolButton(m_window->redoAction())->isEnabled());
    m_window->documents()->setModified(false);
  };

  makeHistory();
  m_window->documents()->newAction()->trigger();
  expectEmptyHistoryShown();

  makeHistory();
  m_window->documents()->openFile(pathOf("two.crv"));
  expectEmptyHistoryShown();
}

TEST_F(Documents, ExportAudioWritesTheChosenRange) {
  addFilter(FilterType::LowPass);
  // Starts at 0.5 s and lasts 1.0 s. The size below shows that the last number is a length: an end
  // at 1.0 s would give only 22050 frames.
  exportAudio(ExportRequest{pathOf("out.wav"), 0.5, 1.0});
  EXPECT_TRUE(m_dialogs->messages.empty());
  // A 44-byte header and 44100 frames of four bytes.
  EXPECT_EQ(QFileInfo(pathOf("out.wav")).size(), 44 + 44100 * 4);
}

TEST_F(Documents, ExportAsksBeforeReplacingAFileAndReportsWhenDone) {
  addFilter(FilterType::LowPass);
  writeText(pathOf("out.wav"), "old");
  const ExportRequest request{pathOf("out.wav"), 0.0, 0.5};

  m_dialogs->exportAnswers = {request};
  m_dialogs->overwriteAnswers = {false};
  m_window->documents()->exportAction()->trigger();
  EXPECT_EQ(m_dialogs->overwriteQuestions, 1);
  // The old content proves that a refusal leaves the file untouched, and not emptied or written
  // again.
  EXPECT_EQ(readWholeFile(pathOf("out.wav").toStdString()), "old");
  EXPECT_TRUE(m_window->statusBar()->currentMessage().isEmpty());

  m_dialogs->exportAnswers = {request};
  m_dialogs->overwriteAnswers = {true};
  m_window->documents()->exportAction()->trigger();
  ASSERT_TRUE(waitForExport());
  // Half a second at 44100 Hz is 22050 frames, so 44 + 88200 = 88244 bytes.
  EXPECT_EQ(QFileInfo(pathOf("out.wav")).size(), 44 + 22050 * 4);
  EXPECT_TRUE(m_dialogs->messages.empty());
  EXPECT_EQ(m_window->statusBar()->currentMessage(), "Exported out.wav: 0.500 s at 44100 Hz");

  // A new file is written without a question.
  exportAudio(ExportRequest{pathOf("new.wav"), 0.0, 0.5});
  // Two questions came from the two exports onto out.wav, so the new file added none.
  EXPECT_EQ(m_dialogs->overwriteQuestions, 2);
  EXPECT_TRUE(QFileInfo::exists(pathOf("new.wav")));
}

// An export whose design does not fit says so in the status bar, with the
// counts and the peak the render reports and what would keep it: the plain
// 16-bit render's limit, and float's samples beyond full scale.
TEST_F(Documents, AnExportThatClipsSaysSo) {
  struct Case {
    const char* name;
    double ampDb;
    SampleBits bits;
    const char* says;
  };
  const Case cases[] = {
      {"held.wav", 2.0, SampleBits::Bits16,
       "the design peaks at -2.0 dBFS; export at 24-bit or 32-bit float, or with a level, or "
       "lower the amplitude"},
      {"kept.wav", 6.0, SampleBits::Float32,
       ", peak +6.0 dBFS; a float file keeps them, but players may clip them; a level or a lower "
       "amplitude avoids it"},
  };
  addFilter(FilterType::None);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A single node holds the amplitude at one level for the whole export, which makes the peak
    // known in advance.
    CurveNode node;
    node.y = c.ampDb;
    doc().ampCurve().clear();
    doc().ampCurve().addNode(node);
    ExportRequest request{pathOf(c.name), 0.0, 0.5};
    request.settings.bits = c.bits;
    exportAudio(request);
    EXPECT_TRUE(m_dialogs->messages.empty());
    // Renders the same document with the same settings once more, to get the report that the
    // window's export does not hand out. The expected counts then come from the renderer and are
    // not written into the test.
    std::optional<RenderReport> report =
        renderAudioFile(doc(), pathOf("again.wav").toStdString(), request.settings);
    // Both are dereferenced below, so the test has to stop if either is missing.
    ASSERT_TRUE(report && report->clips);
    // The status text names the file, and this second render went to again.wav.
    report->path = request.path.toStdString();
    const QString status = m_window->statusBar()->currentMessage();
    EXPECT_EQ(status, exportReport({*report}, request.settings));
    EXPECT_TRUE(status.startsWith(QString("Exported %1: 0.500 s at 44100 Hz; %2 samples ")
                                      .arg(c.name)
                                      .arg(report->clips->total())))
        << status.toStdString();
    EXPECT_TRUE(status.endsWith(c.says)) << status.toStdString();
  }
}

TEST_F(Documents, SaveAsSuggestsTheDocumentsOwnNameAndFolder) {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // No answer is queued, so nothing is saved. The call is made for the start path that the dialog
  // is given.
  m_window->documents()->saveAsAction()->trigger();
  EXPECT_EQ(m_dialogs->lastSaveStart, documents + "/default.crv");

  m_dialogs->saveAnswers = {pathOf("first.crv")};
  m_window->documents()->saveAsAction()->trigger();
  // The second Save As has no answer left and only shows that the saved file is now the one
  // proposed.
  m_window->documents()->saveAsAction()->trigger();
  EXPECT_EQ(m_dialogs->lastSaveStart, pathOf("first.crv"));

  // After New the caption keeps the name, but the emptied document is not
  // that file.
  m_window->documents()->newAction()->trigger();
  EXPECT_EQ(caption(), "first - Quellora");
  m_window->documents()->saveAsAction()->trigger();
  EXPECT_EQ(m_dialogs->lastSaveStart, documents + "/default.crv");
}

TEST_F(Documents, AShippedExampleOpensAsAnUntitledCopy) {
  ASSERT_TRUE(QDir(m_temp.path()).mkdir("examples"));
  const QString example = pathOf("examples/wind.crv");
  ASSERT_TRUE(QFile::copy(exampleDir() + "/wind.crv", example));
  // The bytes before any command has run, for comparison after each save.
  const std::string shipped = readWholeFile(example.toStdString());
  // Being in such a folder is what makes a document an example. Without this line the copy would
  // be saved in place like any other file.
  m_window->documents()->setExampleFolders({pathOf("examples")});

  m_window->documents()->openFile(example);
  EXPECT_EQ(caption(), "wind - Quellora");
  insertAt(0, 0.7);
  // Save asks where, starting in the user's documents folder.
  m_window->documents()->saveAction()->trigger();
  EXPECT_EQ(m_dialogs->lastSaveStart,
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/wind.crv");
  EXPECT_EQ(readWholeFile(example.toStdString()), shipped);
  m_dialogs->saveAnswers = {pathOf("mine.crv")};
  m_window->documents()->saveAction()->trigger();
  EXPECT_EQ(readWholeFile(example.toStdString()), shipped);
  EXPECT_EQ(caption(), "mine - Quellora");
  EXPECT_FALSE(m_window->isWindowModified());

  // Any other document is saved to its own file.
  insertAt(0, 0.8);
  // The copy now has a file of its own, mine.crv, so Save needs no dialog although the document
  // began as an example.
  m_window->documents()->saveAction()->trigger();
  EXPECT_TRUE(m_dialogs->saveAnswers.empty());
  EXPECT_FALSE(m_window->isWindowModified());
}

TEST_F(Documents, ExportLeavesTheNoiseSequenceOfTheNextPlayback) {
  addFilter(FilterType::LowPass);
  const std::uint32_t before = m_window->playback()->playbackNoise();
  exportAudio(ExportRequest{pathOf("out.wav"), 0.0, 0.5});
  EXPECT_TRUE(QFileInfo::exists(pathOf("out.wav")));
  // An export has to leave the state of the playback noise as it found it, or exporting would
  // change what the next Play sounds like.
  EXPECT_EQ(m_window->playback()->playbackNoise(), before);
}

TEST_F(Documents, OpeningDuringAPlaybackWithoutFiltersStopsIt) {
  writeText(pathOf("two.crv"), TwoFilters);
  // The document has no filters yet, and the engine still counts as playing, so Open has something
  // to stop.
  m_window->playback()->playAction()->trigger();
  ASSERT_TRUE(m_window->playback()->engine().playing());
  m_dialogs->openAnswers = {pathOf("two.crv")};
  m_window->documents()->openAction()->trigger();
  EXPECT_FALSE(m_window->playback()->engine().playing());
  EXPECT_FALSE(toolButton(m_window->playback()->playAction())->isChecked());
  EXPECT_EQ(doc().filterCount(), 2);
}

TEST_F(Documents, AFailedOrCancelledExportLeavesNoFile) {
  // Without filters there is nothing to play: the export says so.
  exportAudio(ExportRequest{pathOf("none.wav"), 0.0, 1.0});
  EXPECT_EQ(m_dialogs->messages.size(), 1u);
  EXPECT_FALSE(QFileInfo::exists(pathOf("none.wav")));

  addFilter(FilterType::LowPass);
  // An hour of sound, so that the export is still running when it is checked and then cancelled.
  m_dialogs->exportAnswers = {ExportRequest{pathOf("long.flac"), 0.0, 3600.0}};
  m_window->documents()->exportAction()->trigger();
  ASSERT_TRUE(m_window->documents()->isExporting());
  // Kept in a variable to check the same widget before and after the cancel.
  QWidget* status = m_window->documents()->exportStatus();
  EXPECT_TRUE(status->isVisible());
  EXPECT_TRUE(m_window->statusBar()->isAncestorOf(status));
  // One export at a time.
  EXPECT_FALSE(m_window->documents()->exportAction()->isEnabled());
  // The bar moves while the worker renders.
  EXPECT_TRUE(QTest::qWaitFor(
      [this] { return m_window->documents()->exportProgress()->value() > 0; }, 60000));
  QTest::mouseClick(m_window->documents()->exportCancelButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForExport());
  // Still the one message from the export without filters: a cancel is told in the status bar and
  // not in a message.
  EXPECT_EQ(m_dialogs->messages.size(), 1u);
  EXPECT_FALSE(status->isVisible());
  EXPECT_TRUE(m_window->documents()->exportAction()->isEnabled());
  EXPECT_EQ(m_window->statusBar()->currentMessage(), "Export of long.flac cancelled");
  // The folder has to be empty, so neither the unfinished file nor a temporary one beside it may
  // stay.
  EXPECT_EQ(filesInTemp(), QStringList());
}

TEST_F(Documents, ClosingTheWindowDuringAnExportStopsItAndLeavesNoFile) {
  addFilter(FilterType::LowPass);
  m_window->playback()->playAction()->trigger();
  m_dialogs->exportAnswers = {ExportRequest{pathOf("long.flac"), 0.0, 3600.0}};
  m_window->documents()->exportAction()->trigger();
  ASSERT_TRUE(m_window->documents()->isExporting());
  // Keeps the question about unsaved work out of the close, which is here to stop a playback and
  // an export at once.
  m_window->documents()->setModified(false);
  EXPECT_TRUE(m_window->close());
  EXPECT_FALSE(m_window->documents()->isExporting());
  // The window is destroyed before the folder is looked at, so anything it still cleans up in its
  // destructor has been done.
  m_window.reset();
  EXPECT_EQ(filesInTemp(), QStringList());
}

TEST_F(Documents, ExamplesOpenAndSoundLikeSomething) {
  const QStringList examples = QDir(exampleDir()).entryList({"*.crv"}, QDir::Files);
  ASSERT_GE(examples.size(), 3);
  for (const QString& name : examples) {
    SCOPED_TRACE(name.toStdString());
    const QString path = exampleDir() + "/" + name;
    m_dialogs->messages.clear();
    m_window->documents()->openFile(path);
    EXPECT_TRUE(m_dialogs->messages.empty());
    EXPECT_EQ(caption(), QFileInfo(name).completeBaseName() + " - Quellora");
    ASSERT_GT(doc().filterCount(), 0);
    EXPECT_GT(doc().ampCurve().count(), 0);
    // Exactly as the program saves it, so a save changes nothing.
    EXPECT_EQ(readWholeFile(path.toStdString()), documentXMLText(doc()));

    // A loop of some seconds, neither silent nor clipped anywhere.
    const std::optional<TimeSpan> span = documentTimeSpan(doc());
    ASSERT_TRUE(span);
    EXPECT_GE(span->last - span->first, 8.0);
    EXPECT_LE(span->last - span->first, 12.0);
    DocumentRenderer renderer(doc(), 0.0);
    // Two samples for each frame, one per channel.
    std::vector<std::int16_t> buffer(RenderBufferFrames * 2);
    double sum = 0;
    long clipped = 0, count = 0;
    // Counts from 0, where the renderer starts, and not from the first node. The + 1 covers the
    // part of a buffer that the cast cuts off: 10 s at 44100 frames a second in buffers of 1000
    // frames would give 441 + 1 = 442.
    const int buffers = static_cast<int>(span->last * RenderSampleRate / RenderBufferFrames) + 1;
    for (int b = 0; b < buffers; ++b) {
      renderer.nextBuffer(buffer.data());
      for (std::int16_t s : buffer) {
        // Added up in double, as the squares of a few loud samples would already overflow an int.
        sum += double(s) * s;
        clipped += std::abs(s) >= 16380;
        ++count;
      }
    }
    // The count cannot be zero, because at least one buffer is rendered. The two limits below
    // catch an example that is close to silent or far too loud.
    const double rms = std::sqrt(sum / count);
    EXPECT_GT(rms, 300.0);
    EXPECT_LT(rms, 9000.0);
    EXPECT_EQ(clipped, 0);
  }
}

TEST_F(Documents, TheModifiedMarkFollowsTheHistoryPositionOfTheLastSave) {
  writeText(pathOf("two.crv"), TwoFilters);
  m_window->documents()->openFile(pathOf("two.crv"));
  const auto modified = [this] { return m_window->isWindowModified(); };
  EXPECT_FALSE(modified());
  insertAt(0, 0.3);
  EXPECT_TRUE(modified());
  m_window->undoAction()->trigger();
  EXPECT_FALSE(modified()); // back where it was opened
  m_window->redoAction()->trigger();
  EXPECT_TRUE(modified());

  m_dialogs->saveAnswers = {pathOf("saved.crv")};
  m_window->documents()->saveAsAction()->trigger();
  EXPECT_FALSE(modified());
  // The saved position is now one step ahead, so an undo makes the document modified even though
  // it returns to the state that was once opened.
  m_window->undoAction()->trigger();
  EXPECT_TRUE(modified()); // the opened state is not the saved one
  m_window->redoAction()->trigger();
  EXPECT_FALSE(modified());
  // A filter command counts like a curve edit.
  addFilter();
  EXPECT_TRUE(modified());
  m_window->undoAction()->trigger();
  EXPECT_FALSE(modified());

  // Cutting off the steps that led to the saved state leaves it out of reach.
  m_window->undoAction()->trigger();
  insertAt(0, 0.7);
  m_window->undoAction()->trigger();
  EXPECT_TRUE(modified());
  m_dialogs->saveQuestions = {SaveAnswer::Discard};
  m_window->documents()->newAction()->trigger();
  EXPECT_EQ(m_dialogs->askSaveCount, 1);
  EXPECT_FALSE(modified());
  // The emptied document is replaced without a question.
  m_window->documents()->newAction()->trigger();
  EXPECT_EQ(m_dialogs->askSaveCount, 1);
}

TEST_F(Documents, AnEmptyPasteAndAPanFromANodeLeaveTheDocumentUnmodified) {
  insertAt(0, 0.5, 0.5);
  m_window->documents()->setModified(false);
  const std::string before = documentXMLText(doc());
  // Taken after the insert, so a paste or a pan that records a step shows up as a larger count
  // even if the document's text stays the same.
  const int steps = doc().undoManager().undoCount();

  // The clipboard holds no curve data: nothing is pasted.
  QGuiApplication::clipboard()->setText("no curve here");
  plot(0).setFocus();
  // Puts the pointer inside the plot first, so the paste cannot fail merely for want of a
  // position.
  QTest::mouseMove(&plot(0), areaPoint(0, 0.3, 0.3));
  QTest::keyClick(&plot(0), Qt::Key_V, Qt::ControlModifier);
  EXPECT_FALSE(m_window->isWindowModified());

  // A right-button pan that starts on the node moves the view, not the node.
  const CurveNode& node = doc().ampCurve().nodes(0);
  // The axes count pixels from the edge of the plot area, so its left and top are added to get a
  // point in the widget.
  const QPoint on(plot(0).plotRect.left + plot(0).timeAxis().valueToX(node.x),
                  plot(0).plotRect.top + plot(0).valueAxis().valueToY(node.y));
  // Pressed right on the node, where a drag of the node would be the likeliest mistake.
  QTest::mousePress(&plot(0), Qt::RightButton, {}, on);
  for (int step = 1; step <= 5; ++step)
    QTest::mouseMove(&plot(0), on + QPoint(12 * step, 5 * step));
  QTest::mouseRelease(&plot(0), Qt::RightButton, {}, on + QPoint(60, 25));
  // Proves that the view did move; without a pan, the unchanged document below would mean nothing.
  EXPECT_NE(plot(0).timeAxis().pos(), 0.0);
  EXPECT_FALSE(m_window->isWindowModified());
  EXPECT_EQ(documentXMLText(doc()), before);
  EXPECT_EQ(doc().undoManager().undoCount(), steps);
}

TEST_F(Documents, UndoRightAfterAFirstNudgeUndoesIt) {
  insertAt(0, 0.5, 0.5);
  m_window->documents()->setModified(false);
  // Leaves the nudge as the only thing to undo, so the counts in the tool tips can be exactly one.
  doc().undoManager().clear(); // a fresh history with a node to nudge
  const CurveNode before = doc().ampCurve().nodes(0);
  plot(0).setFocus();
  QTest::keyClick(&plot(0), Qt::Key_Up);
  // The nudge is still held open as a pending step, so the window has to count it as undoable
  // before it is recorded.
  ASSERT_TRUE(plot(0).editStepPending());
  ASSERT_NE(doc().ampCurve().nodes(0).y, before.y);
  EXPECT_TRUE(m_window->undoAction()->isEnabled());
  EXPECT_EQ(toolButton(m_window->undoAction())->toolTip(), "Undo [1]");

  // Sent to the plot while the step is still pending: the step has to be finished first and then
  // undone, or the undo would find an empty history.
  QTest::keyClick(&plot(0), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(plot(0).editStepPending());
  EXPECT_EQ(doc().ampCurve().nodes(0).y, before.y);
  EXPECT_FALSE(m_window->undoAction()->isEnabled());
  EXPECT_EQ(toolButton(m_window->redoAction())->toolTip(), "Redo [1]");
  // Redo brings the nudge back, so it was recorded as a real step and not just thrown away.
  m_window->redoAction()->trigger();
  EXPECT_NE(doc().ampCurve().nodes(0).y, before.y);
}

} // namespace quellora
