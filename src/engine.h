// The engine unit: Poisson probabilities and the two engines that compute
// non-crossing probabilities, over raw arrays. Nothing here refers to R; the
// call wrappers (init.cpp) adapt R's vectors to it. The engines keep no state
// between calls.
//
// Boundary description (n, lower, upper, m, lengths): check point 0 lies at
// time 0 and check point i+1 at time t(i) + lengths[i]; the count at check
// point i must lie strictly between lower[i] and upper[i]. Both engines
// Poissonise: a Poisson process of rate n on [0, 1] replaces the sample, the
// distribution of its count is carried from check point to check point (a
// convolution with Poisson probabilities, then a cut to the next band), and
// the probability of count n at time 1 is divided by dpois(n, n).
//
// What an engine returns. With m >= 2, check point 0's lower bound selects
// it; the count 0 at time 0 lies above each of these values, so each admits
// the start as -1 does:
//   lower[0] = -1   P, the probability that the count stays inside;
//   lower[0] = -2   1 - P (direct engine only);
//   lower[0] = -3   log P;
//   lower[0] = -4   log(1 - P) (direct engine only);
//   lower[0] = -5   1 - P as the first-exit sum, whatever its size (direct
//                   engine only);
//   lower[0] = -6   log(1 - P) so (direct engine only).
// Any other lower[0] is a bound of check point 0 (0 or more admits no start:
// P = 0). With m <= 1 the result is P. The direct engine computes 1 - P
// (-2, -4) as 1 - P where that is at least about 1e-6 (more for many check
// points), and otherwise (and always for -5, -6, which cost 2-4 times as
// much) as the sum over the check points of the probability of leaving
// the band there first, a sum of positive terms that keeps relative accuracy
// far below the range of doubles; log P comes from the band's probabilities
// and their power-of-two scale, so it too holds far below that range.
#ifndef TARVIK_ENGINE_H
#define TARVIK_ENGINE_H

#include "../inst/include/tarvik_limits.h"

// dpois(k, lambda) for a whole k >= 0, with full relative accuracy at every
// count and mean: lambda = 0 gives 1 at k = 0 and 0 elsewhere; a negative,
// infinite or NaN lambda gives NaN.
double poisson_prob(double k, double lambda);

// The transform length of an FFT step of width w >= 1: the smallest power of
// two not less than TARVIK_TRANSFORM_SPAN w (at most 2^30).
int transform_length(int w);

// Called by the engines at least every few milliseconds of work. It returns
// when the computation may go on and throws (any exception) to stop it; the
// engine then frees what it holds, restores the floating-point mode and
// rethrows.
typedef void (*InterruptCheck)();

// The direct engine. Contract (not checked): n >= 0; for m >= 2, lower and
// upper hold m entries and lengths m - 1, every bound a whole number in
// -1 ... n+1 but lower[0], which may also be -2 ... -6; for 1 - P and its
// log, lengths adding up to 1 and a last band that admits n. Returns what
// lower[0] selects for the probability that the count stays inside the band
// of every check point 1 ... m-1. Throws std::bad_array_new_length when
// n > TARVIK_MAX_N, std::bad_alloc when its arrays cannot be had, whatever
// check throws, and std::range_error "1 - P lies between exp(a) and exp(b)"
// (a and b printed with 17 digits) where 1 - P is asked for and the count
// leaves the bands only from counts whose probabilities lie below the range
// of doubles next to the band's largest entry, at every one of the rates of
// the Poisson process that the engine tries, so that the first-exit sums
// and the bounds on what they miss leave more than 1e-9 of it open.
double direct_engine(int n, const double* lower, const double* upper, int m,
                     const double* lengths, InterruptCheck check);

// The FFT-accelerated engine: the same probability (P or log P), with the
// lower bounds lower[0 ... m-2] read and steps of width TARVIK_SMALL_STEP or
// more convolved through the FFT, whose round-off is absolute. Contract as
// direct_engine, lower[m-1] not read. Throws std::invalid_argument for
// lower[0] = -2, -4, -5 or -6 (it computes no complement),
// std::bad_array_new_length when its arrays would exceed TARVIK_MAX_DOUBLES
// doubles, otherwise as direct_engine.
double fft_engine(int n, const double* lower, const double* upper, int m, const double* lengths,
                  InterruptCheck check);

#endif
