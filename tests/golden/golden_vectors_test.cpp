// Every exported computation, on the committed inputs, gives exactly the committed
// outputs: the same bits on x86-64, on arm64 and under every build flag that the project
// allows. The file comes from tests/golden/generator/gen_golden.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "golden/generator/golden_vectors.h"
#include "support/log_capture.h"

namespace {

using speclight::golden::Table;
using speclight::golden::Values;

uint64_t bits(double value) {
    uint64_t b = 0;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

speclight::golden::Vectors load() {
    std::ifstream file(SPECLIGHT_SOURCE_DIR "/tests/golden/golden_vectors.txt");
    EXPECT_TRUE(file.good()) << "golden_vectors.txt is missing";
    return speclight::golden::read(file);
}

TEST(GoldenVectors, EveryOutputMatchesToTheBit) {
    const auto golden = load();
    ASSERT_FALSE(golden.outputs.empty());
    speclight::test::LogCapture quiet;  // dark samples fail on purpose and are logged
    const Table computed = speclight::golden::evaluate(golden.inputs);
    for (const auto& [name, expected] : golden.outputs) {
        SCOPED_TRACE(name);
        const auto it = computed.find(name);
        ASSERT_NE(it, computed.end()) << "no longer computed";
        const Values& actual = it->second;
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // NaN outputs compare by their bits too: the same NaN must come back.
            if (bits(actual[i]) != bits(expected[i])) {
                ADD_FAILURE() << "value " << i << ": expected " << std::hexfloat << expected[i]
                              << ", computed " << actual[i];
                break;  // one report per output is enough to find the change
            }
        }
    }
    EXPECT_EQ(computed.size(), golden.outputs.size()) << "outputs were added: regenerate";
}

// The inputs themselves come from integer arithmetic and fixed formulas; regenerating them
// here must give the committed ones, so a stale file is told apart from a changed result.
TEST(GoldenVectors, InputsAreTheGeneratorsOwn) {
    const auto golden = load();
    const Table inputs = speclight::golden::make_inputs();
    for (const auto& [name, values] : golden.inputs) {
        SCOPED_TRACE(name);
        const auto it = inputs.find(name);
        ASSERT_NE(it, inputs.end());
        ASSERT_EQ(it->second.size(), values.size());
        // Analytic spectra use exp/pow, which need not agree to the last bit across
        // platforms' libm; the computed outputs above use the file's inputs, not these.
        for (std::size_t i = 0; i < values.size(); ++i) {
            ASSERT_NEAR(it->second[i], values[i], 1e-12 * (1.0 + std::abs(values[i]))) << i;
        }
    }
}

}  // namespace
