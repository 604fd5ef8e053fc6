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
  void MakeThreeFilters() {
    OpenExample();
    ASSERT_EQ(Doc().filterCount(), 2);
    AddFilter(FilterType::HighPass);
    InsertAt(1, 0.3, 0.9);
    ASSERT_EQ(Doc().filterCount(), 3);
  }

  PlayEngine& Engine() { return Window->playback()->engine(); }

  // Starts playing and waits until both buffers are queued; the reference
  // plays the document as it stands.
  std::unique_ptr<TLiveReference> Play() {
    const double BaseTime = snapTime(plot(0).cursorTime());
    const std::uint32_t Noise = Window->playback()->playbackNoise();
    Device->clearPlayed();
    const int Writes = Device->stats().writes;
    Window->playback()->playAction()->trigger();
    EXPECT_TRUE(
        Device->waitFor([Writes](const TestWaveOut::Stats& S) { return S.writes >= Writes + 2; }));
    EXPECT_TRUE(Engine().ready());
    return std::make_unique<TLiveReference>(HeardCopy(), BaseTime, Noise, Engine().state().frames);
  }

  // The document without the filters Silenced (indices, ascending).
  std::unique_ptr<Document> Without(const std::vector<int>& Silenced) {
    std::unique_ptr<Document> Copy = Doc().clone();
    for (auto It = Silenced.rbegin(); It != Silenced.rend(); ++It)
      Copy->takeFilter(*It);
    return Copy;
  }
  std::unique_ptr<Document> HeardCopy() {
    return Window->filterPanel()->listening().heardCopy(Doc());
  }

  int SpliceLead() {
    const std::lock_guard<std::mutex> Guard(Engine().renderLock());
    return Engine().state().spliceLeadFrames;
  }

  // The document filters the sound is made of, by their frequency curves.
  std::vector<const Curve*> Sounding() {
    const std::lock_guard<std::mutex> Guard(Engine().renderLock());
    std::vector<const Curve*> Curves;
    for (const auto& Copy : Engine().state().leftChain)
      Curves.push_back(Copy->sharedCurve(0));
    return Curves;
  }
  std::vector<const Curve*> Curves(const std::vector<int>& Filters) {
    std::vector<const Curve*> Out;
    for (const int J : Filters)
      Out.push_back(&Doc().filter(J).curve(0));
    return Out;
  }

  void key(int Row, Qt::Key K) {
    ClickItem(Row);
    QTest::keyClick(&List(), K);
  }
};

} // namespace

// Each change is heard from the splice point on as a render of the document
// without the filters the marks silence, and the playback goes on that way.
TEST_F(PlaybackListening, MuteAndSoloAreHeardAsTheDocumentWithoutTheSilencedFilters) {
  struct TStep {
    std::function<void()> Change;
    std::vector<int> Silenced; // in the document as it stands after the change
  };
  struct TCase {
    const char* Name;
    std::vector<TStep> Steps;
    int Played;
  };
  const TCase Cases[] = {
      {"mute the first", {{[this] { key(0, Qt::Key_M); }, {0}}}, 0},
      {"mute the middle", {{[this] { key(1, Qt::Key_M); }, {1}}}, 3100},
      {"solo the last", {{[this] { key(2, Qt::Key_S); }, {0, 1}}}, 4410},
      {"mute, delete, undo",
       {{[this] { key(1, Qt::Key_M); }, {1}},
        {[this] { Delete(1); }, {}},
        {[this] { Undo(); }, {1}}},
       1000},
      {"solo, unmute another",
       {{[this] { key(0, Qt::Key_M); }, {0}},
        {[this] { key(1, Qt::Key_S); }, {0, 2}},
        {[this] { key(0, Qt::Key_M); }, {0, 2}},
        {[this] { key(1, Qt::Key_S); }, {}}},
       2000},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    AppWindow::TearDown();
    MakeWindow();
    MakeThreeFilters();
    std::unique_ptr<TLiveReference> Reference = Play();
    ASSERT_TRUE(Reference);
    ASSERT_EQ(Device->advance(C.Played), static_cast<std::size_t>(C.Played));
    for (const TStep& Step : C.Steps) {
      Step.Change();
      ASSERT_EQ(HeardCopy()->filterCount(),
                Doc().filterCount() - static_cast<int>(Step.Silenced.size()));
      Reference->Change(Without(Step.Silenced), C.Played, SpliceLead());
    }
    ExpectPlaysAsReference(Engine(), *Device, *Reference, C.Played);
  }
}

TEST_F(PlaybackListening, MuteAndSoloFollowTheFilterListWhilePlaying) {
  MakeThreeFilters();
  Window->playback()->playAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([this] { return Engine().ready(); }));
  using TCurves = std::vector<const Curve*>;
  const TCurves all = Curves({0, 1, 2});

  // A muted filter that is deleted and brought back by Undo stays muted.
  key(1, Qt::Key_M);
  EXPECT_EQ(Sounding(), Curves({0, 2}));
  Delete(1);
  EXPECT_EQ(Sounding(), Curves({0, 1}));
  Undo();
  EXPECT_EQ(Sounding(), Curves({0, 2}));
  EXPECT_TRUE(Window->filterPanel()->listening().mark(&Doc().filter(1)).muted);
  key(1, Qt::Key_M);
  EXPECT_EQ(Sounding(), all);

  // A soloed filter out of the list silences nothing; back, it solos again.
  key(2, Qt::Key_S);
  EXPECT_EQ(Sounding(), Curves({2}));
  Delete(2);
  EXPECT_EQ(Sounding(), Curves({0, 1}));
  Undo();
  EXPECT_EQ(Sounding(), Curves({2}));
  // Solo and mute of one filter: mute wins, and nothing acts but the noise.
  key(2, Qt::Key_M);
  ASSERT_EQ(Sounding().size(), 1u);
  EXPECT_EQ(Engine().state().leftChain.front()->type(), FilterType::None);
  EXPECT_TRUE(Engine().playing());
  key(2, Qt::Key_M);
  key(2, Qt::Key_S);
  EXPECT_EQ(Sounding(), all);

  // Every filter muted still plays, unfiltered; playing starts that way too.
  for (int Row = 0; Row < 3; ++Row)
    key(Row, Qt::Key_M);
  EXPECT_EQ(Engine().state().leftChain.size(), 1u);
  Window->playback()->playAction()->trigger();
  Window->playback()->playAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([this] { return Engine().ready(); }));
  EXPECT_EQ(Engine().state().leftChain.size(), 1u);
  EXPECT_EQ(Engine().state().leftChain.front()->type(), FilterType::None);
}

// An export renders every filter unless "as heard" is ticked; then it
// renders the document without the silenced filters.
TEST_F(PlaybackListening, AnExportIgnoresMuteAndSoloUnlessAskedToRenderAsHeard) {
  MakeThreeFilters();
  key(1, Qt::Key_M);
  Window->playback()->playAction()->trigger();
  for (const bool AsHeard : {false, true}) {
    SCOPED_TRACE(AsHeard ? "as heard" : "every filter");
    ExportRequest Request(PathOf(AsHeard ? "heard.wav" : "all.wav"), 0.25, 3.0);
    Request.asHeard = AsHeard;
    Dialogs->ExportAnswers = {Request};
    Window->documents()->exportAction()->trigger();
    EXPECT_TRUE(Dialogs->LastExportProposal.listening);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Window->documents()->isExporting(); }, 60000));
    for (const ScriptedDialogs::TShown& Shown : Dialogs->Messages)
      ADD_FAILURE() << Shown.Text.toStdString();

    const std::unique_ptr<Document> Expected = AsHeard ? Without({1}) : Doc().clone();
    const std::string ExpectedPath = PathOf("expected.wav").toStdString();
    ASSERT_TRUE(renderAudioFile(*Expected, ExpectedPath, Request.settings));
    EXPECT_TRUE(readWholeFile(Request.path.toStdString()) == readWholeFile(ExpectedPath));
  }
  // Nothing silenced: the dialog has nothing to offer.
  key(1, Qt::Key_M);
  Dialogs->ExportAnswers = {};
  Window->documents()->exportAction()->trigger();
  EXPECT_FALSE(Dialogs->LastExportProposal.listening);
}

} // namespace quellora
