// The pictures of the documentation, drawn off screen into the folder
// QUELLORA_SCREENSHOT_DIR names: the time-frequency map of every example
// (map-<example>.png), an analysed map and its difference from the
// prediction, the window as a first run lays it out on a 1600 x 1000 screen
// while it plays, its meters, a loop region, the Generate Gusts and Export
// Audio dialogs and the filter list's tooltip. Skipped without the folder;
// the build's "screenshots" target runs it into docs/screenshots on a screen
// of that size.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QHelpEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolTip>
#include <cstdlib>

#include "app/AppFixture.h"
#include "app/CurveMenu.h"
#include "app/ExportDialog.h"
#include "app/FrequencyMapPanel.h"
#include "app/GenerateDialog.h"
#include "app/LoopController.h"
#include "app/LoopRegion.h"
#include "app/MeterPanel.h"
#include "doc/DocumentSpan.h"
#include "doc/RenderFile.h"

namespace quellora {

namespace {

constexpr int MapShotWidth = 1200;
constexpr int MapShotHeight = 760;
constexpr int MapStripHeight = 300;
constexpr int AnalysedStripHeight = 160;
constexpr int WindowStripHeight = 200;
const QSize ShotScreen(1600, 1000);
// Buffers played before the window is drawn: the meters' short-term
// loudness needs three seconds of sound.
constexpr int PlayedBuffers = 20;
constexpr int BufferFrames = 8192;
constexpr int PullFrames = 512;
constexpr double MeterStep = 0.03; // seconds
// The loop region of the walk in the README, and the span of the gust.
constexpr double LoopStart = 4.0;
constexpr double LoopEnd = 8.0;
constexpr int GustFirstNode = 2;
constexpr int GustLastNode = 4;
constexpr int ShotGap = 8; // pixels between the parts of a composed picture

class Screenshots : public AppWindow {
protected:
  void SetUp() override {
    const char* dir = std::getenv("QUELLORA_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0')
      GTEST_SKIP() << "QUELLORA_SCREENSHOT_DIR names no folder";
    m_folder = QString::fromLocal8Bit(dir);
    ASSERT_TRUE(QDir().mkpath(m_folder));
    // The window's layout of a first run.
    QSettings().remove("window");
    AppWindow::SetUp();
  }

  static QString example(const QString& name) {
    return QString(QUELLORA_TEST_DATA) + "/../../examples/" + name;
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
    waitForMap(span->first);
    m_window->playback()->moveCursor(span->first + length * 0.4);
    QCoreApplication::processEvents();
  }

  void waitForMap(double start) {
    FrequencyMapPanel& panel = *m_window->frequencyMap();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return panel.view()->timeAxis().pos() == start && panel.view()->predicted().has_value() &&
                 !panel.isComputing();
        },
        20000));
    QCoreApplication::sendPostedEvents(&panel, QEvent::MetaCall);
  }

  void analyse() {
    FrequencyMapPanel& panel = *m_window->frequencyMap();
    QSignalSpy ended(&panel, &FrequencyMapPanel::analysisEnded);
    panel.analyse();
    ASSERT_TRUE(ended.wait(60000));
  }

  void showMap(MapMode mode) {
    m_window->frequencyMap()->modeBox()->setCurrentIndex(static_cast<int>(mode));
    QCoreApplication::processEvents();
  }

  // Plays the design as a sound card would ask for it, the meters following.
  void playFor(int buffers) {
    m_window->playback()->playAction()->trigger();
    ASSERT_TRUE(m_window->playback()->engine().ready());
    for (int b = 0; b < buffers; ++b) {
      for (int piece = 0; piece < BufferFrames / PullFrames; ++piece)
        ASSERT_EQ(m_device->pull(PullFrames), static_cast<std::size_t>(PullFrames));
      m_window->meterPanel()->advance(MeterStep);
    }
    // The position timer shows where the sound played has got to.
    QSignalSpy shown(m_window->playback(), &PlaybackController::timeShown);
    ASSERT_TRUE(shown.wait());
  }

  void save(const QImage& image, const QString& name) {
    const QString path = m_folder + "/" + name;
    ASSERT_TRUE(image.save(path, "PNG", 9)) << path.toStdString();
  }
  void save(QWidget& widget, const QString& name) { save(widget.grab().toImage(), name); }

  // Part of the window with a window of its own (a dialog, a tooltip) where
  // it stands over it.
  QImage withWindowOver(QWidget& part, QWidget& over, const QPoint& at) {
    QImage image = part.grab().toImage();
    QPainter painter(&image);
    painter.drawPixmap(at, over.grab());
    painter.setPen(m_window->palette().color(QPalette::Dark));
    painter.drawRect(QRect(at, over.size()).adjusted(-1, -1, 0, 0));
    return image;
  }

  QString m_folder;
};

TEST_F(Screenshots, TheMapOfEveryExampleAndItsAnalysis) {
  m_window->resize(MapShotWidth, MapShotHeight);
  QCoreApplication::processEvents();
  const QFileInfoList examples =
      QDir(example("")).entryInfoList({"*.crv"}, QDir::Files, QDir::Name);
  ASSERT_FALSE(examples.isEmpty());
  FrequencyMapPanel& panel = *m_window->frequencyMap();
  m_window->plotStack()->setStripHeight(MapStripHeight);
  for (const QFileInfo& each : examples) {
    openFitted(each.absoluteFilePath());
    save(panel, "map-" + each.completeBaseName() + ".png");
  }
  // What a render of the wind holds, beside the prediction above, and the
  // difference of the two.
  openFitted(example("wind.crv"));
  // The noise of the analysis packs badly: a lower strip keeps the file small.
  m_window->plotStack()->setStripHeight(AnalysedStripHeight);
  analyse();
  save(panel, "map-wind-analysed.png");
  showMap(MapMode::Difference);
  save(panel, "map-difference.png");
}

TEST_F(Screenshots, TheWindowOfAFirstRunOnA1600By1000Screen) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->geometry().size(), ShotScreen)
      << "the screenshots target runs this on an offscreen screen of 1600 x 1000";
  m_window->restoreLayout();
  m_window->plotStack()->setStripHeight(WindowStripHeight);
  QCoreApplication::processEvents();
  openFitted(example("wind.crv"));
  playFor(PlayedBuffers);
  save(*m_window, "window.png");
  save(*m_window->meterPanel(), "meters.png");
  m_window->playback()->playAction()->trigger();
  ASSERT_FALSE(m_window->playback()->isPlaying());

  // The walk's loop region, shaded across the plots and the map.
  m_window->loop()->region()->setRegion(LoopStart, LoopEnd);
  m_window->loop()->region()->setOn(true);
  m_window->playback()->moveCursor(LoopStart);
  QCoreApplication::processEvents();
  save(*m_window->plotStack(), "loop.png");
}

TEST_F(Screenshots, TheDialogsAndTooltipsOfTheWalk) {
  m_window->restoreLayout();
  QCoreApplication::processEvents();
  openFitted(example("wind.crv"));

  // A gust generated over a few nodes of the first filter's frequency.
  clickItem(0);
  Plot& frequency = plot(PlotStack::FrequencyPlot);
  ASSERT_NE(frequency.curve, nullptr);
  ASSERT_GT(frequency.curve->count(), GustLastNode);
  CurveSelection& selection = selectionOf(PlotStack::FrequencyPlot, *frequency.curve);
  selection.clear();
  for (int i = GustFirstNode; i <= GustLastNode; ++i)
    selection.select(i);
  frequency.setFocus(Qt::OtherFocusReason);
  m_window->curveMenu()->generateAction()->trigger();
  GenerateDialog* generate = m_window->curveMenu()->generateDialog();
  ASSERT_NE(generate, nullptr);
  generate->rateBox()->setValue(1.5);
  generate->setFocus(Qt::OtherFocusReason);
  QCoreApplication::processEvents();
  frequency.paint();
  // Over the plots below the one it previews in.
  QWidget& stack = *m_window->plotStack();
  const QPoint dialogAt(stack.width() - generate->width() - ShotGap,
                        stack.height() - generate->height() - ShotGap);
  save(withWindowOver(stack, *generate, dialogAt), "generate.png");
  generate->reject();
  ASSERT_TRUE(
      QTest::qWaitFor([this] { return m_window->curveMenu()->generateDialog() == nullptr; }));

  // Export Audio as the walk sets it for a game loop.
  ExportProposal proposal;
  proposal.path = "/home/designer/Sounds/wind-loop.wav";
  proposal.length = 12.0;
  proposal.period = 12.0;
  proposal.loopRegion = TimeSpan{LoopStart, LoopEnd};
  ExportDialog dialog(proposal, ExportChoices(), m_window.get());
  dialog.findChild<QComboBox*>("sampleRate")->setCurrentText("48000");
  auto* bits = dialog.findChild<QComboBox*>("bits");
  bits->setCurrentIndex(bits->findText("24-bit"));
  auto* level = dialog.findChild<QComboBox*>("level");
  level->setCurrentIndex(level->findText("Loudness"));
  dialog.findChild<QCheckBox*>("loop")->setChecked(true);
  dialog.findChild<QDoubleSpinBox*>("loopFade")->setValue(1.0);
  dialog.findChild<QDoubleSpinBox*>("length")->setValue(12.0);
  dialog.show();
  QCoreApplication::processEvents();
  ASSERT_FALSE(dialog.findChild<QLabel*>("refusal")->isVisible());
  save(dialog, "export.png");
  dialog.reject();

  // The tooltip of a filter's check box, over the window beside the list.
  QWidget& panel = *m_window->filterPanel();
  QWidget& window = *m_window;
  const QPoint box = list().checkBoxRect(0).center();
  QHelpEvent help(QEvent::ToolTip, box, list().viewport()->mapToGlobal(box));
  QCoreApplication::sendEvent(list().viewport(), &help);
  QWidget* tip = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (QWidget* each : QApplication::topLevelWidgets())
      if (each->inherits("QTipLabel") && each->isVisible())
        tip = each;
    return tip != nullptr;
  }));
  const QPoint tipAt = tip->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0));
  const QRect shown = QRect(panel.mapTo(&window, QPoint(0, 0)), panel.size())
                          .united(QRect(tipAt, tip->size()).adjusted(-ShotGap, 0, 0, 0));
  save(withWindowOver(window, *tip, tipAt).copy(shown), "filter-tooltip.png");
  QToolTip::hideText();
}

} // namespace

} // namespace quellora
