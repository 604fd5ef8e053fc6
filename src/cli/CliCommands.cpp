// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliCommands.h"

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
#include <unistd.h>
#include <vector>

#include "Version.h"
#include "cli/CliArgs.h"
#include "cli/CliProgress.h"
#include "cli/StopSignals.h"
#include "curve/Curve.h"
#include "curve/CurveText.h"
#include "doc/AtomicFile.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "doc/RenderFile.h"
#include "doc/UsableCpus.h"
#include "doc/WavStream.h"

namespace quellora {

namespace {

namespace fs = std::filesystem;

// The ranges and defaults are typed out in this text, while the parsing code takes several of them
// from constants such as MinRenderSampleRate, VorbisQuality and MinTruePeakCeiling. A change to
// one of those constants does not reach the help, so both have to be edited together.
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
    "                         CPUs the process may run on)\n"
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
    "width, its filters in order with type, name, colour (also as #RRGGBB) and the\n"
    "node counts of their three curves, the amplitude curve's node count and the\n"
    "time span of all nodes. DOCUMENT \"-\" reads the document from standard input.\n"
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

// "-" names standard input as a document and standard output as the sound.
constexpr const char* StandardStream = "-";

// Turns whatever goes wrong while reading or parsing into a CommandFileError that names the input,
// so the three commands report a bad document alike. The returned form matters to runInfo alone,
// which prints it; render and convert ignore it.
FileForm openDocument(Document& doc, const std::string& path) {
  try {
    // Standard input has no path for Document::open, so it is read to its end as one text and
    // parsed from memory. The call therefore waits until the sender closes its side.
    if (path == StandardStream)
      return loadDocumentText(doc, readWholeDescriptor(STDIN_FILENO));
    return doc.open(path);
  } catch (const std::exception& e) {
    throw CommandFileError(path == StandardStream ? "standard input" : path, e.what());
  }
}

// Adds the quotes and nothing else: control characters and quotes inside the text pass through
// unchanged. Names that come out of a document go through quotedName instead.
std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// A name from the document, whole, but unable to break its line or steer
// the terminal.
std::string quotedName(const std::string& name) {
  return quotedForMessage(name, std::string::npos);
}

// A filter's colour as the file keeps it (0x00BBGGRR) and as a user knows
// it: "0x563412 (#123456)"; a negative value names a colour of the desktop.
std::string filterColorText(std::int32_t color) {
  // A negative value has its top bit set, so its lower bytes are not blue, green and red. It has
  // to leave here before they are printed as if they were.
  if (color < 0)
    return colorText(color) + " (system colour)";
  // "#" with six digits and the terminating null fill these eight bytes exactly. The 0xFF masks
  // keep each part to two digits, and red comes first because it is the lowest byte of the stored
  // value.
  char rgb[8];
  std::snprintf(rgb, sizeof rgb, "#%02X%02X%02X", static_cast<unsigned>(color & 0xFF),
                static_cast<unsigned>((color >> 8) & 0xFF),
                static_cast<unsigned>((color >> 16) & 0xFF));
  return colorText(color) + " (" + rgb + ")";
}

// "Source: pink noise, stereo width 0.5", with a note at width 0.
std::string sourceText(const NoiseSource& source) {
  return std::string("Source: ") + sourceColorName(source.color) + " noise, stereo width " +
         floatText(source.width) + (source.width == 0.0 ? " (both channels identical)" : "") + "\n";
}

// A stream already sent in part cannot be taken back, unlike a file.
const char* interruptedText(bool streamed) {
  return streamed ? "interrupted; the sound ends early" : "interrupted; the file was not written";
}

// Builds the whole line, program name and newline included, because StopSignals takes it when it
// is constructed, long before anyone knows whether a signal will come. The wording is shared with
// throwIfStopped through interruptedText.
std::string interruptedLine(const std::string& output, bool streamed = false) {
  return std::string(CliProgram) + ": " + output + ": " + interruptedText(streamed) + "\n";
}

// After a stop signal the command ends here, by itself, with the same words
// the program would end with at once.
void throwIfStopped(StopSignals& stopSignals, const std::string& output, bool streamed = false) {
  if (!stopSignals.stopRequested())
    return;
  // Has to come before the throw: from here on the command ends by unwinding, which runs the
  // destructors of what it has open, and a further signal should not cut that short.
  stopSignals.endOnOwn();
  throw CommandFileError(output, interruptedText(streamed));
}

// Which of the standard streams are terminals: the progress bar is drawn
// only on a terminal, and no sound is written to one.
struct Terminals {
  // Both start as false, which is what a caller with its own streams gets: no progress bar, and no
  // refusal to send a WAV stream to out.
  bool out = false;
  bool err = false;
};

// The options every render shares (command line of render and of info).
constexpr OptionSpec RenderSpecs[] = {{"--output", "-o", "output"},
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

SampleBits bitsOption(const ParsedArgs& parsed) {
  // The default is put in as text and takes the same path as a typed value. The comparisons are
  // exact, so "32" or "24 " is refused rather than rounded to something near.
  const std::string text = parsed.value("bits").value_or("16");
  if (text == "16")
    return SampleBits::Bits16;
  if (text == "24")
    return SampleBits::Bits24;
  if (text == "32f")
    return SampleBits::Float32;
  throw UsageError("--bits must be 16, 24 or 32f, not \"" + text + "\"");
}

int channelsOption(const ParsedArgs& parsed) {
  const std::string text = parsed.value("channels").value_or("2");
  if (text == "1" || text == "2")
    return text == "1" ? 1 : 2;
  throw UsageError("--channels must be 1 (mono) or 2 (stereo), not " + quotedName(text));
}

// Text cut to at most Bytes bytes, never inside a UTF-8 character.
std::string cutToBytes(std::string text, std::size_t bytes) {
  if (text.size() <= bytes)
    return text;
  // The byte at end is the first one dropped. While it is a continuation byte the cut would split
  // a character, so end moves back to that character's first byte and the character goes as a
  // whole. "aé" is three bytes, 61 C3 A9; cut to 2, end moves from A9 to C3 and "a" is left.
  std::size_t end = bytes;
  const auto continues = [&](std::size_t i) {
    // In UTF-8 the bytes after a character's first one have 10 as their top two bits: A9 masked
    // with C0 gives 80, while the leading C3 gives C0 and stops the search.
    return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  // Reading text[end] is in range because the early return leaves only texts longer than the
  // limit. The test for 0 ends the loop on text made of nothing but continuation bytes, which
  // becomes empty.
  while (end > 0 && continues(end))
    --end;
  text.resize(end);
  return text;
}

// When the file says it was made: SOURCE_DATE_EPOCH when set (and not
// empty), so that a build renders the same bytes every time; else now.
std::int64_t originationTime() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (!epoch || !*epoch)
    return static_cast<std::int64_t>(std::time(nullptr));
  const std::string text = epoch;
  // Starts out of range, and std::from_chars leaves it untouched when it finds no number, so a
  // failed parse can never pass for a valid time.
  std::int64_t seconds = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The whole text must be the number: from_chars stops at the first character it cannot use, so
  // "12x" gives 12 with end short of the text's end and is refused. Leading blanks and a plus sign
  // are not accepted either, and "-5" parses but falls to the range test.
  if (error != std::errc() || end != text.data() + text.size() || seconds < 0 ||
      seconds > MaxOriginationTime)
    throw UsageError("SOURCE_DATE_EPOCH must be a whole number of seconds from 0 to " +
                     std::to_string(MaxOriginationTime) + ", not " + quotedName(text));
  return seconds;
}

// The bext chunk --bext or --description asks for; none without either.
std::optional<BroadcastInfo> broadcastOf(const ParsedArgs& parsed, const std::string& input) {
  // --description alone is enough to ask for the chunk. render tests the same two options before
  // it calls this, to refuse streams and unsuitable formats, so the two conditions must stay the
  // same.
  if (!parsed.has("bext") && !parsed.has("description"))
    return std::nullopt;
  BroadcastInfo info;
  // Only the last part of the path goes into the file, so "designs/wind.crv" is recorded as
  // "wind.crv" and the directories of the machine that rendered it are not.
  const std::string source =
      input == StandardStream ? "standard input" : fs::path(input).filename().string();
  // The cut applies to the generated text alone, where a long file name could pass the limit. A
  // description the user typed goes on at its full length from here.
  info.description =
      parsed.value("description")
          .value_or(cutToBytes("Rendered by Quellora from " + source, MaxBroadcastDescription));
  // SOURCE_DATE_EPOCH is looked at only once a chunk is wanted, so a malformed value stops a
  // Broadcast WAV with a usage error but leaves a plain render alone.
  info.originationTime = originationTime();
  return info;
}

// --true-peak: the ceiling of a loudness target, -20 to 0 dBTP.
double truePeakOption(const ParsedArgs& parsed, const LevelTarget& level) {
  const std::optional<std::string> text = parsed.value("true-peak");
  if (!text)
    return DefaultTruePeakCeiling;
  // An explicit ceiling is refused unless the target is a loudness, as it would change nothing
  // there. This relies on the caller having parsed --normalize into level already.
  if (level.mode != LevelMode::Loudness)
    throw UsageError("--true-peak applies to --normalize lufs:LUFS only");
  double ceiling = 0.0;
  try {
    ceiling = textToFloat(*text);
  } catch (const std::runtime_error&) {
    // Text that is no number becomes NaN, so that one message below covers both an unreadable
    // value and one out of range.
    ceiling = std::nan("");
  }
  // Written as "not within" on purpose: every comparison with NaN is false, so NaN fails the inner
  // test and is refused. Turned round into "below the minimum or above 0", the test would let it
  // through.
  if (!(ceiling >= MinTruePeakCeiling && ceiling <= 0.0))
    throw UsageError("--true-peak needs a ceiling from -20 to 0 dBTP, not \"" + *text + "\"");
  return ceiling;
}

// Everything of a render but its duration, from the options.
RenderSettings renderSettingsOf(const ParsedArgs& parsed) {
  // Needs no document, which lets render refuse a bad option before it reads any input. The
  // duration is left open because renderDurationOf may have to take it from the document. info
  // --loudness comes here too, and the options it does not offer keep their defaults.
  RenderSettings settings;
  settings.start = secondsOption(parsed, "start", 0.0);
  if (!std::isfinite(settings.start))
    throw UsageError("--start needs a finite number of seconds");
  settings.sampleRate = static_cast<int>(
      integerOption(parsed, "rate", MinRenderSampleRate, MaxRenderSampleRate, RenderSampleRate));
  settings.bits = bitsOption(parsed);
  settings.quality = static_cast<int>(
      integerOption(parsed, "quality", VorbisQuality.min, VorbisQuality.max, settings.quality));
  // The parsers for --normalize and --vary throw std::invalid_argument. It is turned into
  // UsageError here so that a mistyped option is reported as a mistake on the command line and not
  // as a failed render.
  if (const std::optional<std::string> level = parsed.value("normalize")) {
    try {
      settings.level = parseLevelTarget(*level);
    } catch (const std::invalid_argument& e) {
      throw UsageError(e.what());
    }
  }
  // Has to follow the parsing of --normalize: before it, settings.level would still hold its
  // default mode and a valid --true-peak would be refused.
  settings.truePeakCeiling = truePeakOption(parsed, settings.level);
  settings.loopFade = secondsOption(parsed, "loop", 0.0);
  // A fade of 0 stands for "no loop" in the settings, so a typed "--loop 0" would quietly render a
  // file that does not loop. The test on the option's presence tells the two apart; infinity and
  // NaN are refused with it.
  if (parsed.has("loop") && !(settings.loopFade > 0.0 && std::isfinite(settings.loopFade)))
    throw UsageError("--loop needs a cross-fade of more than 0 seconds");
  settings.seed =
      static_cast<std::uint32_t>(integerOption(parsed, "seed", 1, 0xFFFFFFFFLL, NoiseStartState));
  settings.channels = channelsOption(parsed);
  if (const std::optional<std::string> vary = parsed.value("vary")) {
    try {
      settings.vary = parseCurveVariation(*vary);
    } catch (const std::invalid_argument& e) {
      throw UsageError(std::string("--vary: ") + e.what());
    }
  }
  return settings;
}

// The render's length: --duration, else one period of a cyclic document
// when a loop is asked, else up to the latest node.
double renderDurationOf(const ParsedArgs& parsed, const Document& doc, const std::string& input,
                        bool loop) {
  // A typed duration wins even when a loop is asked for and the length does not suit the
  // document's period. That case is only warned about, by warnLoopLength.
  if (const std::optional<double> duration = durationOption(parsed))
    return *duration;
  // A document without one common period falls through to the latest node, so --loop still works
  // on it.
  if (loop)
    if (const std::optional<double> period = documentPeriod(doc))
      return *period;
  const std::optional<TimeSpan> span = documentTimeSpan(doc);
  // A document whose nodes all lie at 0 s or earlier has a time span but gives no length to
  // render, so it is treated like one without nodes.
  if (!span || span->last <= 0.0)
    throw CommandFileError(
        input, "the document has no node after 0 s; give the length with --duration", true);
  // The time of the latest node serves as a length, whatever --start says: with the last node at
  // 12 s and --start 2, the result is still 12 s.
  return span->last;
}

// Seconds as a --duration to type: three decimals when they come within a
// quarter frame, else as many as it takes.
std::string durationText(double seconds, int sampleRate) {
  const std::string shortName = floatText(seconds);
  // The short text is read back and its error converted to frames. 12 s comes back unchanged and
  // is kept. A third of a second at 44100 Hz shortens to 0.333, which is off by about 14.7 frames,
  // so the longer form 0.333333333 is returned instead.
  if (std::abs(textToFloat(shortName) - seconds) * sampleRate <= 0.25)
    return shortName;
  char text[32];
  std::snprintf(text, sizeof(text), "%.9g", seconds);
  return text;
}

// A loop whose length is not a whole number of the document's period
// cross-fades moments where the curves differ; said, with the lengths that
// are. A document without one period has no such length to offer.
void warnLoopLength(const RenderSettings& settings, const Document& doc, const std::string& output,
                    std::ostream& err) {
  // Writes a warning and nothing more; the render goes ahead with the length as it is. The
  // settings must have their duration by now.
  const std::optional<double> period = documentPeriod(doc);
  if (settings.loopFade <= 0.0 || !period)
    return;
  const double periodFrames = *period * settings.sampleRate;
  // The comparison is made in frames as they will be rendered, a whole number, while periodFrames
  // may have a fraction. Comparing the seconds would flag lengths that differ by less than a frame
  // can show.
  const double frames =
      static_cast<double>(renderFrameCount(settings.duration, settings.sampleRate));
  // Takes the nearest multiple of the period and measures the distance to it. With a 12 s period
  // at 44100 Hz (529200 frames), 30 s is 1323000 frames or 2.5 periods; the nearest whole is 3,
  // which is 264600 frames away, so the warning follows.
  const double whole = std::round(frames / periodFrames);
  // Half a frame is allowed because a period that does not fall on a frame can be met no closer. A
  // duration under half a period rounds to 0 periods, which does not count as a match.
  if (whole >= 1.0 && std::abs(frames - whole * periodFrames) <= 0.5)
    return;
  // The advice names the multiples on either side: 30 s with a 12 s period gives 24 or 36. At 5 s
  // below is 0, and since a duration of 0 is no advice, only 12 is offered.
  const double below = std::floor(frames / periodFrames);
  const std::string above = durationText((below + 1.0) * *period, settings.sampleRate);
  err << CliProgram << ": " << output << ": "
      << durationText(settings.duration, settings.sampleRate)
      << " s is not a whole number of the design's " << durationText(*period, settings.sampleRate)
      << " s period; the loop's cross-fade joins different moments of the design (use --duration "
      << (below >= 1.0 ? durationText(below * *period, settings.sampleRate) + " or " + above
                       : above)
      << ")\n";
}

std::string decibelText(double value) {
  // Decibels of silence are minus infinity, so infinite levels do occur and are spelled out here
  // instead of leaving their form to the printf of the platform. Other values get one decimal,
  // -23.04 becoming "-23.0".
  if (!std::isfinite(value))
    return value < 0 ? "-inf" : "inf";
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f", value);
  return text;
}

// ".wav and .flac": the extensions of the formats whose Field is Value.
std::string extensionsWhere(bool AudioFormatInfo::*field, bool value) {
  // The pointer to member lets one function build the lists for lossy and for broadcast. Because
  // the lists come from the format table, the messages follow when a format is added.
  return audioExtensionList("and", [=](const AudioFormatInfo& f) { return f.*field == value; });
}

std::string qualityExtensions() {
  return audioExtensionList("and", [](const AudioFormatInfo& f) { return f.quality.has_value(); });
}

// What to do about clipped samples: the formats that would hold the design
// (24 bits only up to full scale; FLAC holds no float), a level, or less
// amplitude.
std::string clipAdvice(const ClipReport& clips, AudioFileType type) {
  // A peak of 1.0 is full scale, the most that 24 bits can hold. For a file type without float
  // samples, a peak of 0.8 leads to "--bits 24" with the float formats in brackets, while a peak
  // of 1.3 leaves the float formats alone.
  const bool fitsFullScale = clips.peak <= 1.0;
  std::string formats;
  if (!audioFormat(type).bits.holds(SampleBits::Float32)) {
    const std::string floats =
        audioExtensionList(
            "or", [](const AudioFormatInfo& f) { return f.bits.holds(SampleBits::Float32); }) +
        " with --bits 32f";
    formats = fitsFullScale ? "--bits 24 (or " + floats + ")" : floats;
  } else
    formats = fitsFullScale ? "--bits 24 or --bits 32f" : "--bits 32f";
  return "render with " + formats + ", or --normalize, or lower the amplitude";
}

// One line on Err for a file with samples that are not as designed; said
// even when quiet.
void reportClips(const std::string& name, const std::optional<ClipReport>& clips,
                 AudioFileType type, std::ostream& err) {
  // An empty report means there is nothing to say, so callers pass theirs on without testing it.
  // render relies on this for streamClips, which stays empty when the output is a file.
  if (!clips)
    return;
  err << CliProgram << ": " << name << ": " << clipFactsText(*clips) << "; "
      << (clips->kept ? "a float file keeps them, but players may clip them; --normalize or a "
                        "lower amplitude avoids it"
                      : clipAdvice(*clips, type))
      << '\n';
}

// What a levelled render reached, measured on the samples written, one
// line per file on Out; on Err the note when the loudness target gave way
// to the true-peak ceiling, and when the level written misses the target.
void reportLevel(const RenderReport& report, const RenderSettings& settings, AudioFileType type,
                 bool quiet, std::ostream& out, std::ostream& err) {
  // A report carries a loudness only if the render measured one. Without it there is neither a
  // target to compare with nor a level to print.
  if (!report.loudness)
    return;
  const Loudness& l = *report.loudness;
  const std::string ceiling = decibelText(settings.truePeakCeiling);
  // This note and the next one go to err even under --quiet, since they say that the file differs
  // from what was asked for. The quiet flag silences only the summary at the end.
  if (report.peakLimited)
    err << CliProgram << ": " << report.path << ": the gain for "
        << decibelText(settings.level.target) << " LUFS would put the true peak above " << ceiling
        << " dBTP; lowered to keep " << ceiling << " dBTP, loudness reached "
        << decibelText(l.integrated) << " LUFS\n";
  if (const std::optional<std::string> shortfall = levelShortfallText(report, settings.level)) {
    err << CliProgram << ": " << report.path << ": " << *shortfall;
    // More bits are suggested only where they can be chosen and could matter: for a peak target
    // written in 16 bits. The lossy types are left out because render refuses --bits for them.
    if (settings.level.mode == LevelMode::Peak && settings.bits == SampleBits::Bits16 &&
        !audioFormat(type).lossy)
      err << "; render with --bits 24 or --bits 32f";
    err << '\n';
  }
  // The integrated loudness is already in LUFS, while the two peaks and the gain are plain factors
  // and go through levelDecibels first.
  if (!quiet)
    out << report.path << ": " << decibelText(l.integrated) << " LUFS, sample peak "
        << decibelText(levelDecibels(l.samplePeak)) << " dBFS, true peak "
        << decibelText(levelDecibels(l.truePeak)) << " dBTP, gain "
        << decibelText(levelDecibels(report.gain)) << " dB\n";
}

// Works in three stages: check the command line, read the document and complete the settings from
// it, then render and report. Everything that can be refused without the document is refused
// first, so a mistyped option does not cost the reading of a long input. Failures leave the lambda
// as exceptions, UsageError for the command line and CommandFileError for a file.
int render(const CliArgs& args, std::ostream& out, std::ostream& err, Terminals terminals) {
  return reportErrors("render", err, [&] {
    const ParsedArgs parsed = parseArgs(args, RenderSpecs);
    // Comes before all checks, so that --help works without a document or an output file.
    if (parsed.help) {
      out << RenderHelp;
      return ExitSuccess;
    }
    expectPositional(parsed, 1, "DOCUMENT");
    const std::string& input = parsed.positional[0];
    const std::optional<std::string> output = parsed.value("output");
    if (!output)
      throw UsageError("missing the output file (-o OUT)");
    const bool toStandardOutput = *output == StandardStream;
    // A stream has no extension to go by and is WAV by definition. For a file, an unknown
    // extension gives an empty value, refused just below, so *type can be used from there on.
    const std::optional<AudioFileType> type =
        toStandardOutput ? AudioFileType::Wav : audioFileTypeOf(*output);
    if (!type)
      throw UsageError("the output file " + quoted(*output) + " must end in " +
                       audioExtensionList("or"));
    if (toStandardOutput && terminals.out)
      throw UsageError("standard output is a terminal; send the sound to a file or a pipe");
    const AudioFormatInfo& format = audioFormat(*type);
    if (format.lossy && parsed.has("bits"))
      throw UsageError("--bits applies to " + extensionsWhere(&AudioFormatInfo::lossy, false) +
                       "; " + extensionsWhere(&AudioFormatInfo::lossy, true) + " choose their own");
    if (!format.quality && parsed.has("quality"))
      throw UsageError("--quality applies to " + qualityExtensions() + " only");
    // A stream's first samples have left before its end is known. A gain for the whole file needs
    // all of it measured first, a loop fades the extra sound at the end into the start, and
    // variations need a name for each file.
    if (toStandardOutput &&
        (parsed.has("normalize") || parsed.has("loop") || parsed.has("variations")))
      throw UsageError("--normalize, --loop and --variations need a file, not a stream");
    const bool broadcast = parsed.has("bext") || parsed.has("description");
    if (broadcast && toStandardOutput)
      throw UsageError("--bext and --description need a file, not a stream");
    if (broadcast && !format.broadcast)
      throw UsageError("--bext and --description apply to " +
                       extensionsWhere(&AudioFormatInfo::broadcast, true) + " only");
    RenderSettings base = renderSettingsOf(parsed);
    base.broadcast = broadcastOf(parsed, input);
    // The default 0 lies outside the accepted range of 1 to MaxVariations, so it can only mean
    // that the option was not given. The tests of variations against 0 further down rest on that.
    const int variations =
        static_cast<int>(integerOption(parsed, "variations", 1, MaxVariations, 0));
    const int jobs = static_cast<int>(integerOption(parsed, "jobs", 1, 1024, usableCpuCount()));
    if (parsed.has("jobs") && !parsed.has("variations"))
      throw UsageError("--jobs applies to --variations only");
    if (parsed.has("first") && !parsed.has("variations"))
      throw UsageError("--first applies to --variations only");
    // Its upper bound is variations, so "--variations 8 --first 9" is refused. Without
    // --variations that bound is 0 and no number would fit, which is why the clearer message above
    // has to come first.
    const int first = static_cast<int>(integerOption(parsed, "first", 1, variations, 1));
    const std::string outputName = toStandardOutput ? "standard output" : *output;

    // A stop signal ends the render between buffers, so the temporary file
    // is removed and OUT stays as it was; one that comes while the program
    // is busy for long (reading a huge document, one slow buffer) ends it
    // at once, to the same effect.
    // Ending at once, the line replaces a progress bar that may be drawn.
    const std::string clearLine = terminals.err ? "\r\x1b[K" : "";
    // Set up before the document is read, so that a signal during a long read is already handled.
    // The prefix returns the cursor to the start of the line and erases it, which removes a
    // half-drawn bar before the message is printed.
    StopSignals stopSignals(clearLine + interruptedLine(outputName, toStandardOutput), ExitFailure);
    // Left out for a set, whose files carry numbered names: *output is then only the pattern they
    // are made from.
    if (!toStandardOutput && variations == 0)
      stopSignals.setOutputFile(*output);
    Document doc;
    openDocument(doc, input);
    // A signal that came during the read is honoured here, before any time goes into rendering.
    throwIfStopped(stopSignals, outputName, toStandardOutput);
    if (doc.filterCount() == 0)
      throw CommandFileError(input, "the document has no filters, so it plays nothing");
    RenderSettings settings = base;
    settings.duration = renderDurationOf(parsed, doc, input, settings.loopFade > 0.0);
    try {
      // Can run only now, because the settings are complete only once the document has supplied
      // the duration. What it refuses is a matter of options, hence the UsageError.
      checkRenderSettings(settings, *type);
    } catch (const std::invalid_argument& e) {
      throw UsageError(e.what());
    }
    warnLoopLength(settings, doc, outputName, err);

    ProgressBar bar(err, terminals.err && !parsed.has("quiet"));
    RenderControl control;
    // Points into stopSignals, which is declared earlier in this scope and so outlives control and
    // the render that polls the flag.
    control.cancel = &stopSignals.stopFlag();
    // Putting a set's files in place is not cut short either.
    control.onCommit = [&] { stopSignals.endOnOwn(); };
    // The switch at the last frame is for a single output only. In a set, reaching the total is
    // not taken as the sign that committing begins; onCommit gives that sign.
    control.onProgress = [&](std::int64_t done, std::int64_t total) {
      // The sound is complete: finishing and committing the file must not
      // be cut short.
      if (done >= total && variations == 0)
        stopSignals.endOnOwn();
      bar.update(done, total);
    };
    std::vector<RenderReport> reports;
    // A stream produces no RenderReport, so its clipped samples come back through this separate
    // value and are reported under the name "standard output".
    std::optional<ClipReport> streamClips;
    // Stays false when a render function returns without a result and without an exception. That
    // is how a cancelled render shows itself, as opposed to a failed one.
    bool completed = false;
    try {
      if (toStandardOutput) {
        completed = renderWavStream(doc, out, settings, control, &streamClips);
      } else if (variations > 0) {
        if (auto written =
                renderVariations(doc, *output, settings, variations, jobs, control, first)) {
          reports = std::move(*written);
          completed = true;
        }
      } else if (auto written = renderAudioFile(doc, *output, settings, control)) {
        reports.push_back(std::move(*written));
        completed = true;
      }
    } catch (const std::invalid_argument& e) {
      // Each handler finishes the bar before it throws, so that the error message does not land on
      // the line where the bar is drawn.
      bar.finish();
      throw UsageError(e.what());
    } catch (const FileError& e) {
      bar.finish();
      // FileError brings the path it concerns, which in a set may be one of the numbered files.
      // The general handler below could only blame outputName, so this one has to stand before it.
      throw CommandFileError(e.path(), e.what());
    } catch (const std::exception& e) {
      bar.finish();
      throw CommandFileError(outputName, e.what());
    }
    bar.finish();
    if (!completed) {
      // The signal has been answered by the render itself; from here the exception carries the
      // message, and the line prepared in stopSignals must not be printed as well.
      stopSignals.endOnOwn();
      throw CommandFileError(outputName, interruptedText(toStandardOutput));
    }
    reportClips(outputName, streamClips, *type, err);
    // Holds one report for a single file, one for each file written of a set, and none for a
    // stream, so the same loop serves all three.
    for (const RenderReport& report : reports) {
      if (variations > 0 && !parsed.has("quiet"))
        out << report.path << ": seed " << seedHexText(report.seed) << '\n';
      reportClips(report.path, report.clips, *type, err);
      reportLevel(report, settings, *type, parsed.has("quiet"), out, err);
    }
    return ExitSuccess;
  });
}

// The loudness lines of info --loudness: a render measured, nothing written.
std::string loudnessText(const ParsedArgs& parsed, Document& doc, const std::string& input,
                         StopSignals& stopSignals) {
  // The same test as in render, repeated because info accepts a document without filters as long
  // as no sound is asked for.
  if (doc.filterCount() == 0)
    throw CommandFileError(input, "the document has no filters, so it plays nothing");
  RenderSettings settings = renderSettingsOf(parsed);
  // False because info has no --loop: the length is --duration or the latest node, never the
  // document's period.
  settings.duration = renderDurationOf(parsed, doc, input, false);
  RenderControl control;
  control.cancel = &stopSignals.stopFlag();
  ClipCount limited;
  // Comes back empty when the stop flag ended the measurement. limited receives the count of
  // samples the 16-bit render would clip, while the loudness itself is taken before any limit.
  const std::optional<Loudness> l = measureRender(doc, settings, control, &limited);
  if (!l) {
    stopSignals.endOnOwn();
    // Carries no file name, unlike an interrupted render, because no output file is involved.
    throw std::runtime_error("interrupted");
  }
  std::string text =
      "Loudness: " + decibelText(l->integrated) + " LUFS integrated, range " +
      decibelText(l->range) + " LU, sample peak " + decibelText(levelDecibels(l->samplePeak)) +
      " dBFS, true peak " + decibelText(levelDecibels(l->truePeak)) + " dBTP (" +
      floatText(settings.duration) + " s at " + std::to_string(settings.sampleRate) + " Hz)\n";
  if (limited.total() > 0) {
    // Assembled by hand since no file was written. The count comes from the limited sound and the
    // peak from the unlimited one, so clipAdvice can tell whether 24 bits would be enough. With no
    // output type to go by, the advice is given for WAV.
    ClipReport clips;
    clips.samples = limited.samples;
    clips.peak = l->samplePeak;
    text += "Clipping: the plain 16-bit render would have " + clipFactsText(clips) + "; " +
            clipAdvice(clips, AudioFileType::Wav) + "\n";
  }
  return text;
}

} // namespace

// Lets a caller supply its own streams. Nothing is known about them, so they are treated as no
// terminals: the bar stays off and sound may be sent to out.
int runRender(const CliArgs& args, std::ostream& out, std::ostream& err) {
  return render(args, out, err, Terminals{});
}

int runConvert(const CliArgs& args, std::ostream& out, std::ostream& err) {
  return reportErrors("convert", err, [&] {
    const ParsedArgs parsed = parseArgs(args, {});
    if (parsed.help) {
      out << ConvertHelp;
      return ExitSuccess;
    }
    // Names what is missing: both arguments when none was given, only the output when the input is
    // there.
    expectPositional(parsed, 2, parsed.positional.empty() ? "INPUT and OUTPUT.crv" : "OUTPUT.crv");
    const std::string& input = parsed.positional[0];
    const std::string& output = parsed.positional[1];
    // Checked before the input is read. It also refuses "-" as the output, so convert writes to
    // files only.
    if (!hasCrvExtension(output))
      throw UsageError("the output file " + quoted(output) + " must end in .crv");
    StopSignals stopSignals(interruptedLine(output), ExitFailure);
    stopSignals.setOutputFile(output);
    Document doc;
    openDocument(doc, input);
    throwIfStopped(stopSignals, output);
    try {
      // The whole text is built before the output is touched, so a document that cannot be written
      // out fails without a file having been started.
      const std::string text = documentXMLText(doc);
      AtomicFile file(output);
      file.write(text);
      // The last point at which a signal still leaves the output as it was. After it, endOnOwn
      // keeps a signal from breaking into commit, which puts the finished file in place. The order
      // of these three calls must stay.
      throwIfStopped(stopSignals, output);
      stopSignals.endOnOwn();
      file.commit();
    } catch (const CommandFileError&) {
      // Thrown by throwIfStopped inside this block and already complete with its file name.
      // Without this handler the next one would catch it and wrap it a second time.
      throw;
    } catch (const std::exception& e) {
      throw CommandFileError(output, e.what());
    }
    return ExitSuccess;
  });
}

// Collects its report in a string and writes it in one go at the end. A stop signal, a failed
// measurement or a misplaced option therefore leaves nothing half-printed on out, even though the
// options are checked last.
int runInfo(const CliArgs& args, std::ostream& out, std::ostream& err) {
  return reportErrors("info", err, [&] {
    static constexpr OptionSpec specs[] = {{"--loudness", nullptr, "loudness", true},
                                           {"--start", nullptr, "start"},
                                           {"--duration", nullptr, "duration"},
                                           {"--rate", nullptr, "rate"},
                                           {"--seed", nullptr, "seed"}};
    const ParsedArgs parsed = parseArgs(args, specs);
    if (parsed.help) {
      out << InfoHelp;
      return ExitSuccess;
    }
    expectPositional(parsed, 1, "DOCUMENT");
    const std::string& input = parsed.positional[0];
    StopSignals stopSignals(std::string(CliProgram) + ": info: interrupted\n", ExitFailure);
    Document doc;
    const FileForm form = openDocument(doc, input);
    if (stopSignals.stopRequested()) {
      stopSignals.endOnOwn();
      throw std::runtime_error("interrupted");
    }

    std::string text = "File: " + input + "\n";
    text += std::string("Form: ") +
            (form == FileForm::Xml ? "XML (version 0.1)" : "older text form") + "\n";
    text += sourceText(doc.source());
    text += "Amplitude curve: " + quotedName(doc.ampCurve().name) + ", " +
            std::to_string(doc.ampCurve().count()) + " nodes\n";
    text += "Filters: " + std::to_string(doc.filterCount()) + "\n";
    for (int i = 0; i < doc.filterCount(); ++i) {
      const Filter& filter = doc.filter(i);
      text += "  " + std::to_string(i + 1) + ". " + filterTypeInfo(filter.type()).name + " " +
              quotedName(filter.name()) + ", colour " + filterColorText(filter.color()) +
              ", nodes: freq " + std::to_string(filter.curve(0).count()) + ", Q " +
              std::to_string(filter.curve(1).count()) + ", gain " +
              std::to_string(filter.curve(2).count()) + "\n";
    }
    const std::optional<TimeSpan> span = documentTimeSpan(doc);
    if (span)
      text += "Time span: " + floatText(span->first) + " s to " + floatText(span->last) + " s\n";
    else
      text += "Time span: no nodes\n";
    // Printed only when one period fits all curves. It is the same value that render --loop takes
    // as its default length.
    if (const std::optional<double> period = documentPeriod(doc))
      text += "Period: " + floatText(*period) + " s (every curve repeats with it)\n";
    // The measurement is the slow part and runs only on request. The other options have meaning
    // for it alone, so giving one without --loudness is an error instead of being ignored.
    if (parsed.has("loudness"))
      text += loudnessText(parsed, doc, input, stopSignals);
    else if (parsed.has("start") || parsed.has("duration") || parsed.has("rate") ||
             parsed.has("seed"))
      throw UsageError("--start, --duration, --rate and --seed apply to --loudness only");
    out << text;
    return ExitSuccess;
  });
}

int runRender(const CliArgs& args) {
  // The terminal tests ask about the process's own descriptors, which is right only here, where
  // the streams are std::cout and std::cerr.
  return render(args, std::cout, std::cerr,
                Terminals{isatty(STDOUT_FILENO) == 1, isatty(STDERR_FILENO) == 1});
}
int runConvert(const CliArgs& args) {
  return runConvert(args, std::cout, std::cerr);
}
int runInfo(const CliArgs& args) {
  return runInfo(args, std::cout, std::cerr);
}

int dispatchCommand(const CliArgs& args, std::span<const CliCommand> commands, std::ostream& out,
                    std::ostream& err) {
  const auto usage = [&](std::ostream& to) {
    to << "Usage: " << CliProgram << " COMMAND [ARGUMENTS]\n\nCommands:\n";
    for (const CliCommand& command : commands) {
      std::string name = command.name;
      // Pads the name so the summaries line up from the tenth character on, with at least two
      // blanks after it: "render" grows from 6 to 10, a name of 12 characters to 14.
      name.resize(std::max<std::size_t>(name.size() + 2, 10), ' ');
      to << "  " << name << command.summary << '\n';
    }
    to << "\nRun '" << CliProgram << " COMMAND --help' for a command's options.\n";
  };
  // A missing command is a mistake, so the message goes to err with ExitUsage. Help that was asked
  // for goes to out and counts as success.
  if (args.empty()) {
    err << CliProgram << ": missing command (see " << CliProgram << " --help)\n";
    return ExitUsage;
  }
  const std::string& name = args[0];
  if (name == "-h" || name == "--help" || name == "help") {
    usage(out);
    return ExitSuccess;
  }
  if (name == "--version") {
    out << CliProgram << ' ' << QUELLORA_VERSION << '\n';
    return ExitSuccess;
  }
  // The first entry whose name matches exactly is run. It receives the arguments after its name,
  // so a command's own parsing starts at its first option, and its result becomes the exit code.
  for (const CliCommand& command : commands)
    if (name == command.name)
      return command.run(CliArgs(args.begin() + 1, args.end()));
  err << CliProgram << ": unknown command \"" << name << "\" (see " << CliProgram << " --help)\n";
  return ExitUsage;
}

} // namespace quellora
