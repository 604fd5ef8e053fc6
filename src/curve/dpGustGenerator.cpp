#include "curve/dpGustGenerator.h"

#include <algorithm>
#include <cmath>

#include "curve/dpRounding.h"

namespace quellora {

std::uint64_t TdGustRandom::Next() {
  FState += 0x9E3779B97F4A7C15ULL;
  std::uint64_t Z = FState;
  Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBULL;
  return Z ^ (Z >> 31);
}

double TdGustRandom::Uniform() {
  constexpr double TwoToMinus52 = 1.0 / 4503599627370496.0;
  return static_cast<double>(Next() >> 11) * TwoToMinus52 - 1.0;
}

double TdGustRandom::Bell() {
  const double A = Uniform();
  const double B = Uniform();
  const double C = Uniform();
  return A + B + C;
}

namespace {

// Largest departure the walk may take: beyond any value a curve uses, and
// small enough that sums of a few such steps stay finite.
constexpr double MaxDepth = 1e12;

// Steps of the quantum per unit. Dividing whole steps by it gives the very
// double that reading the value's text back gives.
constexpr double QuantumSteps = 1.0 / GustQuantum;

double Quantize(double X) {
  // Adding 0 turns a negative zero (a flat handle pointing back) into 0.
  return RoundHalfEven(X * QuantumSteps) / QuantumSteps + 0.0;
}

// T on the quantum nearest to it inside [Start, End]; T itself when the
// range holds no step of the quantum.
double QuantizeInside(double T, double Start, double End) {
  double Q = Quantize(T);
  if (Q > End)
    Q = std::floor(End * QuantumSteps) / QuantumSteps;
  if (Q < Start)
    Q = std::ceil(Start * QuantumSteps) / QuantumSteps;
  return Q >= Start && Q <= End ? Q : T;
}

// The parameters held to what the walk can use.
struct TdWalkSettings {
  double Rate;
  double Depth;
  double Smoothness;
  double Pull;
};

TdWalkSettings SettingsFor(const TdGustParams& P, double Duration, const TdValueLimits& Limits) {
  TdWalkSettings S;
  S.Rate = std::min({P.Rate, MaxGustRate, (MaxGustNodes - 1) / Duration});
  S.Depth = P.Depth >= 0.0 ? std::min(P.Depth, MaxDepth) : 0.0;
  if (Limits.Highest > Limits.Lowest)
    S.Depth = std::min(S.Depth, Limits.Highest - Limits.Lowest);
  S.Smoothness = P.Smoothness >= 0.0 ? std::min(P.Smoothness, 1.0) : 0.0;
  S.Pull = P.Pull >= 0.0 ? std::min(P.Pull, 1.0) : 0.0;
  return S;
}

// Start, then steps of 0.5/Rate to 1.5/Rate while at least half a mean step
// remains before End, then End; quantized inside [Start, End], ascending.
std::vector<double> WalkTimes(double Start, double End, double Rate, TdGustRandom& Random) {
  std::vector<double> Raw{Start};
  const double Mean = 1.0 / Rate;
  double Last = Start;
  while (static_cast<int>(Raw.size()) < MaxGustNodes - 1) {
    const double Next = Last + Mean * (1.0 + 0.5 * Random.Uniform());
    // Far from 0 a step may be below the resolution of the times.
    if (!(Next < End - 0.5 * Mean) || Next == Last)
      break;
    Raw.push_back(Last = Next);
  }
  Raw.push_back(End);

  std::vector<double> Times;
  Times.reserve(Raw.size());
  for (const double T : Raw) {
    const double Q = QuantizeInside(T, Start, End);
    if (Times.empty() || Q > Times.back())
      Times.push_back(Q);
  }
  return Times;
}

double Limited(double V, const TdValueLimits& Limits) {
  return std::clamp(V, Limits.Lowest, std::max(Limits.Lowest, Limits.Highest));
}

// The offset reflected back into [-Depth, Depth] at whichever edge it passed.
double Reflected(double Offset, double Depth) {
  if (Offset > Depth)
    Offset = 2.0 * Depth - Offset;
  if (Offset < -Depth)
    Offset = -2.0 * Depth - Offset;
  return std::clamp(Offset, -Depth, Depth);
}

std::vector<double> WalkValues(const std::vector<double>& Times, const TdCurve& Existing,
                               const TdWalkSettings& S, const TdValueLimits& Limits,
                               TdGustRandom& Random) {
  TdCurve Target;
  Target.ReserveNodes(Existing.Count());
  for (int I = 0; I < Existing.Count(); ++I)
    Target.AddNode(Existing.Nodes(I));
  Target.ResetCursor(0);

  const double Keep = 1.0 - S.Pull;
  const double Step = S.Depth / 2.0 * std::max(std::sqrt(1.0 - Keep * Keep), 0.5);
  std::vector<double> Values;
  Values.reserve(Times.size());
  // A curve value that is not a finite number pulls nowhere.
  const auto Aim = [&Target](double Time, double Otherwise) {
    const double V = Target.ValueAt(0, Time);
    return std::isfinite(V) ? V : Otherwise;
  };
  double Mean = Limited(Aim(Times.front(), 0.0), Limits);
  double Offset = 0.0;
  Values.push_back(Limited(Quantize(Mean), Limits));
  for (std::size_t K = 1; K < Times.size(); ++K) {
    Mean += S.Pull * (Aim(Times[K], Mean) - Mean);
    Offset = Reflected(Keep * Offset + Step * Random.Bell(), S.Depth);
    Values.push_back(Limited(Quantize(Limited(Mean + Offset, Limits)), Limits));
  }
  return Values;
}

// The slope through node K that keeps both neighbouring segments between
// their end values: 0 at an end of the walk and at a turn, else the harmonic
// mean of the two neighbouring secants (at most twice the smaller one).
double MonotoneSlope(const std::vector<double>& T, const std::vector<double>& V, std::size_t K) {
  if (K == 0 || K + 1 >= T.size())
    return 0.0;
  const double S0 = (V[K] - V[K - 1]) / (T[K] - T[K - 1]);
  const double S1 = (V[K + 1] - V[K]) / (T[K + 1] - T[K]);
  if (!(S0 * S1 > 0.0))
    return 0.0;
  return 2.0 * S0 * S1 / (S0 + S1);
}

std::vector<TdCurveNode> WalkNodes(const std::vector<double>& T, const std::vector<double>& V,
                                   double Smoothness) {
  const std::size_t N = T.size();
  std::vector<TdCurveNode> Nodes(N);
  for (std::size_t K = 0; K < N; ++K) {
    TdCurveNode& Node = Nodes[K];
    Node.X = T[K];
    Node.Y = V[K];
    Node.Smooth = Smoothness > 0.0;
    if (N < 2 || Smoothness <= 0.0)
      continue;
    // A third of the gap to each neighbour; an end of the walk mirrors its
    // one gap.
    const double Before = K > 0 ? T[K] - T[K - 1] : T[K + 1] - T[K];
    const double After = K + 1 < N ? T[K + 1] - T[K] : T[K] - T[K - 1];
    const double Slope = MonotoneSlope(T, V, K);
    Node.XIn = std::min(Quantize(-Smoothness * Before / 3.0), 0.0);
    Node.YIn = Quantize(Slope * Node.XIn);
    Node.XOut = std::max(Quantize(Smoothness * After / 3.0), 0.0);
    Node.YOut = Quantize(Slope * Node.XOut);
  }
  return Nodes;
}

} // namespace

std::vector<TdCurveNode> GenerateGusts(double Start, double End, const TdCurve& Existing,
                                       const TdGustParams& Params, const TdValueLimits& Limits) {
  if (!std::isfinite(End - Start) || !(End > Start) || !(Params.Rate > 0.0))
    return {};
  const TdWalkSettings S = SettingsFor(Params, End - Start, Limits);
  TdGustRandom Random(Params.Seed);
  const std::vector<double> Times = WalkTimes(Start, End, S.Rate, Random);
  const std::vector<double> Values = WalkValues(Times, Existing, S, Limits, Random);
  return WalkNodes(Times, Values, S.Smoothness);
}

void ReplaceNodesInRange(TdCurve& Curve, double Start, double End,
                         const std::vector<TdCurveNode>& Nodes) {
  for (int I = Curve.Count() - 1; I >= 0; --I) {
    const double X = Curve.Nodes(I).X;
    if (X >= Start && X <= End)
      Curve.DeleteNode(I);
  }
  int Place = 0;
  while (Place < Curve.Count() && Curve.Nodes(Place).X < Start)
    ++Place;
  for (const TdCurveNode& Node : Nodes)
    Curve.InsertNode(Place++, Node);
}

} // namespace quellora
