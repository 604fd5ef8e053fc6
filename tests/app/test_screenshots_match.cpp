// The documentation's pictures of a design made from a recording, drawn off
// screen into the folder QUELLORA_SCREENSHOT_DIR names (skipped without
// it): the New from Recording dialog's preview (recording-dialog.png), the
// recording's spectrogram over the map of the design matched to it
// (recording-match.png) and the recording less the prediction
// (recording-difference.png). The recording is the surf example's render,
// made here.

#include <QComboBox>
#include <QDir>
#include <QPainter>
#include <QSignalSpy>
#include <cstdlib>

#include "app/AppFixture.h"
#include "app/FrequencyMapPanel.h"
#include "app/RecordingController.h"
#include "app/RecordingFiles.h"
#include "app/RecordingMatchDialog.h"
#include "doc/DocumentSpan.h"

namespace quellora {

namespace {

constexpr int ShotWidth = 1200;
constexpr int ShotHeight = 760;
constexpr int StripHeight = 240;
constexpr int DialogWidth = 900;
constexpr int DialogHeight = 560;
constexpr int WaitMs = 60000;

class RecordingScreenshots : public AppWindow {
protected:
  void SetUp() override {
    const char* dir = std::getenv("QUELLORA_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0')
      GTEST_SKIP() << "QUELLORA_SCREENSHOT_DIR names no folder";
    m_folder = QString::fromLocal8Bit(dir);
    ASSERT_TRUE(QDir().mkpath(m_folder));
    AppWindow::SetUp();
    m_window->resize(ShotWidth, ShotHeight);
    QCoreApplication::processEvents();
  }

  // The surf example's whole span, rendered.
  QString surfRecording() {
    Document surf;
    surf.open(std::string(QUELLORA_TEST_DATA) + "/../../examples/surf.crv");
    const std::optional<TimeSpan> span = documentTimeSpan(surf);
    // A folder of a fixed name: the dialog's picture shows the path.
    const QString folder = QDir::tempPath() + "/quellora-screenshots";
    EXPECT_TRUE(QDir().mkpath(folder));
    m_recordingFolder = folder;
    const QString path = folder + "/surf-take.wav";
    renderRecording(surf, path, span ? std::max(span->last, 4.0) : 10.0);
    return path;
  }

  void save(const QImage& image, const QString& name) {
    const QString path = m_folder + "/" + name;
    ASSERT_TRUE(image.save(path, "PNG", 9)) << path.toStdString();
  }

  // The strip in Mode, its map up to date.
  QImage stripIn(MapMode mode) {
    FrequencyMapPanel& panel = *m_window->frequencyMap();
    panel.setMode(mode);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.isComputing(); }, WaitMs));
    QCoreApplication::sendPostedEvents(&panel, QEvent::MetaCall);
    QCoreApplication::processEvents();
    return panel.grab().toImage();
  }

  void TearDown() override {
    AppWindow::TearDown();
    if (!m_recordingFolder.isEmpty())
      QDir(m_recordingFolder).removeRecursively();
  }

  QString m_folder;
  QString m_recordingFolder;
};

TEST_F(RecordingScreenshots, ARecordingBesideTheMapOfItsMatch) {
  const QString recording = surfRecording();
  RecordingChoice choice;
  choice.path = recording;

  RecordingMatchDialog dialog(choice, m_window.get());
  dialog.resize(DialogWidth, DialogHeight);
  dialog.show();
  QSignalSpy shown(&dialog, &RecordingMatchDialog::previewShown);
  ASSERT_TRUE(shown.wait(WaitMs));
  QCoreApplication::processEvents();
  save(dialog.grab().toImage(), "recording-dialog.png");

  m_dialogs->recordingAnswers = {RecordingAnswer{dialog.choice(), dialog.outcome()}};
  dialog.accept();
  m_window->recordings()->newFromRecordingAction()->trigger();
  FrequencyMapPanel& panel = *m_window->frequencyMap();
  ASSERT_TRUE(panel.hasRecording());
  m_window->plotStack()->setStripHeight(StripHeight);
  // Every plot, and so the strip, shows the recording's whole length.
  const double seconds =
      panel.view()->recording()->columns * panel.view()->recording()->columnSeconds;
  for (Plot* each : m_window->plotStack()->plots()) {
    each->timeAxis().beginUpdate();
    each->timeAxis().setPos(0.0);
    each->timeAxis().setScale(each->plotWidth / seconds);
    each->timeAxis().endUpdate(true);
    each->paint();
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel.view()->timeAxis().pos() == 0.0; }, WaitMs));

  const QImage recorded = stripIn(MapMode::Recording);
  const QImage predicted = stripIn(MapMode::Predicted);
  QImage both(recorded.width(), recorded.height() + predicted.height(), recorded.format());
  QPainter painter(&both);
  painter.drawImage(0, 0, recorded);
  painter.drawImage(0, recorded.height(), predicted);
  painter.end();
  save(both, "recording-match.png");
  save(stripIn(MapMode::RecordingLessPredicted), "recording-difference.png");
}

} // namespace

} // namespace quellora
