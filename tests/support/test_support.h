// What the test suites share: byte strings, the sample and corpus files, made inputs and
// comparisons that name the first differing byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vornic::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// A file's bytes; empty when it cannot be read.
Bytes readFile(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);
// Writes the file whole, making its folder first; a failure fails the test.
void writeFile(const std::filesystem::path& path, const Bytes& bytes);
void writeText(const std::filesystem::path& path, std::string_view text);
// An empty folder <temp>/vornic-<group>-<pid>/<name>, emptied first when it is there.
std::filesystem::path freshDir(std::string_view group, std::string_view name);

// The repository's own sample folder (always there) and the shared corpus folder (may be
// missing in a clone elsewhere: tests that need it skip with corpusMissing()).
std::filesystem::path samplesDir();
std::filesystem::path corpusDir();
bool corpusMissing();
// The regular files of the corpus, by name; empty when the folder is missing.
std::vector<std::filesystem::path> corpusFiles();
// One corpus file, or empty when the folder or file is missing.
Bytes corpusFile(const std::string& name);

// Inputs made in the tests: deterministic for a kind, a length and a seed on every platform
// (raw mt19937 output only, no distributions). Kinds: random, two-letters, words, cycle, runs,
// runs-in-text, mutated-repeats.
Bytes madeInput(std::string_view kind, std::size_t length, std::uint32_t seed);
inline constexpr std::string_view MADE_KINDS[] = {
    "random", "two-letters", "words", "cycle", "runs", "runs-in-text", "mutated-repeats"};
// Words drawn from a small vocabulary: phrases repeat, ranges fill, long tails form.
Bytes wordText(std::uint32_t seed, std::size_t size, unsigned vocabulary = 400);
// Blocks cut from one random text over a two-letter alphabet: tries fill within kilobytes.
Bytes narrowText(std::uint32_t seed, std::size_t size);
// A seed for randomBytes, a type of its own so that the seed and the size cannot trade places.
enum class Seed : std::uint32_t {};
Bytes randomBytes(Seed seed, std::size_t size);

bool isPrefix(const Bytes& part, const Bytes& whole);

// Success when the two are equal; else where they first differ and both sizes.
::testing::AssertionResult sameBytes(const Bytes& got, const Bytes& want);

// Streams too large to keep as fixtures are kept as their size and 64-bit FNV-1a hash.
std::uint64_t fnv1a(const Bytes& bytes);
// Success when bytes has that size and hash; else both pairs, the hashes in hex.
::testing::AssertionResult hasSizeAndHash(const Bytes& bytes, std::size_t size, std::uint64_t hash);

}  // namespace vornic::test
