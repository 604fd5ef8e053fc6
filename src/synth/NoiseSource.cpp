// SPDX-License-Identifier: MIT
#include "synth/NoiseSource.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

#include "synth/Noise.h"
#include "synth/Variations.h"

namespace quellora {

namespace {

// Paul Kellet's economy pink filter: pole and input gain of each parallel
// section, and the direct part, as designed for 44100 Hz.
constexpr double PinkPoles[3] = {0.99765, 0.96300, 0.57000};
constexpr double PinkGains[3] = {0.0990460, 0.2965164, 1.0526913};
constexpr double PinkDirect = 0.1848;

// The brown filter's corners: below the first the integrator levels off,
// below the second the blocker takes the slow drift away.
constexpr double BrownLeakHz = 5.0;
constexpr double BrownBlockHz = 10.0;

// The power gain (the sum of the squared impulse response) of
// Direct + sum of Gains[i] / (1 - Poles[i] z^-1): the response starts at
// Direct + sum Gains[i] and goes on as sum Gains[i] Poles[i]^n.
template <int N>
double parallelPowerGain(const double (&poles)[N], const double (&gains)[N], double direct) {
  double first = direct;
  for (double g : gains)
    first += g;
  double power = first * first;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      const double pp = poles[i] * poles[j];
      power += gains[i] * gains[j] * pp / (1.0 - pp);
    }
  return power;
}

double onePolePole(double cornerHz, float sampleRate) {
  return std::exp(-2.0 * std::numbers::pi * cornerHz / sampleRate);
}

// The values 0 and the multiples of 19584 * 65536 - 1 are states the
// generator keeps for ever.
constexpr std::uint32_t NoiseModulus = 19584u * 65536u - 1u;

} // namespace

const char* sourceColorName(SourceColor color) {
  switch (color) {
  case SourceColor::Pink:
    return "pink";
  case SourceColor::Brown:
    return "brown";
  default:
    return "white";
  }
}

std::optional<SourceColor> sourceColorOf(std::string_view name) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (SourceColor color : {SourceColor::White, SourceColor::Pink, SourceColor::Brown}) {
    const std::string_view known = sourceColorName(color);
    if (known.size() != name.size())
      continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i)
      same = lower(name[i]) == known[i];
    if (same)
      return color;
  }
  return std::nullopt;
}

bool validSourceWidth(double width) {
  return width >= 0.0 && width <= 1.0;
}

std::uint32_t secondNoiseState(std::uint32_t noise) {
  const std::uint32_t state = mix32(noise ^ 0x5BD1E995u);
  return state % NoiseModulus == 0 ? 1u : state;
}

// ------------------------------------------------------------ ColorFilter

void ColorFilter::configure(SourceColor color, float sampleRate) {
  m_color = color;
  for (int i = 0; i < 3; ++i)
    m_pole[i] = m_gain[i] = 0.0;
  m_direct = 1.0;
  if (color == SourceColor::Pink) {
    const double scale = 1.0 / std::sqrt(parallelPowerGain(PinkPoles, PinkGains, PinkDirect));
    for (int i = 0; i < 3; ++i) {
      m_pole[i] = PinkPoles[i];
      m_gain[i] = PinkGains[i] * scale;
    }
    m_direct = PinkDirect * scale;
  } else if (color == SourceColor::Brown) {
    // (1 / (1 - a z^-1)) (1 - z^-1) / (1 - r z^-1) in parallel form:
    // (a - 1) / (a - r) / (1 - a z^-1) + (1 - r) / (a - r) / (1 - r z^-1).
    const double a = onePolePole(BrownLeakHz, sampleRate);
    const double r = onePolePole(BrownBlockHz, sampleRate);
    const double poles[2] = {a, r};
    const double gains[2] = {(a - 1.0) / (a - r), (1.0 - r) / (a - r)};
    m_pole[0] = a;
    m_pole[1] = r;
    m_direct = 1.0 / std::sqrt(parallelPowerGain(poles, gains, 0.0));
  }
}

double ColorFilter::powerAt(double frequency, double sampleRate) const {
  const std::complex<double> delay =
      std::polar(1.0, -2.0 * std::numbers::pi * frequency / sampleRate);
  std::complex<double> h;
  switch (m_color) {
  case SourceColor::Pink:
    h = m_direct;
    for (int i = 0; i < 3; ++i)
      h += m_gain[i] / (1.0 - m_pole[i] * delay);
    break;
  case SourceColor::Brown:
    h = m_direct * (1.0 - delay) / ((1.0 - m_pole[0] * delay) * (1.0 - m_pole[1] * delay));
    break;
  default:
    return 1.0;
  }
  return std::norm(h);
}

double sourceLevelDb(SourceColor color, double frequency, float sampleRate) {
  ColorFilter filter;
  filter.configure(color, sampleRate);
  return 10.0 * std::log10(filter.powerAt(frequency, sampleRate));
}

void ColorFilter::clearState() {
  for (double& s : m_s)
    s = 0.0;
}

void ColorFilter::processRun(double* x, int count) {
  switch (m_color) {
  case SourceColor::Pink:
    for (int k = 0; k < count; ++k)
      x[k] = processPink(x[k]);
    break;
  case SourceColor::Brown:
    for (int k = 0; k < count; ++k)
      x[k] = processBrown(x[k]);
    break;
  default:
    break;
  }
}

// ------------------------------------------------------------ SourceState

void SourceState::start(const NoiseSource& source, std::uint32_t noise) {
  change(source);
  m_secondNoise = secondNoiseState(noise);
  m_first.clearState();
  m_second.clearState();
}

void SourceState::change(const NoiseSource& source) {
  if (!validSourceWidth(source.width))
    throw std::invalid_argument("a stereo width lies from 0 to 1");
  m_settings = source;
  m_direct = 1.0 - source.width;
  m_cross = std::sqrt(source.width * (2.0 - source.width));
  configure();
}

void SourceState::prepare(float sampleRate) {
  if (sampleRate == m_sampleRate)
    return;
  m_sampleRate = sampleRate;
  configure();
}

void SourceState::configure() {
  // A filter of another colour starts from rest; one that keeps its colour
  // keeps its state.
  for (ColorFilter* filter : {&m_first, &m_second}) {
    if (filter->color() != m_settings.color)
      filter->clearState();
    filter->configure(m_settings.color, m_sampleRate > 0.0f ? m_sampleRate : 44100.0f);
  }
}

void SourceState::fillRun(std::uint32_t& noise, double* l, double* r, int count) {
  std::uint32_t first = noise;
  for (int k = 0; k < count; ++k)
    l[k] = nextNoise(first) - 32768;
  noise = first;
  m_first.processRun(l, count);
  if (r == nullptr)
    return;
  if (mono()) {
    for (int k = 0; k < count; ++k)
      r[k] = l[k];
    return;
  }
  std::uint32_t second = m_secondNoise;
  for (int k = 0; k < count; ++k)
    r[k] = nextNoise(second) - 32768;
  m_secondNoise = second;
  m_second.processRun(r, count);
  for (int k = 0; k < count; ++k)
    r[k] = m_direct * l[k] + m_cross * r[k];
}

void SourceState::nextFrame(std::uint32_t& noise, double& l, double& r) {
  l = m_first.process(nextNoise(noise) - 32768);
  if (mono()) {
    r = l;
    return;
  }
  r = m_direct * l + m_cross * m_second.process(nextNoise(m_secondNoise) - 32768);
}

} // namespace quellora
