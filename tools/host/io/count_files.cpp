/*
 * Reads reference samples, measured samples and light lists from CSV tables, and writes the first
 * two kinds back. Each reader looks up its columns once and then builds one record per row, with
 * check_name() tracking the names already seen in that file. The readings go through CountColumns
 * and read_counts(), which keep counts by channel identity. The writers pass one ChannelOrder to
 * both count_header() and count_fields() so that names and values line up. Faults in a row are
 * thrown as ToolError with the place in the table.
 */
#include "io/count_files.h"

#include <filesystem>
#include <set>
#include <sstream>

#include "common/text_util.h"
#include "common/tool_error.h"
#include "model/light_sources.h"

namespace speclight::host {
namespace {

// A missing column and an empty cell both give no value, so callers cannot tell them apart. The
// column is tested first because it is dereferenced right after.
std::optional<double> optional_number(const CsvTable& table, const CsvRow& row,
                                      std::optional<std::size_t> column) {
    if (!column || table.text(row, *column).empty()) return std::nullopt;
    return table.number(row, *column);
}

std::string optional_text(const CsvTable& table, const CsvRow& row,
                          std::optional<std::size_t> column) {
    return column ? table.text(row, *column) : std::string();
}

// Quotes a text that holds a comma or a quote, or has blanks at either end, and doubles the quotes
// inside: 5" tube becomes "5"" tube". An empty text stays an empty field without quotes.
std::string quoted_if_needed(const std::string& text) {
    if (text.find_first_of(",\"") == std::string::npos && trim(text) == text) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

void check_name(const CsvTable& table, const CsvRow& row, std::size_t column,
                std::set<std::string>& seen) {
    const std::string& name = table.text(row, column);
    if (name.empty()) throw ToolError(table.where(row, column) + ": the name is empty");
    // A name that passes holds no comma, quote or blank, which lets the writers below put it out
    // without quoted_if_needed(). Allowing more characters here would need a change there.
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') {
            throw ToolError(table.where(row, column) + ": name '" + name +
                            "' may hold only letters, digits, '_', '-' and '.'");
        }
    }
    // The insert tests and records in one step, so the set must live as long as the loop over one
    // file's rows and must not be shared between files.
    if (!seen.insert(name).second) {
        throw ToolError(table.where(row, column) + ": name '" + name + "' is used twice");
    }
}

}  // namespace

std::optional<CountColumns> CountColumns::find(const CsvTable& table) {
    std::vector<std::string> names = {"gain", "atime", "astep"};
    for (const std::string& channel : channel_names()) names.push_back(channel);
    std::vector<std::string> missing;
    for (const std::string& name : names) {
        if (!table.find_column(name)) missing.push_back(name);
    }
    // One name found, even gain alone, commits the table to the full set; nothing is returned only
    // when every name is absent. This lets a caller treat the counts as optional without
    // overlooking a misspelt column.
    if (missing.size() == names.size()) return std::nullopt;
    if (!missing.empty()) {
        std::string list;
        for (const std::string& name : missing) list += (list.empty() ? "" : ", ") + name;
        throw ToolError(table.source() + ": the counts are incomplete: no column " + list);
    }
    CountColumns columns;
    columns.gain = table.column("gain");
    columns.atime = table.column("atime");
    columns.astep = table.column("astep");
    // The index into the array is the channel's identity, not its position in the file, so tables
    // with differently ordered columns give the same layout.
    for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
        columns.channel[id] = table.column(channel_names()[id]);
    }
    return columns;
}

CountColumns CountColumns::require(const CsvTable& table) {
    const auto columns = find(table);
    if (!columns) {
        throw ToolError(table.source() +
                        ": no counts: the file needs the columns gain, atime, astep and "
                        "F1..F8, NIR, Clear");
    }
    return *columns;
}

CountReading read_counts(const CsvTable& table, const CsvRow& row, const CountColumns& columns) {
    CountReading reading;
    reading.exposure.gain_code =
        static_cast<int>(table.integer(row, columns.gain, 0, kMaxGainCode));
    reading.exposure.atime = static_cast<int>(table.integer(row, columns.atime, 0, kMaxAtime));
    reading.exposure.astep = static_cast<int>(table.integer(row, columns.astep, 0, kMaxAstep));
    // The full scale depends on ATIME and ASTEP, so the exposure has to be read before the counts
    // can be judged.
    const long long full_scale = full_scale_counts(reading.exposure.atime, reading.exposure.astep);
    for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
        const std::size_t column = columns.channel[id];
        // There are two limits: the fixed range up to 65535 for any exposure, then the full scale
        // of this row's exposure. A count equal to the full scale is accepted.
        const long long count = table.integer(row, column, 0, 65535);
        if (count > full_scale) {
            throw ToolError(table.where(row, column) + ": count " + std::to_string(count) +
                            " exceeds the full scale " + std::to_string(full_scale) + " of ATIME " +
                            std::to_string(reading.exposure.atime) + ", ASTEP " +
                            std::to_string(reading.exposure.astep));
        }
        reading.counts[id] = static_cast<uint32_t>(count);
    }
    return reading;
}

std::string count_header(const ChannelOrder& order) {
    return "gain,atime,astep," + format_channel_order(order);
}

std::string count_fields(const CountReading& reading, const ChannelOrder& order) {
    std::ostringstream out;
    // The exposure fields come in the order that count_header() names them, and no comma ends the
    // text, so callers add their own separator.
    out << reading.exposure.gain_code << ',' << reading.exposure.atime << ','
        << reading.exposure.astep;
    for (const int id : order) out << ',' << reading.counts[id];
    return out.str();
}

std::vector<ReferenceSample> read_reference_samples(const std::string& path, ReferenceKind kind) {
    std::string file = path;
    // A folder stands for the list of the wanted kind inside it. The base directory is taken from
    // the resulting file, so spectrum paths are resolved the same way whether the folder or the
    // file was given.
    if (std::filesystem::is_directory(path)) {
        file = path + (kind == ReferenceKind::kTraining ? "/training.csv" : "/masks.csv");
    }
    const CsvTable table = CsvTable::read(file);
    const std::string base_dir = directory_of(file);
    const std::size_t name_col = table.column("name");
    const std::size_t spectrum_col = table.column("spectrum");
    // Masks need a type and a CCT, so their columns are looked up as required; for training sets
    // the optional lookup may leave them unset.
    const auto type_col = kind == ReferenceKind::kMasks
                              ? std::optional<std::size_t>(table.column("type"))
                              : table.find_column("type");
    const auto cct_col = kind == ReferenceKind::kMasks
                             ? std::optional<std::size_t>(table.column("cct_K"))
                             : table.find_column("cct_K");
    // Counts are the other way round: training sets must have them, while masks may come without
    // and then keep an empty reading. A mask list with only some of the count columns still fails
    // in find().
    const auto count_columns = kind == ReferenceKind::kTraining
                                   ? std::optional<CountColumns>(CountColumns::require(table))
                                   : CountColumns::find(table);

    std::vector<ReferenceSample> samples;
    std::set<std::string> names;
    for (const CsvRow& row : table.rows()) {
        check_name(table, row, name_col, names);
        ReferenceSample sample;
        sample.line = row.line;
        sample.name = table.text(row, name_col);
        sample.type = optional_text(table, row, type_col);
        sample.cct_k = optional_number(table, row, cct_col);
        if (kind == ReferenceKind::kMasks) {
            // A required column can still have an empty cell, so each mask row is checked as well.
            // Both columns can be dereferenced here because they were looked up as required for
            // this kind.
            if (sample.type.empty()) throw ToolError(table.where(row, *type_col) + ": no type");
            if (!sample.cct_k) throw ToolError(table.where(row, *cct_col) + ": no CCT");
        }
        sample.spectrum_path = table.text(row, spectrum_col);
        if (sample.spectrum_path.empty()) {
            throw ToolError(table.where(row, spectrum_col) + ": no spectrum file");
        }
        // The path is relative to the list's folder: "spd/a.csv" in "sets/training.csv" opens
        // "sets/spd/a.csv". The sample keeps the path as the list spells it, and that spelling is
        // what write_reference_samples() puts out.
        sample.spectrum = read_spectrum_file(resolve_path(base_dir, sample.spectrum_path)).values;
        if (count_columns) sample.reading = read_counts(table, row, *count_columns);
        samples.push_back(std::move(sample));
    }
    return samples;
}

void write_reference_samples(const std::string& path, const std::vector<ReferenceSample>& samples,
                             const ChannelOrder& order) {
    std::ostringstream out;
    // The column names match those read_reference_samples() looks up, so renaming one means
    // changing both.
    out << "name,type,cct_K,spectrum," << count_header(order) << '\n';
    for (const ReferenceSample& sample : samples) {
        out << sample.name << ',' << quoted_if_needed(sample.type) << ','
            << (sample.cct_k ? format_double(*sample.cct_k, 9) : std::string()) << ','
            << sample.spectrum_path << ',';
        if (sample.reading) {
            out << count_fields(*sample.reading, order);
        } else {
            // Keeps a row without counts as long as the others. Three exposure fields and ten
            // channels are 13 empty fields, which take 12 commas between them.
            out << std::string(2 + SPEC_CHANNEL_COUNT, ',');
        }
        out << '\n';
    }
    write_file(path, out.str());
}

std::vector<Sample> read_samples(const std::string& path) {
    const CsvTable table = CsvTable::read(path);
    const std::size_t name_col = table.column("name");
    // Counts are required in a samples file, while the source and the true values are optional and
    // stay empty when their column or cell is.
    const CountColumns columns = CountColumns::require(table);
    const auto source_col = table.find_column("source");
    const auto lux_col = table.find_column("true_lux");
    const auto cct_col = table.find_column("true_cct_K");
    const auto duv_col = table.find_column("true_duv");
    const auto type_col = table.find_column("true_type");
    std::vector<Sample> samples;
    std::set<std::string> names;
    for (const CsvRow& row : table.rows()) {
        check_name(table, row, name_col, names);
        Sample sample;
        sample.line = row.line;
        sample.name = table.text(row, name_col);
        sample.source = optional_text(table, row, source_col);
        sample.reading = read_counts(table, row, columns);
        sample.true_lux = optional_number(table, row, lux_col);
        sample.true_cct_k = optional_number(table, row, cct_col);
        sample.true_duv = optional_number(table, row, duv_col);
        sample.true_type = optional_text(table, row, type_col);
        samples.push_back(std::move(sample));
    }
    // Tested after the loop, so a table with a header but no rows is refused instead of giving an
    // empty list.
    if (samples.empty()) throw ToolError(path + ": the file holds no samples");
    return samples;
}

void write_samples(const std::string& path, const std::vector<Sample>& samples,
                   const ChannelOrder& order, const std::string& comment) {
    std::ostringstream out;
    // Each line of the comment gets its own "# ", so a line break in it cannot start a stray row.
    // Empty lines are dropped, and an empty comment writes nothing.
    for (const std::string& line : split(comment, '\n')) {
        if (!line.empty()) out << "# " << line << '\n';
    }
    out << "name,source," << count_header(order) << ",true_lux,true_cct_K,true_duv,true_type\n";
    // A value that is not known becomes an empty field, which optional_number() reads back as no
    // value. The digits are significant ones, not decimals: with 7, a CCT of 6503.51234 is written
    // as 6503.512.
    const auto optional = [](const std::optional<double>& value, int digits) {
        return value ? format_double(*value, digits) : std::string();
    };
    for (const Sample& sample : samples) {
        out << sample.name << ',' << quoted_if_needed(sample.source) << ','
            << count_fields(sample.reading, order) << ',' << optional(sample.true_lux, 7) << ','
            << optional(sample.true_cct_k, 7) << ',' << optional(sample.true_duv, 4) << ','
            << quoted_if_needed(sample.true_type) << '\n';
    }
    write_file(path, out.str());
}

std::vector<Light> read_light_list(const std::string& path) {
    const CsvTable table = CsvTable::read(path);
    const std::string base_dir = directory_of(path);
    const std::size_t name_col = table.column("name");
    const std::size_t source_col = table.column("source");
    const std::size_t lux_col = table.column("lux");
    const auto gain_col = table.find_column("gain");
    const auto type_col = table.find_column("type");
    const auto cct_col = table.find_column("cct_K");
    std::vector<Light> lights;
    std::set<std::string> names;
    for (const CsvRow& row : table.rows()) {
        check_name(table, row, name_col, names);
        Light light;
        light.line = row.line;
        light.name = table.text(row, name_col);
        light.source = table.text(row, source_col);
        light.lux = table.number(row, lux_col);
        // The comparison is negated so that a NaN would be refused along with zero and negative
        // values.
        if (!(light.lux > 0.0)) {
            throw ToolError(table.where(row, lux_col) + ": the illuminance must be positive");
        }
        if (gain_col) {
            const std::string& gain = table.text(row, *gain_col);
            // Without the column, with an empty cell or with "auto", gain_code keeps the value a
            // new Light has; anything else must be a gain code in range.
            if (!gain.empty() && gain != "auto") {
                light.gain_code = static_cast<int>(table.integer(row, *gain_col, 0, kMaxGainCode));
            }
        }
        light.type = optional_text(table, row, type_col);
        light.cct_k = optional_number(table, row, cct_col);
        // The spectrum is scaled with the illuminance read above, so this has to follow that
        // check. Errors from loading or scaling do not come with the table row, so they are thrown
        // again with the place of the source cell in front.
        try {
            light.irradiance =
                scaled_to_lux(light_spectrum(light.source, base_dir), light.lux, light.name);
        } catch (const ToolError& error) {
            throw ToolError(table.where(row, source_col) + ": " + error.what());
        }
        lights.push_back(std::move(light));
    }
    if (lights.empty()) throw ToolError(path + ": the file lists no lights");
    return lights;
}

}  // namespace speclight::host
