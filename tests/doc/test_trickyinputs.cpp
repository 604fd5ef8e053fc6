// Replays the tricky inputs kept for the fuzz targets (truncated files, huge
// counts, deep nesting, invalid UTF-8, entity declarations): every one is
// read without a crash, either completely or with an error that leaves the
// document as it was; whatever is read is written back readable, to the
// same filters and nodes, and its curves, a render of it and its response
// keep the bounds the fuzz targets check.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>

#include "../fuzz/fuzz_maths.h"
#include "curve/Curve.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "doc/XmlScanner.h"
#include "doc/doc_test_support.h"

namespace quellora {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> inputs(const std::string& folder) {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(testData("fuzz/" + folder)))
    paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  return paths;
}

void prepare(Document& doc) {
  doc.addFilter();
  CurveNode n;
  n.x = 1;
  doc.ampCurve().addNode(n);
  doc.undoManager().endStep();
}

// The source, filters, names, colours and node counts; values may move by the file's
// rounding to three decimals and the alignment of smooth handles on reading.
// XML text holds no NUL character, so a name ends at the first one.
void expectSameStructure(const Document& a, const Document& b, const fs::path& path) {
  const auto sameCurve = [&](const Curve& x, const Curve& y) {
    EXPECT_STREQ(x.name.c_str(), y.name.c_str()) << path;
    EXPECT_EQ(x.color, y.color) << path;
    EXPECT_EQ(x.count(), y.count()) << path;
  };
  sameCurve(a.ampCurve(), b.ampCurve());
  EXPECT_EQ(a.source().color, b.source().color) << path;
  EXPECT_EQ(floatText(a.source().width), floatText(b.source().width)) << path;
  ASSERT_EQ(a.filterCount(), b.filterCount()) << path;
  for (int i = 0; i < a.filterCount(); ++i) {
    EXPECT_STREQ(a.filter(i).name().c_str(), b.filter(i).name().c_str()) << path;
    EXPECT_EQ(a.filter(i).type(), b.filter(i).type()) << path;
    EXPECT_EQ(a.filter(i).color(), b.filter(i).color()) << path;
    for (int k = 0; k < 3; ++k)
      sameCurve(a.filter(i).curve(k), b.filter(i).curve(k));
  }
}

// Reads with the given reader into a fresh document; what was read must
// survive a write and a second read unchanged.
template <class Reader> void expectReadableOrError(const fs::path& path, Reader read) {
  const std::string text = readWholeFile(path.string());
  Document doc;
  try {
    read(doc, text);
  } catch (const std::exception&) {
    return;
  }
  Document again;
  ASSERT_NO_THROW(loadXMLtext(again, documentXMLText(doc))) << path;
  expectSameStructure(doc, again, path);
  EXPECT_EQ(checkMaths(doc), "") << path;
}

void expectOpenKeepsWorkOnError(const fs::path& path) {
  Document doc;
  prepare(doc);
  const std::string before = documentXMLText(doc);
  try {
    doc.open(path.string());
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()), "") << path;
    EXPECT_EQ(documentXMLText(doc), before) << path;
    EXPECT_EQ(doc.undoManager().undoCount(), 1) << path;
    EXPECT_EQ(doc.fileName(), "default.crv") << path;
  }
}

TEST(TrickyInputs, XmlReaderSurvivesEveryOne) {
  const auto paths = inputs("xml");
  ASSERT_FALSE(paths.empty());
  for (const fs::path& path : paths) {
    expectReadableOrError(path,
                          [](Document& doc, const std::string& text) { loadXMLtext(doc, text); });
    expectOpenKeepsWorkOnError(path);
  }
}

TEST(TrickyInputs, OlderFormReaderSurvivesEveryOne) {
  const auto paths = inputs("old");
  ASSERT_FALSE(paths.empty());
  for (const fs::path& path : paths) {
    expectReadableOrError(path, [](Document& doc, const std::string& text) {
      std::istringstream stream(text);
      loadOldText(doc, stream);
    });
    expectOpenKeepsWorkOnError(path);
  }
}

// The fuzz targets' checks of the maths hold for every example and fixture:
// what they report for a fuzzed document is a fault, not the checks' own
// strictness.
TEST(TrickyInputs, MathsChecksHoldForExamplesAndFixtures) {
  std::vector<fs::path> paths;
  for (const auto& folder :
       {fs::path(QUELLORA_TEST_DATA), fs::path(QUELLORA_TEST_DATA) / "../../examples"})
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.is_regular_file())
        paths.push_back(entry.path());
  ASSERT_GT(paths.size(), 8u);
  for (const fs::path& path : paths) {
    Document doc;
    doc.open(path.string());
    EXPECT_EQ(checkMaths(doc), "") << path;
  }
}

TEST(TrickyInputs, SpecificOutcomes) {
  {
    Document doc;
    doc.open(testData("fuzz/old/huge_counts.crv"));
    EXPECT_EQ(doc.ampCurve().count(), 2); // no memory was reserved for two billion
  }
  {
    // The raw reader keeps what it read before the error: the filter's name
    // shows the entity references left as they are.
    Document doc;
    try {
      loadXMLtext(doc, readWholeFile(testData("fuzz/xml/entity_declarations.crv")));
      ADD_FAILURE() << "an unexpanded entity reference converted to a number";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("\"&lol;\""), std::string::npos) << e.what();
    }
    ASSERT_EQ(doc.filterCount(), 1);
    EXPECT_EQ(doc.filter(0).name(), "&secret;&lol3;");
    EXPECT_THROW(doc.open(testData("fuzz/xml/deep_nesting.crv")), std::runtime_error);
    doc.open(testData("fuzz/xml/deep_nesting_closed.crv"));
    EXPECT_EQ(doc.filterCount(), 0);
  }
  {
    Document doc;
    EXPECT_THROW(loadXMLtext(doc, readWholeFile(testData("fuzz/xml/invalid_utf8.crv"))),
                 std::runtime_error); // its last number is a broken byte sequence
    ASSERT_EQ(doc.filterCount(), 1);
    EXPECT_EQ(doc.filter(0).name(), "\xff\xfe\xc0\xaf\xed\xa0\x80"); // bytes kept as they are
  }
  {
    Document doc;
    EXPECT_THROW(doc.open(testData("fuzz/xml/huge_numbers.crv")), std::runtime_error);
    EXPECT_THROW(doc.open(testData("fuzz/xml/huge_param.crv")), std::out_of_range);
    EXPECT_THROW(doc.open(testData("fuzz/old/huge_filter_count.crv")), std::runtime_error);
    EXPECT_THROW(doc.open(testData("fuzz/old/huge_block_count.crv")), std::runtime_error);
    EXPECT_THROW(doc.open(testData("fuzz/xml/many_values.crv")), std::runtime_error);
  }
}

// Text quoted from a file in an error message: control characters (NUL, line
// ends, escape sequences) are shown as \xNN and a long text is cut, so the
// message stays one printable line of sensible length.
TEST(TrickyInputs, ErrorTextsQuoteFileTextAsOnePrintableLine) {
  const std::string xml = "<?xml version=\"1.0\"?>\n";
  const struct {
    bool oldForm;
    std::string text;
    std::string quoted;
  } cases[] = {
      {true, std::string("3\0junk\n", 7), "\"3\\x00junk\""},
      {true, "2\x1b[31m\n", "\"2\\x1B[31m\""},
      {true,
       "2\xc2\x9b"
       "1m \xff\xe2\x82 \xc3\xa9\n",
       "\"2\\xC2\\x9B1m \\xFF\\xE2\\x82 \xc3\xa9\""},
      {true, std::string(5000, '9') + "x\n", "\"" + std::string(40, '9') + "...\""},
      {false, xml + "<noise version=\"0.1\"><filter type=\"1&#10;2&#27;[0m\"/></noise>",
       "\"1\\x0A2\\x1B[0m\""},
      {false, xml + "<noise version=\"0.1&#13;&#10;x\"/>", "\"0.1\\x0D\\x0Ax\""},
      {false, xml + "<noise version=\"0.1\"><filter color=\"&#127;red\"/></noise>", "\"\\x7Fred\""},
      {false,
       xml + "<noise version=\"0.1\"><amplitude><curve><value smooth=\"a&#10;b\"/></curve>"
             "</amplitude></noise>",
       "\"a\\x0Ab\""},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.quoted);
    Document doc;
    std::string message;
    try {
      if (testCase.oldForm) {
        std::istringstream stream(testCase.text);
        loadOldText(doc, stream);
      } else {
        loadXMLtext(doc, testCase.text);
      }
      ADD_FAILURE() << "read without an error";
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(testCase.quoted), std::string::npos) << message;
    EXPECT_LT(message.size(), 160u) << message;
    EXPECT_TRUE(std::none_of(message.begin(), message.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    })) << message;
  }
}

// ---- the reader without a tree ----------------------------------------------

// Everything a read leaves in a document, exactly: each node's numbers to
// the last bit, names as they are, which curves record edits, the history.
std::string exactState(const Document& doc) {
  std::string state;
  const auto number = [&](double v) {
    char text[40];
    std::snprintf(text, sizeof text, " %a", v);
    state += text;
  };
  const auto curve = [&](const Curve& c) {
    state +=
        "curve " + c.name + " " + std::to_string(c.color) + (c.undoManager ? " bound" : "") + "\n";
    for (int i = 0; i < c.count(); ++i) {
      const CurveNode& n = c.nodes(i);
      for (const double v : {n.x, n.y, n.xIn, n.yIn, n.xOut, n.yOut})
        number(v);
      state += n.smooth ? " smooth\n" : "\n";
    }
  };
  curve(doc.ampCurve());
  for (int i = 0; i < doc.filterCount(); ++i) {
    const Filter& f = doc.filter(i);
    state += "filter " + std::to_string(int(f.type())) + " " + f.name() + " " +
             std::to_string(f.color()) + "\n";
    for (int k = 0; k < 3; ++k)
      curve(f.curve(k));
  }
  state += "history " + std::to_string(doc.undoManager().undoCount()) +
           (doc.undoManager().recording ? " recording" : " not recording");
  return state;
}

std::string readOutcome(void (*read)(Document&, std::string_view), std::string_view text) {
  Document doc;
  prepare(doc);
  std::string error = "none";
  try {
    read(doc, text);
  } catch (const std::exception& e) {
    error = e.what();
  }
  return "error: " + error + "\n" + exactState(doc);
}

// Damages a text the way a broken disk, an editor or a fuzzer would, with a
// bias to what the plain form's rules are about.
std::string damaged(const std::string& text, std::mt19937& random) {
  static const std::string pieces[] = {"<",
                                       ">",
                                       "&",
                                       "\"",
                                       "'",
                                       "/",
                                       "=",
                                       " ",
                                       "\t",
                                       "\r",
                                       "\n",
                                       "\r\n",
                                       "#",
                                       ";",
                                       "x",
                                       "0",
                                       "!",
                                       "?",
                                       "-",
                                       std::string(1, '\0'),
                                       "\xC3\xA9",
                                       "\xFF",
                                       "]]>",
                                       "&amp;",
                                       "&lt;",
                                       "&#10;",
                                       "&#13;&#10;",
                                       "&#x41;",
                                       "&#X41;",
                                       "&#0;",
                                       "&#xD800;",
                                       "&#1114112;",
                                       "&#65",
                                       "&#;",
                                       "&lt",
                                       "&nbsp;",
                                       "<!--",
                                       "-->",
                                       "<!-- c -->",
                                       "<?pi x?>",
                                       "<?xml version=\"1.0\"?>",
                                       "<![CDATA[x]]>",
                                       "<!DOCTYPE noise>",
                                       "</value>",
                                       "<value/>",
                                       "<value x=\"1\"/>",
                                       "<curve>",
                                       "</curve>",
                                       "<filter>",
                                       "</filter>",
                                       "</noise>",
                                       "<noise version=\"0.1\">",
                                       " x=\"2\"",
                                       " x='3'",
                                       " encoding=\"latin1\"",
                                       " encoding=\"UTF-8\"",
                                       "\xEF\xBB\xBF",
                                       "\x01",
                                       "noise",
                                       "amplitude",
                                       "param=\"7\"",
                                       "smooth=\"true\""};
  std::string result = text;
  const int edits = random() % 2 == 0 ? 1 : 1 + static_cast<int>(random() % 3);
  for (int e = 0; e < edits; ++e) {
    const std::size_t at = result.empty() ? 0 : random() % (result.size() + 1);
    const std::string& piece = pieces[random() % std::size(pieces)];
    switch (random() % 3) {
    case 0:
      result.insert(at, piece);
      break;
    case 1:
      result.replace(at, std::min<std::size_t>(piece.size(), result.size() - at), piece);
      break;
    default:
      result.erase(at, random() % 16);
      break;
    }
  }
  return result;
}

// The plain form is read without a tree: the same document, the same
// partial document and the same words on a fault as through the tree, for
// every kept input, fixture and example and thousands of damaged variants
// of them (those beyond the plain form go through the tree anyway).
TEST(TrickyInputs, ReadingWithoutATreeReadsAsTheTreeDoes) {
  std::vector<fs::path> seeds = inputs("xml");
  for (const char* name : {"xml_forms.crv", "play_sweep.crv", "play_nofilters.crv"})
    seeds.push_back(testData(name));
  for (const auto& entry : fs::directory_iterator(fs::path(QUELLORA_TEST_DATA) / "../../examples"))
    if (entry.path().extension() == ".crv")
      seeds.push_back(entry.path());
  std::mt19937 random(20261222);
  int plain = 0, variants = 0;
  for (const fs::path& seed : seeds) {
    const std::string text = readWholeFile(seed.string());
    if (text.size() > (1 << 20))
      continue;
    EXPECT_EQ(readOutcome(loadXMLtext, text), readOutcome(loadXMLtree, text)) << seed;
    for (int variant = 0; variant < 300; ++variant) {
      const std::string broken = damaged(text, random);
      ++variants;
      plain += scanPlainXml(broken, "noise", nullptr) ? 1 : 0;
      const std::string fast = readOutcome(loadXMLtext, broken);
      const std::string tree = readOutcome(loadXMLtree, broken);
      if (fast != tree) {
        ADD_FAILURE() << seed << " variant " << variant << ":\n"
                      << broken << "\n--- without a tree:\n"
                      << fast.substr(0, 400) << "\n--- tree:\n"
                      << tree.substr(0, 400);
        return;
      }
    }
  }
  // The comparison means something only when the plain form is met often.
  EXPECT_GT(plain, variants / 10) << plain << " of " << variants;
}

} // namespace

} // namespace quellora
