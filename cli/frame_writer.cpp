// SPDX-License-Identifier: GPL-3.0-or-later
// See frame_writer.h.
#include "cli/frame_writer.h"

#include <fcntl.h>
#ifndef _WIN32
#include <sys/file.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image_io/output_file.h"
#include "image_io/system_files.h"
#include "core/rx/picture_assembly.h"
#include "image_io/image_io.h"

namespace fs = std::filesystem;

namespace nimbrel::cli {

namespace {
constexpr std::size_t MaxQueued = 8;

// Six digits, so that the names sort in order by name; the counter stops before it needs a
// seventh (a million frames are more than six days of pictures).
constexpr unsigned long MaxFrames = 999999;

// Writing a frame costs several times what receiving its samples does; a few writers keep up.
unsigned WriterThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 3u);
}

// frame-NNNN.png and longer: the names this writer makes, now or in earlier versions.
bool IsFrameName(const std::string& name) {
    constexpr std::size_t Prefix = 6, Suffix = 4;  // "frame-", ".png"
    if (name.size() <= Prefix + Suffix || name.rfind("frame-", 0) != 0 ||
        name.compare(name.size() - Suffix, Suffix, ".png") != 0)
        return false;
    return std::all_of(name.begin() + Prefix, name.end() - Suffix,
                       [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<fs::path> FrameFiles(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (IsFrameName(entry.path().filename().string()))
            files.push_back(entry.path());
    }
    return files;
}

bool HoldsFrames(const fs::path& dir) {
    return !FrameFiles(dir).empty();
}

// The highest frame number among the folder's frame files, 0 when it holds none.
unsigned long HighestFrame(const fs::path& dir) {
    unsigned long highest = 0;
    for (const fs::path& p : FrameFiles(dir)) {
        const std::string name = p.filename().string();
        const std::string digits = name.substr(6, name.size() - 10);
        // Longer than the counter goes: as high as it goes, so that nothing is overwritten.
        const unsigned long n = digits.size() > 9 ? MaxFrames : std::stoul(digits);
        highest = std::max(highest, std::min(n, MaxFrames));
    }
    return highest;
}

constexpr const char* HoldsFramesProblem =
    "holds frame files already (use --force to replace them)";

}  // namespace

std::string FrameWriter::FolderProblem(const std::string& dir, ExistingFrames existing) {
    if (dir == "-")
        return {};
    std::error_code ec;
    const fs::file_status st = fs::status(dir, ec);
    if (fs::exists(st)) {
        if (!fs::is_directory(st))
            return "is not a folder";
        if (::access(dir.c_str(), W_OK | X_OK) != 0)
            return std::string("cannot be written in (") + std::strerror(errno) + ")";
        return existing == ExistingFrames::Refuse && HoldsFrames(dir) ? HoldsFramesProblem
                                                                      : std::string();
    }
    // A folder to be made: the nearest part of the path that exists must be a folder.
    fs::path nearest = fs::path(dir).parent_path();
    while (!nearest.empty() && !fs::exists(nearest, ec))
        nearest = nearest.parent_path();
    if (nearest.empty())
        nearest = ".";
    if (!fs::is_directory(nearest, ec))
        return "cannot be made (" + nearest.string() + " is not a folder)";
    if (::access(nearest.string().c_str(), W_OK | X_OK) != 0)
        return "cannot be made (" + nearest.string() + ": " + std::strerror(errno) + ")";
    return {};
}

FrameWriter::FrameWriter() : last_(RxPictureBytes, 0) {}

bool FrameWriter::Open(const std::string& dir, ExistingFrames existing, std::string& problem) {
    force_ = existing != ExistingFrames::Refuse;
    unsigned threads = WriterThreads();
    if (dir == "-") {
        stream_ = std::make_unique<OutputFile>();
        if (!stream_->Open("-", force_, problem))
            return false;
        threads = 1;  // the pictures go out in order
    } else {
        problem = FolderProblem(dir, existing);
        if (!problem.empty())
            return false;
        dir_ = dir;
        // Each missing level is made here, and remembered only when this run made it.
        std::vector<fs::path> missing;
        std::error_code ec;
        for (fs::path p = dir_; !p.empty() && !fs::exists(p, ec); p = p.parent_path())
            missing.push_back(p);
        for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
            if (fs::create_directory(*p, ec))
                made_.insert(made_.begin(), *p);
            else if (ec) {
                problem = "cannot be made (" + ec.message() + ")";
                return false;
            }
        }
#ifdef _WIN32
        lock_ = LockFolder(dir);
        if (lock_ < 0) {
#else
        lock_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (lock_ < 0) {
            problem = std::string("cannot be opened (") + std::strerror(errno) + ")";
            return false;
        }
        if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
#endif
            made_.clear();  // another run has the folder now
            problem = errno == EWOULDBLOCK
                          ? "another nimbrel-cli is writing frames into this folder"
                          : std::string("cannot be locked (") + std::strerror(errno) + ")";
            return false;
        }
        // Looked at under the lock: a run that ended a moment ago may have left frames.
        switch (existing) {
            case ExistingFrames::Refuse:
                if (HoldsFrames(dir_)) {
                    problem = HoldsFramesProblem;
                    return false;
                }
                break;
            case ExistingFrames::Replace:
                for (const fs::path& p : FrameFiles(dir_)) {
                    if (!fs::remove(p, ec) && ec) {
                        problem = "holds a frame of an earlier run that cannot be removed (" +
                                  p.filename().string() + ": " + ec.message() + ")";
                        return false;
                    }
                }
                break;
            case ExistingFrames::Continue:
                firstNumber_ = submitted_ = HighestFrame(dir_);
                break;
        }
    }
    PrepareEncoderThreads();
    for (; threads > 0; --threads)
        threads_.emplace_back([this] { Run(); });
    return true;
}

FrameWriter::~FrameWriter() {
    Finish();
    // Still under the lock, so that no other run is writing into the folder.
    std::error_code ec;
    for (const fs::path& p : made_) {
        if (!fs::remove(p, ec))  // only an empty folder is removed
            break;
    }
    if (lock_ >= 0)
        ::close(lock_);
}

bool FrameWriter::Submit(const std::uint8_t* picture) {
    if (skipRepeats_ && std::equal(last_.begin(), last_.end(), picture))
        return error().empty();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < MaxQueued || !error_.empty(); });
    if (!error_.empty())
        return false;
    if (submitted_ >= MaxFrames) {
        error_ = dir_.string() + ": holds " + std::to_string(MaxFrames) +
                 " frames, as many as the names can count; continue in another folder";
        return false;
    }
    std::copy(picture, picture + RxPictureBytes, last_.begin());
    std::vector<std::uint8_t> copy;
    if (!spare_.empty()) {
        copy = std::move(spare_.back());
        spare_.pop_back();
    }
    copy.assign(picture, picture + RxPictureBytes);
    queue_.push_back(Job{++submitted_, std::move(copy)});
    changed_.notify_all();
    return true;
}

bool FrameWriter::Finish() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        changed_.notify_all();
    }
    for (std::thread& t : threads_) {
        if (t.joinable())
            t.join();
    }
    std::lock_guard lock(mutex_);
    if (error_.empty() && stream_ != nullptr) {
        std::string problem;
        if (!stream_->Commit(problem))
            error_ = "standard output: " + problem;
        stream_.reset();
    }
    return error_.empty();
}

std::string FrameWriter::error() {
    std::lock_guard lock(mutex_);
    return error_;
}

bool FrameWriter::Write(const Job& job, std::string& problem) {
    std::vector<std::uint8_t> png;
    if (!EncodeRxPicturePng(job.picture.data(), png, problem))
        return false;
    if (stream_ != nullptr)
        return stream_->Write(png.data(), png.size(), problem);
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06lu.png", job.number);
    const std::string path = (dir_ / name).string();
    OutputFile file;
    if (!file.Open(path, force_, problem) || !file.Write(png.data(), png.size(), problem) ||
        !file.Commit(problem)) {
        problem = path + ": " + problem;
        return false;
    }
    return true;
}

void FrameWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
        if (queue_.empty() || !error_.empty())
            return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();

        std::string problem;
        const bool ok = Write(job, problem);

        lock.lock();
        if (!ok && error_.empty())
            error_ = stream_ != nullptr ? "standard output: " + problem : problem;
        spare_.push_back(std::move(job.picture));
        changed_.notify_all();
    }
}

}  // namespace nimbrel::cli
