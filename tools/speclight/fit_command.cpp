// speclight fit: a complete calibration file from training data.
#include <CLI/CLI.hpp>
#include <cstring>
#include <iostream>
#include <optional>

#include "calibration/calibration_fit.h"
#include "calibration/calibration_writer.h"
#include "command_options.h"
#include "commands.h"
#include "common/text_table.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "model/sensor_model.h"

namespace speclight::cli {
using namespace speclight::host;
namespace {

// Turns the command line of `speclight fit` into a fit request, runs the fit, writes the
// calibration and reports how good it is. The option parser writes straight into one options
// object that is shared with the subcommand's callback; run_fit() then checks and converts those
// raw texts and numbers into the request. From there data moves in one direction: the training and
// mask sets are read, fitted, written, and the errors measured through the written file are
// summarised on standard output. Numeric defaults come from the library's own settings objects, so
// the command and the library can't drift apart. Lists of ten values stay as text until run_fit(),
// where an empty text means the option was not given.
struct FitOptions {
    std::string training;
    std::string masks;
    std::string out;
    std::string channels;
    double ridge = FitSettings().ridge;
    double shot_noise_weight = FitSettings().shot_noise_weight;
    double smoothness = FitSettings().smoothness;
    std::string objective = "shape";
    std::string regularisation = "given";
    std::vector<double> cv_ridges = default_cv_ridges();
    std::vector<double> cv_smoothness = default_cv_smoothness();
    int cv_folds = kDefaultCvFolds;
    int a_gain = FitSettings().a_gain;
    int flicker_sample_rate = FitSettings().flicker_sample_rate;
    std::string white_balance;
    std::string spec_value_scaling;
    std::string x_talk;
    std::string mask_spectra = "reconstructed";
    std::string crosstalk = "fit";
    int crosstalk_units = CrosstalkSearch().trimmed_units;
    double crosstalk_unit_spread = 100.0 * CrosstalkSearch().unit_spread;
    std::vector<std::string> unit_training;
    std::string name = "AS7341 calibration";
};

// Ten numbers by channel position, or the default when the option was not given.
std::array<double, SPEC_CHANNEL_COUNT> position_list(
    const std::string& text, const std::string& option,
    const std::array<double, SPEC_CHANNEL_COUNT>& fallback) {
    // An omitted option keeps the caller's value, which is why callers pass the setting they are
    // about to overwrite as the fallback.
    if (text.empty()) return fallback;
    // The count is checked before any number is parsed, so the array below is always filled
    // completely. For example, "1,1,1" is refused with the message that it has 3.
    const std::vector<std::string> items = split(text, ',');
    if (items.size() != SPEC_CHANNEL_COUNT) {
        throw ToolError(option + " needs 10 comma-separated numbers, one per channel position; '" +
                        text + "' has " + std::to_string(items.size()));
    }
    std::array<double, SPEC_CHANNEL_COUNT> values{};
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        // Blanks around an item are accepted, as in "1, 0.98, ...". The message quotes the item as
        // typed, blanks included, so it can be found in the command line.
        const auto value = parse_double(trim(items[i]));
        if (!value) throw ToolError(option + ": '" + items[i] + "' is not a number");
        values[i] = *value;
    }
    return values;
}

// --objective: "shape" (every wavelength alike), "colour" (weighted by the eye's
// colour-matching functions), or the colour weight α itself, 0..1.
double objective_colour_weight(const std::string& objective) {
    // The two words are names for the ends of the scale: "shape" gives the same weight as "0" and
    // "colour" the same as "1". A value between them, such as "0.25", is passed on unchanged.
    if (objective == "shape") return 0.0;
    if (objective == "colour") return 1.0;
    const std::optional<double> alpha = parse_double(objective);
    // The range test is written as a negated "inside" test so that NaN fails it as well: each
    // comparison with NaN is false, and the negation turns that into a refusal.
    if (!alpha || !(*alpha >= 0.0 && *alpha <= 1.0)) {
        throw ToolError(
            "--objective must be 'shape', 'colour' or a colour weight from 0 to 1, "
            "not '" +
            objective + "'");
    }
    return *alpha;
}

// Runs the whole command once the options are parsed. Every option is converted and every given
// input path is checked before the sets are read, so a mistyped list or a missing path ends the
// run before any fitting time is spent. Errors leave as exceptions from here or from the functions
// it calls; there is no status to return.
void run_fit(const FitOptions& options) {
    // The output name is checked first because the file is written last: a bad name should not
    // surface only after a long cross-validation.
    require_output_name(options.out, "--out");
    FitRequest request;
    request.names.training = "--training";
    request.names.masks = "--masks";
    request.names.unit_training = "--unit-training";
    request.names.out = "--out";
    request.names.reference_spectra = "--mask-spectra reference";
    FitSettings& settings = request.settings;
    settings.channel_order = channel_order_from(options.channels);
    settings.ridge = options.ridge;
    settings.shot_noise_weight = options.shot_noise_weight;
    settings.smoothness = options.smoothness;
    // The parser's validator has already run this conversion once for its errors; this call is the
    // one whose result is used.
    settings.colour_weight = objective_colour_weight(options.objective);
    settings.a_gain = options.a_gain;
    settings.flicker_sample_rate = options.flicker_sample_rate;
    // For this list and the next two, the setting is both fallback and target, so omitting the
    // option leaves the library's default in place.
    settings.white_balance_data =
        position_list(options.white_balance, "--white-balance", settings.white_balance_data);
    settings.spec_value_scaling = position_list(options.spec_value_scaling, "--spec-value-scaling",
                                                settings.spec_value_scaling);
    settings.x_talk_nir_clear_to_fx =
        position_list(options.x_talk, "--x-talk", settings.x_talk_nir_clear_to_fx);
    // Only "reference" is tested, since the option's membership check lets through just the two
    // words.
    settings.mask_spectra =
        options.mask_spectra == "reference" ? MaskSpectra::kReference : MaskSpectra::kReconstructed;
    settings.configuration_name = options.name;

    // The crosstalk: fitted (kept where the held-out error improves), off, or given.
    CrosstalkChoice& choice = request.crosstalk;
    // The search settings are filled in whichever crosstalk mode is chosen. The spread is given in
    // per cent on the command line and as a fraction in the search, so 5 becomes 0.05 here.
    choice.search.trimmed_units = options.crosstalk_units;
    choice.search.unit_spread = options.crosstalk_unit_spread / 100.0;
    // Three cases: "off" and an explicit list set the kind, while "fit" matches neither branch and
    // leaves the kind at its default. With "off", the --x-talk and --spec-value-scaling values
    // already stored in the settings are what remains.
    if (options.crosstalk == "off") {
        choice.kind = CrosstalkChoice::Kind::kOff;
    } else if (options.crosstalk != "fit") {
        // Only --x-talk conflicts with a list, as both supply the same ten coefficients.
        // --spec-value-scaling may still be combined with it, because it sets the divisors and not
        // the coefficients.
        if (!options.x_talk.empty()) {
            throw ToolError(
                "--crosstalk LIST and --x-talk both give the crosstalk coefficients; "
                "give one of them");
        }
        choice.kind = CrosstalkChoice::Kind::kGiven;
        choice.given =
            position_list(options.crosstalk, "--crosstalk", settings.x_talk_nir_clear_to_fx);
    }
    // The regularisation: as given, or chosen by cross-validation on the training lights.
    if (options.regularisation == "cv") {
        request.cv_grid = regularisation_grid(options.cv_ridges, options.cv_smoothness);
        request.cv_folds = options.cv_folds;
    }

    require_input_path(options.training, "--training");
    // An empty mask path is legitimate: it stands for the mask list in the training folder, so
    // there is no path to check here.
    if (!options.masks.empty()) require_input_path(options.masks, "--masks");
    for (const std::string& unit : options.unit_training) {
        require_input_path(unit, "--unit-training");
    }
    request.training = options.training;
    request.masks = options.masks;
    request.unit_training = options.unit_training;
    request.out = options.out;
    request.writer = "'speclight fit'";
    // Warnings go to standard error so that they can't end up inside a calibration written to
    // standard output with --out -.
    request.warn = [](const std::string& warning) {
        std::cerr << "speclight fit: warning: " << warning << '\n';
    };
    // The three steps depend on each other: the fit needs the sets, and writing needs both the
    // fitted calibration and the training samples, because it returns the errors measured on those
    // samples for the summary below.
    const FitSets sets = read_fit_sets(request);
    const FittedCalibration fitted = fit_calibration_file(sets, request);
    const TrainingReadBack measured = write_fitted_calibration(fitted, sets.training, options.out);
    if (options.out == "-") return;  // the summary would not be a calibration
    // These references point into `fitted`, which must stay alive to the end of the summary. The
    // ridge and smoothness are reported from the settings the fit used and not from the options,
    // since under 'cv' the chosen pair can differ from --ridge and --smoothness.
    const FitResult& fit = fitted.fit.fit;
    const FitSettings& used = fitted.fit.settings;
    const std::optional<CrosstalkFit>& crosstalk = fitted.fit.crosstalk;
    const std::string timing =
        "ATIME " + std::to_string(fit.atime) + ", ASTEP " + std::to_string(fit.astep);
    // Present only when a cross-validation was run. The table lists every scored candidate, so a
    // reader can see whether the chosen pair lies at the edge of the grid and the grid should be
    // widened.
    if (fitted.cv) {
        const RegularisationChoice& cv = *fitted.cv;
        std::cout << "regularisation, cross-validated over the training lights (" << cv.folds
                  << "-fold; score: RMS of the held-out shape errors):\n";
        TextTable table(TextTable::label_numbers_texts(5, 0));
        table.add({"  ridge", "smoothness", "shape error RMS (%)", "delta u'v' median",
                   "lux error median (%)"});
        for (const RegularisationScore& score : cv.scores) {
            table.add({"  " + format_double(score.candidate.ridge, 6),
                       format_double(score.candidate.smoothness, 6),
                       format_fixed(score.shape_rms_percent, 2),
                       format_fixed(score.delta_uv_prime_median, 4),
                       format_fixed(score.lux_error_median_percent, 2)});
        }
        std::cout << table.text();
        std::cout << "  chosen: ridge " << format_double(cv.chosen.ridge, 6) << ", smoothness "
                  << format_double(cv.chosen.smoothness, 6) << " (" << cv.fits << " fits in "
                  << format_fixed(fitted.cv_seconds, 2) << " s)\n";
    }
    std::cout << "fitted " << sets.training.size() << " training samples (" << timing
              << ") with ridge penalty " << format_double(used.ridge, 6) << ", smoothness "
              << format_double(used.smoothness, 6) << ", objective " << options.objective
              << "; illuminance coefficient c1 = "
              << format_float9(fit.calibration.lux_corr_coeff[1]) << "\n";
    // What the calibration's illuminance is scaled to: a unit slip in the spectra shows here.
    const IlluminanceRange range = training_illuminance(sets.training);
    // The range collapses to one number when all lights are equally bright: 100 and 1000 lx print
    // as "100..1000 lx", but 500 and 500 as "500 lx".
    std::cout << "training lights at " << format_double(range.lowest, 6)
              << (range.highest != range.lowest ? ".." + format_double(range.highest, 6) : "")
              << " lx (their spectra's illuminance)\n";
    const ErrorSummary lux = summarise(measured.lux);
    const ErrorSummary cct = summarise(measured.cct);
    const ErrorSummary shape = summarise(measured.shape);
    const ErrorSummary duv_prime = summarise(measured.duv_prime);
    std::cout << "training set, measured through the written file:\n"
              << "  illuminance error: median " << format_fixed(lux.median_abs, 2) << " %, worst "
              << format_fixed(lux.worst, 2) << " % (" << lux.worst_name << ")\n";
    // Samples without a valid CCT are left out of this summary, so it can be empty while the
    // illuminance line above is not. The count is printed against the training size, as in "12 of
    // 14", to show how many samples the median rests on.
    if (cct.count > 0) {
        std::cout << "  CCT error (against the true CCT): median "
                  << format_fixed(cct.median_abs, 2) << " %, worst " << format_fixed(cct.worst, 2)
                  << " % (" << cct.worst_name << "); " << cct.count << " of "
                  << sets.training.size() << " with a valid CCT\n";
    }
    // One guard covers both lines: the Δu′v′ errors are printed whenever there are shape errors,
    // and their own count is not tested.
    if (shape.count > 0) {
        // The spectrum's own error (calibration/spectral_error.h): never negative.
        std::cout << "  shape error: median " << format_fixed(shape.median_abs, 2) << " %, worst "
                  << format_fixed(shape.worst, 2) << " % (" << shape.worst_name << ")\n"
                  << "  \u0394u\u2032v\u2032: median " << format_fixed(duv_prime.median_abs, 4)
                  << ", worst " << format_fixed(duv_prime.worst, 4) << " (" << duv_prime.worst_name
                  << ")\n";
    }
    if (crosstalk) {
        // One layout for all the held-out results, so the lines without the correction, fitted and
        // kept can be compared column by column.
        const auto line = [](const char* what, const HeldOutErrors& e) {
            std::cout << "  " << what << ": CCT error median " << format_fixed(e.cct_median_abs, 2)
                      << " %, p95 " << format_fixed(e.cct_p95_abs, 2)
                      << " %; illuminance error median " << format_fixed(e.lux_median_abs, 2)
                      << " %, p95 " << format_fixed(e.lux_p95_abs, 2) << " %; score "
                      << format_fixed(e.score, 3) << "\n";
        };
        std::cout << "crosstalk, cross-validated over the training lights (" << crosstalk->lights
                  << " held out";
        // Describes the units that scored the crosstalk, adding only the parts that apply. With 8
        // trimmed and 2 drawn units it names the training set's own unit, then the 8 with their
        // spread, then the 2, and last the trim reference. With neither kind the whole passage is
        // dropped, as there was no trimming between units to describe.
        if (crosstalk->trimmed_units > 0 || crosstalk->drawn_units > 0) {
            std::cout << ", each read by the training set's own unit";
            if (crosstalk->trimmed_units > 0) {
                std::cout << ", " << crosstalk->trimmed_units << " units of "
                          << format_double(options.crosstalk_unit_spread, 6)
                          << " % sensitivity spread";
            }
            if (crosstalk->drawn_units > 0) {
                std::cout << ", " << crosstalk->drawn_units << " drawn units (--unit-training)";
            }
            std::cout << ", trimmed under " << crosstalk->trim_reference;
        }
        std::cout << "; " << crosstalk->scorings << " scorings):\n";
        line("without the correction", crosstalk->without);
        line("fitted", crosstalk->fitted);
        // The two branches take their numbers from different places. A kept crosstalk is printed
        // from the calibration itself, so the output shows what the file holds; a rejected one is
        // not in the calibration and has to come from the search result.
        if (crosstalk->kept) {
            line("kept", crosstalk->with);
            std::cout << "  x_talk_nir_clear_to_fx "
                      << number_list_text(fit.calibration.x_talk_nir_clear_to_fx.data(), 10)
                      << "\n  spec_value_scaling "
                      << number_list_text(fit.calibration.spec_value_scaling.data(), 10) << "\n";
            // Units made by varying channel sensitivities do not cover differing pass bands, so a
            // kept correction that no drawn unit has scored is reported with this reservation.
            if (crosstalk->drawn_units == 0) {
                std::cout << "  scored on no drawn unit: units whose pass bands differ may still "
                             "trim worse with it; give --unit-training sets (make-training "
                             "--unit-seed N) to score it on them\n";
            }
        } else {
            // The rejected coefficients are converted to stored floats first, so they print in the
            // same form as kept ones and can be compared with them or passed back through
            // --crosstalk and --spec-value-scaling.
            std::array<float, SPEC_CHANNEL_COUNT> k{};
            std::array<float, SPEC_CHANNEL_COUNT> s{};
            for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
                k[i] = to_stored_float(crosstalk->fitted_x_talk[i]);
                s[i] = to_stored_float(crosstalk->fitted_scaling[i]);
            }
            std::cout << "  not kept (the held-out score does not improve by 1 %, or a median "
                         "gets worse): fitted x_talk_nir_clear_to_fx "
                      << number_list_text(k.data(), 10) << ", spec_value_scaling "
                      << number_list_text(s.data(), 10) << "\n";
        }
    }
    std::cout << "wrote " << options.out << " (" << fit.calibration.masks.size() << " masks)\n";
}

}  // namespace

// Registers the subcommand and its options on `app`. Nothing is fitted here: parsing fills the
// options object, and the callback set at the end starts the work. A new option needs a field in
// FitOptions, a binding here and a line in run_fit() that carries it into the request.
void add_fit_command(CLI::App& app) {
    // The parser keeps references to the fields of this object and writes to them after this
    // function has returned. Shared ownership, held by the callback's copy of the pointer, keeps
    // it alive until then; a local object would leave those references dangling.
    auto options = std::make_shared<FitOptions>();
    CLI::App* command =
        app.add_subcommand("fit", "Fit a complete calibration file to training data");
    command->footer(
        "Training data: reference spectra (W/m²/nm) with the counts the sensor gave for them, "
        "and a mask list. The matrix is a regularised least-squares fit (ridge, and with "
        "--smoothness a curvature penalty along the wavelength) on the channel values the "
        "library derives from the counts; the illuminance coefficient matches the library's lux to "
        "683 lm/W x the integral of V E over the training set.");
    command
        ->add_option("--training", options->training,
                     "training set: a CSV (name, spectrum, gain, atime, astep, F1..F8, NIR, "
                     "Clear) or a folder holding training.csv")
        ->required();
    command->add_option(
        "--masks", options->masks,
        "mask list: a CSV (name, type, cct_K, spectrum, and the counts) or a folder "
        "holding masks.csv (default: the training folder)");
    command
        ->add_option(
            "--out", options->out,
            "calibration file to write, '-' for standard output (then without the summary)")
        ->required();
    add_channels_option(*command, options->channels);
    // capture_default_str(), here and below, records the field's value at this moment for the help
    // text, so the help shows the defaults from FitOptions without repeating them.
    command->add_option("--ridge", options->ridge, "ridge penalty on unit-RMS channels")
        ->check(finite_non_negative())
        ->capture_default_str();
    command
        ->add_option("--shot-noise-weight", options->shot_noise_weight,
                     "weight of the training counts' expected shot noise in the penalty")
        ->check(finite_non_negative())
        ->capture_default_str();
    command
        ->add_option("--smoothness", options->smoothness,
                     "curvature penalty along the wavelength (0: every wavelength row fitted on "
                     "its own)")
        ->check(finite_non_negative())
        ->capture_default_str();
    command
        ->add_option("--objective", options->objective,
                     "what the fit follows: 'shape' (every wavelength alike), 'colour' (the "
                     "wavelengths weighted by the eye's colour-matching functions), or the "
                     "colour weight from 0 to 1")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                // A validator reports failure by returning a non-empty message, while
                // objective_colour_weight() throws, so the exception is translated here. The
                // converted weight is dropped; only whether the call throws matters. This makes a
                // bad objective an error of the command line, found before run_fit() starts.
                try {
                    objective_colour_weight(value);
                } catch (const ToolError& error) {
                    return error.what();
                }
                return "";
            },
            "shape|colour|0..1"))
        ->capture_default_str();
    command
        ->add_option("--regularisation", options->regularisation,
                     "'given' (--ridge and --smoothness), or 'cv': the pair of --cv-ridges and "
                     "--cv-smoothness with the lowest cross-validated shape error")
        ->check(CLI::IsMember({"given", "cv"}))
        ->capture_default_str();
    // With the comma as delimiter, "0.001,0.01,0.1" arrives as three elements, and the check
    // applies to each of them. Giving the option replaces the default list and does not add to it.
    command->add_option("--cv-ridges", options->cv_ridges, "ridges that 'cv' tries")
        ->delimiter(',')
        ->check(finite_non_negative())
        ->capture_default_str();
    command
        ->add_option("--cv-smoothness", options->cv_smoothness, "smoothness values that 'cv' tries")
        ->delimiter(',')
        ->check(finite_non_negative())
        ->capture_default_str();
    // Two folds is the least that works: with a single fold every light would be held out and none
    // left to fit. With 5 folds, lights 2, 7 and 12 share fold 2, so neighbouring lights in the
    // training set fall into different folds.
    command
        ->add_option("--cv-folds", options->cv_folds,
                     "folds of the cross-validation (light j in fold j mod N)")
        ->check(CLI::Range(2, 100))
        ->capture_default_str();
    command->add_option("--a-gain", options->a_gain, "gain code the file names (0..10)")
        ->check(CLI::Range(0, kMaxGainCode))
        ->capture_default_str();
    // The limits are those of a signed 16-bit integer.
    command
        ->add_option("--flicker-sample-rate", options->flicker_sample_rate,
                     "flicker sampling rate the file names (stored for the service)")
        ->check(CLI::Range(-32768, 32767))
        ->capture_default_str();
    // This list and the two after it are bound as plain text and have no check here. Their count
    // and numbers are judged by position_list() in run_fit(), so a bad list is reported as a
    // ToolError and not by the parser.
    command->add_option("--white-balance", options->white_balance,
                        "10 white-balance factors by position (default all 1)");
    command->add_option("--spec-value-scaling", options->spec_value_scaling,
                        "10 crosstalk scaling divisors by position (default all 1)");
    command->add_option("--x-talk", options->x_talk,
                        "10 NIR crosstalk coefficients by position (default all 0)");
    command
        ->add_option("--mask-spectra", options->mask_spectra,
                     "mask spectra: 'reconstructed' from the masks' counts through the fitted "
                     "calibration, or the 'reference' spectra themselves")
        ->check(CLI::IsMember({"reconstructed", "reference"}))
        ->capture_default_str();
    // No membership check is possible, because the value may be a word or a list. Anything other
    // than "fit" and "off" is read as a list, so a misspelt "of" is refused for having 1 item
    // instead of 10.
    command
        ->add_option("--crosstalk", options->crosstalk,
                     "NIR crosstalk: 'fit' it with the matrix by cross-validation over the "
                     "training lights (kept only where the held-out error improves), 'off' "
                     "(the --x-talk and --spec-value-scaling values), or 10 coefficients by "
                     "position")
        ->capture_default_str();
    command
        ->add_option("--crosstalk-units", options->crosstalk_units,
                     "units besides the nominal one that score a fitted crosstalk: each with "
                     "its channel sensitivities drawn from --crosstalk-unit-spread and trimmed "
                     "as 'speclight trim' does (0: the nominal unit alone)")
        ->check(CLI::Range(0, 100))
        ->capture_default_str();
    // Stated in per cent, unlike the search setting it fills; run_fit() divides by 100. The
    // summary prints this option's own value again, so it shows the figure the user typed.
    command
        ->add_option("--crosstalk-unit-spread", options->crosstalk_unit_spread,
                     "σ of those units' channel sensitivities, in per cent (the bundled sensor "
                     "model's spread)")
        ->check(finite_range(0.0, 49.0))
        ->capture_default_str();
    // No delimiter is set, so a path containing a comma stays whole. Several sets are given as
    // separate values, and run_fit() checks the path of each.
    command->add_option("--unit-training", options->unit_training,
                        "training set (folder or file) of another unit, the same lights in the "
                        "same order (make-training --unit-seed N): a drawn unit that scores a "
                        "fitted crosstalk, trimmed as 'speclight trim' does (repeatable)");
    command->add_option("--name", options->name, "configuration_name of the file")
        ->capture_default_str();
    // The pointer is captured by value, which is what keeps the options alive. The callback runs
    // after the subcommand's options have been parsed, so run_fit() sees the final values.
    command->callback([options] { run_fit(*options); });
}

}  // namespace speclight::cli
