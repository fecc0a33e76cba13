/*
 * Turns measured samples into table, CSV or JSON rows and writes them in order.
 * format_measurement() appends one row's text to a FormattedRows and records where it ends, or
 * where each of its cells ends for a table; MeasurementWriter cuts rows out again by those offsets
 * and adds what lies between them. CSV and JSON rows go straight to the stream. Table rows are
 * held back until flush_measured() has fixed the column widths, after which each row is laid out
 * as it arrives. finish() has to follow the last row, since it closes the JSON array and prints a
 * table still held back.
 */
#include "measurement_output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/escape.h"
#include "common/text_util.h"

namespace speclight::cli {
using namespace speclight::host;
namespace {

// Titles stand in the order in which format_measurement() appends a table row's cells, and
// kLeftAligned below goes by the same positions: a column added or moved in one has to change in
// all three. The three "out." titles head the fields of SampleMeasurement::output.
constexpr const char* kTableHeader[kOutputColumns] = {
    "line",           "name",       "lux",     "CCT K",   "valid",     "Duv",       "x",        "y",
    "weighted CCT K", "similarity", "out.lux", "out.cct", "out.valid", "mask type", "mask name"};

// The line and the numbers to the right, the name and the two texts to the left.
constexpr bool kLeftAligned[kOutputColumns] = {false, true,  false, false, false,
                                               false, false, false, false, false,
                                               false, false, false, true,  true};

void append_int(std::string& out, long long value) {
    // The longest long long takes 20 characters with its sign, so the conversion cannot run out of
    // room. to_chars writes no terminating zero, hence the append up to result.ptr.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Control characters would break a table's lines.
void append_printable(std::string& out, const std::string& text) {
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// csv_field's text; a name that needs no quotes (nearly every one) is copied as it is.
void append_csv_field(std::string& out, const std::string& text) {
    // The empty test comes first because front() and back() are undefined on an empty string. "D55
    // warm" is copied as it is; "D55, warm" or a name ending in a blank goes through csv_field().
    const bool plain = text.find_first_of(",\"\r\n") == std::string::npos &&
                       (text.empty() || (!is_blank(text.front()) && !is_blank(text.back())));
    if (plain) {
        out += text;
    } else {
        out += csv_field(text);
    }
}

// A JSON number as nlohmann::json writes a double (its shortest form, with ".0" on
// whole numbers; null for what is not finite).
void append_json_double(std::string& out, double value) {
    // This test has to come before the conversion: nlohmann's to_chars accepts finite values only,
    // and JSON has no spelling for NaN or infinity.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[64];
    char* const end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

// A float of the output record with 9 significant digits, as a JSON number: read back as
// a double and narrowed, it is the same float.
void append_json_float9(std::string& out, float value) {
    char buffer[64];
    const auto text =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 9);
    // Reading the 9 digits back keeps the output short: 0.1f becomes "0.100000001" and is printed
    // so, while widening the float directly would print 0.10000000149011612. A value that is not
    // finite ends as null in append_json_double().
    double widened = 0.0;
    const auto read = std::from_chars(buffer, text.ptr, widened);
    if (read.ec != std::errc()) widened = static_cast<double>(value);  // inf, nan
    append_json_double(out, widened);
}

// A JSON string as nlohmann::json writes it. Texts from a calibration file need not be
// UTF-8: invalid bytes become U+FFFD instead of failing the output.
void append_json_string(std::string& out, const std::string& text) {
    // The cast matters where char is signed: bytes from 0x80 up would otherwise compare as
    // negative. Printable ASCII without quote or backslash needs no escaping, and an empty text
    // passes the test too and gives a pair of quotes.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\';
    });
    if (plain) {
        out += '"';
        out += text;
        out += '"';
    } else {
        // The arguments ask for compact output with valid UTF-8 left unescaped. The replace
        // handler is needed because dump() by default throws on invalid UTF-8.
        out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

}  // namespace

// Appends after whatever `rows` already holds, so one FormattedRows can collect a whole chunk.
// Rows of different formats must not share one: a table row adds kOutputColumns ends, a CSV or
// JSON row adds one, and cells_ decides for all of them how the ends are counted.
void format_measurement(OutputFormat format, int line, const std::string& name,
                        const SampleMeasurement& m, FormattedRows& rows) {
    std::string& out = rows.text_;
    switch (format) {
        case OutputFormat::kTable: {
            rows.cells_ = true;
            const auto cell = [&rows] { rows.ends_.push_back(rows.text_.size()); };
            append_int(out, line);
            cell();
            if (name.empty()) {
                out += '-';
            } else {
                append_printable(out, name);
            }
            cell();
            append_fixed(out, m.lux, 2);
            cell();
            // Only the table hides the CCT of a sample that is not valid; CSV and JSON give the
            // number and leave the judgement to the valid column beside it.
            if (m.valid) {
                append_fixed(out, m.cct_k, 1);
            } else {
                out += '-';
            }
            cell();
            out += m.valid ? "yes" : "no";
            cell();
            append_fixed(out, m.duv, 5);
            cell();
            append_fixed(out, m.x, 5);
            cell();
            append_fixed(out, m.y, 5);
            cell();
            append_fixed(out, m.weighted_cct_k, 1);
            cell();
            append_fixed(out, m.similarity, 2);
            cell();
            append_float9(out, m.output.lux);
            cell();
            append_float9(out, m.output.cct);
            cell();
            append_int(out, m.output.valid);
            cell();
            append_printable(out, m.mask_type);
            cell();
            append_printable(out, m.mask_name);
            cell();
            // Returns past the push_back at the end of the function: the last cell's end is also
            // the row's, and a sixteenth entry would shift every later row by one cell.
            return;
        }
        case OutputFormat::kCsv: {
            const auto number = [&out](double value) {
                out += ',';
                append_shortest(out, value);
            };
            append_int(out, line);
            out += ',';
            append_csv_field(out, name);
            number(m.lux);
            number(m.cct_k);
            out += m.valid ? ",1" : ",0";
            // The order must follow the CSV header that the MeasurementWriter constructor writes.
            for (const double value : {m.duv, m.x, m.y, m.weighted_cct_k, m.similarity}) {
                number(value);
            }
            out += ',';
            append_float9(out, m.output.lux);
            out += ',';
            append_float9(out, m.output.cct);
            out += ',';
            append_int(out, m.output.valid);
            for (const std::string* text : {&m.mask_type, &m.mask_name}) {
                out += ',';
                append_csv_field(out, *text);
            }
            break;
        }
        case OutputFormat::kJson: {
            // nlohmann::json's compact form of an ordered object with these members; each
            // key text carries the separator before it.
            const auto number = [&out](const char* key, double value) {
                out += key;
                append_json_double(out, value);
            };
            const auto float9 = [&out](const char* key, float value) {
                out += key;
                append_json_float9(out, value);
            };
            const auto text = [&out](const char* key, const std::string& value) {
                out += key;
                append_json_string(out, value);
            };
            out += "{\"line\":";
            append_int(out, line);
            text(",\"name\":", name);
            number(",\"lux\":", m.lux);
            number(",\"cct_K\":", m.cct_k);
            // The sample's valid flag is a JSON boolean with only two spellings, so it travels
            // inside the key text of duv. The output record's valid, further down, is written as
            // an integer.
            number(m.valid ? ",\"valid\":true,\"duv\":" : ",\"valid\":false,\"duv\":", m.duv);
            number(",\"x\":", m.x);
            number(",\"y\":", m.y);
            number(",\"weighted_cct_K\":", m.weighted_cct_k);
            number(",\"similarity\":", m.similarity);
            // This key opens the nested "output" object, and the key text of mask_type closes it
            // with its leading brace, so the calls between them have to stay in this order.
            float9(",\"output\":{\"lux\":", m.output.lux);
            float9(",\"cct\":", m.output.cct);
            out += ",\"valid\":";
            append_int(out, m.output.valid);
            text("},\"mask_type\":", m.mask_type);
            text(",\"mask_name\":", m.mask_name);
            out += '}';
            break;
        }
    }
    // Reached by CSV and JSON only: one end for the whole row.
    rows.ends_.push_back(out.size());
}

MeasurementWriter::MeasurementWriter(OutputFormat format, std::ostream& out)
    : format_(format), out_(out) {
    if (format_ == OutputFormat::kCsv) {
        out_ << "line,name,lux,cct_K,valid,duv,x,y,weighted_cct_K,similarity,output_lux,"
                "output_cct,output_valid,mask_type,mask_name\n";
    }
    if (format_ == OutputFormat::kTable) {
        // With cells_ set, size() divides the number of ends by 15. Without it measured_ would
        // count cells as rows and reach the limit of 200 at the 14th row, with 210 cells.
        header_.cells_ = true;
        measured_.cells_ = true;
        for (const char* title : kTableHeader) {
            header_.text_ += title;
            header_.ends_.push_back(header_.text_.size());
        }
    }
}

void MeasurementWriter::write(const FormattedRows& rows, std::size_t row) {
    if (format_ == OutputFormat::kTable) {
        write_table_row(rows, row);
        return;
    }
    // A row starts where the one before it ends, and the first at 0. `row` must be below
    // rows.size(); it is not checked here.
    const std::size_t begin = row == 0 ? 0 : rows.ends_[row - 1];
    const std::string_view text(rows.text_.data() + begin, rows.ends_[row] - begin);
    if (format_ == OutputFormat::kJson) {
        // The separator goes before each object, since the writer cannot know which one is the
        // last. Objects A and B come out as "[\nA,\nB", and finish() adds "\n]\n".
        out_ << (first_ ? "[\n" : ",\n") << text;
        first_ = false;
    } else {
        line_.assign(text);
        line_ += '\n';
        out_ << line_;
    }
}

void MeasurementWriter::write(int line, const std::string& name, const SampleMeasurement& m) {
    // Clearing first makes the new row number 0, the one written below, and keeps the buffers for
    // the next call.
    single_.clear();
    format_measurement(format_, line, name, m, single_);
    write(single_, 0);
}

void MeasurementWriter::finish() {
    // first_ still set means that no object opened the array, so both brackets are written here.
    if (format_ == OutputFormat::kJson) out_ << (first_ ? "[]\n" : "\n]\n");
    // Empty widths_ mean that the table's rows are still held back. With no rows at all this
    // prints the header alone.
    if (format_ == OutputFormat::kTable && widths_.empty()) flush_measured();
    out_.flush();
}

void MeasurementWriter::settle_widths() {
    // Does nothing for CSV and JSON or once the widths are fixed. The stream is not flushed here;
    // that is left to the caller.
    if (format_ == OutputFormat::kTable && widths_.empty()) flush_measured();
}

void MeasurementWriter::write_table_row(const FormattedRows& rows, std::size_t row) {
    if (!widths_.empty()) {
        lay_out(rows, row);
        return;
    }
    // The cell ends of row r are entries 15r to 15r+14, so the row's text begins at entry 15r-1:
    // row 2 runs from ends_[29] to ends_[44].
    const std::size_t begin = row == 0 ? 0 : rows.ends_[row * kOutputColumns - 1];
    const std::size_t base = measured_.text_.size();
    measured_.text_.append(rows.text_, begin, rows.ends_[(row + 1) * kOutputColumns - 1] - begin);
    for (std::size_t c = 0; c < kOutputColumns; ++c) {
        // Moves each end from its place in `rows` to its place in measured_: with base 100 and
        // begin 40, an end at 42 becomes 102.
        measured_.ends_.push_back(base + rows.ends_[row * kOutputColumns + c] - begin);
    }
    if (measured_.size() >= kMeasuredRows) flush_measured();
}

void MeasurementWriter::flush_measured() {
    // Filling widths_ also switches write_table_row() to printing rows directly, so this runs once
    // per table.
    widths_.assign(kOutputColumns, 0);
    for (const FormattedRows* rows : {&header_, &measured_}) {
        for (std::size_t i = 0; i < rows->ends_.size(); ++i) {
            const std::size_t begin = i == 0 ? 0 : rows->ends_[i - 1];
            std::size_t& width = widths_[i % kOutputColumns];
            width = std::max(width, rows->ends_[i] - begin);
        }
    }
    lay_out(header_, 0);
    for (std::size_t row = 0; row < measured_.size(); ++row) lay_out(measured_, row);
    // The new object has cells_ false, which no longer matters: once widths_ is filled, nothing is
    // added to measured_.
    measured_ = FormattedRows();
}

// Cells padded to their column's width (a wider cell widens its column for this row
// only), columns two spaces apart, no blanks at the end of the line: the layout of
// TextTable, which the first rows and every row after them share.
void MeasurementWriter::lay_out(const FormattedRows& rows, std::size_t row) {
    line_.clear();
    std::size_t begin = row == 0 ? 0 : rows.ends_[row * kOutputColumns - 1];
    for (std::size_t c = 0; c < kOutputColumns; ++c) {
        const std::size_t end = rows.ends_[row * kOutputColumns + c];
        const std::size_t size = end - begin;
        // Taking the maximum first keeps the unsigned subtraction from wrapping. In a column 8
        // wide, a cell of 5 gets 3 blanks; a cell of 11 gets none and pushes the rest of its row 3
        // to the right.
        const std::size_t pad = std::max(widths_[c], size) - size;
        if (c > 0) line_.append(2, ' ');
        if (!kLeftAligned[c]) line_.append(pad, ' ');
        line_.append(rows.text_, begin, size);
        if (kLeftAligned[c]) line_.append(pad, ' ');
        begin = end;
    }
    while (!line_.empty() && line_.back() == ' ') line_.pop_back();
    line_ += '\n';
    out_ << line_;
}

}  // namespace speclight::cli
