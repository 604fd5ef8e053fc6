// The loop region in the window: Shift-drag in the time-axis band of any
// plot, keys I and O at the cursor, the shaded band across the plots, Loop
// and Clear Loop, the region handed to the playback, and its memory per
// document in the settings.

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <mutex>

#include "AppFixture.h"
#include "app/DocumentSettings.h"
#include "app/FrequencyMapPanel.h"
#include "app/FrequencyMapView.h"
#include "app/LoopController.h"
#include "app/LoopRegion.h"
#include "plot/Axis.h"

namespace quellora {

namespace {

class LoopWindow : public AppWindow {
protected:
  // Every plot shows the first seconds at 200 pixels per second.
  void SetUp() override {
    AppWindow::SetUp();
    for (int I = 0; I < 4; ++I) {
      plot(I).timeAxis().setScale(200.0);
      plot(I).timeAxis().setPos(0.0);
    }
  }

  LoopRegion& Region() { return *Window->loop()->region(); }

  // The client point in plot I's time-axis band (above its area) at time T.
  QPoint BandPoint(int I, double T) {
    Plot& P = plot(I);
    P.paint();
    return {P.plotRect.left + P.timeAxis().valueToX(T), P.plotRect.top - 4};
  }

  // A left drag with Shift held in plot I's time-axis band.
  void ShiftDrag(int I, double From, double To) {
    const QPoint A = BandPoint(I, From);
    const QPoint B = BandPoint(I, To);
    QTest::mousePress(&plot(I), Qt::LeftButton, Qt::ShiftModifier, A);
    QTest::mouseMove(&plot(I), (A + B) / 2);
    QTest::mouseMove(&plot(I), B);
    QTest::mouseRelease(&plot(I), Qt::LeftButton, Qt::ShiftModifier, B);
  }

  // The loop the engine will play or plays.
  struct TEngineLoop {
    bool On;
    double Start, End;
  };
  TEngineLoop EngineLoop() {
    PlayState& S = Window->playback()->engine().state();
    std::lock_guard Lock(S.renderLock);
    return {S.loopOn, S.loopStart, S.loopEnd};
  }

  // Saves the document under Name in the test's folder.
  QString SaveAs(const QString& Name) {
    const QString Path = Temp.filePath(Name);
    Dialogs->SaveAnswers = {Path};
    Window->documents()->saveAs();
    return Path;
  }

  QTemporaryDir Temp;
};

// The colour of plot I's back buffer at a point of its area (fractions of
// its width and height).
QRgb AreaPixel(Plot& P, double FX, double FY) {
  P.paint();
  const QImage& Image = P.bitmap().canvas();
  const double Ratio = P.bitmap().pixelRatio();
  const int X = P.plotRect.left + static_cast<int>(FX * P.plotWidth);
  const int Y = P.plotRect.top + static_cast<int>(FY * P.plotHeight);
  return Image.pixel(static_cast<int>(X * Ratio), static_cast<int>(Y * Ratio));
}

// The colours down a column of plot P's area, at a fraction of its width.
std::vector<QRgb> AreaColumn(Plot& P, double FX) {
  std::vector<QRgb> Column;
  for (int K = 1; K < 20; ++K)
    Column.push_back(AreaPixel(P, FX, K / 20.0));
  return Column;
}

// How many points of two columns differ.
int Changed(const std::vector<QRgb>& A, const std::vector<QRgb>& B) {
  int N = 0;
  for (std::size_t K = 0; K < A.size(); ++K)
    N += A[K] != B[K];
  return N;
}

} // namespace

TEST_F(LoopWindow, ShiftDragInTheTimeBandSetsTheLoopAndShadesEveryPlot) {
  // The band's pixels in the frequency plot before any region.
  Plot& Freq = plot(1);
  Freq.paint();
  const double Lo = Freq.timeAxis().xToValue(Freq.plotWidth / 5);
  const double Hi = Freq.timeAxis().xToValue(3 * Freq.plotWidth / 5);
  const std::vector<QRgb> Inside = AreaColumn(Freq, 0.4);
  const std::vector<QRgb> Outside = AreaColumn(Freq, 0.8);

  // Dragged right to left: the region runs between the two snapped times.
  ShiftDrag(1, Hi, Lo);
  EXPECT_TRUE(Region().isActive());
  EXPECT_NEAR(Region().start(), Freq.snapTime(Lo), 1e-9);
  EXPECT_NEAR(Region().end(), Freq.snapTime(Hi), 1e-9);
  EXPECT_TRUE(Window->loop()->loopAction()->isChecked());
  for (int I = 0; I < 4; ++I) {
    EXPECT_TRUE(plot(I).hasShadedRange()) << I;
    EXPECT_EQ(plot(I).shadeStart(), Region().start()) << I;
    EXPECT_EQ(plot(I).shadeEnd(), Region().end()) << I;
  }
  // Grid lines are drawn over the band; everything else in it is shaded.
  EXPECT_GE(Changed(AreaColumn(Freq, 0.4), Inside), static_cast<int>(Inside.size()) / 2)
      << "the band is shaded";
  EXPECT_EQ(AreaColumn(Freq, 0.8), Outside) << "only the band";
  const TEngineLoop L = EngineLoop();
  EXPECT_TRUE(L.On);
  EXPECT_EQ(L.Start, Region().start());
  EXPECT_EQ(L.End, Region().end());
}

TEST_F(LoopWindow, AShiftClickLeavesTheRegionAndAPlainClickMovesTheCursor) {
  Plot& Amp = plot(0);
  const double T = Amp.timeAxis().xToValue(0.5 * Amp.plotWidth);
  QTest::mouseClick(&Amp, Qt::LeftButton, Qt::ShiftModifier, BandPoint(0, T));
  EXPECT_FALSE(Region().hasRegion());
  QTest::mouseClick(&Amp, Qt::LeftButton, {}, BandPoint(0, T));
  EXPECT_FALSE(Region().hasRegion());
  EXPECT_NEAR(Amp.cursorTime(), T, 1.0 / Amp.timeAxis().scale() + 1e-9);
  EXPECT_FALSE(Amp.hasShadedRange());
}

TEST_F(LoopWindow, KeysIAndOSetTheLoopAtTheCursor) {
  struct TStep {
    Qt::Key key;
    double Cursor;
    bool HasRegion;
    double Start, End;
  };
  // I alone waits for the end; O before the start moves the start along;
  // O alone loops from the start it finds.
  const TStep Steps[] = {{Qt::Key_I, 1.0, false, 1.0, 1.0},
                         {Qt::Key_O, 3.0, true, 1.0, 3.0},
                         {Qt::Key_I, 2.0, true, 2.0, 3.0},
                         {Qt::Key_O, 1.5, false, 1.5, 1.5},
                         {Qt::Key_O, 2.5, true, 1.5, 2.5}};
  for (const TStep& S : Steps) {
    plot(0).setCursorTime(S.Cursor);
    QTest::keyClick(Window.get(), S.key);
    EXPECT_EQ(Region().hasRegion(), S.HasRegion) << S.Cursor;
    EXPECT_EQ(Region().start(), S.Start) << S.Cursor;
    EXPECT_EQ(Region().end(), S.End) << S.Cursor;
    EXPECT_EQ(plot(2).hasShadedRange(), S.HasRegion) << S.Cursor;
    // The time-frequency map shades the same region.
    const auto MapRegion = Window->frequencyMap()->view()->loopRegion();
    EXPECT_EQ(MapRegion.has_value(), S.HasRegion) << S.Cursor;
    if (MapRegion && S.HasRegion) {
      EXPECT_EQ(*MapRegion, std::pair(S.Start, S.End)) << S.Cursor;
    }
  }
  EXPECT_TRUE(Region().isActive());
}

TEST_F(LoopWindow, LoopTogglesAndClearLoopRemovesTheRegion) {
  ShiftDrag(0, 0.5, 1.5);
  QAction* Loop = MenuItem("Playback", "Loop");
  QAction* Clear = MenuItem("Playback", "Clear Loop");
  ASSERT_TRUE(Loop && Clear);
  Loop->trigger();
  EXPECT_FALSE(Region().isOn());
  EXPECT_TRUE(plot(0).hasShadedRange()) << "the region stays while off";
  EXPECT_FALSE(EngineLoop().On);
  Loop->trigger();
  EXPECT_TRUE(EngineLoop().On);

  Clear->trigger();
  EXPECT_FALSE(Region().hasRegion());
  EXPECT_FALSE(Region().isOn());
  EXPECT_FALSE(Loop->isEnabled());
  EXPECT_FALSE(Clear->isEnabled());
  for (int I = 0; I < 4; ++I)
    EXPECT_FALSE(plot(I).hasShadedRange()) << I;
  EXPECT_FALSE(EngineLoop().On);
}

TEST_F(LoopWindow, PlaybackRepeatsTheRegionAndTheCursorStaysInIt) {
  AddFilter(FilterType::None);
  plot(0).setCursorTime(0.0);
  ShiftDrag(0, 0.1, 0.3);
  const double Start = Region().start();
  const double End = Region().end();
  Window->playback()->playAction()->trigger();
  ASSERT_NE(Device, nullptr);
  ASSERT_TRUE(Device->waitFor([](const TestWaveOut::Stats& S) { return S.writes >= 2; }));
  // A second of sound, a buffer at a time.
  for (int Played = 0; Played < 44100; Played += PlayState::BufferFrames) {
    const int Writes = Device->stats().writes;
    Device->advance(PlayState::BufferFrames);
    ASSERT_TRUE(
        Device->waitFor([Writes](const TestWaveOut::Stats& S) { return S.writes >= Writes + 1; }));
    Window->playback()->followPlayingPosition();
    if (Played > End * 44100) {
      EXPECT_GE(plot(0).cursorTime(), Start - 1e-9);
      EXPECT_LT(plot(0).cursorTime(), End);
    }
  }
  Window->playback()->stopPlayback();
}

TEST_F(LoopWindow, TheRegionIsRememberedPerDocumentAndNotInItsFile) {
  AddFilter(FilterType::LowPass);
  const QString A = SaveAs("a.crv");
  ShiftDrag(0, 1.0, 2.0);
  const double StartA = Region().start();
  const double EndA = Region().end();
  Window->loop()->loopAction()->trigger(); // off, but remembered
  {
    QSettings Settings;
    Settings.beginGroup(documentSettingsGroup(A));
    EXPECT_EQ(Settings.value(LoopController::StartKey).toDouble(), StartA);
    EXPECT_EQ(Settings.value(LoopController::EndKey).toDouble(), EndA);
    EXPECT_FALSE(Settings.value(LoopController::OnKey).toBool());
  }
  Window->documents()->save();
  QFile File(A);
  ASSERT_TRUE(File.open(QIODevice::ReadOnly));
  EXPECT_FALSE(File.readAll().contains("loop")) << "view state stays out of the file";

  // Saved under another name, the region goes along; that file gets its own.
  const QString B = SaveAs("b.crv");
  EXPECT_EQ(Window->loop()->settingsGroup(), documentSettingsGroup(B));
  ShiftDrag(0, 3.0, 4.0);

  // New starts without a region; each file opens with its own.
  Window->documents()->newDocument();
  EXPECT_FALSE(Region().hasRegion());
  EXPECT_FALSE(plot(0).hasShadedRange());
  Window->documents()->openFile(A);
  EXPECT_EQ(Region().start(), StartA);
  EXPECT_EQ(Region().end(), EndA);
  EXPECT_FALSE(Region().isOn());
  EXPECT_TRUE(plot(3).hasShadedRange());
  Window->documents()->openFile(B);
  EXPECT_TRUE(Region().isActive());
  EXPECT_NEAR(Region().start(), 3.0, 0.1);
  EXPECT_TRUE(EngineLoop().On);

  // Cleared, the memory goes too.
  Window->loop()->clearAction()->trigger();
  Window->documents()->openFile(A);
  Window->documents()->openFile(B);
  EXPECT_FALSE(Region().hasRegion());
}

// Settings that are not a region (edited by hand, or of another version)
// open the document without one.
TEST_F(LoopWindow, ARememberedRegionThatIsNoRegionIsIgnored) {
  AddFilter(FilterType::LowPass);
  const QString Path = SaveAs("odd.crv");
  struct TCase {
    QVariant Start, End;
  };
  for (const TCase& C : {TCase{"soon", 2.0}, TCase{3.0, 1.0}, TCase{qQNaN(), 1.0},
                         TCase{1.0, qInf()}, TCase{QVariant(), 2.0}}) {
    {
      QSettings Settings;
      Settings.beginGroup(documentSettingsGroup(Path));
      Settings.setValue(LoopController::StartKey, C.Start);
      Settings.setValue(LoopController::EndKey, C.End);
      Settings.setValue(LoopController::OnKey, true);
    }
    Window->documents()->openFile(Path);
    EXPECT_FALSE(Region().hasRegion()) << C.Start.toString().toStdString();
    EXPECT_FALSE(plot(0).hasShadedRange());
    EXPECT_FALSE(EngineLoop().On && EngineLoop().End > EngineLoop().Start);
  }
}

} // namespace quellora
