// The curve's text forms: field splitting, number conversion, the curve block
// of the older document form and the "CurveData" clipboard text.

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "curve/Curve.h"
#include "curve/CurveSelection.h"
#include "curve/CurveText.h"
#include "curve/Undo.h"
#include "curve_helpers.h"
#include "doc/doc_test_support.h"

namespace quellora {

namespace {

// Smooth nodes get their handles aligned on reading, which may move them by
// rounding.
void expectNodeNear(const CurveNode& got, const CurveNode& want) {
  // Time and value must come through exactly; only the handles get a tolerance.
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
  EXPECT_NEAR(got.xIn, want.xIn, 1e-12);
  EXPECT_NEAR(got.yIn, want.yIn, 1e-12);
  EXPECT_NEAR(got.xOut, want.xOut, 1e-12);
  EXPECT_NEAR(got.yOut, want.yOut, 1e-12);
  EXPECT_EQ(got.smooth, want.smooth);
}

// ---- splitField ------------------------------------------------------------

struct SplitCase {
  // The text to split and its delimiter, then the expected head and what should be left in the
  // text.
  std::string s, delimiter, head, rest;
};

TEST(SplitField, SplitsAtTheFirstDelimiterAndTrimsBothParts) {
  // Only the first delimiter splits. In the third case the second tab becomes leading blank of the
  // rest and is trimmed, so doubled tabs act as one separator. With no delimiter the whole text is
  // the head and the rest is empty. Trimming takes control characters below the space, such as
  // 0x01 and 0x1F, but leaves 0x7F.
  const SplitCase cases[] = {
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
  for (const SplitCase& c : cases) {
    // The text is both input and result, as splitField leaves the rest in it. The head starts as
    // "old" to show that it is overwritten even when the result is empty.
    std::string s = c.s, head = "old";
    splitField(s, c.delimiter, head);
    EXPECT_EQ(head, c.head) << c.s;
    EXPECT_EQ(s, c.rest) << c.s;
  }
}

TEST(SplitField, KeepsAtMostOneHundredThousandCharactersOfTheRest) {
  // The 150000 characters after the tab are cut to 100000, while the head is unaffected.
  std::string s = "head\t" + std::string(150000, 'x');
  std::string head;
  splitField(s, "\t", head);
  EXPECT_EQ(head, "head");
  EXPECT_EQ(s.size(), 100000u);
}

TEST(SplitField, KeepsBytesAboveTheSpaceIncludingUtf8) {
  // The head begins with 0xC3 and ends with 0xA9, which are negative where char is signed. A trim
  // that compared them as signed values with the space would eat into the letters.
  std::string s = "\xC3\xA9t\xC3\xA9\tfin";
  std::string head;
  splitField(s, "\t", head);
  EXPECT_EQ(head, "\xC3\xA9t\xC3\xA9");
}

// ---- number conversion -----------------------------------------------------

TEST(TextToFloat, ReadsDecimalNumbersWithPointAndExponent) {
  // A digit may be missing on one side of the point, but not on both. The "-0" case compares equal
  // to 0.0, so the sign of zero is not checked.
  const std::pair<const char*, double> cases[] = {
      {"0", 0.0},  {"-1.235", -1.235}, {"+2.5", 2.5}, {"1e3", 1000.0},          {"1.5E-2", 0.015},
      {".5", 0.5}, {"5.", 5.0},        {"-0", 0.0},   {"12583104", 12583104.0},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(textToFloat(text), value) << text;
}

TEST(TextToFloat, RejectsEverythingElse) {
  // The whole text has to be a number: blanks at either end are refused, not skipped. A value too
  // large for a double, such as 1e999, throws as well and does not become infinity.
  for (const char* text : {"", "-", "+", ".", "1,5", "1.2.3", "1e", "1e+", "abc", "inf", "nan",
                           "0x10", " 1", "1 ", "1e999", "--1", "1..2", "e5"})
    EXPECT_THROW(textToFloat(text), std::runtime_error) << text;
}

TEST(TextToInt, ReadsDecimalIntegersInThirtyTwoBits) {
  EXPECT_EQ(textToInt("0"), 0);
  EXPECT_EQ(textToInt("-3"), -3);
  EXPECT_EQ(textToInt("+12"), 12);
  EXPECT_EQ(textToInt("2147483647"), std::numeric_limits<int>::max());
  // Both ends of the 32-bit range are accepted, and the values one beyond each are among the texts
  // that must throw.
  EXPECT_EQ(textToInt("-2147483648"), std::numeric_limits<int>::min());
  for (const char* text : {"", "1.0", "2147483648", "-2147483649", "0x1F", "1e3", "7 ", "--1"})
    EXPECT_THROW(textToInt(text), std::runtime_error) << text;
}

TEST(TextToFloat, ErrorTextQuotesTheInput) {
  try {
    textToFloat("1,5");
    // Reached only if nothing was thrown.
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("\"1,5\""), std::string::npos) << e.what();
  }
}

// ---- curve block of the older form -----------------------------------------

class CurveBlock : public ::testing::Test {
protected:
  // The curve gets an undo manager so that the tests can see what a load does to the history and
  // to the recording flag.
  CurveBlock() { m_curve.undoManager = &m_undo; }
  void load(const std::string& text) {
    // Some tests load several texts through this one stream. Setting a new text does not reset the
    // end and fail flags left by the last load, so without this call the next read would fail at
    // once.
    m_stream.clear();
    m_stream.str(text);
    loadFromText(m_curve, m_stream);
  }
  // Declared before the curve that points to it, so it is destroyed after the curve.
  UndoManager m_undo;
  Curve m_curve;
  std::istringstream m_stream;
};

TEST_F(CurveBlock, ReadsNameAndNodes) {
  // The first line holds the node count, a tab and the name. Each node is seven numbers: time,
  // value, incoming handle x and y, outgoing handle x and y, and the smooth flag.
  load("2\tGain\n0 0 -0.1 0 0.1 0 1\n1 10 -0.1 0 0.1 0 0\n");
  EXPECT_EQ(m_curve.name, "Gain");
  ASSERT_EQ(m_curve.count(), 2);
  expectNodeNear(m_curve.nodes(0), node(0, 0, -0.1, 0, 0.1, 0, true));
  EXPECT_EQ(m_curve.nodes(1), node(1, 10, -0.1, 0, 0.1, 0, false));
}

TEST_F(CurveBlock, LeavesTheStreamAfterTheBlock) {
  // Words after the seventh number are dropped with their line, so the next read starts on a new
  // line. The "\r" in the result remains because getline removes only the "\n".
  load("1\tA\r\n1.5 -6 -0.25 0 0.25 0 1 trailing words\r\nnext line\r\n");
  ASSERT_EQ(m_curve.count(), 1);
  std::string next;
  std::getline(m_stream, next);
  EXPECT_EQ(next, "next line\r");
}

TEST_F(CurveBlock, SeparatorsAreAnyRunOfBlanksTabsAndLineEnds) {
  // A node's numbers may spread over several lines, since line ends separate them just as blanks
  // do. The flag 7 reads as smooth, so it need not be exactly 1.
  load("2\tWide name with spaces\r\n 1\t2 \r\n -0.5 0\t\t0.5 0 0\n3e0 4 0 0 0 0 7\n");
  EXPECT_EQ(m_curve.name, "Wide name with spaces");
  ASSERT_EQ(m_curve.count(), 2);
  EXPECT_EQ(m_curve.nodes(0), node(1, 2, -0.5, 0, 0.5, 0));
  EXPECT_EQ(m_curve.nodes(1), node(3, 4, 0, 0, 0, 0, true));
}

TEST_F(CurveBlock, ALineWithoutTabGivesAnEmptyName) {
  // An old name, to show that the load empties it and doesn't leave it standing.
  m_curve.name = "before";
  load("0\n");
  EXPECT_EQ(m_curve.name, "");
  EXPECT_EQ(m_curve.count(), 0);
}

TEST_F(CurveBlock, ReplacesTheContentAlignsHandlesAndSortsNodes) {
  addPoints(m_curve, {{7, 7}});
  // The second node comes first in time; its outgoing handle points backwards.
  load("2\tc\n2 1 0 0 0 0 0\n1 5 0.5 0 -2 3 0\n");
  ASSERT_EQ(m_curve.count(), 2);
  EXPECT_EQ(m_curve.nodes(0).x, 1);
  // The handle was read as -2, 3: its time part is turned forward to 2 and its value part stays 3.
  EXPECT_EQ(m_curve.nodes(0).xOut, 2);
  EXPECT_EQ(m_curve.nodes(0).yOut, 3);
  EXPECT_LE(m_curve.nodes(0).xIn, 0);
  EXPECT_EQ(m_curve.nodes(1).x, 2);
}

TEST_F(CurveBlock, RecordsNothingAndClearsTheHistory) {
  // Leaves one closed step in the history, so that the checks can tell a cleared history from one
  // that was empty all along.
  m_curve.addNode(node(5, 5));
  m_undo.endStep();
  ASSERT_EQ(m_undo.stepCount(), 1);
  load("2\tc\n0 0 0 0 0 0 0\n1 1 0 0 0 0 0\n");
  EXPECT_EQ(m_undo.stepCount(), 0);
  EXPECT_TRUE(m_undo.records().empty());
  // Recording must be on again after the load, or later edits could not be undone.
  EXPECT_TRUE(m_undo.recording);
}

TEST_F(CurveBlock, AnnouncedCountBeyondTheFileEndsAtTheEnd) {
  // Two thousand million nodes are announced and two are there. The load ends with the data,
  // without an error, and still switches recording back on.
  load("2000000000\tHuge\n0 1 0 0 0 0 0\n1 2 0 0 0 0 0\n");
  EXPECT_EQ(m_curve.count(), 2);
  EXPECT_EQ(m_curve.name, "Huge");
  EXPECT_TRUE(m_undo.recording);
}

TEST_F(CurveBlock, ANodeCutShortByTheEndOfTheFileIsNotAdded) {
  const std::pair<const char*, int> cases[] = {
      {"3\tc\n0 0 0 0 0 0 0\n1", 1},             // the end right after X
      {"3\tc\n0 0 0 0 0 0 0\n1 2 0 0", 1},       // in the middle of a node
      {"3\tc\n0 0 0 0 0 0 0\n1 2 0 0 0 0 1", 2}, // seventh number, no line end
      {"-4\tc\n0 0 0 0 0 0 0\n", 0},             // a negative count reads nothing
  };
  for (const auto& [text, count] : cases) {
    // The same curve takes every text in turn, so each count also shows that the nodes of the
    // previous load are gone.
    load(text);
    EXPECT_EQ(m_curve.count(), count) << text;
  }
}

TEST_F(CurveBlock, BadCountOrNumberStops) {
  // In turn: a count that is a word, empty or not an integer, no text at all, a word in place of a
  // number, a smooth flag that is not an integer, and a decimal comma.
  for (const char* text : {"two\tc\n", "\tc\n", "1.5\tc\n", "", "1\tc\n0 0 x 0 0 0 0\n",
                           "1\tc\n0 0 0 0 0 0 0.5\n", "1\tc\n0,5 0 0 0 0 0 0\n"}) {
    EXPECT_THROW(load(text), std::runtime_error) << text;
    // Recording has to be on after a failed load too, or the curve's next edits would go
    // unrecorded.
    EXPECT_TRUE(m_undo.recording) << text;
  }
}

TEST_F(CurveBlock, ValuesBeyondTheCurveRangeStop) {
  // The limit holds for handles as well as for times and values, and a node that breaks it is not
  // added. A size of 1e100 is still accepted with either sign, while 1e200 is not.
  EXPECT_THROW(load("1\tc\n0 1e200 0 0 0 0 0\n"), std::runtime_error);
  EXPECT_THROW(load("1\tc\n0 0 0 0 -1e300 0 1\n"), std::runtime_error);
  EXPECT_EQ(m_curve.count(), 0);
  load("1\tc\n1e100 -1e100 0 0 0 0 1\n");
  EXPECT_EQ(m_curve.count(), 1);
}

TEST_F(CurveBlock, CommaLocaleChangesNothing) {
  const CommaLocale comma;
  // A new stream takes up the global locale, so the probe must be made after the CommaLocale
  // object.
  std::ostringstream probe;
  probe << 1.5;
  ASSERT_EQ(probe.str(), "1,5"); // the locale is really in force
  load("1\tc\n1.5 -2.25 -0.5 0 0.5 0 0\n");
  ASSERT_EQ(m_curve.count(), 1);
  EXPECT_EQ(m_curve.nodes(0), node(1.5, -2.25, -0.5, 0, 0.5, 0));
}

// ---- clipboard -------------------------------------------------------------

class Clipboard : public ::testing::Test {
protected:
  Clipboard() {
    // Both curves record into one manager, so a test that needs to count only the paste has to
    // close the step of its setup first.
    m_source.undoManager = &m_undo;
    m_target.undoManager = &m_undo;
  }
  // Selects the node at the place addNode gives back, which is where it ended up in the curve.
  void addSelected(const CurveNode& n) { m_sourceSel.select(m_source.addNode(n)); }
  UndoManager m_undo;
  Curve m_source, m_target;
  // Each selection is built from its curve, so the curves must be declared first.
  CurveSelection m_sourceSel{m_source}, m_targetSel{m_target};
  MemoryClipboard m_board;
};

TEST_F(Clipboard, CopyWritesTheExactCurveDataLayout) {
  m_source.addNode(node(0, 1));
  addSelected(node(1.5, -6, -0.25, 0, 0.25, 0, true));
  addSelected(node(2, -1234.567, 0, 0, 1.23456, 0));
  copyToClipboard(m_sourceSel, m_board);
  // Only the two selected nodes are written. Fields are set apart by two tabs, but by one after
  // the longer -1234.567, and 1.23456 is rounded to three decimals as 1.235.
  EXPECT_EQ(m_board.text(), "CurveData\r\n"
                            "1.5\t\t-6\t\t-0.25\t\t0\t\t0.25\t\t0\t\t1\r\n"
                            "2\t\t-1234.567\t0\t\t0\t\t1.235\t\t0\t\t0\r\n");
}

TEST_F(Clipboard, CopyWithoutSelectionIsTheHeaderAlone) {
  addPoints(m_source, {{1, 1}, {2, 2}});
  // Earlier text on the clipboard must be replaced even when there is nothing to copy.
  m_board.setText("something else");
  copyToClipboard(m_sourceSel, m_board);
  EXPECT_EQ(m_board.text(), "CurveData\r\n");
}

TEST_F(Clipboard, PasteShiftsToTheTimeSelectsAndIsOneUndoStep) {
  for (double x : {2.0, 2.5, 3.0})
    addSelected(node(x, x * 2, -0.1, 0, 0.1, 0, x == 2.5));
  copyToClipboard(m_sourceSel, m_board);
  m_targetSel.select(m_target.addNode(node(0, 0)));
  m_target.addNode(node(20, 0));
  // Closes the step of the setup, so that the count below grows by the paste alone.
  m_undo.endStep();
  const int stepsBefore = m_undo.stepCount();

  pasteFromClipboard(m_target, m_targetSel, m_board, 10);
  // The earliest copied node, at 2 s, goes to 10 s, and the others move by the same 8 s: 2.5 to
  // 10.5 and 3 to 11.
  EXPECT_EQ(timesOf(m_target), (std::vector<double>{0, 10, 10.5, 11, 20}));
  EXPECT_EQ(m_targetSel.indices(), (std::vector<int>{0, 1, 2, 3})); // the earlier selection stays
  EXPECT_EQ(m_target.nodes(2).y, 5);
  EXPECT_TRUE(m_target.nodes(2).smooth);
  EXPECT_EQ(m_undo.stepCount(), stepsBefore + 1);

  m_undo.undo();
  EXPECT_EQ(timesOf(m_target), (std::vector<double>{0, 20}));
  EXPECT_EQ(m_targetSel.indices(), (std::vector<int>{0}));
  m_undo.redo();
  EXPECT_EQ(timesOf(m_target), (std::vector<double>{0, 10, 10.5, 11, 20}));
  EXPECT_EQ(m_targetSel.indices(), (std::vector<int>{0, 1, 2, 3})); // the redone nodes as pasted
}

TEST_F(Clipboard, PasteThroughAnotherCurvesSelectionAddsNothing) {
  m_board.setText("CurveData\r\n1\t1\t0\t0\t0\t0\t0\r\n");
  // The selection belongs to the source curve and not to the target. The mismatch is found before
  // the first node is added, so neither a node nor a record is left.
  EXPECT_THROW(pasteFromClipboard(m_target, m_sourceSel, m_board, 0), std::logic_error);
  EXPECT_EQ(m_target.count(), 0);
  EXPECT_TRUE(m_undo.records().empty());
}

// The add is recorded with the node as the text gives it; the handles are
// aligned afterwards without a record.
TEST_F(Clipboard, AddRecordHoldsTheNodeBeforeItsHandlesAreAligned) {
  // The incoming handle points forwards (0.5) and the outgoing one backwards (-1), so aligning has
  // to change both.
  m_board.setText("CurveData\r\n1\t2\t0.5\t1\t-1\t1\t1\r\n");
  pasteFromClipboard(m_target, m_targetSel, m_board, 3);
  ASSERT_EQ(m_target.count(), 1);
  EXPECT_LE(m_target.nodes(0).xIn, 0.0);
  EXPECT_GE(m_target.nodes(0).xOut, 0.0);
  ASSERT_EQ(m_undo.records().size(), 2u); // the add and the mark
  const UndoRecord& add = m_undo.records()[0];
  EXPECT_EQ(add.kind, UndoKind::Add);
  // The time is already shifted from 1 to 3, but the handles are still those of the text.
  EXPECT_EQ(*add.nodeData, node(3, 2, 0.5, 1, -1, 1, true));
}

TEST_F(Clipboard, PastedNodesJoinInTimeOrder) {
  addPoints(m_target, {{0, 0}, {10.25, 0}, {30, 0}});
  // The nodes at 5 and 5.5 move by 5 s to 10 and 10.5, which puts the target's own node at 10.25
  // between them.
  m_board.setText("CurveData\r\n5\t1\t0\t0\t0\t0\t0\r\n5.5\t2\t0\t0\t0\t0\t0\r\n");
  pasteFromClipboard(m_target, m_targetSel, m_board, 10);
  EXPECT_EQ(timesOf(m_target), (std::vector<double>{0, 10, 10.25, 10.5, 30}));
}

TEST_F(Clipboard, HeaderAloneAddsNothingAndNoStep) {
  m_board.setText("CurveData\r\n");
  // With no node added the paste closes no step, so the user gets no undo step that does nothing.
  pasteFromClipboard(m_target, m_targetSel, m_board, 3);
  EXPECT_EQ(m_target.count(), 0);
  EXPECT_EQ(m_undo.stepCount(), 0);
}

TEST_F(Clipboard, TextThatIsNotCurveDataIsIgnored) {
  // The header has to match exactly: lower case, a trailing blank, a missing line end and a bare
  // "\n" each make the text foreign, which is ignored without an error.
  for (const char* text :
       {"", "curvedata\r\n1\t1\t0\t0\t0\t0\t0\r\n", "CurveData \r\n1\t1\t0\t0\t0\t0\t0\r\n",
        "CurveData", "CurveData\n1\t1\t0\t0\t0\t0\t0\n"}) {
    m_board.setText(text);
    pasteFromClipboard(m_target, m_targetSel, m_board, 0);
    EXPECT_EQ(m_target.count(), 0) << text;
  }
  EXPECT_EQ(m_undo.stepCount(), 0);
}

TEST_F(Clipboard, ALastLineWithoutLineEndIsNotPasted) {
  m_board.setText("CurveData\r\n1\t1\t0\t0\t0\t0\t0\r\n2\t2\t0\t0\t0\t0\t0");
  pasteFromClipboard(m_target, m_targetSel, m_board, 0);
  // Only the first line counts, and its node moves from 1 to the paste time 0. The second could be
  // a line cut short, so it is left out without an error.
  EXPECT_EQ(timesOf(m_target), (std::vector<double>{0}));
}

TEST_F(Clipboard, LinesOfOtherTextAreSkipped) {
  m_board.setText(
      "CurveData\r\nnote\tthis\r\n1\t1\t0\t0\t0\t0\t0\r\n#x\r\n+2\t2\t0\t0\t0\t0\t0\r\n");
  pasteFromClipboard(m_target, m_targetSel, m_board, 4);
  // The lines "note" and "#x" are passed over and have no part in the shift: the first real node
  // goes from 1 to 4, and "+2", which counts as a number, to 5.
  EXPECT_EQ(timesOf(m_target), (std::vector<double>{4, 5}));
}

TEST_F(Clipboard, AnErrorStopsThePasteKeepingEarlierNodesInAnOpenStep) {
  // Every text begins with one good node, which must survive the error in the line after it.
  // Unlike a line of words, a line with an empty first field or a lone sign is an error and is not
  // skipped.
  const char* bad[] = {
      "CurveData\r\n1\t1\t0\t0\t0\t0\t0\r\n\t5\r\n",                   // empty first field
      "CurveData\r\n1\t1\t0\t0\t0\t0\t0\r\n2\t2\t0\t0\r\n",            // missing fields
      "CurveData\r\n1\t1\t0\t0\t0\t0\t0\r\n2\t2\t0\tx\t0\t0\t0\r\n",   // not a number
      "CurveData\r\n1\t1\t0\t0\t0\t0\t0\r\n2\t2\t0\t0\t0\t0\t0.5\r\n", // smooth not integer
      "CurveData\r\n1\t1\t0\t0\t0\t0\t0\r\n-\t2\t0\t0\t0\t0\t0\r\n",   // sign alone
  };
  for (const char* text : bad) {
    // A new manager, curve and selection for each text, so that the counts below belong to this
    // paste alone.
    UndoManager fresh;
    Curve curve;
    curve.undoManager = &fresh;
    CurveSelection selection(curve);
    m_board.setText(text);
    EXPECT_THROW(pasteFromClipboard(curve, selection, m_board, 0), std::runtime_error) << text;
    EXPECT_EQ(timesOf(curve), (std::vector<double>{0})) << text;
    EXPECT_EQ(selection.indices(), (std::vector<int>{0})) << text; // pasted, so selected
    EXPECT_EQ(fresh.stepCount(), 0) << text;                       // the step is still open
    EXPECT_FALSE(fresh.records().empty()) << text;                 // the add is recorded
    // The caller can close the step that the failed paste left open, and one undo then removes the
    // node it had added.
    fresh.endStep();
    fresh.undo();
    EXPECT_EQ(curve.count(), 0) << text;
  }
}

TEST_F(Clipboard, ValuesBeyondTheCurveRangeStopThePaste) {
  m_board.setText("CurveData\r\n1\t1\t0\t0\t0\t0\t0\r\n2\t2\t0\t0\t1e300\t1\t1\r\n");
  // The bad value is the outgoing handle's time on the second line. The node before it has already
  // been added and stays.
  EXPECT_THROW(pasteFromClipboard(m_target, m_targetSel, m_board, 0), std::runtime_error);
  EXPECT_EQ(timesOf(m_target), (std::vector<double>{0}));
}

TEST_F(Clipboard, ErrorTextNamesTheLine) {
  m_board.setText("CurveData\r\n1\t1\t0\t0\t0\t0\t0\r\n2\tbad\t0\t0\t0\t0\t0\r\n");
  try {
    pasteFromClipboard(m_target, m_targetSel, m_board, 0);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("\"bad\""), std::string::npos) << e.what();
  }
}

TEST_F(Clipboard, WithoutUndoManagerPasteStillWorks) {
  // This curve is given no undo manager, so the paste has to work with nowhere to record.
  Curve loose;
  CurveSelection selection(loose);
  m_board.setText("CurveData\r\n1\t1\t0\t0\t0\t0\t1\r\n");
  pasteFromClipboard(loose, selection, m_board, 2);
  ASSERT_EQ(loose.count(), 1);
  EXPECT_EQ(loose.nodes(0).x, 2);
  EXPECT_TRUE(selection.isSelected(0));
}

TEST_F(Clipboard, RoundTripUnderACommaLocale) {
  const CommaLocale comma;
  addSelected(node(1.25, -3.5, -0.125, 0.5, 0.25, -0.75));
  copyToClipboard(m_sourceSel, m_board);
  // Points and not commas, whatever the locale, so text copied under one locale can be pasted
  // under another.
  EXPECT_EQ(m_board.text(), "CurveData\r\n1.25\t\t-3.5\t\t-0.125\t\t0.5\t\t0.25\t\t-0.75\t\t0\r\n");
  // Pasting at the node's own time makes the shift zero.
  pasteFromClipboard(m_target, m_targetSel, m_board, 1.25);
  ASSERT_EQ(m_target.count(), 1);
  EXPECT_EQ(m_target.nodes(0).y, -3.5);
  EXPECT_EQ(m_target.nodes(0).yOut, -0.75);
}

} // namespace

} // namespace quellora
