#include "format6/byte_reader6.h"

#include <cstring>

namespace vornic::core::v6 {

void ByteReader::refill() {
    readPos_ = 0;
    // At the end nothing is read and the latest block stays in place.
    const std::size_t n = source_.read(readBuffer_.data(), BLOCK_SIZE);
    readCount_ = static_cast<std::uint16_t>(n);
}

// Offset 0 stands for the byte delivered last, so that the kept bytes start at 1.
void ByteReader::refillKeeping() {
    const std::size_t kept = buffered();
    std::memmove(&readBuffer_[1], nextBytes(), kept);
    const std::size_t n = source_.read(&readBuffer_[1 + kept], BLOCK_SIZE - 1 - kept);
    readPos_ = 0;
    readCount_ = static_cast<std::uint16_t>(1 + kept + n);
}

// The block keeps one delivered byte at offset 0, so that it is not taken for the end.
void ByteReader::giveBack(std::size_t delivered) {
    source_.giveBack(buffered() + delivered);
    readPos_ = 0;
    readCount_ = 1;
}

}  // namespace vornic::core::v6
