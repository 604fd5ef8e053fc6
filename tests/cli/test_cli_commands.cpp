// quellora-cli's commands: arguments, exit codes, one-line errors, convert
// and info; and the program itself.

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/CliCommands.h"
#include "cli/CliProgress.h"
#include "doc/AudioFormat.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "doc/doc_test_support.h"

namespace quellora {

namespace {

// Checks the command-line front end at two levels. Most tests call a command function in-process
// through runCommand, which catches its output, error text and exit code in memory. The Program
// tests start the built binary instead, because real exit statuses, redirected streams, a full
// device and peak memory exist only for a separate process. Input documents are mostly built in a
// TempDir, often by docWithFilter, and some are read from the shared test data. Error texts are
// compared closely, so rewording a message in the program means changing the expected string here
// too.
struct Result {
  int code;
  std::string out, err;
};

using CliRun = int (*)(const CliArgs&, std::ostream&, std::ostream&);

// Keeps the two streams apart, so a test can demand an empty error stream on success and empty
// output on failure. The returned values follow the field order of Result: code, out, err.
Result runCommand(CliRun command, const CliArgs& args) {
  std::ostringstream out, err;
  const int code = command(args, out, err);
  return {code, out.str(), err.str()};
}

// Counts newline characters, not visible lines: "a\nb" gives 1 and a text lacking its final
// newline counts one less. A result of 1 for an error therefore also shows that the message is
// terminated.
int linesIn(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Saves a one-filter document and returns its path. The name depends on withNodes, so both
// variants can live in one folder, while a second call with the same flag writes to the same path
// again. The variant without nodes has nothing from which a render could take its length.
std::string docWithFilter(const TempDir& dir, bool withNodes) {
  Document doc;
  doc.addFilter();
  if (withNodes) {
    CurveNode n;
    // A node after 0 s gives the document a length, which lets the tests render it without
    // --duration.
    n.x = 0.5;
    doc.filter(0).curve(0).addNode(n);
    // Below the plain render's limit, which the bare generator at 0 dB
    // touches: nothing is reported clipped.
    n.y = -0.5;
    doc.ampCurve().addNode(n);
  }
  const std::string path = dir.file(withNodes ? "one.crv" : "bare.crv");
  doc.save(path);
  return path;
}

TEST(CliErrors, UsageAndFailuresAreOneLineWithTheirExitCode) {
  TempDir dir;
  const std::string good = docWithFilter(dir, true);
  const std::string bare = docWithFilter(dir, false);
  Document empty;
  empty.save(dir.file("empty.crv"));
  const std::string missing = dir.file("missing.crv");
  const std::string wav = dir.file("sound.wav");
  std::ofstream(wav) << "RIFF\x24\x10\x00\x00WAVEfmt ";
  const std::string pipe = dir.file("pipe.crv");
  // An ordinary blocking open of a pipe that has no writer waits forever, so the pipe cases below
  // finish only if the command looks at the file type before such an open.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  struct Case {
    CliRun command;
    CliArgs args;
    int code;
    // Compared as a prefix, so a case can leave out the tail of a message, such as the system's
    // own error text.
    std::string start; // of the error line
  };
  // ExitUsage goes with a command line the user must change, ExitFailure with a file that cannot
  // be read, used or created. The bare document sits on the usage side although it loads, since
  // adding --duration cures it. "-1" after --duration has to be taken as that option's value,
  // which is why the expected complaint concerns the duration and not an unknown option. "1,5" has
  // to be refused as a whole rather than read as 1 up to the comma.
  const Case cases[] = {
      {runRender, {}, ExitUsage, "quellora-cli: render: missing DOCUMENT"},
      {runRender, {good}, ExitUsage, "quellora-cli: render: missing the output file"},
      {runRender, {good, "-o", "x.mp3"}, ExitUsage, "quellora-cli: render: the output file"},
      {runRender, {good, "-o"}, ExitUsage, "quellora-cli: render: option -o needs a value"},
      {runRender,
       {good, "-o", "x.wav", "--start", "soon"},
       ExitUsage,
       "quellora-cli: render: --start needs a number"},
      {runRender,
       {good, "-o", "x.wav", "--duration", "-1"},
       ExitUsage,
       "quellora-cli: render: the duration must be"},
      {runRender,
       {good, "-o", "x.wav", "--duration", "1,5"},
       ExitUsage,
       "quellora-cli: render: --duration needs a number"},
      {runRender,
       {good, "-o", "x.wav", "--loud"},
       ExitUsage,
       "quellora-cli: render: unknown option --loud"},
      {runRender,
       {good, good, "-o", "x.wav"},
       ExitUsage,
       "quellora-cli: render: unexpected argument"},
      {runRender,
       {missing, "-o", dir.file("x.wav")},
       ExitFailure,
       "quellora-cli: " + missing + ": No such file or directory"},
      {runRender,
       {dir.file("empty.crv"), "-o", dir.file("x.wav")},
       ExitFailure,
       "quellora-cli: " + dir.file("empty.crv") + ": the document has no filters"},
      {runRender,
       {bare, "-o", dir.file("x.wav")},
       ExitUsage,
       "quellora-cli: " + bare +
           ": the document has no node after 0 s; give the length with --duration"},
      {runRender,
       {good, "-o", dir.file("no/x.wav")},
       ExitFailure,
       "quellora-cli: " + dir.file("no/x.wav") + ": cannot create a file in"},
      {runConvert, {good}, ExitUsage, "quellora-cli: convert: missing OUTPUT.crv"},
      {runConvert, {}, ExitUsage, "quellora-cli: convert: missing INPUT and OUTPUT.crv"},
      {runConvert, {good, "out.xml"}, ExitUsage, "quellora-cli: convert: the output file"},
      {runConvert, {missing, dir.file("o.crv")}, ExitFailure, "quellora-cli: " + missing + ": "},
      {runConvert,
       {good, dir.file("no/o.crv")},
       ExitFailure,
       "quellora-cli: " + dir.file("no/o.crv") + ": "},
      {runInfo, {}, ExitUsage, "quellora-cli: info: missing DOCUMENT"},
      {runInfo, {missing}, ExitFailure, "quellora-cli: " + missing + ": No such file"},
      {runInfo,
       {pipe},
       ExitFailure,
       "quellora-cli: " + pipe + ": not a regular file (a named pipe)"},
      {runRender,
       {pipe, "-o", dir.file("x.wav")},
       ExitFailure,
       "quellora-cli: " + pipe + ": not a regular file (a named pipe)"},
      {runInfo, {testData("fuzz/xml/no_root.crv")}, ExitFailure, "quellora-cli: "},
  };
  for (const Case& c : cases) {
    const Result r = runCommand(c.command, c.args);
    // args[0] does not exist for the cases that run a command without arguments, so they get a
    // label of their own.
    const std::string where = c.args.empty() ? "(no arguments)" : c.args[0];
    EXPECT_EQ(r.code, c.code) << where << ": " << r.err;
    // rfind with position 0 can match only at the very start, so the result is 0 for a matching
    // prefix and npos otherwise.
    EXPECT_EQ(r.err.rfind(c.start, 0), 0u) << r.err;
    // No expected start contains a newline, so this catches both a second line, such as an
    // appended usage text, and a missing line end.
    EXPECT_EQ(linesIn(r.err), 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(std::ifstream(dir.file("x.wav")).good()); // no failed render left a file
}

// Each file departs from an accepted document in one respect: the first has the right root element
// with a foreign version, the second the supported version under a foreign root. The whole message
// is compared, including its line end, so the version found and the version supported must both be
// named.
TEST(CliErrors, WrongFormatAndVersionAreNamed) {
  TempDir dir;
  std::ofstream(dir.file("v.crv")) << "<?xml version=\"1.0\"?><noise version=\"2.0\"/>";
  std::ofstream(dir.file("w.crv")) << "<?xml version=\"1.0\"?><sound version=\"0.1\"/>";
  EXPECT_EQ(
      runCommand(runInfo, {dir.file("v.crv")}).err,
      "quellora-cli: " + dir.file("v.crv") +
          ": document version \"2.0\" is not supported; this program reads version \"0.1\"\n");
  EXPECT_EQ(runCommand(runInfo, {dir.file("w.crv")}).err,
            "quellora-cli: " + dir.file("w.crv") + ": Wrong format!\n");
}

TEST(CliHelp, EveryCommandHasHelp) {
  const std::pair<CliRun, const char*> commands[] = {
      {runRender, "Usage: quellora-cli render DOCUMENT -o OUT"},
      {runConvert, "Usage: quellora-cli convert INPUT OUTPUT.crv"},
      {runInfo, "Usage: quellora-cli info DOCUMENT"},
  };
  for (const auto& [command, usage] : commands)
    for (const char* flag : {"--help", "-h"}) {
      // The flag is the sole argument, so help has to be handled before the check for required
      // arguments, which would otherwise end in ExitUsage.
      const Result r = runCommand(command, {flag});
      EXPECT_EQ(r.code, ExitSuccess);
      EXPECT_EQ(r.out.rfind(usage, 0), 0u) << r.out;
      EXPECT_EQ(r.err, "");
    }
}

// The render's help names every audio format of the table, in its order,
// where it tells the file type and where it describes --output.
TEST(CliHelp, RenderHelpListsEveryAudioFormat) {
  const std::string help = runCommand(runRender, {"--help"}).out;
  // Two joined forms of the same table: types becomes a regex alternation such as ".wav|.abc", and
  // output the list as the help prints it, ".wav, .abc".
  std::string types, output;
  for (const AudioFormatInfo& format : audioFormats()) {
    types += std::string(types.empty() ? "" : "|") + format.extension;
    output += std::string(output.empty() ? "" : ", ") + format.extension;
  }
  // Folding each run of whitespace into one space lets the sentence be found however the help text
  // is wrapped.
  const std::string flat = std::regex_replace(help, std::regex("\\s+"), " ");
  const std::size_t from = flat.find("The file type comes from OUT's extension:");
  ASSERT_NE(from, std::string::npos);
  // The sentence ends at the first full stop followed by a space; the dot that begins an extension
  // is followed by letters and does not end it. Without such a stop, substr simply runs to the end
  // of the text.
  const std::string sentence = flat.substr(from, flat.find(". ", from) - from);
  // The dots are escaped so that they match literally. An extension counts only when " (" follows
  // it, and the capture group leaves that tail out of the result.
  const std::regex listed("(" + std::regex_replace(types, std::regex("\\."), "\\.") + ") \\(");
  std::string found;
  // The matches are joined in the order they appear, so a format that is missing, repeated or out
  // of place makes the string differ from output. The iterator refers to sentence and listed
  // without copying them, so both must be named objects that outlive the loop.
  for (auto it = std::sregex_iterator(sentence.begin(), sentence.end(), listed);
       it != std::sregex_iterator(); ++it)
    found += std::string(found.empty() ? "" : ", ") + (*it)[1].str();
  EXPECT_EQ(found, output) << sentence;
  // Searched in the unfolded help, so this line's indentation, column spacing and unbroken list of
  // formats are all part of the check.
  EXPECT_NE(help.find("  -o, --output OUT       the audio file to write (" + output + "),"),
            std::string::npos);
}

TEST(Convert, WritesExactlyWhatSaveWrites) {
  TempDir dir;
  for (const char* input : {"old_form.crv", "xml_forms.crv"}) {
    // Both inputs are converted to the same path, so the second round also has to replace an
    // existing file completely.
    const std::string out = dir.file("converted.crv");
    const Result r = runCommand(runConvert, {testData(input), out});
    ASSERT_EQ(r.code, ExitSuccess) << r.err;
    Document doc;
    doc.open(testData(input));
    // The expected text comes from opening the same input directly and serialising it, so convert
    // may neither add anything to nor drop anything from a plain open and save.
    EXPECT_EQ(readWholeFile(out), documentXMLText(doc)) << input;
  }
}

// The source's colour and width: kept by convert, reported by info.
TEST(Convert, KeepsTheSourceAndInfoReportsIt) {
  TempDir dir;
  Document doc;
  doc.addFilter();
  doc.setSource({SourceColor::Brown, 0.25});
  doc.save(dir.file("brown.crv"));
  ASSERT_EQ(runCommand(runConvert, {dir.file("brown.crv"), dir.file("copy.crv")}).code,
            ExitSuccess);
  EXPECT_EQ(readWholeFile(dir.file("copy.crv")), readWholeFile(dir.file("brown.crv")));
  const Result r = runCommand(runInfo, {dir.file("copy.crv")});
  // The newlines at both ends pin the text to a complete line of its own.
  EXPECT_NE(r.out.find("\nSource: brown noise, stereo width 0.25\n"), std::string::npos) << r.out;
}

TEST(Convert, CanReplaceItsInput) {
  TempDir dir;
  const std::string path = dir.file("self.crv");
  // Works on a copy, because the conversion overwrites its input and the shared test data must
  // stay as it is.
  std::ofstream(path) << readWholeFile(testData("old_form.crv"));
  // With one path as input and output, the input must be read completely before the output
  // replaces it. The form changes from the older text form to XML, which proves that the file
  // really was rewritten.
  ASSERT_EQ(runCommand(runConvert, {path, path}).code, ExitSuccess);
  EXPECT_EQ(detectFileForm(readWholeFile(path)), FileForm::Xml);
}

TEST(Info, SummarisesTheDocument) {
  const std::string path = testData("old_form.crv");
  const Result r = runCommand(runInfo, {path});
  EXPECT_EQ(r.code, ExitSuccess) << r.err;
  // Compared in full, so order, punctuation and spacing are all fixed, including the double space
  // inside "Second  one". 0xC000C0 reads the same in both notations because its outer bytes are
  // equal; the byte swap is checked by ShowsAFiltersColourAsRgb. 0xFFFFFFFF stands for the system
  // colour and therefore has no #RRGGBB form.
  EXPECT_EQ(r.out,
            "File: " + path +
                "\n"
                "Form: older text form\n"
                "Source: white noise, stereo width 0 (both channels identical)\n"
                "Amplitude curve: \"Amplitude curve\", 3 nodes\n"
                "Filters: 2\n"
                "  1. Peak \"My low pass filter\", colour 0xC000C0 (#C000C0), nodes: freq 2, Q 1, "
                "gain 0\n"
                "  2. HighShelf \"Second  one\", colour 0xFFFFFFFF (system colour), nodes: freq 0, "
                "Q 0, gain 1\n"
                "Time span: 0 s to 3 s\n");
  TempDir dir;
  Document empty;
  empty.save(dir.file("e.crv"));
  const Result e = runCommand(runInfo, {dir.file("e.crv")});
  EXPECT_NE(e.out.find("Form: XML (version 0.1)\n"), std::string::npos);
  EXPECT_NE(e.out.find("Filters: 0\n"), std::string::npos);
  EXPECT_NE(e.out.find("Time span: no nodes\n"), std::string::npos);
  // Names keep one line each and cannot steer the terminal; long ones stay whole.
  Document odd;
  // The escape byte followed by "[2J" is the terminal sequence that clears the screen. Only that
  // byte has to be replaced, by the four visible characters \x1B; the rest is printed as it is.
  odd.ampCurve().name = std::string(60, 'a') + "\x1b[2J";
  odd.addFilter();
  // Carriage return and line feed must come out as \x0D and \x0A, while the two UTF-8 bytes of the
  // accented letter pass through unchanged.
  odd.filter(0).setName("two\r\nlines \xc3\xa9");
  odd.save(dir.file("odd.crv"));
  const Result o = runCommand(runInfo, {dir.file("odd.crv")});
  EXPECT_NE(o.out.find("Amplitude curve: \"" + std::string(60, 'a') + "\\x1B[2J\", 0 nodes\n"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("  1. None \"two\\x0D\\x0Alines \xc3\xa9\", colour"), std::string::npos)
      << o.out;
  // File, form, source, amplitude curve, filter count, one filter and time span make seven lines;
  // a raw line feed from the name would make eight.
  EXPECT_EQ(linesIn(o.out), 7);
}

// The file's colour number (0x00BBGGRR) is shown beside its #RRGGBB form.
TEST(Info, ShowsAFiltersColourAsRgb) {
  // Red is the lowest byte: 0x563412 has red 0x12, green 0x34 and blue 0x56, hence #123456. The
  // pure red and pure blue cases would expose swapped channels, and 0 checks that both forms are
  // padded to six digits.
  const std::pair<std::int32_t, const char*> cases[] = {
      {0x563412, "colour 0x563412 (#123456)"},
      {0x0000FF, "colour 0x0000FF (#FF0000)"},
      {0xFF0000, "colour 0xFF0000 (#0000FF)"},
      {0, "colour 0x000000 (#000000)"},
  };
  TempDir dir;
  for (const auto& [color, shown] : cases) {
    SCOPED_TRACE(shown);
    Document doc;
    doc.addFilter();
    doc.filter(0).setColor(color);
    doc.save(dir.file("c.crv"));
    const Result r = runCommand(runInfo, {dir.file("c.crv")});
    EXPECT_NE(r.out.find(std::string(", ") + shown + ", nodes:"), std::string::npos) << r.out;
  }
}

// Returns 7 only for two arguments ending in "b". Dispatching {"dummy", "a", "b"} thus gives 7 if
// the command name was removed first; with the name left in there would be three arguments and the
// result would be 8.
int dummy(const CliArgs& args) {
  return args.size() == 2 && args[1] == "b" ? 7 : 8;
}

TEST(Dispatch, NamesCommandsAndRejectsUnknownOnes) {
  const CliCommand commands[] = {{"dummy", dummy, "does nothing"}};
  // Both streams collect the text of all the calls below, so err has to be checked for emptiness
  // before the rejected calls, and the last check sees their two messages in call order.
  std::ostringstream out, err;
  EXPECT_EQ(dispatchCommand({"dummy", "a", "b"}, commands, out, err), 7);
  EXPECT_EQ(dispatchCommand({"--help"}, commands, out, err), ExitSuccess);
  EXPECT_NE(out.str().find("  dummy     does nothing\n"), std::string::npos) << out.str();
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(dispatchCommand({"dance"}, commands, out, err), ExitUsage);
  EXPECT_EQ(dispatchCommand({}, commands, out, err), ExitUsage);
  EXPECT_EQ(err.str(), "quellora-cli: unknown command \"dance\" (see quellora-cli --help)\n"
                       "quellora-cli: missing command (see quellora-cli --help)\n");
}

TEST(ProgressBar, NothingIsDrawnWhenDisabledOrQuick) {
  for (const bool enabled : {false, true}) {
    std::ostringstream err;
    {
      // The bar lives in an inner block so that its destructor has run before err is read;
      // anything it wrote while closing would be noticed. The 101 updates pass in an instant, so
      // even the enabled bar must stay silent.
      ProgressBar bar(err, enabled);
      for (int done = 0; done <= 100; ++done)
        bar.update(done, 100);
    }
    EXPECT_EQ(err.str(), "");
  }
}

// The program itself: exit codes and a single error line on stderr.
TEST(Program, ExitCodesAndErrorLine) {
  TempDir dir;
  const std::string program = std::string(QUELLORA_BIN_DIR) + "/quellora-cli";
  const std::string errFile = dir.file("stderr.txt");
  // Runs the program through the shell, which splits args at spaces, so the paths used must not
  // contain any. Each call truncates errFile, leaving the error text of the latest run alone to be
  // read. -1 marks a shell that did not exit normally and equals none of the expected codes.
  const auto exec = [&](const std::string& args) {
    const int status = std::system((program + " " + args + " >/dev/null 2>" + errFile).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const std::string doc = docWithFilter(dir, true);
  EXPECT_EQ(exec("render " + doc + " -o " + dir.file("ok.wav")), 0);
  EXPECT_EQ(readWholeFile(errFile), ""); // stderr is no terminal: no progress bar
  EXPECT_EQ(exec("info " + doc), 0);
  EXPECT_EQ(exec("--version"), 0);
  // Here the numbers themselves are fixed, 2 for a wrong command line and 1 for a failed job,
  // since scripts see these and not the names of the constants.
  EXPECT_EQ(exec("frobnicate"), 2);
  EXPECT_EQ(exec(""), 2);
  EXPECT_EQ(exec("render " + dir.file("none.crv") + " -o " + dir.file("x.wav")), 1);
  EXPECT_EQ(readWholeFile(errFile),
            "quellora-cli: " + dir.file("none.crv") + ": No such file or directory\n");
}

// What a command prints must arrive: output lost on a full disk is a failure.
TEST(Program, LostStandardOutputIsAFailure) {
  TempDir dir;
  const std::string program = std::string(QUELLORA_BIN_DIR) + "/quellora-cli";
  const std::string errFile = dir.file("stderr.txt");
  const std::string doc = docWithFilter(dir, true);
  // The elements of a braced list in a range-for must share one type, so the plain literals are
  // wrapped in std::string to match the concatenated one.
  for (const std::string& args :
       {"info " + doc, std::string("--help"), std::string("render --help")}) {
    SCOPED_TRACE(args);
    // Each write to /dev/full fails with "no space left". With buffered output that may not show
    // until the flush, so the program has to flush and check the stream before it picks its exit
    // code.
    const int status = std::system((program + " " + args + " >/dev/full 2>" + errFile).c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readWholeFile(errFile), "quellora-cli: standard output: No space left on device\n");
  }
}

// Reading a document of tens of megabytes takes well under three times its
// size in memory (the program's own start-up included). Sanitizers keep
// memory of their own, so only the plain build measures.
TEST(Program, ReadingAHugeDocumentTakesLittleMoreMemoryThanItsText) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's own memory would be measured";
#endif
  TempDir dir;
  const std::string path = dir.file("huge.crv");
  {
    // The inner block closes the file, which flushes it before its size is taken.
    std::ofstream file(path, std::ios::binary);
    file << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<noise version=\"0.1\">\r\n";
    for (int f = 0; f < 5; ++f) {
      file << "  <filter type=\"1\" name=\"F\" color=\"0xC000C0\">\r\n"
              "    <curve name=\"c\" color=\"0x000000\" param=\"0\">\r\n";
      // 350,000 nodes in all at roughly 100 bytes each, about 35 MB. The times rise in steps of
      // 0.05 up to 3499.95, which still fits the stream's default six significant digits, so
      // neighbouring nodes stay distinct.
      for (int i = 0; i < 70000; ++i)
        file << "      <value x=\"" << i * 0.05 << "\" y=\"" << 20 + i % 19980
             << ".125\" x_in=\"-0.25\" y_in=\"0\" x_out=\"0.25\" y_out=\"0\" smooth=\"False\" "
                "/>\r\n";
      file << "    </curve>\r\n  </filter>\r\n";
    }
    file << "</noise>\r\n";
  }
  const auto size = static_cast<long>(std::filesystem::file_size(path));
  // Guards the measurement: below 30 MiB the program's fixed start-up memory would weigh too much
  // in the ratio.
  ASSERT_GT(size, 30L << 20);
  const std::string program = std::string(QUELLORA_BIN_DIR) + "/quellora-cli";
  // Forked directly instead of through std::system, so that the process waited for is the program
  // itself and its resource usage can be collected.
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execl(program.c_str(), program.c_str(), "info", path.c_str(), nullptr);
    // Reached only if execl failed. _exit leaves the child without running the exit handlers or
    // flushing the buffers it inherited from the test process, and 127 then fails the status check
    // below.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Linux reports ru_maxrss in kilobytes, hence the factor 1024. For a file of 35 MB the peak must
  // stay below 105 MB.
  EXPECT_LT(usage.ru_maxrss * 1024L, 3 * size)
      << "peak " << usage.ru_maxrss << " kB for " << size / 1024 << " kB";
}

// "-o -" writes the very bytes of a .wav render to standard output; -q only
// hides the progress bar, which a non-terminal never shows anyway.
TEST(Render, StandardOutputGetsTheWavFileBytes) {
  TempDir dir;
  const std::string doc = docWithFilter(dir, true);
  const std::string file = dir.file("file.wav");
  // One render to a file serves as the reference for all the streamed ones, so repeated renders of
  // a document must give identical bytes.
  ASSERT_EQ(runCommand(runRender, {doc, "-o", file, "--duration", "0.5"}).code, ExitSuccess);
  for (const CliArgs& extra : {CliArgs{}, CliArgs{"-q"}, CliArgs{"--quiet"}}) {
    CliArgs args{doc, "-o", "-", "--duration", "0.5"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Result r = runCommand(runRender, args);
    EXPECT_EQ(r.code, ExitSuccess) << r.err;
    EXPECT_EQ(r.err, "");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary strings on a mismatch.
    EXPECT_TRUE(r.out == readWholeFile(file)) << "the stream differs from the file";
  }
  const Result flagged = runCommand(runRender, {doc, "-o", "-", "-q=1"});
  EXPECT_EQ(flagged.code, ExitUsage);
  EXPECT_EQ(flagged.err.rfind("quellora-cli: render: option -q takes no value", 0), 0u);
  // Streaming must leave nothing behind in the folder: just the document and the reference render
  // remain.
  EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"file.wav", "one.crv"}));
}

TEST(CliHelp, RenderNamesEveryOption) {
  const Result r = runCommand(runRender, {"--help"});
  for (const char* option : {"-o, --output OUT", "--start SECONDS", "--duration SECONDS",
                             "-q, --quiet", "-h, --help", "OUT \"-\"", "DOCUMENT \"-\""})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// The program in a pipe: a document from standard input, the sound to
// standard output.
TEST(Program, ReadsStandardInputAndWritesStandardOutput) {
  TempDir dir;
  const std::string program = std::string(QUELLORA_BIN_DIR) + "/quellora-cli";
  const std::string doc = docWithFilter(dir, true);
  const std::string file = dir.file("file.wav");
  const auto shell = [](const std::string& line) {
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(shell(program + " render " + doc + " -o " + file + " --duration 0.5"), 0);
  // A pipeline's status is that of its last command, so the code checked is the program's and not
  // cat's. The error stream goes to its own file, so that stray text could not mix with the sound.
  EXPECT_EQ(shell("cat " + doc + " | " + program + " render - -o - --duration 0.5 > " +
                  dir.file("piped.wav") + " 2>" + dir.file("err.txt")),
            0);
  EXPECT_TRUE(readWholeFile(dir.file("piped.wav")) == readWholeFile(file));
  EXPECT_EQ(readWholeFile(dir.file("err.txt")), "");
  EXPECT_EQ(shell(program + " info - < " + doc + " > " + dir.file("info.txt")), 0);
  // A document from standard input has no path, so info shows the "-" it was given.
  EXPECT_EQ(readWholeFile(dir.file("info.txt")).rfind("File: -\nForm: XML (version 0.1)\n", 0), 0u);
  EXPECT_EQ(shell(program + " convert - " + dir.file("copy.crv") + " < " + doc), 0);
  EXPECT_EQ(readWholeFile(dir.file("copy.crv")), readWholeFile(doc));
  // Feeds the rendered sound back in as a document. The command line is valid, so the code is 1
  // and not 2, and the message says "standard input" where a path would otherwise stand.
  EXPECT_EQ(shell(program + " info - < " + file + " 2>" + dir.file("err.txt")), 1);
  EXPECT_EQ(readWholeFile(dir.file("err.txt")),
            "quellora-cli: standard input: looks like a WAV audio file, not a Quellora document\n");
}

} // namespace

} // namespace quellora
