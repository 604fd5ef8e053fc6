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
  double x, y, xIn = 0, yIn = 0, xOut = 0, yOut = 0;
};

struct Curve {
  std::vector<Node> nodes;
  // Cursor 1.
  int segIndex = -1;
  double segStart = -1, segWidth = 0, segRise = 0;
  double xa = 0, xb = 0, xc = 0, ya = 0, yb = 0, yc = 0;
  double loopOffset = 0, lastTime = M_PI, lastValue = 0, period = 0;

  int count() const { return static_cast<int>(nodes.size()); }

  void reset() {
    segIndex = -1;
    segStart = -1.0;
    segWidth = 0;
    segRise = 0;
    loopOffset = 0;
    lastTime = M_PI;
    period = nodes.empty() ? 0.0 : nodes.back().x - nodes.front().x;
  }

  void select(int i) {
    const Node& n = nodes[i];
    const Node& m = nodes[i + 1];
    lastTime = M_PI;
    segIndex = i;
    segStart = n.x + loopOffset;
    const double w = segWidth = m.x - n.x;
    const double h = segRise = m.y - n.y;
    double a = n.xOut, b = n.yOut;
    if (a > w) {
      const double s = w / (a == 0 ? 1 : a);
      a *= s;
      b *= s;
    }
    double p = m.xIn, q = m.yIn;
    if (p < -w) {
      const double s = -w / (p == 0 ? 1 : p);
      p *= s;
      q *= s;
    }
    p += w;
    q += h;
    xa = 3 * a - 3 * p + w;
    xb = -6 * a + 3 * p;
    xc = 3 * a;
    ya = 3 * b - 3 * q + h;
    yb = -6 * b + 3 * q;
    yc = 3 * b;
  }

  double inSegment(double time) {
    const double u = time - segStart;
    if (u <= 0)
      return nodes[segIndex < 0 ? 0 : segIndex].y;
    if (u >= segWidth)
      return nodes[segIndex + 1].y;
    double t = u / segWidth;
    for (int round = 0; round < 6; ++round) {
      const double d = 3 * xa * t * t + 2 * xb * t + xc;
      if (std::fabs(d) < 1e-8)
        break;
      t = t - (xa * t * t * t + xb * t * t + xc * t - u) / d;
      if (t < 0)
        t = 0;
      if (t > 1)
        t = 1;
    }
    lastTime = time;
    lastValue = nodes[segIndex].y + ya * t * t * t + yb * t * t + yc * t;
    return lastValue;
  }

  double at(double t) {
    const double u = t - segStart;
    if (t == lastTime && u + 1e-8 < segWidth)
      return lastValue;
    if (t < nodes[0].x || period == 0)
      return nodes[0].y;
    if (u + 1e-8 >= segWidth) {
      do {
        ++segIndex;
        if (segIndex >= count() - 1) {
          segIndex = 0;
          loopOffset += period;
        }
      } while (nodes[segIndex + 1].x <= t - loopOffset + 1e-8);
      select(segIndex);
    }
    return inSegment(t);
  }
};

using Coefs = std::array<double, 5>; // b0 b1 b2 a1 a2

struct Filter {
  int type = 0; // 0..7, 8 amplitude
  std::array<Curve*, 3> curves{};
  double time = 0, step = 0.01;
  float sampleRate = 44100.0f;
  int blockLen = 441, counter = 0;
  Coefs cur{}, target{}, delta{}, response{};
  std::array<double, 3> params;
  double z1 = 0, z2 = 0;

  Filter(int t, std::array<Curve*, 3> c) : type(t), curves(c) {
    std::memset(params.data(), 0xAD, sizeof params); // "not read yet"
  }

  int paramCount() const { return type == 0 ? 0 : type <= 4 ? 2 : 3; }
  bool hasNodes(int i) const { return curves[i] && curves[i]->count() >= 1; }

  Coefs calc(const std::array<double, 3>& p) const {
    Coefs r = response;
    if (type == 8) {
      r[0] = std::pow(10.0, p[0] / 10);
      return r;
    }
    if (type == 0)
      return {1, 0, 0, 0, 0};
    const double f = p[0] >= 0 ? p[0] : 0;
    const double w = 2 * M_PI * f / sampleRate;
    const double s = std::sin(w), c = std::cos(w);
    double d = 1 - p[1] / 100;
    if (!(d > 0))
      d = 1e-20;
    const double a = std::pow(10.0, p[2] / 10);
    switch (type) {
    case 1: { // low pass
      const double al = s / (3 * d * d * d), a0 = 1 + al;
      const double b0 = (1 - c) / (2 * a0);
      return {b0, (1 - c) / a0, b0, -2 * c / a0, (1 - al) / a0};
    }
    case 2: { // high pass
      const double al = s / (3 * d * d * d), a0 = 1 + al;
      const double b0 = (1 + c) / (2 * a0);
      return {b0, -(1 + c) / a0, b0, -2 * c / a0, (1 - al) / a0};
    }
    case 3: { // band pass
      const double al = s / (64 * d * d * d), a0 = 1 + al;
      return {al / a0, 0, -al / a0, -2 * c / a0, (1 - al) / a0};
    }
    case 5: { // peak
      const double al = s / (32 * d * d * d), a0 = 1 + al / a;
      const double b1 = -2 * c / a0;
      return {(1 + al * a) / a0, b1, (1 - al * a) / a0, b1, (1 - al / a) / a0};
    }
    default:
      std::abort(); // the test documents use only the types above
    }
  }

  Coefs coefsAt(double t) {
    std::array<double, 3> v{};
    bool same = paramCount() != 0;
    for (int i = 0; i < paramCount(); ++i) {
      v[i] = hasNodes(i) ? curves[i]->at(t) : 0.0;
      same = same && v[i] == params[i];
    }
    return same ? response : calc(v);
  }

  Coefs targetCoefsAt(double t) {
    for (int i = 0; i < paramCount(); ++i)
      params[i] = hasNodes(i) ? curves[i]->inSegment(t) : 0.0;
    response = calc(params);
    return response;
  }

  void setDelta() {
    for (int i = 0; i < 5; ++i)
      delta[i] = (target[i] - cur[i]) / blockLen;
  }

  void seek(double t) {
    const double b = std::trunc(t / step) * step;
    counter = static_cast<int>(std::nearbyint((t - b) * sampleRate));
    time = b;
    for (int i = 0; i < paramCount(); ++i)
      if (curves[i])
        curves[i]->reset();
    cur = coefsAt(b);
    target = targetCoefsAt(b + step);
    setDelta();
    if (hasNodes(0))
      for (int i = 0; i < 5; ++i)
        response[i] = counter * delta[i] + cur[i];
  }

  double process(double x) {
    const double y = cur[0] * x + z1;
    z1 = cur[1] * x - cur[3] * y + z2;
    z2 = cur[2] * x - cur[4] * y;
    return y;
  }

  void advance() {
    if (++counter < blockLen) {
      for (int i = 0; i < 5; ++i)
        cur[i] += delta[i];
      return;
    }
    counter = 0;
    time += step;
    cur = coefsAt(time);
    target = targetCoefsAt(time + step);
    setDelta();
  }

  double gainAt(double t) {
    const double v = hasNodes(0) ? curves[0]->at(t) : 0.0;
    return v == params[0] ? response[0] : std::pow(10.0, v / 10);
  }

  double targetGainAt(double t) {
    params[0] = hasNodes(0) ? curves[0]->inSegment(t) : 0.0;
    response[0] = std::pow(10.0, params[0] / 10);
    return response[0];
  }

  void seekGain(double t) {
    const double b = std::trunc(t / step) * step;
    counter = static_cast<int>(std::nearbyint((t - b) * sampleRate));
    time = b;
    curves[0]->reset();
    cur[0] = gainAt(b);
    target[0] = targetGainAt(b + step);
    delta[0] = (target[0] - cur[0]) / blockLen;
    if (hasNodes(0)) {
      const double v = curves[0]->inSegment(b);
      const double r = (t - b) / step;
      params[0] = (1 - r) * v + r * params[0];
    }
  }

  void advanceGain() {
    if (++counter < blockLen) {
      cur[0] += delta[0];
      return;
    }
    counter = 0;
    time += step;
    cur[0] = gainAt(time);
    target[0] = targetGainAt(time + step);
    delta[0] = (target[0] - cur[0]) / blockLen;
  }
};

// Pink noise as Paul Kellet's economy filter makes it: three one-pole
// sections in parallel and a direct part, scaled to the power of its input.
class Pink {
public:
  Pink() {
    const double p[3] = {0.99765, 0.96300, 0.57000};
    const double g[3] = {0.0990460, 0.2965164, 1.0526913};
    const double d = 0.1848;
    // The squared impulse response summed: (D + sum G)^2 at n = 0, then
    // (sum G_i P_i^n)^2 for n >= 1.
    double power = (d + g[0] + g[1] + g[2]) * (d + g[0] + g[1] + g[2]);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        power += g[i] * g[j] * p[i] * p[j] / (1 - p[i] * p[j]);
    const double scale = 1 / std::sqrt(power);
    for (int i = 0; i < 3; ++i) {
      m_pole[i] = p[i];
      m_gain[i] = g[i] * scale;
    }
    m_direct = d * scale;
  }

  double operator()(double x) {
    for (int i = 0; i < 3; ++i)
      m_state[i] = m_pole[i] * m_state[i] + m_gain[i] * x;
    return m_state[0] + m_state[1] + m_state[2] + m_direct * x;
  }

private:
  double m_pole[3], m_gain[3], m_direct, m_state[3] = {0, 0, 0};
};

// The frames of a playback started at Start: every filter's left and right
// copies and the gain copy at Rate, sought to the start snapped to 50 ms, the
// noise generator at Noise, then fresh frames one after the other. The noise
// is white unless Pinked; the amplified sample is limited unless Unlimited
// (then only a sample that is no finite number goes where the limit is).
class Playback {
public:
  bool pinked = false;
  bool unlimited = false;

  // Filters: (type, three curves) in list order; Amp: the amplitude curve.
  Playback(const std::vector<std::pair<int, std::array<Curve*, 3>>>& filters, Curve* amp,
           double start, float rate = 44100.0f, std::uint32_t noise = 0x159A55E5)
      : m_gain(8, {amp, nullptr, nullptr}), m_state(noise) {
    for (const auto& [type, curves] : filters) {
      m_left.emplace_back(type, curves);
      m_right.emplace_back(type, curves);
    }
    for (Filter* f : allFilters()) {
      f->sampleRate = rate;
      f->blockLen = static_cast<int>(std::nearbyint(rate * f->step));
    }
    const double q = start / 0.05;
    const double base = std::trunc(q >= 0 ? q + 0.5 : q - 0.5) * 0.05;
    for (std::size_t j = 0; j < m_left.size(); ++j) {
      m_left[j].seek(base);
      m_right[j].seek(base);
    }
    m_gain.seekGain(base);
  }

  // One stereo frame: left, right.
  std::pair<std::int16_t, std::int16_t> frame() {
    const auto [l, r] = valueFrame();
    return {static_cast<std::int16_t>(std::nearbyint(l)),
            static_cast<std::int16_t>(std::nearbyint(r))};
  }

  // One stereo frame before rounding: the sample halved.
  std::pair<double, double> valueFrame() {
    m_state = (m_state & 0xFFFF) * 19584 + (m_state >> 16);
    double s = static_cast<double>(static_cast<int>(m_state & 0xFFFF) - 32768);
    if (pinked)
      s = m_pink(s);
    const double l = channel(m_left, s);
    const double r = channel(m_right, s);
    m_gain.advanceGain();
    return {l, r};
  }

private:
  std::vector<Filter*> allFilters() {
    std::vector<Filter*> all{&m_gain};
    for (Filter& f : m_left)
      all.push_back(&f);
    for (Filter& f : m_right)
      all.push_back(&f);
    return all;
  }

  double channel(std::vector<Filter>& chain, double s) {
    double x = s;
    for (Filter& f : chain) {
      x = f.process(x);
      f.advance();
    }
    double y = x * m_gain.cur[0];
    if (unlimited && std::isfinite(y))
      return y / 2;
    if (unlimited && std::isinf(y))
      return y > 0 ? 16380 : -16380;
    if (!(y >= -32760))
      y = -32760;
    else if (y > 32760)
      y = 32760;
    return y / 2;
  }

  std::vector<Filter> m_left, m_right;
  Filter m_gain;
  Pink m_pink;
  std::uint32_t m_state;
};

} // namespace ref

} // namespace quellora
