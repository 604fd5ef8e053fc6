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

inline void PrintTo(const NoiseSource& Source, std::ostream* Out) {
  *Out << sourceColorName(Source.color) << " width " << Source.width;
}

namespace {

namespace fs = std::filesystem;

std::string Root(const std::string& Attributes) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<noise version=\"0.1\"" + Attributes +
         ">\r\n  <filter type=\"1\" name=\"Low\" color=\"0x000000\" />\r\n</noise>\r\n";
}

// The two XML readers: the streaming one (for the plain form) and the tree.
using TReader = void (*)(Document&, std::string_view);
const std::pair<const char*, TReader> Readers[] = {{"scanner", loadXMLtext}, {"tree", loadXMLtree}};

std::string ErrorOf(TReader read, const std::string& Text) {
  Document Doc;
  try {
    read(Doc, Text);
  } catch (const std::exception& E) {
    return E.what();
  }
  return "";
}

// A document that sounds: one moving low-pass, a constant amplitude.
void MakeSounding(Document& Doc) {
  CurveNode N;
  N.y = -6.0;
  Doc.ampCurve().addNode(N);
  Doc.addFilter();
  Doc.setFilterType(0, FilterType::LowPass);
  N.y = 3000.0;
  Doc.filter(0).curve(0).addNode(N);
  N.x = 1.0;
  N.y = 800.0;
  Doc.filter(0).curve(0).addNode(N);
  N.x = 0.0;
  N.y = 40.0;
  Doc.filter(0).curve(1).addNode(N);
}

// The frames of an audio file, both channels interleaved, as read back.
std::vector<double> ReadFrames(const std::string& Path, int* Rate = nullptr) {
  SF_INFO Info{};
  SNDFILE* File = sf_open(Path.c_str(), SFM_READ, &Info);
  EXPECT_NE(File, nullptr) << Path;
  if (!File)
    return {};
  std::vector<double> V(static_cast<std::size_t>(Info.frames * Info.channels));
  sf_readf_double(File, V.data(), Info.frames);
  sf_close(File);
  if (Rate)
    *Rate = Info.samplerate;
  return V;
}

double DifferingShare(const std::vector<double>& V) {
  std::size_t Differing = 0;
  for (std::size_t I = 0; I + 1 < V.size(); I += 2)
    Differing += V[I] != V[I + 1];
  return V.empty() ? 0.0 : Differing / (V.size() / 2.0);
}

} // namespace

TEST(SourceFile, LeftOutAtTheDefaultsAndWrittenAfterTheVersion) {
  Document Doc;
  EXPECT_TRUE(Doc.source().isDefault());
  EXPECT_NE(documentXMLText(Doc).find("\r\n<noise version=\"0.1\">\r\n"), std::string::npos);
  const std::pair<NoiseSource, const char*> Cases[] = {
      {{SourceColor::Pink, 0.0}, "<noise version=\"0.1\" source=\"pink\">"},
      {{SourceColor::Brown, 0.5}, "<noise version=\"0.1\" source=\"brown\" width=\"0.5\">"},
      {{SourceColor::White, 1.0}, "<noise version=\"0.1\" width=\"1\">"},
      {{SourceColor::Pink, 0.12345}, "<noise version=\"0.1\" source=\"pink\" width=\"0.123\">"},
  };
  for (const auto& [Source, Line] : Cases) {
    Doc.setSource(Source);
    EXPECT_NE(documentXMLText(Doc).find(std::string("\r\n") + Line + "\r\n"), std::string::npos)
        << Line;
  }
}

// What is written reads back the same through either reader, and writes
// again byte for byte; a root without the attributes reads as white, mono.
TEST(SourceFile, RoundTripThroughBothReaders) {
  const NoiseSource Sources[] = {{},
                                 {SourceColor::Pink, 0.0},
                                 {SourceColor::Brown, 0.0},
                                 {SourceColor::White, 0.25},
                                 {SourceColor::Pink, 0.5},
                                 {SourceColor::Brown, 1.0}};
  for (const NoiseSource& Source : Sources) {
    Document Doc;
    MakeSounding(Doc);
    Doc.setSource(Source);
    const std::string Text = documentXMLText(Doc);
    for (const auto& [Name, read] : Readers) {
      SCOPED_TRACE(std::string(Name) + " " + sourceColorName(Source.color) + " " +
                   std::to_string(Source.width));
      Document Back;
      read(Back, Text);
      EXPECT_EQ(Back.source(), Source);
      EXPECT_EQ(documentXMLText(Back), Text);
    }
  }
  for (const auto& [Name, read] : Readers) {
    Document Plain;
    Plain.setSource({SourceColor::Brown, 0.75}); // a reader sets the source, also to the default
    read(Plain, Root(""));
    EXPECT_TRUE(Plain.source().isDefault()) << Name;
    Document Spelled;
    read(Spelled, Root(" source=\" Pink \" width=\"0.000\""));
    EXPECT_EQ(Spelled.source(), (NoiseSource{SourceColor::Pink, 0.0})) << Name;
    Document Explicit;
    read(Explicit, Root(" source=\"white\" width=\"-0\""));
    EXPECT_TRUE(Explicit.source().isDefault()) << Name;
    EXPECT_EQ(documentXMLText(Explicit).find("width"), std::string::npos) << Name;
  }
}

// Hostile values stop the reading with an error naming the attribute and the
// value, in both readers; an Open that meets one keeps the document.
TEST(SourceFile, HostileValuesAreClearErrors) {
  const std::pair<const char*, const char*> Cases[] = {
      {" width=\"nan\"", "\"nan\""},     {" width=\"NaN\"", "\"NaN\""},
      {" width=\"inf\"", "\"inf\""},     {" width=\"2\"", "\"2\" is not a stereo width"},
      {" width=\"-1\"", "\"-1\""},       {" width=\"1.0001\"", "\"1.0001\""},
      {" width=\"\"", "\"\""},           {" width=\"0.5.5\"", "\"0.5.5\""},
      {" width=\"1e400\"", "\"1e400\""}, {" width=\"0x1\"", "\"0x1\""},
      {" width=\"50%\"", "\"50%\""},     {" source=\"red\"", "\"red\" is not a source colour"},
      {" source=\"\"", "\"\""},          {" source=\"pink noise\"", "\"pink noise\""},
      {" source=\"p&#27;nk\"", "\\x1B"},
  };
  for (const auto& [Attributes, Needle] : Cases)
    for (const auto& [Name, read] : Readers) {
      const std::string Error = ErrorOf(read, Root(Attributes));
      EXPECT_NE(Error.find(Needle), std::string::npos)
          << Name << " " << Attributes << "\n -> " << Error;
      EXPECT_NE(Error.find("of <noise>"), std::string::npos) << Name << " " << Error;
    }
  TTempDir Dir;
  Document Doc;
  MakeSounding(Doc);
  Doc.setSource({SourceColor::Pink, 0.5});
  const std::string Bad = Dir.File("bad.crv");
  std::ofstream(Bad) << Root(" source=\"brown\" width=\"7\"");
  EXPECT_THROW(Doc.open(Bad), std::runtime_error);
  EXPECT_EQ(Doc.source(), (NoiseSource{SourceColor::Pink, 0.5}));
  EXPECT_EQ(Doc.filterCount(), 1);
}

TEST(SourceFile, SetSourceRefusesWidthsOutsideZeroToOne) {
  Document Doc;
  Doc.setSource({SourceColor::Brown, 0.3});
  for (const double Bad : {-0.5, 1.5, std::nan("")})
    EXPECT_THROW(Doc.setSource({SourceColor::Pink, Bad}), std::invalid_argument) << Bad;
  EXPECT_EQ(Doc.source(), (NoiseSource{SourceColor::Brown, 0.3}));
}

// New makes the source white and mono again, Open takes the file's, a clone
// has the original's.
TEST(SourceFile, NewOpenAndCloneCarryTheSource) {
  TTempDir Dir;
  Document Doc;
  MakeSounding(Doc);
  Doc.setSource({SourceColor::Brown, 0.4});
  EXPECT_EQ(Doc.clone()->source(), Doc.source());
  Doc.save(Dir.File("brown.crv"));
  Doc.newDocument();
  EXPECT_TRUE(Doc.source().isDefault());
  Doc.open(Dir.File("brown.crv"));
  EXPECT_EQ(Doc.source(), (NoiseSource{SourceColor::Brown, 0.4}));
  Document Plain;
  Plain.save(Dir.File("plain.crv"));
  Doc.open(Dir.File("plain.crv"));
  EXPECT_TRUE(Doc.source().isDefault());
}

// Every document the project ships or keeps as a fixture reads as white and
// mono, and those the program wrote write again byte for byte.
TEST(SourceFile, ExistingDocumentsReadAsWhiteAndWriteAsBefore) {
  const fs::path Folders[] = {fs::path(QUELLORA_TEST_DATA),
                              fs::path(QUELLORA_TEST_DATA) / ".." / ".." / "examples"};
  int read = 0, Same = 0;
  for (const fs::path& Folder : Folders)
    for (const auto& Entry : fs::directory_iterator(Folder)) {
      if (Entry.path().extension() != ".crv")
        continue;
      Document Doc;
      try {
        Doc.open(Entry.path().string());
      } catch (const std::exception&) {
        continue; // the fixtures of faults
      }
      ++read;
      EXPECT_TRUE(Doc.source().isDefault()) << Entry.path();
      const std::string Text = documentXMLText(Doc);
      EXPECT_EQ(Text.find(" source="), std::string::npos) << Entry.path();
      EXPECT_EQ(Text.find("\" width="), std::string::npos) << Entry.path();
      if (Text == readWholeFile(Entry.path().string()))
        ++Same;
    }
  EXPECT_GE(read, 8);
  EXPECT_GE(Same, 4) << "the examples are written as the program writes";
}

// Every kind of delivery renders the document's source: with a width the
// channels differ, without one they are equal; a colour changes the sound.
TEST(SourceRender, EveryDeliveryHonoursTheSource) {
  TTempDir Dir;
  Document Doc;
  MakeSounding(Doc);
  struct TCase {
    const char* Name;
    const char* File;
    RenderSettings Settings;
  };
  RenderSettings Plain;
  Plain.duration = 0.5;
  RenderSettings Deep = Plain;
  Deep.bits = SampleBits::Bits24;
  Deep.sampleRate = 48000;
  RenderSettings Looped = Plain;
  Looped.loopFade = 0.1;
  Looped.level = {LevelMode::Loudness, -23.0};
  RenderSettings Seeded = Plain;
  Seeded.seed = 12345;
  Seeded.bits = SampleBits::Float32;
  Seeded.memoryLimitBytes = 0; // the loop's end from a second renderer
  Seeded.loopFade = 0.05;
  const TCase Cases[] = {{"plain", "a.wav", Plain},
                         {"24-bit 48 kHz", "b.flac", Deep},
                         {"loop and loudness", "c.wav", Looped},
                         {"seed, float, streamed loop", "d.wav", Seeded}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Doc.setSource({});
    ASSERT_TRUE(renderAudioFile(Doc, Dir.File(C.File), C.Settings));
    const std::vector<double> white = ReadFrames(Dir.File(C.File));
    EXPECT_EQ(DifferingShare(white), 0.0);
    Doc.setSource({SourceColor::Pink, 0.0});
    ASSERT_TRUE(renderAudioFile(Doc, Dir.File(C.File), C.Settings));
    const std::vector<double> pink = ReadFrames(Dir.File(C.File));
    EXPECT_EQ(DifferingShare(pink), 0.0);
    EXPECT_NE(pink, white);
    Doc.setSource({SourceColor::Brown, 0.7});
    ASSERT_TRUE(renderAudioFile(Doc, Dir.File(C.File), C.Settings));
    EXPECT_GT(DifferingShare(ReadFrames(Dir.File(C.File))), 0.9);
  }
  // Each variation's right channel has a generator of its own too.
  Doc.setSource({SourceColor::White, 1.0});
  const auto Reports = renderVariations(Doc, Dir.File("v.wav"), Plain, 2, 2);
  ASSERT_TRUE(Reports);
  const std::vector<double> V1 = ReadFrames(variationPath(Dir.File("v.wav"), 1));
  const std::vector<double> V2 = ReadFrames(variationPath(Dir.File("v.wav"), 2));
  ASSERT_EQ(V1.size(), V2.size());
  std::size_t SameRight = 0;
  for (std::size_t I = 1; I < V1.size(); I += 2)
    SameRight += V1[I] == V2[I];
  EXPECT_LT(SameRight, V1.size() / 20);
  EXPECT_GT(DifferingShare(V1), 0.9);
}

} // namespace quellora
