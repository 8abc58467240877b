// Every transform, on the path that simd_level() chose for this process,
// against the plain stage sweep of reference.cpp: bit for bit on finite data
// at every length 2^0 .. 2^20, and NaN for NaN, bit for bit elsewhere, on data
// with infinities, NaNs and overflowing values.  run.sh runs this binary once
// per path (TARVIK_SIMD=scalar, sse2, avx); path_digest compares the paths'
// NaNs too.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "fft.h"
#include "reference.h"

namespace {

const int max_log2 = 20;

// x and y are the same double, or both NaN.
bool same_or_both_nan(double x, double y) {
    return std::memcmp(&x, &y, sizeof x) == 0 || (std::isnan(x) && std::isnan(y));
}

// Index of the first entry where a and b differ (NaN matching any NaN when
// any_nan is set), or -1.
int first_difference(const std::vector<double>& a, const std::vector<double>& b, bool any_nan) {
    for (std::size_t k = 0; k < a.size(); ++k) {
        const bool same = any_nan ? same_or_both_nan(a[k], b[k])
                                  : std::memcmp(&a[k], &b[k], sizeof(double)) == 0;
        if (!same) return static_cast<int>(k);
    }
    return -1;
}

// The four operations the paths differ in, done by the library and by the
// plain procedure: 0 fft_no_swap, 1 fft, 2 fft_negative_img, 3 convolution
// (a = (re, im), b = (bre, bim)).
void library_op(int op, int n, std::vector<double>* v) {
    switch (op) {
        case 0: fft_no_swap(n, v[0].data(), v[1].data()); break;
        case 1: fft(n, v[0].data(), v[1].data()); break;
        case 2: fft_negative_img(n, v[0].data(), v[1].data()); break;
        default: convolution(n, v[0].data(), v[1].data(), v[2].data(), v[3].data()); break;
    }
}

void plain_op(int op, int n, std::vector<double>* v) {
    double* re = v[0].data();
    double* im = v[1].data();
    switch (op) {
        case 0: plain_sweep(n, re, im, false); break;
        case 1:
            plain_sweep(n, re, im, false);
            plain_bit_reverse(n, re, im);
            break;
        case 2:
            plain_sweep(n, re, im, true);
            plain_bit_reverse(n, re, im);
            break;
        default: plain_convolution(n, re, im, v[2].data(), v[3].data()); break;
    }
}

const char* const op_names[] = {"fft_no_swap", "fft", "fft_negative_img", "convolution"};

// Runs every operation on copies of the four arrays in v and compares.
void expect_paths_agree(int n, const std::vector<double>* v, bool any_nan) {
    for (int op = 0; op < 4; ++op) {
        SCOPED_TRACE(op_names[op]);
        std::vector<double> lib[4] = {v[0], v[1], v[2], v[3]};
        std::vector<double> ref[4] = {v[0], v[1], v[2], v[3]};
        library_op(op, n, lib);
        plain_op(op, n, ref);
        for (int a = 0; a < 4; ++a) {
            const int k = first_difference(lib[a], ref[a], any_nan);
            EXPECT_EQ(k, -1) << "array " << a << " position " << k << ": " << lib[a][k]
                             << " vs " << ref[a][k];
        }
    }
}

}  // namespace

TEST(SimdPaths, FiniteDataGiveThePlainProcedureBitForBit) {
    for (int b = 0; b <= max_log2; ++b) {
        const int n = 1 << b;
        SCOPED_TRACE(testing::Message() << "n=" << n);
        std::vector<double> v[4];
        random_split(n, 7001u + b, v[0], v[1]);
        random_split(n, 9001u + b, v[2], v[3]);
        expect_paths_agree(n, v, false);
    }
}

// Infinities, NaNs of both signs and several payloads, and values whose
// differences or products overflow, scattered over random data: one or two
// of them (an infinity then reaches every output, through products that
// need the IEC 60559 recovery in some lanes of a register and not in
// others), or one in sixteen values.
TEST(SimdPaths, SpecialValuesGiveThePlainProcedure) {
    const double inf = std::numeric_limits<double>::infinity();
    std::mt19937_64 gen(12345);
    for (int b = 0; b <= 16; ++b) {
        const int n = 1 << b;
        for (int density = 1; density <= 3; ++density) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " density=" << density);
            std::vector<double> v[4];
            random_split(n, 3001u + 7u * b + density, v[0], v[1]);
            random_split(n, 5001u + 7u * b + density, v[2], v[3]);
            const int count = density < 3 ? density : 1 + n / 16;
            for (int t = 0; t < count; ++t) {
                const std::uint64_t r = gen();
                double x;
                switch (r % 6) {
                    case 0: x = inf; break;
                    case 1: x = -inf; break;
                    case 2: x = DBL_MAX; break;
                    case 3: x = -DBL_MAX; break;
                    default: {
                        const std::uint64_t nan = 0x7ff8000000000000ull | ((r >> 8) & 0xffffull) |
                                                  ((r >> 40) & 1ull) << 63;
                        std::memcpy(&x, &nan, sizeof x);
                    }
                }
                v[(r >> 4) % 4][(r >> 20) % n] = x;
            }
            expect_paths_agree(n, v, true);
        }
    }
}
