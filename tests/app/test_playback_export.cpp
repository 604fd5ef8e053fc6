// An audio export on its worker thread while the document plays through the
// test device and is edited: the file is the document as it was when the
// export started.

#include <QTemporaryDir>

#include "AppFixture.h"
#include "doc/DocumentFile.h"
#include "doc/RenderFile.h"

namespace quellora {

namespace {

class PlaybackExport : public AppWindow {
protected:
  QTemporaryDir m_temp;
};

} // namespace

TEST_F(PlaybackExport, ExportRunsWhilePlayingAndEditingAndWritesTheDocumentAsItWas) {
  addFilter(FilterType::LowPass);
  insertAt(1, 0.2, 0.5);
  insertAt(1, 0.8, 0.2);
  insertAt(0, 0.3, 0.6);
  m_window->playback()->playAction()->trigger();
  ASSERT_TRUE(m_window->playback()->engine().playing());
  const std::unique_ptr<Document> atStart = doc().clone();

  // Long enough to be running still while the edits below are made.
  const ExportRequest request{m_temp.filePath("live.wav"), 0.25, 120.0};
  m_dialogs->exportAnswers = {request};
  m_window->documents()->exportAction()->trigger();
  EXPECT_TRUE(m_window->documents()->isExporting());
  EXPECT_TRUE(m_window->playback()->engine().playing());
  insertAt(1, 0.5, 0.8);
  insertAt(0, 0.6, 0.3);
  m_window->undoAction()->trigger();
  EXPECT_TRUE(m_window->documents()->isExporting());
  ASSERT_TRUE(QTest::qWaitFor([this] { return !m_window->documents()->isExporting(); }, 60000));
  EXPECT_TRUE(m_window->playback()->engine().playing());
  EXPECT_TRUE(m_dialogs->messages.empty());
  EXPECT_EQ(doc().filter(0).curve(0).count(), 3);

  ASSERT_TRUE(renderToFile(*atStart, m_temp.filePath("expected.wav").toStdString(),
                           request.settings.start, request.settings.duration));
  const std::string written = readWholeFile(request.path.toStdString());
  EXPECT_EQ(written.size(), 44u + 120u * 44100u * 4u);
  EXPECT_TRUE(written == readWholeFile(m_temp.filePath("expected.wav").toStdString()));
}

} // namespace quellora
