/*
 * Reads samples from a CSV stream one line at a time and writes sample lists back as CSV. The
 * constructor tells the layout from the first line and maps each channel to a file column; next()
 * parses lines through that map into counts by channel identity, which counts_in() rearranges by
 * position. One line is held in current_, and error messages and warnings_of() take their place in
 * the file from it. read_samples_file() drives the reader over a whole file and stops at the first
 * bad line.
 */
#include "io/samples_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/escape.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "io/exposure.h"

namespace speclight::host {

// `order` maps a position to a channel identity: when order[0] is 3, position 0 receives
// counts[3].
PositionCounts Sample::counts_in(const ChannelOrder& order) const {
    PositionCounts positions{};
    for (int p = 0; p < SPEC_CHANNEL_COUNT; ++p) positions[p] = counts[order[p]];
    return positions;
}

SamplesReader::SamplesReader(std::istream& in, std::string source, const ChannelOrder& order,
                             Truth truth)
    : reader_(in, std::move(source)), truth_(truth) {
    if (!read_line()) throw ToolError(reader_.source() + ": holds no samples");
    if (current_.open_quote) {
        throw ToolError(open_quote_message(reader_.source(), current_, header_));
    }
    std::string error;
    // The first field alone decides the layout: "120" makes the line a sample, while "F1" or "12x"
    // makes it a header, which must then name all the count columns.
    if (parse_count(current_.fields.front(), error)) {
        // No header: the first line is already a sample, ten counts by position.
        pending_ = true;
        // Position p is also the file's column p here. That the line really has ten fields is
        // checked in next(), not yet.
        for (int p = 0; p < SPEC_CHANNEL_COUNT; ++p) {
            channel_column_[order[p]] = static_cast<std::size_t>(p);
        }
        return;
    }
    has_header_ = true;
    // Duplicates are refused before any lookup, so that a name can stand for one column only.
    check_unique_columns(reader_.source(), current_.line, current_.fields);
    header_ = current_.fields;
    const auto column = [&](const std::string& name) {
        return find_header_column(reader_.source(), current_.line, header_, name);
    };
    std::string missing;
    // The loop goes on after a missing channel so that one message lists them all, as in "F2,
    // NIR".
    for (int p = 0; p < SPEC_CHANNEL_COUNT; ++p) {
        const int id = order[p];
        const std::string& channel = channel_names()[static_cast<std::size_t>(id)];
        const auto found = column(channel);
        if (!found) {
            missing += (missing.empty() ? "" : ", ") + channel;
            continue;
        }
        channel_column_[id] = *found;
    }
    if (!missing.empty()) {
        throw ToolError(reader_.source() + ":" + std::to_string(current_.line) +
                        ": the header has no column " + missing +
                        " (a samples file names its count columns F1..F8, NIR, Clear; or it has "
                        "no header and ten counts per line)" +
                        separator_hint(header_));
    }
    name_column_ = column("name");
    gain_column_ = column("gain");
    atime_column_ = column("atime");
    astep_column_ = column("astep");
    // With kIgnore these columns stay unset, so next() treats them as absent and a bad value in
    // them cannot refuse the line.
    if (truth_ == Truth::kRead) {
        source_column_ = column("source");
        lux_column_ = column("true_lux");
        cct_column_ = column("true_cct_K");
        duv_column_ = column("true_duv");
        type_column_ = column("true_type");
        family_column_ = column("family");
    }
    // A header without a sample line is answered as an empty file is.
    if (!read_line()) throw ToolError(reader_.source() + ": holds no samples");
    // The line just read is kept for the first next(), which checks its quotes and field count. A
    // malformed first sample is therefore a kBadLine after a header, not an exception from the
    // constructor.
    pending_ = true;
}

bool SamplesReader::read_line() {
    return reader_.next(current_);
}

std::string SamplesReader::where(std::size_t field) const {
    return field_where(reader_.source(), current_.line, field, header_);
}

// Returns true for a value that is valid or not given, false with `error` set otherwise: for a
// maximum of 10, "10" is stored, an empty field leaves `value` empty, and "11" fails. The field is
// indexed without a bounds check, so next() must have compared the field count with the header's
// first.
bool SamplesReader::read_int(std::optional<std::size_t> column, int max, const char* what,
                             std::optional<int>& value, std::string& error) const {
    // Callers may reuse one Sample for many lines, so the previous line's value has to go even
    // when this line gives none.
    value.reset();
    // An empty field is a value not given, as a file without the column is.
    if (!column || current_.fields[*column].empty()) return true;
    const std::string& text = current_.fields[*column];
    const auto parsed = parse_integer(text);
    // The range is tested on the parsed value before it is narrowed to int.
    if (!parsed || *parsed < 0 || *parsed > max) {
        error = where(*column) + ": " + quoted_excerpt(text) + " is not " + what + " (0.." +
                std::to_string(max) + ")";
        return false;
    }
    value = static_cast<int>(*parsed);
    return true;
}

// Works as read_int does, with an empty field as not given, but sets no range.
bool SamplesReader::read_number(std::optional<std::size_t> column, std::optional<double>& value,
                                std::string& error) const {
    value.reset();
    if (!column || current_.fields[*column].empty()) return true;
    const std::string& text = current_.fields[*column];
    value = parse_double(text);
    if (!value) {
        error = where(*column) + ": " + quoted_excerpt(text) + " is not a number";
        return false;
    }
    return true;
}

// Fills `sample` field by field, so after kBadLine it may mix this line's values with those of an
// earlier one; use it only after kSample. A bad line is already consumed, and the next call goes
// on with the following one.
SamplesReader::Next SamplesReader::next(Sample& sample, std::string& error) {
    if (pending_) {
        pending_ = false;
    } else if (!read_line()) {
        return Next::kEnd;
    }
    const std::string& source = reader_.source();
    // Comes before the field counts because an unclosed quote can swallow separators, and a
    // message about the number of fields would then hide the cause.
    if (current_.open_quote) {
        error = open_quote_message(source, current_, header_);
        return Next::kBadLine;
    }
    const std::vector<std::string>& fields = current_.fields;
    // Every column index was found in the header, so equal sizes are what keep the lookups below
    // within `fields`.
    if (has_header_ && fields.size() != header_.size()) {
        error = field_count_message(source, current_.line, fields.size(), header_.size());
        return Next::kBadLine;
    }
    if (!has_header_ && fields.size() != SPEC_CHANNEL_COUNT) {
        error = source + ":" + std::to_string(current_.line) + ": " +
                plural(fields.size(), "field") + ", but a line without header holds the 10 counts";
        return Next::kBadLine;
    }
    sample.line = current_.line;
    sample.name = name_column_ ? fields[*name_column_] : std::string();
    // Goes by channel identity, so with several bad counts the one reported is the first in that
    // order, not necessarily the leftmost in the file.
    for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
        const std::size_t column = channel_column_[id];
        std::string why;
        const auto count = parse_count(fields[column], why);
        if (!count) {
            error = where(column) + ": " + why;
            return Next::kBadLine;
        }
        sample.counts[id] = *count;
    }
    // The chain stops at the first failure, so `error` describes that field. Columns that are
    // absent pass and clear their value, which is also how a file without a header gets through.
    if (!read_int(gain_column_, kMaxGainCode, "a gain code", sample.gain_code, error) ||
        !read_int(atime_column_, kMaxAtime, "an ATIME value", sample.atime, error) ||
        !read_int(astep_column_, kMaxAstep, "an ASTEP value", sample.astep, error) ||
        !read_number(lux_column_, sample.true_lux, error) ||
        !read_number(cct_column_, sample.true_cct_k, error) ||
        !read_number(duv_column_, sample.true_duv, error)) {
        return Next::kBadLine;
    }
    sample.source = source_column_ ? fields[*source_column_] : std::string();
    sample.true_type = type_column_ ? fields[*type_column_] : std::string();
    sample.family = family_column_ ? fields[*family_column_] : std::string();
    // Once per file: the first count at or above full scale, the first other timing.
    // Once both are given, a line costs nothing more: this runs for every sample.
    if (warned_ && (timing_warned_ || !expected_timing_)) return Next::kSample;
    // The constructor looks for no warnings, so expect_timing() called before the first next()
    // covers the first sample too.
    const SampleWarnings found = warnings_of(sample);
    if (!warned_ && !found.full_scale.empty()) {
        warned_ = true;
        warnings_.push_back(found.full_scale + kLaterCountsNotReported);
    }
    if (!timing_warned_ && !found.timing.empty()) {
        timing_warned_ = true;
        warnings_.push_back(found.timing + kLaterTimingsNotReported);
    }
    return Next::kSample;
}

// The field's place comes from current_, so `sample` must be the one next() returned last; after
// another read the message would name the wrong line.
SamplesReader::SampleWarnings SamplesReader::warnings_of(const Sample& sample) const {
    SampleWarnings found;
    // Without its timing a sample's full scale is the registers' own.
    const uint32_t full_scale = sample.atime && sample.astep
                                    ? full_scale_counts(*sample.atime, *sample.astep)
                                    : kSensorFullScale;
    for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
        if (sample.counts[id] < full_scale) continue;  // the field's name only when needed
        found.full_scale =
            full_scale_warning(where(channel_column_[id]), sample.counts[id], full_scale);
        break;
    }
    // Step products are compared, not registers: ATIME 1, ASTEP 999 and ATIME 0, ASTEP 1999 both
    // make 2000 steps and give no warning.
    if (expected_timing_ && sample.atime && sample.astep &&
        integration_steps(*sample.atime, *sample.astep) !=
            integration_steps(expected_timing_->first, expected_timing_->second)) {
        // For a sample at ATIME 201, ASTEP 999 and a calibration at ATIME 100, ASTEP 999 this is
        // 202000 / 101000 = 2.
        const double scale = static_cast<double>(integration_steps(*sample.atime, *sample.astep)) /
                             static_cast<double>(integration_steps(expected_timing_->first,
                                                                   expected_timing_->second));
        found.timing =
            reader_.source() + ":" + std::to_string(sample.line) +
            ": the sample was taken with ATIME " + std::to_string(*sample.atime) + ", ASTEP " +
            std::to_string(*sample.astep) + ", the calibration's counts with ATIME " +
            std::to_string(expected_timing_->first) + ", ASTEP " +
            std::to_string(expected_timing_->second) +
            ": the library does not scale counts by integration time, so the sample reads " +
            format_double(scale, 3) + " times its light";
    }
    return found;
}

// Each kind of warning is queued at most once per reader, so the queue holds two at most and
// erasing from its front costs little.
std::string SamplesReader::take_warning() {
    if (warnings_.empty()) return "";
    std::string warning = std::move(warnings_.front());
    warnings_.erase(warnings_.begin());
    return warning;
}

SamplesFile read_samples_file(const std::string& path, const ChannelOrder& order) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        throw ToolError("cannot read the samples file '" + path + "': " + std::strerror(errno));
    }
    // On some platforms a folder opens as a stream and fails only when read, which would look like
    // a file without samples.
    if (S_ISDIR(status.st_mode)) {
        throw ToolError("cannot read the samples file '" + path + "': it is a folder");
    }
    // Opening a stream need not set errno, so it is cleared to keep an older error out of the
    // message.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw ToolError("cannot read the samples file '" + path +
                        "': " + (errno != 0 ? std::strerror(errno) : "it cannot be opened"));
    }
    SamplesReader reader(in, path, order);
    SamplesFile file;
    Sample sample;
    std::string error;
    for (;;) {
        const SamplesReader::Next next = reader.next(sample, error);
        if (next == SamplesReader::Next::kEnd) break;
        if (next == SamplesReader::Next::kBadLine) throw ToolError(error);
        // No timing is expected of this reader, so the only warning it can queue is the one for
        // full scale.
        if (file.warning.empty()) file.warning = reader.take_warning();
        // Has to run before the next read, and is assigned for every sample because `sample` is
        // reused and next() leaves this member alone.
        sample.full_scale_warning = reader.warnings_of(sample).full_scale;
        file.samples.push_back(sample);
    }
    return file;
}

// Only the gain has a default. Presence is tested, not the value, so a given gain code, ATIME or
// ASTEP of 0 is kept.
CountReading count_reading_of(const Sample& sample, const std::string& source,
                              int default_gain_code, const std::string& purpose) {
    if (!sample.atime || !sample.astep) {
        throw ToolError(source + ":" + std::to_string(sample.line) +
                        ": the sample gives no atime and astep (" + purpose + ")");
    }
    CountReading reading;
    reading.exposure.gain_code = sample.gain_code ? *sample.gain_code : default_gain_code;
    reading.exposure.atime = *sample.atime;
    reading.exposure.astep = *sample.astep;
    reading.counts = sample.counts;
    return reading;
}

void write_samples(const std::string& path, const std::vector<Sample>& samples,
                   const ChannelOrder& order, const std::string& comment) {
    // The text is built in memory and handed to write_file in one piece at the end. Empty lines of
    // `comment` are dropped.
    TextStream out;
    for (const std::string& line : split(comment, '\n')) {
        if (!line.empty()) out << "# " << line << '\n';
    }
    // The family column only when there is a family to write: files of lights without one
    // keep the columns they always had.
    const bool families = std::any_of(samples.begin(), samples.end(),
                                      [](const Sample& sample) { return !sample.family.empty(); });
    // The rows below put gain, atime, astep and the counts between source and true_lux, so
    // count_header has to name them in that same sequence.
    out << "name,source," << count_header(order) << ",true_lux,true_cct_K,true_duv,true_type"
        << (families ? ",family" : "") << '\n';
    // A value not given becomes an empty field, which the reader takes as not given again; a real
    // 0 is still written.
    const auto number = [](const std::optional<double>& value, int digits) {
        return value ? format_double(*value, digits) : std::string();
    };
    const auto integer = [](const std::optional<int>& value) {
        return value ? std::to_string(*value) : std::string();
    };
    for (const Sample& sample : samples) {
        out << csv_field(sample.name) << ',' << csv_field(sample.source) << ','
            << integer(sample.gain_code) << ',' << integer(sample.atime) << ','
            << integer(sample.astep);
        // Walks `order` as the header does, so each count stands under its channel's name.
        for (const int id : order) out << ',' << sample.counts[id];
        out << ',' << number(sample.true_lux, 7) << ',' << number(sample.true_cct_k, 7) << ','
            << number(sample.true_duv, 4) << ',' << csv_field(sample.true_type);
        if (families) out << ',' << csv_field(sample.family);
        out << '\n';
    }
    write_file(path, out.str());
}

}  // namespace speclight::host
