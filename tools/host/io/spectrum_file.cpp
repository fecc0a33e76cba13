/*
 * Turns CSV text into a spectrum on the 380..1000 nm grid and back. Reading goes in two stages:
 * checks on the table as a whole, then one pass over the rows that checks each wavelength against
 * the one before it while storing values. require_full_range is a separate step for callers that
 * model counts; it relies on the range checks the reader has already made. Writing builds the
 * whole text first and then hands it to write_file.
 */
#include "io/spectrum_file.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "common/text_util.h"
#include "common/tool_error.h"
#include "io/csv_table.h"

namespace speclight::host {

SpectrumFile read_spectrum_file(const std::string& path) {
    const CsvTable table = CsvTable::read(path, CsvTable::Header::kDetect);
    if (table.header().size() < 2) {
        throw ToolError(path + ": a spectrum file needs two columns, wavelength (nm) and value" +
                        separator_hint(table.header()));
    }
    if (table.rows().empty()) throw ToolError(path + ": the file holds no spectrum rows");
    // Without a header nothing names a third column, and a value written with a decimal
    // comma ("545,9,886898") would read as the whole number before it. Empty fields after
    // the value (a spreadsheet's trailing comma) say nothing.
    if (!table.has_header()) {
        for (const CsvRow& row : table.rows()) {
            // Fields 0 and 1 are the wavelength and the value, so the search for extra text starts
            // at field 2. "545,9,886898" has "886898" there and is refused, while "545,9," has an
            // empty field and passes.
            for (std::size_t f = 2; f < row.fields.size(); ++f) {
                if (row.fields[f].empty()) continue;
                throw ToolError(path + ":" + std::to_string(row.line) + ": " +
                                plural(row.fields.size(), "field") +
                                "; a spectrum file without a header row has two, wavelength (nm) "
                                "and value, separated by a comma (decimals take a point)");
            }
        }
    }

    SpectrumFile file;
    int previous_nm = 0;
    for (const CsvRow& row : table.rows()) {
        const double wavelength = table.number(row, 0);
        // NaN fails the first test because it is unequal to itself, and infinity fails the second.
        // What remains is a whole number of at most 1e6 in size, so the cast to int below is well
        // defined.
        if (wavelength != std::floor(wavelength) || std::fabs(wavelength) > 1e6) {
            throw ToolError(table.where(row, 0) + ": wavelength '" + table.text(row, 0) +
                            "' is not a whole number of nanometres");
        }
        const int nm = static_cast<int>(wavelength);
        const double value = table.number(row, 1);
        // The first row is recognised by its address, since it has no predecessor to compare with.
        // Without this case a file starting at 380 would be measured against the initial 0 and
        // refused as having a gap.
        if (&row == &table.rows().front()) {
            file.first_nm = nm;
        } else if (nm != previous_nm + 1) {
            if (nm > previous_nm + 1) {
                const std::string gap = nm == previous_nm + 2
                                            ? std::to_string(previous_nm + 1) + " nm is missing"
                                            : std::to_string(previous_nm + 1) + ".." +
                                                  std::to_string(nm - 1) + " nm are missing";
                throw ToolError(table.where(row, 0) + ": wavelength " + std::to_string(nm) +
                                " nm follows " + std::to_string(previous_nm) + " nm; " + gap +
                                " (spectra are tabulated at every nanometre)");
            }
            throw ToolError(table.where(row, 0) + ": wavelength " + std::to_string(nm) +
                            " nm follows " + std::to_string(previous_nm) +
                            " nm; wavelengths must rise by 1 nm from row to row");
        }
        previous_nm = nm;
        // Rows outside the grid are not stored, but they still take part in the step check and set
        // first_nm and last_nm. 381 nm goes to index 1.
        if (nm >= kFirstNm && nm <= kLastNm) file.values[nm - kFirstNm] = value;
    }
    file.last_nm = previous_nm;
    // Together with the 1 nm steps enforced above, these two ends prove that every value from 380
    // to 780 nm came from the file.
    if (file.first_nm > kFirstNm || file.last_nm < kLastVisibleNm) {
        throw ToolError(path + ": the spectrum covers " + std::to_string(file.first_nm) + ".." +
                        std::to_string(file.last_nm) + " nm; it must cover at least " +
                        std::to_string(kFirstNm) + ".." + std::to_string(kLastVisibleNm) + " nm");
    }
    return file;
}

void require_full_range(const SpectrumFile& file, const std::string& path) {
    if (file.last_nm >= kLastNm) return;
    double peak = 0.0;
    for (const double value : file.values) peak = std::max(peak, value);
    // The return above keeps last_nm below 1000, and the reader guarantees at least 780, so the
    // index lies in 400..619.
    const double last = file.values[file.last_nm - kFirstNm];
    // A spectrum with no positive value has no peak to compare with and passes, which also keeps
    // the division in the message away from zero. With a peak of 2.0, a last value of 0.3 (15 %)
    // is refused and 0.1 (5 %) passes.
    if (!(peak > 0.0) || last < kCutShortShareOfPeak * peak) return;
    throw ToolError(path + ": the spectrum ends at " + std::to_string(file.last_nm) + " nm at " +
                    format_fixed(100.0 * last / peak, 0) +
                    " % of its peak; the sensor sees light to " + std::to_string(kLastNm) +
                    " nm (its Clear and NIR channels and the filters' near-infrared leaks), "
                    "which counts modelled from this file would miss. Give the light's "
                    "spectrum to " +
                    std::to_string(kLastNm) +
                    " nm (for CIE illuminant A or daylight, planck:2856 and daylight:D65 "
                    "continue to it)");
}

std::string spectrum_file_text(const Spectrum& spectrum) {
    TextStream out;
    out << "wavelength_nm,value\n";
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
        out << (kFirstNm + k) << ',' << format_double(spectrum[k], 9) << '\n';
    }
    return out.str();
}

void write_spectrum_file(const std::string& path, const Spectrum& spectrum) {
    write_file(path, spectrum_file_text(spectrum));
}

}  // namespace speclight::host
