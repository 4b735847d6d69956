/*
 * Loads input blocks behind the putback area and returns undelivered bytes to the source,
 * resetting position, limit and count together for the inline readByte.
 */
#include "format8/byte_reader8.h"

#include <cstring>

namespace vornic::core::v8 {

void ByteReader::refill() {
    // The calling readByte has already incremented, so it returns the byte at this offset.
    readPos_ = PUTBACK_SIZE;
    const std::size_t n = source_.read(readBuffer_.data() + PUTBACK_SIZE, REFILL_SIZE);
    readCount_ = static_cast<std::uint16_t>(n);
    readLimit_ = static_cast<std::uint16_t>(readCount_ + PUTBACK_SIZE - 1);
}

void ByteReader::refillKeeping() {
    const std::size_t kept = buffered();
    assert(kept <= REFILL_SIZE);
    std::memmove(&readBuffer_[PUTBACK_SIZE], nextBytes(), kept);
    const std::size_t n = source_.read(&readBuffer_[PUTBACK_SIZE + kept], REFILL_SIZE - kept);
    // One before the block, since the next readByte increments first.
    readPos_ = PUTBACK_SIZE - 1;
    readCount_ = static_cast<std::uint16_t>(kept + n);
    readLimit_ = static_cast<std::uint16_t>(readCount_ + PUTBACK_SIZE - 1);
}

// The block keeps one delivered byte at PUTBACK_SIZE, so that it is not taken for the end.
void ByteReader::giveBack(std::size_t delivered) {
    // Must precede the resets below, which change what buffered() counts.
    source_.giveBack(buffered() + delivered);
    readPos_ = PUTBACK_SIZE;
    readCount_ = 1;
    readLimit_ = PUTBACK_SIZE;
}

}  // namespace vornic::core::v8
