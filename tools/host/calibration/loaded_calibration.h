// The one owner of a loaded calibration on the host: the library's parameter record with
// its prepared masks, set up as the colour-sensor service's set-up does it (the loader,
// then the mask preparation), released on every path, and samples measured through the
// library's exported functions.
//
// Counts go in by channel position, as the service hands them to the library, with the
// sample's gain code. A sample the library refuses is an outcome (the function that
// refused it and its code), not an exception: a samples file goes on with its next sample.
//
// Threads: after construction nothing here writes the owner. Measuring calls the two
// pipelines, which take the gain code as an argument and only read the record and the
// prepared masks, with every output and scratch buffer on the caller's stack or the
// library's own per-call heap blocks. Any number of threads may measure with one
// LoadedCalibration at once; only construction, moving and destruction must not overlap a
// measurement.
#ifndef SPECLIGHT_HOST_LOADED_CALIBRATION_H
#define SPECLIGHT_HOST_LOADED_CALIBRATION_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "calibration/calibration_writer.h"
#include "common/channel_order.h"
#include "io/count_list.h"
#include "io/spectrum_file.h"
#include "speclight.h"

namespace speclight::host {

// What the library answered: SPEC_OK, or the function that refused and its code.
struct LibraryOutcome {
    const char* function = nullptr;  // null when every call returned SPEC_OK
    int32_t code = SPEC_OK;

    bool ok() const { return code == SPEC_OK; }
    // "spec_calculate_cct_ev returned -2 (SPEC_ERR_PARAM): the counts give no light ...".
    std::string reason() const;
};

// Every reported field of one sample: what the CCT and lux pipeline (the illuminance before
// its narrowing to float) and the classification pipeline (everything else) give for it,
// measured in one pass of the entry point's road (interface/sample_measurement.h).
// `output` is packed exactly as the measurement entry point CalcAS7341CCTAndLux packs it,
// bit for bit.
struct SampleMeasurement {
    double lux = 0.0;  // the CCT and lux pipeline's illuminance, before its narrowing to float
    // From the classification pipeline.
    double cct_k = 0.0;  // 0 when not valid
    bool valid = false;
    double duv = 0.0;
    double x = 0.0;
    double y = 0.0;
    std::string mask_type;
    std::string mask_name;
    double weighted_cct_k = 0.0;
    double similarity = 0.0;
    // The packed record of the measurement entry point.
    spec_cct_and_lux_output_t output{};

    // The first of lux, CCT, x, y, Duv, weighted CCT, similarity and the packed record's
    // lux and CCT that is NaN or infinite ("lux", "CCT", ..., "packed lux"), or null when
    // all are finite. A calibration holding NaN
    // or infinity loads, and then gives such results: they are not measurements.
    const char* non_finite_field() const;
};

// The entry point's packing of the two pipelines' results: lux narrowed to float; cct =
// float(floor(weighted CCT)) + float(CCT / 100000), added in single precision.
spec_cct_and_lux_output_t pack_output(double lux, uint8_t valid, double cct_k,
                                      double weighted_cct_k);

// What the plots draw: the reconstructed spectrum and how the classification sees it.
struct SpectrumView {
    std::array<double, SPEC_SPECTRUM_LEN> spectrum{};
    double mean = 0.0;  // over 380..750 nm, as the mask comparison normalises it
    uint16_t best_mask = 0;
    spec_color_space_values_t colour{};
};

using ChannelValues = std::array<double, SPEC_CHANNEL_COUNT>;  // by channel position

// The most threads that measure with one LoadedCalibration at once, for `speclight measure
// --threads` and the Python package's measure(): more than any host has processors, few
// enough that a mistyped count does not ask the system for threads it cannot start.
constexpr unsigned kMaxMeasureThreads = 1024;

class LoadedCalibration {
  public:
    // Loads the file with spec_param_load_from_xml and prepares the masks with InitData.
    // Throws ToolError when the file cannot be read or is larger than
    // kMaxCalibrationFileBytes (calibration/check.h), when the loader refuses it (naming the faults
    // that the checker, calibration/check.h, finds), when it has no masks or more than the
    // classification scores, or when the masks cannot be prepared.
    static LoadedCalibration load(const std::string& path);

    // The record that loading a file of this content gives (every float widened). The
    // masks are prepared when there are any; without masks the owner still gives channel
    // values and spectra, and measure() refuses. Throws ToolError when they cannot be
    // prepared.
    explicit LoadedCalibration(const Calibration& calibration);

    LoadedCalibration(LoadedCalibration&& other) noexcept;
    LoadedCalibration& operator=(LoadedCalibration&& other) noexcept;
    LoadedCalibration(const LoadedCalibration&) = delete;
    LoadedCalibration& operator=(const LoadedCalibration&) = delete;
    ~LoadedCalibration();

    const spec_param_from_xml_t& param() const { return *param_; }
    // The gain code of the calibration (the record's a_gain as loaded; measuring never
    // changes it).
    uint8_t calibration_gain_code() const { return param_->a_gain; }
    ChannelOrder channel_order() const;
    bool has_masks() const { return mask_data_ != nullptr; }
    // The prepared masks (InitData's arrays); null without masks.
    const double* mask_min() const { return mask_min_; }
    const double* mask_max() const { return mask_max_; }
    const double* const* mask_data() const { return mask_data_; }

    // The record's content as a Calibration, masks included, every value narrowed back to
    // the float it was widened from (exact: the record holds floats), so that
    // LoadedCalibration(content()) gives this record again; a variant of a loaded file
    // (its masks repeated, its white balance changed) is built from it. The configuration
    // name is not in the record: empty.
    Calibration content() const;

    // Counts by channel identity (F1..F8, NIR, Clear) put in this calibration's positions.
    PositionCounts positions_of(const std::array<uint32_t, SPEC_CHANNEL_COUNT>& by_id) const;

    // One sample: what spec_calculate_cct_ev and then spec_find_mask_and_calc_cct give for
    // it, in one pass, with `gain_code` as the gain code that normalises the counts (the
    // service sets the record's a_gain to it when it reprograms the sensor's gain).
    // `result` is written only when both would return SPEC_OK; otherwise the outcome names
    // the first that refuses, with its code.
    LibraryOutcome measure(const PositionCounts& counts, uint8_t gain_code,
                           SampleMeasurement& result) const;

    // The library's channel values (spec_calculate_basic_values, then
    // spec_scale_basic_values).
    LibraryOutcome channel_values(const PositionCounts& counts, uint8_t gain_code,
                                  ChannelValues& values) const;
    // The 621-point spectrum the library reconstructs (then spec_calculate_spectrum).
    LibraryOutcome reconstruct(const PositionCounts& counts, uint8_t gain_code,
                               Spectrum& spectrum) const;
    // The spectrum, its mean, its best mask and its colour values, as the classification
    // pipeline computes them.
    LibraryOutcome view(const PositionCounts& counts, uint8_t gain_code, SpectrumView& view) const;

  private:
    LoadedCalibration();
    void prepare_masks(const std::string& what);
    void release() noexcept;

    std::unique_ptr<spec_param_from_xml_t> param_;
    double** mask_data_ = nullptr;
    double* mask_min_ = nullptr;
    double* mask_max_ = nullptr;
};

// Fills a record's values from a calibration (masks excluded), widening every float.
void fill_param_values(const Calibration& calibration, spec_param_from_xml_t& param);

// The record the loader gave for the file written at `path` must hold exactly what was
// meant, masks included; anything else is a fault of the writer: ToolError "'PATH' does
// not load back as written (WHAT); this is a fault of the tool".
void check_round_trip(const Calibration& meant, const spec_param_from_xml_t& loaded,
                      const std::string& path);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_LOADED_CALIBRATION_H
