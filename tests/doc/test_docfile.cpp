// The document's file forms: value forms, the writer's exact layout, the
// readers' defaults and clamps, both forms from fixture files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "curve/Curve.h"
#include "curve/curve_helpers.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "doc/doc_test_support.h"

namespace quellora {

namespace {

std::string Xml(const std::string& Body, const std::string& Version = "0.1") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<noise version=\"" + Version + "\">" + Body +
         "</noise>\n";
}

std::string ErrorOf(Document& Doc, const std::string& Text) {
  try {
    loadDocumentText(Doc, Text);
  } catch (const std::exception& E) {
    return E.what();
  }
  return "";
}

// ---- value forms -----------------------------------------------------------

TEST(ValueForms, FloatTextRoundsToThreeDecimals) {
  const std::pair<double, const char*> Cases[] = {
      {0.0004, "0"},
      {-0.0004, "0"},
      {-1.23456, "-1.235"},
      {1000, "1000"},
      {0.5, "0.5"},
      {2, "2"},
      {-6, "-6"},
      {1234567.25, "1234567.25"},
      {0.0005001, "0.001"},
      {-2.5e-7, "0"},
      {12583104, "12583104"},
  };
  for (const auto& [value, Text] : Cases)
    EXPECT_EQ(floatText(value), Text) << value;
}

TEST(ValueForms, ColourIsUpperCaseHexPaddedToSixDigits) {
  const std::pair<std::int32_t, const char*> Cases[] = {
      {12583104, "0xC000C0"},     {0, "0x000000"},           {0xFF, "0x0000FF"},
      {0x12345678, "0x12345678"}, {-16777201, "0xFF00000F"}, {-1, "0xFFFFFFFF"},
  };
  for (const auto& [Color, Text] : Cases) {
    EXPECT_EQ(colorText(Color), Text);
    EXPECT_EQ(textToColor(Text), Color) << Text;
  }
}

TEST(ValueForms, ColourReadsHexOrDecimal) {
  EXPECT_EQ(textToColor("12583104"), 0xC000C0);
  EXPECT_EQ(textToColor("0xc000c0"), 0xC000C0);
  EXPECT_EQ(textToColor("0XFF"), 0xFF);
  EXPECT_EQ(textToColor("-5"), -5);
  for (const char* Bad : {"", "0x", "0xG0", "0x100000000", "12.5", "C000C0", "0x-1", "1e3"})
    EXPECT_THROW(textToColor(Bad), std::runtime_error) << Bad;
}

TEST(ValueForms, BooleanInAnyCaseOrAsNumber) {
  const std::pair<const char*, bool> Cases[] = {
      {"True", true},   {"TRUE", true},   {"tRuE", true}, {"False", false},
      {"false", false}, {"FALSE", false}, {"1", true},    {"0", false},
      {"-2", true},     {"0.0", false},   {"2.5", true},
  };
  for (const auto& [Text, value] : Cases)
    EXPECT_EQ(textToBool(Text), value) << Text;
  for (const char* Bad : {"", "yes", "T", "1,0", "truee"})
    EXPECT_THROW(textToBool(Bad), std::runtime_error) << Bad;
}

// ---- writer ----------------------------------------------------------------

TEST(Writer, ExactLayout) {
  Document Doc;
  Doc.ampCurve().addNode(Node(0.0004, -1.23456, -0.25, 0, 0.25, 0, false));
  Doc.addFilter();
  Doc.setFilterType(0, FilterType::Peak);
  Doc.filter(0).setName("A & \"B\" <c>");
  Doc.filter(0).curve(2).addNode(Node(1000, 12583104, 0, 0, 0, 0, true));
  EXPECT_EQ(
      documentXMLText(Doc),
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<noise version=\"0.1\">\r\n"
      "  <amplitude>\r\n"
      "    <curve name=\"default\" color=\"0x000000\">\r\n"
      "      <value x=\"0\" y=\"-1.235\" x_in=\"-0.25\" y_in=\"0\" x_out=\"0.25\" y_out=\"0\" "
      "smooth=\"False\" />\r\n"
      "    </curve>\r\n"
      "  </amplitude>\r\n"
      "  <filter type=\"5\" name=\"A &amp; &quot;B&quot; &lt;c>\" color=\"0xC000C0\">\r\n"
      "    <curve name=\"Filter - freq\" color=\"0xC000C0\" param=\"0\" />\r\n"
      "    <curve name=\"Filter - Q\" color=\"0xC000C0\" param=\"1\" />\r\n"
      "    <curve name=\"Filter - gain\" color=\"0xC000C0\" param=\"2\">\r\n"
      "      <value x=\"1000\" y=\"12583104\" x_in=\"0\" y_in=\"0\" x_out=\"0\" y_out=\"0\" "
      "smooth=\"True\" />\r\n"
      "    </curve>\r\n"
      "  </filter>\r\n"
      "</noise>\r\n");
}

TEST(Writer, DocumentWithoutFiltersHoldsOnlyTheAmplitude) {
  Document Doc;
  const std::string Text = documentXMLText(Doc);
  EXPECT_EQ(Text, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                  "<noise version=\"0.1\">\r\n"
                  "  <amplitude>\r\n"
                  "    <curve name=\"default\" color=\"0x000000\" />\r\n"
                  "  </amplitude>\r\n"
                  "</noise>\r\n");
  Document Back;
  loadXMLtext(Back, Text);
  EXPECT_EQ(Back.filterCount(), 0);
}

TEST(Writer, LineBreaksInNamesStayInsideTheirLine) {
  Document Doc;
  Doc.ampCurve().name = "two\nlines\r\tand tab";
  const std::string Text = documentXMLText(Doc);
  EXPECT_EQ(Text.find("\n", Text.find("<curve")), Text.find("\r\n", Text.find("<curve")) + 1);
  Document Back;
  loadXMLtext(Back, Text);
  EXPECT_EQ(Back.ampCurve().name, "two\nlines\r\tand tab");
}

TEST(Writer, RoundTripKeepsThreeDecimalsAndEverythingAFileKeeps) {
  Document Doc;
  Doc.ampCurve().name = "Amp";
  Doc.ampCurve().color = 0x123456;
  Doc.ampCurve().addNode(Node(0.0004, -1.23456, -0.5, 1, 0.5, -1));
  Doc.ampCurve().addNode(Node(2.0006, 1000, -0.1, 0, 0.1, 0, true));
  for (int I = 0; I < 3; ++I)
    Doc.addFilter();
  Doc.setFilterType(1, FilterType::HighShelf);
  Doc.setFilterColor(2, -16777201);
  Doc.filter(1).curve(1).addNode(Node(3, 50));

  Document Back;
  loadXMLtext(Back, documentXMLText(Doc));
  EXPECT_EQ(Back.ampCurve().name, "Amp");
  EXPECT_EQ(Back.ampCurve().color, 0x123456);
  ASSERT_EQ(Back.ampCurve().count(), 2);
  EXPECT_EQ(Back.ampCurve().nodes(0), Node(0, -1.235, -0.5, 1, 0.5, -1));
  EXPECT_EQ(Back.ampCurve().nodes(1).x, 2.001);
  EXPECT_TRUE(Back.ampCurve().nodes(1).smooth);
  ASSERT_EQ(Back.filterCount(), 3);
  for (int I = 0; I < 3; ++I) {
    EXPECT_EQ(Back.filter(I).name(), Doc.filter(I).name());
    EXPECT_EQ(Back.filter(I).type(), Doc.filter(I).type());
    EXPECT_EQ(Back.filter(I).color(), Doc.filter(I).color());
    for (int K = 0; K < 3; ++K) {
      EXPECT_EQ(Back.filter(I).curve(K).name, Doc.filter(I).curve(K).name);
      EXPECT_EQ(Back.filter(I).curve(K).color, Doc.filter(I).curve(K).color);
      EXPECT_EQ(Back.filter(I).curve(K).count(), Doc.filter(I).curve(K).count());
    }
  }
  EXPECT_EQ(documentXMLText(Back), documentXMLText(Back)); // stable
}

// ---- XML reader ------------------------------------------------------------

TEST(XmlReader, FixtureWithEveryDefaultAndClamp) {
  Document Doc;
  EXPECT_EQ(loadDocumentText(Doc, readWholeFile(TestData("xml_forms.crv"))), FileForm::Xml);

  const Curve& Amp = Doc.ampCurve();
  EXPECT_EQ(Amp.name, "Amp");
  EXPECT_EQ(Amp.color, 0xFF);
  ASSERT_EQ(Amp.count(), 2);
  EXPECT_TRUE(Amp.nodes(0).smooth);
  EXPECT_EQ(Amp.nodes(1), Node(2.5, -3));

  ASSERT_EQ(Doc.filterCount(), 3); // the filter inside <unknown> is not read
  const Filter& High = Doc.filter(0);
  EXPECT_EQ(High.type(), FilterType::HighShelf); // "12" clamped
  EXPECT_EQ(High.name(), "High one");
  EXPECT_EQ(High.color(), 12583104);
  EXPECT_EQ(High.curve(0).name, "freq"); // curves written in the order 2, 0, 1
  EXPECT_EQ(High.curve(1).name, "Q");
  EXPECT_EQ(High.curve(2).name, "gain");
  EXPECT_EQ(High.curve(0).color, 0xFF);
  EXPECT_EQ(High.curve(1).color, 0);
  ASSERT_EQ(High.curve(0).count(), 2);
  EXPECT_TRUE(High.curve(0).nodes(0).smooth);  // "1"
  EXPECT_FALSE(High.curve(0).nodes(1).smooth); // "0.0"
  ASSERT_EQ(High.curve(1).count(), 1);
  EXPECT_EQ(High.curve(1).nodes(0).xOut, 0.25); // a backward outgoing handle is flipped
  EXPECT_EQ(High.curve(1).nodes(0).yOut, 2);

  const Filter& Low = Doc.filter(1);
  EXPECT_EQ(Low.type(), FilterType::None); // "-3" clamped
  EXPECT_EQ(Low.name(), "default");
  EXPECT_EQ(Low.curve(0).name, "replaced"); // the later curve with param 0 wins
  ASSERT_EQ(Low.curve(0).count(), 1);
  EXPECT_EQ(Low.curve(0).nodes(0), Node(4, 4));

  const Filter& Bare = Doc.filter(2);
  EXPECT_EQ(Bare.type(), FilterType::None);
  EXPECT_EQ(Bare.name(), "default");
  EXPECT_EQ(Bare.color(), 0);
}

TEST(XmlReader, CurveWithoutNameIsNullAndMissingNumbersAreZero) {
  Document Doc;
  loadXMLtext(Doc, Xml("<filter type=\"1\"><curve><value y=\"3\"/></curve></filter>"));
  const Curve& curve = Doc.filter(0).curve(0);
  EXPECT_EQ(curve.name, "null");
  ASSERT_EQ(curve.count(), 1);
  EXPECT_EQ(curve.nodes(0), Node(0, 3));
}

TEST(XmlReader, FilterTypeIsClampedToTheListTypes) {
  const std::pair<const char*, FilterType> Cases[] = {
      {"12", FilterType::HighShelf}, {"8", FilterType::HighShelf}, {"-3", FilterType::None},
      {"5", FilterType::Peak},       {"0", FilterType::None},
  };
  for (const auto& [Text, Type] : Cases) {
    Document Doc;
    loadXMLtext(Doc, Xml(std::string("<filter type=\"") + Text + "\"/>"));
    EXPECT_EQ(Doc.filter(0).type(), Type) << Text;
  }
}

TEST(XmlReader, AmplitudeWithoutCurveKeepsTheAmplitudeNodes) {
  Document Doc;
  Doc.ampCurve().addNode(Node(1, 1));
  loadXMLtext(Doc, Xml("<amplitude><other/></amplitude><filter/>"));
  EXPECT_EQ(Doc.ampCurve().count(), 1);
  loadXMLtext(Doc, Xml("<filter/>"));
  EXPECT_EQ(Doc.ampCurve().count(), 1);
}

TEST(XmlReader, Failures) {
  struct Case {
    std::string Text;
    std::string Needle; // part of the error text
  };
  const Case Cases[] = {
      {"<?xml version=\"1.0\"?>\n<noise version=\"0.1\"><filter>", "XML error at line 2"},
      {"<?xml version=\"1.0\"?>\n<Noise version=\"0.1\"/>", "Wrong format!"},
      {"<?xml version=\"1.0\"?>\n<!-- no element -->", "No document element"},
      {Xml("<filter/>", "0.2"), "\"0.2\""},
      {Xml("<filter/>", ""), "\"\""},
      {"<?xml version=\"1.0\"?><noise><filter/></noise>", "version"},
      {Xml("<filter type=\"one\"/>"), "type"},
      {Xml("<filter type=\"1\"><curve param=\"3\"/></filter>"), "param 3"},
      {Xml("<filter type=\"1\"><curve param=\"-1\"/></filter>"), "param -1"},
      {Xml("<filter><curve><value x=\"1,5\"/></curve></filter>"), "\"1,5\""},
      {Xml("<filter><curve><value smooth=\"yes\"/></curve></filter>"), "smooth"},
      {Xml("<filter color=\"red\"/>"), "color"},
      {Xml("<amplitude><curve color=\"0xZZ\"/></amplitude>"), "color"},
  };
  for (const Case& C : Cases) {
    Document Doc;
    const std::string Error = ErrorOf(Doc, C.Text);
    EXPECT_NE(Error.find(C.Needle), std::string::npos) << C.Text << "\n -> " << Error;
  }
}

TEST(XmlReader, MissingRootIsTheWrongFormatError) {
  Document Doc;
  EXPECT_THROW(loadXMLtext(Doc, "<?xml version=\"1.0\"?><noiseX version=\"0.1\"/>"), WrongFormat);
}

TEST(XmlReader, EntityDeclarationsAreNotExpanded) {
  Document Doc;
  loadXMLtext(Doc, "<?xml version=\"1.0\"?>\n"
                   "<!DOCTYPE noise [<!ENTITY secret SYSTEM \"file:///etc/hostname\">"
                   "<!ENTITY word \"expanded\">]>\n"
                   "<noise version=\"0.1\"><filter name=\"&secret;&word;&amp;\"/></noise>");
  ASSERT_EQ(Doc.filterCount(), 1);
  EXPECT_EQ(Doc.filter(0).name(), "&secret;&word;&");
}

// ---- form detection and the older text form --------------------------------

TEST(FileForm, XmlAnywhereOnTheFirstLine) {
  EXPECT_EQ(detectFileForm("3\r\n0\tamp\r\n"), FileForm::OldText);
  EXPECT_EQ(detectFileForm("<?xml version=\"1.0\"?>\n<noise/>"), FileForm::Xml);
  EXPECT_EQ(detectFileForm("  stuff xml\n"), FileForm::Xml);
  EXPECT_EQ(detectFileForm("3\n<?xml?>"), FileForm::OldText);
  EXPECT_EQ(detectFileForm("XML\n"), FileForm::OldText); // letter case counts
}

TEST(OldForm, FixtureWithNamesContainingSpaces) {
  Document Doc;
  EXPECT_EQ(loadDocumentText(Doc, readWholeFile(TestData("old_form.crv"))), FileForm::OldText);
  EXPECT_EQ(Doc.ampCurve().name, "Amplitude curve");
  ASSERT_EQ(Doc.ampCurve().count(), 3);
  EXPECT_TRUE(Doc.ampCurve().nodes(0).smooth);
  EXPECT_EQ(Doc.ampCurve().nodes(1).x, 1.5);

  ASSERT_EQ(Doc.filterCount(), 2);
  const Filter& First = Doc.filter(0);
  EXPECT_EQ(First.type(), FilterType::Peak);
  EXPECT_EQ(First.color(), 12583104);
  EXPECT_EQ(First.name(), "My low pass filter");
  EXPECT_EQ(First.curve(0).name, "My low pass filter - freq");
  EXPECT_EQ(First.curve(0).count(), 2);
  EXPECT_EQ(First.curve(0).nodes(1).y, 4000);
  EXPECT_EQ(First.curve(1).count(), 1);
  EXPECT_EQ(First.curve(2).count(), 0);
  for (int K = 0; K < 3; ++K)
    EXPECT_EQ(First.curve(K).color, 12583104); // curves take the filter's colour

  const Filter& Second = Doc.filter(1);
  EXPECT_EQ(Second.type(), FilterType::HighShelf); // 9 clamped
  EXPECT_EQ(Second.color(), -1);
  EXPECT_EQ(Second.name(), "Second  one");
  EXPECT_EQ(Second.curve(2).name, "g");
  ASSERT_EQ(Second.curve(2).count(), 1);
  EXPECT_EQ(Second.curve(2).nodes(0), Node(1, 2));
}

TEST(OldForm, ReadsWithLfLineEndsToo) {
  Document Doc;
  loadDocumentText(Doc, "1\n0\tamp\n-2 255 name with  spaces\n0\ta\n0\tb\n0\tc\n");
  ASSERT_EQ(Doc.filterCount(), 1);
  EXPECT_EQ(Doc.filter(0).type(), FilterType::None);
  EXPECT_EQ(Doc.filter(0).name(), "name with  spaces");
  EXPECT_EQ(Doc.filter(0).curve(2).name, "c");
}

TEST(OldForm, Failures) {
  const std::pair<const char*, const char*> Cases[] = {
      {"x\n0\tamp\n", "\"x\""},
      {"", "empty"},
      {"1\n0\tamp\n", "end of file"},
      {"1\n0\tamp\n1.5 255 f\n0\ta\n0\tb\n0\tc\n", "\"1.5\""},
      {"1\n0\tamp\n1 red f\n0\ta\n0\tb\n0\tc\n", "\"red\""},
      {"1\n0\tamp\n1 255 f\n0\ta\n", "curve block"},
      {"0\n1\tamp\n0 0 0 x 0 0 0\n", "\"x\""},
      {"0\nn\tamp\n", "\"n\""},
      {"2000000000\n0\tamp\n1 255 f\n0\ta\n0\tb\n0\tc\n", "filter 2 of 2000000000"},
  };
  for (const auto& [Text, Needle] : Cases) {
    Document Doc;
    const std::string Error = ErrorOf(Doc, Text);
    EXPECT_NE(Error.find(Needle), std::string::npos) << Text << "\n -> " << Error;
  }
}

TEST(OldForm, HugeNodeCountReadsWhatIsThere) {
  Document Doc;
  loadDocumentText(Doc, "0\n2000000000\tamp\n0 0 0 0 0 0 0\n1 1 0 0 0 0 0\n");
  EXPECT_EQ(Doc.ampCurve().count(), 2);
}

// ---- reading files ---------------------------------------------------------

std::string ReadError(const std::string& Path) {
  try {
    readWholeFile(Path);
  } catch (const std::exception& E) {
    return E.what();
  }
  return "";
}

// A pipe with no writer would block the open for ever, a device the reads:
// only regular files are read, and the refusal comes at once (the alarm
// ends a test that hangs).
TEST(ReadFile, OnlyRegularFilesAreReadAndTheOthersAreNamed) {
  TTempDir Dir;
  ASSERT_EQ(mkfifo(Dir.File("pipe.crv").c_str(), 0644), 0);
  std::filesystem::create_symlink(Dir.File("pipe.crv"), Dir.File("link.crv"));
  const std::pair<std::string, std::string> Cases[] = {
      {Dir.File("pipe.crv"), "not a regular file (a named pipe); a document is read only from a "
                             "regular file"},
      {Dir.File("link.crv"), "not a regular file (a named pipe)"},
      {"/dev/zero", "not a regular file (a character device)"},
      {Dir.Path().string(), "Is a directory"},
      {Dir.File("none.crv"), "No such file or directory"},
  };
  alarm(20);
  for (const auto& [Path, Start] : Cases)
    EXPECT_EQ(ReadError(Path).rfind(Start, 0), 0u) << Path << ": " << ReadError(Path);
  alarm(0);
}

TEST(ReadFile, ReadsExactlyTheFileOfAnySize) {
  TTempDir Dir;
  for (const std::size_t Size :
       {std::size_t(0), std::size_t(1), std::size_t(65536), std::size_t(3 << 20) + 7}) {
    std::string Text(Size, 'x');
    for (std::size_t I = 0; I < Size; I += 97)
      Text[I] = static_cast<char>('a' + I % 26);
    std::ofstream(Dir.File("f"), std::ios::binary) << Text;
    EXPECT_EQ(readWholeFile(Dir.File("f")), Text) << Size;
  }
}

// A file of another kind is named by what it seems to be, before any reader
// sees it; the document is left as it was.
TEST(ReadFile, OtherKindsOfFileAreNamed) {
  const std::pair<std::string, std::string> Cases[] = {
      {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), "a WAV audio file"},
      {"fLaC\0\0\0\x22", "a FLAC audio file"},
      {"OggS\0\x02", "an Ogg audio file"},
      {"ID3\x04\0", "an MP3 audio file"},
      {"\xFF\xFB\x90\x64", "an MP3 audio file"},
      {"\x89PNG\r\n\x1A\n", "a PNG image"},
      {"\xFF\xD8\xFF\xE0", "a JPEG image"},
      {"%PDF-1.7\n", "a PDF document"},
      {"PK\x03\x04\x14\0", "a ZIP archive"},
      {"\x1F\x8B\x08\0", "a gzip-compressed file"},
      {"\x7F"
       "ELF\x02\x01",
       "an ELF program or library"},
      {std::string(257, '\0') + "ustar\0" + std::string(300, '\0'), "a tar archive"},
  };
  for (const auto& [Text, Kind] : Cases) {
    Document Doc;
    Doc.addFilter();
    EXPECT_EQ(ErrorOf(Doc, Text), "looks like " + Kind + ", not a Quellora document");
    EXPECT_EQ(Doc.filterCount(), 1);
  }
}

// ---- locale ----------------------------------------------------------------

TEST(Locale, CommaDecimalSeparatorChangesNothing) {
  Document Doc;
  Doc.ampCurve().addNode(Node(1.5, -1.23456, -0.25, 0.5, 0.25, -0.5));
  Doc.addFilter();
  Doc.filter(0).curve(0).addNode(Node(1234.5, 2000.125));
  const std::string Classic = documentXMLText(Doc);

  const TCommaLocale Comma;
  std::ostringstream Probe;
  Probe << 1234.5;
  ASSERT_EQ(Probe.str(), "1.234,5"); // the locale is really in force
  EXPECT_EQ(documentXMLText(Doc), Classic);
  EXPECT_NE(Classic.find("x=\"1234.5\" y=\"2000.125\""), std::string::npos);

  Document Back;
  loadXMLtext(Back, Classic);
  EXPECT_EQ(Back.ampCurve().nodes(0).x, 1.5);
  EXPECT_EQ(Back.ampCurve().nodes(0).y, -1.235);
  EXPECT_EQ(Back.filter(0).curve(0).nodes(0).x, 1234.5);

  Document Old;
  loadDocumentText(Old, "0\n1\tamp\n1.5 -2.25 -0.5 0 0.5 0 0\n");
  EXPECT_EQ(Old.ampCurve().nodes(0).y, -2.25);
}

} // namespace

} // namespace quellora
