// A design from a recording in the window: File "New from Recording..."
// (through its dialog's preview or matched in the background), the question
// about unsaved changes, errors in a message box, Cancel, the recording's
// modes in the map strip and "Compare with Recording...".

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <cmath>

#include "app/AppFixture.h"
#include "app/FrequencyMapPanel.h"
#include "app/PreferencesDialog.h"
#include "app/RecordingController.h"
#include "app/RecordingFiles.h"
#include "app/RecordingMatchDialog.h"
#include "app/RecordingPlayer.h"
#include "app/RecordingTask.h"
#include "curve/curve_helpers.h"
#include "doc/TimeFrequencyMap.h"

namespace quellora {

namespace {

constexpr int WaitMs = 30000;

class RecordingWindow : public AppWindow {
protected:
  void SetUp() override {
    AppWindow::SetUp();
    ASSERT_TRUE(m_temp.isValid());
  }

  FrequencyMapPanel& panel() { return *m_window->frequencyMap(); }
  FrequencyMapView& view() { return *panel().view(); }
  RecordingController& recordings() { return *m_window->recordings(); }
  QString pathOf(const QString& name) const { return m_temp.filePath(name); }

  // The wind example's render, 4 s, as a recording.
  QString windRecording() {
    const QString path = pathOf("wind-take.wav");
    if (!QFileInfo::exists(path))
      renderExample("wind.crv", path, 4.0);
    return path;
  }

  void openSweep() {
    m_window->documents()->openFile(QString(QUELLORA_TEST_DATA) + "/play_sweep.crv");
    ASSERT_GT(doc().filterCount(), 0);
  }

  // Until the map shown is the full one of the document's present state.
  void waitForMap() {
    ASSERT_TRUE(QTest::qWaitFor([this] { return !panel().isComputing(); }, WaitMs));
    QCoreApplication::sendPostedEvents(&panel(), QEvent::MetaCall);
    ASSERT_TRUE(view().predicted().has_value());
  }

  // File "New from Recording..." answered with Choice (no preview): the
  // match runs in the background; true when a design came of it.
  bool matchInWindow(const RecordingChoice& choice) {
    m_dialogs->recordingAnswers = {RecordingAnswer{choice, nullptr}};
    QSignalSpy ended(&recordings(), &RecordingController::ended);
    menuItem("File", QString::fromUtf8("New from Recording\u2026"))->trigger();
    if (ended.isEmpty() && !ended.wait(WaitMs))
      return false;
    return ended.first().at(0).toBool();
  }

  RecordingChoice choiceOf(const QString& path) {
    RecordingChoice choice;
    choice.path = path;
    choice.settings.filters = 3;
    return choice;
  }

  // The mean over the map's columns of the levels shown (naN aside) in the
  // rows from Low to High Hz, of the map's own image of Mode.
  double meanShown(const MapImage& image, double low, double high) {
    const MapFrequencies axis = view().frequencyAxis();
    double sum = 0;
    int count = 0;
    for (int c = 0; c < image.columns; ++c)
      for (int r = static_cast<int>(std::ceil(axis.rowOf(high)));
           r <= static_cast<int>(std::floor(axis.rowOf(low))); ++r)
        if (std::isfinite(image.at(c, r))) {
          sum += image.at(c, r);
          ++count;
        }
    return count > 0 ? sum / count : std::nan("");
  }

  QTemporaryDir m_temp;
};

TEST_F(RecordingWindow, NewFromRecordingShowsTheDesignInPlaceOfTheDocument) {
  openSweep();
  insertAt(0, 0.5, 0.5); // an unsaved change
  ASSERT_TRUE(m_window->documents()->isModified());
  const QString recording = windRecording();
  m_dialogs->saveQuestions = {SaveAnswer::Discard};

  m_dialogs->recordingAnswers = {RecordingAnswer{choiceOf(recording), nullptr}};
  QSignalSpy ended(&recordings(), &RecordingController::ended);
  menuItem("File", QString::fromUtf8("New from Recording\u2026"))->trigger();
  // The match runs in the background: the window goes on meanwhile, with
  // the progress and Cancel in the status bar.
  EXPECT_TRUE(recordings().isBusy());
  EXPECT_TRUE(recordings().status()->isVisible());
  EXPECT_EQ(m_dialogs->askSaveCount, 0); // asked once the design is there
  ASSERT_TRUE(ended.wait(WaitMs));
  ASSERT_TRUE(ended.first().at(0).toBool());
  EXPECT_FALSE(recordings().status()->isVisible());
  EXPECT_EQ(m_dialogs->askSaveCount, 1);
  // No preview showed the match's notes: a message box says them.
  std::vector<std::string> notes =
      matchRecording(readRecording(recording.toStdString()), choiceOf(recording).settings)->notes;
  QStringList said;
  for (const std::string& note : notes)
    said << QString::fromStdString(note);
  if (said.isEmpty()) {
    EXPECT_TRUE(m_dialogs->messages.empty());
  } else {
    ASSERT_EQ(m_dialogs->messages.size(), 1u);
    EXPECT_EQ(m_dialogs->messages.front().text, said.join(' '));
  }

  // An untitled, changed document named for the recording: Save asks where.
  EXPECT_GE(doc().filterCount(), 1);
  EXPECT_GT(doc().ampCurve().count(), 0);
  EXPECT_EQ(doc().displayName(), "wind-take");
  EXPECT_FALSE(m_window->documents()->hasFile());
  EXPECT_TRUE(m_window->documents()->isModified());
  EXPECT_TRUE(m_window->windowTitle().startsWith("wind-take"));
  EXPECT_TRUE(m_window->documents()->suggestedSavePath().endsWith("/wind-take.crv"));
  EXPECT_EQ(doc().undoManager().undoCount(), 0);
  EXPECT_TRUE(m_window->recentFiles().paths().isEmpty() ||
              !m_window->recentFiles().paths().front().endsWith("wind-take.crv"));

  // The recording is in the map strip, with its modes.
  EXPECT_TRUE(panel().isVisible());
  EXPECT_TRUE(panel().hasRecording());
  EXPECT_EQ(panel().recordingName(), "wind-take.wav");
  QStringList modes;
  for (int i = 0; i < panel().modeBox()->count(); ++i)
    modes << panel().modeBox()->itemText(i);
  EXPECT_EQ(modes, QStringList({"Predicted", "Analysed", "Difference (dB)", "Recording",
                                QString::fromUtf8("Recording \u2212 Predicted (dB)"),
                                QString::fromUtf8("Recording \u2212 Analysed (dB)")}));
  EXPECT_EQ(view().mode(), MapMode::Predicted);
  EXPECT_EQ(m_window->statusBar()->currentMessage(),
            QString::fromUtf8("Design from \u201cwind-take.wav\u201d: ") + designCounts(doc()) +
                "; the recording is shown in the map strip");
  EXPECT_TRUE(designCounts(doc()).startsWith(QString("%1 filter").arg(doc().filterCount())));

  // The last choice is offered again.
  m_dialogs->recordingAnswers.clear();
  menuItem("File", QString::fromUtf8("New from Recording\u2026"))->trigger(); // cancelled
  EXPECT_FALSE(recordings().isBusy());
  EXPECT_EQ(m_dialogs->lastRecordingStart.path, recording);
  EXPECT_EQ(m_dialogs->lastRecordingStart.settings.filters, 3);
}

TEST_F(RecordingWindow, TheDesignOfThePreviewIsTakenAsItIs) {
  const QString recording = windRecording();
  RecordingMatchDialog dialog(choiceOf(recording), m_window.get());
  QSignalSpy shown(&dialog, &RecordingMatchDialog::previewShown);
  ASSERT_TRUE(shown.wait(WaitMs));
  const std::shared_ptr<RecordingOutcome> outcome = dialog.outcome();
  const std::string design = documentXMLText(*outcome->design);
  m_dialogs->recordingAnswers = {RecordingAnswer{dialog.choice(), outcome}};
  menuItem("File", QString::fromUtf8("New from Recording\u2026"))->trigger();
  // Nothing to wait for: the document is the preview's design.
  EXPECT_FALSE(recordings().isBusy());
  EXPECT_EQ(documentXMLText(doc()), design);
  EXPECT_TRUE(panel().hasRecording());
  EXPECT_EQ(m_dialogs->askSaveCount, 0); // the empty document had no changes
}

TEST_F(RecordingWindow, CancellingTheQuestionAboutChangesKeepsTheDocument) {
  openSweep();
  insertAt(0, 0.5, 0.5);
  const std::string before = documentXMLText(doc());
  m_dialogs->saveQuestions = {SaveAnswer::Cancel};
  EXPECT_FALSE(matchInWindow(choiceOf(windRecording())));
  EXPECT_EQ(m_dialogs->askSaveCount, 1);
  EXPECT_EQ(documentXMLText(doc()), before);
  EXPECT_TRUE(m_window->documents()->isModified());
  EXPECT_FALSE(panel().hasRecording());
}

// The dialog plays the recording itself: the window's sound stops first,
// whether a design is taken or not.
TEST_F(RecordingWindow, NewFromRecordingStopsThePlayingDocument) {
  openSweep();
  m_window->playback()->togglePlayback();
  ASSERT_TRUE(m_window->playback()->isPlaying());
  menuItem("File", QString::fromUtf8("New from Recording\u2026"))->trigger();
  EXPECT_FALSE(m_window->playback()->isPlaying());
}

// What cannot be read or matched is said in a message box naming the file;
// the document stays as it was, and nothing asks about its changes.
TEST_F(RecordingWindow, ARecordingThatCannotBeMatchedIsSaidAndLeavesTheDocument) {
  const int rate = 44100;
  writeWav(pathOf("short.wav"), std::vector<float>(rate / 2, 0.25f), rate);
  writeWav(pathOf("silent.wav"), std::vector<float>(rate * 2, 0.0f), rate);
  QFile text(pathOf("notes.wav"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not a sound\n");
  text.close();
  RecordingChoice tooManyFilters = choiceOf(windRecording());
  tooManyFilters.settings.filters = 40;
  RecordingChoice lateStart = choiceOf(windRecording());
  lateStart.start = 60.0;
  const struct {
    RecordingChoice choice;
    QString says;
  } cases[] = {
      {choiceOf(pathOf("short.wav")), "0.50 s long; a match needs at least 1 s"},
      {choiceOf(pathOf("silent.wav")), "silent"},
      {choiceOf(pathOf("notes.wav")), "cannot read the recording"},
      {choiceOf(pathOf("missing.wav")), "cannot read the recording"},
      {lateStart, "beyond the end"},
      {tooManyFilters, "1 to 16 filters"},
  };
  openSweep();
  insertAt(0, 0.5, 0.5);
  const std::string before = documentXMLText(doc());
  for (const auto& c : cases) {
    m_dialogs->messages.clear();
    EXPECT_FALSE(matchInWindow(c.choice)) << c.choice.path.toStdString();
    ASSERT_EQ(m_dialogs->messages.size(), 1u) << c.choice.path.toStdString();
    const QString shown = m_dialogs->messages.front().text;
    EXPECT_TRUE(shown.startsWith(QDir::toNativeSeparators(c.choice.path) + ": "))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(c.says)) << shown.toStdString();
    EXPECT_EQ(documentXMLText(doc()), before);
    EXPECT_TRUE(m_window->documents()->isModified());
    EXPECT_FALSE(recordings().status()->isVisible());
  }
  EXPECT_EQ(m_dialogs->askSaveCount, 0);
  EXPECT_FALSE(panel().hasRecording());
}

TEST_F(RecordingWindow, CancelStopsTheMatchAndLeavesTheDocument) {
  openSweep();
  const std::string before = documentXMLText(doc());
  m_dialogs->recordingAnswers = {RecordingAnswer{choiceOf(windRecording()), nullptr}};
  QSignalSpy ended(&recordings(), &RecordingController::ended);
  menuItem("File", QString::fromUtf8("New from Recording\u2026"))->trigger();
  ASSERT_TRUE(recordings().cancelButton()->isVisible());
  QTest::mouseClick(recordings().cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(ended.count() == 1 || ended.wait(WaitMs));
  EXPECT_FALSE(ended.first().at(0).toBool());
  EXPECT_FALSE(recordings().isBusy());
  EXPECT_FALSE(recordings().status()->isVisible());
  EXPECT_EQ(m_window->statusBar()->currentMessage(),
            QString::fromUtf8("Match of \u201cwind-take.wav\u201d cancelled"));
  EXPECT_EQ(documentXMLText(doc()), before);
  EXPECT_FALSE(m_window->documents()->isModified());
  EXPECT_FALSE(panel().hasRecording());
  // What the cancelled work still delivers, before the next work's end, is
  // dropped: only the comparison comes of it.
  m_dialogs->recordingFileAnswers = {windRecording()};
  recordings().compareAction()->trigger();
  ASSERT_TRUE(ended.wait(WaitMs));
  EXPECT_EQ(ended.count(), 2);
  EXPECT_TRUE(ended.last().at(0).toBool());
  EXPECT_EQ(documentXMLText(doc()), before);
  EXPECT_FALSE(m_window->documents()->isModified());
  EXPECT_TRUE(panel().hasRecording());
}

// A recording laid beside a document of its own render: less the
// prediction and less the analysis it is about 0 dB where the chain passes.
TEST_F(RecordingWindow, CompareWithRecordingLaysItBesideTheDocumentsMaps) {
  addFilter(FilterType::LowPass);
  addPoints(doc().filter(0).curve(0), {{0, 4000}});
  addPoints(doc().filter(0).curve(1), {{0, 40}});
  addPoints(doc().ampCurve(), {{0, -3}});
  panel().documentChanged();
  m_window->documents()->setModified(false);
  // The view spans the recording's 3 s.
  plot(0).timeAxis().setPos(0.0);
  plot(0).timeAxis().setScale(plot(0).plotWidth / 3.0);
  plot(0).paint();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return view().timeAxis().scale() == plot(0).timeAxis().scale(); }, WaitMs));
  waitForMap();
  const QString recording = pathOf("low-pass.wav");
  renderRecording(doc(), recording, 3.0);

  m_dialogs->recordingFileAnswers = {recording};
  QSignalSpy ended(&recordings(), &RecordingController::ended);
  menuItem("File", QString::fromUtf8("Compare with Recording\u2026"))->trigger();
  ASSERT_TRUE(ended.wait(WaitMs));
  ASSERT_TRUE(ended.first().at(0).toBool());
  EXPECT_FALSE(m_window->documents()->isModified());
  ASSERT_TRUE(panel().hasRecording());
  EXPECT_EQ(view().mode(), MapMode::Recording);
  EXPECT_EQ(panel().modeBox()->currentText(), "Recording");
  EXPECT_EQ(panel().readout()->text(),
            QString::fromUtf8("Recording \u201clow-pass.wav\u201d, 3.0 s"));
  QTest::mouseMove(&view(), view().mapArea().center());
  EXPECT_TRUE(panel().readout()->text().contains(QRegularExpression("  recording -?[0-9.]+ dB$")))
      << panel().readout()->text().toStdString();

  // Coloured as the prediction is, so that the colours compare.
  EXPECT_DOUBLE_EQ(panel().legend()->scale().high, *view().predicted()->max());
  const MapFrequencies axis = view().frequencyAxis();
  const MapImage recorded = sampleSpectrogram(*view().recording(), view().columnTimes(), axis);
  MapImage less = recorded;
  for (std::size_t i = 0; i < less.db.size(); ++i)
    less.db[i] -= view().predicted()->db[i];
  EXPECT_NEAR(meanShown(less, 100, 2000), 0.0, 3.0);
  // Above the corner the recording falls as the prediction does.
  EXPECT_LT(meanShown(recorded, 12000, 16000), meanShown(recorded, 100, 2000) - 20.0);

  panel().setMode(MapMode::RecordingLessPredicted);
  EXPECT_EQ(view().mode(), MapMode::RecordingLessPredicted);
  EXPECT_EQ(panel().legend()->scale().palette, ColorPalette::Differences);
  EXPECT_DOUBLE_EQ(panel().legend()->scale().low, -12.0);
  const QRect area = view().mapArea();
  const QPoint middle(area.left() + area.width() / 2, area.top() + area.height() * 3 / 4);
  QTest::mouseMove(&view(), middle);
  EXPECT_TRUE(panel().readout()->text().contains("recording"));
  EXPECT_TRUE(panel().readout()->text().contains("predicted"));
  EXPECT_TRUE(panel().readout()->text().contains("difference"));
  // Near 0 dB the diverging colours are pale, not the ends' dark ones.
  const QImage picture = view().grab().toImage();
  const QRgb atMiddle = picture.pixel(middle) & 0xFFFFFF;
  EXPECT_NE(atMiddle, divergingColors().front());
  EXPECT_NE(atMiddle, divergingColors().back());

  QSignalSpy analysed(&panel(), &FrequencyMapPanel::analysisEnded);
  panel().analyse();
  ASSERT_TRUE(analysed.wait(WaitMs));
  panel().setMode(MapMode::RecordingLessAnalysed);
  EXPECT_EQ(view().mode(), MapMode::RecordingLessAnalysed);
  QTest::mouseMove(&view(), middle + QPoint(1, 0));
  EXPECT_TRUE(panel().readout()->text().contains("analysed"));
  const MapImage render = sampleSpectrogram(*view().analysed(), view().columnTimes(), axis);
  MapImage lessRender = recorded;
  for (std::size_t i = 0; i < lessRender.db.size(); ++i)
    lessRender.db[i] -= render.db[i];
  EXPECT_NEAR(meanShown(lessRender, 100, 2000), 0.0, 3.0);
  // An edit makes the analysis stale; the recording less it says so.
  insertAt(1, 0.5, 0.3);
  EXPECT_FALSE(view().staleCaption().isEmpty());
  panel().setMode(MapMode::RecordingLessPredicted);
  EXPECT_TRUE(view().staleCaption().isEmpty());

  // Another document keeps the recording; the strip starts at Predicted.
  m_window->documents()->setModified(false);
  openSweep();
  EXPECT_TRUE(panel().hasRecording());
  EXPECT_EQ(view().mode(), MapMode::Predicted);
  EXPECT_EQ(panel().modeBox()->count(), 6);
  ASSERT_TRUE(panel().removeRecordingButton()->isVisible());
  panel().setMode(MapMode::RecordingLessAnalysed);
  QTest::mouseClick(panel().removeRecordingButton(), Qt::LeftButton);
  EXPECT_EQ(panel().modeBox()->count(), 3);
  EXPECT_EQ(view().mode(), MapMode::Predicted);
  EXPECT_FALSE(view().recording().has_value());
  EXPECT_FALSE(panel().removeRecordingButton()->isVisible());
  EXPECT_FALSE(panel().readout()->text().contains("Recording"));
}

// A recording shows even beside a document without filters (a design to
// begin), whose strip is otherwise hidden.
TEST_F(RecordingWindow, ARecordingShowsTheStripBesideAnEmptyDocument) {
  ASSERT_FALSE(panel().isVisible());
  m_dialogs->recordingFileAnswers = {windRecording()};
  QSignalSpy ended(&recordings(), &RecordingController::ended);
  recordings().compareAction()->trigger();
  ASSERT_TRUE(ended.wait(WaitMs));
  EXPECT_TRUE(panel().isVisible());
  EXPECT_EQ(view().mode(), MapMode::Recording);
  // Without a prediction the recording's own levels set the colours.
  MapImage levels;
  levels.db = view().recording()->db;
  EXPECT_DOUBLE_EQ(panel().legend()->scale().high, *levels.max());
  EXPECT_TRUE(m_window->statusBar()->currentMessage().startsWith(
      QString::fromUtf8("Recording \u201cwind-take.wav\u201d (4.0 s) shown in the map strip")))
      << m_window->statusBar()->currentMessage().toStdString();
  panel().clearRecording();
  EXPECT_FALSE(panel().isVisible());
}

// The two entries sit under New, each with a mnemonic of its own in the
// File menu.
TEST_F(RecordingWindow, TheFileMenuOffersBothEntriesUnderNew) {
  QMenu* file = nullptr;
  for (QAction* top : m_window->menuBar()->actions())
    if (menuCaption(top) == "File")
      file = top->menu();
  ASSERT_NE(file, nullptr);
  const QList<QAction*> entries = file->actions();
  ASSERT_GE(entries.size(), 3);
  EXPECT_EQ(entries[0], m_window->documents()->newAction());
  EXPECT_EQ(entries[1], recordings().newFromRecordingAction());
  EXPECT_EQ(entries[2], recordings().compareAction());
  EXPECT_EQ(entries[1]->text(), QString::fromUtf8("New &from Recording\u2026"));
  EXPECT_EQ(entries[2]->text(), QString::fromUtf8("&Compare with Recording\u2026"));
  QList<QChar> keys;
  for (const QAction* entry : entries) {
    const qsizetype mark = entry->text().indexOf('&');
    if (entry->isSeparator() || mark < 0)
      continue;
    const QChar key = entry->text().at(mark + 1).toLower();
    EXPECT_FALSE(keys.contains(key)) << entry->text().toStdString();
    keys << key;
  }
}

TEST_F(RecordingWindow, ARecordingThatCannotBeReadForComparisonIsSaid) {
  openSweep();
  m_dialogs->recordingFileAnswers = {pathOf("missing.flac")};
  QSignalSpy ended(&recordings(), &RecordingController::ended);
  recordings().compareAction()->trigger();
  ASSERT_TRUE(ended.wait(WaitMs));
  EXPECT_FALSE(ended.first().at(0).toBool());
  ASSERT_EQ(m_dialogs->messages.size(), 1u);
  EXPECT_TRUE(m_dialogs->messages.front().text.contains("missing.flac: cannot read the recording"));
  EXPECT_FALSE(panel().hasRecording());
  EXPECT_FALSE(m_window->documents()->isModified());
}

// --- The dialog ------------------------------------------------------------------------

class RecordingDialog : public RecordingWindow {
protected:
  static void waitForPreview(RecordingMatchDialog& dialog) {
    QSignalSpy shown(&dialog, &RecordingMatchDialog::previewShown);
    ASSERT_TRUE(shown.wait(WaitMs));
    ASSERT_FALSE(dialog.isMatching());
  }
};

TEST_F(RecordingDialog, PreviewsTheRecordingAndTheDesignMatchedToIt) {
  RecordingMatchDialog dialog(choiceOf(windRecording()), m_window.get());
  dialog.show();
  EXPECT_TRUE(dialog.okButton()->isEnabled()); // the window would match it
  EXPECT_EQ(dialog.outcome(), nullptr);
  waitForPreview(dialog);
  EXPECT_TRUE(dialog.okButton()->isEnabled());
  EXPECT_EQ(dialog.okButton()->text(), "Create Design");
  ASSERT_TRUE(dialog.recordingView()->recording().has_value());
  EXPECT_EQ(dialog.recordingView()->mode(), MapMode::Recording);
  ASSERT_TRUE(dialog.designView()->predicted().has_value());
  // Both coloured alike, so that they compare.
  EXPECT_EQ(dialog.recordingView()->colorScale().high, dialog.designView()->colorScale().high);
  // Both previews span the recording's 4 s.
  for (FrequencyMapView* preview : {dialog.recordingView(), dialog.designView()}) {
    const std::vector<double> times = preview->columnTimes();
    ASSERT_FALSE(times.empty());
    EXPECT_NEAR(times.front(), 0.0, 1e-9);
    EXPECT_NEAR(times.back(), 4.0, 4.0 / static_cast<double>(times.size()) * 1.5);
  }
  const std::shared_ptr<RecordingOutcome> outcome = dialog.outcome();
  ASSERT_TRUE(outcome && outcome->design);
  EXPECT_TRUE(dialog.statusLabel()->text().startsWith(
      QString("%1 filter%2, %3 nodes over 4.0 s, ")
          .arg(outcome->design->filterCount())
          .arg(outcome->design->filterCount() == 1 ? "" : "s")
          .arg(nodeCount(*outcome->design))))
      << dialog.statusLabel()->text().toStdString();
  EXPECT_EQ(dialog.progressBar()->value(), 100);
  EXPECT_EQ(dialog.recordingLabel()->text(), "Recording: 4.0 s from 0.00 s, 44100 Hz, stereo");
  // The match's notes beside it.
  QStringList notes;
  for (const std::string& note : outcome->notes)
    notes << QString::fromStdString(note);
  EXPECT_EQ(dialog.notesLabel()->isVisible(), !notes.isEmpty());
  EXPECT_EQ(dialog.notesLabel()->text(), notes.join('\n'));

  // Other settings match again, from the recording already read.
  const auto recordingRead = outcome->recording;
  dialog.filtersBox()->setValue(5);
  EXPECT_EQ(dialog.outcome(), nullptr);
  EXPECT_TRUE(dialog.isMatching());
  waitForPreview(dialog);
  EXPECT_EQ(dialog.outcome()->recording, recordingRead);
  EXPECT_EQ(dialog.outcome()->choice.settings.filters, 5);
  // Another stretch is read again.
  dialog.durationBox()->setValue(2.0);
  waitForPreview(dialog);
  EXPECT_NE(dialog.outcome()->recording, recordingRead);
  EXPECT_NEAR(dialog.outcome()->recording->seconds(), 2.0, 1e-3);
  // No file, nothing shown.
  dialog.fileEdit()->clear();
  emit dialog.fileEdit()->editingFinished();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isMatching(); }, WaitMs));
  EXPECT_EQ(dialog.statusLabel()->text(), "Choose a recording to match");
  EXPECT_FALSE(dialog.recordingView()->recording().has_value());
  EXPECT_FALSE(dialog.designView()->predicted().has_value());
  EXPECT_FALSE(dialog.okButton()->isEnabled());
  EXPECT_FALSE(dialog.playButton()->isEnabled());
  EXPECT_EQ(dialog.recordingLabel()->text(), "Recording");
}

TEST_F(RecordingDialog, TheChoiceIsWhatTheControlsSay) {
  RecordingChoice start;
  start.path = pathOf("none.wav");
  start.start = 1.5;
  start.duration = 3.0;
  start.settings = {4, 1.5, SourceColor::Pink};
  RecordingMatchDialog dialog(start, m_window.get());
  dialog.task()->cancel();
  const RecordingChoice shown = dialog.choice();
  EXPECT_EQ(shown.path, start.path);
  EXPECT_DOUBLE_EQ(shown.start, 1.5);
  EXPECT_EQ(shown.duration, std::optional<double>(3.0));
  EXPECT_EQ(shown.settings.filters, 4);
  EXPECT_DOUBLE_EQ(shown.settings.nodesPerSecond, 1.5);
  EXPECT_EQ(shown.settings.source, std::optional(SourceColor::Pink));
  EXPECT_EQ(dialog.sourceBox()->currentText(), "Pink");

  dialog.durationBox()->setValue(0.0);
  EXPECT_EQ(dialog.durationBox()->text(), "To the end");
  EXPECT_FALSE(dialog.choice().duration.has_value());
  dialog.sourceBox()->setCurrentIndex(0);
  EXPECT_EQ(dialog.sourceBox()->currentText(), "Chosen from the recording");
  EXPECT_FALSE(dialog.choice().settings.source.has_value());
  // The boxes keep the match's ranges.
  dialog.filtersBox()->setValue(99);
  EXPECT_EQ(dialog.choice().settings.filters, MaxMatchFilters);
  dialog.detailBox()->setValue(0.0);
  EXPECT_DOUBLE_EQ(dialog.choice().settings.nodesPerSecond, MinMatchDetail);
}

TEST_F(RecordingDialog, ARecordingThatCannotBeReadIsSaidAndCannotBeTaken) {
  RecordingMatchDialog dialog(choiceOf(windRecording()), m_window.get());
  waitForPreview(dialog);
  QSignalSpy failed(&dialog, &RecordingMatchDialog::failed);
  dialog.fileEdit()->setText(pathOf("missing.wav"));
  emit dialog.fileEdit()->editingFinished();
  EXPECT_TRUE(dialog.okButton()->isEnabled()); // not known to fail yet
  ASSERT_TRUE(failed.wait(WaitMs));
  EXPECT_TRUE(failed.first().at(0).toString().contains("cannot read the recording"));
  EXPECT_TRUE(dialog.statusLabel()->text().startsWith("Cannot match: "));
  EXPECT_FALSE(dialog.okButton()->isEnabled());
  EXPECT_EQ(dialog.outcome(), nullptr);
  EXPECT_FALSE(dialog.recordingView()->recording().has_value());
  EXPECT_FALSE(dialog.designView()->predicted().has_value());
  // OK (Return) takes nothing; the dialog stays.
  dialog.show();
  dialog.accept();
  EXPECT_TRUE(dialog.isVisible());
  dialog.reject();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// Play hands the device the stretch read, as it is, and ends at its end.
TEST_F(RecordingDialog, PlayPlaysTheStretchReadAsItIs) {
  const int rate = 44100;
  std::vector<float> samples(static_cast<std::size_t>(rate) * 3 / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] =
        static_cast<float>(0.5 * std::sin(2.0 * M_PI * 441.0 * static_cast<double>(i) / rate));
  writeWav(pathOf("tone.wav"), samples, rate);
  RecordingChoice choice = choiceOf(pathOf("tone.wav"));
  choice.start = 0.25; // a stretch: the frames from there on
  TestWaveOut* device = nullptr;
  RecordingMatchDialog dialog(choice, m_window.get(), [&device] {
    auto made = std::make_unique<TestWaveOut>();
    device = made.get();
    return made;
  });
  EXPECT_FALSE(dialog.playButton()->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.playButton()->isEnabled(); }, WaitMs));
  EXPECT_EQ(dialog.playButton()->text(), "Play");
  QTest::mouseClick(dialog.playButton(), Qt::LeftButton);
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(device->stats().running);
  EXPECT_EQ(dialog.playButton()->text(), "Stop");

  const std::size_t first = static_cast<std::size_t>(rate) / 4;
  const std::size_t frames = samples.size() - first;
  while (device->playedFrames() < frames)
    ASSERT_GT(device->pull(1000), 0u);
  const std::vector<std::int16_t> played = device->played();
  ASSERT_GE(played.size(), frames * 2);
  // The recording as read: without its mean.
  double mean = 0.0;
  for (std::size_t i = first; i < samples.size(); ++i)
    mean += samples[i];
  mean /= static_cast<double>(frames);
  for (const std::size_t i : {std::size_t{0}, std::size_t{1234}, frames / 2, frames - 1}) {
    const double expected = (samples[first + i] - mean) * 32767.0;
    EXPECT_NEAR(played[2 * i], expected, 2.0) << i;
    EXPECT_EQ(played[2 * i + 1], played[2 * i]) << i;
  }
  EXPECT_EQ(played[2 * frames], 0); // after the end, silence
  QSignalSpy stopped(dialog.player(), &RecordingPlayer::stopped);
  ASSERT_TRUE(stopped.wait(WaitMs));
  EXPECT_EQ(dialog.playButton()->text(), "Play");
  EXPECT_FALSE(device->stats().isOpen);

  // Stop ends it before its end; so does closing the dialog.
  QTest::mouseClick(dialog.playButton(), Qt::LeftButton);
  EXPECT_TRUE(device->stats().running);
  QTest::mouseClick(dialog.playButton(), Qt::LeftButton);
  EXPECT_FALSE(device->stats().isOpen);
  EXPECT_EQ(dialog.playButton()->text(), "Play");
  QTest::mouseClick(dialog.playButton(), Qt::LeftButton);
  dialog.reject();
  EXPECT_FALSE(device->stats().isOpen);
}

TEST_F(RecordingDialog, PlayWithoutADeviceSaysSo) {
  RecordingMatchDialog dialog(choiceOf(windRecording()), m_window.get(), [] {
    return std::make_unique<TestWaveOut>(TestWaveOut::Fault::NoDevice);
  });
  waitForPreview(dialog);
  QTest::mouseClick(dialog.playButton(), Qt::LeftButton);
  EXPECT_EQ(dialog.statusLabel()->text(), "Cannot play: no audio output device");
  EXPECT_EQ(dialog.playButton()->text(), "Play");
  EXPECT_FALSE(dialog.player()->isPlaying());
}

TEST_F(RecordingDialog, PlayUsesTheOutputChosenInPreferences) {
  PlaybackPreferences preferences = PlaybackPreferences::load();
  const PlaybackPreferences before = preferences;
  preferences.device = "Test: Missing";
  preferences.save();
  RecordingMatchDialog dialog(choiceOf(windRecording()), m_window.get(),
                              [] { return std::make_unique<TestWaveOut>(); });
  waitForPreview(dialog);
  QTest::mouseClick(dialog.playButton(), Qt::LeftButton);
  before.save();
  EXPECT_EQ(dialog.statusLabel()->text(), "Cannot play: no output device named \"Test: Missing\"");
  EXPECT_FALSE(dialog.player()->isPlaying());
}

// Create Design before the preview is there hands the choice to the
// window, which matches it in the background.
TEST_F(RecordingDialog, CreatingTheDesignBeforeThePreviewLeavesTheMatchToTheWindow) {
  RecordingMatchDialog dialog(choiceOf(windRecording()), m_window.get());
  dialog.show();
  ASSERT_TRUE(dialog.isMatching());
  QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(dialog.task()->isRunning());
  EXPECT_EQ(dialog.outcome(), nullptr);
  EXPECT_EQ(dialog.choice().path, windRecording());
}

TEST_F(RecordingDialog, ClosingWhileMatchingStopsTheWork) {
  auto dialog = std::make_unique<RecordingMatchDialog>(choiceOf(windRecording()), m_window.get());
  EXPECT_TRUE(dialog->isMatching());
  dialog->reject();
  EXPECT_FALSE(dialog->task()->isRunning());
  dialog.reset(); // joins the worker
}

} // namespace

} // namespace quellora
