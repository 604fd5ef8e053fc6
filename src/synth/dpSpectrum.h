#pragma once
// Power spectra of short frames: a Hann window and a real FFT (FFTW, single
// precision). One TdSpectrum holds its plan and buffers, so that transforming
// a frame allocates nothing; each thread uses its own.

#include <vector>

namespace quellora {

class TdSpectrum {
public:
  // Size: samples per frame, a power of two from 16 to 65536.
  explicit TdSpectrum(int Size);
  ~TdSpectrum();
  TdSpectrum(const TdSpectrum&) = delete;
  TdSpectrum& operator=(const TdSpectrum&) = delete;

  int Size() const { return FSize; }
  // Bins of a spectrum: 0 (DC) to Size/2 (half the rate).
  int Bins() const { return FSize / 2 + 1; }
  // Frequency of bin Bin at Rate.
  double BinFrequency(int Bin, double Rate) const { return Bin * Rate / FSize; }

  // Windows Size samples of Frame and writes |X|² of each of the Bins() bins
  // to Power, unscaled.
  void Power(const float* Frame, float* Power);

  // The window's sum and sum of squares, to scale Power: a sine of amplitude
  // A at a bin's centre gives (A · WindowSum / 2)², and noise of variance σ²
  // gives σ² · WindowPowerSum per bin on average.
  double WindowSum() const { return FWindowSum; }
  double WindowPowerSum() const { return FWindowPowerSum; }

private:
  int FSize;
  std::vector<float> FWindow;
  float* FIn = nullptr;
  void* FOut = nullptr; // fftwf_complex[Bins()]
  void* FPlan = nullptr;
  double FWindowSum = 0.0;
  double FWindowPowerSum = 0.0;
};

} // namespace quellora
