#include "common/bit_io.h"
#include <gtest/gtest.h>
TEST(BitIo, Placeholder) {}
