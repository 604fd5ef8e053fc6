// quellora-cli match: its options, its messages and the document it writes;
// its help, the man page and the completion naming the same options.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/MatchCommand.h"
#include "doc/Document.h"
#include "doc/doc_test_support.h"

namespace quellora {

namespace {

// Runs the match command inside the test process, giving it arguments and string streams, and
// checks its exit code, both texts and the document it writes. Recordings are synthesized noise in
// a temporary folder, so length, level and offset are known and the expected messages follow from
// them. Designs are reopened through Document, which tests what reached the disk and not just the
// report. The last test runs only the help and compares its option names with those in the
// completion and man page under this folder.
const std::string DistDir = std::string(QUELLORA_TEST_DATA) + "/../../dist";

// Keeps the two streams apart, since the tests expect the summary of a design in out and notes and
// errors in err.
struct Result {
  int code;
  std::string out, err;
};

// The arguments are those after the word match. Fresh streams for each call keep one run's text
// out of the next one's result.
Result match(const CliArgs& args) {
  std::ostringstream out, err;
  const int code = runMatch(args, out, err);
  return {code, out.str(), err.str()};
}

// A file that cannot be opened gives an empty string, so a wrong path shows up as a failed search
// in the caller.
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Seconds of white noise at Level (full scale 1.0) plus Offset, as a
// 16-bit WAV file, whose samples stop at full scale.
std::string noiseFile(const TempDir& dir, const std::string& name, double seconds, double level,
                      double offset = 0.0) {
  const std::string path = dir.file(name);
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(file, nullptr);
  // The fixed seed repeats the same sequence in each call, so a file's content depends only on its
  // length, level and offset.
  std::mt19937 random(3);
  std::normal_distribution<float> normal;
  // The count is truncated to whole samples: 0.5 s gives 22050.
  std::vector<float> samples(static_cast<std::size_t>(seconds * info.samplerate));
  for (float& v : samples)
    v = std::clamp(static_cast<float>(offset + level * normal(random)), -1.0f, 1.0f);
  // Has libsndfile clip out-of-range values while it converts floats to 16 bits instead of letting
  // them wrap around.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  // Closing completes the header and flushes the data; the command opens the same path afterwards.
  sf_close(file);
  return path;
}

// The long options a text names (--name), in order of first mention.
std::set<std::string> longOptions(const std::string& text) {
  // A set holds each name once and sorted, so two texts compare equal however often and in
  // whatever order they mention an option.
  std::set<std::string> names;
  // The match ends at the first character that is neither a lower-case letter nor a dash:
  // "--source=brown" gives "--source".
  const std::regex option("--[a-z][a-z-]*");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it)
    names.insert(it->str());
  return names;
}

} // namespace

TEST(Match, WritesADesignAndSaysWhatItIs) {
  TempDir dir;
  const std::string recording = noiseFile(dir, "hiss.wav", 3.0, 0.1);
  const Result r = match({recording, "-o", dir.file("hiss.crv")});
  EXPECT_EQ(r.code, 0) << r.err;
  // The whole output has to match, so an extra line would fail. Dots in the path are escaped to
  // stand for themselves, and "filters?" allows for a design of one filter.
  EXPECT_TRUE(std::regex_match(
      r.out, std::regex(std::regex_replace(dir.file("hiss.crv"), std::regex("[.]"), "\\.") +
                        ": [0-9]+ filters? \\([A-Za-z, ]+\\), white noise, [0-9]+ nodes over "
                        "3\\.00 s\n")))
      << r.out;
  // No --source was given, so the command chooses the colour and says so on the error stream.
  EXPECT_NE(r.err.find("quellora-cli: " + recording + ": source: white noise"), std::string::npos)
      << r.err;
  Document doc;
  doc.open(dir.file("hiss.crv"));
  // Without --filters the count is left to the command; the test fixes only its bounds.
  EXPECT_GE(doc.filterCount(), 1);
  EXPECT_LE(doc.filterCount(), 6);
  EXPECT_EQ(doc.source().color, SourceColor::White);
}

TEST(Match, OptionsShapeTheDesign) {
  TempDir dir;
  const std::string recording = noiseFile(dir, "hiss.wav", 4.0, 0.1);
  // Mixes both spellings, "--source=brown" and a name followed by its value. The range from 1 s to
  // 3.5 s lies inside the 4 s recording.
  const Result r = match({recording, "-o", dir.file("one.crv"), "--filters", "1", "--detail", "0.5",
                          "--source=brown", "--start", "1", "--duration", "2.5"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("1 filter ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(", brown noise, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" over 2.50 s\n"), std::string::npos) << r.out;
  // The colour was given: nothing is said about choosing one.
  EXPECT_EQ(r.err.find("source:"), std::string::npos) << r.err;
  Document doc;
  doc.open(dir.file("one.crv"));
  EXPECT_EQ(doc.filterCount(), 1);
  EXPECT_EQ(doc.source().color, SourceColor::Brown);
  // 0.5 nodes per second over 2.5 s: the two ends alone.
  EXPECT_EQ(doc.ampCurve().count(), 2);
  // The detail applies to the filter's parameter curves as well as to the amplitude.
  for (int k = 0; k < doc.filter(0).paramCount(); ++k)
    EXPECT_EQ(doc.filter(0).curve(k).count(), 2);
}

TEST(Match, NotesClippingAndDc) {
  TempDir dir;
  // At level 0.6 and offset 0.05 roughly a tenth of the samples pass full scale. The clamp cuts
  // more from the top than from the bottom, which lowers the mean from 5 % to about 4.5 %; the
  // pattern below therefore accepts 4 or 5 before the point.
  const Result r = match({noiseFile(dir, "loud.wav", 2.0, 0.6, 0.05), "-o", dir.file("loud.crv")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(std::regex_search(
      r.err, std::regex(": [0-9]+ samples of the recording lie at full scale: it clips, and the "
                        "design follows the clipped sound\n")))
      << r.err;
  EXPECT_TRUE(std::regex_search(
      r.err, std::regex(": a DC offset of [45]\\.[0-9] % of full scale was taken away before the "
                        "analysis\n")))
      << r.err;
}

TEST(Match, RefusesWhatItCannotUse) {
  TempDir dir;
  const std::string recording = noiseFile(dir, "hiss.wav", 2.0, 0.1);
  const std::string shortOne = noiseFile(dir, "short.wav", 0.5, 0.1);
  // Level 0 makes every sample zero.
  const std::string silent = noiseFile(dir, "silent.wav", 2.0, 0.0);
  const std::string out = dir.file("out.crv");
  const std::string see = " (see quellora-cli match --help)\n";
  // Code 2 marks a command line that is wrong in itself, and its message ends with the pointer to
  // the help. Code 1 marks a recording that cannot serve, and its message names the file instead.
  const struct {
    CliArgs args;
    int code;
    std::string err;
  } cases[] = {
      {{recording}, 2, "quellora-cli: match: missing the output file (-o DESIGN.crv)" + see},
      {{"-o", out}, 2, "quellora-cli: match: missing RECORDING" + see},
      {{recording, "-o", dir.file("out.wav")},
       2,
       "quellora-cli: match: the output file \"" + dir.file("out.wav") + "\" must end in .crv" +
           see},
      {{recording, "-o", out, "--filters", "0"},
       2,
       "quellora-cli: match: --filters needs a whole number from 1 to 16, not \"0\"" + see},
      {{recording, "-o", out, "--filters", "17"},
       2,
       "quellora-cli: match: --filters needs a whole number from 1 to 16, not \"17\"" + see},
      {{recording, "-o", out, "--detail", "0.05"},
       2,
       "quellora-cli: match: --detail needs a number of nodes per second from 0.1 to 20, not "
       "\"0.05\"" +
           see},
      {{recording, "-o", out, "--detail", "many"},
       2,
       "quellora-cli: match: --detail needs a number of nodes per second from 0.1 to 20, not "
       "\"many\"" +
           see},
      {{recording, "-o", out, "--source", "red"},
       2,
       "quellora-cli: match: --source must be auto, white, pink or brown, not \"red\"" + see},
      {{recording, "-o", out, "--start", "-1"},
       2,
       "quellora-cli: match: --start needs a time from 0 s on" + see},
      {{recording, "-o", out, "--duration", "0"},
       2,
       "quellora-cli: match: --duration needs more than 0 seconds" + see},
      {{recording, "-o", out, "--start", "5"},
       1,
       "quellora-cli: " + recording +
           ": the start 5.00 s lies beyond the end of the 2.00 s recording\n"},
      {{shortOne, "-o", out},
       1,
       "quellora-cli: " + shortOne +
           ": the recording is 0.50 s long; a match needs at least 1 s\n"},
      {{silent, "-o", out},
       1,
       "quellora-cli: " + silent + ": the recording is silent (below -90 dBFS)\n"},
  };
  for (const auto& c : cases) {
    // The last argument, often the refused value, tells which case failed.
    SCOPED_TRACE(c.args.back());
    const Result r = match(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Only the start of this message is compared, because the reason after it comes from elsewhere.
  // Searching backwards from position 0 can match nowhere but at the start.
  const Result missing = match({dir.file("none.wav"), "-o", out});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err.rfind("quellora-cli: " + dir.file("none.wav") +
                                  ": cannot read the "
                                  "recording: ",
                              0),
            0u)
      << missing.err;
  // Checked once after all the refusals, which share this output path: none of them may have
  // created it.
  EXPECT_FALSE(std::filesystem::exists(out));
}

// The help, the man page and the completion name the same options.
TEST(Match, HelpManPageAndCompletionAgree) {
  const Result help = match({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("Usage: quellora-cli match RECORDING -o DESIGN.crv", 0), 0u);
  // Only the part between "Options:" and "Example" counts, so an option named just in the usage
  // line or an example does not pass as documented. Without "Options:" substr throws; without
  // "Example" the rest of the text is taken.
  const std::string options = help.out.substr(help.out.find("Options:"));
  std::set<std::string> helped = longOptions(options.substr(0, options.find("Example")));
  const std::set<std::string> expected{"--output", "--filters",  "--detail", "--source",
                                       "--start",  "--duration", "--help"};
  EXPECT_EQ(helped, expected);

  const std::string completion = fileText(DistDir + "/completion/quellora-cli");
  // The match refers into the searched string, so completion has to be a named variable that
  // outlives it.
  std::smatch line;
  ASSERT_TRUE(std::regex_search(completion, line, std::regex("\n *match\\) options=\"([^\"]*)\"")));
  EXPECT_EQ(longOptions(line[1].str()), expected);
  // longOptions sees only names with two dashes, so the short form needs its own check.
  EXPECT_NE(line[1].str().find("-o "), std::string::npos);
  EXPECT_NE(completion.find("render play convert info match devices help"), std::string::npos);

  const std::string man = fileText(DistDir + "/man/quellora-cli.1.scd.in");
  std::smatch synopsis;
  ASSERT_TRUE(
      std::regex_search(man, synopsis, std::regex("\n\\*quellora-cli\\* \\*match\\*[^\n]*")));
  std::set<std::string> listed = longOptions(synopsis.str());
  // The synopsis names the output by its short form.
  EXPECT_NE(synopsis.str().find("*-o* _DESIGN.crv_"), std::string::npos);
  // The synopsis leaves these two out, so they are added before the sets are compared.
  listed.insert({"--output", "--help"});
  EXPECT_EQ(listed, expected);
  for (const std::string& option : expected) {
    if (option == "--help")
      continue;
    // Each option's entry says it applies to match.
    const std::regex entry("\n\\*(-o\\*, \\*)?" + option +
                           "\\*[^\n]*\n\t\\([a-z, ]*match[a-z, ]*\\)|" + "\n\\*" + option +
                           "\\*[^\n]*\n(\t[^\n]*\n)*\t[^\n]*\\(match\\)");
    // Two layouts pass: a tabbed line right under the option's heading that lists commands in
    // parentheses, match among them, or a later tabbed line of the same entry that contains
    // "(match)".
    EXPECT_TRUE(std::regex_search(man, entry)) << option;
  }
}

} // namespace quellora
