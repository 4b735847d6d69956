// The sample files the benchmarks read: the folder is VORNIC_CORPUS_DIR (a compile definition,
// overridable by the environment variable of the same name).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace vornic::bench {

using Bytes = std::vector<std::uint8_t>;

inline std::filesystem::path corpusDir() {
    const char* env = std::getenv("VORNIC_CORPUS_DIR");
    return env != nullptr ? env : VORNIC_CORPUS_DIR;
}

// The sample files in dir, by name, without the checksum list; none when dir is no folder.
inline std::vector<std::filesystem::path> corpusFiles(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> paths;
    if (!std::filesystem::is_directory(dir)) return paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename() != "SHA256SUMS") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// At most the first maxBytes of a file.
inline Bytes loadPrefix(const std::filesystem::path& path, std::size_t maxBytes) {
    std::ifstream in(path, std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() > maxBytes) data.resize(maxBytes);
    return data;
}

}  // namespace vornic::bench
