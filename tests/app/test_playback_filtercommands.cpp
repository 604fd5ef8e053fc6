// Filter commands and their Undo and Redo while the document plays through
// the test device: the sound follows the filter list without stopping.

#include <functional>
#include <vector>

#include "AppFixture.h"
#include "LiveReference.h"
#include "curve/Snap.h"

namespace quellora {

using PlaybackFilterCommands = AppWindow;

TEST_F(PlaybackFilterCommands, UndoAndRedoWorkWhilePlaying) {
  addFilter(FilterType::LowPass);
  addFilter(FilterType::Peak);
  m_window->playback()->playAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->playback()->engine().ready(); }));
  // The filters the sound is made of.
  const auto sounding = [this] {
    PlayEngine& engine = m_window->playback()->engine();
    std::vector<FilterType> types;
    for (const SnapshotFilter& f : engine.snapshot()->filters)
      types.push_back(f.filter->type());
    return types;
  };
  using Types = std::vector<FilterType>;

  clickItem(0);
  m_window->filterPanel()->typeAction(FilterType::HighPass)->trigger();
  recolor(1, QColor(200, 100, 0));
  undo();
  undo();
  EXPECT_EQ(sounding(), (Types{FilterType::LowPass, FilterType::Peak}));
  redo();
  EXPECT_EQ(sounding(), (Types{FilterType::HighPass, FilterType::Peak}));

  // Filters leave and come back without stopping the sound.
  deleteFilter(0);
  EXPECT_EQ(sounding(), (Types{FilterType::Peak}));
  undo();
  EXPECT_EQ(sounding(), (Types{FilterType::HighPass, FilterType::Peak}));
  redo();
  undo();
  undo(); // the type change of the filter that came back
  undo(); // the peak filter's type
  undo(); // adding the peak filter takes it out again
  EXPECT_EQ(sounding(), (Types{FilterType::LowPass}));
  // A new edit drops the undone steps and destroys the filter they held,
  // which the sound no longer uses.
  insertAt(0, 0.5);
  EXPECT_FALSE(m_window->redoAction()->isEnabled());
  EXPECT_TRUE(m_window->playback()->engine().playing());
  EXPECT_EQ(sounding(), (Types{FilterType::LowPass}));
  // Without filters there is nothing to play.
  undo();
  undo();
  undo(); // adding the low-pass filter
  EXPECT_EQ(doc().filterCount(), 0);
  EXPECT_FALSE(m_window->playback()->engine().playing());
}

// A move, its Undo and its Redo while playing are heard from the engine's
// next block boundary on as the document in its new order.
TEST_F(PlaybackFilterCommands, AMoveIsHeardAsTheReorderedDocument) {
  m_window->documents()->openFile(QString(QUELLORA_TEST_DATA) + "/../../examples/wind.crv");
  addFilter(FilterType::HighPass);
  insertAt(1, 0.3, 0.9);
  ASSERT_EQ(doc().filterCount(), 3);
  PlayEngine& engine = m_window->playback()->engine();
  struct Case {
    const char* name;
    std::function<void()> change;
    int played;
  };
  const Case cases[] = {
      {"Alt+Up", [this] { QTest::keyClick(&list(), Qt::Key_Up, Qt::AltModifier); }, 0},
      {"undo", [this] { undo(); }, 2000},
      {"redo", [this] { redo(); }, 4410},
  };
  clickItem(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double baseTime = snapTime(plot(0).cursorTime());
    const std::uint32_t noise = m_window->playback()->playbackNoise();
    m_device->clearPlayed();
    m_window->playback()->playAction()->trigger();
    ASSERT_TRUE(engine.ready());
    LiveReference reference(engine, baseTime, noise);
    for (int done = 0; done < c.played; done += 256)
      ASSERT_GT(m_device->pull(std::min(256, c.played - done)), 0u);
    const std::string before = doc().filter(2).name();
    c.change();
    EXPECT_NE(doc().filter(2).name(), before);
    reference.change(engine);
    EXPECT_TRUE(reference.isDesignOf(doc()));
    expectPlaysAsReference(engine, *m_device, reference, 8192); // stops the engine
  }
}

} // namespace quellora
