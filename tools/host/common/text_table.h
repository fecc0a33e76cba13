// Aligned text tables for people to read: cells padded to their column's width in
// characters (UTF-8), columns two spaces apart, no blanks at the end of a line.
#ifndef SPECLIGHT_HOST_TEXT_TABLE_H
#define SPECLIGHT_HOST_TEXT_TABLE_H

#include <cstddef>
#include <string>
#include <vector>

namespace speclight::host {

enum class Align { kLeft, kRight };

class TextTable {
  public:
    // One alignment per column; rows with fewer cells leave the last columns empty.
    explicit TextTable(std::vector<Align> align) : align_(std::move(align)) {}

    // The tool's usual layout: a label first, then numbers, then `texts` text columns, the
    // label and the texts to the left and the numbers to the right.
    static std::vector<Align> label_numbers_texts(std::size_t columns, std::size_t texts);

    void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    bool empty() const { return rows_.empty(); }
    void clear() { rows_.clear(); }

    // The widest cell of each column over the rows added so far.
    std::vector<std::size_t> widths() const;
    // Every row with the widths of widths(), each line ending in '\n'.
    std::string text() const;
    // One row laid out with given widths (a wider cell widens its column for this row
    // only), ending in '\n': for tables that are printed while they grow, whose widths
    // are measured on their first rows.
    std::string line(const std::vector<std::string>& row,
                     const std::vector<std::size_t>& widths) const;

  private:
    std::vector<Align> align_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_TEXT_TABLE_H
