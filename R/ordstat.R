#' Probability that uniform order statistics stay inside bounds
#'
#' For the order statistics \eqn{U_{(1)} \le \dots \le U_{(n)}}{U(1) <= ... <= U(n)}
#' of \eqn{n} independent uniform points on \eqn{[0, 1]}, `ordstat_prob()`
#' computes exactly the probability that
#' \deqn{\code{lower[i]} < U_{(i)} < \code{upper[i]}}{lower[i] < U(i) < upper[i]}
#' holds for every \eqn{i} at once, with \eqn{n} = `length(lower)`.
#'
#' A lower bound of 0 and an upper bound of 1 bind nothing, so one-sided
#' bounds are plain calls. The bounds translate into bounds on the counting
#' process \eqn{N(t)} of the sample: \eqn{U_{(i)} > a}{U(i) > a} if and only if
#' \eqn{N(a) < i}, and \eqn{U_{(i)} < b}{U(i) < b} if and only if
#' \eqn{N(b) > i - 1} (up to events of probability 0), and the probability is
#' computed by [noncrossing_prob()], which also states the accuracy of the
#' upper tail (`lower.tail = FALSE`: some order statistic lies outside its
#' bounds) and of the logs.
#'
#' @param lower,upper Bounds on the order statistics: numeric vectors of the
#'   same length \eqn{n} with values in \eqn{[0, 1]}; `lower[i]` and
#'   `upper[i]` bound \eqn{U_{(i)}}{U(i)} strictly.
#' @inheritParams noncrossing_prob
#' @param lower.tail If `TRUE` (the default), the probability that every
#'   order statistic lies inside its bounds; otherwise the probability that
#'   one at least lies outside.
#' @return The probability, a single number in \eqn{[0, 1]} (its log with
#'   `log.p = TRUE`).
#' @seealso [noncrossing_prob()], and [pks()] for the Kolmogorov-Smirnov
#'   statistics, whose distributions are of this kind.
#' @examples
#' # U(2) of 5 uniforms is Beta(2, 4)
#' ordstat_prob(c(0, 0.3, 0, 0, 0), rep(1, 5))
#' pbeta(0.3, 2, 4, lower.tail = FALSE)
#'
#' # every U(i) within 0.2 of its mean i / 11
#' n <- 10
#' ordstat_prob(pmax(0, (1:n) / (n + 1) - 0.2), pmin(1, (1:n) / (n + 1) + 0.2))
#'
#' # U(1000) of 2000 uniforms outside (0.4, 0.6), far out in both tails
#' lower <- rep(0, 2000); lower[1000] <- 0.4
#' upper <- rep(1, 2000); upper[1000] <- 0.6
#' ordstat_prob(lower, upper, lower.tail = FALSE)
#' pbeta(0.4, 1000, 1001) + pbeta(0.6, 1000, 1001, lower.tail = FALSE)
#' @md
#' @export
ordstat_prob <- function(lower, upper, engine = c("auto", "direct", "fft"), lower.tail = TRUE,
                         log.p = FALSE) {
  if (missing(lower) || missing(upper)) check_given(c("lower", "upper"))
  for (arg in c("lower", "upper")) {
    x <- get(arg)
    check_numeric(x, arg)
    check_no_na(x, arg)
    # (the full comparison only where there is something to report)
    bad <- if (length(x) && (min(x) < 0 || max(x) > 1)) which(x < 0 | x > 1)
    if (length(bad))
      stop(sprintf("`%s` must lie in [0, 1], but %s[%d] is %s", arg, arg, bad[1], num(x[bad[1]])),
           call. = FALSE)
  }
  if (length(lower) != length(upper))
    stop(sprintf("`lower` and `upper` must have the same length, not %d and %d",
                 length(lower), length(upper)), call. = FALSE)
  engine <- match_choice(engine, c("auto", "direct", "fft"), "engine")
  check_flag(lower.tail, "lower.tail")
  check_flag(log.p, "log.p")
  ordstat_core(as.double(lower), as.double(upper), engine, lower.tail, log.p)
}

# The probability (or its complement, or their logs) for bounds of any real
# values: lower[i] <= 0 and upper[i] >= 1 bind nothing. `gap`, where given,
# holds 1 - upper to full relative precision, and an upper bound binds where
# its gap is positive.
ordstat_core <- function(lower, upper, engine, lower.tail = TRUE, log.p = FALSE, gap = NULL) {
  n <- length(lower)
  a <- which(lower > 0)
  b <- which(if (is.null(gap)) upper < 1 else gap > 0)
  # U(i) > x  <=>  N(x) < i;   U(i) < x  <=>  N(x) > i - 1. Times beyond
  # [0, 1] are clamped (only where there are any).
  times <- c(lower[a], upper[b])
  if (length(times) && (min(times) < 0 || max(times) > 1)) times <- pmin(pmax(times, 0), 1)
  gaps <- if (!is.null(gap)) c(1 - times[seq_along(a)], gap[b])
  o <- if (is.null(gap)) order(times) else order(times, -gaps)
  noncrossing_core(n, times[o], c(rep(-1, length(a)), b - 1)[o],
                   c(a, rep(n + 1, length(b)))[o], engine, lower.tail, log.p, gaps[o])
}
