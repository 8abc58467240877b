#' Exact goodness-of-fit tests on the order statistics
#'
#' Tests whether `x` is a sample from the continuous distribution function
#' `y` with one of three statistics that weigh the tails more than the
#' Kolmogorov-Smirnov statistic does, and computes the p-value exactly at
#' every sample size.
#'
#' With \eqn{U_{(1)} \le \dots \le U_{(n)}}{U(1) <= ... <= U(n)} the sorted
#' values `y(x, ...)`, which are uniform order statistics when `y` is true,
#' the statistics are:
#' \describe{
#'   \item{`"equal-local"`}{the smallest pointwise p-value
#'     \eqn{m = \min_i p_i}{m = min_i p_i}, with
#'     \eqn{p_i = B_i(U_{(i)})}{p_i = B_i(U(i))} for `"greater"`,
#'     \eqn{1 - B_i(U_{(i)})}{1 - B_i(U(i))} for `"less"` and
#'     \eqn{2 \min(B_i, 1 - B_i)}{2 min(B_i, 1 - B_i)} for `"two.sided"`,
#'     where \eqn{B_i} is the Beta\eqn{(i, n + 1 - i)} distribution function of
#'     \eqn{U_{(i)}}{U(i)}. The p-value is \eqn{P(m \le m_{obs})}{P(m <= m_obs)}.}
#'   \item{`"berk-jones"`}{the largest likelihood-ratio divergence
#'     \eqn{M = \max_i \max(K(i/n, U_{(i)}) [U_{(i)} < i/n], K((i-1)/n, U_{(i)}) [U_{(i)} > (i-1)/n])}{M = max_i max(K(i/n, U(i)) if U(i) < i/n, K((i-1)/n, U(i)) if U(i) > (i-1)/n)},
#'     with \eqn{K(a, b) = a \log(a/b) + (1-a) \log((1-a)/(1-b))}{K(a, b) = a log(a/b) + (1 - a) log((1 - a)/(1 - b))};
#'     `"greater"` keeps the first part only, `"less"` the second.}
#'   \item{`"higher-criticism"`}{\eqn{HC = \max_{i \le \alpha_0 n} \sqrt{n}\,(i/n - U_{(i)}) / \sqrt{U_{(i)}(1 - U_{(i)})}}{HC = max over i <= alpha0 n of sqrt(n) (i/n - U(i)) / sqrt(U(i) (1 - U(i)))},
#'     a one-sided statistic (`"greater"`), large when small values of
#'     `y(x)` are too frequent.}
#' }
#' `"greater"` means that the distribution function of `x` lies above `y`
#' (small \eqn{U_{(i)}}{U(i)}), `"less"` that it lies below.
#'
#' Each statistic stays below its observed value exactly when every
#' \eqn{U_{(i)}}{U(i)} stays between two bounds: the beta quantiles at the
#' observed \eqn{m}, the two solutions of \eqn{K = M} (found by bisection on a
#' logarithmic scale to full double precision), or the root of a quadratic
#' for \eqn{HC}, each on a logarithmic scale (upper bounds as their distance
#' to 1), so that bounds far out in the tails keep their digits. The p-value,
#' the probability that the statistic is at least as extreme as observed, is
#' the probability that some \eqn{U_{(i)}}{U(i)} leaves its bounds, which
#' [ordstat_prob()] computes with `lower.tail = FALSE` as a sum of positive
#' terms: it keeps its relative accuracy however small it is (section
#' "P-values").
#'
#' Missing values in `x` are removed. The null distribution holds for a
#' continuous `y` without ties in `x`; ties give a warning, and so do values
#' where `y` is 0 or 1, which it gives with probability 0. The test stops
#' where `y` returns NA or NaN, values outside \eqn{[0, 1]} (by more than
#' \eqn{10^{-12}}, the rounding of a computed distribution function) or
#' falling values over the sorted sample, or jumps at a sample value (its
#' value at the nearest double below is lower by more than \eqn{10^{-12}});
#' [ks_exact_test()] takes nulls with atoms.
#'
#' @param x A numeric vector of data values.
#' @param y The null distribution function: a function, or the name of one,
#'   such as `"pnorm"`.
#' @param ... Further arguments passed to `y`, such as its parameters.
#' @param statistic The statistic: `"equal-local"` (the default),
#'   `"berk-jones"` or `"higher-criticism"`.
#' @param alternative The alternative hypothesis: `"two.sided"`, `"greater"`
#'   or `"less"`. The default is `"two.sided"`, and `"greater"` for
#'   `"higher-criticism"`, the only alternative that statistic has.
#' @param alpha0 For `"higher-criticism"`: the fraction of the order
#'   statistics the maximum runs over, a number in \eqn{(0, 1]} with
#'   `alpha0 * n >= 1`.
#' @inheritParams noncrossing_prob
#' @section P-values:
#' The p-value is exact: its relative error is at most \eqn{10^{-8}} (and
#' in the measurements much smaller: see "Figures" below) however small it
#' is. Printed, it shows its significant digits ("p-value = 1.366e-16").
#' \itemize{
#'   \item Below \eqn{2.2 \cdot 10^{-308}}{2.2e-308}, the smallest normal
#'     double, `p.value` holds that number, an upper bound, and
#'     `log.p.value` the natural logarithm of the p-value with its digits;
#'     the print shows the p-value from it ("p-value = 3.2e-412").
#'   \item A bound that doubles cannot hold, one below \eqn{10^{-307}} or an
#'     upper bound within \eqn{10^{-307}} of 1 (this happens only for data
#'     whose p-value is below about \eqn{10^{-290}}), is left out of the
#'     computation, and its own probability, known in closed form, is added
#'     to the result as an upper bound. Where the two ends agree to a
#'     relative \eqn{10^{-9}}, the result is exact; elsewhere `exact` is
#'     `FALSE`, `p.value` holds the upper end of the bracket, `p.bracket`
#'     both ends, and the print shows "p-value < 3.1e-400 (at least
#'     2.9e-402)", each end rounded outwards.
#' }
#' @return A list of class `c("exact_htest", "htest")` (printed as an
#'   `"htest"` result, with the p-value shown to its digits however small,
#'   or as its bracket) with the components
#'   \item{statistic}{the observed statistic, named `"m"`, `"M"` or `"HC"`.}
#'   \item{parameter}{for `"higher-criticism"`, `alpha0`; otherwise absent.}
#'   \item{p.value}{the exact p-value, or the upper end of its bracket where
#'     `exact` is `FALSE`; below the smallest normal double, that double.}
#'   \item{alternative}{a description of the alternative hypothesis.}
#'   \item{method}{a description of the test.}
#'   \item{data.name}{the name of the data.}
#'   \item{exact}{`TRUE` where `p.value` is the p-value (to a relative
#'     \eqn{10^{-8}}), `FALSE` where it is the upper end of a bracket.}
#'   \item{log.p.value}{the natural logarithm of the p-value (of the
#'     bracket's upper end where `exact` is `FALSE`), with its digits far
#'     below the range of doubles.}
#'   \item{p.bracket, log.p.bracket}{where `exact` is `FALSE`: the ends
#'     `c(lower, upper)` of the bracket that holds the p-value, and their
#'     logarithms.}
#'   \item{log.statistic}{for `"equal-local"`, the natural logarithm of
#'     \eqn{m}, which keeps its digits where \eqn{m} is below the range of
#'     doubles.}
#' @seealso [ks_exact_test()] for the Kolmogorov-Smirnov test,
#'   [ordstat_band()] for the band of the equal-local test, [ordstat_prob()].
#' @references
#' Berk, R. H. and Jones, D. H. (1979). Goodness-of-fit test statistics that
#' dominate the Kolmogorov statistics. \emph{Zeitschrift fuer
#' Wahrscheinlichkeitstheorie und verwandte Gebiete} 47, 47--59.
#'
#' Owen, A. B. (1995). Nonparametric likelihood confidence bands for a
#' distribution function. \emph{Journal of the American Statistical
#' Association} 90, 516--521.
#'
#' Donoho, D. and Jin, J. (2004). Higher criticism for detecting sparse
#' heterogeneous mixtures. \emph{Annals of Statistics} 32, 962--994.
#' @examples
#' set.seed(1)
#' x <- rnorm(100)
#' gof_test(x, "pnorm")
#' gof_test(x, "pnorm", statistic = "berk-jones")
#'
#' # a few shifted values among many null ones
#' p <- c(runif(990), runif(10, 0, 1e-3))
#' gof_test(p, "punif", statistic = "higher-criticism")
#' @md
#' @export
gof_test <- function(x, y, ..., statistic = c("equal-local", "berk-jones", "higher-criticism"),
                     alternative = c("two.sided", "greater", "less"), alpha0 = 0.5,
                     engine = c("auto", "direct", "fft")) {
  check_given(c("x", "y"))
  data_name <- deparse1(substitute(x))
  statistic <- match_choice(statistic, c("equal-local", "berk-jones", "higher-criticism"),
                            "statistic")
  hc <- statistic == "higher-criticism"
  alternative <- if (hc && missing(alternative)) "greater"
                 else match_choice(alternative, c("two.sided", "greater", "less"), "alternative")
  if (hc && alternative != "greater")
    stop(sprintf("`alternative` must be \"greater\" for the higher-criticism statistic, not %s",
                 describe(alternative)), call. = FALSE)
  engine <- match_choice(engine, c("auto", "direct", "fft"), "engine")
  x <- check_sample(x)
  n <- length(x)
  if (hc && (!is.numeric(alpha0) || length(alpha0) != 1L || is.na(alpha0) ||
             alpha0 <= 0 || alpha0 > 1))
    stop(sprintf("`alpha0` must be a single number in (0, 1], not %s", describe(alpha0)),
         call. = FALSE)
  if (hc && hc_count(alpha0, n) < 1)
    stop(sprintf("`alpha0` must be at least 1/n = %s for n = %d, not %s", num(1 / n), n,
                 num(alpha0)), call. = FALSE)
  y <- resolve_function(y, "y", "distribution function", parent.frame())
  # The user's `...` reach y alone.
  null <- if (...length()) function(q) y(q, ...) else y
  u <- continuous_probabilities(null, x, "y")

  test <- switch(statistic,
                 "equal-local" = equal_local_test(u, alternative),
                 "berk-jones" = berk_jones_test(u, alternative),
                 "higher-criticism" = higher_criticism_test(u, alpha0))
  result <- list(statistic = test$statistic)
  if (hc) result$parameter <- c(alpha0 = alpha0)
  # P(statistic at least as extreme as observed) = P(some U(i) outside).
  pv <- ordstat_pvalue(test, engine)
  structure(c(result, list(
    p.value = pv$p.value,
    alternative = switch(alternative,
                         two.sided = "two-sided",
                         less = "the CDF of x lies below the null hypothesis",
                         greater = "the CDF of x lies above the null hypothesis"),
    method = switch(statistic,
                    "equal-local" = "Exact equal-local goodness-of-fit test",
                    "berk-jones" = "Exact Berk-Jones goodness-of-fit test",
                    "higher-criticism" = "Exact higher-criticism goodness-of-fit test"),
    data.name = data_name), pv[-1L],
    if (!is.null(test$log_statistic)) list(log.statistic = test$log_statistic)),
    class = c("exact_htest", "htest"))
}

# Each *_test() below takes the sorted null probabilities u = U(1..n) and
# returns the observed statistic and the bounds of the event "the statistic
# is less extreme than observed", which is exactly lower[i] < U(i) < upper[i]
# for every i (up to events of probability 0):
#   lower, upper  the bounds, in [0, 1];
#   gap           1 - upper, to full relative precision (an upper bound
#                 within rounding of 1 is no bound in doubles, but its gap
#                 is);
#   log_dropped   the logs of P(U(i) <= lower[i]) and P(U(i) >= upper[i])
#                 for the bounds too close to 0 (below tiny_bound, in lower
#                 or in gap) for the doubles and the engines: those are
#                 given as 0 and 1 (binding nothing), and their own
#                 probabilities, known exactly, bracket the p-value (see
#                 union_bracket()).
# A bound that binds nothing is 0 (lower), 1 (upper) with gap 0.

# Bounds below this are not given to the engines: qbeta() is accurate only
# down to the smallest normal double, 2.2e-308, and a bound below it has
# few digits.
tiny_bound <- 1e-307

# log P(U(i) <= exp(lb)) for U(i) the i-th of n uniform order statistics.
# Below exp(lb) = 1e-300 it is log(choose(n, i) b^i): the sum over k >= i of
# choose(n, k) b^k (1 - b)^(n - k) exceeds its first term's factor b^i by a
# relative n b < 1e-290 at most.
log_below <- function(i, n, lb) {
  out <- lchoose(n, i) + i * lb
  mid <- lb > log(1e-300)
  out[mid] <- stats::pbeta(exp(lb[mid]), i[mid], n + 1 - i[mid], log.p = TRUE)
  out
}

# The bounds list for lower bounds exp(ll) on U(i) and gaps exp(lg) (upper
# bounds 1 - exp(lg)), each of length n (-Inf: no bound), with the logs of
# the probabilities of the bounds below tiny_bound, computed by log_below()
# where `level` is NULL and equal to `level` (each such bound's probability
# by construction) otherwise.
bounds_from_logs <- function(ll, lg, level = NULL) {
  n <- length(ll)
  i <- seq_len(n)
  drop_low <- ll > -Inf & ll < log(tiny_bound)
  drop_gap <- lg > -Inf & lg < log(tiny_bound)
  lower <- ifelse(drop_low, 0, exp(ll))
  gap <- ifelse(drop_gap, 0, exp(lg))
  dropped <- if (is.null(level))
    c(log_below(i[drop_low], n, ll[drop_low]), log_below(n + 1 - i[drop_gap], n, lg[drop_gap]))
  else rep(level, sum(drop_low) + sum(drop_gap))
  list(lower = lower, upper = 1 - gap, gap = gap, log_dropped = dropped)
}

# m = min_i p_i. p_i > m  <=>  U(i) > qbeta(m) for the lower tail, U(i) <
# qbeta(m, upper tail) for the upper one, and both with m/2 for the two-sided
# 2 min(B_i, 1 - B_i). Everything on the log scale, so that an m below the
# range of doubles keeps its bounds; the gap of qbeta(m, i, n + 1 - i, upper
# tail) is qbeta(m, n + 1 - i, i), as 1 - U(i) is the (n + 1 - i)-th order
# statistic of 1 - U. log_statistic: log(m).
equal_local_test <- function(u, alternative) {
  n <- length(u)
  i <- seq_len(n)
  lower_tail <- stats::pbeta(u, i, n + 1 - i, log.p = TRUE)
  upper_tail <- stats::pbeta(u, i, n + 1 - i, lower.tail = FALSE, log.p = TRUE)
  lp <- switch(alternative,
               two.sided = pmin(0, log(2) + pmin(lower_tail, upper_tail)),
               greater = lower_tail,
               less = upper_tail)
  log_m <- min(lp)
  level <- if (alternative == "two.sided") log_m - log(2) else log_m
  none <- rep(-Inf, n)
  ll <- if (alternative == "less") none else log(stats::qbeta(level, i, n + 1 - i, log.p = TRUE))
  lg <- if (alternative == "greater") none else log(stats::qbeta(level, n + 1 - i, i, log.p = TRUE))
  c(list(statistic = c(m = exp(log_m)), log_statistic = log_m),
    bounds_from_logs(ll, lg, level))
}

# K(a, b) = a log(a/b) + (1 - a) log((1 - a)/(1 - b)), 0 log 0 = 0, for b
# given as t = log(b) (so that b near 0 keeps its digits).
divergence_log <- function(a, t) {
  k <- a * (log(a) - t)
  k[a == 0] <- 0
  rest <- (1 - a) * (log1p(-a) - log1p(-exp(t)))
  rest[a == 1] <- 0
  k + rest
}

# For each a in (0, 1], log(b) of the b in (0, a) with K(a, b) = m > 0.
# K(a, .) falls from Inf at 0 to 0 at a, so the root is unique. Where
# K(a, e^t) = a (log a - t) + (1 - a) log1p(-a) - (1 - a) log1p(-e^t) puts it
# below log(1e-300), the last term is below 1e-300 and the root is that of
# the line, t0 = log a - (m - (1 - a) log1p(-a)) / a (t0 is never above the
# root); elsewhere it is found by bisection on t = log(b) over
# (log(tiny) - 1, log(a)), 1100 halvings at most, vectorised: invariant
# K(a, exp(lo)) >= m > K(a, exp(hi)); the loop ends when no midpoint differs
# from its ends, and hi is the smallest t found with K < m (U(i) > exp(hi)
# keeps K < m).
divergence_root_below <- function(a, m) {
  rest <- ifelse(a == 1, 0, (1 - a) * log1p(-a))
  t0 <- log(a) - (m - rest) / a
  far <- t0 < log(1e-300)
  lo <- rep(log(.Machine$double.xmin) - 1, sum(!far))
  hi <- log(a[!far])
  am <- a[!far]
  for (step in 1:1100) {
    mid <- (lo + hi) / 2
    moving <- mid > lo & mid < hi
    if (!any(moving)) break
    above <- divergence_log(am, mid) >= m
    lo <- ifelse(above, mid, lo)
    hi <- ifelse(above, hi, mid)
  }
  t0[!far] <- hi
  t0
}

# M < m  <=>  for every i: U(i) > b_i with K(i/n, b_i) = m, b_i < i/n, and
# U(i) < c_i with K((i-1)/n, c_i) = m, c_i > (i-1)/n. As K(a, b) = K(1 - a,
# 1 - b), the gap 1 - c_i is the root below 1 - (i-1)/n.
berk_jones_test <- function(u, alternative) {
  n <- length(u)
  i <- seq_len(n)
  a_low <- i / n
  a_high <- (i - 1) / n
  # Each part is the maximum over the i where U(i) is on its side; -Inf (no
  # such i) counts as 0, the divergence of a perfect fit.
  low <- u < a_low
  high <- u > a_high
  part_greater <- max(0, divergence_log(a_low[low], log(u[low])))
  part_less <- max(0, divergence_log(1 - a_high[high], log1p(-u[high])))
  m <- switch(alternative,
              two.sided = max(part_greater, part_less),
              greater = part_greater,
              less = part_less)
  # m = 0 when no U(i) lies on a side that is measured. M >= 0 always, so
  # P(M >= 0) = 1: bounds that admit nothing give it.
  if (m <= 0)
    return(list(statistic = c(M = m), lower = a_high, upper = a_high, gap = 1 - a_high,
                log_dropped = numeric()))
  none <- rep(-Inf, n)
  ll <- if (alternative == "less") none else divergence_root_below(a_low, m)
  lg <- if (alternative == "greater") none else divergence_root_below(1 - a_high, m)
  c(list(statistic = c(M = m)), bounds_from_logs(ll, lg))
}

# The number of i <= alpha0 n; the product is rounded up by a few units of
# its last place first, so that alpha0 = 0.29 at n = 100 counts 29, not the
# 28 of floor(28.999999999999996).
hc_count <- function(alpha0, n) floor(alpha0 * n * (1 + 8 * .Machine$double.eps))

# HC < h  <=>  U(i) > c_i for i <= alpha0 n, where c_i solves
# g(c) = sqrt(n) (a - c) / sqrt(c (1 - c)) = h, a = i/n. g falls from Inf to
# -Inf on (0, 1) (to 0 for a = 1), so c_i is the root of
# (n + h^2) c^2 - (2 a n + h^2) c + n a^2 = 0 on the side of a that the sign
# of h gives: c = (2an + h^2 - h sqrt(h^2 + 4na(1 - a))) / (2(n + h^2)). For
# h > 0 that difference cancels; the product of the roots, n a^2 / (n + h^2),
# gives it as 2 n a^2 / (2an + h^2 + h sqrt(...)) without cancellation, and
# on the log scale with h^2 factored out of the denominator, so that no h
# (up to about 1e162 for U(i) of at least the smallest double) overflows.
higher_criticism_test <- function(u, alpha0) {
  n <- length(u)
  k <- seq_len(hc_count(alpha0, n))
  a <- k / n
  uk <- u[k]
  z <- sqrt(n) * (a - uk) / sqrt(uk * (1 - uk))
  # a = 1 (alpha0 = 1, i = n) at U(n) = 1: g tends to 0 there, not 0/0.
  z[a == 1 & uk == 1] <- 0
  h <- max(z)
  none <- rep(-Inf, n)
  # Some U(i) = 0 makes HC infinite: no null sample is as extreme, and the
  # bounds that bind nothing give the p-value 0.
  if (h == Inf) return(c(list(statistic = c(HC = h)), bounds_from_logs(none, none)))
  ll <- none
  ll[k] <- if (h > 0) {
    r <- 1 / h
    log(2 * n) + 2 * log(a) - 2 * log(h) -
      log(2 * a * n * r * r + 1 + sqrt(1 + 4 * n * a * (1 - a) * r * r))
  } else log(pmin(1, (2 * a * n + h^2 - h * sqrt(h^2 + 4 * n * a * (1 - a))) / (2 * (n + h^2))))
  c(list(statistic = c(HC = h)), bounds_from_logs(ll, none))
}
