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

// Checks the text and file forms of a document, from single values up to whole files. Inputs are
// mostly inline strings that go through the text loaders, while two fixture files cover the larger
// mixes of defaults and clamps. Writer tests compare exact text first and then load it back, so a
// change of layout and a loss of data show separately. Failure tests turn the exception into its
// message and search that for a telling part. Each test builds its own document, so no state
// passes from one to the next.
std::string xml(const std::string& body, const std::string& version = "0.1") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<noise version=\"" + version + "\">" + body +
         "</noise>\n";
}

// Loads the text and hands back the exception's message. A load that succeeds gives an empty
// string, in which no non-empty needle is found, so a failure test also fails when bad input is
// accepted.
std::string errorOf(Document& doc, const std::string& text) {
  try {
    loadDocumentText(doc, text);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// ---- value forms -----------------------------------------------------------

TEST(ValueForms, FloatTextRoundsToThreeDecimals) {
  // Rounding is to the nearest thousandth, then trailing zeros go: -1.23456 gives -1.235 and
  // 0.0005001, just over the half, gives 0.001. Small negatives must lose their sign, as "-0"
  // would be a different text, and large values must not turn to exponent form.
  const std::pair<double, const char*> cases[] = {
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
  for (const auto& [value, text] : cases)
    EXPECT_EQ(floatText(value), text) << value;
}

TEST(ValueForms, ColourIsUpperCaseHexPaddedToSixDigits) {
  // Colours are signed 32-bit values written as their unsigned bit pattern. -16777201 is
  // 4278190095 after adding 2^32, which is 0xFF00000F. Six digits are a minimum, not a cut:
  // 0x12345678 keeps its eight.
  const std::pair<std::int32_t, const char*> cases[] = {
      {12583104, "0xC000C0"},     {0, "0x000000"},           {0xFF, "0x0000FF"},
      {0x12345678, "0x12345678"}, {-16777201, "0xFF00000F"}, {-1, "0xFFFFFFFF"},
  };
  for (const auto& [color, text] : cases) {
    EXPECT_EQ(colorText(color), text);
    // Reading back must restore the sign: 0xFFFFFFFF is above the signed maximum, yet has to come
    // out as -1.
    EXPECT_EQ(textToColor(text), color) << text;
  }
}

TEST(ValueForms, ColourReadsHexOrDecimal) {
  EXPECT_EQ(textToColor("12583104"), 0xC000C0);
  EXPECT_EQ(textToColor("0xc000c0"), 0xC000C0);
  EXPECT_EQ(textToColor("0XFF"), 0xFF);
  EXPECT_EQ(textToColor("-5"), -5);
  // Hex needs its prefix, at least one digit and no sign, and must fit 32 bits: 0x100000000 is one
  // past the largest. Decimal takes whole numbers only, so fractions and exponents are errors
  // rather than being cut short.
  for (const char* bad : {"", "0x", "0xG0", "0x100000000", "12.5", "C000C0", "0x-1", "1e3"})
    EXPECT_THROW(textToColor(bad), std::runtime_error) << bad;
}

TEST(ValueForms, BooleanInAnyCaseOrAsNumber) {
  // Anything other than the two words is read as a number, and non-zero means true. The number may
  // have a fraction: "0.0" is false and "2.5" true, which an integer parse stopping at the point
  // would get wrong for neither but should not be swapped for unchecked.
  const std::pair<const char*, bool> cases[] = {
      {"True", true},   {"TRUE", true},   {"tRuE", true}, {"False", false},
      {"false", false}, {"FALSE", false}, {"1", true},    {"0", false},
      {"-2", true},     {"0.0", false},   {"2.5", true},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(textToBool(text), value) << text;
  // Abbreviations, a decimal comma and trailing characters are errors. "truee" guards against
  // matching just the start of the word.
  for (const char* bad : {"", "yes", "T", "1,0", "truee"})
    EXPECT_THROW(textToBool(bad), std::runtime_error) << bad;
}

// ---- writer ----------------------------------------------------------------

TEST(Writer, ExactLayout) {
  Document doc;
  // The arguments run x, y, incoming handle, outgoing handle, smooth, as the expected text shows.
  // The x of 0.0004 rounds down to "0" in the file.
  doc.ampCurve().addNode(node(0.0004, -1.23456, -0.25, 0, 0.25, 0, false));
  doc.addFilter();
  doc.setFilterType(0, FilterType::Peak);
  // Holds the characters that need escaping in an attribute. The expected text leaves ">" as it
  // is, which XML allows there. Naming the filter this way leaves its curves' names alone: they
  // still begin with "Filter".
  doc.filter(0).setName("A & \"B\" <c>");
  // The same number is a colour elsewhere in this file's expected text. As a y value it must stay
  // decimal, which shows that the hex form belongs to the colour attributes and not to the number.
  doc.filter(0).curve(2).addNode(node(1000, 12583104, 0, 0, 0, 0, true));
  EXPECT_EQ(
      documentXMLText(doc),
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
  Document doc;
  const std::string text = documentXMLText(doc);
  // A curve without nodes closes itself instead of holding an empty body, and with no filters
  // nothing follows the amplitude element.
  EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                  "<noise version=\"0.1\">\r\n"
                  "  <amplitude>\r\n"
                  "    <curve name=\"default\" color=\"0x000000\" />\r\n"
                  "  </amplitude>\r\n"
                  "</noise>\r\n");
  Document back;
  loadXMLtext(back, text);
  EXPECT_EQ(back.filterCount(), 0);
}

TEST(Writer, LineBreaksInNamesStayInsideTheirLine) {
  Document doc;
  // An XML parser turns a literal line break or tab in an attribute into a space, so these
  // characters survive only if written as character references.
  doc.ampCurve().name = "two\nlines\r\tand tab";
  const std::string text = documentXMLText(doc);
  // The first line feed after the curve tag must be the one that ends its line, directly behind a
  // carriage return. A raw line feed inside the name would be found earlier and break the
  // equality.
  EXPECT_EQ(text.find("\n", text.find("<curve")), text.find("\r\n", text.find("<curve")) + 1);
  Document back;
  loadXMLtext(back, text);
  EXPECT_EQ(back.ampCurve().name, "two\nlines\r\tand tab");
}

TEST(Writer, RoundTripKeepsThreeDecimalsAndEverythingAFileKeeps) {
  Document doc;
  doc.ampCurve().name = "Amp";
  doc.ampCurve().color = 0x123456;
  // Has more decimals than a file keeps, so the expected node further down is the rounded one: x
  // becomes 0 and y becomes -1.235, while the handles come back unchanged.
  doc.ampCurve().addNode(node(0.0004, -1.23456, -0.5, 1, 0.5, -1));
  doc.ampCurve().addNode(node(2.0006, 1000, -0.1, 0, 0.1, 0, true));
  for (int i = 0; i < 3; ++i)
    doc.addFilter();
  doc.setFilterType(1, FilterType::HighShelf);
  // A negative colour, so that the trip through eight hex digits is covered for filters too.
  doc.setFilterColor(2, -16777201);
  doc.filter(1).curve(1).addNode(node(3, 50));

  Document back;
  loadXMLtext(back, documentXMLText(doc));
  EXPECT_EQ(back.ampCurve().name, "Amp");
  EXPECT_EQ(back.ampCurve().color, 0x123456);
  ASSERT_EQ(back.ampCurve().count(), 2);
  // Compares exactly, without a tolerance: the reader has to give the same double for "-1.235" as
  // the compiler does for the literal.
  EXPECT_EQ(back.ampCurve().nodes(0), node(0, -1.235, -0.5, 1, 0.5, -1));
  EXPECT_EQ(back.ampCurve().nodes(1).x, 2.001);
  EXPECT_TRUE(back.ampCurve().nodes(1).smooth);
  ASSERT_EQ(back.filterCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back.filter(i).name(), doc.filter(i).name());
    EXPECT_EQ(back.filter(i).type(), doc.filter(i).type());
    EXPECT_EQ(back.filter(i).color(), doc.filter(i).color());
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(back.filter(i).curve(k).name, doc.filter(i).curve(k).name);
      EXPECT_EQ(back.filter(i).curve(k).color, doc.filter(i).curve(k).color);
      EXPECT_EQ(back.filter(i).curve(k).count(), doc.filter(i).curve(k).count());
    }
  }
  EXPECT_EQ(documentXMLText(back), documentXMLText(back)); // stable
}

// ---- XML reader ------------------------------------------------------------

TEST(XmlReader, FixtureWithEveryDefaultAndClamp) {
  Document doc;
  // The return value is the form that was detected, so this checks the choice of reader along with
  // the reading.
  EXPECT_EQ(loadDocumentText(doc, readWholeFile(testData("xml_forms.crv"))), FileForm::Xml);

  const Curve& amp = doc.ampCurve();
  EXPECT_EQ(amp.name, "Amp");
  EXPECT_EQ(amp.color, 0xFF);
  ASSERT_EQ(amp.count(), 2);
  EXPECT_TRUE(amp.nodes(0).smooth);
  EXPECT_EQ(amp.nodes(1), node(2.5, -3));

  ASSERT_EQ(doc.filterCount(), 3); // the filter inside <unknown> is not read
  const Filter& high = doc.filter(0);
  EXPECT_EQ(high.type(), FilterType::HighShelf); // "12" clamped
  EXPECT_EQ(high.name(), "High one");
  EXPECT_EQ(high.color(), 12583104);
  // Curves are placed by their param and not by their position in the file. Filling them in file
  // order would put the gain curve first here.
  EXPECT_EQ(high.curve(0).name, "freq"); // curves written in the order 2, 0, 1
  EXPECT_EQ(high.curve(1).name, "Q");
  EXPECT_EQ(high.curve(2).name, "gain");
  EXPECT_EQ(high.curve(0).color, 0xFF);
  EXPECT_EQ(high.curve(1).color, 0);
  ASSERT_EQ(high.curve(0).count(), 2);
  EXPECT_TRUE(high.curve(0).nodes(0).smooth);  // "1"
  EXPECT_FALSE(high.curve(0).nodes(1).smooth); // "0.0"
  ASSERT_EQ(high.curve(1).count(), 1);
  EXPECT_EQ(high.curve(1).nodes(0).xOut, 0.25); // a backward outgoing handle is flipped
  EXPECT_EQ(high.curve(1).nodes(0).yOut, 2);

  const Filter& low = doc.filter(1);
  EXPECT_EQ(low.type(), FilterType::None); // "-3" clamped
  EXPECT_EQ(low.name(), "default");
  EXPECT_EQ(low.curve(0).name, "replaced"); // the later curve with param 0 wins
  ASSERT_EQ(low.curve(0).count(), 1);
  EXPECT_EQ(low.curve(0).nodes(0), node(4, 4));

  const Filter& bare = doc.filter(2);
  EXPECT_EQ(bare.type(), FilterType::None);
  EXPECT_EQ(bare.name(), "default");
  EXPECT_EQ(bare.color(), 0);
}

TEST(XmlReader, CurveWithoutNameIsNullAndMissingNumbersAreZero) {
  Document doc;
  // The curve has no param and still lands in slot 0, and the value has no x, which reads as 0.
  loadXMLtext(doc, xml("<filter type=\"1\"><curve><value y=\"3\"/></curve></filter>"));
  const Curve& curve = doc.filter(0).curve(0);
  EXPECT_EQ(curve.name, "null");
  ASSERT_EQ(curve.count(), 1);
  EXPECT_EQ(curve.nodes(0), node(0, 3));
}

TEST(XmlReader, FilterTypeIsClampedToTheListTypes) {
  // Numbers outside the list are pulled to its nearest end and never fail the load. Text that is
  // no number is an error instead, as the "one" case among the failures shows.
  const std::pair<const char*, FilterType> cases[] = {
      {"12", FilterType::HighShelf}, {"8", FilterType::HighShelf}, {"-3", FilterType::None},
      {"5", FilterType::Peak},       {"0", FilterType::None},
  };
  for (const auto& [text, type] : cases) {
    Document doc;
    loadXMLtext(doc, xml(std::string("<filter type=\"") + text + "\"/>"));
    EXPECT_EQ(doc.filter(0).type(), type) << text;
  }
}

TEST(XmlReader, AmplitudeWithoutCurveKeepsTheAmplitudeNodes) {
  Document doc;
  doc.ampCurve().addNode(node(1, 1));
  // The same document is loaded twice on purpose. First the amplitude element is there but holds
  // no curve, then it is missing altogether; in both cases the node added beforehand must remain,
  // so a load does not clear the amplitude by itself.
  loadXMLtext(doc, xml("<amplitude><other/></amplitude><filter/>"));
  EXPECT_EQ(doc.ampCurve().count(), 1);
  loadXMLtext(doc, xml("<filter/>"));
  EXPECT_EQ(doc.ampCurve().count(), 1);
}

TEST(XmlReader, Failures) {
  struct Case {
    std::string text;
    // Usually the offending value or the attribute's name, so that the message lets a user find
    // the spot. It must not be empty, as an empty needle is found in any text.
    std::string needle; // part of the error text
  };
  // Unlike a filter's type, a curve's param is not clamped: 3 and -1 are errors, since the valid
  // slots are 0 to 2. The root's name is matched with its letter case, and the version must be
  // there and be a known one.
  const Case cases[] = {
      {"<?xml version=\"1.0\"?>\n<noise version=\"0.1\"><filter>", "XML error at line 2"},
      {"<?xml version=\"1.0\"?>\n<Noise version=\"0.1\"/>", "Wrong format!"},
      {"<?xml version=\"1.0\"?>\n<!-- no element -->", "No document element"},
      {xml("<filter/>", "0.2"), "\"0.2\""},
      {xml("<filter/>", ""), "\"\""},
      {"<?xml version=\"1.0\"?><noise><filter/></noise>", "version"},
      {xml("<filter type=\"one\"/>"), "type"},
      {xml("<filter type=\"1\"><curve param=\"3\"/></filter>"), "param 3"},
      {xml("<filter type=\"1\"><curve param=\"-1\"/></filter>"), "param -1"},
      {xml("<filter><curve><value x=\"1,5\"/></curve></filter>"), "\"1,5\""},
      {xml("<filter><curve><value smooth=\"yes\"/></curve></filter>"), "smooth"},
      {xml("<filter color=\"red\"/>"), "color"},
      {xml("<amplitude><curve color=\"0xZZ\"/></amplitude>"), "color"},
  };
  for (const Case& c : cases) {
    Document doc;
    const std::string error = errorOf(doc, c.text);
    EXPECT_NE(error.find(c.needle), std::string::npos) << c.text << "\n -> " << error;
  }
}

TEST(XmlReader, MissingRootIsTheWrongFormatError) {
  Document doc;
  // Checks the exception's type, which the message search above cannot. The root's name has to
  // match as a whole: "noiseX" merely begins with the right letters.
  EXPECT_THROW(loadXMLtext(doc, "<?xml version=\"1.0\"?><noiseX version=\"0.1\"/>"), WrongFormat);
}

TEST(XmlReader, EntityDeclarationsAreNotExpanded) {
  Document doc;
  // One entity points to another file and one is plain text. Expanding the first would pull that
  // file's contents into the filter's name. Both must stay as they were typed, while the
  // predefined &amp; still becomes "&".
  loadXMLtext(doc, "<?xml version=\"1.0\"?>\n"
                   "<!DOCTYPE noise [<!ENTITY secret SYSTEM \"file:///etc/hostname\">"
                   "<!ENTITY word \"expanded\">]>\n"
                   "<noise version=\"0.1\"><filter name=\"&secret;&word;&amp;\"/></noise>");
  ASSERT_EQ(doc.filterCount(), 1);
  EXPECT_EQ(doc.filter(0).name(), "&secret;&word;&");
}

// ---- form detection and the older text form --------------------------------

TEST(FileForm, XmlAnywhereOnTheFirstLine) {
  // The search is for lower-case "xml" within the first line, at any position. The fourth text has
  // it on the second line, so it counts as the old form.
  EXPECT_EQ(detectFileForm("3\r\n0\tamp\r\n"), FileForm::OldText);
  EXPECT_EQ(detectFileForm("<?xml version=\"1.0\"?>\n<noise/>"), FileForm::Xml);
  EXPECT_EQ(detectFileForm("  stuff xml\n"), FileForm::Xml);
  EXPECT_EQ(detectFileForm("3\n<?xml?>"), FileForm::OldText);
  EXPECT_EQ(detectFileForm("XML\n"), FileForm::OldText); // letter case counts
}

TEST(OldForm, FixtureWithNamesContainingSpaces) {
  Document doc;
  EXPECT_EQ(loadDocumentText(doc, readWholeFile(testData("old_form.crv"))), FileForm::OldText);
  EXPECT_EQ(doc.ampCurve().name, "Amplitude curve");
  ASSERT_EQ(doc.ampCurve().count(), 3);
  EXPECT_TRUE(doc.ampCurve().nodes(0).smooth);
  EXPECT_EQ(doc.ampCurve().nodes(1).x, 1.5);

  ASSERT_EQ(doc.filterCount(), 2);
  const Filter& first = doc.filter(0);
  EXPECT_EQ(first.type(), FilterType::Peak);
  EXPECT_EQ(first.color(), 12583104);
  EXPECT_EQ(first.name(), "My low pass filter");
  EXPECT_EQ(first.curve(0).name, "My low pass filter - freq");
  EXPECT_EQ(first.curve(0).count(), 2);
  // Nodes have no element names in this form; the columns alone say which number is which.
  EXPECT_EQ(first.curve(0).nodes(1).y, 4000);
  EXPECT_EQ(first.curve(1).count(), 1);
  EXPECT_EQ(first.curve(2).count(), 0);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(first.curve(k).color, 12583104); // curves take the filter's colour

  const Filter& second = doc.filter(1);
  EXPECT_EQ(second.type(), FilterType::HighShelf); // 9 clamped
  EXPECT_EQ(second.color(), -1);
  // The two spaces are kept: the name is the rest of the line after type and colour, not a list of
  // words joined again.
  EXPECT_EQ(second.name(), "Second  one");
  EXPECT_EQ(second.curve(2).name, "g");
  ASSERT_EQ(second.curve(2).count(), 1);
  EXPECT_EQ(second.curve(2).nodes(0), node(1, 2));
}

TEST(OldForm, ReadsWithLfLineEndsToo) {
  Document doc;
  // The lines are the filter count, the amplitude's node count and name, then per filter a line of
  // type, colour and name followed by three curve blocks. Type -2 is clamped to None.
  loadDocumentText(doc, "1\n0\tamp\n-2 255 name with  spaces\n0\ta\n0\tb\n0\tc\n");
  ASSERT_EQ(doc.filterCount(), 1);
  EXPECT_EQ(doc.filter(0).type(), FilterType::None);
  EXPECT_EQ(doc.filter(0).name(), "name with  spaces");
  EXPECT_EQ(doc.filter(0).curve(2).name, "c");
}

TEST(OldForm, Failures) {
  // The last text promises two billion filters and holds one. The reader must fail on reaching the
  // second, not set aside room for the promised number first.
  const std::pair<const char*, const char*> cases[] = {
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
  for (const auto& [text, needle] : cases) {
    Document doc;
    const std::string error = errorOf(doc, text);
    EXPECT_NE(error.find(needle), std::string::npos) << text << "\n -> " << error;
  }
}

TEST(OldForm, HugeNodeCountReadsWhatIsThere) {
  Document doc;
  // A node count that is too large is no error when the file ends early: the two nodes present are
  // kept. A missing filter or curve block, by contrast, fails the load.
  loadDocumentText(doc, "0\n2000000000\tamp\n0 0 0 0 0 0 0\n1 1 0 0 0 0 0\n");
  EXPECT_EQ(doc.ampCurve().count(), 2);
}

// ---- reading files ---------------------------------------------------------

std::string readError(const std::string& path) {
  try {
    readWholeFile(path);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// A pipe with no writer would block the open for ever, a device the reads:
// only regular files are read, and the refusal comes at once (the alarm
// ends a test that hangs).
TEST(ReadFile, OnlyRegularFilesAreReadAndTheOthersAreNamed) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("pipe.crv").c_str(), 0644), 0);
  std::filesystem::create_symlink(dir.file("pipe.crv"), dir.file("link.crv"));
  // Expected texts are the beginnings of the messages. The link is followed, so it is described as
  // the pipe it leads to, and /dev/zero stands for a file that opens at once but never ends.
  const std::pair<std::string, std::string> cases[] = {
      {dir.file("pipe.crv"), "not a regular file (a named pipe); a document is read only from a "
                             "regular file"},
      {dir.file("link.crv"), "not a regular file (a named pipe)"},
      {"/dev/zero", "not a regular file (a character device)"},
      {dir.path().string(), "Is a directory"},
      {dir.file("none.crv"), "No such file or directory"},
  };
  // The default action of the alarm signal ends the whole process, so the pending alarm has to be
  // cancelled after the loop or it would strike a later test.
  alarm(20);
  for (const auto& [path, start] : cases)
    EXPECT_EQ(readError(path).rfind(start, 0), 0u) << path << ": " << readError(path);
  alarm(0);
}

TEST(ReadFile, ReadsExactlyTheFileOfAnySize) {
  TempDir dir;
  // Covers nothing at all, a single byte, a round 64 KiB, and 3145735 bytes, which is no multiple
  // of a usual buffer size.
  for (const std::size_t size :
       {std::size_t(0), std::size_t(1), std::size_t(65536), std::size_t(3 << 20) + 7}) {
    std::string text(size, 'x');
    // Marks every 97th byte with a changing letter: offset 0 gets "a", 97 gets "t", 194 gets "m".
    // The marks repeat after 2522 bytes, so a 64 KiB piece lost or read twice shifts them and
    // shows.
    for (std::size_t i = 0; i < size; i += 97)
      text[i] = static_cast<char>('a' + i % 26);
    // The stream is a temporary, closed and flushed at the end of this statement, so the file is
    // complete before it is read.
    std::ofstream(dir.file("f"), std::ios::binary) << text;
    EXPECT_EQ(readWholeFile(dir.file("f")), text) << size;
  }
}

// A file of another kind is named by what it seems to be, before any reader
// sees it; the document is left as it was.
TEST(ReadFile, OtherKindsOfFileAreNamed) {
  // Literals without an explicit length end at their first zero byte, so "fLaC" alone must be
  // enough to tell. The WAV header gives its length of 16 to keep the zeros before "WAVE", and the
  // tar mark sits at offset 257. The ELF literal is split because "E" would otherwise join the hex
  // escape.
  const std::pair<std::string, std::string> cases[] = {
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
  for (const auto& [text, kind] : cases) {
    Document doc;
    // Gives the document something to lose: the count after the failed load shows that it was not
    // cleared.
    doc.addFilter();
    EXPECT_EQ(errorOf(doc, text), "looks like " + kind + ", not a Quellora document");
    EXPECT_EQ(doc.filterCount(), 1);
  }
}

// ---- locale ----------------------------------------------------------------

TEST(Locale, CommaDecimalSeparatorChangesNothing) {
  Document doc;
  doc.ampCurve().addNode(node(1.5, -1.23456, -0.25, 0.5, 0.25, -0.5));
  doc.addFilter();
  doc.filter(0).curve(0).addNode(node(1234.5, 2000.125));
  // Written before the locale changes, as the reference for the text written afterwards.
  const std::string classic = documentXMLText(doc);

  const CommaLocale comma;
  // A stream takes the global locale when it is built, so this one must come after the change.
  // Without the check the test would pass even if the locale had never been set.
  std::ostringstream probe;
  probe << 1234.5;
  ASSERT_EQ(probe.str(), "1.234,5"); // the locale is really in force
  EXPECT_EQ(documentXMLText(doc), classic);
  EXPECT_NE(classic.find("x=\"1234.5\" y=\"2000.125\""), std::string::npos);

  Document back;
  // Reading is tested under the comma locale as well: a parser that follows the locale could stop
  // at the point and give 1 for "1.5".
  loadXMLtext(back, classic);
  EXPECT_EQ(back.ampCurve().nodes(0).x, 1.5);
  EXPECT_EQ(back.ampCurve().nodes(0).y, -1.235);
  EXPECT_EQ(back.filter(0).curve(0).nodes(0).x, 1234.5);

  Document old;
  // The older form has its own reader, so its numbers need their own check.
  loadDocumentText(old, "0\n1\tamp\n1.5 -2.25 -0.5 0 0.5 0 0\n");
  EXPECT_EQ(old.ampCurve().nodes(0).y, -2.25);
}

} // namespace

} // namespace quellora
