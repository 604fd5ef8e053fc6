// SPDX-License-Identifier: GPL-3.0-or-later
#include "doc/TimeFrequencyMap.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>

#include "curve/Curve.h"
#include "doc/Document.h"
#include "doc/RenderFile.h"
#include "doc/UsableCpus.h"

namespace quellora {

namespace {

// The section gains of a row are multiplied rather than their logarithms
// added: one logarithm per row instead of one per section. The product's
// binary exponent is taken out every few sections, so that it cannot leave
// the range of a double however many sections there are.
constexpr int SectionsPerRescale = 4;
// Levels below this count as silence (a notch exactly on a row).
constexpr float FloorDb = -400.0f;
// A thread takes at least this many computed columns, and the columns go
// out in about this many shares per thread.
constexpr int MinColumnsPerThread = 8;
constexpr std::size_t SharesPerThread = 8;
// The copies of the document the threads read hold at most this many bytes
// of nodes together.
constexpr std::size_t MaxCopyBytes = 128u << 20;

// The terms of one section's squared magnitude as a polynomial in
// phi = sin²(pi f / rate), written as magnitudeResponse evaluates them.
struct SectionTerms {
  double n0, n1, n2; // numerator: N0 - N1 phi + N2 phi²
  double d0, d1, d2; // denominator
  const double* phi; // phi of each row at the section's rate
};

SectionTerms termsOf(const CoefSet& c, const double* phi) {
  const double b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
  const double sumB = b0 + b1 + b2;
  const double sumA = 1.0 + a1 + a2;
  return {sumB * sumB, 4.0 * (b0 * b1 + 4.0 * b0 * b2 + b1 * b2), 16.0 * b0 * b2,
          sumA * sumA, 4.0 * (a1 + 4.0 * a2 + a1 * a2),           16.0 * a2,
          phi};
}

// log10 of the squared magnitude, 0 where the numerator or the denominator
// is not positive (as magnitudeResponse).
double sectionLog(const SectionTerms& t, int row) {
  const double p = t.phi[row], p2 = p * p;
  const double n = t.n0 - t.n1 * p + t.n2 * p2;
  const double d = t.d0 - t.d1 * p + t.d2 * p2;
  return d > 0.0 && n > 0.0 ? std::log10(n) - std::log10(d) : 0.0;
}

// phi of every row at the rates the sections run at (one table per rate).
class PhiTables {
public:
  PhiTables(const std::vector<double>& rowFrequencies) : m_frequencies(rowFrequencies) {}

  const double* forRate(float rate) {
    for (const auto& [r, table] : m_tables)
      if (r == rate)
        return table.data();
    std::vector<double> table(m_frequencies.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
      const double sn = std::sin(std::numbers::pi * m_frequencies[i] / rate);
      table[i] = sn * sn;
    }
    m_tables.emplace_back(rate, std::move(table));
    return m_tables.back().second.data();
  }

private:
  const std::vector<double>& m_frequencies;
  std::vector<std::pair<float, std::vector<double>>> m_tables;
};

// log10 of the product of every section's squared magnitude at Row; the
// sum of their logarithms where some section's ratio leaves the range of a
// double.
double chainLog(const std::vector<SectionTerms>& terms, int row) {
  double product = 1.0;
  long exponent = 0;
  for (std::size_t k = 0; k < terms.size(); ++k) {
    const SectionTerms& t = terms[k];
    const double p = t.phi[row], p2 = p * p;
    const double n = t.n0 - t.n1 * p + t.n2 * p2;
    const double d = t.d0 - t.d1 * p + t.d2 * p2;
    product *= d > 0.0 && n > 0.0 ? n / d : 1.0;
    if ((k + 1) % SectionsPerRescale == 0) {
      if (!std::isnormal(product))
        break;
      int e = 0;
      product = std::frexp(product, &e);
      exponent += e;
    }
  }
  if (std::isnormal(product))
    return (std::log(product) + static_cast<double>(exponent) * std::numbers::ln2) *
           std::numbers::log10e;
  double sum = 0.0;
  for (const SectionTerms& t : terms)
    sum += sectionLog(t, row);
  return sum;
}

float levelOf(double db) {
  if (std::isnan(db))
    return FloorDb;
  return static_cast<float>(std::clamp(db, static_cast<double>(FloorDb), 1.0e30));
}

// The computed indices of a length-N axis at Stride: 0, Stride, ... and N - 1.
std::vector<int> computedIndices(int n, int stride) {
  std::vector<int> result;
  for (int i = 0; i < n; i += stride)
    result.push_back(i);
  if (n > 0 && result.back() != n - 1)
    result.push_back(n - 1);
  return result;
}

// Fills the entries between computed ones by linear interpolation; Get and
// Set address entry I of the axis.
template <class Get, class Set> void interpolate(const std::vector<int>& computed, Get g, Set s) {
  for (std::size_t k = 0; k + 1 < computed.size(); ++k) {
    const int a = computed[k], b = computed[k + 1];
    const float va = g(a), vb = g(b);
    for (int i = a + 1; i < b; ++i)
      s(i, va + (vb - va) * static_cast<float>(i - a) / static_cast<float>(b - a));
  }
}

struct MapJob {
  MapJob(const Document& d, const MapRequest& r, std::vector<int> c, std::vector<int> rs,
         MapImage& i)
      : doc(d), request(r), columns(std::move(c)), rows(std::move(rs)), image(i) {}

  const Document& doc;
  const MapRequest& request;
  std::vector<double> frequencies; // of each row
  std::vector<double> sourceDb;    // the source colour's level at each row
  std::vector<int> columns;        // computed columns
  std::vector<int> rows;           // computed rows
  MapImage& image;
  std::atomic<bool> cancelled{false};
  std::size_t shareColumns = 1;          // computed columns a thread takes at once
  std::atomic<std::size_t> nextShare{0}; // the first computed column nobody took
  std::exception_ptr error;              // the first failure of a thread
  std::mutex errorLock;

  bool stopped() const {
    return cancelled.load(std::memory_order_relaxed) ||
           (request.cancel && request.cancel->load(std::memory_order_relaxed));
  }

  // Computes shares of the columns reading Source's curves, one after
  // another as they are left, so that a thread that runs slower (a CPU
  // another process takes) leaves more to the others; a failure stops
  // every thread and is kept for the caller.
  void run(const Document& source) {
    try {
      for (;;) {
        const std::size_t first = nextShare.fetch_add(shareColumns);
        if (first >= columns.size())
          return;
        runColumns(source, first, std::min(columns.size(), first + shareColumns));
      }
    } catch (...) {
      fail();
    }
  }

  // Keeps the exception being handled and stops every thread.
  void fail() {
    const std::lock_guard guard(errorLock);
    if (!error)
      error = std::current_exception();
    cancelled = true;
  }

  void runColumns(const Document& source, std::size_t first, std::size_t last) {
    PhiTables phi(frequencies);
    std::vector<SectionTerms> terms;
    ChainReaders readers; // this thread's own
    double previous = 0.0;
    for (std::size_t k = first; k < last; ++k) {
      if (stopped()) {
        cancelled = true;
        return;
      }
      const int c = columns[k];
      const double time = request.times[static_cast<std::size_t>(c)];
      // Columns in time order walk each curve once; any other order starts
      // every read afresh.
      const bool onward = k > first && time >= previous && std::isfinite(time);
      previous = time;
      const ChainResponse response =
          chainResponseAt(source.filters(), source.ampFilter(), time, readers,
                          onward ? CursorStart::Continue : CursorStart::Reset);
      terms.clear();
      for (const SectionResponse& s : response.filters)
        terms.push_back(termsOf(s.coefs, phi.forRate(s.sampleRate)));
      const double amplitude = amplitudeLevelDb(response.amplitude);
      float* out = image.column(c);
      for (const int r : rows)
        out[r] = levelOf(10.0 * chainLog(terms, r) + amplitude + sourceDb[r]);
      interpolate(
          rows, [out](int r) { return out[r]; }, [out](int r, float v) { out[r] = v; });
    }
  }
};

std::size_t nodeBytes(const Document& doc) {
  std::size_t nodes = static_cast<std::size_t>(doc.ampCurve().count());
  for (const auto& filter : doc.filters())
    for (int k = 0; k < 3; ++k)
      nodes += static_cast<std::size_t>(filter->curve(k).count());
  return nodes * sizeof(CurveNode);
}

// One thread per CPU the process may use (or as asked), each with at least
// a few columns, and no more copies of the document than fit in
// MaxCopyBytes.
int threadCount(const MapRequest& request, std::size_t columns, const Document& doc) {
  const int threads = request.threads > 0 ? request.threads : usableCpuCount();
  const auto byWork = static_cast<int>(columns / MinColumnsPerThread);
  const auto byMemory = static_cast<int>(
      std::min<std::size_t>(MaxCopyBytes / std::max<std::size_t>(nodeBytes(doc), 1), 1 << 16));
  return std::clamp(std::min(byWork, byMemory + 1), 1, threads);
}

} // namespace

double MapFrequencies::frequency(int row) const {
  return low * std::pow(high / low, (rows - row - 0.5) / rows);
}

double MapFrequencies::rowOf(double f) const {
  return rows - 0.5 - rows * std::log(f / low) / std::log(high / low);
}

MapFrequencies mapFrequencies(int rows, double sampleRate) {
  MapFrequencies axis;
  axis.rows = rows;
  axis.high = std::min(MapHighestFrequency, sampleRate / 2.0);
  if (!(axis.high > axis.low))
    axis.high = axis.low * 2.0;
  return axis;
}

double mapSampleRate(const Document& doc) {
  return doc.filterCount() > 0 ? doc.filter(0).sampleRate() : RenderSampleRate;
}

std::optional<float> MapImage::max() const {
  return maxLevel(db);
}

std::optional<float> maxLevel(const std::vector<float>& db) {
  std::optional<float> result;
  for (const float v : db)
    if (std::isfinite(v) && (!result || v > *result))
      result = v;
  return result;
}

int frequencyMapThreads(const MapRequest& request, const Document& doc) {
  const int columns = static_cast<int>(request.times.size());
  if (columns == 0 || request.rows <= 0)
    return 1;
  return threadCount(request, computedIndices(columns, std::max(request.stride, 1)).size(), doc);
}

std::optional<MapImage> computeFrequencyMap(const Document& doc, const MapRequest& request) {
  MapImage image;
  image.columns = static_cast<int>(request.times.size());
  image.rows = std::max(request.rows, 0);
  image.db.assign(static_cast<std::size_t>(image.columns) * static_cast<std::size_t>(image.rows),
                  FloorDb);
  if (image.columns == 0 || image.rows == 0)
    return image;

  const int stride = std::max(request.stride, 1);
  MapJob job(doc, request, computedIndices(image.columns, stride),
             computedIndices(image.rows, stride), image);
  const MapFrequencies axis = mapFrequencies(image.rows, mapSampleRate(doc));
  const auto rate = static_cast<float>(mapSampleRate(doc));
  for (int r = 0; r < image.rows; ++r) {
    job.frequencies.push_back(axis.frequency(r));
    job.sourceDb.push_back(sourceLevelDb(doc.source().color, axis.frequency(r), rate));
  }

  const std::size_t count = job.columns.size();
  const int threads = threadCount(request, count, doc);
  job.shareColumns = std::max<std::size_t>(
      MinColumnsPerThread, (count + SharesPerThread * threads - 1) / (SharesPerThread * threads));
  // The calling thread reads Doc itself, every other thread a copy it makes
  // first: copying reads only the nodes, which nobody writes meanwhile.
  {
    std::vector<std::jthread> workers;
    for (int t = 1; t < threads; ++t)
      workers.emplace_back([&job, &doc] {
        std::unique_ptr<Document> copy;
        try {
          copy = doc.clone();
        } catch (...) {
          job.fail();
          return;
        }
        job.run(*copy);
      });
    job.run(doc);
  }
  if (job.error)
    std::rethrow_exception(job.error);
  if (job.cancelled)
    return std::nullopt;
  for (std::size_t k = 0; k + 1 < job.columns.size(); ++k) {
    const int a = job.columns[k], b = job.columns[k + 1];
    for (int c = a + 1; c < b; ++c) {
      const float w = static_cast<float>(c - a) / static_cast<float>(b - a);
      const float* ca = image.column(a);
      const float* cb = image.column(b);
      float* out = image.column(c);
      for (int r = 0; r < image.rows; ++r)
        out[r] = ca[r] + (cb[r] - ca[r]) * w;
    }
  }
  return image;
}

} // namespace quellora
