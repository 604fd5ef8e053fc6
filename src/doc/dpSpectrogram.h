#pragma once
// What a render really holds: the spectrogram (short-time Fourier transform,
// Hann window, 75 % overlap) of a stretch of a document's render, gathered
// into columns of time and rows of a logarithmic frequency axis, so that it
// can be laid over the predicted time-frequency map. Levels are relative to
// the unfiltered generator: white noise through no filter at 0 dB reads
// 0 dB on average, so where the prediction holds the two agree.

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include "doc/dpTimeFrequencyMap.h"

namespace quellora {

class TdDocument;
class Spectrum;

// Rows of the frequency axis an analysis is gathered into; a map of any
// height samples them.
inline constexpr int SpectrogramRows = 512;
inline constexpr int MinSpectrogramSize = 1024;
inline constexpr int MaxSpectrogramSize = 16384;

// The transform size for columns ColumnSeconds apart at Rate: the power of
// two nearest four hops of one column, MinSpectrogramSize..MaxSpectrogramSize,
// so that each column gathers about one frame when zoomed out and narrow
// columns still resolve the low frequencies.
int SpectrogramSize(double ColumnSeconds, double Rate);

struct TdSpectrogram {
  double Start = 0.0;         // centre time of column 0
  double ColumnSeconds = 0.0; // column c spans centre ± ColumnSeconds / 2
  int Columns = 0;
  int Size = 0; // transform size used
  TdMapFrequencies Axis;
  std::vector<float> Db; // column by column, row 0 at the top

  // The level at Time and Frequency: the column holding Time, interpolated
  // linearly in log-frequency between rows; NaN outside the analysed time
  // or frequency range.
  float LevelAt(double Time, double Frequency) const;
};

struct TdAnalysisRequest {
  double Start = 0.0;         // centre time of the first column
  double ColumnSeconds = 0.0; // > 0
  int Columns = 0;
  int SampleRate = 44100;
  int Size = 0; // transform size; 0 takes SpectrogramSize
  // Checked before every buffer; when set, the analysis stops.
  const std::atomic<bool>* Cancel = nullptr;
  // Called after every buffer with the part done, 0..1.
  std::function<void(double Fraction)> OnProgress;
};

// Renders what the columns span (with a short lead-in so that the sections
// have settled) through the export's renderer and gathers the left
// channel's spectrum. Doc's playback cursor is used: pass a copy
// (TdDocument::Clone). Nothing when cancelled; throws std::invalid_argument
// for a request without columns or width, and as the renderer does for a
// document without filters.
std::optional<TdSpectrogram> AnalyseRender(TdDocument& Doc, const TdAnalysisRequest& Request);

// The spectrogram sampled at the columns and rows of a map.
TdMapImage SampleSpectrogram(const TdSpectrogram& Spectrogram, const std::vector<double>& Times,
                             const TdMapFrequencies& Rows);

} // namespace quellora
