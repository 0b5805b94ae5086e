// SPDX-License-Identifier: GPL-3.0-or-later
// Shared parts of nimbrel-cli's commands; see command.h.
#include "cli/command.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "image_io/system_files.h"
#include "image_io/library_messages.h"

namespace nimbrel::cli {

// Gives the commands their error lines, argument parser, range-checked numbers and path test. The
// error helpers print one line and return the exit code, so a command can report and leave in a
// single return statement. Arguments::Parse sorts the command line into positional_ and values_,
// which the accessors read afterwards, so it has to run first.
int Fail(const std::string& subject, const std::string& problem) {
    std::fprintf(stderr, "nimbrel-cli: %s: %s\n", subject.c_str(), problem.c_str());
    return ExitFailure;
}

int BadValue(const std::string& option, const std::string& problem) {
    // Only the line format of Fail is wanted; its exit code is dropped, because a bad value is a
    // wrong command line.
    Fail(option, problem);
    return ExitUsage;
}

int UsageError(const std::string& command, const std::string& problem) {
    std::fprintf(stderr, "nimbrel-cli %s: %s (see 'nimbrel-cli %s --help')\n", command.c_str(),
                 problem.c_str(), command.c_str());
    return ExitUsage;
}

bool Arguments::Parse(const std::vector<std::string>& args, std::string& problem) {
    auto known = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is too short to be an option and so passes as a positional, which lets it
        // name a standard stream.
        if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
            if (arg == "--") {
                positional_.insert(positional_.end(), args.begin() + i + 1, args.end());
                return true;
            }
            positional_.push_back(arg);
            continue;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        // Only long options split, and at the first "=": --raw=8000 becomes --raw and 8000, while
        // -o=x stays whole and ends up as unknown.
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        if (name == "--verbose" && !inlineValue) {
            SetVerbose(true);  // every command takes it
        } else if (known(flags_, name) && !inlineValue) {
            // The empty entry is what makes Has() true for a flag. A flag with an inline value,
            // such as --force=1, is refused as unknown.
            values_[name] = "";
        } else if (known(valueOptions_, name)) {
            if (!inlineValue) {
                if (i + 1 >= args.size()) {
                    problem = "option " + name + " needs a value";
                    return false;
                }
                // The next argument is taken whatever it looks like, so "-o -" works. When an
                // option is repeated, the last value stays.
                value = args[++i];
            }
            values_[name] = value;
        } else {
            problem = "unknown option " + arg;
            return false;
        }
    }
    return true;
}

// An absent option and one given an empty value both come back empty; Has() tells them apart.
std::string Arguments::Value(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? std::string() : it->second;
}

std::optional<long long> ParseInteger(const std::string& text, long long min, long long max) {
    if (text.empty())
        return std::nullopt;
    // strtoll reports overflow through errno but does not clear it on success, so an old error
    // would otherwise refuse a good number. Trailing text is caught by end: "12x" stops at the x.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return std::nullopt;
    return v;
}

std::optional<double> ParseReal(const std::string& text, double min, double max) {
    if (text.empty())
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod also reads "nan" and "inf". NaN compares false with both limits and would slip
    // through the range test without isfinite.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < min || v > max)
        return std::nullopt;
    return v;
}

bool PathExists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a symbolic link whose target is gone still counts as
    // existing.
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace nimbrel::cli
