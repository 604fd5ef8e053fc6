// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/PlayCommand.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "cli/CliArgs.h"
#include "cli/StopSignals.h"
#include "curve/Rounding.h"
#include "curve/Snap.h"
#include "curve/TimeText.h"
#include "doc/Document.h"
#include "doc/RenderFile.h"
#include "synth/NoiseValues.h"
#include "synth/Playback.h"
#include "synth/audio/PortAudioOut.h"

namespace quellora {

namespace {

constexpr const char* HelpText =
    "Usage: quellora-cli play DOCUMENT [--start SECONDS] [--duration SECONDS]\n"
    "                          [--loop-region START:END] [--device NAME] [--rate HZ]\n"
    "\n"
    "Plays DOCUMENT (.crv) through the default audio output, exactly as the\n"
    "window's Play does, and shows the time now playing.\n"
    "\n"
    "  --start SECONDS     document time to start at, snapped to the nearest\n"
    "                      0.05 s (default 0)\n"
    "  --duration SECONDS  how long to play (default: up to the latest curve\n"
    "                      node; a document without nodes, or a loop region,\n"
    "                      plays until Ctrl+C)\n"
    "  --loop-region START:END\n"
    "                      repeat the document times START to END (seconds): at\n"
    "                      END playback cross-fades back to START, as the\n"
    "                      window's Loop does; a start before END loops there\n"
    "                      (until Ctrl+C without --duration), one at or past\n"
    "                      END plays on\n"
    "  --device NAME       the output device to play on, as quellora-cli devices\n"
    "                      lists it (\"HOST: DEVICE\" or the device's name alone)\n"
    "  --rate HZ           render at HZ frames per second (8000 to 192000); the\n"
    "                      device must play that rate: as its own default rate\n"
    "                      when it refuses 44100 Hz, or 44100 Hz itself\n"
    "  -h, --help          show this text\n"
    "\n"
    "Ctrl+C stops playback cleanly. Exit status: 0 played, 1 failure, 2 usage error.\n";

// How often the time is read, as the window's timer does.
constexpr int PollMilliseconds = 30;
// Silence played after the end beyond the device's own latency, so that the
// last frames have left the sound server before the device is reset.
constexpr double ExtraTailSeconds = 0.15;

struct LoopArg {
  double start;
  double end;
};

struct PlayArgs {
  bool help = false;
  std::string path;
  double start = 0.0;
  std::optional<double> duration;
  std::optional<LoopArg> loop;
  std::string device; // "": the default output
  std::optional<int> rate;
};

// A number of seconds, the whole of Text.
std::optional<double> parseSeconds(const std::string& text) {
  double value = 0.0;
  const char* const end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || ptr != end || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// "START:END" in seconds; at the rate Rate the region must be long enough
// to loop.
LoopArg loopOption(const std::string& text, int rate) {
  const std::size_t colon = text.find(':');
  const std::optional<double> start =
      colon == std::string::npos ? std::nullopt : parseSeconds(text.substr(0, colon));
  const std::optional<double> end =
      colon == std::string::npos ? std::nullopt : parseSeconds(text.substr(colon + 1));
  if (!start || !end)
    throw UsageError("--loop-region needs START:END in seconds, not \"" + text + "\"");
  if (!(*end > *start))
    throw UsageError("--loop-region needs an END after its START");
  if (std::round((*end - *start) * rate) < static_cast<double>(PlayEngine::MinLoopFrames)) {
    const double least = std::ceil(static_cast<double>(PlayEngine::MinLoopFrames) * 1000 / rate);
    throw UsageError("--loop-region must be at least " + std::to_string(std::lround(least)) +
                     " ms long");
  }
  return {*start, *end};
}

PlayArgs parsePlayArgs(const CliArgs& args) {
  static constexpr OptionSpec specs[] = {{"--start", nullptr, "start"},
                                         {"--duration", nullptr, "duration"},
                                         {"--loop-region", nullptr, "loop"},
                                         {"--device", nullptr, "device"},
                                         {"--rate", nullptr, "rate"}};
  const ParsedArgs parsed = parseArgs(args, specs);
  PlayArgs result;
  if (parsed.help) {
    result.help = true;
    return result;
  }
  result.start = secondsOption(parsed, "start", 0.0);
  if (!std::isfinite(result.start))
    throw UsageError("--start needs a finite number of seconds");
  result.duration = durationOption(parsed);
  result.device = parsed.value("device").value_or("");
  if (parsed.value("device") && result.device.empty())
    throw UsageError("--device needs a device name");
  if (parsed.has("rate"))
    result.rate = static_cast<int>(
        integerOption(parsed, "rate", MinRenderSampleRate, MaxRenderSampleRate, RenderSampleRate));
  if (const std::optional<std::string> loop = parsed.value("loop"))
    result.loop = loopOption(*loop, result.rate.value_or(WaveOut::SampleRate));
  expectPositional(parsed, 1, "DOCUMENT");
  result.path = parsed.positional[0];
  return result;
}

// Writes the time now playing: in place on a terminal; otherwise a line for
// the start, one for every whole second reached and one for the end.
class TimeDisplay {
public:
  TimeDisplay(std::ostream& out, bool terminal) : m_out(out), m_terminal(terminal) {}

  void show(double seconds) {
    if (m_terminal) {
      m_out << '\r' << formatTime(seconds) << "\x1b[K" << std::flush;
      return;
    }
    const double whole = std::trunc(seconds);
    if (!m_lastWhole) {
      writeLine(formatTime(seconds));
      m_lastWhole = whole;
    } else if (whole > *m_lastWhole) {
      writeLine(formatTime(whole));
      m_lastWhole = whole;
    }
  }
  void finish(double seconds) {
    if (m_terminal) {
      show(seconds);
      m_out << '\n' << std::flush;
    } else {
      writeLine(formatTime(seconds));
    }
  }

private:
  void writeLine(const std::string& text) {
    if (text == m_lastLine)
      return;
    m_out << text << '\n' << std::flush;
    m_lastLine = text;
  }

  std::ostream& m_out;
  const bool m_terminal;
  std::optional<double> m_lastWhole;
  std::string m_lastLine;
};

} // namespace

namespace {

void openPlayable(Document& doc, const std::string& path) {
  try {
    doc.open(path);
  } catch (const std::exception& error) {
    throw CommandFileError(path, error.what());
  }
  if (doc.filterCount() == 0)
    throw CommandFileError(path, "the document has no filters, so it plays nothing");
}

// Frames of sound from baseTime: the duration asked for, else up to the
// document's latest node; NoEnd for a document without nodes or a loop that
// the playback reaches.
std::int64_t soundFramesOf(const Document& doc, const PlayArgs& options, double baseTime,
                           int rate) {
  if (options.duration)
    return renderFrameCount(*options.duration, rate);
  if (options.loop && baseTime < options.loop->end)
    return PlayEngine::NoEnd;
  const std::optional<TimeSpan> span = documentTimeSpan(doc);
  if (!span)
    return PlayEngine::NoEnd;
  const std::int64_t frames =
      static_cast<std::int64_t>(roundHalfEven((span->last - baseTime) * rate));
  if (frames <= 0)
    throw CommandFileError(options.path, "the document ends at " + formatTime(span->last) +
                                             ", so nothing plays from " + formatTime(baseTime) +
                                             " on; give --duration");
  return frames;
}

// ": " and the device's own account of a failure, or nothing.
std::string whyText(PlayEngine& engine) {
  const std::string text = engine.failureText();
  return text.empty() ? text : ": " + text;
}

// Plays until soundFrames have been heard (NoEnd: until a stop signal) or a
// stop signal arrives, repeating Loop when given.
int play(Document& doc, double baseTime, std::int64_t soundFrames, int rate,
         const std::optional<LoopArg>& loop, std::unique_ptr<WaveOut> device,
         const StopSignals& stopSignals, std::ostream& out, std::ostream& err, bool terminal) {
  const double endTime = baseTime + static_cast<double>(soundFrames) / rate;
  PlayEngine engine(std::move(device));
  // A loop region acts when the playback starts before its end.
  const bool loops = loop && baseTime < loop->end;
  if (loops)
    engine.setLoop(loop->start, loop->end);
  if (!engine.deviceExists()) {
    const std::string why = engine.failureText();
    err << CliProgram << ": " << (why.empty() ? "no audio output device" : why) << "\n";
    return ExitFailure;
  }

  TimeDisplay display(out, terminal);
  // The engine renders at the rate the device opens with, which is checked
  // against the one asked for once it plays.
  engine.start(baseTime, doc.filters(), doc.ampFilter(), soundFrames, NoiseStartState,
               doc.source());
  bool rateChecked = false;
  double shown = baseTime;
  display.show(shown);
  while (!stopSignals.waitForStop(PollMilliseconds)) {
    if (engine.endedEarly()) {
      engine.stop();
      if (terminal)
        out << '\n' << std::flush;
      err << CliProgram << ": the audio output device could not be opened" << whyText(engine)
          << "\n";
      return ExitFailure;
    }
    if (const std::string why = whyText(engine); !why.empty() && engine.ready()) {
      engine.stop();
      if (terminal)
        out << '\n' << std::flush;
      err << CliProgram << ": the audio output stopped" << why << "\n";
      return ExitFailure;
    }
    const std::optional<double> now = engine.playingTime();
    if (!now)
      continue;
    if (!rateChecked) {
      rateChecked = true;
      if (const double opened = engine.deviceRate(); opened != rate) {
        engine.stop();
        if (terminal)
          out << '\n' << std::flush;
        err << CliProgram << ": the audio output plays " << opened << " Hz, not the " << rate
            << " Hz asked for with --rate\n";
        return ExitFailure;
      }
    }
    if (soundFrames == PlayEngine::NoEnd) {
      shown = *now;
    } else {
      // A loop keeps the time inside it; without one it ends at endTime.
      shown = loops ? *now : std::min(*now, endTime);
      // The position counts frames heard; past the end the device plays the
      // silence the engine renders there, and the reset drops only silence.
      const double tail = engine.outputLatency() + ExtraTailSeconds;
      if (engine.playedSeconds() >= static_cast<double>(soundFrames) / rate + tail)
        break;
    }
    display.show(shown);
  }
  engine.stop();
  display.finish(shown);
  return ExitSuccess;
}

} // namespace

int runPlay(const std::vector<std::string>& args, std::unique_ptr<WaveOut> device,
            std::ostream& out, std::ostream& err, bool terminal) {
  return reportErrors("play", err, [&] {
    const PlayArgs options = parsePlayArgs(args);
    if (options.help) {
      out << HelpText;
      return ExitSuccess;
    }
    // Before the audio library starts any thread of its own. A stop while
    // the program is busy for long (a huge document) ends it as a stop
    // during playback does: quietly, with success.
    const StopSignals stopSignals(terminal ? "\n" : "", ExitSuccess);
    Document doc;
    openPlayable(doc, options.path);
    if (stopSignals.stopRequested())
      return ExitSuccess;
    const double baseTime = snapTime(options.start);
    const int rate = options.rate.value_or(WaveOut::SampleRate);
    const std::int64_t soundFrames = soundFramesOf(doc, options, baseTime, rate);
    device->selectDevice(options.device);
    // A device that refuses 44100 Hz may still play the rate asked for as
    // its own default.
    if (options.rate)
      device->allowDeviceRate(true);
    return play(doc, baseTime, soundFrames, rate, options.loop, std::move(device), stopSignals, out,
                err, terminal);
  });
}

int runPlay(const std::vector<std::string>& args) {
  return runPlay(args, std::make_unique<PortAudioOut>(), std::cout, std::cerr,
                 isatty(STDOUT_FILENO) == 1);
}

namespace {

constexpr const char* DevicesHelpText =
    "Usage: quellora-cli devices\n"
    "\n"
    "Lists the audio output devices, one a line as \"HOST: DEVICE\" with the\n"
    "device's default rate; the default output is marked. Either form of the\n"
    "name can be given to quellora-cli play --device.\n"
    "\n"
    "  -h, --help  show this text\n"
    "\n"
    "Exit status: 0 listed (also when there is none), 2 usage error.\n";

} // namespace

int runDevices(const std::vector<std::string>& args, WaveOut& device, std::ostream& out,
               std::ostream& err) {
  return reportErrors("devices", err, [&] {
    const ParsedArgs parsed = parseArgs(args, {});
    if (parsed.help) {
      out << DevicesHelpText;
      return ExitSuccess;
    }
    expectPositional(parsed, 0, "");
    const std::vector<WaveDevice> devices = device.devices();
    if (devices.empty())
      out << "no audio output device\n";
    for (const WaveDevice& d : devices)
      out << d.hostApi << ": " << d.name << " (" << d.defaultRate << " Hz)"
          << (d.isDefault ? " default" : "") << '\n';
    return ExitSuccess;
  });
}

int runDevices(const std::vector<std::string>& args) {
  PortAudioOut device;
  return runDevices(args, device, std::cout, std::cerr);
}

} // namespace quellora
