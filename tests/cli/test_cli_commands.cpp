// quellora-cli's commands: arguments, exit codes, one-line errors, convert
// and info; and the program itself.

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/CliCommands.h"
#include "cli/CliProgress.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "doc/doc_test_support.h"

namespace quellora {

namespace {

struct TResult {
  int Code;
  std::string Out, Err;
};

using TRun = int (*)(const CliArgs&, std::ostream&, std::ostream&);

TResult RunCommand(TRun Command, const CliArgs& Args) {
  std::ostringstream Out, Err;
  const int Code = Command(Args, Out, Err);
  return {Code, Out.str(), Err.str()};
}

int LinesIn(const std::string& Text) {
  return static_cast<int>(std::count(Text.begin(), Text.end(), '\n'));
}

std::string DocWithFilter(const TTempDir& Dir, bool WithNodes) {
  Document Doc;
  Doc.addFilter();
  if (WithNodes) {
    CurveNode N;
    N.x = 0.5;
    Doc.filter(0).curve(0).addNode(N);
    // Below the plain render's limit, which the bare generator at 0 dB
    // touches: nothing is reported clipped.
    N.y = -0.5;
    Doc.ampCurve().addNode(N);
  }
  const std::string Path = Dir.File(WithNodes ? "one.crv" : "bare.crv");
  Doc.save(Path);
  return Path;
}

TEST(CliErrors, UsageAndFailuresAreOneLineWithTheirExitCode) {
  TTempDir Dir;
  const std::string Good = DocWithFilter(Dir, true);
  const std::string Bare = DocWithFilter(Dir, false);
  Document Empty;
  Empty.save(Dir.File("empty.crv"));
  const std::string Missing = Dir.File("missing.crv");
  const std::string Wav = Dir.File("sound.wav");
  std::ofstream(Wav) << "RIFF\x24\x10\x00\x00WAVEfmt ";
  const std::string Pipe = Dir.File("pipe.crv");
  ASSERT_EQ(mkfifo(Pipe.c_str(), 0644), 0);
  struct Case {
    TRun Command;
    CliArgs Args;
    int Code;
    std::string Start; // of the error line
  };
  const Case Cases[] = {
      {runRender, {}, ExitUsage, "quellora-cli: render: missing DOCUMENT"},
      {runRender, {Good}, ExitUsage, "quellora-cli: render: missing the output file"},
      {runRender, {Good, "-o", "x.mp3"}, ExitUsage, "quellora-cli: render: the output file"},
      {runRender, {Good, "-o"}, ExitUsage, "quellora-cli: render: option -o needs a value"},
      {runRender,
       {Good, "-o", "x.wav", "--start", "soon"},
       ExitUsage,
       "quellora-cli: render: --start needs a number"},
      {runRender,
       {Good, "-o", "x.wav", "--duration", "-1"},
       ExitUsage,
       "quellora-cli: render: the duration must be"},
      {runRender,
       {Good, "-o", "x.wav", "--duration", "1,5"},
       ExitUsage,
       "quellora-cli: render: --duration needs a number"},
      {runRender,
       {Good, "-o", "x.wav", "--loud"},
       ExitUsage,
       "quellora-cli: render: unknown option --loud"},
      {runRender,
       {Good, Good, "-o", "x.wav"},
       ExitUsage,
       "quellora-cli: render: unexpected argument"},
      {runRender,
       {Missing, "-o", Dir.File("x.wav")},
       ExitFailure,
       "quellora-cli: " + Missing + ": No such file or directory"},
      {runRender,
       {Dir.File("empty.crv"), "-o", Dir.File("x.wav")},
       ExitFailure,
       "quellora-cli: " + Dir.File("empty.crv") + ": the document has no filters"},
      {runRender,
       {Bare, "-o", Dir.File("x.wav")},
       ExitUsage,
       "quellora-cli: " + Bare +
           ": the document has no node after 0 s; give the length with --duration"},
      {runRender,
       {Good, "-o", Dir.File("no/x.wav")},
       ExitFailure,
       "quellora-cli: " + Dir.File("no/x.wav") + ": cannot create a file in"},
      {runConvert, {Good}, ExitUsage, "quellora-cli: convert: missing OUTPUT.crv"},
      {runConvert, {}, ExitUsage, "quellora-cli: convert: missing INPUT and OUTPUT.crv"},
      {runConvert, {Good, "out.xml"}, ExitUsage, "quellora-cli: convert: the output file"},
      {runConvert, {Missing, Dir.File("o.crv")}, ExitFailure, "quellora-cli: " + Missing + ": "},
      {runConvert,
       {Good, Dir.File("no/o.crv")},
       ExitFailure,
       "quellora-cli: " + Dir.File("no/o.crv") + ": "},
      {runInfo, {}, ExitUsage, "quellora-cli: info: missing DOCUMENT"},
      {runInfo, {Missing}, ExitFailure, "quellora-cli: " + Missing + ": No such file"},
      {runInfo,
       {Pipe},
       ExitFailure,
       "quellora-cli: " + Pipe + ": not a regular file (a named pipe)"},
      {runRender,
       {Pipe, "-o", Dir.File("x.wav")},
       ExitFailure,
       "quellora-cli: " + Pipe + ": not a regular file (a named pipe)"},
      {runInfo, {TestData("fuzz/xml/no_root.crv")}, ExitFailure, "quellora-cli: "},
  };
  for (const Case& C : Cases) {
    const TResult R = RunCommand(C.Command, C.Args);
    const std::string Where = C.Args.empty() ? "(no arguments)" : C.Args[0];
    EXPECT_EQ(R.Code, C.Code) << Where << ": " << R.Err;
    EXPECT_EQ(R.Err.rfind(C.Start, 0), 0u) << R.Err;
    EXPECT_EQ(LinesIn(R.Err), 1) << R.Err;
    EXPECT_EQ(R.Out, "");
  }
  EXPECT_FALSE(std::ifstream(Dir.File("x.wav")).good()); // no failed render left a file
}

TEST(CliErrors, WrongFormatAndVersionAreNamed) {
  TTempDir Dir;
  std::ofstream(Dir.File("v.crv")) << "<?xml version=\"1.0\"?><noise version=\"2.0\"/>";
  std::ofstream(Dir.File("w.crv")) << "<?xml version=\"1.0\"?><sound version=\"0.1\"/>";
  EXPECT_EQ(
      RunCommand(runInfo, {Dir.File("v.crv")}).Err,
      "quellora-cli: " + Dir.File("v.crv") +
          ": document version \"2.0\" is not supported; this program reads version \"0.1\"\n");
  EXPECT_EQ(RunCommand(runInfo, {Dir.File("w.crv")}).Err,
            "quellora-cli: " + Dir.File("w.crv") + ": Wrong format!\n");
}

TEST(CliHelp, EveryCommandHasHelp) {
  const std::pair<TRun, const char*> Commands[] = {
      {runRender, "Usage: quellora-cli render DOCUMENT -o OUT"},
      {runConvert, "Usage: quellora-cli convert INPUT OUTPUT.crv"},
      {runInfo, "Usage: quellora-cli info DOCUMENT"},
  };
  for (const auto& [Command, Usage] : Commands)
    for (const char* Flag : {"--help", "-h"}) {
      const TResult R = RunCommand(Command, {Flag});
      EXPECT_EQ(R.Code, ExitSuccess);
      EXPECT_EQ(R.Out.rfind(Usage, 0), 0u) << R.Out;
      EXPECT_EQ(R.Err, "");
    }
}

TEST(Convert, WritesExactlyWhatSaveWrites) {
  TTempDir Dir;
  for (const char* Input : {"old_form.crv", "xml_forms.crv"}) {
    const std::string Out = Dir.File("converted.crv");
    const TResult R = RunCommand(runConvert, {TestData(Input), Out});
    ASSERT_EQ(R.Code, ExitSuccess) << R.Err;
    Document Doc;
    Doc.open(TestData(Input));
    EXPECT_EQ(readWholeFile(Out), documentXMLText(Doc)) << Input;
  }
}

// The source's colour and width: kept by convert, reported by info.
TEST(Convert, KeepsTheSourceAndInfoReportsIt) {
  TTempDir Dir;
  Document Doc;
  Doc.addFilter();
  Doc.setSource({SourceColor::Brown, 0.25});
  Doc.save(Dir.File("brown.crv"));
  ASSERT_EQ(RunCommand(runConvert, {Dir.File("brown.crv"), Dir.File("copy.crv")}).Code,
            ExitSuccess);
  EXPECT_EQ(readWholeFile(Dir.File("copy.crv")), readWholeFile(Dir.File("brown.crv")));
  const TResult R = RunCommand(runInfo, {Dir.File("copy.crv")});
  EXPECT_NE(R.Out.find("\nSource: brown noise, stereo width 0.25\n"), std::string::npos) << R.Out;
}

TEST(Convert, CanReplaceItsInput) {
  TTempDir Dir;
  const std::string Path = Dir.File("self.crv");
  std::ofstream(Path) << readWholeFile(TestData("old_form.crv"));
  ASSERT_EQ(RunCommand(runConvert, {Path, Path}).Code, ExitSuccess);
  EXPECT_EQ(detectFileForm(readWholeFile(Path)), FileForm::Xml);
}

TEST(Info, SummarisesTheDocument) {
  const std::string Path = TestData("old_form.crv");
  const TResult R = RunCommand(runInfo, {Path});
  EXPECT_EQ(R.Code, ExitSuccess) << R.Err;
  EXPECT_EQ(R.Out,
            "File: " + Path +
                "\n"
                "Form: older text form\n"
                "Source: white noise, stereo width 0 (both channels identical)\n"
                "Amplitude curve: \"Amplitude curve\", 3 nodes\n"
                "Filters: 2\n"
                "  1. Peak \"My low pass filter\", colour 0xC000C0, nodes: freq 2, Q 1, gain 0\n"
                "  2. HighShelf \"Second  one\", colour 0xFFFFFFFF, nodes: freq 0, Q 0, gain 1\n"
                "Time span: 0 s to 3 s\n");
  TTempDir Dir;
  Document Empty;
  Empty.save(Dir.File("e.crv"));
  const TResult E = RunCommand(runInfo, {Dir.File("e.crv")});
  EXPECT_NE(E.Out.find("Form: XML (version 0.1)\n"), std::string::npos);
  EXPECT_NE(E.Out.find("Filters: 0\n"), std::string::npos);
  EXPECT_NE(E.Out.find("Time span: no nodes\n"), std::string::npos);
  // Names keep one line each and cannot steer the terminal; long ones stay whole.
  Document Odd;
  Odd.ampCurve().name = std::string(60, 'a') + "\x1b[2J";
  Odd.addFilter();
  Odd.filter(0).setName("two\r\nlines \xc3\xa9");
  Odd.save(Dir.File("odd.crv"));
  const TResult O = RunCommand(runInfo, {Dir.File("odd.crv")});
  EXPECT_NE(O.Out.find("Amplitude curve: \"" + std::string(60, 'a') + "\\x1B[2J\", 0 nodes\n"),
            std::string::npos)
      << O.Out;
  EXPECT_NE(O.Out.find("  1. None \"two\\x0D\\x0Alines \xc3\xa9\", colour"), std::string::npos)
      << O.Out;
  EXPECT_EQ(LinesIn(O.Out), 7);
}

int Dummy(const CliArgs& Args) {
  return Args.size() == 2 && Args[1] == "b" ? 7 : 8;
}

TEST(Dispatch, NamesCommandsAndRejectsUnknownOnes) {
  const CliCommand Commands[] = {{"dummy", Dummy, "does nothing"}};
  std::ostringstream Out, Err;
  EXPECT_EQ(dispatchCommand({"dummy", "a", "b"}, Commands, Out, Err), 7);
  EXPECT_EQ(dispatchCommand({"--help"}, Commands, Out, Err), ExitSuccess);
  EXPECT_NE(Out.str().find("  dummy     does nothing\n"), std::string::npos) << Out.str();
  EXPECT_EQ(Err.str(), "");
  EXPECT_EQ(dispatchCommand({"dance"}, Commands, Out, Err), ExitUsage);
  EXPECT_EQ(dispatchCommand({}, Commands, Out, Err), ExitUsage);
  EXPECT_EQ(Err.str(), "quellora-cli: unknown command \"dance\" (see quellora-cli --help)\n"
                       "quellora-cli: missing command (see quellora-cli --help)\n");
}

TEST(ProgressBar, NothingIsDrawnWhenDisabledOrQuick) {
  for (const bool Enabled : {false, true}) {
    std::ostringstream Err;
    {
      ProgressBar Bar(Err, Enabled);
      for (int Done = 0; Done <= 100; ++Done)
        Bar.update(Done, 100);
    }
    EXPECT_EQ(Err.str(), "");
  }
}

// The program itself: exit codes and a single error line on stderr.
TEST(Program, ExitCodesAndErrorLine) {
  TTempDir Dir;
  const std::string Program = std::string(QUELLORA_BIN_DIR) + "/quellora-cli";
  const std::string ErrFile = Dir.File("stderr.txt");
  const auto Exec = [&](const std::string& Args) {
    const int Status = std::system((Program + " " + Args + " >/dev/null 2>" + ErrFile).c_str());
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  };
  const std::string Doc = DocWithFilter(Dir, true);
  EXPECT_EQ(Exec("render " + Doc + " -o " + Dir.File("ok.wav")), 0);
  EXPECT_EQ(readWholeFile(ErrFile), ""); // stderr is no terminal: no progress bar
  EXPECT_EQ(Exec("info " + Doc), 0);
  EXPECT_EQ(Exec("--version"), 0);
  EXPECT_EQ(Exec("frobnicate"), 2);
  EXPECT_EQ(Exec(""), 2);
  EXPECT_EQ(Exec("render " + Dir.File("none.crv") + " -o " + Dir.File("x.wav")), 1);
  EXPECT_EQ(readWholeFile(ErrFile),
            "quellora-cli: " + Dir.File("none.crv") + ": No such file or directory\n");
}

// What a command prints must arrive: output lost on a full disk is a failure.
TEST(Program, LostStandardOutputIsAFailure) {
  TTempDir Dir;
  const std::string Program = std::string(QUELLORA_BIN_DIR) + "/quellora-cli";
  const std::string ErrFile = Dir.File("stderr.txt");
  const std::string Doc = DocWithFilter(Dir, true);
  for (const std::string& Args :
       {"info " + Doc, std::string("--help"), std::string("render --help")}) {
    SCOPED_TRACE(Args);
    const int Status = std::system((Program + " " + Args + " >/dev/full 2>" + ErrFile).c_str());
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 1);
    EXPECT_EQ(readWholeFile(ErrFile), "quellora-cli: standard output: No space left on device\n");
  }
}

// Reading a document of tens of megabytes takes well under three times its
// size in memory (the program's own start-up included). Sanitizers keep
// memory of their own, so only the plain build measures.
TEST(Program, ReadingAHugeDocumentTakesLittleMoreMemoryThanItsText) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's own memory would be measured";
#endif
  TTempDir Dir;
  const std::string Path = Dir.File("huge.crv");
  {
    std::ofstream File(Path, std::ios::binary);
    File << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<noise version=\"0.1\">\r\n";
    for (int F = 0; F < 5; ++F) {
      File << "  <filter type=\"1\" name=\"F\" color=\"0xC000C0\">\r\n"
              "    <curve name=\"c\" color=\"0x000000\" param=\"0\">\r\n";
      for (int I = 0; I < 70000; ++I)
        File << "      <value x=\"" << I * 0.05 << "\" y=\"" << 20 + I % 19980
             << ".125\" x_in=\"-0.25\" y_in=\"0\" x_out=\"0.25\" y_out=\"0\" smooth=\"False\" "
                "/>\r\n";
      File << "    </curve>\r\n  </filter>\r\n";
    }
    File << "</noise>\r\n";
  }
  const auto Size = static_cast<long>(std::filesystem::file_size(Path));
  ASSERT_GT(Size, 30L << 20);
  const std::string Program = std::string(QUELLORA_BIN_DIR) + "/quellora-cli";
  const pid_t Pid = fork();
  if (Pid == 0) {
    const int Null = open("/dev/null", O_WRONLY);
    dup2(Null, STDOUT_FILENO);
    execl(Program.c_str(), Program.c_str(), "info", Path.c_str(), nullptr);
    _exit(127);
  }
  int Status = 0;
  rusage Usage{};
  ASSERT_EQ(wait4(Pid, &Status, 0, &Usage), Pid);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0);
  EXPECT_LT(Usage.ru_maxrss * 1024L, 3 * Size)
      << "peak " << Usage.ru_maxrss << " kB for " << Size / 1024 << " kB";
}

// "-o -" writes the very bytes of a .wav render to standard output; -q only
// hides the progress bar, which a non-terminal never shows anyway.
TEST(Render, StandardOutputGetsTheWavFileBytes) {
  TTempDir Dir;
  const std::string Doc = DocWithFilter(Dir, true);
  const std::string File = Dir.File("file.wav");
  ASSERT_EQ(RunCommand(runRender, {Doc, "-o", File, "--duration", "0.5"}).Code, ExitSuccess);
  for (const CliArgs& Extra : {CliArgs{}, CliArgs{"-q"}, CliArgs{"--quiet"}}) {
    CliArgs Args{Doc, "-o", "-", "--duration", "0.5"};
    Args.insert(Args.end(), Extra.begin(), Extra.end());
    const TResult R = RunCommand(runRender, Args);
    EXPECT_EQ(R.Code, ExitSuccess) << R.Err;
    EXPECT_EQ(R.Err, "");
    EXPECT_TRUE(R.Out == readWholeFile(File)) << "the stream differs from the file";
  }
  const TResult Flagged = RunCommand(runRender, {Doc, "-o", "-", "-q=1"});
  EXPECT_EQ(Flagged.Code, ExitUsage);
  EXPECT_EQ(Flagged.Err.rfind("quellora-cli: render: option -q takes no value", 0), 0u);
  EXPECT_EQ(FolderEntries(Dir.Path()), (std::vector<std::string>{"file.wav", "one.crv"}));
}

TEST(CliHelp, RenderNamesEveryOption) {
  const TResult R = RunCommand(runRender, {"--help"});
  for (const char* Option : {"-o, --output OUT", "--start SECONDS", "--duration SECONDS",
                             "-q, --quiet", "-h, --help", "OUT \"-\"", "DOCUMENT \"-\""})
    EXPECT_NE(R.Out.find(Option), std::string::npos) << Option;
}

// The program in a pipe: a document from standard input, the sound to
// standard output.
TEST(Program, ReadsStandardInputAndWritesStandardOutput) {
  TTempDir Dir;
  const std::string Program = std::string(QUELLORA_BIN_DIR) + "/quellora-cli";
  const std::string Doc = DocWithFilter(Dir, true);
  const std::string File = Dir.File("file.wav");
  const auto Shell = [](const std::string& Line) {
    const int Status = std::system(Line.c_str());
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  };
  ASSERT_EQ(Shell(Program + " render " + Doc + " -o " + File + " --duration 0.5"), 0);
  EXPECT_EQ(Shell("cat " + Doc + " | " + Program + " render - -o - --duration 0.5 > " +
                  Dir.File("piped.wav") + " 2>" + Dir.File("err.txt")),
            0);
  EXPECT_TRUE(readWholeFile(Dir.File("piped.wav")) == readWholeFile(File));
  EXPECT_EQ(readWholeFile(Dir.File("err.txt")), "");
  EXPECT_EQ(Shell(Program + " info - < " + Doc + " > " + Dir.File("info.txt")), 0);
  EXPECT_EQ(readWholeFile(Dir.File("info.txt")).rfind("File: -\nForm: XML (version 0.1)\n", 0), 0u);
  EXPECT_EQ(Shell(Program + " convert - " + Dir.File("copy.crv") + " < " + Doc), 0);
  EXPECT_EQ(readWholeFile(Dir.File("copy.crv")), readWholeFile(Doc));
  EXPECT_EQ(Shell(Program + " info - < " + File + " 2>" + Dir.File("err.txt")), 1);
  EXPECT_EQ(readWholeFile(Dir.File("err.txt")),
            "quellora-cli: standard input: looks like a WAV audio file, not a Quellora document\n");
}

} // namespace

} // namespace quellora
