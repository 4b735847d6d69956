#include "format6/byte_reader6.h"

namespace vornic::core::v6 {

void ByteReader::refill() {
    readPos_ = 0;
    // At the end nothing is read and the latest block stays in place.
    const std::size_t n = source_.read(readBuffer_.data(), BLOCK_SIZE);
    readCount_ = static_cast<std::uint16_t>(n);
}

}  // namespace vornic::core::v6
