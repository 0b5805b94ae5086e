// See output_file.h.
#include "cli/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nimbrel::cli {

// Gives a file its final name only on Commit, by renaming a temporary that lies in the same
// folder, so the rename stays on one file system. For "out/a.png" and process 42 the temporary is
// "out/.a.png.part-42". Until a Commit succeeds, the destructor removes it.
OutputFile::OutputFile(std::string destination, bool force)
    : destination_(std::move(destination)), force_(force) {
    const auto slash = destination_.rfind('/');
    const std::string dir =
        slash == std::string::npos ? std::string() : destination_.substr(0, slash + 1);
    const std::string base =
        slash == std::string::npos ? destination_ : destination_.substr(slash + 1);
    temporary_ = dir + "." + base + ".part-" + std::to_string(::getpid());
}

OutputFile::~OutputFile() {
    if (!committed_)
        ::unlink(temporary_.c_str());
}

bool OutputFile::Commit(std::string& error) {
    // RENAME_NOREPLACE makes the existence check and the rename one step, so a file created
    // meanwhile is not overwritten.
    const int rc = force_ ? ::rename(temporary_.c_str(), destination_.c_str())
                          : ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD,
                                        destination_.c_str(), RENAME_NOREPLACE);
    if (rc != 0) {
        error =
            errno == EEXIST ? "exists already (use --force to replace it)" : std::strerror(errno);
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace nimbrel::cli
