# Running an engine, and choosing one for engine = "auto".

# Runs one engine on a boundary description that keeps the engines' contract
# and returns the probability, clipped to [0, 1].
call_engine <- function(n, lower, upper, lengths, engine) {
  forced <- engine == "fft"
  m <- length(lower)
  if (engine == "auto") engine <- choose_engine(n, lower, upper, lengths)
  if (engine == "fft" && !fft_fits(n, lower, upper)) {
    if (forced) stop(sprintf(paste("`engine = \"fft\"` needs more working memory than one",
                                   "array may hold at n = %s; use engine = \"direct\""), num(n)),
                     call. = FALSE)
    engine <- "direct"
  }
  p <- if (engine == "fft")
    .Call(`_Tarvik_compute_prob_fft`, as.integer(n), lower, upper, as.integer(m), lengths)
  else .Call(`_Tarvik_compute_prob`, as.integer(n), lower, upper, as.integer(m), lengths)
  min(1, max(0, p))
}

# Whether the FFT engine's arrays fit: n + 1 counts plus a scratch of the
# smallest power of two not below twice the widest step, at most 266338304
# doubles.
fft_fits <- function(n, lower, upper) {
  m <- length(lower)
  widest <- max(0, upper[-1] - lower[-m] - 1)
  scratch <- if (widest > 0) 2^ceiling(log2(2 * widest)) else 0
  scratch + n + 1 <= 266338304
}

# The engine for engine = "auto", from measured costs. Per step, W targets
# b+1 ... u-1 are reached from sources above the previous lower bound a;
# w = u - a - 1; N is the smallest power of two >= 2w; only about
# 77 sqrt(mean) + 120 Poisson terms of a step are not zero in double precision.
#   direct engine: about direct_ns_per_term for each target and non-zero term;
#   FFT engine: a step with w >= 80 takes about fft_ns_per_op * N log2(N) and
#     adds a round-off of about fft_roundoff * N relative to the largest
#     probability it holds; a narrower step costs as in the direct engine and
#     gives exactly its value.
# The FFT engine is taken when it is estimated at least fft_min_speedup times
# faster (the margin covers the model's spread and keeps the direct engine,
# which keeps relative accuracy, where the two are close) and either its
# round-off stays below fft_max_roundoff or the direct engine would take
# longer than direct_max_seconds.
direct_ns_per_term <- 0.16
fft_ns_per_op <- 3.2
fft_min_speedup <- 2
fft_roundoff <- 3e-16
fft_max_roundoff <- 1e-13
direct_max_seconds <- 10
choose_engine <- function(n, lower, upper, lengths) {
  m <- length(lower)
  a <- lower[-m]
  b <- lower[-1]
  u <- upper[-1]
  w <- u - a - 1
  lambda <- n * lengths
  spread <- 38.6 * sqrt(lambda)
  terms <- pmin(w, lambda + spread + 121 - pmax(0, lambda - spread))
  direct <- direct_ns_per_term * sum((u - b - 1) * terms)
  wide <- w >= 80
  N <- 2^ceiling(log2(2 * w[wide]))
  fft <- fft_ns_per_op * sum(N * log2(N)) + direct_ns_per_term * sum((u - b - 1)[!wide] * terms[!wide])
  roundoff <- fft_roundoff * sum(N)
  if (fft_min_speedup * fft < direct &&
      (roundoff <= fft_max_roundoff || direct > direct_max_seconds * 1e9)) "fft"
  else "direct"
}
