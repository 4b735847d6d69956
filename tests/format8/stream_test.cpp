// The 8V token stream bit for bit on small inputs whose groups can be worked out by hand.
#include <gtest/gtest.h>

#include <string>

#include "format8_test_support.h"

namespace vornic::test8 {
namespace {

struct Vector {
    const char* name;
    std::string input;
    const char* groups;  // the token groups as bits, one group per space-separated run
};

// Groups: rank code, head literal (absent after a list hit), slot byte (absent for one byte).
const Vector VECTORS[] = {
    {"empty", "", ""},
    // The first phrase: rank code 1 and the literal; a fresh coder sends a byte as itself.
    {"x", "x", "1 01111000"},
    // The input ends before a second byte could extend the second phrase.
    {"aa", "aa", "1 01100001  1 1"},
    // aa is node slot 0 of range a, its head sent through ESCAPE_EXTENDED (rank 2).
    {"aaa", "aaa", "1 01100001  010 1 00000000"},
    // (1, a), (1, b), (010, a, 0), then ab as a list hit of rank 3 in b's list.
    {"ababab", "ababab", "1 01100001  1 001100010  010 0 00000000  011 00000000"},
    // Phrases of 1 to 7 bytes, each the previous one and one more a (the node the previous
    // step added), then aaa again: slots 0 .. 5, then 1.
    {"31 a", std::string(31, 'a'),
     "1 01100001  010 1 00000000  011 00000001  010 00000010  1 00000011  1 00000100"
     "  1 00000101  1 00000001"},
};

TEST(Stream8, VectorsBitForBit) {
    for (const Vector& v : VECTORS) {
        const Bytes input = bytesOf(v.input);
        const Bytes file = compress8(input);
        const Bytes want = fileOf(static_cast<std::int32_t>(input.size()), packBits(v.groups));
        EXPECT_EQ(file, want) << v.name;
        const MemoryResult back = decompressMemory(FORMAT8, file);
        EXPECT_EQ(back.status, Status::Ok) << v.name;
        EXPECT_EQ(back.bytes, input) << v.name;
    }
}

}  // namespace
}  // namespace vornic::test8
