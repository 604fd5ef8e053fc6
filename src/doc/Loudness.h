// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Loudness of a render as a standard meter measures it (ITU-R BS.1770 /
// EBU R128, gated): libebur128's figures (1.2.6, histogram mode) to the
// last bit, measuring only the parts asked for. Samples are the renderer's
// values v (16-bit scale), so full scale is 32768.

#include <cstddef>
#include <limits>
#include <memory>

namespace quellora {

struct Loudness {
  double integrated = 0.0; // LUFS; -inf for silence
  double range = 0.0;      // LU
  double samplePeak = 0.0; // linear, 1.0 = full scale
  double truePeak = 0.0;   // linear, 1.0 = full scale
  // The loudest momentary (400 ms) and short-term (3 s) windows, LUFS, in
  // steps of 100 ms, counted once the sound fills the window; -inf for a
  // sound shorter than the window or silent.
  double maxMomentary = -std::numeric_limits<double>::infinity();
  double maxShortTerm = -std::numeric_limits<double>::infinity();
};

// The meter's true peak exceeds the largest sample of any sequence by at
// most this factor (its interpolation's worst case, measured: 1.86 at
// 44100 and 48000 Hz, 2.30 at 96000 Hz, 1 at 192000 Hz): a change of no
// sample by more than E moves the true peak by at most E times this.
inline constexpr double TruePeakGainBound = 2.5;

// Decibels of a linear level (-inf for 0).
double levelDecibels(double linear);

class LoudnessMeter {
public:
  // What a meter measures; Windows: the loudest momentary and short-term
  // windows. Result gives 0 (the range 0, the loudness and the windows
  // -inf) for what it leaves out.
  enum Parts : unsigned {
    Integrated = 1,
    Range = 2,
    SamplePeak = 4,
    TruePeak = 8,
    Windows = 16,
    All = 31
  };

  // Channels 2 measures both channels, 1 the left one alone. Throws
  // std::runtime_error when the meter cannot be set up.
  explicit LoudnessMeter(double sampleRate, int channels = 2, unsigned parts = Parts::All);
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;

  // Frames stereo frames of V (left first) times Gain, on the 16-bit scale.
  // Memory stays flat however long the measured sound.
  void addFrames(const double* v, std::size_t frames, double gain = 1.0);
  // What the frames so far measure (the sums that wait are done first).
  Loudness result();

private:
  struct State;
  std::unique_ptr<State> m_state;
};

} // namespace quellora
