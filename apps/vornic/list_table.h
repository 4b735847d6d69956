// The table of -l: a heading before the first row, one row per file, and a totals row when
// more than one file was listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <vornic/vornic.hpp>

namespace vornic::app {

struct ListRow {
    Format format = Format::V6;
    std::uint64_t compressed = 0;
    std::uint64_t original = 0;
};

class ListTable {
  public:
    // The lines for one file: its row, after the heading for the first.
    std::string add(const ListRow& row, const std::string& name);
    // The totals row, or nothing for fewer than two files.
    std::string totals() const;

  private:
    std::size_t rows_ = 0;
    std::uint64_t compressed_ = 0;
    std::uint64_t original_ = 0;
};

// "28.7%": compressed as a share of original; "-" for an empty original.
std::string formatRatio(std::uint64_t compressed, std::uint64_t original);

}  // namespace vornic::app
