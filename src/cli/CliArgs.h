// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of one quellora-cli command: its options and positional
// arguments, and the one-line error reports with their exit codes.

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quellora {

using CliArgs = std::vector<std::string>;

inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;

inline constexpr const char* CliProgram = "quellora-cli";

// A command line that does not fit the command: exit code 2.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A failure concerning one file: "quellora-cli: FILE: message", exit code 1
// (or 2 when Usage is set: the file is fine but the request is incomplete).
class CommandFileError : public std::runtime_error {
public:
  CommandFileError(std::string file, const std::string& message, bool usage = false)
      : std::runtime_error(message), fileName(std::move(file)), isUsage(usage) {}
  std::string fileName;
  bool isUsage;
};

// An option that takes a value, as "--start 1", "--start=1" or "-o OUT", or
// a flag without one, as "-q".
struct OptionSpec {
  const char* longName;  // "--start"
  const char* shortName; // "-o" or nullptr
  const char* key;       // where the value is kept
  bool flag = false;     // takes no value
};

struct ParsedArgs {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> values;
  bool help = false;

  // The value given last for Key.
  std::optional<std::string> value(const std::string& key) const;
  // Whether the flag (or option) Key was given.
  bool has(const std::string& key) const { return value(key).has_value(); }
};

// Splits Args into options of Specs, -h/--help and positional arguments
// ("--" ends the options; "-" is positional). Throws UsageError for an
// unknown option or one without its value.
ParsedArgs parseArgs(const CliArgs& args, std::span<const OptionSpec> specs);

// The option Key as seconds, or Default when it is not given; throws
// UsageError when it is not a number.
double secondsOption(const ParsedArgs& parsed, const std::string& key, double defaultValue);
// The option "duration" as seconds, checked to be a length that can be
// rendered; nothing when it is not given. Throws UsageError.
std::optional<double> durationOption(const ParsedArgs& parsed);

// The option Key as a whole number from Min to Max (decimal, or hexadecimal
// after "0x"), or Default when it is not given; throws UsageError naming
// the option otherwise.
std::int64_t integerOption(const ParsedArgs& parsed, const std::string& key, std::int64_t min,
                           std::int64_t max, std::int64_t defaultValue);

// Throws UsageError unless exactly Count positional arguments were given;
// What names the missing ones.
void expectPositional(const ParsedArgs& parsed, std::size_t count, const char* what);

// Runs a command body and turns its errors into one line on Err and an exit
// code.
template <class Body> int reportErrors(const char* command, std::ostream& err, Body fn) {
  try {
    return fn();
  } catch (const UsageError& e) {
    err << CliProgram << ": " << command << ": " << e.what() << " (see " << CliProgram << ' '
        << command << " --help)\n";
    return ExitUsage;
  } catch (const CommandFileError& e) {
    err << CliProgram << ": " << e.fileName << ": " << e.what() << '\n';
    return e.isUsage ? ExitUsage : ExitFailure;
  } catch (const std::exception& e) {
    err << CliProgram << ": " << command << ": " << e.what() << '\n';
    return ExitFailure;
  }
}

// Whether Path ends in ".crv", in any letter case.
bool hasCrvExtension(const std::string& path);

} // namespace quellora
