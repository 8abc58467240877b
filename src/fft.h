// In-place radix-2 FFT on split complex arrays.
//
// A split complex array of length n is a pair of distinct double arrays
// (re, im), each holding n values; element k is re[k] + i*im[k].  n must be 0
// or a power of two up to 2^30; nothing is checked.  Every operation works in
// place, allocates nothing and keeps no state, so all are reentrant on
// distinct arrays.  The stage sweeps run with the vector lanes that
// simd_level() (simd.h) allows; every level gives the same bits, and no
// product is fused into a sum.
//
// Conventions:
//   forward transform   X_m = sum_j x_j * exp(-2*pi*i*j*m/n), unscaled;
//   backward transform  Y_m = sum_j x_j * exp(+2*pi*i*j*m/n), unscaled;
//   bit-reversed order  position p holds element rev_b(p), b = log2(n).
#ifndef TARVIK_FFT_H
#define TARVIK_FFT_H

// Permutes (re, im) by bit reversal of the index; applying it twice restores
// the input.
void fft_swap(int n, double* re, double* im);

// Forward transform, natural order in and out.
void fft(int n, double* re, double* im);

// Forward transform, natural order in, bit-reversed order out.
void fft_no_swap(int n, double* re, double* im);

// Unscaled backward transform, natural order in and out.  Bit for bit the
// conjugate of fft applied to the conjugate of the input, except that a zero
// left by exact cancellation may carry the opposite sign.
void fft_negative_img(int n, double* re, double* im);

// Inverse of fft: the backward transform divided by n, in both parts (bit for
// bit fft_negative_img / n, up to the sign of zeros as above).
void ifft(int n, double* re, double* im);

// Backward transform with only the real parts divided by n; im is left
// unscaled (n times the imaginary part of the inverse).
void ifft_no_img(int n, double* re, double* im);

// Circular convolution c_k = sum_j a_j * b_((k-j) mod n) of the split complex
// arrays a = (a_re, a_im) and b = (b_re, b_im), four distinct arrays of length n.
// Leaves Re c in a_re, n * Im c in a_im, and the unscaled forward transform of b
// in bit-reversed order in (b_re, b_im).
void convolution(int n, double* a_re, double* a_im, double* b_re, double* b_im);

#endif
