// SPDX-License-Identifier: GPL-3.0-or-later
// Where nimbrel-cli and the station window write a file. A regular file is written under a
// temporary name beside its destination and moved into place only once it is complete, so that a
// failed write leaves nothing half-written and, without force, nothing that exists is replaced.
// "-" is standard output; a FIFO or a character device that exists is written into as a stream.
// Nothing else is ever replaced: a folder, a block device or a socket under the name is refused.
#pragma once

#include <cstddef>
#include <string>

namespace nimbrel::cli {

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();  // removes the temporary file unless Commit succeeded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens the destination for writing; false with problem set when it cannot be written
    // ("exists already (use --force to replace it)", "is a folder", ...).
    bool Open(const std::string& destination, bool force, std::string& problem);

    // Writes all of data; false with problem set on a write error (a full disk, ...).
    bool Write(const void* data, std::size_t size, std::string& problem);

    // Closes the file and moves it into place; false with problem set when it cannot.
    bool Commit(std::string& problem);

    // Whether the destination is a stream (standard output, a FIFO or a character device).
    bool stream() const { return stream_; }

  private:
    std::string destination_, temporary_;
    int fd_ = -1;
    bool force_ = false;
    bool stream_ = false;
    bool committed_ = false;
};

// How an output name that may exist is used, for the checks made before any work is done:
// the same answer Open gives, without creating anything. Empty when it can be written.
std::string OutputProblem(const std::string& destination, bool force);

}  // namespace nimbrel::cli
