// A background export with settings other than the standard ones while the
// document plays through the test device and is edited.

#include <QStatusBar>
#include <QTemporaryDir>
#include <string>

#include "AppFixture.h"
#include "app/dpAudioExport.h"
#include "doc/dpDocument.h"
#include "doc/dpDocumentFile.h"
#include "doc/dpRenderFile.h"

namespace quellora {

namespace {

// A float WAV file without the time its peak chunk was written at, so that
// two writes of the same sound compare equal.
std::string WithoutPeakTime(std::string Wav) {
  const std::size_t Peak = Wav.find("PEAK");
  // "PEAK", the chunk's size, its version, then the time.
  if (Peak != std::string::npos && Peak + 16 <= Wav.size())
    Wav.replace(Peak + 12, 4, 4, '\0');
  return Wav;
}

class PlaybackExportSettings : public AppWindow {
protected:
  QString PathOf(const QString& Name) const { return Temp.filePath(Name); }
  // A document that sounds (a loudness needs one).
  void OpenExample() {
    Window->documents()->openFile(QString(QUELLORA_TEST_DATA) + "/../../examples/wind.crv");
    ASSERT_GT(Doc().FilterCount(), 0);
  }
  QTemporaryDir Temp;
};

} // namespace

TEST_F(PlaybackExportSettings, ABackgroundExportWithItsOwnSettingsRunsWhilePlayingAndEditing) {
  OpenExample();
  Window->playback()->playAction()->trigger();
  ASSERT_TRUE(Window->playback()->engine().Playing());
  const std::unique_ptr<TdDocument> AtStart = Doc().Clone();

  ExportRequest Request(PathOf("live.wav"), 0.25, 20.0);
  Request.settings.SampleRate = 48000;
  Request.settings.Bits = TdSampleBits::sb_32f;
  Request.settings.Level = {TdLevelMode::lm_Loudness, -23.0};
  Request.settings.LoopFade = 0.25;
  Request.settings.Seed = 0x1234;
  Dialogs->ExportAnswers = {Request};
  Window->documents()->exportAction()->trigger();
  EXPECT_TRUE(Window->documents()->isExporting());
  InsertAt(0, 0.6, 0.3);
  EXPECT_TRUE(Window->playback()->engine().Playing());
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Window->documents()->isExporting(); }, 60000));
  for (const ScriptedDialogs::TShown& Shown : Dialogs->Messages)
    ADD_FAILURE() << Shown.Text.toStdString();
  EXPECT_TRUE(Window->playback()->engine().Playing());

  // The file is the document as it was when the export started, rendered
  // with the settings asked for, and the status bar says what it holds.
  const std::string Expected = PathOf("expected.wav").toStdString();
  std::optional<TdRenderReport> Report = RenderAudioFile(*AtStart, Expected, Request.settings);
  ASSERT_TRUE(Report);
  EXPECT_TRUE(WithoutPeakTime(ReadWholeFile(Request.path.toStdString())) ==
              WithoutPeakTime(ReadWholeFile(Expected)));
  Report->Path = Request.path.toStdString();
  EXPECT_EQ(Window->statusBar()->currentMessage(), exportReport({*Report}));
  EXPECT_TRUE(Window->statusBar()->currentMessage().startsWith(
      "Exported live.wav: 20.000 s at 48000 Hz, -23.0 LUFS"));
}

} // namespace quellora
