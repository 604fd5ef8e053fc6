/*
 * Carries out the render, convert and info commands and picks the command to run from the first
 * argument. Each command body runs inside ReportErrors, so it reports trouble by throwing:
 * TUsageError for a request that does not fit, TFileError for trouble with one file. A body parses
 * its options, sets up TStopSignals, loads the document and only then computes and writes. Signals
 * and the command share the decision of who ends the program: EndOnOwn has to be called before a
 * result is committed or an interruption is reported. The forms taking streams hold the logic, and
 * those without them pass the standard ones.
 */
#include "cli/dpCliCommands.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

#include "cli/dpCliArgs.h"
#include "cli/dpCliProgress.h"
#include "cli/dpStopSignals.h"
#include "curve/Curve.h"
#include "curve/CurveText.h"
#include "doc/AtomicFile.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "doc/RenderFile.h"
#include "doc/WavStream.h"

namespace quellora {

namespace {

namespace fs = std::filesystem;

constexpr const char* Version = "0.1";

// The limits and defaults quoted here are plain text, while the option readers below use constants
// and numbers of their own. A change to a range or default has to be made in both places.
constexpr const char* RenderHelp =
    "Usage: quellora-cli render DOCUMENT -o OUT [--start SECONDS] [--duration SECONDS]\n"
    "                            [--rate HZ] [--bits 16|24|32f] [--channels 1|2]\n"
    "                            [--quality 0..10] [--normalize peak:DBFS|lufs:LUFS]\n"
    "                            [--true-peak DBTP] [--loop SECONDS] [--bext]\n"
    "                            [--description TEXT] [--seed N] [--vary SPEC]\n"
    "                            [--variations K [--first I]] [--jobs J] [-q]\n"
    "\n"
    "Renders what Play sends to the sound card for a playback started at --start\n"
    "(default 0, rounded to the nearest 0.05 s) into OUT. The defaults (16-bit\n"
    "stereo at 44100 Hz, no level change) write exactly what Play plays, whose\n"
    "loudest sample lies at about -6 dBFS; samples held there are counted on\n"
    "standard error. The file type comes from OUT's extension: .wav (16, 24 or\n"
    "32f bits; RF64 past 4 GiB), .flac (16 or 24 bits), .ogg (Ogg Vorbis) and\n"
    ".opus (where libsndfile can write it; 48000 Hz and a few lower rates\n"
    "only). The default duration is the time of the document's latest node.\n"
    "OUT is replaced only by a complete file.\n"
    "OUT \"-\" writes a WAV stream to standard output (quellora-cli render wind.crv\n"
    "-o - | aplay), at --rate, --bits, --channels and --seed; DOCUMENT \"-\" reads\n"
    "the document from standard input. A long render shows a progress bar on\n"
    "standard error when that is a terminal.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT       the audio file to write (.wav, .flac, .ogg, .opus),\n"
    "                         or - for a WAV stream on standard output\n"
    "  --start SECONDS        document time at which the playback starts\n"
    "  --duration SECONDS     length of the rendered sound; with --loop on a\n"
    "                         document whose curves all repeat with one period,\n"
    "                         the default is one period\n"
    "  --rate HZ              frames per second, 8000 to 192000 (default 44100);\n"
    "                         the curves keep their times and frequencies\n"
    "  --bits 16|24|32f       sample format of .wav and .flac (default 16): 16 and\n"
    "                         24 bits round the 16-bit value (times 256 for 24),\n"
    "                         32f stores it as float with full scale 1.0; FLAC\n"
    "                         holds no float; 24 and 32f keep what lies above\n"
    "                         -6 dBFS\n"
    "  --channels 1|2         2: stereo (default); 1: mono, the left channel alone,\n"
    "                         sample for sample (a design without stereo width\n"
    "                         sounds the same in both channels)\n"
    "  --quality 0..10        Ogg Vorbis quality (default 6)\n"
    "  --normalize peak:DBFS  one gain for the whole file that puts its largest\n"
    "                         sample at DBFS (e.g. peak:-1)\n"
    "  --normalize lufs:LUFS  one gain that gives the file an integrated loudness\n"
    "                         of LUFS (EBU R128, e.g. lufs:-23); lowered, with a\n"
    "                         note, when the true peak would pass --true-peak.\n"
    "                         The level written is printed. Never a limiter\n"
    "  --true-peak DBTP       that ceiling, -20 to 0 (default -1)\n"
    "  --loop SECONDS         make the file loop without a click. SECONDS is the\n"
    "                         length of the cross-fade that closes the loop, not\n"
    "                         the length of the file (that is --duration): SECONDS\n"
    "                         more are rendered and cross-faded into the start.\n"
    "                         WAV files get a sampler loop over the whole file,\n"
    "                         FLAC and Ogg files LOOPSTART/LOOPLENGTH tags. On a\n"
    "                         document whose curves all repeat with one period, a\n"
    "                         duration that is not a whole number of periods is\n"
    "                         warned about: the fade would join different moments\n"
    "                         of the curves\n"
    "  --bext                 write a Broadcast WAV (bext) chunk into the .wav\n"
    "                         file: the description, originator \"Quellora\", the\n"
    "                         seed as originator reference, the origination date\n"
    "                         and time (UTC; SOURCE_DATE_EPOCH when set, else now),\n"
    "                         the start in samples as time reference, the\n"
    "                         loudness, loudness range, true peak and loudest\n"
    "                         momentary and short-term loudness when --normalize\n"
    "                         measured them (else marked as not measured), and a\n"
    "                         coding history line\n"
    "  --description TEXT     the Broadcast WAV description, at most 256 bytes;\n"
    "                         implies --bext (default: \"Rendered by Quellora from\n"
    "                         DOCUMENT\", with DOCUMENT's file name)\n"
    "  --seed N               the noise generator's starting state, 1 to\n"
    "                         4294967295, decimal or hexadecimal after 0x\n"
    "                         (default 0x159A55E5)\n"
    "  --vary SPEC            vary the curves, drawn from the seed: time:P% moves\n"
    "                         each inner node by up to P % of its shorter segment\n"
    "                         (0 to 50), level:DdB the amplitude curve by up to\n"
    "                         D dB (0 to 24), freq:P% the filter frequencies by up\n"
    "                         to P % (0 to 50); e.g. time:5%,level:2dB,freq:10%.\n"
    "                         The document file is not changed\n"
    "  --variations K         write K variations, OUT's name with -1 ... -K before\n"
    "                         the extension, each from its own generator state\n"
    "                         derived from the seed, printed as OUT-K.wav: seed\n"
    "                         0x...; --seed with that state (and the same --vary)\n"
    "                         renders that file alone. The files there before stay\n"
    "                         unless the whole set is written\n"
    "  --first I              with --variations K: write only the files I to K of\n"
    "                         the set, the same as in the whole set\n"
    "  --jobs J               variations rendered at once (default: the number of\n"
    "                         processor cores)\n"
    "  -q, --quiet            show no progress bar, level report or seeds\n"
    "  -h, --help             show this help\n"
    "\n"
    "Examples:\n"
    "  Game delivery: eight seamless loops of wind.crv's 12 s period, 48 kHz 24-bit,\n"
    "  at -18 LUFS:\n"
    "    quellora-cli render wind.crv -o wind.wav --duration 12 --loop 1 \\\n"
    "        --rate 48000 --bits 24 --normalize lufs:-18 --variations 8\n"
    "  Broadcast delivery: 48 kHz 24-bit at -23 LUFS (EBU R128), as Broadcast WAV:\n"
    "    quellora-cli render surf.crv -o surf.wav --rate 48000 --bits 24 \\\n"
    "        --normalize lufs:-23 --bext\n";

constexpr const char* ConvertHelp =
    "Usage: quellora-cli convert INPUT OUTPUT.crv\n"
    "\n"
    "Reads a document in either file form (XML or the older text form) and writes\n"
    "it in the XML form, exactly as Save does. OUTPUT is replaced only by a complete\n"
    "file. INPUT \"-\" reads the document from standard input. The source colour\n"
    "and stereo width of an XML document are kept; the older text form has\n"
    "neither, so such a document converts as white noise in identical channels.\n"
    "\n"
    "Options:\n"
    "  -h, --help             show this help\n";

constexpr const char* InfoHelp =
    "Usage: quellora-cli info DOCUMENT [--loudness [--start SECONDS] [--duration SECONDS]\n"
    "                                  [--rate HZ] [--seed N]]\n"
    "\n"
    "Prints a summary of a document: its file form, its source colour and stereo\n"
    "width, its filters in order with type, name, colour and the node counts of\n"
    "their three curves, the amplitude curve's node count and the time span of all\n"
    "nodes. DOCUMENT \"-\" reads the document from standard input.\n"
    "\n"
    "Options:\n"
    "  --loudness             also render the sound (as quellora-cli render would,\n"
    "                         writing nothing) and print its integrated loudness\n"
    "                         (LUFS), loudness range (LU), sample peak (dBFS) and\n"
    "                         true peak (dBTP) before any limit, and the samples\n"
    "                         the plain 16-bit render would clip\n"
    "  --start SECONDS        with --loudness: where the render starts\n"
    "  --duration SECONDS     with --loudness: its length (default: up to the\n"
    "                         latest node)\n"
    "  --rate HZ              with --loudness: its rate (default 44100)\n"
    "  --seed N               with --loudness: its generator state\n"
    "  -h, --help             show this help\n";

// Compares the last four bytes in lower case, so "wind.CRV" passes. The lambda takes unsigned char
// because std::tolower is undefined for negative values, which a plain char above 127 can have.
bool HasCrvExtension(const std::string& Path) {
  if (Path.size() < 4)
    return false;
  std::string Ext = Path.substr(Path.size() - 4);
  std::transform(Ext.begin(), Ext.end(), Ext.begin(),
                 [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  return Ext == ".crv";
}

// "-" names standard input as a document and standard output as the sound.
constexpr const char* StandardStream = "-";

// Whatever goes wrong while reading or parsing leaves here as a TFileError naming the input, so
// callers need no handler of their own. The returned form matters to info alone; render and
// convert ignore it.
FileForm OpenDocument(Document& Doc, const std::string& Path) {
  try {
    if (Path == StandardStream)
      return loadDocumentText(Doc, readWholeDescriptor(STDIN_FILENO));
    return Doc.open(Path);
  } catch (const std::exception& E) {
    throw TFileError(Path == StandardStream ? "standard input" : Path, E.what());
  }
}

const char* TypeName(FilterType Type) {
  // Indexed by the numeric value of FilterType, so the order here has to follow the enumeration. A
  // new type needs its name added and the upper bound 8 below raised; until then it prints as "?".
  static constexpr const char* Names[] = {"None", "LowPass",  "HighPass",  "BandPass", "Notch",
                                          "Peak", "LowShelf", "HighShelf", "Amplitude"};
  const int Index = static_cast<int>(Type);
  return Index >= 0 && Index <= 8 ? Names[Index] : "?";
}

std::string Quoted(const std::string& Text) {
  return "\"" + Text + "\"";
}

// A name from the document, whole, but unable to break its line or steer
// the terminal.
std::string QuotedName(const std::string& Name) {
  // npos as the length limit means the name is not shortened.
  return quotedForMessage(Name, std::string::npos);
}

// "Source: pink noise, stereo width 0.5", with a note at width 0.
std::string SourceText(const NoiseSource& Source) {
  return std::string("Source: ") + sourceColorName(Source.color) + " noise, stereo width " +
         floatText(Source.width) + (Source.width == 0.0 ? " (both channels identical)" : "") + "\n";
}

// A stream already sent in part cannot be taken back, unlike a file.
const char* InterruptedText(bool Streamed) {
  return Streamed ? "interrupted; the sound ends early" : "interrupted; the file was not written";
}

// Builds the full line that ReportErrors would print for the matching TFileError, program name and
// newline included. It is handed to TStopSignals as the last words, so both ways of ending read
// the same.
std::string InterruptedLine(const std::string& Output, bool Streamed = false) {
  return std::string(CliProgram) + ": " + Output + ": " + InterruptedText(Streamed) + "\n";
}

// After a stop signal the command ends here, by itself, with the same words
// the program would end with at once.
void ThrowIfStopped(TStopSignals& Signals, const std::string& Output, bool Streamed = false) {
  if (!Signals.StopRequested())
    return;
  // Has to come before the throw: from here the command reports the stop itself, and the program
  // must not be ended at once while the exception is on its way to ReportErrors.
  Signals.EndOnOwn();
  throw TFileError(Output, InterruptedText(Streamed));
}

// Which of the standard streams are terminals: the progress bar is drawn
// only on a terminal, and no sound is written to one.
struct TTerminals {
  // Both start as false, so a caller that passes its own streams gets no progress bar and may have
  // a WAV stream written to Out.
  bool Out = false;
  bool Err = false;
};

// The options every render shares (command line of render and of info).
constexpr TOptionSpec RenderSpecs[] = {{"--output", "-o", "output"},
                                       {"--start", nullptr, "start"},
                                       {"--duration", nullptr, "duration"},
                                       {"--rate", nullptr, "rate"},
                                       {"--bits", nullptr, "bits"},
                                       {"--quality", nullptr, "quality"},
                                       {"--normalize", nullptr, "normalize"},
                                       {"--loop", nullptr, "loop"},
                                       {"--seed", nullptr, "seed"},
                                       {"--variations", nullptr, "variations"},
                                       {"--jobs", nullptr, "jobs"},
                                       {"--quiet", "-q", "quiet", true},
                                       {"--channels", nullptr, "channels"},
                                       {"--bext", nullptr, "bext", true},
                                       {"--description", nullptr, "description"},
                                       {"--vary", nullptr, "vary"},
                                       {"--first", nullptr, "first"},
                                       {"--true-peak", nullptr, "true-peak"}};

SampleBits BitsOption(const TParsedArgs& Parsed) {
  // The text is compared whole, not read as a number, because "32f" is one of the choices; "32" or
  // "016" is therefore refused.
  const std::string Text = Parsed.value("bits").value_or("16");
  if (Text == "16")
    return SampleBits::Bits16;
  if (Text == "24")
    return SampleBits::Bits24;
  if (Text == "32f")
    return SampleBits::Float32;
  throw TUsageError("--bits must be 16, 24 or 32f, not \"" + Text + "\"");
}

int ChannelsOption(const TParsedArgs& Parsed) {
  const std::string Text = Parsed.value("channels").value_or("2");
  if (Text == "1" || Text == "2")
    return Text == "1" ? 1 : 2;
  throw TUsageError("--channels must be 1 (mono) or 2 (stereo), not " + QuotedName(Text));
}

// Text cut to at most Bytes bytes, never inside a UTF-8 character.
std::string CutToBytes(std::string Text, std::size_t Bytes) {
  if (Text.size() <= Bytes)
    return Text;
  // End is the first byte to be dropped. If that byte continues a character (bits 10xxxxxx), the
  // cut would split it, so End moves back to the character's first byte. For "aé", the bytes 61 C3
  // A9, cut to 2: Text[2] is A9 and continues, Text[1] is C3 and does not, so End is 1 and "a"
  // remains. Text[End] exists at the start because the text is longer than Bytes.
  std::size_t End = Bytes;
  const auto Continues = [&](std::size_t I) {
    return (static_cast<unsigned char>(Text[I]) & 0xC0) == 0x80;
  };
  while (End > 0 && Continues(End))
    --End;
  Text.resize(End);
  return Text;
}

// When the file says it was made: SOURCE_DATE_EPOCH when set (and not
// empty), so that a build renders the same bytes every time; else now.
std::int64_t OriginationTime() {
  const char* Epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (!Epoch || !*Epoch)
    return static_cast<std::int64_t>(std::time(nullptr));
  const std::string Text = Epoch;
  // The whole variable must be digits of a number in range: from_chars skips no leading space and
  // accepts no plus sign, and End catches anything left over, as in "12x". A bad value is an error
  // rather than a silent fall back to the current time, which would make the output differ from
  // run to run.
  std::int64_t Seconds = -1;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Seconds);
  if (Error != std::errc() || End != Text.data() + Text.size() || Seconds < 0 ||
      Seconds > MaxOriginationTime)
    throw TUsageError("SOURCE_DATE_EPOCH must be a whole number of seconds from 0 to " +
                      std::to_string(MaxOriginationTime) + ", not " + QuotedName(Text));
  return Seconds;
}

// The bext chunk --bext or --description asks for; none without either.
std::optional<BroadcastInfo> BroadcastOf(const TParsedArgs& Parsed, const std::string& Input) {
  // Either option alone is enough, so --description works without --bext.
  if (!Parsed.Has("bext") && !Parsed.Has("description"))
    return std::nullopt;
  BroadcastInfo Info;
  const std::string Source =
      Input == StandardStream ? "standard input" : fs::path(Input).filename().string();
  // Only the default text is cut to the size limit, since a long file name could overrun it. A
  // text given by the user is passed on whole.
  Info.description =
      Parsed.value("description")
          .value_or(CutToBytes("Rendered by Quellora from " + Source, MaxBroadcastDescription));
  Info.originationTime = OriginationTime();
  return Info;
}

// --true-peak: the ceiling of a loudness target, -20 to 0 dBTP.
double TruePeakOption(const TParsedArgs& Parsed, const LevelTarget& Level) {
  const std::optional<std::string> Text = Parsed.value("true-peak");
  // The default is returned before the mode is looked at, so only a ceiling that was really typed
  // is refused without a loudness target.
  if (!Text)
    return DefaultTruePeakCeiling;
  if (Level.mode != LevelMode::Loudness)
    throw TUsageError("--true-peak applies to --normalize lufs:LUFS only");
  double Ceiling = 0.0;
  try {
    Ceiling = textToFloat(*Text);
  } catch (const std::runtime_error&) {
    // Text that is no number becomes NaN, which fails both comparisons below. One check and one
    // message thus cover bad text and values out of range; written the other way round, as "less
    // than or greater than", the check would let NaN through.
    Ceiling = std::nan("");
  }
  if (!(Ceiling >= MinTruePeakCeiling && Ceiling <= 0.0))
    throw TUsageError("--true-peak needs a ceiling from -20 to 0 dBTP, not \"" + *Text + "\"");
  return Ceiling;
}

// Everything of a render but its duration, from the options.
RenderSettings RenderSettingsOf(const TParsedArgs& Parsed) {
  // Shared by render and info --loudness. An option that info does not list in its specs cannot be
  // in Parsed, so it takes its default here: 16 bits, two channels, no level, no loop. The
  // duration is left to RenderDurationOf because it can depend on the document, which render has
  // not loaded yet at this point.
  RenderSettings Settings;
  Settings.start = SecondsOption(Parsed, "start", 0.0);
  if (!std::isfinite(Settings.start))
    throw TUsageError("--start needs a finite number of seconds");
  // The limits given to IntegerOption also make the narrowing casts here and below lossless.
  Settings.sampleRate = static_cast<int>(
      IntegerOption(Parsed, "rate", MinRenderSampleRate, MaxRenderSampleRate, RenderSampleRate));
  Settings.bits = BitsOption(Parsed);
  Settings.quality = static_cast<int>(IntegerOption(Parsed, "quality", 0, 10, 6));
  if (const std::optional<std::string> Level = Parsed.value("normalize")) {
    try {
      Settings.level = parseLevelTarget(*Level);
    } catch (const std::invalid_argument& E) {
      throw TUsageError(E.what());
    }
  }
  // Must follow the parsing of --normalize, because TruePeakOption looks at the mode set there.
  Settings.truePeakCeiling = TruePeakOption(Parsed, Settings.level);
  Settings.loopFade = SecondsOption(Parsed, "loop", 0.0);
  // A fade of 0 stands for "no loop" in the rest of the code, so a typed "--loop 0" is refused
  // instead of being silently ignored.
  if (Parsed.Has("loop") && !(Settings.loopFade > 0.0 && std::isfinite(Settings.loopFade)))
    throw TUsageError("--loop needs a cross-fade of more than 0 seconds");
  // The upper limit is the largest 32-bit value, so the cast keeps the seed as typed; 0 is not
  // accepted.
  Settings.seed =
      static_cast<std::uint32_t>(IntegerOption(Parsed, "seed", 1, 0xFFFFFFFFLL, NoiseStartState));
  Settings.channels = ChannelsOption(Parsed);
  if (const std::optional<std::string> Vary = Parsed.value("vary")) {
    try {
      Settings.vary = parseCurveVariation(*Vary);
    } catch (const std::invalid_argument& E) {
      throw TUsageError(std::string("--vary: ") + E.what());
    }
  }
  return Settings;
}

// The render's length: --duration, else one period of a cyclic document
// when a loop is asked, else up to the latest node.
double RenderDurationOf(const TParsedArgs& Parsed, const Document& Doc, const std::string& Input,
                        bool Loop) {
  // The tests in this function ask whether a value is present, not whether it is other than zero.
  // A given --duration wins over everything; the period is tried only for a loop, and a document
  // without one falls through to its latest node.
  if (const std::optional<double> Duration = DurationOption(Parsed))
    return *Duration;
  if (Loop)
    if (const std::optional<double> Period = documentPeriod(Doc))
      return *Period;
  const std::optional<TimeSpan> Span = documentTimeSpan(Doc);
  // Nodes at or before 0 s give no length to render. The last argument marks the error as a usage
  // error, exit code 2: the file is fine and --duration would complete the request.
  if (!Span || Span->last <= 0.0)
    throw TFileError(Input, "the document has no node after 0 s; give the length with --duration",
                     true);
  return Span->last;
}

// Seconds as a --duration to type: three decimals when they come within a
// quarter frame, else as many as it takes.
std::string DurationText(double Seconds, int SampleRate) {
  // The short text is read back to see how far it lies from the real length, counted in frames. At
  // 44100 Hz, 12.3456 s shown as 12.346 would be 0.0004 s or about 17.6 frames off, so the longer
  // form "12.3456" is used; 12.5 s comes back unchanged and stays short.
  const std::string Short = floatText(Seconds);
  if (std::abs(textToFloat(Short) - Seconds) * SampleRate <= 0.25)
    return Short;
  char Text[32];
  std::snprintf(Text, sizeof(Text), "%.9g", Seconds);
  return Text;
}

// A loop whose length is not a whole number of the document's period
// cross-fades moments where the curves differ; said, with the lengths that
// are. A document without one period has no such length to offer.
void WarnLoopLength(const RenderSettings& Settings, const Document& Doc, const std::string& Output,
                    std::ostream& Err) {
  const std::optional<double> Period = documentPeriod(Doc);
  if (Settings.loopFade <= 0.0 || !Period)
    return;
  // With a period of 12 s at 48000 Hz this is 576000 frames. A duration of 30 s has 1440000, which
  // is 2.5 periods and draws the warning; 24 s has 1152000, exactly two, and passes.
  const double PeriodFrames = *Period * Settings.sampleRate;
  const double Frames =
      static_cast<double>(renderFrameCount(Settings.duration, Settings.sampleRate));
  const double Whole = std::round(Frames / PeriodFrames);
  // Half a frame of tolerance is needed because a period times the rate need not be a whole
  // number, while the frame count is. Whole must be at least 1, or a sound shorter than half a
  // frame would match zero periods.
  if (Whole >= 1.0 && std::abs(Frames - Whole * PeriodFrames) <= 0.5)
    return;
  // The two neighbouring whole multiples are offered: 30 s with a 12 s period suggests 24 or 36.
  // Below one period the lower multiple would be 0, so a 5 s duration is offered 12 alone.
  const double Below = std::floor(Frames / PeriodFrames);
  const std::string Above = DurationText((Below + 1.0) * *Period, Settings.sampleRate);
  Err << CliProgram << ": " << Output << ": "
      << DurationText(Settings.duration, Settings.sampleRate)
      << " s is not a whole number of the design's " << DurationText(*Period, Settings.sampleRate)
      << " s period; the loop's cross-fade joins different moments of the design (use --duration "
      << (Below >= 1.0 ? DurationText(Below * *Period, Settings.sampleRate) + " or " + Above
                       : Above)
      << ")\n";
}

std::string DecibelText(double value) {
  // Digital silence has a level of minus infinity, so infinities get a fixed text instead of
  // whatever printf would choose.
  if (!std::isfinite(value))
    return value < 0 ? "-inf" : "inf";
  char Text[32];
  std::snprintf(Text, sizeof(Text), "%.1f", value);
  return Text;
}

// What to do about clipped samples: the formats that would hold the design
// (24 bits only up to full scale; FLAC holds no float), a level, or less
// amplitude.
std::string ClipAdvice(const ClipReport& Clips, AudioFileType Type) {
  // The peak is measured against full scale 1.0. At 0.8 the sound fits in 24 bits, so that is
  // offered first; at 1.3 only float can hold it, which for a .flac output means changing to .wav
  // as well.
  const bool FitsFullScale = Clips.peak <= 1.0;
  std::string Formats;
  if (Type == AudioFileType::Flac)
    Formats = FitsFullScale ? "--bits 24 (or .wav with --bits 32f)" : ".wav with --bits 32f";
  else
    Formats = FitsFullScale ? "--bits 24 or --bits 32f" : "--bits 32f";
  return "render with " + Formats + ", or --normalize, or lower the amplitude";
}

// One line on Err for a file with samples that are not as designed; said
// even when quiet.
void ReportClips(const std::string& Name, const std::optional<ClipReport>& Clips,
                 AudioFileType Type, std::ostream& Err) {
  // An empty report means there is nothing to say, so callers can pass the field on without
  // testing it.
  if (!Clips)
    return;
  // Kept tells the two cases apart: in a float file the samples are intact and only playback is at
  // risk, otherwise they were limited in the file and ClipAdvice names the ways out.
  Err << CliProgram << ": " << Name << ": " << clipFactsText(*Clips) << "; "
      << (Clips->kept ? "a float file keeps them, but players may clip them; --normalize or a "
                        "lower amplitude avoids it"
                      : ClipAdvice(*Clips, Type))
      << '\n';
}

// What a levelled render reached, measured on the samples written, one
// line per file on Out; on Err the note when the loudness target gave way
// to the true-peak ceiling, and when the level written misses the target.
void ReportLevel(const RenderReport& Report, const RenderSettings& Settings, AudioFileType Type,
                 bool Quiet, std::ostream& Out, std::ostream& Err) {
  // Loudness is there only when the render was measured, so a plain render prints nothing here.
  if (!Report.loudness)
    return;
  const Loudness& L = *Report.loudness;
  const std::string Ceiling = DecibelText(Settings.truePeakCeiling);
  if (Report.peakLimited)
    Err << CliProgram << ": " << Report.path << ": the gain for "
        << DecibelText(Settings.level.target) << " LUFS would put the true peak above " << Ceiling
        << " dBTP; lowered to keep " << Ceiling << " dBTP, loudness reached "
        << DecibelText(L.integrated) << " LUFS\n";
  // Independent of the note above: one file can get both, first that the gain was lowered, then
  // how the written level falls short.
  if (const std::optional<std::string> Shortfall = levelShortfallText(Report, Settings.level)) {
    Err << CliProgram << ": " << Report.path << ": " << *Shortfall;
    // More bits are suggested only where they could help: a peak target in a 16-bit .wav or .flac.
    // The Ogg and Opus types take no --bits, as Render refuses that option for them.
    if (Settings.level.mode == LevelMode::Peak && Settings.bits == SampleBits::Bits16 &&
        Type != AudioFileType::Ogg && Type != AudioFileType::Opus)
      Err << "; render with --bits 24 or --bits 32f";
    Err << '\n';
  }
  // Quiet silences this line alone; the notes above still reach Err.
  if (!Quiet)
    Out << Report.path << ": " << DecibelText(L.integrated) << " LUFS, sample peak "
        << DecibelText(levelDecibels(L.samplePeak)) << " dBFS, true peak "
        << DecibelText(levelDecibels(L.truePeak)) << " dBTP, gain "
        << DecibelText(levelDecibels(Report.gain)) << " dB\n";
}

// Works in stages whose order matters. The command line is checked first, so a wrong request fails
// before standard input is read or a signal is held. Then the document is loaded, which the
// duration and the remaining checks need. The render itself goes one of three ways, to a stream, a
// set of variations or a single file, and the reports follow once the result is complete.
int Render(const TCliArgs& Args, std::ostream& Out, std::ostream& Err, TTerminals Terminals) {
  return ReportErrors("render", Err, [&] {
    const TParsedArgs Parsed = ParseArgs(Args, RenderSpecs);
    // Looked at before the arguments are counted, so "render --help" works without DOCUMENT or -o.
    // An unknown option beside it is still an error, since ParseArgs has thrown by then.
    if (Parsed.Help) {
      Out << RenderHelp;
      return ExitSuccess;
    }
    ExpectPositional(Parsed, 1, "DOCUMENT");
    const std::string& Input = Parsed.Positional[0];
    const std::optional<std::string> Output = Parsed.value("output");
    if (!Output)
      throw TUsageError("missing the output file (-o OUT)");
    const bool ToStandardOutput = *Output == StandardStream;
    // A stream has no extension to go by and is fixed as WAV; the checks on --quality and --bits
    // below then treat it like a .wav file.
    const std::optional<AudioFileType> Type =
        ToStandardOutput ? AudioFileType::Wav : audioFileTypeOf(*Output);
    if (!Type)
      throw TUsageError("the output file " + Quoted(*Output) +
                        " must end in .wav, .flac, .ogg or .opus");
    // Terminals.Out is set only by the form that uses the process's own standard output, so a pipe
    // or a redirected file passes.
    if (ToStandardOutput && Terminals.Out)
      throw TUsageError("standard output is a terminal; send the sound to a file or a pipe");
    const bool Lossy = *Type == AudioFileType::Ogg || *Type == AudioFileType::Opus;
    if (Lossy && Parsed.Has("bits"))
      throw TUsageError("--bits applies to .wav and .flac; .ogg and .opus choose their own");
    if (*Type != AudioFileType::Ogg && Parsed.Has("quality"))
      throw TUsageError("--quality applies to .ogg only");
    if (ToStandardOutput &&
        (Parsed.Has("normalize") || Parsed.Has("loop") || Parsed.Has("variations")))
      throw TUsageError("--normalize, --loop and --variations need a file, not a stream");
    const bool Broadcast = Parsed.Has("bext") || Parsed.Has("description");
    if (Broadcast && ToStandardOutput)
      throw TUsageError("--bext and --description need a file, not a stream");
    if (Broadcast && *Type != AudioFileType::Wav)
      throw TUsageError("--bext and --description apply to .wav only");
    RenderSettings Base = RenderSettingsOf(Parsed);
    Base.broadcast = BroadcastOf(Parsed, Input);
    // The default 0 lies outside the accepted 1 to MaxVariations and so means that no set was
    // asked for; the code below tests Variations against 0 for that. "--variations 1" is still a
    // set, of one numbered file.
    const int Variations =
        static_cast<int>(IntegerOption(Parsed, "variations", 1, MaxVariations, 0));
    // hardware_concurrency may return 0 when the number of cores is unknown; the max keeps the
    // default at one job or more.
    const int Cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int Jobs = static_cast<int>(IntegerOption(Parsed, "jobs", 1, 1024, Cores));
    if (Parsed.Has("jobs") && !Parsed.Has("variations"))
      throw TUsageError("--jobs applies to --variations only");
    if (Parsed.Has("first") && !Parsed.Has("variations"))
      throw TUsageError("--first applies to --variations only");
    // Without --variations the upper limit here is 0. That does no harm, because the default 1 is
    // returned unchecked, and the test above has already refused a --first that was typed, with a
    // clearer message than a range of 1 to 0.
    const int First = static_cast<int>(IntegerOption(Parsed, "first", 1, Variations, 1));
    const std::string OutputName = ToStandardOutput ? "standard output" : *Output;

    // A stop signal ends the render between buffers, so the temporary file
    // is removed and OUT stays as it was; one that comes while the program
    // is busy for long (reading a huge document, one slow buffer) ends it
    // at once, to the same effect.
    // Ending at once, the line replaces a progress bar that may be drawn.
    const std::string ClearLine = Terminals.Err ? "\r\x1b[K" : "";
    // Set up before the document is read, so a signal during a long load is already handled. It
    // has to outlive the render: Control holds a pointer to its flag, and the callbacks refer to
    // it.
    TStopSignals Signals(ClearLine + InterruptedLine(OutputName, ToStandardOutput), ExitFailure);
    // A set is written under numbered names and not under OUT itself, so OUT is registered for a
    // single file only.
    if (!ToStandardOutput && Variations == 0)
      Signals.SetOutputFile(*Output);
    Document Doc;
    OpenDocument(Doc, Input);
    // Loading does not look at the stop flag, so a signal that came meanwhile is acted on here,
    // before any rendering starts.
    ThrowIfStopped(Signals, OutputName, ToStandardOutput);
    if (Doc.filterCount() == 0)
      throw TFileError(Input, "the document has no filters, so it plays nothing");
    RenderSettings Settings = Base;
    // A positive fade is what marks a loop; RenderSettingsOf has refused any other value that was
    // typed.
    Settings.duration = RenderDurationOf(Parsed, Doc, Input, Settings.loopFade > 0.0);
    try {
      // Checks the settings together and against the file type, which needs the duration found
      // just above. Its complaints concern the request, so they become usage errors with exit code
      // 2.
      checkRenderSettings(Settings, *Type);
    } catch (const std::invalid_argument& E) {
      throw TUsageError(E.what());
    }
    // Goes to Err even with --quiet, and before the render, so that a long one can be stopped in
    // time.
    WarnLoopLength(Settings, Doc, OutputName, Err);

    // Declared ahead of Control because onProgress refers to it. It is drawn only when Err is a
    // terminal and --quiet is absent.
    TdProgressBar Bar(Err, Terminals.Err && !Parsed.Has("quiet"));
    RenderControl Control;
    // The render reads this flag while it works and gives up when it is set, which shows below as
    // a result that is not complete.
    Control.cancel = &Signals.StopFlag();
    // Putting a set's files in place is not cut short either.
    Control.onCommit = [&] { Signals.EndOnOwn(); };
    // In a set, full progress does not yet end the part that may be interrupted; onCommit marks
    // that moment instead. Hence the test on Variations here.
    Control.onProgress = [&](std::int64_t Done, std::int64_t Total) {
      // The sound is complete: finishing and committing the file must not
      // be cut short.
      if (Done >= Total && Variations == 0)
        Signals.EndOnOwn();
      Bar.Update(Done, Total);
    };
    std::vector<RenderReport> Reports;
    std::optional<ClipReport> StreamClips;
    // Stays false only when the render stopped early without throwing, that is after a stop
    // signal; failures arrive as exceptions.
    bool Completed = false;
    try {
      if (ToStandardOutput) {
        Completed = renderWavStream(Doc, Out, Settings, Control, &StreamClips);
      } else if (Variations > 0) {
        // An empty result means the set was interrupted. First is passed along with the full
        // count, so files First to Variations get the same seeds as in the whole set.
        if (auto Written =
                renderVariations(Doc, *Output, Settings, Variations, Jobs, Control, First)) {
          Reports = std::move(*Written);
          Completed = true;
        }
      } else if (auto Written = renderAudioFile(Doc, *Output, Settings, Control)) {
        Reports.push_back(std::move(*Written));
        Completed = true;
      }
    } catch (const std::invalid_argument& E) {
      // Each handler closes the bar before throwing, since ReportErrors writes its message to the
      // same stream. The handler for std::exception has to stay last, or it would take the more
      // specific errors too.
      Bar.Finish();
      throw TUsageError(E.what());
    } catch (const FileError& E) {
      Bar.Finish();
      // The error carries its own path, which in a set can be one of the numbered files and not
      // OUT.
      throw TFileError(E.path(), E.what());
    } catch (const std::exception& E) {
      Bar.Finish();
      throw TFileError(OutputName, E.what());
    }
    Bar.Finish();
    if (!Completed) {
      // The stop is now reported by the command itself, so the program must not also end at once
      // with the same words.
      Signals.EndOnOwn();
      throw TFileError(OutputName, InterruptedText(ToStandardOutput));
    }
    // StreamClips is filled by the stream render only, and Reports by the file renders only, so
    // one of the two report steps finds nothing to do.
    ReportClips(OutputName, StreamClips, *Type, Err);
    for (const RenderReport& Report : Reports) {
      // This seed, given to --seed with the same --vary, renders the one file again.
      if (Variations > 0 && !Parsed.Has("quiet"))
        Out << Report.path << ": seed " << seedHexText(Report.seed) << '\n';
      ReportClips(Report.path, Report.clips, *Type, Err);
      ReportLevel(Report, Settings, *Type, Parsed.Has("quiet"), Out, Err);
    }
    return ExitSuccess;
  });
}

// The loudness lines of info --loudness: a render measured, nothing written.
std::string LoudnessText(const TParsedArgs& Parsed, Document& Doc, const std::string& Input,
                         TStopSignals& Signals) {
  // Tested here and not in RunInfo, because a document without filters can still be summarised;
  // only its sound cannot be measured.
  if (Doc.filterCount() == 0)
    throw TFileError(Input, "the document has no filters, so it plays nothing");
  RenderSettings Settings = RenderSettingsOf(Parsed);
  // False for the loop: a cyclic document is measured up to its latest node, as a render without
  // --loop would be, and not over one period.
  Settings.duration = RenderDurationOf(Parsed, Doc, Input, false);
  RenderControl Control;
  Control.cancel = &Signals.StopFlag();
  ClipCount Limited;
  // Limited receives the count of samples the plain 16-bit render would have to limit, while the
  // loudness and peaks are taken before any limit.
  const std::optional<Loudness> L = measureRender(Doc, Settings, Control, &Limited);
  if (!L) {
    // No result means a stop signal. The exception gives "quellora-cli: info: interrupted", the
    // same line RunInfo hands to Signals as last words.
    Signals.EndOnOwn();
    throw std::runtime_error("interrupted");
  }
  std::string Text =
      "Loudness: " + DecibelText(L->integrated) + " LUFS integrated, range " +
      DecibelText(L->range) + " LU, sample peak " + DecibelText(levelDecibels(L->samplePeak)) +
      " dBFS, true peak " + DecibelText(levelDecibels(L->truePeak)) + " dBTP (" +
      floatText(Settings.duration) + " s at " + std::to_string(Settings.sampleRate) + " Hz)\n";
  if (Limited.total() > 0) {
    // Put together from the count and the measured peak so that the wording and advice of a render
    // can be reused. No file is written, so the advice is the one for .wav.
    ClipReport Clips;
    Clips.samples = Limited.samples;
    Clips.peak = L->samplePeak;
    Text += "Clipping: the plain 16-bit render would have " + clipFactsText(Clips) + "; " +
            ClipAdvice(Clips, AudioFileType::Wav) + "\n";
  }
  return Text;
}

} // namespace

// Passes no terminals, so no bar is drawn and "-o -" writes to Out whatever it is.
int RunRender(const TCliArgs& Args, std::ostream& Out, std::ostream& Err) {
  return Render(Args, Out, Err, TTerminals{});
}

// Reads either form and writes XML through a temporary file. Nothing appears under OUTPUT until
// commit, so a failure or a stop before that leaves an existing file as it was.
int RunConvert(const TCliArgs& Args, std::ostream& Out, std::ostream& Err) {
  return ReportErrors("convert", Err, [&] {
    // With no specs, every option except --help is unknown and refused; "--" is needed in front of
    // a file name that starts with a dash.
    const TParsedArgs Parsed = ParseArgs(Args, {});
    if (Parsed.Help) {
      Out << ConvertHelp;
      return ExitSuccess;
    }
    // The text names what is missing: both files when nothing was given, the output alone when
    // there is one argument. With more than two it is not used, as ExpectPositional then quotes
    // the extra argument.
    ExpectPositional(Parsed, 2, Parsed.Positional.empty() ? "INPUT and OUTPUT.crv" : "OUTPUT.crv");
    const std::string& Input = Parsed.Positional[0];
    const std::string& Output = Parsed.Positional[1];
    // This also refuses "-" as OUTPUT: convert reads standard input but does not write to standard
    // output.
    if (!HasCrvExtension(Output))
      throw TUsageError("the output file " + Quoted(Output) + " must end in .crv");
    TStopSignals Signals(InterruptedLine(Output), ExitFailure);
    // Registered before loading, so that an immediate end at any later point knows which temporary
    // file to remove.
    Signals.SetOutputFile(Output);
    Document Doc;
    OpenDocument(Doc, Input);
    ThrowIfStopped(Signals, Output);
    try {
      // The whole text is made before the file is opened, so a failure in making it creates no
      // temporary file.
      const std::string Text = documentXMLText(Doc);
      AtomicFile File(Output);
      File.write(Text);
      // Last point at which a stop is honoured. After EndOnOwn the commit runs to its end, so a
      // signal cannot cut it in the middle.
      ThrowIfStopped(Signals, Output);
      Signals.EndOnOwn();
      File.commit();
    } catch (const TFileError&) {
      // Thrown by ThrowIfStopped above and already naming the output, so it passes the general
      // handler below unwrapped.
      throw;
    } catch (const std::exception& E) {
      throw TFileError(Output, E.what());
    }
    return ExitSuccess;
  });
}

// Collects the whole summary in Text and prints it at the very end. An error on the way, such as
// an interrupted loudness measurement, therefore leaves nothing half printed on Out.
int RunInfo(const TCliArgs& Args, std::ostream& Out, std::ostream& Err) {
  return ReportErrors("info", Err, [&] {
    static constexpr TOptionSpec Specs[] = {{"--loudness", nullptr, "loudness", true},
                                            {"--start", nullptr, "start"},
                                            {"--duration", nullptr, "duration"},
                                            {"--rate", nullptr, "rate"},
                                            {"--seed", nullptr, "seed"}};
    const TParsedArgs Parsed = ParseArgs(Args, Specs);
    if (Parsed.Help) {
      Out << InfoHelp;
      return ExitSuccess;
    }
    ExpectPositional(Parsed, 1, "DOCUMENT");
    const std::string& Input = Parsed.Positional[0];
    TStopSignals Signals(std::string(CliProgram) + ": info: interrupted\n", ExitFailure);
    Document Doc;
    const FileForm Form = OpenDocument(Doc, Input);
    // Does by hand what ThrowIfStopped does for the other commands: info writes no file, so its
    // message names the command instead.
    if (Signals.StopRequested()) {
      Signals.EndOnOwn();
      throw std::runtime_error("interrupted");
    }

    std::string Text = "File: " + Input + "\n";
    Text += std::string("Form: ") +
            (Form == FileForm::Xml ? "XML (version 0.1)" : "older text form") + "\n";
    Text += SourceText(Doc.source());
    Text += "Amplitude curve: " + QuotedName(Doc.ampCurve().name) + ", " +
            std::to_string(Doc.ampCurve().count()) + " nodes\n";
    Text += "Filters: " + std::to_string(Doc.filterCount()) + "\n";
    for (int I = 0; I < Doc.filterCount(); ++I) {
      // The index starts at 0 while the printed number starts at 1. Curves 0, 1 and 2 of a filter
      // are its frequency, Q and gain.
      const Filter& filter = Doc.filter(I);
      Text += "  " + std::to_string(I + 1) + ". " + TypeName(filter.type()) + " " +
              QuotedName(filter.name()) + ", colour " + colorText(filter.color()) +
              ", nodes: freq " + std::to_string(filter.curve(0).count()) + ", Q " +
              std::to_string(filter.curve(1).count()) + ", gain " +
              std::to_string(filter.curve(2).count()) + "\n";
    }
    const std::optional<TimeSpan> Span = documentTimeSpan(Doc);
    if (Span)
      Text += "Time span: " + floatText(Span->first) + " s to " + floatText(Span->last) + " s\n";
    else
      Text += "Time span: no nodes\n";
    // The line is left out when the curves do not all repeat with one period. The same value
    // decides the default length of a looped render.
    if (const std::optional<double> Period = documentPeriod(Doc))
      Text += "Period: " + floatText(*Period) + " s (every curve repeats with it)\n";
    // The options that only shape the measured render are refused without --loudness rather than
    // ignored. Out has received nothing yet, so the user sees the error alone.
    if (Parsed.Has("loudness"))
      Text += LoudnessText(Parsed, Doc, Input, Signals);
    else if (Parsed.Has("start") || Parsed.Has("duration") || Parsed.Has("rate") ||
             Parsed.Has("seed"))
      throw TUsageError("--start, --duration, --rate and --seed apply to --loudness only");
    Out << Text;
    return ExitSuccess;
  });
}

// The only place where the real terminals are asked about. isatty returns 1 for a terminal, and 0
// for a pipe, a file or an error.
int RunRender(const TCliArgs& Args) {
  return Render(Args, std::cout, std::cerr,
                TTerminals{isatty(STDOUT_FILENO) == 1, isatty(STDERR_FILENO) == 1});
}
int RunConvert(const TCliArgs& Args) {
  return RunConvert(Args, std::cout, std::cerr);
}
int RunInfo(const TCliArgs& Args) {
  return RunInfo(Args, std::cout, std::cerr);
}

// Handles help and --version itself and looks anything else up by exact name in the caller's
// table. The chosen command gets the arguments after its name, and its return value becomes the
// exit code.
int DispatchCommand(const TCliArgs& Args, std::span<const TCliCommand> Commands, std::ostream& Out,
                    std::ostream& Err) {
  // Takes its stream as a parameter and builds the list from Commands, so a new entry in the table
  // shows up in the help without a change here.
  const auto Usage = [&](std::ostream& To) {
    To << "Usage: " << CliProgram << " COMMAND [ARGUMENTS]\n\nCommands:\n";
    for (const TCliCommand& Command : Commands) {
      std::string Name = Command.Name;
      // Pads the name to a column of 10 characters but keeps at least two spaces: "info" grows
      // from 4 to 10, while a name of 9 letters would take 11 and push its summary one column to
      // the right.
      Name.resize(std::max<std::size_t>(Name.size() + 2, 10), ' ');
      To << "  " << Name << Command.Summary << '\n';
    }
    To << "\nRun '" << CliProgram << " COMMAND --help' for a command's options.\n";
  };
  if (Args.empty()) {
    // A missing command is a usage error on Err, whereas help that was asked for goes to Out with
    // exit code 0.
    Err << CliProgram << ": missing command (see " << CliProgram << " --help)\n";
    return ExitUsage;
  }
  const std::string& Name = Args[0];
  if (Name == "-h" || Name == "--help" || Name == "help") {
    Usage(Out);
    return ExitSuccess;
  }
  if (Name == "--version") {
    Out << CliProgram << ' ' << Version << '\n';
    return ExitSuccess;
  }
  // Built-in names are tested before this loop, so a table entry called "help" would not be
  // reached.
  for (const TCliCommand& Command : Commands)
    if (Name == Command.Name)
      return Command.Run(TCliArgs(Args.begin() + 1, Args.end()));
  Err << CliProgram << ": unknown command \"" << Name << "\" (see " << CliProgram << " --help)\n";
  return ExitUsage;
}

} // namespace quellora
