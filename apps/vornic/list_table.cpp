/*
 * Formats the rows as text and keeps running sums, so add() must have been called for each file
 * before totals() is asked for.
 */
#include "list_table.h"

#include <cstdio>

namespace vornic::app {
namespace {

std::string line(const std::string& format, const std::string& compressed,
                 const std::string& original, const std::string& ratio, const std::string& name) {
    // The widths are minimums, and the name is joined outside the buffer, so a long name is not
    // cut.
    char text[128];
    std::snprintf(text, sizeof text, "%-6s %12s %12s %7s  ", format.c_str(), compressed.c_str(),
                  original.c_str(), ratio.c_str());
    return text + name + "\n";
}

}  // namespace

std::string ListTable::add(const ListRow& row, const std::string& name) {
    std::string text;
    if (rows_++ == 0) text = line("format", "compressed", "original", "ratio", "name");
    compressed_ += row.compressed;
    original_ += row.original;
    return text + line(nameOf(row.format), std::to_string(row.compressed),
                       std::to_string(row.original), formatRatio(row.compressed, row.original),
                       name);
}

std::string ListTable::totals() const {
    if (rows_ < 2) return {};
    std::string files = std::to_string(rows_);
    // With 3 rows, "3" becomes "(3" and then "(3 files)".
    files.insert(0, 1, '(').append(" files)");
    // The ratio comes from the sums, not from averaged rows: 10 of 100 and 900 of 900 give 91.0%,
    // not 55.0%.
    return line("total", std::to_string(compressed_), std::to_string(original_),
                formatRatio(compressed_, original_), files);
}

std::string formatRatio(std::uint64_t compressed, std::uint64_t original) {
    if (original == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%",
                  100.0 * static_cast<double>(compressed) / static_cast<double>(original));
    return text;
}

}  // namespace vornic::app
