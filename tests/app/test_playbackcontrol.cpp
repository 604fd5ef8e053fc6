// Play, Hold, the position timer and the live updates, on the test device
// that the test steps.

#include <QAction>
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <vector>

#include "AppFixture.h"
#include "app/FilterPanel.h"
#include "app/FrequencyMapPanel.h"
#include "app/ResponseView.h"
#include "plot/Axis.h"
#include "synth/CoefMakers.h"
#include "synth/Engine.h"

namespace quellora {

namespace {

using Buffer = std::vector<std::int16_t>;

class Playback : public AppWindow {
protected:
  // Starts playing one filter that passes the noise as it is, on the test
  // device that the test steps.
  void startPlaying() {
    addFilter(FilterType::None);
    m_window->playback()->playAction()->trigger();
    ASSERT_TRUE(m_window->playback()->engine().playing());
    ASSERT_NE(m_device, nullptr);
    ASSERT_TRUE(m_window->playback()->engine().ready());
  }

  // Frames more, asked for as the device asks: 256 at a time.
  void pull(int frames) {
    for (int done = 0; done < frames; done += 256)
      ASSERT_EQ(m_device->pull(std::min(256, frames - done)),
                static_cast<std::size_t>(std::min(256, frames - done)));
  }

  // An edit of the amplitude curve as the plot makes it: the node, then the
  // curve-change event.
  void editAmplitude(double db) {
    CurveNode node;
    node.y = db;
    doc().ampCurve().addNode(node);
    emit plot(0).curveChanged(&doc().ampCurve());
  }

  static double levelDb(const Buffer& b, int from, int to) {
    double sum = 0.0;
    for (int i = 2 * from; i < 2 * to; ++i)
      sum += static_cast<double>(b[static_cast<std::size_t>(i)]) * b[static_cast<std::size_t>(i)];
    return 10.0 * std::log10(sum / (2.0 * (to - from)) + 1e-12);
  }
};

} // namespace

TEST_F(Playback, PlayStartsAtTheSnappedCursorTime) {
  struct {
    double cursor, start;
  } const cases[] = {{1.234, 1.25}, {-0.024, 0.0}, {-0.026, -0.05}};
  addFilter(FilterType::LowPass);
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.cursor);
    for (Plot* p : m_window->plotStack()->plots())
      p->setCursorTime(testCase.cursor);
    m_window->playback()->playAction()->trigger();
    ASSERT_TRUE(m_window->playback()->engine().playing());
    const std::optional<double> now = m_window->playback()->engine().playingTime();
    ASSERT_TRUE(now);
    EXPECT_NEAR(*now, testCase.start, 1e-12);
    m_window->playback()->playAction()->trigger();
    EXPECT_FALSE(m_window->playback()->engine().playing());
  }
}

TEST_F(Playback, CursorFollowsTheDevicePosition) {
  startPlaying();
  pull(4410);
  m_window->playback()->followPlayingPosition();
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(plot(i).cursorTime(), 0.1, 1e-9) << i;
  EXPECT_EQ(m_window->timeLabel()->text(), QString::fromStdString(formatTime(0.1)));

  // The view pages forward when the cursor passes its right edge: the
  // sound goes on from a time beyond it at the next block boundary.
  const double max = plot(0).timeAxis().max();
  m_window->playback()->engine().timeChanged(max + 1.0);
  pull(1);
  m_window->playback()->followPlayingPosition();
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(plot(i).timeAxis().pos(), max + 1.0, 1e-4) << i;
}

// An edit is taken at the engine's next block boundary and glides over that
// block: the sound is 20 dB quieter one block later.
TEST_F(Playback, AnEditIsHeardFromTheNextBlockBoundary) {
  startPlaying();
  pull(4410 + 100);
  editAmplitude(-20.0);
  pull(4096);
  const Engine& engine = *m_window->playback()->engine().engine();
  ASSERT_EQ(engine.snapshotsTaken(), 1u);
  EXPECT_EQ(engine.lastTakenFrame(), 4851u) << "the block boundary after frame 4510";
  const Buffer played = m_device->played();
  const double change = 20.0 * std::log10(decibelGain(-20.0));
  EXPECT_NEAR(levelDb(played, 5292, 8606) - levelDb(played, 0, 4851), change, 0.5);
}

// An edit the window never sees (made through the history alone) is
// announced by the document: playback, the response picture and the map
// follow it by themselves.
TEST_F(Playback, TheDocumentsNoticeReachesPlaybackAndTheViews) {
  startPlaying();
  pull(4410);
  const auto before = m_window->playback()->engine().snapshot();
  const ResponseView& response = *m_window->filterPanel()->responseView();
  const QImage picture = response.surface().canvas().copy();
  CurveNode node;
  node.y = -20.0;
  doc().ampCurve().addNode(node);
  doc().undoManager().endStep();
  EXPECT_NE(m_window->playback()->engine().snapshot(), before);
  EXPECT_NE(response.surface().canvas(), picture);
  EXPECT_TRUE(m_window->frequencyMap()->isComputing());
}

TEST_F(Playback, CursorMoveDuringPlaybackJumpsTheTimeDisplay) {
  startPlaying();
  pull(4410);
  // A left press in the band above the plot area places the cursor.
  Plot& p = plot(1);
  p.paint();
  const int x = p.plotWidth / 2;
  const double t = p.timeAxis().xToValue(x);
  QTest::mouseClick(&p, Qt::LeftButton, {}, QPoint(p.plotRect.left + x, p.plotRect.top - 4));
  EXPECT_EQ(m_window->timeLabel()->text(), QString::fromStdString(formatTime(t)));
  for (int i = 0; i < 4; ++i)
    EXPECT_DOUBLE_EQ(plot(i).cursorTime(), t) << i;
  // The sound goes on from T at the next block boundary.
  pull(1);
  const std::optional<double> now = m_window->playback()->engine().playingTime();
  ASSERT_TRUE(now);
  EXPECT_NEAR(*now, t, 2.0 / 44100);
}

// Hold (H) freezes the moment under the playing position: the time stands
// while the noise goes on, and goes on from there when let go.
TEST_F(Playback, HoldFreezesTheMomentUnderThePlayingPosition) {
  startPlaying();
  pull(4410);
  QAction* hold = m_window->playback()->holdAction();
  EXPECT_EQ(hold->shortcut(), QKeySequence(Qt::Key_H));
  QTest::keyClick(m_window.get(), Qt::Key_H);
  EXPECT_TRUE(hold->isChecked());
  EXPECT_TRUE(m_window->playback()->engine().held());
  pull(441 + 8820);
  const double held = *m_window->playback()->engine().playingTime();
  EXPECT_NEAR(held, 0.11, 1e-9);
  pull(44100);
  EXPECT_DOUBLE_EQ(*m_window->playback()->engine().playingTime(), held);
  const Buffer played = m_device->played();
  EXPECT_GT(levelDb(played, 50000, 57000), 60.0) << "the noise goes on";
  QTest::keyClick(m_window.get(), Qt::Key_H);
  EXPECT_FALSE(hold->isChecked());
  pull(441 + 4410);
  EXPECT_NEAR(*m_window->playback()->engine().playingTime(), held + 0.1, 0.011);
}

TEST_F(Playback, StoppedEditsAndCursorMovesOnlyRedraw) {
  addFilter(FilterType::LowPass);
  editAmplitude(-3.0);
  Plot& p = plot(0);
  p.paint();
  QTest::mouseClick(&p, Qt::LeftButton, {}, QPoint(p.plotRect.left + 30, p.plotRect.top - 4));
  EXPECT_FALSE(m_window->playback()->engine().playing());
  EXPECT_EQ(m_window->timeLabel()->text(),
            QString::fromStdString(formatTime(p.timeAxis().xToValue(30))));
}

class PlaybackWithoutDevice : public AppWindow {
protected:
  void SetUp() override {
    m_deviceFault = TestWaveOut::Fault::NoDevice;
    AppWindow::SetUp();
  }
};

TEST_F(PlaybackWithoutDevice, PlayShowsAudioDeviceError) {
  addFilter(FilterType::LowPass);
  m_window->playback()->playAction()->trigger();
  ASSERT_EQ(m_dialogs->messages.size(), 1u);
  EXPECT_EQ(m_dialogs->messages[0].text, "AudioDevice Error");
  EXPECT_FALSE(m_window->playback()->engine().playing());
  // The button stays down; the next click tries again.
  EXPECT_TRUE(toolButton(m_window->playback()->playAction())->isChecked());
  m_window->playback()->playAction()->trigger();
  EXPECT_EQ(m_dialogs->messages.size(), 2u);
}

TEST_F(Playback, AnEmptyFilterListPlaysNothingAndTheNextClickStops) {
  m_window->playback()->playAction()->trigger();
  EXPECT_TRUE(m_window->playback()->engine().playing());
  EXPECT_TRUE(toolButton(m_window->playback()->playAction())->isChecked());
  m_window->playback()->followPlayingPosition(); // does nothing while the chains are empty
  m_window->playback()->playAction()->trigger();
  EXPECT_FALSE(m_window->playback()->engine().playing());
  EXPECT_FALSE(toolButton(m_window->playback()->playAction())->isChecked());
}

// Each playback continues the noise sequence where the previous one stopped:
// after 8192 frames of a first playback, the second one (one None filter,
// unity gain) plays the generator's next values.
TEST_F(Playback, TheNextPlaybackContinuesTheNoiseSequence) {
  startPlaying();
  pull(8192);
  m_window->playback()->playAction()->trigger();
  ASSERT_FALSE(m_window->playback()->engine().playing());
  std::uint32_t state = NoiseStartState;
  for (int i = 0; i < 8192; ++i)
    nextNoise(state);
  EXPECT_EQ(m_window->playback()->playbackNoise(), state);

  m_device->clearPlayed();
  m_window->playback()->playAction()->trigger();
  pull(8192);
  const Buffer playing = m_device->played();
  for (int i = 0; i < 8192; ++i) {
    const double sample = std::clamp(nextNoise(state) - 32768.0, -32760.0, 32760.0);
    const auto expected = static_cast<std::int16_t>(std::nearbyint(sample / 2.0));
    ASSERT_EQ(playing[static_cast<std::size_t>(2 * i)], expected) << "frame " << i;
  }
}

} // namespace quellora
