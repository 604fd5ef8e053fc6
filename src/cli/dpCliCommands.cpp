#include "cli/dpCliCommands.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <unistd.h>

#include "cli/dpCliProgress.h"
#include "curve/dpCurve.h"
#include "curve/dpCurveText.h"
#include "doc/dpDocument.h"
#include "doc/dpDocumentFile.h"
#include "doc/dpRenderFile.h"

namespace {

constexpr const char* Program = "quellora-cli";
constexpr const char* Version = "0.1";

constexpr const char* RenderHelp =
    "Usage: quellora-cli render DOCUMENT -o OUT [--start SECONDS] [--duration SECONDS]\n"
    "\n"
    "Renders what Play sends to the sound card for a playback started at --start\n"
    "(default 0, rounded to the nearest 0.05 s) into OUT: 16-bit stereo at 44100 Hz,\n"
    "as PCM for OUT ending in .wav, as FLAC for .flac. The default duration is the\n"
    "time of the document's latest node. OUT is replaced only by a complete file.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT       the audio file to write (.wav or .flac)\n"
    "  --start SECONDS        document time at which the playback starts\n"
    "  --duration SECONDS     length of the rendered sound\n"
    "  -h, --help             show this help\n";

constexpr const char* ConvertHelp =
    "Usage: quellora-cli convert INPUT OUTPUT.crv\n"
    "\n"
    "Reads a document in either file form (XML or the older text form) and writes\n"
    "it in the XML form, exactly as Save does. OUTPUT is replaced only by a complete\n"
    "file.\n"
    "\n"
    "Options:\n"
    "  -h, --help             show this help\n";

constexpr const char* InfoHelp =
    "Usage: quellora-cli info DOCUMENT\n"
    "\n"
    "Prints a summary of a document: its file form, its filters in order with type,\n"
    "name, colour and the node counts of their three curves, the amplitude curve's\n"
    "node count and the time span of all nodes.\n"
    "\n"
    "Options:\n"
    "  -h, --help             show this help\n";

// A command line that does not fit the command: exit code 2.
class TUsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A failure concerning one file: "quellora-cli: FILE: message", exit code 1
// (or 2 when Usage is set: the file is fine but the request is incomplete).
class TFileError : public std::runtime_error {
public:
  TFileError(std::string File, const std::string& Message, bool Usage = false)
      : std::runtime_error(Message), FileName(std::move(File)), IsUsage(Usage) {}
  std::string FileName;
  bool IsUsage;
};

struct TOptionSpec {
  const char* Long;  // "--start"
  const char* Short; // "-o" or nullptr
  const char* Key;   // where the value is kept
};

struct TParsedArgs {
  std::vector<std::string> Positional;
  std::vector<std::pair<std::string, std::string>> Values;
  bool Help = false;

  std::optional<std::string> Value(const std::string& Key) const {
    for (auto It = Values.rbegin(); It != Values.rend(); ++It)
      if (It->first == Key)
        return It->second;
    return std::nullopt;
  }
};

TParsedArgs ParseArgs(const TCliArgs& Args, std::span<const TOptionSpec> Specs) {
  TParsedArgs Parsed;
  bool OnlyPositional = false;
  for (std::size_t I = 0; I < Args.size(); ++I) {
    const std::string& Arg = Args[I];
    if (OnlyPositional || Arg.empty() || Arg[0] != '-' || Arg == "-") {
      Parsed.Positional.push_back(Arg);
      continue;
    }
    if (Arg == "--") {
      OnlyPositional = true;
      continue;
    }
    if (Arg == "-h" || Arg == "--help") {
      Parsed.Help = true;
      continue;
    }
    const std::size_t Equals = Arg.find('=');
    const std::string Name = Arg.substr(0, Equals);
    const auto Spec = std::find_if(Specs.begin(), Specs.end(), [&](const TOptionSpec& S) {
      return Name == S.Long || (S.Short && Name == S.Short);
    });
    if (Spec == Specs.end())
      throw TUsageError("unknown option " + Name);
    if (Equals != std::string::npos) {
      Parsed.Values.emplace_back(Spec->Key, Arg.substr(Equals + 1));
    } else {
      if (I + 1 >= Args.size())
        throw TUsageError("option " + Name + " needs a value");
      Parsed.Values.emplace_back(Spec->Key, Args[++I]);
    }
  }
  return Parsed;
}

double SecondsOption(const TParsedArgs& Parsed, const std::string& Key, double Default) {
  const std::optional<std::string> Text = Parsed.Value(Key);
  if (!Text)
    return Default;
  try {
    return TextToFloat(*Text);
  } catch (const std::runtime_error&) {
    throw TUsageError("--" + Key + " needs a number of seconds, not \"" + *Text + "\"");
  }
}

void ExpectPositional(const TParsedArgs& Parsed, std::size_t Count, const char* What) {
  if (Parsed.Positional.size() < Count)
    throw TUsageError(std::string("missing ") + What);
  if (Parsed.Positional.size() > Count)
    throw TUsageError("unexpected argument \"" + Parsed.Positional[Count] + "\"");
}

bool HasCrvExtension(const std::string& Path) {
  if (Path.size() < 4)
    return false;
  std::string Ext = Path.substr(Path.size() - 4);
  std::transform(Ext.begin(), Ext.end(), Ext.begin(),
                 [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  return Ext == ".crv";
}

TdFileForm OpenDocument(TdDocument& Doc, const std::string& Path) {
  try {
    return Doc.Open(Path);
  } catch (const std::exception& E) {
    throw TFileError(Path, E.what());
  }
}

const char* TypeName(TdFilterType Type) {
  static constexpr const char* Names[] = {"None", "LowPass",  "HighPass",  "BandPass", "Notch",
                                          "Peak", "LowShelf", "HighShelf", "Amplitude"};
  const int Index = static_cast<int>(Type);
  return Index >= 0 && Index <= 8 ? Names[Index] : "?";
}

std::string Quoted(const std::string& Text) {
  return "\"" + Text + "\"";
}

// Runs a command body and turns its errors into one line on Err and an exit
// code.
template <class Body> int Guarded(const char* Command, std::ostream& Err, Body Fn) {
  try {
    return Fn();
  } catch (const TUsageError& E) {
    Err << Program << ": " << Command << ": " << E.what() << " (see " << Program << ' ' << Command
        << " --help)\n";
    return ExitUsage;
  } catch (const TFileError& E) {
    Err << Program << ": " << E.FileName << ": " << E.what() << '\n';
    return E.IsUsage ? ExitUsage : ExitFailure;
  } catch (const std::exception& E) {
    Err << Program << ": " << Command << ": " << E.what() << '\n';
    return ExitFailure;
  }
}

int Render(const TCliArgs& Args, std::ostream& Out, std::ostream& Err, bool ShowProgress) {
  return Guarded("render", Err, [&] {
    static constexpr TOptionSpec Specs[] = {{"--output", "-o", "output"},
                                            {"--start", nullptr, "start"},
                                            {"--duration", nullptr, "duration"}};
    const TParsedArgs Parsed = ParseArgs(Args, Specs);
    if (Parsed.Help) {
      Out << RenderHelp;
      return ExitSuccess;
    }
    ExpectPositional(Parsed, 1, "DOCUMENT");
    const std::string& Input = Parsed.Positional[0];
    const std::optional<std::string> Output = Parsed.Value("output");
    if (!Output)
      throw TUsageError("missing the output file (-o OUT)");
    if (!AudioFileTypeOf(*Output))
      throw TUsageError("the output file " + Quoted(*Output) + " must end in .wav or .flac");
    const double Start = SecondsOption(Parsed, "start", 0.0);
    std::optional<double> Duration;
    if (Parsed.Value("duration")) {
      Duration = SecondsOption(Parsed, "duration", 0.0);
      try {
        RenderFrameCount(*Duration);
      } catch (const std::invalid_argument& E) {
        throw TUsageError(E.what());
      }
    }

    TdDocument Doc;
    OpenDocument(Doc, Input);
    if (Doc.FilterCount() == 0)
      throw TFileError(Input, "the document has no filters, so it plays nothing");
    if (!Duration) {
      const std::optional<TdTimeSpan> Span = DocumentTimeSpan(Doc);
      if (!Span || Span->Last <= 0.0)
        throw TFileError(
            Input, "the document has no node after 0 s; give the length with --duration", true);
      Duration = Span->Last;
    }

    TdProgressBar Bar(Err, ShowProgress);
    TdRenderControl Control;
    Control.OnProgress = [&Bar](std::int64_t Done, std::int64_t Total) { Bar.Update(Done, Total); };
    try {
      RenderToFile(Doc, *Output, Start, *Duration, Control);
    } catch (const std::invalid_argument& E) {
      Bar.Finish();
      throw TUsageError(E.what());
    } catch (const std::exception& E) {
      Bar.Finish();
      throw TFileError(*Output, E.what());
    }
    Bar.Finish();
    return ExitSuccess;
  });
}

} // namespace

int RunRender(const TCliArgs& Args, std::ostream& Out, std::ostream& Err) {
  return Render(Args, Out, Err, false);
}

int RunConvert(const TCliArgs& Args, std::ostream& Out, std::ostream& Err) {
  return Guarded("convert", Err, [&] {
    const TParsedArgs Parsed = ParseArgs(Args, {});
    if (Parsed.Help) {
      Out << ConvertHelp;
      return ExitSuccess;
    }
    ExpectPositional(Parsed, 2, Parsed.Positional.empty() ? "INPUT and OUTPUT.crv" : "OUTPUT.crv");
    const std::string& Input = Parsed.Positional[0];
    const std::string& Output = Parsed.Positional[1];
    if (!HasCrvExtension(Output))
      throw TUsageError("the output file " + Quoted(Output) + " must end in .crv");
    TdDocument Doc;
    OpenDocument(Doc, Input);
    try {
      Doc.Save(Output);
    } catch (const std::exception& E) {
      throw TFileError(Output, E.what());
    }
    return ExitSuccess;
  });
}

int RunInfo(const TCliArgs& Args, std::ostream& Out, std::ostream& Err) {
  return Guarded("info", Err, [&] {
    const TParsedArgs Parsed = ParseArgs(Args, {});
    if (Parsed.Help) {
      Out << InfoHelp;
      return ExitSuccess;
    }
    ExpectPositional(Parsed, 1, "DOCUMENT");
    const std::string& Input = Parsed.Positional[0];
    TdDocument Doc;
    const TdFileForm Form = OpenDocument(Doc, Input);

    std::string Text = "File: " + Input + "\n";
    Text += std::string("Form: ") +
            (Form == TdFileForm::ff_Xml ? "XML (version 0.1)" : "older text form") + "\n";
    Text += "Amplitude curve: " + Quoted(Doc.AmpCurve().Name) + ", " +
            std::to_string(Doc.AmpCurve().Count()) + " nodes\n";
    Text += "Filters: " + std::to_string(Doc.FilterCount()) + "\n";
    for (int I = 0; I < Doc.FilterCount(); ++I) {
      const TdFilter& Filter = Doc.Filter(I);
      Text += "  " + std::to_string(I + 1) + ". " + TypeName(Filter.Type()) + " " +
              Quoted(Filter.Name()) + ", colour " + ColorText(Filter.Color()) + ", nodes: freq " +
              std::to_string(Filter.Curve(0).Count()) + ", Q " +
              std::to_string(Filter.Curve(1).Count()) + ", gain " +
              std::to_string(Filter.Curve(2).Count()) + "\n";
    }
    const std::optional<TdTimeSpan> Span = DocumentTimeSpan(Doc);
    if (Span)
      Text += "Time span: " + FloatText(Span->First) + " s to " + FloatText(Span->Last) + " s\n";
    else
      Text += "Time span: no nodes\n";
    Out << Text;
    return ExitSuccess;
  });
}

int RunRender(const TCliArgs& Args) {
  return Render(Args, std::cout, std::cerr, isatty(STDERR_FILENO));
}
int RunConvert(const TCliArgs& Args) {
  return RunConvert(Args, std::cout, std::cerr);
}
int RunInfo(const TCliArgs& Args) {
  return RunInfo(Args, std::cout, std::cerr);
}

int DispatchCommand(const TCliArgs& Args, std::span<const TCliCommand> Commands, std::ostream& Out,
                    std::ostream& Err) {
  const auto Usage = [&](std::ostream& To) {
    To << "Usage: " << Program << " COMMAND [ARGUMENTS]\n\nCommands:\n";
    for (const TCliCommand& Command : Commands) {
      std::string Name = Command.Name;
      Name.resize(std::max<std::size_t>(Name.size() + 2, 10), ' ');
      To << "  " << Name << Command.Summary << '\n';
    }
    To << "\nRun '" << Program << " COMMAND --help' for a command's options.\n";
  };
  if (Args.empty()) {
    Err << Program << ": missing command (see " << Program << " --help)\n";
    return ExitUsage;
  }
  const std::string& Name = Args[0];
  if (Name == "-h" || Name == "--help" || Name == "help") {
    Usage(Out);
    return ExitSuccess;
  }
  if (Name == "--version") {
    Out << Program << ' ' << Version << '\n';
    return ExitSuccess;
  }
  for (const TCliCommand& Command : Commands)
    if (Name == Command.Name)
      return Command.Run(TCliArgs(Args.begin() + 1, Args.end()));
  Err << Program << ": unknown command \"" << Name << "\" (see " << Program << " --help)\n";
  return ExitUsage;
}
