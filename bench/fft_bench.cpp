// Times the library's FFT unit against FFTW's split-complex transform of the
// same length (FFTW serves as the yardstick here only; the package never
// links it).  Benchmarks, for N = 2^8 ... 2^20:
//   tarvik_fft/N    fft: forward transform, natural order in and out
//   tarvik_fft_no_swap/N  the same without the final bit-reversal reordering
//   fftw_fft/N      fftw_plan_guru_split_dft, in place, forward
//   tarvik_conv/N   convolution: two forward sweeps, product, reorder, backward
//   fftw_conv/N     the same circular convolution with three FFTW transforms
// Nanoseconds per butterfly are the time per iteration divided by
// (N/2) log2 N butterflies per transform (three transforms per convolution).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstring>
#include <random>
#include <vector>

#include "fft.h"

namespace {

// Values in [-1, 1); a transform multiplies magnitudes by at most N, so
// restoring the input every kRestore iterations keeps every value normal.
const int kRestore = 4;

// The two parts of a split array lie in one block, im = re + n, so that
// every array passed to one FFTW plan has the same distance between its real
// and imaginary parts, as FFTW's new-array execution requires.
struct Split {
    double* re;
    double* im;
    int n;
    explicit Split(int n_) : n(n_) {
        re = fftw_alloc_real(2 * static_cast<size_t>(n));
        im = re + n;
    }
    ~Split() { fftw_free(re); }
    Split(const Split&) = delete;
    Split& operator=(const Split&) = delete;
    void fill(unsigned seed) {
        std::mt19937_64 g(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int k = 0; k < n; ++k) {
            re[k] = u(g);
            im[k] = u(g);
        }
    }
    void copy_from(const Split& o) {
        std::memcpy(re, o.re, sizeof(double) * n);
        std::memcpy(im, o.im, sizeof(double) * n);
    }
};

void tarvik_fft(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Split x(n), x0(n);
    x0.fill(1);
    x.copy_from(x0);
    int it = 0;
    for (auto _ : state) {
        if (++it == kRestore) {
            x.copy_from(x0);
            it = 0;
        }
        fft(n, x.re, x.im);
        benchmark::ClobberMemory();
    }
}

// The stage sweep alone: fft without its final reordering.
void tarvik_fft_no_swap(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Split x(n), x0(n);
    x0.fill(1);
    x.copy_from(x0);
    int it = 0;
    for (auto _ : state) {
        if (++it == kRestore) {
            x.copy_from(x0);
            it = 0;
        }
        fft_no_swap(n, x.re, x.im);
        benchmark::ClobberMemory();
    }
}

void fftw_fft(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Split x(n), x0(n);
    fftw_iodim dim = {n, 1, 1};
    fftw_plan p = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, x.re, x.im, x.re, x.im,
                                           FFTW_MEASURE);
    x0.fill(1);
    x.copy_from(x0);
    int it = 0;
    for (auto _ : state) {
        if (++it == kRestore) {
            x.copy_from(x0);
            it = 0;
        }
        fftw_execute_split_dft(p, x.re, x.im, x.re, x.im);
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(p);
}

void tarvik_conv(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Split a(n), b(n), a0(n), b0(n);
    a0.fill(2);
    b0.fill(3);
    a.copy_from(a0);
    b.copy_from(b0);
    int it = 0;
    for (auto _ : state) {
        if (++it == kRestore) {
            a.copy_from(a0);
            b.copy_from(b0);
            it = 0;
        }
        convolution(n, a.re, a.im, b.re, b.im);
        benchmark::ClobberMemory();
    }
}

// Forward transforms of a and b, the pointwise product, and the backward
// transform (FFTW's split interface runs it with re and im exchanged),
// followed by the division of the real parts by N as convolution does.
void fftw_conv(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Split a(n), b(n), a0(n), b0(n);
    fftw_iodim dim = {n, 1, 1};
    fftw_plan p = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, a.re, a.im, a.re, a.im,
                                           FFTW_MEASURE);
    fftw_plan back = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, a.im, a.re, a.im, a.re,
                                              FFTW_MEASURE);
    a0.fill(2);
    b0.fill(3);
    a.copy_from(a0);
    b.copy_from(b0);
    int it = 0;
    for (auto _ : state) {
        if (++it == kRestore) {
            a.copy_from(a0);
            b.copy_from(b0);
            it = 0;
        }
        fftw_execute_split_dft(p, a.re, a.im, a.re, a.im);
        fftw_execute_split_dft(p, b.re, b.im, b.re, b.im);
        for (int k = 0; k < n; ++k) {
            const double xr = a.re[k], xi = a.im[k], yr = b.re[k], yi = b.im[k];
            a.im[k] = xr * yi + yr * xi;
            a.re[k] = xr * yr - xi * yi;
        }
        fftw_execute_split_dft(back, a.im, a.re, a.im, a.re);
        for (int k = 0; k < n; ++k) a.re[k] = a.re[k] / n;
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(back);
    fftw_destroy_plan(p);
}

// Registered size by size, each of the library's transforms next to FFTW's,
// so that a change in the machine's load between them moves both alike.
void register_all() {
    for (int e = 8; e <= 20; ++e) {
        const int n = 1 << e;
        benchmark::RegisterBenchmark("tarvik_fft", tarvik_fft)->Arg(n);
        benchmark::RegisterBenchmark("tarvik_fft_no_swap", tarvik_fft_no_swap)->Arg(n);
        benchmark::RegisterBenchmark("fftw_fft", fftw_fft)->Arg(n);
        benchmark::RegisterBenchmark("tarvik_conv", tarvik_conv)->Arg(n);
        benchmark::RegisterBenchmark("fftw_conv", fftw_conv)->Arg(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
