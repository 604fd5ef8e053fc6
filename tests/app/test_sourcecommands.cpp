// The Sound menu: the source colour and the stereo width as steps of the
// history, shown by the menu, written by Save, and heard while playing.

#include <QSlider>
#include <QSpinBox>
#include <mutex>

#include "AppFixture.h"
#include "app/dpSourceCommands.h"
#include "doc/dpDocumentFile.h"

namespace quellora {

inline void PrintTo(const TdNoiseSource& Source, std::ostream* Out) {
  *Out << SourceColorName(Source.Color) << " width " << Source.Width;
}

namespace {

class SourceCommands : public AppWindow {
protected:
  SourceController& Source() { return *Window->source(); }
  QAction* ColorItem(TdSourceColor Color) { return Source().colorAction(Color); }
  // The colour the menu shows checked.
  std::optional<TdSourceColor> CheckedColor() {
    std::optional<TdSourceColor> Checked;
    for (const TdSourceColor Color : {sc_White, sc_Pink, sc_Brown})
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
    EXPECT_EQ(Doc().Source().Width, Percent / 100.0) << "heard while the dialog is open";
    if (Accept)
      Dialog->accept();
    else
      Dialog->reject();
  }
  // The source the playing engine renders.
  TdNoiseSource Sounding() {
    TPlayEngine& Engine = Window->playback()->engine();
    const std::lock_guard<std::mutex> Lock(Engine.RenderLock());
    return Engine.State().Source.Settings();
  }
  // Frames of the engine's queued buffer whose channels differ.
  int WideFrames() {
    TPlayEngine& Engine = Window->playback()->engine();
    const std::lock_guard<std::mutex> Lock(Engine.RenderLock());
    const TPlayState& S = Engine.State();
    const std::int16_t* Queued = S.Buffers[S.CurBuffer];
    int Wide = 0;
    for (int I = 0; I < S.Frames; ++I)
      Wide += Queued[2 * I] != Queued[2 * I + 1];
    return Wide;
  }
};

} // namespace

TEST_F(SourceCommands, TheSoundMenuHoldsTheColoursAndTheWidth) {
  EXPECT_EQ(MenuItem("Sound", "Source")->menu()->actions().size(), 3);
  EXPECT_EQ(MenuItem("Sound", "Stereo Width..."), Source().widthAction());
  EXPECT_EQ(CheckedColor(), sc_White);
  EXPECT_FALSE(Window->undoAction()->isEnabled());
}

TEST_F(SourceCommands, ColourAndWidthAreUndoneAndRedoneAsSteps) {
  ColorItem(sc_Pink)->trigger();
  EXPECT_EQ(Doc().Source(), (TdNoiseSource{sc_Pink, 0.0}));
  EXPECT_EQ(CheckedColor(), sc_Pink);
  EXPECT_TRUE(Window->isWindowModified());
  // Choosing the colour already chosen makes no step.
  ColorItem(sc_Pink)->trigger();
  ChooseWidth(40, true);
  ChooseWidth(90, false);
  EXPECT_EQ(Doc().Source(), (TdNoiseSource{sc_Pink, 0.4})) << "Cancel takes the preview back";
  ColorItem(sc_Brown)->trigger();
  EXPECT_EQ(Doc().undoManager().stepCount(), 3);
  EXPECT_NE(Doc().undoManager().dumpText().find("Source\tpink 0\tpink 0.4"), std::string::npos)
      << Doc().undoManager().dumpText();

  Undo();
  EXPECT_EQ(Doc().Source(), (TdNoiseSource{sc_Pink, 0.4}));
  EXPECT_EQ(CheckedColor(), sc_Pink);
  Undo();
  EXPECT_EQ(Doc().Source(), (TdNoiseSource{sc_Pink, 0.0}));
  Undo();
  EXPECT_TRUE(Doc().Source().IsDefault());
  EXPECT_EQ(CheckedColor(), sc_White);
  EXPECT_FALSE(Window->isWindowModified());
  Redo();
  Redo();
  EXPECT_EQ(Doc().Source(), (TdNoiseSource{sc_Pink, 0.4}));
  // A new change drops the undone step.
  ColorItem(sc_White)->trigger();
  EXPECT_FALSE(Window->redoAction()->isEnabled());
  EXPECT_EQ(Doc().Source(), (TdNoiseSource{sc_White, 0.4}));
}

TEST_F(SourceCommands, SaveWritesTheSourceAndNewAndOpenShowTheirs) {
  QTemporaryDir Temp;
  const QString Path = Temp.filePath("brown.crv");
  ColorItem(sc_Brown)->trigger();
  ChooseWidth(25, true);
  Dialogs->SaveAnswers = {Path};
  Window->documents()->saveAsAction()->trigger();
  EXPECT_NE(ReadWholeFile(Path.toStdString()).find("source=\"brown\" width=\"0.25\""),
            std::string::npos);
  Window->documents()->newAction()->trigger();
  EXPECT_TRUE(Doc().Source().IsDefault());
  EXPECT_EQ(CheckedColor(), sc_White);
  Window->documents()->openFile(Path);
  EXPECT_EQ(Doc().Source(), (TdNoiseSource{sc_Brown, 0.25}));
  EXPECT_EQ(CheckedColor(), sc_Brown);
  EXPECT_FALSE(Window->undoAction()->isEnabled());
}

// While playing, every change of the source, through the menu, the width
// dialog's preview, Undo and Redo, reaches the engine at once: the queued
// sound turns wide and back without the playback stopping.
TEST_F(SourceCommands, ChangesAreHeardLiveWhilePlaying) {
  AddFilter(); // passes the noise as it is
  Window->playback()->playAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([this] { return Window->playback()->engine().Ready(); }));
  EXPECT_EQ(WideFrames(), 0);

  ColorItem(sc_Pink)->trigger();
  EXPECT_EQ(Sounding(), (TdNoiseSource{sc_Pink, 0.0}));
  Source().widthAction()->trigger();
  Source().widthDialog()->spinBox()->setValue(100);
  EXPECT_EQ(Sounding(), (TdNoiseSource{sc_Pink, 1.0}));
  EXPECT_GT(WideFrames(), 1000) << "the preview is heard";
  Source().widthDialog()->accept();
  EXPECT_EQ(Sounding(), (TdNoiseSource{sc_Pink, 1.0}));

  Undo();
  EXPECT_EQ(Sounding(), (TdNoiseSource{sc_Pink, 0.0}));
  Undo();
  EXPECT_TRUE(Sounding().IsDefault());
  Redo();
  Redo();
  EXPECT_EQ(Sounding(), (TdNoiseSource{sc_Pink, 1.0}));
  EXPECT_TRUE(Window->playback()->engine().Playing());

  // The next playback starts with the document's source.
  Window->playback()->playAction()->trigger();
  Window->playback()->playAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([this] { return Window->playback()->engine().Ready(); }));
  EXPECT_EQ(Sounding(), (TdNoiseSource{sc_Pink, 1.0}));
  EXPECT_GT(WideFrames(), Window->playback()->engine().State().Frames / 2);
}

} // namespace quellora
