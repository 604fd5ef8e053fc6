// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The spectrum of what plays, for a display of its own: the power spectra of
// overlapping frames of the played 16-bit stereo frames (both channels
// averaged), smoothed over the last few hundred milliseconds and read at a
// set of display frequencies, next to the predicted spectrum of the same
// frames, smoothed alike. Both are in dB relative to the generator's white
// noise at the output (a chain of gain 0 dB reads 0 dB), so that the
// measured spectrum lies on the chain's gain in dB where the render is what
// the curves say.

#include <cstdint>
#include <functional>
#include <vector>

#include "synth/ChainResponse.h"
#include "synth/Spectrum.h"

namespace quellora {

class LiveSpectrum {
public:
  static constexpr int Channels = 2;
  static constexpr int DefaultSize = 4096;
  static constexpr double DefaultSmoothing = 0.25; // s, time constant

  // The gain in dB at each of Frequencies of the chain that rendered the
  // frame centred on frame Centre of the producer's count; false when it is
  // not known (the frame then leaves the prediction as it is).
  using Predictor = std::function<bool(std::uint64_t centre, const std::vector<double>& frequencies,
                                       std::vector<double>& gainDb)>;

  // Frequencies: the display's, rising, each above 0. Size: samples per
  // frame (see Spectrum); frames overlap by half.
  LiveSpectrum(double sampleRate, std::vector<double> frequencies, int size = DefaultSize,
               double smoothing = DefaultSmoothing);

  double sampleRate() const { return m_sampleRate; }
  const std::vector<double>& frequencies() const { return m_frequencies; }

  // Count frames (left sample first), the first of them frame First of the
  // producer's count. A frame that does not continue the last one (frames
  // were dropped, a new playback) starts the frames afresh.
  void addFrames(const std::int16_t* frames, std::uint32_t count, std::uint64_t first,
                 const Predictor& predict);
  // Forgets everything.
  void clear();

  // A frame has been analysed since the last Clear.
  bool hasSpectrum() const { return m_framesAnalysed > 0; }
  bool hasPrediction() const { return m_predictions > 0; }
  // At each display frequency, in dB; -inf where there is no power.
  std::vector<double> measuredDb() const;
  std::vector<double> predictedDb() const;

  // The variance of the generator's noise at the output at a gain of 0 dB,
  // full scale 1.
  static double noiseVariance();

private:
  // Where a display frequency reads the bins: the average of the bins from
  // First to Last, or (Last < First) between bin First - 1 and First, with
  // weight Weight on bin First.
  struct Reach {
    int first = 0;
    int last = 0;
    double weight = 0.0;
  };

  void mapFrequencies();
  // Analyses the frame held, centred on frame Centre.
  void analyse(std::uint64_t centre, const Predictor& predict);
  double smoothed(double old, double incoming, bool first) const;

  double m_sampleRate;
  std::vector<double> m_frequencies;
  std::vector<Reach> m_reach;
  Spectrum m_spectrum;
  int m_hop;
  double m_weight; // of a new frame in the smoothed spectra
  std::vector<float> m_left, m_right, m_powerLeft, m_powerRight;
  int m_fill = 0;
  std::uint64_t m_next = 0;        // the frame expected next
  std::vector<double> m_average;   // per bin, smoothed
  std::vector<double> m_predicted; // per display frequency, linear, smoothed
  std::vector<double> m_gainDb;
  long m_framesAnalysed = 0;
  long m_predictions = 0;
};

} // namespace quellora
