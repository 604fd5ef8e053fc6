// The Sound menu: the source colour and the stereo width as steps of the
// history, shown by the menu, written by Save, and heard while playing.

#include <QSlider>
#include <QSpinBox>
#include <mutex>

#include "AppFixture.h"
#include "app/SourceCommands.h"
#include "doc/DocumentFile.h"

namespace quellora {

inline void PrintTo(const NoiseSource& Source, std::ostream* Out) {
  *Out << sourceColorName(Source.color) << " width " << Source.width;
}

namespace {

class SourceCommands : public AppWindow {
protected:
  SourceController& Source() { return *Window->source(); }
  QAction* ColorItem(SourceColor Color) { return Source().colorAction(Color); }
  // The colour the menu shows checked.
  std::optional<SourceColor> CheckedColor() {
    std::optional<SourceColor> Checked;
    for (const SourceColor Color : {SourceColor::White, SourceColor::Pink, SourceColor::Brown})
      if (ColorItem(Color)->isChecked()) {
        EXPECT_FALSE(Checked) << "one colour at a time";
        Checked = Color;
      }
    return Checked;
  }
  // Opens "Stereo Width...", sets Percent and closes the dialog with OK or
  // Cancel.
  void ChooseWidth(int Percent, bool Accept) {
    Source().widthAction()->trigger();
    StereoWidthDialog* Dialog = Source().widthDialog();
    ASSERT_NE(Dialog, nullptr);
    Dialog->spinBox()->setValue(Percent);
    EXPECT_EQ(Dialog->slider()->value(), Percent);
    EXPECT_EQ(Doc().source().width, Percent / 100.0) << "heard while the dialog is open";
    if (Accept)
      Dialog->accept();
    else
      Dialog->reject();
  }
  // The source the playing engine renders.
  NoiseSource Sounding() {
    PlayEngine& Engine = Window->playback()->engine();
    const std::lock_guard<std::mutex> Lock(Engine.renderLock());
    return Engine.state().source.settings();
  }
  // Frames of the engine's queued buffer whose channels differ.
  int WideFrames() {
    PlayEngine& Engine = Window->playback()->engine();
    const std::lock_guard<std::mutex> Lock(Engine.renderLock());
    const PlayState& S = Engine.state();
    const std::int16_t* queued = S.buffers[S.curBuffer];
    int Wide = 0;
    for (int I = 0; I < S.frames; ++I)
      Wide += queued[2 * I] != queued[2 * I + 1];
    return Wide;
  }
};

} // namespace

TEST_F(SourceCommands, TheSoundMenuHoldsTheColoursAndTheWidth) {
  EXPECT_EQ(MenuItem("Sound", "Source")->menu()->actions().size(), 3);
  EXPECT_EQ(MenuItem("Sound", "Stereo Width..."), Source().widthAction());
  EXPECT_EQ(CheckedColor(), SourceColor::White);
  EXPECT_FALSE(Window->undoAction()->isEnabled());
}

TEST_F(SourceCommands, ColourAndWidthAreUndoneAndRedoneAsSteps) {
  ColorItem(SourceColor::Pink)->trigger();
  EXPECT_EQ(Doc().source(), (NoiseSource{SourceColor::Pink, 0.0}));
  EXPECT_EQ(CheckedColor(), SourceColor::Pink);
  EXPECT_TRUE(Window->isWindowModified());
  // Choosing the colour already chosen makes no step.
  ColorItem(SourceColor::Pink)->trigger();
  ChooseWidth(40, true);
  ChooseWidth(90, false);
  EXPECT_EQ(Doc().source(), (NoiseSource{SourceColor::Pink, 0.4}))
      << "Cancel takes the preview back";
  ColorItem(SourceColor::Brown)->trigger();
  EXPECT_EQ(Doc().undoManager().stepCount(), 3);
  EXPECT_NE(Doc().undoManager().dumpText().find("Source\tpink 0\tpink 0.4"), std::string::npos)
      << Doc().undoManager().dumpText();

  Undo();
  EXPECT_EQ(Doc().source(), (NoiseSource{SourceColor::Pink, 0.4}));
  EXPECT_EQ(CheckedColor(), SourceColor::Pink);
  Undo();
  EXPECT_EQ(Doc().source(), (NoiseSource{SourceColor::Pink, 0.0}));
  Undo();
  EXPECT_TRUE(Doc().source().isDefault());
  EXPECT_EQ(CheckedColor(), SourceColor::White);
  EXPECT_FALSE(Window->isWindowModified());
  Redo();
  Redo();
  EXPECT_EQ(Doc().source(), (NoiseSource{SourceColor::Pink, 0.4}));
  // A new change drops the undone step.
  ColorItem(SourceColor::White)->trigger();
  EXPECT_FALSE(Window->redoAction()->isEnabled());
  EXPECT_EQ(Doc().source(), (NoiseSource{SourceColor::White, 0.4}));
}

TEST_F(SourceCommands, SaveWritesTheSourceAndNewAndOpenShowTheirs) {
  QTemporaryDir Temp;
  const QString Path = Temp.filePath("brown.crv");
  ColorItem(SourceColor::Brown)->trigger();
  ChooseWidth(25, true);
  Dialogs->SaveAnswers = {Path};
  Window->documents()->saveAsAction()->trigger();
  EXPECT_NE(readWholeFile(Path.toStdString()).find("source=\"brown\" width=\"0.25\""),
            std::string::npos);
  Window->documents()->newAction()->trigger();
  EXPECT_TRUE(Doc().source().isDefault());
  EXPECT_EQ(CheckedColor(), SourceColor::White);
  Window->documents()->openFile(Path);
  EXPECT_EQ(Doc().source(), (NoiseSource{SourceColor::Brown, 0.25}));
  EXPECT_EQ(CheckedColor(), SourceColor::Brown);
  EXPECT_FALSE(Window->undoAction()->isEnabled());
}

// While playing, every change of the source, through the menu, the width
// dialog's preview, Undo and Redo, reaches the engine at once: the queued
// sound turns wide and back without the playback stopping.
TEST_F(SourceCommands, ChangesAreHeardLiveWhilePlaying) {
  AddFilter(); // passes the noise as it is
  Window->playback()->playAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([this] { return Window->playback()->engine().ready(); }));
  EXPECT_EQ(WideFrames(), 0);

  ColorItem(SourceColor::Pink)->trigger();
  EXPECT_EQ(Sounding(), (NoiseSource{SourceColor::Pink, 0.0}));
  Source().widthAction()->trigger();
  Source().widthDialog()->spinBox()->setValue(100);
  EXPECT_EQ(Sounding(), (NoiseSource{SourceColor::Pink, 1.0}));
  EXPECT_GT(WideFrames(), 1000) << "the preview is heard";
  Source().widthDialog()->accept();
  EXPECT_EQ(Sounding(), (NoiseSource{SourceColor::Pink, 1.0}));

  Undo();
  EXPECT_EQ(Sounding(), (NoiseSource{SourceColor::Pink, 0.0}));
  Undo();
  EXPECT_TRUE(Sounding().isDefault());
  Redo();
  Redo();
  EXPECT_EQ(Sounding(), (NoiseSource{SourceColor::Pink, 1.0}));
  EXPECT_TRUE(Window->playback()->engine().playing());

  // The next playback starts with the document's source.
  Window->playback()->playAction()->trigger();
  Window->playback()->playAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([this] { return Window->playback()->engine().ready(); }));
  EXPECT_EQ(Sounding(), (NoiseSource{SourceColor::Pink, 1.0}));
  EXPECT_GT(WideFrames(), Window->playback()->engine().state().frames / 2);
}

} // namespace quellora
