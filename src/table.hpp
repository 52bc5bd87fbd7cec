#pragma once
// Column tables: left-aligned cells, each padded to its column's width plus one space.

#include <string>
#include <vector>

namespace corvane::table {

// Lays out the columns row by row; a shorter column repeats its last cell. No final line feed.
std::string multi_table(const std::vector<std::vector<std::string>>& columns);

}  // namespace corvane::table
