#' Probability that the empirical counting process stays inside a band
#'
#' Let \eqn{N(t)} be the number of points at or before \eqn{t} among \eqn{n}
#' independent points, uniform on \eqn{[0, 1]}. `noncrossing_prob()` computes
#' exactly the probability that
#' \deqn{\code{lower[j]} < N(\code{times[j]}) < \code{upper[j]}}{lower[j] < N(times[j]) < upper[j]}
#' holds for every check point \eqn{j} at once.
#'
#' Bounds are strict. Since \eqn{N(t)} is a whole number, a non-integral lower
#' bound means the same as its floor and a non-integral upper bound the same as
#' its ceiling; bounds beyond \eqn{-1} and \eqn{n + 1} (`-Inf` and `Inf`
#' included) bind nothing more than those values. As \eqn{N} never decreases,
#' each bound can be tightened by those of its neighbours; check points that
#' the others imply are left out of the computation, and check points at the
#' same time are merged. \eqn{N(0) = 0} and \eqn{N(1) = n} with certainty.
#'
#' The probability is computed by Poissonisation: the count is carried from
#' check point to check point as the count of a Poisson process of rate
#' \eqn{n} and conditioned on \eqn{N(1) = n} at the end. The direct engine sums
#' each step term by term and keeps a relative accuracy; the FFT engine
#' convolves the steps whose band is at least 80 counts wide through a fast
#' Fourier transform, which is faster for wide bands over long intervals, but
#' adds a round-off of about \eqn{10^{-16}} times the transform length per step
#' to the result in absolute terms. `engine = "auto"` estimates the work of
#' both and takes the FFT engine where it is faster and its estimated
#' round-off stays below \eqn{10^{-13}}, or where the direct engine would take
#' very long.
#'
#' @param n Sample size: a single non-negative whole number.
#' @param times Check times: a non-decreasing numeric vector in \eqn{[0, 1]}.
#' @param lower,upper Strict lower and upper bounds on the count at each check
#'   time: numeric vectors as long as `times`, with any real values, `-Inf`
#'   and `Inf` included (no bound).
#' @param engine Which engine computes the probability: `"auto"` (the
#'   default) chooses, `"direct"` and `"fft"` force one.
#' @return The probability, a single number in \eqn{[0, 1]}.
#' @seealso [ordstat_prob()] for bounds on order statistics, [pks()] for the
#'   Kolmogorov-Smirnov distribution built on it.
#' @examples
#' # N(1/2) is Binomial(n, 1/2): P(3 < N(0.5) < 7) for n = 10
#' noncrossing_prob(10, 0.5, 3, 7)
#' pbinom(6, 10, 0.5) - pbinom(3, 10, 0.5)
#'
#' # Fewer than 2 points before 0.25, more than 5 after 0.75 ...
#' noncrossing_prob(10, c(0.25, 0.75), lower = c(-Inf, 5), upper = c(2, Inf))
#'
#' # ... and with a band around n t at 99 check points
#' t <- (1:99) / 100
#' noncrossing_prob(100, t, lower = 100 * t - 15, upper = 100 * t + 15)
#' @md
#' @export
noncrossing_prob <- function(n, times, lower, upper, engine = c("auto", "direct", "fft")) {
  check_count(n, "n", positive = FALSE)
  check_numeric(times, "times")
  check_no_na(times, "times")
  bad <- which(times < 0 | times > 1)
  if (length(bad))
    stop(sprintf("`times` must lie in [0, 1], but times[%d] is %s", bad[1], num(times[bad[1]])),
         call. = FALSE)
  bad <- which(diff(times) < 0)
  if (length(bad))
    stop(sprintf("`times` must be non-decreasing, but times[%d] = %s is below times[%d] = %s",
                 bad[1] + 1L, num(times[bad[1] + 1L]), bad[1], num(times[bad[1]])), call. = FALSE)
  for (arg in c("lower", "upper")) {
    x <- get(arg)
    check_numeric(x, arg)
    if (length(x) != length(times))
      stop(sprintf("`%s` must have the same length as `times` (%d), not %d",
                   arg, length(times), length(x)), call. = FALSE)
    check_no_na(x, arg)
  }
  engine <- match_choice(engine, c("auto", "direct", "fft"), "engine")
  n <- as.double(n)
  lower <- pmin(pmax(floor(as.double(lower)), -1), n + 1)
  upper <- pmin(pmax(ceiling(as.double(upper)), -1), n + 1)
  noncrossing_core(n, as.double(times), lower, upper, engine)
}

# The probability for validated arguments: times non-decreasing in [0, 1],
# bounds whole numbers in -1 ... n + 1. Builds the boundary description the
# engines take (check point 0 at time 0 with lower bound -1, the given check
# points, a last check point at time 1 admitting exactly n) with monotone
# bounds and only the check points that bind, and calls the engine.
noncrossing_core <- function(n, times, lower, upper, engine) {
  # N(0) = 0: a check point at time 0 either holds surely or fails surely.
  at0 <- times == 0
  if (any(lower[at0] >= 0 | upper[at0] <= 0)) return(0)
  t <- c(0, times[!at0], 1)
  lo <- cummax(c(-1, lower[!at0], n - 1))
  up <- rev(cummin(rev(c(n + 1, upper[!at0], n + 1))))
  # Merge equal times: the envelopes put the tightest bound of a run of equal
  # times on its last (lower) and its first (upper) entry.
  last <- c(which(diff(t) > 0), length(t))
  first <- c(1L, last[-length(last)] + 1L)
  t <- t[last]; lo <- lo[last]; up <- up[first]
  if (any(lo[-1] >= up[-1] - 1)) return(0)
  # A check point binds nothing when its lower bound is its predecessor's and
  # its upper bound its successor's.
  m <- length(t)
  inner <- seq_len(m)[-c(1L, m)]
  keep <- c(TRUE, !(lo[inner] == lo[inner - 1L] & up[inner] == up[inner + 1L]), TRUE)
  if (sum(keep) == 2L) return(1)
  t <- t[keep]; lo <- lo[keep]; up <- up[keep]
  up[1] <- n + 1
  call_engine(n, lo, up, diff(t), engine)
}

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
  p <- p * log_factorial_correction(n, n * lengths)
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

# Both engines weigh a step of mean lambda with the Poisson terms
# exp((k log(lambda) - lambda) - log k!) and divide by the term at k = lambda
# = n, taking log k! from a table of running sums (entry k = log(k) + entry
# k-1). The table drifts from the exact log k! (by about 1e-11 at k = 1000 and
# 3e-9 at k = 1e5), and k log(lambda) carries k times the rounding of
# log(lambda); both bias the result by the same relative amount. This factor
# removes the error of the divisor exactly, and for each step of mean at least
# correction_min_mean the mean error of its terms within one standard
# deviation of the mean (shorter steps hold only small k, whose terms are
# accurate).
correction_min_mean <- 20
log_factorial_correction <- function(n, means) {
  if (n < 2) return(1)
  lf <- engine_log_factorials(n)
  log_term <- function(k, lambda) (k * log(lambda) - lambda) - lf[k + 1]
  error <- log_term(n, n) - stats::dpois(n, n, log = TRUE)
  lambda <- means[means >= correction_min_mean]
  if (length(lambda)) {
    k <- pmin(n, round(lambda + outer(sqrt(lambda), seq(-1, 1, length.out = 9))))
    lambda <- rep(lambda, 9)
    error <- error - sum(log_term(k, lambda) - stats::dpois(k, lambda, log = TRUE)) / 9
  }
  exp(error)
}

# The engines' table of log k!, k = 0 ... n (entry k + 1 is log k!), rebuilt
# with the same additions in the same order and kept between calls.
table_cache <- new.env(parent = emptyenv())
table_cache$lf <- c(0, 0)
engine_log_factorials <- function(n) {
  lf <- table_cache$lf
  have <- length(lf) - 1
  if (have < n) {
    lf <- c(lf, log(seq.int(have + 1, n)))
    s <- lf[have + 1]
    for (i in seq.int(have + 2, n + 1)) lf[i] <- s <- lf[i] + s
    table_cache$lf <- lf
  }
  lf
}

# Argument checks. Each stops with a message that names the argument and
# shows what was given.

# A value as a message shows it.
describe <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.function(x)) return("a function")
  if (!is.atomic(x)) return(sprintf("an object of class \"%s\"", class(x)[1]))
  if (length(x) != 1L) {
    type <- if (is.numeric(x)) "numeric" else typeof(x)
    return(sprintf("a %s vector of length %d", type, length(x)))
  }
  if (is.character(x)) return(if (is.na(x)) "NA" else encodeString(x, quote = "\""))
  if (is.numeric(x)) return(num(x))
  format(x)
}
num <- function(x) format(x, digits = 15)

check_numeric <- function(x, name) {
  if (!is.numeric(x))
    stop(sprintf("`%s` must be a numeric vector, not %s", name,
                 if (is.atomic(x) && !is.null(x)) sprintf("a %s vector", class(x)[1]) else describe(x)),
         call. = FALSE)
}

check_no_na <- function(x, name) {
  bad <- which(is.na(x))
  if (length(bad))
    stop(sprintf("`%s` must not contain NA or NaN, but %s[%d] is %s",
                 name, name, bad[1], num(x[bad[1]])), call. = FALSE)
}

# n: a single whole number, at least 0 (or 1), that the engines can hold.
max_n <- 266338303
check_count <- function(n, name, positive) {
  what <- if (positive) "positive" else "non-negative"
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || !is.finite(n) ||
      n != round(n) || n < positive)
    stop(sprintf("`%s` must be a single %s whole number, not %s", name, what, describe(n)),
         call. = FALSE)
  if (n > max_n)
    stop(sprintf("`%s` must be at most %d, not %s", name, max_n, num(n)), call. = FALSE)
}

check_flag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1L || is.na(x))
    stop(sprintf("`%s` must be TRUE or FALSE, not %s", name, describe(x)), call. = FALSE)
}

# match.arg() with a message that names the argument.
match_choice <- function(arg, choices, name) {
  tryCatch(match.arg(arg, choices), error = function(e)
    stop(sprintf("`%s` must be one of %s, not %s", name,
                 paste0("\"", choices, "\"", collapse = ", "), describe(arg)), call. = FALSE))
}
