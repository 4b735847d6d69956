#include "format8/byte_reader8.h"

namespace vornic::core::v8 {

void ByteReader::refill() {
    readPos_ = PUTBACK_SIZE;
    const std::size_t n = source_.read(readBuffer_.data() + PUTBACK_SIZE, REFILL_SIZE);
    readCount_ = static_cast<std::uint16_t>(n);
    readLimit_ = static_cast<std::uint16_t>(readCount_ + PUTBACK_SIZE - 1);
}

}  // namespace vornic::core::v8
