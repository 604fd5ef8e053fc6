#include "cli/dpPlayCommand.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "cli/dpCliArgs.h"
#include "cli/dpStopSignals.h"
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

struct TLoopArg {
  double Start;
  double End;
};

struct TPlayArgs {
  bool Help = false;
  std::string Path;
  double Start = 0.0;
  std::optional<double> Duration;
  std::optional<TLoopArg> Loop;
  std::string Device; // "": the default output
  std::optional<int> Rate;
};

// A number of seconds, the whole of Text.
std::optional<double> ParseSeconds(const std::string& Text) {
  double value = 0.0;
  const char* const End = Text.data() + Text.size();
  const auto [Ptr, Error] = std::from_chars(Text.data(), End, value);
  if (Text.empty() || Error != std::errc() || Ptr != End || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// "START:END" in seconds; at the rate Rate the region must be long enough
// to loop.
TLoopArg LoopOption(const std::string& Text, int Rate) {
  const std::size_t Colon = Text.find(':');
  const std::optional<double> Start =
      Colon == std::string::npos ? std::nullopt : ParseSeconds(Text.substr(0, Colon));
  const std::optional<double> End =
      Colon == std::string::npos ? std::nullopt : ParseSeconds(Text.substr(Colon + 1));
  if (!Start || !End)
    throw TUsageError("--loop-region needs START:END in seconds, not \"" + Text + "\"");
  if (!(*End > *Start))
    throw TUsageError("--loop-region needs an END after its START");
  if (std::round((*End - *Start) * Rate) < static_cast<double>(PlayState::MinLoopFrames)) {
    const double Least = std::ceil(static_cast<double>(PlayState::MinLoopFrames) * 1000 / Rate);
    throw TUsageError("--loop-region must be at least " + std::to_string(std::lround(Least)) +
                      " ms long");
  }
  return {*Start, *End};
}

TPlayArgs ParsePlayArgs(const TCliArgs& Args) {
  static constexpr TOptionSpec Specs[] = {{"--start", nullptr, "start"},
                                          {"--duration", nullptr, "duration"},
                                          {"--loop-region", nullptr, "loop"},
                                          {"--device", nullptr, "device"},
                                          {"--rate", nullptr, "rate"}};
  const TParsedArgs Parsed = ParseArgs(Args, Specs);
  TPlayArgs Result;
  if (Parsed.Help) {
    Result.Help = true;
    return Result;
  }
  Result.Start = SecondsOption(Parsed, "start", 0.0);
  if (!std::isfinite(Result.Start))
    throw TUsageError("--start needs a finite number of seconds");
  Result.Duration = DurationOption(Parsed);
  Result.Device = Parsed.value("device").value_or("");
  if (Parsed.value("device") && Result.Device.empty())
    throw TUsageError("--device needs a device name");
  if (Parsed.Has("rate"))
    Result.Rate = static_cast<int>(
        IntegerOption(Parsed, "rate", MinRenderSampleRate, MaxRenderSampleRate, RenderSampleRate));
  if (const std::optional<std::string> Loop = Parsed.value("loop"))
    Result.Loop = LoopOption(*Loop, Result.Rate.value_or(WaveOut::SampleRate));
  ExpectPositional(Parsed, 1, "DOCUMENT");
  Result.Path = Parsed.Positional[0];
  return Result;
}

// Writes the time now playing: in place on a terminal; otherwise a line for
// the start, one for every whole second reached and one for the end.
class TTimeDisplay {
public:
  TTimeDisplay(std::ostream& Out, bool Terminal) : FOut(Out), FTerminal(Terminal) {}

  void Show(double Seconds) {
    if (FTerminal) {
      FOut << '\r' << formatTime(Seconds) << "\x1b[K" << std::flush;
      return;
    }
    const double Whole = std::trunc(Seconds);
    if (!FLastWhole) {
      WriteLine(formatTime(Seconds));
      FLastWhole = Whole;
    } else if (Whole > *FLastWhole) {
      WriteLine(formatTime(Whole));
      FLastWhole = Whole;
    }
  }
  void Finish(double Seconds) {
    if (FTerminal) {
      Show(Seconds);
      FOut << '\n' << std::flush;
    } else {
      WriteLine(formatTime(Seconds));
    }
  }

private:
  void WriteLine(const std::string& Text) {
    if (Text == FLastLine)
      return;
    FOut << Text << '\n' << std::flush;
    FLastLine = Text;
  }

  std::ostream& FOut;
  const bool FTerminal;
  std::optional<double> FLastWhole;
  std::string FLastLine;
};

} // namespace

namespace {

void OpenPlayable(Document& Doc, const std::string& Path) {
  try {
    Doc.open(Path);
  } catch (const std::exception& Error) {
    throw TFileError(Path, Error.what());
  }
  if (Doc.filterCount() == 0)
    throw TFileError(Path, "the document has no filters, so it plays nothing");
}

// Frames of sound from baseTime: the duration asked for, else up to the
// document's latest node; NoEnd for a document without nodes or a loop that
// the playback reaches.
std::int64_t SoundFramesOf(const Document& Doc, const TPlayArgs& Options, double BaseTime,
                           int Rate) {
  if (Options.Duration)
    return renderFrameCount(*Options.Duration, Rate);
  if (Options.Loop && BaseTime < Options.Loop->End)
    return PlayState::NoEnd;
  const std::optional<TimeSpan> Span = documentTimeSpan(Doc);
  if (!Span)
    return PlayState::NoEnd;
  const std::int64_t Frames =
      static_cast<std::int64_t>(roundHalfEven((Span->last - BaseTime) * Rate));
  if (Frames <= 0)
    throw TFileError(Options.Path, "the document ends at " + formatTime(Span->last) +
                                       ", so nothing plays from " + formatTime(BaseTime) +
                                       " on; give --duration");
  return Frames;
}

// ": " and the device's own account of a failure, or nothing.
std::string WhyText(PlayEngine& Engine) {
  const std::string Text = Engine.failureText();
  return Text.empty() ? Text : ": " + Text;
}

// Plays until soundFrames have been heard (NoEnd: until a stop signal) or a
// stop signal arrives, repeating Loop when given.
int Play(Document& Doc, double BaseTime, std::int64_t SoundFrames, int Rate,
         const std::optional<TLoopArg>& Loop, std::unique_ptr<WaveOut> Device,
         const TStopSignals& Signals, std::ostream& Out, std::ostream& Err, bool Terminal) {
  const double EndTime = BaseTime + static_cast<double>(SoundFrames) / Rate;
  PlayEngine Engine(std::move(Device));
  // A loop region acts when the playback starts before its end.
  const bool Loops = Loop && BaseTime < Loop->End;
  if (Loops)
    Engine.setLoop(Loop->Start, Loop->End);
  if (!Engine.deviceExists()) {
    const std::string Why = Engine.failureText();
    Err << CliProgram << ": " << (Why.empty() ? "no audio output device" : Why) << "\n";
    return ExitFailure;
  }

  TTimeDisplay Display(Out, Terminal);
  // The engine renders at the rate its copies are set to.
  RenderChains Copies =
      RenderChains::make(Doc.filters(), Doc.ampFilter(), NoiseStartState, Doc.source());
  if (Rate != WaveOut::SampleRate)
    setChainsSampleRate(Copies, static_cast<float>(Rate));
  Engine.startWith(BaseTime, std::move(Copies), SoundFrames);
  bool RateChecked = false;
  double Shown = BaseTime;
  Display.Show(Shown);
  while (!Signals.WaitForStop(PollMilliseconds)) {
    if (Engine.endedEarly()) {
      Engine.stop();
      if (Terminal)
        Out << '\n' << std::flush;
      Err << CliProgram << ": the audio output device could not be opened" << WhyText(Engine)
          << "\n";
      return ExitFailure;
    }
    if (const std::string Why = WhyText(Engine); !Why.empty() && Engine.ready()) {
      Engine.stop();
      if (Terminal)
        Out << '\n' << std::flush;
      Err << CliProgram << ": the audio output stopped" << Why << "\n";
      return ExitFailure;
    }
    const std::optional<double> Now = Engine.playingTime();
    if (!Now)
      continue;
    if (!RateChecked) {
      RateChecked = true;
      if (const double Opened = Engine.deviceRate(); Opened != Rate) {
        Engine.stop();
        if (Terminal)
          Out << '\n' << std::flush;
        Err << CliProgram << ": the audio output plays " << Opened << " Hz, not the " << Rate
            << " Hz asked for with --rate\n";
        return ExitFailure;
      }
    }
    if (SoundFrames == PlayState::NoEnd) {
      Shown = *Now;
    } else {
      // A loop keeps the time inside it; without one it ends at EndTime.
      Shown = Loops ? *Now : std::min(*Now, EndTime);
      // The position counts frames heard; past the end the device plays the
      // silence the engine renders there, and the reset drops only silence.
      const double Tail = Engine.outputLatency() + ExtraTailSeconds;
      if (Engine.playedSeconds() >= static_cast<double>(SoundFrames) / Rate + Tail)
        break;
    }
    Display.Show(Shown);
  }
  Engine.stop();
  Display.Finish(Shown);
  return ExitSuccess;
}

} // namespace

int RunPlay(const std::vector<std::string>& Args, std::unique_ptr<WaveOut> Device,
            std::ostream& Out, std::ostream& Err, bool Terminal) {
  return ReportErrors("play", Err, [&] {
    const TPlayArgs Options = ParsePlayArgs(Args);
    if (Options.Help) {
      Out << HelpText;
      return ExitSuccess;
    }
    // Before the audio library starts any thread of its own. A stop while
    // the program is busy for long (a huge document) ends it as a stop
    // during playback does: quietly, with success.
    const TStopSignals Signals(Terminal ? "\n" : "", ExitSuccess);
    Document Doc;
    OpenPlayable(Doc, Options.Path);
    if (Signals.StopRequested())
      return ExitSuccess;
    const double BaseTime = snapTime(Options.Start);
    const int Rate = Options.Rate.value_or(WaveOut::SampleRate);
    const std::int64_t SoundFrames = SoundFramesOf(Doc, Options, BaseTime, Rate);
    Device->selectDevice(Options.Device);
    // A device that refuses 44100 Hz may still play the rate asked for as
    // its own default.
    if (Options.Rate)
      Device->allowDeviceRate(true);
    return Play(Doc, BaseTime, SoundFrames, Rate, Options.Loop, std::move(Device), Signals, Out,
                Err, Terminal);
  });
}

int RunPlay(const std::vector<std::string>& Args) {
  return RunPlay(Args, std::make_unique<PortAudioOut>(), std::cout, std::cerr,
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

int RunDevices(const std::vector<std::string>& Args, WaveOut& Device, std::ostream& Out,
               std::ostream& Err) {
  return ReportErrors("devices", Err, [&] {
    const TParsedArgs Parsed = ParseArgs(Args, {});
    if (Parsed.Help) {
      Out << DevicesHelpText;
      return ExitSuccess;
    }
    ExpectPositional(Parsed, 0, "");
    const std::vector<WaveDevice> Devices = Device.devices();
    if (Devices.empty())
      Out << "no audio output device\n";
    for (const WaveDevice& D : Devices)
      Out << D.hostApi << ": " << D.name << " (" << D.defaultRate << " Hz)"
          << (D.isDefault ? " default" : "") << '\n';
    return ExitSuccess;
  });
}

int RunDevices(const std::vector<std::string>& Args) {
  PortAudioOut Device;
  return RunDevices(Args, Device, std::cout, std::cerr);
}

} // namespace quellora
