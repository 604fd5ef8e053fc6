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

QString ExampleDir() {
  return QString(QUELLORA_TEST_DATA) + "/../../examples";
}

void WriteText(const QString& Path, const std::string& Text) {
  std::ofstream(Path.toStdString(), std::ios::binary) << Text;
}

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
  QString PathOf(const QString& Name) const { return Temp.filePath(Name); }
  QString Caption() const { return Window->windowTitle().replace("[*]", ""); }
  // Exports run in the background; false when one is still running after
  // a minute.
  bool WaitForExport() {
    return QTest::qWaitFor([this] { return !Window->documents()->isExporting(); }, 60000);
  }
  void Export(const ExportRequest& Request) {
    Dialogs->ExportAnswers = {Request};
    Window->documents()->exportAction()->trigger();
    EXPECT_TRUE(WaitForExport());
  }
  QStringList FilesInTemp() const {
    return QDir(Temp.path()).entryList(QDir::Files | QDir::Hidden);
  }
  QTemporaryDir Temp;
};

} // namespace

TEST_F(Documents, OpenBindsTheFirstFilterAndNamesTheWindow) {
  WriteText(PathOf("two.crv"), TwoFilters);
  Dialogs->OpenAnswers = {PathOf("two.crv")};
  Window->documents()->openAction()->trigger();
  EXPECT_EQ(Caption(), "two - Quellora");
  EXPECT_FALSE(Window->isWindowModified());
  ASSERT_EQ(List().count(), 2);
  EXPECT_EQ(List().item(1)->text(), "Bell");
  EXPECT_FALSE(List().isChecked(0));
  EXPECT_EQ(Window->filterPanel()->selectedFilter(), 0);
  EXPECT_EQ(plot(1).curve, &Doc().filter(0).curve(0));
  EXPECT_TRUE(plot(2).isEnabled());
  EXPECT_FALSE(plot(3).isEnabled());
  EXPECT_EQ(Doc().ampCurve().count(), 1);
}

TEST_F(Documents, TheCaptionShowsTheFileNameAsItIs) {
  WriteText(PathOf("odd[*].crv"), TwoFilters);
  Window->documents()->openFile(PathOf("odd[*].crv"));
  ASSERT_NE(Window->windowHandle(), nullptr);
  EXPECT_EQ(Window->windowHandle()->title(), "odd[*] - Quellora");
  Window->filterPanel()->addFilterAction()->trigger();
  EXPECT_EQ(Window->windowHandle()->title(), "odd[*]* - Quellora");
}

TEST_F(Documents, AFailedOpenKeepsEverything) {
  WriteText(PathOf("two.crv"), TwoFilters);
  WriteText(PathOf("broken.crv"), "<?xml version=\"1.0\"?>\n<noise version=\"0.1\"><filter type=");
  WriteText(PathOf("other.crv"), "<?xml version=\"1.0\"?>\n<Noise version=\"0.1\"/>\n");
  Window->documents()->openFile(PathOf("two.crv"));
  InsertAt(1);
  ASSERT_EQ(Doc().filter(0).curve(0).count(), 2);
  const QString Title = Window->windowTitle();
  Curve* Bound = plot(1).curve;

  struct {
    QString Path;
    QString Caption;
  } const Cases[] = {{PathOf("broken.crv"), "Quellora"},
                     {PathOf("missing.crv"), "Quellora"},
                     {PathOf("other.crv"), "Error"}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Path.toStdString());
    Dialogs->Messages.clear();
    Dialogs->SaveQuestions = {SaveAnswer::Discard};
    Dialogs->OpenAnswers = {Case.Path};
    Window->documents()->openAction()->trigger();
    ASSERT_EQ(Dialogs->Messages.size(), 1u);
    EXPECT_EQ(Dialogs->Messages[0].Caption, Case.Caption);
    EXPECT_EQ(Window->windowTitle(), Title);
    EXPECT_TRUE(Window->isWindowModified());
    EXPECT_EQ(Doc().filterCount(), 2);
    EXPECT_EQ(plot(1).curve, Bound);
    EXPECT_EQ(ToolButton(Window->undoAction())->toolTip(), "Undo [1]");
  }
  EXPECT_EQ(Dialogs->Messages[0].Text, "Wrong format!");
  // The other errors name the file and the reason.
  Dialogs->Messages.clear();
  Window->documents()->openFile(PathOf("missing.crv"));
  ASSERT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_EQ(Dialogs->Messages[0].Text, PathOf("missing.crv") + ": No such file or directory");
  Window->undoAction()->trigger();
  EXPECT_EQ(Doc().filter(0).curve(0).count(), 1);
}

TEST_F(Documents, ChangedDocumentAsksBeforeNew) {
  InsertAt(0);
  EXPECT_TRUE(Window->isWindowModified());
  EXPECT_TRUE(Window->windowTitle().contains("[*]"));

  Dialogs->SaveQuestions = {SaveAnswer::Cancel};
  Window->documents()->newAction()->trigger();
  EXPECT_EQ(Dialogs->AskSaveCount, 1);
  EXPECT_EQ(Doc().ampCurve().count(), 1);
  EXPECT_TRUE(Window->isWindowModified());

  Dialogs->SaveQuestions = {SaveAnswer::Save};
  Dialogs->SaveAnswers = {PathOf("kept.crv")};
  Window->documents()->newAction()->trigger();
  EXPECT_TRUE(QFileInfo::exists(PathOf("kept.crv")));
  EXPECT_EQ(Doc().ampCurve().count(), 0);
  EXPECT_FALSE(Window->isWindowModified());
  // New keeps the name.
  EXPECT_EQ(Caption(), "kept - Quellora");

  // An unchanged document is replaced without a question.
  Window->documents()->newAction()->trigger();
  EXPECT_EQ(Dialogs->AskSaveCount, 2);
}

TEST_F(Documents, SaveWritesToTheKnownFileWithoutADialog) {
  InsertAt(0);
  // No file yet: Save asks for one, like Save As.
  Dialogs->SaveAnswers = {PathOf("first.crv")};
  Window->documents()->saveAction()->trigger();
  EXPECT_EQ(Caption(), "first - Quellora");
  EXPECT_FALSE(Window->isWindowModified());

  InsertAt(0, 0.8);
  QTest::keyClick(Window.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(Dialogs->SaveAnswers.empty());
  EXPECT_FALSE(Window->isWindowModified());
  Document read;
  read.open(PathOf("first.crv").toStdString());
  EXPECT_EQ(read.ampCurve().count(), 2);

  // File "Save As" runs the tool bar's save.
  Dialogs->SaveAnswers = {PathOf("second.crv")};
  Window->documents()->saveAsAction()->trigger();
  EXPECT_TRUE(QFileInfo::exists(PathOf("second.crv")));
  EXPECT_EQ(Caption(), "second - Quellora");
}

TEST_F(Documents, AFailedSaveSaysSoAndKeepsTheChange) {
  InsertAt(0);
  Dialogs->SaveAnswers = {PathOf("no/such/folder/x.crv")};
  Window->documents()->saveAsAction()->trigger();
  ASSERT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_TRUE(Dialogs->Messages[0].Text.startsWith(PathOf("no/such/folder/x.crv") + ": "))
      << Dialogs->Messages[0].Text.toStdString();
  EXPECT_TRUE(Window->isWindowModified());
  EXPECT_EQ(Caption(), "default - Quellora");
}

TEST_F(Documents, ClosingAChangedDocumentAsks) {
  InsertAt(0);
  Dialogs->SaveQuestions = {SaveAnswer::Cancel, SaveAnswer::Discard};
  EXPECT_FALSE(Window->close());
  EXPECT_TRUE(Window->isVisible());
  EXPECT_TRUE(Window->close());
  EXPECT_EQ(Dialogs->AskSaveCount, 2);
}

TEST_F(Documents, ClosingStopsPlayback) {
  AddFilter(FilterType::LowPass);
  Window->playback()->playAction()->trigger();
  ASSERT_TRUE(Window->playback()->engine().playing());
  Window->documents()->setModified(false);
  EXPECT_TRUE(Window->close());
  EXPECT_FALSE(Window->playback()->engine().playing());
}

TEST_F(Documents, NewEmptiesTheListAndThePlots) {
  AddFilter(FilterType::Peak);
  ClickCheckBox(0);
  Window->documents()->setModified(false);
  Window->documents()->newAction()->trigger();
  EXPECT_EQ(List().count(), 0);
  EXPECT_EQ(Window->filterPanel()->selectedFilter(), -1);
  for (int K = 1; K <= 3; ++K) {
    EXPECT_EQ(plot(K).curve, nullptr);
    EXPECT_TRUE(plot(K).backCurves.empty());
  }
  EXPECT_EQ(plot(0).curve, &Doc().ampCurve());
}

TEST_F(Documents, NewAndOpenShowThatNothingCanBeUndone) {
  WriteText(PathOf("two.crv"), TwoFilters);
  const auto ExpectEmptyHistoryShown = [this] {
    EXPECT_FALSE(ToolButton(Window->undoAction())->isEnabled());
    EXPECT_FALSE(MenuItem("Edit", "Undo")->isEnabled());
    EXPECT_EQ(ToolButton(Window->undoAction())->toolTip(), "Undo");
    EXPECT_FALSE(ToolButton(Window->redoAction())->isEnabled());
    EXPECT_FALSE(MenuItem("Edit", "Redo")->isEnabled());
    EXPECT_EQ(ToolButton(Window->redoAction())->toolTip(), "Redo");
    // Running the commands anyway changes nothing.
    const std::string Before = documentXMLText(Doc());
    Window->undo();
    Window->redo();
    EXPECT_EQ(documentXMLText(Doc()), Before);
  };
  const auto MakeHistory = [this] {
    InsertAt(0, 0.3);
    InsertAt(0, 0.6);
    Window->undoAction()->trigger();
    ASSERT_TRUE(ToolButton(Window->undoAction())->isEnabled());
    ASSERT_TRUE(ToolButton(Window->redoAction())->isEnabled());
    Window->documents()->setModified(false);
  };

  MakeHistory();
  Window->documents()->newAction()->trigger();
  ExpectEmptyHistoryShown();

  MakeHistory();
  Window->documents()->openFile(PathOf("two.crv"));
  ExpectEmptyHistoryShown();
}

TEST_F(Documents, ExportAudioWritesTheChosenRange) {
  AddFilter(FilterType::LowPass);
  Export(ExportRequest{PathOf("out.wav"), 0.5, 1.0});
  EXPECT_TRUE(Dialogs->Messages.empty());
  // A 44-byte header and 44100 frames of four bytes.
  EXPECT_EQ(QFileInfo(PathOf("out.wav")).size(), 44 + 44100 * 4);
}

TEST_F(Documents, ExportAsksBeforeReplacingAFileAndReportsWhenDone) {
  AddFilter(FilterType::LowPass);
  WriteText(PathOf("out.wav"), "old");
  const ExportRequest Request{PathOf("out.wav"), 0.0, 0.5};

  Dialogs->ExportAnswers = {Request};
  Dialogs->OverwriteAnswers = {false};
  Window->documents()->exportAction()->trigger();
  EXPECT_EQ(Dialogs->OverwriteQuestions, 1);
  EXPECT_EQ(readWholeFile(PathOf("out.wav").toStdString()), "old");
  EXPECT_TRUE(Window->statusBar()->currentMessage().isEmpty());

  Dialogs->ExportAnswers = {Request};
  Dialogs->OverwriteAnswers = {true};
  Window->documents()->exportAction()->trigger();
  ASSERT_TRUE(WaitForExport());
  EXPECT_EQ(QFileInfo(PathOf("out.wav")).size(), 44 + 22050 * 4);
  EXPECT_TRUE(Dialogs->Messages.empty());
  EXPECT_EQ(Window->statusBar()->currentMessage(), "Exported out.wav: 0.500 s at 44100 Hz");

  // A new file is written without a question.
  Export(ExportRequest{PathOf("new.wav"), 0.0, 0.5});
  EXPECT_EQ(Dialogs->OverwriteQuestions, 2);
  EXPECT_TRUE(QFileInfo::exists(PathOf("new.wav")));
}

// An export whose design does not fit says so in the status bar, with the
// counts and the peak the render reports and what would keep it: the plain
// 16-bit render's limit, and float's samples beyond full scale.
TEST_F(Documents, AnExportThatClipsSaysSo) {
  struct Case {
    const char* Name;
    double AmpDb;
    SampleBits Bits;
    const char* Says;
  };
  const Case Cases[] = {
      {"held.wav", 2.0, SampleBits::Bits16,
       "the design peaks at -2.0 dBFS; export at 24-bit or 32-bit float, or with a level, or "
       "lower the amplitude"},
      {"kept.wav", 6.0, SampleBits::Float32,
       ", peak +6.0 dBFS; a float file keeps them, but players may clip them; a level or a lower "
       "amplitude avoids it"},
  };
  AddFilter(FilterType::None);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    CurveNode Node;
    Node.y = C.AmpDb;
    Doc().ampCurve().clear();
    Doc().ampCurve().addNode(Node);
    ExportRequest Request{PathOf(C.Name), 0.0, 0.5};
    Request.settings.bits = C.Bits;
    Export(Request);
    EXPECT_TRUE(Dialogs->Messages.empty());
    std::optional<RenderReport> Report =
        renderAudioFile(Doc(), PathOf("again.wav").toStdString(), Request.settings);
    ASSERT_TRUE(Report && Report->clips);
    Report->path = Request.path.toStdString();
    const QString Status = Window->statusBar()->currentMessage();
    EXPECT_EQ(Status, exportReport({*Report}, Request.settings));
    EXPECT_TRUE(Status.startsWith(QString("Exported %1: 0.500 s at 44100 Hz; %2 samples ")
                                      .arg(C.Name)
                                      .arg(Report->clips->total())))
        << Status.toStdString();
    EXPECT_TRUE(Status.endsWith(C.Says)) << Status.toStdString();
  }
}

TEST_F(Documents, SaveAsSuggestsTheDocumentsOwnNameAndFolder) {
  const QString Documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  Window->documents()->saveAsAction()->trigger();
  EXPECT_EQ(Dialogs->LastSaveStart, Documents + "/default.crv");

  Dialogs->SaveAnswers = {PathOf("first.crv")};
  Window->documents()->saveAsAction()->trigger();
  Window->documents()->saveAsAction()->trigger();
  EXPECT_EQ(Dialogs->LastSaveStart, PathOf("first.crv"));

  // After New the caption keeps the name, but the emptied document is not
  // that file.
  Window->documents()->newAction()->trigger();
  EXPECT_EQ(Caption(), "first - Quellora");
  Window->documents()->saveAsAction()->trigger();
  EXPECT_EQ(Dialogs->LastSaveStart, Documents + "/default.crv");
}

TEST_F(Documents, AShippedExampleOpensAsAnUntitledCopy) {
  ASSERT_TRUE(QDir(Temp.path()).mkdir("examples"));
  const QString Example = PathOf("examples/wind.crv");
  ASSERT_TRUE(QFile::copy(ExampleDir() + "/wind.crv", Example));
  const std::string Shipped = readWholeFile(Example.toStdString());
  Window->documents()->setExampleFolders({PathOf("examples")});

  Window->documents()->openFile(Example);
  EXPECT_EQ(Caption(), "wind - Quellora");
  InsertAt(0, 0.7);
  // Save asks where, starting in the user's documents folder.
  Window->documents()->saveAction()->trigger();
  EXPECT_EQ(Dialogs->LastSaveStart,
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/wind.crv");
  EXPECT_EQ(readWholeFile(Example.toStdString()), Shipped);
  Dialogs->SaveAnswers = {PathOf("mine.crv")};
  Window->documents()->saveAction()->trigger();
  EXPECT_EQ(readWholeFile(Example.toStdString()), Shipped);
  EXPECT_EQ(Caption(), "mine - Quellora");
  EXPECT_FALSE(Window->isWindowModified());

  // Any other document is saved to its own file.
  InsertAt(0, 0.8);
  Window->documents()->saveAction()->trigger();
  EXPECT_TRUE(Dialogs->SaveAnswers.empty());
  EXPECT_FALSE(Window->isWindowModified());
}

TEST_F(Documents, ExportLeavesTheNoiseSequenceOfTheNextPlayback) {
  AddFilter(FilterType::LowPass);
  const std::uint32_t Before = Window->playback()->playbackNoise();
  Export(ExportRequest{PathOf("out.wav"), 0.0, 0.5});
  EXPECT_TRUE(QFileInfo::exists(PathOf("out.wav")));
  EXPECT_EQ(Window->playback()->playbackNoise(), Before);
}

TEST_F(Documents, OpeningDuringAPlaybackWithoutFiltersStopsIt) {
  WriteText(PathOf("two.crv"), TwoFilters);
  Window->playback()->playAction()->trigger();
  ASSERT_TRUE(Window->playback()->engine().playing());
  Dialogs->OpenAnswers = {PathOf("two.crv")};
  Window->documents()->openAction()->trigger();
  EXPECT_FALSE(Window->playback()->engine().playing());
  EXPECT_FALSE(ToolButton(Window->playback()->playAction())->isChecked());
  EXPECT_EQ(Doc().filterCount(), 2);
}

TEST_F(Documents, AFailedOrCancelledExportLeavesNoFile) {
  // Without filters there is nothing to play: the export says so.
  Export(ExportRequest{PathOf("none.wav"), 0.0, 1.0});
  EXPECT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_FALSE(QFileInfo::exists(PathOf("none.wav")));

  AddFilter(FilterType::LowPass);
  Dialogs->ExportAnswers = {ExportRequest{PathOf("long.flac"), 0.0, 3600.0}};
  Window->documents()->exportAction()->trigger();
  ASSERT_TRUE(Window->documents()->isExporting());
  QWidget* Status = Window->documents()->exportStatus();
  EXPECT_TRUE(Status->isVisible());
  EXPECT_TRUE(Window->statusBar()->isAncestorOf(Status));
  // One export at a time.
  EXPECT_FALSE(Window->documents()->exportAction()->isEnabled());
  // The bar moves while the worker renders.
  EXPECT_TRUE(QTest::qWaitFor([this] { return Window->documents()->exportProgress()->value() > 0; },
                              60000));
  QTest::mouseClick(Window->documents()->exportCancelButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitForExport());
  EXPECT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_FALSE(Status->isVisible());
  EXPECT_TRUE(Window->documents()->exportAction()->isEnabled());
  EXPECT_EQ(Window->statusBar()->currentMessage(), "Export of long.flac cancelled");
  EXPECT_EQ(FilesInTemp(), QStringList());
}

TEST_F(Documents, ClosingTheWindowDuringAnExportStopsItAndLeavesNoFile) {
  AddFilter(FilterType::LowPass);
  Window->playback()->playAction()->trigger();
  Dialogs->ExportAnswers = {ExportRequest{PathOf("long.flac"), 0.0, 3600.0}};
  Window->documents()->exportAction()->trigger();
  ASSERT_TRUE(Window->documents()->isExporting());
  Window->documents()->setModified(false);
  EXPECT_TRUE(Window->close());
  EXPECT_FALSE(Window->documents()->isExporting());
  Window.reset();
  EXPECT_EQ(FilesInTemp(), QStringList());
}

TEST_F(Documents, ExamplesOpenAndSoundLikeSomething) {
  const QStringList Examples = QDir(ExampleDir()).entryList({"*.crv"}, QDir::Files);
  ASSERT_GE(Examples.size(), 3);
  for (const QString& Name : Examples) {
    SCOPED_TRACE(Name.toStdString());
    const QString Path = ExampleDir() + "/" + Name;
    Dialogs->Messages.clear();
    Window->documents()->openFile(Path);
    EXPECT_TRUE(Dialogs->Messages.empty());
    EXPECT_EQ(Caption(), QFileInfo(Name).completeBaseName() + " - Quellora");
    ASSERT_GT(Doc().filterCount(), 0);
    EXPECT_GT(Doc().ampCurve().count(), 0);
    // Exactly as the program saves it, so a save changes nothing.
    EXPECT_EQ(readWholeFile(Path.toStdString()), documentXMLText(Doc()));

    // A loop of some seconds, neither silent nor clipped anywhere.
    const std::optional<TimeSpan> Span = documentTimeSpan(Doc());
    ASSERT_TRUE(Span);
    EXPECT_GE(Span->last - Span->first, 8.0);
    EXPECT_LE(Span->last - Span->first, 12.0);
    DocumentRenderer Renderer(Doc(), 0.0);
    std::vector<std::int16_t> Buffer(RenderBufferFrames * 2);
    double Sum = 0;
    long Clipped = 0, count = 0;
    const int Buffers = static_cast<int>(Span->last * RenderSampleRate / RenderBufferFrames) + 1;
    for (int B = 0; B < Buffers; ++B) {
      Renderer.nextBuffer(Buffer.data());
      for (std::int16_t S : Buffer) {
        Sum += double(S) * S;
        Clipped += std::abs(S) >= 16380;
        ++count;
      }
    }
    const double Rms = std::sqrt(Sum / count);
    EXPECT_GT(Rms, 300.0);
    EXPECT_LT(Rms, 9000.0);
    EXPECT_EQ(Clipped, 0);
  }
}

TEST_F(Documents, TheModifiedMarkFollowsTheHistoryPositionOfTheLastSave) {
  WriteText(PathOf("two.crv"), TwoFilters);
  Window->documents()->openFile(PathOf("two.crv"));
  const auto Modified = [this] { return Window->isWindowModified(); };
  EXPECT_FALSE(Modified());
  InsertAt(0, 0.3);
  EXPECT_TRUE(Modified());
  Window->undoAction()->trigger();
  EXPECT_FALSE(Modified()); // back where it was opened
  Window->redoAction()->trigger();
  EXPECT_TRUE(Modified());

  Dialogs->SaveAnswers = {PathOf("saved.crv")};
  Window->documents()->saveAsAction()->trigger();
  EXPECT_FALSE(Modified());
  Window->undoAction()->trigger();
  EXPECT_TRUE(Modified()); // the opened state is not the saved one
  Window->redoAction()->trigger();
  EXPECT_FALSE(Modified());
  // A filter command counts like a curve edit.
  AddFilter();
  EXPECT_TRUE(Modified());
  Window->undoAction()->trigger();
  EXPECT_FALSE(Modified());

  // Cutting off the steps that led to the saved state leaves it out of reach.
  Window->undoAction()->trigger();
  InsertAt(0, 0.7);
  Window->undoAction()->trigger();
  EXPECT_TRUE(Modified());
  Dialogs->SaveQuestions = {SaveAnswer::Discard};
  Window->documents()->newAction()->trigger();
  EXPECT_EQ(Dialogs->AskSaveCount, 1);
  EXPECT_FALSE(Modified());
  // The emptied document is replaced without a question.
  Window->documents()->newAction()->trigger();
  EXPECT_EQ(Dialogs->AskSaveCount, 1);
}

TEST_F(Documents, AnEmptyPasteAndAPanFromANodeLeaveTheDocumentUnmodified) {
  InsertAt(0, 0.5, 0.5);
  Window->documents()->setModified(false);
  const std::string Before = documentXMLText(Doc());
  const int Steps = Doc().undoManager().undoCount();

  // The clipboard holds no curve data: nothing is pasted.
  QGuiApplication::clipboard()->setText("no curve here");
  plot(0).setFocus();
  QTest::mouseMove(&plot(0), AreaPoint(0, 0.3, 0.3));
  QTest::keyClick(&plot(0), Qt::Key_V, Qt::ControlModifier);
  EXPECT_FALSE(Window->isWindowModified());

  // A right-button pan that starts on the node moves the view, not the node.
  const CurveNode& Node = Doc().ampCurve().nodes(0);
  const QPoint On(plot(0).plotRect.left + plot(0).timeAxis().valueToX(Node.x),
                  plot(0).plotRect.top + plot(0).valueAxis().valueToY(Node.y));
  QTest::mousePress(&plot(0), Qt::RightButton, {}, On);
  for (int Step = 1; Step <= 5; ++Step)
    QTest::mouseMove(&plot(0), On + QPoint(12 * Step, 5 * Step));
  QTest::mouseRelease(&plot(0), Qt::RightButton, {}, On + QPoint(60, 25));
  EXPECT_NE(plot(0).timeAxis().pos(), 0.0);
  EXPECT_FALSE(Window->isWindowModified());
  EXPECT_EQ(documentXMLText(Doc()), Before);
  EXPECT_EQ(Doc().undoManager().undoCount(), Steps);
}

TEST_F(Documents, UndoRightAfterAFirstNudgeUndoesIt) {
  InsertAt(0, 0.5, 0.5);
  Window->documents()->setModified(false);
  Doc().undoManager().clear(); // a fresh history with a node to nudge
  const CurveNode Before = Doc().ampCurve().nodes(0);
  plot(0).setFocus();
  QTest::keyClick(&plot(0), Qt::Key_Up);
  ASSERT_TRUE(plot(0).editStepPending());
  ASSERT_NE(Doc().ampCurve().nodes(0).y, Before.y);
  EXPECT_TRUE(Window->undoAction()->isEnabled());
  EXPECT_EQ(ToolButton(Window->undoAction())->toolTip(), "Undo [1]");

  QTest::keyClick(&plot(0), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(plot(0).editStepPending());
  EXPECT_EQ(Doc().ampCurve().nodes(0).y, Before.y);
  EXPECT_FALSE(Window->undoAction()->isEnabled());
  EXPECT_EQ(ToolButton(Window->redoAction())->toolTip(), "Redo [1]");
  Window->redoAction()->trigger();
  EXPECT_NE(Doc().ampCurve().nodes(0).y, Before.y);
}

} // namespace quellora
