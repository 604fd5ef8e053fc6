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
  AddFilter(ft_LowPass);
  AddFilter(ft_Peak);
  Window->playback()->playAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([this] { return Window->playback()->engine().Ready(); }));
  // The filters the sound is made of.
  const auto Sounding = [this] {
    TPlayEngine& Engine = Window->playback()->engine();
    const std::lock_guard<std::mutex> Lock(Engine.RenderLock());
    std::vector<TdFilterType> Types;
    for (const auto& Copy : Engine.State().LeftChain)
      Types.push_back(Copy->Type());
    return Types;
  };
  using Types = std::vector<TdFilterType>;

  ClickItem(0);
  Window->filterPanel()->typeAction(ft_HighPass)->trigger();
  Recolor(1, QColor(200, 100, 0));
  Undo();
  Undo();
  EXPECT_EQ(Sounding(), (Types{ft_LowPass, ft_Peak}));
  Redo();
  EXPECT_EQ(Sounding(), (Types{ft_HighPass, ft_Peak}));

  // Filters leave and come back without stopping the sound.
  Delete(0);
  EXPECT_EQ(Sounding(), (Types{ft_Peak}));
  Undo();
  EXPECT_EQ(Sounding(), (Types{ft_HighPass, ft_Peak}));
  Redo();
  Undo();
  Undo(); // the type change of the filter that came back
  Undo(); // the peak filter's type
  Undo(); // adding the peak filter takes it out again
  EXPECT_EQ(Sounding(), (Types{ft_LowPass}));
  // A new edit drops the undone steps and destroys the filter they held,
  // which the sound no longer uses.
  InsertAt(0, 0.5);
  EXPECT_FALSE(Window->redoAction()->isEnabled());
  EXPECT_TRUE(Window->playback()->engine().Playing());
  EXPECT_EQ(Sounding(), (Types{ft_LowPass}));
  // Without filters there is nothing to play.
  Undo();
  Undo();
  Undo(); // adding the low-pass filter
  EXPECT_EQ(Doc().FilterCount(), 0);
  EXPECT_FALSE(Window->playback()->engine().Playing());
}

// A move, its Undo and its Redo while playing are heard from the splice
// point on as a fresh render of the document in its new order.
TEST_F(PlaybackFilterCommands, AMoveIsHeardAsTheReorderedDocument) {
  Window->documents()->openFile(QString(QUELLORA_TEST_DATA) + "/../../examples/wind.crv");
  AddFilter(ft_HighPass);
  InsertAt(1, 0.3, 0.9);
  ASSERT_EQ(Doc().FilterCount(), 3);
  TPlayEngine& Engine = Window->playback()->engine();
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
    const double BaseTime = snapTime(Plot(0).CursorTime());
    const std::uint32_t Noise = Window->playback()->playbackNoise();
    Device->ClearPlayed();
    const int Writes = Device->Stats().Writes;
    Window->playback()->playAction()->trigger();
    ASSERT_TRUE(Device->WaitFor(
        [Writes](const TTestWaveOut::TStats& S) { return S.Writes >= Writes + 2; }));
    ASSERT_TRUE(Engine.Ready());
    TLiveReference Reference(Doc().Clone(), BaseTime, Noise, Engine.State().Frames);
    ASSERT_EQ(Device->Advance(C.Played), static_cast<std::size_t>(C.Played));
    const std::string Before = Doc().Filter(2).Name();
    C.Change();
    EXPECT_NE(Doc().Filter(2).Name(), Before);
    int Lead;
    {
      const std::lock_guard<std::mutex> Guard(Engine.RenderLock());
      Lead = Engine.State().SpliceLeadFrames;
    }
    Reference.Change(Doc().Clone(), C.Played, Lead);
    ExpectPlaysAsReference(Engine, *Device, Reference, C.Played); // stops the engine
  }
}

} // namespace quellora
