/*
 * Turns the argument strings into a Parsed or a UsageError. parseOptions walks the arguments once
 * from left to right; long names go through findLong and single letters through shortOption, and
 * both give an Opt that apply writes into the Parsed. Where options set the same field, the later
 * one therefore wins. Conflicts between options are checked only after the walk, on the final
 * values, so their order on the command line does not matter there. The first error found ends the
 * parse.
 */
#include "options.h"

#include <array>
#include <cctype>
#include <charconv>
#include <string_view>

namespace vornic::app {
namespace {

// Long and short spellings meet in these values, so apply needs one case for each. Remove,
// Smallest and NoProgress have a long spelling only; Format is reached only by a digit.
enum class Opt {
    Stdout,
    Decompress,
    Compress,
    Keep,
    Remove,
    Force,
    Test,
    List,
    Quiet,
    Verbose,
    Threads,
    Output,
    Recursive,
    Format,  // a digit: the format whose magic starts with it
    Smallest,
    NoProgress,
    Help,
    Version,
};

struct LongOption {
    std::string_view name;
    Opt opt;
    // Read for long options only. Short ones ask the function takesValue, so an option with both
    // spellings must agree in the two places.
    bool takesValue;
};

// findLong hands out pointers into this table, which stay valid because it has static storage. The
// count is written out: too many entries do not compile, while too few leave an entry with an
// empty name.
constexpr std::array<LongOption, 19> LONG_OPTIONS{{
    {"stdout", Opt::Stdout, false},
    {"to-stdout", Opt::Stdout, false},
    {"decompress", Opt::Decompress, false},
    {"uncompress", Opt::Decompress, false},
    {"compress", Opt::Compress, false},
    {"keep", Opt::Keep, false},
    {"rm", Opt::Remove, false},
    {"force", Opt::Force, false},
    {"test", Opt::Test, false},
    {"list", Opt::List, false},
    {"quiet", Opt::Quiet, false},
    {"verbose", Opt::Verbose, false},
    {"threads", Opt::Threads, true},
    {"output", Opt::Output, true},
    {"recursive", Opt::Recursive, false},
    {"smallest", Opt::Smallest, false},
    {"no-progress", Opt::NoProgress, false},
    {"help", Opt::Help, false},
    {"version", Opt::Version, false},
}};

// Digits never get here: parseOptions handles them first, as formats.
std::optional<Opt> shortOption(char c) {
    switch (c) {
        case 'c':
            return Opt::Stdout;
        case 'd':
            return Opt::Decompress;
        case 'z':
            return Opt::Compress;
        case 'k':
            return Opt::Keep;
        case 'f':
            return Opt::Force;
        case 't':
            return Opt::Test;
        case 'l':
            return Opt::List;
        case 'q':
            return Opt::Quiet;
        case 'v':
            return Opt::Verbose;
        case 'T':
            return Opt::Threads;
        case 'o':
            return Opt::Output;
        case 'r':
            return Opt::Recursive;
        case 'h':
            return Opt::Help;
        case 'V':
            return Opt::Version;
        default:
            return std::nullopt;
    }
}

bool takesValue(Opt o) {
    return o == Opt::Threads || o == Opt::Output;
}

// The highest -T accepted; more threads than this only cost memory.
constexpr unsigned MAX_THREADS = 256;

// Stores one option in p. The value is empty for options that take none, and spelled serves only
// the error messages. Only Threads and Output can fail, since only they check a value from the
// user.
std::optional<UsageError> apply(Opt o, std::string_view value, std::string_view spelled,
                                Parsed& p) {
    Options& opt = p.options;
    switch (o) {
        case Opt::Stdout:
            opt.toStdout = true;
            break;
        case Opt::Decompress:
            opt.mode = Mode::Decompress;
            break;
        case Opt::Compress:
            opt.mode = Mode::Compress;
            break;
        case Opt::Keep:
            opt.removeInput = false;
            break;
        case Opt::Remove:
            opt.removeInput = true;
            break;
        case Opt::Force:
            opt.force = true;
            break;
        case Opt::Test:
            opt.mode = Mode::Test;
            break;
        case Opt::List:
            opt.mode = Mode::List;
            break;
        case Opt::Quiet:
            // Quiet and verbose clear each other, so at most one is set: -qv ends verbose, -vq
            // quiet.
            opt.quiet = true;
            opt.verbose = false;
            break;
        case Opt::Verbose:
            opt.verbose = true;
            opt.quiet = false;
            break;
        case Opt::Threads: {
            unsigned n = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            // The number must fill the whole value: "8x" stops before the end, "-1" and "+4" do
            // not parse as unsigned, and "300" parses but exceeds MAX_THREADS. "0" passes.
            if (value.empty() || ec != std::errc() || end != value.data() + value.size() ||
                n > MAX_THREADS) {
                return UsageError{"invalid thread count '" + std::string(value) + "' for " +
                                  std::string(spelled) + " (0 to " + std::to_string(MAX_THREADS) +
                                  ")"};
            }
            opt.threads = n;
            break;
        }
        case Opt::Output:
            if (value.empty()) return UsageError{"empty file name for " + std::string(spelled)};
            opt.output = std::string(value);
            break;
        case Opt::Recursive:
            opt.recursive = true;
            break;
        case Opt::Format:
            // The dereference relies on parseOptions having already checked that formatFromName
            // knows this digit. The std::string copy supplies the terminating null that a
            // string_view does not promise.
            opt.format = *formatFromName(std::string(value).c_str());
            // A digit takes back an earlier --smallest: "--smallest -8" codes 8V alone, while "-8
            // --smallest" leaves smallest set.
            opt.smallest = false;
            break;
        case Opt::Smallest:
            opt.smallest = true;
            break;
        case Opt::NoProgress:
            opt.progress = false;
            break;
        case Opt::Help:
            // Parsing goes on after help or version, so a later bad option is still reported, and
            // the last of -h and -V decides.
            p.action = Action::Help;
            break;
        case Opt::Version:
            p.action = Action::Version;
            break;
    }
    return std::nullopt;
}

// A level option as other compressors take it (-9, --best): the digits here name formats.
UsageError notALevel(const std::string& spelled) {
    // Both lists are built from formats(), so the message follows the library. Formats named 6V
    // and 8V give "-6 and -8" and "6V, 8V".
    std::string digits, names;
    for (Format f : formats()) {
        const std::string name = nameOf(f);
        digits += (digits.empty() ? "-" : " and -") + name.substr(0, 1);
        names += (names.empty() ? "" : ", ") + name;
    }
    return UsageError{spelled + ": there are no compression levels; " + digits +
                      " choose the format (" + names + ")"};
}

// A long option by its full name or an unambiguous beginning of one.
std::variant<const LongOption*, UsageError> findLong(std::string_view name) {
    const LongOption* found = nullptr;
    for (const LongOption& lo : LONG_OPTIONS) {
        // An exact name returns at once, before a longer name further down the table could make it
        // ambiguous.
        if (lo.name == name) return &lo;
        if (lo.name.starts_with(name)) {
            // Options are compared, not entries, so two names for one option do not conflict.
            // "--ver" fits verbose and version and is refused; "--verb" fits only verbose.
            if (found != nullptr && found->opt != lo.opt) {
                return UsageError{"option '--" + std::string(name) + "' is ambiguous"};
            }
            found = &lo;
        }
    }
    if (found == nullptr) return UsageError{"unrecognized option '--" + std::string(name) + "'"};
    return found;
}

}  // namespace

// The string_views below point into args, which outlives the loop; whatever is kept in p is
// copied.
std::variant<Parsed, UsageError> parseOptions(const std::vector<std::string>& args) {
    Parsed p;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // A lone "-" is an operand, and so is an empty argument. After "--" everything is, even
        // "-d".
        if (optionsEnded || a == "-" || !a.starts_with('-')) {
            p.options.files.emplace_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a.starts_with("--")) {
            const std::string_view body = a.substr(2);
            const std::size_t eq = body.find('=');
            // Without '=' eq is npos, and substr then gives the whole body.
            const std::string_view name = body.substr(0, eq);
            // Tested before findLong, which would only call these names unrecognized. Only the
            // full words match; "--f" still goes on to mean --force.
            if (name == "fast" || name == "best") return notALevel(std::string(a));
            auto found = findLong(name);
            if (auto* e = std::get_if<UsageError>(&found)) return *e;
            const LongOption& lo = *std::get<const LongOption*>(found);
            // Messages show the full name even when the user shortened it: "--thr=x" is reported
            // as --threads.
            const std::string spelled = "--" + std::string(lo.name);
            std::string_view value;
            if (lo.takesValue) {
                if (eq != std::string_view::npos) {
                    value = body.substr(eq + 1);
                } else if (i + 1 < args.size()) {
                    // The next argument is taken whatever it looks like: "--output --test" names a
                    // file "--test". Advancing i keeps it from being parsed again.
                    value = args[++i];
                } else {
                    return UsageError{"option '" + spelled + "' requires an argument"};
                }
            } else if (eq != std::string_view::npos) {
                // Catches a value on a plain switch, such as "--keep=yes".
                return UsageError{"option '" + spelled + "' doesn't allow an argument"};
            }
            if (auto e = apply(lo.opt, value, spelled, p)) return *e;
            continue;
        }
        // A cluster of short options; one that takes a value takes the rest of the cluster or
        // the next argument.
        for (std::size_t k = 1; k < a.size(); ++k) {
            // The cast matters because isdigit is undefined for negative values, which a plain
            // char can hold for non-ASCII bytes.
            if (std::isdigit(static_cast<unsigned char>(a[k]))) {
                const std::string digit(1, a[k]);
                // A digit that names no format is taken for a compression level and answered with
                // the explanation, also inside a cluster such as "-d9".
                if (!formatFromName(digit.c_str())) return notALevel("-" + digit);
                if (auto e = apply(Opt::Format, digit, "-" + digit, p)) return *e;
                continue;
            }
            const auto o = shortOption(a[k]);
            if (!o) return UsageError{"invalid option -- '" + std::string(1, a[k]) + "'"};
            const std::string spelled{'-', a[k]};
            std::string_view value;
            if (takesValue(*o)) {
                // "-vT4" sets verbose and then passes "4" to -T. An '=' is not skipped here:
                // "-T=4" passes "=4", which apply rejects.
                if (k + 1 < a.size()) {
                    value = a.substr(k + 1);
                } else if (i + 1 < args.size()) {
                    value = args[++i];
                } else {
                    return UsageError{"option requires an argument -- '" + std::string(1, a[k]) +
                                      "'"};
                }
                // Ends the cluster, since the remaining characters were the value and not further
                // options. It comes after the last use of a[k].
                k = a.size();
            }
            if (auto e = apply(*o, value, spelled, p)) return *e;
        }
    }
    // Help and version skip the checks below, so "-h -c -o x" still shows the help.
    if (p.action != Action::Run) return p;

    Options& o = p.options;
    // Must come before the checks, which then treat "-o -" as -c: "-o - a b" is accepted with two
    // inputs, and "-o - --rm" is refused.
    if (o.output == "-") {
        // As other programs take it: standard output, not a file named "-".
        o.output.reset();
        o.toStdout = true;
    }
    if (o.output && o.toStdout) return UsageError{"-o and -c cannot be used together"};
    // No operand at all is fine: standard input is then the single input.
    if (o.output && o.files.size() > 1) return UsageError{"-o needs a single input file"};
    if (o.output && (o.mode == Mode::Test || o.mode == Mode::List)) {
        return UsageError{"-o writes a file; -t and -l write none"};
    }
    // Looks at the final values, so "--rm -k -c" passes because -k has cleared removeInput.
    if (o.removeInput && (o.toStdout || o.mode == Mode::Test || o.mode == Mode::List)) {
        return UsageError{"--rm cannot be used with -c, -t or -l"};
    }
    return p;
}

// The text is written by hand and not built from the tables above, so a changed option, default or
// limit must be changed here too. The raw string keeps its line breaks and spacing as typed.
const char* helpText() {
    return R"(Usage: vornic [OPTION]... [FILE]...
Compress or restore FILEs in the 6V or 8V format (by default, compress FILE to FILE.6v
and keep FILE). With no FILE, or when FILE is -, read standard input and write standard
output.

Operation:
  -z, --compress      compress (the default)
  -d, --decompress    restore; the format is taken from the file's magic bytes
  -t, --test          restore to nowhere and report OK or the error for each file
  -l, --list          list format, sizes and ratio of compressed files (headers only)

Format (compression):
  -6                  write 6V (the default)
  -8                  write 8V
      --smallest      code each file in both formats at once and keep the smaller
  Unlike other compressors' levels, the digits name formats; there are no levels.

Output:
  -c, --stdout        write to standard output; the input files are kept
  -o, --output=FILE   write to FILE (a single input only); -o - is the same as -c
  -k, --keep          keep the input files (the default)
      --rm            remove each input file after its output is complete and checked
  -f, --force         replace existing outputs; compress files that have a format
                      suffix; follow symbolic links and read non-regular files named
                      on the command line; write compressed data to a terminal
  -r, --recursive     code the files in directories, and in theirs

Work and messages:
  -T, --threads=N     code up to N files at once (0, the default: one per core)
  -q, --quiet         print errors only; no progress line
  -v, --verbose       print one line per file: name, sizes, ratio, time
      --no-progress   never draw the progress line (drawn only when standard error is a
                      terminal)
  -h, --help          print this help and exit
  -V, --version       print the version and exit

Exit status: 0 success, 1 an error, 2 warnings only.
The formats carry no checksum: -t proves that a file is complete and well-formed, not
that it holds the original data. Incompressible data grows (random bytes by about a
fifth).
)";
}

}  // namespace vornic::app
