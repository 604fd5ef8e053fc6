// The export dialog: what it proposes, how the format, its bit depths and
// the file's extension follow each other, stereo or mono, the loop region
// as range, the refusals with the render's own reasons, the choices
// remembered for the next export, and exports from the window with
// settings other than the standard ones.

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdexcept>

#include "AppFixture.h"
#include "app/ExportDialog.h"
#include "app/LoopController.h"
#include "app/LoopRegion.h"
#include "doc/AtomicFile.h"
#include "doc/DocumentFile.h"
#include "doc/RenderFile.h"
#include "doc/doc_test_support.h"
#include "synth/Noise.h"
#include "synth/Variations.h"

namespace quellora {

namespace {

// QSettings::remove() drops the key together with all keys below it, so one call clears the whole
// group. The temporary object writes the change out when it is destroyed at the end of the
// statement.
void forgetChoices() {
  QSettings("Quellora", "Quellora").remove("export");
}

// The reason the render gives for settings, as the user reads it.
QString renderRefusal(const RenderSettings& settings, AudioFileType type) {
  try {
    // The result is carried by the exception: settings the render can make pass without a throw,
    // and the null string at the end stands for "no refusal". Callers must check for empty,
    // because a dialog that accepts its input also gives an empty refusal and the two would
    // compare equal.
    checkRenderSettings(settings, type);
  } catch (const std::invalid_argument& error) {
    return QString::fromUtf8(error.what());
  }
  return {};
}

// A plain QComboBox keeps its rows in a QStandardItemModel, which is what the cast relies on. The
// row must exist: item() returns null outside the model, so a findText() result of -1 must not
// reach this.
bool itemEnabled(const QComboBox* box, int row) {
  return qobject_cast<QStandardItemModel*>(box->model())->item(row)->isEnabled();
}

// Accepting a dialog saves its choices in settings that outlive the test. They are cleared on both
// sides of each test, so that none starts from what another one left.
class ExportDialogTest : public ::testing::Test {
protected:
  void SetUp() override { forgetChoices(); }
  void TearDown() override { forgetChoices(); }

  // The start of 0.5 s and the length of 2.0 s are exact in binary, so the tests can compare them
  // with EXPECT_EQ after a trip through the spin boxes. The path only names a file in the
  // temporary folder; nothing is created there.
  ExportProposal proposal(std::optional<double> period = std::nullopt) const {
    return ExportProposal{m_temp.filePath("wind.wav"), 0.5, 2.0, period};
  }
  // Selects by visible text, so a test does not depend on the order of the rows. A missing text
  // fails here, but ASSERT_GE leaves only this helper: the calling test runs on with the old
  // selection.
  static void choose(QComboBox* box, const QString& item) {
    const int row = box->findText(item);
    ASSERT_GE(row, 0) << item.toStdString();
    box->setCurrentIndex(row);
  }
  // Goes through the button rather than accept(), so a disabled button ignores the click and the
  // result stays at its initial Rejected. Both the result and the hidden dialog are checked, since
  // accepting a QDialog does both.
  static bool accepts(ExportDialog& dialog) {
    dialog.show();
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    return dialog.result() == QDialog::Accepted && !dialog.isVisible();
  }

  QTemporaryDir m_temp;
};

} // namespace

TEST_F(ExportDialogTest, ProposesTheDocumentsSpanAndTheStandardRender) {
  ExportDialog dialog(proposal(), ExportChoices());
  const ExportRequest request = dialog.request();
  EXPECT_EQ(request.path, m_temp.filePath("wind.wav"));
  EXPECT_EQ(request.settings.start, 0.5);
  EXPECT_EQ(request.settings.duration, 2.0);
  EXPECT_EQ(request.settings.sampleRate, RenderSampleRate);
  EXPECT_EQ(request.settings.bits, SampleBits::Bits16);
  EXPECT_EQ(request.settings.level.mode, LevelMode::Off);
  EXPECT_EQ(request.settings.loopFade, 0.0);
  EXPECT_EQ(request.settings.seed, NoiseStartState);
  EXPECT_EQ(request.variations, 1);
  // The seed is shown as hexadecimal with upper-case digits; it is the same number as
  // NoiseStartState in the line on the request's seed.
  EXPECT_EQ(dialog.seedEdit()->text(), "0x159A55E5");
  EXPECT_TRUE(dialog.refusal().isEmpty());
  EXPECT_TRUE(dialog.okButton()->isEnabled());
  // With the loop box unticked the fade cannot be edited and the request carries a fade of 0.
  EXPECT_FALSE(dialog.loopFadeBox()->isEnabled());
  // Comparing the two booleans makes the check hold in a build with Opus and in one without: the
  // format is listed exactly when it is supported.
  EXPECT_EQ(dialog.formatBox()->findText("Opus") >= 0, opusSupported());
}

TEST_F(ExportDialogTest, ALoopOfARepeatingDocumentCrossFadesOnePeriod) {
  // The period of 0.75 s is shorter than the 2.0 s to be rendered, so the cross-fade proposed from
  // it fits and no refusal is expected.
  ExportDialog dialog(proposal(0.75), ExportChoices());
  dialog.loopBox()->setChecked(true);
  EXPECT_TRUE(dialog.loopFadeBox()->isEnabled());
  EXPECT_EQ(dialog.request().settings.loopFade, 0.75);
  EXPECT_TRUE(dialog.refusal().isEmpty());
}

TEST_F(ExportDialogTest, FormatAndExtensionFollowEachOtherAndOfferOnlyTheDepthsHeld) {
  ExportDialog dialog(proposal(), ExportChoices());
  // Starting from float gives the change to FLAC a depth that it has to replace.
  choose(dialog.bitsBox(), "32-bit float");
  for (int row = 0; row < dialog.bitsBox()->count(); ++row)
    EXPECT_TRUE(itemEnabled(dialog.bitsBox(), row));

  // FLAC holds no float: the deepest it holds is chosen instead.
  choose(dialog.formatBox(), "FLAC");
  // Only the extension is exchanged; folder and base name stay as they were.
  EXPECT_EQ(dialog.pathEdit()->text(), m_temp.filePath("wind.flac"));
  EXPECT_FALSE(itemEnabled(dialog.bitsBox(), dialog.bitsBox()->findText("32-bit float")));
  EXPECT_EQ(dialog.request().settings.bits, SampleBits::Bits24);
  EXPECT_FALSE(dialog.qualityBox()->isEnabled());

  // A typed extension chooses the format; Ogg has a quality, no depth.
  dialog.pathEdit()->setText(m_temp.filePath("gust.OGG"));
  // The extension is matched without regard to case, so "gust.OGG" selects the same format as
  // "gust.ogg".
  EXPECT_EQ(dialog.formatBox()->currentText(), "Ogg Vorbis");
  EXPECT_FALSE(dialog.bitsBox()->isEnabled());
  EXPECT_TRUE(dialog.qualityBox()->isEnabled());
  dialog.qualityBox()->setValue(3);
  EXPECT_EQ(dialog.request().settings.quality, 3);
  EXPECT_TRUE(dialog.refusal().isEmpty());

  choose(dialog.formatBox(), "WAV");
  // The base name is the typed "gust", not the proposed "wind", and the upper-case extension gives
  // way to a lower-case one.
  EXPECT_EQ(dialog.pathEdit()->text(), m_temp.filePath("gust.wav"));
  EXPECT_TRUE(dialog.bitsBox()->isEnabled());
}

TEST_F(ExportDialogTest, RefusesWhatTheRenderCannotMakeWithItsReason) {
  // One way to spoil a dialog, with the reason it must then show. Where the render can judge the
  // settings, the reason is taken from the render itself, so the wording is not repeated here; the
  // other cases give it as fixed text.
  struct Case {
    const char* name;
    std::function<void(ExportDialog&)> set;
    // The settings and file type the render is asked about; empty when the
    // dialog refuses before asking.
    std::function<void(RenderSettings&)> render;
    AudioFileType type;
    QString reason;
  };
  // Mirrors the start and length of proposal(). The two must agree, or the render would be asked
  // about a different span than the dialog.
  const auto standard = [](RenderSettings& s) {
    s.start = 0.5;
    s.duration = 2.0;
  };
  // The table holds lambdas that capture the fixture and the local helper by reference, so it must
  // not outlive this test.
  const std::vector<Case> cases = {
      {"rate 1000",
       [](ExportDialog& d) { d.rateBox()->setCurrentText("1000"); },
       [&](RenderSettings& s) {
         standard(s);
         s.sampleRate = 1000;
       },
       AudioFileType::Wav,
       {}},
      {"rate 1000000",
       [](ExportDialog& d) { d.rateBox()->setCurrentText("1000000"); },
       [&](RenderSettings& s) {
         standard(s);
         s.sampleRate = 1000000;
       },
       AudioFileType::Wav,
       {}},
      {"no rate",
       [](ExportDialog& d) { d.rateBox()->setCurrentText(""); },
       [&](RenderSettings& s) {
         // An empty rate field counts as a rate of 0, so it gets the render's own refusal for that
         // number.
         standard(s);
         s.sampleRate = 0;
       },
       AudioFileType::Wav,
       {}},
      {"seed 0",
       [](ExportDialog& d) { d.seedEdit()->setText("0"); },
       [&](RenderSettings& s) {
         // The text "0" parses as a valid number, and it is the render that turns it down. This
         // differs from "0x1G" and "4294967296" below, which are refused before the render is
         // asked.
         standard(s);
         s.seed = 0;
       },
       AudioFileType::Wav,
       {}},
      {"loop longer than the render",
       [](ExportDialog& d) {
         // The box is ticked first because the fade counts only while looping is on. The fade of
         // 2.5 s then exceeds the 2.0 s length.
         d.loopBox()->setChecked(true);
         d.loopFadeBox()->setValue(2.5);
       },
       [&](RenderSettings& s) {
         standard(s);
         s.loopFade = 2.5;
       },
       AudioFileType::Wav,
       {}},
      {"peak above full scale",
       [](ExportDialog& d) {
         choose(d.levelBox(), "Peak");
         d.levelTargetBox()->setValue(1.0);
       },
       [&](RenderSettings& s) {
         standard(s);
         s.level = {LevelMode::Peak, 1.0};
       },
       AudioFileType::Wav,
       {}},
      {"loudness above 0 LUFS",
       [](ExportDialog& d) {
         // Choosing Loudness puts its own default target in the box, so the mode has to be chosen
         // before the target is set.
         choose(d.levelBox(), "Loudness");
         d.levelTargetBox()->setValue(0.5);
       },
       [&](RenderSettings& s) {
         standard(s);
         s.level = {LevelMode::Loudness, 0.5};
       },
       AudioFileType::Wav,
       {}},
      {"Opus at 44100 Hz",
       [this](ExportDialog& d) { d.pathEdit()->setText(m_temp.filePath("a.opus")); },
       standard,
       AudioFileType::Opus,
       {}},
      {"unknown extension",
       [this](ExportDialog& d) { d.pathEdit()->setText(m_temp.filePath("a.mp3")); }, nullptr,
       AudioFileType::Wav, "the output file must end in .wav, .flac, .ogg or .opus"},
      {"seed not a number", [](ExportDialog& d) { d.seedEdit()->setText("0x1G"); }, nullptr,
       AudioFileType::Wav,
       "the seed must be a whole number from 1 to 4294967295, decimal or hexadecimal after 0x"},
      {"seed beyond 32 bits", [](ExportDialog& d) { d.seedEdit()->setText("4294967296"); }, nullptr,
       AudioFileType::Wav,
       "the seed must be a whole number from 1 to 4294967295, decimal or hexadecimal after 0x"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    QString reason = testCase.reason;
    // An empty std::function tests as false; those cases keep the fixed reason from the table.
    if (testCase.render) {
      RenderSettings settings;
      testCase.render(settings);
      reason = renderRefusal(settings, testCase.type);
    }
    // Guards the comparison below: if the render came to accept a case, the reason would be empty
    // and would match a dialog that refuses nothing.
    ASSERT_FALSE(reason.isEmpty());
    // A new dialog for each case, built from default choices, keeps one case's bad value out of
    // the next.
    ExportDialog dialog(proposal(), ExportChoices());
    testCase.set(dialog);
    EXPECT_EQ(dialog.refusal(), reason);
    EXPECT_EQ(dialog.refusalLabel()->text(), reason);
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    // Calls accept() directly, which a disabled button does not prevent. The dialog has to check
    // its input again there instead of relying on the button's state.
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
  }
  // Nothing refused was remembered.
  EXPECT_EQ(ExportChoices::load().settings.sampleRate, RenderSampleRate);
  // The fixture cleared the settings, so a rate of 1000 or a seed of 0 saved by one of the cases
  // would show up here in place of the standard values.
  EXPECT_EQ(ExportChoices::load().settings.seed, NoiseStartState);
}

TEST_F(ExportDialogTest, TheLastChoicesAreOfferedNextTime) {
  {
    // The inner scope destroys this dialog before the next is built, so the values can reach the
    // second one only through the saved choices.
    ExportDialog dialog(proposal(), ExportChoices::load());
    choose(dialog.formatBox(), "FLAC");
    dialog.rateBox()->setCurrentText("96000");
    choose(dialog.bitsBox(), "24-bit");
    choose(dialog.levelBox(), "Loudness");
    // The default target that comes with Loudness. The test then moves away from it, so that a
    // remembered -16.0 cannot be mistaken for the default.
    EXPECT_EQ(dialog.levelTargetBox()->value(), -23.0);
    dialog.levelTargetBox()->setValue(-16.0);
    dialog.loopBox()->setChecked(true);
    dialog.loopFadeBox()->setValue(0.25);
    // Typed in decimal: 4660 is 4096 + 512 + 48 + 4, which is 0x1234, the form in which the next
    // dialog shows it.
    dialog.seedEdit()->setText("4660");
    dialog.variationsBox()->setValue(3);
    // Entered with freq first and a space after the comma. The next dialog shows
    // "time:5%,freq:10%", so the parsed amounts are what is kept, written out again in a fixed
    // order, and not the typed text.
    dialog.varyEdit()->setText("freq:10%, time:5%");
    ASSERT_TRUE(accepts(dialog));
  }
  // The file's name and the time range are the new document's own.
  const ExportProposal next{m_temp.filePath("rain.wav"), 0.0, 4.0, std::nullopt};
  ExportDialog dialog(next, ExportChoices::load());
  // The proposal says .wav, but the remembered format wins and the extension follows it.
  EXPECT_EQ(dialog.pathEdit()->text(), m_temp.filePath("rain.flac"));
  EXPECT_EQ(dialog.formatBox()->currentText(), "FLAC");
  EXPECT_EQ(dialog.rateBox()->currentText(), "96000");
  EXPECT_EQ(dialog.bitsBox()->currentText(), "24-bit");
  EXPECT_EQ(dialog.levelBox()->currentText(), "Loudness");
  EXPECT_EQ(dialog.levelTargetBox()->value(), -16.0);
  EXPECT_TRUE(dialog.loopBox()->isChecked());
  EXPECT_EQ(dialog.loopFadeBox()->value(), 0.25);
  EXPECT_EQ(dialog.seedEdit()->text(), "0x1234");
  EXPECT_EQ(dialog.variationsBox()->value(), 3);
  EXPECT_EQ(dialog.varyEdit()->text(), "time:5%,freq:10%");
  EXPECT_EQ(dialog.startBox()->value(), 0.0);
  EXPECT_EQ(dialog.lengthBox()->value(), 4.0);
  const ExportRequest request = dialog.request();
  EXPECT_EQ(request.settings.sampleRate, 96000);
  EXPECT_EQ(request.settings.level.target, -16.0);
  EXPECT_EQ(request.settings.loopFade, 0.25);
  EXPECT_EQ(request.settings.seed, 0x1234u);
  // The three amounts are time in percent, level in dB and frequency in percent. Level was not
  // named in the text, so it is 0, and it is left out of the text shown above.
  EXPECT_EQ(request.settings.vary, (CurveVariation{5, 0, 10}));
}

// The curves vary as the text asks, which is read as the command line
// reads --vary; an empty text is the design as it is.
TEST_F(ExportDialogTest, VariesTheCurvesAsTheTextAsks) {
  ExportDialog dialog(proposal(), ExportChoices());
  EXPECT_EQ(dialog.varyEdit()->text(), "");
  EXPECT_FALSE(dialog.request().settings.vary.any());
  dialog.varyEdit()->setText("time:5%,level:2dB,freq:10%");
  EXPECT_EQ(dialog.request().settings.vary, (CurveVariation{5, 2, 10}));
  EXPECT_TRUE(dialog.okButton()->isEnabled());
  // Three different mistakes: a missing unit, an amount that is too large (2 dB was accepted
  // above) and an unknown curve name.
  for (const char* bad : {"time:5", "level:30dB", "pitch:2%"}) {
    SCOPED_TRACE(bad);
    dialog.varyEdit()->setText(bad);
    QString reason;
    try {
      // The parsed value is dropped; only the message of the exception is wanted. Without an
      // exception the reason stays empty and the check below fails.
      parseCurveVariation(bad);
    } catch (const std::invalid_argument& error) {
      reason = QString::fromUtf8(error.what());
    }
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(dialog.refusal(), reason);
    EXPECT_EQ(dialog.refusalLabel()->text(), reason);
    EXPECT_FALSE(dialog.okButton()->isEnabled());
  }
  // Blanks alone count as an empty text, and the refusal left by the last bad entry has to go away
  // with it.
  dialog.varyEdit()->setText("  ");
  EXPECT_TRUE(dialog.refusal().isEmpty());
}

// "As heard" is offered only while mute or solo silences a filter, starts
// unticked every time and is not remembered.
TEST_F(ExportDialogTest, AsHeardIsOfferedWhileAFilterIsSilencedAndNeverRemembered) {
  {
    ExportDialog dialog(proposal(), ExportChoices::load());
    EXPECT_FALSE(dialog.asHeardBox()->isEnabled());
    // setChecked() works on a disabled box too, so the tick alone is not enough: the request must
    // still say false while no filter is silenced.
    dialog.asHeardBox()->setChecked(true);
    EXPECT_FALSE(dialog.request().asHeard);
  }
  ExportProposal silenced = proposal();
  silenced.listening = true;
  {
    ExportDialog dialog(silenced, ExportChoices::load());
    ASSERT_TRUE(dialog.asHeardBox()->isEnabled());
    EXPECT_FALSE(dialog.asHeardBox()->isChecked());
    EXPECT_FALSE(dialog.request().asHeard);
    dialog.asHeardBox()->setChecked(true);
    EXPECT_TRUE(dialog.request().asHeard);
    // Accepting with the box ticked is what would save the tick; the dialog built next from the
    // loaded choices shows that it was not kept.
    ASSERT_TRUE(accepts(dialog));
  }
  // Uses the silenced proposal again, so the box is enabled and an unticked state is not merely
  // the result of its being disabled.
  ExportDialog next(silenced, ExportChoices::load());
  EXPECT_FALSE(next.asHeardBox()->isChecked());
}

// Mono is one of the choices remembered; the range is the document's own.
TEST_F(ExportDialogTest, MonoIsChosenAndRemembered) {
  {
    ExportDialog dialog(proposal(), ExportChoices::load());
    EXPECT_EQ(dialog.channelsBox()->currentText(), "Stereo");
    EXPECT_EQ(dialog.request().settings.channels, 2);
    choose(dialog.channelsBox(), "Mono");
    EXPECT_EQ(dialog.request().settings.channels, 1);
    // Every format holds mono (Opus at its own rate).
    dialog.rateBox()->setCurrentText("48000");
    // Walks through the formats the box actually offers, so Opus is covered only where it is
    // supported. Each step also rewrites the path's extension.
    for (int row = 0; row < dialog.formatBox()->count(); ++row) {
      dialog.formatBox()->setCurrentIndex(row);
      EXPECT_TRUE(dialog.refusal().isEmpty()) << dialog.formatBox()->currentText().toStdString();
    }
    // Ends on a known format, whatever row the loop stopped at, before the choices are saved.
    choose(dialog.formatBox(), "WAV");
    ASSERT_TRUE(accepts(dialog));
  }
  EXPECT_EQ(ExportChoices::load().settings.channels, 1);
  ExportDialog next(proposal(), ExportChoices::load());
  EXPECT_EQ(next.channelsBox()->currentText(), "Mono");
  EXPECT_EQ(next.request().settings.channels, 1);
}

TEST_F(ExportDialogTest, TheLoopRegionFillsTheRange) {
  // The entry stays in the list without a region and is only disabled, so findText() finds it in
  // both cases.
  const auto loopRegionOffered = [](const ExportDialog& dialog) {
    return itemEnabled(dialog.rangeBox(), dialog.rangeBox()->findText("Loop region"));
  };
  {
    ExportDialog without(proposal(), ExportChoices());
    EXPECT_EQ(without.rangeBox()->currentText(), "Whole design");
    EXPECT_FALSE(loopRegionOffered(without));
  }
  ExportProposal looped = proposal();
  // A span is given by its first and last time, while the dialog shows start and length: 3.0 to
  // 5.25 becomes a start of 3.0 and a length of 2.25.
  looped.loopRegion = TimeSpan{3.0, 5.25};
  ExportDialog dialog(looped, ExportChoices());
  EXPECT_EQ(dialog.rangeBox()->currentText(), "Whole design");
  ASSERT_TRUE(loopRegionOffered(dialog));
  dialog.show();
  // Chosen as a user does: from the list, with the keyboard.
  dialog.rangeBox()->setFocus();
  // One press moves from "Whole design" to the next entry. The combo box skips disabled rows, so
  // this works only while the region is offered.
  QTest::keyClick(dialog.rangeBox(), Qt::Key_Down);
  EXPECT_EQ(dialog.rangeBox()->currentText(), "Loop region");
  EXPECT_EQ(dialog.startBox()->value(), 3.0);
  EXPECT_EQ(dialog.lengthBox()->value(), 2.25);
  EXPECT_EQ(dialog.request().settings.start, 3.0);
  EXPECT_EQ(dialog.request().settings.duration, 2.25);
  // A seamless loop of the region.
  dialog.loopBox()->setChecked(true);
  // The fade of 0.5 s is measured against the region's 2.25 s now in the range.
  dialog.loopFadeBox()->setValue(0.5);
  EXPECT_TRUE(dialog.refusal().isEmpty());
  // Going back restores the document's own 0.5 and 2.0, so choosing the region must not overwrite
  // the proposed span.
  QTest::keyClick(dialog.rangeBox(), Qt::Key_Up);
  EXPECT_EQ(dialog.startBox()->value(), 0.5);
  EXPECT_EQ(dialog.lengthBox()->value(), 2.0);
  // The region is selected again so that the dialog is accepted with it; otherwise the check on
  // the next dialog would prove nothing.
  choose(dialog.rangeBox(), "Loop region");
  ASSERT_TRUE(accepts(dialog));
  // The range is not remembered: the next export starts from the design.
  ExportDialog next(looped, ExportChoices::load());
  EXPECT_EQ(next.rangeBox()->currentText(), "Whole design");
  EXPECT_EQ(next.startBox()->value(), 0.5);
}

TEST_F(ExportDialogTest, ThePlatformDialogsAskWithTheExportDialog) {
  QtDialogs platform;
  // exportSettings() blocks while its dialog is open, so the answer has to be queued beforehand.
  // The zero timer fires in the dialog's own event loop, where the dialog is the active modal
  // widget.
  const auto answer = [](bool ok) {
    QTimer::singleShot(0, [ok] {
      auto* dialog = qobject_cast<ExportDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      if (!ok) {
        // Cancelling must come back as an empty optional rather than as a request with default
        // values.
        dialog->reject();
        return;
      }
      dialog->rateBox()->setCurrentText("48000");
      QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    });
  };
  answer(false);
  EXPECT_FALSE(platform.exportSettings(nullptr, proposal()));
  answer(true);
  const std::optional<ExportRequest> request = platform.exportSettings(nullptr, proposal());
  ASSERT_TRUE(request);
  EXPECT_EQ(request->settings.sampleRate, 48000);
  EXPECT_EQ(request->settings.duration, 2.0);
  // The accepted rate was also saved, so choices are remembered on this path as well as when a
  // test drives the dialog itself.
  EXPECT_EQ(ExportChoices::load().settings.sampleRate, 48000);
}

TEST(ExportSeed, ReadsDecimalAndHexadecimalWithin32Bits) {
  // parseSeed() returns an optional, so these lines check both that the text was read and the
  // number it gave.
  EXPECT_EQ(parseSeed("1"), 1u);
  // Blanks around the number are ignored and lower-case hexadecimal digits are accepted.
  EXPECT_EQ(parseSeed(" 0x159a55e5 "), NoiseStartState);
  EXPECT_EQ(parseSeed("4294967295"), 0xFFFFFFFFu);
  // Zero is read as a number here; refusing it as a seed is left to the check of the render
  // settings.
  EXPECT_EQ(parseSeed("0"), 0u);
  // Both 4294967296 and 0x100000000 are 2^32, one more than the largest 32-bit value, and must be
  // refused rather than wrapped round to 0. The others are empty, have no digits after 0x, or
  // contain a character that does not belong.
  for (const char* bad : {"", "0x", "-1", "4294967296", "0x100000000", "12a", "1.5"})
    EXPECT_FALSE(parseSeed(bad)) << bad;
  // A seed written out by seedText() must read back as the same number, since the dialog shows
  // seeds in that form and parses them from it.
  EXPECT_EQ(parseSeed(seedText(0xDEADBEEFu)), 0xDEADBEEFu);
}

// --- From the window ----------------------------------------------------------------

using WindowExport = ExportWindow;

TEST_F(WindowExport, ProposesTheDocumentsSpanAndPeriod) {
  addFilter(FilterType::LowPass);
  insertAt(0, 0.3);
  insertAt(0, 0.7);
  m_window->documents()->exportAction()->trigger();
  // The scripted dialogs keep the last proposal they were given, so what the window offered can be
  // examined without opening a real dialog.
  const ExportProposal& proposal = m_dialogs->lastExportProposal;
  const std::optional<TimeSpan> span = documentTimeSpan(doc());
  // Stops the test before the optional is dereferenced in the lines below.
  ASSERT_TRUE(span);
  EXPECT_EQ(proposal.start, span->first);
  EXPECT_EQ(proposal.length, span->last - span->first);
  EXPECT_EQ(proposal.period, documentPeriod(doc()));
  EXPECT_TRUE(proposal.path.endsWith(".wav"));
}

// The loop region, while there is one, is offered with the proposal; a mono
// export writes one channel.
TEST_F(WindowExport, OffersTheLoopRegionAndWritesMono) {
  openExample();
  // The ends are given in reverse order; the region sorts them, and the proposal shows 1.0 to 2.5.
  m_window->loop()->region()->setRegion(2.5, 1.0);
  m_window->documents()->exportAction()->trigger();
  ASSERT_TRUE(m_dialogs->lastExportProposal.loopRegion);
  EXPECT_EQ(m_dialogs->lastExportProposal.loopRegion->first, 1.0);
  EXPECT_EQ(m_dialogs->lastExportProposal.loopRegion->last, 2.5);
  m_window->loop()->region()->clear();
  // The action is triggered again because the proposal is built anew for each export; the one
  // recorded earlier still holds the old region.
  m_window->documents()->exportAction()->trigger();
  EXPECT_FALSE(m_dialogs->lastExportProposal.loopRegion);

  ExportRequest request(pathOf("mono.flac"), 1.0, 0.5);
  request.settings.channels = 1;
  m_dialogs->exportAnswers = {request};
  m_window->documents()->exportAction()->trigger();
  // The export goes on after trigger() returns. qWaitFor() keeps the event loop running, which
  // lets it finish, and gives up after 60 seconds.
  ASSERT_TRUE(QTest::qWaitFor([this] { return !m_window->documents()->isExporting(); }, 60000));
  // A message box would mean that the export failed, so its text is put into the test's output as
  // the failure.
  for (const ScriptedDialogs::Shown& shown : m_dialogs->messages)
    ADD_FAILURE() << shown.text.toStdString();
  // libsndfile wants the structure zeroed before opening a file for reading, and fills it in from
  // the file's header.
  SF_INFO info{};
  SNDFILE* file = sf_open(pathOf("mono.flac").toUtf8().constData(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  // The header's values are already in info, so the file can be closed before they are checked.
  sf_close(file);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.frames, renderFrameCount(0.5));
}

TEST_F(WindowExport, WritesVariationsAtALevelAndReportsThem) {
  openExample();
  ExportRequest request(pathOf("gust.wav"), 0.0, 0.5);
  request.settings.sampleRate = 48000;
  request.settings.bits = SampleBits::Bits24;
  request.settings.level = {LevelMode::Peak, -1.0};
  // With two variations the name gets a number before the extension, giving gust-1.wav and
  // gust-2.wav, and gust.wav itself is not written.
  request.variations = 2;
  m_dialogs->exportAnswers = {request};
  m_window->documents()->exportAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !m_window->documents()->isExporting(); }, 60000));
  for (const ScriptedDialogs::Shown& shown : m_dialogs->messages)
    ADD_FAILURE() << shown.text.toStdString();
  EXPECT_FALSE(QFileInfo::exists(pathOf("gust.wav")));
  for (const char* name : {"gust-1.wav", "gust-2.wav"}) {
    // 24000 frames of two 3-byte samples after the header.
    const qint64 size = QFileInfo(pathOf(name)).size();
    // 0.5 s at 48000 Hz is 24000 frames, or 144000 bytes of samples. The upper bound leaves less
    // than 200 bytes for the header, so a wrong depth, rate or channel count falls outside. A
    // missing file has size 0 and fails too.
    EXPECT_GE(size, 24000 * 6) << name;
    EXPECT_LT(size, 24000 * 6 + 200) << name;
  }
  const QString status = m_window->statusBar()->currentMessage();
  // The text contains an ellipsis, which is not ASCII, so the literal is converted from UTF-8
  // explicitly.
  EXPECT_TRUE(status.startsWith(
      QString::fromUtf8("Exported gust-1.wav \u2026 gust-2.wav (2 files): 0.500 s at 48000 Hz, ")))
      << status.toStdString();
  EXPECT_TRUE(status.contains("peak -1.0 dBFS")) << status.toStdString();
  // Each file's seed, which renders it alone.
  EXPECT_TRUE(status.endsWith(
      "; seeds gust-1.wav " +
      QString::fromStdString(seedHexText(variationNoiseState(request.settings.seed, 1))) +
      ", gust-2.wav " +
      QString::fromStdString(seedHexText(variationNoiseState(request.settings.seed, 2)))))
      << status.toStdString();

  // A variation already there is asked about before anything is written.
  m_dialogs->exportAnswers = {request};
  m_dialogs->overwriteAnswers = {false};
  const QDateTime written = QFileInfo(pathOf("gust-1.wav")).lastModified();
  m_window->documents()->exportAction()->trigger();
  // Both files exist by now, yet there is a single question for the set. The first export asked
  // none, as nothing was there to overwrite.
  EXPECT_EQ(m_dialogs->overwriteQuestions, 1);
  // An unchanged modification time shows that the refused overwrite did not touch the file.
  EXPECT_EQ(QFileInfo(pathOf("gust-1.wav")).lastModified(), written);
}

// Four files of an earlier set, gust-1.wav to gust-4.wav, in Folder.
class OldSet {
public:
  // The folder is listed after the four files are written, so the snapshot includes them and
  // whatever else was already there.
  explicit OldSet(const QString& folder) : m_folder(folder) {
    for (int k = 1; k <= 4; ++k)
      writeFileAtomically(member(k).toStdString(), old(k));
    m_entries = entries();
  }
  QString base() const { return m_folder + "/gust.wav"; }
  QString member(int k) const { return m_folder + QString("/gust-%1.wav").arg(k); }
  // Comparing the whole listing also catches temporary or partial files left behind, which a check
  // of the four contents alone would miss.
  void expectUntouched() const {
    EXPECT_EQ(entries(), m_entries);
    for (int k = 1; k <= 4; ++k)
      EXPECT_EQ(readWholeFile(member(k).toStdString()), old(k)) << k;
  }

private:
  // Length and letter both depend on k: the first file ends in 100 times 'b', the fourth in 400
  // times 'e'. Files that were swapped or cut short therefore differ from what is expected.
  static std::string old(int k) { return "old sound " + std::string(k * 100, 'a' + k); }
  std::vector<std::string> entries() const { return folderEntries(m_folder.toStdString()); }
  QString m_folder;
  std::vector<std::string> m_entries;
};

// A set of variations that the user cancels, or that fills the disk, leaves
// the files of those names that were there before as they were.
TEST_F(WindowExport, ACancelledOrFailedSetLeavesTheOldFiles) {
  openExample();
  {
    const OldSet old(m_temp.path());
    // Ten minutes for each variation leave enough work for the cancel to arrive while the export
    // is still running.
    ExportRequest request(old.base(), 0.0, 600.0);
    request.variations = 4;
    m_dialogs->exportAnswers = {request};
    m_dialogs->overwriteAnswers = {true};
    m_window->documents()->exportAction()->trigger();
    ASSERT_TRUE(m_window->documents()->isExporting());
    // Waits for visible progress, so that the cancel interrupts a render that is under way and not
    // one that has yet to begin.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return m_window->documents()->exportProgress()->value() > 0; }, 60000));
    QTest::mouseClick(m_window->documents()->exportCancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_window->documents()->isExporting(); }, 60000));
    EXPECT_EQ(m_window->statusBar()->currentMessage(), "Export of gust.wav cancelled");
    // Cancelling is the user's own decision and is reported in the status bar only, not in a
    // message box.
    EXPECT_TRUE(m_dialogs->messages.empty());
    old.expectUntouched();
  }
  // 48 << 10 is 49152 bytes: room for the old set, whose texts come to 1040 bytes, but not for the
  // new one. Where no such disk can be mounted the test is skipped from here on, after the
  // cancelled case has run.
  const SmallDisk disk(48 << 10);
  if (!disk.mounted())
    GTEST_SKIP() << disk.why();
  const OldSet old(QString::fromStdString(disk.path().string()));
  ExportRequest request(old.base(), 0.0, 3.0);
  request.variations = 4;
  m_dialogs->exportAnswers = {request};
  m_dialogs->overwriteAnswers = {true};
  m_window->documents()->exportAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !m_window->documents()->isExporting(); }, 60000));
  // The failure of the set gives one message, not one for each variation. The list was empty after
  // the cancelled export, so the count belongs to this one.
  ASSERT_EQ(m_dialogs->messages.size(), 1u);
  const QString said = m_dialogs->messages.front().text;
  // Only the beginning and the end of the message are checked, which leaves open at which
  // variation the disk ran full.
  EXPECT_TRUE(said.startsWith(QString::fromStdString(disk.path().string()) + "/gust-"))
      << said.toStdString();
  EXPECT_TRUE(said.endsWith(".wav: cannot write the audio file: No space left on device"))
      << said.toStdString();
  // The old files must survive here too, and the failed set must have removed what it had written
  // to the full disk.
  old.expectUntouched();
}

} // namespace quellora
