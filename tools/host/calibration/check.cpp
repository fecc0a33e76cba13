/*
 * Predicts whether the loader would accept a calibration, and reports what it would refuse, ignore
 * or read differently from what is written. check_calibration_file reads the bytes,
 * check_calibration_text judges them, check_document parses them and finds the root, and a Checker
 * then walks the elements, adding to one shared CheckReport. Faults alone decide the verdict;
 * warnings describe a file that still loads. A file that cannot be read or checked gets a verdict
 * of its own. Texts, numbers and channel names go through the speclight::config helpers, so the
 * rules for reading them are not repeated here.
 */
#include "calibration/check.h"

#include <sys/stat.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

#include "calibration/check_text.h"
#include "common/text_util.h"
#include "config/channel_names.h"
#include "config/element_text.h"
#include "config/number_conversion.h"
#include "speclight.h"
#include "speclight_loader.hpp"

namespace speclight::host {
namespace {

using check_text::blank;
using check_text::holds_two_numbers;
using check_text::is_space;
using check_text::ItemList;
using check_text::lower;
using check_text::number_text;
using check_text::parse_double;
using check_text::parse_long;
using check_text::quoted;
using check_text::significant_digits;
using check_text::split_items;
using check_text::suggestion;
using check_text::trimmed;
using speclight::config::channel_number;
using speclight::config::element_text;
using speclight::config::kChannelNames;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

// Per element and kind of finding, the first few items are listed one by one and the rest
// counted, so a calibration matrix of 6210 doubtful items gives a short report.
constexpr int kListedPerKind = 3;
// Far beyond any value of a calibration (its factors, matrix and masks are near 1, its
// CCTs and lux offsets at most some 1e5): a number this large is a slip (a lost decimal
// point, an exponent typed in), and the products a measurement forms of it overflow single
// precision, whose results are then not numbers.
constexpr double kOverflowingMagnitude = 1e15;

// The names accepted under the root, also used to suggest a correction for a misspelt one. A new
// element needs an entry here as well as a check in Checker::run, or it is reported as not read.
const std::vector<std::string> kRootElements = {"version",
                                                "configuration_name",
                                                "a_gain",
                                                "flicker_sample_rate",
                                                "channel_config",
                                                "white_balance_data",
                                                "calibration_matrix",
                                                "spec_value_scaling",
                                                "x_talk_nir_clear_to_fx",
                                                "lux_corr_coeff",
                                                "light_sources"};
const std::vector<std::string> kMaskElements = {"type", "name", "cct", "spectrum"};

// Finds names anywhere in the item and returns them in channel order, not in the order written:
// "Clear F1" gives F1 first. An item that names nothing gives an empty list.
std::vector<int> channels_in(const std::string& item) {
    std::vector<int> found;
    for (int number = 0; number < SPEC_CHANNEL_COUNT; ++number) {
        if (item.find(kChannelNames[number]) != std::string::npos) found.push_back(number);
    }
    return found;
}

// An element's text as the loader reads it, and the line it starts on.
struct Text {
    std::string value;
    int line = 0;
};

// The line matters as the starting point from which item_lines counts line breaks. An element that
// does not begin with text gets the line of its tag.
Text text_of(const XMLElement* element) {
    Text text;
    text.value = element_text(element);
    const XMLNode* first = element->FirstChild();
    text.line = first != nullptr && first->ToText() != nullptr ? first->GetLineNum()
                                                               : element->GetLineNum();
    return text;
}

// The line of each item's first visible character (line breaks after a comma belong to
// the next item).
std::vector<int> item_lines(const Text& text, const std::vector<std::string>& items) {
    std::vector<int> lines;
    lines.reserve(items.size());
    int line = text.line;
    for (const std::string& item : items) {
        int at = line;
        std::size_t k = 0;
        while (k < item.size() && is_space(item[k])) {
            if (item[k] == '\n') ++at;
            ++k;
        }
        lines.push_back(k < item.size() ? at : line);
        line += static_cast<int>(std::count(item.begin(), item.end(), '\n'));
    }
    return lines;
}

// Why a list has the wrong number of items, when the items tell. `list` holds the first
// expected + 1 items at most.
std::string count_hint(const ItemList& list, std::size_t expected, bool numbers) {
    const std::vector<std::string>& items = list.items;
    // `count` is the full number of items while `items` may have been cut short, so back() is
    // truly the last item only when the count is exactly one too many.
    if (list.count == expected + 1 && blank(items.back())) return " — trailing comma?";
    // The last item is left out: a blank one at the end is not a sign of two commas in a row.
    for (std::size_t i = 0; i + 1 < list.count && i < items.size(); ++i) {
        if (blank(items[i])) {
            return " — item " + std::to_string(i + 1) + " is empty: two commas in a row?";
        }
    }
    if (list.count > expected) {
        return " — the items from item " + std::to_string(expected + 1) + " on are not read";
    }
    // Reached only when the list is too short, where the likely cause is two entries run together:
    // "0.98 1.02" without a comma counts as one item.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const bool two = numbers ? holds_two_numbers(items[i]) : channels_in(items[i]).size() > 1;
        if (two) {
            return " — item " + std::to_string(i + 1) + " " +
                   quoted(numbers ? trimmed(items[i]) : items[i]) + " holds two " +
                   (numbers ? "numbers" : "names") + ": a comma missing?";
        }
    }
    return "";
}

// Lists the first few findings of one kind and counts the rest.
class Tally {
  public:
    // Counts a finding even when it declines to list it, which is what lets rest() tell how many
    // went unlisted. Because of that side effect it must come last in a condition, after the tests
    // that decide whether there is a finding at all.
    bool take() { return ++count_ <= kListedPerKind; }
    // Negative while fewer than the limit were found (2 findings give -1), so callers test for
    // more than 0. Five findings give 2.
    int rest() const { return count_ - kListedPerKind; }

  private:
    int count_ = 0;
};

// One counter per kind of finding, so that many imprecise numbers do not hide a single one that
// fails to convert. Each list gets a fresh set.
struct Tallies {
    Tally not_number, out_of_range, trailing, precision, non_finite, overflowing;
};

// `item` counts from 1, and 0 means the element as a whole. A line of 0 means there is no place to
// point to, as for an element missing under the root.
struct Where {
    std::string element;
    int item;
    int line;
};

// Holds nothing but a reference to the caller's report, which must outlive it. The methods can
// therefore be called in any order; the order only shapes the report.
class Checker {
  public:
    explicit Checker(CheckReport& report) : report_(report) {}

    void run(const XMLElement* root) {
        // Each check reports on its own and returns, so a fault in one element does not keep the
        // later ones from being looked at, even where the loader itself would have stopped.
        check_children(root, "", kRootElements, true);
        check_version(root);
        check_integer(root, "a_gain", 8);
        check_integer(root, "flicker_sample_rate", 16);
        check_channel_config(root);
        // The only list under the root whose values are examined further; for the others the
        // findings made along the way are all that is wanted.
        check_white_balance(check_number_list(root, "white_balance_data", "white_balance_data",
                                              SPEC_CHANNEL_COUNT));
        check_number_list(root, "calibration_matrix", "calibration_matrix",
                          SPEC_SPECTRUM_LEN * SPEC_CHANNEL_COUNT);
        check_number_list(root, "spec_value_scaling", "spec_value_scaling", SPEC_CHANNEL_COUNT);
        check_number_list(root, "x_talk_nir_clear_to_fx", "x_talk_nir_clear_to_fx",
                          SPEC_CHANNEL_COUNT);
        check_number_list(root, "lux_corr_coeff", "lux_corr_coeff", 4);
        check_masks(root);
    }

  private:
    // `aborts` marks a fault that ends the load on the spot, such as a number that fails to
    // convert. It does not weigh in the verdict: any fault at all means refused.
    void fault(const Where& where, const std::string& reason, bool aborts = false) {
        report_.faults.push_back({where.element, where.item, where.line, reason, aborts});
    }
    void warn(const Where& where, const std::string& reason) {
        report_.warnings.push_back({where.element, where.item, where.line, reason, false});
    }

    // Elements that the loader never reads: unknown names (typing errors) and second
    // copies, of which only the first is read.
    // `prefix` is the parent's path, empty for the root.
    void check_children(const XMLElement* parent, const std::string& prefix,
                        const std::vector<std::string>& known, bool single) {
        // The line of the first element of each name, so that the message about a later copy can
        // say which one counts.
        std::map<std::string, int> first_line;
        for (const XMLElement* child = parent->FirstChildElement(); child != nullptr;
             child = child->NextSiblingElement()) {
            const std::string name = child->Name() != nullptr ? child->Name() : "";
            const Where where{prefix.empty() ? name : prefix + "/" + name, 0, child->GetLineNum()};
            // An unknown name is reported each time it occurs and never enters the map, so it is
            // not also called a second copy.
            if (std::find(known.begin(), known.end(), name) == known.end()) {
                warn(where, std::string("is not read: <") + parent->Name() +
                                "> has no element of that name" + suggestion(name, known));
                continue;
            }
            // emplace leaves an existing entry alone, so `seen` still holds the first line on the
            // third and later copies. `single` is false for the mask list, where repeated elements
            // are normal.
            const auto [seen, first] = first_line.emplace(name, child->GetLineNum());
            if (single && !first) {
                warn(where, "is a second copy and is not read: only the first, on line " +
                                std::to_string(seen->second) + ", counts");
            }
        }
    }

    // A text that a comment or a child element cuts: the loader reads only a text that
    // comes first in the element. Returns the line of the cut, 0 for none.
    int check_text_cut(const XMLElement* element, const std::string& path) {
        const XMLNode* first = element->FirstChild();
        // An element without content is not cut; its emptiness is left to the check of the value
        // itself.
        if (first == nullptr) return 0;
        if (first->ToText() == nullptr) {
            warn({path, 0, first->GetLineNum()},
                 "starts with a comment or an element, so its text reads as empty (only a "
                 "text at the very start is read)");
            return first->GetLineNum();
        }
        // Any node after the first text ends what is read. The returned line lets count_reason
        // blame the cut when a list comes out short.
        const XMLNode* next = first->NextSibling();
        if (next == nullptr) return 0;
        warn({path, 0, next->GetLineNum()},
             "has a comment or an element inside its text: only the text before it, up to "
             "line " +
                 std::to_string(next->GetLineNum()) + ", is read");
        return next->GetLineNum();
    }

    // Why a list has the wrong number of items.
    static std::string count_reason(const ItemList& list, std::size_t expected, bool numbers,
                                    int cut_line) {
        std::string reason =
            "has " + plural(list.count, "item") + ", expected " + std::to_string(expected);
        // The cut is named before any other cause: a list that a comment interrupts has too few
        // items however well its commas are placed, so hints about commas would mislead.
        if (cut_line > 0) {
            return reason + " — its text stops at the comment or element on line " +
                   std::to_string(cut_line);
        }
        return reason + count_hint(list, expected, numbers);
    }

    // Where a list of the wrong length is reported: on the line of its first item beyond
    // the expected count when it is too long (where it starts to be too long), else on the
    // line its text starts.
    static int count_line(const Text& text, const ItemList& list, const std::vector<int>& lines,
                          std::size_t expected) {
        // With 10 expected and 12 given, lines[10] is the line of item 11, the first surplus one.
        // split_items is asked for one item beyond the expected count so that this line exists.
        return list.count > expected && lines.size() > expected ? lines[expected] : text.line;
    }

    void check_version(const XMLElement* root) {
        const XMLElement* element = root->FirstChildElement("version");
        if (element == nullptr) {
            fault({"version", 0, 0}, "is missing: it must be exactly 0.1", true);
            return;
        }
        check_text_cut(element, "version");
        const Text text = text_of(element);
        // Compared as text, not as a number, so "0.10" fails as well as " 0.1". The second case
        // gets an extra hint, because the white space is easy to overlook.
        if (text.value != "0.1") {
            std::string reason = "must be exactly 0.1, not " + quoted(text.value);
            if (trimmed(text.value) == "0.1") reason += " — no spaces or line breaks around it";
            fault({"version", 0, text.line}, reason, true);
        }
    }

    // `bits` says how the value is stored afterwards: 8 stands for an unsigned byte, anything else
    // for a signed 16-bit number. A value that does not fit is only a warning, since the load goes
    // on with the narrowed one.
    void check_integer(const XMLElement* root, const char* name, int bits) {
        const XMLElement* element = root->FirstChildElement(name);
        if (element == nullptr) {
            fault({name, 0, 0}, "is missing");
            return;
        }
        check_text_cut(element, name);
        const Text text = text_of(element);
        const Where where{name, 0, text.line};
        int32_t value = 0;
        try {
            value = speclight::config::to_int32(text.value);
        } catch (const std::invalid_argument&) {
            // Two kinds of failure are told apart: no number at the start of the text, and a
            // number too large for 32 bits. Both end the load.
            fault(where,
                  blank(text.value) ? "is empty: a whole number is expected"
                                    : quoted(text.value) + " is not a whole number",
                  true);
            return;
        } catch (const std::out_of_range&) {
            fault(where, quoted(text.value) + " is outside the signed 32-bit range", true);
            return;
        }
        char* end = nullptr;
        // Parsed a second time only to learn where the number ends: "8 dB" is read as 8, and the
        // user should see that the rest was dropped.
        parse_long(text.value.c_str(), &end);
        const std::string rest = end != nullptr ? std::string(end) : std::string();
        if (!blank(rest)) {
            warn(where, quoted(text.value) + " is read as " + std::to_string(value) + "; " +
                            quoted(trimmed(rest)) + " is ignored");
        }
        if (bits == 8) {
            // The narrowing is carried out to show its result: 266 is stored as 10 and 300 as 44.
            const auto stored = static_cast<uint8_t>(value);
            if (value < 0 || value > UINT8_MAX) {
                warn(where, std::to_string(value) + " does not fit 8 bits: it is stored as " +
                                std::to_string(stored));
            }
            // Judged by the stored value, which is the one that takes effect. 300 draws both
            // warnings, 266 only the one about the 8 bits.
            if (stored > 10) {
                warn(where, "is " + std::to_string(stored) + (stored == value ? "" : " as stored") +
                                ", above 10: the AS7341's gain codes are 0..10 (gain 0.5x to "
                                "512x), and the library applies 2^(code mod 32) / 2");
            }
        } else {
            // Here 40000 would be stored as 40000 - 65536 = -25536.
            const auto stored = static_cast<int16_t>(value);
            if (value < INT16_MIN || value > INT16_MAX) {
                warn(where, std::to_string(value) + " does not fit 16 bits: it is stored as " +
                                std::to_string(stored));
            }
        }
    }

    void check_channel_config(const XMLElement* root) {
        const std::string path = "channel_config";
        const XMLElement* element = root->FirstChildElement("channel_config");
        if (element == nullptr) {
            fault({path, 0, 0}, "is missing");
            return;
        }
        const int cut_line = check_text_cut(element, path);
        const Text text = text_of(element);
        // One item more than needed is kept, which is enough to see that the list is too long and
        // on which line it becomes so.
        const ItemList names = split_items(text.value, SPEC_CHANNEL_COUNT + 1);
        const std::vector<std::string>& items = names.items;
        const std::vector<int> lines = item_lines(text, items);
        if (names.count != SPEC_CHANNEL_COUNT) {
            // The loader then writes no entry at all.
            fault({path, 0, count_line(text, names, lines, SPEC_CHANNEL_COUNT)},
                  count_reason(names, SPEC_CHANNEL_COUNT, false, cut_line));
            // With the wrong number of items, warnings about single positions would describe an
            // order that is never stored.
            return;
        }
        // For each channel, the positions (from 0) of the items read as that channel. The loop
        // fills it in rising order, which the messages about duplicates rely on.
        std::vector<int> positions[SPEC_CHANNEL_COUNT];
        for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
            const std::string& item = items[static_cast<std::size_t>(i)];
            const Where where{path, i + 1, lines[static_cast<std::size_t>(i)]};
            const int number = channel_number(item);
            if (number < 0) {
                // Compares without regard to case only to choose the better hint: "f3" is still a
                // fault, but the user learns that the case is what is wrong.
                bool other_case = false;
                for (const char* name : kChannelNames) {
                    other_case |= lower(item).find(lower(name)) != std::string::npos;
                }
                fault(where, quoted(item) + " names no channel" +
                                 (other_case ? " (names are case-sensitive)"
                                             : " (the names are F1..F8, NIR, Clear)"));
                // The item adds no position, so the channel it was meant to name also turns up
                // below as not named.
                continue;
            }
            positions[number].push_back(i);
            // The expected form, with or without white space around it, needs no remark. Whatever
            // passes this line was recognised only because a name occurs somewhere inside it.
            if (trimmed(item) == kChannelNames[number]) continue;
            const std::vector<int> named = channels_in(item);
            if (named.size() > 1) {
                std::string list;
                for (std::size_t k = 0; k < named.size(); ++k) {
                    list += (k == 0 ? "" : k + 1 == named.size() ? " and " : ", ");
                    list += kChannelNames[named[k]];
                }
                warn(where, quoted(item) + " holds " + list + "; it is read as " +
                                kChannelNames[number] +
                                ", the first of them in the order F1..F8, NIR, Clear");
            } else {
                warn(where, quoted(item) + " is read as " + kChannelNames[number] +
                                " (a name anywhere in the item counts)");
            }
        }

        const Where whole{path, 0, text.line};
        std::string unnamed;
        // Goes over the channels rather than the items, since a channel that is missing has no
        // item at which it could be noticed.
        for (int number = 0; number < SPEC_CHANNEL_COUNT; ++number) {
            const std::vector<int>& at = positions[number];
            if (at.size() > 1) {
                std::string list;
                for (std::size_t k = 0; k < at.size(); ++k) {
                    list += (k == 0 ? "" : k + 1 == at.size() ? " and " : ", ");
                    list += std::to_string(at[k] + 1);
                }
                // Positions are counted from 0 inside and from 1 in messages, hence the + 1 here
                // and below. at.back() is the highest position, because they were added in rising
                // order.
                std::string reason = std::string("names ") + kChannelNames[number] +
                                     " more than once (items " + list + ")";
                if (number == SPEC_CHANNEL_NIR || number == SPEC_CHANNEL_CLEAR) {
                    // The crosstalk correction takes the highest position from 1 on.
                    reason +=
                        "; the crosstalk correction uses item " + std::to_string(at.back() + 1);
                }
                warn(whole, reason);
            }
            if (at.empty()) {
                // NIR and Clear get a warning each, since leaving one out changes which item the
                // crosstalk correction uses. The other missing channels are gathered into one
                // message.
                if (number == SPEC_CHANNEL_NIR || number == SPEC_CHANNEL_CLEAR) {
                    warn(whole, std::string("does not name ") + kChannelNames[number] +
                                    ": the crosstalk correction then takes item 1 " +
                                    quoted(items[0]) + " as " + kChannelNames[number]);
                } else {
                    unnamed += (unnamed.empty() ? "" : ", ") + std::string(kChannelNames[number]);
                }
            }
        }
        if (!unnamed.empty()) warn(whole, "does not name " + unnamed);
    }

    struct NumberOutcome {
        bool converted = false;
        double stored = 0.0;
    };

    // One number as the loader converts it (through single precision); a failed
    // conversion aborts the load.
    NumberOutcome check_number(const std::string& text, const Where& where, Tallies& tallies,
                               bool last, std::size_t item_count) {
        // Starts as not converted with the value 0, which is what the failing paths return whether
        // or not the finding was still listed.
        NumberOutcome outcome;
        float value = 0.0f;
        try {
            value = speclight::config::to_float(text);
        } catch (const std::invalid_argument&) {
            if (tallies.not_number.take()) {
                std::string reason;
                if (blank(text)) {
                    reason = text.empty() ? "is empty" : "holds only spaces or line breaks";
                    // The hints about commas make sense only in a list; the single number of a
                    // mask's colour temperature passes an item count of 1 and gets none.
                    if (item_count > 1) {
                        reason += last ? " — trailing comma?" : " — two commas in a row?";
                    }
                } else {
                    reason = quoted(trimmed(text)) + " is not a number";
                }
                fault(where, reason, true);
            }
            return outcome;
        } catch (const std::out_of_range&) {
            if (tallies.out_of_range.take()) {
                // The same exception covers both ends of the range, so the text is read again in
                // double precision to tell them apart: 1e39 lies above FLT_MAX, 1e-39 does not.
                const double wide = parse_double(text.c_str(), nullptr);
                fault(where,
                      quoted(trimmed(text)) + (std::fabs(wide) > FLT_MAX
                                                   ? " is outside single precision (largest 3.4e38)"
                                                   : " is too small for single precision (smallest "
                                                     "normal 1.2e-38)"),
                      true);
            }
            return outcome;
        }
        outcome.converted = true;
        outcome.stored = static_cast<double>(value);

        char* end = nullptr;
        // `wide` is the number as written, as far as double precision holds it, and serves as the
        // measure for what single precision loses further down.
        const double wide = parse_double(text.c_str(), &end);
        const std::string rest = end != nullptr ? std::string(end) : std::string();
        if (!blank(rest) && tallies.trailing.take()) {
            warn(where, quoted(trimmed(text)) + " is read as " + number_text(outcome.stored, 9) +
                            "; " + quoted(trimmed(rest)) + " is ignored");
        }
        // Infinity and NaN convert without an exception, so the number counts as converted and the
        // file still loads. The tests after this one are skipped, as size and digits mean nothing
        // for such values.
        if (!std::isfinite(value)) {
            if (tallies.non_finite.take()) {
                warn(where, quoted(trimmed(text)) +
                                (std::isnan(value) ? " is not a number (NaN)" : " is infinite") +
                                ": the calibration gives measurements that are not numbers");
            }
            return outcome;
        }
        if (std::fabs(value) > kOverflowingMagnitude && tallies.overflowing.take()) {
            warn(where, quoted(trimmed(text)) +
                            " is beyond 1e15, far from any calibration's values (a slip?): "
                            "products of such numbers overflow and give measurements that "
                            "are not numbers");
        }
        if (outcome.stored != wide) {
            // A text of at most 6 significant digits always comes back from single
            // precision; beyond that, only if the stored value still shows its digits.
            const int digits = significant_digits(text.c_str());
            bool lost = digits > 6;
            // The stored value is printed with as many digits as the text has and compared.
            // "0.1234567" comes back unchanged and is accepted; "16777217" is stored as 16777216
            // and is reported. Beyond 17 digits a double cannot hold the text either, so a
            // difference counts as lost without this comparison.
            if (lost && digits <= 17) {
                const std::string shown = number_text(outcome.stored, digits);
                lost = parse_double(shown.c_str(), nullptr) != wide;
            }
            if (lost && tallies.precision.take()) {
                warn(where, quoted(trimmed(text)) +
                                " has more digits than single precision keeps: it is stored "
                                "as " +
                                number_text(outcome.stored, 9));
            }
        }
        return outcome;
    }

    // Called once per list, after its last item. The remainders are reported for the element as a
    // whole, on the line its text starts, and keep the severity of the findings they continue:
    // failed conversions are faults, the rest warnings.
    void report_rest(const std::string& path, int line, const Tallies& t) {
        const Where where{path, 0, line};
        const auto more = [](int count, const char* what) {
            return "has " + std::to_string(count) + " more " + (count == 1 ? "item " : "items ") +
                   what;
        };
        if (t.not_number.rest() > 0) {
            fault(where, more(t.not_number.rest(), "that are not numbers"), true);
        }
        if (t.out_of_range.rest() > 0) {
            fault(where, more(t.out_of_range.rest(), "outside single precision"), true);
        }
        if (t.trailing.rest() > 0) {
            warn(where, more(t.trailing.rest(), "with ignored text after the number"));
        }
        if (t.non_finite.rest() > 0) {
            warn(where, more(t.non_finite.rest(), "that are infinite or NaN") +
                            ": the calibration gives measurements that are not numbers");
        }
        if (t.overflowing.rest() > 0) {
            warn(where, more(t.overflowing.rest(), "beyond 1e15"));
        }
        if (t.precision.rest() > 0) {
            warn(where, more(t.precision.rest(), "with more digits than single precision keeps"));
        }
    }

    struct ListOutcome {
        std::vector<double> values;  // the stored values, when `complete`
        std::vector<int> lines;      // the line of each item
        bool complete = false;       // exactly `expected` items, all converted
    };

    // The reconstruction multiplies each channel by its factor: 0 leaves the channel out,
    // a negative factor turns it upside down, and with every factor at 0 or below no
    // measurement gives light. "1,02,0,98" (decimal commas) loads as 1, 2, 0, 98.
    void check_white_balance(const ListOutcome& list) {
        // In an incomplete list the items that failed to convert stand as 0, and would be reported
        // here as channels left out on purpose.
        if (!list.complete) return;
        bool any_positive = false;
        for (std::size_t i = 0; i < list.values.size(); ++i) {
            const double factor = list.values[i];
            // A NaN is neither above 0 nor at or below it, so it gets no message here;
            // check_number has already warned of it.
            any_positive |= factor > 0.0;
            if (factor <= 0.0) {
                warn({"white_balance_data", static_cast<int>(i) + 1, list.lines[i]},
                     "is " + number_text(factor, 9) +
                         (factor == 0.0 ? ": the reconstruction leaves that channel out"
                                        : ": the reconstruction turns that channel upside down"));
            }
        }
        if (!any_positive) {
            warn({"white_balance_data", 0, list.lines.empty() ? 0 : list.lines.front()},
                 "has no positive factor: every measurement then fails (no light)");
        }
    }

    // `name` finds the element under its parent and `path` is what the report calls it, for
    // example "spectrum" and "light_sources/mask[2]/spectrum". Values and lines are returned for
    // callers with rules of their own, which should look at `complete` first.
    ListOutcome check_number_list(const XMLElement* parent, const char* name,
                                  const std::string& path, int expected) {
        ListOutcome outcome;
        const XMLElement* element = parent->FirstChildElement(name);
        if (element == nullptr) {
            fault({path, 0, 0}, "is missing");
            return outcome;
        }
        const int cut_line = check_text_cut(element, path);
        const Text text = text_of(element);
        const auto wanted = static_cast<std::size_t>(expected);
        const ItemList list = split_items(text.value, wanted + 1);
        const std::vector<std::string>& items = list.items;
        // An empty text splits into one blank item. Reported as such and left at that, it does not
        // also produce a wrong count and an item that is not a number.
        if (list.count == 1 && blank(items[0])) {
            // The loader converts the one empty item and stops there.
            fault({path, 0, text.line}, "is empty: " + plural(wanted, "number") + " expected",
                  true);
            return outcome;
        }
        const std::vector<int> lines = item_lines(text, items);
        // Cut to the expected length to match `values`. It is shorter than `values` when items are
        // missing, so indexing both together needs a complete list.
        outcome.lines.assign(lines.begin(), lines.begin() + std::min(lines.size(), wanted));
        // A wrong count does not end the check: the items that are there are still converted, so
        // the user sees the bad numbers in the same report.
        if (list.count != wanted) {
            fault({path, 0, count_line(text, list, lines, wanted)},
                  count_reason(list, wanted, true, cut_line));
        }
        // Items beyond the expected count are not looked at.
        Tallies tallies;
        bool all_converted = true;
        // Sized in advance, so each value sits at the index of its item and the places of missing
        // items hold 0.
        outcome.values.assign(wanted, 0.0);
        for (std::size_t i = 0; i < std::min(wanted, items.size()); ++i) {
            const Where where{path, static_cast<int>(i) + 1, lines[i]};
            // The fourth argument is true only for the very last item of the text, which lets a
            // blank there be called a trailing comma rather than two in a row.
            const NumberOutcome number =
                check_number(items[i], where, tallies, i + 1 == list.count, list.count);
            all_converted &= number.converted;
            outcome.values[i] = number.stored;
        }
        report_rest(path, text.line, tallies);
        // A count that is too high also makes the list incomplete, even though every expected
        // place was filled.
        outcome.complete = all_converted && list.count == wanted;
        return outcome;
    }

    void check_mask_text(const XMLElement* mask, const char* name, const std::string& path) {
        const XMLElement* element = mask->FirstChildElement(name);
        if (element == nullptr) {
            fault({path, 0, mask->GetLineNum()}, "is missing");
            return;
        }
        check_text_cut(element, path);
        const Text text = text_of(element);
        const Where where{path, 0, text.line};
        if (text.value.empty()) {
            warn(where, "is empty");
        } else if (text.value.size() > SPEC_MASK_TEXT_LEN - 1) {
            warn(where, "is " + std::to_string(text.value.size()) +
                            " bytes long: only the first 511 are kept");
        }
        if (!text.value.empty() && trimmed(text.value) != text.value) {
            warn(where, quoted(text.value) +
                            " has spaces or line breaks around it, which are kept as part of it");
        }
    }

    // `names` is shared by all masks of the file and maps each name to the path of the first mask
    // that has it.
    void check_mask(const XMLElement* mask, const std::string& path,
                    std::map<std::string, std::string>& names) {
        check_children(mask, path, kMaskElements, true);
        check_mask_text(mask, "type", path + "/type");
        check_mask_text(mask, "name", path + "/name");
        if (const XMLElement* name = mask->FirstChildElement("name")) {
            const std::string text = element_text(name);
            // The first owner of a name stays in the map, so a third copy is also reported against
            // the first. Empty names are entered but not compared, as check_mask_text has already
            // warned of them.
            const auto [seen, first] = names.emplace(text, path);
            if (!first && !text.empty()) {
                warn({path + "/name", 0, name->GetLineNum()},
                     quoted(text) + " is also the name of " + seen->second +
                         ": measurements cannot tell the two apart");
            }
        }

        const std::string cct_path = path + "/cct";
        if (const XMLElement* cct = mask->FirstChildElement("cct")) {
            check_text_cut(cct, cct_path);
            const Text text = text_of(cct);
            // A fresh set of counters is enough for a single number: it never reaches the listing
            // limit, so there is no remainder to report.
            Tallies tallies;
            const NumberOutcome number =
                check_number(text.value, {cct_path, 0, text.line}, tallies, true, 1);
            // Infinity and NaN are left out because check_number has already described them; this
            // is for 0 and negative temperatures.
            if (number.converted && !(number.stored > 0.0) && std::isfinite(number.stored)) {
                warn({cct_path, 0, text.line},
                     "is " + number_text(number.stored, 9) +
                         ": a colour temperature is a positive number of kelvins");
            }
        } else {
            fault({cct_path, 0, mask->GetLineNum()}, "is missing");
        }

        const std::string spectrum_path = path + "/spectrum";
        const ListOutcome spectrum =
            check_number_list(mask, "spectrum", spectrum_path, SPEC_VISIBLE_LEN);
        // Only a complete spectrum has a mean worth judging: missing or failed items stand as 0
        // and would pull it down.
        if (spectrum.complete) {
            // The mask preparation normalises by the mean over 380..750 nm and refuses the
            // whole mask list when one mean is not positive.
            double sum = 0.0;
            // SPEC_MASK_RANGE_END is itself part of the range, hence the <= here and the + 1 in
            // the divisor. Items beyond it do not enter the mean.
            for (int k = 0; k <= SPEC_MASK_RANGE_END; ++k) sum += spectrum.values[k];
            const double mean = sum / static_cast<double>(SPEC_MASK_RANGE_END + 1);
            if (mean <= 0.0) {
                // Not null at this point, since a complete list can only come from an element that
                // was found.
                const XMLElement* element = mask->FirstChildElement("spectrum");
                warn({spectrum_path, 0, element->GetLineNum()},
                     "has the mean " + number_text(mean, 9) +
                         " over 380..750 nm: set-up then fails (the mask preparation needs "
                         "every mask's mean to be positive)");
            }
        }
    }

    void check_masks(const XMLElement* root) {
        const XMLElement* light_sources = root->FirstChildElement("light_sources");
        if (light_sources == nullptr) {
            fault({"light_sources", 0, 0},
                  "is missing: the loader stops there and the record keeps the masks it had");
            return;
        }
        // Repeats are allowed here, so only children with a name other than "mask" are reported.
        check_children(light_sources, "light_sources", {"mask"}, false);
        uint32_t count = 0;
        // Counted in a pass of its own, so that the findings about the list as a whole come before
        // those about single masks.
        for (const XMLElement* m = light_sources->FirstChildElement("mask"); m != nullptr;
             m = m->NextSiblingElement("mask")) {
            ++count;
        }
        report_.mask_count = count;
        const Where whole{"light_sources", 0, light_sources->GetLineNum()};
        // Too few or too many masks are warnings, because the file itself still loads; it is the
        // set-up or the measurement afterwards that fails.
        if (count == 0) {
            warn(whole,
                 "holds no mask: set-up then fails (the mask preparation needs at least one)");
        } else if (count > SPEC_MAX_MASKS) {
            warn(whole, "holds " + std::to_string(count) +
                            " masks: the classification scores at most 512, so every "
                            "measurement fails");
        }
        std::map<std::string, std::string> names;
        uint32_t k = 0;
        for (const XMLElement* m = light_sources->FirstChildElement("mask"); m != nullptr;
             m = m->NextSiblingElement("mask")) {
            check_mask(m, "light_sources/mask[" + std::to_string(++k) + "]", names);
        }
    }

    CheckReport& report_;
};

// tinyxml2's error, in words.
std::string xml_error_text(const XMLDocument& document) {
    using namespace tinyxml2;
    std::string what;
    switch (document.ErrorID()) {
        case XML_ERROR_MISMATCHED_ELEMENT:
            what = "an end tag does not match its start tag";
            break;
        case XML_ERROR_PARSING_ELEMENT:
            what = "an element is malformed or not closed";
            break;
        case XML_ERROR_PARSING_ATTRIBUTE:
            what = "an attribute is malformed";
            break;
        case XML_ERROR_PARSING_TEXT:
            what = "a text is malformed (a stray '<' or '&'?)";
            break;
        case XML_ERROR_PARSING_CDATA:
            what = "a CDATA section is not closed";
            break;
        case XML_ERROR_PARSING_COMMENT:
            what = "a comment is not closed";
            break;
        case XML_ERROR_PARSING_DECLARATION:
            what = "a declaration is malformed";
            break;
        case XML_ERROR_PARSING_UNKNOWN:
            what = "a '<!' construct is malformed";
            break;
        case XML_ELEMENT_DEPTH_EXCEEDED:
            what = "elements are nested too deeply";
            break;
        default:
            // An error without wording of its own is shown by the library's symbolic name, so the
            // message is never left without a cause.
            what = document.ErrorName();
    }
    // ErrorStr() ends with the detail, e.g. "XMLElement name=mask".
    const std::string detail = document.ErrorStr() != nullptr ? document.ErrorStr() : "";
    // Only what follows the first ": " is added. When nothing does, the parentheses are left out
    // as well.
    const std::size_t colon = detail.find(": ");
    if (colon != std::string::npos && colon + 2 < detail.size()) {
        what += " (" + detail.substr(colon + 2) + ")";
    }
    return what;
}

// A document that cannot be parsed or has no usable root gets exactly one fault and no element
// checks, which would have nothing to stand on.
void check_document(const std::string& xml, CheckReport& report) {
    // White space in texts is kept, because item_lines counts the line breaks in it and
    // check_version must see blanks around the number.
    XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    document.Parse(xml.data(), xml.size());
    if (document.Error()) {
        // The parser takes UTF-8 only and reads UTF-16 as a malformed first line. Named only
        // when the parse fails: bytes that look like a UTF-16 mark before a UTF-8 document
        // do not stop the loader.
        if (looks_like_utf16(xml.data(), std::min<std::size_t>(xml.size(), 256))) {
            report.faults.push_back(
                {"", 0, 1, "is UTF-16: the loader reads UTF-8 only; save it as UTF-8", false});
            return;
        }
        if (document.ErrorID() == tinyxml2::XML_ERROR_EMPTY_DOCUMENT) {
            report.faults.push_back(
                {"", 0, 0, blank(xml) ? "is empty" : "holds no XML element", false});
        } else {
            report.faults.push_back({"", 0, document.ErrorLineNum(),
                                     "is not well-formed XML: " + xml_error_text(document), false});
        }
        return;
    }
    // Finds the first top-level element of this name, even when another element stands before it;
    // that other one is then only a warning below.
    const XMLElement* root = document.FirstChildElement("calibration_data");
    if (root == nullptr) {
        // With no root of the right name, the message shows the element that stands in its place,
        // if there is one.
        const XMLElement* other = document.FirstChildElement();
        report.faults.push_back(
            {"calibration_data", 0, other != nullptr ? other->GetLineNum() : 0,
             other != nullptr
                 ? std::string("is not the root element: the root is <") + other->Name() + ">"
                 : "is missing: the file has no root element",
             false});
        return;
    }
    // A well-formed file has one root; the parser takes more (a bad merge, two files run
    // together), and the loader reads the first <calibration_data> alone.
    for (const XMLElement* top = document.FirstChildElement(); top != nullptr;
         top = top->NextSiblingElement()) {
        // Compared by node and not by name, so a second <calibration_data> is reported too.
        if (top == root) continue;
        report.warnings.push_back({"", 0, top->GetLineNum(),
                                   std::string("has another top-level element <") + top->Name() +
                                       "> that is not read: only the <calibration_data> on line " +
                                       std::to_string(root->GetLineNum()) + " counts",
                                   false});
    }
    Checker(report).run(root);
}

CheckReport unreadable(const char* reason) noexcept {
    CheckReport report;
    // Set before the text is copied: the copy may itself run out of memory, and the verdict must
    // then still be right, if without a reason. Letting the exception out of a noexcept function
    // would end the program.
    report.verdict = CheckVerdict::kUnreadable;
    try {
        report.unreadable_reason = reason;
    } catch (...) {
    }
    return report;
}

}  // namespace

int32_t CheckReport::loader_result() const {
    // Everything but kLoads gives the error code, including a file that could not be read at all.
    return verdict == CheckVerdict::kLoads ? SPEC_OK : SPEC_ERR_CONFIG;
}

CheckReport check_calibration_text(const std::string& xml) noexcept {
    try {
        CheckReport report;
        check_document(xml, report);
        // Decided once all findings are in. Warnings do not enter into it, so a file with many of
        // them can still load.
        report.verdict = report.faults.empty() ? CheckVerdict::kLoads : CheckVerdict::kRefused;
        return report;
    } catch (...) {
        // Out of memory (the only thing that throws here) says nothing of the file: a
        // device with the memory to load it would load it. No verdict, as for a file that
        // cannot be read.
        return unreadable("cannot be checked: out of memory");
    }
}

CheckReport check_calibration_file(const std::string& path) noexcept {
    try {
        // The loader reads regular files only: a folder or a pipe gives it a read error.
        struct stat status {};
        // stat follows symbolic links, so a link to a regular file is accepted. errno is turned
        // into text at once, before another call can change it.
        if (::stat(path.c_str(), &status) != 0) return unreadable(std::strerror(errno));
        if (S_ISDIR(status.st_mode)) return unreadable("is a folder");
        if (!S_ISREG(status.st_mode)) return unreadable("is not a regular file");
        // Tested before the file is opened, so that a huge file picked by mistake is not read into
        // memory first.
        if (static_cast<std::uint64_t>(status.st_size) > kMaxCalibrationFileBytes) {
            // The shift by 20 bits turns bytes into MiB for the message.
            static const std::string too_large = "is larger than " +
                                                 std::to_string(kMaxCalibrationFileBytes >> 20) +
                                                 " MiB: a calibration is about 100 KB";
            return unreadable(too_large.c_str());
        }
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) return unreadable(std::strerror(errno));
        std::string content;
        char buffer[1 << 16];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
        // fread returns 0 both at the end of the file and on an error, so the stream has to be
        // asked which it was, and that must happen before it is closed.
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        if (failed) return unreadable("cannot be read");
        return check_calibration_text(content);
    } catch (...) {
        return unreadable("cannot be checked: out of memory");
    }
}

// Reasons are written as the second half of a sentence, beginning with a verb such as "is" or
// "has", so that they can follow any of the three openings: "the file is empty", "a_gain is
// missing", "white_balance_data item 3 is 0: ...". New findings must keep to that form. The line
// number is not part of the text.
std::string describe(const CheckFinding& finding) {
    if (finding.element.empty()) return "the file " + finding.reason;
    if (finding.item > 0) {
        return finding.element + " item " + std::to_string(finding.item) + " " + finding.reason;
    }
    return finding.element + " " + finding.reason;
}

}  // namespace speclight::host
