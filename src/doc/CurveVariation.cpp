// SPDX-License-Identifier: GPL-3.0-or-later
#include "doc/CurveVariation.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "curve/Curve.h"
#include "curve/CurveText.h"
#include "curve/GustGenerator.h"
#include "doc/CurveLimits.h"
#include "doc/Document.h"

namespace quellora {

namespace {

// Turns a short text such as "time:5%,level:2dB" into amounts, writes amounts back as such a text,
// and applies them to a document's curves. Reading and writing share the Keys table, so names,
// units and member pointers are kept in one place. varyCurves passes a single random generator
// through the curves, and varyCurve draws the same count of numbers per node whatever the amounts
// are. The order of the curves and draws therefore decides the result: changing it gives different
// curves for the same seed.
constexpr const char* Usage =
    "use time:P%, level:DdB and freq:P% (e.g. time:5%,level:2dB,freq:10%)";

// One key of the text: its name, its unit, its largest amount and where it
// is kept.
struct Key {
  const char* name;
  const char* unit;
  const char* quantity; // as a message names it
  double max;
  double CurveVariation::*amount;
};
// The order here is the order curveVariationText writes the keys in; readItem accepts them in any
// order.
constexpr Key Keys[] = {
    {"time", "%", "time", MaxTimeVariation, &CurveVariation::time},
    {"level", "dB", "level", MaxLevelVariation, &CurveVariation::level},
    {"freq", "%", "frequency", MaxFrequencyVariation, &CurveVariation::frequency},
};

// The sizes are compared first because std::equal is given no end for b. The casts matter because
// tolower is undefined for a negative char.
bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  return text;
}

std::string quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// Reads "KEY:AMOUNTUNIT" into Vary.
void readItem(std::string_view item, CurveVariation& vary, std::vector<const Key*>& seen) {
  // Without a colon, find gives npos and substr takes the whole item as the name, so an unknown
  // name is reported before a missing amount.
  const std::size_t colon = item.find(':');
  const std::string_view name = trimmed(item.substr(0, colon));
  const auto key = std::find_if(std::begin(Keys), std::end(Keys),
                                [&](const Key& k) { return sameLetters(name, k.name); });
  if (key == std::end(Keys))
    throw std::invalid_argument("unknown variation " + quoted(item) + "; " + Usage);
  if (colon == std::string_view::npos)
    throw std::invalid_argument("the variation " + quoted(item) +
                                " needs an amount after a colon (e.g. " + key->name + ":5" +
                                key->unit + ")");
  // Entries are compared by their address in Keys, so "time" and "TIME" count as the same key.
  if (std::find(seen.begin(), seen.end(), key) != seen.end())
    throw std::invalid_argument("the variation \"" + std::string(key->name) + "\" is given twice");
  seen.push_back(key);
  const std::string_view value = trimmed(item.substr(colon + 1));
  // The number ends at the first character that cannot belong to one: "2dB" splits into "2" and
  // "dB", "1e-3%" into "1e-3" and "%".
  const std::size_t unitAt = value.find_first_not_of("+-.0123456789eE");
  const std::string_view number = value.substr(0, unitAt);
  const std::string_view unit =
      unitAt == std::string_view::npos ? std::string_view() : trimmed(value.substr(unitAt));
  double amount = 0.0;
  try {
    amount = textToFloat(number);
  } catch (const std::runtime_error&) {
    throw std::invalid_argument("the amount in " + quoted(item) + " is not a number");
  }
  if (unit.empty())
    throw std::invalid_argument("the variation " + quoted(item) + " needs its unit: " + key->name +
                                ":" + std::string(number) + key->unit);
  if (!sameLetters(unit, key->unit))
    throw std::invalid_argument("the variation " + quoted(item) + " is in " + key->unit + ", not " +
                                std::string(unit));
  // Both ends are allowed, and the negated form would refuse a NaN too, since its comparisons are
  // false.
  if (!(amount >= 0.0 && amount <= key->max))
    throw std::invalid_argument("the " + std::string(key->quantity) + " variation must be from 0 " +
                                key->unit + " to " + std::to_string(static_cast<int>(key->max)) +
                                " " + key->unit + ", not " + std::string(number) + " " + key->unit);
  vary.*(key->amount) = amount;
}

std::string numberText(double value) {
  char digits[32];
  // Without a precision, to_chars writes the shortest digits that read back as the same double; it
  // adds no terminator, so result.ptr marks the end.
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

// Value held within Limits, or within where Old already lies beyond them.
double held(double value, double old, const ValueLimits& limits) {
  // An amplitude already at 45 dB, above the limit of 40, gets 45 as its upper bound: it may come
  // down but not rise, and a draw of 0 leaves it alone.
  return std::clamp(value, std::min(limits.lowest, old), std::max(limits.highest, old));
}

enum class ValueChange { None, Add, Scale };

struct ValueRule {
  ValueChange change = ValueChange::None;
  double amount = 0.0; // dB added, or the largest share of the value
  ValueLimits limits;
};

// The draws of every node first, two per node, then the changes from the
// nodes as they were.
void varyCurve(Curve& curve, double timeShare, const ValueRule& rule, GustRandom& random) {
  const int count = curve.count();
  std::vector<double> u(static_cast<std::size_t>(count)), v(u.size()), x(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) {
    u[i] = random.uniform();
    v[i] = random.uniform();
  }
  for (int i = 0; i < count; ++i) {
    const double old = curve.nodes(i).x;
    x[static_cast<std::size_t>(i)] = old;
    // The end nodes stay put, which also keeps the neighbour lookups below within the curve.
    if (i == 0 || i == count - 1)
      continue;
    // A node at 1.4 between nodes at 1.0 and 2.0 has room 0.4; with timeShare 0.5 and u = -1 it
    // moves by -0.2 to 1.2. The outer max gives no room where neighbours are out of order.
    const double room =
        std::max(0.0, std::min(old - curve.nodes(i - 1).x, curve.nodes(i + 1).x - old));
    x[static_cast<std::size_t>(i)] += u[static_cast<std::size_t>(i)] * timeShare * room;
  }
  // Each segment's new width over its old one.
  std::vector<double> stretch(u.size(), 1.0);
  for (int i = 0; i + 1 < count; ++i) {
    const double width = curve.nodes(i + 1).x - curve.nodes(i).x;
    if (width > 0.0)
      stretch[static_cast<std::size_t>(i)] =
          (x[static_cast<std::size_t>(i) + 1] - x[static_cast<std::size_t>(i)]) / width;
  }
  for (int i = 0; i < count; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    CurveNode& node = curve.nodes(i);
    // The incoming handle lies in the segment before the node, the outgoing one in the segment
    // after it. Scaling both offsets of a handle by one factor keeps its direction.
    const double in = i > 0 ? stretch[k - 1] : 1.0;
    const double out = stretch[k];
    node.x = x[k];
    node.xIn *= in;
    node.yIn *= in;
    node.xOut *= out;
    node.yOut *= out;
    const double old = node.y;
    if (rule.change == ValueChange::Add) {
      node.y = held(old + v[k] * rule.amount, old, rule.limits);
    } else if (rule.change == ValueChange::Scale) {
      node.y = held(old * (1.0 + v[k] * rule.amount), old, rule.limits);
      // Taken from the held value, not from the draw: 20000 Hz raised by half would be 30000 but
      // is held at 22050, so the handles grow by 1.1025. A value of 0 stays 0 and leaves its
      // handles alone.
      const double factor = old != 0.0 ? node.y / old : 1.0;
      node.yIn *= factor;
      node.yOut *= factor;
    }
  }
}

} // namespace

CurveVariation parseCurveVariation(const std::string& text) {
  CurveVariation vary;
  std::vector<const Key*> seen;
  std::string_view rest = text;
  if (trimmed(rest).empty())
    throw std::invalid_argument(std::string("the variation is empty; ") + Usage);
  // An empty item is not skipped: after a trailing comma the rest is empty, and readItem refuses
  // it as an unknown variation.
  for (;;) {
    const std::size_t comma = rest.find(',');
    readItem(trimmed(rest.substr(0, comma)), vary, seen);
    if (comma == std::string_view::npos)
      return vary;
    rest.remove_prefix(comma + 1);
  }
}

std::string curveVariationText(const CurveVariation& vary) {
  std::string text;
  for (const Key& key : Keys) {
    const double amount = vary.*(key.amount);
    // Amounts of 0 are left out, so a variation without changes gives an empty text, which
    // parseCurveVariation refuses; callers must treat that case themselves.
    if (amount <= 0.0)
      continue;
    if (!text.empty())
      text += ",";
    text += std::string(key.name) + ":" + numberText(amount) + key.unit;
  }
  return text;
}

void varyCurves(Document& doc, const CurveVariation& vary, std::uint32_t seed) {
  GustRandom random(seed);
  const double timeShare = vary.time / 100.0;
  varyCurve(doc.ampCurve(), timeShare, {ValueChange::Add, vary.level, AmplitudeLimits}, random);
  for (const auto& filter : doc.filters()) {
    varyCurve(filter->curve(0), timeShare,
              {ValueChange::Scale, vary.frequency / 100.0, FrequencyLimits}, random);
    // The empty rule leaves the values of these two curves alone, though their nodes still move in
    // time and still use up two draws each.
    varyCurve(filter->curve(1), timeShare, {}, random);
    varyCurve(filter->curve(2), timeShare, {}, random);
  }
}

} // namespace quellora
