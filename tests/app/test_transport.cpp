// The transport: Home and End, Play at the time cursor and showing Stop,
// the position display, and Follow playback with its memory per document,
// on the test wave output whose clock the test advances.

#include <QAction>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

#include "AppFixture.h"
#include "app/DocumentSettings.h"
#include "app/PositionDisplay.h"
#include "app/Transport.h"
#include "app/TransportIcons.h"
#include "doc/RenderFile.h"
#include "plot/Axis.h"

namespace quellora {

namespace {

QString FitFixture() {
  return QString(QUELLORA_TEST_DATA) + "/fit_view.crv";
}
QString WindExample() {
  return QString(QUELLORA_TEST_DATA) + "/../../examples/wind.crv";
}

class TransportWindow : public AppWindow {
protected:
  PlaybackController& Playback() { return *Window->playback(); }
  PlayEngine& Engine() { return Window->playback()->engine(); }
  QAction* Play() { return Window->playback()->playAction(); }
  Transport& Controls() { return *Window->transport(); }
  QString Shown() { return Controls().positionDisplay()->text(); }

  // Starts playing the document at the cursor; returns once both buffers
  // are queued and the audio thread waits for the first to finish.
  void StartPlaying() {
    Play()->trigger();
    ASSERT_TRUE(Engine().playing());
    ASSERT_TRUE(Device->waitFor([](const TestWaveOut::Stats& S) { return S.writes >= 2; }));
    ASSERT_TRUE(Engine().ready());
  }
  double StartTime() {
    PlayState& state = Engine().state();
    std::lock_guard Lock(state.positionLock);
    return state.baseTime;
  }
  // The device now plays document time T; the position timer reads it.
  void PlayingAt(double T) {
    {
      PlayState& state = Engine().state();
      std::lock_guard Lock(state.positionLock);
      state.baseTime = T - state.lastPos / state.sampleRate;
    }
    Playback().followPlayingPosition();
  }
  // Every plot shows Width seconds from Pos on.
  void ShowView(double Pos, double Width) {
    for (Plot* P : Window->plotStack()->plots()) {
      P->timeAxis().setScale(P->timeAxis().size() / Width);
      P->timeAxis().setPos(Pos);
    }
  }
  void ExpectViewsFrom(double Pos) {
    for (int I = 0; I < 4; ++I)
      EXPECT_NEAR(plot(I).timeAxis().pos(), Pos, 1e-9) << I;
  }
  void ExpectCursorsAt(double T) {
    for (int I = 0; I < 4; ++I)
      EXPECT_NEAR(plot(I).cursorTime(), T, 1e-9) << I;
    EXPECT_EQ(Shown(), formatPosition(T));
  }
  static QImage Picture(const QIcon& Icon) { return Icon.pixmap(16, 16).toImage(); }
};

} // namespace

TEST(TransportArithmetic, PositionReadsMinutesSecondsAndMilliseconds) {
  struct {
    double Seconds;
    const char* Text;
  } const Cases[] = {
      {0, "0:00.000"},
      {1.25, "0:01.250"},
      {65.0005, "1:05.001"},
      {59.9996, "1:00.000"},
      {-0.026, "-0:00.026"},
      {3600, "60:00.000"},
      {754.321, "12:34.321"},
      {-0.0004, "0:00.000"},
      {std::numeric_limits<double>::quiet_NaN(), "-:--.---"},
      {std::numeric_limits<double>::infinity(), "-:--.---"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(formatPosition(Case.Seconds), Case.Text) << Case.Seconds;
}

TEST(TransportArithmetic, APositionPastACyclicDocumentFoldsIntoItsLastPeriod) {
  const TimeSpan Twelve{0, 12}, Shifted{2, 14};
  struct {
    double time;
    std::optional<TimeSpan> Span;
    std::optional<double> Period;
    double Position;
  } const Cases[] = {
      {5, Twelve, 12.0, 5},
      {12, Twelve, 12.0, 12},
      {13.5, Twelve, 12.0, 1.5},
      {24, Twelve, 12.0, 12},
      {36.25, Twelve, 12.0, 0.25},
      {-1, Twelve, 12.0, -1},
      {15, Shifted, 12.0, 3},
      {13.5, Twelve, std::nullopt, 13.5},
      {13.5, std::nullopt, std::nullopt, 13.5},
  };
  for (const auto& Case : Cases)
    EXPECT_NEAR(documentPosition(Case.time, Case.Span, Case.Period), Case.Position, 1e-12)
        << Case.time;
}

TEST(TransportArithmetic, AFollowingViewPagesButNotIntoThePaleRepeats) {
  const TimeSpan Twelve{0, 12}, Five{0, 5};
  struct {
    double Pos, Width, time;
    std::optional<TimeSpan> Span;
    double Start;
  } const Cases[] = {
      {0, 2, 1, Twelve, 0},        // in view: the view stays
      {0, 2, 5, Twelve, 5},        // pages forward
      {0, 2, 11.5, Twelve, 10.1},  // the document's end with 5 % to spare
      {10.1, 2, 1.5, Twelve, 1.5}, // the playback went back: so does the view
      {30, 20, 3, Five, -1},       // a short document shows from its start
      {0, 2, 25, Five, 25},        // past the end of a document of no period
      {0, 2, 5, std::nullopt, 5},  {0, 0, 5, Twelve, 0},
  };
  for (const auto& Case : Cases)
    EXPECT_NEAR(followedViewStart(Case.Pos, Case.Width, Case.time, Case.Span), Case.Start, 1e-12)
        << Case.time;
}

TEST_F(TransportWindow, HomeAndEndMoveTheCursorToTheDocumentsStartAndEnd) {
  Window->documents()->openFile(FitFixture());
  EXPECT_EQ(MenuItem("Playback", "Go to Start"), Controls().homeAction());
  EXPECT_EQ(MenuItem("Playback", "Go to End"), Controls().endAction());
  QTest::keyClick(&plot(1), Qt::Key_End);
  ExpectCursorsAt(12.0);
  EXPECT_EQ(Window->timeLabel()->text(), QString::fromStdString(formatTime(12.0)));
  QTest::keyClick(&plot(1), Qt::Key_Home);
  ExpectCursorsAt(0.0);

  // A plot that does not show the cursor's new place scrolls to it.
  ShowView(0.0, 2.0);
  Controls().endAction()->trigger();
  ExpectCursorsAt(12.0);
  ExpectViewsFrom(12.1 - 2.0);
  Controls().homeAction()->trigger();
  ExpectViewsFrom(0.0);

  // A document without nodes ends where it starts.
  Window->documents()->newAction()->trigger();
  Controls().endAction()->trigger();
  ExpectCursorsAt(0.0);
}

TEST_F(TransportWindow, HomeAndEndWhilePlayingPlayOnFromThere) {
  Window->documents()->openFile(FitFixture());
  StartPlaying();
  Device->advance(4410);
  Controls().endAction()->trigger();
  std::optional<double> Now = Engine().playingTime();
  ASSERT_TRUE(Now);
  EXPECT_NEAR(*Now, 12.0, 1e-9);
  Controls().homeAction()->trigger();
  Now = Engine().playingTime();
  ASSERT_TRUE(Now);
  EXPECT_NEAR(*Now, 0.0, 1e-9);
  EXPECT_TRUE(Engine().playing());
}

TEST_F(TransportWindow, PlayStartsAtTheCursorAndReadsStopWhilePlaying) {
  AddFilter(FilterType::LowPass);
  const QImage PlayPicture = Picture(Play()->icon());
  Playback().moveCursor(1.234);
  StartPlaying();
  EXPECT_NEAR(StartTime(), 1.25, 1e-12);
  EXPECT_EQ(Play()->text(), "&Stop");
  EXPECT_EQ(ToolButton(Play())->toolTip(), "Stop");
  EXPECT_EQ(MenuItem("Playback", "Stop"), Play());
  EXPECT_EQ(Picture(Play()->icon()), Picture(transportIcon(TransportIconKind::Stop)));
  EXPECT_NE(Picture(Play()->icon()), PlayPicture);

  // The display and the cursors show the time playing...
  Device->advance(4410);
  Playback().followPlayingPosition();
  ExpectCursorsAt(1.35);
  // ...and go back to the cursor when playback stops, where Play starts
  // again (not where it stopped).
  Play()->trigger();
  ASSERT_FALSE(Engine().playing());
  ExpectCursorsAt(1.234);
  EXPECT_EQ(Play()->text(), "&Play");
  EXPECT_EQ(ToolButton(Play())->toolTip(), "Play");
  EXPECT_EQ(Picture(Play()->icon()), PlayPicture);
  Play()->trigger();
  EXPECT_NEAR(StartTime(), 1.25, 1e-12);
  Play()->trigger();

  // Space toggles the same action.
  plot(0).setFocus();
  QTest::keyClick(&plot(0), Qt::Key_Space);
  EXPECT_TRUE(Engine().playing());
  EXPECT_EQ(ToolButton(Play())->toolTip(), "Stop");
  QTest::keyClick(&plot(0), Qt::Key_Space);
  EXPECT_FALSE(Engine().playing());
  EXPECT_EQ(ToolButton(Play())->toolTip(), "Play");
}

TEST_F(TransportWindow, ThePositionDisplayShowsTheCursorInTheToolBar) {
  auto* Bar = Window->findChild<QToolBar*>();
  ASSERT_NE(Bar, nullptr);
  EXPECT_TRUE(Bar->isAncestorOf(Controls().positionDisplay()));
  EXPECT_TRUE(Controls().positionDisplay()->isVisible());
  EXPECT_EQ(Shown(), "0:00.000");
  Plot& P = plot(2);
  P.paint();
  const int X = P.plotWidth / 3;
  QTest::mouseClick(&P, Qt::LeftButton, {}, QPoint(P.plotRect.left + X, P.plotRect.top - 4));
  EXPECT_EQ(Shown(), formatPosition(P.timeAxis().xToValue(X)));
  Playback().moveCursor(83.5);
  EXPECT_EQ(Shown(), "1:23.500");
}

TEST_F(TransportWindow, FollowPlaybackKeepsThePositionInViewOrLeavesTheView) {
  Window->documents()->openFile(WindExample());
  ASSERT_EQ(documentPeriod(Doc()), std::optional<double>(12.0));
  EXPECT_EQ(MenuItem("View", "Follow playback"), Controls().followAction());
  ASSERT_TRUE(Controls().followsPlayback()); // on by default
  ShowView(0.0, 2.0);
  StartPlaying();

  PlayingAt(1.0); // in view: nothing scrolls
  ExpectViewsFrom(0.0);
  PlayingAt(5.0);
  ExpectCursorsAt(5.0);
  ExpectViewsFrom(5.0);
  // Near the end the view shows the end, not the repeats after it.
  PlayingAt(11.5);
  ExpectViewsFrom(12.1 - 2.0);
  // Past the end the document plays again: the cursors and the view come
  // back with it.
  PlayingAt(13.5);
  ExpectCursorsAt(1.5);
  ExpectViewsFrom(1.5);

  Controls().followAction()->trigger();
  ASSERT_FALSE(Controls().followsPlayback());
  PlayingAt(7.0);
  ExpectCursorsAt(7.0);
  ExpectViewsFrom(1.5);
}

TEST_F(TransportWindow, FollowIsRememberedPerDocumentAndTheLastChoiceIsTheDefault) {
  QTemporaryDir Temp;
  const QString A = Temp.filePath("a.crv"), B = Temp.filePath("b.crv"), C = Temp.filePath("c.crv");
  ASSERT_TRUE(QFile::copy(FitFixture(), A));
  ASSERT_TRUE(QFile::copy(FitFixture(), B));
  QAction* Follow = Controls().followAction();
  const auto Open = [this](const QString& Path) { Window->documents()->openFile(Path); };

  Open(A);
  EXPECT_TRUE(Follow->isChecked());
  Follow->trigger();
  Open(B); // never seen: the last choice
  EXPECT_FALSE(Follow->isChecked());
  Follow->trigger();
  Open(A);
  EXPECT_FALSE(Follow->isChecked());
  EXPECT_FALSE(QSettings().value(documentSettingsGroup(A) + "/follow").toBool());
  // Saved under another name, the document keeps its state there.
  Dialogs->SaveAnswers = {C};
  Window->documents()->saveAsAction()->trigger();
  Open(B);
  EXPECT_TRUE(Follow->isChecked());
  Open(C);
  EXPECT_FALSE(Follow->isChecked());
  // View state stays out of the document's file.
  QFile Saved(C);
  ASSERT_TRUE(Saved.open(QIODevice::ReadOnly));
  EXPECT_FALSE(Saved.readAll().contains("follow"));
  // A document of no file takes the last choice (on, made in B).
  Window->documents()->newAction()->trigger();
  EXPECT_TRUE(Follow->isChecked());

  // The last choice outlasts the window.
  Follow->trigger();
  MakeWindow();
  EXPECT_FALSE(Window->transport()->followsPlayback());
}

} // namespace quellora
