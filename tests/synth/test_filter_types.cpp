/*
 * Checks the table of filter types and the lookups built on it: type to entry, type to coefficient
 * maker, and stored file id to type. The expected ids, names and makers are written out here
 * instead of being read from the table, so changing the table alone makes a test fail. The tests
 * share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

#include "synth/CoefMakers.h"

namespace quellora {

namespace {

// Documents store the file ids and the window and the command line show the
// names: neither may move.
TEST(FilterTypes, EntriesKeepTheirIdsNamesAndCurves) {
  const struct {
    FilterType type;
    std::int32_t fileId;
    const char* name;
    int paramCount;
    bool listed;
    CoefMaker maker;
  } cases[] = {
      {FilterType::None, 0, "None", 0, true, noneCoefs},
      {FilterType::LowPass, 1, "LowPass", 2, true, lowPassCoefs},
      {FilterType::HighPass, 2, "HighPass", 2, true, highPassCoefs},
      {FilterType::BandPass, 3, "BandPass", 2, true, bandPassCoefs},
      {FilterType::Notch, 4, "Notch", 2, true, notchCoefs},
      {FilterType::Peak, 5, "Peak", 3, true, peakCoefs},
      {FilterType::LowShelf, 6, "LowShelf", 3, true, lowShelfCoefs},
      {FilterType::HighShelf, 7, "HighShelf", 3, true, highShelfCoefs},
      {FilterType::Amplitude, 8, "Amplitude", 3, false, amplitudeCoefs},
  };
  // Stops the test here if the table has gained or lost an entry, since the loop below only visits
  // the rows written above.
  ASSERT_EQ(std::size(cases), FilterTypes.size());
  for (const auto& c : cases) {
    const FilterTypeInfo& info = filterTypeInfo(c.type);
    // Tells the type's own entry from the None entry that the lookup falls back to.
    EXPECT_EQ(info.type, c.type) << c.name;
    EXPECT_EQ(info.fileId, c.fileId) << c.name;
    EXPECT_STREQ(info.name, c.name);
    EXPECT_EQ(info.paramCount, c.paramCount) << c.name;
    EXPECT_EQ(info.listed, c.listed) << c.name;
    EXPECT_EQ(info.makeCoefs, c.maker) << c.name;
  }
}

TEST(FilterTypes, NamesIconsAndIdsAreDistinct) {
  std::set<std::string> names;
  std::set<std::int32_t> ids;
  std::set<FilterIconShape> listedShapes;
  int listed = 0;
  for (const FilterTypeInfo& info : FilterTypes) {
    EXPECT_TRUE(names.insert(info.name).second) << info.name;
    EXPECT_TRUE(ids.insert(info.fileId).second) << info.name;
    // Icon shapes need to differ only among listed types, so Amplitude's is left out, while its
    // name and id are still compared.
    if (info.listed) {
      ++listed;
      EXPECT_TRUE(listedShapes.insert(info.iconShape).second) << info.name;
    }
  }
  EXPECT_EQ(listed, 8);
}

TEST(FilterTypes, MakeCoefsCallsTheTypesMaker) {
  const FilterParams p{1200.0, 35.0, 4.5};
  for (const FilterTypeInfo& info : FilterTypes)
    EXPECT_EQ(makeCoefs(info.type, p, 48000.0f), info.makeCoefs(p, 48000.0f)) << info.name;
  // Amplitude's maker takes the first parameter as decibels, so 1200.0 becomes the gain and 35.0
  // and 4.5 leave no trace.
  EXPECT_EQ(makeCoefs(FilterType::Amplitude, p, 44100.0f),
            (CoefSet{decibelGain(1200.0), 0.0, 0.0, 0.0, 0.0}));
  EXPECT_EQ(makeCoefs(FilterType::None, p, 44100.0f), (CoefSet{1.0, 0.0, 0.0, 0.0, 0.0}));
}

// A value no entry has (a corrupt byte) must not index past the table.
TEST(FilterTypes, ValuesOutsideTheTableReadAsNone) {
  // With nine entries in the table, 9 is the first index past its end.
  for (const int value : {9, 200, 255}) {
    const auto type = static_cast<FilterType>(value);
    EXPECT_FALSE(isFilterType(type)) << value;
    EXPECT_EQ(filterTypeInfo(type).type, FilterType::None) << value;
  }
  EXPECT_TRUE(isFilterType(FilterType::Amplitude));
}

// As documents read them: ids beyond the listed ones are held at the nearest
// listed type, and the amplitude's id is not a filter of the list.
TEST(FilterTypes, FileIdsReadAsTheNearestListedType) {
  // Id 8 is Amplitude's own, yet it reads as HighShelf, the listed type with the highest id, 7.
  const std::pair<std::int32_t, FilterType> cases[] = {
      {0, FilterType::None},       {1, FilterType::LowPass},
      {4, FilterType::Notch},      {5, FilterType::Peak},
      {7, FilterType::HighShelf},  {8, FilterType::HighShelf},
      {12, FilterType::HighShelf}, {-3, FilterType::None},
      {INT_MIN, FilterType::None}, {INT_MAX, FilterType::HighShelf},
  };
  for (const auto& [id, type] : cases)
    EXPECT_EQ(listedFilterTypeOfFileId(id), type) << id;
  // Also requires the lookup to stay usable in constant expressions.
  static_assert(listedFilterTypeOfFileId(6) == FilterType::LowShelf);
}

} // namespace

} // namespace quellora
