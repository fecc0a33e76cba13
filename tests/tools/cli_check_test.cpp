// speclight check, run as a program: its exit status is the loader's verdict on the file,
// and its report names each fault where an integrator finds it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cli_runner.h"
#include "speclight.h"
#include "tool_test_support.h"

namespace speclight::host {
namespace {

using test::fixture_path;
using test::make_temp_dir;
using test::run_cli;
using test::source_path;

// Runs speclight check on good, damaged and unreadable files and compares its exit status and
// report with what is expected. Damaged files are either fixtures or made on the spot: edited
// swaps a snippet of the example calibration, and written saves the result to a temporary folder.
// For each file in the case table, load asks the library's loader directly, so the program cannot
// drift from the library's own verdict. Files that cannot be read, and a missing argument, have a
// status of their own, 2.
const std::string& kCalibration = test::kExampleCalibration;

// Gives only the loader's result code and drops the values it read. The braces zero the struct, so
// masks is a null pointer, which free accepts, if the loader returns before setting it.
int32_t load(const std::string& path) {
    spec_param_from_xml_t* r = new spec_param_from_xml_t{};
    const int32_t result = spec_param_load_from_xml(
        path.c_str(), r->channel_config, r->white_balance_data, r->calibration_matrix,
        r->spec_value_scaling, r->x_talk_nir_clear_to_fx, r->lux_corr_coeff, &r->a_gain,
        &r->flicker_sample_rate, &r->masks, &r->mask_count);
    // The mask array is separate from the struct and is released with free; it must go first,
    // because its address is held in the struct.
    std::free(r->masks);
    delete r;
    return result;
}

// The example calibration with the first `from` replaced by `to` (and the first
// `from2` by `to2`).
std::string edited(const std::string& from, const std::string& to, const std::string& from2 = "",
                   const std::string& to2 = "") {
    std::string text = test::read_text(source_path(kCalibration));
    // The second search runs on the text that the first replacement has already changed. Each pair
    // replaces one occurrence only, the first.
    for (const auto& [a, b] : {std::pair{from, to}, std::pair{from2, to2}}) {
        // An empty search text stands for no edit. Without this check, find would match it at
        // position 0 and the replacement would be put at the start of the file.
        if (a.empty()) continue;
        const std::size_t at = text.find(a);
        if (at == std::string::npos) {
            // A snippet that the example no longer contains fails the test here; otherwise the
            // case would go on with an unedited file and fail for a reason that is hard to see.
            ADD_FAILURE() << "the example has no " << a;
            continue;
        }
        text.replace(at, a.size(), b);
    }
    return text;
}

// Returns the path, so that a case can write its file and name it in one expression inside the
// table.
std::string written(const std::string& path, const std::string& text) {
    test::write_text(path, text);
    return path;
}

TEST(CliCheck, TheExampleCalibrationLoads) {
    const test::CliResult run = run_cli({"check", source_path(kCalibration)});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The whole output is compared, so one additional line of warning would fail the test.
    EXPECT_EQ(run.out, source_path(kCalibration) +
                           ": the loader accepts it (returns 0): 13 masks, 0 warnings\n");
}

// Some edits make the loader refuse the file: an eleventh item after a trailing comma, or a
// channel name in lower case. Others are accepted with a warning: "5003 K" is read as 5003, and a
// gain code of 12 is only remarked on, so both end with status 0. The fixtures cover a broken
// root, a different root and another version.
TEST(CliCheck, EachFaultyFileGetsTheLoadersVerdictAndItsReason) {
    const std::string dir = make_temp_dir("check");
    struct Case {
        const char* name;
        std::string path;
        // 0 when the loader accepts the file, with or without warnings, and 1 when it refuses it.
        int status;
        std::vector<std::string> lines;  // parts of the output, each on a line of its own
    } const kCases[] = {
        {"trailing comma",
         written(dir + "/trailing_comma.xml", edited("<white_balance_data>1,1,1,1,1,1,1,1,1,1<",
                                                     "<white_balance_data>1,1,1,1,1,1,1,1,1,1,<")),
         1,
         {test::example_line("<white_balance_data>") +
              ": error: white_balance_data has 11 items, expected 10 — trailing comma?",
          ": the loader refuses it (returns -4, SPEC_ERR_CONFIG): 1 fault, 0 warnings"}},
        {"lower-case channel name",
         written(dir + "/clear_lower_case.xml", edited("F8,NIR,Clear<", "F8,NIR,clear<")),
         1,
         {test::example_line("<channel_config>") +
              ": error: channel_config item 10 \"clear\" names no channel (names are "
              "case-sensitive)",
          test::example_line("<channel_config>") +
              ": warning: channel_config does not name Clear"}},
        {"version with a line break",
         written(dir + "/version_line_break.xml",
                 edited("<version>0.1</version>", "<version>0.1\n</version>")),
         1,
         {test::example_line("<version>") +
          ": error: version must be exactly 0.1, not \"0.1\\n\" — no spaces or line breaks "
          "around it [the load stops here and drops every mask]"}},
        {"a number that is text",
         written(dir + "/not_a_number.xml", edited("<cct>5003<", "<cct>5003 K<")),
         0,
         {"/cct \"5003 K\" is read as 5003; \"K\" is ignored",
          ": the loader accepts it (returns 0): 13 masks, 1 warning"}},
        {"no light sources",
         written(dir + "/no_light_sources.xml", edited("<light_sources>", "<light_source>",
                                                       "</light_sources>", "</light_source>")),
         1,
         {"error: light_sources is missing",
          "warning: light_source is not read: <calibration_data> has no element of that name — "
          "did you mean <light_sources>?"}},
        {"gain code above 10",
         written(dir + "/gain_12.xml", edited("<a_gain>9<", "<a_gain>12<")),
         0,
         {test::example_line("<a_gain>") + ": warning: a_gain is 12, above 10"}},
        {"unclosed root",
         fixture_path("check_unclosed_root.xml"),
         1,
         {":2: error: the file is not well-formed XML: an end tag does not match its start tag "
          "(XMLElement name=calibration_data)"}},
        {"other root",
         fixture_path("check_other_root.xml"),
         1,
         {":2: error: calibration_data is not the root element: the root is <calibration>"}},
        {"version 0.2",
         fixture_path("check_version_0_2.xml"),
         1,
         {":3: error: version must be exactly 0.1, not \"0.2\"",
          "error: white_balance_data is missing", "error: calibration_matrix is missing",
          "warning: light_sources holds no mask"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const test::CliResult run = run_cli({"check", c.path});
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        // Status 0 and SPEC_OK must occur together; a case with a wrong expected status cannot
        // hide a disagreement between program and library.
        EXPECT_EQ(run.status == 0, load(c.path) == SPEC_OK) << "the loader disagrees";
        for (const std::string& line : c.lines) {
            // ":LINE: ..." follows the file's path.
            const std::string wanted = (line.front() == ':' ? c.path : "") + line;
            // Each text is searched for on its own, so neither the order of the reports nor
            // further lines in the output matter.
            EXPECT_NE(run.out.find(wanted), std::string::npos) << wanted << "in:\n" << run.out;
        }
    }
}

TEST(CliCheck, UnreadableFilesGiveStatus2) {
    const std::string dir = make_temp_dir("check_unreadable");
    const test::CliResult missing = run_cli({"check", dir + "/absent.xml"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "speclight check: error: cannot read '" + dir +
                               "/absent.xml': No such file or directory\n");
    // A folder exists and can be named like a file, so it needs a check and a message different
    // from those for an absent path.
    const test::CliResult folder = run_cli({"check", dir});
    EXPECT_EQ(folder.status, 2);
    EXPECT_NE(folder.err.find("is a folder"), std::string::npos) << folder.err;
    // Without a file argument the command line itself is incomplete, and that shares status 2 with
    // unreadable files.
    const test::CliResult no_file = run_cli({"check"});
    EXPECT_EQ(no_file.status, 2);
    EXPECT_NE(no_file.err.find("FILE is required"), std::string::npos) << no_file.err;
}

// The summary counts what is listed: with --no-warnings, the faults only.
TEST(CliCheck, NoWarningsListsTheFaultsOnly) {
    const std::string dir = make_temp_dir("check_quiet");
    // The same edit as in the table above, where it gives one warning and status 0. Here the
    // warning line and the count of warnings must both be gone, while the status stays the same.
    const std::string path = written(dir + "/gain_12.xml", edited("<a_gain>9<", "<a_gain>12<"));
    const test::CliResult run = run_cli({"check", "--no-warnings", path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, path + ": the loader accepts it (returns 0): 13 masks\n");
}

}  // namespace
}  // namespace speclight::host
