// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliArgs.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "curve/CurveText.h"
#include "doc/RenderFile.h"

namespace quellora {

std::optional<std::string> ParsedArgs::value(const std::string& key) const {
  // Searched from the back so that a repeated option overrides the earlier one: "--start 1
  // --start=2" yields "2".
  for (auto it = values.rbegin(); it != values.rend(); ++it)
    if (it->first == key)
      return it->second;
  return std::nullopt;
}

ParsedArgs parseArgs(const CliArgs& args, std::span<const OptionSpec> specs) {
  ParsedArgs parsed;
  bool onlyPositional = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An argument such as "-5" counts as an option here and is positional only after "--". An
    // empty argument is tested before arg[0] is looked at and is kept as positional.
    if (onlyPositional || arg.empty() || arg[0] != '-' || arg == "-") {
      parsed.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyPositional = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      // Parsing goes on after the help flag, so an unknown option later on the line still throws.
      parsed.help = true;
      continue;
    }
    const std::size_t equals = arg.find('=');
    // The split is at the first '=', so "--start=1=2" gives the name "--start" and the value
    // "1=2". Without '=' equals is npos and substr returns the whole argument.
    const std::string name = arg.substr(0, equals);
    const auto spec = std::find_if(specs.begin(), specs.end(), [&](const OptionSpec& s) {
      return name == s.longName || (s.shortName && name == s.shortName);
    });
    if (spec == specs.end())
      throw UsageError("unknown option " + name);
    if (spec->flag) {
      if (equals != std::string::npos)
        throw UsageError("option " + name + " takes no value");
      // The empty value only marks the flag as present, which is what has() tests.
      parsed.values.emplace_back(spec->key, "");
    } else if (equals != std::string::npos) {
      parsed.values.emplace_back(spec->key, arg.substr(equals + 1));
    } else {
      if (i + 1 >= args.size())
        throw UsageError("option " + name + " needs a value");
      // The next argument is taken as it stands, even with a leading '-', so "--start -1" stores
      // "-1". Advancing i keeps it from being parsed again as an option.
      parsed.values.emplace_back(spec->key, args[++i]);
    }
  }
  return parsed;
}

double secondsOption(const ParsedArgs& parsed, const std::string& key, double defaultValue) {
  const std::optional<std::string> text = parsed.value(key);
  if (!text)
    return defaultValue;
  try {
    return textToFloat(*text);
  } catch (const std::runtime_error&) {
    // Rethrown as UsageError so that reportErrors adds the help hint and returns exit code 2
    // instead of 1.
    throw UsageError("--" + key + " needs a number of seconds, not \"" + *text + "\"");
  }
}

std::optional<double> durationOption(const ParsedArgs& parsed) {
  if (!parsed.value("duration"))
    return std::nullopt;
  const double duration = secondsOption(parsed, "duration", 0.0);
  try {
    // Called only for its check; the frame count is dropped, and the message of a rejected length
    // goes into the UsageError.
    renderFrameCount(duration);
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
  return duration;
}

std::int64_t integerOption(const ParsedArgs& parsed, const std::string& key, std::int64_t min,
                           std::int64_t max, std::int64_t defaultValue) {
  const std::optional<std::string> text = parsed.value(key);
  if (!text)
    return defaultValue;
  std::int64_t value = 0;
  const char* first = text->data();
  const char* last = first + text->size();
  // "0x..." is read in hexadecimal, as generator states are usually written.
  const bool hex =
      text->size() > 2 && (*text)[0] == '0' && ((*text)[1] == 'x' || (*text)[1] == 'X');
  // from_chars stops at the first character it cannot use, so end must equal last: "12abc" stops
  // at 'a' and is refused, while "0x1F" skips two characters and gives 31. A bare "0x" is too
  // short to count as hexadecimal, is read as decimal 0 and fails at the 'x'. Both min and max are
  // allowed values.
  const auto [end, error] = std::from_chars(first + (hex ? 2 : 0), last, value, hex ? 16 : 10);
  if (text->empty() || error != std::errc() || end != last || value < min || value > max)
    throw UsageError("--" + key + " needs a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not \"" + *text + "\"");
  return value;
}

void expectPositional(const ParsedArgs& parsed, std::size_t count, const char* what) {
  if (parsed.positional.size() < count)
    throw UsageError(std::string("missing ") + what);
  // More than count arguments are present here, so index count exists and names the first surplus
  // one.
  if (parsed.positional.size() > count)
    throw UsageError("unexpected argument \"" + parsed.positional[count] + "\"");
}

bool hasCrvExtension(const std::string& path) {
  // Shorter paths are turned away first because size() - 4 would wrap around. A path that is just
  // ".crv" passes.
  if (path.size() < 4)
    return false;
  std::string ext = path.substr(path.size() - 4);
  // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
  // of non-ASCII names can have as plain char.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".crv";
}

} // namespace quellora
