// The window's playback on devices that fail or differ, its preferences,
// and changes of the filter list heard while playing.

#include <QComboBox>
#include <QSettings>
#include <QStatusBar>
#include <algorithm>
#include <cmath>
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
  // Frames more through the device, 256 at a time.
  void pull(int frames) {
    ASSERT_TRUE(engine().ready());
    for (int done = 0; done < frames; done += 256)
      ASSERT_EQ(m_device->pull(256), 256u);
  }

  // The types of the chain the engine was given last.
  std::vector<FilterType> types() {
    std::vector<FilterType> list;
    for (const SnapshotFilter& f : engine().snapshot()->filters)
      list.push_back(f.filter->type());
    return list;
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

// The frames from a playback of a None filter alone from 0 s: the
// generator's values.
Buffer bareNoise(int frames) {
  Buffer out(2 * static_cast<std::size_t>(frames));
  std::uint32_t state = NoiseStartState;
  for (int i = 0; i < frames; ++i) {
    const double sample = std::clamp(nextNoise(state) - 32768.0, -32760.0, 32760.0);
    out[2 * static_cast<std::size_t>(i)] = out[2 * static_cast<std::size_t>(i) + 1] =
        static_cast<std::int16_t>(std::nearbyint(sample / 2.0));
  }
  return out;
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
      pull(512);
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
  pull(512);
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
  EXPECT_EQ(dialog->latencyBox()->currentData().toInt(), 256);
  std::vector<int> choices;
  for (int i = 0; i < dialog->latencyBox()->count(); ++i)
    choices.push_back(dialog->latencyBox()->itemData(i).toInt());
  EXPECT_EQ(choices, (std::vector<int>{64, 128, 256, 512, 1024, 2048, 4096}));
  devices->setCurrentIndex(2);
  dialog->latencyBox()->setCurrentIndex(dialog->latencyBox()->findData(128));
  dialog->accept();

  addFilter(FilterType::LowPass);
  play()->trigger();
  pull(256);
  EXPECT_EQ(m_device->openedDevice(), "Test: Second output");
  EXPECT_EQ(m_device->stats().bufferFrames, 128);
  play()->trigger();

  // A new window starts with the choice.
  restartWithFault(TestWaveOut::Fault::None);
  dialog = openPreferences();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->deviceBox()->currentText(), "Test: Second output");
  EXPECT_EQ(dialog->latencyBox()->currentData().toInt(), 128);
  dialog->reject();
}

// A buffer stored by a version whose engine rendered 1024 to 8192 frames
// ahead becomes a device buffer of a quarter of it.
TEST_F(PlaybackDevice, AnOldBufferSettingBecomesADeviceBuffer) {
  for (const auto& [stored, now] :
       {std::pair{8192, 2048}, std::pair{1024, 256}, std::pair{0, 256}}) {
    SCOPED_TRACE(stored);
    QSettings("Quellora", "Quellora").clear();
    QSettings("Quellora", "Quellora").setValue("playback/bufferFrames", stored);
    restartWithFault(TestWaveOut::Fault::None);
    PreferencesDialog* dialog = openPreferences();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->latencyBox()->currentData().toInt(), now);
    dialog->reject();
    addFilter(FilterType::LowPass);
    play()->trigger();
    EXPECT_EQ(m_device->stats().bufferFrames, now);
    play()->trigger();
  }
}

// Adding and retyping a filter while playing is heard from the engine's
// next block boundary on, as a curve edit is; deleting the last one stops.
TEST_F(PlaybackDevice, FilterListChangesAreHeardWhilePlaying) {
  addFilter(FilterType::None);
  play()->trigger();
  pull(1024);
  addFilter(FilterType::LowPass);
  EXPECT_EQ(types(), (std::vector<FilterType>{FilterType::None, FilterType::LowPass}));
  pull(1024);
  const Buffer played = m_device->played();
  const Buffer bare = bareNoise(2048);
  EXPECT_TRUE(sameFrames(played, bare, 0, 1323)) << "up to the block boundary after 1024";
  EXPECT_FALSE(sameFrames(played, bare, 1323, 2048));

  clickItem(0);
  m_window->filterPanel()->typeAction(FilterType::HighPass)->trigger();
  EXPECT_EQ(types(), (std::vector<FilterType>{FilterType::HighPass, FilterType::LowPass}));
  EXPECT_TRUE(engine().playing());
  EXPECT_TRUE(m_dialogs->messages.empty());
}

} // namespace quellora
