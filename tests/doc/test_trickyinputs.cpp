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

std::vector<fs::path> Inputs(const std::string& Folder) {
  std::vector<fs::path> Paths;
  for (const auto& Entry : fs::directory_iterator(TestData("fuzz/" + Folder)))
    Paths.push_back(Entry.path());
  std::sort(Paths.begin(), Paths.end());
  return Paths;
}

void Prepare(Document& Doc) {
  Doc.addFilter();
  CurveNode N;
  N.x = 1;
  Doc.ampCurve().addNode(N);
  Doc.undoManager().endStep();
}

// The source, filters, names, colours and node counts; values may move by the file's
// rounding to three decimals and the alignment of smooth handles on reading.
// XML text holds no NUL character, so a name ends at the first one.
void ExpectSameStructure(const Document& A, const Document& B, const fs::path& Path) {
  const auto SameCurve = [&](const Curve& X, const Curve& Y) {
    EXPECT_STREQ(X.name.c_str(), Y.name.c_str()) << Path;
    EXPECT_EQ(X.color, Y.color) << Path;
    EXPECT_EQ(X.count(), Y.count()) << Path;
  };
  SameCurve(A.ampCurve(), B.ampCurve());
  EXPECT_EQ(A.source().color, B.source().color) << Path;
  EXPECT_EQ(floatText(A.source().width), floatText(B.source().width)) << Path;
  ASSERT_EQ(A.filterCount(), B.filterCount()) << Path;
  for (int I = 0; I < A.filterCount(); ++I) {
    EXPECT_STREQ(A.filter(I).name().c_str(), B.filter(I).name().c_str()) << Path;
    EXPECT_EQ(A.filter(I).type(), B.filter(I).type()) << Path;
    EXPECT_EQ(A.filter(I).color(), B.filter(I).color()) << Path;
    for (int K = 0; K < 3; ++K)
      SameCurve(A.filter(I).curve(K), B.filter(I).curve(K));
  }
}

// Reads with the given reader into a fresh document; what was read must
// survive a write and a second read unchanged.
template <class Reader> void ExpectReadableOrError(const fs::path& Path, Reader read) {
  const std::string Text = readWholeFile(Path.string());
  Document Doc;
  try {
    read(Doc, Text);
  } catch (const std::exception&) {
    return;
  }
  Document Again;
  ASSERT_NO_THROW(loadXMLtext(Again, documentXMLText(Doc))) << Path;
  ExpectSameStructure(Doc, Again, Path);
  EXPECT_EQ(CheckMaths(Doc), "") << Path;
}

void ExpectOpenKeepsWorkOnError(const fs::path& Path) {
  Document Doc;
  Prepare(Doc);
  const std::string Before = documentXMLText(Doc);
  try {
    Doc.open(Path.string());
  } catch (const std::exception& E) {
    EXPECT_NE(std::string(E.what()), "") << Path;
    EXPECT_EQ(documentXMLText(Doc), Before) << Path;
    EXPECT_EQ(Doc.undoManager().undoCount(), 1) << Path;
    EXPECT_EQ(Doc.fileName(), "default.crv") << Path;
  }
}

TEST(TrickyInputs, XmlReaderSurvivesEveryOne) {
  const auto Paths = Inputs("xml");
  ASSERT_FALSE(Paths.empty());
  for (const fs::path& Path : Paths) {
    ExpectReadableOrError(Path,
                          [](Document& Doc, const std::string& Text) { loadXMLtext(Doc, Text); });
    ExpectOpenKeepsWorkOnError(Path);
  }
}

TEST(TrickyInputs, OlderFormReaderSurvivesEveryOne) {
  const auto Paths = Inputs("old");
  ASSERT_FALSE(Paths.empty());
  for (const fs::path& Path : Paths) {
    ExpectReadableOrError(Path, [](Document& Doc, const std::string& Text) {
      std::istringstream Stream(Text);
      loadOldText(Doc, Stream);
    });
    ExpectOpenKeepsWorkOnError(Path);
  }
}

// The fuzz targets' checks of the maths hold for every example and fixture:
// what they report for a fuzzed document is a fault, not the checks' own
// strictness.
TEST(TrickyInputs, MathsChecksHoldForExamplesAndFixtures) {
  std::vector<fs::path> Paths;
  for (const auto& Folder :
       {fs::path(QUELLORA_TEST_DATA), fs::path(QUELLORA_TEST_DATA) / "../../examples"})
    for (const auto& Entry : fs::directory_iterator(Folder))
      if (Entry.is_regular_file())
        Paths.push_back(Entry.path());
  ASSERT_GT(Paths.size(), 8u);
  for (const fs::path& Path : Paths) {
    Document Doc;
    Doc.open(Path.string());
    EXPECT_EQ(CheckMaths(Doc), "") << Path;
  }
}

TEST(TrickyInputs, SpecificOutcomes) {
  {
    Document Doc;
    Doc.open(TestData("fuzz/old/huge_counts.crv"));
    EXPECT_EQ(Doc.ampCurve().count(), 2); // no memory was reserved for two billion
  }
  {
    // The raw reader keeps what it read before the error: the filter's name
    // shows the entity references left as they are.
    Document Doc;
    try {
      loadXMLtext(Doc, readWholeFile(TestData("fuzz/xml/entity_declarations.crv")));
      ADD_FAILURE() << "an unexpanded entity reference converted to a number";
    } catch (const std::runtime_error& E) {
      EXPECT_NE(std::string(E.what()).find("\"&lol;\""), std::string::npos) << E.what();
    }
    ASSERT_EQ(Doc.filterCount(), 1);
    EXPECT_EQ(Doc.filter(0).name(), "&secret;&lol3;");
    EXPECT_THROW(Doc.open(TestData("fuzz/xml/deep_nesting.crv")), std::runtime_error);
    Doc.open(TestData("fuzz/xml/deep_nesting_closed.crv"));
    EXPECT_EQ(Doc.filterCount(), 0);
  }
  {
    Document Doc;
    EXPECT_THROW(loadXMLtext(Doc, readWholeFile(TestData("fuzz/xml/invalid_utf8.crv"))),
                 std::runtime_error); // its last number is a broken byte sequence
    ASSERT_EQ(Doc.filterCount(), 1);
    EXPECT_EQ(Doc.filter(0).name(), "\xff\xfe\xc0\xaf\xed\xa0\x80"); // bytes kept as they are
  }
  {
    Document Doc;
    EXPECT_THROW(Doc.open(TestData("fuzz/xml/huge_numbers.crv")), std::runtime_error);
    EXPECT_THROW(Doc.open(TestData("fuzz/xml/huge_param.crv")), std::out_of_range);
    EXPECT_THROW(Doc.open(TestData("fuzz/old/huge_filter_count.crv")), std::runtime_error);
    EXPECT_THROW(Doc.open(TestData("fuzz/old/huge_block_count.crv")), std::runtime_error);
    EXPECT_THROW(Doc.open(TestData("fuzz/xml/many_values.crv")), std::runtime_error);
  }
}

// Text quoted from a file in an error message: control characters (NUL, line
// ends, escape sequences) are shown as \xNN and a long text is cut, so the
// message stays one printable line of sensible length.
TEST(TrickyInputs, ErrorTextsQuoteFileTextAsOnePrintableLine) {
  const std::string Xml = "<?xml version=\"1.0\"?>\n";
  const struct {
    bool OldForm;
    std::string Text;
    std::string Quoted;
  } Cases[] = {
      {true, std::string("3\0junk\n", 7), "\"3\\x00junk\""},
      {true, "2\x1b[31m\n", "\"2\\x1B[31m\""},
      {true,
       "2\xc2\x9b"
       "1m \xff\xe2\x82 \xc3\xa9\n",
       "\"2\\xC2\\x9B1m \\xFF\\xE2\\x82 \xc3\xa9\""},
      {true, std::string(5000, '9') + "x\n", "\"" + std::string(40, '9') + "...\""},
      {false, Xml + "<noise version=\"0.1\"><filter type=\"1&#10;2&#27;[0m\"/></noise>",
       "\"1\\x0A2\\x1B[0m\""},
      {false, Xml + "<noise version=\"0.1&#13;&#10;x\"/>", "\"0.1\\x0D\\x0Ax\""},
      {false, Xml + "<noise version=\"0.1\"><filter color=\"&#127;red\"/></noise>", "\"\\x7Fred\""},
      {false,
       Xml + "<noise version=\"0.1\"><amplitude><curve><value smooth=\"a&#10;b\"/></curve>"
             "</amplitude></noise>",
       "\"a\\x0Ab\""},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Quoted);
    Document Doc;
    std::string Message;
    try {
      if (Case.OldForm) {
        std::istringstream Stream(Case.Text);
        loadOldText(Doc, Stream);
      } else {
        loadXMLtext(Doc, Case.Text);
      }
      ADD_FAILURE() << "read without an error";
    } catch (const std::runtime_error& E) {
      Message = E.what();
    }
    EXPECT_NE(Message.find(Case.Quoted), std::string::npos) << Message;
    EXPECT_LT(Message.size(), 160u) << Message;
    EXPECT_TRUE(std::none_of(Message.begin(), Message.end(), [](char C) {
      return static_cast<unsigned char>(C) < 0x20 || C == 0x7F;
    })) << Message;
  }
}

// ---- the reader without a tree ----------------------------------------------

// Everything a read leaves in a document, exactly: each node's numbers to
// the last bit, names as they are, which curves record edits, the history.
std::string ExactState(const Document& Doc) {
  std::string state;
  const auto Number = [&](double V) {
    char Text[40];
    std::snprintf(Text, sizeof Text, " %a", V);
    state += Text;
  };
  const auto curve = [&](const Curve& C) {
    state +=
        "curve " + C.name + " " + std::to_string(C.color) + (C.undoManager ? " bound" : "") + "\n";
    for (int I = 0; I < C.count(); ++I) {
      const CurveNode& N = C.nodes(I);
      for (const double V : {N.x, N.y, N.xIn, N.yIn, N.xOut, N.yOut})
        Number(V);
      state += N.smooth ? " smooth\n" : "\n";
    }
  };
  curve(Doc.ampCurve());
  for (int I = 0; I < Doc.filterCount(); ++I) {
    const Filter& F = Doc.filter(I);
    state += "filter " + std::to_string(int(F.type())) + " " + F.name() + " " +
             std::to_string(F.color()) + "\n";
    for (int K = 0; K < 3; ++K)
      curve(F.curve(K));
  }
  state += "history " + std::to_string(Doc.undoManager().undoCount()) +
           (Doc.undoManager().recording ? " recording" : " not recording");
  return state;
}

std::string ReadOutcome(void (*read)(Document&, std::string_view), std::string_view Text) {
  Document Doc;
  Prepare(Doc);
  std::string Error = "none";
  try {
    read(Doc, Text);
  } catch (const std::exception& E) {
    Error = E.what();
  }
  return "error: " + Error + "\n" + ExactState(Doc);
}

// Damages a text the way a broken disk, an editor or a fuzzer would, with a
// bias to what the plain form's rules are about.
std::string Damaged(const std::string& Text, std::mt19937& Random) {
  static const std::string Pieces[] = {"<",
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
  std::string Result = Text;
  const int Edits = Random() % 2 == 0 ? 1 : 1 + static_cast<int>(Random() % 3);
  for (int E = 0; E < Edits; ++E) {
    const std::size_t At = Result.empty() ? 0 : Random() % (Result.size() + 1);
    const std::string& Piece = Pieces[Random() % std::size(Pieces)];
    switch (Random() % 3) {
    case 0:
      Result.insert(At, Piece);
      break;
    case 1:
      Result.replace(At, std::min<std::size_t>(Piece.size(), Result.size() - At), Piece);
      break;
    default:
      Result.erase(At, Random() % 16);
      break;
    }
  }
  return Result;
}

// The plain form is read without a tree: the same document, the same
// partial document and the same words on a fault as through the tree, for
// every kept input, fixture and example and thousands of damaged variants
// of them (those beyond the plain form go through the tree anyway).
TEST(TrickyInputs, ReadingWithoutATreeReadsAsTheTreeDoes) {
  std::vector<fs::path> Seeds = Inputs("xml");
  for (const char* Name : {"xml_forms.crv", "play_sweep.crv", "play_nofilters.crv"})
    Seeds.push_back(TestData(Name));
  for (const auto& Entry : fs::directory_iterator(fs::path(QUELLORA_TEST_DATA) / "../../examples"))
    Seeds.push_back(Entry.path());
  std::mt19937 Random(20261222);
  int Plain = 0, Variants = 0;
  for (const fs::path& Seed : Seeds) {
    const std::string Text = readWholeFile(Seed.string());
    if (Text.size() > (1 << 20))
      continue;
    EXPECT_EQ(ReadOutcome(loadXMLtext, Text), ReadOutcome(loadXMLtree, Text)) << Seed;
    for (int Variant = 0; Variant < 300; ++Variant) {
      const std::string Broken = Damaged(Text, Random);
      ++Variants;
      Plain += scanPlainXml(Broken, "noise", nullptr) ? 1 : 0;
      const std::string Fast = ReadOutcome(loadXMLtext, Broken);
      const std::string Tree = ReadOutcome(loadXMLtree, Broken);
      if (Fast != Tree) {
        ADD_FAILURE() << Seed << " variant " << Variant << ":\n"
                      << Broken << "\n--- without a tree:\n"
                      << Fast.substr(0, 400) << "\n--- tree:\n"
                      << Tree.substr(0, 400);
        return;
      }
    }
  }
  // The comparison means something only when the plain form is met often.
  EXPECT_GT(Plain, Variants / 10) << Plain << " of " << Variants;
}

} // namespace

} // namespace quellora
