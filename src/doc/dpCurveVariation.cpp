/*
 * Turns a short text such as "time:5%,level:2dB" into three amounts, writes such amounts back as
 * text, and applies them to a document as random changes. ParseCurveVariation cuts the text at its
 * commas and hands each piece to ReadItem, which looks it up in the key table that
 * CurveVariationText also walks. VaryCurves passes one seeded generator through the amplitude
 * curve and then the three curves of each filter in list order, so the number and order of draws
 * shape the result for a given seed.
 */
#include "doc/dpCurveVariation.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "curve/Curve.h"
#include "curve/CurveText.h"
#include "curve/GustGenerator.h"
#include "doc/dpCurveLimits.h"
#include "doc/dpDocument.h"

namespace quellora {

namespace {

constexpr const char* Usage =
    "use time:P%, level:DdB and freq:P% (e.g. time:5%,level:2dB,freq:10%)";

// One key of the text: its name, its unit, its largest amount and where it
// is kept.
struct TKey {
  const char* Name;
  const char* Unit;
  const char* Quantity; // as a message names it
  double Max;
  double TdCurveVariation::*Amount;
};
constexpr TKey Keys[] = {
    {"time", "%", "time", MaxTimeVariation, &TdCurveVariation::Time},
    {"level", "dB", "level", MaxLevelVariation, &TdCurveVariation::Level},
    {"freq", "%", "frequency", MaxFrequencyVariation, &TdCurveVariation::Frequency},
};

bool SameLetters(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return std::tolower(static_cast<unsigned char>(X)) ==
                  std::tolower(static_cast<unsigned char>(Y));
         });
}

std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && Text.front() == ' ')
    Text.remove_prefix(1);
  while (!Text.empty() && Text.back() == ' ')
    Text.remove_suffix(1);
  return Text;
}

std::string Quoted(std::string_view Text) {
  return "\"" + std::string(Text) + "\"";
}

// Reads "KEY:AMOUNTUNIT" into Vary.
void ReadItem(std::string_view item, TdCurveVariation& Vary, std::vector<const TKey*>& Seen) {
  const std::size_t Colon = item.find(':');
  const std::string_view Name = Trimmed(item.substr(0, Colon));
  const auto Key = std::find_if(std::begin(Keys), std::end(Keys),
                                [&](const TKey& K) { return SameLetters(Name, K.Name); });
  if (Key == std::end(Keys))
    throw std::invalid_argument("unknown variation " + Quoted(item) + "; " + Usage);
  if (Colon == std::string_view::npos)
    throw std::invalid_argument("the variation " + Quoted(item) +
                                " needs an amount after a colon (e.g. " + Key->Name + ":5" +
                                Key->Unit + ")");
  // Seen holds pointers into Keys, so "time" and "TIME" count as the same key, and a zero amount
  // counts as given.
  if (std::find(Seen.begin(), Seen.end(), Key) != Seen.end())
    throw std::invalid_argument("the variation \"" + std::string(Key->Name) + "\" is given twice");
  Seen.push_back(Key);
  const std::string_view Value = Trimmed(item.substr(Colon + 1));
  // The number ends at the first character that cannot belong to one: "2 dB" gives "2" and, once
  // trimmed, the unit "dB". The letter e is in the set for exponents such as 1e-05.
  const std::size_t UnitAt = Value.find_first_not_of("+-.0123456789eE");
  const std::string_view Number = Value.substr(0, UnitAt);
  const std::string_view Unit =
      UnitAt == std::string_view::npos ? std::string_view() : Trimmed(Value.substr(UnitAt));
  double Amount = 0.0;
  try {
    Amount = textToFloat(Number);
  } catch (const std::runtime_error&) {
    throw std::invalid_argument("the amount in " + Quoted(item) + " is not a number");
  }
  if (Unit.empty())
    throw std::invalid_argument("the variation " + Quoted(item) + " needs its unit: " + Key->Name +
                                ":" + std::string(Number) + Key->Unit);
  if (!SameLetters(Unit, Key->Unit))
    throw std::invalid_argument("the variation " + Quoted(item) + " is in " + Key->Unit + ", not " +
                                std::string(Unit));
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  if (!(Amount >= 0.0 && Amount <= Key->Max))
    throw std::invalid_argument("the " + std::string(Key->Quantity) + " variation must be from 0 " +
                                Key->Unit + " to " + std::to_string(static_cast<int>(Key->Max)) +
                                " " + Key->Unit + ", not " + std::string(Number) + " " + Key->Unit);
  Vary.*(Key->Amount) = Amount;
}

std::string numberText(double Value) {
  char Digits[32];
  const auto Result = std::to_chars(Digits, Digits + sizeof Digits, Value);
  return std::string(Digits, Result.ptr);
}

// Value held within Limits, or within where Old already lies beyond them.
double Held(double Value, double Old, const ValueLimits& Limits) {
  // With limits 0 to 10 and an old value of 12 the range becomes 0 to 12: 13 is held at 12, while
  // 9 passes.
  return std::clamp(Value, std::min(Limits.lowest, Old), std::max(Limits.highest, Old));
}

enum class TValueChange { vc_None, vc_Add, vc_Scale };

struct TValueRule {
  TValueChange Change = TValueChange::vc_None;
  double Amount = 0.0; // dB added, or the largest share of the value
  ValueLimits Limits;
};

// The draws of every node first, two per node, then the changes from the
// nodes as they were.
void VaryCurve(Curve& curve, double TimeShare, const TValueRule& Rule, GustRandom& Random) {
  const int Count = curve.count();
  std::vector<double> U(static_cast<std::size_t>(Count)), V(U.size()), X(U.size());
  // Both numbers are drawn for each node even when an amount is zero or an end node will not move,
  // so changing one amount leaves the draws for the others as they were.
  for (std::size_t I = 0; I < U.size(); ++I) {
    U[I] = Random.uniform();
    V[I] = Random.uniform();
  }
  for (int I = 0; I < Count; ++I) {
    const double Old = curve.nodes(I).x;
    X[static_cast<std::size_t>(I)] = Old;
    // The end nodes keep their place, which also keeps I - 1 and I + 1 in range below.
    if (I == 0 || I == Count - 1)
      continue;
    // Room is the smaller gap to a neighbour in the old positions. With nodes at 0, 4 and 10, a
    // share of 0.05 and a draw of 1, the middle one moves by 0.05 * 4 = 0.2 to 4.2.
    const double Room =
        std::max(0.0, std::min(Old - curve.nodes(I - 1).x, curve.nodes(I + 1).x - Old));
    X[static_cast<std::size_t>(I)] += U[static_cast<std::size_t>(I)] * TimeShare * Room;
  }
  // Each segment's new width over its old one.
  std::vector<double> Stretch(U.size(), 1.0);
  for (int I = 0; I + 1 < Count; ++I) {
    const double Width = curve.nodes(I + 1).x - curve.nodes(I).x;
    // A segment without width keeps the factor 1, which avoids a division by zero. In the example
    // above the factors are 4.2 / 4 = 1.05 and 5.8 / 6, about 0.967.
    if (Width > 0.0)
      Stretch[static_cast<std::size_t>(I)] =
          (X[static_cast<std::size_t>(I) + 1] - X[static_cast<std::size_t>(I)]) / Width;
  }
  for (int I = 0; I < Count; ++I) {
    const std::size_t K = static_cast<std::size_t>(I);
    CurveNode& Node = curve.nodes(I);
    const double In = I > 0 ? Stretch[K - 1] : 1.0;
    const double Out = Stretch[K];
    Node.x = X[K];
    // Both parts of a handle take the factor of the segment on its side, so this step keeps its
    // slope while its length follows the new width.
    Node.xIn *= In;
    Node.yIn *= In;
    Node.xOut *= Out;
    Node.yOut *= Out;
    const double Old = Node.y;
    if (Rule.Change == TValueChange::vc_Add) {
      Node.y = Held(Old + V[K] * Rule.Amount, Old, Rule.Limits);
    } else if (Rule.Change == TValueChange::vc_Scale) {
      Node.y = Held(Old * (1.0 + V[K] * Rule.Amount), Old, Rule.Limits);
      // The factor comes from the held height, so the handles follow the change that really took
      // place; an old height of 0 has no ratio and leaves them alone.
      const double Factor = Old != 0.0 ? Node.y / Old : 1.0;
      Node.yIn *= Factor;
      Node.yOut *= Factor;
    }
  }
}

} // namespace

TdCurveVariation ParseCurveVariation(const std::string& Text) {
  TdCurveVariation Vary;
  std::vector<const TKey*> Seen;
  std::string_view Rest = Text;
  if (Trimmed(Rest).empty())
    throw std::invalid_argument(std::string("the variation is empty; ") + Usage);
  for (;;) {
    const std::size_t Comma = Rest.find(',');
    // A comma at the end leaves an empty last piece, which ReadItem refuses as unknown.
    ReadItem(Trimmed(Rest.substr(0, Comma)), Vary, Seen);
    if (Comma == std::string_view::npos)
      return Vary;
    Rest.remove_prefix(Comma + 1);
  }
}

std::string CurveVariationText(const TdCurveVariation& Vary) {
  std::string Text;
  for (const TKey& Key : Keys) {
    const double Amount = Vary.*(Key.Amount);
    // Amounts of zero are left out; when all are zero the text is empty, which ParseCurveVariation
    // does not accept.
    if (Amount <= 0.0)
      continue;
    if (!Text.empty())
      Text += ",";
    Text += std::string(Key.Name) + ":" + numberText(Amount) + Key.Unit;
  }
  return Text;
}

void VaryCurves(TdDocument& Doc, const TdCurveVariation& Vary, std::uint32_t Seed) {
  GustRandom Random(Seed);
  const double TimeShare = Vary.Time / 100.0;
  VaryCurve(Doc.AmpCurve(), TimeShare, {TValueChange::vc_Add, Vary.Level, AmplitudeLimits}, Random);
  for (const auto& filter : Doc.Filters()) {
    VaryCurve(filter->curve(0), TimeShare,
              {TValueChange::vc_Scale, Vary.Frequency / 100.0, FrequencyLimits}, Random);
    VaryCurve(filter->curve(1), TimeShare, {}, Random);
    VaryCurve(filter->curve(2), TimeShare, {}, Random);
  }
}

} // namespace quellora
