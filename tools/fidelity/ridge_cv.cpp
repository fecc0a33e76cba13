// ridge_cv: the fit's ridge penalty chosen by k-fold cross-validation on a training set
// (calibration/ridge_cv.h), with what it costs in fitting time.
//
//   ridge_cv --training DIR|training.csv [--masks DIR|masks.csv] [--folds 5]
//            [--candidates 0,1e-6,1e-5,1e-4,1e-3,1e-2] [--shot-noise-weight 1]
//
// Prints a Markdown table of the candidates' cross-validated scores and the chosen one.
// Exit status 0, 1 on a fault in an input, 2 on a command line that does not parse.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "calibration/ridge_cv.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "exit_codes.h"

namespace speclight::host {
namespace {

using cli::kExitDataError;
using cli::kExitOk;
using cli::kExitUsageError;

// Keeps the order and any repeats of the text. Fields are trimmed before parsing, so "0, 1e-6"
// gives the same two values as "0,1e-6". One field that is not a number rejects the whole list.
std::vector<double> parse_list(const std::string& text) {
    std::vector<double> values;
    for (const std::string& field : split(text, ',')) {
        const auto value = parse_double(trim(field));
        if (!value) throw ToolError("--candidates: '" + field + "' is not a number");
        values.push_back(*value);
    }
    return values;
}

// snprintf cuts text that would outgrow the buffer instead of overrunning it. With 4 digits,
// 0.01234 gives "0.0123".
std::string fixed(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// Used for ridges, which span several powers of ten: 1e-6 prints as "1e-06" here, where two fixed
// decimals would show 0.00.
std::string general(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace
}  // namespace speclight::host

int main(int argc, char** argv) {
    using namespace speclight::host;
    std::string training_path, masks_path;
    // Held as text so that the default and a list from the command line go through the same
    // parse_list call.
    std::string candidates = "0,1e-6,1e-5,1e-4,1e-3,1e-2";
    int folds = 5;
    FitSettings settings;
    try {
        // Options come in name and value pairs: the body advances i a second time to take the
        // value. An option given twice keeps its last value.
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            // Tested before the name is looked at, so a lone last argument is reported as lacking
            // a value even when its name is unknown.
            if (i + 1 >= argc) {
                std::cerr << "ridge_cv: " << arg << " needs a value\n";
                return kExitUsageError;
            }
            const std::string value = argv[++i];
            if (arg == "--training") {
                training_path = value;
            } else if (arg == "--masks") {
                masks_path = value;
            } else if (arg == "--candidates") {
                candidates = value;
            } else if (arg == "--folds") {
                const auto v = parse_double(value);
                if (!v) throw ToolError("--folds: '" + value + "' is not a number");
                folds = static_cast<int>(*v);
            } else if (arg == "--shot-noise-weight") {
                const auto v = parse_double(value);
                if (!v) throw ToolError("--shot-noise-weight: '" + value + "' is not a number");
                settings.shot_noise_weight = *v;
            } else {
                std::cerr << "ridge_cv: unknown option " << arg << "\n";
                return kExitUsageError;
            }
        }
        if (training_path.empty()) {
            std::cerr << "usage: ridge_cv --training DIR [--masks DIR] [--folds 5] "
                         "[--candidates LIST] [--shot-noise-weight 1]\n";
            return kExitUsageError;
        }
        const auto training = read_reference_samples(training_path, ReferenceKind::kTraining);
        // Without --masks the training path is read a second time under the other kind, so one
        // directory holding both sets needs only --training.
        const auto masks = read_reference_samples(masks_path.empty() ? training_path : masks_path,
                                                  ReferenceKind::kMasks);
        // Started after both inputs are read, so file reading stays out of the reported time. The
        // steady clock cannot jump when the system time is adjusted.
        const auto start = std::chrono::steady_clock::now();
        const RidgeChoice choice =
            choose_ridge_by_cv(training, masks, settings, parse_list(candidates), folds);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cout << "| ridge | CV shape error RMS % | CV Δu′v′ median | CV lux error % median |\n"
                  << "|---|---|---|---|\n";
        for (const RidgeScore& score : choice.scores) {
            std::cout << "| " << general(score.ridge) << " | " << fixed(score.shape_rms_percent, 2)
                      << " | " << fixed(score.delta_uv_prime_median, 4) << " | "
                      << fixed(score.lux_error_median_percent, 2) << " |\n";
        }
        // The number of fits is worked out, not counted: one per score and fold, so six scores
        // with 5 folds print as 30.
        std::cout << "\nchosen ridge " << general(choice.ridge) << " (" << folds << "-fold, "
                  << training.size() << " training lights, "
                  << choice.scores.size() * static_cast<std::size_t>(folds) << " fits in "
                  << fixed(seconds, 2) << " s)\n";
        return kExitOk;
    } catch (const ToolError& error) {
        // Reached by ToolErrors from option values, from reading the inputs and from the
        // cross-validation alike. The table is printed only after the choice is complete, so a
        // failure before that leaves stdout empty.
        std::cerr << "ridge_cv: error: " << error.what() << "\n";
        return kExitDataError;
    }
}
