// SPDX-License-Identifier: GPL-3.0-or-later
#include "doc/ChainFit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace quellora {

namespace {

// The fit moves scaled parameters: an octave of frequency, a bandwidth and
// a gain then weigh alike where they change the response alike.
constexpr double OctaveScale = 0.5;
// One scaled unit is thus half an octave, 15 of bandwidth or 1.5 of gain.
constexpr double BandwidthScale = 15.0;
constexpr double GainScale = 1.5;
// In real terms this is a hundredth of an octave, 0.3 of bandwidth or 0.03 of gain.
constexpr double Step = 0.02; // of a scaled unit, for the derivatives
constexpr double LowestBandwidth = 0.0;
constexpr double HighestBandwidth = 92.0;
constexpr double LargestGain = 12.0; // 48 dB at a peak or a shelf
// Gains are held toward 0, per scaled unit squared: of two chains that fit
// alike the one with milder sections wins, and sections do not pile up
// large gains that cancel.
constexpr double GainHold = 0.3;

// The third parameter is taken to be the gain, so a type with three parameters has one. For the
// others the fit neither moves nor holds the gain.
bool hasGain(FilterType type) {
  return filterTypeInfo(type).paramCount == 3;
}

int parameterCount(const ChainSection& s) {
  return hasGain(s.type) ? 3 : 2;
}

// K selects the parameter: 0 the frequency, 1 the bandwidth, anything else the gain. The frequency
// goes through its logarithm, so it has to be above 0, and one scaled unit multiplies it by √2
// wherever it lies.
double scaledOf(const ChainSection& s, int k) {
  switch (k) {
  case 0:
    return std::log2(s.frequency) / OctaveScale;
  case 1:
    return s.bandwidth / BandwidthScale;
  default:
    return s.gain / GainScale;
  }
}

// The inverse of scaledOf, but kept within the limits, so reading the value back can give less or
// more than Q. Callers that need the true step read it back with scaledOf.
void setScaled(ChainSection& s, int k, double q, const FitPoints& points) {
  switch (k) {
  case 0:
    s.frequency =
        std::clamp(std::exp2(q * OctaveScale), points.lowestFrequency, points.highestFrequency);
    break;
  case 1:
    s.bandwidth = std::clamp(q * BandwidthScale, LowestBandwidth, HighestBandwidth);
    break;
  default:
    s.gain = std::clamp(q * GainScale, -LargestGain, LargestGain);
  }
}

// Solves the small dense system A x = b (A symmetric positive definite,
// N × N row by row) in place; false when it is not.
bool solveDense(std::vector<double>& a, std::vector<double>& b, int n) {
  // Cholesky factorisation: A becomes L · Lᵀ, with L written over the lower triangle. Only that
  // triangle is read. A and B are both overwritten, so a caller who may have to try again passes
  // copies.
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) {
      double sum = a[static_cast<std::size_t>(i * n + j)];
      for (int k = 0; k < j; ++k)
        sum -= a[static_cast<std::size_t>(i * n + k)] * a[static_cast<std::size_t>(j * n + k)];
      if (i == j) {
        // Written as a negation so that NaN fails here too, along with zero and negative pivots.
        if (!(sum > 0.0))
          return false;
        a[static_cast<std::size_t>(i * n + i)] = std::sqrt(sum);
      } else {
        a[static_cast<std::size_t>(i * n + j)] = sum / a[static_cast<std::size_t>(j * n + j)];
      }
    }
  }
  // Forward substitution solves L y = b, leaving y in b.
  for (int i = 0; i < n; ++i) {
    double sum = b[static_cast<std::size_t>(i)];
    for (int k = 0; k < i; ++k)
      sum -= a[static_cast<std::size_t>(i * n + k)] * b[static_cast<std::size_t>(k)];
    b[static_cast<std::size_t>(i)] = sum / a[static_cast<std::size_t>(i * n + i)];
  }
  // Back substitution solves Lᵀ x = y. The transpose is read from the lower triangle by swapping
  // the indices, and b ends up as x.
  for (int i = n - 1; i >= 0; --i) {
    double sum = b[static_cast<std::size_t>(i)];
    for (int k = i + 1; k < n; ++k)
      sum -= a[static_cast<std::size_t>(k * n + i)] * b[static_cast<std::size_t>(k)];
    b[static_cast<std::size_t>(i)] = sum / a[static_cast<std::size_t>(i * n + i)];
  }
  return true;
}

} // namespace

// Spaces the points evenly in log frequency, with Low and High both included: 100 to 1600 Hz at 3
// per octave is 4 octaves, so 13 points. There are at least two, which keeps the division by count
// - 1 valid. Phi is sin²(πf/rate), the only form in which the frequency enters addSectionResponse.
FitPoints fitPoints(double low, double high, int perOctave, double rate) {
  FitPoints points;
  points.rate = rate;
  const int count = std::max(2, static_cast<int>(std::ceil(std::log2(high / low) * perOctave)) + 1);
  for (int i = 0; i < count; ++i) {
    const double f = low * std::pow(high / low, static_cast<double>(i) / (count - 1));
    const double s = std::sin(std::numbers::pi * f / rate);
    points.frequencies.push_back(f);
    points.phi.push_back(s * s);
  }
  return points;
}

// Adds the section's response in dB to Sum, which has to hold one value for each point. Since dB
// add up, a chain's response comes from calling this for each section on the same zeroed array.
void addSectionResponse(const ChainSection& section, const FitPoints& points, double* sum) {
  const CoefSet c = makeCoefs(section.type, {section.frequency, section.bandwidth, section.gain},
                              static_cast<float>(points.rate));
  // magnitudeResponse, its sines found once for all points.
  const double sumB = c.b0 + c.b1 + c.b2;
  // The leading 1 is the normalised a0. The squared magnitude of numerator and denominator are
  // each a quadratic in phi: at phi 0 the numerator is (b0 + b1 + b2)², at phi 1, half the sample
  // rate, it is (b0 - b1 + b2)². As they are already squares, the logarithm is taken times 10, not
  // 20.
  const double sumA = 1.0 + c.a1 + c.a2;
  const double nb = 4.0 * (c.b0 * c.b1 + 4.0 * c.b0 * c.b2 + c.b1 * c.b2);
  const double na = 4.0 * (c.a1 + 4.0 * c.a2 + c.a1 * c.a2);
  for (std::size_t p = 0; p < points.phi.size(); ++p) {
    const double phi = points.phi[p];
    const double n = sumB * sumB - nb * phi + 16.0 * c.b0 * c.b2 * phi * phi;
    const double d = sumA * sumA - na * phi + 16.0 * c.a2 * phi * phi;
    // A zero of the response reads as deep, not as a hole of no depth.
    sum[p] += 10.0 * (std::log10(std::max(n, 1e-30)) - std::log10(std::max(d, 1e-30)));
  }
}

// Source and weights need one value for each point, and the weights must not sum to 0, because
// weightedMean divides by that sum.
ChainFit::ChainFit(const FitPoints& points, std::vector<double> sourceDb,
                   std::vector<double> weights)
    : m_points(points), m_source(std::move(sourceDb)), m_weights(std::move(weights)) {
  for (double w : m_weights)
    m_weightSum += w;
}

double ChainFit::weightedMean(const std::vector<double>& values) const {
  double sum = 0.0;
  for (std::size_t p = 0; p < values.size(); ++p)
    sum += m_weights[p] * values[p];
  return sum / m_weightSum;
}

// What the chain still lacks at each point, in dB: target minus source minus response, less its
// weighted mean. An overall level difference therefore costs nothing in error or fit; level gives
// that offset separately.
std::vector<double> ChainFit::residual(const std::vector<ChainSection>& sections,
                                       const double* target) const {
  const std::size_t n = m_points.frequencies.size();
  std::vector<double> response(n, 0.0);
  for (const ChainSection& s : sections)
    addSectionResponse(s, m_points, response.data());
  std::vector<double> r(n);
  for (std::size_t p = 0; p < n; ++p)
    r[p] = target[p] - m_source[p] - response[p];
  const double mean = weightedMean(r);
  for (double& v : r)
    v -= mean;
  return r;
}

// The sum is not divided by the weights, so doubling all weights doubles the error and makes the
// gain hold in cost count half as much beside it.
double ChainFit::error(const std::vector<ChainSection>& sections, const double* target) const {
  const std::vector<double> r = residual(sections, target);
  double sum = 0.0;
  for (std::size_t p = 0; p < r.size(); ++p)
    sum += m_weights[p] * r[p] * r[p];
  return sum;
}

// What fit lowers, apart from its holds. A gain of 3 is 2 scaled units and adds 0.3 · 4 = 1.2. The
// hold terms in fit's normal equations have to match this formula, or its steps would aim at
// another minimum.
double ChainFit::cost(const std::vector<ChainSection>& sections, const double* target) const {
  double held = 0.0;
  for (const ChainSection& s : sections)
    if (hasGain(s.type))
      held += GainHold * (s.gain / GainScale) * (s.gain / GainScale);
  return error(sections, target) + held;
}

// The mean offset that residual takes away, but under the caller's own weights, which need not be
// those of the fit. They must not sum to 0.
double ChainFit::level(const std::vector<ChainSection>& sections, const double* target,
                       const std::vector<double>& weights) const {
  const std::size_t n = m_points.frequencies.size();
  std::vector<double> response(n, 0.0);
  for (const ChainSection& s : sections)
    addSectionResponse(s, m_points, response.data());
  double sum = 0.0, weightSum = 0.0;
  for (std::size_t p = 0; p < n; ++p) {
    sum += weights[p] * (target[p] - m_source[p] - response[p]);
    weightSum += weights[p];
  }
  return sum / weightSum;
}

// A damped least-squares fit (Levenberg-Marquardt) that changes Sections in place. Sections before
// FirstFree stay as they are but still count in the response. Each hold's chain needs a section at
// every free index, as parameters are compared by index. The return value is the bare error,
// without gain hold or holds, so callers that compare chains call cost afterwards.
double ChainFit::fit(std::vector<ChainSection>& sections, const double* target,
                     const std::vector<ChainHold>& holds, int iterations, int firstFree) const {
  const std::size_t points = m_points.frequencies.size();
  // Which parameter of which section each unknown is.
  std::vector<std::pair<int, int>> unknowns;
  for (int i = firstFree; i < static_cast<int>(sections.size()); ++i)
    for (int k = 0; k < parameterCount(sections[static_cast<std::size_t>(i)]); ++k)
      unknowns.push_back({i, k});
  const int n = static_cast<int>(unknowns.size());
  const auto holdCost = [&](const std::vector<ChainSection>& s) {
    double sum = 0.0;
    for (const ChainHold& hold : holds)
      for (const auto& [i, k] : unknowns) {
        const double d = scaledOf(s[static_cast<std::size_t>(i)], k) -
                         scaledOf((*hold.toward)[static_cast<std::size_t>(i)], k);
        sum += hold.weight * d * d;
      }
    return sum;
  };
  const auto total = [&](const std::vector<ChainSection>& s) {
    return cost(s, target) + holdCost(s);
  };
  double current = total(sections);
  double damping = 1e-2;
  std::vector<double> base(points), moved(points), jacobian(static_cast<std::size_t>(n) * points);
  // With nothing free, such as an empty chain, the loop is skipped and the error of the chain as
  // given is returned.
  for (int iteration = 0; iteration < iterations && n > 0; ++iteration) {
    const std::vector<double> r = residual(sections, target);
    for (int u = 0; u < n; ++u) {
      const auto [i, k] = unknowns[static_cast<std::size_t>(u)];
      // Only this section is evaluated anew: the dB of the others are the same before and after
      // the step and would cancel.
      ChainSection s = sections[static_cast<std::size_t>(i)];
      std::fill(base.begin(), base.end(), 0.0);
      addSectionResponse(s, m_points, base.data());
      const double q = scaledOf(s, k);
      setScaled(s, k, q + Step, m_points);
      // The step as it came out after the limits, which may be shorter than Step.
      double step = scaledOf(s, k) - q;
      if (std::abs(step) < Step / 4) { // at the upper limit: look the other way
        setScaled(s, k, q - Step, m_points);
        // The step is now negative, and dividing by it still gives the derivative the right sign.
        // Should the parameter be unable to move either way, the step is 0 and so is the
        // derivative.
        step = scaledOf(s, k) - q;
      }
      std::fill(moved.begin(), moved.end(), 0.0);
      addSectionResponse(s, m_points, moved.data());
      for (std::size_t p = 0; p < points; ++p)
        moved[p] = std::abs(step) > 0.0 ? (moved[p] - base[p]) / step : 0.0;
      // The residual has its mean removed, so its derivative must have it removed as well.
      const double mean = weightedMean(moved);
      // The residual falls by what the response rises.
      for (std::size_t p = 0; p < points; ++p)
        jacobian[static_cast<std::size_t>(u) * points + p] = -(moved[p] - mean);
    }
    // The normal equations: JᵀWJ on the left and -JᵀWr on the right, so the solution is the step
    // to add to the scaled parameters.
    std::vector<double> normal(static_cast<std::size_t>(n * n), 0.0),
        gradient(static_cast<std::size_t>(n), 0.0);
    for (int a = 0; a < n; ++a) {
      const double* ja = jacobian.data() + static_cast<std::size_t>(a) * points;
      for (int b = 0; b <= a; ++b) {
        const double* jb = jacobian.data() + static_cast<std::size_t>(b) * points;
        double sum = 0.0;
        for (std::size_t p = 0; p < points; ++p)
          sum += m_weights[p] * ja[p] * jb[p];
        normal[static_cast<std::size_t>(a * n + b)] = sum;
        normal[static_cast<std::size_t>(b * n + a)] = sum;
      }
      double g = 0.0;
      for (std::size_t p = 0; p < points; ++p)
        g -= m_weights[p] * ja[p] * r[p];
      const auto [i, k] = unknowns[static_cast<std::size_t>(a)];
      // The gain hold as cost counts it: its weight goes on the diagonal, and the right side pulls
      // the gain toward 0.
      if (k == 2) {
        normal[static_cast<std::size_t>(a * n + a)] += GainHold;
        g -= GainHold * scaledOf(sections[static_cast<std::size_t>(i)], k);
      }
      // The same for each hold, pulling toward the parameter in its own chain instead of 0.
      for (const ChainHold& hold : holds) {
        normal[static_cast<std::size_t>(a * n + a)] += hold.weight;
        g -= hold.weight * (scaledOf(sections[static_cast<std::size_t>(i)], k) -
                            scaledOf((*hold.toward)[static_cast<std::size_t>(i)], k));
      }
      gradient[static_cast<std::size_t>(a)] = g;
    }
    bool improved = false;
    for (int attempt = 0; attempt < 6; ++attempt) {
      // Copies, since solveDense overwrites both and a further attempt needs the originals.
      std::vector<double> a = normal, delta = gradient;
      // The damping grows with each diagonal entry, so it suits parameters of unlike strength. The
      // 1e-3 keeps the diagonal above 0 for a parameter that has no effect at the moment.
      for (int d = 0; d < n; ++d)
        a[static_cast<std::size_t>(d * n + d)] +=
            damping * (normal[static_cast<std::size_t>(d * n + d)] + 1e-3);
      if (!solveDense(a, delta, n)) {
        // More damping makes the matrix more clearly positive definite and the step shorter.
        damping *= 4.0;
        continue;
      }
      std::vector<ChainSection> trial = sections;
      for (int u = 0; u < n; ++u) {
        const auto [i, k] = unknowns[static_cast<std::size_t>(u)];
        ChainSection& s = trial[static_cast<std::size_t>(i)];
        // No step of more than two scaled units: the response is far from
        // linear beyond.
        setScaled(s, k, scaledOf(s, k) + std::clamp(delta[static_cast<std::size_t>(u)], -2.0, 2.0),
                  m_points);
      }
      // Judged by the true cost after all limits, not by the linear forecast, so an accepted step
      // can only lower the cost.
      const double tried = total(trial);
      if (tried < current) {
        // A smaller gain is still kept, but ends the fit: at a cost of 200, a step has to save
        // more than 0.002 for another iteration to follow.
        improved = current - tried > 1e-5 * current;
        sections = std::move(trial);
        current = tried;
        damping = std::max(damping / 3.0, 1e-7);
        break;
      }
      // From 0.01, a refused step gives 0.04, then 0.16. When all six attempts are refused, the
      // fit ends with the sections unchanged by this iteration.
      damping *= 4.0;
    }
    if (!improved)
      break;
  }
  return error(sections, target);
}

// For each section, how strongly the response changes with each parameter: the root mean square
// over the points, in dB per octave, per unit of bandwidth and per unit of gain. The mean change
// is removed first, as a mere level shift does not count. Unlike in fit, the points weigh alike.
// The third entry stays 0 for a type without gain.
std::vector<std::array<double, 3>>
ChainFit::sensitivities(const std::vector<ChainSection>& sections) const {
  const std::size_t points = m_points.frequencies.size();
  std::vector<std::array<double, 3>> result;
  std::vector<double> base(points), moved(points);
  for (const ChainSection& section : sections) {
    std::array<double, 3> change{};
    std::fill(base.begin(), base.end(), 0.0);
    addSectionResponse(section, m_points, base.data());
    for (int k = 0; k < parameterCount(section); ++k) {
      ChainSection s = section;
      const double q = scaledOf(s, k);
      setScaled(s, k, q + Step, m_points);
      // At the upper limit the step is taken downward, as in fit; only its size matters here.
      if (std::abs(scaledOf(s, k) - q) < Step / 4)
        setScaled(s, k, q - Step, m_points);
      const double step = scaledOf(s, k) - q;
      std::fill(moved.begin(), moved.end(), 0.0);
      addSectionResponse(s, m_points, moved.data());
      double mean = 0.0;
      for (std::size_t p = 0; p < points; ++p) {
        moved[p] -= base[p];
        mean += moved[p] / static_cast<double>(points);
      }
      double squares = 0.0;
      for (std::size_t p = 0; p < points; ++p)
        squares += (moved[p] - mean) * (moved[p] - mean);
      const double perScaled =
          std::abs(step) > 0.0 ? std::sqrt(squares / static_cast<double>(points)) / std::abs(step)
                               : 0.0;
      const double scale = k == 0 ? OctaveScale : k == 1 ? BandwidthScale : GainScale;
      // From scaled units back to real ones: a change of 0.04 dB over a step of 0.02 is 2 per
      // scaled unit, and for the frequency 2 / 0.5 = 4 dB per octave.
      change[static_cast<std::size_t>(k)] = perScaled / scale;
    }
    result.push_back(change);
  }
  return result;
}

// Builds the chain greedily: each round adds the one section that lowers the judged cost most
// among the candidates tried, until Count is reached or a further section does not pay. It can
// thus return fewer than Count, even none. Score may be null.
std::vector<ChainSection> ChainFit::chooseSections(const double* target,
                                                   const std::vector<const double*>& examples,
                                                   int count, double* score) const {
  constexpr std::array Types{FilterType::Peak,    FilterType::LowShelf, FilterType::HighShelf,
                             FilterType::LowPass, FilterType::HighPass, FilterType::BandPass};
  const std::size_t points = m_points.frequencies.size();
  // A chain is judged by its fit of the whole and of each example, each
  // example's fit starting from and held toward the whole's: sections that
  // follow how the spectrum changes count, not only its average.
  const auto judged = [&](std::vector<ChainSection>& trial) {
    // Trial is refined in place, so after the call the caller holds the fitted chain to which the
    // returned cost belongs.
    fit(trial, target, {}, 30);
    double total = cost(trial, target);
    for (const double* example : examples) {
      std::vector<ChainSection> own = trial;
      // Works on a copy, so that Trial stays the fixed point each example is held toward and no
      // example influences the next.
      fit(own, example, {{&trial, 1.0}}, 10);
      total += cost(own, example);
    }
    return total;
  };
  std::vector<ChainSection> sections;
  // The cost with no section at all, which the first one has to beat.
  double current = judged(sections);
  for (int added = 0; added < count; ++added) {
    std::vector<double> r = residual(sections, target);
    std::vector<double> smooth(points);
    // A mean over up to five points, so that a single jagged point does not decide where a section
    // starts. At the ends fewer are there: the first point averages three.
    for (std::size_t p = 0; p < points; ++p) {
      double sum = 0.0;
      int n = 0;
      for (std::size_t q = p > 2 ? p - 2 : 0; q < std::min(points, p + 3); ++q, ++n)
        sum += r[q];
      smooth[p] = sum / n;
    }
    const auto highest =
        static_cast<std::size_t>(std::max_element(smooth.begin(), smooth.end()) - smooth.begin());
    const auto lowest =
        static_cast<std::size_t>(std::min_element(smooth.begin(), smooth.end()) - smooth.begin());
    // The two places where the chain misses most: where the target lies highest above it and where
    // it lies lowest below. The fixed starts that follow cover the rest of the range.
    std::vector<double> starts{m_points.frequencies[highest], m_points.frequencies[lowest]};
    for (double f : {100.0, 400.0, 1600.0, 6400.0})
      if (f > m_points.frequencies.front() && f < m_points.frequencies.back())
        starts.push_back(f);
    // Each type from each start with the earlier sections held, then the
    // best few with every section free.
    std::vector<std::pair<double, std::vector<ChainSection>>> candidates;
    for (FilterType type : Types)
      for (double f : starts) {
        std::vector<ChainSection> trial = sections;
        ChainSection s;
        s.type = type;
        s.frequency = std::clamp(f, m_points.lowestFrequency, m_points.highestFrequency);
        s.bandwidth = type == FilterType::LowPass || type == FilterType::HighPass ? 20.0 : 50.0;
        // The first point at or above the start frequency; the minimum below guards the index
        // should there be none.
        const std::size_t at = static_cast<std::size_t>(
            std::lower_bound(m_points.frequencies.begin(), m_points.frequencies.end(), f) -
            m_points.frequencies.begin());
        const double there = smooth[std::min(at, points - 1)];
        // A gain unit is 4 dB at the peak (12 is 48 dB), so 8 dB missing start the section at a
        // gain of 2.
        s.gain = hasGain(type) ? std::clamp(there / 4.0, -LargestGain, LargestGain) : 0.0;
        // A shelf acts up to one end of the spectrum, so its first gain comes from the residual at
        // that end, not at its corner.
        if (type == FilterType::LowShelf || type == FilterType::HighShelf)
          s.gain = std::clamp((type == FilterType::LowShelf ? smooth.front() : smooth.back()) / 4.0,
                              -LargestGain, LargestGain);
        trial.push_back(s);
        // FirstFree is the index of the new section, so only that one moves. This keeps the many
        // trials cheap, up to 36 in a round.
        fit(trial, target, {}, 12, static_cast<int>(sections.size()));
        const double e = cost(trial, target);
        candidates.push_back({e, std::move(trial)});
      }
    std::sort(candidates.begin(), candidates.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // Starts at the present cost, so best stays empty unless a candidate improves on it.
    double bestError = current;
    std::vector<ChainSection> best;
    // The ranking saw only the whole's target; here the examples count too, so the second or third
    // may win.
    for (std::size_t c = 0; c < std::min<std::size_t>(3, candidates.size()); ++c) {
      std::vector<ChainSection> trial = candidates[c].second;
      const double e = judged(trial);
      if (e < bestError) {
        bestError = e;
        best = std::move(trial);
      }
    }
    // A section that hardly helps is left out: it would only clutter the
    // design. In each example it finds about as much in noise as it has
    // parameters.
    const double noise = 2.0 * static_cast<double>(examples.size()) *
                         (best.empty() ? 0 : parameterCount(best.back()));
    // With 4 examples, a section of 3 parameters and a cost of 500, the saving has to reach 5 + 24
    // = 29. Otherwise the chain of the previous round stands, and no further round is tried.
    if (best.empty() || current - bestError < 0.01 * current + noise)
      break;
    sections = std::move(best);
    current = bestError;
  }
  // The score adds the same charge for every parameter, so that chains of different lengths can be
  // compared: two sections of 3 parameters with 4 examples add 48 to the cost.
  if (score) {
    int parameters = 0;
    for (const ChainSection& s : sections)
      parameters += parameterCount(s);
    *score = current + 2.0 * static_cast<double>(examples.size()) * parameters;
  }
  return sections;
}

} // namespace quellora
