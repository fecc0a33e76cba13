// Allocation failure over the public surface: the first, second, … n-th allocation of a
// call is made to fail in turn until the call no longer meets a failure. Every run must
// give the documented result, leave the caller's records as documented, hand over either
// all or none of the prepared mask data, and release everything else it took (the leak
// checkers of CI stages 10 and 20 watch the whole binary).
//
// The library's own blocks come from platform::heap_malloc, which consults the injection
// hook. The C++ allocations of the standard library and tinyxml2 (the calibration loader,
// log formatting) go through operator new, which this binary replaces below so that they
// consult the same hook and throw std::bad_alloc when told.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "config/calibration_path.h"
#include "hardening/synthetic_calibration.h"
#include "platform/platform.h"
#include "speclight.h"
#include "support/calibration_writer.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

std::atomic<long> g_new_calls{0};
std::atomic<bool> g_failed_in_new{false};

void* counted_new(std::size_t size) {
    g_new_calls.fetch_add(1, std::memory_order_relaxed);
    if (speclight::platform::allocation_should_fail()) {
        g_failed_in_new.store(true, std::memory_order_relaxed);
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* throwing_new(std::size_t size) {
    void* block = counted_new(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

// Replacements of the global allocation functions; the aligned forms are left to the
// runtime, which pairs them with its own aligned deallocation.
void* operator new(std::size_t size) {
    return throwing_new(size);
}
void* operator new[](std::size_t size) {
    return throwing_new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted_new(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted_new(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

namespace speclight::test {
namespace {

namespace injection = platform::testing;

// What one call under injection did: how many allocations were counted, and whether the
// injected failure happened at all and, if so, in operator new or in the library's heap.
struct InjectedRun {
    long allocations = 0;
    long new_calls = 0;
    bool failure_injected = false;
    bool failed_in_new = false;
};

template <typename Call>
InjectedRun run_with_failure_at(long n, Call&& call) {
    g_failed_in_new.store(false);
    const long new_calls_before = g_new_calls.load();
    injection::fail_allocation(n);
    call();
    InjectedRun run;
    run.allocations = injection::allocation_count();
    injection::fail_allocation(0);
    run.new_calls = g_new_calls.load() - new_calls_before;
    run.failure_injected = n != 0 && run.allocations >= n;
    run.failed_in_new = g_failed_in_new.load();
    return run;
}

// Field by field: the record's padding bytes carry nothing.
bool same_output(const spec_cct_and_lux_output_t& a, const spec_cct_and_lux_output_t& b) {
    return std::memcmp(&a.lux, &b.lux, sizeof a.lux) == 0 &&
           std::memcmp(&a.cct, &b.cct, sizeof a.cct) == 0 && a.valid == b.valid;
}

// ---- measurement with lazy mask preparation --------------------------------------------

constexpr int kMasks = 3;

// The blocks that InitData takes, in the order it takes them, and the log that a failure
// of each one leaves after `before` (the messages logged ahead of the preparation).
struct HeapStep {
    const char* block;
    std::vector<LogEntry> log;
};

std::vector<HeapStep> preparation_heap_steps(int masks, const std::vector<LogEntry>& before) {
    const LogEntry empty = error_entry("normalizedMaskData is already empty.\n");
    const LogEntry init_failed = error_entry("Error on InitData -1\n");
    auto after = [&](std::vector<LogEntry> tail) {
        std::vector<LogEntry> log = before;
        log.insert(log.end(), tail.begin(), tail.end());
        return log;
    };
    std::vector<HeapStep> steps = {
        {"envelope minimum", after({empty, init_failed})},
        {"envelope maximum", after({empty, init_failed})},
        {"pointer array", after({empty, init_failed})},
    };
    for (int m = 0; m < masks; ++m) steps.push_back({"difference array", after({init_failed})});
    steps.push_back({"scratch of the mask means", after({error_entry("Error on initMaskData -1\n"),
                                                         error_entry("Error on InitData -3\n")})});
    return steps;
}

TEST(AllocationFailureTest, MeasurementWithLazyPreparationFailsCleanlyAtEveryAllocation) {
    ParamRecord record;
    fill_synthetic_calibration(record.get(), 0, kMasks);
    const spec_cct_and_lux_input_t input = synthetic_sample(5);
    const std::vector<unsigned char> record_before(
        reinterpret_cast<const unsigned char*>(record.get()),
        reinterpret_cast<const unsigned char*>(record.get()) + sizeof(spec_param_from_xml_t));

    // The call without any failure: its result and how many allocations it makes. Each run
    // gets a fresh log capture, so that every run allocates alike for its messages.
    spec_cct_and_lux_output_t reference{};
    InjectedRun clean;
    std::vector<LogEntry> reference_log;
    {
        LogCapture log;
        MaskVariables vars;
        vars.count = kMasks;
        clean = run_with_failure_at(0, [&] {
            ASSERT_EQ(CalcAS7341CCTAndLux(&input, &reference, record.get(), &vars.data, &vars.min,
                                          &vars.max),
                      SPEC_OK);
        });
        reference_log = log.entries();
    }
    const LogEntry restart =
        error_entry("normalizedMaskData is nullptr, restrat spec_param_init_maskdata.\n");
    const std::vector<HeapStep> preparation = preparation_heap_steps(kMasks, {restart});
    const long heap_blocks = clean.allocations - clean.new_calls;
    // The preparation's blocks, then whatever scratch the measurement itself takes from
    // the heap; formatting the message takes one or more through operator new.
    ASSERT_GE(heap_blocks, static_cast<long>(preparation.size()));
    ASSERT_GE(clean.new_calls, 1);
    std::printf(
        "measurement with lazy preparation of %d masks: %ld allocations (%ld heap "
        "blocks, %ld of them the preparation's; %ld operator new)\n",
        kMasks, clean.allocations, heap_blocks, static_cast<long>(preparation.size()),
        clean.new_calls);

    const std::vector<LogEntry> scratch_failed[] = {
        {restart, error_entry("Error on spec_calculate_cct_ev: -1\n")},
        {restart, error_entry("Error on spec_find_mask_and_calc_cct: -1\n")}};
    long heap_failures = 0;
    for (long n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n);
        LogCapture log;
        MaskVariables vars;
        vars.count = kMasks;
        spec_cct_and_lux_output_t output;
        std::memset(&output, 0xA5, sizeof output);
        const spec_cct_and_lux_output_t untouched = output;
        int32_t result = 0;
        const InjectedRun run = run_with_failure_at(n, [&] {
            result = CalcAS7341CCTAndLux(&input, &output, record.get(), &vars.data, &vars.min,
                                         &vars.max);
        });
        EXPECT_EQ(std::memcmp(record.get(), record_before.data(), record_before.size()), 0);
        EXPECT_TRUE(vars.all_null() || vars.all_set());
        if (!run.failure_injected) {
            // Past the last allocation: the call runs as without injection.
            EXPECT_EQ(n, clean.allocations + 1);
            EXPECT_EQ(result, SPEC_OK);
            EXPECT_TRUE(same_output(output, reference));
            break;
        }
        if (run.failed_in_new) {
            // Only log formatting allocates through operator new here: the message is
            // dropped, as the platform log may drop one, and the measurement goes on.
            EXPECT_EQ(result, SPEC_OK);
            EXPECT_TRUE(same_output(output, reference));
            EXPECT_TRUE(vars.all_set());
            EXPECT_EQ(log.entries().size(), reference_log.size() - 1);
            continue;
        }
        const long block = heap_failures++;
        EXPECT_EQ(result, SPEC_ERR_FAIL);
        EXPECT_TRUE(same_output(output, untouched));
        if (block < static_cast<long>(preparation.size())) {
            // The preparation failed: nothing of it reaches the service, which prepares
            // again at the next sample.
            SCOPED_TRACE(preparation[static_cast<std::size_t>(block)].block);
            EXPECT_EQ(log.entries(), preparation[static_cast<std::size_t>(block)].log);
            EXPECT_TRUE(vars.all_null());
        } else {
            // A measurement scratch block failed after the preparation had succeeded: the
            // service keeps the prepared data.
            EXPECT_TRUE(log.entries() == scratch_failed[0] || log.entries() == scratch_failed[1])
                << testing::PrintToString(log.entries());
            EXPECT_TRUE(vars.all_set());
        }
    }
    EXPECT_EQ(heap_failures, heap_blocks);
}

// ---- the exported operations that take scratch from the heap ------------------------------

// Each operation on prepared data, with a sentinel in every output: a failed allocation
// must give SPEC_ERR_FAIL and leave every output as it was.
struct ScratchCase {
    const char* name;
    long heap_blocks;  // what the operation takes from the heap
    // Runs the operation; returns its result and whether the outputs still hold the
    // sentinels.
    int32_t (*run)(const spec_param_from_xml_t& p, const MaskVariables& vars, bool* untouched);
};

const spec_cct_and_lux_input_t kSample = synthetic_sample(3);

int32_t run_cct_ev(const spec_param_from_xml_t& p, const MaskVariables&, bool* untouched) {
    uint8_t valid = 7;
    double cct = -7.0, lux = -7.0;
    const int32_t r = spec_calculate_cct_ev(
        &kSample, &p, p.white_balance_data, p.lux_corr_coeff, kSample.gain, p.a_gain,
        p.spec_value_scaling, p.x_talk_nir_clear_to_fx, p.calibration_matrix, &valid, &cct, &lux);
    *untouched = valid == 7 && cct == -7.0 && lux == -7.0;
    return r;
}

int32_t run_classification(const spec_param_from_xml_t& p, const MaskVariables& vars,
                           bool* untouched) {
    double x = -7, y = -7, duv = -7, cct = -7, weighted = -7, similarity = -7;
    uint8_t valid = 7;
    char type[SPEC_MASK_TEXT_LEN] = "sentinel", name[SPEC_MASK_TEXT_LEN] = "sentinel";
    const int32_t r = spec_find_mask_and_calc_cct(
        &kSample, &p, p.white_balance_data, p.lux_corr_coeff, kSample.gain, p.a_gain,
        p.spec_value_scaling, p.x_talk_nir_clear_to_fx, p.masks,
        static_cast<uint16_t>(p.mask_count), p.calibration_matrix, &x, &y, &duv, &valid, &cct,
        &weighted, type, name, &similarity, vars.min, vars.max, vars.data);
    *untouched = x == -7 && y == -7 && duv == -7 && cct == -7 && weighted == -7 &&
                 similarity == -7 && valid == 7 && std::strcmp(type, "sentinel") == 0 &&
                 std::strcmp(name, "sentinel") == 0;
    return r;
}

// A spectrum that the masks' own first mask matches: positive over the whole range.
const double* mask_spectrum(const spec_param_from_xml_t& p) {
    static double spectrum[SPEC_SPECTRUM_LEN];
    std::memcpy(spectrum, p.masks[0].spectrum, sizeof p.masks[0].spectrum);
    return spectrum;
}

int32_t run_find_mask(const spec_param_from_xml_t& p, const MaskVariables& vars, bool* untouched) {
    uint16_t best = 77;
    double similarity = -7.0;
    double distances[kMasks] = {-7.0, -7.0, -7.0};
    const int32_t r = SpecFindMask(mask_spectrum(p), kMasks, &best, &similarity, distances,
                                   vars.min, vars.max, vars.data);
    *untouched =
        best == 77 && similarity == -7.0 && distances[0] == -7.0 && distances[kMasks - 1] == -7.0;
    return r;
}

int32_t run_compare(const spec_param_from_xml_t& p, const MaskVariables& vars, bool* untouched) {
    uint16_t best = 77;
    double best_distance = -7.0;
    double distances[kMasks] = {-7.0, -7.0, -7.0};
    const int32_t r = SpecCompMasksWithSpectrum(mask_spectrum(p), kMasks, 0, SPEC_MASK_RANGE_END,
                                                &best, &best_distance, distances, vars.data, 1.0);
    *untouched = best == 77 && best_distance == -7.0 && distances[0] == -7.0 &&
                 distances[kMasks - 1] == -7.0;
    return r;
}

int32_t run_fill_mask_data(const spec_param_from_xml_t& p, const MaskVariables&, bool* untouched) {
    // Fills arrays of its own (not from the heap: only the operation's blocks may count),
    // so that the prepared data of the other cases stays as it was.
    static double min[SPEC_VISIBLE_LEN], max[SPEC_VISIBLE_LEN];
    static double arrays[kMasks][SPEC_VISIBLE_LEN];
    min[0] = max[0] = arrays[0][0] = -7.0;
    double* data[kMasks] = {arrays[0], arrays[1], arrays[2]};
    const int32_t r = SpecParamInitMaskdata(p.masks, kMasks, min, max, data);
    *untouched = min[0] == -7.0 && max[0] == -7.0 && arrays[0][0] == -7.0;
    return r;
}

TEST(AllocationFailureTest, OperationsWithHeapScratchFailCleanlyAtEveryAllocation) {
    ParamRecord record;
    fill_synthetic_calibration(record.get(), 1, kMasks);
    MaskVariables vars;
    vars.count = kMasks;
    ASSERT_EQ(InitData(record.get()->masks, &vars.min, &vars.max, kMasks, &vars.data), SPEC_OK);

    // Channel values and spectrum for each pipeline, and the comparison's differences.
    const ScratchCase cases[] = {
        {"spec_calculate_cct_ev", 2, run_cct_ev},
        {"spec_find_mask_and_calc_cct", 3, run_classification},
        {"SpecFindMask", 1, run_find_mask},
        {"SpecCompMasksWithSpectrum", 1, run_compare},
        {"SpecParamInitMaskdata", 1, run_fill_mask_data},
    };
    for (const ScratchCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool untouched = false;
        int32_t result = 0;
        const InjectedRun clean =
            run_with_failure_at(0, [&] { result = c.run(*record.get(), vars, &untouched); });
        ASSERT_EQ(result, SPEC_OK);
        EXPECT_EQ(clean.new_calls, 0);
        EXPECT_EQ(clean.allocations, c.heap_blocks);
        for (long n = 1; n <= clean.allocations; ++n) {
            SCOPED_TRACE(testing::Message() << "allocation " << n);
            const InjectedRun run =
                run_with_failure_at(n, [&] { result = c.run(*record.get(), vars, &untouched); });
            EXPECT_TRUE(run.failure_injected);
            EXPECT_EQ(result, SPEC_ERR_FAIL);
            EXPECT_TRUE(untouched);
        }
    }
}

// ---- set-up on a valid calibration file ---------------------------------------------------

namespace path_testing = config::testing;

// Open file descriptors of the process: a load that fails half-way must not keep the
// calibration file open.
int open_descriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int count = 0;
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
    return count;
}

// The record without its mask pointer, and its masks: what two set-ups of the same file
// must agree on.
bool same_record(const spec_param_from_xml_t& a, const spec_param_from_xml_t& b) {
    if (std::memcmp(&a, &b, offsetof(spec_param_from_xml_t, masks)) != 0) return false;
    if (a.mask_count != b.mask_count) return false;
    return a.mask_count == 0 ||
           std::memcmp(a.masks, b.masks, sizeof(spec_light_source_mask_t) * a.mask_count) == 0;
}

class SetUpAllocationFailure : public ::testing::Test {
  protected:
    void SetUp() override {
        // The device tree names a product whose calibration file exists, so the path is
        // resolved without a message.
        dir_.write("product-name", std::string("hardening\0", 10));
        write_calibration_file(dir_.file("AS7341_hardening.xml"), calibration_);
        path_testing::set_locations(
            {dir_.file("AS7341_"), dir_.file("AS7341.xml"), dir_.file("product-name")});
        path_testing::reset_file_path();
    }
    void TearDown() override {
        path_testing::restore_device_locations();
        path_testing::reset_file_path();
    }

    const CalibrationDescription calibration_ = typical_calibration();
    TempDir dir_;
};

TEST_F(SetUpAllocationFailure, EveryAllocationOfSetUpFailsCleanly) {
    const int masks = static_cast<int>(calibration_.masks.size());

    // The path is resolved once per library load; the first set-up does it, so that every
    // later one allocates alike.
    {
        LogCapture quiet;
        RecordPtr record = new_record();
        MaskVariables vars;
        vars.count = static_cast<uint16_t>(masks);
        ASSERT_EQ(GetAlgoParamFromXml(record.get(), &vars.data, &vars.min, &vars.max), SPEC_OK);
    }

    RecordPtr reference = new_record();
    std::vector<LogEntry> reference_log;
    InjectedRun clean;
    {
        LogCapture log;
        MaskVariables vars;
        vars.count = static_cast<uint16_t>(masks);
        clean = run_with_failure_at(0, [&] {
            ASSERT_EQ(GetAlgoParamFromXml(reference.get(), &vars.data, &vars.min, &vars.max),
                      SPEC_OK);
        });
        reference_log = log.entries();
    }
    const long heap_blocks = clean.allocations - clean.new_calls;
    // The mask block, then InitData's two envelopes, pointer array, one array per mask and
    // the scratch of the means.
    ASSERT_EQ(heap_blocks, 1 + 3 + masks + 1);
    // tinyxml2's document (its text buffer and node pools at least), the loader's texts.
    ASSERT_GE(clean.new_calls, 2);
    std::printf("set-up of a %d-mask file: %ld allocations (%ld heap blocks, %ld operator new)\n",
                masks, clean.allocations, heap_blocks, clean.new_calls);

    const LogEntry info = info_entry("GetAlgoParamFromXml");
    const LogEntry init_failed = error_entry("Error on InitData -1\n");
    const std::vector<HeapStep> preparation = preparation_heap_steps(masks, {info});
    long loader_failures = 0, preparation_failures = 0, dropped_messages = 0;
    for (long n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n);
        const int descriptors = open_descriptors();
        LogCapture log;
        RecordPtr record = new_record();
        MaskVariables vars;
        vars.count = static_cast<uint16_t>(masks);
        int32_t result = 0;
        const InjectedRun run = run_with_failure_at(n, [&] {
            result = GetAlgoParamFromXml(record.get(), &vars.data, &vars.min, &vars.max);
        });
        EXPECT_EQ(open_descriptors(), descriptors);
        if (!run.failure_injected) {
            EXPECT_EQ(n, clean.allocations + 1);
            EXPECT_EQ(result, SPEC_OK);
            EXPECT_TRUE(same_record(*record, *reference));
            break;
        }
        if (result == SPEC_OK) {
            // A message could not be formatted and was dropped; set-up itself went on.
            ++dropped_messages;
            EXPECT_TRUE(run.failed_in_new);
            EXPECT_TRUE(same_record(*record, *reference));
            EXPECT_TRUE(vars.all_set());
            EXPECT_EQ(log.entries().size(), reference_log.size() - 1);
            continue;
        }
        EXPECT_EQ(result, SPEC_ERR_FAIL);
        // Either way the mask preparation fails, so none of the data reaches the service.
        EXPECT_TRUE(vars.all_null());
        if (record->masks == nullptr) {
            // The loader met the failure and took its abort path: no masks, so nothing
            // to prepare.
            ++loader_failures;
            EXPECT_EQ(record->mask_count, 0u);
            EXPECT_EQ(log.entries(), (std::vector<LogEntry>{info, init_failed}));
        } else {
            // The file loaded completely; one of InitData's blocks failed.
            const std::size_t block = static_cast<std::size_t>(preparation_failures++);
            ASSERT_LT(block, preparation.size());
            SCOPED_TRACE(preparation[block].block);
            EXPECT_TRUE(same_record(*record, *reference));
            EXPECT_EQ(log.entries(), preparation[block].log);
        }
    }
    EXPECT_EQ(preparation_failures, static_cast<long>(preparation.size()));
    EXPECT_EQ(loader_failures + preparation_failures + dropped_messages, clean.allocations);
    EXPECT_GE(dropped_messages, 1);  // the INFO message at least
}

}  // namespace
}  // namespace speclight::test
