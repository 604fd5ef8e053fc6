// The meters while playing, fed through the engine's tap from the test wave
// output: what the device played is what they measure, the spectrum lies on
// the predicted one, and the readings fall to silence once playback stops.

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QSettings>
#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

#include "AppFixture.h"
#include "app/MeterPanel.h"
#include "app/SpectrumView.h"
#include "doc/LevelMeter.h"
#include "synth/ClipCount.h"
#include "synth/LiveSpectrum.h"

namespace quellora {

namespace {

class Meters : public AppWindow {
protected:
  MeterPanel& panel() { return *m_window->meterPanel(); }

  // Plays one filter that passes the noise as it is, for Buffers buffers,
  // with a meter step after each.
  void play(int buffers) {
    addFilter(FilterType::None);
    m_window->playback()->playAction()->trigger();
    ASSERT_TRUE(m_window->playback()->engine().ready());
    for (int b = 0; b < buffers; ++b) {
      // In pieces, as a device's callback asks for them.
      for (int piece = 0; piece < 8192 / 512; ++piece)
        ASSERT_EQ(m_device->pull(512), 512u);
      panel().advance(0.03);
    }
  }
};

} // namespace

TEST_F(Meters, ThePanelSitsUnderThePlotsAndTheViewMenuHidesIt) {
  EXPECT_TRUE(panel().isVisible());
  EXPECT_GE(panel().y(), m_window->plotStack()->y() + m_window->plotStack()->height());
  QAction* item = menuItem("View", "Meters");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isChecked());
  item->trigger();
  EXPECT_FALSE(panel().isVisible());
  item->trigger();
  EXPECT_TRUE(panel().isVisible());
  // Nothing played yet: silence.
  EXPECT_TRUE(panel().levelMeter().silent());
  EXPECT_EQ(panel().momentaryLabel()->text(), "M -- LUFS");
  EXPECT_EQ(panel().shortTermLabel()->text(), "S -- LUFS");
}

TEST_F(Meters, TheScaleLabelsLieInsideTheBarsInTheDefaultAndTheMaximisedWindow) {
  LevelBars& bars = *panel().levelBars();
  for (const bool maximised : {false, true}) {
    if (maximised) {
      m_window->showMaximized();
      QCoreApplication::processEvents();
    }
    const std::vector<LevelBars::ScaleLabel> labels = bars.scaleLabels();
    ASSERT_EQ(labels.size(), 7u);
    // The bars themselves are shown whole inside the panel.
    const QRect shown(bars.mapTo(&panel(), QPoint(0, 0)), bars.size());
    EXPECT_TRUE(panel().rect().contains(shown)) << maximised;
    for (const LevelBars::ScaleLabel& label : labels)
      EXPECT_TRUE(bars.rect().contains(label.box))
          << label.text.toStdString() << (maximised ? " maximised" : " default") << " at "
          << label.box.bottom() << " in " << bars.height();
  }
}

TEST_F(Meters, AHiddenPanelStaysHiddenInTheNextRun) {
  menuItem("View", "Meters")->trigger();
  ASSERT_TRUE(panel().isHidden());
  m_window->close();
  m_window.reset();
  makeWindow();
  EXPECT_FALSE(panel().isHidden());
  m_window->restoreLayout();
  EXPECT_TRUE(panel().isHidden());
  EXPECT_FALSE(menuItem("View", "Meters")->isChecked());
  QSettings().remove("window/meters");
}

// The panel measures exactly the frames the device played: a meter fed them
// directly reads the same.
TEST_F(Meters, MeasureWhatTheDevicePlayed) {
  play(12);
  LevelMeter reference(44100.0);
  const std::vector<std::int16_t> played = m_device->played();
  reference.addFrames(played.data(), played.size() / 2);
  const LevelMeter& meter = panel().levelMeter();
  for (int c = 0; c < 2; ++c) {
    EXPECT_DOUBLE_EQ(meter.channel(c).rms, reference.channel(c).rms);
    EXPECT_DOUBLE_EQ(meter.channel(c).peak, reference.channel(c).peak);
    EXPECT_DOUBLE_EQ(meter.channel(c).hold, reference.channel(c).hold);
  }
  EXPECT_DOUBLE_EQ(meter.shortTerm(), reference.shortTerm());
  // The generator's noise at 0 dB, halved: RMS sqrt(1/12) of full scale,
  // peaks at half scale.
  EXPECT_NEAR(meter.channel(0).rms, 10.0 * std::log10(LiveSpectrum::noiseVariance()), 0.2);
  EXPECT_NEAR(meter.channel(0).hold, -6.02, 0.05);
  EXPECT_EQ(panel().levelBars()->levels()[0].rms, meter.channel(0).rms);
  EXPECT_EQ(panel().shortTermLabel()->text(), MeterPanel::loudnessText("S", reference.shortTerm()));
  EXPECT_TRUE(panel().shortTermLabel()->text().endsWith(" LUFS"));
  EXPECT_NE(panel().shortTermLabel()->text(), "S -- LUFS");
}

// A flat chain: the predicted spectrum is 0 dB everywhere and the measured
// one lies on it.
// The level labels of the spectrum: each whole inside the picture (the top
// one once went past its upper edge), none over another, in the default,
// a low and the maximised window.
TEST_F(Meters, TheSpectrumsLevelLabelsLieInsideThePictureApartFromEachOther) {
  SpectrumView& view = *panel().spectrumView();
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"default", [] {}},
      {"lowest", [&] { view.setFixedHeight(view.minimumHeight()); }},
      {"maximised",
       [&] {
         view.setMinimumHeight(SpectrumView().minimumHeight());
         view.setMaximumHeight(QWIDGETSIZE_MAX);
         m_window->showMaximized();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    QCoreApplication::processEvents();
    const std::vector<SpectrumView::LevelLabel> labels = view.levelLabels();
    ASSERT_GE(labels.size(), 3u) << view.height();
    for (std::size_t i = 0; i < labels.size(); ++i) {
      EXPECT_TRUE(view.rect().contains(labels[i].box))
          << labels[i].text.toStdString() << " at " << labels[i].box.top() << " in "
          << view.height();
      if (i > 0) {
        EXPECT_FALSE(labels[i].box.intersects(labels[i - 1].box))
            << labels[i].text.toStdString() << " in " << view.height();
      }
    }
  }
}

TEST_F(Meters, TheSpectrumLiesOnThePredictedResponse) {
  play(12);
  const LiveSpectrum& spectrum = panel().liveSpectrum();
  ASSERT_TRUE(spectrum.hasSpectrum());
  ASSERT_TRUE(spectrum.hasPrediction());
  const std::vector<double> measured = spectrum.measuredDb();
  for (const double p : spectrum.predictedDb())
    EXPECT_NEAR(p, 0.0, 1e-9);
  const double mean = std::accumulate(measured.begin(), measured.end(), 0.0) / measured.size();
  EXPECT_NEAR(mean, 0.0, 1.0);
  EXPECT_EQ(panel().spectrumView()->measured(), measured);
  // The predicted line runs across the picture at 0 dB.
  const QImage shot = panel().spectrumView()->grab().toImage();
  const int y = static_cast<int>(std::lround(panel().spectrumView()->yOf(0.0)));
  int columns = 0;
  for (int x = 0; x < shot.width(); ++x)
    for (int dy = -2; dy <= 2; ++dy) {
      const QColor c = shot.pixelColor(x, std::clamp(y + dy, 0, shot.height() - 1));
      if (c.red() > c.blue() + 80) {
        ++columns;
        break;
      }
    }
  EXPECT_GT(columns, shot.width() * 9 / 10);
}

TEST_F(Meters, APredictionLeavesOutWhatIsMuted) {
  // A low-pass at 500 Hz, muted: the sound and its prediction are flat.
  const int row = addFilter(FilterType::LowPass);
  CurveNode node;
  node.y = 500.0;
  doc().filter(row).curve(0).addNode(node);
  clickItem(row);
  m_window->filterPanel()->muteAction()->trigger();
  ASSERT_FALSE(m_window->filterPanel()->listening().isAudible(&doc().filter(row), doc().filters()));
  play(12);
  ASSERT_TRUE(panel().liveSpectrum().hasPrediction());
  for (const double p : panel().liveSpectrum().predictedDb())
    EXPECT_NEAR(p, 0.0, 1e-9);
}

TEST_F(Meters, FallToSilenceOnceStopped) {
  play(6);
  ASSERT_FALSE(panel().levelMeter().silent());
  m_window->playback()->stopPlayback();
  panel().advance(1.0);
  EXPECT_FALSE(panel().liveSpectrum().hasSpectrum());
  EXPECT_TRUE(panel().spectrumView()->measured().empty());
  const double held = panel().levelMeter().channel(0).hold;
  EXPECT_GT(held, -7.0) << "the hold stands a while";
  for (int step = 0; step < 10; ++step)
    panel().advance(1.0);
  EXPECT_TRUE(panel().levelMeter().silent());
  EXPECT_EQ(panel().levelBars()->levels()[0].hold, panel().levelMeter().channel(0).hold);
  EXPECT_EQ(LevelBars::readout(panel().levelBars()->levels()[0].hold), "-inf");
  EXPECT_EQ(panel().momentaryLabel()->text(), "M -- LUFS");
  EXPECT_EQ(panel().shortTermLabel()->text(), "S -- LUFS");
}

// The clip light uses the render's own test on what was played: a design
// the 16-bit limit holds lights it, and it stays lit after playback until
// it is clicked; one below the limit leaves it dark.
class ClipLights : public Meters, public ::testing::WithParamInterface<double> {};

TEST_P(ClipLights, LightOnlyForADesignTheLimitHoldsAndHoldUntilClicked) {
  const double ampDb = GetParam();
  const bool clips = ampDb > 0.0;
  ClipLight& light = *panel().clipLight();
  ASSERT_FALSE(light.lit());
  CurveNode node;
  node.y = ampDb;
  doc().ampCurve().clear();
  doc().ampCurve().addNode(node);
  play(4);
  const std::vector<std::int16_t> played = m_device->played();
  ClipCount held;
  held.addLimited(played.data(), played.size() / 2);
  EXPECT_EQ(held.total() > 0, clips);
  EXPECT_EQ(panel().levelMeter().limitedSamples(), held.total());
  EXPECT_EQ(light.lit(), clips);
  m_window->playback()->stopPlayback();
  for (int step = 0; step < 12; ++step)
    panel().advance(1.0);
  ASSERT_TRUE(panel().levelMeter().silent());
  EXPECT_EQ(light.lit(), clips);
  QTest::mouseClick(&light, Qt::LeftButton);
  EXPECT_FALSE(light.lit());
}

INSTANTIATE_TEST_SUITE_P(Amplitudes, ClipLights, ::testing::Values(6.0, -3.0));

// The timer reads the tap on its own while playing.
TEST_F(Meters, TheTimerFollowsPlayback) {
  addFilter(FilterType::None);
  m_window->playback()->playAction()->trigger();
  ASSERT_EQ(m_device->pull(4096), 4096u);
  EXPECT_TRUE(QTest::qWaitFor([this] { return !panel().levelMeter().silent(); }, 5000));
  m_window->playback()->stopPlayback();
}

} // namespace quellora
