// Mute and solo while the document plays through the test device: from the
// splice point on the sound is a render of the document without the filters
// they silence, and an export leaves them out only when asked to render as
// heard.

#include <functional>
#include <mutex>
#include <vector>

#include "AppFixture.h"
#include "LiveReference.h"
#include "curve/Snap.h"
#include "doc/DocumentFile.h"
#include "doc/RenderFile.h"

namespace quellora {

namespace {

class PlaybackListening : public ExportWindow {
protected:
  // The example's two moving filters and a high-pass with a node of its own.
  void makeThreeFilters() {
    openExample();
    ASSERT_EQ(doc().filterCount(), 2);
    addFilter(FilterType::HighPass);
    insertAt(1, 0.3, 0.9);
    ASSERT_EQ(doc().filterCount(), 3);
  }

  PlayEngine& engine() { return m_window->playback()->engine(); }

  // Starts playing; the reference plays the engine's snapshot of the
  // document as it stands.
  std::unique_ptr<LiveReference> play() {
    const double baseTime = snapTime(plot(0).cursorTime());
    const std::uint32_t noise = m_window->playback()->playbackNoise();
    m_device->clearPlayed();
    m_window->playback()->playAction()->trigger();
    EXPECT_TRUE(engine().ready());
    return std::make_unique<LiveReference>(engine(), baseTime, noise);
  }

  // The document without the filters Silenced (indices, ascending).
  std::unique_ptr<Document> without(const std::vector<int>& silenced) {
    std::unique_ptr<Document> copy = doc().clone();
    for (auto it = silenced.rbegin(); it != silenced.rend(); ++it)
      copy->takeFilter(*it);
    return copy;
  }
  std::unique_ptr<Document> heardCopy() {
    return m_window->filterPanel()->listening().heardCopy(doc());
  }

  // The document filters the sound is made of, by index (-1: one that
  // is not in the document, the bypass section).
  std::vector<int> sounding() {
    std::vector<int> indices;
    for (const SnapshotFilter& f : engine().snapshot()->filters) {
      int found = -1;
      for (int j = 0; j < doc().filterCount() && found < 0; ++j)
        if (sameDesign(*f.filter, doc().filter(j)))
          found = j;
      indices.push_back(found);
    }
    return indices;
  }
  static std::vector<int> curves(const std::vector<int>& filters) { return filters; }

  void key(int row, Qt::Key k) {
    clickItem(row);
    QTest::keyClick(&list(), k);
  }
};

} // namespace

// Each change is heard from the engine's next block boundary on as the
// document without the filters the marks silence, and the playback goes on
// that way.
TEST_F(PlaybackListening, MuteAndSoloAreHeardAsTheDocumentWithoutTheSilencedFilters) {
  struct Step {
    std::function<void()> change;
    std::vector<int> silenced; // in the document as it stands after the change
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int played;
  };
  const Case cases[] = {
      {"mute the first", {{[this] { key(0, Qt::Key_M); }, {0}}}, 0},
      {"mute the middle", {{[this] { key(1, Qt::Key_M); }, {1}}}, 3100},
      {"solo the last", {{[this] { key(2, Qt::Key_S); }, {0, 1}}}, 4410},
      {"mute, delete, undo",
       {{[this] { key(1, Qt::Key_M); }, {1}},
        {[this] { deleteFilter(1); }, {}},
        {[this] { undo(); }, {1}}},
       1000},
      {"solo, unmute another",
       {{[this] { key(0, Qt::Key_M); }, {0}},
        {[this] { key(1, Qt::Key_S); }, {0, 2}},
        {[this] { key(0, Qt::Key_M); }, {0, 2}},
        {[this] { key(1, Qt::Key_S); }, {}}},
       2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppWindow::TearDown();
    makeWindow();
    makeThreeFilters();
    std::unique_ptr<LiveReference> reference = play();
    ASSERT_TRUE(reference);
    for (int done = 0; done < c.played; done += 256)
      ASSERT_GT(m_device->pull(std::min(256, c.played - done)), 0u);
    for (const Step& step : c.steps) {
      step.change();
      ASSERT_EQ(heardCopy()->filterCount(),
                doc().filterCount() - static_cast<int>(step.silenced.size()));
      reference->change(engine());
      EXPECT_TRUE(reference->isDesignOf(*without(step.silenced)));
    }
    expectPlaysAsReference(engine(), *m_device, *reference, 8192);
  }
}

TEST_F(PlaybackListening, MuteAndSoloFollowTheFilterListWhilePlaying) {
  makeThreeFilters();
  m_window->playback()->playAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([this] { return engine().ready(); }));
  using Curves = std::vector<int>;
  const Curves all = curves({0, 1, 2});

  // A muted filter that is deleted and brought back by Undo stays muted.
  key(1, Qt::Key_M);
  EXPECT_EQ(sounding(), curves({0, 2}));
  deleteFilter(1);
  EXPECT_EQ(sounding(), curves({0, 1}));
  undo();
  EXPECT_EQ(sounding(), curves({0, 2}));
  EXPECT_TRUE(m_window->filterPanel()->listening().mark(&doc().filter(1)).muted);
  key(1, Qt::Key_M);
  EXPECT_EQ(sounding(), all);

  // A soloed filter out of the list silences nothing; back, it solos again.
  key(2, Qt::Key_S);
  EXPECT_EQ(sounding(), curves({2}));
  deleteFilter(2);
  EXPECT_EQ(sounding(), curves({0, 1}));
  undo();
  EXPECT_EQ(sounding(), curves({2}));
  // Solo and mute of one filter: mute wins, and nothing acts but the noise.
  key(2, Qt::Key_M);
  ASSERT_EQ(sounding().size(), 1u);
  EXPECT_EQ(engine().snapshot()->filters.front().filter->type(), FilterType::None);
  EXPECT_TRUE(engine().playing());
  key(2, Qt::Key_M);
  key(2, Qt::Key_S);
  EXPECT_EQ(sounding(), all);

  // Every filter muted still plays, unfiltered; playing starts that way too.
  for (int row = 0; row < 3; ++row)
    key(row, Qt::Key_M);
  EXPECT_EQ(engine().snapshot()->filters.size(), 1u);
  m_window->playback()->playAction()->trigger();
  m_window->playback()->playAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([this] { return engine().ready(); }));
  EXPECT_EQ(engine().snapshot()->filters.size(), 1u);
  EXPECT_EQ(engine().snapshot()->filters.front().filter->type(), FilterType::None);
}

// An export renders every filter unless "as heard" is ticked; then it
// renders the document without the silenced filters.
TEST_F(PlaybackListening, AnExportIgnoresMuteAndSoloUnlessAskedToRenderAsHeard) {
  makeThreeFilters();
  key(1, Qt::Key_M);
  m_window->playback()->playAction()->trigger();
  for (const bool asHeard : {false, true}) {
    SCOPED_TRACE(asHeard ? "as heard" : "every filter");
    ExportRequest request(pathOf(asHeard ? "heard.wav" : "all.wav"), 0.25, 3.0);
    request.asHeard = asHeard;
    m_dialogs->exportAnswers = {request};
    m_window->documents()->exportAction()->trigger();
    EXPECT_TRUE(m_dialogs->lastExportProposal.listening);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_window->documents()->isExporting(); }, 60000));
    for (const ScriptedDialogs::Shown& shown : m_dialogs->messages)
      ADD_FAILURE() << shown.text.toStdString();

    const std::unique_ptr<Document> expected = asHeard ? without({1}) : doc().clone();
    const std::string expectedPath = pathOf("expected.wav").toStdString();
    ASSERT_TRUE(renderAudioFile(*expected, expectedPath, request.settings));
    EXPECT_TRUE(readWholeFile(request.path.toStdString()) == readWholeFile(expectedPath));
  }
  // Nothing silenced: the dialog has nothing to offer.
  key(1, Qt::Key_M);
  m_dialogs->exportAnswers = {};
  m_window->documents()->exportAction()->trigger();
  EXPECT_FALSE(m_dialogs->lastExportProposal.listening);
}

} // namespace quellora
