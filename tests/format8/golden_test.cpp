// Compressed files kept as fixtures: any change to the stream shows up here. The inputs come from
// the generators of the test support, which use only the raw output of a fixed-seed generator.
#include <gtest/gtest.h>

#include <string_view>

#include "format8_test_support.h"

namespace vornic::test8 {
namespace {

// Turns pairs of hex digits into bytes, the high digit first: "b0" gives 11 << 4 | 0 = 176. Empty
// text gives no bytes.
Bytes fromHex(std::string_view hex) {
    Bytes out;
    // Only 0-9 and lowercase a-f map correctly: 'b' gives 98 - 97 + 10 = 11, but an uppercase 'B'
    // would give -21. Nothing checks the digit, so the fixture text has to stay lowercase and free
    // of spaces.
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    // Testing i + 1 keeps hex[i + 1] in bounds; an odd last digit would be dropped silently. The
    // pieces of the literal are joined before this runs, so where its lines break does not matter.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return out;
}

// The 64-bit FNV-1a hash, which stands in for fixtures too large to keep in the source.
std::uint64_t fnv1a(const Bytes& bytes) {
    // The standard offset basis, which is also the result for empty input.
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t b : bytes) {
        // The xor has to come before the multiplication; the other order is FNV-1 and gives
        // different values. The product wraps modulo 2^64, as unsigned arithmetic does.
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

// narrowText(51, 8000): 18 sweeps, 83 spills, 9 releases, 164 string tries of which 57 match.
constexpr std::string_view NARROW_8000 =
    "3856401f0000b0f315401604a00c1280900280a0380b004090340a8160f0a854098220540c80207058720385a09844"
    "35"
    "0742a130888a0f8343213078143a170f81432268610c2084210d8bc22351d8a21889a108bc1224852248463887a451"
    "b8"
    "f4860f1542f1985c690c45a3b0f8f456271190c763e826212741906972078ac82388b10d4ad1747e6889e15368741a"
    "64"
    "86e1b2f46f2d88466768f641239d2328b50517c7e693e4568a51d4c912c5e712748885a631e944f110cb67f2c95c86"
    "6b"
    "0b88c5a1b2b91d1d0e46a9888e19308e4da8d1d9aa294908fa7290d09cee789550cd5e608ba6d37a6536970fa1d6ab"
    "c8"
    "9527a379225a49326495209bc512d4a2374b9ea31485559c4f6d292eaf264613491506295f9525e4d08fae698122a2"
    "fa"
    "74929a94a9f249d4d6c92999a63a5d592755641744a36cba4b6929ad31522f35c4b294aea8aab545aca5e8ada93357"
    "e4"
    "97c934a6b9569ed3e895b4794cacdfd1cdf70d824cc9b533db936d2912df92058d38a25bdcd6255cc6223a9d82cb84"
    "4e"
    "494263815038f4895ecba5053584b359abea06d322c2aa34f5994f79da3e1eec9ee71a3c9632875d49d89d2d065faf"
    "4c"
    "948542ac54526cb45f33169d3ec159e0af89092c5770784c5d4b1b97c2aba98ecd44e16ef199663aef98cfaa7ca21f"
    "a8"
    "e654b2bf553b649f4ea1eb94d5bd3cdd119eee5142c428658fa7dae3138576a334e2e5387c25a1aeb5a9c594a75515"
    "26"
    "f575b54ff12b3f0dc893ed2f372c667665b2e2ee16ca48e42a8c0eff755de626cc3cb3a6a3f59c0bc2ababee355b5c"
    "3d"
    "9261e359c9a361a0e7d9520272524b552960d1c48b3b26ccd9f6cb2255f7cf22abfabca4f3b29765ba9537d28e6fa2"
    "b7"
    "d6edf516e4834379e8457a57ba04d295e75faab3bc8ef78b97c0bfbceb1ae199b8c96c497125a5edce2be7d6522bdd"
    "34"
    "f8525dafef87445c559ca0edb94c4517b49ab808eecbb49926a5f4bad2a756c3add5677b09be9180f7a80c449ef7ac"
    "a6"
    "a58d950bf6aeec160d72c6a86071e8d92bfd52ae9554d3aa7c5acf67093ec6dc274bf7888ee4d1ab76dbd57d56dcf9"
    "d7"
    "7f1ba0c1a73566afd6d2dceb69d78ac75e9fd5309fbc9e65b731eee47ade4e1abe45b10efa66f17c93e24c9f7cfa3a"
    "fa"
    "1c375d87e9ce3108d7ddd4d5d9f2bba5259754a91d39e412be4e235245f40ee75259ea4d0bad5bfbe496c5adbee563"
    "91"
    "d6b784ab7ddfaa5f251a6d561de775a3df65b834a9023787a98ab70275d3a6a5c444b6519ee727c7fefbfd1bfa3a39"
    "54"
    "28d68bced646a7b1ef57e12a252eea9db6a66b0f516cdd21e8af8b6451c89ef7ac458b66ce8ee59d0cbd4d3af896ba"
    "97"
    "f64a693c7a77def979b0eab22aceaf58b7dc7d9bde1a28cfa36528ace5da055df3e143f37b7cd2ca5f35bdcab1e6ae"
    "4d"
    "4a15dc6bd6a5e7413dc373154c5af2ad38141ebe9d76ac64aeb4b9f4aa0d9f71ebe1a2692c92f6b314d6212add13ff"
    "3e"
    "d710a22cfc96956ded382a71734ee89d85b6977dd705275844dcb97595156622b7f99d895225afc6a2fea0684bfae0"
    "84"
    "29bce5abb3e3c36999a974ca9d5155bcbe2a7ef6a4ba0ab1a0eda25afd2eefb697541cff7bdbe022248eb1f9f4a52c"
    "9c"
    "92cde919f0301f64e8b22718daeaba58c91ac55990f59335d252ae16b495317e6f3cd5de9ad07d772fc7e7acca4f97"
    "c9"
    "2792cbbc9e6d4a33dfd850c7253b46f1ffb53c97574ada4fd6854d4ac3fc3594ff8a8dcca7b55b66ba4a57a49a4b71"
    "5d"
    "d72e8a46b6f07252decf1b2aaeacb6fc570a6540fd22bded813958f9fe75c6846eab864c9a97dd455af9bc33ccce4d"
    "09"
    "587198a56f70aeab8b9dfad1bc96e550acbb548cb4885a92a997cfe941522c18e4588d7dcad56caa598c3c";

// Checks both directions against the same stored bytes. The decoder is given the fixture, not the
// encoder's output, so an error made alike in both coders cannot cancel out.
TEST(Golden8, SmallFileWithSpills) {
    const Bytes input = narrowText(51, 8000);
    const Bytes file = fromHex(NARROW_8000);
    // EXPECT rather than ASSERT, so the decoder is still checked when the encoder's output
    // differs.
    EXPECT_EQ(compress8(input), file);
    const MemoryResult back = decompressMemory(FORMAT8, file);
    EXPECT_EQ(back.status, Status::Ok);
    // Comparing inside EXPECT_TRUE reports a mismatch without printing the contents of both
    // buffers.
    EXPECT_TRUE(back.bytes == input);
}

// Covers the encoder only: nothing is decoded here, and a hash mismatch does not tell where the
// files differ.
TEST(Golden8, LargerFilesByHash) {
    struct Case {
        const char* name;
        Bytes input;
        std::size_t size;
        std::uint64_t hash;
    };
    // Size and hash belong to the exact generator arguments, so changing either argument means new
    // expected values. The random input grows, from 100000 to 116310 bytes.
    const Case cases[] = {
        {"narrow", narrowText(52, 400000), 60872, 0xb97ed6e68fa714deull},
        {"words", wordText(53, 400000, 60), 73123, 0xc76e04df92acddb5ull},
        {"random", randomBytes(54, 100000), 116310, 0xd8c045f1eceac76full},
    };
    for (const Case& c : cases) {
        const Bytes file = compress8(c.input);
        // The size is compared apart from the hash, so a failure shows whether the length changed
        // or only the contents.
        EXPECT_EQ(file.size(), c.size) << c.name;
        EXPECT_EQ(fnv1a(file), c.hash) << c.name;
    }
}

}  // namespace
}  // namespace vornic::test8
