// Compresses a file by streaming it through an Encoder into NAME.6v, NAME.8v (one file for each
// format the library has) in the current folder, restores each with one Decoder for any format
// into NAME.6v.out and so on, and checks that the bytes came back; then the same in memory with
// the one-shot calls.
//
//   roundtrip FILE
//
// Exit code 0 when every round trip holds.
#include <vornic/vornic.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <string>

namespace {

// Callbacks over streams: each call moves one block, whatever the library asks for.
auto readFrom(std::istream& in) {
    return vornic::Source{[&in](std::span<std::byte> buf) -> std::optional<std::size_t> {
        in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
        if (in.bad()) return std::nullopt;
        return static_cast<std::size_t>(in.gcount());
    }};
}

auto writeTo(std::ostream& out) {
    return vornic::Sink{[&out](std::span<const std::byte> bytes) {
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
    }};
}

vornic::Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* p = reinterpret_cast<const std::byte*>(text.data());
    return vornic::Bytes(p, p + text.size());
}

// FILE -> packed -> restored through files; true when restored holds the original bytes.
bool streamRoundTrip(vornic::Format format, vornic::Decoder& decoder, const std::string& path,
                     const std::string& packed, const std::string& restored) {
    const std::uint64_t size = std::filesystem::file_size(path);
    vornic::Encoder encoder(format);
    if (!encoder) {
        std::cerr << "out of memory\n";
        return false;
    }
    {
        std::ifstream in(path, std::ios::binary);
        std::ofstream out(packed, std::ios::binary);
        // Compression announces the length first, so it is given up front.
        const vornic::Result r = encoder.compress(size, readFrom(in), writeTo(out));
        if (r != vornic::Result::Ok) {
            std::cerr << "compress " << path << ": " << vornic::nameOf(r) << '\n';
            return false;
        }
    }
    {
        std::ifstream in(packed, std::ios::binary);
        std::ofstream out(restored, std::ios::binary);
        const vornic::Result r = decoder.decompress(readFrom(in), writeTo(out));
        if (r != vornic::Result::Ok) {
            std::cerr << "decompress " << packed << ": " << vornic::nameOf(r) << '\n';
            return false;
        }
    }
    const bool same = readAll(path) == readAll(restored);
    std::cout << packed << ": " << size << " -> " << std::filesystem::file_size(packed)
              << " bytes, " << (same ? "restored" : "RESTORED BYTES DIFFER") << '\n';
    return same;
}

// The same in memory: one call each way, the format taken from the magic on the way back.
bool memoryRoundTrip(vornic::Format format, const vornic::Bytes& data) {
    auto packed = vornic::compress(format, data);
    if (!packed) {
        std::cerr << "compress: " << vornic::nameOf(packed.result()) << '\n';
        return false;
    }
    auto restored = vornic::decompress(*packed);
    if (!restored) {
        std::cerr << "decompress: " << vornic::nameOf(restored.result()) << '\n';
        return false;
    }
    return *restored == data;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FILE\n";
        return 2;
    }
    const std::string path = argv[1];
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        std::cerr << path << ": not a readable file\n";
        return 1;
    }
    const std::string base = std::filesystem::path(path).filename().string();
    const vornic::Bytes data = readAll(path);
    // One decoder follows each file's magic.
    vornic::Decoder decoder(vornic::Format::Any);
    if (!decoder) {
        std::cerr << "out of memory\n";
        return 1;
    }
    bool ok = true;
    for (vornic::Format format : vornic::formats()) {
        const std::string packed = base + vornic::suffixOf(format);
        ok = streamRoundTrip(format, decoder, path, packed, packed + ".out") && ok;
        ok = memoryRoundTrip(format, data) && ok;
    }
    try {
        // value() throws vornic::Error where the result is a failure.
        const vornic::Bytes junk(10, std::byte{'x'});
        (void)vornic::decompress(junk).value();
        ok = false;
    } catch (const vornic::Error& e) {
        std::cout << "ten bytes of junk: " << e.what() << '\n';
    }
    return ok ? 0 : 1;
}
