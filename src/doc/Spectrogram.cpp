// SPDX-License-Identifier: GPL-3.0-or-later
#include "doc/Spectrogram.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "doc/Document.h"
#include "doc/RenderFile.h"
#include "synth/Noise.h"
#include "synth/Spectrum.h"

namespace quellora {

namespace {

// Seconds rendered before the first frame, so that the sections, which
// start at rest, have settled.
constexpr double LeadIn = 0.1;
// Bounds what a request can make ColumnSums allocate, since its sums take one double per column
// and row.
constexpr int MaxSpectrogramColumns = 1 << 16;
// NaN marks the absence of a level. It survives interpolation, so a value mixed from it reads as
// no data too, and a test for it needs std::isnan because NaN equals nothing.
constexpr float NoData = std::numeric_limits<float>::quiet_NaN();

// Which bins make up a row: the bins inside the row's band, averaged, or,
// for a band narrower than a bin, the two bins around its centre.
struct RowBins {
  int first = 0;
  int last = 0;        // one past; Last > First: average
  double between = 0.; // else: interpolate bin First to First + 1 at this weight
};

// A row's band reaches half a row step to either side of its centre on a logarithmic axis, so the
// edges are found by a factor and not by a distance. With high / low = 1000 and 100 rows the
// factor is 1000^0.005, about 1.035.
std::vector<RowBins> binsOfRows(const MapFrequencies& axis, const Spectrum& spectrum, double rate) {
  const double binWidth = spectrum.binFrequency(1, rate);
  std::vector<RowBins> result(static_cast<std::size_t>(axis.rows));
  for (int r = 0; r < axis.rows; ++r) {
    const double upper = axis.frequency(r) * std::pow(axis.high / axis.low, 0.5 / axis.rows);
    const double lower = axis.frequency(r) / std::pow(axis.high / axis.low, 0.5 / axis.rows);
    RowBins& bins = result[static_cast<std::size_t>(r)];
    // Rounding both edges up makes the band half-open, so a bin lying exactly on an edge shared by
    // two rows counts in the upper one alone. With bins 10 Hz apart, a band from 95 to 125 Hz
    // gives first 10 and last 13: the bins at 100, 110 and 120 Hz.
    bins.first = static_cast<int>(std::ceil(lower / binWidth));
    bins.last = std::min(static_cast<int>(std::ceil(upper / binWidth)), spectrum.bins());
    // No bin lies inside the band. With 10 Hz bins, a band from 101 to 104 Hz gives 11 for both
    // edges; a centre of 102.5 Hz then lies at 10.25, so rowPower takes 0.75 of bin 10 and 0.25 of
    // bin 11.
    if (bins.last <= bins.first) {
      const double at = axis.frequency(r) / binWidth;
      // Stops at the last bin but one, because rowPower also reads bin first + 1.
      bins.first = std::min(static_cast<int>(at), spectrum.bins() - 2);
      bins.last = bins.first;
      bins.between = at - bins.first;
    }
  }
  return result;
}

// Works on powers, not decibels. Averaging instead of summing gives a flat spectrum the same level
// in a wide row as in a narrow one.
double rowPower(const RowBins& bins, const float* power) {
  if (bins.last > bins.first) {
    double sum = 0.0;
    for (int b = bins.first; b < bins.last; ++b)
      sum += power[b];
    return sum / (bins.last - bins.first);
  }
  return power[bins.first] * (1.0 - bins.between) + power[bins.first + 1] * bins.between;
}

// The frames' spectra summed into their columns.
class ColumnSums {
public:
  ColumnSums(const AnalysisRequest& request, int rows)
      : m_request(request), m_rows(rows),
        m_sums(static_cast<std::size_t>(request.columns) * static_cast<std::size_t>(rows)),
        m_counts(static_cast<std::size_t>(request.columns)) {}

  // Adds a frame centred at Time; a frame outside every column is left out.
  void add(double time, const std::vector<RowBins>& bins, const float* power, double scale) {
    // Columns are centred on start + c * columnSeconds, so the nearest centre wins and a tie goes
    // to the later column. From start 0 with 0.1 s columns, 0.26 s falls into column 2 + 1 = 3,
    // and -0.06 s gives -1 and is dropped.
    const double c = std::floor((time - m_request.start) / m_request.columnSeconds + 0.5);
    // Tested while still a double: the negated form also turns NaN away, and converting a negative
    // or too large value to an index would be undefined.
    if (!(c >= 0 && c < m_request.columns))
      return;
    const auto column = static_cast<std::size_t>(c);
    double* sum = m_sums.data() + column * static_cast<std::size_t>(m_rows);
    for (int r = 0; r < m_rows; ++r)
      sum[r] += rowPower(bins[static_cast<std::size_t>(r)], power) * scale;
    ++m_counts[column];
  }

  // Mean levels in dB; a column no frame fell into takes its nearest
  // neighbour's (columns narrower than a hop).
  std::vector<float> levels() const {
    std::vector<float> db(m_sums.size(), NoData);
    int nearest = -1;
    for (int c = 0; c < m_request.columns; ++c) {
      const int from = nearestFilled(c);
      // nearestFilled fails for one column just when it fails for all of them, so the whole result
      // stays NoData.
      if (from < 0)
        break;
      nearest = from;
      const auto source = static_cast<std::size_t>(nearest) * static_cast<std::size_t>(m_rows);
      const auto target = static_cast<std::size_t>(c) * static_cast<std::size_t>(m_rows);
      // At least 1, as nearestFilled returns columns that hold a frame; the division below relies
      // on it.
      const double count = m_counts[static_cast<std::size_t>(nearest)];
      // The mean is taken over powers and converted afterwards. The floor at the smallest normal
      // double keeps digital silence finite, at about -3077 dB, where log10(0) would give minus
      // infinity.
      for (int r = 0; r < m_rows; ++r)
        db[target + static_cast<std::size_t>(r)] = static_cast<float>(
            10.0 * std::log10(std::max(m_sums[source + static_cast<std::size_t>(r)] / count,
                                       std::numeric_limits<double>::min())));
    }
    return db;
  }

private:
  // Searches outwards from c itself, looking left before right at each distance, so the earlier of
  // two equally near columns wins. With frames in columns 0 and 4 alone, column 2 takes column 0.
  // Returns -1 when no column has a frame.
  int nearestFilled(int c) const {
    for (int d = 0; d < m_request.columns; ++d) {
      if (c - d >= 0 && m_counts[static_cast<std::size_t>(c - d)] > 0)
        return c - d;
      if (c + d < m_request.columns && m_counts[static_cast<std::size_t>(c + d)] > 0)
        return c + d;
    }
    return -1;
  }

  // A reference, so the request must outlive the sums; both analyses keep theirs for the whole
  // call.
  const AnalysisRequest& m_request;
  int m_rows;
  std::vector<double> m_sums;
  std::vector<int> m_counts;
};

void checkRequest(const AnalysisRequest& request) {
  // Written as !(x > 0) so that a NaN width is refused as well.
  if (request.columns <= 0 || request.columns > MaxSpectrogramColumns ||
      !(request.columnSeconds > 0) || !std::isfinite(request.columnSeconds) ||
      !std::isfinite(request.start))
    throw std::invalid_argument("an analysis needs columns of some width");
  if (request.sampleRate < MinRenderSampleRate || request.sampleRate > MaxRenderSampleRate)
    throw std::invalid_argument("the analysis rate must lie between 8000 and 192000 Hz");
}

// The columns a request asks for, with no level in them yet.
Spectrogram emptySpectrogram(const AnalysisRequest& request, int size, double rate) {
  Spectrogram result;
  result.start = request.start;
  result.columnSeconds = request.columnSeconds;
  result.columns = request.columns;
  result.size = size;
  // The row count here must match the one given to ColumnSums, since db is indexed as column *
  // rows + row.
  result.axis = mapFrequencies(SpectrogramRows, rate);
  return result;
}

} // namespace

int spectrogramSize(double columnSeconds, double rate) {
  // A window of about four columns; with the hop of a quarter window used below, frames come about
  // one column apart.
  const double wanted = 4.0 * columnSeconds * rate;
  int size = MinSpectrogramSize;
  // Doubles until the size is at least two thirds of the wanted one, which picks a near size from
  // either side. For 0.01 s columns at 44100 Hz, wanted is 1764: 1024 * 1.5 = 1536 falls short, so
  // 1024 becomes 2048, and 3072 ends the loop, within the size limits.
  while (size < MaxSpectrogramSize && size * 1.5 < wanted)
    size *= 2;
  return size;
}

// Takes the nearest column in time without blending, but interpolates the decibels of the two
// nearest rows in frequency. Outside the columns or the axis it returns NaN.
float Spectrogram::levelAt(double time, double frequency) const {
  const double c = std::floor((time - start) / columnSeconds + 0.5);
  const double row = axis.rowOf(frequency);
  if (!(c >= 0 && c < columns) || !(row >= -0.5 && row <= axis.rows - 0.5))
    return NoData;
  // The outer half of the first and last row has no second row to blend with and takes the edge
  // row's level. With 100 rows, row 99.3 becomes 99, so r0 and r1 are both 99 and the weight is 0.
  const double clamped = std::clamp(row, 0.0, axis.rows - 1.0);
  const int r0 = std::min(static_cast<int>(clamped), axis.rows - 1);
  const int r1 = std::min(r0 + 1, axis.rows - 1);
  const double w = clamped - r0;
  const float* column =
      db.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(axis.rows);
  return static_cast<float>(column[r0] * (1.0 - w) + column[r1] * w);
}

// Renders the span block by block and analyses overlapping windows as their samples arrive, so
// memory holds a stretch of samples and not the whole render. Returns nothing when cancelled.
std::optional<Spectrogram> analyseRender(Document& doc, const AnalysisRequest& request) {
  checkRequest(request);
  const double rate = request.sampleRate;
  const int size = request.size > 0 ? request.size : spectrogramSize(request.columnSeconds, rate);
  const int hop = size / 4;
  Spectrum spectrum(size);
  Spectrogram result = emptySpectrogram(request, size, rate);
  const std::vector<RowBins> bins = binsOfRows(result.axis, spectrum, rate);
  // Power of the bare generator per bin: what 0 dB means.
  const double scale = 1.0 / (NoiseValueVariance * spectrum.windowPowerSum());

  // Half a column before the first centre, so that the first and last columns gather frames over
  // their full width.
  const double spanStart = request.start - request.columnSeconds / 2;
  const double spanEnd = spanStart + request.columns * request.columnSeconds;
  // Starts half a window and the lead-in early, so that the first frame can be centred on
  // spanStart. The renderer snaps its start, which is why frame positions are worked out from
  // baseTime() and not from the time passed here.
  DocumentRenderer renderer(doc, spanStart - size / (2 * rate) - LeadIn, request.sampleRate);
  // Sample K of the render lies at baseTime + K / Rate; frames start at
  // First and every Hop samples after it, up to the last centre in the span.
  const auto first = static_cast<std::int64_t>(
      std::max(0.0, std::round((spanStart - renderer.baseTime()) * rate - size / 2.0)));
  // The + 1 counts the frame at the start of the span: 1 s at 44100 Hz with a hop of 512 gives 86
  // + 1 = 87 frames.
  const auto frames = static_cast<std::int64_t>((spanEnd - spanStart) * rate / hop) + 1;
  const std::int64_t needed = first + (frames - 1) * hop + size;

  ColumnSums sums(request, SpectrogramRows);
  std::vector<double> values(static_cast<std::size_t>(RenderBufferFrames) * 2);
  std::vector<float> window; // samples from windowStart on
  std::vector<float> power(static_cast<std::size_t>(spectrum.bins()));
  // Positions in samples of the render. Between blocks, window holds exactly the samples from
  // windowStart up to rendered.
  std::int64_t rendered = 0, windowStart = 0, nextFrame = first;
  while (rendered < needed) {
    if (request.cancel && request.cancel->load())
      return std::nullopt;
    const int block =
        static_cast<int>(std::min<std::int64_t>(RenderBufferFrames, needed - rendered));
    // The range stays at its default, Limited, so the map shows the sound as held at the 16-bit
    // limit.
    renderer.nextValues(values.data(), block);
    // The values are interleaved stereo; the left channel alone is analysed.
    for (int i = 0; i < block; ++i)
      window.push_back(static_cast<float>(values[static_cast<std::size_t>(2 * i)]));
    rendered += block;
    // One block may complete several frames or none. With size 4096, hop 1024 and first 0, a block
    // of 8192 completes those at 0, 1024, 2048, 3072 and 4096, leaving nextFrame at 5120 and 3072
    // samples to keep.
    while (nextFrame + size <= rendered) {
      spectrum.power(window.data() + (nextFrame - windowStart), power.data());
      sums.add(renderer.baseTime() + (nextFrame + size / 2.0) / rate, bins, power.data(), scale);
      nextFrame += hop;
    }
    // Keep only what later frames still need.
    const std::int64_t drop = std::min(nextFrame, rendered) - windowStart;
    // While nextFrame still lies beyond the rendered samples, as in a lead-in longer than a block,
    // the whole window goes and no more than that.
    window.erase(window.begin(), window.begin() + drop);
    windowStart += drop;
    if (request.onProgress)
      request.onProgress(static_cast<double>(rendered) / static_cast<double>(needed));
  }
  result.db = sums.levels();
  return result;
}

// Analyses one channel of samples held in memory, with samples[0] at time 0. Scale multiplies the
// samples, so it enters the power squared.
std::optional<Spectrogram> analyseSamples(const float* samples, std::size_t count, double scale,
                                          const AnalysisRequest& request) {
  checkRequest(request);
  const double rate = request.sampleRate;
  int size = request.size > 0 ? request.size : spectrogramSize(request.columnSeconds, rate);
  // Shortens the window until a short recording fills at least one: 3000 samples with a size of
  // 8192 end at 2048. Below the smallest window there are no frames and every level is NaN.
  while (size > 16 && static_cast<std::size_t>(size) > count)
    size /= 2;
  const int hop = size / 4;
  Spectrum spectrum(size);
  Spectrogram result = emptySpectrogram(request, size, rate);
  const std::vector<RowBins> bins = binsOfRows(result.axis, spectrum, rate);
  const double powerScale = scale * scale / (NoiseValueVariance * spectrum.windowPowerSum());

  ColumnSums sums(request, SpectrogramRows);
  std::vector<float> power(static_cast<std::size_t>(spectrum.bins()));
  // The comparison comes first because the unsigned subtraction would wrap. For 10000 samples,
  // size 4096 and hop 1024, 5904 / 1024 + 1 gives 6 frames, the last ending at sample 9216.
  const std::size_t frames = count >= static_cast<std::size_t>(size)
                                 ? (count - static_cast<std::size_t>(size)) / hop + 1
                                 : 0;
  for (std::size_t k = 0; k < frames; ++k) {
    if (k % 64 == 0) {
      if (request.cancel && request.cancel->load())
        return std::nullopt;
      if (request.onProgress)
        request.onProgress(static_cast<double>(k) / static_cast<double>(frames));
    }
    const std::size_t first = k * static_cast<std::size_t>(hop);
    spectrum.power(samples + first, power.data());
    sums.add((static_cast<double>(first) + size / 2.0) / rate, bins, power.data(), powerScale);
  }
  result.db = sums.levels();
  const double end = static_cast<double>(count) / rate;
  // levels() fills empty columns from their neighbours, which would smear the first and last sound
  // over times outside the recording. Columns centred there are blanked again: after 1 s of sound,
  // one at 1.2 s shows no data.
  for (int c = 0; c < result.columns; ++c) {
    const double centre = result.start + c * result.columnSeconds;
    if (centre < 0.0 || centre > end || frames == 0)
      std::fill_n(result.db.begin() + static_cast<std::ptrdiff_t>(c) * SpectrogramRows,
                  SpectrogramRows, NoData);
  }
  // The loop reports k / frames, which stays below 1, so completion is reported here.
  if (request.onProgress)
    request.onProgress(1.0);
  return result;
}

// Resamples an analysis onto other columns and rows: each entry of times picks its nearest
// analysed column, and the rows are interpolated in decibels. Times may come in any order or
// spacing, as each is looked up by itself.
MapImage sampleSpectrogram(const Spectrogram& spectrogram, const std::vector<double>& times,
                           const MapFrequencies& rows) {
  MapImage image;
  image.columns = static_cast<int>(times.size());
  image.rows = rows.rows;
  image.db.assign(static_cast<std::size_t>(image.columns) * static_cast<std::size_t>(image.rows),
                  NoData);
  const int fine = spectrogram.axis.rows;
  if (fine <= 0 || spectrogram.columns <= 0)
    return image;
  // Each map row between two rows of the analysis (as levelAt interpolates),
  // found once for all columns.
  struct RowWeight {
    // r0 stays -1 for a map row outside the analysed axis, and the column loop leaves such rows at
    // NoData.
    int r0 = -1, r1 = -1;
    float w = 0.0f;
  };
  std::vector<RowWeight> weights(static_cast<std::size_t>(image.rows));
  for (int r = 0; r < image.rows; ++r) {
    const double row = spectrogram.axis.rowOf(rows.frequency(r));
    if (!(row >= -0.5 && row <= fine - 0.5))
      continue;
    const double clamped = std::clamp(row, 0.0, fine - 1.0);
    RowWeight& w = weights[static_cast<std::size_t>(r)];
    w.r0 = std::min(static_cast<int>(clamped), fine - 1);
    w.r1 = std::min(w.r0 + 1, fine - 1);
    w.w = static_cast<float>(clamped - w.r0);
  }
  for (int c = 0; c < image.columns; ++c) {
    const double column = std::floor(
        (times[static_cast<std::size_t>(c)] - spectrogram.start) / spectrogram.columnSeconds + 0.5);
    // A time outside the analysis, or NaN, leaves its column at NoData.
    if (!(column >= 0 && column < spectrogram.columns))
      continue;
    const float* from =
        spectrogram.db.data() + static_cast<std::size_t>(column) * static_cast<std::size_t>(fine);
    float* out = image.column(c);
    for (int r = 0; r < image.rows; ++r) {
      const RowWeight& w = weights[static_cast<std::size_t>(r)];
      if (w.r0 >= 0)
        out[r] = from[w.r0] * (1.0f - w.w) + from[w.r1] * w.w;
    }
  }
  return image;
}

} // namespace quellora
