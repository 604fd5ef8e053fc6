/*
 * Interleaved 16-bit stereo is split into two half-overlapping windows; each full window yields a
 * power spectrum per channel, whose mean enters a running average per bin. The same step asks the
 * caller's predictor for the chain's gains and averages those as linear power. The constructor
 * fixes which bins each display frequency reads, so the two dB readers only combine stored
 * averages. Nothing here locks, so feeding, clearing and reading share state unguarded.
 */
#include "synth/dpLiveSpectrum.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "synth/dpNoise.h"

namespace quellora {

namespace {

constexpr double FullScale = 32768.0;

double Decibels(double Power) {
  // Zero, negative and NaN power all give -infinity.
  return Power > 0.0 ? 10.0 * std::log10(Power) : -std::numeric_limits<double>::infinity();
}

} // namespace

double TdLiveSpectrum::NoiseVariance() {
  // The samples are divided by 32768, so their variance shrinks by its square, to about 1/12.
  return NoiseValueVariance / (FullScale * FullScale);
}

// Smoothing is a time constant: 4096 samples at 48000 Hz and 0.25 s give 1 - exp(-2048 / 12000), a
// weight of about 0.157. The two floors keep the divisor above zero even for a rate the body then
// rejects.
TdLiveSpectrum::TdLiveSpectrum(double SampleRate, std::vector<double> Frequencies, int Size,
                               double Smoothing)
    : FSampleRate(SampleRate), FFrequencies(std::move(Frequencies)), FSpectrum(Size),
      FHop(Size / 2),
      FWeight(1.0 - std::exp(-FHop / (std::max(Smoothing, 1e-3) * std::max(SampleRate, 1.0)))),
      FLeft(static_cast<std::size_t>(Size)), FRight(static_cast<std::size_t>(Size)),
      FPowerLeft(static_cast<std::size_t>(FSpectrum.Bins())),
      FPowerRight(static_cast<std::size_t>(FSpectrum.Bins())),
      FAverage(static_cast<std::size_t>(FSpectrum.Bins())), FPredicted(FFrequencies.size()),
      FGainDb(FFrequencies.size()) {
  // Written as a negation so that NaN is refused too.
  if (!(SampleRate > 0.0))
    throw std::invalid_argument("a live spectrum needs a sample rate above 0");
  MapFrequencies();
}

void TdLiveSpectrum::MapFrequencies() {
  const double BinWidth = FSampleRate / FSpectrum.Size();
  const int LastBin = FSpectrum.Bins() - 1;
  const std::size_t N = FFrequencies.size();
  FReach.resize(N);
  for (std::size_t I = 0; I < N; ++I) {
    const double F = FFrequencies[I];
    // The display frequency stands for the band halfway (on the log scale)
    // to its neighbours.
    const double Below = I > 0 ? std::sqrt(F * FFrequencies[I - 1]) : F;
    const double Above = I + 1 < N ? std::sqrt(F * FFrequencies[I + 1]) : F;
    // The band includes its lower edge but not its upper, so neighbours share no bin short of the
    // clamps: edges at 10.2 and 13.0 bins give 11 to 12, and the next band starts at 13.
    const int First = std::clamp(static_cast<int>(std::ceil(Below / BinWidth)), 0, LastBin);
    const int Last = std::clamp(static_cast<int>(std::ceil(Above / BinWidth)) - 1, 0, LastBin);
    if (Last >= First && Above > Below) {
      FReach[I] = {First, Last, 0.0};
    } else {
      // Bands too narrow to hold a bin interpolate: 7.3 stores First 8, Last 7, Weight 0.3. The
      // lower clamp keeps Upper - 1 from going negative.
      const double Bin = std::clamp(F / BinWidth, 1.0, static_cast<double>(LastBin));
      const int Upper = std::clamp(static_cast<int>(std::ceil(Bin)), 1, LastBin);
      FReach[I] = {Upper, Upper - 1, Bin - (Upper - 1)};
    }
  }
}

void TdLiveSpectrum::Clear() {
  FFill = 0;
  FNext = 0;
  std::fill(FAverage.begin(), FAverage.end(), 0.0);
  std::fill(FPredicted.begin(), FPredicted.end(), 0.0);
  FFramesAnalysed = 0;
  FPredictions = 0;
}

double TdLiveSpectrum::Smoothed(double Old, double New, bool First) const {
  return First ? New : Old + FWeight * (New - Old);
}

void TdLiveSpectrum::AddFrames(const std::int16_t* Frames, std::uint32_t Count, std::uint64_t First,
                               const TPredictor& Predict) {
  // A gap discards only the partly filled window; the averages carry on.
  if (First != FNext)
    FFill = 0;
  FNext = First + Count;
  const int Size = FSpectrum.Size();
  for (std::uint32_t I = 0; I < Count; ++I) {
    FLeft[static_cast<std::size_t>(FFill)] = static_cast<float>(Frames[2 * I] / FullScale);
    FRight[static_cast<std::size_t>(FFill)] = static_cast<float>(Frames[2 * I + 1] / FullScale);
    if (++FFill < Size)
      continue;
    // The frame ends with frame I of this piece.
    Analyse(First + I + 1 - static_cast<std::uint64_t>(Size / 2), Predict);
    // Its second half is the next frame's first.
    std::copy(FLeft.begin() + FHop, FLeft.end(), FLeft.begin());
    std::copy(FRight.begin() + FHop, FRight.end(), FRight.begin());
    FFill = Size - FHop;
  }
}

void TdLiveSpectrum::Analyse(std::uint64_t Centre, const TPredictor& Predict) {
  FSpectrum.Power(FLeft.data(), FPowerLeft.data());
  FSpectrum.Power(FRight.data(), FPowerRight.data());
  const bool FirstFrame = FFramesAnalysed == 0;
  for (std::size_t K = 0; K < FAverage.size(); ++K)
    FAverage[K] = Smoothed(FAverage[K], 0.5 * (FPowerLeft[K] + FPowerRight[K]), FirstFrame);
  ++FFramesAnalysed;
  if (!Predict || !Predict(Centre, FFrequencies, FGainDb))
    return;
  // Predictions can start later than measurements, so they need their own first-time test.
  const bool FirstPrediction = FPredictions == 0;
  for (std::size_t I = 0; I < FPredicted.size(); ++I)
    FPredicted[I] = Smoothed(FPredicted[I], std::pow(10.0, FGainDb[I] / 10.0), FirstPrediction);
  ++FPredictions;
}

std::vector<double> TdLiveSpectrum::MeasuredDb() const {
  const double Scale = 1.0 / (NoiseVariance() * FSpectrum.WindowPowerSum());
  std::vector<double> Result(FReach.size());
  for (std::size_t I = 0; I < FReach.size(); ++I) {
    const TReach& R = FReach[I];
    double Power;
    if (R.Last >= R.First) {
      double Sum = 0.0;
      for (int K = R.First; K <= R.Last; ++K)
        Sum += FAverage[static_cast<std::size_t>(K)];
      // A mean, not a sum, keeps white noise level however wide the band.
      Power = Sum / (R.Last - R.First + 1);
    } else {
      Power = (1.0 - R.Weight) * FAverage[static_cast<std::size_t>(R.Last)] +
              R.Weight * FAverage[static_cast<std::size_t>(R.First)];
    }
    Result[I] = Decibels(Power * Scale);
  }
  return Result;
}

std::vector<double> TdLiveSpectrum::PredictedDb() const {
  std::vector<double> Result(FPredicted.size());
  std::transform(FPredicted.begin(), FPredicted.end(), Result.begin(), Decibels);
  return Result;
}

} // namespace quellora
