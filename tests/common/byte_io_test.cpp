#include "common/byte_io.h"
#include <gtest/gtest.h>
TEST(ByteIo, Placeholder) {}
