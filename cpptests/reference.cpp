#include "reference.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>

// Every product of the plain references is rounded before it is added, as in
// the library.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace {

const long double two_pi = 6.283185307179586476925286766559005768L;

// e^{sign 2 pi i k/n}, straight from cosl and sinl.
lcomplex twiddle(std::uint64_t k, std::uint64_t n, int sign) {
    const long double angle = two_pi * static_cast<long double>(k) /
                              static_cast<long double>(n);
    return lcomplex(cosl(angle), sign * sinl(angle));
}

// Sum of the power-of-two many values in buf, added pairwise so that the
// rounding error grows with log2 of the count, not with the count.
lcomplex pairwise_sum(std::vector<lcomplex>& buf) {
    for (std::size_t len = buf.size(); len > 1; len /= 2) {
        for (std::size_t i = 0; i < len / 2; ++i) {
            buf[i] = buf[2 * i] + buf[2 * i + 1];
        }
    }
    return buf.empty() ? lcomplex(0) : buf[0];
}

}  // namespace

std::vector<lcomplex> direct_dft(const std::vector<lcomplex>& x, int sign) {
    const std::uint64_t n = x.size();
    std::vector<lcomplex> table(n);
    for (std::uint64_t k = 0; k < n; ++k) {
        table[k] = twiddle(k, n, sign);
    }
    std::vector<lcomplex> out(n);
    std::vector<lcomplex> terms(n);
    for (std::uint64_t m = 0; m < n; ++m) {
        for (std::uint64_t j = 0; j < n; ++j) {
            terms[j] = x[j] * table[(j * m) % n];
        }
        out[m] = pairwise_sum(terms);
    }
    return out;
}

std::vector<lcomplex> reference_fft(const std::vector<lcomplex>& x,
                                    int sign) {
    const std::size_t n = x.size();
    std::vector<lcomplex> a(x);
    // Decimation in time: bit-reversed input order, natural output order.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j |= bit;
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    std::vector<lcomplex> table(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k) {
        table[k] = twiddle(k, n, sign);
    }
    for (std::size_t len = 2; len <= n; len *= 2) {
        const std::size_t stride = n / len;
        for (std::size_t start = 0; start < n; start += len) {
            for (std::size_t k = 0; k < len / 2; ++k) {
                const lcomplex t = a[start + k + len / 2] * table[k * stride];
                const lcomplex s = a[start + k];
                a[start + k] = s + t;
                a[start + k + len / 2] = s - t;
            }
        }
    }
    return a;
}

std::vector<lcomplex> reference_transform(const std::vector<lcomplex>& x,
                                          int sign) {
    return x.size() <= 2048 ? direct_dft(x, sign) : reference_fft(x, sign);
}

std::vector<lcomplex> direct_circular_convolution(
    const std::vector<lcomplex>& a, const std::vector<lcomplex>& b) {
    const std::size_t n = a.size();
    std::vector<lcomplex> c(n);
    std::vector<lcomplex> terms(n);
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t j = 0; j < n; ++j) {
            terms[j] = a[j] * b[(k + n - j) % n];
        }
        c[k] = pairwise_sum(terms);
    }
    return c;
}

void plain_sweep(int n, double* re, double* im, bool conjugate) {
    typedef std::complex<double> cd;
    if (n <= 1) {
        return;
    }
    const double pi = 3.141592653589793;
    cd w(std::cos(pi / n), -std::sin(pi / n));
    for (int d = n; d > 1; d /= 2) {
        w = w * w;
        const int h = d / 2;
        cd u(1.0, 0.0);
        for (int j = 0; j < h; ++j) {
            for (int k = j; k < n; k += d) {
                const int l = k + h;
                const double rk = re[k], ik = im[k], rl = re[l], il = im[l];
                re[k] = rk + rl;
                im[k] = ik + il;
                if (conjugate) {
                    const cd t = cd(rk - rl, il - ik) * u;
                    re[l] = t.real();
                    im[l] = -t.imag();
                } else {
                    const cd t = cd(rk - rl, ik - il) * u;
                    re[l] = t.real();
                    im[l] = t.imag();
                }
            }
            u = u * w;
        }
    }
}

void plain_bit_reverse(int n, double* re, double* im) {
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j |= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
}

void plain_convolution(int n, double* a_re, double* a_im, double* b_re, double* b_im) {
    plain_sweep(n, a_re, a_im, false);
    plain_sweep(n, b_re, b_im, false);
    for (int p = 0; p < n; ++p) {
        const double xr = a_re[p], xi = a_im[p], yr = b_re[p], yi = b_im[p];
        a_im[p] = xr * yi + yr * xi;
        a_re[p] = xr * yr - xi * yi;
    }
    plain_bit_reverse(n, a_re, a_im);
    plain_sweep(n, a_re, a_im, true);
    plain_bit_reverse(n, a_re, a_im);
    for (int p = 0; p < n; ++p) {
        a_re[p] = a_re[p] / n;
    }
}

void scatter_specials(std::uint64_t seed, int count, std::vector<double>* v, int n) {
    const double inf = std::numeric_limits<double>::infinity();
    std::mt19937_64 gen(seed);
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
        v[(r >> 4) % 4][(r >> 20) % static_cast<std::uint64_t>(n)] = x;
    }
}

void random_split(int n, std::uint64_t seed, std::vector<double>& re,
                  std::vector<double>& im) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    re.resize(n);
    im.resize(n);
    for (int k = 0; k < n; ++k) {
        re[k] = dist(gen);
        im[k] = dist(gen);
    }
}

std::vector<lcomplex> to_lcomplex(const std::vector<double>& re,
                                  const std::vector<double>& im) {
    std::vector<lcomplex> v(re.size());
    for (std::size_t k = 0; k < re.size(); ++k) {
        v[k] = lcomplex(re[k], im[k]);
    }
    return v;
}

long double max_abs_error(const std::vector<double>& re,
                          const std::vector<double>& im,
                          const std::vector<lcomplex>& ref) {
    long double worst = 0;
    for (std::size_t k = 0; k < ref.size(); ++k) {
        worst = std::max(worst, std::abs(lcomplex(re[k], im[k]) - ref[k]));
    }
    return worst;
}

long double max_abs(const std::vector<lcomplex>& v) {
    long double m = 0;
    for (const lcomplex& z : v) {
        m = std::max(m, std::abs(z));
    }
    return m;
}

int accuracy_trials(int n) {
    return n <= 1024 ? 8 : (n <= 65536 ? 2 : 1);
}

double worst_transform_error(transform_fn op, int sign, int n) {
    long double worst = 0;
    std::vector<double> re, im;
    for (int t = 0; t < accuracy_trials(n); ++t) {
        random_split(n, 1000003u * static_cast<std::uint64_t>(n) + t, re, im);
        const std::vector<lcomplex> ref = reference_transform(to_lcomplex(re, im), sign);
        op(n, re.data(), im.data());
        worst = std::max(worst, max_abs_error(re, im, ref) / max_abs(ref));
    }
    return static_cast<double>(worst);
}

// The twiddles are built by products, so their rounding grows with n.  The
// stage with span d takes its base after log2(n/d) + 1 squarings, each of
// which doubles the base's error, so the base is off by about (2n/d) eps;
// column j raises it to the j-th power, j < d/2, by j more products.  Every
// twiddle is therefore off by at most about n eps, whatever the stage.  An
// output is reached through b = log2(n) stages of twiddles and additions, so
// its relative error stays below about (b + 1) n eps; the factor 2 covers the
// constants of the roundings in cos, sin and each complex product.
double transform_error_bound(int n) {
    const double eps = std::numeric_limits<double>::epsilon();
    return 2.0 * eps * n * (std::log2(static_cast<double>(n)) + 1.0);
}
