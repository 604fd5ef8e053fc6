// The window's playback on devices that fail or differ, its preferences,
// and changes of the filter list heard while playing.

#include <QComboBox>
#include <QSettings>
#include <QStatusBar>
#include <vector>

#include "AppFixture.h"
#include "app/PreferencesDialog.h"

namespace quellora {

namespace {

using TBuffer = std::vector<std::int16_t>;

class PlaybackDevice : public AppWindow {
protected:
  void TearDown() override {
    AppWindow::TearDown();
    // What a test chose is not what the next one starts with.
    QSettings("Quellora", "Quellora").clear();
  }

  void RestartWithFault(TestWaveOut::Fault fault) {
    AppWindow::TearDown();
    DeviceFault = fault;
    MakeWindow();
  }

  QAction* Play() { return Window->playback()->playAction(); }
  PlayEngine& Engine() { return Window->playback()->engine(); }

  bool WaitForMessage() {
    return QTest::qWaitFor([this] { return !Dialogs->Messages.empty(); });
  }
  void WaitForWrites(int Writes) {
    ASSERT_TRUE(
        Device->waitFor([Writes](const TestWaveOut::Stats& S) { return S.writes >= Writes; }));
    ASSERT_TRUE(Engine().ready());
  }

  // The playing and the queued buffer's content, and the chain's types.
  struct TSnapshot {
    TBuffer Playing, queued;
    std::vector<int> Types;
  };
  TSnapshot Snapshot() {
    PlayState& state = Engine().state();
    std::lock_guard Lock(state.renderLock);
    const auto Copy = [](const std::int16_t* B) { return TBuffer(B, B + PlayState::BufferValues); };
    TSnapshot S{Copy(state.buffers[state.curBuffer ^ 1]), Copy(state.buffers[state.curBuffer]), {}};
    for (const auto& filter : state.leftChain)
      S.Types.push_back(filter->type());
    return S;
  }

  PreferencesDialog* OpenPreferences() {
    QAction* item = MenuItem("Edit", "Preferences...");
    if (item == nullptr)
      return nullptr;
    item->trigger();
    return Window->findChild<PreferencesDialog*>();
  }
};

// Frames [From, To) of two buffers are equal.
bool SameFrames(const TBuffer& A, const TBuffer& B, int From, int To) {
  return std::equal(A.begin() + 2 * From, A.begin() + 2 * To, B.begin() + 2 * From);
}

} // namespace

// A device that will not open, and one that goes away while playing: the
// window stops, says why in the host's words, and the document stays.
TEST_F(PlaybackDevice, AFailingDeviceStopsPlaybackAndSaysWhy) {
  struct TCase {
    TestWaveOut::Fault fault;
    bool EndsWhilePlaying;
    const char* Message;
  };
  for (const TCase C :
       {TCase{TestWaveOut::Fault::OpenFails, false,
              "The audio output device could not be opened: Device unavailable"},
        TCase{TestWaveOut::Fault::None, true, "The audio output stopped: Device disconnected"}}) {
    SCOPED_TRACE(C.Message);
    RestartWithFault(C.fault);
    AddFilter(FilterType::LowPass);
    Window->documents()->setModified(false);
    Play()->trigger();
    if (C.EndsWhilePlaying) {
      WaitForWrites(2);
      Device->endStream("Device disconnected");
    }
    ASSERT_TRUE(WaitForMessage());
    ASSERT_EQ(Dialogs->Messages.size(), 1u);
    EXPECT_EQ(Dialogs->Messages[0].Text, C.Message);
    EXPECT_FALSE(Engine().playing());
    EXPECT_FALSE(ToolButton(Play())->isChecked());
    EXPECT_EQ(Doc().filterCount(), 1);
    EXPECT_EQ(Doc().filter(0).type(), FilterType::LowPass);
    EXPECT_FALSE(Window->isWindowModified());
  }
}

// A device that refuses 44100 Hz plays at its own rate, and the status bar
// tells the rate.
TEST_F(PlaybackDevice, ADeviceThatRefusesTheRatePlaysAtItsOwn) {
  RestartWithFault(TestWaveOut::Fault::RefusesRate);
  AddFilter(FilterType::LowPass);
  Play()->trigger();
  WaitForWrites(2);
  EXPECT_EQ(Engine().playbackRate(), TestWaveOut::RefusedRateDefault);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Window->statusBar()->currentMessage().isEmpty(); }));
  EXPECT_EQ(Window->statusBar()->currentMessage(), "Playing at 48000 Hz");
  EXPECT_TRUE(Dialogs->Messages.empty());
}

TEST_F(PlaybackDevice, PreferencesListTheDevicesAndRememberTheChoice) {
  PreferencesDialog* Dialog = OpenPreferences();
  ASSERT_NE(Dialog, nullptr);
  QComboBox* Devices = Dialog->deviceBox();
  ASSERT_EQ(Devices->count(), 3);
  EXPECT_EQ(Devices->itemText(0), "Default device");
  EXPECT_EQ(Devices->itemText(1), "Test: Test output");
  EXPECT_EQ(Devices->itemText(2), "Test: Second output");
  EXPECT_EQ(Devices->currentIndex(), 0);
  EXPECT_EQ(Dialog->latencyBox()->currentData().toInt(), PlayState::BufferFrames);
  Devices->setCurrentIndex(2);
  Dialog->latencyBox()->setCurrentIndex(Dialog->latencyBox()->findData(2048));
  Dialog->accept();

  AddFilter(FilterType::LowPass);
  Play()->trigger();
  WaitForWrites(2);
  EXPECT_EQ(Device->openedDevice(), "Test: Second output");
  EXPECT_EQ(Engine().state().frames, 2048);
  Play()->trigger();

  // A new window starts with the choice.
  RestartWithFault(TestWaveOut::Fault::None);
  Dialog = OpenPreferences();
  ASSERT_NE(Dialog, nullptr);
  EXPECT_EQ(Dialog->deviceBox()->currentText(), "Test: Second output");
  EXPECT_EQ(Dialog->latencyBox()->currentData().toInt(), 2048);
  Dialog->reject();
}

// Adding and retyping a filter while playing changes the queued sound from
// the splice point on, as a curve edit does; deleting the last one stops.
TEST_F(PlaybackDevice, FilterListChangesAreHeardWhilePlaying) {
  AddFilter(FilterType::None);
  Play()->trigger();
  WaitForWrites(2);
  const TSnapshot Before = Snapshot();

  AddFilter(FilterType::LowPass);
  const TSnapshot Added = Snapshot();
  EXPECT_EQ(Added.Types, (std::vector<int>{FilterType::None, FilterType::LowPass}));
  EXPECT_TRUE(SameFrames(Added.Playing, Before.Playing, 0, PlayState::SpliceLead));
  EXPECT_FALSE(SameFrames(Added.queued, Before.queued, 0, PlayState::BufferFrames));

  ClickItem(0);
  Window->filterPanel()->typeAction(FilterType::HighPass)->trigger();
  EXPECT_EQ(Snapshot().Types, (std::vector<int>{FilterType::HighPass, FilterType::LowPass}));
  EXPECT_TRUE(Engine().playing());
  EXPECT_TRUE(Dialogs->Messages.empty());
}

} // namespace quellora
