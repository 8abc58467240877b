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
#' observed \eqn{m}, the two solutions of \eqn{K = M} (found by Newton's method on a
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
#' The p-value is exact: its relative error is at most \eqn{10^{-8}} however
#' small it is, down to \eqn{10^{-300}} and, on the log scale, below (see
#' "Figures"). Printed, it shows its significant digits
#' ("p-value = 1.366e-16").
#' \itemize{
#'   \item Below \eqn{2.2 \cdot 10^{-308}}{2.2e-308}, the smallest normal
#'     double, `p.value` holds that number, an upper bound, and
#'     `log.p.value` the natural logarithm of the p-value with its digits;
#'     the print shows the p-value from it ("p-value = 3.2e-412").
#'   \item Far below that the p-value may be out of reach of doubles: the
#'     engines do not resolve a tail where the order statistics leave their
#'     bounds only from counts whose probabilities lie below the range of
#'     doubles next to the largest, and a bound below \eqn{10^{-307}} (or an
#'     upper bound within \eqn{10^{-307}} of 1) is left out of the
#'     computation, its own probability, known in closed form, added as an
#'     upper bound. Both happen only for p-values below about
#'     \eqn{10^{-290}}. The result is then a bracket: its lower end the larger
#'     of what the engines resolve and the largest probability of one order
#'     statistic leaving its bound, its upper end the smaller of the engines'
#'     bound (with the bounds left out) and the sum of those probabilities.
#'     Where its ends agree to a relative \eqn{10^{-9}} the result is exact;
#'     elsewhere `exact` is `FALSE`, `p.value` holds the upper end,
#'     `p.bracket` both ends, and the print shows "p-value < 3.1e-400 (at
#'     least 2.9e-402)", each end rounded outwards.
#' }
#' A more extreme statistic never gets a larger p-value, and a two-sided
#' p-value is never below the one-sided one of the side the data lean to,
#' up to the relative error above.
#' @section Accuracy and time:
#' The package's benchmark of small p-values (`bench/pvalues.R` in the
#' source tree) sets the p-values of `gof_test()` (\eqn{n} = 100 and 1000,
#' every statistic, p-values down to \eqn{10^{-290}}) and of
#' [ks_exact_test()] against discrete nulls beside an independent recursion
#' over the first exits from the bounds (binomial probabilities from base R,
#' a sum of positive terms), against a target of a relative error of at
#' most \eqn{10^{-8}}, and times them against one minus the probability of
#' staying inside; its figures are in `bench/README.md`, section "Small
#' p-values of the tests".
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
  if (missing(x) || missing(y)) check_given(c("x", "y"))
  data_name <- deparse1(substitute(x))
  statistic <- match_choice(statistic, c("equal-local", "berk-jones", "higher-criticism"),
                            "statistic")
  hc <- statistic == "higher-criticism"
  alternative <- if (hc && missing(alternative)) "greater"
                 else match_choice(alternative, c("two.sided", "greater", "less"), "alternative")
  if (hc) check_hc_alternative(alternative)
  engine <- match_choice(engine, c("auto", "direct", "fft"), "engine")
  x <- check_sample(x)
  n <- length(x)
  if (hc) check_alpha0(alpha0, n)
  y <- resolve_function(y, "y", "distribution function", parent.frame())
  # The user's `...` reach y alone.
  null <- if (...length()) function(q) y(q, ...) else y
  u <- continuous_probabilities(null, x, "y")

  # The equal-local statistic on the log scale too, which keeps its digits
  # (and its bounds') below the range of doubles.
  log_m <- if (statistic == "equal-local") equal_local_log_statistic(u, alternative)
  s <- switch(statistic,
              "equal-local" = c(m = exp(log_m)),
              "berk-jones" = berk_jones_statistic(u, alternative),
              "higher-criticism" = higher_criticism_statistic(u, alpha0))
  test <- statistic_bounds(statistic, s, n, alternative, alpha0, log_m)
  result <- list(statistic = s)
  if (hc) result$parameter <- c(alpha0 = alpha0)
  # P(statistic at least as extreme as observed) = P(some U(i) outside).
  pv <- ordstat_pvalue(test, engine)
  structure(c(result, list(
    p.value = pv$p.value,
    alternative = alternative_label(alternative),
    method = sprintf("Exact %s goodness-of-fit test", statistic_label(statistic)),
    data.name = data_name), pv[-1L], if (!is.null(log_m)) list(log.statistic = log_m)),
    class = c("exact_htest", "htest"))
}


# ------------------------------------------- statistics and their bounds ----
#
# Each statistic comes in two functions: *_statistic() computes it from the
# sorted null probabilities u = U(1..n), and *_bounds() turns a value s of it
# into the bounds of the event "the statistic is less extreme than s", which
# is exactly lower[i] < U(i) < upper[i] for every i (up to events of
# probability 0). gof_test() takes the bounds at the observed value,
# acceptance_bounds() (R/band.R) at the critical one, so that both describe
# the same region. The bounds are a list of
#   lower, upper  vectors of length n in [0, 1];
#   gap           1 - upper to full relative precision (an upper bound
#                 within rounding of 1 is no bound in doubles, but its gap
#                 is), for the equal-local, Berk-Jones and higher-criticism
#                 bounds;
#   log_dropped   for those too, the logs of P(U(i) <= lower[i]) and
#                 P(U(i) >= upper[i]) for the bounds too close to 0 (below
#                 tiny_bound, in lower or in gap) for doubles and the
#                 engines: those are given as 0 and 1 (binding nothing), and
#                 their own probabilities, known in closed form, bracket the
#                 p-value (union_bracket()).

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
  out[mid] <- log_pbeta(exp(lb[mid]), i[mid], n + 1 - i[mid])
  out
}

# The bounds list for lower bounds exp(ll) on U(i) and gaps exp(lg) (upper
# bounds 1 - exp(lg)), each of length n (-Inf: no bound), with the logs of
# the probabilities of the bounds below tiny_bound: each `level` where it is
# given (the probability of every bound by construction), from log_below()
# otherwise.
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

# The bounds of a statistic ("equal-local", "berk-jones", "higher-criticism"
# or "ks") at the value s, for n order statistics; for "equal-local", log_s
# is log(s), given where s may lie below the range of doubles.
statistic_bounds <- function(statistic, s, n, alternative, alpha0, log_s = NULL) {
  switch(statistic,
         "equal-local" = equal_local_bounds(s, n, alternative, log_s %||% log(s)),
         "berk-jones" = berk_jones_bounds(s, n, alternative),
         "higher-criticism" = higher_criticism_bounds(s, n, alpha0),
         "ks" = ks_bounds(s, n, alternative))
}

# m = min_i p_i, with p_i = B_i(U(i)) ("greater"), 1 - B_i(U(i)) ("less") or
# 2 min(B_i, 1 - B_i) ("two.sided"), B_i the Beta(i, n + 1 - i) distribution
# function; equal_local_log_statistic() gives log(m), from the p_i on the log
# scale.
equal_local_log_statistic <- function(u, alternative) {
  n <- length(u)
  i <- seq_len(n)
  lower_tail <- if (alternative != "less") log_pbeta(u, i, n + 1 - i)
  upper_tail <- if (alternative != "greater") log_pbeta(u, i, n + 1 - i, lower.tail = FALSE)
  min(switch(alternative,
             two.sided = pmin(0, log(2) + pmin(lower_tail, upper_tail)),
             greater = lower_tail,
             less = upper_tail))
}
equal_local_statistic <- function(u, alternative) c(m = exp(equal_local_log_statistic(u, alternative)))

# p_i > m  <=>  U(i) > qbeta(m) for the lower tail, U(i) < qbeta(m, upper
# tail) for the upper one, and both with m/2 for the two-sided statistic;
# log_m = log(m). The gap of qbeta(m, i, n + 1 - i, upper tail) is
# qbeta(m, n + 1 - i, i), as 1 - U(i) is the (n + 1 - i)-th order statistic
# of 1 - U; two-sided, the gaps are the lower bounds in reverse order, which
# spares half the quantiles. Each bound's probability is the level m (m/2).
equal_local_bounds <- function(m, n, alternative, log_m = log(m)) {
  i <- seq_len(n)
  level <- if (alternative == "two.sided") log_m - log(2) else log_m
  none <- rep(-Inf, n)
  ll <- if (alternative == "less") none else log_beta_quantile(level, i, n + 1 - i)
  lg <- switch(alternative,
               two.sided = rev(ll),
               greater = none,
               less = log_beta_quantile(level, n + 1 - i, i))
  bounds_from_logs(ll, lg, level)
}

# log(q) of the quantiles q with P(Beta(a, b) <= q) = exp(level) (level < 0,
# a and b vectors), or a value below log(tiny_bound) where q lies below
# tiny_bound. qbeta() first; where it misses, as it does far in the tails
# when a and b are far apart (NaN, or a value whose own probability is not
# the level to a relative 1e-10: within 1e-10 on the log scale), bisection
# on log(q) over
# (log(tiny_bound), 0) with pbeta(): invariant pbeta(exp(lo)) < level <=
# pbeta(exp(hi)), until no midpoint lies between its ends.
log_beta_quantile <- function(level, a, b) {
  q <- suppressWarnings(stats::qbeta(level, a, b, log.p = TRUE))
  miss <- is.na(q) | q < tiny_bound
  miss[!miss] <- abs(log_pbeta(q[!miss], a[!miss], b[!miss]) - level) > 1e-10
  out <- log(q)
  if (!any(miss)) return(out)
  a <- a[miss]; b <- b[miss]
  lo <- rep(log(tiny_bound), length(a))
  hi <- rep(0, length(a))
  below <- log_pbeta(rep(tiny_bound, length(a)), a, b) >= level
  repeat {
    mid <- (lo + hi) / 2
    moving <- !below & mid > lo & mid < hi
    if (!any(moving)) break
    up <- log_pbeta(exp(mid[moving]), a[moving], b[moving]) >= level
    hi[moving][up] <- mid[moving][up]
    lo[moving][!up] <- mid[moving][!up]
  }
  out[miss] <- ifelse(below, log(tiny_bound) - 1, hi)
  out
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

# For each a in (0, 1], the b in (0, a) with K(a, b) = m > 0, as t = log(b).
# Over t < log(a), K falls from Inf to 0 and is convex (K' = (b - a)/(1 - b),
# K'' = b (1 - a)/(1 - b)^2), so Newton's method started left of the root
# rises to it without overshooting. Starts: t0 = (a log a + (1 - a) log(1 - a)
# - m)/a, where K >= m since K(t) >= a log a + (1 - a) log(1 - a) - a t; and
# the quadratic approximation b = a - sqrt(2 m a (1 - a)) where K is still
# >= m there. Invariant: K(a, exp(t)) >= m in exact arithmetic; each value
# stops after a step of a few units of t's last place, or where rounding
# puts K at or below m (at most 200 steps). Roots far below the range of
# doubles come out too: there K is the line t0 starts on, up to (1 - a) b.
divergence_root_below <- function(a, m) {
  entropy <- a * log(a) + ifelse(a == 1, 0, (1 - a) * log1p(-a))
  t <- (entropy - m) / a
  quadratic <- a - sqrt(2 * m * a * (1 - a))
  near <- quadratic > 0 & quadratic < a
  tq <- log(quadratic[near])
  ok <- divergence_log(a[near], tq) >= m
  t[near][ok] <- pmax(t[near][ok], tq[ok])
  active <- seq_along(a)
  for (step in 1:200) {
    if (!length(active)) break
    ta <- t[active]
    aa <- a[active]
    f <- divergence_log(aa, ta) - m
    # 1 - b as -expm1(t), which keeps its digits for b near 1.
    dt <- f * -expm1(ta) / (aa - exp(ta))
    step_ok <- f > 0 & is.finite(dt)
    step_ok[is.na(step_ok)] <- FALSE
    t[active[step_ok]] <- ta[step_ok] + dt[step_ok]
    # A step of a few units of t's last place ends it: Newton's next would be
    # far smaller.
    active <- active[step_ok & dt > 4 * .Machine$double.eps * abs(ta)]
  }
  t
}

# M = max_i max(K(i/n, U(i)) [U(i) < i/n], K((i-1)/n, U(i)) [U(i) > (i-1)/n]);
# "greater" keeps the first part, "less" the second. Each part is the
# maximum over the i where U(i) is on its side; none (-Inf) counts as 0, the
# divergence of a perfect fit.
berk_jones_statistic <- function(u, alternative) {
  n <- length(u)
  i <- seq_len(n)
  a_low <- i / n
  a_high <- (i - 1) / n
  low <- u < a_low
  high <- u > a_high
  part_greater <- if (alternative != "less") max(0, divergence_log(a_low[low], log(u[low])))
  # 1 - (i - 1)/n as (n + 1 - i)/n, one rounding, as berk_jones_bounds() takes it.
  part_less <- if (alternative != "greater")
    max(0, divergence_log(((n + 1 - i) / n)[high], log1p(-u[high])))
  c(M = switch(alternative,
               two.sided = max(part_greater, part_less),
               greater = part_greater,
               less = part_less))
}

# M < m  <=>  for every i: U(i) > b_i with K(i/n, b_i) = m, b_i < i/n, and
# U(i) < c_i with K((i-1)/n, c_i) = m, c_i > (i-1)/n. As K(a, b) = K(1 - a,
# 1 - b), the gap 1 - c_i is the root below (n + 1 - i)/n: two-sided, the
# lower bounds in reverse order, which spares half the roots. M >= 0 always,
# so for m <= 0 nothing is less extreme: bounds that admit nothing.
berk_jones_bounds <- function(m, n, alternative) {
  i <- seq_len(n)
  if (m <= 0) return(list(lower = (i - 1) / n, upper = (i - 1) / n, gap = 1 - (i - 1) / n,
                          log_dropped = numeric()))
  none <- rep(-Inf, n)
  ll <- if (alternative == "less") none else divergence_root_below(i / n, m)
  lg <- switch(alternative,
               two.sided = rev(ll),
               greater = none,
               less = divergence_root_below((n + 1 - i) / n, m))
  bounds_from_logs(ll, lg)
}

# Stops unless `alternative` is "greater", the higher-criticism statistic's
# only one.
check_hc_alternative <- function(alternative) {
  if (alternative != "greater")
    stop(sprintf("`alternative` must be \"greater\" for the higher-criticism statistic, not %s",
                 describe(alternative)), call. = FALSE)
}

# Stops unless alpha0 is a single number in (0, 1] that leaves at least one
# order statistic to the higher-criticism statistic at sample size n.
check_alpha0 <- function(alpha0, n) {
  if (!is.numeric(alpha0) || length(alpha0) != 1L || is.na(alpha0) || alpha0 <= 0 || alpha0 > 1)
    stop(sprintf("`alpha0` must be a single number in (0, 1], not %s", describe(alpha0)),
         call. = FALSE)
  if (hc_count(alpha0, n) < 1)
    stop(sprintf("`alpha0` must be at least 1/n = %s for n = %s, not %s", num(1 / n), num(n),
                 num(alpha0)), call. = FALSE)
}

# The number of i <= alpha0 n; the product is rounded up by a few units of
# its last place first, so that alpha0 = 0.29 at n = 100 counts 29, not the
# 28 of floor(28.999999999999996).
hc_count <- function(alpha0, n) floor(alpha0 * n * (1 + 8 * .Machine$double.eps))

# HC = max over i <= alpha0 n of sqrt(n) (i/n - U(i)) / sqrt(U(i) (1 - U(i))).
higher_criticism_statistic <- function(u, alpha0) {
  n <- length(u)
  k <- seq_len(hc_count(alpha0, n))
  a <- k / n
  uk <- u[k]
  z <- sqrt(n) * (a - uk) / sqrt(uk * (1 - uk))
  # a = 1 (alpha0 = 1, i = n) at U(n) = 1: g tends to 0 there, not 0/0.
  z[a == 1 & uk == 1] <- 0
  c(HC = max(z))
}

# HC < h  <=>  U(i) > c_i for i <= alpha0 n, where c_i solves
# g(c) = sqrt(n) (a - c) / sqrt(c (1 - c)) = h, a = i/n. g falls from Inf to
# -Inf on (0, 1) (to 0 for a = 1), so c_i is the root of
# (n + h^2) c^2 - (2 a n + h^2) c + n a^2 = 0 on the side of a that the sign
# of h gives: c = (2an + h^2 - h sqrt(h^2 + 4na(1 - a))) / (2(n + h^2)). For
# h > 0 that difference cancels; the product of the roots, n a^2 / (n + h^2),
# gives it as 2 n a^2 / (2an + h^2 + h sqrt(...)) without cancellation, and
# on the log scale with h^2 factored out of the denominator, so that no h
# (up to about 1e162 for U(i) of at least the smallest double) overflows.
# h = Inf (some U(i) = 0) leaves nothing more extreme: bounds that bind
# nothing.
higher_criticism_bounds <- function(h, n, alpha0) {
  none <- rep(-Inf, n)
  if (h == Inf) return(bounds_from_logs(none, none))
  k <- seq_len(hc_count(alpha0, n))
  a <- k / n
  ll <- none
  # h = -Inf (U(i) = 1 for every i counted) leaves nothing less extreme:
  # lower bounds of 1 admit nothing.
  ll[k] <- if (h == -Inf) 0 else if (h > 0) {
    r <- 1 / h
    log(2 * n) + 2 * log(a) - 2 * log(h) - log(2 * a * n * r * r + 1 + sqrt(1 + 4 * n * a * (1 - a) * r * r))
  } else log(pmin(1, (2 * a * n + h^2 - h * sqrt(h^2 + 4 * n * a * (1 - a))) / (2 * (n + h^2))))
  bounds_from_logs(ll, none)
}

# D < d  <=>  U(i) > i/n - d (D^+ < d) and U(i) < (i - 1)/n + d (D^- < d)
# for every i, the statistics of ks_exact_test(); clipped to [0, 1].
ks_bounds <- function(d, n, alternative) {
  i <- seq_len(n)
  list(lower = if (alternative == "less") rep(0, n) else pmax(0, i / n - d),
       upper = if (alternative == "greater") rep(1, n) else pmin(1, (i - 1) / n + d))
}
