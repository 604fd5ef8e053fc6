// Play, the position timer and the live updates, on the test wave output
// whose clock the test advances.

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

namespace quellora {

namespace {

using Buffer = std::vector<std::int16_t>;

class Playback : public AppWindow {
protected:
  // Starts playing one filter that passes the noise as it is; returns once
  // both buffers are queued and the audio thread waits for the first to
  // finish.
  void startPlaying() {
    addFilter(FilterType::None);
    m_window->playback()->playAction()->trigger();
    ASSERT_TRUE(m_window->playback()->engine().playing());
    ASSERT_NE(m_device, nullptr);
    waitForWrites(2);
  }

  void waitForWrites(int writes) {
    ASSERT_TRUE(
        m_device->waitFor([writes](const TestWaveOut::Stats& s) { return s.writes >= writes; }));
    // The thread has queued; it now only waits for the device.
    ASSERT_TRUE(m_window->playback()->engine().ready());
  }

  // The playing and the queued buffer's content.
  std::pair<Buffer, Buffer> buffers() {
    PlayState& state = m_window->playback()->engine().state();
    std::lock_guard lock(state.renderLock);
    const auto copy = [](const std::int16_t* b) { return Buffer(b, b + PlayState::BufferValues); };
    return {copy(state.buffers[state.curBuffer ^ 1]), copy(state.buffers[state.curBuffer])};
  }

  // An edit of the amplitude curve as the plot makes it, then the
  // curve-change event. The test keeps the audio thread off the nodes
  // while they change.
  void editAmplitude(double db) {
    {
      const std::lock_guard lock(m_window->playback()->engine().renderLock());
      CurveNode node;
      node.y = db;
      doc().ampCurve().addNode(node);
    }
    emit plot(0).curveChanged(&doc().ampCurve());
  }

  static int firstDifference(const Buffer& a, const Buffer& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i])
        return static_cast<int>(i / 2);
    return -1;
  }
  static int differingFrames(const Buffer& a, const Buffer& b, int from, int to) {
    int n = 0;
    for (int f = from; f < to; ++f)
      n += a[2 * f] != b[2 * f];
    return n;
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
    {
      PlayState& state = m_window->playback()->engine().state();
      std::lock_guard lock(state.positionLock);
      EXPECT_NEAR(state.baseTime, testCase.start, 1e-12);
    }
    m_window->playback()->playAction()->trigger();
    EXPECT_FALSE(m_window->playback()->engine().playing());
  }
}

TEST_F(Playback, CursorFollowsTheDevicePosition) {
  startPlaying();
  m_device->advance(4410);
  m_window->playback()->followPlayingPosition();
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(plot(i).cursorTime(), 0.1, 1e-9) << i;
  EXPECT_EQ(m_window->timeLabel()->text(), QString::fromStdString(formatTime(0.1)));

  // The view pages forward when the cursor passes its right edge.
  const double max = plot(0).timeAxis().max();
  {
    PlayState& state = m_window->playback()->engine().state();
    std::lock_guard lock(state.positionLock);
    state.baseTime = max + 1.0 - state.lastPos / state.sampleRate;
  }
  m_window->playback()->followPlayingPosition();
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(plot(i).timeAxis().pos(), max + 1.0, 1e-6) << i;
}

TEST_F(Playback, EditDuringTheFirstPartOfABufferChangesOnlyTheQueuedOne) {
  startPlaying();
  // 100 ms into the playing buffer: played = 4410, S = 9410.
  m_device->advance(4410);
  const auto [playing, queued] = buffers();
  editAmplitude(-20.0);
  const auto [playingAfter, queuedAfter] = buffers();
  EXPECT_EQ(playingAfter, playing);
  // Frame 1218 is the fade's first (weight 0): the queued buffer keeps its
  // first 1219 frames and is new after the fade.
  const int first = firstDifference(queued, queuedAfter);
  EXPECT_GT(first, 1218);
  EXPECT_LT(first, 1218 + 64);
  EXPECT_GT(differingFrames(queued, queuedAfter, 1218 + 257, 8192), (8192 - 1475) * 9 / 10);
}

// An edit the window never sees (made through the history alone) is
// announced by the document: playback, the response picture and the map
// follow it by themselves.
TEST_F(Playback, TheDocumentsNoticeReachesPlaybackAndTheViews) {
  startPlaying();
  m_device->advance(4410);
  const auto [playing, queued] = buffers();
  const ResponseView& response = *m_window->filterPanel()->responseView();
  const QImage picture = response.surface().canvas().copy();
  {
    const std::lock_guard lock(m_window->playback()->engine().renderLock());
    CurveNode node;
    node.y = -20.0;
    doc().ampCurve().addNode(node);
  }
  doc().undoManager().endStep();
  const auto [playingAfter, queuedAfter] = buffers();
  EXPECT_EQ(playingAfter, playing);
  EXPECT_NE(queuedAfter, queued);
  EXPECT_NE(response.surface().canvas(), picture);
  EXPECT_TRUE(m_window->frequencyMap()->isComputing());
}

TEST_F(Playback, EditRightAfterABufferSwitchFadesFromFrame5000) {
  startPlaying();
  // The first buffer has played; the thread refills it and queues it.
  m_device->advance(8192);
  waitForWrites(3);
  const auto [playing, queued] = buffers();
  editAmplitude(-20.0);
  const auto [playingAfter, queuedAfter] = buffers();
  const int first = firstDifference(playing, playingAfter);
  EXPECT_GT(first, 5000);
  EXPECT_LT(first, 5000 + 64);
  EXPECT_GT(differingFrames(playing, playingAfter, 5257, 8192), (8192 - 5257) * 9 / 10);
  // The queued buffer is rendered fresh.
  EXPECT_GT(differingFrames(queued, queuedAfter, 0, 8192), 8192 * 9 / 10);
}

TEST_F(Playback, CursorMoveDuringPlaybackJumpsTheTimeDisplay) {
  startPlaying();
  m_device->advance(4410);
  // A left press in the band above the plot area places the cursor.
  Plot& p = plot(1);
  p.paint();
  const int x = p.plotWidth / 2;
  const double t = p.timeAxis().xToValue(x);
  QTest::mouseClick(&p, Qt::LeftButton, {}, QPoint(p.plotRect.left + x, p.plotRect.top - 4));
  EXPECT_EQ(m_window->timeLabel()->text(), QString::fromStdString(formatTime(t)));
  for (int i = 0; i < 4; ++i)
    EXPECT_DOUBLE_EQ(plot(i).cursorTime(), t) << i;
  // The time now playing reads T at once.
  const std::optional<double> now = m_window->playback()->engine().playingTime();
  ASSERT_TRUE(now);
  EXPECT_NEAR(*now, t, 1e-9);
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
// after two buffers of a first playback, the second one's first buffer
// (one None filter, unity gain) holds the generator's next 8192 values.
TEST_F(Playback, TheNextPlaybackContinuesTheNoiseSequence) {
  startPlaying();
  m_window->playback()->playAction()->trigger();
  ASSERT_FALSE(m_window->playback()->engine().playing());
  std::uint32_t state = NoiseStartState;
  for (int i = 0; i < 2 * PlayState::BufferFrames; ++i)
    nextNoise(state);
  EXPECT_EQ(m_window->playback()->playbackNoise(), state);

  m_window->playback()->playAction()->trigger();
  waitForWrites(4);
  const Buffer playing = buffers().first;
  for (int i = 0; i < PlayState::BufferFrames; ++i) {
    const double sample = std::clamp(nextNoise(state) - 32768.0, -32760.0, 32760.0);
    const auto expected = static_cast<std::int16_t>(std::nearbyint(sample / 2.0));
    ASSERT_EQ(playing[2 * i], expected) << "frame " << i;
  }
}

} // namespace quellora
