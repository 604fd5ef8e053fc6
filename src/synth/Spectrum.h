// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Power spectra of short frames: a Hann window and a real FFT (FFTW, single
// precision). One Spectrum holds its plan and buffers, so that transforming
// a frame allocates nothing; each thread uses its own.

#include <vector>

namespace quellora {

class Spectrum {
public:
  // Size: samples per frame, a power of two from 16 to 65536.
  explicit Spectrum(int size);
  ~Spectrum();
  Spectrum(const Spectrum&) = delete;
  Spectrum& operator=(const Spectrum&) = delete;

  int size() const { return m_size; }
  // Bins of a spectrum: 0 (DC) to Size/2 (half the rate).
  int bins() const { return m_size / 2 + 1; }
  // Frequency of bin Bin at Rate.
  double binFrequency(int bin, double rate) const { return bin * rate / m_size; }

  // Windows Size samples of Frame and writes |X|² of each of the Bins() bins
  // to Power, unscaled.
  void power(const float* frame, float* power);

  // The window's sum and sum of squares, to scale Power: a sine of amplitude
  // A at a bin's centre gives (A · windowSum / 2)², and noise of variance σ²
  // gives σ² · windowPowerSum per bin on average.
  double windowSum() const { return m_windowSum; }
  double windowPowerSum() const { return m_windowPowerSum; }

private:
  int m_size;
  std::vector<float> m_window;
  float* m_in = nullptr;
  void* m_out = nullptr; // fftwf_complex[Bins()]
  void* m_plan = nullptr;
  double m_windowSum = 0.0;
  double m_windowPowerSum = 0.0;
};

} // namespace quellora
