// The curve's text forms: field splitting, number conversion, the curve block
// of the older document form and the "CurveData" clipboard text.

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "curve/Curve.h"
#include "curve/CurveText.h"
#include "curve/Undo.h"
#include "curve_helpers.h"
#include "doc/doc_test_support.h"

namespace quellora {

namespace {

// Smooth nodes get their handles aligned on reading, which may move them by
// rounding.
void ExpectNodeNear(const CurveNode& Got, const CurveNode& Want) {
  EXPECT_EQ(Got.x, Want.x);
  EXPECT_EQ(Got.y, Want.y);
  EXPECT_NEAR(Got.xIn, Want.xIn, 1e-12);
  EXPECT_NEAR(Got.yIn, Want.yIn, 1e-12);
  EXPECT_NEAR(Got.xOut, Want.xOut, 1e-12);
  EXPECT_NEAR(Got.yOut, Want.yOut, 1e-12);
  EXPECT_EQ(Got.smooth, Want.smooth);
  EXPECT_EQ(Got.selected, Want.selected);
}

CurveNode Selected(CurveNode N) {
  N.selected = true;
  return N;
}

// ---- splitField ------------------------------------------------------------

struct SplitCase {
  std::string S, Delimiter, Head, Rest;
};

TEST(SplitField, SplitsAtTheFirstDelimiterAndTrimsBothParts) {
  const SplitCase Cases[] = {
      {"2\tGain", "\t", "2", "Gain"},
      {"  12 \t  Gain curve \r", "\t", "12", "Gain curve"},
      {"1.5\t\t-6\t\t0", "\t", "1.5", "-6\t\t0"},
      {"no tab here \r\n", "\t", "no tab here", ""},
      {"", "\t", "", ""},
      {"\tname", "\t", "", "name"},
      {"5 255 My filter name ", " ", "5", "255 My filter name"},
      {"a::b::c", "::", "a", "b::c"},
      {"\x01\x1f x \x7f", "\t", "x \x7f", ""},
  };
  for (const SplitCase& C : Cases) {
    std::string S = C.S, Head = "old";
    splitField(S, C.Delimiter, Head);
    EXPECT_EQ(Head, C.Head) << C.S;
    EXPECT_EQ(S, C.Rest) << C.S;
  }
}

TEST(SplitField, KeepsAtMostOneHundredThousandCharactersOfTheRest) {
  std::string S = "head\t" + std::string(150000, 'x');
  std::string Head;
  splitField(S, "\t", Head);
  EXPECT_EQ(Head, "head");
  EXPECT_EQ(S.size(), 100000u);
}

TEST(SplitField, KeepsBytesAboveTheSpaceIncludingUtf8) {
  std::string S = "\xC3\xA9t\xC3\xA9\tfin";
  std::string Head;
  splitField(S, "\t", Head);
  EXPECT_EQ(Head, "\xC3\xA9t\xC3\xA9");
}

// ---- number conversion -----------------------------------------------------

TEST(TextToFloat, ReadsDecimalNumbersWithPointAndExponent) {
  const std::pair<const char*, double> Cases[] = {
      {"0", 0.0},  {"-1.235", -1.235}, {"+2.5", 2.5}, {"1e3", 1000.0},          {"1.5E-2", 0.015},
      {".5", 0.5}, {"5.", 5.0},        {"-0", 0.0},   {"12583104", 12583104.0},
  };
  for (const auto& [Text, value] : Cases)
    EXPECT_EQ(textToFloat(Text), value) << Text;
}

TEST(TextToFloat, RejectsEverythingElse) {
  for (const char* Text : {"", "-", "+", ".", "1,5", "1.2.3", "1e", "1e+", "abc", "inf", "nan",
                           "0x10", " 1", "1 ", "1e999", "--1", "1..2", "e5"})
    EXPECT_THROW(textToFloat(Text), std::runtime_error) << Text;
}

TEST(TextToInt, ReadsDecimalIntegersInThirtyTwoBits) {
  EXPECT_EQ(textToInt("0"), 0);
  EXPECT_EQ(textToInt("-3"), -3);
  EXPECT_EQ(textToInt("+12"), 12);
  EXPECT_EQ(textToInt("2147483647"), std::numeric_limits<int>::max());
  EXPECT_EQ(textToInt("-2147483648"), std::numeric_limits<int>::min());
  for (const char* Text : {"", "1.0", "2147483648", "-2147483649", "0x1F", "1e3", "7 ", "--1"})
    EXPECT_THROW(textToInt(Text), std::runtime_error) << Text;
}

TEST(TextToFloat, ErrorTextQuotesTheInput) {
  try {
    textToFloat("1,5");
    FAIL();
  } catch (const std::runtime_error& E) {
    EXPECT_NE(std::string(E.what()).find("\"1,5\""), std::string::npos) << E.what();
  }
}

// ---- curve block of the older form -----------------------------------------

class CurveBlock : public ::testing::Test {
protected:
  CurveBlock() { m_curve.undoManager = &Undo; }
  void Load(const std::string& Text) {
    Stream.clear();
    Stream.str(Text);
    loadFromText(m_curve, Stream);
  }
  UndoManager Undo;
  Curve m_curve;
  std::istringstream Stream;
};

TEST_F(CurveBlock, ReadsNameAndNodes) {
  Load("2\tGain\n0 0 -0.1 0 0.1 0 1\n1 10 -0.1 0 0.1 0 0\n");
  EXPECT_EQ(m_curve.name, "Gain");
  ASSERT_EQ(m_curve.count(), 2);
  ExpectNodeNear(m_curve.nodes(0), Node(0, 0, -0.1, 0, 0.1, 0, true));
  EXPECT_EQ(m_curve.nodes(1), Node(1, 10, -0.1, 0, 0.1, 0, false));
}

TEST_F(CurveBlock, LeavesTheStreamAfterTheBlock) {
  Load("1\tA\r\n1.5 -6 -0.25 0 0.25 0 1 trailing words\r\nnext line\r\n");
  ASSERT_EQ(m_curve.count(), 1);
  std::string Next;
  std::getline(Stream, Next);
  EXPECT_EQ(Next, "next line\r");
}

TEST_F(CurveBlock, SeparatorsAreAnyRunOfBlanksTabsAndLineEnds) {
  Load("2\tWide name with spaces\r\n 1\t2 \r\n -0.5 0\t\t0.5 0 0\n3e0 4 0 0 0 0 7\n");
  EXPECT_EQ(m_curve.name, "Wide name with spaces");
  ASSERT_EQ(m_curve.count(), 2);
  EXPECT_EQ(m_curve.nodes(0), Node(1, 2, -0.5, 0, 0.5, 0));
  EXPECT_EQ(m_curve.nodes(1), Node(3, 4, 0, 0, 0, 0, true));
}

TEST_F(CurveBlock, ALineWithoutTabGivesAnEmptyName) {
  m_curve.name = "before";
  Load("0\n");
  EXPECT_EQ(m_curve.name, "");
  EXPECT_EQ(m_curve.count(), 0);
}

TEST_F(CurveBlock, ReplacesTheContentAlignsHandlesAndSortsNodes) {
  AddPoints(m_curve, {{7, 7}});
  // The second node comes first in time; its outgoing handle points backwards.
  Load("2\tc\n2 1 0 0 0 0 0\n1 5 0.5 0 -2 3 0\n");
  ASSERT_EQ(m_curve.count(), 2);
  EXPECT_EQ(m_curve.nodes(0).x, 1);
  EXPECT_EQ(m_curve.nodes(0).xOut, 2);
  EXPECT_EQ(m_curve.nodes(0).yOut, 3);
  EXPECT_LE(m_curve.nodes(0).xIn, 0);
  EXPECT_EQ(m_curve.nodes(1).x, 2);
}

TEST_F(CurveBlock, RecordsNothingAndClearsTheHistory) {
  m_curve.addNode(Node(5, 5));
  Undo.endStep();
  ASSERT_EQ(Undo.stepCount(), 1);
  Load("2\tc\n0 0 0 0 0 0 0\n1 1 0 0 0 0 0\n");
  EXPECT_EQ(Undo.stepCount(), 0);
  EXPECT_TRUE(Undo.records().empty());
  EXPECT_TRUE(Undo.recording);
}

TEST_F(CurveBlock, AnnouncedCountBeyondTheFileEndsAtTheEnd) {
  Load("2000000000\tHuge\n0 1 0 0 0 0 0\n1 2 0 0 0 0 0\n");
  EXPECT_EQ(m_curve.count(), 2);
  EXPECT_EQ(m_curve.name, "Huge");
  EXPECT_TRUE(Undo.recording);
}

TEST_F(CurveBlock, ANodeCutShortByTheEndOfTheFileIsNotAdded) {
  const std::pair<const char*, int> Cases[] = {
      {"3\tc\n0 0 0 0 0 0 0\n1", 1},             // the end right after X
      {"3\tc\n0 0 0 0 0 0 0\n1 2 0 0", 1},       // in the middle of a node
      {"3\tc\n0 0 0 0 0 0 0\n1 2 0 0 0 0 1", 2}, // seventh number, no line end
      {"-4\tc\n0 0 0 0 0 0 0\n", 0},             // a negative count reads nothing
  };
  for (const auto& [Text, count] : Cases) {
    Load(Text);
    EXPECT_EQ(m_curve.count(), count) << Text;
  }
}

TEST_F(CurveBlock, BadCountOrNumberStops) {
  for (const char* Text : {"two\tc\n", "\tc\n", "1.5\tc\n", "", "1\tc\n0 0 x 0 0 0 0\n",
                           "1\tc\n0 0 0 0 0 0 0.5\n", "1\tc\n0,5 0 0 0 0 0 0\n"}) {
    EXPECT_THROW(Load(Text), std::runtime_error) << Text;
    EXPECT_TRUE(Undo.recording) << Text;
  }
}

TEST_F(CurveBlock, ValuesBeyondTheCurveRangeStop) {
  EXPECT_THROW(Load("1\tc\n0 1e200 0 0 0 0 0\n"), std::runtime_error);
  EXPECT_THROW(Load("1\tc\n0 0 0 0 -1e300 0 1\n"), std::runtime_error);
  EXPECT_EQ(m_curve.count(), 0);
  Load("1\tc\n1e100 -1e100 0 0 0 0 1\n");
  EXPECT_EQ(m_curve.count(), 1);
}

TEST_F(CurveBlock, CommaLocaleChangesNothing) {
  const TCommaLocale Comma;
  std::ostringstream Probe;
  Probe << 1.5;
  ASSERT_EQ(Probe.str(), "1,5"); // the locale is really in force
  Load("1\tc\n1.5 -2.25 -0.5 0 0.5 0 0\n");
  ASSERT_EQ(m_curve.count(), 1);
  EXPECT_EQ(m_curve.nodes(0), Node(1.5, -2.25, -0.5, 0, 0.5, 0));
}

// ---- clipboard -------------------------------------------------------------

class Clipboard : public ::testing::Test {
protected:
  Clipboard() {
    Source.undoManager = &Undo;
    m_target.undoManager = &Undo;
  }
  UndoManager Undo;
  Curve Source, m_target;
  MemoryClipboard Board;
};

TEST_F(Clipboard, CopyWritesTheExactCurveDataLayout) {
  Source.addNode(Node(0, 1));
  Source.addNode(Selected(Node(1.5, -6, -0.25, 0, 0.25, 0, true)));
  Source.addNode(Selected(Node(2, -1234.567, 0, 0, 1.23456, 0)));
  copyToClipboard(Source, Board);
  EXPECT_EQ(Board.text(), "CurveData\r\n"
                          "1.5\t\t-6\t\t-0.25\t\t0\t\t0.25\t\t0\t\t1\r\n"
                          "2\t\t-1234.567\t0\t\t0\t\t1.235\t\t0\t\t0\r\n");
}

TEST_F(Clipboard, CopyWithoutSelectionIsTheHeaderAlone) {
  AddPoints(Source, {{1, 1}, {2, 2}});
  Board.setText("something else");
  copyToClipboard(Source, Board);
  EXPECT_EQ(Board.text(), "CurveData\r\n");
}

TEST_F(Clipboard, PasteShiftsToTheTimeSelectsAndIsOneUndoStep) {
  for (double X : {2.0, 2.5, 3.0})
    Source.addNode(Selected(Node(X, X * 2, -0.1, 0, 0.1, 0, X == 2.5)));
  copyToClipboard(Source, Board);
  m_target.addNode(Selected(Node(0, 0)));
  m_target.addNode(Node(20, 0));
  Undo.endStep();
  const int StepsBefore = Undo.stepCount();

  pasteFromClipboard(m_target, Board, 10);
  EXPECT_EQ(TimesOf(m_target), (std::vector<double>{0, 10, 10.5, 11, 20}));
  EXPECT_EQ(m_target.selCount(), 4); // the earlier selection stays
  EXPECT_EQ(m_target.nodes(2).y, 5);
  EXPECT_TRUE(m_target.nodes(2).smooth);
  EXPECT_EQ(Undo.stepCount(), StepsBefore + 1);

  Undo.undo();
  EXPECT_EQ(TimesOf(m_target), (std::vector<double>{0, 20}));
  Undo.redo();
  EXPECT_EQ(TimesOf(m_target), (std::vector<double>{0, 10, 10.5, 11, 20}));
}

// The add is recorded with the node as the text gives it; the handles are
// aligned afterwards without a record.
TEST_F(Clipboard, AddRecordHoldsTheNodeBeforeItsHandlesAreAligned) {
  Board.setText("CurveData\r\n1\t2\t0.5\t1\t-1\t1\t1\r\n");
  pasteFromClipboard(m_target, Board, 3);
  ASSERT_EQ(m_target.count(), 1);
  EXPECT_LE(m_target.nodes(0).xIn, 0.0);
  EXPECT_GE(m_target.nodes(0).xOut, 0.0);
  ASSERT_EQ(Undo.records().size(), 2u); // the add and the mark
  const UndoRecord& Add = Undo.records()[0];
  EXPECT_EQ(Add.kind, UndoKind::Add);
  EXPECT_EQ(*Add.nodeData, Selected(Node(3, 2, 0.5, 1, -1, 1, true)));
}

TEST_F(Clipboard, PastedNodesJoinInTimeOrder) {
  AddPoints(m_target, {{0, 0}, {10.25, 0}, {30, 0}});
  Board.setText("CurveData\r\n5\t1\t0\t0\t0\t0\t0\r\n5.5\t2\t0\t0\t0\t0\t0\r\n");
  pasteFromClipboard(m_target, Board, 10);
  EXPECT_EQ(TimesOf(m_target), (std::vector<double>{0, 10, 10.25, 10.5, 30}));
}

TEST_F(Clipboard, HeaderAloneAddsNothingAndNoStep) {
  Board.setText("CurveData\r\n");
  pasteFromClipboard(m_target, Board, 3);
  EXPECT_EQ(m_target.count(), 0);
  EXPECT_EQ(Undo.stepCount(), 0);
}

TEST_F(Clipboard, TextThatIsNotCurveDataIsIgnored) {
  for (const char* Text :
       {"", "curvedata\r\n1\t1\t0\t0\t0\t0\t0\r\n", "CurveData \r\n1\t1\t0\t0\t0\t0\t0\r\n",
        "CurveData", "CurveData\n1\t1\t0\t0\t0\t0\t0\n"}) {
    Board.setText(Text);
    pasteFromClipboard(m_target, Board, 0);
    EXPECT_EQ(m_target.count(), 0) << Text;
  }
  EXPECT_EQ(Undo.stepCount(), 0);
}

TEST_F(Clipboard, ALastLineWithoutLineEndIsNotPasted) {
  Board.setText("CurveData\r\n1\t1\t0\t0\t0\t0\t0\r\n2\t2\t0\t0\t0\t0\t0");
  pasteFromClipboard(m_target, Board, 0);
  EXPECT_EQ(TimesOf(m_target), (std::vector<double>{0}));
}

TEST_F(Clipboard, LinesOfOtherTextAreSkipped) {
  Board.setText("CurveData\r\nnote\tthis\r\n1\t1\t0\t0\t0\t0\t0\r\n#x\r\n+2\t2\t0\t0\t0\t0\t0\r\n");
  pasteFromClipboard(m_target, Board, 4);
  EXPECT_EQ(TimesOf(m_target), (std::vector<double>{4, 5}));
}

TEST_F(Clipboard, AnErrorStopsThePasteKeepingEarlierNodesInAnOpenStep) {
  const char* Bad[] = {
      "CurveData\r\n1\t1\t0\t0\t0\t0\t0\r\n\t5\r\n",                   // empty first field
      "CurveData\r\n1\t1\t0\t0\t0\t0\t0\r\n2\t2\t0\t0\r\n",            // missing fields
      "CurveData\r\n1\t1\t0\t0\t0\t0\t0\r\n2\t2\t0\tx\t0\t0\t0\r\n",   // not a number
      "CurveData\r\n1\t1\t0\t0\t0\t0\t0\r\n2\t2\t0\t0\t0\t0\t0.5\r\n", // smooth not integer
      "CurveData\r\n1\t1\t0\t0\t0\t0\t0\r\n-\t2\t0\t0\t0\t0\t0\r\n",   // sign alone
  };
  for (const char* Text : Bad) {
    UndoManager Fresh;
    Curve curve;
    curve.undoManager = &Fresh;
    Board.setText(Text);
    EXPECT_THROW(pasteFromClipboard(curve, Board, 0), std::runtime_error) << Text;
    EXPECT_EQ(TimesOf(curve), (std::vector<double>{0})) << Text;
    EXPECT_EQ(Fresh.stepCount(), 0) << Text;       // the step is still open
    EXPECT_FALSE(Fresh.records().empty()) << Text; // the add is recorded
    Fresh.endStep();
    Fresh.undo();
    EXPECT_EQ(curve.count(), 0) << Text;
  }
}

TEST_F(Clipboard, ValuesBeyondTheCurveRangeStopThePaste) {
  Board.setText("CurveData\r\n1\t1\t0\t0\t0\t0\t0\r\n2\t2\t0\t0\t1e300\t1\t1\r\n");
  EXPECT_THROW(pasteFromClipboard(m_target, Board, 0), std::runtime_error);
  EXPECT_EQ(TimesOf(m_target), (std::vector<double>{0}));
}

TEST_F(Clipboard, ErrorTextNamesTheLine) {
  Board.setText("CurveData\r\n1\t1\t0\t0\t0\t0\t0\r\n2\tbad\t0\t0\t0\t0\t0\r\n");
  try {
    pasteFromClipboard(m_target, Board, 0);
    FAIL();
  } catch (const std::runtime_error& E) {
    EXPECT_NE(std::string(E.what()).find("line 3"), std::string::npos) << E.what();
    EXPECT_NE(std::string(E.what()).find("\"bad\""), std::string::npos) << E.what();
  }
}

TEST_F(Clipboard, WithoutUndoManagerPasteStillWorks) {
  Curve Loose;
  Board.setText("CurveData\r\n1\t1\t0\t0\t0\t0\t1\r\n");
  pasteFromClipboard(Loose, Board, 2);
  ASSERT_EQ(Loose.count(), 1);
  EXPECT_EQ(Loose.nodes(0).x, 2);
  EXPECT_TRUE(Loose.nodes(0).selected);
}

TEST_F(Clipboard, RoundTripUnderACommaLocale) {
  const TCommaLocale Comma;
  Source.addNode(Selected(Node(1.25, -3.5, -0.125, 0.5, 0.25, -0.75)));
  copyToClipboard(Source, Board);
  EXPECT_EQ(Board.text(), "CurveData\r\n1.25\t\t-3.5\t\t-0.125\t\t0.5\t\t0.25\t\t-0.75\t\t0\r\n");
  pasteFromClipboard(m_target, Board, 1.25);
  ASSERT_EQ(m_target.count(), 1);
  EXPECT_EQ(m_target.nodes(0).y, -3.5);
  EXPECT_EQ(m_target.nodes(0).yOut, -0.75);
}

} // namespace

} // namespace quellora
