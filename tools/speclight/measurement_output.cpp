#include "measurement_output.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/escape.h"
#include "common/text_table.h"
#include "common/text_util.h"

namespace speclight::cli {
using namespace speclight::host;
namespace {

// The shortest text that reads back as the same double.
std::string exact(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A float of the output record with 9 significant digits, as a JSON number: read back as
// a double and narrowed, it is the same float.
double float9(float value) {
    return std::strtod(format_float9(value).c_str(), nullptr);
}

// Control characters would break a table's lines.
std::string printable(const std::string& text) {
    std::string out;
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
    return out;
}

class TableWriter : public MeasurementWriter {
  public:
    explicit TableWriter(std::ostream& out) : out_(out), rows_(column_alignment()) {
        rows_.add({"line", "name", "lux", "CCT K", "valid", "Duv", "x", "y", "weighted CCT K",
                   "similarity", "out.lux", "out.cct", "out.valid", "mask type", "mask name"});
    }

    void write(int line, const std::string& name, const SampleMeasurement& m) override {
        std::vector<std::string> row = {
            std::to_string(line),
            name.empty() ? "-" : printable(name),
            format_fixed(m.lux, 2),
            m.valid ? format_fixed(m.cct_k, 1) : "-",
            m.valid ? "yes" : "no",
            format_fixed(m.duv, 5),
            format_fixed(m.x, 5),
            format_fixed(m.y, 5),
            format_fixed(m.weighted_cct_k, 1),
            format_fixed(m.similarity, 2),
            format_float9(m.output.lux),
            format_float9(m.output.cct),
            std::to_string(m.output.valid),
            printable(m.mask_type),
            printable(m.mask_name),
        };
        if (widths_.empty()) {
            rows_.add(std::move(row));
            if (++measured_rows_ >= kMeasuredRows) flush_measured();
        } else {
            out_ << rows_.line(row, widths_);
        }
    }

    void finish() override {
        if (widths_.empty()) flush_measured();
        out_.flush();
    }

  private:
    // The column widths come from the header and the first rows; the rows after them are
    // printed at once with the same widths, so a long file needs no memory for rows.
    static constexpr std::size_t kMeasuredRows = 200;

    void flush_measured() {
        widths_ = rows_.widths();
        out_ << rows_.text();
        rows_.clear();
    }

    // The line and the numbers to the right, the name and the two texts to the left.
    static std::vector<Align> column_alignment() {
        std::vector<Align> align = TextTable::label_numbers_texts(15, 2);
        align[0] = Align::kRight;
        align[1] = Align::kLeft;
        return align;
    }

    std::ostream& out_;
    TextTable rows_;
    std::size_t measured_rows_ = 0;
    std::vector<std::size_t> widths_;
};

class CsvWriter : public MeasurementWriter {
  public:
    explicit CsvWriter(std::ostream& out) : out_(out) {
        out_ << "line,name,lux,cct_K,valid,duv,x,y,weighted_cct_K,similarity,output_lux,"
                "output_cct,output_valid,mask_type,mask_name\n";
    }

    void write(int line, const std::string& name, const SampleMeasurement& m) override {
        std::string row = std::to_string(line);
        const auto add = [&row](const std::string& field) {
            row += ',';
            row += field;
        };
        add(csv_field(name));
        add(exact(m.lux));
        add(exact(m.cct_k));
        add(m.valid ? "1" : "0");
        add(exact(m.duv));
        add(exact(m.x));
        add(exact(m.y));
        add(exact(m.weighted_cct_k));
        add(exact(m.similarity));
        add(format_float9(m.output.lux));
        add(format_float9(m.output.cct));
        add(std::to_string(m.output.valid));
        add(csv_field(m.mask_type));
        add(csv_field(m.mask_name));
        row += '\n';
        out_ << row;
    }

    void finish() override { out_.flush(); }

  private:
    std::ostream& out_;
};

class JsonWriter : public MeasurementWriter {
  public:
    explicit JsonWriter(std::ostream& out) : out_(out) {}

    void write(int line, const std::string& name, const SampleMeasurement& m) override {
        nlohmann::ordered_json sample;
        sample["line"] = line;
        sample["name"] = name;
        sample["lux"] = m.lux;
        sample["cct_K"] = m.cct_k;
        sample["valid"] = m.valid;
        sample["duv"] = m.duv;
        sample["x"] = m.x;
        sample["y"] = m.y;
        sample["weighted_cct_K"] = m.weighted_cct_k;
        sample["similarity"] = m.similarity;
        sample["output"] = {{"lux", float9(m.output.lux)},
                            {"cct", float9(m.output.cct)},
                            {"valid", m.output.valid}};
        sample["mask_type"] = m.mask_type;
        sample["mask_name"] = m.mask_name;
        // Texts from a calibration file need not be UTF-8: invalid bytes become U+FFFD
        // instead of failing the output.
        out_ << (first_ ? "[\n" : ",\n")
             << sample.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        first_ = false;
    }

    void finish() override {
        out_ << (first_ ? "[]\n" : "\n]\n");
        out_.flush();
    }

  private:
    std::ostream& out_;
    bool first_ = true;
};

}  // namespace

std::unique_ptr<MeasurementWriter> make_measurement_writer(OutputFormat format, std::ostream& out) {
    switch (format) {
        case OutputFormat::kCsv:
            return std::make_unique<CsvWriter>(out);
        case OutputFormat::kJson:
            return std::make_unique<JsonWriter>(out);
        case OutputFormat::kTable:
            break;
    }
    return std::make_unique<TableWriter>(out);
}

}  // namespace speclight::cli
