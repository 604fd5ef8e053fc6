// A background export with settings other than the standard ones while the
// document plays through the test device and is edited.

#include <QStatusBar>
#include <QTemporaryDir>
#include <string>

#include "AppFixture.h"
#include "app/AudioExport.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "doc/RenderFile.h"

namespace quellora {

using PlaybackExportSettings = ExportWindow;

TEST_F(PlaybackExportSettings, ABackgroundExportWithItsOwnSettingsRunsWhilePlayingAndEditing) {
  OpenExample();
  Window->playback()->playAction()->trigger();
  ASSERT_TRUE(Window->playback()->engine().playing());
  const std::unique_ptr<Document> AtStart = Doc().clone();

  ExportRequest Request(PathOf("live.wav"), 0.25, 20.0);
  Request.settings.sampleRate = 48000;
  Request.settings.bits = SampleBits::Float32;
  Request.settings.level = {LevelMode::Loudness, -23.0};
  Request.settings.loopFade = 0.25;
  Request.settings.seed = 0x1234;
  Dialogs->ExportAnswers = {Request};
  Window->documents()->exportAction()->trigger();
  EXPECT_TRUE(Window->documents()->isExporting());
  InsertAt(0, 0.6, 0.3);
  EXPECT_TRUE(Window->playback()->engine().playing());
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Window->documents()->isExporting(); }, 60000));
  for (const ScriptedDialogs::TShown& Shown : Dialogs->Messages)
    ADD_FAILURE() << Shown.Text.toStdString();
  EXPECT_TRUE(Window->playback()->engine().playing());

  // The file is the document as it was when the export started, rendered
  // with the settings asked for, and the status bar says what it holds.
  const std::string Expected = PathOf("expected.wav").toStdString();
  std::optional<RenderReport> Report = renderAudioFile(*AtStart, Expected, Request.settings);
  ASSERT_TRUE(Report);
  EXPECT_TRUE(readWholeFile(Request.path.toStdString()) == readWholeFile(Expected));
  Report->path = Request.path.toStdString();
  EXPECT_EQ(Window->statusBar()->currentMessage(), exportReport({*Report}));
  EXPECT_TRUE(Window->statusBar()->currentMessage().startsWith(
      "Exported live.wav: 20.000 s at 48000 Hz, -23.0 LUFS"));
}

} // namespace quellora
