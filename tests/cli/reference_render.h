#pragma once
// An independent model of what a playback sends to the sound card, written
// straight from the formulas of curve evaluation, filter sections, the noise
// generator and the renderer, sharing no code with the program. Only cursor
// 1 (playback) is modelled.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace quellora {

namespace ref {

struct Node {
  double X, Y, XIn = 0, YIn = 0, XOut = 0, YOut = 0;
};

struct Curve {
  std::vector<Node> Nodes;
  // Cursor 1.
  int SegIndex = -1;
  double SegStart = -1, SegWidth = 0, SegRise = 0;
  double XA = 0, XB = 0, XC = 0, YA = 0, YB = 0, YC = 0;
  double LoopOffset = 0, LastTime = M_PI, LastValue = 0, Period = 0;

  int count() const { return static_cast<int>(Nodes.size()); }

  void Reset() {
    SegIndex = -1;
    SegStart = -1.0;
    SegWidth = 0;
    SegRise = 0;
    LoopOffset = 0;
    LastTime = M_PI;
    Period = Nodes.empty() ? 0.0 : Nodes.back().X - Nodes.front().X;
  }

  void Select(int I) {
    const Node& N = Nodes[I];
    const Node& M = Nodes[I + 1];
    LastTime = M_PI;
    SegIndex = I;
    SegStart = N.X + LoopOffset;
    const double W = SegWidth = M.X - N.X;
    const double H = SegRise = M.Y - N.Y;
    double A = N.XOut, B = N.YOut;
    if (A > W) {
      const double S = W / (A == 0 ? 1 : A);
      A *= S;
      B *= S;
    }
    double P = M.XIn, Q = M.YIn;
    if (P < -W) {
      const double S = -W / (P == 0 ? 1 : P);
      P *= S;
      Q *= S;
    }
    P += W;
    Q += H;
    XA = 3 * A - 3 * P + W;
    XB = -6 * A + 3 * P;
    XC = 3 * A;
    YA = 3 * B - 3 * Q + H;
    YB = -6 * B + 3 * Q;
    YC = 3 * B;
  }

  double InSegment(double T) {
    const double U = T - SegStart;
    if (U <= 0)
      return Nodes[SegIndex < 0 ? 0 : SegIndex].Y;
    if (U >= SegWidth)
      return Nodes[SegIndex + 1].Y;
    double t = U / SegWidth;
    for (int Round = 0; Round < 6; ++Round) {
      const double D = 3 * XA * t * t + 2 * XB * t + XC;
      if (std::fabs(D) < 1e-8)
        break;
      t = t - (XA * t * t * t + XB * t * t + XC * t - U) / D;
      if (t < 0)
        t = 0;
      if (t > 1)
        t = 1;
    }
    LastTime = T;
    LastValue = Nodes[SegIndex].Y + YA * t * t * t + YB * t * t + YC * t;
    return LastValue;
  }

  double At(double T) {
    const double U = T - SegStart;
    if (T == LastTime && U + 1e-8 < SegWidth)
      return LastValue;
    if (T < Nodes[0].X || Period == 0)
      return Nodes[0].Y;
    if (U + 1e-8 >= SegWidth) {
      do {
        ++SegIndex;
        if (SegIndex >= count() - 1) {
          SegIndex = 0;
          LoopOffset += Period;
        }
      } while (Nodes[SegIndex + 1].X <= T - LoopOffset + 1e-8);
      Select(SegIndex);
    }
    return InSegment(T);
  }
};

using Coefs = std::array<double, 5>; // b0 b1 b2 a1 a2

struct Filter {
  int Type = 0; // 0..7, 8 amplitude
  std::array<Curve*, 3> Curves{};
  double time = 0, Step = 0.01;
  float SampleRate = 44100.0f;
  int BlockLen = 441, Counter = 0;
  Coefs Cur{}, target{}, Delta{}, Response{};
  std::array<double, 3> Params;
  double Z1 = 0, Z2 = 0;

  Filter(int T, std::array<Curve*, 3> C) : Type(T), Curves(C) {
    std::memset(Params.data(), 0xAD, sizeof Params); // "not read yet"
  }

  int ParamCount() const { return Type == 0 ? 0 : Type <= 4 ? 2 : 3; }
  bool HasNodes(int I) const { return Curves[I] && Curves[I]->count() >= 1; }

  Coefs Calc(const std::array<double, 3>& P) const {
    Coefs R = Response;
    if (Type == 8) {
      R[0] = std::pow(10.0, P[0] / 10);
      return R;
    }
    if (Type == 0)
      return {1, 0, 0, 0, 0};
    const double F = P[0] >= 0 ? P[0] : 0;
    const double W = 2 * M_PI * F / SampleRate;
    const double S = std::sin(W), C = std::cos(W);
    double D = 1 - P[1] / 100;
    if (!(D > 0))
      D = 1e-20;
    const double A = std::pow(10.0, P[2] / 10);
    switch (Type) {
    case 1: { // low pass
      const double Al = S / (3 * D * D * D), A0 = 1 + Al;
      const double B0 = (1 - C) / (2 * A0);
      return {B0, (1 - C) / A0, B0, -2 * C / A0, (1 - Al) / A0};
    }
    case 2: { // high pass
      const double Al = S / (3 * D * D * D), A0 = 1 + Al;
      const double B0 = (1 + C) / (2 * A0);
      return {B0, -(1 + C) / A0, B0, -2 * C / A0, (1 - Al) / A0};
    }
    case 3: { // band pass
      const double Al = S / (64 * D * D * D), A0 = 1 + Al;
      return {Al / A0, 0, -Al / A0, -2 * C / A0, (1 - Al) / A0};
    }
    case 5: { // peak
      const double Al = S / (32 * D * D * D), A0 = 1 + Al / A;
      const double B1 = -2 * C / A0;
      return {(1 + Al * A) / A0, B1, (1 - Al * A) / A0, B1, (1 - Al / A) / A0};
    }
    default:
      std::abort(); // the test documents use only the types above
    }
  }

  Coefs CoefsAt(double T) {
    std::array<double, 3> V{};
    bool Same = ParamCount() != 0;
    for (int I = 0; I < ParamCount(); ++I) {
      V[I] = HasNodes(I) ? Curves[I]->At(T) : 0.0;
      Same = Same && V[I] == Params[I];
    }
    return Same ? Response : Calc(V);
  }

  Coefs TargetCoefsAt(double T) {
    for (int I = 0; I < ParamCount(); ++I)
      Params[I] = HasNodes(I) ? Curves[I]->InSegment(T) : 0.0;
    Response = Calc(Params);
    return Response;
  }

  void SetDelta() {
    for (int I = 0; I < 5; ++I)
      Delta[I] = (target[I] - Cur[I]) / BlockLen;
  }

  void Seek(double T) {
    const double B = std::trunc(T / Step) * Step;
    Counter = static_cast<int>(std::nearbyint((T - B) * SampleRate));
    time = B;
    for (int I = 0; I < ParamCount(); ++I)
      if (Curves[I])
        Curves[I]->Reset();
    Cur = CoefsAt(B);
    target = TargetCoefsAt(B + Step);
    SetDelta();
    if (HasNodes(0))
      for (int I = 0; I < 5; ++I)
        Response[I] = Counter * Delta[I] + Cur[I];
  }

  double Process(double X) {
    const double Y = Cur[0] * X + Z1;
    Z1 = Cur[1] * X - Cur[3] * Y + Z2;
    Z2 = Cur[2] * X - Cur[4] * Y;
    return Y;
  }

  void Advance() {
    if (++Counter < BlockLen) {
      for (int I = 0; I < 5; ++I)
        Cur[I] += Delta[I];
      return;
    }
    Counter = 0;
    time += Step;
    Cur = CoefsAt(time);
    target = TargetCoefsAt(time + Step);
    SetDelta();
  }

  double GainAt(double T) {
    const double V = HasNodes(0) ? Curves[0]->At(T) : 0.0;
    return V == Params[0] ? Response[0] : std::pow(10.0, V / 10);
  }

  double TargetGainAt(double T) {
    Params[0] = HasNodes(0) ? Curves[0]->InSegment(T) : 0.0;
    Response[0] = std::pow(10.0, Params[0] / 10);
    return Response[0];
  }

  void SeekGain(double T) {
    const double B = std::trunc(T / Step) * Step;
    Counter = static_cast<int>(std::nearbyint((T - B) * SampleRate));
    time = B;
    Curves[0]->Reset();
    Cur[0] = GainAt(B);
    target[0] = TargetGainAt(B + Step);
    Delta[0] = (target[0] - Cur[0]) / BlockLen;
    if (HasNodes(0)) {
      const double V = Curves[0]->InSegment(B);
      const double R = (T - B) / Step;
      Params[0] = (1 - R) * V + R * Params[0];
    }
  }

  void AdvanceGain() {
    if (++Counter < BlockLen) {
      Cur[0] += Delta[0];
      return;
    }
    Counter = 0;
    time += Step;
    Cur[0] = GainAt(time);
    target[0] = TargetGainAt(time + Step);
    Delta[0] = (target[0] - Cur[0]) / BlockLen;
  }
};

// Pink noise as Paul Kellet's economy filter makes it: three one-pole
// sections in parallel and a direct part, scaled to the power of its input.
class Pink {
public:
  Pink() {
    const double P[3] = {0.99765, 0.96300, 0.57000};
    const double G[3] = {0.0990460, 0.2965164, 1.0526913};
    const double D = 0.1848;
    // The squared impulse response summed: (D + sum G)^2 at n = 0, then
    // (sum G_i P_i^n)^2 for n >= 1.
    double Power = (D + G[0] + G[1] + G[2]) * (D + G[0] + G[1] + G[2]);
    for (int I = 0; I < 3; ++I)
      for (int J = 0; J < 3; ++J)
        Power += G[I] * G[J] * P[I] * P[J] / (1 - P[I] * P[J]);
    const double Scale = 1 / std::sqrt(Power);
    for (int I = 0; I < 3; ++I) {
      FPole[I] = P[I];
      FGain[I] = G[I] * Scale;
    }
    FDirect = D * Scale;
  }

  double operator()(double X) {
    for (int I = 0; I < 3; ++I)
      FState[I] = FPole[I] * FState[I] + FGain[I] * X;
    return FState[0] + FState[1] + FState[2] + FDirect * X;
  }

private:
  double FPole[3], FGain[3], FDirect, FState[3] = {0, 0, 0};
};

// The frames of a playback started at Start: every filter's left and right
// copies and the gain copy at Rate, sought to the start snapped to 50 ms, the
// noise generator at Noise, then fresh frames one after the other. The noise
// is white unless Pinked; the amplified sample is limited unless Unlimited
// (then only a sample that is no finite number goes where the limit is).
class Playback {
public:
  bool Pinked = false;
  bool Unlimited = false;

  // Filters: (type, three curves) in list order; Amp: the amplitude curve.
  Playback(const std::vector<std::pair<int, std::array<Curve*, 3>>>& Filters, Curve* Amp,
           double Start, float Rate = 44100.0f, std::uint32_t Noise = 0x159A55E5)
      : FGain(8, {Amp, nullptr, nullptr}), FState(Noise) {
    for (const auto& [Type, Curves] : Filters) {
      FLeft.emplace_back(Type, Curves);
      FRight.emplace_back(Type, Curves);
    }
    for (Filter* F : AllFilters()) {
      F->SampleRate = Rate;
      F->BlockLen = static_cast<int>(std::nearbyint(Rate * F->Step));
    }
    const double Q = Start / 0.05;
    const double Base = std::trunc(Q >= 0 ? Q + 0.5 : Q - 0.5) * 0.05;
    for (std::size_t J = 0; J < FLeft.size(); ++J) {
      FLeft[J].Seek(Base);
      FRight[J].Seek(Base);
    }
    FGain.SeekGain(Base);
  }

  // One stereo frame: left, right.
  std::pair<std::int16_t, std::int16_t> Frame() {
    const auto [L, R] = ValueFrame();
    return {static_cast<std::int16_t>(std::nearbyint(L)),
            static_cast<std::int16_t>(std::nearbyint(R))};
  }

  // One stereo frame before rounding: the sample halved.
  std::pair<double, double> ValueFrame() {
    FState = (FState & 0xFFFF) * 19584 + (FState >> 16);
    double S = static_cast<double>(static_cast<int>(FState & 0xFFFF) - 32768);
    if (Pinked)
      S = FPink(S);
    const double L = channel(FLeft, S);
    const double R = channel(FRight, S);
    FGain.AdvanceGain();
    return {L, R};
  }

private:
  std::vector<Filter*> AllFilters() {
    std::vector<Filter*> all{&FGain};
    for (Filter& F : FLeft)
      all.push_back(&F);
    for (Filter& F : FRight)
      all.push_back(&F);
    return all;
  }

  double channel(std::vector<Filter>& Chain, double S) {
    double X = S;
    for (Filter& F : Chain) {
      X = F.Process(X);
      F.Advance();
    }
    double Y = X * FGain.Cur[0];
    if (Unlimited && std::isfinite(Y))
      return Y / 2;
    if (Unlimited && std::isinf(Y))
      return Y > 0 ? 16380 : -16380;
    if (!(Y >= -32760))
      Y = -32760;
    else if (Y > 32760)
      Y = 32760;
    return Y / 2;
  }

  std::vector<Filter> FLeft, FRight;
  Filter FGain;
  Pink FPink;
  std::uint32_t FState;
};

} // namespace ref

} // namespace quellora
