// Integration registers (ATIME, ASTEP) <-> milliseconds.
#include <gtest/gtest.h>

#include <cstdint>

#include "speclight.h"

namespace {

// The exact comparison fixes the order of the arithmetic, product first and division by 1000 last.
// Multiplying by 0.00278 instead could differ in the last bit and fail. For ATIME 29 and ASTEP 599
// the steps are 30 * 600 = 18000, which gives 50.04 ms.
TEST(IntegrationTime, IsStepsTimes2p78ThenDividedBy1000) {
    struct Case {
        const char* name;
        uint8_t atime;
        uint16_t astep;
        double approx_ms;
        double tolerance;  // matches the digits of approx_ms
    } kCases[] = {
        {"shortest", 0, 0, 0.00278, 1e-17},
        {"50 ms setting", 29, 599, 50.04, 1e-11},
        {"250 ms setting", 179, 499, 250.2, 1e-10},
        {"longest", 255, 65535, 46640.66048, 1e-8},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const double steps = (c.atime + 1.0) * (c.astep + 1.0);
        const double ms = spec_calculate_integration_time_ms(c.atime, c.astep);
        EXPECT_EQ(ms, (steps * 2.78) / 1000.0);
        EXPECT_NEAR(ms, c.approx_ms, c.tolerance);
    }
}

struct Registers {
    uint8_t atime;
    uint16_t astep;
};

Registers registers_for(uint32_t ms) {
    // Start values that show up in the comparisons if the call leaves an output unwritten; 0xCDEF
    // can never pass for the expected 499.
    Registers r{0xAB, 0xCDEF};
    spec_calc_atime_astep_from_intTimeMs(ms, &r.atime, &r.astep);
    return r;
}

TEST(RegistersFromTime, RoundDownWithAstep499) {
    struct Case {
        uint32_t ms;
        uint8_t atime;
        // With ASTEP 499 one ATIME step lasts 500 * 2.78 us = 1.39 ms. For 50 ms the step count is
        // 36, so ATIME is 35 and the time is 36 * 1.39 = 50.04 ms, slightly above the request.
        double back_ms;  // the time the registers really give
    } kCases[] = {
        {2, 0, 1.39}, {50, 35, 50.04}, {100, 71, 100.08}, {250, 179, 250.2}, {356, 255, 355.84},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.ms);
        const Registers r = registers_for(c.ms);
        EXPECT_EQ(r.atime, c.atime);
        EXPECT_EQ(r.astep, 499);
        EXPECT_NEAR(spec_calculate_integration_time_ms(r.atime, r.astep), c.back_ms, 1e-9);
    }
}

TEST(RegistersFromTime, EveryReachableRequestKeepsTheRoundedDownStepCount) {
    // From 2 ms to 356 ms the request maps to (ms * 720000 / 1000000) - 1 in unsigned
    // 32-bit arithmetic, with no clamping involved.
    for (uint32_t ms = 2; ms <= 356; ++ms) {
        SCOPED_TRACE(ms);
        const uint32_t q = (ms * 720000u) / 1000000u;
        // Over this range q runs from 1 to 256, so q - 1 fits in 8 bits and the cast loses
        // nothing.
        EXPECT_EQ(registers_for(ms).atime, static_cast<uint8_t>(q - 1u));
        EXPECT_EQ(registers_for(ms).astep, 499);
    }
}

TEST(RegistersFromTime, UnreachableRequestsAreClampedToTheNearestEnd) {
    struct Case {
        const char* name;
        uint32_t ms;
        uint8_t atime;
    } kCases[] = {
        {"0 ms would wrap to the longest time", 0, 0},
        {"1 ms would wrap to the longest time", 1, 0},
        {"357 ms would wrap to ATIME 0", 357, 255},
        {"712 ms would wrap to ATIME 255 by chance", 712, 255},
        {"1000 ms", 1000, 255},
        {"5965 ms, last before the 32-bit product wraps", 5965, 255},
        {"5966 ms, where the 32-bit product wraps", 5966, 255},
        {"largest request", 0xFFFFFFFFu, 255},
    };
    // Unclamped, 357 ms would give 257 - 1 = 256, whose low byte is 0, and 712 ms would give 511,
    // whose low byte is 255. The product 5966 * 720000 exceeds 32 bits and leaves 552704, so the
    // quotient falls to 0.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Registers r = registers_for(c.ms);
        EXPECT_EQ(r.atime, c.atime);
        EXPECT_EQ(r.astep, 499);
    }
}

TEST(RegistersFromTime, NullOutputsAreNotWritten) {
    uint8_t atime = 0xAB;
    uint16_t astep = 0xCDEF;
    spec_calc_atime_astep_from_intTimeMs(100, nullptr, &astep);
    EXPECT_EQ(astep, 499);
    spec_calc_atime_astep_from_intTimeMs(100, &atime, nullptr);
    EXPECT_EQ(atime, 71);
    // Nothing is left to compare here; the test passes if the call returns.
    spec_calc_atime_astep_from_intTimeMs(100, nullptr, nullptr);
}

}  // namespace
