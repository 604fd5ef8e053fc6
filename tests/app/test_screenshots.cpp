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
    const char* Dir = std::getenv("QUELLORA_SCREENSHOT_DIR");
    if (Dir == nullptr || *Dir == '\0')
      GTEST_SKIP() << "QUELLORA_SCREENSHOT_DIR names no folder";
    Folder = QString::fromLocal8Bit(Dir);
    ASSERT_TRUE(QDir().mkpath(Folder));
    AppWindow::SetUp();
    Window->resize(ShotWidth, ShotHeight);
    QCoreApplication::processEvents();
  }

  // Opens the example and shows its whole time span in every plot.
  void OpenFitted(const QString& Path) {
    Window->documents()->openFile(Path);
    ASSERT_GT(Doc().filterCount(), 0) << Path.toStdString();
    const std::optional<TimeSpan> Span = documentTimeSpan(Doc());
    ASSERT_TRUE(Span.has_value());
    const double Length = std::max(Span->last - Span->first, 1.0);
    for (Plot* Each : Window->plotStack()->plots()) {
      Each->timeAxis().beginUpdate();
      Each->timeAxis().setPos(Span->first);
      Each->timeAxis().setScale(Each->plotWidth / Length);
      Each->timeAxis().endUpdate(true);
      Each->paint();
    }
    FrequencyMapPanel& Panel = *Window->frequencyMap();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return Panel.view()->timeAxis().pos() == Span->first &&
                 Panel.view()->predicted().has_value() && !Panel.isComputing();
        },
        20000));
    QCoreApplication::sendPostedEvents(&Panel, QEvent::MetaCall);
    plot(0).setCursorTime(Span->first + Length * 0.4);
    QCoreApplication::processEvents();
  }

  void Save(QWidget& Widget, const QString& Name) {
    const QString Path = Folder + "/" + Name;
    ASSERT_TRUE(Widget.grab().save(Path, "PNG", 9)) << Path.toStdString();
  }

  QString Folder;
};

TEST_F(Screenshots, TheMapOfEveryExampleAndTheWindow) {
  const QFileInfoList Examples = QDir(QString(QUELLORA_TEST_DATA) + "/../../examples")
                                     .entryInfoList({"*.crv"}, QDir::Files, QDir::Name);
  ASSERT_FALSE(Examples.isEmpty());
  FrequencyMapPanel& Panel = *Window->frequencyMap();
  Window->plotStack()->setStripHeight(MapShotHeight);
  for (const QFileInfo& Example : Examples) {
    OpenFitted(Example.absoluteFilePath());
    Save(Panel, "map-" + Example.completeBaseName() + ".png");
  }
  // What a render of the wind holds, beside the prediction above.
  const QString Wind = QString(QUELLORA_TEST_DATA) + "/../../examples/wind.crv";
  OpenFitted(Wind);
  // The noise of the analysis packs badly: a lower strip keeps the file small.
  Window->plotStack()->setStripHeight(AnalysedShotHeight);
  QSignalSpy Ended(&Panel, &FrequencyMapPanel::analysisEnded);
  Panel.analyse();
  ASSERT_TRUE(Ended.wait(60000));
  Save(Panel, "map-wind-analysed.png");
  Panel.modeBox()->setCurrentIndex(static_cast<int>(MapMode::Predicted));
  Window->plotStack()->setStripHeight(WindowShotStripHeight);
  QCoreApplication::processEvents();
  OpenFitted(Wind);
  Save(*Window, "window.png");
}

} // namespace

} // namespace quellora
