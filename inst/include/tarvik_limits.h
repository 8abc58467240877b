/* Limits that the engines (src/) and the package's R code share. The R code
 * reads this file when the package loads: every line of the form
 * "#define TARVIK_NAME value" becomes the value `NAME` in R. Nothing else may
 * follow the value on such a line. */
#ifndef TARVIK_LIMITS_H
#define TARVIK_LIMITS_H

/* The largest array of doubles an engine allocates. */
#define TARVIK_MAX_DOUBLES 266338304

/* The largest sample size: the direct engine holds the counts 0 ... n in one
 * array, TARVIK_MAX_DOUBLES - 1. */
#define TARVIK_MAX_N 266338303

/* Steps at least this many counts wide go through the FFT in the FFT engine;
 * narrower ones are summed directly. */
#define TARVIK_SMALL_STEP 80

/* An FFT step of width w has the transform length of the smallest power of
 * two not below TARVIK_TRANSFORM_SPAN w. */
#define TARVIK_TRANSFORM_SPAN 2

/* The direct sums run this many targets at a time on the widest lanes (six
 * registers of four doubles, AVX). */
#define TARVIK_BLOCK_TARGETS 24

/* A direct step leaves out the products below 2^-TARVIK_NEGLIGIBLE_BITS of
 * every target that matters. */
#define TARVIK_NEGLIGIBLE_BITS 90

/* Doubles are normal down to 2^-TARVIK_NORMAL_BITS: below that of a band's
 * largest entry the engines hold nothing. */
#define TARVIK_NORMAL_BITS 1022

#endif
