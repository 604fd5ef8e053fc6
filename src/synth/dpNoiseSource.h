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

enum TdSourceColor : std::uint8_t { sc_White = 0, sc_Pink = 1, sc_Brown = 2 };

// What a document chooses; the default is white noise in both channels alike.
struct TdNoiseSource {
  TdSourceColor Color = sc_White;
  double Width = 0.0; // 0..1

  bool IsDefault() const { return Color == sc_White && Width == 0.0; }
  friend bool operator==(const TdNoiseSource&, const TdNoiseSource&) = default;
};

// "white", "pink", "brown".
const char* SourceColorName(TdSourceColor Color);
// The colour a name gives, in any letter case; none for another text.
std::optional<TdSourceColor> SourceColorOf(std::string_view Name);
// Whether Width is a width a source can have: a number from 0 to 1.
bool ValidSourceWidth(double Width);

// One colour filter: the state it carries from sample to sample and its
// coefficients at one rate.
class TdColorFilter {
public:
  // White passes unchanged.
  void Configure(TdSourceColor Color, float SampleRate);
  void ClearState();
  TdSourceColor Color() const { return FColor; }
  double Process(double X) {
    switch (FColor) {
    case sc_Pink:
      return ProcessPink(X);
    case sc_Brown:
      return ProcessBrown(X);
    default:
      return X;
    }
  }
  // Count samples of X in place.
  void ProcessRun(double* X, int Count);
  // |H|² of the filter at Frequency, for the rate it is configured for: 1
  // for white; its average over the band from 0 to half the rate is 1.
  double PowerAt(double Frequency, double SampleRate) const;

private:
  double ProcessPink(double X) {
    FS[0] = FPole[0] * FS[0] + FGain[0] * X;
    FS[1] = FPole[1] * FS[1] + FGain[1] * X;
    FS[2] = FPole[2] * FS[2] + FGain[2] * X;
    return FS[0] + FS[1] + FS[2] + FDirect * X;
  }
  // FS[0]: the integrator, FS[1]: the blocker's last output.
  double ProcessBrown(double X) {
    const double Before = FS[0];
    FS[0] = FPole[0] * FS[0] + FDirect * X;
    FS[1] = FS[0] - Before + FPole[1] * FS[1];
    return FS[1];
  }

  TdSourceColor FColor = sc_White;
  double FPole[3] = {};
  double FGain[3] = {};
  double FDirect = 1.0;
  double FS[3] = {};
};

// A render's source: the settings, the second generator and the colour
// filters of both generators. Owned by TdRenderChains.
class TdSourceState {
public:
  // Settings Source, the second generator seeded from the first's state
  // Noise, the colour filters cleared.
  void Start(const TdNoiseSource& Source, std::uint32_t Noise);
  // New settings while a render goes on: the generators and the filters'
  // state carry on. Throws std::invalid_argument for a width outside 0..1.
  void Change(const TdNoiseSource& Source);
  const TdNoiseSource& Settings() const { return FSettings; }
  // White and identical channels: the renderer takes the generator's
  // values directly.
  bool Plain() const { return FSettings.IsDefault(); }
  // Whether the two channels get the same input.
  bool Mono() const { return FSettings.Width == 0.0; }
  std::uint32_t SecondNoise() const { return FSecondNoise; }

  // The colour filters' coefficients for SampleRate (recomputed only when
  // it changed).
  void Prepare(float SampleRate);
  // The next Count input samples of the left channel into L and, unless R
  // is null (a mono source), of the right one into R; Noise is the first
  // generator's state.
  void FillRun(std::uint32_t& Noise, double* L, double* R, int Count);
  // One frame of the same.
  void NextFrame(std::uint32_t& Noise, double& L, double& R);

private:
  void Configure();

  TdNoiseSource FSettings;
  std::uint32_t FSecondNoise = 1;
  float FSampleRate = 0.0f;
  TdColorFilter FFirst;
  TdColorFilter FSecond;
  // R = FDirect * A + FCross * B.
  double FDirect = 1.0;
  double FCross = 0.0;
};

// The source's level in dB at Frequency relative to white noise of the same
// power (0 for white), as the renderer colours it at SampleRate; predictions
// of a render's spectrum add it to the chain's gain.
double SourceLevelDb(TdSourceColor Color, double Frequency, float SampleRate);

// The second generator's starting state for a render whose first generator
// starts at Noise: well mixed, and never one of the states that repeat
// themselves at once.
std::uint32_t SecondNoiseState(std::uint32_t Noise);

} // namespace quellora
