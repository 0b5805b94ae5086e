// SPDX-License-Identifier: GPL-3.0-or-later
// The messages of the libraries nimbrel-cli reads files with (Qt's image plug-ins, libpng and
// libjpeg inside them, mpg123 inside libsndfile). They are not the tool's interface: by default
// they are dropped and the tool says what went wrong in one line of its own; with --verbose they
// are shown as well.
#pragma once

#include <string>
#include <vector>

namespace nimbrel::cli {

// Routes Qt's messages through the filter; called once at start-up, before Qt prints anything.
void FilterLibraryMessages();
void SetVerbose(bool verbose);
bool Verbose();

// While it lives, what the libraries write straight to the standard error stream goes nowhere
// (unless --verbose). For the calls into them only: the tool's own messages come after.
class QuietLibraries {
  public:
    QuietLibraries();
    ~QuietLibraries();
    QuietLibraries(const QuietLibraries&) = delete;
    QuietLibraries& operator=(const QuietLibraries&) = delete;

  private:
    int saved_ = -1;
};

// While it lives, collects the warnings that Qt's image readers give on this thread (libjpeg's
// "Corrupt JPEG data: ...", for one), whatever message handler the program has (the station
// window installs none); every message goes on to that handler as before.
class LibraryWarnings {
  public:
    LibraryWarnings();
    ~LibraryWarnings();
    LibraryWarnings(const LibraryWarnings&) = delete;
    LibraryWarnings& operator=(const LibraryWarnings&) = delete;

    const std::vector<std::string>& messages() const { return messages_; }
    void Add(std::string message) { messages_.push_back(std::move(message)); }

  private:
    std::vector<std::string> messages_;
    LibraryWarnings* outer_;
};

}  // namespace nimbrel::cli
