// SPDX-License-Identifier: MIT
#pragma once
// The source the filter chains start from: the generator's white noise as it
// is, or coloured by a fixed filter (pink, -3 dB per octave; brown, -6 dB
// per octave), with a stereo width that mixes a second generator into the
// right channel.
//
// Both colours are scaled to the power of white noise. Pink is Paul Kellet's
// economy filter (three one-pole sections in parallel plus a direct part),
// whose shape is fixed in relation to the sample rate, so that its level per
// hertz is the same at every rate. Brown is a leaky integrator followed by a
// DC blocker, their corners (5 Hz and 10 Hz) fixed in hertz.
//
// Width w gives the right channel R = (1 - w) * A + sqrt(w * (2 - w)) * B,
// A the left channel's noise and B that of the second generator, each
// coloured alike: the power stays that of one channel and the correlation of
// the two channels is 1 - w (1 at width 0, identical channels; 0 at width 1,
// independent ones).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quellora {

enum class SourceColor : std::uint8_t { White = 0, Pink = 1, Brown = 2 };

// What a document chooses; the default is white noise in both channels alike.
struct NoiseSource {
  SourceColor color = SourceColor::White;
  double width = 0.0; // 0..1

  bool isDefault() const { return color == SourceColor::White && width == 0.0; }
  friend bool operator==(const NoiseSource&, const NoiseSource&) = default;
};

// "white", "pink", "brown".
const char* sourceColorName(SourceColor color);
// The colour a name gives, in any letter case; none for another text.
std::optional<SourceColor> sourceColorOf(std::string_view name);
// Whether Width is a width a source can have: a number from 0 to 1.
bool validSourceWidth(double width);

// One colour filter: the state it carries from sample to sample and its
// coefficients at one rate.
class ColorFilter {
public:
  // White passes unchanged.
  void configure(SourceColor color, float sampleRate);
  void clearState();
  SourceColor color() const { return m_color; }
  double process(double x) {
    switch (m_color) {
    case SourceColor::Pink:
      return processPink(x);
    case SourceColor::Brown:
      return processBrown(x);
    default:
      return x;
    }
  }
  // Count samples of X in place.
  void processRun(double* x, int count);
  // |H|² of the filter at Frequency, for the rate it is configured for: 1
  // for white; its average over the band from 0 to half the rate is 1.
  double powerAt(double frequency, double sampleRate) const;

private:
  double processPink(double x) {
    m_s[0] = m_pole[0] * m_s[0] + m_gain[0] * x;
    m_s[1] = m_pole[1] * m_s[1] + m_gain[1] * x;
    m_s[2] = m_pole[2] * m_s[2] + m_gain[2] * x;
    return m_s[0] + m_s[1] + m_s[2] + m_direct * x;
  }
  // m_s[0]: the integrator, m_s[1]: the blocker's last output.
  double processBrown(double x) {
    const double before = m_s[0];
    m_s[0] = m_pole[0] * m_s[0] + m_direct * x;
    m_s[1] = m_s[0] - before + m_pole[1] * m_s[1];
    return m_s[1];
  }

  SourceColor m_color = SourceColor::White;
  double m_pole[3] = {};
  double m_gain[3] = {};
  double m_direct = 1.0;
  double m_s[3] = {};
};

// A render's source: the settings, the second generator and the colour
// filters of both generators. Owned by RenderChains.
class SourceState {
public:
  // Settings Source, the second generator seeded from the first's state
  // Noise, the colour filters cleared.
  void start(const NoiseSource& source, std::uint32_t noise);
  // New settings while a render goes on: the generators and the filters'
  // state carry on. Throws std::invalid_argument for a width outside 0..1.
  void change(const NoiseSource& source);
  const NoiseSource& settings() const { return m_settings; }
  // White and identical channels: the renderer takes the generator's
  // values directly.
  bool plain() const { return m_settings.isDefault(); }
  // Whether the two channels get the same input.
  bool mono() const { return m_settings.width == 0.0; }
  std::uint32_t secondNoise() const { return m_secondNoise; }
  // For a renderer that draws white noise itself: the second generator's
  // state to carry on from, and the right channel's share of the left
  // channel's noise (direct) and of the second generator's (cross).
  void setSecondNoise(std::uint32_t state) { m_secondNoise = state; }
  double directShare() const { return m_direct; }
  double crossShare() const { return m_cross; }

  // The colour filters' coefficients for sampleRate (recomputed only when
  // it changed).
  void prepare(float sampleRate);
  // The next Count input samples of the left channel into L and, unless R
  // is null (a mono source), of the right one into R; Noise is the first
  // generator's state.
  void fillRun(std::uint32_t& noise, double* l, double* r, int count);
  // One frame of the same.
  void nextFrame(std::uint32_t& noise, double& l, double& r);

private:
  void configure();

  NoiseSource m_settings;
  std::uint32_t m_secondNoise = 1;
  float m_sampleRate = 0.0f;
  ColorFilter m_first;
  ColorFilter m_second;
  // R = m_direct * A + m_cross * B.
  double m_direct = 1.0;
  double m_cross = 0.0;
};

// The source's level in dB at Frequency relative to white noise of the same
// power (0 for white), as the renderer colours it at sampleRate; predictions
// of a render's spectrum add it to the chain's gain.
double sourceLevelDb(SourceColor color, double frequency, float sampleRate);

// The second generator's starting state for a render whose first generator
// starts at Noise: well mixed, and never one of the states that repeat
// themselves at once.
std::uint32_t secondNoiseState(std::uint32_t noise);

} // namespace quellora
