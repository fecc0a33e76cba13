// speclight check: whether the library's loader accepts a calibration file, and why not.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "calibration/check.h"
#include "commands.h"
#include "common/tool_error.h"
#include "exit_codes.h"
#include "standard_output.h"

namespace speclight::cli {
using namespace speclight::host;
namespace {

// CLI11 writes these fields while it parses the command line, and run_check reads them afterwards;
// warnings are shown unless the flag is given.
struct CheckOptions {
    std::string file;
    bool no_warnings = false;
};

// "FILE:LINE: error: ...", as compilers write it, so that editors can jump to the line.
void print_finding(const std::string& file, const char* kind, const CheckFinding& finding) {
    std::cout << file;
    if (finding.line > 0) std::cout << ':' << finding.line;
    std::cout << ": " << kind << ": " << describe(finding);
    if (finding.aborts_load) std::cout << " [the load stops here and drops every mask]";
    std::cout << '\n';
}

// Adds a plain "s" unless the count is exactly 1, so 0 gives "0 masks" and 1 gives "1 mask"; a
// word with an irregular plural would come out wrong.
std::string counted(std::size_t count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// Prints the faults, then the warnings, then one summary line, and turns the verdict into the exit
// status. Any verdict other than kUnreadable and kLoads is treated as a refusal. The code relies
// on exit_with_status not returning: otherwise an accepted file would go on to be printed as
// refused as well.
void run_check(const CheckOptions& options) {
    const CheckReport report = check_calibration_file(options.file);
    if (report.verdict == CheckVerdict::kUnreadable) {
        report_error("cannot read '" + options.file + "': " + report.unreadable_reason);
        exit_with_status(kExitCheckUnreadable, kExitCheckUnreadable);
    }
    for (const CheckFinding& fault : report.faults) print_finding(options.file, "error", fault);
    if (!options.no_warnings) {
        for (const CheckFinding& warning : report.warnings) {
            print_finding(options.file, "warning", warning);
        }
    }
    // With --no-warnings the summary counts what it lists: the faults.
    const std::string warnings =
        options.no_warnings ? "" : ", " + counted(report.warnings.size(), "warning");
    // An accepted file may still have had warnings listed above, so this summary counts them
    // beside the masks.
    if (report.verdict == CheckVerdict::kLoads) {
        std::cout << options.file
                  << ": the loader accepts it (returns 0): " << counted(report.mask_count, "mask")
                  << warnings << '\n';
        exit_with_status(kExitCheckLoads, kExitCheckUnreadable);
    }
    std::cout << options.file << ": the loader refuses it (returns -4, SPEC_ERR_CONFIG): "
              << counted(report.faults.size(), "fault") << warnings << '\n';
    exit_with_status(kExitCheckRefused, kExitCheckUnreadable);
}

}  // namespace

void add_check_command(CLI::App& app) {
    // Shared because CLI11 keeps references to the fields and fills them after this function has
    // returned; the callback's copy of the pointer keeps them alive until then.
    auto options = std::make_shared<CheckOptions>();
    CLI::App* command = app.add_subcommand(
        "check",
        "Check a calibration file: whether the library's loader accepts it, every fault "
        "with its line and reason, and warnings");
    command->add_option("FILE", options->file, "calibration file (XML)")->required();
    command->add_flag("--no-warnings", options->no_warnings, "list and count the faults only");
    command->footer(
        "The file is read exactly as the library's loader reads it. The loader only answers 0 "
        "or -4; this lists every fault that makes it answer -4, with the element, the item, "
        "the line and the reason, and warns about what loads but is probably a mistake (a "
        "channel named twice, NIR or Clear missing, an item such as F10 that is read as F1, "
        "a_gain above 10, a value that single precision changes, a mask set-up would "
        "refuse, ...). A fault marked [the load stops here ...] aborts the load: the record "
        "is then left without masks.\n"
        "Items of a list are counted from 1; masks too (light_sources/mask[1] is the first).\n"
        "A file larger than 16 MiB is not read (a calibration is about 100 KB).\n"
        "Exit status: 0 the loader accepts the file, 1 it refuses it, 2 the file cannot be "
        "read (or the command line is wrong).\n"
        "Example: speclight check data/calibration/AS7341_example.xml\n");
    // Runs once the subcommand has been parsed, when FILE and the flag hold their final values.
    command->callback([options] { run_check(*options); });
}

}  // namespace speclight::cli
