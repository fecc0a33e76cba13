// speclight evaluate: a calibration measured against samples of known light.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "calibration/crosstalk_fit.h"
#include "calibration/error_stats.h"
#include "calibration/evaluation.h"
#include "calibration/loaded_calibration.h"
#include "calibration/lot.h"
#include "command_options.h"
#include "commands.h"
#include "common/output_file.h"
#include "common/text_table.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "exit_codes.h"
#include "io/samples_file.h"
#include "measure_pipeline.h"
#include "model/reference_colorimetry.h"
#include "report/report_page.h"
#include "standard_output.h"

namespace speclight::cli {
using namespace speclight::host;
namespace {

// Holds the parsed command line. An empty string means that the option was not given, and run uses
// this to choose between a single evaluation and a lot.
struct EvaluateOptions {
    std::string calibration;
    std::string samples;
    TimingOptions timing;
    // Needed because timing holds the defaults when the options are absent: its value alone cannot
    // tell a typed default from no option, and only a typed value may be passed on as the user's
    // choice.
    bool atime_given = false;  // on the command line
    bool astep_given = false;
    std::string lot;
    std::string report;
};

// The calibration's integration time (evaluation_timing), --atime and --astep where given.
TimingOptions calibration_timing(const EvaluateOptions& options, const std::string& calibration) {
    // Passes nullopt for an option that was not given, so that evaluation_timing can tell it from
    // one that was. ATIME and ASTEP are decided separately: --atime alone leaves ASTEP without a
    // user's value.
    const EvaluationTiming chosen = evaluation_timing(
        calibration, options.atime_given ? std::optional<int>(options.timing.atime) : std::nullopt,
        options.astep_given ? std::optional<int>(options.timing.astep) : std::nullopt,
        "--atime and --astep", "--atime/--astep");
    if (!chosen.warning.empty()) warn(chosen.warning);
    TimingOptions timing = options.timing;
    timing.atime = chosen.atime;
    timing.astep = chosen.astep;
    return timing;
}

// First column to the left, numbers to the right, the last two (texts) to the left.
TextTable table_with(std::vector<std::string> header) {
    // The column count is read here, before the header is moved away on the next line; the two
    // statements cannot be swapped.
    TextTable table(TextTable::label_numbers_texts(header.size(), 2));
    table.add(std::move(header));
    return table;
}

// Decimals of the spectral measures, in the tables and the summary.
constexpr int kShapeDecimals = 2;
// Chromaticity differences are small numbers, so two decimals would show 0.0034 as 0.00.
constexpr int kDuvPrimeDecimals = 4;

// The table by family: how each kind of light fares (family_summaries).
void print_families(const std::vector<SampleEvaluation>& evaluations,
                    const LoadedCalibration& sensor) {
    const std::vector<FamilySummary> families = family_summaries(evaluations, sensor);
    // Without families neither the heading nor an empty table is printed.
    if (families.empty()) return;
    // The 9 must match the number of headings below and of cells in each row: one label, eight
    // figures and no text columns.
    TextTable table(TextTable::label_numbers_texts(9, 0));
    table.add({"family", "n", "shape % median", "shape % worst", "Δu′v′ median", "Δu′v′ worst",
               "CCT err % median", "lux err % median", "right mask type"});
    // The pointer to member selects which figure of the summary is printed, so this lambda and the
    // next differ only in that.
    const auto median = [](const ErrorSummary& s, int decimals) {
        return figure_text(s, &ErrorSummary::median_abs, decimals);
    };
    const auto worst = [](const ErrorSummary& s, int decimals) {
        return figure_text(s, &ErrorSummary::worst, decimals);
    };
    for (const FamilySummary& f : families) {
        // The last cell is right/typed, for example 3/4 when three of four typed samples got a
        // mask of their type. A family with no typed sample shows "-" instead of 0/0, which would
        // read as a failure.
        table.add({f.family, std::to_string(f.count), median(f.shape, kShapeDecimals),
                   worst(f.shape, kShapeDecimals), median(f.delta_uv_prime, kDuvPrimeDecimals),
                   worst(f.delta_uv_prime, kDuvPrimeDecimals), median(f.cct, 2), median(f.lux, 2),
                   f.typed == 0 ? std::string("-")
                                : std::to_string(f.right_type) + "/" + std::to_string(f.typed)});
    }
    std::cout << "\nby family (|error| medians; shape error and Δu′v′ of the spectrum):\n"
              << table.text();
}

// Each sample's spectrum figure is some 26 KB: beyond this many the page is past 25 MB,
// slow to open and no page to read (a file of 100 000 samples made 2.7 GB).
constexpr std::size_t kReadableReportSamples = 1000;

// Takes the input by value so that callers can move the evaluations in rather than copy them. The
// pointers inside it are not owned: the calibration and the lot must outlive this call.
void write_report(const EvaluateOptions& options, ReportInput input) {
    // Only warns; the page is still written. Exactly 1000 samples pass in silence, and 1500 are
    // announced as 1500 * 26 / 1000 = 39 MB.
    if (input.evaluations.size() > kReadableReportSamples) {
        warn("the report page shows every one of the " + std::to_string(input.evaluations.size()) +
             " samples (some " + std::to_string(input.evaluations.size() * 26 / 1000) +
             " MB); a page of a few hundred is one to read");
    }
    write_whole_file(options.report, report_html(input));
    std::cout << "wrote " << options.report << "\n";
}

// Evaluates one samples file with one calibration. The timing must already be settled by run,
// since it is used here as it stands. One pass over the evaluations fills the table rows and the
// error lists together; then come the summary, the family table, the optional page and last the
// exit status for skipped samples.
void run_evaluate(const EvaluateOptions& options) {
    if (options.samples == "-") {
        // measure and plot stream standard input; evaluate reads the truth with the samples
        // and their file: sources relative to the file's folder.
        throw ToolError("--samples: evaluate reads a samples file, not standard input");
    }
    require_input_file(options.calibration, "--calibration");
    require_input_file(options.samples, "--samples");
    // Done before anything is loaded, so a report path that names one of the inputs is refused
    // before that file could be overwritten.
    refuse_output_over_input(
        "--report", options.report,
        {{"--calibration", options.calibration}, {"--samples", options.samples}});
    const LoadedCalibration sensor = LoadedCalibration::load(options.calibration);
    // The calibration has to be loaded first, because the samples are read with its channel order.
    const SamplesFile file = read_samples_file(options.samples, sensor.channel_order());
    if (!file.warning.empty()) warn(file.warning);
    const std::vector<Sample>& samples = file.samples;
    // All truth values are checked before the first measurement, so a bad one stops the command
    // instead of turning up as a wrong error figure in the table.
    for (const Sample& sample : samples) check_truth(options.samples, sample);

    // Measured once: the table, the summary and the report page all read these.
    std::vector<std::string> skipped;
    // Appends to skipped a reason for each sample it leaves out, so evaluations can be shorter
    // than samples and their indices need not match; each evaluation carries its own sample.
    std::vector<SampleEvaluation> evaluations = evaluate_samples(
        sensor, samples, options.samples, options.timing.atime, options.timing.astep, skipped);
    for (const std::string& reason : skipped) warn(reason + " — skipped");
    require_evaluated(evaluations, samples.size());
    const std::string rescaled_note = rescaled_warning(evaluations, options.timing.atime,
                                                       options.timing.astep, "--atime and --astep");
    if (!rescaled_note.empty()) warn(rescaled_note);

    // One list per summary row. A sample enters a list only when it has that error, so the lists
    // can differ in length, and each entry keeps the sample's name so that the worst can be named.
    std::vector<NamedError> cct_percent, cct_kelvin, cct_mired, lux_percent, shape, duv_prime,
        negative;
    int typed = 0;
    int right_type = 0;
    int invalid = 0;
    int rescaled = 0;
    std::vector<std::string> wrong_type;
    // Kept apart from typed: a type that the calibration has no mask for cannot be matched, and
    // counting it as wrong would lower the score for a choice that did not exist.
    int maskless = 0;  // samples of a type that no mask has
    std::vector<std::string> maskless_types;
    TextTable table =
        table_with({"sample", "gain", "true CCT", "CCT", "err K", "err mired", "err %", "true lux",
                    "lux", "err %", "shape %", "Δu′v′", "neg %", "best mask", "type"});
    // Each row must end up with the 15 cells of the header: 2 for name and gain, 1 for the true
    // CCT, 4 for the CCT and its errors, 3 for lux, 3 for the spectrum, 2 for the mask. Every
    // branch below therefore adds as many cells as its alternative, using "-" or empty text where
    // there is no figure.
    for (const SampleEvaluation& e : evaluations) {
        const Sample& sample = e.sample;
        const SampleMeasurement& m = e.measurement;
        if (e.rescaled) ++rescaled;
        const double lux = m.output.lux;  // what the service reports
        std::vector<std::string> row = {sample.name, std::to_string(e.reading.exposure.gain_code)};
        if (sample.true_cct_k) {
            row.push_back(format_fixed(*sample.true_cct_k, 0));
        } else {
            row.push_back("-");
        }
        // An invalid CCT stays out of the three CCT lists, but the sample's illuminance and
        // spectral errors are still counted below.
        if (!m.valid) {
            ++invalid;
            row.insert(row.end(), {"invalid", "", "", ""});
        } else {
            row.push_back(format_fixed(m.cct_k, 0));
            // This one test stands for all three CCT errors: the kelvin and mired values are
            // dereferenced without a check of their own, so the evaluation has to set the three
            // together.
            if (e.cct_error_percent) {
                cct_kelvin.push_back({sample.name, *e.cct_error_kelvin});
                cct_mired.push_back({sample.name, *e.cct_error_mired});
                cct_percent.push_back({sample.name, *e.cct_error_percent});
                row.insert(row.end(), {format_signed_fixed(*e.cct_error_kelvin, 0),
                                       format_signed_fixed(*e.cct_error_mired, 1),
                                       format_signed_fixed(*e.cct_error_percent, 2)});
            } else {
                row.insert(row.end(), {"", "", ""});
            }
        }
        // Dereferencing true_lux relies on the same kind of rule: an illuminance error exists only
        // for a sample that has a true illuminance.
        if (e.lux_error_percent) {
            lux_percent.push_back({sample.name, *e.lux_error_percent});
            row.insert(row.end(), {lux_text(*sample.true_lux), lux_text(lux),
                                   format_signed_fixed(*e.lux_error_percent, 2)});
        } else {
            row.insert(row.end(), {"-", lux_text(lux), ""});
        }
        // The three spectral measures come as one unit, so their lists have equal length. Without
        // them the row shows dashes and the summary leaves the sample out.
        if (e.spectral) {
            const SpectralError& s = *e.spectral;
            shape.push_back({sample.name, s.shape_error_percent});
            duv_prime.push_back({sample.name, s.delta_uv_prime});
            negative.push_back({sample.name, s.negative.most_negative_percent});
            row.insert(row.end(), {format_fixed(s.shape_error_percent, kShapeDecimals),
                                   format_fixed(s.delta_uv_prime, kDuvPrimeDecimals),
                                   format_fixed(s.negative.most_negative_percent, 1)});
        } else {
            row.insert(row.end(), {"-", "-", "-"});
        }
        row.push_back(m.mask_name + " (" + m.mask_type + ")");
        // Sorts the sample into one of three groups: no mask of its type, no type to compare, or
        // typed and then right or wrong. Samples with the verdicts right, wrong and untyped give
        // "1 of 2".
        const MaskTypeVerdict verdict = mask_type_verdict(e, sensor);
        if (verdict == MaskTypeVerdict::kNoMask) {
            ++maskless;
            // Lists each missing type once, in the order first met, while maskless counts samples:
            // three samples of two such types print as 3 followed by two names.
            if (std::find(maskless_types.begin(), maskless_types.end(), sample.true_type) ==
                maskless_types.end()) {
                maskless_types.push_back(sample.true_type);
            }
        } else if (verdict != MaskTypeVerdict::kUntyped) {
            ++typed;
            // Adds 1 for a right verdict and 0 otherwise, so right_type can never exceed typed.
            right_type += verdict == MaskTypeVerdict::kRight ? 1 : 0;
            if (verdict == MaskTypeVerdict::kWrong) {
                wrong_type.push_back(sample.name + " (" + sample.true_type + ")");
            }
        }
        row.push_back(mask_type_verdict_text(verdict));
        table.add(std::move(row));
    }

    std::cout << "calibration " << options.calibration << ", samples " << options.samples << "\n\n";
    std::cout << table.text();
    std::cout << "\nsummary over " << evaluations.size() << " samples";
    // The count before this is of evaluated samples only; the skipped ones come on top of it.
    // Those without a valid CCT, named next, are part of it.
    if (!skipped.empty()) std::cout << " (" << skipped.size() << " skipped)";
    if (invalid > 0) std::cout << " (" << invalid << " without a valid CCT)";
    if (rescaled > 0) {
        std::cout << "; " << rescaled << " rescaled to ATIME " << options.timing.atime << ", ASTEP "
                  << options.timing.astep;
    }
    std::cout << ":\n";
    TextTable summary({Align::kLeft, Align::kRight, Align::kLeft, Align::kLeft});
    summary.add({"", "median |error|", "worst", "worst sample"});
    // Signed errors show their sign; the spectral measures are never negative (the negative
    // part never positive), so theirs is plain.
    const auto add = [&](const std::string& what, const std::vector<NamedError>& errors,
                         int decimals, bool sign = true) {
        // Leaves out the whole row when no sample has this error, for instance the illuminance row
        // without truth values, and keeps summarise from being given an empty list.
        if (errors.empty()) return;
        const ErrorSummary stats = summarise(errors);
        summary.add({what, format_fixed(stats.median_abs, decimals),
                     sign ? format_signed_fixed(stats.worst, decimals)
                          : format_fixed(stats.worst, decimals),
                     stats.worst_name});
    };
    // The same CCT errors in three units. The worst sample can differ between the rows, because an
    // error of 100 K weighs far more at 2700 K than at 6500 K, both in percent and in mired.
    add("CCT error (%)", cct_percent, 2);
    add("CCT error (K)", cct_kelvin, 0);
    add("CCT error (mired)", cct_mired, 2);
    add("illuminance error (%)", lux_percent, 2);
    add("shape error (%)", shape, kShapeDecimals, false);
    add("Δu′v′", duv_prime, kDuvPrimeDecimals, false);
    add("most negative (% of peak)", negative, 1, false);
    std::cout << summary.text();
    // Without a typed sample the line is dropped, as "0 of 0" would say nothing.
    if (typed > 0) {
        std::cout << "best mask of the right type: " << right_type << " of " << typed;
        if (!wrong_type.empty()) {
            std::cout << " (wrong:";
            // Names at most kNamedWrongTypes samples; the rest appear only as a number, so a large
            // file does not end in one endless line.
            for (std::size_t i = 0; i < wrong_type.size() && i < kNamedWrongTypes; ++i) {
                std::cout << ' ' << wrong_type[i];
            }
            if (wrong_type.size() > kNamedWrongTypes) {
                std::cout << " and " << wrong_type.size() - kNamedWrongTypes << " more";
            }
            std::cout << ')';
        }
        std::cout << '\n';
    }
    if (maskless > 0) {
        std::cout << maskless << " samples of a type that no mask has (";
        for (std::size_t t = 0; t < maskless_types.size(); ++t) {
            std::cout << (t > 0 ? ", " : "") << maskless_types[t];
        }
        std::cout << ") are not counted\n";
    }
    // Must come before the page is built, which moves the evaluations away.
    print_families(evaluations, sensor);
    // The page too when samples were skipped: it shows the others, as the table does.
    if (!options.report.empty()) {
        ReportInput input;
        input.title = "speclight evaluation of " + options.calibration;
        input.calibration_path = options.calibration;
        input.samples_path = options.samples;
        // The evaluations are not used again after this move; what follows needs only skipped and
        // samples.
        input.evaluations = std::move(evaluations);
        // Points at the local calibration, which stays alive because the page is written before
        // this function returns.
        input.sensor = &sensor;
        input.skipped = skipped;
        write_report(options, std::move(input));
    }
    // Kept to the very end so that the tables and the page are complete before the command ends
    // with the status for skipped samples.
    if (!skipped.empty()) {
        warn(std::to_string(skipped.size()) + " of " + std::to_string(samples.size()) +
             " samples skipped");
        exit_with_status(kExitSamplesSkipped);
    }
}

// A lot: every unit with its own calibration and, with --calibration, the golden one.
void run_lot(EvaluateOptions options) {
    // Evaluates every unit of the lot at a single timing. The order is: settle the timing, compare
    // the unit files with it, check and probe the report path, evaluate, print, write the page,
    // report the skipped samples. Options come by value because the settled timing is stored in
    // them.
    const std::vector<LotUnit> units = read_lot(options.lot);
    // One timing for the lot (evaluate_lot rescales every unit's samples to it): the golden
    // file's, or the first unit's own. A unit file that records another is refused rather
    // than read at the wrong one (a trimmed file keeps the golden's, so a lot agrees).
    const std::string timing_source =
        options.calibration.empty() ? units.front().calibration_path : options.calibration;
    // With no golden file and no calibration of the first unit there is no record to read, and the
    // timing from the command line or its defaults stands.
    if (!timing_source.empty()) {
        const TimingOptions timing = calibration_timing(options, timing_source);
        for (const LotUnit& unit : units) {
            // Passes over units without a file of their own and the file that the timing was taken
            // from.
            if (unit.calibration_path.empty() || unit.calibration_path == timing_source) continue;
            std::optional<RecordedTiming> own;
            // Catches the error only to put the unit's path and the reason for reading the file in
            // front of the user; it still ends the command.
            try {
                own = recorded_timing(read_file(unit.calibration_path));
            } catch (const ToolError& error) {
                throw ToolError("'" + unit.calibration_path + "': " + error.what() +
                                "; a lot compares each unit file's record with the lot's "
                                "timing, so it must read");
            }
            // A file that records no timing is accepted. The comparison is with the timing chosen
            // above, not with the source file's record: if the lot runs at ASTEP 599, a unit
            // recording 999 is refused even when its ATIME agrees.
            if (own && (own->atime != timing.atime || own->astep != timing.astep)) {
                throw ToolError("'" + unit.calibration_path + "' records ATIME " +
                                std::to_string(own->atime) + ", ASTEP " +
                                std::to_string(own->astep) + ", the lot's timing (from '" +
                                timing_source + "') is ATIME " + std::to_string(timing.atime) +
                                ", ASTEP " + std::to_string(timing.astep) +
                                ": a lot is evaluated at one timing; evaluate this unit alone");
            }
        }
        // From here on the lot's evaluation and the page's samples both use this timing.
        options.timing = timing;
    }
    // Gathers every file the lot reads, so that --report cannot name the golden file or any unit's
    // samples or calibration.
    std::vector<NamedInput> inputs = {{"--calibration", options.calibration}};
    for (const LotUnit& unit : units) {
        inputs.push_back({"--lot", unit.samples_path});
        inputs.push_back({"--lot", unit.calibration_path});
    }
    refuse_output_over_input("--report", options.report, inputs);
    if (!options.report.empty()) probe_output(options.report);  // before the long evaluation
    const LotEvaluation lot = evaluate_lot(units, options.calibration, options.timing.atime,
                                           options.timing.astep, "--calibration");
    // Stops before anything is printed if there is nothing to summarise, and quotes the first skip
    // reason when there is one, as the cause is often the same for all.
    if (pooled(lot, lot.has_own).empty()) {
        throw ToolError("none of the lot's samples could be evaluated (" +
                        std::to_string(lot.skipped.size()) + " skipped" +
                        (lot.skipped.empty() ? std::string() : "; the first: " + lot.skipped[0]) +
                        ")");
    }
    std::cout << "lot " << options.lot << ": " << units.size() << " units"
              << (lot.has_golden ? ", golden calibration " + options.calibration : std::string())
              << "\n\n"
              << lot_text(lot);
    if (!options.report.empty()) {
        // The page's samples and spectra are the first unit's, with its own calibration.
        const LotUnit& first = units.front();
        // Follows the lot: when it has calibrations of its own the first unit's is shown,
        // otherwise the golden one.
        const std::string calibration = lot.has_own ? first.calibration_path : options.calibration;
        const LoadedCalibration sensor = LoadedCalibration::load(calibration);
        std::vector<std::string> skipped;  // counted in the lot's own evaluation
        ReportInput input;
        input.title = "speclight evaluation of the lot " + options.lot;
        input.calibration_path = calibration;
        input.samples_path = first.samples_path;
        // Measures the first unit's samples again to get the full evaluations that the page draws
        // its plots and spectra from.
        input.evaluations = evaluate_samples(sensor, read_samples_for(sensor, first.samples_path),
                                             first.samples_path, options.timing.atime,
                                             options.timing.astep, skipped);
        input.sensor = &sensor;
        // The whole lot's skipped samples, not just the shown unit's: the local list is dropped,
        // so nothing is reported twice.
        input.skipped = lot.skipped;
        // The lot, like the calibration, is a local that the page only points to, so the page has
        // to be written within this block.
        input.lot = &lot;
        input.golden_calibration_path = options.calibration;
        input.shown_unit = first.name;
        write_report(options, std::move(input));
    }
    if (!lot.skipped.empty()) {
        // As in a single evaluation: the others are evaluated, the skipped ones reported.
        for (std::size_t i = 0; i < lot.skipped.size() && i < kReportedSkips; ++i) {
            warn(lot.skipped[i] + " — skipped");
        }
        // Covers the samples beyond the limit: with kReportedSkips + 2 skipped, this line speaks
        // of 2 more, and the total follows on its own line.
        if (lot.skipped.size() > kReportedSkips) {
            warn("(" + std::to_string(lot.skipped.size() - kReportedSkips) +
                 " more skipped samples are counted, not shown)");
        }
        warn(std::to_string(lot.skipped.size()) + " samples skipped over the lot");
        exit_with_status(kExitSamplesSkipped);
    }
}

// Chooses the mode and rejects combinations that do not fit it. With --lot the calibration is
// optional and --samples is refused; without it both are required. The options are copied because
// the timing is filled in here, while the caller's stay as parsed.
void run(const EvaluateOptions& given) {
    EvaluateOptions options = given;
    if (!options.lot.empty()) {
        if (!options.samples.empty()) {
            throw ToolError("--lot takes each unit's samples from its folder; drop --samples");
        }
        run_lot(options);
        return;
    }
    if (options.calibration.empty() || options.samples.empty()) {
        throw ToolError("--calibration and --samples are needed (or --lot DIR)");
    }
    // Comes before the timing is read from the file, so a missing or unreadable calibration is
    // reported under its option's name.
    require_input_file(options.calibration, "--calibration");
    // Has to precede run_evaluate, which measures and rescales at whatever timing it is handed.
    options.timing = calibration_timing(options, options.calibration);
    run_evaluate(options);
}

}  // namespace

void add_evaluate_command(CLI::App& app) {
    // Bound by reference to the options below and shared with the callback, so it outlives this
    // function until the command line has been parsed and the command has run.
    auto options = std::make_shared<EvaluateOptions>();
    CLI::App* command = app.add_subcommand(
        "evaluate", "Measure samples of known light with a calibration and report the errors");
    command->footer(
        "Runs the library's set-up (loader, mask preparation) and measurement functions on "
        "every sample and compares with the truth columns: CCT error (K, mired, %), "
        "illuminance error (%) and whether the best mask is of the right type, per sample "
        "and in summary; for a sample whose source names its light, the spectrum's own "
        "error: shape error (%), \u0394u\u2032v\u2032 and the reconstruction's most negative "
        "value (% of its peak); then a table by family (the family column, else true_type).\n"
        "A sample the library refuses, or whose lux, CCT or chromaticity is not a number, "
        "is reported with its file, line and name and skipped. Exit status: 0 every sample "
        "evaluated, 1 a file cannot be used (a truth value that is not a positive, finite "
        "number included), 2 the command line is wrong, 3 some samples were skipped.");
    command->add_option("--calibration", options->calibration,
                        "calibration file (with --lot: the golden one, applied to every unit "
                        "untrimmed beside its own)");
    command->add_option("--samples", options->samples,
                        "samples CSV (name, gain, atime, astep, F1..F8, NIR, Clear; truth "
                        "columns source, true_lux, true_cct_K, true_type, family; truth values "
                        "positive and finite)");
    command->add_option("--lot", options->lot,
                        "a lot: a folder with one sub-folder per unit, each holding samples.csv "
                        "and calibration.xml; reports median and 95th percentile per unit and "
                        "over the lot");
    command->add_option("--report", options->report,
                        "also write the evaluation as one self-contained HTML page with plots");
    add_timing_options(*command, options->timing,
                       "the calibration was made for (samples at another are rescaled; "
                       "default: what the calibration file records, else " +
                           std::to_string(kExampleAtime) + " and " + std::to_string(kExampleAstep) +
                           ")");
    // The command is captured as a plain pointer, which is enough because the app owns its
    // subcommands and is the one that runs this callback.
    command->callback([options, command] {
        // The number of times an option occurred tells a value that was typed from a default,
        // which the field itself cannot.
        options->atime_given = command->count("--atime") > 0;
        options->astep_given = command->count("--astep") > 0;
        // Checked only when the option was given: an empty name otherwise means that no page is
        // wanted, and run_evaluate and run_lot would silently write none.
        if (command->count("--report") > 0) require_output_name(options->report, "--report");
        run(*options);
    });
}

}  // namespace speclight::cli
