// The cost of one measurement and of set-up, on the bundled example calibration.
//
//   build/.../bench/speclight_bench [--benchmark_filter=...]
//
// Every case is reported as time per call and, at the end, as a ratio to the
// straightforward measurement (the baseline) measured in the same run. Set-up is also
// compared with tinyxml2 parsing the same file on its own.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef SPECLIGHT_BENCH_WITH_HOST
#include "calibration/loaded_calibration.h"
#endif
#include "reference/reference_measurement.h"
#include "speclight.h"

namespace {

const char* const kExampleCalibration = std::getenv("SPECLIGHT_BENCH_CALIBRATION")
                                            ? std::getenv("SPECLIGHT_BENCH_CALIBRATION")
                                            : SPECLIGHT_SOURCE_DIR
                                            "/data/calibration/AS7341_example.xml";

#ifdef SPECLIGHT_BENCH_WITH_HOST
// The example calibration with its masks cycled up to the wanted count, in the host's
// calibration owner, which loads the file, prepares the masks and releases them.
class Calibration {
  public:
    // white_balanced: replace the example's unit white balance by factors a little off 1,
    // so the reconstruction multiplies by them (a unit factor is skipped).
    explicit Calibration(uint32_t mask_count, bool white_balanced = false)
        : owner_(variant(mask_count, white_balanced)),
          // The entry point prepares the masks only when its variables are null: with the
          // owner's arrays it only reads them.
          data_(const_cast<double**>(owner_.mask_data())),
          min_(const_cast<double*>(owner_.mask_min())),
          max_(const_cast<double*>(owner_.mask_max())) {}

    const spec_param_from_xml_t& param() const { return owner_.param(); }
    double*** data() { return &data_; }
    double** min() { return &min_; }
    double** max() { return &max_; }

  private:
    static speclight::host::LoadedCalibration variant(uint32_t mask_count, bool white_balanced) {
        using speclight::host::CalibrationMask;
        speclight::host::Calibration c =
            speclight::host::LoadedCalibration::load(kExampleCalibration).content();
        if (white_balanced) {
            for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
                c.white_balance_data[i] = static_cast<float>(0.97 + 0.006 * static_cast<double>(i));
            }
        }
        const std::vector<CalibrationMask> example = c.masks;
        c.masks.resize(mask_count);
        for (uint32_t i = 0; i < mask_count; ++i) {
            CalibrationMask& mask = c.masks[i];
            mask = example[i % example.size()];
            // Each copy a little different, so that no two masks tie.
            const double scale = 1.0 + 0.001 * static_cast<double>(i / example.size());
            for (float& v : mask.spectrum) v = static_cast<float>(v * scale);
            float& marked = mask.spectrum[i % SPEC_VISIBLE_LEN];
            marked = static_cast<float>(marked * 1.01);
        }
        return speclight::host::LoadedCalibration(c);
    }

    speclight::host::LoadedCalibration owner_;
    double** data_;
    double* min_;
    double* max_;
};
#endif  // SPECLIGHT_BENCH_WITH_HOST

void BM_CctDeltaUv(benchmark::State& state) {
    double X = 95.047, Y = 100.0, Z = 108.883;
    for (auto _ : state) {
        uint8_t valid = 0;
        double cct = 0, duv = 0;
        benchmark::DoNotOptimize(spec_calc_cct_delta_uv(&valid, &cct, &duv, X, Y, Z));
        benchmark::DoNotOptimize(cct);
        benchmark::DoNotOptimize(duv);
    }
}
BENCHMARK(BM_CctDeltaUv);

#ifdef SPECLIGHT_BENCH_WITH_HOST
// Counts of a warm-white light of a few hundred lux at gain code 9.
spec_cct_and_lux_input_t typical_sample() {
    spec_cct_and_lux_input_t in{};
    const uint32_t counts[SPEC_CHANNEL_COUNT] = {1210, 2650, 3390, 4980, 6930,
                                                 8120, 9870, 7020, 2210, 21500};
    std::memcpy(in.counts, counts, sizeof counts);
    return in;
}

void time_measurement(benchmark::State& state, bool white_balanced) {
    Calibration calibration(static_cast<uint32_t>(state.range(0)), white_balanced);
    const spec_cct_and_lux_input_t in = typical_sample();
    spec_cct_and_lux_output_t out{};
    for (auto _ : state) {
        const int32_t r = CalcAS7341CCTAndLux(&in, &out, &calibration.param(), calibration.data(),
                                              calibration.min(), calibration.max());
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(out);
    }
}

void BM_Measurement(benchmark::State& state) {
    time_measurement(state, false);
}
BENCHMARK(BM_Measurement)->Arg(1)->Arg(8)->Arg(32)->Arg(512);

void BM_MeasurementWhiteBalanced(benchmark::State& state) {
    time_measurement(state, true);
}
BENCHMARK(BM_MeasurementWhiteBalanced)->Arg(8);

void BM_BaselineMeasurement(benchmark::State& state) {
    Calibration calibration(static_cast<uint32_t>(state.range(0)));
    const spec_cct_and_lux_input_t in = typical_sample();
    spec_cct_and_lux_output_t out{};
    for (auto _ : state) {
        const int32_t r =
            speclight::reference::measure(&in, &out, &calibration.param(), *calibration.data(),
                                          *calibration.min(), *calibration.max());
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_BaselineMeasurement)->Arg(1)->Arg(8)->Arg(32)->Arg(512);

void BM_Spectrum(benchmark::State& state) {
    Calibration calibration(1);
    const spec_param_from_xml_t& p = calibration.param();
    double values[SPEC_CHANNEL_COUNT] = {0.9, 1.4, 2.1, 2.9, 3.8, 4.4, 5.1, 3.7, 1.2, 11.0};
    double spectrum[SPEC_SPECTRUM_LEN];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            spec_calculate_spectrum(p.calibration_matrix, p.white_balance_data, values, spectrum));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Spectrum);

void BM_InitData(benchmark::State& state) {
    Calibration calibration(static_cast<uint32_t>(state.range(0)));
    const spec_param_from_xml_t& p = calibration.param();
    for (auto _ : state) {
        double** data = nullptr;
        double* min = nullptr;
        double* max = nullptr;
        benchmark::DoNotOptimize(
            InitData(p.masks, &min, &max, static_cast<uint16_t>(p.mask_count), &data));
        for (uint32_t i = 0; i < p.mask_count; ++i) std::free(data[i]);
        std::free(data);
        std::free(min);
        std::free(max);
    }
}

BENCHMARK(BM_InitData)->Arg(8)->Arg(512);

#endif  // SPECLIGHT_BENCH_WITH_HOST

void BM_LoadCalibration(benchmark::State& state) {
    auto p = std::make_unique<spec_param_from_xml_t>();
    std::memset(p.get(), 0, sizeof *p);
    for (auto _ : state) {
        benchmark::DoNotOptimize(spec_param_load_from_xml(
            kExampleCalibration, p->channel_config, p->white_balance_data, p->calibration_matrix,
            p->spec_value_scaling, p->x_talk_nir_clear_to_fx, p->lux_corr_coeff, &p->a_gain,
            &p->flicker_sample_rate, &p->masks, &p->mask_count));
    }
    std::free(p->masks);
}
BENCHMARK(BM_LoadCalibration)->Unit(benchmark::kMicrosecond);

// tinyxml2 alone parsing the same file, with the loader's document settings, and handing
// out every element's text. tinyxml2 decodes a text (entities, line ends) only when it is
// first asked for, and for a calibration file that decoding costs more than the parse:
// without it "parsing" would leave most of tinyxml2's work undone.
void visit_texts(const tinyxml2::XMLElement* element) {
    for (; element != nullptr; element = element->NextSiblingElement()) {
        benchmark::DoNotOptimize(element->GetText());
        visit_texts(element->FirstChildElement());
    }
}

void parse_with_tinyxml2() {
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    benchmark::DoNotOptimize(document.LoadFile(kExampleCalibration));
    visit_texts(document.RootElement());
}

void BM_Tinyxml2Parse(benchmark::State& state) {
    for (auto _ : state) parse_with_tinyxml2();
}

// The loader and tinyxml2 taking turns, each timed on its own: on a shared machine the
// two then meet the same neighbours, and the ratio of their totals (the counter
// "loader_to_tinyxml2") holds still better than that of two separate cases.
void BM_LoadCalibrationAgainstTinyxml2(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    auto p = std::make_unique<spec_param_from_xml_t>();
    std::memset(p.get(), 0, sizeof *p);
    Clock::duration loader{}, tinyxml2{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        parse_with_tinyxml2();
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(spec_param_load_from_xml(
            kExampleCalibration, p->channel_config, p->white_balance_data, p->calibration_matrix,
            p->spec_value_scaling, p->x_talk_nir_clear_to_fx, p->lux_corr_coeff, &p->a_gain,
            &p->flicker_sample_rate, &p->masks, &p->mask_count));
        const auto t2 = Clock::now();
        tinyxml2 += t1 - t0;
        loader += t2 - t1;
    }
    std::free(p->masks);
    state.counters["loader_to_tinyxml2"] =
        static_cast<double>(loader.count()) / static_cast<double>(tinyxml2.count());
}
BENCHMARK(BM_LoadCalibrationAgainstTinyxml2)->Unit(benchmark::kMicrosecond);

void BM_Tinyxml2LoadFileOnly(benchmark::State& state) {
    for (auto _ : state) {
        tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        benchmark::DoNotOptimize(document.LoadFile(kExampleCalibration));
    }
}
BENCHMARK(BM_Tinyxml2LoadFileOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tinyxml2Parse)->Unit(benchmark::kMicrosecond);

// The costs that the measurement's lower bound is made of, on this core: the latency of a
// dependent addition (the compiler may not reorder a chain of additions, so each waits on
// the last), of a dependent division and of a dependent pow(x, 100), and the time per pow
// when many independent ones follow each other. Each case runs 1000 of them.
constexpr int kChain = 1000;
volatile double g_chain_operand = 1e-9;

void BM_LatencyAddition(benchmark::State& state) {
    const double y = g_chain_operand;
    double x = 1.0;
    for (auto _ : state) {
        for (int i = 0; i < kChain; ++i) x += y;
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_LatencyAddition);

void BM_LatencyDivision(benchmark::State& state) {
    const double y = 1.0 + g_chain_operand;
    double x = 1.0;
    for (auto _ : state) {
        for (int i = 0; i < kChain; ++i) x /= y;
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_LatencyDivision);

// pow of a base in (0.99, 1), as the weights' bases are; the base of the next step costs a
// multiplication and an addition, which the bound takes out again.
void BM_LatencyPowAndTwoOps(benchmark::State& state) {
    const double scale = 0.01 * (1.0 - g_chain_operand);
    double x = 0.5;
    for (auto _ : state) {
        for (int i = 0; i < kChain; ++i) x = std::pow(0.99 + x * scale, 100);
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_LatencyPowAndTwoOps);

// Independent pow calls back to back: the least time a pow takes among many.
void BM_ThroughputPow(benchmark::State& state) {
    double bases[8];
    for (int i = 0; i < 8; ++i) bases[i] = 0.99 + 0.001 * i + g_chain_operand;
    for (auto _ : state) {
        double sum = 0.0;
        for (int i = 0; i < kChain; ++i) sum += std::pow(bases[i % 8], 100);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ThroughputPow);

// What the documented order forces on one measurement with eight masks, whatever the
// implementation (bench/README.md lists the steps): a chain of additions and
// multiplications (both 3-cycle operations on this core), the divisions on that chain, and
// between the distances and the result the eight pow calls, which depend on every
// distance and cannot finish faster than the core runs them one after the other.
constexpr int kFrontOperations = 28;    // counts to channel values to spectrum row 0
constexpr int kMiddleOperations = 743;  // range sum, mean + eps, first term, mask sum
constexpr int kTailOperations = 15;     // range, bases, weight sums, weighted CCT, packing
constexpr int kChainOperations = kFrontOperations + kMiddleOperations + kTailOperations;
constexpr int kChainDivisions = 8;
constexpr int kBoundMasks = 8;

// Prints, after the usual table, every case's time as a ratio to its baseline: the
// straightforward measurement with the same mask count for measurements, tinyxml2's own
// parse for the loader.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                // With --benchmark_repetitions the fastest repetition counts: on a shared
                // machine the others mostly measure the neighbours.
                const double seconds =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                const auto [it, added] = times_.emplace(run.benchmark_name(), seconds);
                if (!added) it->second = std::min(it->second, seconds);
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nratio to baseline (lower is faster):\n");
        for (const auto& [name, seconds] : times_) {
            std::string baseline;
            if (name.rfind("BM_Latency", 0) == 0 || name.rfind("BM_Throughput", 0) == 0 ||
                name == "BM_LoadCalibrationAgainstTinyxml2") {
                continue;
            }
            if (name.rfind("BM_Measurement/", 0) == 0) {
                baseline = "BM_BaselineMeasurement/" + name.substr(std::strlen("BM_Measurement/"));
            } else if (name == "BM_LoadCalibration") {
                baseline = "BM_Tinyxml2Parse";
            } else if (name.rfind("BM_Baseline", 0) != 0 && name.rfind("BM_Tinyxml2", 0) != 0) {
                baseline = "BM_BaselineMeasurement/8";
            }
            const auto it = times_.find(baseline);
            if (baseline.empty() || it == times_.end()) continue;
            std::printf("  %-28s %10.3g s  %7.3f x %s\n", name.c_str(), seconds,
                        seconds / it->second, baseline.c_str());
        }
        print_lower_bound();
    }

  private:
    void print_lower_bound() const {
        const auto add = times_.find("BM_LatencyAddition");
        const auto division = times_.find("BM_LatencyDivision");
        const auto pow_latency = times_.find("BM_LatencyPowAndTwoOps");
        const auto pow_throughput = times_.find("BM_ThroughputPow");
        if (add == times_.end() || division == times_.end() || pow_latency == times_.end() ||
            pow_throughput == times_.end()) {
            return;
        }
        const double t_add = add->second / kChain;
        const double t_division = division->second / kChain;
        const double t_pow = pow_latency->second / kChain - 2 * t_add;
        const double t_pow_each = pow_throughput->second / kChain;
        const double pows = std::max(t_pow, kBoundMasks * t_pow_each);
        const double additions_only = (371 + 370) * t_add;
        const double bound = kChainOperations * t_add + kChainDivisions * t_division + pows;
        std::printf("\nlower bound of one measurement with %d masks (dependency chain):\n",
                    kBoundMasks);
        std::printf("  addition %.3g ns, division %.3g ns, pow %.3g ns (%.3g ns each among many)\n",
                    t_add * 1e9, t_division * 1e9, t_pow * 1e9, t_pow_each * 1e9);
        std::printf("  %d additions/multiplications + %d divisions + %d pows = %.3g ns\n",
                    kChainOperations, kChainDivisions, kBoundMasks, bound * 1e9);
        std::printf("  (the range sum's and one mask's additions alone: %.3g ns)\n",
                    additions_only * 1e9);
        for (const char* name : {"BM_Measurement/8", "BM_MeasurementWhiteBalanced/8"}) {
            const auto it = times_.find(name);
            if (it == times_.end()) continue;
            std::printf("  %-30s %10.3g s  %6.2f x the bound  %6.2f x the additions alone\n", name,
                        it->second, it->second / bound, it->second / additions_only);
        }
    }

    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
