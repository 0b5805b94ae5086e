// Writes received pictures as DIR/frame-NNNN.png on threads of their own, so that the receive
// chain does not wait for PNG compression and file creation. At most a few pictures wait in the
// queue; a full queue makes Submit wait, so memory stays flat however long the recording is.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nimbrel::cli {

class FrameWriter {
  public:
    explicit FrameWriter(std::filesystem::path dir);
    ~FrameWriter();  // finishes what is queued
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Queues a copy of a 160 x 120 RxPicture as the next frame. Returns false once a write has
    // failed; error() then says which and why.
    bool Submit(const std::uint8_t* picture);

    // Waits until every queued picture is written; returns false when one failed.
    bool Finish();

    unsigned long frames() const { return submitted_; }

    // Makes the folder if it is missing. Returns false with problem set when it cannot be made,
    // or when it holds frame-NNNN.png files already and force is not set.
    static bool PrepareFolder(const std::filesystem::path& dir, bool force, std::string& problem);
    std::string error();

  private:
    struct Job {
        unsigned long number;
        std::vector<std::uint8_t> picture;
    };
    void Run();

    std::filesystem::path dir_;
    unsigned long submitted_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    std::vector<std::vector<std::uint8_t>> spare_;
    bool closing_ = false;
    std::string error_;
    std::vector<std::thread> threads_;
};

}  // namespace nimbrel::cli
