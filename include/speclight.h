/*
 * speclight — light-measurement algorithms for the AS7341 multispectral colour sensor.
 *
 * The colour-sensor service calls GetAlgoParamFromXml() once to load the device's
 * calibration file and prepare the light-source masks, then CalcAS7341CCTAndLux() for
 * every sample of ten channel counts. Every step is also exported on its own.
 *
 * Conventions shared by every function below:
 *  - Result codes are spec_error_t values returned as int32_t: 0 on success, negative on
 *    failure. On failure no out-argument is written unless the function says otherwise.
 *  - Spectra are arrays of double, index 0 at 380 nm, one entry per nanometre.
 *  - Memory handed to the caller comes from malloc(); the caller releases it with free().
 *  - Nothing is thread-local or locked. Set-ups must not overlap one another (they share
 *    the library's calibration path) nor a measurement on the same record. After a
 *    set-up that returned 0, measurements may run on many threads at once with the one
 *    record and the three mask-data variables: they only read them. A measurement finding
 *    *normalizedMaskData null prepares the mask data and writes the three variables, and
 *    then must not overlap any other call that shares them.
 *
 * The service's life cycle:
 *  1. Zero-fill the record (calloc, `= {0}`) and the three mask-data variables before the
 *     first set-up: set-up releases the record's `masks` block with free(), whatever it
 *     holds, so a record from malloc() or the stack with junk in `masks` crashes it.
 *  2. GetAlgoParamFromXml(). On -1 do not measure with the record: a failed load may leave
 *     some fields stored and others not, and measurements would still succeed on them.
 *     Release what it may have left, as in 4. The log names the failing step only
 *     ("Error on InitData", "Error on load ../xml/AS7341.xml" whatever the file's path);
 *     run `speclight check` on the calibration file to learn which element is at fault.
 *  3. CalcAS7341CCTAndLux() for every sample. The gain it divides by is the record's
 *     `a_gain`, from the calibration file; the input's `gain` is never read. A service
 *     whose sensor runs at another gain writes `a_gain` between measurements, never while
 *     one runs.
 *  4. Before setting up again, release the prepared mask data: free() each array of
 *     *normalizedMaskData (mask_count mod 65536 of them: the preparation takes 16 bits),
 *     then *normalizedMaskData, *normalizedMaskMin and *normalizedMaskMax, and set the
 *     three variables to null (set-up frees the record's `masks` itself as it loads). At
 *     the end, release those and free() the record's `masks` too.
 *  The library keeps what the file states: a calibration whose numbers are "nan" or "inf",
 *  whose white balance is 0, or with more than SPEC_MAX_MASKS masks loads, and its
 *  measurements then give NaN or fail. `speclight check FILE` reports each of these; run
 *  it on every calibration before it ships.
 *
 * This header compiles as C and as C++. The two loader helpers that take a tinyxml2
 * element or return a list of strings live in speclight_loader.hpp (C++ only).
 */
#ifndef SPECLIGHT_H
#define SPECLIGHT_H

#include <stddef.h>
#include <stdint.h>

#if defined(SPECLIGHT_BUILDING_LIBRARY)
#define SPEC_API __attribute__((visibility("default")))
#else
#define SPEC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================================
 * Records, constants and result codes
 * ====================================================================================== */

#define SPEC_CHANNEL_COUNT 10   /* F1..F8, NIR, Clear */
#define SPEC_SPECTRUM_LEN 621   /* 380..1000 nm at 1 nm */
#define SPEC_VISIBLE_LEN 401    /* 380..780 nm at 1 nm: masks, prepared arrays, CMFs */
#define SPEC_MASK_RANGE_END 370 /* last index (750 nm) of the mask comparison range */
#define SPEC_EPS 1e-6           /* added to denominators throughout */
#define SPEC_MASK_TEXT_LEN 512  /* bytes of a mask's type and name */
#define SPEC_MAX_MASKS 512      /* most masks the classification pipeline scores */

/* Channel identities used by channel_config. */
#define SPEC_CHANNEL_F1 0
#define SPEC_CHANNEL_F8 7
#define SPEC_CHANNEL_NIR 8
#define SPEC_CHANNEL_CLEAR 9

typedef enum spec_error_t {
    SPEC_OK = 0,
    SPEC_ERR_FAIL = -1,  /* failure without a finer cause (allocation, entry points) */
    SPEC_ERR_PARAM = -2, /* invalid argument, range out of bounds, zero sums */
    SPEC_ERR_DATA = -3,  /* the data cannot be used (mean not positive) */
    SPEC_ERR_CONFIG = -4 /* the calibration file is missing or invalid */
} spec_error_t;

/* One sample of sensor counts. counts[i] belongs to the channel that position i of the
 * calibration file's channel list names. `gain` is passed along but never read. */
typedef struct spec_cct_and_lux_input_t {
    uint32_t counts[SPEC_CHANNEL_COUNT];
    uint32_t gain;
} spec_cct_and_lux_input_t;

/* The result of one measurement; written only when the measurement succeeds.
 * cct packs floor(mask-weighted CCT) + measured CCT / 100000 (0 when not valid): the whole
 * number is the masks' weighted colour temperature (0 with a single mask, whose weighting
 * has nothing to weigh), the fraction times 100000 the measured CCT, to about 50 K near
 * 5000 K (a float's resolution there). */
typedef struct spec_cct_and_lux_output_t {
    float lux;
    float cct;
    uint8_t valid;
} spec_cct_and_lux_output_t;

/* One reference light source ("mask"). type and name are always terminated strings. */
typedef struct spec_light_source_mask_t {
    char type[SPEC_MASK_TEXT_LEN];
    char name[SPEC_MASK_TEXT_LEN];
    double cct;                        /* kelvin */
    double spectrum[SPEC_VISIBLE_LEN]; /* relative spectral power, 380..780 nm */
} spec_light_source_mask_t;

/* The calibration of one device, filled from its calibration file. Each field bears the
 * name of the file's element it comes from. The service owns the record and the mask
 * block that `masks` points to. */
typedef struct spec_param_from_xml_t {
    int32_t channel_config[SPEC_CHANNEL_COUNT]; /* identity (0..9) of each position */
    double white_balance_data[SPEC_CHANNEL_COUNT];
    double calibration_matrix[SPEC_SPECTRUM_LEN * SPEC_CHANNEL_COUNT]; /* row = wavelength */
    double spec_value_scaling[SPEC_CHANNEL_COUNT];
    double x_talk_nir_clear_to_fx[SPEC_CHANNEL_COUNT];
    double lux_corr_coeff[4];
    uint8_t a_gain;              /* gain factor = 2^a_gain / 2 */
    int16_t flicker_sample_rate; /* stored for the service; never read here */
    spec_light_source_mask_t* masks;
    uint32_t mask_count;
} spec_param_from_xml_t;

/* The colour values of one spectrum. */
typedef struct spec_color_space_values_t {
    double X;
    double Y;
    double Z;
    double lux; /* never negative */
    double x;
    double y;
    double u; /* CIE 1976 u' */
    double v; /* CIE 1976 v' */
    double duv;
    uint8_t valid; /* 1 when cct is valid */
    double cct;    /* kelvin */
} spec_color_space_values_t;

typedef struct spec_library_version_t {
    uint32_t major;
    uint32_t minor;
    uint32_t patch;
} spec_library_version_t;

/* Writes the library's release version. SPEC_ERR_PARAM for a null record (nothing written). */
SPEC_API int32_t spec_get_library_version(spec_library_version_t* version);

/* ======================================================================================
 * Colorimetry: tristimulus values, illuminance, chromaticity, CCT and Duv
 * ====================================================================================== */

/* CIE 1931 2° colour-matching functions x̄, ȳ, z̄ at 380..780 nm, 1 nm steps. */
SPEC_API extern const double SpectrumToXYZ_380_780[SPEC_VISIBLE_LEN][3];

/* Robertson's 31 isotemperature lines {1/T, u, v, dv/du}, highest temperature first,
 * for the CIE 1931 2° observer (read by the CCT) and the CIE 1964 10° observer. */
SPEC_API extern const double XYZtoCCT_2[31][4];
SPEC_API extern const double XYZtoCCT_10[31][4];

/* Fills X, Y, Z, lux, x, y, u, v and (through spec_calc_cct_delta_uv) valid, cct, duv
 * from entries 0..400 of `spectrum`. SPEC_ERR_PARAM for null pointers (nothing written)
 * or X+Y+Z == 0 (X, Y, Z and lux written); otherwise the CCT's result. */
SPEC_API int32_t spec_calculate_color_space_values(const double* spectrum,
                                                   const double* lux_corr_coeff,
                                                   spec_color_space_values_t* values);

/* CIE 1976 u', v' of X, Y, Z. SPEC_ERR_PARAM for null outputs or X+15Y+3Z == 0. */
SPEC_API int32_t spec_calc_uv(double* u, double* v, double X, double Y, double Z);

/* CCT in kelvin by Robertson's method over XYZtoCCT_2, Duv (never negative) and whether
 * the CCT is valid (Duv <= 0.05, inside the table). SPEC_ERR_PARAM for null outputs or
 * X+15Y+3Z == 0, nothing written. */
SPEC_API int32_t spec_calc_cct_delta_uv(uint8_t* valid, double* cct, double* duv, double X,
                                        double Y, double Z);

/* Euclidean distance between (u1, v1) and (u2, v2). */
SPEC_API double spec_calc_delta_uv(double u1, double v1, double u2, double v2);

/* ((b - a) * f) + a; f is not limited to 0..1. */
SPEC_API double spec_linear_interpolation(double a, double b, double f);

/* ======================================================================================
 * Channel processing, spectrum reconstruction and sensor timing
 * ====================================================================================== */

/* 2^(a_gain mod 32) / 2: code 0 gives 0.5, code 10 gives 512. */
SPEC_API double spec_calculate_gain_value(uint8_t a_gain);

/* channel_values[i] = counts[i] / (gain factor * 250 + SPEC_EPS). `gain` is not read.
 * SPEC_ERR_PARAM for a null input or output (nothing written). */
SPEC_API int32_t spec_calculate_basic_values(const spec_cct_and_lux_input_t* input, uint32_t gain,
                                             uint8_t a_gain, double* channel_values);

/* Removes the near-infrared crosstalk from the visible positions in place, using the NIR
 * and Clear positions that param->channel_config names. SPEC_ERR_PARAM for a null
 * pointer (nothing written); otherwise SPEC_OK. */
SPEC_API int32_t spec_scale_basic_values(const spec_param_from_xml_t* param,
                                         const double* spec_value_scaling,
                                         const double* x_talk_nir_clear_to_fx,
                                         double* channel_values);

/* spectrum[k] = sum over i of (matrix[10k+i] * channel_values[i]) * white_balance[i],
 * for the 621 wavelengths. SPEC_ERR_PARAM for a null pointer (spectrum untouched). */
SPEC_API int32_t spec_calculate_spectrum(const double* calibration_matrix,
                                         const double* white_balance_data,
                                         const double* channel_values, double* spectrum);

/* (ATIME + 1) * (ASTEP + 1) steps of 2.78 us, in milliseconds. */
SPEC_API double spec_calculate_integration_time_ms(uint8_t atime, uint16_t astep);

/* Register values for a requested integration time: ASTEP 499 and ATIME = floor(0.72 x
 * milliseconds) - 1, clamped to the reachable 0..255. A step of ASTEP 499 lasts 1.39 ms
 * (0.719 steps per ms), so the time reached can be up to a step longer than asked for
 * (25 ms gives 25.02 ms). Null outputs are not written. */
SPEC_API void spec_calc_atime_astep_from_intTimeMs(uint32_t int_time_ms, uint8_t* atime,
                                                   uint16_t* astep);

/* ======================================================================================
 * Light-source masks: preparation and matching
 * ====================================================================================== */

/* Mean of spectrum[start_index..end_index] (end included). SPEC_ERR_PARAM for null
 * pointers, end < start or end > 620 (nothing written); SPEC_ERR_DATA when the mean is
 * not positive (the mean is stored all the same). */
SPEC_API int32_t spec_calc_spectrum_mean(const double* spectrum, uint16_t start_index,
                                         uint16_t end_index, double* spectrum_mean);

/* Fills the envelopes (entries 0..370) and each mask's normalised first difference
 * (entries 0..369) into caller arrays of 401 doubles; the remaining entries are zeroed.
 * SPEC_ERR_PARAM for null pointers or mask_count 0; SPEC_ERR_FAIL when the scratch
 * cannot be allocated; SPEC_ERR_DATA when a mask's mean is not positive. Outputs are
 * untouched on failure. */
SPEC_API int32_t SpecParamInitMaskdata(const spec_light_source_mask_t* masks, uint16_t mask_count,
                                       double* normalizedMaskMin, double* normalizedMaskMax,
                                       double* const* normalizedMaskData);

/* Allocates (malloc) and prepares the mask data and stores it in the caller's three
 * variables, which the caller owns from then on (it never reads or releases what they held:
 * release earlier arrays before preparing again). SPEC_ERR_FAIL for mask_count 0, nothing
 * touched; SPEC_ERR_PARAM for a null variable address, SPEC_ERR_FAIL for an allocation
 * failure and SPEC_ERR_DATA when the preparation fails (the last two logged), after which
 * the variables given are null. */
SPEC_API int32_t InitData(const spec_light_source_mask_t* masks, double** normalizedMaskMin,
                          double** normalizedMaskMax, uint16_t mask_count,
                          double*** normalizedMaskData);

/* Distance of the spectrum's normalised first difference from every mask's over
 * start_index..end_index-1, and the first best mask. SPEC_ERR_PARAM for null pointers,
 * mask_count 0, end > 400 or start > end; SPEC_ERR_FAIL when the scratch cannot be
 * allocated. Nothing is written on failure. */
SPEC_API int32_t SpecCompMasksWithSpectrum(const double* spectrum, uint16_t mask_count,
                                           uint16_t start_index, uint16_t end_index,
                                           uint16_t* best_mask_index, double* best_mask_distance,
                                           double* mask_distances,
                                           double* const* normalizedMaskData, double spectrum_mean);

/* 100 x the mean amount by which the normalised spectrum leaves the envelope band over
 * start_index..end_index (end included). SPEC_ERR_PARAM for null pointers, end > 400 or
 * start > end (nothing written). */
SPEC_API int32_t SpecCalcOutsideIntegral(const double* spectrum, uint16_t start_index,
                                         uint16_t end_index, double* outside_integral,
                                         const double* normalizedMaskMin,
                                         const double* normalizedMaskMax, double spectrum_mean);

/* Mean, mask comparison and outside integral over 0..370 in one call, and the similarity
 * 100 - (outside integral + best distance). Passes on the first failing step's code;
 * nothing is written on failure. */
SPEC_API int32_t SpecFindMask(const double* spectrum, uint16_t mask_count,
                              uint16_t* best_mask_index, double* similarity, double* mask_distances,
                              const double* normalizedMaskMin, const double* normalizedMaskMax,
                              double* const* normalizedMaskData);

/* Mask distance of two arrays: sum of |first - second| over start_index..end_index-1,
 * divided by ((end - start + 1) * 100 + SPEC_EPS). SPEC_ERR_PARAM for null pointers or
 * end < start (nothing written). */
SPEC_API int32_t SpecCalcSpectrumDelta(uint16_t start_index, uint16_t end_index,
                                       double* spectrum_delta, const double* first_values,
                                       const double* second_values);

/* ======================================================================================
 * Calibration file: location and loader
 * ====================================================================================== */

/* Resolves, once per library load, the calibration file's path into the library's path
 * buffer: the product file named after the device-tree product name, or the default.
 * Every problem is logged; a path is always produced. */
SPEC_API void getParaXmlPath(void);

/* Loads a calibration file into the fields of one record. SPEC_ERR_PARAM for a null path,
 * a_gain, flicker_sample_rate, masks or mask_count (nothing touched); SPEC_ERR_CONFIG
 * for any fault of the file. Values stored before a fault stay stored; a fault that aborts
 * the load releases *masks and leaves it null with *mask_count 0. */
SPEC_API int32_t spec_param_load_from_xml(const char* path, int32_t* channel_config,
                                          double* white_balance_data, double* calibration_matrix,
                                          double* spec_value_scaling,
                                          double* x_talk_nir_clear_to_fx, double* lux_corr_coeff,
                                          uint8_t* a_gain, int16_t* flicker_sample_rate,
                                          spec_light_source_mask_t** masks, uint32_t* mask_count);

/* ======================================================================================
 * Pipelines and entry points
 * ====================================================================================== */

/* Counts -> channel values -> spectrum -> colour values. Writes valid, cct (0.0 when not
 * valid) and lux on success only. SPEC_ERR_PARAM for null outputs (checked first) or the
 * stages' own checks; SPEC_ERR_FAIL when scratch cannot be allocated. param,
 * spec_value_scaling and x_talk_nir_clear_to_fx must be valid: the crosstalk step's
 * result is not examined (so it is with the classification below). */
SPEC_API int32_t spec_calculate_cct_ev(
    const spec_cct_and_lux_input_t* input, const spec_param_from_xml_t* param,
    const double* white_balance_data, const double* lux_corr_coeff, uint32_t gain, uint8_t a_gain,
    const double* spec_value_scaling, const double* x_talk_nir_clear_to_fx,
    const double* calibration_matrix, uint8_t* valid, double* cct, double* lux);

/* Classifies one sample against the prepared masks: best mask's type and name, the
 * mask-weighted CCT, and the spectrum's x, y, CCT, validity and (optional) Duv and
 * similarity. mask_count must be 1..SPEC_MAX_MASKS. Outputs are written on success only. */
SPEC_API int32_t spec_find_mask_and_calc_cct(
    const spec_cct_and_lux_input_t* input, const spec_param_from_xml_t* param,
    const double* white_balance_data, const double* lux_corr_coeff, uint32_t gain, uint8_t a_gain,
    const double* spec_value_scaling, const double* x_talk_nir_clear_to_fx,
    const spec_light_source_mask_t* masks, uint16_t mask_count, const double* calibration_matrix,
    double* x, double* y, double* duv, uint8_t* valid, double* cct, double* weighted_cct,
    char* type, char* name, double* similarity, const double* normalizedMaskMin,
    const double* normalizedMaskMax, double* const* normalizedMaskData);

/* The service's per-sample call: prepares the mask data when *normalizedMaskData is null,
 * runs both pipelines and packs lux, cct and valid into the output record. 0 on success;
 * -1 on any failure (logged with its cause), output record untouched. The last three
 * arguments are not tested for null: they must be the addresses of the service's three
 * mask-data variables. */
SPEC_API int32_t CalcAS7341CCTAndLux(const spec_cct_and_lux_input_t* cctAndLuxInput,
                                     spec_cct_and_lux_output_t* cctAndLuxOutput,
                                     const spec_param_from_xml_t* paramFromXml,
                                     double*** normalizedMaskData, double** normalizedMaskMin,
                                     double** normalizedMaskMax);

/* The service's set-up call: locates and loads the calibration file into the record and
 * prepares the mask data into the three variables. 0 on success; -1 on any failure
 * (logged). Prepared data from an earlier set-up is not released here. */
SPEC_API int32_t GetAlgoParamFromXml(spec_param_from_xml_t* paramFromXml,
                                     double*** normalizedMaskData, double** normalizedMaskMin,
                                     double** normalizedMaskMax);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The records cross the boundary with the service: their layout is fixed. */
#ifdef __cplusplus
#define SPEC_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define SPEC_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
SPEC_STATIC_ASSERT(sizeof(spec_cct_and_lux_input_t) == 44, "input record layout");
SPEC_STATIC_ASSERT(offsetof(spec_cct_and_lux_input_t, gain) == 40, "input record layout");
SPEC_STATIC_ASSERT(sizeof(spec_cct_and_lux_output_t) == 12, "output record layout");
SPEC_STATIC_ASSERT(offsetof(spec_cct_and_lux_output_t, cct) == 4, "output record layout");
SPEC_STATIC_ASSERT(offsetof(spec_cct_and_lux_output_t, valid) == 8, "output record layout");
SPEC_STATIC_ASSERT(offsetof(spec_light_source_mask_t, name) == 512, "mask record layout");
SPEC_STATIC_ASSERT(offsetof(spec_light_source_mask_t, cct) == 1024, "mask record layout");
SPEC_STATIC_ASSERT(offsetof(spec_light_source_mask_t, spectrum) == 1032, "mask record layout");
SPEC_STATIC_ASSERT(sizeof(spec_light_source_mask_t) == 4240, "mask record layout");
SPEC_STATIC_ASSERT(offsetof(spec_param_from_xml_t, white_balance_data) == 40, "param layout");
SPEC_STATIC_ASSERT(offsetof(spec_param_from_xml_t, calibration_matrix) == 120, "param layout");
SPEC_STATIC_ASSERT(offsetof(spec_param_from_xml_t, spec_value_scaling) == 49800, "param layout");
SPEC_STATIC_ASSERT(offsetof(spec_param_from_xml_t, x_talk_nir_clear_to_fx) == 49880,
                   "param layout");
SPEC_STATIC_ASSERT(offsetof(spec_param_from_xml_t, lux_corr_coeff) == 49960, "param layout");
SPEC_STATIC_ASSERT(offsetof(spec_param_from_xml_t, a_gain) == 49992, "param layout");
SPEC_STATIC_ASSERT(offsetof(spec_param_from_xml_t, flicker_sample_rate) == 49994, "param layout");
#if UINTPTR_MAX > 0xFFFFFFFFu /* the service's platforms are LP64 (arm64, x86-64) */
SPEC_STATIC_ASSERT(offsetof(spec_param_from_xml_t, masks) == 50000, "param layout");
SPEC_STATIC_ASSERT(offsetof(spec_param_from_xml_t, mask_count) == 50008, "param layout");
SPEC_STATIC_ASSERT(sizeof(spec_param_from_xml_t) == 50016, "param layout");
#endif
SPEC_STATIC_ASSERT(offsetof(spec_color_space_values_t, duv) == 64, "colour values layout");
SPEC_STATIC_ASSERT(offsetof(spec_color_space_values_t, valid) == 72, "colour values layout");
SPEC_STATIC_ASSERT(offsetof(spec_color_space_values_t, cct) == 80, "colour values layout");
SPEC_STATIC_ASSERT(sizeof(spec_color_space_values_t) == 88, "colour values layout");
SPEC_STATIC_ASSERT(sizeof(spec_library_version_t) == 12, "version record layout");
#undef SPEC_STATIC_ASSERT

#endif /* SPECLIGHT_H */
