// SPDX-License-Identifier: GPL-3.0-or-later
// Writes received pictures as DIR/frame-NNNNNN.png, or one PNG after the other on standard
// output, on threads of their own, so that the receive chain does not wait for PNG compression
// and file creation. At most a few pictures wait in the queue; a full queue makes Submit wait,
// so memory stays flat however long the recording is.
//
// What is written: a picture equal to the one written just before it is not written again, unless
// WriteEveryPicture was called (the exact receiver's boundary after the 60th line and the
// vertical sync a few samples later show the same picture),
// and neither is the black picture the receiver starts with, so boundaries before the first
// received line write nothing. Each file appears under its name only once it is complete; the
// folder is locked while frames are written, so two runs never mix their frames in one folder.
// A folder that holds frames already is refused, cleared of them first (so that no frame of
// another run stands beside the new ones), or continued after its highest number.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nimbrel::cli {

class OutputFile;

// What Open does with a folder that holds frame files already.
enum class ExistingFrames {
    Refuse,    // fail with "holds frame files already"
    Replace,   // remove them first (decode --force)
    Continue,  // number the new frames on from the highest there (receive, day after day)
};

class FrameWriter {
  public:
    FrameWriter();
    ~FrameWriter();  // finishes what is queued; removes the folders Open made if they stay empty
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // What Open would refuse, without making anything: empty when dir can take the frames.
    static std::string FolderProblem(const std::string& dir, ExistingFrames existing);

    // Opens dir ("-" for standard output) for the frames: makes the folder if it is missing and
    // locks it against other runs, then deals with frames already there as existing says.
    // Returns false with problem set when it cannot be made or locked, when it holds frame files
    // and existing is Refuse, or when one of them cannot be removed.
    bool Open(const std::string& dir, ExistingFrames existing, std::string& problem);

    // Queues a copy of a 160 x 120 RxPicture as the next frame, unless it equals the last one.
    // Returns false once a write has failed; error() then says which and why.
    bool Submit(const std::uint8_t* picture);
    // From now on a picture is written even when it equals the last one: for a receiver that
    // delivers each received frame once (a still scene gives equal pictures).
    void WriteEveryPicture() { skipRepeats_ = false; }

    // Waits until every queued picture is written; returns false when one failed.
    bool Finish();

    // Frames submitted and not skipped, by this writer.
    unsigned long frames() const { return submitted_ - firstNumber_; }
    // The number of the first frame this writer writes (1 unless it continues a folder).
    unsigned long firstFrame() const { return firstNumber_ + 1; }
    std::string error();

  private:
    struct Job {
        unsigned long number;
        std::vector<std::uint8_t> picture;
    };
    void Run();
    bool Write(const Job& job, std::string& problem);

    std::filesystem::path dir_;
    bool force_ = false;
    std::unique_ptr<OutputFile> stream_;  // standard output, when dir is "-"
    int lock_ = -1;                       // the folder, locked while this writer has it open
    std::vector<std::filesystem::path> made_;
    std::vector<std::uint8_t> last_;  // the picture submitted last
    bool skipRepeats_ = true;
    unsigned long submitted_ = 0;    // the number of the last frame queued
    unsigned long firstNumber_ = 0;  // the highest number in the folder before this run
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    std::vector<std::vector<std::uint8_t>> spare_;
    bool closing_ = false;
    std::string error_;
    std::vector<std::thread> threads_;
};

}  // namespace nimbrel::cli
