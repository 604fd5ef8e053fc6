#include "cli/dpCliCommands.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <unistd.h>

#include "cli/dpCliArgs.h"
#include "cli/dpCliProgress.h"
#include "cli/dpStopSignals.h"
#include "curve/dpCurve.h"
#include "curve/dpCurveText.h"
#include "doc/dpAtomicFile.h"
#include "doc/dpDocument.h"
#include "doc/dpDocumentFile.h"
#include "doc/dpRenderFile.h"
#include "doc/dpWavStream.h"

namespace {

constexpr const char* Version = "0.1";

constexpr const char* RenderHelp =
    "Usage: quellora-cli render DOCUMENT -o OUT [--start SECONDS] [--duration SECONDS] [-q]\n"
    "\n"
    "Renders what Play sends to the sound card for a playback started at --start\n"
    "(default 0, rounded to the nearest 0.05 s) into OUT: 16-bit stereo at 44100 Hz,\n"
    "as PCM for OUT ending in .wav, as FLAC for .flac. The default duration is the\n"
    "time of the document's latest node. OUT is replaced only by a complete file.\n"
    "OUT \"-\" writes a WAV stream to standard output (quellora-cli render wind.crv\n"
    "-o - | aplay); DOCUMENT \"-\" reads the document from standard input.\n"
    "A long render shows a progress bar on standard error when that is a terminal.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT       the audio file to write (.wav or .flac), or - for\n"
    "                         a WAV stream on standard output\n"
    "  --start SECONDS        document time at which the playback starts\n"
    "  --duration SECONDS     length of the rendered sound\n"
    "  -q, --quiet            show no progress bar\n"
    "  -h, --help             show this help\n";

constexpr const char* ConvertHelp =
    "Usage: quellora-cli convert INPUT OUTPUT.crv\n"
    "\n"
    "Reads a document in either file form (XML or the older text form) and writes\n"
    "it in the XML form, exactly as Save does. OUTPUT is replaced only by a complete\n"
    "file. INPUT \"-\" reads the document from standard input.\n"
    "\n"
    "Options:\n"
    "  -h, --help             show this help\n";

constexpr const char* InfoHelp =
    "Usage: quellora-cli info DOCUMENT\n"
    "\n"
    "Prints a summary of a document: its file form, its filters in order with type,\n"
    "name, colour and the node counts of their three curves, the amplitude curve's\n"
    "node count and the time span of all nodes. DOCUMENT \"-\" reads the document\n"
    "from standard input.\n"
    "\n"
    "Options:\n"
    "  -h, --help             show this help\n";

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

TdFileForm OpenDocument(TdDocument& Doc, const std::string& Path) {
  try {
    if (Path == StandardStream)
      return LoadDocumentText(Doc, ReadWholeDescriptor(STDIN_FILENO));
    return Doc.Open(Path);
  } catch (const std::exception& E) {
    throw TFileError(Path == StandardStream ? "standard input" : Path, E.what());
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

// A name from the document, whole, but unable to break its line or steer
// the terminal.
std::string QuotedName(const std::string& Name) {
  return QuotedForMessage(Name, std::string::npos);
}

// A stream already sent in part cannot be taken back, unlike a file.
const char* InterruptedText(bool Streamed) {
  return Streamed ? "interrupted; the sound ends early" : "interrupted; the file was not written";
}

std::string InterruptedLine(const std::string& Output, bool Streamed = false) {
  return std::string(CliProgram) + ": " + Output + ": " + InterruptedText(Streamed) + "\n";
}

// After a stop signal the command ends here, by itself, with the same words
// the program would end with at once.
void ThrowIfStopped(TStopSignals& Signals, const std::string& Output, bool Streamed = false) {
  if (!Signals.StopRequested())
    return;
  Signals.EndOnOwn();
  throw TFileError(Output, InterruptedText(Streamed));
}

// Which of the standard streams are terminals: the progress bar is drawn
// only on a terminal, and no sound is written to one.
struct TTerminals {
  bool Out = false;
  bool Err = false;
};

int Render(const TCliArgs& Args, std::ostream& Out, std::ostream& Err, TTerminals Terminals) {
  return ReportErrors("render", Err, [&] {
    static constexpr TOptionSpec Specs[] = {{"--output", "-o", "output"},
                                            {"--start", nullptr, "start"},
                                            {"--duration", nullptr, "duration"},
                                            {"--quiet", "-q", "quiet", true}};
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
    const bool ToStandardOutput = *Output == StandardStream;
    if (!ToStandardOutput && !AudioFileTypeOf(*Output))
      throw TUsageError("the output file " + Quoted(*Output) + " must end in .wav or .flac");
    if (ToStandardOutput && Terminals.Out)
      throw TUsageError("standard output is a terminal; send the sound to a file or a pipe");
    const std::string OutputName = ToStandardOutput ? "standard output" : *Output;
    const double Start = SecondsOption(Parsed, "start", 0.0);
    std::optional<double> Duration = DurationOption(Parsed);

    // A stop signal ends the render between buffers, so the temporary file
    // is removed and OUT stays as it was; one that comes while the program
    // is busy for long (reading a huge document, one slow buffer) ends it
    // at once, to the same effect.
    // Ending at once, the line replaces a progress bar that may be drawn.
    const std::string ClearLine = Terminals.Err ? "\r\x1b[K" : "";
    TStopSignals Signals(ClearLine + InterruptedLine(OutputName, ToStandardOutput), ExitFailure);
    if (!ToStandardOutput)
      Signals.SetOutputFile(*Output);
    TdDocument Doc;
    OpenDocument(Doc, Input);
    ThrowIfStopped(Signals, OutputName, ToStandardOutput);
    if (Doc.FilterCount() == 0)
      throw TFileError(Input, "the document has no filters, so it plays nothing");
    if (!Duration) {
      const std::optional<TdTimeSpan> Span = DocumentTimeSpan(Doc);
      if (!Span || Span->Last <= 0.0)
        throw TFileError(
            Input, "the document has no node after 0 s; give the length with --duration", true);
      Duration = Span->Last;
    }

    TdProgressBar Bar(Err, Terminals.Err && !Parsed.Has("quiet"));
    TdRenderControl Control;
    Control.Cancel = &Signals.StopFlag();
    Control.OnProgress = [&](std::int64_t Done, std::int64_t Total) {
      // The sound is complete: finishing and committing the file must not
      // be cut short.
      if (Done >= Total)
        Signals.EndOnOwn();
      Bar.Update(Done, Total);
    };
    bool Completed = false;
    try {
      Completed = ToStandardOutput ? RenderWavStream(Doc, Out, Start, *Duration, Control)
                                   : RenderToFile(Doc, *Output, Start, *Duration, Control);
    } catch (const std::invalid_argument& E) {
      Bar.Finish();
      throw TUsageError(E.what());
    } catch (const std::exception& E) {
      Bar.Finish();
      throw TFileError(OutputName, E.what());
    }
    Bar.Finish();
    if (!Completed) {
      Signals.EndOnOwn();
      throw TFileError(OutputName, InterruptedText(ToStandardOutput));
    }
    return ExitSuccess;
  });
}

} // namespace

int RunRender(const TCliArgs& Args, std::ostream& Out, std::ostream& Err) {
  return Render(Args, Out, Err, TTerminals{});
}

int RunConvert(const TCliArgs& Args, std::ostream& Out, std::ostream& Err) {
  return ReportErrors("convert", Err, [&] {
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
    TStopSignals Signals(InterruptedLine(Output), ExitFailure);
    Signals.SetOutputFile(Output);
    TdDocument Doc;
    OpenDocument(Doc, Input);
    ThrowIfStopped(Signals, Output);
    try {
      const std::string Text = DocumentXMLText(Doc);
      TdAtomicFile File(Output);
      File.Write(Text);
      ThrowIfStopped(Signals, Output);
      Signals.EndOnOwn();
      File.Commit();
    } catch (const TFileError&) {
      throw;
    } catch (const std::exception& E) {
      throw TFileError(Output, E.what());
    }
    return ExitSuccess;
  });
}

int RunInfo(const TCliArgs& Args, std::ostream& Out, std::ostream& Err) {
  return ReportErrors("info", Err, [&] {
    const TParsedArgs Parsed = ParseArgs(Args, {});
    if (Parsed.Help) {
      Out << InfoHelp;
      return ExitSuccess;
    }
    ExpectPositional(Parsed, 1, "DOCUMENT");
    const std::string& Input = Parsed.Positional[0];
    TStopSignals Signals(std::string(CliProgram) + ": info: interrupted\n", ExitFailure);
    TdDocument Doc;
    const TdFileForm Form = OpenDocument(Doc, Input);
    if (Signals.StopRequested()) {
      Signals.EndOnOwn();
      throw std::runtime_error("interrupted");
    }

    std::string Text = "File: " + Input + "\n";
    Text += std::string("Form: ") +
            (Form == TdFileForm::ff_Xml ? "XML (version 0.1)" : "older text form") + "\n";
    Text += "Amplitude curve: " + QuotedName(Doc.AmpCurve().Name) + ", " +
            std::to_string(Doc.AmpCurve().Count()) + " nodes\n";
    Text += "Filters: " + std::to_string(Doc.FilterCount()) + "\n";
    for (int I = 0; I < Doc.FilterCount(); ++I) {
      const TdFilter& Filter = Doc.Filter(I);
      Text += "  " + std::to_string(I + 1) + ". " + TypeName(Filter.Type()) + " " +
              QuotedName(Filter.Name()) + ", colour " + ColorText(Filter.Color()) +
              ", nodes: freq " + std::to_string(Filter.Curve(0).Count()) + ", Q " +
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
  return Render(Args, std::cout, std::cerr,
                TTerminals{isatty(STDOUT_FILENO) == 1, isatty(STDERR_FILENO) == 1});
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
    To << "Usage: " << CliProgram << " COMMAND [ARGUMENTS]\n\nCommands:\n";
    for (const TCliCommand& Command : Commands) {
      std::string Name = Command.Name;
      Name.resize(std::max<std::size_t>(Name.size() + 2, 10), ' ');
      To << "  " << Name << Command.Summary << '\n';
    }
    To << "\nRun '" << CliProgram << " COMMAND --help' for a command's options.\n";
  };
  if (Args.empty()) {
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
  for (const TCliCommand& Command : Commands)
    if (Name == Command.Name)
      return Command.Run(TCliArgs(Args.begin() + 1, Args.end()));
  Err << CliProgram << ": unknown command \"" << Name << "\" (see " << CliProgram << " --help)\n";
  return ExitUsage;
}
