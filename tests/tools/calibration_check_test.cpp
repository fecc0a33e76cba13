// The calibration checker against the library's loader: on every file, the verdict is what
// the loader returns, and the findings name the defect the way an integrator would look
// for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "calibration/check.h"
#include "cli_runner.h"
#include "speclight.h"
#include "support/calibration_defects.h"
#include "support/calibration_writer.h"
#include "support/temp_dir.h"

namespace speclight::host {
namespace {

using speclight::test::CalibrationDescription;
using speclight::test::RecordPtr;
using speclight::test::TempDir;

// Runs the library's loader on one file and keeps only its result code. The record starts zeroed
// with null masks, each of its fields goes to the loader as a separate output, and its deleter
// releases the mask block when this function returns, whether the load succeeded or not.
int32_t load(const std::string& path) {
    RecordPtr r = speclight::test::new_record(0);
    return spec_param_load_from_xml(path.c_str(), r->channel_config, r->white_balance_data,
                                    r->calibration_matrix, r->spec_value_scaling,
                                    r->x_talk_nir_clear_to_fx, r->lux_corr_coeff, &r->a_gain,
                                    &r->flicker_sample_rate, &r->masks, &r->mask_count);
}

// Keeps the order of the findings, so text i belongs to finding i; the white balance test compares
// by position and relies on this.
std::vector<std::string> described(const std::vector<CheckFinding>& findings) {
    std::vector<std::string> texts;
    for (const CheckFinding& finding : findings) texts.push_back(describe(finding));
    return texts;
}

// Puts each text on a line of its own for a failure message; an empty list becomes " (none)", so
// the message does not just break off.
std::string listed(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) out += "\n    " + text;
    return out.empty() ? " (none)" : out;
}

// Looks for each wanted text as a part of some found text. The check goes one way: found texts
// that nobody wanted pass, and an empty wanted list checks nothing, so callers test for emptiness
// themselves. Order does not matter, and one found text may satisfy several wanted ones.
void expect_each_found(const char* kind, const std::vector<std::string>& wanted,
                       const std::vector<std::string>& found) {
    for (const std::string& text : wanted) {
        const bool present = std::any_of(found.begin(), found.end(), [&](const std::string& f) {
            return f.find(text) != std::string::npos;
        });
        EXPECT_TRUE(present) << "no " << kind << " with \"" << text << "\"; the " << kind
                             << "s are:" << listed(found);
    }
}

// Joins `count` copies with count - 1 commas and no comma at the end: items("0", 3) gives "0,0,0".
// The first copy is written before the loop, so a count below 1 still gives one item.
std::string items(const char* item, int count) {
    std::string list = item;
    for (int i = 1; i < count; ++i) list += std::string(",") + item;
    return list;
}

// What the check reports for a file: parts of the faults' and the warnings' descriptions
// ({} warnings = none at all).
struct Expectation {
    // An empty list here names no text to look for; whether a fault may exist at all follows from
    // the loader's result in expect_checked().
    std::vector<std::string> faults;
    // Stricter than the faults when empty: then a single warning fails the case. A list with
    // entries tolerates further warnings beside them.
    std::vector<std::string> warnings;
};

// The check's findings for each defect of the shared table (support/calibration_defects.h),
// keyed by the defect's name.
const std::map<std::string, Expectation> kDefectFindings = {
    {"complete file", {{}, {}}},
    {"version 0.2", {{"version must be exactly 0.1, not \"0.2\""}, {}}},
    {"version followed by a space",
     {{"version must be exactly 0.1, not \"0.1 \" — no spaces"}, {}}},
    {"version absent", {{"version is missing"}, {}}},
    {"white balance of ten numbers and a trailing comma",
     {{"white_balance_data has 11 items, expected 10 — trailing comma?"}, {}}},
    {"white balance of nine numbers", {{"white_balance_data has 9 items, expected 10"}, {}}},
    {"white balance whose third item is empty",
     {{"white_balance_data item 3 is empty — two commas in a row?"}, {}}},
    {"line breaks after commas", {{}, {}}},
    {"two numbers with a line break but no comma",
     {{"white_balance_data has 9 items, expected 10 — item 1 \"0.5\\n0.25\" holds two numbers: "
       "a comma missing?"},
      {"white_balance_data item 1 \"0.5\\n0.25\" is read as 0.5; \"0.25\" is ignored"}}},
    {"number followed by letters",
     {{}, {"white_balance_data item 1 \"1.5abc\" is read as 1.5; \"abc\" is ignored"}}},
    {"letters only", {{"white_balance_data item 1 \"abc\" is not a number"}, {}}},
    {"spaces only",
     {{"white_balance_data item 2 holds only spaces or line breaks — two commas in a row?"}, {}}},
    {"1e39 is outside single precision",
     {{"white_balance_data item 4 \"1e39\" is outside single precision"}, {}}},
    {"1e-50 underflows single precision",
     {{"item 1 \"1e-50\" is too small for single precision"}, {}}},
    {"0.1 passes through single precision", {{}, {}}},
    {"whitespace, signs, hexadecimal, infinity, NaN",
     {{},
      {"white_balance_data item 4 \"-inf\" is infinite", "item 6 \"nan\" is not a number (NaN)"}}},
    {"matrix absent", {{"calibration_matrix is missing"}, {}}},
    {"five lux coefficients",
     {{"lux_corr_coeff has 5 items, expected 4 — the items from item 5 on are not read"}, {}}},
    {"empty scaling element", {{"spec_value_scaling is empty: 10 numbers expected"}, {}}},
    {"channel names with a space before each", {{}, {}}},
    {"channel names in reverse order", {{}, {}}},
    {"F10 names F1, two names give the earlier channel",
     {{},
      {"channel_config item 6 \"F10\" is read as F1",
       "channel_config item 9 \"NIR F2\" holds F2 and NIR; it is read as F2",
       "channel_config names F1 more than once (items 1 and 6)",
       "channel_config does not name NIR: the crosstalk correction then takes item 1 \"F1\"",
       "channel_config does not name F6"}}},
    {"lower-case clear is no channel",
     {{"channel_config item 10 \"clear\" names no channel (names are case-sensitive)"},
      {"does not name Clear"}}},
    {"nine channel names", {{"channel_config has 9 items, expected 10"}, {}}},
    {"eleven channel names", {{"channel_config has 11 items, expected 10 — trailing comma?"}, {}}},
    {"channel map absent", {{"channel_config is missing"}, {}}},
    {"a_gain 300 keeps its low 8 bits",
     {{},
      {"a_gain 300 does not fit 8 bits: it is stored as 44",
       "a_gain is 44 as stored, above 10: the AS7341's gain codes are 0..10"}}},
    {"integers skip whitespace and ignore what follows",
     {{},
      {"a_gain \"\\n  7 dB\" is read as 7; \"dB\" is ignored",
       "flicker_sample_rate \"70000.9\" is read as 70000; \".9\" is ignored",
       "flicker_sample_rate 70000 does not fit 16 bits: it is stored as 4464"}}},
    {"empty a_gain", {{"a_gain is empty: a whole number is expected"}, {}}},
    {"a_gain outside 32 bits", {{"a_gain \"2147483648\" is outside the signed 32-bit range"}, {}}},
    {"a_gain absent", {{"a_gain is missing"}, {}}},
    {"flicker_sample_rate absent", {{"flicker_sample_rate is missing"}, {}}},
    {"no masks", {{}, {"light_sources holds no mask: set-up then fails"}}},
    {"no light_sources", {{"light_sources is missing"}, {}}},
    {"texts are cut at 511 bytes and never trimmed",
     {{},
      {"light_sources/mask[1]/type is 600 bytes long: only the first 511 are kept",
       "light_sources/mask[3]/name \"  D65 & daylight\\n\" has spaces or line breaks around it"}}},
    {"mask cct not a number", {{"light_sources/mask[2]/cct \"warm\" is not a number"}, {}}},
    {"mask without type and cct",
     {{"light_sources/mask[2]/type is missing", "light_sources/mask[2]/cct is missing"}, {}}},
    {"mask spectrum of 400 numbers",
     {{"light_sources/mask[1]/spectrum has 400 items, expected 401"}, {}}},
    {"text of an element that starts with a comment is empty",
     {{},
      {"light_sources/mask[1]/name starts with a comment or an element, so its text reads as "
       "empty",
       "light_sources/mask[1]/name is empty"}}},
};

// The file's masks repeated to `count`, each under its own name.
void repeat_masks(CalibrationDescription& c, std::size_t count) {
    // The copy is the source for each slot, so the loop does not depend on entries that it has
    // renamed or that a shrinking resize dropped. There must be at least one mask, because k % 0
    // is undefined. With three masks, k = 3 takes the first one again and calls it "mask 4".
    const std::vector<speclight::test::MaskDescription> masks = c.masks;
    c.masks.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        c.masks[k] = masks[k % masks.size()];
        // A repeated name brings a warning of its own, and the case with 512 masks expects no
        // warnings at all, so each copy needs a different name.
        c.masks[k].name = "mask " + std::to_string(k + 1);
    }
}

// The check's own cases: the mistakes the warnings are for, and faults the shared table
// has no defect for.
struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. It receives a
    // fresh typical calibration and changes it in place.
    void (*edit)(CalibrationDescription&);
    // What the real loader must return for the edited file. It is compared before the check's
    // findings are looked at.
    int32_t loader_result;
    Expectation expected;
};

// Each entry starts from its own typical calibration, so entries do not build on one another and
// their order does not matter. A raw text in an edit replaces the text the writer would generate,
// which is how a list gets a form that the description's numbers cannot express.
const Case kOwnCases[] = {
    {"more digits than single precision keeps",
     [](CalibrationDescription& c) {
         // Single precision holds about seven significant digits; the nearest float to this number
         // prints as 0.0123456791 at nine digits.
         c.raw["lux_corr_coeff"] = "0,0.0123456789,0,0";
         // This is 2^24 + 1, the first whole number a float cannot hold. It lies halfway between
         // 16777216 and 16777218, and the tie goes to the even significand, 16777216.
         c.masks[0].raw["cct"] = "16777217";
     },
     SPEC_OK,
     {{},
      {"lux_corr_coeff item 2 \"0.0123456789\" has more digits than single precision keeps: "
       "it is stored as 0.0123456791",
       "light_sources/mask[1]/cct \"16777217\" has more digits than single precision keeps: "
       "it is stored as 16777216"}}},
    {"a comment inside a list cuts its text",
     [](CalibrationDescription& c) {
         // The text before the comment is "1,1,1,1,1,": five numbers and, after the last comma, an
         // empty sixth item. That gives the count of 6 in the expected fault, although ten numbers
         // can be seen in the file.
         c.raw["x_talk_nir_clear_to_fx"] = "1,1,1,1,1,<!-- the rest -->1,1,1,1,1";
     },
     SPEC_ERR_CONFIG,
     {{"x_talk_nir_clear_to_fx has 6 items, expected 10 — its text stops at the comment or "
       "element on line"},
      {"x_talk_nir_clear_to_fx has a comment or an element inside its text"}}},
    {"an item that names nothing",
     [](CalibrationDescription& c) { c.raw["channel_config"] = "F1,F2,F3,F4,F5,F6,F7,F8,NIR,C"; },
     SPEC_ERR_CONFIG,
     {{"channel_config item 10 \"C\" names no channel (the names are F1..F8, NIR, Clear)"},
      {"does not name Clear"}}},
    // Byte 40 of this item is the second byte of "é": a message cut there would not be
    // UTF-8 any more, and a terminal or a JSON reader would show or refuse a broken text.
    {"a long item whose cut falls inside a character",
     [](CalibrationDescription& c) {
         // The expected message goes straight from the last x to the dots: both bytes of the
         // two-byte character are dropped, not just the second. In the literal, the escape \xA9
         // ends before "tail" because t is not a hexadecimal digit.
         c.raw["channel_config"] =
             "F1,F2,F3,F4,F5,F6,F7,F8,NIR,xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\xC3\xA9tail";
     },
     SPEC_ERR_CONFIG,
     {{"channel_config item 10 \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" names no channel "
       "(the names are F1..F8, NIR, Clear)"},
      {"does not name Clear"}}},
    {"Clear named twice",
     [](CalibrationDescription& c) {
         // Clear takes the place of F4 at position 4, so one edit gives two findings: a name used
         // twice and a name not used.
         c.raw["channel_config"] = "F1,F2,F3,Clear,F5,F6,F7,F8,NIR,Clear";
     },
     SPEC_OK,
     {{},
      {"channel_config names Clear more than once (items 4 and 10); the crosstalk correction "
       "uses item 10",
       "does not name F4"}}},
    {"two channel names without a comma",
     [](CalibrationDescription& c) {
         // The space joins two names into item 9, so the list has nine items. The empty warnings
         // list below also demands that the check adds no warning about a channel that is not
         // named.
         c.raw["channel_config"] = "F1,F2,F3,F4,F5,F6,F7,F8,NIR Clear";
     },
     SPEC_ERR_CONFIG,
     {{"channel_config has 9 items, expected 10 — item 9 \"NIR Clear\" holds two names: a comma "
       "missing?"},
      {}}},
    // 3e38 is a single-precision number, but the measurement's products of it are not.
    {"a number far beyond any calibration's",
     [](CalibrationDescription& c) { c.raw["white_balance_data"] = "1,3e38,1,1,1,1,1,1,1,1"; },
     SPEC_OK,
     {{},
      {"white_balance_data item 2 \"3e38\" is beyond 1e15, far from any calibration's values"}}},
    {"a_gain 11",
     [](CalibrationDescription& c) { c.a_gain = 11; },
     SPEC_OK,
     {{}, {"a_gain is 11, above 10"}}},
    {"second copies and unknown elements are not read",
     [](CalibrationDescription& c) {
         // An a_gain of 3 before the generated one, which then is the second copy.
         c.raw["configuration_name"] =
             "x</configuration_name><a_gain>3</a_gain><configuration_name>y";
         // The writer does not generate this name, so it is added at the end of the root. The raw
         // text above closes its own element early and opens it again after the extra a_gain,
         // which is why configuration_name is reported as a second copy too.
         c.raw["zz"] = "1";
     },
     SPEC_OK,
     {{},
      {"a_gain is a second copy and is not read: only the first, on line 4, counts",
       "configuration_name is a second copy",
       "zz is not read: <calibration_data> has no "
       "element of that name"}}},
    {"a misspelt element",
     [](CalibrationDescription& c) {
         // Leaving the right name out is what makes the loader refuse the file; the misspelt
         // element by itself would only bring a warning.
         c.raw["white_balance_data"] = std::nullopt;
         c.raw["white_balance"] = "1,1,1,1,1,1,1,1,1,1";
     },
     SPEC_ERR_CONFIG,
     {{"white_balance_data is missing"},
      {"white_balance is not read: <calibration_data> has no element of that name — did you "
       "mean <white_balance_data>?"}}},
    {"a dark mask spectrum makes set-up fail",
     [](CalibrationDescription& c) { c.masks[2].raw["spectrum"] = items("0", 401); },
     SPEC_OK,
     {{}, {"light_sources/mask[3]/spectrum has the mean 0 over 380..750 nm: set-up then fails"}}},
    // Both sides of the classification's limit.
    {"512 masks",
     [](CalibrationDescription& c) { repeat_masks(c, SPEC_MAX_MASKS); },
     SPEC_OK,
     {{}, {}}},
    {"513 masks",
     [](CalibrationDescription& c) { repeat_masks(c, SPEC_MAX_MASKS + 1); },
     SPEC_OK,
     {{},
      {"light_sources holds 513 masks: the classification scores at most 512, so every "
       "measurement fails"}}},
    {"two masks of one name",
     [](CalibrationDescription& c) { c.masks[2].name = c.masks[0].name; },
     SPEC_OK,
     {{}, {"light_sources/mask[3]/name \"A\" is also the name of light_sources/mask[1]"}}},
    {"many doubtful items are counted, not listed",
     [](CalibrationDescription& c) { c.masks[0].raw["spectrum"] = items("1x", 401); },
     SPEC_OK,
     {{},
      {"light_sources/mask[1]/spectrum item 3 \"1x\" is read as 1",
       "light_sources/mask[1]/spectrum has 398 more items with ignored text after the number"}}},
};

// GoogleTest builds a new fixture object for each test, so each test has an empty folder of its
// own that goes away with the fixture. Within one test, files written under the same name replace
// each other.
class CalibrationCheck : public ::testing::Test {
  protected:
    TempDir dir_;
};

// The file's verdict is the loader's, and its findings are the expected ones.
void expect_checked(const TempDir& dir, const CalibrationDescription& file, int32_t loader_result,
                    const Expectation& expected) {
    // The name is the same for each case, so the file of the case before is overwritten and must
    // no longer be needed.
    const std::string path = dir.write("calibration.xml", speclight::test::calibration_xml(file));
    const int32_t loaded = load(path);
    // Guards the table itself: if the loader does not return the stated result, the expected
    // findings describe some other file and comparing them would mislead. A fatal failure leaves
    // only this function, so the caller's loop goes on with the next case.
    ASSERT_EQ(loaded, loader_result) << "the case does not mean what it says";

    const CheckReport report = check_calibration_file(path);
    EXPECT_EQ(report.loader_result(), loaded);
    // The file was just written and can be read, so kUnreadable is wrong here and fails the
    // comparison for either loader result.
    EXPECT_EQ(report.verdict, loaded == SPEC_OK ? CheckVerdict::kLoads : CheckVerdict::kRefused);
    const std::vector<std::string> faults = described(report.faults);
    const std::vector<std::string> warnings = described(report.warnings);
    expect_each_found("fault", expected.faults, faults);
    expect_each_found("warning", expected.warnings, warnings);
    // The search above loops over the wanted texts and so finds nothing to do for an empty list;
    // this is what turns an empty list into "no warnings".
    if (expected.warnings.empty()) {
        EXPECT_TRUE(warnings.empty()) << "warnings:" << listed(warnings);
    }
    // Holds in both directions: a file that loads may have no fault, and a refused one must have
    // at least one, even where the table names none.
    EXPECT_EQ(report.faults.empty(), loaded == SPEC_OK) << "faults:" << listed(faults);
}

TEST_F(CalibrationCheck, AgreesWithTheLoaderAndNamesTheDefect) {
    // The shared table brings its own edit and loader result for each defect; only the findings
    // come from this file, looked up by the defect's name.
    for (const speclight::test::CalibrationDefect& defect :
         speclight::test::calibration_defects()) {
        SCOPED_TRACE(defect.name);
        const auto expected = kDefectFindings.find(defect.name);
        // Must be fatal, since the iterator is dereferenced below and end() must not be. It ends
        // the whole test, so the cases in the second loop do not run then.
        ASSERT_NE(expected, kDefectFindings.end()) << "the check has no expectation";
        expect_checked(dir_, speclight::test::with_defect(defect), defect.loader_result,
                       expected->second);
    }
    for (const Case& c : kOwnCases) {
        SCOPED_TRACE(c.name);
        // Built anew in each round, so that an edit cannot leak into the next case.
        CalibrationDescription file = speclight::test::typical_calibration();
        c.edit(file);
        expect_checked(dir_, file, c.loader_result, c.expected);
    }
}

// Every defect of the shared table has the check's expectation, and every expectation
// names a defect of the table.
TEST(CalibrationCheckTable, NamesEveryDefectOfTheSharedTable) {
    // Compares the names both ways. The test above walks the defects and looks up expectations, so
    // a key that matches no defect, for example after a renaming, would simply never be used
    // there. GoogleTest does not allow TEST and TEST_F in one suite, hence the separate suite
    // name.
    std::vector<std::string> keyed;
    for (const auto& [name, expected] : kDefectFindings) keyed.push_back(name);
    const speclight::test::DefectNameMismatch mismatch =
        speclight::test::compare_defect_names(keyed);
    EXPECT_TRUE(mismatch.unknown.empty()) << "not in the table:" << listed(mismatch.unknown);
    EXPECT_TRUE(mismatch.missing.empty()) << "no expectation:" << listed(mismatch.missing);
}

// A fault on which the loader stops is marked, with the line it is on.
TEST_F(CalibrationCheck, FindingsCarryLineAndAbort) {
    CalibrationDescription file = speclight::test::typical_calibration();
    // Ten items, so the count is right and only the word is at fault. Items 1 and 2 stand on the
    // first line, 3 and 4 on the second, 5 and 6 on the third: "oops" is item 6, two line breaks
    // below the start of the element.
    file.raw["white_balance_data"] = "1,1,\n1,1,\n1,oops,1,1,1,1";
    const CheckReport report = check_calibration_text(speclight::test::calibration_xml(file));
    // Fatal, because the next line takes a reference to the first fault.
    ASSERT_EQ(report.faults.size(), 1u) << listed(described(report.faults));
    const CheckFinding& fault = report.faults[0];
    EXPECT_EQ(fault.element, "white_balance_data");
    // Items are counted from 1, as in the messages.
    EXPECT_EQ(fault.item, 6);
    EXPECT_TRUE(fault.aborts_load);
    // The writer puts the white balance on line 8 (declaration, root, six elements before).
    EXPECT_EQ(fault.line, 8 + 2);

    // Ten numbers and a trailing comma make eleven items, the last one empty. Only the count is
    // reported; the empty item does not become a second fault.
    file.raw["white_balance_data"] = "1,1,1,1,1,1,1,1,1,1,";
    const CheckReport count = check_calibration_text(speclight::test::calibration_xml(file));
    ASSERT_EQ(count.faults.size(), 1u);
    EXPECT_FALSE(count.faults[0].aborts_load) << "a wrong item count lets the load go on";
    // 0 is no item's number, since they start at 1: the finding is about the list as a whole.
    EXPECT_EQ(count.faults[0].item, 0);
}

// The loader takes any white balance; factors of 0 or below load, and measure nothing of
// their channel, or nothing at all ("1,02,0,98": decimal commas).
TEST_F(CalibrationCheck, WarnsOfWhiteBalanceFactorsThatAreNotPositive) {
    const struct {
        // Written verbatim as the element's text. In the second entry "1,02" and "0,98" split at
        // their commas into 1, 02, 0 and 98; with the six ones that makes exactly ten items, so
        // the count looks right and only the zero at item 3 gives the mistake away.
        const char* list;
        // The complete list in the order of the findings, unlike the lists in the tables above.
        // Each entry is the beginning of a description and may stop short of its end.
        std::vector<std::string> warnings;
    } kCases[] = {
        {"1,1,1,1,1,1,1,1,1,1", {}},
        {"1,02,0,98,1,1,1,1,1,1",
         {"white_balance_data item 3 is 0: the reconstruction leaves that channel out"}},
        {"1,1,1,1,1,1,1,1,1,-0.5",
         {"white_balance_data item 10 is -0.5: the reconstruction turns that channel upside "
          "down"}},
        {"0,0,0,0,0,0,0,0,0,-1",
         {"white_balance_data item 1 is 0: the reconstruction leaves that channel out",
          "white_balance_data item 2 is 0", "white_balance_data item 3 is 0",
          "white_balance_data item 4 is 0", "white_balance_data item 5 is 0",
          "white_balance_data item 6 is 0", "white_balance_data item 7 is 0",
          "white_balance_data item 8 is 0", "white_balance_data item 9 is 0",
          "white_balance_data item 10 is -1",
          "white_balance_data has no positive factor: every measurement then fails (no light)"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.list);
        CalibrationDescription file = speclight::test::typical_calibration();
        file.raw["white_balance_data"] = c.list;
        const CheckReport report = check_calibration_text(speclight::test::calibration_xml(file));
        EXPECT_TRUE(report.faults.empty()) << listed(described(report.faults));
        const std::vector<std::string> found = described(report.warnings);
        // Fatal on a difference, because the loop below uses one index for both lists.
        ASSERT_EQ(found.size(), c.warnings.size()) << listed(found);
        for (std::size_t i = 0; i < found.size(); ++i) {
            // rfind with position 0 tries a match only at the very start, so this asks whether the
            // finding begins with the expected text. A match further inside does not count.
            EXPECT_EQ(found[i].rfind(c.warnings[i], 0), 0u) << found[i];
        }
    }
}

// Two files run together, or a note beside the root: the loader reads the first
// <calibration_data> alone, and says nothing of the rest.
TEST_F(CalibrationCheck, WarnsOfTopLevelElementsBesideTheRoot) {
    const std::string xml =
        speclight::test::calibration_xml(speclight::test::typical_calibration());
    // Line numbers start at 1, so the root's line is one more than the line breaks before its tag:
    // with only the declaration line above it, 1 + 1 = 2.
    const std::size_t root_line =
        1 + std::count(xml.begin(), xml.begin() + xml.find("<calibration_data>"), '\n');
    // The part both messages share; the root's line number and " counts" follow it.
    const std::string root = " that is not read: only the <calibration_data> on line ";
    // The second entry inserts a line before the root in a copy of the text, which moves the root
    // down by one: hence root_line + 1 there and root_line in the first entry, where the extra
    // element comes after the root.
    const struct {
        const char* name;
        std::string text;
        std::string warning;
    } kCases[] = {
        {"a second calibration after it",
         xml + "<calibration_data><a_gain>3</a_gain></calibration_data>\n",
         "the file has another top-level element <calibration_data>" + root +
             std::to_string(root_line) + " counts"},
        {"a note before it", std::string(xml).insert(xml.find("<calibration_data>"), "<notes/>\n"),
         "the file has another top-level element <notes>" + root + std::to_string(root_line + 1) +
             " counts"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.write("two_roots.xml", c.text);
        const CheckReport report = check_calibration_file(path);
        EXPECT_EQ(report.loader_result(), load(path));
        EXPECT_EQ(report.verdict, CheckVerdict::kLoads);
        // Compares whole lists, so there must be exactly this one warning, with its full wording
        // and the right line.
        EXPECT_EQ(described(report.warnings), std::vector<std::string>{c.warning});
    }
}

// A white balance of a million items: the check names item 11, where the list starts to be
// too long, on its line, and holds only the first items, not a million strings.
TEST_F(CalibrationCheck, NamesWhereAnOverLongListStartsInBoundedMemory) {
    constexpr int kItems = 1000000;
    // Ten items with their commas on the first line, then item 11 at the start of the second.
    // These 22 characters already hold eleven items.
    std::string list = "1,1,1,1,1,1,1,1,1,1,\n1";
    // The finished list has 22 + 2 * (1000000 - 11) = 2000000 characters, which fits the reserve,
    // so appending does not reallocate.
    list.reserve(2 * kItems + 1);
    // Starts at 11 because that many items are already there; each round adds one, up to a
    // million.
    for (int i = 11; i < kItems; ++i) list += ",1";
    CalibrationDescription file = speclight::test::typical_calibration();
    file.raw["white_balance_data"] = list;
    const std::string path = dir_.write("long.xml", speclight::test::calibration_xml(file));

    const CheckReport report = check_calibration_file(path);
    EXPECT_EQ(report.loader_result(), load(path));
    ASSERT_EQ(report.faults.size(), 1u) << listed(described(report.faults));
    // The full text is compared, so the count must be the true total although the items beyond the
    // limit are not to be kept.
    EXPECT_EQ(describe(report.faults[0]),
              "white_balance_data has 1000000 items, expected 10 — the items from item 11 on are "
              "not read");
    // The writer puts the white balance on line 8; item 11 starts the next line.
    EXPECT_EQ(report.faults[0].line, 9);

    // Puts the same file through the command line's check, where the peak memory of the run can be
    // read. Status 1 is what a refused file must give; it is tested even where memory cannot be
    // measured.
    const host::test::ChildRun run = host::test::run_cli_measured({"check", path});
    EXPECT_EQ(run.status, 1);
    if (host::test::child_memory_is_measurable()) {
        // The file is 2 MB; a million held items would take some 40 MB more.
        EXPECT_LT(run.max_rss_kib, 24 * 1024) << "peak resident size in KiB";
    }
}

// `text` (ASCII) as little-endian UTF-16 after `mark`.
std::string utf16le(const char* mark, const std::string& text) {
    // The mark is read as a C string and so ends at its first zero byte; FF FE contains none and
    // is taken over whole.
    std::string wide = mark;
    // Low byte first, then a zero high byte: "<" becomes 3C 00. The braces matter: they make a
    // string of these two characters, while parentheses would select the constructor that repeats
    // a character a given number of times.
    for (const char c : text) wide += std::string{c, '\0'};
    return wide;
}

TEST_F(CalibrationCheck, FilesTheLoaderCannotUseAtAll) {
    CalibrationDescription other_root = speclight::test::typical_calibration();
    other_root.root_name = "calibration";
    // The files are written while the array is being built, so all of them exist before the loop
    // starts. Each therefore needs a file name of its own.
    struct Unusable {
        const char* name;
        std::string path;
        CheckVerdict verdict;
        std::string reason;  // part of the first fault's description, or the unreadable reason
    } const cases[] = {
        {"missing file", dir_.file("absent.xml"), CheckVerdict::kUnreadable,
         "No such file or directory"},
        {"a folder", dir_.path(), CheckVerdict::kUnreadable, "is a folder"},
        {"empty file", dir_.write("empty.xml", ""), CheckVerdict::kRefused, "the file is empty"},
        {"only a comment", dir_.write("comment.xml", "<!-- nothing -->\n"), CheckVerdict::kRefused,
         "calibration_data is missing: the file has no root element"},
        {"other root element", dir_.write("root.xml", speclight::test::calibration_xml(other_root)),
         CheckVerdict::kRefused,
         "calibration_data is not the root element: the root is <calibration>"},
        // A Windows editor's "Unicode": little-endian UTF-16 with its mark.
        {"UTF-16", dir_.write("utf16.xml", utf16le("\xFF\xFE", "<calibration_data/>")),
         CheckVerdict::kRefused, "the file is UTF-16: the loader reads UTF-8 only"},
        {"not well formed",
         dir_.write("broken.xml", "<calibration_data><version>0.1</version>\n</calibration>"),
         CheckVerdict::kRefused,
         "the file is not well-formed XML: an end tag does not match its start tag"},
    };
    for (const Unusable& c : cases) {
        SCOPED_TRACE(c.name);
        const CheckReport report = check_calibration_file(c.path);
        EXPECT_EQ(report.verdict, c.verdict);
        // Also covers the paths that cannot be read at all: for a missing file or a folder, the
        // check must still report the code the loader returns.
        EXPECT_EQ(report.loader_result(), load(c.path));
        // The explanation is in a different place for each verdict: an unreadable file has its
        // reason in unreadable_reason, a refused one has it in its first fault.
        if (c.verdict == CheckVerdict::kUnreadable) {
            EXPECT_NE(report.unreadable_reason.find(c.reason), std::string::npos)
                << report.unreadable_reason;
        } else {
            ASSERT_FALSE(report.faults.empty());
            EXPECT_NE(describe(report.faults[0]).find(c.reason), std::string::npos)
                << describe(report.faults[0]);
        }
    }
}

// Random damage to a valid file, in the texts the loader reads, in the markup around
// them, and to whole elements: whatever comes of it, the check's verdict is the loader's.
TEST_F(CalibrationCheck, AgreesWithTheLoaderOnDamagedFiles) {
    CalibrationDescription calibration = speclight::test::typical_calibration();
    // Two masks keep the text short and still give "mask" and its children two places each, so the
    // choice among elements of one name has something to choose from.
    calibration.masks.resize(2);
    const std::string valid = speclight::test::calibration_xml(calibration);
    // Names are searched for as "<name>", with the bracket directly before them, so "name" does
    // not hit the end of <configuration_name>. For "light_sources" and "mask" the text between the
    // tags includes the children's tags, which is how damage reaches the markup.
    const std::vector<std::string> elements = {"version",
                                               "a_gain",
                                               "flicker_sample_rate",
                                               "channel_config",
                                               "white_balance_data",
                                               "calibration_matrix",
                                               "spec_value_scaling",
                                               "x_talk_nir_clear_to_fx",
                                               "lux_corr_coeff",
                                               "light_sources",
                                               "mask",
                                               "type",
                                               "name",
                                               "cct",
                                               "spectrum"};
    // A repeated character is drawn more often: the comma has 4 chances in 39. The brackets,
    // ampersand and quote can break the XML itself, the rest mostly changes numbers, names and
    // item counts.
    const std::string alphabet = ",,,,.;0123456789eE+-x \n\tFNIRClear<>&/!\"";
    // A fixed seed repeats the same files on each run with the same standard library, so "file n"
    // in a failure can be reproduced. The distribution below may draw differently in another
    // library.
    std::mt19937 random(7341);
    // Gives an index from 0 to count - 1. The count must not be 0, because count - 1 would wrap
    // round to the largest value; callers make sure of that first.
    const auto pick = [&random](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };

    int refused = 0;
    constexpr int kFiles = 600;
    for (int n = 0; n < kFiles; ++n) {
        // Each file starts from the valid text again; only the one to three edits within a file
        // build on one another.
        std::string xml = valid;
        const int edits = 1 + static_cast<int>(pick(3));
        for (int e = 0; e < edits; ++e) {
            const std::string& name = elements[pick(elements.size())];
            // One of the elements of that name, from its start tag to its end tag.
            std::vector<std::size_t> starts;
            // Searched anew for each edit, because the edit before may have moved, copied or
            // removed elements.
            for (std::size_t at = xml.find("<" + name + ">"); at != std::string::npos;
                 at = xml.find("<" + name + ">", at + 1)) {
                starts.push_back(at);
            }
            // An earlier edit may have removed the last element of this name or broken its start
            // tag. The edit is then dropped, not replaced by another.
            if (starts.empty()) continue;
            const std::size_t begin = starts[pick(starts.size())];
            const std::size_t end_tag = xml.find("</" + name + ">", begin);
            // The end tag can be missing when an earlier edit inserted a character into it or
            // removed one from it.
            if (end_tag == std::string::npos) continue;
            // The 3 stands for "</" and ">": "</cct>" is 3 + 3 = 6 characters, so `end` is just
            // past the element. The start tag below has one character less around its name, hence
            // 2.
            const std::size_t end = end_tag + name.size() + 3;
            const std::size_t text_begin = begin + name.size() + 2;
            // Any place from the first character of the text up to and including the start of the
            // end tag, so that an insertion can also append. For an empty text only that one place
            // is left.
            const std::size_t at =
                text_begin + (end_tag > text_begin ? pick(end_tag - text_begin + 1) : 0);
            // Six equal chances: one each for removing the element, copying it and removing a
            // character, and the remaining three for inserting one.
            switch (pick(6)) {
                case 0:  // remove the whole element
                    xml.erase(begin, end - begin);
                    break;
                case 1:  // a second copy of it
                    // The copy stands directly after the original. For "mask" it adds one more
                    // light source; for an element such as a_gain it is a second copy, of which
                    // the loader reads only the first.
                    xml.insert(end, xml.substr(begin, end - begin));
                    break;
                case 2:  // remove a character of its text
                    // When `at` is the start of the end tag there is no character of the text to
                    // remove, and erasing would take the tag's "<". The file may then stay as it
                    // was.
                    if (at < end_tag) xml.erase(at, 1);
                    break;
                default:  // insert one
                    xml.insert(at, 1, alphabet[pick(alphabet.size())]);
            }
        }
        const std::string path = dir_.write("damaged.xml", xml);
        // The loader reads the file from disk and the check gets the same bytes from memory, so
        // both judge the same text.
        const int32_t loaded = load(path);
        const CheckReport report = check_calibration_text(xml);
        refused += loaded != SPEC_OK;
        if (report.loader_result() != loaded) {
            // Kept in GoogleTest's temporary folder and not in dir_, which is removed at the end
            // of the test and would take the evidence with it.
            const std::string kept = ::testing::TempDir() + "/speclight_check_disagreement.xml";
            // The unnamed stream is closed at the end of this statement, so the file is complete
            // before FAIL() ends the test at the first disagreement.
            std::ofstream(kept, std::ios::binary) << xml;
            FAIL() << "file " << n << " (kept as " << kept << "): the loader returns " << loaded
                   << "; faults:" << listed(described(report.faults));
        }
    }
    // The damage is meant to reach both verdicts often.
    EXPECT_GT(refused, kFiles / 4);
    // With 600 files the two limits demand more than 150 and fewer than 540 refusals. Outside
    // them, agreement would say little, since nearly all files would share one verdict or too few
    // would be refused.
    EXPECT_LT(refused, kFiles * 9 / 10);
}

}  // namespace
}  // namespace speclight::host
