// Prints, for every transform and a battery of inputs (random data, and data
// with infinities, NaNs of several payloads and signs, and overflowing
// values, at lengths 2^0 .. 2^20), a 64-bit digest of the bits of every
// output value.  compare_paths.cmake runs it once per SIMD path and requires
// the same lines from all of them: identical bits, NaN payloads included.
// The first line names the level this process ran at.
#include <cfloat>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "fft.h"
#include "reference.h"
#include "simd.h"

namespace {

// FNV-1a over the bytes of the arrays.
std::uint64_t digest(const std::vector<double>* v, int count) {
    std::uint64_t h = 1469598103934665603ull;
    for (int a = 0; a < count; ++a) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(v[a].data());
        for (std::size_t i = 0; i < v[a].size() * sizeof(double); ++i) {
            h = (h ^ p[i]) * 1099511628211ull;
        }
    }
    return h;
}

void scatter_specials(std::mt19937_64& gen, int count, std::vector<double>* v, int n) {
    const double inf = std::numeric_limits<double>::infinity();
    for (int t = 0; t < count; ++t) {
        const std::uint64_t r = gen();
        double x;
        switch (r % 6) {
            case 0: x = inf; break;
            case 1: x = -inf; break;
            case 2: x = DBL_MAX; break;
            case 3: x = -DBL_MAX; break;
            default: {
                const std::uint64_t nan =
                    0x7ff8000000000000ull | ((r >> 8) & 0xffffull) | ((r >> 40) & 1ull) << 63;
                std::memcpy(&x, &nan, sizeof x);
            }
        }
        v[(r >> 4) % 4][(r >> 20) % n] = x;
    }
}

}  // namespace

int main() {
    const char* const names[] = {"scalar", "sse2", "avx"};
    std::printf("level %s\n", names[simd_level()]);
    std::mt19937_64 gen(2718281828u);
    for (int b = 0; b <= 20; ++b) {
        const int n = 1 << b;
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<double> in[4];
            random_split(n, 100u * b + kind, in[0], in[1]);
            random_split(n, 100u * b + kind + 50u, in[2], in[3]);
            if (kind > 0) scatter_specials(gen, kind == 1 ? 1 : 1 + n / 8, in, n);
            const char* const ops[] = {"fft",  "fft_no_swap", "fft_negative_img",
                                       "ifft", "ifft_no_img", "convolution"};
            for (int op = 0; op < 6; ++op) {
                std::vector<double> v[4] = {in[0], in[1], in[2], in[3]};
                double* re = v[0].data();
                double* im = v[1].data();
                switch (op) {
                    case 0: fft(n, re, im); break;
                    case 1: fft_no_swap(n, re, im); break;
                    case 2: fft_negative_img(n, re, im); break;
                    case 3: ifft(n, re, im); break;
                    case 4: ifft_no_img(n, re, im); break;
                    default: convolution(n, re, im, v[2].data(), v[3].data()); break;
                }
                std::printf("%s n=%d input=%d %016" PRIx64 "\n", ops[op], n, kind,
                            digest(v, op == 5 ? 4 : 2));
            }
        }
    }
    return 0;
}
