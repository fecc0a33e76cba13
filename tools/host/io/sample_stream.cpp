/*
 * Streams samples from an input one line at a time, so its length does not matter. The constructor
 * reads the first content line and decides from it whether there is a header, fixing which column
 * feeds each channel position. Each call of next then turns one line into a SampleLine, or reports
 * it as bad and leaves the stream ready for the following line. The current line's fields, number
 * and split error are shared state that read_content_line replaces.
 */
#include "io/sample_stream.h"

#include "common/text_util.h"
#include "common/tool_error.h"
#include "io/csv_table.h"
#include "model/sensor_model.h"

namespace speclight::host {

SampleStream::SampleStream(std::istream& in, std::string source, const ChannelOrder& order)
    : in_(in), source_(std::move(source)), order_(order) {
    if (!read_content_line()) throw ToolError(source_ + ": holds no samples");
    if (!split_error_.empty()) {
        throw ToolError(source_ + ":" + std::to_string(line_number_) + ": " + split_error_);
    }
    std::string error;
    // A valid count in the first field means there is no header. Anything else, even "-5", makes
    // the line a header, which then fails if it lacks the count columns.
    if (parse_count(fields_.front(), error)) {
        // No header: the first line is already a sample, ten counts by position.
        pending_ = true;
        // Position i reads field i, and the name and gain columns stay unset, so such samples have
        // an empty name and no gain code.
        for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i)
            position_column_[i] = static_cast<std::size_t>(i);
        return;
    }
    has_header_ = true;
    header_ = fields_;
    const auto column = [&](const std::string& name) -> std::optional<std::size_t> {
        for (std::size_t c = 0; c < header_.size(); ++c) {
            if (header_[c] == name) return c;
        }
        return std::nullopt;
    };
    std::string missing;
    for (int position = 0; position < SPEC_CHANNEL_COUNT; ++position) {
        // Columns are matched by name, so the file may hold them in any order: if order_[0] is 2,
        // position 0 reads the column called channel_names()[2], wherever it stands.
        const std::string& channel = channel_names()[static_cast<std::size_t>(order_[position])];
        const auto found = column(channel);
        if (!found) {
            // Missing channels are gathered so that one message names them all.
            missing += (missing.empty() ? "" : ", ") + channel;
            continue;
        }
        position_column_[position] = *found;
    }
    if (!missing.empty()) {
        throw ToolError(source_ + ":" + std::to_string(line_number_) +
                        ": the header has no column " + missing +
                        " (a samples file names its count columns F1..F8, NIR, Clear; or it has "
                        "no header and ten counts per line)");
    }
    name_column_ = column("name");
    gain_column_ = column("gain");
}

bool SampleStream::read_content_line() {
    while (std::getline(in_, line_)) {
        // Skipped blank and comment lines are counted too, which keeps the numbers in messages
        // equal to those of the file.
        ++line_number_;
        bytes_read_ += line_.size() + 1;
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        // The trimmed copy only decides whether to skip the line; the fields are split from the
        // line itself.
        const std::string content = trim(line_);
        if (content.empty() || content.front() == '#') continue;
        split_csv_fields(line_, fields_, split_error_);
        return true;
    }
    return false;
}

std::string SampleStream::where(std::size_t field) const {
    std::string text =
        source_ + ":" + std::to_string(line_number_) + ": field " + std::to_string(field + 1);
    if (has_header_ && field < header_.size()) text += " (" + header_[field] + ")";
    return text;
}

SampleStream::Next SampleStream::next(SampleLine& sample, std::string& error) {
    // The constructor has already read the first sample of a file without a header; it is handed
    // out here before anything more is read, or it would be lost.
    if (pending_) {
        pending_ = false;
    } else if (!read_content_line()) {
        return Next::kEnd;
    }
    const std::string line_where = source_ + ":" + std::to_string(line_number_);
    if (!split_error_.empty()) {
        error = line_where + ": " + split_error_;
        return Next::kBadLine;
    }
    const std::size_t expected = has_header_ ? header_.size() : SPEC_CHANNEL_COUNT;
    // This check must come before any field is used: the stored column indexes are below the
    // expected width, so they are in range only once the widths agree.
    if (fields_.size() != expected) {
        error = line_where + ": " + std::to_string(fields_.size()) + " fields, but " +
                (has_header_ ? "the header has " + std::to_string(expected) + " columns"
                             : std::string("a line without header holds the 10 counts"));
        return Next::kBadLine;
    }
    sample.line = line_number_;
    sample.name = name_column_ ? fields_[*name_column_] : std::string();
    for (int position = 0; position < SPEC_CHANNEL_COUNT; ++position) {
        const std::size_t column = position_column_[position];
        std::string why;
        const auto count = parse_count(fields_[column], why);
        if (!count) {
            error = where(column) + ": " + why;
            return Next::kBadLine;
        }
        // Counts are written as they are parsed, so after kBadLine the sample may mix this line
        // with an earlier one; use it only after kSample.
        sample.counts[position] = *count;
    }
    // The caller may pass the same SampleLine again, so the gain code of an earlier line has to be
    // cleared.
    sample.gain_code.reset();
    // An empty gain field leaves the sample at the default gain code, as a file without the
    // column does.
    if (gain_column_ && !fields_[*gain_column_].empty()) {
        const std::string& text = fields_[*gain_column_];
        const auto gain = parse_integer(text);
        // The range is checked before the cast to int, so a huge value is refused and not cut down
        // to a valid code.
        if (!gain || *gain < 0 || *gain > kMaxGainCode) {
            error = where(*gain_column_) + ": '" + text + "' is not a gain code (0.." +
                    std::to_string(kMaxGainCode) + ")";
            return Next::kBadLine;
        }
        sample.gain_code = static_cast<int>(*gain);
    }
    return Next::kSample;
}

}  // namespace speclight::host
