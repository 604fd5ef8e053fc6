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
  openExample();
  m_window->playback()->playAction()->trigger();
  ASSERT_TRUE(m_window->playback()->engine().playing());
  const std::unique_ptr<Document> atStart = doc().clone();

  ExportRequest request(pathOf("live.wav"), 0.25, 20.0);
  request.settings.sampleRate = 48000;
  request.settings.bits = SampleBits::Float32;
  request.settings.level = {LevelMode::Loudness, -23.0};
  request.settings.loopFade = 0.25;
  request.settings.seed = 0x1234;
  m_dialogs->exportAnswers = {request};
  m_window->documents()->exportAction()->trigger();
  EXPECT_TRUE(m_window->documents()->isExporting());
  insertAt(0, 0.6, 0.3);
  EXPECT_TRUE(m_window->playback()->engine().playing());
  ASSERT_TRUE(QTest::qWaitFor([this] { return !m_window->documents()->isExporting(); }, 60000));
  for (const ScriptedDialogs::Shown& shown : m_dialogs->messages)
    ADD_FAILURE() << shown.text.toStdString();
  EXPECT_TRUE(m_window->playback()->engine().playing());

  // The file is the document as it was when the export started, rendered
  // with the settings asked for, and the status bar says what it holds.
  const std::string expected = pathOf("expected.wav").toStdString();
  std::optional<RenderReport> report = renderAudioFile(*atStart, expected, request.settings);
  ASSERT_TRUE(report);
  EXPECT_TRUE(readWholeFile(request.path.toStdString()) == readWholeFile(expected));
  report->path = request.path.toStdString();
  EXPECT_EQ(m_window->statusBar()->currentMessage(), exportReport({*report}));
  EXPECT_TRUE(m_window->statusBar()->currentMessage().startsWith(
      "Exported live.wav: 20.000 s at 48000 Hz, -23.0 LUFS"));
}

} // namespace quellora
