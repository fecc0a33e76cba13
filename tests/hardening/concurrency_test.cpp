// Measurements on separate parameter records and mask data from several threads at once
// must give exactly what the same measurements give one after another: the library keeps
// no state of its own between calls, so nothing may leak from one thread into another.
// Under ThreadSanitizer (CI stage 30) the same test also proves that no two threads touch
// the same memory.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hardening/synthetic_calibration.h"
#include "platform/platform.h"
#include "speclight.h"
#include "support/calibration_writer.h"
#include "support/temp_dir.h"

namespace speclight::test {
namespace {

constexpr int kThreads = 8;
constexpr int kSamplesPerThread = 40;

// Everything one measurement hands back, compared byte for byte.
struct Outcome {
    int32_t entry_result = 99;
    spec_cct_and_lux_output_t output{};
    int32_t classification_result = 99;
    double x = 0, y = 0, duv = 0, cct = 0, weighted_cct = 0, similarity = 0;
    uint8_t valid = 0;
    char type[SPEC_MASK_TEXT_LEN] = {};
    char name[SPEC_MASK_TEXT_LEN] = {};
};

bool same_bytes(const Outcome& a, const Outcome& b) {
    return a.entry_result == b.entry_result &&
           std::memcmp(&a.output, &b.output, sizeof a.output) == 0 &&
           a.classification_result == b.classification_result &&
           std::memcmp(&a.x, &b.x, sizeof(double)) == 0 &&
           std::memcmp(&a.y, &b.y, sizeof(double)) == 0 &&
           std::memcmp(&a.duv, &b.duv, sizeof(double)) == 0 &&
           std::memcmp(&a.cct, &b.cct, sizeof(double)) == 0 &&
           std::memcmp(&a.weighted_cct, &b.weighted_cct, sizeof(double)) == 0 &&
           std::memcmp(&a.similarity, &b.similarity, sizeof(double)) == 0 && a.valid == b.valid &&
           std::memcmp(a.type, b.type, sizeof a.type) == 0 &&
           std::memcmp(a.name, b.name, sizeof a.name) == 0;
}

// One service instance: its own record and prepared-data variables, and a run of samples.
// The first measurement finds no prepared data and prepares it (the lazy path).
class Worker {
  public:
    explicit Worker(int id) : id_(id) {
        fill_synthetic_calibration(record_.get(), id, 3 + id % 4);
        vars_.count = static_cast<uint16_t>(record_.get()->mask_count);
    }

    std::vector<Outcome> run() {
        std::vector<Outcome> outcomes(kSamplesPerThread);
        spec_param_from_xml_t* p = record_.get();
        for (int n = 0; n < kSamplesPerThread; ++n) {
            // Sample 0 is all zero counts, which fails in both pipelines: the failure paths
            // run concurrently too.
            const spec_cct_and_lux_input_t input =
                n == 0 ? spec_cct_and_lux_input_t{} : synthetic_sample(n + id_);
            Outcome& o = outcomes[n];
            std::memset(&o.output, 0x5A, sizeof o.output);
            o.entry_result =
                CalcAS7341CCTAndLux(&input, &o.output, p, &vars_.data, &vars_.min, &vars_.max);
            if (vars_.data == nullptr) continue;
            o.classification_result = spec_find_mask_and_calc_cct(
                &input, p, p->white_balance_data, p->lux_corr_coeff, input.gain, p->a_gain,
                p->spec_value_scaling, p->x_talk_nir_clear_to_fx, p->masks,
                static_cast<uint16_t>(p->mask_count), p->calibration_matrix, &o.x, &o.y, &o.duv,
                &o.valid, &o.cct, &o.weighted_cct, o.type, o.name, &o.similarity, vars_.min,
                vars_.max, vars_.data);
        }
        return outcomes;
    }

  private:
    int id_;
    ParamRecord record_;
    MaskVariables vars_;
};

// The library may log from any thread (the lazy preparation does); a sink that only counts
// keeps the test's output quiet without adding a race of the test's own.
class CountingLogSink {
  public:
    CountingLogSink() {
        platform::testing::set_log_sink(
            [this](int, const char*, const std::string&) { messages_.fetch_add(1); });
    }
    ~CountingLogSink() { platform::testing::set_log_sink(nullptr); }
    int messages() const { return messages_.load(); }

  private:
    std::atomic<int> messages_{0};
};

// Runs body(id) on kThreads threads that all start at the same moment.
template <typename Body>
void run_together(Body&& body) {
    std::mutex mutex;
    std::condition_variable start;
    bool go = false;
    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id) {
        threads.emplace_back([&, id] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                start.wait(lock, [&] { return go; });
            }
            body(id);
        });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        go = true;
    }
    start.notify_all();
    for (auto& t : threads) t.join();
}

TEST(ConcurrencyTest, MeasurementsOnSeparateRecordsMatchSequentialRuns) {
    CountingLogSink sink;

    std::vector<std::vector<Outcome>> sequential;
    for (int id = 0; id < kThreads; ++id) sequential.push_back(Worker(id).run());
    const int sequential_messages = sink.messages();

    std::vector<std::unique_ptr<Worker>> workers;
    for (int id = 0; id < kThreads; ++id) workers.push_back(std::make_unique<Worker>(id));
    std::vector<std::vector<Outcome>> concurrent(kThreads);

    run_together([&](int id) { concurrent[id] = workers[id]->run(); });

    EXPECT_EQ(sink.messages(), 2 * sequential_messages);
    for (int id = 0; id < kThreads; ++id) {
        for (int n = 0; n < kSamplesPerThread; ++n) {
            SCOPED_TRACE(testing::Message() << "thread " << id << ", sample " << n);
            const Outcome& s = sequential[id][n];
            EXPECT_TRUE(same_bytes(s, concurrent[id][n]));
            // The run must exercise both outcomes, not just agree on one of them.
            if (n == 0) {
                EXPECT_EQ(s.entry_result, SPEC_ERR_FAIL);
            } else {
                EXPECT_EQ(s.entry_result, SPEC_OK);
                EXPECT_EQ(s.classification_result, SPEC_OK);
            }
        }
    }
}

// The loader keeps no state of its own either (its number conversion shares one read-only
// locale): loads into separate records may overlap. Set-up itself may not, since every
// set-up shares the library's path buffer.
TEST(ConcurrencyTest, LoadsIntoSeparateRecordsMatchASequentialLoad) {
    TempDir dir;
    const std::string valid = dir.file("valid.xml");
    write_calibration_file(valid, typical_calibration());
    // A second file that aborts half-way (a mask's cct is no number), so the abort path
    // with its release of the mask block runs concurrently too.
    CalibrationDescription broken = typical_calibration();
    broken.masks[1].raw["cct"] = std::string("warm");
    const std::string aborting = dir.file("aborting.xml");
    write_calibration_file(aborting, broken);

    auto load = [](const std::string& path, spec_param_from_xml_t* r) {
        return spec_param_load_from_xml(path.c_str(), r->channel_config, r->white_balance_data,
                                        r->calibration_matrix, r->spec_value_scaling,
                                        r->x_talk_nir_clear_to_fx, r->lux_corr_coeff, &r->a_gain,
                                        &r->flicker_sample_rate, &r->masks, &r->mask_count);
    };
    const std::string* files[2] = {&valid, &aborting};
    ParamRecord expected[2];
    int32_t expected_result[2];
    for (int f = 0; f < 2; ++f) expected_result[f] = load(*files[f], expected[f].get());
    ASSERT_EQ(expected_result[0], SPEC_OK);
    ASSERT_EQ(expected_result[1], SPEC_ERR_CONFIG);

    constexpr int kLoadsPerThread = 6;
    std::vector<ParamRecord> records(kThreads * kLoadsPerThread);
    std::vector<int32_t> results(records.size(), 99);
    run_together([&](int id) {
        for (int n = 0; n < kLoadsPerThread; ++n) {
            const std::size_t i = static_cast<std::size_t>(id * kLoadsPerThread + n);
            results[i] = load(*files[i % 2], records[i].get());
        }
    });

    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "load " << i);
        const spec_param_from_xml_t& want = *expected[i % 2].get();
        const spec_param_from_xml_t& got = *records[i].get();
        EXPECT_EQ(results[i], expected_result[i % 2]);
        EXPECT_EQ(std::memcmp(&want, &got, offsetof(spec_param_from_xml_t, masks)), 0);
        ASSERT_EQ(got.mask_count, want.mask_count);
        EXPECT_EQ(got.masks == nullptr, want.masks == nullptr);
        if (want.mask_count > 0) {
            EXPECT_EQ(std::memcmp(want.masks, got.masks,
                                  sizeof(spec_light_source_mask_t) * want.mask_count),
                      0);
        }
    }
}

}  // namespace
}  // namespace speclight::test
