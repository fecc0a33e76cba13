// speclight make-training: a simulated training set and mask list for `speclight fit`.
#include <CLI/CLI.hpp>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <vector>

#include "command_options.h"
#include "commands.h"
#include "common/data_paths.h"
#include "common/tool_error.h"
#include "io/light_list.h"
#include "io/training_set.h"
#include "model/generated_counts.h"
#include "model/reference_colorimetry.h"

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

// What the command has written, removed again unless it completes: a failed run leaves no
// half training set behind (the files it replaced are not restored).
class WrittenFiles {
  public:
    // Runs backwards so that files go before the folders that hold them, since remove deletes a
    // folder only when it is empty. A folder that has gained other files therefore stays. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    ~WrittenFiles() {
        if (kept_) return;
        std::error_code ignored;
        for (auto path = paths_.rbegin(); path != paths_.rend(); ++path) {
            std::filesystem::remove(*path, ignored);
        }
    }
    // Creates the folder and its parents, noting each one it creates.
    void make_directory(const std::string& path) {
        // Collected before create_directories, while it can still be seen which folders are
        // absent. With only 'a' present, the path a/b/spectra gives a/b/spectra, then a/b; the
        // reversed loop below stores a/b first, so the destructor removes spectra before its
        // parent.
        std::vector<std::filesystem::path> missing;
        for (std::filesystem::path p = path; !p.empty() && !std::filesystem::exists(p);
             p = p.parent_path()) {
            missing.push_back(p);
            // The parent of a root is the root itself, so without this the walk up could run
            // forever. A relative path ends at its empty parent instead.
            if (p == p.parent_path()) break;
        }
        std::error_code error;
        std::filesystem::create_directories(path, error);
        if (error) throw ToolError("cannot create the folder '" + path + "': " + error.message());
        for (auto p = missing.rbegin(); p != missing.rend(); ++p) paths_.push_back(*p);
    }
    // Before the file is written, so that a write that fails half-way is removed too.
    void add(const std::string& path) { paths_.push_back(path); }
    void keep() { kept_ = true; }

  private:
    std::vector<std::filesystem::path> paths_;
    bool kept_ = false;
};

// Each light's spectrum file in <out>/spectra and its counts, in list order.
std::vector<ReferenceSample> simulate_list(const std::vector<Light>& lights,
                                           const SensorModel& model,
                                           const MakeTrainingOptions& options,
                                           const std::string& prefix, bool masks,
                                           WrittenFiles& written) {
    std::vector<ReferenceSample> samples;
    for (const Light& light : lights) {
        ReferenceSample sample;
        sample.name = light.name;
        sample.type = light.type;
        sample.cct_k = light.cct_k;
        // Masks get the weight 1 whatever their list says.
        sample.weight = masks ? 1.0 : light.weight;
        if (masks && sample.type.empty()) {
            throw ToolError(options.mask_lights + ": mask '" + light.name + "' has no type");
        }
        if (masks && !sample.cct_k) {
            // No published CCT: the light's own, to the kelvin.
            sample.cct_k = std::round(reference_cct(tristimulus(light.irradiance)).cct_k);
        }
        sample.spectrum = light.irradiance;
        // The sample keeps the path relative to the output folder, while the file is written below
        // options.out: for the mask A and --out set, spectra/mask_A.csv and
        // set/spectra/mask_A.csv. The prefix lets a mask and a training light share a name without
        // sharing a file.
        sample.spectrum_path = "spectra/" + prefix + light.name + ".csv";
        const std::string spectrum_path = options.out + "/" + sample.spectrum_path;
        // A file that was there before the run is not noted, so a failed run does not delete it.
        if (!std::filesystem::exists(spectrum_path)) written.add(spectrum_path);
        write_spectrum_file(spectrum_path, light.irradiance);
        sample.reading = counts_of_light(model, light, options.timing.atime, options.timing.astep,
                                         nullptr, true, "make-training");
        samples.push_back(std::move(sample));
    }
    return samples;
}

void run_make_training(const MakeTrainingOptions& options) {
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
    const ChannelOrder order = channel_order_from(options.channels);
    const SensorModel model = sensor_model_from(options.sensor);
    const std::vector<Light> lights = read_light_list(options.lights);
    const std::vector<Light> mask_lights = read_light_list(options.mask_lights);
    // Comes after the options and both lists are accepted, so an error in those leaves the disk
    // untouched. A mask without a type is found only in simulate_list, when the training spectra
    // are already written; the exception then destroys this object, which removes them.
    WrittenFiles written;
    written.make_directory(options.out + "/spectra");

    const auto training = simulate_list(lights, model, options, "", false, written);
    const auto masks = simulate_list(mask_lights, model, options, "mask_", true, written);
    // Both lists are noted before either is written, so a failure in masks.csv also removes a new
    // training.csv.
    for (const char* list : {"/training.csv", "/masks.csv"}) {
        if (!std::filesystem::exists(options.out + list)) written.add(options.out + list);
    }
    write_reference_samples(options.out + "/training.csv", training, order);
    write_reference_samples(options.out + "/masks.csv", masks, order);
    // From here on the set is complete, and a failure to print the summary leaves it in place.
    written.keep();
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
