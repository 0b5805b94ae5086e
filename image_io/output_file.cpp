// SPDX-License-Identifier: GPL-3.0-or-later
// See output_file.h.
#include "image_io/output_file.h"

#include "image_io/standard_streams.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "image_io/system_files.h"

#include <cerrno>
#include <cstring>

namespace nimbrel::cli {

namespace {

// Decides whether a destination can be written and then writes it, either straight into a stream
// or through a temporary file that is moved over the final name. Inspect sorts the destination
// into a Kind and resolves links, and Usable turns that into an error text or an empty string, so
// OutputProblem and OutputFile::Open answer alike. After a successful Open come any number of
// Write calls and then one Commit. If Commit is not reached or fails, the destructor removes the
// temporary file.
enum class Kind { Missing, Regular, Stream, Folder, Refused };

struct Target {
    Kind kind = Kind::Refused;
    std::string path;  // the file to write: a link to a regular file is followed
    std::string problem;
};

// "out/pic.png" gives "out", a bare "pic.png" gives ".", and "/pic.png" gives "/" because cutting
// at position 0 would leave an empty string.
std::string ParentOf(const std::string& path) {
    const auto slash = path.find_last_of(PathSeparators);
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Only looks and creates nothing. Each refusal leaves problem non-empty, which is what Usable
// tests first.
Target Inspect(const std::string& destination) {
    Target t;
    t.path = destination;
    if (destination == "-") {
        // Binary samples or pictures would only garble a terminal.
        if (StandardStreamClosed(STDOUT_FILENO))
            t.problem = "standard output is closed; send it to a file or a pipe";
        else if (::isatty(STDOUT_FILENO) == 1)
            t.problem = "standard output is a terminal; send it to a file or a pipe";
        else
            t.kind = Kind::Stream;
        return t;
    }
    struct stat st;
    // lstat rather than stat, so that a link shows up as a link and one that leads nowhere is not
    // taken for a missing file.
    if (::lstat(destination.c_str(), &st) != 0) {
        // With these two errors the name itself is not there, so the folder is examined next to
        // say which part of the path is at fault. Other errors are reported as they are.
        if (errno != ENOENT && errno != ENOTDIR) {
            t.problem = std::string("cannot be written (") + std::strerror(errno) + ")";
            return t;
        }
        const std::string parent = ParentOf(destination);
        struct stat pst;
        if (::stat(parent.c_str(), &pst) != 0)
            t.problem = "the folder " + parent + " does not exist";
        else if (!S_ISDIR(pst.st_mode))
            t.problem = parent + " is not a folder";
        else if (::access(parent.c_str(), W_OK | X_OK) != 0)
            t.problem =
                "the folder " + parent + " cannot be written in (" + std::strerror(errno) + ")";
        else
            t.kind = Kind::Missing;
        return t;
    }
    if (S_ISLNK(st.st_mode)) {
        char* real = ::realpath(destination.c_str(), nullptr);
        // This stat overwrites st with the link's target, so the type tests below judge the target
        // and not the link.
        if (real == nullptr || ::stat(real, &st) != 0) {
            std::free(real);
            t.problem = "is a link to nothing (not replaced)";
            return t;
        }
        // The temporary file is then made beside the real file and the move replaces that file,
        // leaving the link in place.
        t.path = real;
        std::free(real);
    }
    if (S_ISREG(st.st_mode))
        t.kind = Kind::Regular;
    else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))
        t.kind = Kind::Stream;
    else if (S_ISDIR(st.st_mode)) {
        t.kind = Kind::Folder;
        t.problem = "is a folder; give a file name";
    } else
        t.problem = "is not a regular file (not replaced)";
    return t;
}

std::string Usable(const Target& t, bool force) {
    if (!t.problem.empty())
        return t.problem;
    // force lifts only this refusal; a folder or a dangling link has already been turned down
    // above.
    if (t.kind == Kind::Regular && !force)
        return "exists already (use --force to replace it)";
    return {};
}

}  // namespace

std::string OutputProblem(const std::string& destination, bool force) {
    return Usable(Inspect(destination), force);
}

// Standard output is never closed here, as this object did not open it. For a stream temporary_ is
// empty, so nothing is unlinked.
OutputFile::~OutputFile() {
    if (fd_ >= 0 && fd_ != STDOUT_FILENO)
        ::close(fd_);
    if (!committed_ && !temporary_.empty())
        ::unlink(temporary_.c_str());
}

bool OutputFile::Open(const std::string& destination, bool force, std::string& problem) {
    const Target t = Inspect(destination);
    problem = Usable(t, force);
    if (!problem.empty())
        return false;
    force_ = force;
    stream_ = t.kind == Kind::Stream;
    destination_ = t.path;
    if (stream_) {
        fd_ = destination == "-" ? STDOUT_FILENO
                                 : ::open(t.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } else {
        const std::string parent = ParentOf(t.path);
        const auto slash = t.path.find_last_of(PathSeparators);
        const std::string base = slash == std::string::npos ? t.path : t.path.substr(slash + 1);
        // For "out/pic.png" in process 42 this is "out/.pic.png.part-42". Staying in the
        // destination's folder keeps both names on one file system, which a rename needs.
        temporary_ = (slash == std::string::npos ? std::string() : parent + "/") + "." + base +
                     ".part-" + std::to_string(::getpid());
        // O_EXCL makes the call fail if the name exists, so a file or link already there is never
        // written through.
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno == EEXIST) {
            // Left by an earlier process of the same number that did not finish.
            ::unlink(temporary_.c_str());
            fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        }
        // No file was created, so the destructor must have no name to unlink.
        if (fd_ < 0)
            temporary_.clear();
    }
    if (fd_ < 0) {
        problem = std::string("cannot be written (") + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

// write may take fewer bytes than asked: if 4096 of 57600 go out, the loop comes round with 53504
// left. A size of 0 succeeds without a call.
bool OutputFile::Write(const void* data, std::size_t size, std::string& problem) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure too, since retrying without progress could loop forever.
        if (n <= 0) {
            problem = std::string("cannot be written (") +
                      (n < 0 ? std::strerror(errno) : "nothing was written") + ")";
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool OutputFile::Commit(std::string& problem) {
    // Forgotten before the close, so that the destructor cannot close the same number again after
    // something else has been given it.
    const int fd = fd_;
    fd_ = -1;
    // Some file systems report a failed write only at close, so the file is not moved into place
    // until close has succeeded.
    if (fd != STDOUT_FILENO && ::close(fd) != 0) {
        problem = std::string("cannot be written (") + std::strerror(errno) + ")";
        return false;
    }
    if (stream_) {
        committed_ = true;
        return true;
    }
    // The name is checked again by the move itself: without force, a file that appeared after Open
    // is kept and reported as EEXIST.
    if (!MoveIntoPlace(temporary_, destination_, force_)) {
        problem = errno == EEXIST
                      ? "exists already (use --force to replace it)"
                      : std::string("cannot be moved into place (") + std::strerror(errno) + ")";
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace nimbrel::cli
