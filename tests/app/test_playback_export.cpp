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
  QTemporaryDir Temp;
};

} // namespace

TEST_F(PlaybackExport, ExportRunsWhilePlayingAndEditingAndWritesTheDocumentAsItWas) {
  AddFilter(FilterType::LowPass);
  InsertAt(1, 0.2, 0.5);
  InsertAt(1, 0.8, 0.2);
  InsertAt(0, 0.3, 0.6);
  Window->playback()->playAction()->trigger();
  ASSERT_TRUE(Window->playback()->engine().playing());
  const std::unique_ptr<Document> AtStart = Doc().clone();

  // Long enough to be running still while the edits below are made.
  const ExportRequest Request{Temp.filePath("live.wav"), 0.25, 120.0};
  Dialogs->ExportAnswers = {Request};
  Window->documents()->exportAction()->trigger();
  EXPECT_TRUE(Window->documents()->isExporting());
  EXPECT_TRUE(Window->playback()->engine().playing());
  InsertAt(1, 0.5, 0.8);
  InsertAt(0, 0.6, 0.3);
  Window->undoAction()->trigger();
  EXPECT_TRUE(Window->documents()->isExporting());
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Window->documents()->isExporting(); }, 60000));
  EXPECT_TRUE(Window->playback()->engine().playing());
  EXPECT_TRUE(Dialogs->Messages.empty());
  EXPECT_EQ(Doc().filter(0).curve(0).count(), 3);

  ASSERT_TRUE(renderToFile(*AtStart, Temp.filePath("expected.wav").toStdString(),
                           Request.settings.start, Request.settings.duration));
  const std::string Written = readWholeFile(Request.path.toStdString());
  EXPECT_EQ(Written.size(), 44u + 120u * 44100u * 4u);
  EXPECT_TRUE(Written == readWholeFile(Temp.filePath("expected.wav").toStdString()));
}

} // namespace quellora
