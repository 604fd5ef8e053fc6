// SPDX-License-Identifier: MIT
#pragma once
// Biquad coefficients as values: one maker per filter type, each a pure
// function of the parameter values and the sample rate, and the magnitude
// response of a coefficient set. The filter section, the renderer and the
// response picture all compute their coefficients here.

#include <array>
#include <cstddef>
#include <cstdint>

namespace quellora {

// Stored in one byte. What each type is, the table FilterTypes below says;
// the values equal the file ids.
enum class FilterType : std::uint8_t {
  None = 0,
  LowPass = 1,
  HighPass = 2,
  BandPass = 3,
  Notch = 4,
  Peak = 5,
  LowShelf = 6,
  HighShelf = 7,
  Amplitude = 8,
};

// Biquad coefficients with a0 normalised to 1. For the amplitude filter only
// b0 is meaningful: the linear gain.
struct CoefSet {
  double b0 = 0.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;

  static constexpr int Size = 5;
  // Element Index in the order b0, b1, b2, a1, a2; throws std::out_of_range.
  double operator[](int index) const;
  bool operator==(const CoefSet&) const = default;

  // One interpolation step: every element moves by its increment.
  CoefSet& operator+=(const CoefSet& delta) {
    b0 += delta.b0;
    b1 += delta.b1;
    b2 += delta.b2;
    a1 += delta.a1;
    a2 += delta.a2;
    return *this;
  }
};

// Per-sample increment from Current to Target over Len samples.
inline CoefSet deltaCoefs(const CoefSet& current, const CoefSet& target, int len) {
  return {(target.b0 - current.b0) / len, (target.b1 - current.b1) / len,
          (target.b2 - current.b2) / len, (target.a1 - current.a1) / len,
          (target.a2 - current.a2) / len};
}

// Current + Counter * Delta, element by element: the set Counter samples
// into a block.
inline CoefSet interpolateCoefs(const CoefSet& current, const CoefSet& delta, int counter) {
  return {counter * delta.b0 + current.b0, counter * delta.b1 + current.b1,
          counter * delta.b2 + current.b2, counter * delta.a1 + current.a1,
          counter * delta.a2 + current.a2};
}

// The parameter values a section reads: frequency in Hz, bandwidth in
// percent, gain in dB (the amplitude filter: the amplitude in dB first).
using FilterParams = std::array<double, 3>;

// The makers. Frequencies below 0 Hz (or not a number) count as 0 Hz and
// those above half the sample rate as half the rate; a bandwidth of 100 % or
// more gives the tiny divisor 1e-20; shelves and the peak take a tenth of
// the gain in dB as the exponent of their gain factor. None passes the
// input as it is; the amplitude gives {gain of P[0], 0, 0, 0, 0}.
CoefSet noneCoefs(const FilterParams& p, float sampleRate);
CoefSet lowPassCoefs(const FilterParams& p, float sampleRate);
CoefSet highPassCoefs(const FilterParams& p, float sampleRate);
CoefSet bandPassCoefs(const FilterParams& p, float sampleRate);
CoefSet notchCoefs(const FilterParams& p, float sampleRate);
CoefSet peakCoefs(const FilterParams& p, float sampleRate);
CoefSet lowShelfCoefs(const FilterParams& p, float sampleRate);
CoefSet highShelfCoefs(const FilterParams& p, float sampleRate);
CoefSet amplitudeCoefs(const FilterParams& p, float sampleRate);

// The linear gain of Decibels: 10^(Decibels / 10).
double decibelGain(double decibels);

using CoefMaker = CoefSet (*)(const FilterParams& p, float sampleRate);

// The drawing of a type's magnitude response in the filter list.
enum class FilterIconShape : std::uint8_t {
  Flat,
  LowPass,
  HighPass,
  BandPass,
  Notch,
  Peak,
  LowShelf,
  HighShelf,
};

// Everything the program knows about one filter type.
struct FilterTypeInfo {
  FilterType type;
  // The number documents store; never changes for a type.
  std::int32_t fileId;
  // The Type menu's caption and the command line's name.
  const char* name;
  // Curves the type reads: frequency, bandwidth, gain, in this order.
  int paramCount;
  // Offered in the Type menu and read from files as a filter of the list.
  bool listed;
  CoefMaker makeCoefs;
  FilterIconShape iconShape;
};

// Indexed by the type's value, in the order of the Type menu.
inline constexpr auto FilterTypes = std::to_array<FilterTypeInfo>({
    {FilterType::None, 0, "None", 0, true, noneCoefs, FilterIconShape::Flat},
    {FilterType::LowPass, 1, "LowPass", 2, true, lowPassCoefs, FilterIconShape::LowPass},
    {FilterType::HighPass, 2, "HighPass", 2, true, highPassCoefs, FilterIconShape::HighPass},
    {FilterType::BandPass, 3, "BandPass", 2, true, bandPassCoefs, FilterIconShape::BandPass},
    {FilterType::Notch, 4, "Notch", 2, true, notchCoefs, FilterIconShape::Notch},
    {FilterType::Peak, 5, "Peak", 3, true, peakCoefs, FilterIconShape::Peak},
    {FilterType::LowShelf, 6, "LowShelf", 3, true, lowShelfCoefs, FilterIconShape::LowShelf},
    {FilterType::HighShelf, 7, "HighShelf", 3, true, highShelfCoefs, FilterIconShape::HighShelf},
    {FilterType::Amplitude, 8, "Amplitude", 3, false, amplitudeCoefs, FilterIconShape::Flat},
});

constexpr bool tableIsIndexedByType() {
  for (std::size_t i = 0; i < FilterTypes.size(); ++i)
    if (static_cast<std::size_t>(FilterTypes[i].type) != i)
      return false;
  return true;
}
static_assert(tableIsIndexedByType(), "FilterTypes must be indexed by the type's value");

// True for a value the table has an entry for.
constexpr bool isFilterType(FilterType type) {
  return static_cast<std::size_t>(type) < FilterTypes.size();
}

// The entry of Type; a value outside the table reads as None, which leaves
// the signal as it is.
constexpr const FilterTypeInfo& filterTypeInfo(FilterType type) {
  return FilterTypes[isFilterType(type) ? static_cast<std::size_t>(type) : 0];
}

// The listed type of file id Id. An id no listed type has takes the listed
// type with the nearest id (the lower of two equally near), so ids beyond
// the listed ones read as the first or the last of them.
constexpr FilterType listedFilterTypeOfFileId(std::int32_t id) {
  // An index rather than a pointer: comparing pointers into the table is no
  // constant expression under the sanitizers' builds.
  std::size_t nearest = FilterTypes.size();
  long long nearestDistance = 0;
  for (std::size_t i = 0; i < FilterTypes.size(); ++i) {
    const FilterTypeInfo& info = FilterTypes[i];
    if (!info.listed)
      continue;
    const long long distance = info.fileId > id ? info.fileId - static_cast<long long>(id)
                                                : static_cast<long long>(id) - info.fileId;
    if (nearest == FilterTypes.size() || distance < nearestDistance ||
        (distance == nearestDistance && info.fileId < FilterTypes[nearest].fileId)) {
      nearest = i;
      nearestDistance = distance;
    }
  }
  return FilterTypes[nearest].type;
}

// The coefficients of Type's maker.
inline CoefSet makeCoefs(FilterType type, const FilterParams& p, float sampleRate) {
  return filterTypeInfo(type).makeCoefs(p, sampleRate);
}

// log10 of the squared magnitude of C at Frequency Hz (a tenth of the gain
// in dB); 0 where the numerator or the denominator is not positive.
double magnitudeResponse(const CoefSet& c, double frequency, float sampleRate);

} // namespace quellora
