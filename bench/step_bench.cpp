// The direct step's inner loop against a plain vectorised axpy on the same
// machine.  The engine unit is compiled into this program, so that its step
// routines can be timed alone, on one step of the two-sided Kolmogorov-Smirnov
// description at n = 10^4 (band of 2 * 136 - 1 = 271 counts, lower and upper
// bounds moving up by one, Poisson mean n * (1/n) = 1):
//   direct_step     the step's sums, on a smooth distribution over the band
//   poisson_row     the tabulation of the step's Poisson terms
//   axpy/271        y[i] += a * x[i] over 271 entries (axpy.cpp)
// Counters, per iteration (every benchmark reports all three, 0 where they
// mean nothing): madds, the multiply-adds, for the direct step those whose
// Poisson factor is non-zero (what the sums need); madds_done, those the
// blocked loop actually performs; terms, the non-zero terms of the row;
// span, the targets per block (24 where the processor runs AVX, else 12).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "../src/engine.cpp"

void axpy(int len, double a, const double* x, double* y);

namespace {

const int kN = 10000;

// Targets per block of the sums on this processor.
int avx_span() {
#if defined(TARVIK_AVX)
    if (have_avx()) return kSpanAvx;
#endif
    return kSpan;
}
const int kWidth = 271;

struct KsStep {
    std::vector<double> P;        // count distribution, 0 ... n
    std::vector<double> rowStore; // Poisson row with padding
    double* row;
    int s, t0, t1;
    TermRange r;
    double madds = 0, done = 0;
    std::vector<double> out;

    KsStep() : P(kN + 1, 0.0), rowStore(kN + 1 + 2 * kPad, 0.0), out(kWidth) {
        computeFactorialUpTo(kN);
        row = rowStore.data() + kPad;
        s = kN / 2 - kWidth / 2;  // first source: lower bound + 1
        t0 = s + 1;               // targets: the next band, one count up
        t1 = s + kWidth;
        // A bell over the band of sources s ... s + kWidth - 1.
        for (int k = 0; k < kWidth; ++k) {
            const double z = (k - kWidth / 2.0) / (kWidth / 6.0);
            P[s + k] = 1e-3 * std::exp(-0.5 * z * z);
        }
        r = tabulate_poisson(1.0, t1 - s, false, row);
        std::fill(row + r.hi + 1, row + r.hi + 1 + kPad, 0.0);
        for (int T = t0; T <= t1; ++T)
            for (int k = s; k <= std::min(T, s + kWidth - 1); ++k)
                if (row[T - k] != 0) madds += 1;
        // The blocks direct_sums runs: span targets each, the last one
        // moved back to end at t1.
        const int span = avx_span();
        for (int T = t0;; T += span) {
            if (T + span - 1 > t1) T = t1 - span + 1;
            const int kb = std::max(s, T - r.hi);
            const int ke = std::min(s + kWidth - 1, T + span - 1 - r.lo);
            if (ke >= kb) done += static_cast<double>(ke - kb + 1) * span;
            if (T + span - 1 == t1) break;
        }
    }
};

void direct_step(benchmark::State& state) {
    KsStep st;
    int kLo, kHi;
    for (auto _ : state) {
        nonzero_span(st.P.data(), st.s, st.t1 - st.r.lo, kLo, kHi);
        direct_sums(st.P.data(), kLo, kHi, st.row, st.r, st.t0, st.t1, st.out.data());
        benchmark::DoNotOptimize(st.out.data());
        benchmark::ClobberMemory();
    }
    state.counters["madds"] = st.madds;
    state.counters["madds_done"] = st.done;
    state.counters["terms"] = st.r.hi - st.r.lo + 1;
    state.counters["span"] = avx_span();
}

void poisson_row(benchmark::State& state) {
    KsStep st;
    TermRange r = {0, -1};
    for (auto _ : state) {
        r = tabulate_poisson(1.0, st.t1 - st.s, false, st.row);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    state.counters["madds"] = 0;
    state.counters["madds_done"] = 0;
    state.counters["terms"] = r.hi - r.lo + 1;
    state.counters["span"] = avx_span();
}

void axpy_bench(benchmark::State& state) {
    const int len = static_cast<int>(state.range(0));
    std::vector<double> x(len), y(len, 0.0);
    for (int i = 0; i < len; ++i) x[i] = 1.0 / (i + 1);
    double a = 1e-3;
    for (auto _ : state) {
        axpy(len, a, x.data(), y.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.counters["madds"] = len;
    state.counters["madds_done"] = len;
    state.counters["terms"] = 0;
    state.counters["span"] = avx_span();
}

}  // namespace

BENCHMARK(direct_step);
BENCHMARK(poisson_row);
BENCHMARK(axpy_bench)->Name("axpy")->Arg(kWidth);

BENCHMARK_MAIN();
