/*
 * Turns a fit request into a calibration file in steps that the caller runs in order:
 * read_fit_sets loads the samples, fit_calibration_file fits them and renders the XML as text, and
 * write_fitted_calibration puts that text out once it has been measured against the training set.
 * While the sets are read, the files behind them are gathered as NamedInput entries, and the
 * output path is compared with that list before the slow part begins. fit_with_crosstalk settles
 * the crosstalk settings first, because the matrix is fitted with them. What one step learns
 * reaches the next through the returned structs; nothing is kept between calls.
 */
#include "calibration/calibration_fit.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

#include "calibration/loaded_calibration.h"
#include "calibration/reading_measurement.h"
#include "calibration/spectral_error.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "io/training_set.h"
#include "model/reference_colorimetry.h"

namespace speclight::host {
namespace {

std::vector<ReferenceSample> read_set(const std::string& path, ReferenceKind kind,
                                      const FitRequest& request) {
    std::string warning;
    std::vector<ReferenceSample> samples =
        read_reference_samples(path, kind, request.warn ? &warning : nullptr);
    // Without a warn callback the reader was given a null pointer, so `warning` is still empty
    // here and the empty std::function is not called, which would throw std::bad_function_call.
    if (!warning.empty()) request.warn(warning);
    return samples;
}

// `more` is taken by value so that its entries can be moved out. Order is kept, and a file that
// stands in both lists stays listed twice.
void append(std::vector<NamedInput>& inputs, std::vector<NamedInput> more) {
    for (NamedInput& input : more) inputs.push_back(std::move(input));
}

}  // namespace

// `settings` is a copy on purpose: the crosstalk outcome is written into it, the matrix fit reads
// it, and it is returned, so the caller can see values that differ from the ones it passed in.
CalibrationFit fit_with_crosstalk(const std::vector<ReferenceSample>& training,
                                  const std::vector<ReferenceSample>& masks, FitSettings settings,
                                  const CrosstalkChoice& choice,
                                  const std::string& reference_spectra_option) {
    // Runs over every training sample ahead of the switch, so the check holds for all the
    // crosstalk choices and comes before a search that would take time.
    for (const ReferenceSample& sample : training) require_counts(sample);
    CalibrationFit result;
    switch (choice.kind) {
        case CrosstalkChoice::Kind::kFit:
            result.crosstalk = fit_crosstalk(training, settings, choice.search);
            // Both values are taken without a look at `kept`, so the search's result must hold
            // usable numbers whether or not it kept its coefficients; `kept` only decides what the
            // header comment says.
            settings.x_talk_nir_clear_to_fx = result.crosstalk->x_talk_nir_clear_to_fx;
            settings.spec_value_scaling = result.crosstalk->spec_value_scaling;
            break;
        case CrosstalkChoice::Kind::kOff:
            break;
        case CrosstalkChoice::Kind::kGiven:
            // Replaces the crosstalk alone. The scaling stays as the settings have it, unlike
            // after a search, which sets both.
            settings.x_talk_nir_clear_to_fx = choice.given;
            break;
    }
    result.fit = fit_calibration(training, masks, settings, reference_spectra_option);
    result.settings = std::move(settings);
    return result;
}

// The text is split at '\n' by render_calibration_xml, which indents each line. The timing
// sentence must occur once in it: recorded_timing finds it there later and throws when it meets a
// second one.
std::string calibration_fit_comment(const CalibrationFit& fit, std::size_t training_count,
                                    std::size_t mask_count, const std::string& writer) {
    const std::optional<CrosstalkFit>& crosstalk = fit.crosstalk;
    // Smoothness and colour weight appear as a pair as soon as one of them is not 0: smoothness 0
    // with colour weight 0.5 prints both, 0 with 0 prints neither. The crosstalk scores are
    // printed only for a search that ran and was kept.
    return "AS7341 calibration written by " + writer + " from " + std::to_string(training_count) +
           " training samples and " + std::to_string(mask_count) + " masks; ridge penalty " +
           format_double(fit.settings.ridge, 6) +
           (fit.settings.smoothness != 0.0 || fit.settings.colour_weight != 0.0
                ? "; smoothness " + format_double(fit.settings.smoothness, 6) + "; colour weight " +
                      format_double(fit.settings.colour_weight, 6)
                : std::string()) +
           "; mask spectra " +
           (fit.settings.mask_spectra == MaskSpectra::kReference ? "reference" : "reconstructed") +
           ".\n" + timing_sentence(fit.fit.atime, fit.fit.astep) + "\n" +
           (crosstalk && crosstalk->kept
                ? "The crosstalk coefficients were fitted with the matrix (held-out score " +
                      format_fixed(crosstalk->without.score, 3) + " without them, " +
                      format_fixed(crosstalk->with.score, 3) + " with them).\n"
                : std::string()) +
           "Regenerate this file rather than edit it (tools/README.md).";
}

IlluminanceRange training_illuminance(const std::vector<ReferenceSample>& training) {
    IlluminanceRange range;
    for (std::size_t i = 0; i < training.size(); ++i) {
        const double lux = illuminance_lux(training[i].spectrum);
        // The first sample sets both ends, since the default 0 would otherwise remain the lowest
        // value. Lights of 300, 120 and 900 lx give 120..900; an empty set leaves 0..0.
        range.lowest = i == 0 ? lux : std::min(range.lowest, lux);
        range.highest = i == 0 ? lux : std::max(range.highest, lux);
    }
    return range;
}

FitSets read_fit_sets(const FitRequest& request) {
    const FitInputNames& names = request.names;
    FitSets sets;
    sets.training = read_set(request.training, ReferenceKind::kTraining, request);
    std::string masks_path = request.masks;
    if (masks_path.empty()) {
        if (!std::filesystem::is_directory(request.training)) {
            throw ToolError(names.masks + " is needed when " + names.training +
                            " names a file, not a folder");
        }
        // The same folder serves both reads; the ReferenceKind passed along decides which list in
        // it is meant.
        masks_path = request.training;
    }
    sets.masks = read_set(masks_path, ReferenceKind::kMasks, request);
    sets.inputs = reference_set_inputs(
        sets.training, reference_samples_file(request.training, ReferenceKind::kTraining),
        names.training);
    // Masks that came from the training folder are listed under the training option's name,
    // because the user gave no masks option that a message could point to.
    append(sets.inputs, reference_set_inputs(
                            sets.masks, reference_samples_file(masks_path, ReferenceKind::kMasks),
                            masks_path == request.training ? names.training : names.masks));
    return sets;
}

FittedCalibration fit_calibration_file(const FitSets& sets, const FitRequest& request) {
    const IlluminanceRange range = training_illuminance(sets.training);
    // Only the brightest light is judged, so a set from 0.01 to 500 lx passes: one dim lamp is no
    // sign of a wrong unit. An empty set is left out because its 0..0 would count as too dark.
    if (request.warn && !sets.training.empty() &&
        (range.highest > kBrightestTrainingLux || range.highest < kDarkestTrainingLux)) {
        request.warn(request.names.training + ": the training spectra give " +
                     format_double(range.lowest, 6) + ".." + format_double(range.highest, 6) +
                     " lx, " +
                     (range.highest > kBrightestTrainingLux ? "brighter than direct sunlight"
                                                            : "darker than a moonlit night") +
                     ": are they in W/m²/nm? The calibration reads light in the spectra's "
                     "unit (mW/m²/nm would read a thousand times the light)");
    }
    // The crosstalk search's other units: read now, so that their spectra are inputs too.
    CrosstalkChoice choice = request.crosstalk;
    std::vector<NamedInput> inputs = sets.inputs;
    for (const std::string& unit : request.unit_training) {
        const std::string file = reference_samples_file(unit, ReferenceKind::kTraining);
        // The units are read for every crosstalk choice. When no search runs their samples go
        // unused, but their files still count as inputs that the output may not replace.
        choice.search.unit_training.push_back(
            {file, read_set(unit, ReferenceKind::kTraining, request)});
        append(inputs, reference_set_inputs(choice.search.unit_training.back().samples, file,
                                            request.names.unit_training));
    }
    // Before the fit, which takes seconds: an out that would replace one of the sets' files,
    // or that cannot be written at all.
    refuse_output_over_input(request.names.out, request.out, inputs);
    if (!request.out.empty()) probe_output(request.out);

    // The regularisation: as given, or chosen by cross-validation on the training lights
    // (with the crosstalk coefficients as given; the crosstalk search then runs with it).
    FittedCalibration result;
    FitSettings settings = request.settings;
    if (!request.cv_grid.empty()) {
        // The steady clock keeps the measured duration right even if the system time is changed
        // meanwhile.
        const auto start = std::chrono::steady_clock::now();
        result.cv =
            choose_regularisation_by_cv(sets.training, settings, request.cv_grid, request.cv_folds);
        result.cv_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Only these two come from the winning candidate. The other settings, the colour weight
        // among them, stay as requested.
        settings.ridge = result.cv->chosen.ridge;
        settings.smoothness = result.cv->chosen.smoothness;
    }
    result.fit = fit_with_crosstalk(sets.training, sets.masks, settings, choice,
                                    request.names.reference_spectra);
    result.text = render_calibration_xml(
        result.fit.fit.calibration, calibration_fit_comment(result.fit, sets.training.size(),
                                                            sets.masks.size(), request.writer));
    return result;
}

// Each sample of `training` must carry a reading, which is dereferenced directly, so pass the set
// that the fit was made from.
TrainingReadBack write_fitted_calibration(const FittedCalibration& fitted,
                                          const std::vector<ReferenceSample>& training,
                                          const std::string& out) {
    const Calibration& calibration = fitted.fit.fit.calibration;
    TrainingReadBack measured;
    // What a device will load, and how it measures the training set: read back from the
    // written file before it replaces the target.
    const auto check = [&](const std::string& written) {
        const LoadedCalibration loaded = LoadedCalibration::load(written);
        check_round_trip(calibration, loaded.param(), out.empty() ? "fitted calibration" : out);
        // Cleared on entry, so that the results belong to one run of the check and no sample is
        // listed twice.
        measured = TrainingReadBack{};
        for (const ReferenceSample& sample : training) {
            const CountReading& reading = *sample.reading;
            SampleMeasurement m;
            const LibraryOutcome outcome =
                loaded.measure(loaded.positions_of(reading.counts),
                               static_cast<uint8_t>(reading.exposure.gain_code), m);
            if (!outcome.ok()) {
                throw ToolError("training sample '" + sample.name +
                                "': the fitted calibration cannot measure it: " + outcome.reason());
            }
            const double true_lux = illuminance_lux(sample.spectrum);
            // Signed error relative to the truth: 510 lx measured for a true 500 lx gives 100 * 10
            // / 500 = +2 per cent.
            measured.lux.push_back({sample.name, 100.0 * (m.output.lux - true_lux) / true_lux});
            if (m.valid) {
                const double true_cct = reference_cct(tristimulus(sample.spectrum)).cct_k;
                measured.cct.push_back({sample.name, 100.0 * (m.cct_k - true_cct) / true_cct});
            }
            // A ToolError here drops the sample from the shape and colour lists only; its
            // illuminance and CCT entries stay. The lists can therefore differ in length, and
            // entries must be matched by name, not by index.
            try {
                const SpectralError spectral = measured_spectral_error(
                    sample.spectrum, reconstruction_of(loaded, reading), m.x, m.y);
                measured.shape.push_back({sample.name, spectral.shape_error_percent});
                measured.duv_prime.push_back({sample.name, spectral.delta_uv_prime});
            } catch (const ToolError&) {
                // A reconstruction without a positive value has no shape to compare.
            }
        }
    };
    if (out.empty()) {
        // The loader takes a path, so even a result that goes nowhere needs a file on disk, and
        // `scratch` has to live until the check has read it.
        OutputFile scratch = scratch_output("speclight-fit.xml");
        scratch.write(fitted.text);
        check(scratch.temporary_path());  // never committed: removed with `scratch`
    } else {
        // The check fills `measured` as it runs, so the value returned below describes the same
        // bytes that were written.
        write_whole_file(out, fitted.text, check);
    }
    return measured;
}

}  // namespace speclight::host
