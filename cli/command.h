// SPDX-License-Identifier: GPL-3.0-or-later
// What every nimbrel-cli command shares: the argument parser, number parsing with ranges, the
// one-line error format and the no-overwrite rule.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nimbrel::cli {

// Exit codes, one rule for every command: 0 success; 1 the command line was right but the work
// failed (a file that cannot be read or written, a sound device or PTT port that fails); 2 the
// command line is wrong: an unknown option, a missing or extra argument, an option without the
// option it needs, or an option's value that is out of range or not understood; 130 stopped by
// Ctrl-C (decode).
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitInterrupted = 130;

struct Command {
    const char* name;
    const char* summary;
    const char* help;  // full usage text
    int (*run)(const std::vector<std::string>& args);
};

// Prints "nimbrel-cli: SUBJECT: PROBLEM" on stderr and returns ExitFailure.
int Fail(const std::string& subject, const std::string& problem);
// Prints "nimbrel-cli: OPTION: PROBLEM" on stderr and returns ExitUsage: an option's value that
// cannot be used.
int BadValue(const std::string& option, const std::string& problem);
// Prints "nimbrel-cli: PROBLEM" and a pointer to --help on stderr and returns ExitUsage.
int UsageError(const std::string& command, const std::string& problem);

// Parses options of the form --name VALUE, --name=VALUE and -o VALUE; flags take no value.
// Every command also takes --verbose, which shows the libraries' messages.
class Arguments {
  public:
    Arguments(std::vector<std::string> valueOptions, std::vector<std::string> flags)
        : valueOptions_(std::move(valueOptions)), flags_(std::move(flags)) {}

    // Returns false with problem set on an unknown option or a missing value.
    bool Parse(const std::vector<std::string>& args, std::string& problem);

    bool Has(const std::string& name) const { return values_.count(name) != 0; }
    std::string Value(const std::string& name) const;
    const std::vector<std::string>& positional() const { return positional_; }

  private:
    std::vector<std::string> valueOptions_, flags_;
    std::map<std::string, std::string> values_;
    std::vector<std::string> positional_;
};

std::optional<long long> ParseInteger(const std::string& text, long long min, long long max);
std::optional<double> ParseReal(const std::string& text, double min, double max);

bool PathExists(const std::string& path);

}  // namespace nimbrel::cli
