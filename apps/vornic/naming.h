// Output names: FILE.6v and FILE.8v for compressed files, the name without that suffix for
// restored ones.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <vornic/vornic.hpp>

namespace vornic::app {

// The suffixes are the library's: vornic::suffixOf.

// The name a compressed copy of `path` gets.
std::string compressedName(std::string_view path, Format f);

// True when the last component of `path` ends in a format suffix (and has more before it).
bool hasFormatSuffix(std::string_view path);

// `path` without its format suffix; nothing when it has none.
std::optional<std::string> restoredName(std::string_view path);

// The temporary name beside `target` used while it is written: same directory, a hidden
// name, unique among the program's processes and threads by `pid` and `serial`.
std::string temporaryName(std::string_view target, long pid, unsigned serial);

// True when the last component of `path` has the form temporaryName gives: a file a run that
// was killed outright left behind.
bool isTemporaryName(std::string_view path);

}  // namespace vornic::app
