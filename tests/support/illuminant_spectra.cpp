/*
 * Reads an illuminant's CSV table from the source tree into a vector with one value per nm,
 * starting at 380 nm. Rows may come in any order, and those outside the requested range are parsed
 * but dropped. A malformed row throws, so a damaged table cannot pass as zeros.
 */
#include "support/illuminant_spectra.h"

#include <charconv>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace speclight::test {

namespace {

// Parses the whole field as a number, independent of the process locale.
template <typename T>
T parse_field(std::string_view field, const std::string& where) {
    T value{};
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The number must fill the field, so "12x", an empty field or a leading blank is an error.
    if (error != std::errc() || end != field.data() + field.size()) {
        throw std::runtime_error("bad number '" + std::string(field) + "' in " + where);
    }
    return value;
}

}  // namespace

std::vector<double> illuminant_spectrum(const std::string& name, int length) {
    const std::string path =
        std::string(SPECLIGHT_SOURCE_DIR) + "/data/illuminants/" + name + ".csv";
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot open " + path);

    std::vector<double> values(static_cast<std::size_t>(length), 0.0);
    std::string line;
    std::getline(file, line);  // header: wavelength_nm,value
    while (std::getline(file, line)) {
        // getline leaves the carriage return of a CRLF file, which would make the value field fail
        // to parse.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const auto comma = line.find(',');
        if (comma == std::string::npos) throw std::runtime_error("bad row in " + path);
        const std::string_view row(line);
        const int nm = parse_field<int>(row.substr(0, comma), path);
        const double value = parse_field<double>(row.substr(comma + 1), path);
        // 560 nm goes to index 180; 300 nm gives -80 and is skipped.
        const int k = nm - 380;
        if (k >= 0 && k < length) values[static_cast<std::size_t>(k)] = value;
    }
    return values;
}

}  // namespace speclight::test
