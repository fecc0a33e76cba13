/*
 * Holds the shared table of calibration file edits with the loader result expected for each, and
 * applies or cross-checks them by name. An edit changes either the typed fields of a description,
 * which the writer then formats, or its raw texts, which the writer puts in the file verbatim.
 * Suites pick an entry, build the edited description from a fresh typical calibration and write it
 * out. The name is the only link between an entry and a suite's own expectations, so renaming an
 * entry means renaming it there too.
 */
#include "support/calibration_defects.h"

#include <algorithm>
#include <optional>

#include "speclight.h"

namespace speclight::test {
namespace {

// A list of ten white-balance items written verbatim.
void white_balance(CalibrationDescription& c, const char* text) {
    // The raw text wins when the file is written, but the white_balance_data vector keeps its
    // ones. Since record_as_loaded() reads the vector, a suite must set the expected values
    // itself.
    c.raw["white_balance_data"] = text;
}

void channel_config(CalibrationDescription& c, const char* text) {
    c.raw["channel_config"] = text;
}

}  // namespace

const std::vector<CalibrationDefect>& calibration_defects() {
    // Built once, on the first call, so the returned reference stays valid for later callers. The
    // lambdas capture nothing, which is what lets them convert to the plain function pointer in
    // CalibrationDefect.
    static const std::vector<CalibrationDefect> defects = {
        {"complete file", [](CalibrationDescription&) {}, SPEC_OK},
        // The version gates the whole file: the load aborts before anything is stored.
        {"version 0.2", [](CalibrationDescription& c) { c.version = "0.2"; }, SPEC_ERR_CONFIG},
        {"version followed by a space", [](CalibrationDescription& c) { c.version = "0.1 "; },
         SPEC_ERR_CONFIG},
        {"version absent", [](CalibrationDescription& c) { c.raw["version"] = std::nullopt; },
         SPEC_ERR_CONFIG},
        // Number lists.
        {"white balance of ten numbers and a trailing comma",
         [](CalibrationDescription& c) { white_balance(c, "1,1,1,1,1,1,1,1,1,1,"); },
         SPEC_ERR_CONFIG},
        {"white balance of nine numbers",
         [](CalibrationDescription& c) { white_balance(c, "1,1,1,1,1,1,1,1,1"); }, SPEC_ERR_CONFIG},
        {"white balance whose third item is empty",
         [](CalibrationDescription& c) { white_balance(c, "0.5,0.25,,1,1,1,1,1,1,1"); },
         SPEC_ERR_CONFIG},
        {"line breaks after commas",
         [](CalibrationDescription& c) { white_balance(c, "\n1,\n1,\r\n1,1,1,1,1,1,1,1\n"); },
         SPEC_OK},
        {"two numbers with a line break but no comma",
         [](CalibrationDescription& c) { white_balance(c, "0.5\n0.25,2,3,4,5,6,7,8,9"); },
         SPEC_ERR_CONFIG},
        {"number followed by letters",
         [](CalibrationDescription& c) { white_balance(c, "1.5abc,1,1,1,1,1,1,1,1,1"); }, SPEC_OK},
        {"letters only",
         [](CalibrationDescription& c) { white_balance(c, "abc,1,1,1,1,1,1,1,1,1"); },
         SPEC_ERR_CONFIG},
        {"spaces only",
         [](CalibrationDescription& c) { white_balance(c, "1, \n ,1,1,1,1,1,1,1,1"); },
         SPEC_ERR_CONFIG},
        {"1e39 is outside single precision",
         [](CalibrationDescription& c) { white_balance(c, "1,2,3,1e39,1,1,1,1,1,1"); },
         SPEC_ERR_CONFIG},
        {"1e-50 underflows single precision",
         [](CalibrationDescription& c) { white_balance(c, "1e-50,1,1,1,1,1,1,1,1,1"); },
         SPEC_ERR_CONFIG},
        {"0.1 passes through single precision",
         [](CalibrationDescription& c) {
             // 0.1 has no exact float, so the loaded double is about 0.10000000149, not 0.1.
             // Expectations have to go through through_float().
             white_balance(c, "0.1,1,1,1,1,1,1,1,1,1");
             c.masks[1].raw["cct"] = "0.1";
         },
         SPEC_OK},
        {"whitespace, signs, hexadecimal, infinity, NaN",
         [](CalibrationDescription& c) {
             // In C number syntax these ten items are 25, -3 (1.5 * 2 with a minus sign), 16,
             // minus infinity, infinity, NaN, minus zero, 0.75, 1 and 0.5. NaN equals nothing,
             // itself included, so a comparison of loaded values needs a separate test for it.
             white_balance(c, " \t+2.5e1,\n-0x1.8p1,0x10,-inf,INFINITY,nan,-0,75e-2,1.,.5");
         },
         SPEC_OK},
        {"matrix absent",
         [](CalibrationDescription& c) { c.raw["calibration_matrix"] = std::nullopt; },
         SPEC_ERR_CONFIG},
        {"five lux coefficients",
         [](CalibrationDescription& c) { c.raw["lux_corr_coeff"] = "1,2,3,4,5"; }, SPEC_ERR_CONFIG},
        {"empty scaling element",
         [](CalibrationDescription& c) { c.raw["spec_value_scaling"] = ""; }, SPEC_ERR_CONFIG},
        // Channel map.
        {"channel names with a space before each",
         [](CalibrationDescription& c) {
             channel_config(c, " F1, F2, F3, F4, F5, F6, F7, F8, NIR, Clear");
         },
         SPEC_OK},
        {"channel names in reverse order",
         [](CalibrationDescription& c) {
             // Sets the typed list and not the raw text, so record_as_loaded() follows the edit:
             // position 0 becomes channel 9 (Clear) and position 9 becomes channel 0 (F1).
             c.channel_config = {"Clear", "NIR", "F8", "F7", "F6", "F5", "F4", "F3", "F2", "F1"};
         },
         SPEC_OK},
        {"F10 names F1, two names give the earlier channel",
         [](CalibrationDescription& c) {
             // Read as the entry's name says, position 5 gives channel 0 and position 8 gives
             // channel 1. Both channels then occur twice in the map, and the load still succeeds.
             channel_config(c, "F1,F2,F3,F4,F5,F10,F7,F8,NIR F2,\nClear\n");
         },
         SPEC_OK},
        {"lower-case clear is no channel",
         [](CalibrationDescription& c) { channel_config(c, "F1,F2,F3,F4,F5,F6,F7,F8,NIR,clear"); },
         SPEC_ERR_CONFIG},
        {"nine channel names",
         [](CalibrationDescription& c) { channel_config(c, "F1,F2,F3,F4,F5,F6,F7,F8,NIR"); },
         SPEC_ERR_CONFIG},
        {"eleven channel names",
         [](CalibrationDescription& c) { channel_config(c, "F1,F2,F3,F4,F5,F6,F7,F8,NIR,Clear,"); },
         SPEC_ERR_CONFIG},
        {"channel map absent",
         [](CalibrationDescription& c) { c.raw["channel_config"] = std::nullopt; },
         SPEC_ERR_CONFIG},
        // Integers keep their low bits.
        {"a_gain 300 keeps its low 8 bits", [](CalibrationDescription& c) { c.a_gain = 300; },
         SPEC_OK},
        {"integers skip whitespace and ignore what follows",
         [](CalibrationDescription& c) {
             c.raw["a_gain"] = "\n  7 dB";
             // The whole part, 70000, does not fit the 16-bit field; its low bits give 70000 -
             // 65536 = 4464.
             c.raw["flicker_sample_rate"] = "70000.9";
         },
         SPEC_OK},
        {"empty a_gain", [](CalibrationDescription& c) { c.raw["a_gain"] = ""; }, SPEC_ERR_CONFIG},
        {"a_gain outside 32 bits",
         [](CalibrationDescription& c) { c.raw["a_gain"] = "2147483648"; }, SPEC_ERR_CONFIG},
        {"a_gain absent", [](CalibrationDescription& c) { c.raw["a_gain"] = std::nullopt; },
         SPEC_ERR_CONFIG},
        {"flicker_sample_rate absent",
         [](CalibrationDescription& c) { c.raw["flicker_sample_rate"] = std::nullopt; },
         SPEC_ERR_CONFIG},
        // Masks.
        {"no masks", [](CalibrationDescription& c) { c.masks.clear(); }, SPEC_OK},
        {"no light_sources",
         [](CalibrationDescription& c) { c.raw["light_sources"] = std::nullopt; }, SPEC_ERR_CONFIG},
        {"texts are cut at 511 bytes and never trimmed",
         [](CalibrationDescription& c) {
             // Longer than the 511 bytes that are kept, so an expectation has to hold the cut text
             // and not this one.
             c.masks[0].type = std::string(600, 't');
             // Set through the typed field so that the writer escapes the ampersand; as a raw text
             // it would reach the file bare and break the XML. The blanks and the line break
             // belong to the expected name.
             c.masks[2].name = "  D65 & daylight\n";  // written as &amp;
         },
         SPEC_OK},
        {"mask cct not a number", [](CalibrationDescription& c) { c.masks[1].raw["cct"] = "warm"; },
         SPEC_ERR_CONFIG},
        {"mask without type and cct",
         [](CalibrationDescription& c) {
             // Drops both children of the middle mask, while the masks before and after it stay
             // complete.
             c.masks[1].raw["type"] = std::nullopt;
             c.masks[1].raw["cct"] = std::nullopt;
         },
         SPEC_ERR_CONFIG},
        {"mask spectrum of 400 numbers",
         [](CalibrationDescription& c) {
             // The first item stands before the loop, which adds 399 more, so the list has 400
             // numbers and no trailing comma that would be a second defect.
             std::string list = "2";
             for (int i = 1; i < 400; ++i) list += ",2";
             c.masks[0].raw["spectrum"] = list;
         },
         SPEC_ERR_CONFIG},
        {"text of an element that starts with a comment is empty",
         [](CalibrationDescription& c) { c.masks[0].raw["name"] = "<!-- lamp -->A"; }, SPEC_OK},
    };
    return defects;
}

// Each call edits its own new copy, so edits never add up from one defect to the next. Edits that
// index masks[1] or masks[2] rely on typical_calibration() supplying three masks.
CalibrationDescription with_defect(const CalibrationDefect& defect) {
    CalibrationDescription file = typical_calibration();
    defect.edit(file);
    return file;
}

// Checks both directions, and two empty lists mean the names agree. An empty `keyed` reports the
// whole table as missing. A known name that `keyed` holds twice goes unnoticed, while an unknown
// one is listed each time it occurs.
DefectNameMismatch compare_defect_names(const std::vector<std::string>& keyed) {
    DefectNameMismatch mismatch;
    for (const std::string& name : keyed) {
        const auto& all = calibration_defects();
        if (std::none_of(all.begin(), all.end(),
                         [&](const CalibrationDefect& d) { return name == d.name; })) {
            mismatch.unknown.push_back(name);
        }
    }
    for (const CalibrationDefect& d : calibration_defects()) {
        // The search compares std::string with const char*, hence the characters and not the
        // pointers.
        if (std::find(keyed.begin(), keyed.end(), d.name) == keyed.end()) {
            mismatch.missing.push_back(d.name);
        }
    }
    return mismatch;
}

}  // namespace speclight::test
