/*
 * Lays out rows of text cells as aligned lines. text() measures all rows through widths() and then
 * formats each one with line(), while a caller that prints as it goes can pass line() widths
 * measured earlier. The alignment list fixes the number of columns, so cells beyond it are neither
 * measured nor printed.
 */
#include "common/text_table.h"

#include <algorithm>

namespace speclight::host {
namespace {

// The columns a cell takes on a terminal: its characters, not its bytes (a UTF-8
// continuation byte starts no character), so that "Δu′v′" lines up as five.
std::size_t shown_width(const std::string& cell) {
    return static_cast<std::size_t>(std::count_if(cell.begin(), cell.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u;
    }));
}

}  // namespace

std::vector<Align> TextTable::label_numbers_texts(std::size_t columns, std::size_t texts) {
    std::vector<Align> align(columns, Align::kRight);
    if (columns > 0) align.front() = Align::kLeft;
    // With 5 columns and 2 texts this starts at 3 and gives left, right, right, left, left. When
    // texts is not below columns it starts at 0, because the unsigned difference would wrap.
    for (std::size_t c = columns > texts ? columns - texts : 0; c < columns; ++c) {
        align[c] = Align::kLeft;
    }
    return align;
}

std::vector<std::size_t> TextTable::widths() const {
    std::vector<std::size_t> widths(align_.size(), 0);
    for (const auto& row : rows_) {
        for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) {
            widths[c] = std::max(widths[c], shown_width(row[c]));
        }
    }
    return widths;
}

std::string TextTable::text() const {
    const std::vector<std::size_t> column_widths = widths();
    std::string out;
    for (const auto& row : rows_) out += line(row, column_widths);
    return out;
}

std::string TextTable::line(const std::vector<std::string>& row,
                            const std::vector<std::size_t>& widths) const {
    std::string text;
    for (std::size_t c = 0; c < align_.size(); ++c) {
        const std::string empty;
        const std::string& cell = c < row.size() ? row[c] : empty;
        const std::size_t shown = shown_width(cell);
        // Taking at least the cell's own width keeps the unsigned subtraction below from wrapping.
        const std::size_t width = std::max(c < widths.size() ? widths[c] : 0, shown);
        const std::string pad(width - shown, ' ');
        if (c > 0) text += "  ";
        text += align_[c] == Align::kLeft ? cell + pad : pad + cell;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text + '\n';
}

}  // namespace speclight::host
