// Play, the position timer and the live updates, on the test wave output
// whose clock the test advances.

#include <QAction>
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <vector>

#include "AppFixture.h"
#include "plot/Axis.h"

namespace quellora {

namespace {

using TBuffer = std::vector<std::int16_t>;

class Playback : public AppWindow {
protected:
  // Starts playing one filter that passes the noise as it is; returns once
  // both buffers are queued and the audio thread waits for the first to
  // finish.
  void StartPlaying() {
    AddFilter(FilterType::None);
    Window->playback()->playAction()->trigger();
    ASSERT_TRUE(Window->playback()->engine().playing());
    ASSERT_NE(Device, nullptr);
    WaitForWrites(2);
  }

  void WaitForWrites(int Writes) {
    ASSERT_TRUE(
        Device->waitFor([Writes](const TestWaveOut::Stats& S) { return S.writes >= Writes; }));
    // The thread has queued; it now only waits for the device.
    ASSERT_TRUE(Window->playback()->engine().ready());
  }

  // The playing and the queued buffer's content.
  std::pair<TBuffer, TBuffer> Buffers() {
    PlayState& state = Window->playback()->engine().state();
    std::lock_guard Lock(state.renderLock);
    const auto Copy = [](const std::int16_t* B) { return TBuffer(B, B + PlayState::BufferValues); };
    return {Copy(state.buffers[state.curBuffer ^ 1]), Copy(state.buffers[state.curBuffer])};
  }

  // An edit of the amplitude curve as the plot makes it: under the render
  // lock, then the curve-change event.
  void EditAmplitude(double Db) {
    {
      const auto Lock = plot(0).lockRender();
      CurveNode Node;
      Node.y = Db;
      Doc().ampCurve().addNode(Node);
    }
    plot(0).onCurveChange(&plot(0), &Doc().ampCurve());
  }

  static int FirstDifference(const TBuffer& A, const TBuffer& B) {
    for (std::size_t I = 0; I < A.size(); ++I)
      if (A[I] != B[I])
        return static_cast<int>(I / 2);
    return -1;
  }
  static int DifferingFrames(const TBuffer& A, const TBuffer& B, int From, int To) {
    int N = 0;
    for (int F = From; F < To; ++F)
      N += A[2 * F] != B[2 * F];
    return N;
  }
};

} // namespace

TEST_F(Playback, PlayStartsAtTheSnappedCursorTime) {
  struct {
    double Cursor, Start;
  } const Cases[] = {{1.234, 1.25}, {-0.024, 0.0}, {-0.026, -0.05}};
  AddFilter(FilterType::LowPass);
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Cursor);
    for (Plot* P : Window->plotStack()->plots())
      P->setCursorTime(Case.Cursor);
    Window->playback()->playAction()->trigger();
    ASSERT_TRUE(Window->playback()->engine().playing());
    {
      PlayState& state = Window->playback()->engine().state();
      std::lock_guard Lock(state.positionLock);
      EXPECT_NEAR(state.baseTime, Case.Start, 1e-12);
    }
    Window->playback()->playAction()->trigger();
    EXPECT_FALSE(Window->playback()->engine().playing());
  }
}

TEST_F(Playback, CursorFollowsTheDevicePosition) {
  StartPlaying();
  Device->advance(4410);
  Window->playback()->followPlayingPosition();
  for (int I = 0; I < 4; ++I)
    EXPECT_NEAR(plot(I).cursorTime(), 0.1, 1e-9) << I;
  EXPECT_EQ(Window->timeLabel()->text(), QString::fromStdString(formatTime(0.1)));

  // The view pages forward when the cursor passes its right edge.
  const double Max = plot(0).timeAxis().max();
  {
    PlayState& state = Window->playback()->engine().state();
    std::lock_guard Lock(state.positionLock);
    state.baseTime = Max + 1.0 - state.lastPos / state.sampleRate;
  }
  Window->playback()->followPlayingPosition();
  for (int I = 0; I < 4; ++I)
    EXPECT_NEAR(plot(I).timeAxis().pos(), Max + 1.0, 1e-6) << I;
}

TEST_F(Playback, EditDuringTheFirstPartOfABufferChangesOnlyTheQueuedOne) {
  StartPlaying();
  // 100 ms into the playing buffer: played = 4410, S = 9410.
  Device->advance(4410);
  const auto [Playing, queued] = Buffers();
  EditAmplitude(-20.0);
  const auto [PlayingAfter, QueuedAfter] = Buffers();
  EXPECT_EQ(PlayingAfter, Playing);
  // Frame 1218 is the fade's first (weight 0): the queued buffer keeps its
  // first 1219 frames and is new after the fade.
  const int First = FirstDifference(queued, QueuedAfter);
  EXPECT_GT(First, 1218);
  EXPECT_LT(First, 1218 + 64);
  EXPECT_GT(DifferingFrames(queued, QueuedAfter, 1218 + 257, 8192), (8192 - 1475) * 9 / 10);
}

TEST_F(Playback, EditRightAfterABufferSwitchFadesFromFrame5000) {
  StartPlaying();
  // The first buffer has played; the thread refills it and queues it.
  Device->advance(8192);
  WaitForWrites(3);
  const auto [Playing, queued] = Buffers();
  EditAmplitude(-20.0);
  const auto [PlayingAfter, QueuedAfter] = Buffers();
  const int First = FirstDifference(Playing, PlayingAfter);
  EXPECT_GT(First, 5000);
  EXPECT_LT(First, 5000 + 64);
  EXPECT_GT(DifferingFrames(Playing, PlayingAfter, 5257, 8192), (8192 - 5257) * 9 / 10);
  // The queued buffer is rendered fresh.
  EXPECT_GT(DifferingFrames(queued, QueuedAfter, 0, 8192), 8192 * 9 / 10);
}

TEST_F(Playback, CursorMoveDuringPlaybackJumpsTheTimeDisplay) {
  StartPlaying();
  Device->advance(4410);
  // A left press in the band above the plot area places the cursor.
  Plot& P = plot(1);
  P.paint();
  const int X = P.plotWidth / 2;
  const double T = P.timeAxis().xToValue(X);
  QTest::mouseClick(&P, Qt::LeftButton, {}, QPoint(P.plotRect.left + X, P.plotRect.top - 4));
  EXPECT_EQ(Window->timeLabel()->text(), QString::fromStdString(formatTime(T)));
  for (int I = 0; I < 4; ++I)
    EXPECT_DOUBLE_EQ(plot(I).cursorTime(), T) << I;
  // The time now playing reads T at once.
  const std::optional<double> Now = Window->playback()->engine().playingTime();
  ASSERT_TRUE(Now);
  EXPECT_NEAR(*Now, T, 1e-9);
}

TEST_F(Playback, StoppedEditsAndCursorMovesOnlyRedraw) {
  AddFilter(FilterType::LowPass);
  EditAmplitude(-3.0);
  Plot& P = plot(0);
  P.paint();
  QTest::mouseClick(&P, Qt::LeftButton, {}, QPoint(P.plotRect.left + 30, P.plotRect.top - 4));
  EXPECT_FALSE(Window->playback()->engine().playing());
  EXPECT_EQ(Window->timeLabel()->text(),
            QString::fromStdString(formatTime(P.timeAxis().xToValue(30))));
}

class PlaybackWithoutDevice : public AppWindow {
protected:
  void SetUp() override {
    DeviceFault = TestWaveOut::Fault::NoDevice;
    AppWindow::SetUp();
  }
};

TEST_F(PlaybackWithoutDevice, PlayShowsAudioDeviceError) {
  AddFilter(FilterType::LowPass);
  Window->playback()->playAction()->trigger();
  ASSERT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_EQ(Dialogs->Messages[0].Text, "AudioDevice Error");
  EXPECT_FALSE(Window->playback()->engine().playing());
  // The button stays down; the next click tries again.
  EXPECT_TRUE(ToolButton(Window->playback()->playAction())->isChecked());
  Window->playback()->playAction()->trigger();
  EXPECT_EQ(Dialogs->Messages.size(), 2u);
}

TEST_F(Playback, AnEmptyFilterListPlaysNothingAndTheNextClickStops) {
  Window->playback()->playAction()->trigger();
  EXPECT_TRUE(Window->playback()->engine().playing());
  EXPECT_TRUE(ToolButton(Window->playback()->playAction())->isChecked());
  Window->playback()->followPlayingPosition(); // does nothing while the chains are empty
  Window->playback()->playAction()->trigger();
  EXPECT_FALSE(Window->playback()->engine().playing());
  EXPECT_FALSE(ToolButton(Window->playback()->playAction())->isChecked());
}

// Each playback continues the noise sequence where the previous one stopped:
// after two buffers of a first playback, the second one's first buffer
// (one None filter, unity gain) holds the generator's next 8192 values.
TEST_F(Playback, TheNextPlaybackContinuesTheNoiseSequence) {
  StartPlaying();
  Window->playback()->playAction()->trigger();
  ASSERT_FALSE(Window->playback()->engine().playing());
  std::uint32_t state = NoiseStartState;
  for (int I = 0; I < 2 * PlayState::BufferFrames; ++I)
    nextNoise(state);
  EXPECT_EQ(Window->playback()->playbackNoise(), state);

  Window->playback()->playAction()->trigger();
  WaitForWrites(4);
  const TBuffer Playing = Buffers().first;
  for (int I = 0; I < PlayState::BufferFrames; ++I) {
    const double Sample = std::clamp(nextNoise(state) - 32768.0, -32760.0, 32760.0);
    const auto Expected = static_cast<std::int16_t>(std::nearbyint(Sample / 2.0));
    ASSERT_EQ(Playing[2 * I], Expected) << "frame " << I;
  }
}

} // namespace quellora
