// The vector lanes of simd.h: every operation of every lane type the
// processor runs, against its meaning on one double, and the choice of level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "processor.h"
#include "simd.h"

namespace {

namespace plain_checks {
#include "lane_checks.h"
}  // namespace plain_checks

#if defined(TARVIK_SIMD_X86)
TARVIK_AVX_BEGIN
namespace avx_checks {
#include "lane_checks.h"
}  // namespace avx_checks
TARVIK_AVX_END
#endif


SimdLevel processor_level() {
#if defined(TARVIK_SIMD_X86)
    return processor_runs_avx() ? kSimdAvx : kSimdSse2;
#else
    return kSimdScalar;
#endif
}

}  // namespace

TEST(SimdLanes, OperationsHoldLaneByLane) {
    EXPECT_EQ(plain_checks::check_lanes<ScalarLanes>(), "");
#if defined(TARVIK_SIMD_X86)
    EXPECT_EQ(plain_checks::check_lanes<Sse2Lanes>(), "");
    if (processor_runs_avx()) {
        EXPECT_EQ(avx_checks::check_lanes<AvxLanes>(), "");
    }
#endif
}

// TARVIK_SIMD lowers the level and never raises it; unset or unknown, the
// processor's own level stands.
TEST(SimdLevelChoice, FollowsTheEnvironmentBelowTheProcessor) {
    const SimdLevel top = processor_level();
    SimdLevel want = top;
    const char* env = std::getenv("TARVIK_SIMD");
    const struct {
        const char* name;
        SimdLevel level;
    } names[] = {{"scalar", kSimdScalar}, {"sse2", kSimdSse2}, {"avx", kSimdAvx}};
    for (const auto& c : names)
        if (env != nullptr && std::strcmp(env, c.name) == 0 && c.level < top) want = c.level;
    RecordProperty("simd_level", static_cast<int>(simd_level()));
    EXPECT_EQ(simd_level(), want) << "TARVIK_SIMD=" << (env ? env : "(unset)");
    EXPECT_EQ(simd_level(), simd_level());
}
