// The direct engine against a plain vectorised axpy on the same machine, on
// the two-sided Kolmogorov-Smirnov description at n = 10^4,
// q = 1.36 / sqrt(n) (bands of about 2 * 136 counts, Poisson means near 1):
//   direct_engine   the whole engine on the description (built here, as the
//                   package's R code builds it)
//   direct_engine_ks_centre  the same at q = 0.8 / sqrt(n), near the centre
//                   of the distribution (bands of about 2 * 80 counts: many
//                   narrow steps)
//   poisson_terms   poisson_prob over the non-zero terms at mean 1
//   axpy/271        y[i] += a * x[i] over 271 entries (axpy.cpp)
// Counters, per iteration (0 where they mean nothing): madds, the
// multiply-adds the engine's sums need (for every target, the sources whose
// Poisson factor is a normal double); terms, the non-zero Poisson terms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "engine.h"

void axpy(int len, double a, const double* x, double* y);

namespace {

const int kN = 10000;
const int kWidth = 271;

struct Description {
    int n;
    std::vector<double> lower, upper, lengths;
};

// P(D_n < q) as a boundary description: N(t) < i binds from t = i/n - q on,
// N(t) > i - 1 from t = (i - 1)/n + q on; bounds are made monotone and
// check points at equal times merged.
Description ks_description(double q, int n) {
    struct Event { double t; double lo, up; };
    std::vector<Event> ev;
    for (int i = 1; i <= n; ++i) {
        const double a = static_cast<double>(i) / n - q, b = static_cast<double>(i - 1) / n + q;
        if (a > 0) ev.push_back({std::min(a, 1.0), -1, static_cast<double>(i)});
        if (b < 1) ev.push_back({std::max(b, 0.0), static_cast<double>(i - 1), n + 1.0});
    }
    std::stable_sort(ev.begin(), ev.end(), [](const Event& x, const Event& y) { return x.t < y.t; });
    ev.insert(ev.begin(), Event{0, -1, n + 1.0});
    ev.push_back(Event{1, n - 1.0, n + 1.0});
    for (std::size_t j = 1; j < ev.size(); ++j) ev[j].lo = std::max(ev[j].lo, ev[j - 1].lo);
    for (std::size_t j = ev.size() - 1; j-- > 0;) ev[j].up = std::min(ev[j].up, ev[j + 1].up);
    Description d = {n, {}, {}, {}};
    double last = 0;
    for (std::size_t j = 0; j < ev.size(); ++j) {
        const bool lastOfRun = j + 1 == ev.size() || ev[j + 1].t > ev[j].t;
        const bool firstOfRun = j == 0 || ev[j - 1].t < ev[j].t;
        if (firstOfRun) d.upper.push_back(ev[j].up);
        if (lastOfRun) {
            d.lower.push_back(ev[j].lo);
            if (j > 0) d.lengths.push_back(ev[j].t - last);
            last = ev[j].t;
        }
    }
    d.upper[0] = n + 1.0;
    return d;
}

// The non-zero range of the engine's Poisson row at mean lambda (terms that
// are normal doubles), within 0 ... dMax.
void support(double lambda, int dMax, int* lo, int* hi) {
    *lo = 1;
    *hi = 0;
    for (int k = 0; k <= dMax; ++k) {
        if (poisson_prob(k, lambda) >= DBL_MIN) {
            if (*lo > *hi) *lo = k;
            *hi = k;
        } else if (k > lambda) {
            break;
        }
    }
}

// Multiply-adds the direct engine's sums need on d.
double needed_madds(const Description& d) {
    double total = 0;
    for (std::size_t i = 0; i + 1 < d.lower.size(); ++i) {
        const int s = static_cast<int>(d.lower[i]) + 1;
        const int b = static_cast<int>(d.lower[i + 1]), u = static_cast<int>(d.upper[i + 1]);
        const int srcHi = std::min(static_cast<int>(d.upper[i]) - 1, u - 1);
        int lo, hi;
        support(d.n * d.lengths[i], u - 1 - s, &lo, &hi);
        for (int T = b + 1; T <= u - 1; ++T) {
            const int c = std::min(T - lo, srcHi) - std::max(s, T - hi) + 1;
            if (c > 0) total += c;
        }
    }
    return total;
}

void run_direct_engine(benchmark::State& state, double c) {
    const Description d = ks_description(c / std::sqrt(static_cast<double>(kN)), kN);
    double p = 0;
    for (auto _ : state) {
        p = direct_engine(d.n, d.lower.data(), d.upper.data(), static_cast<int>(d.lower.size()),
                          d.lengths.data(), nullptr);
        benchmark::DoNotOptimize(p);
    }
    state.counters["madds"] = needed_madds(d);
    state.counters["terms"] = 0;
}

void direct_engine_ks(benchmark::State& state) { run_direct_engine(state, 1.36); }
void direct_engine_ks_centre(benchmark::State& state) { run_direct_engine(state, 0.8); }

void poisson_terms(benchmark::State& state) {
    int lo, hi;
    support(1.0, kN, &lo, &hi);
    for (auto _ : state) {
        double s = 0;
        for (int k = lo; k <= hi; ++k) s += poisson_prob(k, 1.0);
        benchmark::DoNotOptimize(s);
    }
    state.counters["madds"] = 0;
    state.counters["terms"] = hi - lo + 1;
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
    state.counters["terms"] = 0;
}

}  // namespace

BENCHMARK(direct_engine_ks)->Unit(benchmark::kMillisecond);
BENCHMARK(direct_engine_ks_centre)->Unit(benchmark::kMillisecond);
BENCHMARK(poisson_terms);
BENCHMARK(axpy_bench)->Name("axpy")->Arg(kWidth);

BENCHMARK_MAIN();
