// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A chain of filter sections fitted to the shape of a spectrum: levels in
// dB at points spaced evenly in log-frequency, the chain's response plus
// the source's colour plus one overall level brought as close to them as
// the sections allow (least squares, Levenberg-Marquardt). A fit may be
// held toward earlier parameters, which keeps a chain fitted frame after
// frame continuous.

#include <array>
#include <vector>

#include "synth/CoefMakers.h"

namespace quellora {

// One section's parameters as the curves hold them.
struct ChainSection {
  FilterType type = FilterType::Peak;
  double frequency = 1000.0; // Hz
  double bandwidth = 50.0;   // percent
  double gain = 0.0;         // dB as the curve holds it (shelves and the peak)

  bool operator==(const ChainSection&) const = default;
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
  // Each point's squared error counts times its weight (the inverse of its
  // level's variance, so that errors count in units of the noise).
  ChainFit(const FitPoints& points, std::vector<double> sourceDb, std::vector<double> weights);

  // Moves Sections from firstFree on to fit Target (dB at every point) with
  // the overall level free, held toward each of Holds; Iterations steps at
  // most. Returns the sum of squared errors over the points.
  double fit(std::vector<ChainSection>& sections, const double* target,
             const std::vector<ChainHold>& holds, int iterations, int firstFree = 0) const;
  // The weighted sum of squared errors of Sections on Target, the level
  // free.
  double error(const std::vector<ChainSection>& sections, const double* target) const;
  // Target less the source and the sections, its weighted mean taken away.
  std::vector<double> residual(const std::vector<ChainSection>& sections,
                               const double* target) const;
  // The error with the sections' gains held toward 0, as the fit weighs it.
  double cost(const std::vector<ChainSection>& sections, const double* target) const;
  // The overall level in dB that best joins the response to Target, each
  // point weighing as Weights says.
  double level(const std::vector<ChainSection>& sections, const double* target,
               const std::vector<double>& weights) const;

  // How much the shape of the response changes (RMS over the points in dB,
  // the level free) per octave of each section's frequency, per percent of
  // its bandwidth and per unit of its gain.
  std::vector<std::array<double, 3>> sensitivities(const std::vector<ChainSection>& sections) const;

  // The sections a spectrum's shape (Target) and its changes (the shapes
  // of Examples) call for, at most Count, chosen one after another: each
  // the type and start that lowers the error most.
  // Score: what the chain leaves of the whole and the examples, plus what
  // its parameters would find in noise alone (lower is better; chains of
  // different sources compare by it).
  std::vector<ChainSection> chooseSections(const double* target,
                                           const std::vector<const double*>& examples, int count,
                                           double* score = nullptr) const;

  const FitPoints& points() const { return m_points; }

private:
  double weightedMean(const std::vector<double>& values) const;

  const FitPoints& m_points;
  std::vector<double> m_source;
  std::vector<double> m_weights;
  double m_weightSum = 0.0;
};

} // namespace quellora
