#pragma once
// Loudness of a render as a standard meter measures it (ITU-R BS.1770 /
// EBU R128, gated), through libebur128. Samples are the renderer's values
// v (16-bit scale), so full scale is 32768.

#include <cstddef>
#include <limits>
#include <memory>

namespace quellora {

struct TdLoudness {
  double Integrated = 0.0; // LUFS; -inf for silence
  double Range = 0.0;      // LU
  double SamplePeak = 0.0; // linear, 1.0 = full scale
  double TruePeak = 0.0;   // linear, 1.0 = full scale
  // The loudest momentary (400 ms) and short-term (3 s) windows, LUFS, in
  // steps of 100 ms, counted once the sound fills the window; -inf for a
  // sound shorter than the window or silent.
  double MaxMomentary = -std::numeric_limits<double>::infinity();
  double MaxShortTerm = -std::numeric_limits<double>::infinity();
};

// The meter's true peak exceeds the largest sample of any sequence by at
// most this factor (its interpolation's worst case, measured: 1.86 at
// 44100 and 48000 Hz, 2.30 at 96000 Hz, 1 at 192000 Hz): a change of no
// sample by more than E moves the true peak by at most E times this.
inline constexpr double TruePeakGainBound = 2.5;

// Decibels of a linear level (-inf for 0).
double LevelDecibels(double Linear);

class TdLoudnessMeter {
public:
  // What a meter measures; the true peak costs most by far. Result gives
  // 0 (the range 0, the loudness -inf) for what it leaves out.
  enum TdParts : unsigned {
    mp_Loudness = 1,
    mp_Range = 2,
    mp_SamplePeak = 4,
    mp_TruePeak = 8,
    mp_All = 15
  };

  // Channels 2 measures both channels, 1 the left one alone. Throws
  // std::runtime_error when the meter cannot be set up.
  explicit TdLoudnessMeter(double SampleRate, int Channels = 2, unsigned Parts = mp_All);
  ~TdLoudnessMeter();
  TdLoudnessMeter(const TdLoudnessMeter&) = delete;
  TdLoudnessMeter& operator=(const TdLoudnessMeter&) = delete;

  // Frames stereo frames of V (left first) times Gain, on the 16-bit scale.
  // Memory stays flat however long the measured sound.
  void AddFrames(const double* V, std::size_t Frames, double Gain = 1.0);
  TdLoudness Result() const;

private:
  struct TState;
  std::unique_ptr<TState> FState;
};

} // namespace quellora
