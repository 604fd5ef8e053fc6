// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A chain of filter sections fitted to the shape of a spectrum: levels in
// dB at points spaced evenly in log-frequency, the chain's response plus
// the source's colour plus one overall level brought as close to them as
// the sections allow (least squares, Levenberg-Marquardt). A fit may be
// held toward earlier parameters, which keeps a chain fitted frame after
// frame continuous.

#include <vector>

#include "synth/CoefMakers.h"

namespace quellora {

// One section's parameters as the curves hold them.
struct ChainSection {
  FilterType type = FilterType::Peak;
  double frequency = 1000.0; // Hz
  double bandwidth = 50.0;   // percent
  double gain = 0.0;         // dB as the curve holds it (shelves and the peak)
};

// The frequencies a chain is fitted at and the rate its sections run at.
struct FitPoints {
  double rate = 44100.0;
  std::vector<double> frequencies;
  std::vector<double> phi; // sin²(π f / rate) of each
  double lowestFrequency = 20.0;
  double highestFrequency = 20000.0; // what a section's frequency may reach
};

// Points PerOctave to an octave from Low to High, for sections at Rate.
FitPoints fitPoints(double low, double high, int perOctave, double rate);

// The response of Section in dB at every point, added to Sum.
void addSectionResponse(const ChainSection& section, const FitPoints& points, double* sum);

struct ChainHold {
  const std::vector<ChainSection>* toward = nullptr; // the same sections' earlier values
  double weight = 0.0;                               // how strongly, per scaled unit squared
};

class ChainFit {
public:
  ChainFit(const FitPoints& points, std::vector<double> sourceDb);

  // Moves Sections from firstFree on to fit Target (dB at every point) with
  // the overall level free, held toward each of Holds; Iterations steps at
  // most. Returns the sum of squared errors over the points.
  double fit(std::vector<ChainSection>& sections, const double* target,
             const std::vector<ChainHold>& holds, int iterations, int firstFree = 0) const;
  // The sum of squared errors of Sections on Target, the level free.
  double error(const std::vector<ChainSection>& sections, const double* target) const;
  // Target less the source and the sections, its mean taken away.
  std::vector<double> residual(const std::vector<ChainSection>& sections,
                               const double* target) const;
  // The overall level in dB that best joins the response to Target.
  double level(const std::vector<ChainSection>& sections, const double* target) const;

  // The sections a spectrum's shape calls for, at most Count, chosen one
  // after another: each the type and start that lowers the error most.
  std::vector<ChainSection> chooseSections(const double* target, int count) const;

  const FitPoints& points() const { return m_points; }

private:
  const FitPoints& m_points;
  std::vector<double> m_source;
};

} // namespace quellora
