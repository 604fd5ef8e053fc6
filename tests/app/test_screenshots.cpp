// The pictures of the documentation: the time-frequency map of every example
// document (map-<example>.png) and the whole window with the map
// (window.png), drawn off screen into the folder QUELLORA_SCREENSHOT_DIR
// names. Skipped without it; the build's "screenshots" target runs it into
// docs/screenshots.

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <cstdlib>

#include "app/AppFixture.h"
#include "app/FrequencyMapPanel.h"
#include "doc/RenderFile.h"

namespace quellora {

namespace {

constexpr int ShotWidth = 1200;
constexpr int ShotHeight = 760;
constexpr int MapShotHeight = 300;
constexpr int AnalysedShotHeight = 160;
constexpr int WindowShotStripHeight = 200;

class Screenshots : public AppWindow {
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

  // Opens the example and shows its whole time span in every plot.
  void openFitted(const QString& path) {
    m_window->documents()->openFile(path);
    ASSERT_GT(doc().filterCount(), 0) << path.toStdString();
    const std::optional<TimeSpan> span = documentTimeSpan(doc());
    ASSERT_TRUE(span.has_value());
    const double length = std::max(span->last - span->first, 1.0);
    for (Plot* each : m_window->plotStack()->plots()) {
      each->timeAxis().beginUpdate();
      each->timeAxis().setPos(span->first);
      each->timeAxis().setScale(each->plotWidth / length);
      each->timeAxis().endUpdate(true);
      each->paint();
    }
    FrequencyMapPanel& panel = *m_window->frequencyMap();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return panel.view()->timeAxis().pos() == span->first &&
                 panel.view()->predicted().has_value() && !panel.isComputing();
        },
        20000));
    QCoreApplication::sendPostedEvents(&panel, QEvent::MetaCall);
    plot(0).setCursorTime(span->first + length * 0.4);
    QCoreApplication::processEvents();
  }

  void save(QWidget& widget, const QString& name) {
    const QString path = m_folder + "/" + name;
    ASSERT_TRUE(widget.grab().save(path, "PNG", 9)) << path.toStdString();
  }

  QString m_folder;
};

TEST_F(Screenshots, TheMapOfEveryExampleAndTheWindow) {
  const QFileInfoList examples = QDir(QString(QUELLORA_TEST_DATA) + "/../../examples")
                                     .entryInfoList({"*.crv"}, QDir::Files, QDir::Name);
  ASSERT_FALSE(examples.isEmpty());
  FrequencyMapPanel& panel = *m_window->frequencyMap();
  m_window->plotStack()->setStripHeight(MapShotHeight);
  for (const QFileInfo& example : examples) {
    openFitted(example.absoluteFilePath());
    save(panel, "map-" + example.completeBaseName() + ".png");
  }
  // What a render of the wind holds, beside the prediction above.
  const QString wind = QString(QUELLORA_TEST_DATA) + "/../../examples/wind.crv";
  openFitted(wind);
  // The noise of the analysis packs badly: a lower strip keeps the file small.
  m_window->plotStack()->setStripHeight(AnalysedShotHeight);
  QSignalSpy ended(&panel, &FrequencyMapPanel::analysisEnded);
  panel.analyse();
  ASSERT_TRUE(ended.wait(60000));
  save(panel, "map-wind-analysed.png");
  panel.modeBox()->setCurrentIndex(static_cast<int>(MapMode::Predicted));
  m_window->plotStack()->setStripHeight(WindowShotStripHeight);
  QCoreApplication::processEvents();
  openFitted(wind);
  save(*m_window, "window.png");
}

} // namespace

} // namespace quellora
