// Filter commands and their Undo and Redo while the document plays through
// the test device: the sound follows the filter list without stopping.

#include <functional>
#include <mutex>
#include <vector>

#include "AppFixture.h"
#include "LiveReference.h"
#include "curve/Snap.h"

namespace quellora {

using PlaybackFilterCommands = AppWindow;

TEST_F(PlaybackFilterCommands, UndoAndRedoWorkWhilePlaying) {
  AddFilter(FilterType::LowPass);
  AddFilter(FilterType::Peak);
  Window->playback()->playAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([this] { return Window->playback()->engine().ready(); }));
  // The filters the sound is made of.
  const auto Sounding = [this] {
    PlayEngine& Engine = Window->playback()->engine();
    const std::lock_guard<std::mutex> Lock(Engine.renderLock());
    std::vector<FilterType> Types;
    for (const auto& Copy : Engine.state().leftChain)
      Types.push_back(Copy->type());
    return Types;
  };
  using Types = std::vector<FilterType>;

  ClickItem(0);
  Window->filterPanel()->typeAction(FilterType::HighPass)->trigger();
  Recolor(1, QColor(200, 100, 0));
  Undo();
  Undo();
  EXPECT_EQ(Sounding(), (Types{FilterType::LowPass, FilterType::Peak}));
  Redo();
  EXPECT_EQ(Sounding(), (Types{FilterType::HighPass, FilterType::Peak}));

  // Filters leave and come back without stopping the sound.
  Delete(0);
  EXPECT_EQ(Sounding(), (Types{FilterType::Peak}));
  Undo();
  EXPECT_EQ(Sounding(), (Types{FilterType::HighPass, FilterType::Peak}));
  Redo();
  Undo();
  Undo(); // the type change of the filter that came back
  Undo(); // the peak filter's type
  Undo(); // adding the peak filter takes it out again
  EXPECT_EQ(Sounding(), (Types{FilterType::LowPass}));
  // A new edit drops the undone steps and destroys the filter they held,
  // which the sound no longer uses.
  InsertAt(0, 0.5);
  EXPECT_FALSE(Window->redoAction()->isEnabled());
  EXPECT_TRUE(Window->playback()->engine().playing());
  EXPECT_EQ(Sounding(), (Types{FilterType::LowPass}));
  // Without filters there is nothing to play.
  Undo();
  Undo();
  Undo(); // adding the low-pass filter
  EXPECT_EQ(Doc().filterCount(), 0);
  EXPECT_FALSE(Window->playback()->engine().playing());
}

// A move, its Undo and its Redo while playing are heard from the splice
// point on as a fresh render of the document in its new order.
TEST_F(PlaybackFilterCommands, AMoveIsHeardAsTheReorderedDocument) {
  Window->documents()->openFile(QString(QUELLORA_TEST_DATA) + "/../../examples/wind.crv");
  AddFilter(FilterType::HighPass);
  InsertAt(1, 0.3, 0.9);
  ASSERT_EQ(Doc().filterCount(), 3);
  PlayEngine& Engine = Window->playback()->engine();
  struct TCase {
    const char* Name;
    std::function<void()> Change;
    int Played;
  };
  const TCase Cases[] = {
      {"Alt+Up", [this] { QTest::keyClick(&List(), Qt::Key_Up, Qt::AltModifier); }, 0},
      {"undo", [this] { Undo(); }, 2000},
      {"redo", [this] { Redo(); }, 4410},
  };
  ClickItem(2);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const double BaseTime = snapTime(plot(0).cursorTime());
    const std::uint32_t Noise = Window->playback()->playbackNoise();
    Device->clearPlayed();
    const int Writes = Device->stats().writes;
    Window->playback()->playAction()->trigger();
    ASSERT_TRUE(
        Device->waitFor([Writes](const TestWaveOut::Stats& S) { return S.writes >= Writes + 2; }));
    ASSERT_TRUE(Engine.ready());
    TLiveReference Reference(Doc().clone(), BaseTime, Noise, Engine.state().frames);
    ASSERT_EQ(Device->advance(C.Played), static_cast<std::size_t>(C.Played));
    const std::string Before = Doc().filter(2).name();
    C.Change();
    EXPECT_NE(Doc().filter(2).name(), Before);
    int Lead;
    {
      const std::lock_guard<std::mutex> Guard(Engine.renderLock());
      Lead = Engine.state().spliceLeadFrames;
    }
    Reference.Change(Doc().clone(), C.Played, Lead);
    ExpectPlaysAsReference(Engine, *Device, Reference, C.Played); // stops the engine
  }
}

} // namespace quellora
