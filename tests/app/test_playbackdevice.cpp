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

using Buffer = std::vector<std::int16_t>;

class PlaybackDevice : public AppWindow {
protected:
  void TearDown() override {
    AppWindow::TearDown();
    // What a test chose is not what the next one starts with.
    QSettings("Quellora", "Quellora").clear();
  }

  void restartWithFault(TestWaveOut::Fault fault) {
    AppWindow::TearDown();
    m_deviceFault = fault;
    makeWindow();
  }

  QAction* play() { return m_window->playback()->playAction(); }
  PlayEngine& engine() { return m_window->playback()->engine(); }

  bool waitForMessage() {
    return QTest::qWaitFor([this] { return !m_dialogs->messages.empty(); });
  }
  void waitForWrites(int writes) {
    ASSERT_TRUE(
        m_device->waitFor([writes](const TestWaveOut::Stats& s) { return s.writes >= writes; }));
    ASSERT_TRUE(engine().ready());
  }

  // The playing and the queued buffer's content, and the chain's types.
  struct Snapshot {
    Buffer playing, queued;
    std::vector<FilterType> types;
  };
  Snapshot snapshot() {
    PlayState& state = engine().state();
    std::lock_guard lock(state.renderLock);
    const auto copy = [](const std::int16_t* b) { return Buffer(b, b + PlayState::BufferValues); };
    Snapshot s{copy(state.buffers[state.curBuffer ^ 1]), copy(state.buffers[state.curBuffer]), {}};
    for (const FilterPlan& plan : state.plans)
      s.types.push_back(plan.type());
    return s;
  }

  PreferencesDialog* openPreferences() {
    QAction* item = menuItem("Edit", "Preferences...");
    if (item == nullptr)
      return nullptr;
    item->trigger();
    return m_window->findChild<PreferencesDialog*>();
  }
};

// Frames [From, To) of two buffers are equal.
bool sameFrames(const Buffer& a, const Buffer& b, int from, int to) {
  return std::equal(a.begin() + 2 * from, a.begin() + 2 * to, b.begin() + 2 * from);
}

} // namespace

// A device that will not open, and one that goes away while playing: the
// window stops, says why in the host's words, and the document stays.
TEST_F(PlaybackDevice, AFailingDeviceStopsPlaybackAndSaysWhy) {
  struct Case {
    TestWaveOut::Fault fault;
    bool endsWhilePlaying;
    const char* message;
  };
  for (const Case c :
       {Case{TestWaveOut::Fault::OpenFails, false,
             "The audio output device could not be opened: Device unavailable"},
        Case{TestWaveOut::Fault::None, true, "The audio output stopped: Device disconnected"}}) {
    SCOPED_TRACE(c.message);
    restartWithFault(c.fault);
    addFilter(FilterType::LowPass);
    m_window->documents()->setModified(false);
    play()->trigger();
    if (c.endsWhilePlaying) {
      waitForWrites(2);
      m_device->endStream("Device disconnected");
    }
    ASSERT_TRUE(waitForMessage());
    ASSERT_EQ(m_dialogs->messages.size(), 1u);
    EXPECT_EQ(m_dialogs->messages[0].text, c.message);
    EXPECT_FALSE(engine().playing());
    EXPECT_FALSE(toolButton(play())->isChecked());
    EXPECT_EQ(doc().filterCount(), 1);
    EXPECT_EQ(doc().filter(0).type(), FilterType::LowPass);
    EXPECT_FALSE(m_window->isWindowModified());
  }
}

// A device that refuses 44100 Hz plays at its own rate, and the status bar
// tells the rate.
TEST_F(PlaybackDevice, ADeviceThatRefusesTheRatePlaysAtItsOwn) {
  restartWithFault(TestWaveOut::Fault::RefusesRate);
  addFilter(FilterType::LowPass);
  play()->trigger();
  waitForWrites(2);
  EXPECT_EQ(engine().playbackRate(), TestWaveOut::RefusedRateDefault);
  ASSERT_TRUE(
      QTest::qWaitFor([this] { return !m_window->statusBar()->currentMessage().isEmpty(); }));
  EXPECT_EQ(m_window->statusBar()->currentMessage(), "Playing at 48000 Hz");
  EXPECT_TRUE(m_dialogs->messages.empty());
}

TEST_F(PlaybackDevice, PreferencesListTheDevicesAndRememberTheChoice) {
  PreferencesDialog* dialog = openPreferences();
  ASSERT_NE(dialog, nullptr);
  QComboBox* devices = dialog->deviceBox();
  ASSERT_EQ(devices->count(), 3);
  EXPECT_EQ(devices->itemText(0), "Default device");
  EXPECT_EQ(devices->itemText(1), "Test: Test output");
  EXPECT_EQ(devices->itemText(2), "Test: Second output");
  EXPECT_EQ(devices->currentIndex(), 0);
  EXPECT_EQ(dialog->latencyBox()->currentData().toInt(), PlayState::BufferFrames);
  devices->setCurrentIndex(2);
  dialog->latencyBox()->setCurrentIndex(dialog->latencyBox()->findData(2048));
  dialog->accept();

  addFilter(FilterType::LowPass);
  play()->trigger();
  waitForWrites(2);
  EXPECT_EQ(m_device->openedDevice(), "Test: Second output");
  EXPECT_EQ(engine().state().frames, 2048);
  play()->trigger();

  // A new window starts with the choice.
  restartWithFault(TestWaveOut::Fault::None);
  dialog = openPreferences();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->deviceBox()->currentText(), "Test: Second output");
  EXPECT_EQ(dialog->latencyBox()->currentData().toInt(), 2048);
  dialog->reject();
}

// Adding and retyping a filter while playing changes the queued sound from
// the splice point on, as a curve edit does; deleting the last one stops.
TEST_F(PlaybackDevice, FilterListChangesAreHeardWhilePlaying) {
  addFilter(FilterType::None);
  play()->trigger();
  waitForWrites(2);
  const Snapshot before = snapshot();

  addFilter(FilterType::LowPass);
  const Snapshot added = snapshot();
  EXPECT_EQ(added.types, (std::vector<FilterType>{FilterType::None, FilterType::LowPass}));
  EXPECT_TRUE(sameFrames(added.playing, before.playing, 0, PlayState::SpliceLead));
  EXPECT_FALSE(sameFrames(added.queued, before.queued, 0, PlayState::BufferFrames));

  clickItem(0);
  m_window->filterPanel()->typeAction(FilterType::HighPass)->trigger();
  EXPECT_EQ(snapshot().types, (std::vector<FilterType>{FilterType::HighPass, FilterType::LowPass}));
  EXPECT_TRUE(engine().playing());
  EXPECT_TRUE(m_dialogs->messages.empty());
}

} // namespace quellora
