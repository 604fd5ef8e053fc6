// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/MatchCommand.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <unistd.h>

#include "cli/CliProgress.h"
#include "cli/StopSignals.h"
#include "curve/Curve.h"
#include "curve/CurveText.h"
#include "doc/AtomicFile.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "doc/RecordingMatch.h"

namespace quellora {

namespace {

// Turns a recording into a .crv document from the command line. runMatch checks the options before
// it reads any audio, loads the requested stretch, lets matchRecording fit a design while a
// progress bar follows, and writes the resulting XML through an AtomicFile. The helpers above it
// parse single options or word the closing summary, and failures are thrown as exceptions inside
// the lambda given to reportErrors. StopSignals spans reading, fitting and writing, and the fit
// polls its flag through a pointer.
constexpr const char* MatchHelp =
    "Usage: quellora-cli match RECORDING -o DESIGN.crv [--filters N]\n"
    "                           [--detail NODES_PER_SECOND]\n"
    "                           [--source auto|white|pink|brown]\n"
    "                           [--start SECONDS] [--duration SECONDS]\n"
    "\n"
    "Makes a design from a recording: a document whose time-frequency map follows\n"
    "the recording's spectrogram, to be edited, played endlessly and rendered in\n"
    "as many variations as needed. RECORDING is any file libsndfile reads (WAV,\n"
    "FLAC, Ogg, Opus; mono or stereo, mixed to one channel, at any rate from 8000\n"
    "to 192000 Hz); its DC offset is taken away before the analysis. The overall\n"
    "level becomes the amplitude curve; a chain of filter sections fitted to the\n"
    "shape of the spectrum, moment by moment, gives the filters' curves, each\n"
    "with few smooth nodes. Stretches that do not change give flat curves.\n"
    "Notes on standard error say which source was chosen, when the recording\n"
    "clips and when a DC offset was taken away. DESIGN.crv is replaced only by a\n"
    "complete file.\n"
    "\n"
    "Options:\n"
    "  -o, --output DESIGN.crv  the document to write\n"
    "  --filters N              the most filter sections, 1 to 16 (default 6); a\n"
    "                           section that would hardly help is left out\n"
    "  --detail NODES_PER_SECOND\n"
    "                           the most nodes per second on each curve, 0.1 to\n"
    "                           20 (default 2); no two nodes lie closer than 50 ms\n"
    "  --source auto|white|pink|brown\n"
    "                           the noise the filters start from; auto (default)\n"
    "                           chooses it from the recording's fall per octave\n"
    "  --start SECONDS          where in the recording to start (default 0)\n"
    "  --duration SECONDS       how much of it to match, at least 1 s (default: to\n"
    "                           its end)\n"
    "  -h, --help               show this help\n"
    "\n"
    "Example:\n"
    "  quellora-cli match rain.flac -o rain.crv --filters 4\n"
    "  quellora-cli render rain.crv -o rain-long.wav --duration 600 --loop 2\n";

// Without --detail the result is 2.0, a default that MatchHelp repeats, so the two must change
// together.
double detailOption(const ParsedArgs& parsed) {
  const std::optional<std::string> text = parsed.value("detail");
  if (!text)
    return 2.0;
  // Starting from NaN sends text that textToFloat rejects into the same range error as 0.05 or 25.
  double value = std::nan("");
  try {
    value = textToFloat(*text);
  } catch (const std::runtime_error&) {
  }
  // Comparisons with NaN are false, so the negated test refuses it; testing for below minimum or
  // above maximum would let it through.
  if (!(value >= MinMatchDetail && value <= MaxMatchDetail))
    throw UsageError("--detail needs a number of nodes per second from 0.1 to 20, not \"" + *text +
                     "\"");
  return value;
}

// Returns nullopt both for an absent option and for a literal "auto", which leaves the choice of
// colour to the matching.
std::optional<SourceColor> sourceOption(const ParsedArgs& parsed) {
  const std::string text = parsed.value("source").value_or("auto");
  if (text == "auto")
    return std::nullopt;
  if (const std::optional<SourceColor> color = sourceColorOf(text))
    return color;
  throw UsageError("--source must be auto, white, pink or brown, not " +
                   quotedForMessage(text, std::string::npos));
}

// "4 filters (Peak, Peak, LowShelf, BandPass)".
std::string filtersText(const Document& doc) {
  std::string text =
      std::to_string(doc.filterCount()) + (doc.filterCount() == 1 ? " filter (" : " filters (");
  for (int i = 0; i < doc.filterCount(); ++i)
    text += std::string(i > 0 ? ", " : "") + filterTypeInfo(doc.filter(i).type()).name;
  return text + ")";
}

// Adds the amplitude curve's nodes to those of curves 0 to 2 of each filter: 5 amplitude nodes and
// two filters with 3, 4 and 2 nodes each give 5 + 9 + 9 = 23.
int nodeCount(const Document& doc) {
  int count = doc.ampCurve().count();
  for (const auto& filter : doc.filters())
    for (int k = 0; k < 3; ++k)
      count += filter->curve(k).count();
  return count;
}

std::string secondsText(double seconds) {
  char text[32];
  // Gives two decimals, so 7.5 becomes "7.50"; the size argument cuts an overlong number short
  // instead of overrunning the buffer.
  std::snprintf(text, sizeof text, "%.2f", seconds);
  return text;
}

} // namespace

int runMatch(const CliArgs& args, std::ostream& out, std::ostream& err, bool terminal) {
  return reportErrors("match", err, [&] {
    static constexpr OptionSpec specs[] = {
        {"--output", "-o", "output"},    {"--filters", nullptr, "filters"},
        {"--detail", nullptr, "detail"}, {"--source", nullptr, "source"},
        {"--start", nullptr, "start"},   {"--duration", nullptr, "duration"}};
    const ParsedArgs parsed = parseArgs(args, specs);
    // Handled before the positional check, so --help works without a RECORDING.
    if (parsed.help) {
      out << MatchHelp;
      return ExitSuccess;
    }
    expectPositional(parsed, 1, "RECORDING");
    const std::string& input = parsed.positional[0];
    const std::optional<std::string> output = parsed.value("output");
    if (!output)
      throw UsageError("missing the output file (-o DESIGN.crv)");
    if (!hasCrvExtension(*output))
      throw UsageError("the output file \"" + *output + "\" must end in .crv");
    MatchSettings settings;
    // The fallback is the value MatchSettings already holds, so the default is set there and only
    // quoted in MatchHelp.
    settings.filters =
        static_cast<int>(integerOption(parsed, "filters", 1, MaxMatchFilters, settings.filters));
    settings.nodesPerSecond = detailOption(parsed);
    settings.source = sourceOption(parsed);
    const double start = secondsOption(parsed, "start", 0.0);
    // The comparison refuses negatives and NaN; isfinite is needed for infinity, which is also at
    // least 0.
    if (!(start >= 0.0 && std::isfinite(start)))
      throw UsageError("--start needs a time from 0 s on");
    const std::optional<double> duration = durationOption(parsed);
    if (duration && !(*duration > 0.0))
      throw UsageError("--duration needs more than 0 seconds");

    // Built before the reading, which gets no stop flag, so the message and exit code for a stop
    // are in place by then.
    StopSignals stopSignals(std::string(CliProgram) + ": " + *output +
                                ": interrupted; the file was not written\n",
                            ExitFailure);
    stopSignals.setOutputFile(*output);
    Recording recording;
    try {
      recording = readRecording(input, start, duration);
    } catch (const std::exception& e) {
      // Rethrown with the input path, since the later failures name the output file instead.
      throw CommandFileError(input, e.what());
    }
    ProgressBar bar(err, terminal);
    constexpr std::int64_t Steps = 1000;
    // The bar counts in whole numbers, so the fraction is scaled to thousandths: 0.25 becomes 250
    // of 1000, drawn as 25% with 10 of 40 cells filled.
    const std::optional<MatchResult> result = matchRecording(
        recording, settings,
        [&](double part) { bar.update(static_cast<std::int64_t>(part * Steps), Steps); },
        &stopSignals.stopFlag());
    // Ends the bar's line before the notes go to the same stream; the destructor would do so only
    // after they were printed.
    bar.finish();
    // An empty result is taken as an interruption. No AtomicFile exists yet at this point, so the
    // error can say that nothing was written.
    if (!result) {
      stopSignals.endOnOwn();
      throw CommandFileError(*output, "interrupted; the file was not written");
    }
    for (const std::string& note : result->notes)
      err << CliProgram << ": " << input << ": " << note << '\n';
    try {
      // The whole text is built before the AtomicFile is created, so a failure while producing it
      // happens before any output is begun.
      const std::string text = documentXMLText(*result->design);
      AtomicFile file(*output);
      file.write(text);
      // Must come before commit(): the stop message says the file was not written, which no longer
      // holds once the commit has succeeded.
      stopSignals.endOnOwn();
      file.commit();
    } catch (const std::exception& e) {
      throw CommandFileError(*output, e.what());
    }
    out << *output << ": " << filtersText(*result->design) << ", "
        << sourceColorName(result->design->source().color) << " noise, "
        << nodeCount(*result->design) << " nodes over " << secondsText(recording.seconds())
        << " s\n";
    return ExitSuccess;
  });
}

int runMatch(const CliArgs& args) {
  // Tests standard error, not standard output, because the bar is drawn there; redirecting the
  // summary to a file keeps the bar.
  return runMatch(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}

} // namespace quellora
