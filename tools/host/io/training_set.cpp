/*
 * Reads training sets and mask lists into samples, and writes samples back as the same kind of
 * CSV. The list's path is first settled to a file, whose folder is then the base for the relative
 * spectrum paths. Each row is checked field by field and its spectrum is loaded at once, so a
 * returned sample needs no further file access. The kind decides which columns are required and
 * whether weights are read. positive_weight and colour_temperature are also used by the light list
 * reader, so both kinds of list follow the same rules.
 */
#include "io/training_set.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <sstream>

#include "common/escape.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "io/list_names.h"

namespace speclight::host {

std::string reference_samples_file(const std::string& path, ReferenceKind kind) {
    if (!std::filesystem::is_directory(path)) return path;
    return path + (kind == ReferenceKind::kTraining ? "/training.csv" : "/masks.csv");
}

// `list_file` has to be the list itself, as reference_samples_file gives it, and not its folder:
// the spectrum paths are resolved against directory_of(list_file), just as the reader resolves
// them.
std::vector<NamedInput> reference_set_inputs(const std::vector<ReferenceSample>& samples,
                                             const std::string& list_file,
                                             const std::string& option) {
    std::vector<NamedInput> inputs{{option, list_file}};
    for (const ReferenceSample& sample : samples) {
        inputs.push_back({option, resolve_path(directory_of(list_file), sample.spectrum_path)});
    }
    return inputs;
}

double positive_weight(const CsvTable& table, const CsvRow& row, std::size_t column) {
    const double weight = table.number(row, column);
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused along with zero and negative weights. Infinity needs the second test.
    if (!(weight > 0.0) || !std::isfinite(weight)) {
        throw ToolError(table.where(row, column) +
                        ": the weight must be a positive, finite number");
    }
    return weight;
}

double colour_temperature(const CsvTable& table, const CsvRow& row, std::size_t column) {
    const double kelvin = table.number(row, column);
    // One negated range covers NaN, zero, negative values and numbers too large for a float.
    if (!(kelvin > 0.0 && kelvin <= std::numeric_limits<float>::max())) {
        throw ToolError(table.where(row, column) +
                        ": a colour temperature is a positive number of kelvin, not " +
                        format_double(kelvin, 6));
    }
    return kelvin;
}

std::vector<ReferenceSample> read_reference_samples(const std::string& path, ReferenceKind kind,
                                                    std::string* warning) {
    const std::string file = reference_samples_file(path, kind);
    const CsvTable table = CsvTable::read(file);
    const std::string base_dir = directory_of(file);
    const std::size_t name_col = table.column("name");
    const std::size_t spectrum_col = table.column("spectrum");
    // For masks, the type and cct_K columns are looked up as required ones, so both optionals hold
    // an index there. The mask branch in the loop depends on that when it dereferences them
    // without a test.
    const auto type_col = kind == ReferenceKind::kMasks
                              ? std::optional<std::size_t>(table.column("type"))
                              : table.find_column("type");
    const auto cct_col = kind == ReferenceKind::kMasks
                             ? std::optional<std::size_t>(table.column("cct_K"))
                             : table.find_column("cct_K");
    const auto weight_col = table.find_column("weight");  // read for training sets only
    // Training rows must have the count columns. A mask list may lack them, and its samples then
    // keep an empty reading.
    const auto count_columns = kind == ReferenceKind::kTraining
                                   ? std::optional<CountColumns>(CountColumns::require(table))
                                   : CountColumns::find(table);

    std::vector<ReferenceSample> samples;
    std::set<std::string> names;
    std::string file_warning;
    for (const CsvRow& row : table.rows()) {
        check_list_name(table, row, name_col, names, NameUse::kLabel);
        ReferenceSample sample;
        sample.line = row.line;
        sample.name = table.text(row, name_col);
        sample.type = type_col ? table.text(row, *type_col) : std::string();
        // An empty cell leaves cct_k unset, which is acceptable in a training set; the mask branch
        // below turns it into an error.
        if (cct_col && !table.text(row, *cct_col).empty()) {
            sample.cct_k = colour_temperature(table, row, *cct_col);
        }
        if (kind == ReferenceKind::kMasks) {
            if (sample.type.empty()) throw ToolError(table.where(row, *type_col) + ": no type");
            if (!sample.cct_k) throw ToolError(table.where(row, *cct_col) + ": no CCT");
            // A mask's texts go into the record's fixed fields; a longer one would load cut.
            for (const std::size_t column : {name_col, *type_col}) {
                // The size is in bytes, not letters, so a non-ASCII letter in UTF-8 uses up two or
                // more of them.
                if (table.text(row, column).size() >= SPEC_MASK_TEXT_LEN) {
                    throw ToolError(table.where(row, column) +
                                    ": a mask's name and type hold at most " +
                                    std::to_string(SPEC_MASK_TEXT_LEN - 1) + " bytes; this has " +
                                    std::to_string(table.text(row, column).size()));
                }
            }
        }
        sample.spectrum_path = table.text(row, spectrum_col);
        if (sample.spectrum_path.empty()) {
            throw ToolError(table.where(row, spectrum_col) + ": no spectrum file");
        }
        // The reader's own message names the spectrum file. Rethrowing puts the list's row in
        // front, so the user sees both the faulty file and the entry that refers to it.
        try {
            sample.spectrum =
                read_spectrum_file(resolve_path(base_dir, sample.spectrum_path)).values;
        } catch (const ToolError& error) {
            throw ToolError(table.where(row, spectrum_col) + ": " + error.what());
        }
        if (count_columns) sample.reading = read_counts(table, row, *count_columns, &file_warning);
        // In a mask list a weight column is ignored, even if its text is not a number, and the
        // weight stays 1.
        if (kind == ReferenceKind::kTraining && weight_col &&
            !table.text(row, *weight_col).empty()) {
            sample.weight = positive_weight(table, row, *weight_col);
        }
        samples.push_back(std::move(sample));
    }
    // The caller's string is assigned after the last row has been read, so it is untouched when a
    // row throws or when there is nothing to warn about.
    if (warning != nullptr && !file_warning.empty()) *warning = file_warning;
    return samples;
}

std::string reference_samples_text(const std::vector<ReferenceSample>& samples,
                                   const ChannelOrder& order) {
    // The weight column only when some sample has a weight other than 1, so that unweighted
    // sets keep the columns they always had.
    const bool weighted = std::any_of(samples.begin(), samples.end(),
                                      [](const ReferenceSample& s) { return s.weight != 1.0; });
    TextStream out;
    out << "name,type,cct_K,spectrum," << count_header(order) << (weighted ? ",weight" : "")
        << '\n';
    for (const ReferenceSample& sample : samples) {
        out << csv_field(sample.name) << ',' << csv_field(sample.type) << ','
            << (sample.cct_k ? format_double(*sample.cct_k, 9) : std::string()) << ','
            << csv_field(sample.spectrum_path) << ',';
        if (sample.reading) {
            out << count_fields(*sample.reading, order);
        } else {
            // Keeps the row as wide as the header. Gain, atime, astep and the ten channels F1..F8,
            // NIR and Clear are 13 empty fields, and 13 fields have 2 + 10 = 12 commas between
            // them; the comma after the spectrum is already written.
            out << std::string(2 + SPEC_CHANNEL_COUNT, ',');
        }
        if (weighted) out << ',' << format_double(sample.weight, 9);
        out << '\n';
    }
    return out.str();
}

}  // namespace speclight::host
