// Long-double references and random inputs for the FFT unit's tests.
#ifndef TARVIK_CPPTESTS_REFERENCE_H
#define TARVIK_CPPTESTS_REFERENCE_H

#include <complex>
#include <cstdint>
#include <vector>

typedef std::complex<long double> lcomplex;
typedef void (*transform_fn)(int n, double* re, double* im);

// Transform sum_j x_j e^{sign 2 pi i jm/n} in long double, n a power of two;
// sign = -1 is the forward transform, +1 the unscaled backward one.  Twiddles
// come from cosl/sinl of 2 pi (jm mod n)/n, each computed on its own.
std::vector<lcomplex> direct_dft(const std::vector<lcomplex>& x, int sign);
std::vector<lcomplex> reference_fft(const std::vector<lcomplex>& x, int sign);
// direct_dft up to 2^11, reference_fft beyond.
std::vector<lcomplex> reference_transform(const std::vector<lcomplex>& x,
                                          int sign);

// c_k = sum_j a_j b_((k-j) mod n), evaluated directly in long double.
std::vector<lcomplex> direct_circular_convolution(
    const std::vector<lcomplex>& a, const std::vector<lcomplex>& b);

// The decimation-in-frequency stage sweep done the plain way, one butterfly
// at a time, stage by stage, column by column, block by block, with the
// twiddle chain (base cos(pi/n) - i sin(pi/n) squared before each stage,
// u_0 = 1, u_{j+1} = u_j * w) and the lower outputs formed by
// std::complex<double> products; output in bit-reversed order.  conjugate =
// true: lower output (x_k - x_l) * conj(u).  On finite data without overflow
// every value is the library's to the bit; where the IEC 60559 recovery of
// infinite products steps in, the two may pick different NaNs.
void plain_sweep(int n, double* re, double* im, bool conjugate);

// Bit-reversal permutation by the textbook loop, n a power of two.
void plain_bit_reverse(int n, double* re, double* im);

// Circular convolution as the library forms it, from plain_sweep and
// plain_bit_reverse: forward sweeps of a and b, pointwise product, reorder,
// conjugating sweep, reorder, real parts divided by n.
void plain_convolution(int n, double* aRe, double* aIm, double* bRe, double* bIm);

// re, im <- n values uniform in [-1, 1), reproducible from seed.
void random_split(int n, std::uint64_t seed, std::vector<double>& re,
                  std::vector<double>& im);

std::vector<lcomplex> to_lcomplex(const std::vector<double>& re,
                                  const std::vector<double>& im);

// max_m |x_m - ref_m| / scale, with complex moduli.
long double max_abs_error(const std::vector<double>& re,
                          const std::vector<double>& im,
                          const std::vector<lcomplex>& ref);
long double max_abs(const std::vector<lcomplex>& v);

// Number of random inputs tried per length in the accuracy checks.
int accuracy_trials(int n);

// Worst ||op(x) - ref||_inf / ||ref||_inf over accuracy_trials(n) random
// inputs x of length n, ref the long-double transform with the given sign.
double worst_transform_error(transform_fn op, int sign, int n);

// Upper bound asserted for worst_transform_error at length n.
double transform_error_bound(int n);

#endif
