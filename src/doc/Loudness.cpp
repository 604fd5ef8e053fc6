// SPDX-License-Identifier: GPL-3.0-or-later
#include "doc/Loudness.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <utility>
#include <vector>
#include <xmmintrin.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quellora {

// The measures are libebur128's (1.2.6, histogram mode) operation for
// operation, in the same order, so that every figure is the same double:
// the loudness sets a file's gain, and the files must not change. What it
// spends elsewhere is left out: the K-weighting runs only for a loudness,
// both channels in the two lanes of one register, and the true peak's
// interpolation only where it could raise the peak found so far.

namespace {

constexpr int Channels = 2;
constexpr std::size_t ChunkFrames = 4096;
constexpr double FullScale = 32768.0;
// The momentary and short-term windows in 100 ms blocks.
constexpr std::size_t MomentaryBlocks = 4;
constexpr std::size_t ShortTermBlocks = 30;
constexpr std::size_t Bins = 1000;
constexpr unsigned long MinRate = 16;
constexpr unsigned long MaxRate = 2822400;

double energyToLoudness(double energy) {
  return 10 * (std::log(energy) / std::log(10.0)) - 0.691;
}

// The gating's histogram: block energies in bins of 0.1 LU from -70 LUFS.
struct Histogram {
  std::array<double, Bins> energies{};       // of each bin's centre
  std::array<double, Bins + 1> boundaries{}; // bin I from boundaries[I]
  double relativeGateFactor = std::pow(10.0, -10.0 / 10.0);
  double minusTwentyDecibels = std::pow(10.0, -20.0 / 10.0);

  Histogram() {
    boundaries[0] = std::pow(10.0, (-70.0 + 0.691) / 10.0);
    for (std::size_t i = 0; i < Bins; ++i)
      energies[i] = std::pow(10.0, (static_cast<double>(i) / 10.0 - 69.95 + 0.691) / 10.0);
    for (std::size_t i = 1; i <= Bins; ++i)
      boundaries[i] = std::pow(10.0, (static_cast<double>(i) / 10.0 - 70.0 + 0.691) / 10.0);
  }

  std::size_t binOf(double energy) const {
    std::size_t low = 0, high = Bins;
    do {
      const std::size_t mid = (low + high) / 2;
      if (energy >= boundaries[mid])
        low = mid;
      else
        high = mid;
    } while (high - low != 1);
    return low;
  }

  // The first bin at or above a gate.
  std::size_t firstBinFrom(double gate) const {
    if (gate < boundaries[0])
      return 0;
    std::size_t index = binOf(gate);
    if (gate > energies[index])
      ++index;
    return index;
  }
};

const Histogram& histogram() {
  static const Histogram table;
  return table;
}

// Denormal results are flushed to zero while it stands, as the reference
// meter filters.
class FlushToZero {
public:
  FlushToZero() : m_saved(_mm_getcsr()) { _mm_setcsr(m_saved | _MM_FLUSH_ZERO_ON); }
  ~FlushToZero() { _mm_setcsr(m_saved); }
  FlushToZero(const FlushToZero&) = delete;
  FlushToZero& operator=(const FlushToZero&) = delete;

private:
  unsigned m_saved;
};

// The BS.1770 K-weighting as one fourth-order section.
struct KWeighting {
  std::array<double, 5> b{}, a{};

  explicit KWeighting(double rate) {
    double f0 = 1681.974450955533;
    const double g = 3.999843853973347;
    double q = 0.7071752369554196;
    double k = std::tan(std::numbers::pi * f0 / rate);
    const double vh = std::pow(10.0, g / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    std::array<double, 3> pb{0.0, 0.0, 0.0}, pa{1.0, 0.0, 0.0};
    const std::array<double, 3> rb{1.0, -2.0, 1.0};
    std::array<double, 3> ra{1.0, 0.0, 0.0};
    const double a0 = 1.0 + k / q + k * k;
    pb[0] = (vh + vb * k / q + k * k) / a0;
    pb[1] = 2.0 * (k * k - vh) / a0;
    pb[2] = (vh - vb * k / q + k * k) / a0;
    pa[1] = 2.0 * (k * k - 1.0) / a0;
    pa[2] = (1.0 - k / q + k * k) / a0;
    f0 = 38.13547087602444;
    q = 0.5003270373238773;
    k = std::tan(std::numbers::pi * f0 / rate);
    ra[1] = 2.0 * (k * k - 1.0) / (1.0 + k / q + k * k);
    ra[2] = (1.0 - k / q + k * k) / (1.0 + k / q + k * k);
    b[0] = pb[0] * rb[0];
    b[1] = pb[0] * rb[1] + pb[1] * rb[0];
    b[2] = pb[0] * rb[2] + pb[1] * rb[1] + pb[2] * rb[0];
    b[3] = pb[1] * rb[2] + pb[2] * rb[1];
    b[4] = pb[2] * rb[2];
    a[0] = pa[0] * ra[0];
    a[1] = pa[0] * ra[1] + pa[1] * ra[0];
    a[2] = pa[0] * ra[2] + pa[1] * ra[1] + pa[2] * ra[0];
    a[3] = pa[1] * ra[2] + pa[2] * ra[1];
    a[4] = pa[2] * ra[2];
  }
};

// The true peak: each channel interpolated four times (twice from 96000 Hz,
// not at all from 192000 Hz) by a 49-tap windowed sinc, in float as the
// reference meter keeps its delay line. An interpolated value is at most
// the sum of its phase's coefficient magnitudes times the largest sample
// it reads, so a group of frames whose samples cannot reach the peak found
// so far is not interpolated: the maximum stays the same double.
class TruePeakScan {
public:
  static constexpr unsigned Taps = 49;

  explicit TruePeakScan(unsigned long rate, unsigned channels) : m_channels(channels) {
    m_factor = rate < 96000 ? 4 : rate < 192000 ? 2 : 0;
    if (m_factor == 0)
      return;
    m_delay = (Taps + m_factor - 1) / m_factor;
    m_groupFrames = std::max<std::size_t>(16, m_delay - 1);
    m_phases.resize(m_factor);
    for (unsigned j = 0; j < Taps; ++j) {
      const double m = static_cast<double>(j) - static_cast<double>(Taps - 1) / 2.0;
      double c = 1.0;
      if (std::fabs(m) > 0.000001)
        c = std::sin(m * std::numbers::pi / m_factor) / (m * std::numbers::pi / m_factor);
      c *= 0.5 * (1 - std::cos(2 * std::numbers::pi * j / (Taps - 1)));
      if (std::fabs(c) > 0.000001) {
        Phase& p = m_phases[j % m_factor];
        p.back.push_back(j / m_factor);
        p.coefficients.push_back(c);
      }
    }
    for (Phase& p : m_phases) {
      double sum = 0.0;
      for (const double c : p.coefficients)
        sum += std::fabs(c);
      m_reach = std::max(m_reach, sum);
      // The two largest coefficients apart, the rest as one sum.
      for (std::size_t t = 0; t < p.back.size(); ++t) {
        const double c = std::fabs(p.coefficients[t]);
        if (c > p.near[0].weight) {
          p.near[1] = p.near[0];
          p.near[0] = {c, p.back[t]};
        } else if (c > p.near[1].weight) {
          p.near[1] = {c, p.back[t]};
        }
      }
      p.rest = std::max(0.0, sum - p.near[0].weight - p.near[1].weight);
    }
    // A computed value lies within a relative 1e-6 of the exact sum.
    m_reach *= Margin;
    m_samples.assign(channels, std::vector<float>(m_delay - 1 + ChunkFrames, 0.0f));
  }

  // Frames stereo frames of V times Scale (for one channel the left
  // samples); Floor is the largest value known to count already (a sample
  // or an interpolated value), raised to every larger value found.
  void add(const double* v, std::size_t frames, double scale, double& floor) {
    if (m_factor == 0)
      return;
    const std::size_t history = m_delay - 1;
    for (unsigned c = 0; c < m_channels; ++c) {
      std::vector<float>& s = m_samples[c];
      for (std::size_t i = 0; i < frames; ++i)
        s[history + i] = static_cast<float>(v[2 * i + c] * scale);
      // A group's values read its own frames and at most History before
      // them, which the group before holds (or, for the first, the history).
      float before = 0.0f;
      for (std::size_t i = 0; i < history; ++i)
        before = std::max(before, std::fabs(s[i]));
      for (std::size_t first = 0; first < frames; first += m_groupFrames) {
        const std::size_t last = std::min(frames, first + m_groupFrames);
        float own = 0.0f;
        for (std::size_t i = first; i < last; ++i)
          own = std::max(own, std::fabs(s[history + i]));
        const float largest = std::max(before, own);
        before = own;
        if (m_reach * largest <= floor)
          continue;
        for (std::size_t i = first; i < last;) {
          const float* newest = s.data() + history + i;
          if (boundAt(newest, largest) <= floor) {
            ++i;
            continue;
          }
          // The next frame's values are real ones too: two at once.
          const bool pair = i + 1 < last;
          floor = std::max(floor, pair ? largestOfPairAt(newest) : largestAt(newest));
          i += pair ? 2 : 1;
        }
      }
      std::copy(s.begin() + static_cast<std::ptrdiff_t>(frames),
                s.begin() + static_cast<std::ptrdiff_t>(frames + history), s.begin());
    }
  }

private:
  static constexpr double Margin = 1.0 + 1e-6;

  struct Tap {
    double weight = 0.0; // the coefficient's magnitude
    unsigned back = 0;
  };
  struct Phase {
    std::vector<unsigned> back; // frames back from the newest sample
    std::vector<double> coefficients;
    std::array<Tap, 2> near{};
    double rest = 0.0; // the other coefficients' magnitudes
  };

  // At least the magnitude of every value interpolated after Newest, whose
  // samples are at most Largest.
  double boundAt(const float* newest, float largest) const {
    double bound = 0.0;
    for (const Phase& p : m_phases) {
      const double sum =
          p.near[0].weight * std::fabs(newest[-static_cast<std::ptrdiff_t>(p.near[0].back)]) +
          p.near[1].weight * std::fabs(newest[-static_cast<std::ptrdiff_t>(p.near[1].back)]) +
          p.rest * largest;
      bound = std::max(bound, sum);
    }
    return bound * Margin;
  }

  // The largest magnitude of the values interpolated after Newest.
  double largestAt(const float* newest) const {
    double largest = 0.0;
    for (const Phase& p : m_phases) {
      double acc = 0.0;
      for (std::size_t t = 0; t < p.back.size(); ++t)
        acc += static_cast<double>(newest[-static_cast<std::ptrdiff_t>(p.back[t])]) *
               p.coefficients[t];
      const double value = static_cast<float>(acc);
      largest = std::max(largest, std::max(value, -value));
    }
    return largest;
  }

  // largestAt of Newest and of the frame after it, each in a lane.
  double largestOfPairAt(const float* newest) const {
#if defined(__SSE2__)
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    __m128d largest = _mm_setzero_pd();
    for (const Phase& p : m_phases) {
      __m128d acc = _mm_setzero_pd();
      for (std::size_t t = 0; t < p.back.size(); ++t) {
        const float* z = newest - static_cast<std::ptrdiff_t>(p.back[t]);
        const __m128d samples =
            _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(z))));
        acc = _mm_add_pd(acc, _mm_mul_pd(samples, _mm_set1_pd(p.coefficients[t])));
      }
      const __m128d value = _mm_cvtps_pd(_mm_cvtpd_ps(acc));
      largest = _mm_max_pd(largest, _mm_and_pd(value, magnitude));
    }
    double lanes[2];
    _mm_storeu_pd(lanes, largest);
    return std::max(lanes[0], lanes[1]);
#else
    return std::max(largestAt(newest), largestAt(newest + 1));
#endif
  }

  unsigned m_channels;
  unsigned m_factor = 0;
  unsigned m_delay = 0;
  std::size_t m_groupFrames = 0; // frames tested together, at least the history
  std::vector<Phase> m_phases;
  double m_reach = 0.0;
  std::vector<std::vector<float>> m_samples; // per channel: history, then the chunk
};

// Frames consecutive frames of weighted samples, summed in their order.
struct Piece {
  const double* values = nullptr;
  std::size_t frames = 0;
};

enum class WindowKind { Gating, ShortTerm, Block };

// A window whose sum waits: Frames frames ending at frame End.
struct PendingWindow {
  std::uint64_t end = 0;
  std::size_t frames = 0;
  WindowKind kind = WindowKind::Gating;
};
constexpr std::size_t MaxPendingWindows = 8;

// Windows waiting to be summed together, up to a number.
struct WindowQueue {
  std::array<PendingWindow, MaxPendingWindows> windows{};
  std::size_t count = 0;
  std::size_t capacity = MaxPendingWindows;

  bool full() const { return count == capacity; }
  // Whether a window waiting reads frames before Frame.
  bool readsBefore(std::uint64_t frame) const {
    for (std::size_t k = 0; k < count; ++k)
      if (windows[k].end - windows[k].frames < frame)
        return true;
    return false;
  }
};
// The short-term windows, 3 s long, come every second: a few wait
// together, and the ring holds them.
constexpr std::size_t ShortTermWindowsTogether = 3;

// The sums of one window's squares, one per channel, as they run.
struct WindowSum {
  std::array<Piece, 2> pieces{};
  std::size_t pieceCount = 0;
  std::size_t piece = 0;
  std::size_t done = 0; // frames of the present piece
  std::array<double, Channels> sums{};

  bool finished() const { return piece == pieceCount; }
  std::size_t left() const { return pieces[piece].frames - done; }
  const double* next() const { return pieces[piece].values; }
  void advance(std::size_t frames) {
    done += frames;
    while (piece < pieceCount && done == pieces[piece].frames) {
      ++piece;
      done = 0;
    }
  }
  // The channels' sums added in channel order, as the reference meter
  // adds them.
  double total() const {
    double sum = 0.0;
    for (const double s : sums)
      sum += s;
    return sum;
  }
};

// Frames frames of the first M windows' present pieces, each window's sums
// a chain of its own, so that the chains overlap in the processor.
template <std::size_t M>
void sumFrames(WindowSum* const* w, std::size_t frames, unsigned channels) {
#if defined(__SSE2__)
  if (channels == 2) {
    __m128d acc[M];
    std::array<const double*, M> p;
    for (std::size_t k = 0; k < M; ++k) {
      acc[k] = _mm_loadu_pd(w[k]->sums.data());
      p[k] = w[k]->next() + 2 * w[k]->done;
    }
    for (std::size_t i = 0; i < frames; ++i)
#pragma GCC unroll 8
      for (std::size_t k = 0; k < M; ++k) {
        const __m128d y = _mm_loadu_pd(p[k] + 2 * i);
        acc[k] = _mm_add_pd(acc[k], _mm_mul_pd(y, y));
      }
    for (std::size_t k = 0; k < M; ++k)
      _mm_storeu_pd(w[k]->sums.data(), acc[k]);
    return;
  }
#endif
  for (unsigned c = 0; c < channels; ++c) {
    std::array<double, M> acc;
    std::array<const double*, M> p;
    for (std::size_t k = 0; k < M; ++k) {
      acc[k] = w[k]->sums[c];
      p[k] = w[k]->next() + channels * w[k]->done + c;
    }
    for (std::size_t i = 0; i < frames; ++i)
#pragma GCC unroll 8
      for (std::size_t k = 0; k < M; ++k)
        acc[k] += p[k][channels * i] * p[k][channels * i];
    for (std::size_t k = 0; k < M; ++k)
      w[k]->sums[c] = acc[k];
  }
}

template <std::size_t... M>
void sumFramesOf(std::size_t active, WindowSum* const* w, std::size_t frames, unsigned channels,
                 std::index_sequence<M...>) {
  ((active == M + 1 ? sumFrames<M + 1>(w, frames, channels) : void()), ...);
}

// Every window's sums over all its pieces, the windows side by side.
void sumWindows(WindowSum* windows, std::size_t count, unsigned channels) {
  std::array<WindowSum*, MaxPendingWindows> w{};
  for (std::size_t k = 0; k < count; ++k)
    w[k] = windows + k;
  std::size_t active = count;
  for (std::size_t k = 0; k < active;)
    if (w[k]->finished())
      std::swap(w[k], w[--active]);
    else
      ++k;
  while (active > 0) {
    std::size_t step = std::numeric_limits<std::size_t>::max();
    for (std::size_t k = 0; k < active; ++k)
      step = std::min(step, w[k]->left());
    sumFramesOf(active, w.data(), step, channels, std::make_index_sequence<MaxPendingWindows>());
    for (std::size_t k = 0; k < active;) {
      w[k]->advance(step);
      if (w[k]->finished())
        std::swap(w[k], w[--active]);
      else
        ++k;
    }
  }
}

} // namespace

double levelDecibels(double linear) {
  return linear > 0.0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

struct LoudnessMeter::State {
  State(unsigned long rate, unsigned channels, unsigned parts)
      : rate(rate), channels(channels), parts(parts), weighting(static_cast<double>(rate)),
        truePeak(rate, channels) {}

  unsigned long rate;
  unsigned channels;
  unsigned parts;
  KWeighting weighting;
  TruePeakScan truePeak;
  std::array<std::array<double, 5>, Channels> filterState{};
  // The reference meter keeps the weighted samples in a ring of ringFrames
  // frames and sums a window in the order of the ring's places; they are
  // kept here in a ring twice as long (chronological frame T at T modulo
  // its length), so that the sums of several windows can wait and run side
  // by side.
  std::size_t ringFrames = 0;
  std::vector<double> weighedValues; // interleaved, 2 ringFrames frames
  std::uint64_t weighedFrames = 0;
  WindowQueue gatingWindows;                                     // and the loudest windows'
  WindowQueue shortTermWindows{{}, 0, ShortTermWindowsTogether}; // the range's
  std::size_t framesIn100ms = 0;
  std::size_t neededFrames = 0;    // to complete the present gating block
  std::size_t shortTermFrames = 0; // counted towards the next short-term block
  std::array<unsigned long, Bins> blocks{};
  std::array<unsigned long, Bins> shortTermBlocks{};
  std::array<double, Channels> samplePeaks{};
  double peakFloor = 0.0; // the largest sample or interpolated value so far

  // The loudest windows: from the energies of the 100 ms blocks, kept for
  // the last 3 s (asking for the 3 s window every 100 ms would sum thirty
  // times as many samples as the sound has).
  std::size_t blockFrames = 0; // 100 ms
  std::size_t untilBlock = 0;  // frames still to come in the present block
  std::size_t windowBlocks = 0;
  std::array<double, ShortTermBlocks> energies{};
  double maxMomentary = -std::numeric_limits<double>::infinity();
  double maxShortTerm = -std::numeric_limits<double>::infinity();

  bool weighted() const {
    return (parts & (Parts::Integrated | Parts::Range | Parts::Windows)) != 0;
  }
  bool peaks() const { return (parts & (Parts::SamplePeak | Parts::TruePeak)) != 0; }

  // Frames stereo frames of V times Scale; one channel is the left one.
  void add(const double* v, std::size_t frames, double scale) {
    if (weighted()) {
      // The frames about to be weighed take the places of the oldest kept.
      const std::uint64_t until = weighedFrames + frames;
      const std::uint64_t keptFrom = until - std::min<std::uint64_t>(until, 2 * ringFrames);
      for (WindowQueue* queue : {&gatingWindows, &shortTermWindows})
        if (queue->readsBefore(keptFrom))
          sumWindowsOf(*queue);
    }
    FlushToZero flush;
    if (peaks())
      addSamplePeaks(v, frames, scale);
    if (parts & Parts::TruePeak)
      truePeak.add(v, frames, scale, peakFloor);
    if (weighted()) {
      weigh(v, frames, scale);
      weighedFrames += frames;
    }
  }

  void addSamplePeaks(const double* v, std::size_t frames, double scale) {
#if defined(__SSE2__)
    if (channels == 2) {
      // Both channels in the lanes, every other frame in a register of its
      // own so that the maxima overlap.
      const __m128d scales = _mm_set1_pd(scale);
      const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
      __m128d even = _mm_loadu_pd(samplePeaks.data()), odd = even;
      std::size_t i = 0;
      for (; i + 1 < frames; i += 2) {
        even = _mm_max_pd(even, _mm_and_pd(_mm_mul_pd(_mm_loadu_pd(v + 2 * i), scales), magnitude));
        odd =
            _mm_max_pd(odd, _mm_and_pd(_mm_mul_pd(_mm_loadu_pd(v + 2 * i + 2), scales), magnitude));
      }
      if (i < frames)
        even = _mm_max_pd(even, _mm_and_pd(_mm_mul_pd(_mm_loadu_pd(v + 2 * i), scales), magnitude));
      _mm_storeu_pd(samplePeaks.data(), _mm_max_pd(even, odd));
      peakFloor = std::max({peakFloor, samplePeaks[0], samplePeaks[1]});
      return;
    }
#endif
    for (unsigned c = 0; c < channels; ++c) {
      double largest = samplePeaks[c];
      for (std::size_t i = 0; i < frames; ++i) {
        const double x = v[2 * i + c] * scale;
        largest = std::max(largest, std::max(x, -x));
      }
      samplePeaks[c] = largest;
      peakFloor = std::max(peakFloor, largest);
    }
  }

  // Weighs Frames frames of V times Scale into the ring (they fit before
  // its end).
  void weigh(const double* v, std::size_t frames, double scale) {
    const auto& b = weighting.b;
    const auto& a = weighting.a;
    double* out = weighedValues.data() + (weighedFrames % (2 * ringFrames)) * channels;
#if defined(__SSE2__)
    if (channels == 2) {
      auto& s = filterState;
      __m128d v1 = _mm_set_pd(s[1][1], s[0][1]), v2 = _mm_set_pd(s[1][2], s[0][2]);
      __m128d v3 = _mm_set_pd(s[1][3], s[0][3]), v4 = _mm_set_pd(s[1][4], s[0][4]);
      const __m128d a1 = _mm_set1_pd(a[1]), a2 = _mm_set1_pd(a[2]), a3 = _mm_set1_pd(a[3]),
                    a4 = _mm_set1_pd(a[4]);
      const __m128d scales = _mm_set1_pd(scale);
      const __m128d b0 = _mm_set1_pd(b[0]), b1 = _mm_set1_pd(b[1]), b2 = _mm_set1_pd(b[2]),
                    b3 = _mm_set1_pd(b[3]), b4 = _mm_set1_pd(b[4]);
      for (std::size_t i = 0; i < frames; ++i) {
        const __m128d x = _mm_mul_pd(_mm_loadu_pd(v + 2 * i), scales);
        __m128d v0 = _mm_sub_pd(x, _mm_mul_pd(a1, v1));
        v0 = _mm_sub_pd(v0, _mm_mul_pd(a2, v2));
        v0 = _mm_sub_pd(v0, _mm_mul_pd(a3, v3));
        v0 = _mm_sub_pd(v0, _mm_mul_pd(a4, v4));
        __m128d y = _mm_add_pd(_mm_mul_pd(b0, v0), _mm_mul_pd(b1, v1));
        y = _mm_add_pd(y, _mm_mul_pd(b2, v2));
        y = _mm_add_pd(y, _mm_mul_pd(b3, v3));
        y = _mm_add_pd(y, _mm_mul_pd(b4, v4));
        _mm_storeu_pd(out + 2 * i, y);
        v4 = v3;
        v3 = v2;
        v2 = v1;
        v1 = v0;
      }
      keepState(1, v1);
      keepState(2, v2);
      keepState(3, v3);
      keepState(4, v4);
      return;
    }
#endif
    for (unsigned c = 0; c < channels; ++c) {
      std::array<double, 5>& z = filterState[c];
      for (std::size_t i = 0; i < frames; ++i) {
        z[0] = v[2 * i + c] * scale - a[1] * z[1] - a[2] * z[2] - a[3] * z[3] - a[4] * z[4];
        out[i * channels + c] = b[0] * z[0] + b[1] * z[1] + b[2] * z[2] + b[3] * z[3] + b[4] * z[4];
        z[4] = z[3];
        z[3] = z[2];
        z[2] = z[1];
        z[1] = z[0];
      }
    }
  }

#if defined(__SSE2__)
  // Both channels' filter state K from the lanes of V.
  void keepState(std::size_t k, __m128d v) {
    _mm_storel_pd(&filterState[0][k], v);
    _mm_storeh_pd(&filterState[1][k], v);
  }
#endif

  // Window K's pieces: the frames the reference meter sums for a window of
  // Frames frames ending at frame End, in the order of its ring's places
  // (the newest frames from the ring's start, then the older ones at its
  // end), as places of the longer ring here.
  std::array<Piece, 2> piecesOf(const PendingWindow& w, std::size_t& count) const {
    const std::size_t length = 2 * ringFrames;
    std::size_t index = static_cast<std::size_t>(w.end % ringFrames);
    if (index == 0)
      index = ringFrames;
    const auto at = [&](std::uint64_t frame) {
      return weighedValues.data() + static_cast<std::size_t>(frame % length) * channels;
    };
    if (index >= w.frames) {
      count = 1;
      return {Piece{at(w.end - w.frames), w.frames}, Piece{}};
    }
    count = 2;
    return {Piece{at(w.end - index), index}, Piece{at(w.end - w.frames), w.frames - index}};
  }

  // The energies of the windows waiting in Queue, each the sum of its
  // squares in its own order over its length; then what each was for.
  void sumWindowsOf(WindowQueue& queue) {
    if (queue.count == 0)
      return;
    std::array<WindowSum, MaxPendingWindows> sums{};
    for (std::size_t k = 0; k < queue.count; ++k)
      sums[k].pieces = piecesOf(queue.windows[k], sums[k].pieceCount);
    sumWindows(sums.data(), queue.count, channels);
    const Histogram& h = histogram();
    for (std::size_t k = 0; k < queue.count; ++k) {
      const PendingWindow& w = queue.windows[k];
      const double energy = sums[k].total() / static_cast<double>(w.frames);
      switch (w.kind) {
      case WindowKind::Gating:
        if (energy >= h.boundaries[0])
          ++blocks[h.binOf(energy)];
        break;
      case WindowKind::ShortTerm:
        if (energy >= h.boundaries[0])
          ++shortTermBlocks[h.binOf(energy)];
        break;
      case WindowKind::Block:
        addWindowBlock(energy);
        break;
      }
    }
    queue.count = 0;
  }

  void sumWaitingWindows() {
    sumWindowsOf(gatingWindows);
    sumWindowsOf(shortTermWindows);
  }

  void queueWindow(WindowQueue& queue, std::size_t frames, WindowKind kind) {
    if (queue.full())
      sumWindowsOf(queue);
    queue.windows[queue.count++] = {weighedFrames, frames, kind};
  }

  // After the frames that complete a gating block (400 ms, then every
  // 100 ms), and a short-term block for the range (3 s, every second).
  void completeGatingBlock() {
    if (parts & Parts::Integrated)
      queueWindow(gatingWindows, framesIn100ms * 4, WindowKind::Gating);
    if ((parts & Parts::Range) && shortTermFrames == framesIn100ms * 30) {
      if (framesIn100ms * 30 <= ringFrames)
        queueWindow(shortTermWindows, framesIn100ms * 30, WindowKind::ShortTerm);
      shortTermFrames = framesIn100ms * 20;
    }
    neededFrames = framesIn100ms;
  }

  void completeWindowBlock() {
    untilBlock = blockFrames;
    const std::size_t frames = rate * 100 / 1000;
    if (frames > ringFrames)
      throw std::runtime_error("the loudness meter failed");
    queueWindow(gatingWindows, frames, WindowKind::Block);
  }

  void addWindowBlock(double energy) {
    const double loudness =
        energy <= 0.0 ? -std::numeric_limits<double>::infinity() : energyToLoudness(energy);
    energies[windowBlocks % ShortTermBlocks] =
        std::isfinite(loudness) ? std::pow(10.0, (loudness + 0.691) / 10.0) : 0.0;
    ++windowBlocks;
    if (windowBlocks >= MomentaryBlocks)
      maxMomentary = std::max(maxMomentary, windowLoudness(MomentaryBlocks));
    if (windowBlocks >= ShortTermBlocks)
      maxShortTerm = std::max(maxShortTerm, windowLoudness(ShortTermBlocks));
  }

  // The loudness of the last Count window blocks, once that many are
  // complete.
  double windowLoudness(std::size_t count) const {
    double sum = 0.0;
    for (std::size_t k = 1; k <= count; ++k)
      sum += energies[(windowBlocks - k) % ShortTermBlocks];
    return sum > 0.0 ? -0.691 + 10.0 * std::log10(sum / static_cast<double>(count))
                     : -std::numeric_limits<double>::infinity();
  }

  double integrated() const {
    const Histogram& h = histogram();
    double gate = 0.0;
    std::size_t above = 0;
    for (std::size_t i = 0; i < Bins; ++i) {
      gate += static_cast<double>(blocks[i]) * h.energies[i];
      above += blocks[i];
    }
    if (!above)
      return -HUGE_VAL;
    gate /= static_cast<double>(above);
    gate *= h.relativeGateFactor;
    double gated = 0.0;
    above = 0;
    for (std::size_t j = h.firstBinFrom(gate); j < Bins; ++j) {
      gated += static_cast<double>(blocks[j]) * h.energies[j];
      above += blocks[j];
    }
    if (!above)
      return -HUGE_VAL;
    gated /= static_cast<double>(above);
    return energyToLoudness(gated);
  }

  double range() const {
    const Histogram& h = histogram();
    std::size_t count = 0;
    double power = 0.0;
    for (std::size_t j = 0; j < Bins; ++j) {
      count += shortTermBlocks[j];
      power += static_cast<double>(shortTermBlocks[j]) * h.energies[j];
    }
    if (!count)
      return 0.0;
    power /= static_cast<double>(count);
    const std::size_t index = h.firstBinFrom(h.minusTwentyDecibels * power);
    count = 0;
    for (std::size_t j = index; j < Bins; ++j)
      count += shortTermBlocks[j];
    if (!count)
      return 0.0;
    const auto low = static_cast<std::size_t>(static_cast<double>(count - 1) * 0.1 + 0.5);
    const auto high = static_cast<std::size_t>(static_cast<double>(count - 1) * 0.95 + 0.5);
    count = 0;
    std::size_t j = index;
    while (count <= low)
      count += shortTermBlocks[j++];
    const double lowEnergy = h.energies[j - 1];
    while (count <= high)
      count += shortTermBlocks[j++];
    const double highEnergy = h.energies[j - 1];
    return energyToLoudness(highEnergy) - energyToLoudness(lowEnergy);
  }
};

LoudnessMeter::LoudnessMeter(double sampleRate, int meteredChannels, unsigned parts) {
  if (meteredChannels != 1 && meteredChannels != Channels)
    throw std::runtime_error("the loudness meter measures 1 or 2 channels");
  const auto rate = static_cast<unsigned long>(sampleRate);
  if (rate < MinRate || rate > MaxRate || (parts & Parts::All) == 0)
    throw std::runtime_error("cannot set up the loudness meter");
  m_state = std::make_unique<State>(rate, static_cast<unsigned>(meteredChannels), parts);
  State& s = *m_state;
  s.framesIn100ms = (rate + 5) / 10;
  s.neededFrames = s.framesIn100ms * 4;
  if (s.weighted()) {
    // The ring holds the longest window the meter sums, in whole 100 ms.
    const unsigned long window = (parts & Parts::Range) ? 3000 : 400;
    s.ringFrames = rate * window / 1000;
    if (s.ringFrames % s.framesIn100ms)
      s.ringFrames = s.ringFrames + s.framesIn100ms - s.ringFrames % s.framesIn100ms;
    s.weighedValues.assign(2 * s.ringFrames * s.channels, 0.0);
  }
  s.blockFrames = rate / 10;
  s.untilBlock = s.blockFrames;
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::addFrames(const double* v, std::size_t frames, double gain) {
  State& s = *m_state;
  const double scale = gain / FullScale;
  const bool windows = (s.parts & Parts::Windows) != 0;
  while (frames > 0) {
    std::size_t chunk = std::min(frames, ChunkFrames);
    if (s.weighted())
      chunk = std::min(chunk, s.neededFrames);
    if (windows)
      chunk = std::min(chunk, s.untilBlock);
    s.add(v, chunk, scale);
    if (s.weighted()) {
      s.shortTermFrames += chunk;
      s.neededFrames -= chunk;
      if (s.neededFrames == 0)
        s.completeGatingBlock();
    }
    if (windows) {
      s.untilBlock -= chunk;
      if (s.untilBlock == 0)
        s.completeWindowBlock();
    }
    v += chunk * Channels;
    frames -= chunk;
  }
}

Loudness LoudnessMeter::result() {
  State& s = *m_state;
  s.sumWaitingWindows();
  Loudness l;
  l.integrated = (s.parts & Parts::Integrated) ? s.integrated() : -HUGE_VAL;
  l.range = (s.parts & Parts::Range) ? s.range() : 0.0;
  for (unsigned c = 0; c < s.channels; ++c)
    if (s.parts & Parts::SamplePeak)
      l.samplePeak = std::max(l.samplePeak, s.samplePeaks[c]);
  if (s.parts & Parts::TruePeak)
    l.truePeak = s.peakFloor;
  l.maxMomentary = s.maxMomentary;
  l.maxShortTerm = s.maxShortTerm;
  return l;
}

} // namespace quellora
