// The transport: Home and End, Play at the time cursor and showing Stop,
// the position display, and Follow playback with its memory per document,
// on the test device that the test steps.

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

QString fitFixture() {
  return QString(QUELLORA_TEST_DATA) + "/fit_view.crv";
}
QString windExample() {
  return QString(QUELLORA_TEST_DATA) + "/../../examples/wind.crv";
}

class TransportWindow : public AppWindow {
protected:
  PlaybackController& playback() { return *m_window->playback(); }
  PlayEngine& engine() { return m_window->playback()->engine(); }
  QAction* play() { return m_window->playback()->playAction(); }
  Transport& controls() { return *m_window->transport(); }
  QString shown() { return controls().positionDisplay()->text(); }

  // Starts playing the document at the cursor on the test device that the
  // test steps.
  void startPlaying() {
    play()->trigger();
    ASSERT_TRUE(engine().playing());
    ASSERT_TRUE(engine().ready());
  }
  double startTime() { return engine().playingTime().value_or(-1.0); }
  // Frames more, as the device asks for them: 256 at a time.
  void pull(int frames) {
    for (int done = 0; done < frames; done += 256)
      m_device->pull(std::min(256, frames - done));
  }
  // The sound goes on from document time T, as the device asks for frames
  // one at a time up to the block boundary where the engine takes the
  // seek; the position timer then reads it (a frame later).
  void playingAt(double t) {
    engine().timeChanged(t);
    for (int i = 0; i <= 441 && !(std::abs(*engine().playingTime() - t) < 1.5 / 44100); ++i)
      m_device->pull(1);
    playback().followPlayingPosition();
  }
  // Every plot shows Width seconds from Pos on.
  void showView(double pos, double width) {
    for (Plot* p : m_window->plotStack()->plots()) {
      p->timeAxis().setScale(p->timeAxis().size() / width);
      p->timeAxis().setPos(pos);
    }
  }
  void expectViewsFrom(double pos) {
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(plot(i).timeAxis().pos(), pos, 1e-4) << i;
  }
  void expectCursorsAt(double t) {
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(plot(i).cursorTime(), t, 1e-4) << i;
    EXPECT_EQ(shown(), formatPosition(t));
  }
  static QImage picture(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }
};

} // namespace

TEST(TransportArithmetic, PositionReadsMinutesSecondsAndMilliseconds) {
  struct {
    double seconds;
    const char* text;
  } const cases[] = {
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
  for (const auto& testCase : cases)
    EXPECT_EQ(formatPosition(testCase.seconds), testCase.text) << testCase.seconds;
}

TEST(TransportArithmetic, APositionPastACyclicDocumentFoldsIntoItsLastPeriod) {
  const TimeSpan twelve{0, 12}, shifted{2, 14};
  struct {
    double time;
    std::optional<TimeSpan> span;
    std::optional<double> period;
    double position;
  } const cases[] = {
      {5, twelve, 12.0, 5},
      {12, twelve, 12.0, 12},
      {13.5, twelve, 12.0, 1.5},
      {24, twelve, 12.0, 12},
      {36.25, twelve, 12.0, 0.25},
      {-1, twelve, 12.0, -1},
      {15, shifted, 12.0, 3},
      {13.5, twelve, std::nullopt, 13.5},
      {13.5, std::nullopt, std::nullopt, 13.5},
  };
  for (const auto& testCase : cases)
    EXPECT_NEAR(documentPosition(testCase.time, testCase.span, testCase.period), testCase.position,
                1e-12)
        << testCase.time;
}

TEST(TransportArithmetic, AFollowingViewPagesButNotIntoThePaleRepeats) {
  const TimeSpan twelve{0, 12}, five{0, 5};
  struct {
    double pos, width, time;
    std::optional<TimeSpan> span;
    double start;
  } const cases[] = {
      {0, 2, 1, twelve, 0},        // in view: the view stays
      {0, 2, 5, twelve, 5},        // pages forward
      {0, 2, 11.5, twelve, 10.1},  // the document's end with 5 % to spare
      {10.1, 2, 1.5, twelve, 1.5}, // the playback went back: so does the view
      {30, 20, 3, five, -1},       // a short document shows from its start
      {0, 2, 25, five, 25},        // past the end of a document of no period
      {0, 2, 5, std::nullopt, 5},  {0, 0, 5, twelve, 0},
  };
  for (const auto& testCase : cases)
    EXPECT_NEAR(followedViewStart(testCase.pos, testCase.width, testCase.time, testCase.span),
                testCase.start, 1e-12)
        << testCase.time;
}

TEST_F(TransportWindow, HomeAndEndMoveTheCursorToTheDocumentsStartAndEnd) {
  m_window->documents()->openFile(fitFixture());
  EXPECT_EQ(menuItem("Playback", "Go to Start"), controls().homeAction());
  EXPECT_EQ(menuItem("Playback", "Go to End"), controls().endAction());
  QTest::keyClick(&plot(1), Qt::Key_End);
  expectCursorsAt(12.0);
  EXPECT_EQ(m_window->timeLabel()->text(), QString::fromStdString(formatTime(12.0)));
  QTest::keyClick(&plot(1), Qt::Key_Home);
  expectCursorsAt(0.0);

  // A plot that does not show the cursor's new place scrolls to it.
  showView(0.0, 2.0);
  controls().endAction()->trigger();
  expectCursorsAt(12.0);
  expectViewsFrom(12.1 - 2.0);
  controls().homeAction()->trigger();
  expectViewsFrom(0.0);

  // A document without nodes ends where it starts.
  m_window->documents()->newAction()->trigger();
  controls().endAction()->trigger();
  expectCursorsAt(0.0);
}

TEST_F(TransportWindow, HomeAndEndWhilePlayingPlayOnFromThere) {
  m_window->documents()->openFile(fitFixture());
  startPlaying();
  pull(4410);
  controls().endAction()->trigger();
  m_device->pull(1);
  std::optional<double> now = engine().playingTime();
  ASSERT_TRUE(now);
  EXPECT_NEAR(*now, 12.0, 1.5 / 44100);
  controls().homeAction()->trigger();
  m_device->pull(441);
  now = engine().playingTime();
  ASSERT_TRUE(now);
  EXPECT_NEAR(*now, 0.0, 0.011);
  EXPECT_TRUE(engine().playing());
}

TEST_F(TransportWindow, PlayStartsAtTheCursorAndReadsStopWhilePlaying) {
  addFilter(FilterType::LowPass);
  const QImage playPicture = picture(play()->icon());
  playback().moveCursor(1.234);
  startPlaying();
  EXPECT_NEAR(startTime(), 1.25, 1e-12);
  EXPECT_EQ(play()->text(), "&Stop");
  EXPECT_EQ(toolButton(play())->toolTip(), "Stop");
  EXPECT_EQ(menuItem("Playback", "Stop"), play());
  EXPECT_EQ(picture(play()->icon()), picture(transportIcon(TransportIconKind::Stop)));
  EXPECT_NE(picture(play()->icon()), playPicture);

  // The display and the cursors show the time playing...
  pull(4410);
  playback().followPlayingPosition();
  expectCursorsAt(1.35);
  // ...and go back to the cursor when playback stops, where Play starts
  // again (not where it stopped).
  play()->trigger();
  ASSERT_FALSE(engine().playing());
  expectCursorsAt(1.234);
  EXPECT_EQ(play()->text(), "&Play");
  EXPECT_EQ(toolButton(play())->toolTip(), "Play");
  EXPECT_EQ(picture(play()->icon()), playPicture);
  play()->trigger();
  EXPECT_NEAR(startTime(), 1.25, 1e-12);
  play()->trigger();

  // Space toggles the same action.
  plot(0).setFocus();
  QTest::keyClick(&plot(0), Qt::Key_Space);
  EXPECT_TRUE(engine().playing());
  EXPECT_EQ(toolButton(play())->toolTip(), "Stop");
  QTest::keyClick(&plot(0), Qt::Key_Space);
  EXPECT_FALSE(engine().playing());
  EXPECT_EQ(toolButton(play())->toolTip(), "Play");
}

TEST_F(TransportWindow, ThePositionDisplayShowsTheCursorInTheToolBar) {
  auto* bar = m_window->findChild<QToolBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isAncestorOf(controls().positionDisplay()));
  EXPECT_TRUE(controls().positionDisplay()->isVisible());
  EXPECT_EQ(shown(), "0:00.000");
  Plot& p = plot(2);
  p.paint();
  const int x = p.plotWidth / 3;
  QTest::mouseClick(&p, Qt::LeftButton, {}, QPoint(p.plotRect.left + x, p.plotRect.top - 4));
  EXPECT_EQ(shown(), formatPosition(p.timeAxis().xToValue(x)));
  playback().moveCursor(83.5);
  EXPECT_EQ(shown(), "1:23.500");
}

TEST_F(TransportWindow, FollowPlaybackKeepsThePositionInViewOrLeavesTheView) {
  m_window->documents()->openFile(windExample());
  ASSERT_EQ(documentPeriod(doc()), std::optional<double>(12.0));
  EXPECT_EQ(menuItem("View", "Follow playback"), controls().followAction());
  ASSERT_TRUE(controls().followsPlayback()); // on by default
  showView(0.0, 2.0);
  startPlaying();

  playingAt(1.0); // in view: nothing scrolls
  expectViewsFrom(0.0);
  playingAt(5.0);
  expectCursorsAt(5.0);
  expectViewsFrom(5.0);
  // Near the end the view shows the end, not the repeats after it.
  playingAt(11.5);
  expectViewsFrom(12.1 - 2.0);
  // Past the end the document plays again: the cursors and the view come
  // back with it.
  playingAt(13.5);
  expectCursorsAt(1.5);
  expectViewsFrom(1.5);

  controls().followAction()->trigger();
  ASSERT_FALSE(controls().followsPlayback());
  playingAt(7.0);
  expectCursorsAt(7.0);
  expectViewsFrom(1.5);
}

TEST_F(TransportWindow, FollowIsRememberedPerDocumentAndTheLastChoiceIsTheDefault) {
  QTemporaryDir temp;
  const QString a = temp.filePath("a.crv"), b = temp.filePath("b.crv"), c = temp.filePath("c.crv");
  ASSERT_TRUE(QFile::copy(fitFixture(), a));
  ASSERT_TRUE(QFile::copy(fitFixture(), b));
  QAction* follow = controls().followAction();
  const auto open = [this](const QString& path) { m_window->documents()->openFile(path); };

  open(a);
  EXPECT_TRUE(follow->isChecked());
  follow->trigger();
  open(b); // never seen: the last choice
  EXPECT_FALSE(follow->isChecked());
  follow->trigger();
  open(a);
  EXPECT_FALSE(follow->isChecked());
  EXPECT_FALSE(QSettings().value(documentSettingsGroup(a) + "/follow").toBool());
  // Saved under another name, the document keeps its state there.
  m_dialogs->saveAnswers = {c};
  m_window->documents()->saveAsAction()->trigger();
  open(b);
  EXPECT_TRUE(follow->isChecked());
  open(c);
  EXPECT_FALSE(follow->isChecked());
  // View state stays out of the document's file.
  QFile saved(c);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_FALSE(saved.readAll().contains("follow"));
  // A document of no file takes the last choice (on, made in B).
  m_window->documents()->newAction()->trigger();
  EXPECT_TRUE(follow->isChecked());

  // The last choice outlasts the window.
  follow->trigger();
  makeWindow();
  EXPECT_FALSE(m_window->transport()->followsPlayback());
}

} // namespace quellora
