/*
 * Turns the words after a command name into options and positional arguments, then reads single
 * options from that result as seconds or whole numbers. ParseArgs stores an option's value as
 * plain text under its spec's key and does not judge it. The typed readers convert the text when a
 * command asks for it, and return the caller's default when the key is absent. What does not fit
 * is thrown as TUsageError, which ReportErrors turns into exit code 2.
 */
#include "cli/dpCliArgs.h"

#include <algorithm>
#include <charconv>

#include "curve/CurveText.h"
#include "doc/RenderFile.h"

namespace quellora {

std::optional<std::string> TParsedArgs::value(const std::string& key) const {
  // After "--rate 8000 --rate 44100" both pairs are kept, and the search from the back meets 44100
  // first.
  for (auto It = Values.rbegin(); It != Values.rend(); ++It)
    if (It->first == key)
      return It->second;
  return std::nullopt;
}

TParsedArgs ParseArgs(const TCliArgs& Args, std::span<const TOptionSpec> Specs) {
  TParsedArgs Parsed;
  bool OnlyPositional = false;
  for (std::size_t I = 0; I < Args.size(); ++I) {
    const std::string& Arg = Args[I];
    if (OnlyPositional || Arg.empty() || Arg[0] != '-' || Arg == "-") {
      Parsed.Positional.push_back(Arg);
      continue;
    }
    if (Arg == "--") {
      OnlyPositional = true;
      continue;
    }
    if (Arg == "-h" || Arg == "--help") {
      Parsed.Help = true;
      continue;
    }
    // Without '=' Equals is npos, and substr then takes the whole argument as the name.
    const std::size_t Equals = Arg.find('=');
    const std::string Name = Arg.substr(0, Equals);
    const auto Spec = std::find_if(Specs.begin(), Specs.end(), [&](const TOptionSpec& S) {
      return Name == S.Long || (S.Short && Name == S.Short);
    });
    if (Spec == Specs.end())
      throw TUsageError("unknown option " + Name);
    if (Spec->Flag) {
      if (Equals != std::string::npos)
        throw TUsageError("option " + Name + " takes no value");
      Parsed.Values.emplace_back(Spec->key, "");
    } else if (Equals != std::string::npos) {
      Parsed.Values.emplace_back(Spec->key, Arg.substr(Equals + 1));
    } else {
      // The next argument is taken as it stands, even with a leading dash: "--start -2" gives the
      // value "-2".
      if (I + 1 >= Args.size())
        throw TUsageError("option " + Name + " needs a value");
      Parsed.Values.emplace_back(Spec->key, Args[++I]);
    }
  }
  return Parsed;
}

double SecondsOption(const TParsedArgs& Parsed, const std::string& key, double Default) {
  const std::optional<std::string> Text = Parsed.value(key);
  if (!Text)
    return Default;
  try {
    return textToFloat(*Text);
  } catch (const std::runtime_error&) {
    throw TUsageError("--" + key + " needs a number of seconds, not \"" + *Text + "\"");
  }
}

std::optional<double> DurationOption(const TParsedArgs& Parsed) {
  if (!Parsed.value("duration"))
    return std::nullopt;
  const double Duration = SecondsOption(Parsed, "duration", 0.0);
  try {
    // Called for its check alone; the frame count is dropped.
    renderFrameCount(Duration);
  } catch (const std::invalid_argument& E) {
    throw TUsageError(E.what());
  }
  return Duration;
}

std::int64_t IntegerOption(const TParsedArgs& Parsed, const std::string& key, std::int64_t Min,
                           std::int64_t Max, std::int64_t Default) {
  const std::optional<std::string> Text = Parsed.value(key);
  // Default is returned without the range check, so a caller can pass one outside Min to Max to
  // mean "not given".
  if (!Text)
    return Default;
  std::int64_t value = 0;
  const char* First = Text->data();
  const char* Last = First + Text->size();
  // "0x..." is read in hexadecimal, as generator states are usually written.
  const bool Hex =
      Text->size() > 2 && (*Text)[0] == '0' && ((*Text)[1] == 'x' || (*Text)[1] == 'X');
  // End must reach Last: "12x" is refused although "12" converts, while "0x1F" is read from its
  // third character as 31.
  const auto [End, Error] = std::from_chars(First + (Hex ? 2 : 0), Last, value, Hex ? 16 : 10);
  if (Text->empty() || Error != std::errc() || End != Last || value < Min || value > Max)
    throw TUsageError("--" + key + " needs a whole number from " + std::to_string(Min) + " to " +
                      std::to_string(Max) + ", not \"" + *Text + "\"");
  return value;
}

void ExpectPositional(const TParsedArgs& Parsed, std::size_t count, const char* What) {
  if (Parsed.Positional.size() < count)
    throw TUsageError(std::string("missing ") + What);
  if (Parsed.Positional.size() > count)
    throw TUsageError("unexpected argument \"" + Parsed.Positional[count] + "\"");
}

} // namespace quellora
