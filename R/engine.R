# Running an engine, and choosing one for engine = "auto".

# The limits the engines and this code share live in one header, which the
# C++ sources include (inst/include/tarvik_limits.h); it is read when the
# package loads, every "#define TARVIK_NAME value" line giving the value NAME.
# small_step: steps at least this wide go through the FFT in the FFT engine.
# transform_span: an FFT step of width w has the transform length of the
#   smallest power of two not below transform_span w.
# block_targets: the direct sums run this many targets at a time.
# reach_sd: no count farther than reach_sd sqrt(lambda) from the mean of a
#   Poisson count of mean lambda has a probability that is a normal double
#   next to the largest one (exp(-x^2 / 2) < 2^-normal_bits for x > 37.6).
# terms_sd: a direct step keeps the Poisson terms within terms_sd / 2
#   sqrt(lambda) of the mean on either side (exp(-x^2 / 2) >=
#   2^-negligible_bits for x <= 11.2): the rest add less than
#   2^-negligible_bits of any target that matters.
# max_n (R/checks.R): the largest sample size.
small_step <- NULL
transform_span <- NULL
block_targets <- NULL
reach_sd <- NULL
terms_sd <- NULL
.onLoad <- function(libname, pkgname) {
  header <- system.file("include", "tarvik_limits.h", package = pkgname, lib.loc = libname,
                        mustWork = TRUE)
  x <- grep("^#define TARVIK_[A-Z_]+ [0-9]+$", readLines(header), value = TRUE)
  limits <- stats::setNames(as.numeric(sub(".* ", "", x)), sub("^#define TARVIK_(\\S+) .*", "\\1", x))
  max_n <<- limits[["MAX_N"]]
  small_step <<- limits[["SMALL_STEP"]]
  transform_span <<- limits[["TRANSFORM_SPAN"]]
  block_targets <<- limits[["BLOCK_TARGETS"]]
  reach_sd <<- ceiling(sqrt(2 * limits[["NORMAL_BITS"]] * log(2)))
  terms_sd <<- 2 * ceiling(sqrt(2 * limits[["NEGLIGIBLE_BITS"]] * log(2)))
  fft_min_width <<- fft_paying_width()
}

# Runs one engine on a boundary description that keeps the engines' contract
# (at least two check points, check point 0's lower bound -1 or a selector)
# and returns the probability P that the count stays inside the bands, or
# 1 - P (lower.tail = FALSE), or their logs (log.p), clipped to [0, 1] (or to
# at most 0). The direct engine computes each of them itself, as check point
# 0's lower bound selects (engine_output; with exits, 1 - P as the sum of the
# first exits whatever its size, for its relative accuracy where P is near
# 1); the FFT engine computes P or log P, whose round-off is absolute, and
# 1 - P is taken from P. lower[1] is copied only where it is not the
# selector already: a caller that sets it (in place) saves a copy of the
# bounds. It refuses a description whose arrays would not fit; where "auto"
# chose it, the direct engine runs instead, and so it does where the FFT
# round-off estimated for the description exceeds fft_max_error of the tail
# asked for. Forced, the FFT engine's result is returned, with a warning
# where that happens.
call_engine <- function(n, lower, upper, lengths, engine, lower.tail = TRUE, log.p = FALSE,
                        exits = FALSE) {
  m <- length(lower)
  # No step is wider than n + 1 counts, so for n + 1 < fft_min_width "auto"
  # is "direct" without a look at the description.
  chosen <- if (engine != "auto") engine
            else if (n + 1 < fft_min_width) "direct"
            else choose_engine(n, lower, upper, lengths)
  value <- NULL
  if (chosen != "direct") {
    roundoff <- attr(chosen, "roundoff") %||% fft_cost(n, lower, upper, lengths)[["roundoff"]]
    log_p <- lower.tail && log.p
    lower[1] <- engine_output(TRUE, log_p)
    v <- tryCatch(
      .Call(`_Tarvik_compute_prob_fft`, as.integer(n), lower, upper, as.integer(m), lengths),
      "std::bad_array_new_length" = function(e) {
        if (engine == "fft")
          stop(sprintf(paste("`engine = \"fft\"` needs more working memory than one",
                             "array may hold at n = %s; use engine = \"direct\""), num(n)),
               call. = FALSE)
        NULL
      })
    if (!is.null(v)) {
      p <- if (log_p) exp(v) else v
      tail <- if (lower.tail) p else 1 - p
      accurate <- isTRUE(roundoff <= fft_max_error * tail)
      if (engine == "fft" && !accurate)
        warning(sprintf(paste("`engine = \"fft\"`: its round-off, up to %s, exceeds %s of the",
                              "probability it gives (%s); use engine = \"direct\" for full",
                              "relative accuracy"),
                        format(roundoff, digits = 2), format(fft_max_error), format(tail, digits = 3)),
                call. = FALSE)
      # log(1 - P) is NaN, without a warning of log1p(), where the round-off
      # puts P above 1.
      if (engine == "fft" || accurate)
        value <- if (lower.tail) v else if (log.p) { if (p > 1) NaN else log1p(-p) } else 1 - p
    }
  }
  if (is.null(value)) {
    selector <- engine_output(lower.tail, log.p, exits)
    if (lower[1] != selector) lower[1] <- selector
    # Only the complement can be left unresolved (std::range_error).
    value <- if (lower.tail) .Call(`_Tarvik_compute_prob`, as.integer(n), lower, upper, as.integer(m), lengths)
             else tryCatch(
               .Call(`_Tarvik_compute_prob`, as.integer(n), lower, upper, as.integer(m), lengths),
               "std::range_error" = function(e) unresolved_complement(conditionMessage(e), log.p))
  }
  # min(1, max(0, p)) or min(0, log p), NaN kept, without the calls.
  if (log.p) return(if (is.na(value) || value <= 0) value else 0)
  if (is.na(value) || (value >= 0 && value <= 1)) value else if (value > 1) 1 else 0
}

# What an engine returns, selected by check point 0's lower bound (every one
# of them admits the count 0 there): -1 for P, -2 for 1 - P, -3 for log P,
# -4 for log(1 - P); with exits (upper tails only), -5 for 1 - P and -6 for
# log(1 - P) as first-exit sums whatever their size.
engine_output <- function(lower.tail, log.p, exits = FALSE) {
  if (exits && !lower.tail) -5 - log.p else -1 - (!lower.tail) - 2 * log.p
}

# The direct engine bounds 1 - P without resolving it where the count leaves
# the bands only from counts whose probabilities lie below the range of
# doubles next to the band's largest; its message gives the bounds on the
# log scale. On the probability scale a bound below the smallest double makes
# the complement 0; otherwise an error of class "tarvik_unresolved" gives the
# bounds, as `log_bounds`.
unresolved_complement <- function(message, log.p) {
  bounds <- as.numeric(regmatches(message, gregexpr("(?<=exp\\()[^)]+", message, perl = TRUE))[[1]])
  if (!log.p && exp(bounds[2]) == 0) return(0)
  # Six digits, or as many more as tell the bounds apart.
  digits <- 6
  while (digits < 17 && format(bounds[1], digits = digits) == format(bounds[2], digits = digits))
    digits <- digits + 1
  stop(structure(class = c("tarvik_unresolved", "error", "condition"), list(
    message = sprintf(paste("the probability of leaving the band lies between exp(%s) and",
                            "exp(%s), where the engines resolve it no further"),
                      format(bounds[1], digits = digits), format(bounds[2], digits = digits)),
    call = NULL, log_bounds = bounds)))
}

# The cost model of engine = "auto", measured with bench/bench.R (the
# crossover table in bench/README.md; AMD EPYC, AVX):
#   a direct step with W targets, whose sources are the S counts of the old
#     band, costs about direct_ns_per_madd for each of its
#     W (min(S, terms(lambda)) + block_targets) multiply-adds: only about
#     terms(lambda) = terms_sd sqrt(lambda) + 25 Poisson terms matter to its
#     sums, and the sums run block_targets targets at a time; W and S count
#     only the counts within reach_sd sqrt(n t) of n t at the step's time t,
#     beyond which no probability of the Poisson process is a normal double
#     (1 count at time 0);
#   an FFT step of width w >= small_step costs about fft_ns_per_op N log2 N for
#     its transform length N, kernel included, and adds a round-off of about
#     fft_roundoff N to the result (absolute; the largest value measured);
#     narrower steps are direct steps in both engines.
# The FFT engine is taken when it is estimated at least fft_min_speedup times
# faster and its round-off stays within fft_max_error of the result (checked
# against the result in call_engine): the error the help pages promise for
# engine = "auto".
direct_ns_per_madd <- 0.12
fft_ns_per_op <- 3.0
fft_roundoff <- 5e-16
fft_min_speedup <- 2
fft_max_error <- 1e-8

# The narrowest step for which the FFT engine may be chosen. A wide step of
# width w costs at most direct_ns_per_madd w (w + block_targets) direct and
# at least fft_ns_per_op N log2 N, N = transform_span w, as an FFT step;
# their ratio grows with w (from w = 12 on), so while it stays within
# fft_min_speedup at the widest step,
# no description can make the FFT engine fft_min_speedup times faster (the
# narrower steps cost both engines the same). This is the first width from
# small_step on where the ratio exceeds fft_min_speedup (1085 with the
# constants above); set when the package loads, with small_step.
fft_min_width <- NULL
fft_paying_width <- function() {
  w <- small_step
  while (direct_ns_per_madd * (w + block_targets) <=
         fft_min_speedup * fft_ns_per_op * transform_span * log2(transform_span * w))
    w <- w + 1
  w
}

# The transform length of an FFT step of width w: the smallest power of two
# not below transform_span w.
transform_length <- function(w) 2^ceiling(log2(transform_span * w))

# The FFT engine's estimated absolute round-off on steps of the widths w:
# fft_roundoff times the transform length of every step that goes through
# the FFT.
fft_roundoff_of <- function(w) fft_roundoff * sum(transform_length(w[w >= small_step]))

# The steps from..to of a description: their widths in the FFT engine,
# trunc(upper[i+1] - lower[i] - 1).
fft_step_widths <- function(lower, upper, from, to) upper[(from + 1):(to + 1)] - lower[from:to] - 1

# The FFT engine's estimated round-off on a description and the costs of
# both engines by the model above (roundoff, direct, fft), read chunk steps
# at a time so that no temporary is as long as the description. Once the
# round-off exceeds stop_at the rest is not read: the costs are then NA.
fft_cost <- function(n, lower, upper, lengths, chunk = core_chunk, stop_at = Inf) {
  steps <- length(lower) - 1
  roundoff <- 0; direct <- 0; fft <- 0; time <- 0
  for (from in seq.int(1, steps, by = chunk)) {
    to <- min(steps, from + chunk - 1)
    w <- fft_step_widths(lower, upper, from, to)
    roundoff <- roundoff + fft_roundoff_of(w)
    if (roundoff > stop_at) return(c(roundoff = roundoff, direct = NA, fft = NA))
    wide <- w >= small_step
    N <- transform_length(w[wide])
    len <- lengths[from:to]
    after <- time + cumsum(len)
    spread <- 2 * reach_sd * sqrt(n * c(time, after)) + 1
    time <- after[length(after)]
    k <- to - from + 1
    W <- pmin(pmax(upper[(from + 1):(to + 1)] - lower[(from + 1):(to + 1)] - 1, 0), spread[-1])
    sources <- pmin(pmax(upper[from:to] - lower[from:to] - 1, 1), spread[-(k + 1)])
    madds <- W * (pmin(sources, terms_sd * sqrt(n * len) + 25) + block_targets)
    direct <- direct + direct_ns_per_madd * sum(madds)
    fft <- fft + fft_ns_per_op * sum(N * log2(N)) + direct_ns_per_madd * sum(madds[!wide])
  }
  c(roundoff = roundoff, direct = direct, fft = fft)
}

# "direct", or "fft" with the attribute "roundoff" (the estimated absolute
# round-off of the FFT engine), for engine = "auto". Reads the description
# chunk steps at a time, and no further than the first step as wide as
# fft_min_width and the point where the round-off rules the FFT out (for
# Kolmogorov-Smirnov bands at large n, one chunk), so that its temporaries,
# garbage until R collects them, stay small.
choose_engine <- function(n, lower, upper, lengths, chunk = core_chunk) {
  steps <- length(lower) - 1
  if (steps < 1) return("direct")
  # Steps narrower than fft_min_width cannot pay for a transform.
  wide <- FALSE
  for (from in seq.int(1, steps, by = chunk)) {
    wide <- max(fft_step_widths(lower, upper, from, min(steps, from + chunk - 1))) >= fft_min_width
    if (wide) break
  }
  if (!wide) return("direct")
  cost <- fft_cost(n, lower, upper, lengths, chunk, stop_at = fft_max_error)
  if (cost[["roundoff"]] > fft_max_error) return("direct")
  if (fft_min_speedup * cost[["fft"]] < cost[["direct"]]) structure("fft", roundoff = cost[["roundoff"]])
  else "direct"
}
