// The table of audio formats: what the render accepts follows from each
// row, and the man page and the bash completion list the same formats.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "doc/AudioFormat.h"
#include "doc/RenderFile.h"

namespace quellora {

namespace {

// Compares the format table with its users: the extension lookup, checkRenderSettings and the
// texts under dist, which are read when the tests run. Most expected values are computed from the
// rows of audioFormats(), so a new row is tested without further work, while spelled-out messages
// and lists must be changed by hand. The text tests cut out a line or paragraph first and then
// match patterns in it, so they depend on the wording and layout of those texts.
const std::string DistDir = QUELLORA_TEST_DATA "/../../dist";

// EXPECT_TRUE records a failure and goes on, so an unreadable file yields an empty string and the
// caller's own checks run on that.
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> tableExtensions() {
  std::vector<std::string> extensions;
  for (const AudioFormatInfo& format : audioFormats())
    extensions.push_back(format.extension);
  return extensions;
}

// Every match of Pattern's first group in Text, in order.
std::vector<std::string> matchesIn(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  // The iterator refers to both the text and the regex, so the regex is a named local that
  // outlives the loop; a default-constructed iterator marks the end.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it)
    found.push_back((*it)[1]);
  return found;
}

// The text from the first line starting with Start to the next empty line,
// its whitespace runs as single spaces.
std::string paragraphFrom(const std::string& text, const std::string& start) {
  // The newline in front ties the match to the start of a line, so a paragraph on the very first
  // line of the text would not be found.
  const std::size_t begin = text.find("\n" + start);
  EXPECT_NE(begin, std::string::npos) << start;
  if (begin == std::string::npos)
    return {};
  // Without a later empty line this is npos, and the length computed from it is still so large
  // that substr stops at the end of the text.
  const std::size_t end = text.find("\n\n", begin + 1);
  return std::regex_replace(text.substr(begin + 1, end - begin - 1), std::regex("\\s+"), " ");
}

RenderSettings settingsAt(int rate, SampleBits bits) {
  RenderSettings settings;
  settings.sampleRate = rate;
  settings.bits = bits;
  return settings;
}

// Only std::invalid_argument counts as a refusal; another exception passes through and fails the
// test.
bool accepts(const RenderSettings& settings, AudioFileType type) {
  try {
    checkRenderSettings(settings, type);
  } catch (const std::invalid_argument&) {
    return false;
  }
  return true;
}

} // namespace

TEST(AudioFormatTable, EveryRowIsFoundByItsExtensionInAnyCase) {
  std::set<std::string> names, extensions;
  for (const AudioFormatInfo& format : audioFormats()) {
    // Compares addresses, so the lookup has to return the table's own row and not an equal copy.
    EXPECT_EQ(&audioFormat(format.type), &format);
    EXPECT_TRUE(names.insert(format.name).second) << format.name;
    EXPECT_TRUE(extensions.insert(format.extension).second) << format.extension;
    // The folder and the extra dot check that only the last extension counts: for .wav the path
    // becomes "/TMP/SOME.NAME.WAV".
    std::string upper = std::string("/tmp/Some.Name") + format.extension;
    for (char& c : upper)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& path : {std::string("a") + format.extension, upper})
      EXPECT_EQ(audioFileTypeOf(path), format.type) << path;
    EXPECT_EQ(audioFileTypeOf(std::string("a") + format.extension + ".crv"), std::nullopt);
    // A lossy format chooses its own depth; a lossless one holds at least one.
    EXPECT_EQ(format.bits.empty(), format.lossy) << format.name;
  }
  // In turn: an extension not in the table, one without its dot, one cut short and an empty path.
  for (const char* path : {"a.mp3", "wav", "a.wa", ""})
    EXPECT_EQ(audioFileTypeOf(path), std::nullopt) << path;
  EXPECT_EQ(audioExtensionList("or"), ".wav, .flac, .ogg or .opus");
  EXPECT_EQ(audioFormat(AudioFileType::Opus).available(), opusSupported());
}

TEST(AudioFormatTable, TheRenderAcceptsWhatEachRowHolds) {
  const int rates[] = {8000, 11025, 44100, 48000, 192000};
  for (const AudioFormatInfo& format : audioFormats()) {
    if (!format.available())
      continue;
    for (SampleBits bits : {SampleBits::Bits16, SampleBits::Bits24, SampleBits::Float32})
      for (int rate : rates) {
        // Depth plays no part for a lossy row, so a rate it holds must be accepted with all three
        // depths. FLAC must refuse Float32 at each of the five rates.
        const bool held = (format.lossy || format.bits.holds(bits)) && format.holdsRate(rate);
        EXPECT_EQ(accepts(settingsAt(rate, bits), format.type), held)
            << format.name << " " << static_cast<int>(bits) << " " << rate;
      }
    RenderSettings broadcast;
    broadcast.broadcast = BroadcastInfo{};
    // Takes a rate the row holds, so that a refusal can only come from the broadcast chunk and not
    // from the rate. A row with an empty rate list is tried at RenderSampleRate.
    broadcast.sampleRate = format.rates.empty() ? RenderSampleRate : format.rates.back();
    EXPECT_EQ(accepts(broadcast, format.type), format.broadcast) << format.name;
  }
}

TEST(AudioFormatTable, RefusalsNameTheFormatsThatHoldIt) {
  const std::pair<RenderSettings, std::string> cases[] = {
      {settingsAt(44100, SampleBits::Float32),
       "FLAC holds 16 or 24 bits, not float; use .wav for 32f"},
      {[] {
         RenderSettings s;
         s.broadcast = BroadcastInfo{};
         return s;
       }(),
       "a Broadcast WAV (bext) chunk goes into .wav files only"},
  };
  for (const auto& [settings, message] : cases) {
    try {
      checkRenderSettings(settings, AudioFileType::Flac);
      // Reached only when nothing was thrown; without it a missing refusal would pass unnoticed.
      ADD_FAILURE() << message;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), message);
    }
  }
  if (opusSupported()) {
    try {
      checkRenderSettings(settingsAt(44100, SampleBits::Bits16), AudioFileType::Opus);
      ADD_FAILURE() << "Opus at 44100 Hz";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(),
                   "Opus holds 8000, 12000, 16000, 24000 or 48000 Hz, not 44100; use 48000 Hz");
    }
  }
}

// The completion offers, for the output file, the table's extensions.
TEST(AudioFormatTable, TheCompletionOffersEveryExtension) {
  const std::string text = fileText(DistDir + "/completion/quellora-cli");
  // Captures the rest of the line after the "-o | --output)" case label, so the extensions must
  // stand on that same line.
  const std::vector<std::string> lines = matchesIn(text, R"(\n *-o \| --output\)([^\n]*))");
  ASSERT_EQ(lines.size(), 1u);
  // Takes .wav out of a quoted '*.wav'. The vectors are compared whole, so order and repeats count
  // too.
  EXPECT_EQ(matchesIn(lines[0], R"('\*(\.[a-z0-9]+)')"), tableExtensions());
}

// The man page lists the table's formats, in its order and with their
// names, where it tells the file type and where it describes --output.
TEST(AudioFormatTable, TheManPageListsEveryFormat) {
  const std::string text = fileText(DistDir + "/man/quellora-cli.1.scd.in");
  const std::string render = paragraphFrom(text, "*render* _DOCUMENT_");
  // If the phrase is gone from the man page, find gives npos and substr throws std::out_of_range,
  // which fails the test.
  const std::string types = render.substr(render.find("comes from the extension:"));
  // The group runs from the extension through the name up to the first colon, comma or closing
  // bracket: "_.flac_ (FLAC, " gives ".flac_ (FLAC". The expected strings are joined in the same
  // way, and a name with anything but letters and spaces would not match.
  EXPECT_EQ(matchesIn(types, R"(_(\.[a-z0-9]+_ \([A-Za-z ]+?)[:,)])"), [&] {
    std::vector<std::string> expected;
    for (const AudioFormatInfo& format : audioFormats())
      expected.push_back(std::string(format.extension) + "_ (" + format.name);
    return expected;
  }()) << types;
  const std::string output = paragraphFrom(text, "*-o*, *--output* _OUT_");
  EXPECT_EQ(matchesIn(output, R"(_(\.[a-z0-9]+)_)"), tableExtensions()) << output;

  const std::string window =
      std::regex_replace(fileText(DistDir + "/man/quellora.1.scd.in"), std::regex("\\s+"), " ");
  const std::size_t rendered = window.find("can be rendered to");
  ASSERT_NE(rendered, std::string::npos);
  // The sentence ends at the first full stop followed by a space; the dot in an extension such as
  // ".wav" does not end it.
  const std::string sentence = window.substr(rendered, window.find(". ", rendered) - rendered);
  for (const AudioFormatInfo& format : audioFormats())
    EXPECT_NE(sentence.find(format.name), std::string::npos) << format.name << ": " << sentence;
}

} // namespace quellora
