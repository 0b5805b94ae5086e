// A file written under a temporary name beside its destination and moved into place only once
// it is complete, so that a failed run leaves nothing half-written and, without --force, nothing
// that exists is replaced.
#pragma once

#include <string>

namespace nimbrel::cli {

class OutputFile {
  public:
    OutputFile(std::string destination, bool force);
    ~OutputFile();  // removes the temporary file unless Commit succeeded

    const std::string& temporaryPath() const { return temporary_; }
    // Moves the finished file into place; false with error set when it cannot.
    bool Commit(std::string& error);

  private:
    std::string destination_, temporary_;
    bool force_;
    bool committed_ = false;
};

}  // namespace nimbrel::cli
