// The meters while playing, fed through the engine's tap from the test wave
// output: what the device played is what they measure, the spectrum lies on
// the predicted one, and the readings fall to silence once playback stops.

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QSettings>
#include <algorithm>
#include <cmath>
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
  MeterPanel& Panel() { return *Window->meterPanel(); }

  // Plays one filter that passes the noise as it is, for Buffers buffers,
  // with a meter step after each.
  void Play(int Buffers) {
    AddFilter(FilterType::None);
    Window->playback()->playAction()->trigger();
    ASSERT_TRUE(Window->playback()->engine().playing());
    WaitForWrites(2);
    for (int B = 0; B < Buffers; ++B) {
      const int Writes = Device->stats().writes;
      // In pieces, as a device's callback fetches them.
      for (int Piece = 0; Piece < PlayState::BufferFrames / 512; ++Piece)
        ASSERT_EQ(Device->advance(512), 512u);
      WaitForWrites(Writes + 1);
      Panel().advance(0.03);
    }
  }

  void WaitForWrites(int Writes) {
    ASSERT_TRUE(
        Device->waitFor([Writes](const TestWaveOut::Stats& S) { return S.writes >= Writes; }));
  }
};

} // namespace

TEST_F(Meters, ThePanelSitsUnderThePlotsAndTheViewMenuHidesIt) {
  EXPECT_TRUE(Panel().isVisible());
  EXPECT_GE(Panel().y(), Window->plotStack()->y() + Window->plotStack()->height());
  QAction* item = MenuItem("View", "Meters");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isChecked());
  item->trigger();
  EXPECT_FALSE(Panel().isVisible());
  item->trigger();
  EXPECT_TRUE(Panel().isVisible());
  // Nothing played yet: silence.
  EXPECT_TRUE(Panel().levelMeter().silent());
  EXPECT_EQ(Panel().momentaryLabel()->text(), "M -- LUFS");
  EXPECT_EQ(Panel().shortTermLabel()->text(), "S -- LUFS");
}

TEST_F(Meters, AHiddenPanelStaysHiddenInTheNextRun) {
  MenuItem("View", "Meters")->trigger();
  ASSERT_TRUE(Panel().isHidden());
  Window->close();
  Window.reset();
  MakeWindow();
  EXPECT_FALSE(Panel().isHidden());
  Window->restoreLayout();
  EXPECT_TRUE(Panel().isHidden());
  EXPECT_FALSE(MenuItem("View", "Meters")->isChecked());
  QSettings().remove("window/meters");
}

// The panel measures exactly the frames the device played: a meter fed them
// directly reads the same.
TEST_F(Meters, MeasureWhatTheDevicePlayed) {
  Play(12);
  LevelMeter Reference(44100.0);
  const std::vector<std::int16_t> Played = Device->played();
  Reference.addFrames(Played.data(), Played.size() / 2);
  const LevelMeter& Meter = Panel().levelMeter();
  for (int C = 0; C < 2; ++C) {
    EXPECT_DOUBLE_EQ(Meter.channel(C).rms, Reference.channel(C).rms);
    EXPECT_DOUBLE_EQ(Meter.channel(C).peak, Reference.channel(C).peak);
    EXPECT_DOUBLE_EQ(Meter.channel(C).hold, Reference.channel(C).hold);
  }
  EXPECT_DOUBLE_EQ(Meter.shortTerm(), Reference.shortTerm());
  // The generator's noise at 0 dB, halved: RMS sqrt(1/12) of full scale,
  // peaks at half scale.
  EXPECT_NEAR(Meter.channel(0).rms, 10.0 * std::log10(LiveSpectrum::noiseVariance()), 0.2);
  EXPECT_NEAR(Meter.channel(0).hold, -6.02, 0.05);
  EXPECT_EQ(Panel().levelBars()->levels()[0].rms, Meter.channel(0).rms);
  EXPECT_EQ(Panel().shortTermLabel()->text(), MeterPanel::loudnessText("S", Reference.shortTerm()));
  EXPECT_TRUE(Panel().shortTermLabel()->text().endsWith(" LUFS"));
  EXPECT_NE(Panel().shortTermLabel()->text(), "S -- LUFS");
}

// A flat chain: the predicted spectrum is 0 dB everywhere and the measured
// one lies on it.
TEST_F(Meters, TheSpectrumLiesOnThePredictedResponse) {
  Play(12);
  const LiveSpectrum& spectrum = Panel().liveSpectrum();
  ASSERT_TRUE(spectrum.hasSpectrum());
  ASSERT_TRUE(spectrum.hasPrediction());
  const std::vector<double> Measured = spectrum.measuredDb();
  for (const double P : spectrum.predictedDb())
    EXPECT_NEAR(P, 0.0, 1e-9);
  const double Mean = std::accumulate(Measured.begin(), Measured.end(), 0.0) / Measured.size();
  EXPECT_NEAR(Mean, 0.0, 1.0);
  EXPECT_EQ(Panel().spectrumView()->measured(), Measured);
  // The predicted line runs across the picture at 0 dB.
  const QImage Shot = Panel().spectrumView()->grab().toImage();
  const int Y = static_cast<int>(std::lround(Panel().spectrumView()->yOf(0.0)));
  int Columns = 0;
  for (int X = 0; X < Shot.width(); ++X)
    for (int Dy = -2; Dy <= 2; ++Dy) {
      const QColor C = Shot.pixelColor(X, std::clamp(Y + Dy, 0, Shot.height() - 1));
      if (C.red() > C.blue() + 80) {
        ++Columns;
        break;
      }
    }
  EXPECT_GT(Columns, Shot.width() * 9 / 10);
}

TEST_F(Meters, APredictionLeavesOutWhatIsMuted) {
  // A low-pass at 500 Hz, muted: the sound and its prediction are flat.
  const int Row = AddFilter(FilterType::LowPass);
  CurveNode Node;
  Node.y = 500.0;
  Doc().filter(Row).curve(0).addNode(Node);
  ClickItem(Row);
  Window->filterPanel()->muteAction()->trigger();
  ASSERT_FALSE(Window->filterPanel()->listening().isAudible(&Doc().filter(Row), Doc().filters()));
  Play(12);
  ASSERT_TRUE(Panel().liveSpectrum().hasPrediction());
  for (const double P : Panel().liveSpectrum().predictedDb())
    EXPECT_NEAR(P, 0.0, 1e-9);
}

TEST_F(Meters, FallToSilenceOnceStopped) {
  Play(6);
  ASSERT_FALSE(Panel().levelMeter().silent());
  Window->playback()->stopPlayback();
  Panel().advance(1.0);
  EXPECT_FALSE(Panel().liveSpectrum().hasSpectrum());
  EXPECT_TRUE(Panel().spectrumView()->measured().empty());
  const double Held = Panel().levelMeter().channel(0).hold;
  EXPECT_GT(Held, -7.0) << "the hold stands a while";
  for (int Step = 0; Step < 10; ++Step)
    Panel().advance(1.0);
  EXPECT_TRUE(Panel().levelMeter().silent());
  EXPECT_EQ(Panel().levelBars()->levels()[0].hold, Panel().levelMeter().channel(0).hold);
  EXPECT_EQ(LevelBars::readout(Panel().levelBars()->levels()[0].hold), "-inf");
  EXPECT_EQ(Panel().momentaryLabel()->text(), "M -- LUFS");
  EXPECT_EQ(Panel().shortTermLabel()->text(), "S -- LUFS");
}

// The clip light uses the render's own test on what was played: a design
// the 16-bit limit holds lights it, and it stays lit after playback until
// it is clicked; one below the limit leaves it dark.
class ClipLights : public Meters, public ::testing::WithParamInterface<double> {};

TEST_P(ClipLights, LightOnlyForADesignTheLimitHoldsAndHoldUntilClicked) {
  const double AmpDb = GetParam();
  const bool Clips = AmpDb > 0.0;
  ClipLight& Light = *Panel().clipLight();
  ASSERT_FALSE(Light.lit());
  CurveNode Node;
  Node.y = AmpDb;
  Doc().ampCurve().clear();
  Doc().ampCurve().addNode(Node);
  Play(4);
  const std::vector<std::int16_t> Played = Device->played();
  ClipCount Held;
  Held.addLimited(Played.data(), Played.size() / 2);
  EXPECT_EQ(Held.total() > 0, Clips);
  EXPECT_EQ(Panel().levelMeter().limitedSamples(), Held.total());
  EXPECT_EQ(Light.lit(), Clips);
  Window->playback()->stopPlayback();
  for (int Step = 0; Step < 12; ++Step)
    Panel().advance(1.0);
  ASSERT_TRUE(Panel().levelMeter().silent());
  EXPECT_EQ(Light.lit(), Clips);
  QTest::mouseClick(&Light, Qt::LeftButton);
  EXPECT_FALSE(Light.lit());
}

INSTANTIATE_TEST_SUITE_P(Amplitudes, ClipLights, ::testing::Values(6.0, -3.0));

// The timer reads the tap on its own while playing.
TEST_F(Meters, TheTimerFollowsPlayback) {
  AddFilter(FilterType::None);
  Window->playback()->playAction()->trigger();
  WaitForWrites(2);
  Device->advance(PlayState::BufferFrames);
  EXPECT_TRUE(QTest::qWaitFor([this] { return !Panel().levelMeter().silent(); }, 5000));
  Window->playback()->stopPlayback();
}

} // namespace quellora
