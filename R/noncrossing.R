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
#' each step term by term and keeps the relative accuracy of the result, tiny
#' probabilities included: against exact binomial probabilities its relative
#' error stays below \eqn{10^{-13}} up to \eqn{n = 10^7}. The FFT engine
#' convolves the steps whose band is at least 80 counts wide through a fast
#' Fourier transform, which can be faster for very wide bands over many
#' check points, but adds a round-off of up to about \eqn{5 \cdot 10^{-16}}
#' times the transform length (the smallest power of two not below twice the
#' step's width) per such step to the result, in absolute terms; probabilities
#' far below that lose their relative accuracy. `engine = "auto"` estimates the
#' work of both and takes the FFT engine only where it is estimated at least
#' twice as fast and its estimated round-off is at most \eqn{10^{-8}} of the
#' result; so its result has a relative error of at most about
#' \eqn{10^{-8}}, and is the direct engine's wherever the FFT engine is not
#' clearly faster, which is nearly everywhere.
#'
#' @section Upper tails and logs:
#' With `lower.tail = FALSE` the result is the probability that the count
#' leaves the band at one check point at least. The direct engine computes it
#' as the sum, over the check points, of the probability of staying inside up
#' to the one before, leaving the band there and still ending at \eqn{n},
#' all in the same pass over the check points: a sum of positive terms, so
#' tiny upper tails keep their relative accuracy. Measured against exact
#' rationals and against base R's binomial and beta tails (one and two check
#' points, \eqn{n} up to \eqn{10^5}, upper tails down to \eqn{10^{-2000}} on
#' the log scale), and against Smirnov's sum for the one-sided
#' Kolmogorov-Smirnov statistic (\eqn{n} up to \eqn{10^4}, about \eqn{n}
#' check points, upper tails down to \eqn{e^{-11309}}{exp(-11309)}), its
#' relative error stays below \eqn{4 \cdot 10^{-12}}{4e-12} (on the log
#' scale, a few units in the last place of the log). Where the upper tail is at least
#' \eqn{10^{-6}}, or \eqn{2.5 \cdot 10^{-8} \sqrt{m}}{2.5e-8 sqrt(m)} for
#' \eqn{m} check points if that is more, it is one minus the lower tail,
#' whose absolute error (about \eqn{10^{-16} \sqrt{m}}{1e-16 sqrt(m)}) is
#' then below \eqn{10^{-8}} of it and which costs no more than the lower tail
#' itself. With `log.p = TRUE` both tails keep their relative accuracy far
#' below the smallest double: the engines hold the band's probabilities with
#' a power-of-two scale of their own.
#'
#' A band can be so wide that the count leaves it only from counts whose
#' probabilities lie more than the range of doubles (a factor of about
#' \eqn{10^{308}}) below the likeliest ones at the same check point. The
#' direct engine bounds what its sum misses; where that leaves more than
#' \eqn{10^{-9}} of the upper tail open, it sums the exits again with the
#' Poisson process run at another rate (the answer, given \eqn{n} points,
#' does not depend on it), one whose mean path is the likeliest way out of
#' the band at the check point whose exits are least resolved, so that the
#' probabilities along it are held (the one-sided Kolmogorov-Smirnov upper
#' tails above are of this kind below about \eqn{10^{-500}}); each stretch
#' of check points keeps the tightest of its bounds over the rates. Where
#' eight rates still leave more than \eqn{10^{-9}} open, an error of class
#' `"tarvik_unresolved"` gives the bounds (as `log_bounds`, on the log
#' scale), and on the probability scale an upper tail whose bounds lie below
#' the smallest double is 0. The FFT engine computes the upper tail as one minus
#' the lower one, to its absolute round-off; `engine = "auto"` takes it only
#' where that round-off is at most \eqn{10^{-8}} of the upper tail. Forced
#' with `engine = "fft"`, it warns, naming its round-off bound, wherever that
#' bound exceeds \eqn{10^{-8}} of the tail it returns.
#'
#' @param n Sample size: a single non-negative whole number.
#' @param times Check times: a non-decreasing numeric vector in \eqn{[0, 1]}.
#' @param lower,upper Strict lower and upper bounds on the count at each check
#'   time: numeric vectors as long as `times`, with any real values, `-Inf`
#'   and `Inf` included (no bound).
#' @param engine Which engine computes the probability: `"auto"` (the
#'   default) chooses, `"direct"` and `"fft"` force one.
#' @param lower.tail If `TRUE` (the default), the probability that the count
#'   stays inside the band at every check point; otherwise the probability
#'   that it leaves the band at one check point at least.
#' @param log.p If `TRUE`, the logarithm of the probability.
#' @return The probability, a single number in \eqn{[0, 1]} (its log with
#'   `log.p = TRUE`).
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
#'
#' # the count leaves the band: tiny upper tails keep their digits
#' noncrossing_prob(1000, 0.5, 400, 600, lower.tail = FALSE)
#' pbinom(400, 1000, 0.5) + pbinom(599, 1000, 0.5, lower.tail = FALSE)
#' noncrossing_prob(1000, t, 1000 * t - 150, 1000 * t + 150, lower.tail = FALSE, log.p = TRUE)
#' @md
#' @export
noncrossing_prob <- function(n, times, lower, upper, engine = c("auto", "direct", "fft"),
                             lower.tail = TRUE, log.p = FALSE) {
  if (missing(n) || missing(times) || missing(lower) || missing(upper))
    check_given(c("n", "times", "lower", "upper"))
  check_count(n, "n", positive = FALSE)
  check_numeric(times, "times")
  check_no_na(times, "times")
  # (the full comparisons only where there is something to report)
  bad <- if (length(times) && (min(times) < 0 || max(times) > 1)) which(times < 0 | times > 1)
  if (length(bad))
    stop(sprintf("`times` must lie in [0, 1], but times[%d] is %s", bad[1], num(times[bad[1]])),
         call. = FALSE)
  bad <- if (is.unsorted(times)) which(diff(times) < 0)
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
  check_flag(lower.tail, "lower.tail")
  check_flag(log.p, "log.p")
  n <- as.double(n)
  lower <- floor(as.double(lower))
  upper <- ceiling(as.double(upper))
  # Bounds beyond -1 ... n + 1 mean those (only where there are any).
  if (length(lower) && (min(lower) < -1 || max(lower) > n + 1)) lower <- pmin(pmax(lower, -1), n + 1)
  if (length(upper) && (min(upper) < -1 || max(upper) > n + 1)) upper <- pmin(pmax(upper, -1), n + 1)
  noncrossing_core(n, as.double(times), lower, upper, engine, lower.tail, log.p)
}
