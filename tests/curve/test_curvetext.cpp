// The curve's text forms: field splitting, number conversion, the curve block
// of the older document form and the "CurveData" clipboard text.

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "curve/dpCurve.h"
#include "curve/dpCurveText.h"
#include "curve/dpUndo.h"
#include "curve_helpers.h"
#include "doc/doc_test_support.h"

namespace quellora {

namespace {

// Smooth nodes get their handles aligned on reading, which may move them by
// rounding.
void ExpectNodeNear(const TdCurveNode& Got, const TdCurveNode& Want) {
  // Aligning touches the handles and nothing else, so the position and the two flags are compared
  // exactly and the tolerance is kept to the four handle coordinates.
  EXPECT_EQ(Got.X, Want.X);
  EXPECT_EQ(Got.Y, Want.Y);
  EXPECT_NEAR(Got.XIn, Want.XIn, 1e-12);
  EXPECT_NEAR(Got.YIn, Want.YIn, 1e-12);
  EXPECT_NEAR(Got.XOut, Want.XOut, 1e-12);
  EXPECT_NEAR(Got.YOut, Want.YOut, 1e-12);
  EXPECT_EQ(Got.Smooth, Want.Smooth);
  EXPECT_EQ(Got.Selected, Want.Selected);
}

// Takes a copy and returns it, so a call can be wrapped around a freshly made node inside AddNode
// or a comparison.
TdCurveNode Selected(TdCurveNode N) {
  N.Selected = true;
  return N;
}

// ---- SplitField ------------------------------------------------------------

struct SplitCase {
  // Input, separator, expected head and expected rest, in that order. SplitField returns the head
  // through its third argument and leaves the rest in the string it was given.
  std::string S, Delimiter, Head, Rest;
};

TEST(SplitField, SplitsAtTheFirstDelimiterAndTrimsBothParts) {
  // Trimming removes blanks and control bytes from the outer ends: 0x01 and 0x1F go, 0x7F stays.
  // In the third case the rest after the first tab is "\t-6\t\t0", and trimming its leading tab
  // leaves "-6\t\t0", so a doubled tab acts as one separator while the inner tabs survive for
  // later splits. Without a delimiter the whole text becomes the head and the rest is empty.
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
    // The head starts non-empty so that the cases expecting "" prove it is overwritten even when
    // nothing stands before the delimiter.
    std::string S = C.S, Head = "old";
    SplitField(S, C.Delimiter, Head);
    EXPECT_EQ(Head, C.Head) << C.S;
    EXPECT_EQ(S, C.Rest) << C.S;
  }
}

TEST(SplitField, KeepsAtMostOneHundredThousandCharactersOfTheRest) {
  // The rest is 150000 characters long and is cut to 100000 without an error.
  std::string S = "head\t" + std::string(150000, 'x');
  std::string Head;
  SplitField(S, "\t", Head);
  EXPECT_EQ(Head, "head");
  EXPECT_EQ(S.size(), 100000u);
}

TEST(SplitField, KeepsBytesAboveTheSpaceIncludingUtf8) {
  // The head begins and ends with bytes above 0x7F, which are negative where char is signed. A
  // trim that compared them as signed values with the space would strip them.
  std::string S = "\xC3\xA9t\xC3\xA9\tfin";
  std::string Head;
  SplitField(S, "\t", Head);
  EXPECT_EQ(Head, "\xC3\xA9t\xC3\xA9");
}

// ---- number conversion -----------------------------------------------------

TEST(TextToFloat, ReadsDecimalNumbersWithPointAndExponent) {
  // Exact comparison is intended: the conversion has to give the same double as the literal. For
  // "-0" it does not check the sign, since -0.0 equals 0.0.
  const std::pair<const char*, double> Cases[] = {
      {"0", 0.0},  {"-1.235", -1.235}, {"+2.5", 2.5}, {"1e3", 1000.0},          {"1.5E-2", 0.015},
      {".5", 0.5}, {"5.", 5.0},        {"-0", 0.0},   {"12583104", 12583104.0},
  };
  for (const auto& [Text, Value] : Cases)
    EXPECT_EQ(TextToFloat(Text), Value) << Text;
}

TEST(TextToFloat, RejectsEverythingElse) {
  // Surrounding blanks are refused, so a caller has to trim first. A value too large for a double,
  // such as 1e999, is an error and does not become infinity.
  for (const char* Text : {"", "-", "+", ".", "1,5", "1.2.3", "1e", "1e+", "abc", "inf", "nan",
                           "0x10", " 1", "1 ", "1e999", "--1", "1..2", "e5"})
    EXPECT_THROW(TextToFloat(Text), std::runtime_error) << Text;
}

TEST(TextToInt, ReadsDecimalIntegersInThirtyTwoBits) {
  EXPECT_EQ(TextToInt("0"), 0);
  EXPECT_EQ(TextToInt("-3"), -3);
  EXPECT_EQ(TextToInt("+12"), 12);
  // Both ends of the range are accepted, and one step beyond either end throws instead of wrapping
  // round.
  EXPECT_EQ(TextToInt("2147483647"), std::numeric_limits<int>::max());
  EXPECT_EQ(TextToInt("-2147483648"), std::numeric_limits<int>::min());
  for (const char* Text : {"", "1.0", "2147483648", "-2147483649", "0x1F", "1e3", "7 ", "--1"})
    EXPECT_THROW(TextToInt(Text), std::runtime_error) << Text;
}

TEST(TextToFloat, ErrorTextQuotesTheInput) {
  try {
    TextToFloat("1,5");
    FAIL();
  } catch (const std::runtime_error& E) {
    EXPECT_NE(std::string(E.what()).find("\"1,5\""), std::string::npos) << E.what();
  }
}

// ---- curve block of the older form -----------------------------------------

class CurveBlock : public ::testing::Test {
protected:
  CurveBlock() { Curve.UndoManager = &Undo; }
  void Load(const std::string& Text) {
    // An earlier Load may have run into the end of the text, and str() does not reset the stream's
    // state flags. Without clear() the next Load would fail on its first read.
    Stream.clear();
    Stream.str(Text);
    LoadFromText(Curve, Stream);
  }
  // Declared before the curve and therefore destroyed after it, so the curve's pointer to it stays
  // valid for the curve's whole life.
  TdUndoManager Undo;
  TdCurve Curve;
  std::istringstream Stream;
};

TEST_F(CurveBlock, ReadsNameAndNodes) {
  Load("2\tGain\n0 0 -0.1 0 0.1 0 1\n1 10 -0.1 0 0.1 0 0\n");
  EXPECT_EQ(Curve.Name, "Gain");
  ASSERT_EQ(Curve.Count(), 2);
  ExpectNodeNear(Curve.Nodes(0), Node(0, 0, -0.1, 0, 0.1, 0, true));
  EXPECT_EQ(Curve.Nodes(1), Node(1, 10, -0.1, 0, 0.1, 0, false));
}

TEST_F(CurveBlock, LeavesTheStreamAfterTheBlock) {
  Load("1\tA\r\n1.5 -6 -0.25 0 0.25 0 1 trailing words\r\nnext line\r\n");
  ASSERT_EQ(Curve.Count(), 1);
  std::string Next;
  std::getline(Stream, Next);
  // The words after the seventh number were consumed with their line. The carriage return remains
  // because getline splits at the line feed alone.
  EXPECT_EQ(Next, "next line\r");
}

TEST_F(CurveBlock, SeparatorsAreAnyRunOfBlanksTabsAndLineEnds) {
  // The first node's seven numbers span two lines, so a line end separates them just as a blank
  // does. The last flag is 7 and still reads as smooth, so the flag is not limited to 0 and 1.
  Load("2\tWide name with spaces\r\n 1\t2 \r\n -0.5 0\t\t0.5 0 0\n3e0 4 0 0 0 0 7\n");
  EXPECT_EQ(Curve.Name, "Wide name with spaces");
  ASSERT_EQ(Curve.Count(), 2);
  EXPECT_EQ(Curve.Nodes(0), Node(1, 2, -0.5, 0, 0.5, 0));
  EXPECT_EQ(Curve.Nodes(1), Node(3, 4, 0, 0, 0, 0, true));
}

TEST_F(CurveBlock, ALineWithoutTabGivesAnEmptyName) {
  Curve.Name = "before";
  Load("0\n");
  EXPECT_EQ(Curve.Name, "");
  EXPECT_EQ(Curve.Count(), 0);
}

TEST_F(CurveBlock, ReplacesTheContentAlignsHandlesAndSortsNodes) {
  // Old content that has to disappear: if it were kept, the count after loading would be 3.
  AddPoints(Curve, {{7, 7}});
  // The second node comes first in time; its outgoing handle points backwards.
  Load("2\tc\n2 1 0 0 0 0 0\n1 5 0.5 0 -2 3 0\n");
  ASSERT_EQ(Curve.Count(), 2);
  EXPECT_EQ(Curve.Nodes(0).X, 1);
  // The handle (-2, 3) is turned forwards by changing the sign of its time part, and its height
  // stays 3. The incoming handle, given as 0.5, must likewise end up on its own side of the node.
  EXPECT_EQ(Curve.Nodes(0).XOut, 2);
  EXPECT_EQ(Curve.Nodes(0).YOut, 3);
  EXPECT_LE(Curve.Nodes(0).XIn, 0);
  EXPECT_EQ(Curve.Nodes(1).X, 2);
}

TEST_F(CurveBlock, RecordsNothingAndClearsTheHistory) {
  // Gives the history one closed step, so the zero after loading shows that it was cleared and not
  // merely left alone.
  Curve.AddNode(Node(5, 5));
  Undo.EndStep();
  ASSERT_EQ(Undo.StepCount(), 1);
  Load("2\tc\n0 0 0 0 0 0 0\n1 1 0 0 0 0 0\n");
  EXPECT_EQ(Undo.StepCount(), 0);
  EXPECT_TRUE(Undo.Records().empty());
  EXPECT_TRUE(Undo.Recording);
}

TEST_F(CurveBlock, AnnouncedCountBeyondTheFileEndsAtTheEnd) {
  // The announced count is an upper limit. Reading ends with the text, and the shortfall is not an
  // error.
  Load("2000000000\tHuge\n0 1 0 0 0 0 0\n1 2 0 0 0 0 0\n");
  EXPECT_EQ(Curve.Count(), 2);
  EXPECT_EQ(Curve.Name, "Huge");
  EXPECT_TRUE(Undo.Recording);
}

TEST_F(CurveBlock, ANodeCutShortByTheEndOfTheFileIsNotAdded) {
  // A short block does not throw, unlike the malformed numbers in the next test. A node counts
  // once its seventh number has been read.
  const std::pair<const char*, int> Cases[] = {
      {"3\tc\n0 0 0 0 0 0 0\n1", 1},             // the end right after X
      {"3\tc\n0 0 0 0 0 0 0\n1 2 0 0", 1},       // in the middle of a node
      {"3\tc\n0 0 0 0 0 0 0\n1 2 0 0 0 0 1", 2}, // seventh number, no line end
      {"-4\tc\n0 0 0 0 0 0 0\n", 0},             // a negative count reads nothing
  };
  for (const auto& [Text, Count] : Cases) {
    Load(Text);
    EXPECT_EQ(Curve.Count(), Count) << Text;
  }
}

TEST_F(CurveBlock, BadCountOrNumberStops) {
  for (const char* Text : {"two\tc\n", "\tc\n", "1.5\tc\n", "", "1\tc\n0 0 x 0 0 0 0\n",
                           "1\tc\n0 0 0 0 0 0 0.5\n", "1\tc\n0,5 0 0 0 0 0 0\n"}) {
    EXPECT_THROW(Load(Text), std::runtime_error) << Text;
    // Recording has to be on again even when an exception leaves the load, or later edits would go
    // unrecorded.
    EXPECT_TRUE(Undo.Recording) << Text;
  }
}

TEST_F(CurveBlock, ValuesBeyondTheCurveRangeStop) {
  // 1e200 is refused and 1e100 accepted further down, so the limit lies between them. Handle
  // coordinates are held to it as well, as the -1e300 shows.
  EXPECT_THROW(Load("1\tc\n0 1e200 0 0 0 0 0\n"), std::runtime_error);
  EXPECT_THROW(Load("1\tc\n0 0 0 0 -1e300 0 1\n"), std::runtime_error);
  EXPECT_EQ(Curve.Count(), 0);
  Load("1\tc\n1e100 -1e100 0 0 0 0 1\n");
  EXPECT_EQ(Curve.Count(), 1);
}

TEST_F(CurveBlock, CommaLocaleChangesNothing) {
  const TCommaLocale Comma;
  // A new stream takes the global locale when it is constructed, so the probe has to be made after
  // Comma.
  std::ostringstream Probe;
  Probe << 1.5;
  ASSERT_EQ(Probe.str(), "1,5"); // the locale is really in force
  Load("1\tc\n1.5 -2.25 -0.5 0 0.5 0 0\n");
  ASSERT_EQ(Curve.Count(), 1);
  EXPECT_EQ(Curve.Nodes(0), Node(1.5, -2.25, -0.5, 0, 0.5, 0));
}

// ---- clipboard -------------------------------------------------------------

class Clipboard : public ::testing::Test {
protected:
  // Both curves record into one manager, so edits to Source count as steps too. A test that counts
  // the steps of a paste has to close the open step first.
  Clipboard() {
    Source.UndoManager = &Undo;
    Target.UndoManager = &Undo;
  }
  TdUndoManager Undo;
  TdCurve Source, Target;
  TdMemoryClipboard Board;
};

TEST_F(Clipboard, CopyWritesTheExactCurveDataLayout) {
  Source.AddNode(Node(0, 1));
  Source.AddNode(Selected(Node(1.5, -6, -0.25, 0, 0.25, 0, true)));
  Source.AddNode(Selected(Node(2, -1234.567, 0, 0, 1.23456, 0)));
  CopyToClipboard(Source, Board);
  // The unselected node at 0 is absent. Numbers are rounded to three decimals: 1.23456 becomes
  // 1.235, while -1234.567 keeps its digits. Two tabs follow the short fields, but one follows the
  // nine-character -1234.567, and pasting accepts both spacings.
  EXPECT_EQ(Board.Text(), "CurveData\r\n"
                          "1.5\t\t-6\t\t-0.25\t\t0\t\t0.25\t\t0\t\t1\r\n"
                          "2\t\t-1234.567\t0\t\t0\t\t1.235\t\t0\t\t0\r\n");
}

TEST_F(Clipboard, CopyWithoutSelectionIsTheHeaderAlone) {
  AddPoints(Source, {{1, 1}, {2, 2}});
  // Earlier text shows that a copy without a selection still replaces what the clipboard held.
  Board.SetText("something else");
  CopyToClipboard(Source, Board);
  EXPECT_EQ(Board.Text(), "CurveData\r\n");
}

TEST_F(Clipboard, PasteShiftsToTheTimeSelectsAndIsOneUndoStep) {
  for (double X : {2.0, 2.5, 3.0})
    Source.AddNode(Selected(Node(X, X * 2, -0.1, 0, 0.1, 0, X == 2.5)));
  CopyToClipboard(Source, Board);
  Target.AddNode(Selected(Node(0, 0)));
  Target.AddNode(Node(20, 0));
  // Closes the step holding the nodes added to both curves, so that the paste is counted and
  // undone on its own.
  Undo.EndStep();
  const int StepsBefore = Undo.StepCount();

  // The earliest copied time, 2, lands on 10, and the same shift of 8 moves 2.5 to 10.5 and 3 to
  // 11. Heights are not shifted, so the middle node keeps 5.
  PasteFromClipboard(Target, Board, 10);
  EXPECT_EQ(TimesOf(Target), (std::vector<double>{0, 10, 10.5, 11, 20}));
  EXPECT_EQ(Target.SelCount(), 4); // the earlier selection stays
  EXPECT_EQ(Target.Nodes(2).Y, 5);
  EXPECT_TRUE(Target.Nodes(2).Smooth);
  EXPECT_EQ(Undo.StepCount(), StepsBefore + 1);

  Undo.Undo();
  EXPECT_EQ(TimesOf(Target), (std::vector<double>{0, 20}));
  Undo.Redo();
  EXPECT_EQ(TimesOf(Target), (std::vector<double>{0, 10, 10.5, 11, 20}));
}

// The add is recorded with the node as the text gives it; the handles are
// aligned afterwards without a record.
TEST_F(Clipboard, AddRecordHoldsTheNodeBeforeItsHandlesAreAligned) {
  // Both handles point to the wrong side of the node, so aligning has to change them and the
  // record can be told from the final node.
  Board.SetText("CurveData\r\n1\t2\t0.5\t1\t-1\t1\t1\r\n");
  PasteFromClipboard(Target, Board, 3);
  ASSERT_EQ(Target.Count(), 1);
  EXPECT_LE(Target.Nodes(0).XIn, 0.0);
  EXPECT_GE(Target.Nodes(0).XOut, 0.0);
  ASSERT_EQ(Undo.Records().size(), 2u); // the add and the mark
  const TdUndoRecord& Add = Undo.Records()[0];
  EXPECT_EQ(Add.Kind, TdUndoKind::ukAdd);
  // The record already has the shifted time 3 and the selection but still has the handles 0.5 and
  // -1, so shifting and selecting come before the add and aligning comes after it.
  EXPECT_EQ(*Add.NodeData, Selected(Node(3, 2, 0.5, 1, -1, 1, true)));
}

TEST_F(Clipboard, PastedNodesJoinInTimeOrder) {
  AddPoints(Target, {{0, 0}, {10.25, 0}, {30, 0}});
  Board.SetText("CurveData\r\n5\t1\t0\t0\t0\t0\t0\r\n5.5\t2\t0\t0\t0\t0\t0\r\n");
  // A shift of 5 puts the pasted nodes at 10 and 10.5, on either side of the existing 10.25, so
  // they need not stay next to each other.
  PasteFromClipboard(Target, Board, 10);
  EXPECT_EQ(TimesOf(Target), (std::vector<double>{0, 10, 10.25, 10.5, 30}));
}

TEST_F(Clipboard, HeaderAloneAddsNothingAndNoStep) {
  Board.SetText("CurveData\r\n");
  PasteFromClipboard(Target, Board, 3);
  EXPECT_EQ(Target.Count(), 0);
  EXPECT_EQ(Undo.StepCount(), 0);
}

TEST_F(Clipboard, TextThatIsNotCurveDataIsIgnored) {
  // The header has to match exactly, in letter case, without a trailing blank and with a carriage
  // return and line feed after it. Anything else is ignored silently and leaves no undo step.
  for (const char* Text :
       {"", "curvedata\r\n1\t1\t0\t0\t0\t0\t0\r\n", "CurveData \r\n1\t1\t0\t0\t0\t0\t0\r\n",
        "CurveData", "CurveData\n1\t1\t0\t0\t0\t0\t0\n"}) {
    Board.SetText(Text);
    PasteFromClipboard(Target, Board, 0);
    EXPECT_EQ(Target.Count(), 0) << Text;
  }
  EXPECT_EQ(Undo.StepCount(), 0);
}

TEST_F(Clipboard, ALastLineWithoutLineEndIsNotPasted) {
  // The second node is complete but lacks its line end, so it is dropped without an error. The
  // older form differs here: it accepts a last node that ends with the text.
  Board.SetText("CurveData\r\n1\t1\t0\t0\t0\t0\t0\r\n2\t2\t0\t0\t0\t0\t0");
  PasteFromClipboard(Target, Board, 0);
  EXPECT_EQ(TimesOf(Target), (std::vector<double>{0}));
}

TEST_F(Clipboard, LinesOfOtherTextAreSkipped) {
  // The start of the first field decides: "note" and "#x" are passed over, while "+2" is read as a
  // number. The shift comes from the first node, not the first line, so 1 and 2 become 4 and 5.
  Board.SetText("CurveData\r\nnote\tthis\r\n1\t1\t0\t0\t0\t0\t0\r\n#x\r\n+2\t2\t0\t0\t0\t0\t0\r\n");
  PasteFromClipboard(Target, Board, 4);
  EXPECT_EQ(TimesOf(Target), (std::vector<double>{4, 5}));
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
    // A failed paste leaves its step open, so each text gets its own manager and curve to keep
    // that step out of the next case.
    TdUndoManager Fresh;
    TdCurve Curve;
    Curve.UndoManager = &Fresh;
    Board.SetText(Text);
    EXPECT_THROW(PasteFromClipboard(Curve, Board, 0), std::runtime_error) << Text;
    EXPECT_EQ(TimesOf(Curve), (std::vector<double>{0})) << Text;
    EXPECT_EQ(Fresh.StepCount(), 0) << Text;       // the step is still open
    EXPECT_FALSE(Fresh.Records().empty()) << Text; // the add is recorded
    // The open step does not show in StepCount. Closing it here makes the node kept from before
    // the error undoable.
    Fresh.EndStep();
    Fresh.Undo();
    EXPECT_EQ(Curve.Count(), 0) << Text;
  }
}

TEST_F(Clipboard, ValuesBeyondTheCurveRangeStopThePaste) {
  // The bad value is an outgoing handle, so the range check covers handles here too. The first
  // node, moved from 1 to 0, stays.
  Board.SetText("CurveData\r\n1\t1\t0\t0\t0\t0\t0\r\n2\t2\t0\t0\t1e300\t1\t1\r\n");
  EXPECT_THROW(PasteFromClipboard(Target, Board, 0), std::runtime_error);
  EXPECT_EQ(TimesOf(Target), (std::vector<double>{0}));
}

TEST_F(Clipboard, ErrorTextNamesTheLine) {
  Board.SetText("CurveData\r\n1\t1\t0\t0\t0\t0\t0\r\n2\tbad\t0\t0\t0\t0\t0\r\n");
  try {
    PasteFromClipboard(Target, Board, 0);
    FAIL();
  } catch (const std::runtime_error& E) {
    EXPECT_NE(std::string(E.what()).find("line 3"), std::string::npos) << E.what();
    EXPECT_NE(std::string(E.what()).find("\"bad\""), std::string::npos) << E.what();
  }
}

TEST_F(Clipboard, WithoutUndoManagerPasteStillWorks) {
  TdCurve Loose;
  Board.SetText("CurveData\r\n1\t1\t0\t0\t0\t0\t1\r\n");
  PasteFromClipboard(Loose, Board, 2);
  ASSERT_EQ(Loose.Count(), 1);
  EXPECT_EQ(Loose.Nodes(0).X, 2);
  // The text carries no selection flag; pasting itself selects the node.
  EXPECT_TRUE(Loose.Nodes(0).Selected);
}

TEST_F(Clipboard, RoundTripUnderACommaLocale) {
  const TCommaLocale Comma;
  // These values need at most three decimals and are exact in binary, so the rounding in the copy
  // loses nothing and the results can be compared exactly. Pasting at 1.25, the node's own time,
  // makes the shift zero.
  Source.AddNode(Selected(Node(1.25, -3.5, -0.125, 0.5, 0.25, -0.75)));
  CopyToClipboard(Source, Board);
  EXPECT_EQ(Board.Text(), "CurveData\r\n1.25\t\t-3.5\t\t-0.125\t\t0.5\t\t0.25\t\t-0.75\t\t0\r\n");
  PasteFromClipboard(Target, Board, 1.25);
  ASSERT_EQ(Target.Count(), 1);
  EXPECT_EQ(Target.Nodes(0).Y, -3.5);
  EXPECT_EQ(Target.Nodes(0).YOut, -0.75);
}

} // namespace

} // namespace quellora
