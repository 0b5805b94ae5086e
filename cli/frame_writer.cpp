// See frame_writer.h.
#include "cli/frame_writer.h"

#include <algorithm>
#include <cstdio>

#include "cli/image_io.h"
#include "rx/picture_assembly.h"

namespace nimbrel::cli {

namespace {
constexpr std::size_t MaxQueued = 8;

// Writing a frame costs several times what receiving its samples does; a few writers keep up.
unsigned WriterThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 3u);
}
}  // namespace

bool FrameWriter::PrepareFolder(const std::filesystem::path& dir, bool force,
                                std::string& problem) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir, ec)) {
        problem = "not a folder that can be made";
        return false;
    }
    if (force)
        return true;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("frame-", 0) == 0 && name.size() > 10 &&
            name.substr(name.size() - 4) == ".png") {
            problem = "holds frame-NNNN.png files already (use --force to replace them)";
            return false;
        }
    }
    return true;
}

FrameWriter::FrameWriter(std::filesystem::path dir) : dir_(std::move(dir)) {
    for (unsigned i = WriterThreads(); i > 0; --i)
        threads_.emplace_back([this] { Run(); });
}

FrameWriter::~FrameWriter() {
    Finish();
}

bool FrameWriter::Submit(const std::uint8_t* picture) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < MaxQueued || !error_.empty(); });
    if (!error_.empty())
        return false;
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
    return error_.empty();
}

std::string FrameWriter::error() {
    std::lock_guard lock(mutex_);
    return error_;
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

        char name[32];
        std::snprintf(name, sizeof name, "frame-%04lu.png", job.number);
        const std::string path = (dir_ / name).string();
        std::string problem;
        const bool ok = SaveRxPicturePng(job.picture.data(), path, problem);

        lock.lock();
        if (!ok)
            error_ = path + ": cannot be written (" + problem + ")";
        spare_.push_back(std::move(job.picture));
        changed_.notify_all();
    }
}

}  // namespace nimbrel::cli
