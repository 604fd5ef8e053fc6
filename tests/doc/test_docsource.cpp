// The document's source in its file and its renders: the root's optional
// attributes source and width, left out at their defaults, read alike by
// both XML readers, refused with a clear error when hostile; the document's
// life (New, Open, Clone); and every kind of render honouring it.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sndfile.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "curve/Curve.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "doc/RenderFile.h"
#include "doc/doc_test_support.h"

namespace quellora {

inline void PrintTo(const NoiseSource& source, std::ostream* out) {
  *out << sourceColorName(source.color) << " width " << source.width;
}

namespace {

namespace fs = std::filesystem;

std::string root(const std::string& attributes) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<noise version=\"0.1\"" + attributes +
         ">\r\n  <filter type=\"1\" name=\"Low\" color=\"0x000000\" />\r\n</noise>\r\n";
}

// The two XML readers: the streaming one (for the plain form) and the tree.
using Reader = void (*)(Document&, std::string_view);
const std::pair<const char*, Reader> Readers[] = {{"scanner", loadXMLtext}, {"tree", loadXMLtree}};

std::string errorOf(Reader read, const std::string& text) {
  Document doc;
  try {
    read(doc, text);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// A document that sounds: one moving low-pass, a constant amplitude.
void makeSounding(Document& doc) {
  CurveNode n;
  n.y = -6.0;
  doc.ampCurve().addNode(n);
  doc.addFilter();
  doc.setFilterType(0, FilterType::LowPass);
  n.y = 3000.0;
  doc.filter(0).curve(0).addNode(n);
  n.x = 1.0;
  n.y = 800.0;
  doc.filter(0).curve(0).addNode(n);
  n.x = 0.0;
  n.y = 40.0;
  doc.filter(0).curve(1).addNode(n);
}

// The frames of an audio file, both channels interleaved, as read back.
std::vector<double> readFrames(const std::string& path, int* rate = nullptr) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << path;
  if (!file)
    return {};
  std::vector<double> v(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_double(file, v.data(), info.frames);
  sf_close(file);
  if (rate)
    *rate = info.samplerate;
  return v;
}

double differingShare(const std::vector<double>& v) {
  std::size_t differing = 0;
  for (std::size_t i = 0; i + 1 < v.size(); i += 2)
    differing += v[i] != v[i + 1];
  return v.empty() ? 0.0 : differing / (v.size() / 2.0);
}

} // namespace

TEST(SourceFile, LeftOutAtTheDefaultsAndWrittenAfterTheVersion) {
  Document doc;
  EXPECT_TRUE(doc.source().isDefault());
  EXPECT_NE(documentXMLText(doc).find("\r\n<noise version=\"0.1\">\r\n"), std::string::npos);
  const std::pair<NoiseSource, const char*> cases[] = {
      {{SourceColor::Pink, 0.0}, "<noise version=\"0.1\" source=\"pink\">"},
      {{SourceColor::Brown, 0.5}, "<noise version=\"0.1\" source=\"brown\" width=\"0.5\">"},
      {{SourceColor::White, 1.0}, "<noise version=\"0.1\" width=\"1\">"},
      {{SourceColor::Pink, 0.12345}, "<noise version=\"0.1\" source=\"pink\" width=\"0.123\">"},
  };
  for (const auto& [source, line] : cases) {
    doc.setSource(source);
    EXPECT_NE(documentXMLText(doc).find(std::string("\r\n") + line + "\r\n"), std::string::npos)
        << line;
  }
}

// What is written reads back the same through either reader, and writes
// again byte for byte; a root without the attributes reads as white, mono.
TEST(SourceFile, RoundTripThroughBothReaders) {
  const NoiseSource sources[] = {{},
                                 {SourceColor::Pink, 0.0},
                                 {SourceColor::Brown, 0.0},
                                 {SourceColor::White, 0.25},
                                 {SourceColor::Pink, 0.5},
                                 {SourceColor::Brown, 1.0}};
  for (const NoiseSource& source : sources) {
    Document doc;
    makeSounding(doc);
    doc.setSource(source);
    const std::string text = documentXMLText(doc);
    for (const auto& [name, read] : Readers) {
      SCOPED_TRACE(std::string(name) + " " + sourceColorName(source.color) + " " +
                   std::to_string(source.width));
      Document back;
      read(back, text);
      EXPECT_EQ(back.source(), source);
      EXPECT_EQ(documentXMLText(back), text);
    }
  }
  for (const auto& [name, read] : Readers) {
    Document plain;
    plain.setSource({SourceColor::Brown, 0.75}); // a reader sets the source, also to the default
    read(plain, root(""));
    EXPECT_TRUE(plain.source().isDefault()) << name;
    Document spelled;
    read(spelled, root(" source=\" Pink \" width=\"0.000\""));
    EXPECT_EQ(spelled.source(), (NoiseSource{SourceColor::Pink, 0.0})) << name;
    Document explicitWhite;
    read(explicitWhite, root(" source=\"white\" width=\"-0\""));
    EXPECT_TRUE(explicitWhite.source().isDefault()) << name;
    EXPECT_EQ(documentXMLText(explicitWhite).find("width"), std::string::npos) << name;
  }
}

// Hostile values stop the reading with an error naming the attribute and the
// value, in both readers; an Open that meets one keeps the document.
TEST(SourceFile, HostileValuesAreClearErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {" width=\"nan\"", "\"nan\""},     {" width=\"NaN\"", "\"NaN\""},
      {" width=\"inf\"", "\"inf\""},     {" width=\"2\"", "\"2\" is not a stereo width"},
      {" width=\"-1\"", "\"-1\""},       {" width=\"1.0001\"", "\"1.0001\""},
      {" width=\"\"", "\"\""},           {" width=\"0.5.5\"", "\"0.5.5\""},
      {" width=\"1e400\"", "\"1e400\""}, {" width=\"0x1\"", "\"0x1\""},
      {" width=\"50%\"", "\"50%\""},     {" source=\"red\"", "\"red\" is not a source colour"},
      {" source=\"\"", "\"\""},          {" source=\"pink noise\"", "\"pink noise\""},
      {" source=\"p&#27;nk\"", "\\x1B"},
  };
  for (const auto& [attributes, needle] : cases)
    for (const auto& [name, read] : Readers) {
      const std::string error = errorOf(read, root(attributes));
      EXPECT_NE(error.find(needle), std::string::npos)
          << name << " " << attributes << "\n -> " << error;
      EXPECT_NE(error.find("of <noise>"), std::string::npos) << name << " " << error;
    }
  TempDir dir;
  Document doc;
  makeSounding(doc);
  doc.setSource({SourceColor::Pink, 0.5});
  const std::string bad = dir.file("bad.crv");
  std::ofstream(bad) << root(" source=\"brown\" width=\"7\"");
  EXPECT_THROW(doc.open(bad), std::runtime_error);
  EXPECT_EQ(doc.source(), (NoiseSource{SourceColor::Pink, 0.5}));
  EXPECT_EQ(doc.filterCount(), 1);
}

TEST(SourceFile, SetSourceRefusesWidthsOutsideZeroToOne) {
  Document doc;
  doc.setSource({SourceColor::Brown, 0.3});
  for (const double bad : {-0.5, 1.5, std::nan("")})
    EXPECT_THROW(doc.setSource({SourceColor::Pink, bad}), std::invalid_argument) << bad;
  EXPECT_EQ(doc.source(), (NoiseSource{SourceColor::Brown, 0.3}));
}

// New makes the source white and mono again, Open takes the file's, a clone
// has the original's.
TEST(SourceFile, NewOpenAndCloneCarryTheSource) {
  TempDir dir;
  Document doc;
  makeSounding(doc);
  doc.setSource({SourceColor::Brown, 0.4});
  EXPECT_EQ(doc.clone()->source(), doc.source());
  doc.save(dir.file("brown.crv"));
  doc.newDocument();
  EXPECT_TRUE(doc.source().isDefault());
  doc.open(dir.file("brown.crv"));
  EXPECT_EQ(doc.source(), (NoiseSource{SourceColor::Brown, 0.4}));
  Document plain;
  plain.save(dir.file("plain.crv"));
  doc.open(dir.file("plain.crv"));
  EXPECT_TRUE(doc.source().isDefault());
}

// Every document the project ships or keeps as a fixture reads as white and
// mono, and those the program wrote write again byte for byte.
TEST(SourceFile, ExistingDocumentsReadAsWhiteAndWriteAsBefore) {
  const fs::path folders[] = {fs::path(QUELLORA_TEST_DATA),
                              fs::path(QUELLORA_TEST_DATA) / ".." / ".." / "examples"};
  int read = 0, same = 0;
  for (const fs::path& folder : folders)
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() != ".crv")
        continue;
      Document doc;
      try {
        doc.open(entry.path().string());
      } catch (const std::exception&) {
        continue; // the fixtures of faults
      }
      ++read;
      EXPECT_TRUE(doc.source().isDefault()) << entry.path();
      const std::string text = documentXMLText(doc);
      EXPECT_EQ(text.find(" source="), std::string::npos) << entry.path();
      EXPECT_EQ(text.find("\" width="), std::string::npos) << entry.path();
      if (text == readWholeFile(entry.path().string()))
        ++same;
    }
  EXPECT_GE(read, 8);
  EXPECT_GE(same, 4) << "the examples are written as the program writes";
}

// Every kind of delivery renders the document's source: with a width the
// channels differ, without one they are equal; a colour changes the sound.
TEST(SourceRender, EveryDeliveryHonoursTheSource) {
  TempDir dir;
  Document doc;
  makeSounding(doc);
  struct Case {
    const char* name;
    const char* file;
    RenderSettings settings;
  };
  RenderSettings plain;
  plain.duration = 0.5;
  RenderSettings deep = plain;
  deep.bits = SampleBits::Bits24;
  deep.sampleRate = 48000;
  RenderSettings looped = plain;
  looped.loopFade = 0.1;
  looped.level = {LevelMode::Loudness, -23.0};
  RenderSettings seeded = plain;
  seeded.seed = 12345;
  seeded.bits = SampleBits::Float32;
  seeded.memoryLimitBytes = 0; // the loop's end from a second renderer
  seeded.loopFade = 0.05;
  const Case cases[] = {{"plain", "a.wav", plain},
                        {"24-bit 48 kHz", "b.flac", deep},
                        {"loop and loudness", "c.wav", looped},
                        {"seed, float, streamed loop", "d.wav", seeded}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc.setSource({});
    ASSERT_TRUE(renderAudioFile(doc, dir.file(c.file), c.settings));
    const std::vector<double> white = readFrames(dir.file(c.file));
    EXPECT_EQ(differingShare(white), 0.0);
    doc.setSource({SourceColor::Pink, 0.0});
    ASSERT_TRUE(renderAudioFile(doc, dir.file(c.file), c.settings));
    const std::vector<double> pink = readFrames(dir.file(c.file));
    EXPECT_EQ(differingShare(pink), 0.0);
    EXPECT_NE(pink, white);
    doc.setSource({SourceColor::Brown, 0.7});
    ASSERT_TRUE(renderAudioFile(doc, dir.file(c.file), c.settings));
    EXPECT_GT(differingShare(readFrames(dir.file(c.file))), 0.9);
  }
  // Each variation's right channel has a generator of its own too.
  doc.setSource({SourceColor::White, 1.0});
  const auto reports = renderVariations(doc, dir.file("v.wav"), plain, 2, 2);
  ASSERT_TRUE(reports);
  const std::vector<double> v1 = readFrames(variationPath(dir.file("v.wav"), 1));
  const std::vector<double> v2 = readFrames(variationPath(dir.file("v.wav"), 2));
  ASSERT_EQ(v1.size(), v2.size());
  std::size_t sameRight = 0;
  for (std::size_t i = 1; i < v1.size(); i += 2)
    sameRight += v1[i] == v2[i];
  EXPECT_LT(sameRight, v1.size() / 20);
  EXPECT_GT(differingShare(v1), 0.9);
}

} // namespace quellora
