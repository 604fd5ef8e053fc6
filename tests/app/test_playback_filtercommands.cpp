// Filter commands and their Undo and Redo while the document plays through
// the test device: the sound follows the filter list without stopping.

#include <mutex>
#include <vector>

#include "AppFixture.h"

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

} // namespace quellora
