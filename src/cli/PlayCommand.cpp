#include "cli/PlayCommand.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "cli/dpCliArgs.h"
#include "cli/dpStopSignals.h"
#include "curve/dpSnap.h"
#include "curve/dpTimeText.h"
#include "doc/dpDocument.h"
#include "doc/dpRenderFile.h"
#include "synth/audio/dpPortAudioOut.h"
#include "synth/dpPlayback.h"

namespace {

constexpr const char* HelpText =
    "Usage: quellora-cli play DOCUMENT [--start SECONDS] [--duration SECONDS]\n"
    "\n"
    "Plays DOCUMENT (.crv) through the default audio output, exactly as the\n"
    "window's Play does, and shows the time now playing.\n"
    "\n"
    "  --start SECONDS     document time to start at, snapped to the nearest\n"
    "                      0.05 s (default 0)\n"
    "  --duration SECONDS  how long to play (default: up to the latest curve\n"
    "                      node; a document without nodes plays until Ctrl+C)\n"
    "  -h, --help          show this text\n"
    "\n"
    "Ctrl+C stops playback cleanly. Exit status: 0 played, 1 failure, 2 usage error.\n";

// How often the time is read, as the window's timer does.
constexpr int PollMilliseconds = 30;
// Silence played after the end beyond the device's own latency, so that the
// last frames have left the sound server before the device is reset.
constexpr double ExtraTailSeconds = 0.15;

struct TPlayArgs {
  bool Help = false;
  std::string Path;
  double Start = 0.0;
  std::optional<double> Duration;
};

TPlayArgs ParsePlayArgs(const TCliArgs& Args) {
  static constexpr TOptionSpec Specs[] = {{"--start", nullptr, "start"},
                                          {"--duration", nullptr, "duration"}};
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
      FOut << '\r' << FormatTime(Seconds) << "\x1b[K" << std::flush;
      return;
    }
    const double Whole = std::trunc(Seconds);
    if (!FLastWhole) {
      WriteLine(FormatTime(Seconds));
      FLastWhole = Whole;
    } else if (Whole > *FLastWhole) {
      WriteLine(FormatTime(Whole));
      FLastWhole = Whole;
    }
  }
  void Finish(double Seconds) {
    if (FTerminal) {
      Show(Seconds);
      FOut << '\n' << std::flush;
    } else {
      WriteLine(FormatTime(Seconds));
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

void OpenPlayable(TdDocument& Doc, const std::string& Path) {
  try {
    Doc.Open(Path);
  } catch (const std::exception& Error) {
    throw TFileError(Path, Error.what());
  }
  if (Doc.FilterCount() == 0)
    throw TFileError(Path, "the document has no filters, so it plays nothing");
}

// Frames of sound from BaseTime: the duration asked for, else up to the
// document's latest node; NoEnd for a document without nodes.
std::int64_t SoundFramesOf(const TdDocument& Doc, const TPlayArgs& Options, double BaseTime) {
  if (Options.Duration)
    return RenderFrameCount(*Options.Duration);
  const std::optional<TdTimeSpan> Span = DocumentTimeSpan(Doc);
  if (!Span)
    return TPlayState::NoEnd;
  const std::int64_t Frames = std::llrint((Span->Last - BaseTime) * TWaveOut::SampleRate);
  if (Frames <= 0)
    throw TFileError(Options.Path, "the document ends at " + FormatTime(Span->Last) +
                                       ", so nothing plays from " + FormatTime(BaseTime) +
                                       " on; give --duration");
  return Frames;
}

// Plays until SoundFrames have been heard (NoEnd: until a stop signal) or a
// stop signal arrives.
int Play(TdDocument& Doc, double BaseTime, std::int64_t SoundFrames,
         std::unique_ptr<TWaveOut> Device, const TStopSignals& Signals, std::ostream& Out,
         std::ostream& Err, bool Terminal) {
  const double EndTime = BaseTime + static_cast<double>(SoundFrames) / TWaveOut::SampleRate;
  TPlayEngine Engine(std::move(Device));
  if (!Engine.DeviceExists()) {
    Err << CliProgram << ": no audio output device\n";
    return ExitFailure;
  }

  TTimeDisplay Display(Out, Terminal);
  NoiseState = NoiseStartState;
  Engine.Start(BaseTime, Doc.Filters(), Doc.AmpFilter(), SoundFrames);
  double Shown = BaseTime;
  Display.Show(Shown);
  while (!Signals.WaitForStop(PollMilliseconds)) {
    if (Engine.EndedEarly()) {
      Engine.Stop();
      if (Terminal)
        Out << '\n' << std::flush;
      Err << CliProgram << ": the audio output device could not be opened\n";
      return ExitFailure;
    }
    const std::optional<double> Now = Engine.PlayingTime();
    if (!Now)
      continue;
    if (SoundFrames == TPlayState::NoEnd) {
      Shown = *Now;
    } else {
      Shown = std::min(*Now, EndTime);
      // The position counts frames heard; past the end the device plays the
      // silence the engine renders there, and the reset drops only silence.
      if (*Now >= EndTime + Engine.OutputLatency() + ExtraTailSeconds)
        break;
    }
    Display.Show(Shown);
  }
  Engine.Stop();
  Display.Finish(Shown);
  return ExitSuccess;
}

} // namespace

int RunPlay(const std::vector<std::string>& Args, std::unique_ptr<TWaveOut> Device,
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
    TdDocument Doc;
    OpenPlayable(Doc, Options.Path);
    if (Signals.StopRequested())
      return ExitSuccess;
    const double BaseTime = SnapTime(Options.Start);
    const std::int64_t SoundFrames = SoundFramesOf(Doc, Options, BaseTime);
    return Play(Doc, BaseTime, SoundFrames, std::move(Device), Signals, Out, Err, Terminal);
  });
}

int RunPlay(const std::vector<std::string>& Args) {
  return RunPlay(Args, std::make_unique<TPortAudioOut>(), std::cout, std::cerr,
                 isatty(STDOUT_FILENO) == 1);
}
