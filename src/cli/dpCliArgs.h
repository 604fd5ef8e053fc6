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

using TCliArgs = std::vector<std::string>;

inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;

inline constexpr const char* CliProgram = "quellora-cli";

// A command line that does not fit the command: exit code 2.
class TUsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A failure concerning one file: "quellora-cli: FILE: message", exit code 1
// (or 2 when Usage is set: the file is fine but the request is incomplete).
class TFileError : public std::runtime_error {
public:
  TFileError(std::string File, const std::string& Message, bool Usage = false)
      : std::runtime_error(Message), FileName(std::move(File)), IsUsage(Usage) {}
  std::string FileName;
  bool IsUsage;
};

// An option that takes a value, as "--start 1", "--start=1" or "-o OUT", or
// a flag without one, as "-q".
struct TOptionSpec {
  const char* Long;  // "--start"
  const char* Short; // "-o" or nullptr
  const char* key;   // where the value is kept
  bool Flag = false; // takes no value
};

struct TParsedArgs {
  std::vector<std::string> Positional;
  std::vector<std::pair<std::string, std::string>> Values;
  bool Help = false;

  // The value given last for Key.
  std::optional<std::string> value(const std::string& key) const;
  // Whether the flag (or option) Key was given.
  bool Has(const std::string& key) const { return value(key).has_value(); }
};

// Splits Args into options of Specs, -h/--help and positional arguments
// ("--" ends the options; "-" is positional). Throws TUsageError for an
// unknown option or one without its value.
TParsedArgs ParseArgs(const TCliArgs& Args, std::span<const TOptionSpec> Specs);

// The option Key as seconds, or Default when it is not given; throws
// TUsageError when it is not a number.
double SecondsOption(const TParsedArgs& Parsed, const std::string& key, double Default);
// The option "duration" as seconds, checked to be a length that can be
// rendered; nothing when it is not given. Throws TUsageError.
std::optional<double> DurationOption(const TParsedArgs& Parsed);

// The option Key as a whole number from Min to Max (decimal, or hexadecimal
// after "0x"), or Default when it is not given; throws TUsageError naming
// the option otherwise.
std::int64_t IntegerOption(const TParsedArgs& Parsed, const std::string& key, std::int64_t Min,
                           std::int64_t Max, std::int64_t Default);

// Throws TUsageError unless exactly Count positional arguments were given;
// What names the missing ones.
void ExpectPositional(const TParsedArgs& Parsed, std::size_t count, const char* What);

// Runs a command body and turns its errors into one line on Err and an exit
// code.
template <class Body> int ReportErrors(const char* Command, std::ostream& Err, Body Fn) {
  try {
    return Fn();
  } catch (const TUsageError& E) {
    Err << CliProgram << ": " << Command << ": " << E.what() << " (see " << CliProgram << ' '
        << Command << " --help)\n";
    return ExitUsage;
  } catch (const TFileError& E) {
    Err << CliProgram << ": " << E.FileName << ": " << E.what() << '\n';
    return E.IsUsage ? ExitUsage : ExitFailure;
  } catch (const std::exception& E) {
    Err << CliProgram << ": " << Command << ": " << E.what() << '\n';
    return ExitFailure;
  }
}

} // namespace quellora
