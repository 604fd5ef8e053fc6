// Node times and values typed and shown with units: new values, changes by a
// signed amount, and the messages of text that does not read.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "curve/NodeValueText.h"

namespace quellora {

namespace {

// Feeds typed texts to parseTimeText and parseValueText and checks what they read or why they
// refuse. Two tables drive one test body each, and a null unit in a case sends its text to the
// time parser. A text that reads fills a TypedChange, either a new value or a signed amount to
// add; a refused one sets the error message and leaves the change as it was. The last tests apply
// such changes to old values, format values with their units and read the formatted text back.
struct TypedCase {
  const char* name;
  const char* text;
  const char* unit; // nullptr: a time
  bool relative;
  double amount;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside the type. It
// makes failures show the case's name instead of raw bytes.
void PrintTo(const TypedCase& c, std::ostream* os) {
  *os << c.name;
}

// Ties the table to the test body; the cases need no shared state.
class NodeValueTextReads : public ::testing::TestWithParam<TypedCase> {};

TEST_P(NodeValueTextReads, TheTypedNumberInItsUnit) {
  const TypedCase& c = GetParam();
  TypedChange change;
  std::string error;
  const bool read =
      c.unit ? parseValueText(c.text, c.unit, change, error) : parseTimeText(c.text, change, error);
  ASSERT_TRUE(read) << error;
  // A leading sign makes the number a change, so "+3 dB" adds 3. A new negative value needs "=" in
  // front, as in "= -12 dB".
  EXPECT_EQ(change.relative, c.relative);
  // The amount is in the base unit: "-50 ms" gives -0.05 s and "8.2 kHz" gives 8200 Hz.
  EXPECT_DOUBLE_EQ(change.amount, c.amount);
}

// Units read in either case and with or without a space before them. The function at the end names
// each test after its case, so the names must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Texts, NodeValueTextReads,
                         ::testing::Values(TypedCase{"BareSeconds", "1.25", nullptr, false, 1.25},
                                           TypedCase{"Seconds", " 1.25 s ", nullptr, false, 1.25},
                                           TypedCase{"Milliseconds", "250ms", nullptr, false, 0.25},
                                           TypedCase{"MillisecondsUpper", "250 MS", nullptr, false,
                                                     0.25},
                                           TypedCase{"LaterBy", "+0.1 s", nullptr, true, 0.1},
                                           TypedCase{"EarlierByMs", "-50 ms", nullptr, true, -0.05},
                                           TypedCase{"NegativeTime", "=-2 s", nullptr, false, -2},
                                           TypedCase{"Hertz", "440 Hz", "Hz", false, 440},
                                           TypedCase{"KiloHertz", "8.2 kHz", "Hz", false, 8200},
                                           TypedCase{"LowerBy50Hz", "-50 Hz", "Hz", true, -50},
                                           TypedCase{"HigherByKHz", "+1.5khz", "Hz", true, 1500},
                                           TypedCase{"BareHertz", "950", "Hz", false, 950},
                                           TypedCase{"Decibels", "+3 dB", "dB", true, 3},
                                           TypedCase{"NegativeLevel", "= -12 dB", "dB", false, -12},
                                           TypedCase{"Percent", "50 %", "%", false, 50},
                                           TypedCase{"LeadingPoint", ".5 s", nullptr, false, 0.5},
                                           TypedCase{"Exponent", "2e3 Hz", "Hz", false, 2000}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  const char* text;
  const char* unit; // nullptr: a time
  const char* message;
};

// Needed for this type as well, since the overload is chosen by the case's type.
void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class NodeValueTextRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(NodeValueTextRefuses, WithAMessageAndLeavesTheChangeAlone) {
  const RefusedCase& c = GetParam();
  // Content that a parser would disturb if it cleared the result or stored a half-read number
  // before refusing.
  const TypedChange before{true, 7.0};
  TypedChange change = before;
  std::string error;
  const bool read =
      c.unit ? parseValueText(c.text, c.unit, change, error) : parseTimeText(c.text, change, error);
  EXPECT_FALSE(read);
  // The whole message is compared, including the typed text quoted in it, so a change of wording
  // has to be made here too.
  EXPECT_EQ(error, c.message);
  EXPECT_EQ(change, before);
}

// Two cases are out of range for different reasons: 1e400 does not fit a double, while 2e9 does
// but is too far for a time. "inf" is refused as a word, and the prefix k goes with Hz but not
// with dB.
INSTANTIATE_TEST_SUITE_P(
    Texts, NodeValueTextRefuses,
    ::testing::Values(
        RefusedCase{"Empty", "  ", nullptr, "Type a number, for example 440 Hz, +3 dB or 0.5 s."},
        RefusedCase{"Word", "abc", "Hz", "\"abc\" is not a number."},
        RefusedCase{"TwoSigns", "+-3 dB", "dB", "\"+-3 dB\" is not a number."},
        RefusedCase{"Infinity", "inf", "dB", "\"inf\" is not a number."},
        RefusedCase{"Huge", "1e400 s", nullptr, "\"1e400 s\" is out of range."},
        RefusedCase{"TooFar", "2e9 s", nullptr, "\"2e9 s\" is out of range."},
        RefusedCase{"DecimalComma", "1,5 s", nullptr,
                    "\"1,5 s\": write the decimal point as \".\", without thousands separators."},
        RefusedCase{"TimeInHertz", "5 Hz", nullptr, "\"5 Hz\": a time is typed in s or ms."},
        RefusedCase{"HertzInSeconds", "3 s", "Hz",
                    "\"3 s\": a value of this curve is typed in Hz or kHz."},
        RefusedCase{"HertzInDecibels", "3 Hz", "dB",
                    "\"3 Hz\": a value of this curve is typed in dB."},
        RefusedCase{"KiloDecibels", "3 kdB", "dB",
                    "\"3 kdB\": a value of this curve is typed in dB."},
        RefusedCase{"UnitOnNoUnit", "3 Hz", "", "\"3 Hz\": this curve's values have no unit."},
        RefusedCase{"Trailing", "440 Hz x", "Hz",
                    "\"440 Hz x\": a value of this curve is typed in Hz or kHz."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NodeValueText, AChangeAddsToTheOldValueAndANewValueReplacesIt) {
  // The change adds to the old value, -12 + 3 = -9; the new value below ignores it.
  EXPECT_DOUBLE_EQ((TypedChange{true, 3}).appliedTo(-12), -9);
  EXPECT_DOUBLE_EQ((TypedChange{false, 3}).appliedTo(-12), 3);
}

TEST(NodeValueText, FormatsAtMostThreeDecimalsWithTheUnit) {
  EXPECT_EQ(formatTimeText(1.25), "1.25 s");
  EXPECT_EQ(formatTimeText(0), "0 s");
  // Rounded to three decimals this is a negative zero, and the minus sign must not show.
  EXPECT_EQ(formatTimeText(-0.0001), "0 s");
  // The fourth and later decimals are rounded away, and no zeros are padded on, as "1.25 s" shows.
  EXPECT_EQ(formatValueText(8154.95912, "Hz"), "8154.959 Hz");
  EXPECT_EQ(formatValueText(-12, "dB"), "-12 dB");
  EXPECT_EQ(formatValueText(50, "%"), "50 %");
  EXPECT_EQ(formatValueText(2.5, ""), "2.5");
}

TEST(NodeValueText, ShownTextReadsBackAsTheSameValue) {
  // The values have at most three decimals, so formatting loses nothing. None is negative: shown
  // as "-12 Hz", such a value would read back as a change.
  for (const double v : {0.0, 1.25, 8154.959, 20000.0, 0.001}) {
    TypedChange change;
    std::string error;
    ASSERT_TRUE(parseValueText(formatValueText(v, "Hz"), "Hz", change, error)) << error;
    EXPECT_FALSE(change.relative);
    EXPECT_DOUBLE_EQ(change.amount, v);
  }
}

} // namespace

} // namespace quellora
