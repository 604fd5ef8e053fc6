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

void ForgetChoices() {
  QSettings("Quellora", "Quellora").remove("export");
}

// The reason the render gives for settings, as the user reads it.
QString RenderRefusal(const RenderSettings& Settings, AudioFileType Type) {
  try {
    checkRenderSettings(Settings, Type);
  } catch (const std::invalid_argument& Error) {
    return QString::fromUtf8(Error.what());
  }
  return {};
}

bool ItemEnabled(const QComboBox* Box, int Row) {
  return qobject_cast<QStandardItemModel*>(Box->model())->item(Row)->isEnabled();
}

class ExportDialogTest : public ::testing::Test {
protected:
  void SetUp() override { ForgetChoices(); }
  void TearDown() override { ForgetChoices(); }

  ExportProposal Proposal(std::optional<double> Period = std::nullopt) const {
    return ExportProposal{Temp.filePath("wind.wav"), 0.5, 2.0, Period};
  }
  static void Choose(QComboBox* Box, const QString& item) {
    const int Row = Box->findText(item);
    ASSERT_GE(Row, 0) << item.toStdString();
    Box->setCurrentIndex(Row);
  }
  static bool Accepts(ExportDialog& Dialog) {
    Dialog.show();
    QTest::mouseClick(Dialog.okButton(), Qt::LeftButton);
    return Dialog.result() == QDialog::Accepted && !Dialog.isVisible();
  }

  QTemporaryDir Temp;
};

} // namespace

TEST_F(ExportDialogTest, ProposesTheDocumentsSpanAndTheStandardRender) {
  ExportDialog Dialog(Proposal(), ExportChoices());
  const ExportRequest Request = Dialog.request();
  EXPECT_EQ(Request.path, Temp.filePath("wind.wav"));
  EXPECT_EQ(Request.settings.start, 0.5);
  EXPECT_EQ(Request.settings.duration, 2.0);
  EXPECT_EQ(Request.settings.sampleRate, RenderSampleRate);
  EXPECT_EQ(Request.settings.bits, SampleBits::Bits16);
  EXPECT_EQ(Request.settings.level.mode, LevelMode::Off);
  EXPECT_EQ(Request.settings.loopFade, 0.0);
  EXPECT_EQ(Request.settings.seed, NoiseStartState);
  EXPECT_EQ(Request.variations, 1);
  EXPECT_EQ(Dialog.seedEdit()->text(), "0x159A55E5");
  EXPECT_TRUE(Dialog.refusal().isEmpty());
  EXPECT_TRUE(Dialog.okButton()->isEnabled());
  EXPECT_FALSE(Dialog.loopFadeBox()->isEnabled());
  EXPECT_EQ(Dialog.formatBox()->findText("Opus") >= 0, opusSupported());
}

TEST_F(ExportDialogTest, ALoopOfARepeatingDocumentCrossFadesOnePeriod) {
  ExportDialog Dialog(Proposal(0.75), ExportChoices());
  Dialog.loopBox()->setChecked(true);
  EXPECT_TRUE(Dialog.loopFadeBox()->isEnabled());
  EXPECT_EQ(Dialog.request().settings.loopFade, 0.75);
  EXPECT_TRUE(Dialog.refusal().isEmpty());
}

TEST_F(ExportDialogTest, FormatAndExtensionFollowEachOtherAndOfferOnlyTheDepthsHeld) {
  ExportDialog Dialog(Proposal(), ExportChoices());
  Choose(Dialog.bitsBox(), "32-bit float");
  for (int Row = 0; Row < Dialog.bitsBox()->count(); ++Row)
    EXPECT_TRUE(ItemEnabled(Dialog.bitsBox(), Row));

  // FLAC holds no float: the deepest it holds is chosen instead.
  Choose(Dialog.formatBox(), "FLAC");
  EXPECT_EQ(Dialog.pathEdit()->text(), Temp.filePath("wind.flac"));
  EXPECT_FALSE(ItemEnabled(Dialog.bitsBox(), Dialog.bitsBox()->findText("32-bit float")));
  EXPECT_EQ(Dialog.request().settings.bits, SampleBits::Bits24);
  EXPECT_FALSE(Dialog.qualityBox()->isEnabled());

  // A typed extension chooses the format; Ogg has a quality, no depth.
  Dialog.pathEdit()->setText(Temp.filePath("gust.OGG"));
  EXPECT_EQ(Dialog.formatBox()->currentText(), "Ogg Vorbis");
  EXPECT_FALSE(Dialog.bitsBox()->isEnabled());
  EXPECT_TRUE(Dialog.qualityBox()->isEnabled());
  Dialog.qualityBox()->setValue(3);
  EXPECT_EQ(Dialog.request().settings.quality, 3);
  EXPECT_TRUE(Dialog.refusal().isEmpty());

  Choose(Dialog.formatBox(), "WAV");
  EXPECT_EQ(Dialog.pathEdit()->text(), Temp.filePath("gust.wav"));
  EXPECT_TRUE(Dialog.bitsBox()->isEnabled());
}

TEST_F(ExportDialogTest, RefusesWhatTheRenderCannotMakeWithItsReason) {
  struct TCase {
    const char* Name;
    std::function<void(ExportDialog&)> Set;
    // The settings and file type the render is asked about; empty when the
    // dialog refuses before asking.
    std::function<void(RenderSettings&)> Render;
    AudioFileType Type;
    QString Reason;
  };
  const auto Standard = [](RenderSettings& S) {
    S.start = 0.5;
    S.duration = 2.0;
  };
  const std::vector<TCase> Cases = {
      {"rate 1000",
       [](ExportDialog& D) { D.rateBox()->setCurrentText("1000"); },
       [&](RenderSettings& S) {
         Standard(S);
         S.sampleRate = 1000;
       },
       AudioFileType::Wav,
       {}},
      {"rate 1000000",
       [](ExportDialog& D) { D.rateBox()->setCurrentText("1000000"); },
       [&](RenderSettings& S) {
         Standard(S);
         S.sampleRate = 1000000;
       },
       AudioFileType::Wav,
       {}},
      {"no rate",
       [](ExportDialog& D) { D.rateBox()->setCurrentText(""); },
       [&](RenderSettings& S) {
         Standard(S);
         S.sampleRate = 0;
       },
       AudioFileType::Wav,
       {}},
      {"seed 0",
       [](ExportDialog& D) { D.seedEdit()->setText("0"); },
       [&](RenderSettings& S) {
         Standard(S);
         S.seed = 0;
       },
       AudioFileType::Wav,
       {}},
      {"loop longer than the render",
       [](ExportDialog& D) {
         D.loopBox()->setChecked(true);
         D.loopFadeBox()->setValue(2.5);
       },
       [&](RenderSettings& S) {
         Standard(S);
         S.loopFade = 2.5;
       },
       AudioFileType::Wav,
       {}},
      {"peak above full scale",
       [](ExportDialog& D) {
         Choose(D.levelBox(), "Peak");
         D.levelTargetBox()->setValue(1.0);
       },
       [&](RenderSettings& S) {
         Standard(S);
         S.level = {LevelMode::Peak, 1.0};
       },
       AudioFileType::Wav,
       {}},
      {"loudness above 0 LUFS",
       [](ExportDialog& D) {
         Choose(D.levelBox(), "Loudness");
         D.levelTargetBox()->setValue(0.5);
       },
       [&](RenderSettings& S) {
         Standard(S);
         S.level = {LevelMode::Loudness, 0.5};
       },
       AudioFileType::Wav,
       {}},
      {"Opus at 44100 Hz",
       [this](ExportDialog& D) { D.pathEdit()->setText(Temp.filePath("a.opus")); },
       Standard,
       AudioFileType::Opus,
       {}},
      {"unknown extension",
       [this](ExportDialog& D) { D.pathEdit()->setText(Temp.filePath("a.mp3")); }, nullptr,
       AudioFileType::Wav, "the output file must end in .wav, .flac, .ogg or .opus"},
      {"seed not a number", [](ExportDialog& D) { D.seedEdit()->setText("0x1G"); }, nullptr,
       AudioFileType::Wav,
       "the seed must be a whole number from 1 to 4294967295, decimal or hexadecimal after 0x"},
      {"seed beyond 32 bits", [](ExportDialog& D) { D.seedEdit()->setText("4294967296"); }, nullptr,
       AudioFileType::Wav,
       "the seed must be a whole number from 1 to 4294967295, decimal or hexadecimal after 0x"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QString Reason = Case.Reason;
    if (Case.Render) {
      RenderSettings Settings;
      Case.Render(Settings);
      Reason = RenderRefusal(Settings, Case.Type);
    }
    ASSERT_FALSE(Reason.isEmpty());
    ExportDialog Dialog(Proposal(), ExportChoices());
    Case.Set(Dialog);
    EXPECT_EQ(Dialog.refusal(), Reason);
    EXPECT_EQ(Dialog.refusalLabel()->text(), Reason);
    EXPECT_FALSE(Dialog.okButton()->isEnabled());
    Dialog.accept();
    EXPECT_NE(Dialog.result(), QDialog::Accepted);
  }
  // Nothing refused was remembered.
  EXPECT_EQ(ExportChoices::load().settings.sampleRate, RenderSampleRate);
  EXPECT_EQ(ExportChoices::load().settings.seed, NoiseStartState);
}

TEST_F(ExportDialogTest, TheLastChoicesAreOfferedNextTime) {
  {
    ExportDialog Dialog(Proposal(), ExportChoices::load());
    Choose(Dialog.formatBox(), "FLAC");
    Dialog.rateBox()->setCurrentText("96000");
    Choose(Dialog.bitsBox(), "24-bit");
    Choose(Dialog.levelBox(), "Loudness");
    EXPECT_EQ(Dialog.levelTargetBox()->value(), -23.0);
    Dialog.levelTargetBox()->setValue(-16.0);
    Dialog.loopBox()->setChecked(true);
    Dialog.loopFadeBox()->setValue(0.25);
    Dialog.seedEdit()->setText("4660");
    Dialog.variationsBox()->setValue(3);
    Dialog.varyEdit()->setText("freq:10%, time:5%");
    ASSERT_TRUE(Accepts(Dialog));
  }
  // The file's name and the time range are the new document's own.
  const ExportProposal Next{Temp.filePath("rain.wav"), 0.0, 4.0, std::nullopt};
  ExportDialog Dialog(Next, ExportChoices::load());
  EXPECT_EQ(Dialog.pathEdit()->text(), Temp.filePath("rain.flac"));
  EXPECT_EQ(Dialog.formatBox()->currentText(), "FLAC");
  EXPECT_EQ(Dialog.rateBox()->currentText(), "96000");
  EXPECT_EQ(Dialog.bitsBox()->currentText(), "24-bit");
  EXPECT_EQ(Dialog.levelBox()->currentText(), "Loudness");
  EXPECT_EQ(Dialog.levelTargetBox()->value(), -16.0);
  EXPECT_TRUE(Dialog.loopBox()->isChecked());
  EXPECT_EQ(Dialog.loopFadeBox()->value(), 0.25);
  EXPECT_EQ(Dialog.seedEdit()->text(), "0x1234");
  EXPECT_EQ(Dialog.variationsBox()->value(), 3);
  EXPECT_EQ(Dialog.varyEdit()->text(), "time:5%,freq:10%");
  EXPECT_EQ(Dialog.startBox()->value(), 0.0);
  EXPECT_EQ(Dialog.lengthBox()->value(), 4.0);
  const ExportRequest Request = Dialog.request();
  EXPECT_EQ(Request.settings.sampleRate, 96000);
  EXPECT_EQ(Request.settings.level.target, -16.0);
  EXPECT_EQ(Request.settings.loopFade, 0.25);
  EXPECT_EQ(Request.settings.seed, 0x1234u);
  EXPECT_EQ(Request.settings.vary, (CurveVariation{5, 0, 10}));
}

// The curves vary as the text asks, which is read as the command line
// reads --vary; an empty text is the design as it is.
TEST_F(ExportDialogTest, VariesTheCurvesAsTheTextAsks) {
  ExportDialog Dialog(Proposal(), ExportChoices());
  EXPECT_EQ(Dialog.varyEdit()->text(), "");
  EXPECT_FALSE(Dialog.request().settings.vary.any());
  Dialog.varyEdit()->setText("time:5%,level:2dB,freq:10%");
  EXPECT_EQ(Dialog.request().settings.vary, (CurveVariation{5, 2, 10}));
  EXPECT_TRUE(Dialog.okButton()->isEnabled());
  for (const char* Bad : {"time:5", "level:30dB", "pitch:2%"}) {
    SCOPED_TRACE(Bad);
    Dialog.varyEdit()->setText(Bad);
    QString Reason;
    try {
      parseCurveVariation(Bad);
    } catch (const std::invalid_argument& Error) {
      Reason = QString::fromUtf8(Error.what());
    }
    EXPECT_FALSE(Reason.isEmpty());
    EXPECT_EQ(Dialog.refusal(), Reason);
    EXPECT_EQ(Dialog.refusalLabel()->text(), Reason);
    EXPECT_FALSE(Dialog.okButton()->isEnabled());
  }
  Dialog.varyEdit()->setText("  ");
  EXPECT_TRUE(Dialog.refusal().isEmpty());
}

// "As heard" is offered only while mute or solo silences a filter, starts
// unticked every time and is not remembered.
TEST_F(ExportDialogTest, AsHeardIsOfferedWhileAFilterIsSilencedAndNeverRemembered) {
  {
    ExportDialog Dialog(Proposal(), ExportChoices::load());
    EXPECT_FALSE(Dialog.asHeardBox()->isEnabled());
    Dialog.asHeardBox()->setChecked(true);
    EXPECT_FALSE(Dialog.request().asHeard);
  }
  ExportProposal Silenced = Proposal();
  Silenced.listening = true;
  {
    ExportDialog Dialog(Silenced, ExportChoices::load());
    ASSERT_TRUE(Dialog.asHeardBox()->isEnabled());
    EXPECT_FALSE(Dialog.asHeardBox()->isChecked());
    EXPECT_FALSE(Dialog.request().asHeard);
    Dialog.asHeardBox()->setChecked(true);
    EXPECT_TRUE(Dialog.request().asHeard);
    ASSERT_TRUE(Accepts(Dialog));
  }
  ExportDialog Next(Silenced, ExportChoices::load());
  EXPECT_FALSE(Next.asHeardBox()->isChecked());
}

// Mono is one of the choices remembered; the range is the document's own.
TEST_F(ExportDialogTest, MonoIsChosenAndRemembered) {
  {
    ExportDialog Dialog(Proposal(), ExportChoices::load());
    EXPECT_EQ(Dialog.channelsBox()->currentText(), "Stereo");
    EXPECT_EQ(Dialog.request().settings.channels, 2);
    Choose(Dialog.channelsBox(), "Mono");
    EXPECT_EQ(Dialog.request().settings.channels, 1);
    // Every format holds mono (Opus at its own rate).
    Dialog.rateBox()->setCurrentText("48000");
    for (int Row = 0; Row < Dialog.formatBox()->count(); ++Row) {
      Dialog.formatBox()->setCurrentIndex(Row);
      EXPECT_TRUE(Dialog.refusal().isEmpty()) << Dialog.formatBox()->currentText().toStdString();
    }
    Choose(Dialog.formatBox(), "WAV");
    ASSERT_TRUE(Accepts(Dialog));
  }
  EXPECT_EQ(ExportChoices::load().settings.channels, 1);
  ExportDialog Next(Proposal(), ExportChoices::load());
  EXPECT_EQ(Next.channelsBox()->currentText(), "Mono");
  EXPECT_EQ(Next.request().settings.channels, 1);
}

TEST_F(ExportDialogTest, TheLoopRegionFillsTheRange) {
  const auto LoopRegionOffered = [](const ExportDialog& Dialog) {
    return ItemEnabled(Dialog.rangeBox(), Dialog.rangeBox()->findText("Loop region"));
  };
  {
    ExportDialog Without(Proposal(), ExportChoices());
    EXPECT_EQ(Without.rangeBox()->currentText(), "Whole design");
    EXPECT_FALSE(LoopRegionOffered(Without));
  }
  ExportProposal Looped = Proposal();
  Looped.loopRegion = TimeSpan{3.0, 5.25};
  ExportDialog Dialog(Looped, ExportChoices());
  EXPECT_EQ(Dialog.rangeBox()->currentText(), "Whole design");
  ASSERT_TRUE(LoopRegionOffered(Dialog));
  Dialog.show();
  // Chosen as a user does: from the list, with the keyboard.
  Dialog.rangeBox()->setFocus();
  QTest::keyClick(Dialog.rangeBox(), Qt::Key_Down);
  EXPECT_EQ(Dialog.rangeBox()->currentText(), "Loop region");
  EXPECT_EQ(Dialog.startBox()->value(), 3.0);
  EXPECT_EQ(Dialog.lengthBox()->value(), 2.25);
  EXPECT_EQ(Dialog.request().settings.start, 3.0);
  EXPECT_EQ(Dialog.request().settings.duration, 2.25);
  // A seamless loop of the region.
  Dialog.loopBox()->setChecked(true);
  Dialog.loopFadeBox()->setValue(0.5);
  EXPECT_TRUE(Dialog.refusal().isEmpty());
  QTest::keyClick(Dialog.rangeBox(), Qt::Key_Up);
  EXPECT_EQ(Dialog.startBox()->value(), 0.5);
  EXPECT_EQ(Dialog.lengthBox()->value(), 2.0);
  Choose(Dialog.rangeBox(), "Loop region");
  ASSERT_TRUE(Accepts(Dialog));
  // The range is not remembered: the next export starts from the design.
  ExportDialog Next(Looped, ExportChoices::load());
  EXPECT_EQ(Next.rangeBox()->currentText(), "Whole design");
  EXPECT_EQ(Next.startBox()->value(), 0.5);
}

TEST_F(ExportDialogTest, ThePlatformDialogsAskWithTheExportDialog) {
  QtDialogs Platform;
  const auto Answer = [](bool Ok) {
    QTimer::singleShot(0, [Ok] {
      auto* Dialog = qobject_cast<ExportDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(Dialog, nullptr);
      if (!Ok) {
        Dialog->reject();
        return;
      }
      Dialog->rateBox()->setCurrentText("48000");
      QTest::mouseClick(Dialog->okButton(), Qt::LeftButton);
    });
  };
  Answer(false);
  EXPECT_FALSE(Platform.exportSettings(nullptr, Proposal()));
  Answer(true);
  const std::optional<ExportRequest> Request = Platform.exportSettings(nullptr, Proposal());
  ASSERT_TRUE(Request);
  EXPECT_EQ(Request->settings.sampleRate, 48000);
  EXPECT_EQ(Request->settings.duration, 2.0);
  EXPECT_EQ(ExportChoices::load().settings.sampleRate, 48000);
}

TEST(ExportSeed, ReadsDecimalAndHexadecimalWithin32Bits) {
  EXPECT_EQ(parseSeed("1"), 1u);
  EXPECT_EQ(parseSeed(" 0x159a55e5 "), NoiseStartState);
  EXPECT_EQ(parseSeed("4294967295"), 0xFFFFFFFFu);
  EXPECT_EQ(parseSeed("0"), 0u);
  for (const char* Bad : {"", "0x", "-1", "4294967296", "0x100000000", "12a", "1.5"})
    EXPECT_FALSE(parseSeed(Bad)) << Bad;
  EXPECT_EQ(parseSeed(seedText(0xDEADBEEFu)), 0xDEADBEEFu);
}

// --- From the window ----------------------------------------------------------------

using WindowExport = ExportWindow;

TEST_F(WindowExport, ProposesTheDocumentsSpanAndPeriod) {
  AddFilter(FilterType::LowPass);
  InsertAt(0, 0.3);
  InsertAt(0, 0.7);
  Window->documents()->exportAction()->trigger();
  const ExportProposal& Proposal = Dialogs->LastExportProposal;
  const std::optional<TimeSpan> Span = documentTimeSpan(Doc());
  ASSERT_TRUE(Span);
  EXPECT_EQ(Proposal.start, Span->first);
  EXPECT_EQ(Proposal.length, Span->last - Span->first);
  EXPECT_EQ(Proposal.period, documentPeriod(Doc()));
  EXPECT_TRUE(Proposal.path.endsWith(".wav"));
}

// The loop region, while there is one, is offered with the proposal; a mono
// export writes one channel.
TEST_F(WindowExport, OffersTheLoopRegionAndWritesMono) {
  OpenExample();
  Window->loop()->region()->setRegion(2.5, 1.0);
  Window->documents()->exportAction()->trigger();
  ASSERT_TRUE(Dialogs->LastExportProposal.loopRegion);
  EXPECT_EQ(Dialogs->LastExportProposal.loopRegion->first, 1.0);
  EXPECT_EQ(Dialogs->LastExportProposal.loopRegion->last, 2.5);
  Window->loop()->region()->clear();
  Window->documents()->exportAction()->trigger();
  EXPECT_FALSE(Dialogs->LastExportProposal.loopRegion);

  ExportRequest Request(PathOf("mono.flac"), 1.0, 0.5);
  Request.settings.channels = 1;
  Dialogs->ExportAnswers = {Request};
  Window->documents()->exportAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Window->documents()->isExporting(); }, 60000));
  for (const ScriptedDialogs::TShown& Shown : Dialogs->Messages)
    ADD_FAILURE() << Shown.Text.toStdString();
  SF_INFO Info{};
  SNDFILE* File = sf_open(PathOf("mono.flac").toUtf8().constData(), SFM_READ, &Info);
  ASSERT_NE(File, nullptr);
  sf_close(File);
  EXPECT_EQ(Info.channels, 1);
  EXPECT_EQ(Info.frames, renderFrameCount(0.5));
}

TEST_F(WindowExport, WritesVariationsAtALevelAndReportsThem) {
  OpenExample();
  ExportRequest Request(PathOf("gust.wav"), 0.0, 0.5);
  Request.settings.sampleRate = 48000;
  Request.settings.bits = SampleBits::Bits24;
  Request.settings.level = {LevelMode::Peak, -1.0};
  Request.variations = 2;
  Dialogs->ExportAnswers = {Request};
  Window->documents()->exportAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Window->documents()->isExporting(); }, 60000));
  for (const ScriptedDialogs::TShown& Shown : Dialogs->Messages)
    ADD_FAILURE() << Shown.Text.toStdString();
  EXPECT_FALSE(QFileInfo::exists(PathOf("gust.wav")));
  for (const char* Name : {"gust-1.wav", "gust-2.wav"}) {
    // 24000 frames of two 3-byte samples after the header.
    const qint64 Size = QFileInfo(PathOf(Name)).size();
    EXPECT_GE(Size, 24000 * 6) << Name;
    EXPECT_LT(Size, 24000 * 6 + 200) << Name;
  }
  const QString Status = Window->statusBar()->currentMessage();
  EXPECT_TRUE(Status.startsWith(
      QString::fromUtf8("Exported gust-1.wav \u2026 gust-2.wav (2 files): 0.500 s at 48000 Hz, ")))
      << Status.toStdString();
  EXPECT_TRUE(Status.contains("peak -1.0 dBFS")) << Status.toStdString();
  // Each file's seed, which renders it alone.
  EXPECT_TRUE(Status.endsWith(
      "; seeds gust-1.wav " +
      QString::fromStdString(seedHexText(variationNoiseState(Request.settings.seed, 1))) +
      ", gust-2.wav " +
      QString::fromStdString(seedHexText(variationNoiseState(Request.settings.seed, 2)))))
      << Status.toStdString();

  // A variation already there is asked about before anything is written.
  Dialogs->ExportAnswers = {Request};
  Dialogs->OverwriteAnswers = {false};
  const QDateTime Written = QFileInfo(PathOf("gust-1.wav")).lastModified();
  Window->documents()->exportAction()->trigger();
  EXPECT_EQ(Dialogs->OverwriteQuestions, 1);
  EXPECT_EQ(QFileInfo(PathOf("gust-1.wav")).lastModified(), Written);
}

// Four files of an earlier set, gust-1.wav to gust-4.wav, in Folder.
class OldSet {
public:
  explicit OldSet(const QString& Folder) : FFolder(Folder) {
    for (int K = 1; K <= 4; ++K)
      writeFileAtomically(Member(K).toStdString(), Old(K));
    FEntries = Entries();
  }
  QString Base() const { return FFolder + "/gust.wav"; }
  QString Member(int K) const { return FFolder + QString("/gust-%1.wav").arg(K); }
  void ExpectUntouched() const {
    EXPECT_EQ(Entries(), FEntries);
    for (int K = 1; K <= 4; ++K)
      EXPECT_EQ(readWholeFile(Member(K).toStdString()), Old(K)) << K;
  }

private:
  static std::string Old(int K) { return "old sound " + std::string(K * 100, 'a' + K); }
  std::vector<std::string> Entries() const { return FolderEntries(FFolder.toStdString()); }
  QString FFolder;
  std::vector<std::string> FEntries;
};

// A set of variations that the user cancels, or that fills the disk, leaves
// the files of those names that were there before as they were.
TEST_F(WindowExport, ACancelledOrFailedSetLeavesTheOldFiles) {
  OpenExample();
  {
    const OldSet Old(Temp.path());
    ExportRequest Request(Old.Base(), 0.0, 600.0);
    Request.variations = 4;
    Dialogs->ExportAnswers = {Request};
    Dialogs->OverwriteAnswers = {true};
    Window->documents()->exportAction()->trigger();
    ASSERT_TRUE(Window->documents()->isExporting());
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return Window->documents()->exportProgress()->value() > 0; }, 60000));
    QTest::mouseClick(Window->documents()->exportCancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Window->documents()->isExporting(); }, 60000));
    EXPECT_EQ(Window->statusBar()->currentMessage(), "Export of gust.wav cancelled");
    EXPECT_TRUE(Dialogs->Messages.empty());
    Old.ExpectUntouched();
  }
  const TSmallDisk Disk(48 << 10);
  if (!Disk.Mounted())
    GTEST_SKIP() << Disk.Why();
  const OldSet Old(QString::fromStdString(Disk.Path().string()));
  ExportRequest Request(Old.Base(), 0.0, 3.0);
  Request.variations = 4;
  Dialogs->ExportAnswers = {Request};
  Dialogs->OverwriteAnswers = {true};
  Window->documents()->exportAction()->trigger();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Window->documents()->isExporting(); }, 60000));
  ASSERT_EQ(Dialogs->Messages.size(), 1u);
  const QString Said = Dialogs->Messages.front().Text;
  EXPECT_TRUE(Said.startsWith(QString::fromStdString(Disk.Path().string()) + "/gust-"))
      << Said.toStdString();
  EXPECT_TRUE(Said.endsWith(".wav: cannot write the audio file: No space left on device"))
      << Said.toStdString();
  Old.ExpectUntouched();
}

} // namespace quellora
