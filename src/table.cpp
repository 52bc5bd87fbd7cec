/*
 * Pads every column to its longest cell, measured in bytes, and joins the rows with line feeds.
 */
#include "table.hpp"

#include <algorithm>

#include "global.hpp"

namespace corvane::table {

std::string multi_table(const std::vector<std::vector<std::string>>& columns) {
  std::vector<std::size_t> widths;
  std::size_t rows = 0;
  for (const auto& column : columns) {
    std::size_t width = 0;
    for (const auto& cell : column) width = std::max(width, cell.size());
    widths.push_back(width);
    rows = std::max(rows, column.size());
  }
  std::string result;
  for (std::size_t row = 0; row < rows; ++row) {
    if (row > 0) result += '\n';
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const auto& column = columns[c];
      // A shorter column repeats its last cell; one without cells gives the empty text.
      std::string cell = row < column.size() ? column[row] : global::last(column);
      result += cell;
      // The subtraction cannot wrap, because no printed cell is longer than its column's width.
      // Width 5 and cell "ab" give 4 spaces; the last column is padded too.
      result.append(widths[c] - cell.size() + 1, ' ');
    }
  }
  return result;
}

}  // namespace corvane::table
