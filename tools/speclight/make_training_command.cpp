// speclight make-training: a simulated training set and mask list for `speclight fit`.
#include <CLI/CLI.hpp>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include "command_options.h"
#include "commands.h"
#include "common/data_paths.h"
#include "common/output_file.h"
#include "common/output_set.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "io/list_names.h"
#include "io/spectrum_file.h"
#include "io/training_set.h"
#include "model/generated_counts.h"
#include "model/light_list.h"
#include "model/light_sources.h"
#include "model/reference_colorimetry.h"
#include "standard_output.h"

namespace speclight::cli {
using namespace speclight::host;
namespace {

// Turns two light lists, one for training and one for masks, into a folder of simulated samples.
// The subcommand's callback hands the parsed options to run_make_training, which checks them and
// reads both lists before it touches the output folder. simulate_list then runs once per list,
// writing the spectrum files and returning the samples that go into the two CSV lists. One
// WrittenFiles object spans all the writing: each new path is noted before its file is written,
// and keep is called only after the last list.
struct MakeTrainingOptions {
    std::string lights;
    std::string mask_lights;
    std::string out;
    TimingOptions timing;
    std::string channels;
    SensorOptions sensor;
};

// Each light's counts and the name of its spectrum file under spectra/, in list order;
// nothing is written yet.
std::vector<ReferenceSample> simulate_list(const std::vector<Light>& lights,
                                           const SensorModel& model,
                                           const MakeTrainingOptions& options,
                                           const std::string& prefix, bool masks) {
    std::vector<ReferenceSample> samples;
    for (const Light& light : lights) {
        ReferenceSample sample;
        sample.name = light.name;
        sample.type = light.type;
        sample.cct_k = light.cct_k;
        sample.weight = masks ? 1.0 : light.weight;
        if (masks && sample.type.empty()) {
            throw ToolError(options.mask_lights + ": mask '" + light.name + "' has no type");
        }
        if (masks && !sample.cct_k) {
            // No published CCT: the light's own, to the kelvin.
            sample.cct_k = std::round(reference_cct(tristimulus(light.irradiance)).cct_k);
        }
        sample.spectrum = light.irradiance;
        sample.spectrum_path = "spectra/" + prefix + light.name + ".csv";
        sample.reading = counts_of_light(model, light, options.timing.atime, options.timing.astep,
                                         nullptr, true);
        samples.push_back(std::move(sample));
    }
    return samples;
}

// Masks' spectra are "spectra/mask_NAME.csv": a training light named "mask_NAME" would share
// the file, and one of the two rows would point at the other's spectrum.
void refuse_shared_spectrum_files(const std::vector<Light>& lights,
                                  const std::vector<ReferenceSample>& training,
                                  const std::vector<Light>& mask_lights,
                                  const std::vector<ReferenceSample>& masks,
                                  const MakeTrainingOptions& options) {
    // Compared without case: spectra/mask_a.csv and spectra/mask_A.csv are one file where
    // case is ignored.
    std::map<std::string, const Light*> training_files;
    for (std::size_t i = 0; i < training.size(); ++i) {
        training_files[folded_name(training[i].spectrum_path)] = &lights[i];
    }
    for (std::size_t i = 0; i < masks.size(); ++i) {
        const auto clash = training_files.find(folded_name(masks[i].spectrum_path));
        if (clash == training_files.end()) continue;
        throw ToolError(options.mask_lights + ":" + std::to_string(mask_lights[i].line) +
                        ": field 1 (name): mask '" + mask_lights[i].name + "' would write " +
                        masks[i].spectrum_path + ", the spectrum file of the training light '" +
                        clash->second->name + "' (" + options.lights + ":" +
                        std::to_string(clash->second->line) + "); rename one of them");
    }
}

// Every count is computed before anything is written, and every file is written before
// any replaces its target, the spectra first and training.csv last (OutputSet). A run that
// fails (a light that saturates, an unreadable spectrum, a full disk) so leaves an existing
// set as it was, never a new training.csv beside the old masks.csv or spectra of another
// run's levels; one into a new folder leaves no folder.
void run_make_training(const MakeTrainingOptions& options) {
    require_output_name(options.out, "--out", "the training set's folder");
    if (options.out == "-") {
        throw ToolError(
            "--out names a folder (training.csv, masks.csv, spectra/): '-' "
            "(standard output) cannot hold one");
    }
    if (std::filesystem::exists(options.out) && !std::filesystem::is_directory(options.out)) {
        throw ToolError("--out '" + options.out + "' is a file, not a folder");
    }
    require_input_file(options.lights, "--lights");
    require_input_file(options.mask_lights, "--mask-lights");
    const SensorModel model = sensor_model_from(options.sensor);
    std::vector<NamedInput> inputs = sensor_inputs(model);
    inputs.push_back({"--lights", options.lights});
    inputs.push_back({"--mask-lights", options.mask_lights});
    for (const char* list : {"/training.csv", "/masks.csv"}) {
        refuse_output_over_input("--out", options.out + list, inputs);
    }
    const ChannelOrder order = channel_order_from(options.channels);
    const std::vector<Light> lights = read_light_list(options.lights, LightUse::kModelledCounts);
    const std::vector<Light> mask_lights =
        read_light_list(options.mask_lights, LightUse::kShapeOnly);
    const auto training = simulate_list(lights, model, options, "", false);
    const auto masks = simulate_list(mask_lights, model, options, "mask_", true);
    if (masks.size() > SPEC_MAX_MASKS) {
        warn(options.mask_lights + ": " + std::to_string(masks.size()) +
             " masks; fit refuses more than " + std::to_string(SPEC_MAX_MASKS) +
             " (the library's classification scores at most that many)");
    }
    refuse_shared_spectrum_files(lights, training, mask_lights, masks, options);
    // A spectrum the set writes may not be a file a light is read from (a lab's measured
    // spectrum kept in OUT/spectra/, say): it would be replaced by its scaled copy.
    for (const std::vector<Light>* list : {&lights, &mask_lights}) {
        for (const Light& light : *list) {
            const std::string file = source_file(light.source, directory_of(light.list));
            if (!file.empty()) {
                inputs.push_back(
                    {light.list + ":" + std::to_string(light.line) + " ('" + light.name + "')",
                     file});
            }
        }
    }
    std::vector<std::string> spectra;
    for (const auto* list : {&training, &masks}) {
        for (const ReferenceSample& sample : *list) {
            spectra.push_back(options.out + "/" + sample.spectrum_path);
        }
    }
    refuse_outputs_over_inputs("--out", spectra, inputs);

    CreatedFolders created;
    created.make_directory(options.out + "/spectra");
    OutputSet files(options.out, [](const std::string& notice) { warn(notice); });
    for (const auto* list : {&training, &masks}) {
        for (const ReferenceSample& sample : *list) {
            files.write(options.out + "/" + sample.spectrum_path,
                        spectrum_file_text(sample.spectrum));
        }
    }
    files.write(options.out + "/masks.csv", reference_samples_text(masks, order));
    files.write(options.out + "/training.csv", reference_samples_text(training, order));
    files.commit();
    created.keep();
    std::cout << "wrote " << training.size() << " training samples to " << options.out
              << "/training.csv and " << masks.size() << " masks to " << options.out
              << "/masks.csv\n";
}

}  // namespace

void add_make_training_command(CLI::App& app) {
    // Shared with the callback, which runs during parse, after this function has returned; the
    // options registered below also store their values through references into it.
    auto options = std::make_shared<MakeTrainingOptions>();
    CLI::App* command = app.add_subcommand(
        "make-training", "Simulate a training set and a mask list for 'speclight fit'");
    command->footer(
        "Every light of the lists scaled to its illuminance, its spectrum file, and the "
        "counts of the modelled sensor (no noise). Writes OUT/training.csv, OUT/masks.csv "
        "and OUT/spectra/.");
    command->add_option("--lights", options->lights, "light list of the training set")->required();
    command
        ->add_option("--mask-lights", options->mask_lights,
                     "light list of the masks (type required, cct_K optional)")
        ->required();
    command->add_option("--out", options->out, "output folder")->required();
    add_timing_options(*command, options->timing, "of the simulated counts");
    add_channels_option(*command, options->channels);
    add_sensor_options(*command, options->sensor);
    command->callback([options] { run_make_training(*options); });
}

}  // namespace speclight::cli
