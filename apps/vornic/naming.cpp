#include "naming.h"

namespace vornic::app {
namespace {

std::string_view baseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string compressedName(std::string_view path, Format f) {
    return std::string(path) + std::string(suffixOf(f));
}

namespace {

// The length of the format suffix that ends the last component of `path` with more before it;
// 0 for none.
std::size_t formatSuffixLength(std::string_view path) {
    const std::string_view base = baseName(path);
    for (Format f : formats()) {
        const std::string_view suffix = suffixOf(f);
        if (base.size() > suffix.size() && base.ends_with(suffix)) return suffix.size();
    }
    return 0;
}

}  // namespace

bool hasFormatSuffix(std::string_view path) {
    return formatSuffixLength(path) > 0;
}

std::optional<std::string> restoredName(std::string_view path) {
    const std::size_t n = formatSuffixLength(path);
    if (n == 0) return std::nullopt;
    return std::string(path.substr(0, path.size() - n));
}

std::string temporaryName(std::string_view target, long pid, unsigned serial) {
    const std::size_t slash = target.rfind('/');
    const std::string_view dir =
        slash == std::string_view::npos ? std::string_view() : target.substr(0, slash + 1);
    std::string base(baseName(target));
    // Keep the name within a component's 255 bytes: the tail below takes at most 32.
    if (base.size() > 200) base.resize(200);
    return std::string(dir) + "." + base + ".vornic-" + std::to_string(pid) + "-" +
           std::to_string(serial) + ".tmp";
}

bool isTemporaryName(std::string_view path) {
    std::string_view base = baseName(path);
    if (!base.starts_with('.') || !base.ends_with(".tmp")) return false;
    base.remove_suffix(4);
    // ".NAME.vornic-PID-SERIAL": two runs of digits behind the marker.
    auto digitsAtEnd = [&] {
        std::size_t n = 0;
        while (n < base.size() && base[base.size() - 1 - n] >= '0' &&
               base[base.size() - 1 - n] <= '9')
            ++n;
        base.remove_suffix(n);
        return n > 0;
    };
    if (!digitsAtEnd() || !base.ends_with('-')) return false;
    base.remove_suffix(1);
    return digitsAtEnd() && base.ends_with(".vornic-");
}

}  // namespace vornic::app
