// The command line of vornic: what the user asked for, parsed without touching any file.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <vornic/vornic.hpp>

namespace vornic::app {

enum class Mode { Compress, Decompress, Test, List };

struct Options {
    Mode mode = Mode::Compress;
    Format format = Format::V6;
    bool smallest = false;              // code both formats, keep the smaller
    bool toStdout = false;              // -c
    bool force = false;                 // -f
    bool removeInput = false;           // --rm
    bool recursive = false;             // -r
    bool quiet = false;                 // -q
    bool verbose = false;               // -v
    bool progress = true;               // --no-progress clears it
    unsigned threads = 0;               // -T; 0 = one per core
    std::optional<std::string> output;  // -o
    std::vector<std::string> files;     // operands; empty means standard input
};

// What the command line asks for when it is not a run.
enum class Action { Run, Help, Version };

struct Parsed {
    Action action = Action::Run;
    Options options;
};

// A command line that cannot be run, with the reason as the user should read it.
struct UsageError {
    std::string message;
};

// Parses the arguments after the program name.
std::variant<Parsed, UsageError> parseOptions(const std::vector<std::string>& args);

// The text of --help, which the man page repeats.
const char* helpText();

}  // namespace vornic::app
