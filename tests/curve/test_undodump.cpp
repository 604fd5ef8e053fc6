// Number cells, time snapping and the text dump of the undo history.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "curve/Curve.h"
#include "curve/FloatCell.h"
#include "curve/Snap.h"
#include "curve/Undo.h"
#include "curve_helpers.h"

namespace quellora {

namespace {

// The expected text includes the filler tab, which follows cells shorter than eight characters:
// "1234567" gets one, "12345678" does not.
struct CellCase {
  double value;
  const char* text;
};

// GoogleTest finds this overload through the argument's namespace and uses it to show the
// parameter when a case fails.
void PrintTo(const CellCase& testCase, std::ostream* out) {
  *out << testCase.value << " -> \"" << testCase.text << '"';
}

class FloatCellText : public ::testing::TestWithParam<CellCase> {};

TEST_P(FloatCellText, RoundsToThreeDecimalsWithFillerTab) {
  EXPECT_EQ(floatCell(GetParam().value), GetParam().text);
}

// Values that round to zero lose their sign, so -0.0004 gives "0". 1e20 is beyond the range of
// 64-bit integers, so the conversion cannot pass through one. 0.0015 has no exact binary form and
// is therefore not a tie.
INSTANTIATE_TEST_SUITE_P(
    Cases, FloatCellText,
    ::testing::Values(CellCase{0.5, "0.5\t"}, CellCase{-1234.567, "-1234.567"},
                      CellCase{1.23456, "1.235\t"}, CellCase{2, "2\t"}, CellCase{0, "0\t"},
                      CellCase{-0.0, "0\t"}, CellCase{-0.0004, "0\t"}, CellCase{-6, "-6\t"},
                      CellCase{1000, "1000\t"}, CellCase{0.1, "0.1\t"}, CellCase{0.0015, "0.002\t"},
                      CellCase{123.4567, "123.457\t"}, CellCase{1234567, "1234567\t"},
                      CellCase{12345678, "12345678"}, CellCase{-0.25, "-0.25\t"},
                      CellCase{1e20, "100000000000000000000"},
                      // Exact halves of the third decimal go to the even digit.
                      CellCase{0.0625, "0.062\t"}, CellCase{0.1875, "0.188\t"},
                      CellCase{-2.0625, "-2.062\t"}));

struct SnapCase {
  double time;
  double snapped;
};

void PrintTo(const SnapCase& testCase, std::ostream* out) {
  *out << testCase.time << " -> " << testCase.snapped;
}

class SnapTimeValues : public ::testing::TestWithParam<SnapCase> {};

// The grid is 0.05. Halves go outwards, unlike in floatCell: 0.025 becomes 0.05 and -0.025 becomes
// -0.05. The comparison allows a few units in the last place, since most multiples of 0.05 are
// inexact, and takes -0.0 as equal to 0.0.
TEST_P(SnapTimeValues, NearestMultipleHalvesAwayFromZero) {
  EXPECT_DOUBLE_EQ(snapTime(GetParam().time), GetParam().snapped);
}

// 0.074 is 1.48 grid steps and falls to 0.05, while 0.076 is 1.52 and rises to 0.1. 1234.56 is
// 24691.2 steps, giving 1234.55.
INSTANTIATE_TEST_SUITE_P(Cases, SnapTimeValues,
                         ::testing::Values(SnapCase{0.074, 0.05}, SnapCase{0.076, 0.1},
                                           SnapCase{-0.076, -0.1}, SnapCase{1.0, 1.0},
                                           SnapCase{0.025, 0.05}, SnapCase{-0.025, -0.05},
                                           SnapCase{0.0, 0.0}, SnapCase{-0.01, 0.0},
                                           SnapCase{1234.56, 1234.55}));

// The example node: 1.5 s, -6, handles (-0.25, 0) and (0.25, 0), smooth.
CurveNode exampleNode() {
  return node(1.5, -6, -0.25, 0, 0.25, 0, true);
}

// Position, first handle, second handle, then 1 for smooth. The last cell has no tab after it.
const char* const ExampleNodeText = "1.5\t-6\t-0.25\t0\t0.25\t0\t1";

TEST(UndoDump, AddedNodeLineThenMark) {
  UndoManager undo;
  Curve c;
  c.undoManager = &undo;
  c.addNode(exampleNode());
  // The step is still open, so its record is listed without the line of asterisks that endStep()
  // adds.
  EXPECT_EQ(undo.dumpText(), std::string("default\tAdd\t0\tAdded\t") + ExampleNodeText + "\r\n");
  undo.endStep();
  EXPECT_EQ(undo.dumpText(),
            std::string("default\tAdd\t0\tAdded\t") + ExampleNodeText + "\r\n******\r\n");
}

TEST(UndoDump, EveryKindOfRecordIncludingUndoneOnes) {
  UndoManager undo;
  Curve c;
  c.name = "Gain";
  c.undoManager = &undo;
  c.addNode(node(0, 1));
  c.addNode(exampleNode());
  undo.endStep();
  c.beginNodeChange(0);
  c.nodes(0).y = 12345.678;
  c.endNodeChange(0);
  // Moves the changed node to index 1, so the deletion below removes the one with Y = 12345.678
  // and its record shows that value.
  c.exchangeNodes(0, 1);
  c.deleteNode(1);
  undo.endStep();
  // Undoing moves the place in the history but keeps the records, so the dump still lists the
  // whole second step.
  undo.undo();

  // 12345.678 fills nine characters and gets no filler tab, so the following 0 joins it as
  // "12345.6780". Delete has an empty cell where Add has "Added".
  const std::string expected = std::string("Gain\tAdd\t0\tAdded\t0\t1\t0\t0\t0\t0\t0\r\n") +
                               "Gain\tAdd\t1\tAdded\t" + ExampleNodeText + "\r\n" + "******\r\n" +
                               "Gain\tModify\t0\tFROM\t0\t1\t0\t0\t0\t0\t0\tTO\t0\t12345.678" +
                               "0\t0\t0\t0\t0\r\n" + "Gain\tExch\t0\tWITH\t1\r\n" +
                               "Gain\tDelete\t1\t\t0\t12345.6780\t0\t0\t0\t0\r\n" + "******\r\n";
  EXPECT_EQ(undo.dumpText(), expected);
}

class UndoDumpFile : public ::testing::Test {
protected:
  void SetUp() override {
    // Process id and test name keep test processes running side by side out of each other's
    // folders.
    m_folder = std::filesystem::temp_directory_path() /
               ("quellora-undodump-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_folder);
    m_c.undoManager = &m_undo;
    m_c.addNode(exampleNode());
    m_undo.endStep();
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  // Binary mode keeps CR LF as written. A file that cannot be opened reads as an empty string.
  static std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path m_folder;
  UndoManager m_undo;
  Curve m_c;
};

TEST_F(UndoDumpFile, WritesTheTextWithCrLfAndOverwrites) {
  const std::filesystem::path path = m_folder / "undodump";
  // Far longer than the dump of 53 characters, so leftovers would show if the file were not
  // truncated. The temporary stream closes at the end of the statement, before dump() opens the
  // path.
  std::ofstream(path) << std::string(1000, 'x');
  m_undo.dump(path.string());
  EXPECT_EQ(readAll(path), m_undo.dumpText());
  // The 11 characters are the smooth flag with its line end (3) and the mark line (8).
  EXPECT_EQ(readAll(path).substr(readAll(path).size() - 11), "1\r\n******\r\n");
}

TEST_F(UndoDumpFile, FailureCarriesTheSystemsTextAndKeepsTheHistory) {
  const std::string before = m_undo.dumpText();
  // The folder "missing" is never created, so opening the file fails with ENOENT.
  const std::string path = (m_folder / "missing" / "undodump").string();
  try {
    m_undo.dump(path);
    // FAIL() records the failure and returns without throwing, so the handler below cannot swallow
    // it.
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(std::strerror(ENOENT)), std::string::npos) << message;
    EXPECT_NE(message.find(path), std::string::npos) << message;
  }
  EXPECT_EQ(m_undo.dumpText(), before);
  EXPECT_EQ(m_undo.stepCount(), 1);
}

// A locale whose numbers use a decimal comma and thousands separators.
struct CommaNumbers : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The character with value 3, not the digit, asks for groups of three, so 1234 prints as 1.234.
  std::string do_grouping() const override { return "\3"; }
};

TEST_F(UndoDumpFile, DecimalPointWhateverTheLocale) {
  // The locale owns the new facet and deletes it with its last copy.
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new CommaNumbers));
  // A stream takes the global locale when constructed, so the probe has to be created after the
  // switch.
  std::ostringstream probe;
  probe << 1.5 << ' ' << 1234;
  const std::string text = m_undo.dumpText();
  const std::string cell = floatCell(-1234.567);
  m_undo.dump((m_folder / "undodump").string());
  const std::string written = readAll(m_folder / "undodump");
  // Restored before the checks, because a failing ASSERT_EQ returns at once and would leave the
  // comma locale to later tests.
  std::locale::global(previous);

  ASSERT_EQ(probe.str(), "1,5 1.234"); // the locale is in effect
  EXPECT_EQ(cell, "-1234.567");
  EXPECT_EQ(text, std::string("default\tAdd\t0\tAdded\t") + ExampleNodeText + "\r\n******\r\n");
  EXPECT_EQ(written, text);
}

} // namespace

} // namespace quellora
