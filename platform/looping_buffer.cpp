// SPDX-License-Identifier: GPL-3.0-or-later
// Looping sound buffer; see looping_buffer.h.
#include "platform/looping_buffer.h"

#include <cstring>

namespace nimbrel {

// Splits a span of the loop into at most two straight pieces, the same split the copy methods
// make. Success returns with the mutex still held, so CopyOut and CopyIn wait until Unlock; a
// refusal leaves it free and the regions empty.
int LoopingBuffer::Lock(std::size_t offset, std::size_t length, RingRegions& regions) {
    regions = RingRegions{};
    const std::size_t size = bytes_.size();
    if (offset >= size || length > size)
        return RingInvalidParam;
    mutex_.lock();
    // With size 100, offset 90 and length 30, part1 gets 10 bytes and part2 the remaining 20.
    const std::size_t first = length < size - offset ? length : size - offset;
    regions.part1 = bytes_.data() + offset;
    regions.bytes1 = first;
    if (first < length) {
        regions.part2 = bytes_.data();
        regions.bytes2 = length - first;
    }
    return RingOk;
}

void LoopingBuffer::Unlock(const RingRegions&) {
    mutex_.unlock();
}

void LoopingBuffer::CopyOut(std::size_t position, std::uint8_t* destination, std::size_t n) {
    const std::size_t size = bytes_.size();
    std::lock_guard<std::mutex> lock(mutex_);
    // position must not exceed size, or the unsigned subtraction wraps round.
    const std::size_t first = n < size - position ? n : size - position;
    std::memcpy(destination, bytes_.data() + position, first);
    std::memcpy(destination + first, bytes_.data(), n - first);
}

void LoopingBuffer::CopyIn(std::size_t position, const std::uint8_t* source, std::size_t n) {
    const std::size_t size = bytes_.size();
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t first = n < size - position ? n : size - position;
    std::memcpy(bytes_.data() + position, source, first);
    std::memcpy(bytes_.data(), source + first, n - first);
}

}  // namespace nimbrel
