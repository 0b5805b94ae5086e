// SPDX-License-Identifier: GPL-3.0-or-later
// A looping sound buffer as the sound rings present it: a fixed number of bytes in a loop, of
// which a span (offset, length) is locked as one region up to the end of the buffer and a second
// region from its start for whatever runs past the end.
//
// The device thread (a PortAudio callback) and the program's own thread both touch the bytes; a
// mutex held from Lock to Unlock, and by the device side for each block it copies, keeps them
// apart. The program holds it for one copy (output) or one drain (capture), the device for one
// callback's block, so neither waits long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace nimbrel {

// The two regions of a locked span. part2 is null and bytes2 0 unless the span runs past the end.
struct RingRegions {
    std::uint8_t* part1 = nullptr;
    std::size_t bytes1 = 0;
    std::uint8_t* part2 = nullptr;
    std::size_t bytes2 = 0;
};

// Results of the ring operations: 0 for success, as the platform's sound calls report it.
inline constexpr int RingOk = 0;
inline constexpr int RingInvalidParam = 1;
inline constexpr int RingDeviceError = 2;

class LoopingBuffer {
  public:
    LoopingBuffer(std::size_t size, std::uint8_t fill) : bytes_(size, fill) {}
    LoopingBuffer(const LoopingBuffer&) = delete;
    LoopingBuffer& operator=(const LoopingBuffer&) = delete;

    std::size_t Size() const { return bytes_.size(); }

    // Locks length bytes from offset. An offset outside the buffer or a length longer than the
    // buffer is refused with RingInvalidParam and nothing is locked. Every successful Lock must be
    // followed by one Unlock.
    int Lock(std::size_t offset, std::size_t length, RingRegions& regions);
    void Unlock(const RingRegions& regions);

    // The device side: copies n bytes out of (or into) the loop starting at position, wrapping at
    // the end, under the same mutex. n may not exceed the buffer's size.
    void CopyOut(std::size_t position, std::uint8_t* destination, std::size_t n);
    void CopyIn(std::size_t position, const std::uint8_t* source, std::size_t n);

  private:
    std::vector<std::uint8_t> bytes_;
    std::mutex mutex_;
};

}  // namespace nimbrel
