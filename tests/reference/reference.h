// Plain coders of both formats, kept for the differential tests and fuzzers: the bit stream
// after the container header, computed without any of the production coders' shortcuts and
// without any of their code.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vornic::reference {

// How a run ended, with the meanings the production coders give them.
enum class Outcome : std::uint8_t {
    Ok,
    InvalidFormat,  // a token no encoder writes
    BadPosition,    // a rank or slot that names no entry
    AuxSpent,       // the auxiliary dictionary has no room for a spilled string (8V)
    UnexpectedEnd,  // the stream ends before the announced length is restored
};

struct Encoded {
    Outcome outcome = Outcome::Ok;
    std::vector<std::uint8_t> stream;  // only meaningful when outcome is Ok
};

struct Decoded {
    Outcome outcome = Outcome::Ok;
    std::vector<std::uint8_t> bytes;  // what was restored before the run ended
};

Encoded encodeStream6(std::span<const std::uint8_t> input);
Encoded encodeStream8(std::span<const std::uint8_t> input);

// stream: the bytes after the six-byte header; length: the length the header announces.
Decoded decodeStream6(std::span<const std::uint8_t> stream, std::int32_t length);
Decoded decodeStream8(std::span<const std::uint8_t> stream, std::int32_t length);

// The same coders for callers that run many short inputs, such as the fuzzers: the model's
// memory is taken once and every run builds a fresh model in it.
class Coder6 {
  public:
    Coder6();
    ~Coder6();
    Encoded encode(std::span<const std::uint8_t> input);
    Decoded decode(std::span<const std::uint8_t> stream, std::int32_t length);

  private:
    struct Runs;
    std::unique_ptr<Runs> runs_;
};

class Coder8 {
  public:
    Coder8();
    ~Coder8();
    Encoded encode(std::span<const std::uint8_t> input);
    Decoded decode(std::span<const std::uint8_t> stream, std::int32_t length);

  private:
    struct Runs;
    std::unique_ptr<Runs> runs_;
};

}  // namespace vornic::reference
