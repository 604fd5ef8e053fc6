// The Sound menu: the source colour and the stereo width as steps of the
// history, shown by the menu, written by Save, and heard while playing.

#include <QSlider>
#include <QSpinBox>
#include <mutex>

#include "AppFixture.h"
#include "app/SourceCommands.h"
#include "doc/DocumentFile.h"

namespace quellora {

inline void PrintTo(const NoiseSource& source, std::ostream* out) {
  *out << sourceColorName(source.color) << " width " << source.width;
}

namespace {

class SourceCommands : public AppWindow {
protected:
  SourceController& source() { return *m_window->source(); }
  QAction* colorItem(SourceColor color) { return source().colorAction(color); }
  // The colour the menu shows checked.
  std::optional<SourceColor> checkedColor() {
    std::optional<SourceColor> checked;
    for (const SourceColor color : {SourceColor::White, SourceColor::Pink, SourceColor::Brown})
      if (colorItem(color)->isChecked()) {
        EXPECT_FALSE(checked) << "one colour at a time";
        checked = color;
      }
    return checked;
  }
  // Opens "Stereo Width...", sets Percent and closes the dialog with OK or
  // Cancel.
  void chooseWidth(int percent, bool accept) {
    source().widthAction()->trigger();
    StereoWidthDialog* dialog = source().widthDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->spinBox()->setValue(percent);
    EXPECT_EQ(dialog->slider()->value(), percent);
    EXPECT_EQ(doc().source().width, percent / 100.0) << "heard while the dialog is open";
    if (accept)
      dialog->accept();
    else
      dialog->reject();
  }
  // The source of the design the engine was given last.
  NoiseSource sounding() { return m_window->playback()->engine().snapshot()->source; }
  // Of 8192 frames more, those whose channels differ.
  int wideFrames() {
    m_device->clearPlayed();
    for (int done = 0; done < 8192; done += 256)
      m_device->pull(256);
    const std::vector<std::int16_t> played = m_device->played();
    int wide = 0;
    for (std::size_t i = 0; i + 1 < played.size(); i += 2)
      wide += played[i] != played[i + 1];
    return wide;
  }
};

} // namespace

TEST_F(SourceCommands, TheSoundMenuHoldsTheColoursAndTheWidth) {
  EXPECT_EQ(menuItem("Sound", "Source")->menu()->actions().size(), 3);
  EXPECT_EQ(menuItem("Sound", "Stereo Width..."), source().widthAction());
  EXPECT_EQ(checkedColor(), SourceColor::White);
  EXPECT_FALSE(m_window->undoAction()->isEnabled());
}

TEST_F(SourceCommands, ColourAndWidthAreUndoneAndRedoneAsSteps) {
  colorItem(SourceColor::Pink)->trigger();
  EXPECT_EQ(doc().source(), (NoiseSource{SourceColor::Pink, 0.0}));
  EXPECT_EQ(checkedColor(), SourceColor::Pink);
  EXPECT_TRUE(m_window->isWindowModified());
  // Choosing the colour already chosen makes no step.
  colorItem(SourceColor::Pink)->trigger();
  chooseWidth(40, true);
  chooseWidth(90, false);
  EXPECT_EQ(doc().source(), (NoiseSource{SourceColor::Pink, 0.4}))
      << "Cancel takes the preview back";
  colorItem(SourceColor::Brown)->trigger();
  EXPECT_EQ(doc().undoManager().stepCount(), 3);
  EXPECT_NE(doc().undoManager().dumpText().find("Source\tpink 0\tpink 0.4"), std::string::npos)
      << doc().undoManager().dumpText();

  undo();
  EXPECT_EQ(doc().source(), (NoiseSource{SourceColor::Pink, 0.4}));
  EXPECT_EQ(checkedColor(), SourceColor::Pink);
  undo();
  EXPECT_EQ(doc().source(), (NoiseSource{SourceColor::Pink, 0.0}));
  undo();
  EXPECT_TRUE(doc().source().isDefault());
  EXPECT_EQ(checkedColor(), SourceColor::White);
  EXPECT_FALSE(m_window->isWindowModified());
  redo();
  redo();
  EXPECT_EQ(doc().source(), (NoiseSource{SourceColor::Pink, 0.4}));
  // A new change drops the undone step.
  colorItem(SourceColor::White)->trigger();
  EXPECT_FALSE(m_window->redoAction()->isEnabled());
  EXPECT_EQ(doc().source(), (NoiseSource{SourceColor::White, 0.4}));
}

TEST_F(SourceCommands, SaveWritesTheSourceAndNewAndOpenShowTheirs) {
  QTemporaryDir temp;
  const QString path = temp.filePath("brown.crv");
  colorItem(SourceColor::Brown)->trigger();
  chooseWidth(25, true);
  m_dialogs->saveAnswers = {path};
  m_window->documents()->saveAsAction()->trigger();
  EXPECT_NE(readWholeFile(path.toStdString()).find("source=\"brown\" width=\"0.25\""),
            std::string::npos);
  m_window->documents()->newAction()->trigger();
  EXPECT_TRUE(doc().source().isDefault());
  EXPECT_EQ(checkedColor(), SourceColor::White);
  m_window->documents()->openFile(path);
  EXPECT_EQ(doc().source(), (NoiseSource{SourceColor::Brown, 0.25}));
  EXPECT_EQ(checkedColor(), SourceColor::Brown);
  EXPECT_FALSE(m_window->undoAction()->isEnabled());
}

// While playing, every change of the source, through the menu, the width
// dialog's preview, Undo and Redo, reaches the engine at once: the queued
// sound turns wide and back without the playback stopping.
TEST_F(SourceCommands, ChangesAreHeardLiveWhilePlaying) {
  addFilter(); // passes the noise as it is
  m_window->playback()->playAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->playback()->engine().ready(); }));
  EXPECT_EQ(wideFrames(), 0);

  colorItem(SourceColor::Pink)->trigger();
  EXPECT_EQ(sounding(), (NoiseSource{SourceColor::Pink, 0.0}));
  source().widthAction()->trigger();
  source().widthDialog()->spinBox()->setValue(100);
  EXPECT_EQ(sounding(), (NoiseSource{SourceColor::Pink, 1.0}));
  EXPECT_GT(wideFrames(), 1000) << "the preview is heard";
  source().widthDialog()->accept();
  EXPECT_EQ(sounding(), (NoiseSource{SourceColor::Pink, 1.0}));

  undo();
  EXPECT_EQ(sounding(), (NoiseSource{SourceColor::Pink, 0.0}));
  undo();
  EXPECT_TRUE(sounding().isDefault());
  redo();
  redo();
  EXPECT_EQ(sounding(), (NoiseSource{SourceColor::Pink, 1.0}));
  EXPECT_TRUE(m_window->playback()->engine().playing());

  // The next playback starts with the document's source.
  m_window->playback()->playAction()->trigger();
  m_window->playback()->playAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->playback()->engine().ready(); }));
  EXPECT_EQ(sounding(), (NoiseSource{SourceColor::Pink, 1.0}));
  EXPECT_GT(wideFrames(), 8192 / 2);
}

} // namespace quellora
