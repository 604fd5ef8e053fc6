/*
 * Renders a stretch of a document, takes overlapping power spectra of its left channel and
 * averages them into a grid of time columns and logarithmic frequency rows in dB. AnalyseRender
 * drives the work: it checks the request, picks a transform size, maps spectrum bins to rows once,
 * then slides a window over the render and hands finished frames to TColumnSums. The sums stay
 * linear power until Levels converts them after the last frame. LevelAt and SampleSpectrogram read
 * the stored grid afterwards and give NaN outside it.
 */
#include "doc/dpSpectrogram.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "doc/dpDocument.h"
#include "doc/dpRenderFile.h"
#include "synth/Noise.h"
#include "synth/Spectrum.h"

namespace quellora {

namespace {

// Seconds rendered before the first frame, so that the sections, which
// start at rest, have settled.
constexpr double LeadIn = 0.1;
// Bounds the memory of a request: 65536 columns of 512 rows make 33,554,432 doubles, or 256 MiB,
// in the column sums alone.
constexpr int MaxSpectrogramColumns = 1 << 16;
constexpr float NoData = std::numeric_limits<float>::quiet_NaN();

// Which bins make up a row: the bins inside the row's band, averaged, or,
// for a band narrower than a bin, the two bins around its centre.
struct TRowBins {
  int First = 0;
  int Last = 0;        // one past; Last > First: average
  double Between = 0.; // else: interpolate bin First to First + 1 at this weight
};

std::vector<TRowBins> BinsOfRows(const TdMapFrequencies& Axis, const Spectrum& spectrum,
                                 double Rate) {
  const double BinWidth = spectrum.binFrequency(1, Rate);
  std::vector<TRowBins> Result(static_cast<std::size_t>(Axis.Rows));
  for (int R = 0; R < Axis.Rows; ++R) {
    // The band reaches half a row either way on the logarithmic axis, so neighbouring rows share
    // an edge.
    const double Upper = Axis.Frequency(R) * std::pow(Axis.High / Axis.Low, 0.5 / Axis.Rows);
    const double Lower = Axis.Frequency(R) / std::pow(Axis.High / Axis.Low, 0.5 / Axis.Rows);
    TRowBins& Bins = Result[static_cast<std::size_t>(R)];
    // Rounding both edges up gives a half-open range, so a bin on a shared edge goes to the higher
    // row alone. Edges at 10.2 and 12.7 bins give First 11 and Last 13, which averages bins 11 and
    // 12.
    Bins.First = static_cast<int>(std::ceil(Lower / BinWidth));
    Bins.Last = std::min(static_cast<int>(std::ceil(Upper / BinWidth)), spectrum.bins());
    // An empty range, as with edges at 3.2 and 3.4 bins, which both round up to 4. A centre at 3.3
    // then gives First 3 and Between 0.3, and Last equal to First tells RowPower to interpolate.
    // The cap at bins() - 2 keeps First + 1 a valid bin.
    if (Bins.Last <= Bins.First) {
      const double At = Axis.Frequency(R) / BinWidth;
      Bins.First = std::min(static_cast<int>(At), spectrum.bins() - 2);
      Bins.Last = Bins.First;
      Bins.Between = At - Bins.First;
    }
  }
  return Result;
}

double RowPower(const TRowBins& Bins, const float* Power) {
  if (Bins.Last > Bins.First) {
    double Sum = 0.0;
    for (int B = Bins.First; B < Bins.Last; ++B)
      Sum += Power[B];
    return Sum / (Bins.Last - Bins.First);
  }
  return Power[Bins.First] * (1.0 - Bins.Between) + Power[Bins.First + 1] * Bins.Between;
}

// The frames' spectra summed into their columns.
class TColumnSums {
public:
  // Keeps a reference to Request, which must outlive this object. The sums start at zero and lie
  // column by column, Rows entries each.
  TColumnSums(const TdAnalysisRequest& Request, int Rows)
      : FRequest(Request), FRows(Rows),
        FSums(static_cast<std::size_t>(Request.Columns) * static_cast<std::size_t>(Rows)),
        FCounts(static_cast<std::size_t>(Request.Columns)) {}

  // Adds a frame centred at Time; a frame outside every column is left out.
  void Add(double Time, const std::vector<TRowBins>& Bins, const float* Power, double Scale) {
    // Adding a half before flooring centres column c on Start + c * ColumnSeconds: with columns
    // 0.02 s wide, a frame 0.025 s after Start gives 1.25 + 0.5 and lands in column 1.
    const double C = std::floor((Time - FRequest.Start) / FRequest.ColumnSeconds + 0.5);
    // Written as a negation so that NaN is rejected too, before the cast to an index.
    if (!(C >= 0 && C < FRequest.Columns))
      return;
    const auto Column = static_cast<std::size_t>(C);
    double* Sum = FSums.data() + Column * static_cast<std::size_t>(FRows);
    for (int R = 0; R < FRows; ++R)
      Sum[R] += RowPower(Bins[static_cast<std::size_t>(R)], Power) * Scale;
    ++FCounts[Column];
  }

  // Mean levels in dB; a column no frame fell into takes its nearest
  // neighbour's (columns narrower than a hop).
  std::vector<float> Levels() const {
    std::vector<float> Db(FSums.size(), NoData);
    int Nearest = -1;
    for (int C = 0; C < FRequest.Columns; ++C) {
      const int From = NearestFilled(C);
      // The search covers every column, so a failure means that no frame landed anywhere and all
      // levels stay NaN.
      if (From < 0)
        break;
      Nearest = From;
      const auto Source = static_cast<std::size_t>(Nearest) * static_cast<std::size_t>(FRows);
      const auto Target = static_cast<std::size_t>(C) * static_cast<std::size_t>(FRows);
      const double Count = FCounts[static_cast<std::size_t>(Nearest)];
      // Power is averaged before the logarithm, which gives the level of the mean rather than the
      // mean of the levels. The smallest normal double replaces zero power and keeps log10 finite,
      // at about -3077 dB.
      for (int R = 0; R < FRows; ++R)
        Db[Target + static_cast<std::size_t>(R)] = static_cast<float>(
            10.0 * std::log10(std::max(FSums[Source + static_cast<std::size_t>(R)] / Count,
                                       std::numeric_limits<double>::min())));
    }
    return Db;
  }

private:
  // Searches outwards from C, itself first, and returns -1 if no column has a frame. On a tie the
  // earlier column wins: with 2 and 4 filled, column 3 takes 2.
  int NearestFilled(int C) const {
    for (int D = 0; D < FRequest.Columns; ++D) {
      if (C - D >= 0 && FCounts[static_cast<std::size_t>(C - D)] > 0)
        return C - D;
      if (C + D < FRequest.Columns && FCounts[static_cast<std::size_t>(C + D)] > 0)
        return C + D;
    }
    return -1;
  }

  const TdAnalysisRequest& FRequest;
  int FRows;
  std::vector<double> FSums;
  std::vector<int> FCounts;
};

void CheckRequest(const TdAnalysisRequest& Request) {
  if (Request.Columns <= 0 || Request.Columns > MaxSpectrogramColumns ||
      !(Request.ColumnSeconds > 0) || !std::isfinite(Request.ColumnSeconds) ||
      !std::isfinite(Request.Start))
    throw std::invalid_argument("an analysis needs columns of some width");
  if (Request.SampleRate < MinRenderSampleRate || Request.SampleRate > MaxRenderSampleRate)
    throw std::invalid_argument("the analysis rate must lie between 8000 and 192000 Hz");
}

} // namespace

// Doubles until 1.5 times the size reaches the wanted length. Columns of 0.02 s at 44100 Hz want
// 3528 samples: 1024 and 2048 are too short (1536 and 3072), so the result is 4096.
int SpectrogramSize(double ColumnSeconds, double Rate) {
  const double Wanted = 4.0 * ColumnSeconds * Rate;
  int Size = MinSpectrogramSize;
  while (Size < MaxSpectrogramSize && Size * 1.5 < Wanted)
    Size *= 2;
  return Size;
}

float TdSpectrogram::LevelAt(double Time, double Frequency) const {
  const double C = std::floor((Time - Start) / ColumnSeconds + 0.5);
  const double Row = Axis.RowOf(Frequency);
  // Half a row beyond the outer row centres still counts as inside, and the clamp below gives it
  // the outer row's level. The negations turn NaN input away as well.
  if (!(C >= 0 && C < Columns) || !(Row >= -0.5 && Row <= Axis.Rows - 0.5))
    return NoData;
  const double Clamped = std::clamp(Row, 0.0, Axis.Rows - 1.0);
  const int R0 = std::min(static_cast<int>(Clamped), Axis.Rows - 1);
  const int R1 = std::min(R0 + 1, Axis.Rows - 1);
  const double W = Clamped - R0;
  const float* Column =
      Db.data() + static_cast<std::size_t>(C) * static_cast<std::size_t>(Axis.Rows);
  return static_cast<float>(Column[R0] * (1.0 - W) + Column[R1] * W);
}

std::optional<TdSpectrogram> AnalyseRender(TdDocument& Doc, const TdAnalysisRequest& Request) {
  CheckRequest(Request);
  const double Rate = Request.SampleRate;
  const int Size = Request.Size > 0 ? Request.Size : SpectrogramSize(Request.ColumnSeconds, Rate);
  const int Hop = Size / 4;
  Spectrum spectrum(Size);
  TdSpectrogram Result;
  Result.Start = Request.Start;
  Result.ColumnSeconds = Request.ColumnSeconds;
  Result.Columns = Request.Columns;
  Result.Size = Size;
  Result.Axis = MapFrequencies(SpectrogramRows, Rate);
  const std::vector<TRowBins> Bins = BinsOfRows(Result.Axis, spectrum, Rate);
  // Power of the bare generator per bin: what 0 dB means.
  const double Scale = 1.0 / (NoiseValueVariance * spectrum.windowPowerSum());

  const double SpanStart = Request.Start - Request.ColumnSeconds / 2;
  const double SpanEnd = SpanStart + Request.Columns * Request.ColumnSeconds;
  // Starts early by half a transform, so that the first frame can be centred on the span's left
  // edge, and by LeadIn before that. BaseTime is read back below to place the frames by the
  // renderer's own start.
  TdDocumentRenderer Renderer(Doc, SpanStart - Size / (2 * Rate) - LeadIn, Request.SampleRate);
  // Sample K of the render lies at baseTime + K / Rate; frames start at
  // First and every Hop samples after it, up to the last centre in the span.
  const auto First = static_cast<std::int64_t>(
      std::max(0.0, std::round((SpanStart - Renderer.BaseTime()) * Rate - Size / 2.0)));
  // A span of 2 s at 44100 Hz with a hop of 1024 holds 86.1 hops, hence 87 frames. A last centre
  // exactly on SpanEnd belongs to no column, and Add leaves it out.
  const auto Frames = static_cast<std::int64_t>((SpanEnd - SpanStart) * Rate / Hop) + 1;
  const std::int64_t Needed = First + (Frames - 1) * Hop + Size;

  TColumnSums Sums(Request, SpectrogramRows);
  std::vector<double> Values(static_cast<std::size_t>(RenderBufferFrames) * 2);
  std::vector<float> Window; // samples from WindowStart on
  std::vector<float> Power(static_cast<std::size_t>(spectrum.bins()));
  std::int64_t Rendered = 0, WindowStart = 0, NextFrame = First;
  while (Rendered < Needed) {
    if (Request.Cancel && Request.Cancel->load())
      return std::nullopt;
    const int block =
        static_cast<int>(std::min<std::int64_t>(RenderBufferFrames, Needed - Rendered));
    Renderer.NextValues(Values.data(), block);
    for (int I = 0; I < block; ++I)
      Window.push_back(static_cast<float>(Values[static_cast<std::size_t>(2 * I)]));
    Rendered += block;
    // One buffer may complete several frames or none. Window[0] is sample WindowStart, so the
    // difference turns a render position into an index.
    while (NextFrame + Size <= Rendered) {
      spectrum.power(Window.data() + (NextFrame - WindowStart), Power.data());
      Sums.Add(Renderer.BaseTime() + (NextFrame + Size / 2.0) / Rate, Bins, Power.data(), Scale);
      NextFrame += Hop;
    }
    // Keep only what later frames still need.
    const std::int64_t Drop = std::min(NextFrame, Rendered) - WindowStart;
    // During the lead-in NextFrame is still ahead of Rendered, and the minimum keeps the erase
    // within the window: with First at 4410 and 2000 samples rendered, all 2000 go.
    Window.erase(Window.begin(), Window.begin() + Drop);
    WindowStart += Drop;
    if (Request.OnProgress)
      Request.OnProgress(static_cast<double>(Rendered) / static_cast<double>(Needed));
  }
  Result.Db = Sums.Levels();
  return Result;
}

TdMapImage SampleSpectrogram(const TdSpectrogram& Spectrogram, const std::vector<double>& Times,
                             const TdMapFrequencies& Rows) {
  TdMapImage Image;
  Image.Columns = static_cast<int>(Times.size());
  Image.Rows = Rows.Rows;
  Image.Db.assign(static_cast<std::size_t>(Image.Columns) * static_cast<std::size_t>(Image.Rows),
                  NoData);
  const int Fine = Spectrogram.Axis.Rows;
  // An empty analysis leaves the whole image NaN; the index clamps below need at least one row.
  if (Fine <= 0 || Spectrogram.Columns <= 0)
    return Image;
  // Each map row between two rows of the analysis (as LevelAt interpolates),
  // found once for all columns.
  struct TRowWeight {
    // R0 stays -1 for a map row outside the analysed frequencies, and the column loop then leaves
    // that row NaN.
    int R0 = -1, R1 = -1;
    float W = 0.0f;
  };
  std::vector<TRowWeight> Weights(static_cast<std::size_t>(Image.Rows));
  for (int R = 0; R < Image.Rows; ++R) {
    const double Row = Spectrogram.Axis.RowOf(Rows.Frequency(R));
    if (!(Row >= -0.5 && Row <= Fine - 0.5))
      continue;
    const double Clamped = std::clamp(Row, 0.0, Fine - 1.0);
    TRowWeight& W = Weights[static_cast<std::size_t>(R)];
    W.R0 = std::min(static_cast<int>(Clamped), Fine - 1);
    W.R1 = std::min(W.R0 + 1, Fine - 1);
    W.W = static_cast<float>(Clamped - W.R0);
  }
  for (int C = 0; C < Image.Columns; ++C) {
    // Time is not interpolated: each map column copies from the analysis column that holds its
    // time, so Times may come in any order and may repeat.
    const double Column = std::floor(
        (Times[static_cast<std::size_t>(C)] - Spectrogram.Start) / Spectrogram.ColumnSeconds + 0.5);
    if (!(Column >= 0 && Column < Spectrogram.Columns))
      continue;
    const float* From =
        Spectrogram.Db.data() + static_cast<std::size_t>(Column) * static_cast<std::size_t>(Fine);
    float* Out = Image.Column(C);
    for (int R = 0; R < Image.Rows; ++R) {
      const TRowWeight& W = Weights[static_cast<std::size_t>(R)];
      if (W.R0 >= 0)
        Out[R] = From[W.R0] * (1.0f - W.W) + From[W.R1] * W.W;
    }
  }
  return Image;
}

} // namespace quellora
