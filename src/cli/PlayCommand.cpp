#include "cli/PlayCommand.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "curve/dpCurveText.h"
#include "curve/dpSnap.h"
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

struct TUsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct TPlayArgs {
  bool Help = false;
  std::string Path;
  double Start = 0.0;
  std::optional<double> Duration;
};

double ParseSeconds(const std::string& Name, const std::string& Text) {
  try {
    return TextToFloat(Text);
  } catch (const std::runtime_error&) {
    throw TUsageError(Name + " needs a number of seconds, not \"" + Text + "\"");
  }
}

TPlayArgs ParseArgs(const std::vector<std::string>& Args) {
  TPlayArgs Result;
  bool OnlyPositional = false;
  for (std::size_t I = 0; I < Args.size(); ++I) {
    const std::string& Arg = Args[I];
    if (OnlyPositional || Arg.empty() || Arg[0] != '-' || Arg == "-") {
      if (!Result.Path.empty())
        throw TUsageError("unexpected argument \"" + Arg + "\"");
      Result.Path = Arg;
      continue;
    }
    if (Arg == "--") {
      OnlyPositional = true;
      continue;
    }
    if (Arg == "-h" || Arg == "--help") {
      Result.Help = true;
      return Result;
    }
    const std::size_t Equals = Arg.find('=');
    const std::string Name = Arg.substr(0, Equals);
    if (Name != "--start" && Name != "--duration")
      throw TUsageError("unknown option " + Name);
    std::string Value;
    if (Equals != std::string::npos) {
      Value = Arg.substr(Equals + 1);
    } else {
      if (I + 1 >= Args.size())
        throw TUsageError("option " + Name + " needs a value");
      Value = Args[++I];
    }
    const double Seconds = ParseSeconds(Name, Value);
    if (Name == "--start") {
      if (!std::isfinite(Seconds))
        throw TUsageError("--start needs a finite number of seconds");
      Result.Start = Seconds;
    } else {
      try {
        RenderFrameCount(Seconds);
      } catch (const std::invalid_argument& Error) {
        throw TUsageError(Error.what());
      }
      Result.Duration = Seconds;
    }
  }
  if (Result.Path.empty())
    throw TUsageError("missing DOCUMENT");
  return Result;
}

// Ctrl+C and SIGTERM are blocked on this thread while playing (the audio
// threads inherit the mask) and collected by WaitForStopSignal, so no
// handler and no global flag are needed. The old mask comes back at the end,
// after any signal still pending has been taken.
class TStopSignals {
public:
  TStopSignals() {
    sigemptyset(&FSet);
    sigaddset(&FSet, SIGINT);
    sigaddset(&FSet, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &FSet, &FOld);
  }
  ~TStopSignals() {
    const timespec Now{0, 0};
    while (sigtimedwait(&FSet, nullptr, &Now) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
  }
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // True when a stop signal arrived within Milliseconds.
  bool WaitForStopSignal(int Milliseconds) const {
    const timespec Timeout{Milliseconds / 1000, (Milliseconds % 1000) * 1000000L};
    return sigtimedwait(&FSet, nullptr, &Timeout) > 0;
  }

private:
  sigset_t FSet;
  sigset_t FOld;
};

// Writes the time now playing: in place on a terminal; otherwise a line for
// the start, one for every whole second reached and one for the end.
class TTimeDisplay {
public:
  TTimeDisplay(std::ostream& Out, bool Terminal) : FOut(Out), FTerminal(Terminal) {}

  void Show(double Seconds) {
    if (FTerminal) {
      FOut << '\r' << PlayTimeText(Seconds) << "\x1b[K" << std::flush;
      return;
    }
    const double Whole = std::trunc(Seconds);
    if (!FLastWhole) {
      WriteLine(PlayTimeText(Seconds));
      FLastWhole = Whole;
    } else if (Whole > *FLastWhole) {
      WriteLine(PlayTimeText(Whole));
      FLastWhole = Whole;
    }
  }
  void Finish(double Seconds) {
    if (FTerminal) {
      Show(Seconds);
      FOut << '\n' << std::flush;
    } else {
      WriteLine(PlayTimeText(Seconds));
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

std::string PlayTimeText(double Seconds) {
  double X = std::nearbyint(Seconds / 0.1) * 0.1;
  const bool Negative = X < 0.0;
  if (Negative)
    X = -X;
  std::string Text;
  struct TUnit {
    double Length;
    const char* Suffix;
  };
  for (const TUnit Unit : {TUnit{86400, "d"}, TUnit{3600, "h"}, TUnit{60, "m"}}) {
    const double Q = std::trunc(X / Unit.Length);
    if (Q != 0.0) {
      Text += std::to_string(static_cast<long long>(Q)) + Unit.Suffix;
      if (X - Q * Unit.Length >= 0.0)
        X -= Q * Unit.Length;
    }
  }
  if (X != 0.0) {
    char Number[32];
    const long long Tenths = std::llround(X * 10.0);
    if (Tenths % 10 == 0)
      std::snprintf(Number, sizeof Number, "%lld", Tenths / 10);
    else
      std::snprintf(Number, sizeof Number, "%lld.%lld", Tenths / 10, Tenths % 10);
    if (Tenths != 0)
      Text += std::string(Number) + "s";
  }
  if (Text.empty())
    return "0";
  return Negative ? "-" + Text : Text;
}

int RunPlay(const std::vector<std::string>& Args, std::unique_ptr<TWaveOut> Device,
            std::ostream& Out, std::ostream& Err, bool Terminal) {
  TPlayArgs Options;
  try {
    Options = ParseArgs(Args);
  } catch (const TUsageError& Error) {
    Err << "quellora-cli: play: " << Error.what() << " (see quellora-cli play --help)\n";
    return 2;
  }
  if (Options.Help) {
    Out << HelpText;
    return 0;
  }

  TdDocument Doc;
  try {
    Doc.Open(Options.Path);
  } catch (const std::exception& Error) {
    Err << "quellora-cli: " << Options.Path << ": " << Error.what() << '\n';
    return 1;
  }
  if (Doc.FilterCount() == 0) {
    Err << "quellora-cli: " << Options.Path
        << ": the document has no filters, so it plays nothing\n";
    return 1;
  }

  const double BaseTime = SnapTime(Options.Start);
  const double Rate = TWaveOut::SampleRate;
  std::int64_t SoundFrames = TPlayState::NoEnd;
  if (Options.Duration) {
    SoundFrames = RenderFrameCount(*Options.Duration);
  } else if (const auto Span = DocumentTimeSpan(Doc)) {
    const double End = Span->Last;
    SoundFrames = std::llrint((End - BaseTime) * Rate);
    if (SoundFrames <= 0) {
      Err << "quellora-cli: " << Options.Path << ": the document ends at " << PlayTimeText(End)
          << ", so nothing plays from " << PlayTimeText(BaseTime) << " on; give --duration\n";
      return 1;
    }
  }
  const double EndTime = BaseTime + static_cast<double>(SoundFrames) / Rate;

  TPlayEngine Engine(std::move(Device));
  if (!Engine.DeviceExists()) {
    Err << "quellora-cli: no audio output device\n";
    return 1;
  }

  const TStopSignals Signals;
  TTimeDisplay Display(Out, Terminal);
  NoiseState = NoiseStartState;
  Engine.Start(BaseTime, Doc.Filters(), Doc.AmpFilter(), SoundFrames);
  double Shown = BaseTime;
  Display.Show(Shown);
  while (!Signals.WaitForStopSignal(PollMilliseconds)) {
    if (Engine.EndedEarly()) {
      Engine.Stop();
      if (Terminal)
        Out << '\n' << std::flush;
      Err << "quellora-cli: the audio output device could not be opened\n";
      return 1;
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
  return 0;
}

int RunPlay(const std::vector<std::string>& Args) {
  return RunPlay(Args, std::make_unique<TPortAudioOut>(), std::cout, std::cerr,
                 isatty(STDOUT_FILENO) == 1);
}
