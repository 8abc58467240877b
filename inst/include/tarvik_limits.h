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

#endif
