// One sample measured on the measurement entry point's own road (one reconstruction of the
// visible rows, one set of colour values, the mask distances in one pass, all scratch on
// the stack), with every value that the two pipelines hand back for it, not only the
// three the entry point packs.
//
// Meant for the host tools too: `speclight measure` and the Python package report every
// field of both pipelines for each sample of a log of millions, and take them from here in
// one pass rather than calling spec_calculate_cct_ev and spec_find_mask_and_calc_cct, which
// reconstruct the same spectrum twice. The values are those two pipelines' to the bit, and a
// refusal names the pipeline that refuses first and its code, as calling them in turn does.
#ifndef SPECLIGHT_INTERFACE_SAMPLE_MEASUREMENT_H
#define SPECLIGHT_INTERFACE_SAMPLE_MEASUREMENT_H

#include <cstdint>

#include "speclight.h"

namespace speclight::interface {

enum class MeasurementStage : uint8_t {
    kNone,            // measured
    kCctAndLux,       // spec_calculate_cct_ev would refuse the sample with `code`
    kClassification,  // spec_find_mask_and_calc_cct would refuse it with `code`
};

struct MeasurementFailure {
    MeasurementStage stage = MeasurementStage::kNone;
    int32_t code = SPEC_OK;
};

struct SampleValues {
    // spec_calculate_cct_ev's illuminance (before the entry point narrows it to float).
    double lux = 0.0;
    // spec_find_mask_and_calc_cct's outputs (its CCT and flag are also cct_ev's).
    uint8_t valid = 0;
    double cct = 0.0;  // 0.0 when not valid
    double x = 0.0;
    double y = 0.0;
    double duv = 0.0;
    double weighted_cct = 0.0;
    uint16_t best_mask = 0;   // index into the record's masks: the first smallest distance
    double similarity = 0.0;  // written only when asked for
};

// `a_gain` is the gain code that normalises the counts (both pipelines take it as an
// argument; the entry point passes the record's). `out` is written only on success.
MeasurementFailure measure_sample_values(const spec_cct_and_lux_input_t& input,
                                         const spec_param_from_xml_t& param, uint8_t a_gain,
                                         const double* envelope_min, const double* envelope_max,
                                         double* const* mask_data, bool with_similarity,
                                         SampleValues& out);

}  // namespace speclight::interface

#endif  // SPECLIGHT_INTERFACE_SAMPLE_MEASUREMENT_H
