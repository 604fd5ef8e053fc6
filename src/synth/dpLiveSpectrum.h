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

#include "synth/dpChainResponse.h"
#include "synth/dpSpectrum.h"

namespace quellora {

class TdLiveSpectrum {
public:
  static constexpr int Channels = 2;
  static constexpr int DefaultSize = 4096;
  static constexpr double DefaultSmoothing = 0.25; // s, time constant

  // The gain in dB at each of Frequencies of the chain that rendered the
  // frame centred on frame Centre of the producer's count; false when it is
  // not known (the frame then leaves the prediction as it is).
  using TPredictor = std::function<bool(
      std::uint64_t Centre, const std::vector<double>& Frequencies, std::vector<double>& GainDb)>;

  // Frequencies: the display's, rising, each above 0. Size: samples per
  // frame (see TdSpectrum); frames overlap by half.
  TdLiveSpectrum(double SampleRate, std::vector<double> Frequencies, int Size = DefaultSize,
                 double Smoothing = DefaultSmoothing);

  double SampleRate() const { return FSampleRate; }
  const std::vector<double>& Frequencies() const { return FFrequencies; }

  // Count frames (left sample first), the first of them frame First of the
  // producer's count. A frame that does not continue the last one (frames
  // were dropped, a new playback) starts the frames afresh.
  void AddFrames(const std::int16_t* Frames, std::uint32_t Count, std::uint64_t First,
                 const TPredictor& Predict);
  // Forgets everything.
  void Clear();

  // A frame has been analysed since the last Clear.
  bool HasSpectrum() const { return FFramesAnalysed > 0; }
  bool HasPrediction() const { return FPredictions > 0; }
  // At each display frequency, in dB; -inf where there is no power.
  std::vector<double> MeasuredDb() const;
  std::vector<double> PredictedDb() const;

  // The variance of the generator's noise at the output at a gain of 0 dB,
  // full scale 1.
  static double NoiseVariance();

private:
  // Where a display frequency reads the bins: the average of the bins from
  // First to Last, or (Last < First) between bin First - 1 and First, with
  // weight Weight on bin First.
  struct TReach {
    int First = 0;
    int Last = 0;
    double Weight = 0.0;
  };

  void MapFrequencies();
  // Analyses the frame held, centred on frame Centre.
  void Analyse(std::uint64_t Centre, const TPredictor& Predict);
  double Smoothed(double Old, double New, bool First) const;

  double FSampleRate;
  std::vector<double> FFrequencies;
  std::vector<TReach> FReach;
  TdSpectrum FSpectrum;
  int FHop;
  double FWeight; // of a new frame in the smoothed spectra
  std::vector<float> FLeft, FRight, FPowerLeft, FPowerRight;
  int FFill = 0;
  std::uint64_t FNext = 0;        // the frame expected next
  std::vector<double> FAverage;   // per bin, smoothed
  std::vector<double> FPredicted; // per display frequency, linear, smoothed
  std::vector<double> FGainDb;
  long FFramesAnalysed = 0;
  long FPredictions = 0;
};

} // namespace quellora
