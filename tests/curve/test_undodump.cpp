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

struct TCellCase {
  double value;
  const char* Text;
};

void PrintTo(const TCellCase& Case, std::ostream* Out) {
  *Out << Case.value << " -> \"" << Case.Text << '"';
}

class FloatCellText : public ::testing::TestWithParam<TCellCase> {};

TEST_P(FloatCellText, RoundsToThreeDecimalsWithFillerTab) {
  EXPECT_EQ(floatCell(GetParam().value), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FloatCellText,
    ::testing::Values(TCellCase{0.5, "0.5\t"}, TCellCase{-1234.567, "-1234.567"},
                      TCellCase{1.23456, "1.235\t"}, TCellCase{2, "2\t"}, TCellCase{0, "0\t"},
                      TCellCase{-0.0, "0\t"}, TCellCase{-0.0004, "0\t"}, TCellCase{-6, "-6\t"},
                      TCellCase{1000, "1000\t"}, TCellCase{0.1, "0.1\t"},
                      TCellCase{0.0015, "0.002\t"}, TCellCase{123.4567, "123.457\t"},
                      TCellCase{1234567, "1234567\t"}, TCellCase{12345678, "12345678"},
                      TCellCase{-0.25, "-0.25\t"}, TCellCase{1e20, "100000000000000000000"},
                      // Exact halves of the third decimal go to the even digit.
                      TCellCase{0.0625, "0.062\t"}, TCellCase{0.1875, "0.188\t"},
                      TCellCase{-2.0625, "-2.062\t"}));

struct TSnapCase {
  double time;
  double Snapped;
};

void PrintTo(const TSnapCase& Case, std::ostream* Out) {
  *Out << Case.time << " -> " << Case.Snapped;
}

class SnapTimeValues : public ::testing::TestWithParam<TSnapCase> {};

TEST_P(SnapTimeValues, NearestMultipleHalvesAwayFromZero) {
  EXPECT_DOUBLE_EQ(snapTime(GetParam().time), GetParam().Snapped);
}

INSTANTIATE_TEST_SUITE_P(Cases, SnapTimeValues,
                         ::testing::Values(TSnapCase{0.074, 0.05}, TSnapCase{0.076, 0.1},
                                           TSnapCase{-0.076, -0.1}, TSnapCase{1.0, 1.0},
                                           TSnapCase{0.025, 0.05}, TSnapCase{-0.025, -0.05},
                                           TSnapCase{0.0, 0.0}, TSnapCase{-0.01, 0.0},
                                           TSnapCase{1234.56, 1234.55}));

// The example node: 1.5 s, -6, handles (-0.25, 0) and (0.25, 0), smooth.
CurveNode ExampleNode() {
  return Node(1.5, -6, -0.25, 0, 0.25, 0, true);
}

const char* const ExampleNodeText = "1.5\t-6\t-0.25\t0\t0.25\t0\t1";

TEST(UndoDump, AddedNodeLineThenMark) {
  UndoManager Undo;
  Curve C;
  C.undoManager = &Undo;
  C.addNode(ExampleNode());
  EXPECT_EQ(Undo.dumpText(), std::string("default\tAdd\t0\tAdded\t") + ExampleNodeText + "\r\n");
  Undo.endStep();
  EXPECT_EQ(Undo.dumpText(),
            std::string("default\tAdd\t0\tAdded\t") + ExampleNodeText + "\r\n******\r\n");
}

TEST(UndoDump, EveryKindOfRecordIncludingUndoneOnes) {
  UndoManager Undo;
  Curve C;
  C.name = "Gain";
  C.undoManager = &Undo;
  C.addNode(Node(0, 1));
  C.addNode(ExampleNode());
  Undo.endStep();
  C.beginNodeChange(0);
  C.nodes(0).y = 12345.678;
  C.endNodeChange(0);
  C.exchangeNodes(0, 1);
  C.deleteNode(1);
  Undo.endStep();
  Undo.undo();

  const std::string Expected = std::string("Gain\tAdd\t0\tAdded\t0\t1\t0\t0\t0\t0\t0\r\n") +
                               "Gain\tAdd\t1\tAdded\t" + ExampleNodeText + "\r\n" + "******\r\n" +
                               "Gain\tModify\t0\tFROM\t0\t1\t0\t0\t0\t0\t0\tTO\t0\t12345.678" +
                               "0\t0\t0\t0\t0\r\n" + "Gain\tExch\t0\tWITH\t1\r\n" +
                               "Gain\tDelete\t1\t\t0\t12345.6780\t0\t0\t0\t0\r\n" + "******\r\n";
  EXPECT_EQ(Undo.dumpText(), Expected);
}

class UndoDumpFile : public ::testing::Test {
protected:
  void SetUp() override {
    Folder = std::filesystem::temp_directory_path() /
             ("quellora-undodump-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(Folder);
    C.undoManager = &Undo;
    C.addNode(ExampleNode());
    Undo.endStep();
  }
  void TearDown() override { std::filesystem::remove_all(Folder); }

  static std::string ReadAll(const std::filesystem::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path Folder;
  UndoManager Undo;
  Curve C;
};

TEST_F(UndoDumpFile, WritesTheTextWithCrLfAndOverwrites) {
  const std::filesystem::path Path = Folder / "undodump";
  std::ofstream(Path) << std::string(1000, 'x');
  Undo.dump(Path.string());
  EXPECT_EQ(ReadAll(Path), Undo.dumpText());
  EXPECT_EQ(ReadAll(Path).substr(ReadAll(Path).size() - 11), "1\r\n******\r\n");
}

TEST_F(UndoDumpFile, FailureCarriesTheSystemsTextAndKeepsTheHistory) {
  const std::string Before = Undo.dumpText();
  const std::string Path = (Folder / "missing" / "undodump").string();
  try {
    Undo.dump(Path);
    FAIL() << "no exception";
  } catch (const std::runtime_error& E) {
    const std::string Message = E.what();
    EXPECT_NE(Message.find(std::strerror(ENOENT)), std::string::npos) << Message;
    EXPECT_NE(Message.find(Path), std::string::npos) << Message;
  }
  EXPECT_EQ(Undo.dumpText(), Before);
  EXPECT_EQ(Undo.stepCount(), 1);
}

// A locale whose numbers use a decimal comma and thousands separators.
struct TCommaNumbers : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST_F(UndoDumpFile, DecimalPointWhateverTheLocale) {
  const std::locale Previous =
      std::locale::global(std::locale(std::locale::classic(), new TCommaNumbers));
  std::ostringstream Probe;
  Probe << 1.5 << ' ' << 1234;
  const std::string Text = Undo.dumpText();
  const std::string Cell = floatCell(-1234.567);
  Undo.dump((Folder / "undodump").string());
  const std::string Written = ReadAll(Folder / "undodump");
  std::locale::global(Previous);

  ASSERT_EQ(Probe.str(), "1,5 1.234"); // the locale is in effect
  EXPECT_EQ(Cell, "-1234.567");
  EXPECT_EQ(Text, std::string("default\tAdd\t0\tAdded\t") + ExampleNodeText + "\r\n******\r\n");
  EXPECT_EQ(Written, Text);
}

} // namespace

} // namespace quellora
