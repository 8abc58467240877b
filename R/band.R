#' Exact simultaneous bands for uniform order statistics
#'
#' For the order statistics \eqn{U_{(1)} \le \dots \le U_{(n)}}{U(1) <= ... <= U(n)}
#' of \eqn{n} independent uniform points on \eqn{[0, 1]}, `ordstat_band()`
#' finds bounds such that
#' \deqn{\code{lower[i]} < U_{(i)} < \code{upper[i]} \textrm{ for every } i}{lower[i] < U(i) < upper[i] for every i}
#' holds with probability `level`, and reports that probability exactly, as
#' [ordstat_prob()] computes it.
#'
#' Three shapes of band are offered, each the acceptance region of a test of
#' level \eqn{1 - }`level`:
#' \describe{
#'   \item{`"equal-local"`}{every \eqn{U_{(i)}}{U(i)}, a Beta\eqn{(i, n + 1 - i)}
#'     variable, gets its central interval of the same pointwise level
#'     \eqn{1 - \eta}{1 - eta}: `lower[i] = qbeta(eta / 2, i, n + 1 - i)` and
#'     `upper[i] = 1 - lower[n + 1 - i]`, the upper `eta / 2` quantile. The
#'     band is narrow near 0 and 1, where the order statistics vary little,
#'     so it detects departures in the tails. It is the acceptance region of
#'     [gof_test()]'s equal-local test, whose statistic is then
#'     \eqn{\eta}{eta}.}
#'   \item{`"ks"`}{the Kolmogorov-Smirnov band `lower[i] = i/n - d`,
#'     `upper[i] = (i - 1)/n + d`, clipped to \eqn{[0, 1]}, with `d` the
#'     exact quantile of \eqn{D_n} for `level` (as [qks()] gives it, to the
#'     accuracy of the level below): the same width everywhere, which makes
#'     it wide in relative terms in the tails. It is the acceptance region of
#'     [ks_exact_test()].}
#'   \item{`"berk-jones"`}{the acceptance region of [gof_test()]'s
#'     Berk-Jones test: the \eqn{U_{(i)}}{U(i)} at which the statistic stays
#'     below its critical value \eqn{M}, `lower[i] < i/n` and
#'     `upper[i] > (i - 1)/n` the solutions of \eqn{K(i/n, b) = M} and
#'     \eqn{K((i - 1)/n, b) = M}. Narrow in the tails like the equal-local
#'     band, a little wider there and narrower in the middle.}
#' }
#'
#' The one free parameter (\eqn{\eta}{eta}, `d` or \eqn{M}) is found by a
#' root search on the logarithm of the smaller of the level and its
#' complement, so that the exact level of the band returned equals `level`
#' within a relative \eqn{10^{-10}} of the smaller of `level` and
#' `1 - level`: a level of \eqn{1 - 10^{-12}} is met to \eqn{10^{-22}}.
#' Where the complement is above \eqn{10^{-6}} and the engines compute it as
#' one minus the level, it is met to that subtraction's rounding (about
#' \eqn{10^{-16} \sqrt{2n}}{1e-16 sqrt(2n)}, or \eqn{3 \cdot 10^{-14}}{3e-14}
#' for the Kolmogorov-Smirnov band, when that is more); and at \eqn{n} of 1
#' or 2 a level within about \eqn{10^{-12}} of 1 can be out of reach of
#' bounds held as doubles, whose spacing near 1 is \eqn{1.1 \cdot 10^{-16}}{1.1e-16}
#' (the level reported is then the exact one of the closest band).
#' The search starts from an approximation of the parameter as a function
#' of \eqn{n} and `level`, tabulated from exact probabilities, so that
#' three exact probabilities of the band usually finish it (two rounds, at
#' once on three workers, when a `future` plan with three or more is set;
#' for the Kolmogorov-Smirnov band from \eqn{n} of about \eqn{10^4} on,
#' whose start is closer, one or two, or one round); a band is
#' remembered for the session, so that asking for it again costs only its
#' bounds.
#'
#' A bound of 0 or 1 binds nothing. For a sample from a continuous \eqn{F},
#' \eqn{U_{(i)} = F(x_{(i)})}{U(i) = F(x(i))}; [qq_band()], [pp_band()] and
#' [ecdf_band()] put the band on the scales that are plotted.
#'
#' @param n Sample size: a single positive whole number.
#' @param level The simultaneous coverage wanted: a single number strictly
#'   between 0 and 1.
#' @param type The shape of the band: `"equal-local"` (the default), `"ks"`
#'   or `"berk-jones"`.
#' @return An object of class `"ordstat_band"`, a list with
#'   \item{lower, upper}{numeric vectors of length `n` in \eqn{[0, 1]}, the
#'     strict bounds on \eqn{U_{(1)}, \dots, U_{(n)}}{U(1), ..., U(n)}.}
#'   \item{gap}{`1 - upper` to its full relative precision: `upper` is
#'     `1 - gap` rounded to a double, which near 1 loses the digits of the
#'     gap (and a gap below \eqn{1.1 \cdot 10^{-16}}{1.1e-16} entirely).}
#'   \item{level}{the exact simultaneous coverage
#'     \eqn{P(\code{lower[i]} < U_{(i)} < 1 - \code{gap[i]} \textrm{ for all } i)}{P(lower[i] < U(i) < 1 - gap[i] for all i)},
#'     computed by the engines of [ordstat_prob()] for the bounds returned;
#'     `ordstat_prob(lower, upper)` gives it up to the rounding of `upper`
#'     (within about \eqn{10^{-11}} at the usual levels).}
#'   \item{alpha}{`1 - level`, to its own relative accuracy (which `level`,
#'     a double close to 1, cannot hold).}
#'   \item{local_level}{for `"equal-local"`, the pointwise coverage
#'     \eqn{1 - \eta}{1 - eta} of each interval; `NA` otherwise.}
#'   \item{d}{for `"ks"`, the half-width `d`; `NA` otherwise.}
#'   \item{critical}{the critical value of the band's test statistic: `m`
#'     (\eqn{\eta}{eta}), `D` or `M`, named so.}
#'   \item{type, n}{the shape and the sample size.}
#' @seealso [qq_band()], [pp_band()] and [ecdf_band()] for the band around
#'   data, [gof_test()] for the tests whose acceptance regions such bands are.
#' @examples
#' b <- ordstat_band(100, level = 0.95)
#' b
#' # the coverage, recomputed
#' ordstat_prob(b$lower, b$upper)
#'
#' # the Kolmogorov-Smirnov band of the same level is wider in the tails
#' k <- ordstat_band(100, level = 0.95, type = "ks")
#' rbind(equal_local = b$upper[1:3], ks = k$upper[1:3])
#'
#' # the Berk-Jones band: a sample inside it passes the Berk-Jones test
#' bj <- ordstat_band(100, level = 0.95, type = "berk-jones")
#' u <- sort(runif(100))
#' c(inside = all(bj$lower < u & u < bj$upper),
#'   passes = gof_test(u, "punif", statistic = "berk-jones")$p.value > 0.05)
#' @md
#' @export
ordstat_band <- function(n, level = 0.95, type = c("equal-local", "ks", "berk-jones")) {
  if (missing(n)) check_given("n")
  check_count(n, "n", positive = TRUE)
  check_level(level)
  type <- match_choice(type, band_types, "type")
  n <- as.double(n)
  a <- acceptance_bounds(n, level, type)
  critical <- unname(a$critical)
  structure(list(lower = a$lower, upper = a$upper, gap = a$gap, level = a$coverage,
                 alpha = a$complement,
                 local_level = if (type == "equal-local") 1 - critical else NA_real_,
                 d = if (type == "ks") critical else NA_real_,
                 critical = a$critical, type = type, n = n),
            class = "ordstat_band")
}

band_types <- c("equal-local", "ks", "berk-jones")

# ------------------------------------------------- acceptance regions ----

# The acceptance region of a test at coverage `coverage` (a number in (0, 1)):
# the test of gof_test(statistic = ) (or of ks_exact_test() for "ks") on n
# null-scale order statistics U(1..n), with `alternative` ("greater" only
# for "higher-criticism") and alpha0 for "higher-criticism", gives a p-value
# above 1 - coverage exactly when lower[i] < U(i) < upper[i] for every i.
# Returns a list of
#   lower, upper  the bounds, vectors of length n in [0, 1]: the
#                 statistic's bounds (statistic_bounds()) at its critical
#                 value;
#   gap           1 - upper to full relative precision (upper is 1 - gap
#                 rounded), which the coverage below takes;
#   coverage      the exact probability of that event under the null, as the
#                 engines compute it for these bounds; it is `coverage` to a
#                 relative 1e-10 of the smaller of coverage and 1 - coverage
#                 (or to the rounding of one minus the coverage, where the
#                 engines take the tail so: coverage_plan()'s noise);
#   complement    1 - coverage, with its relative accuracy;
#   critical      the critical value s* (named as gof_test() and
#                 ks_exact_test() name the statistic): the test rejects when
#                 the statistic is at least as extreme as s*, that is, m <= s*
#                 (equal-local) or M, HC, D >= s*;
#   evaluations   the number of exact probabilities the search computed.
# The arguments are taken as valid. A search is kept for the session (see
# solved_coverage), so that asking again costs the bounds alone.
acceptance_bounds <- function(n, coverage, statistic = c("equal-local", "berk-jones",
                                                         "higher-criticism", "ks"),
                              alternative = c("two.sided", "greater", "less"), alpha0 = 0.5,
                              engine = "auto") {
  statistic <- match.arg(statistic)
  alternative <- match.arg(alternative)
  n <- as.double(n)
  plan <- coverage_plan(statistic, n, alternative, alpha0, engine)
  key <- paste(statistic, alternative, if (statistic == "higher-criticism") sprintf("%.17g", alpha0),
               sprintf("%.17g", n), sprintf("%.17g", coverage), engine)
  found <- solved_coverage[[key]]
  if (is.null(found)) {
    found <- solve_coverage(plan, coverage)
    remember_coverage(key, found)
  }
  s <- plan$critical(found$x)
  b <- plan$bounds(found$x)
  # The tail matched: the upper one (1 - coverage) from coverage 1/2 on.
  upper <- coverage >= 0.5
  p <- if (upper) -expm1(found$log_tail) else exp(found$log_tail)
  q <- if (upper) exp(found$log_tail) else -expm1(found$log_tail)
  list(lower = b$lower, upper = b$upper, gap = b$gap %||% (1 - b$upper), coverage = p,
       complement = q,
       critical = stats::setNames(s, critical_name(statistic, alternative)),
       evaluations = found$evaluations)
}

critical_name <- function(statistic, alternative) {
  switch(statistic, "equal-local" = "m", "berk-jones" = "M", "higher-criticism" = "HC",
         "ks" = ks_statistic_name(alternative))
}

# The searches of this session: solve_coverage()'s result for each
# statistic, alternative, alpha0, n, coverage and engine, the most recent
# coverage_memory of them.
solved_coverage <- new.env(parent = emptyenv())
coverage_memory <- 64
remember_coverage <- function(key, found) {
  keys <- ls(solved_coverage, sorted = FALSE)
  if (length(keys) >= coverage_memory) {
    stamps <- vapply(keys, function(k) solved_coverage[[k]]$stamp, 0)
    rm(list = keys[which.min(stamps)], envir = solved_coverage)
  }
  found$stamp <- as.numeric(Sys.time())
  assign(key, found, envir = solved_coverage)
}

# How the coverage of a statistic's region is searched: over a variable x on
# which the coverage rises (equal-local: x = -log m; Berk-Jones: log M;
# higher criticism: h; KS: log d), a list of
#   critical(x), bounds(x)  the statistic's value and its bounds at x;
#   log_tail(x, upper)      the log of 1 - coverage (upper = TRUE) or of the
#                           coverage at x, exact;
#   bracket(coverage)       an interval of x known to hold the root (ends
#                           -Inf / Inf where none is known);
#   start(q)                a starting x for log(1 - coverage) = q, and the
#                           slope of log(1 - coverage) in x there (< 0);
#   spread                  about how far the start may lie from the root;
#   noise(coverage)         the relative rounding error of the tail matched
#                           near coverage: an upper tail above 1e-6 may be one
#                           minus the coverage, whose absolute error is about
#                           1e-16 sqrt(2n) in the engines (?noncrossing_prob)
#                           and up to 3e-14 in pks()'s two-sided tail above
#                           twice two_s_max (?pks, ?qks).
coverage_plan <- function(statistic, n, alternative, alpha0, engine) {
  # The bounds at the last two x asked for are kept, so that the band
  # returned, almost always one of them, does not compute its bounds again
  # (2n beta quantiles or roots: about 2 s at n = 10^6).
  recent <- function(bounds) {
    kept <- list()
    function(x) {
      for (k in kept) if (identical(k$x, x)) return(k$b)
      b <- bounds(x)
      kept <<- c(list(list(x = x, b = b)), kept)[seq_len(min(2L, length(kept) + 1L))]
      b
    }
  }
  ordstat_tail <- function(bounds) function(x, upper) {
    b <- bounds(x)
    ordstat_core(b$lower, b$upper, engine, lower.tail = !upper, log.p = TRUE, gap = b$gap)
  }
  two <- alternative == "two.sided"
  ordstat_noise <- function(coverage)
    if (1 - coverage >= 1e-6) 4e-16 * sqrt(2 * n) / (1 - coverage) else 0
  switch(statistic,
    "equal-local" = {
      bounds <- recent(function(x) equal_local_bounds(exp(-x), n, alternative))
      list(critical = function(x) exp(-x), bounds = bounds, log_tail = ordstat_tail(bounds),
           # Bonferroni: some U(i) leaves its interval with probability at
           # most n m, and one interval alone covers 1 - m; widened, as the
           # bounds are rounded to doubles (at n = 1 both ends are the root).
           bracket = function(coverage) -log1p(-coverage) + c(-1e-6, log(n) + 1e-6),
           start = function(q) equal_local_guess(n, q, two), spread = 1e-3, noise = ordstat_noise)
    },
    "berk-jones" = {
      bounds <- recent(function(x) berk_jones_bounds(exp(x), n, alternative))
      list(critical = exp, bounds = bounds, log_tail = ordstat_tail(bounds),
           # P(U(i) beyond one of its bounds) <= exp(-n M) (Chernoff), so
           # 1 - coverage <= 2 n exp(-n M) (n exp(-n M) one-sided); U(1) < 1 -
           # exp(-M) (or U(n) > exp(-M)) alone has probability 1 - exp(-n M).
           bracket = function(coverage)
             log(c(-log1p(-coverage), log(if (two) 2 * n else n) - log1p(-coverage))) - log(n) +
               c(-1e-6, 1e-6),
           start = function(q) {
             if (n < 10) {
               M <- (log(if (two) 2 * sqrt(n) else sqrt(n)) - q) / n
               return(list(x = log(M), slope = -n * M))
             }
             # v = n M from the table (one side leaves about half as often
             # as both): x = log(v) - log(n), dq/dx = v dq/dv.
             g <- start_guess("berk-jones", n, q + if (two) 0 else log(2))
             list(x = log(g$v) - log(n), slope = g$v / g$slope)
           }, spread = 2e-3, noise = ordstat_noise)
    },
    "higher-criticism" = {
      bounds <- recent(function(x) higher_criticism_bounds(x, n, alpha0))
      list(critical = identity, bounds = bounds, log_tail = ordstat_tail(bounds),
           bracket = function(coverage) c(-Inf, Inf),
           start = function(q) {
             h <- stats::qnorm(q - log(max(1, log(alpha0 * n))), lower.tail = FALSE, log.p = TRUE)
             list(x = h, slope = -max(1, h))
           }, spread = 0.1, noise = ordstat_noise)
    },
    "ks" = {
      alt <- if (two) "two.sided" else "greater"
      list(critical = exp, bounds = function(x) ks_bounds(exp(x), n, alternative),
           log_tail = function(x, upper) pks(exp(x), n, alt, lower.tail = !upper, log.p = TRUE,
                                             engine = engine),
           # D_n >= 1/(2n), and D^+ < 1 always.
           bracket = function(coverage) c(if (two) -log(2 * n) else -Inf, 0),
           start = function(q) {
             if (two && !is.null(g <- ks_guess(n, q))) return(g)
             # Stephens: P(D >= d) ~ 2 exp(-2 z^2), P(D^+ >= d) ~ exp(-2 z^2),
             # z = d (sqrt(n) + 0.12 + 0.11 / sqrt(n)).
             z2 <- max(0.02, (two * log(2) - q) / 2)
             d <- sqrt(z2) / (sqrt(n) + 0.12 + 0.11 / sqrt(n))
             list(x = log(d), slope = -4 * z2)
           }, spread = 5e-4,
           noise = function(coverage)
             if (two && 1 - coverage > 2 * two_s_max) 6e-14 / (1 - coverage) else 0)
    })
}

# log P(D_n >= s / sqrt(n)) for the two-sided statistic, approximately, for
# s within the range of ks_start$s: the limiting tail 2 sum_k (-1)^(k-1)
# exp(-2 k^2 z^2) at z = s + 1/(6 sqrt(n)) + (s - 1)/(4 n) (the first terms
# of its expansion in 1/sqrt(n)), less (g(s) + c(s)/sqrt(n))/n, g and c
# fitted to exact tails at n = 10^4 and 10^5 (ks_start, tools/band-start.R)
# and interpolated by natural cubic splines. Its error on the log scale
# falls about as n^(-2): for tails from 0.9 to 0.01 below 1e-6 at n = 1000
# and 1e-10 at n = 3e5, for a tail of 1e-12 about 3e-4 and 2e-8.
ks_tail_guess <- function(s, n) {
  t <- ks_start
  z <- s + 1 / (6 * sqrt(n)) + (s - 1) / (4 * n)
  k <- 1:20
  limit <- vapply(z, function(z) log(sum(2 * (-1)^(k - 1) * exp(-2 * k^2 * z^2))), 0)
  g <- stats::splinefun(t$s, t$g, method = "natural")(s)
  cn <- stats::splinefun(t$s, t$c, method = "natural")(s)
  limit - (g + cn / sqrt(n)) / n
}

# The start of the two-sided KS search, x = log d, and the slope of log(1 -
# coverage) in x there, from ks_tail_guess(); NULL below n = 100 or where
# log(1 - coverage) = q lies beyond the table.
ks_guess <- function(n, q) {
  ends <- range(ks_start$s)
  if (n < 100 || q > ks_tail_guess(ends[1], n) || q < ks_tail_guess(ends[2], n)) return(NULL)
  s <- stats::uniroot(function(s) ks_tail_guess(s, n) - q, ends, tol = 1e-14 * ends[2])$root
  h <- 1e-5 * s
  slope <- s * diff(ks_tail_guess(s + c(-h, h), n)) / (2 * h)
  list(x = log(s) - 0.5 * log(n), slope = slope)
}

# The parameter v of a two-sided band (equal-local: v = log(n m); Berk-Jones:
# v = n M) at which log(1 - coverage) = q, for n >= 10, and dv/dq there, from
# band_start$v[[statistic]]: v by log(1 - coverage) and log(n), interpolated
# by natural cubic splines first in log(n), then in log(1 - coverage), and
# linear beyond the table.
start_guess <- function(statistic, n, q) {
  t <- band_start
  v <- t$v[[statistic]]
  u <- log(n)
  across <- vapply(seq_along(t$tail), function(r)
    stats::splinefun(t$log_n, v[r, ], method = "natural")(u), 0)
  along <- stats::splinefun(t$tail, across, method = "natural")
  list(v = along(q), slope = along(q, deriv = 1))
}

# The start of the equal-local search: x = -log m = log(n) - v and the slope
# of log(1 - coverage) in x. A one-sided band at m leaves about half as often
# as the two-sided one at 2m (the two sides are all but disjoint), so it
# takes the two-sided v at q + log 2, less log 2. Below n = 10, a line of
# slope -0.9 through a start between the Bonferroni ends.
equal_local_guess <- function(n, q, two_sided) {
  if (n < 10) return(list(x = 0.5 * log(n) - q, slope = -0.9))
  shift <- if (two_sided) 0 else log(2)
  g <- start_guess("equal-local", n, q + shift)
  list(x = log(n) - g$v + shift, slope = -1 / g$slope)
}

# v of the two-sided bands by log(1 - coverage) (rows) and log(n) (columns),
# from tools/band-start.R.
band_start <- list(
  log_n = log(c(10, 32, 100, 316, 1000, 3162, 10000, 31623, 1e+05, 316228, 1e+06)),
  tail = c(-0.05, -0.1, -0.2, -0.35, -0.5, -0.7, -1, -1.5, -2, -2.5, -3, -3.5, -4, -5, -6, -7,
           -8, -10, -12, -14, -16),
  v = list(
    "equal-local" = matrix(c(
      1.40584, 2.15160, 2.95141, 3.82378, 4.78333, 5.73447, 6.71119, 7.70961, 8.72538, 9.75427, 10.79253,
      1.21308, 1.92827, 2.71360, 3.56825, 4.47590, 5.40676, 6.37326, 7.36650, 8.38036, 9.41065, 10.45428,
      0.96934, 1.64950, 2.40638, 3.24327, 4.11472, 5.05866, 6.03038, 7.02089, 8.02609, 9.04358, 10.07191,
      0.67880, 1.32309, 2.05763, 2.88073, 3.77839, 4.70389, 5.66053, 6.64229, 7.64420, 8.66211, 9.69274,
      0.43359, 1.05249, 1.77062, 2.58193, 3.45548, 4.37282, 5.32627, 6.30638, 7.30692, 8.32369, 9.35370,
      0.13684, 0.73097, 1.43313, 2.23371, 3.09941, 4.01714, 4.96942, 5.94749, 6.94571, 7.96002, 8.98741,
      -0.27033, 0.29580, 0.98013, 1.76889, 2.63022, 3.54000, 4.48709, 5.46210, 6.45864, 7.47221, 8.49952,
      -0.89661, -0.36392, 0.29907, 1.07399, 1.92564, 2.83048, 3.77440, 4.74728, 5.74239, 6.75500, 7.78167,
      -1.48687, -0.97951, -0.33268, 0.43200, 1.27722, 2.17821, 3.11990, 4.09155, 5.08603, 6.09840, 7.12508,
      -2.05575, -1.56949, -0.93613, -0.17985, 0.66042, 1.55852, 2.49861, 3.46944, 4.46360, 5.47594, 6.50280,
      -2.61041, -2.14269, -1.52121, -0.77230, 0.06367, 0.95935, 1.89815, 2.86837, 3.86234, 4.87474, 5.90181,
      -3.15499, -2.70405, -2.09343, -1.35122, -0.51916, 0.37434, 1.31200, 2.28169, 3.27550, 4.28796, 5.31522,
      -3.69210, -3.25662, -2.65613, -1.92020, -1.09180, -0.20034, 0.73624, 1.70543, 2.69906, 3.71156, 4.73898,
      -4.75038, -4.34288, -3.76106, -3.03682, -2.21529, -1.32772, -0.39326, 0.57486, 1.56805, 2.58049, 3.60808,
      -5.79401, -5.41146, -4.84676, -4.13340, -3.31838, -2.43459, -1.50227, -0.53532, 0.45730, 1.46952, 2.49711,
      -6.82779, -6.46783, -5.91903, -5.21593, -4.40715, -3.52707, -2.59692, -1.63122, -0.63931, 0.37256, 1.40002,
      -7.85460, -7.51525, -6.98134, -6.28801, -5.48524, -4.60878, -3.68083, -2.71644, -1.72530, -0.71387, 0.31335,
      -9.89402, -9.59114, -9.08451, -8.40937, -7.61801, -6.74856, -5.82493, -4.86324, -3.87377, -2.86340, -1.83681,
      -11.92109, -11.64953, -11.16744, -10.50903, -9.72831, -8.86552, -7.94609, -6.98707, -5.99935, -4.99011, -3.96428,
      -13.94035, -13.69602, -13.23626, -12.59333, -11.82258, -10.96610, -10.05069, -9.09428, -8.10829, -7.10023, -6.07519,
      -15.95439, -15.73393, -15.29466, -14.66618, -13.90482, -13.05430, -12.14272, -11.18885, -10.20450, -9.19769, -8.17388),
      nrow = 21, byrow = TRUE),
    "berk-jones" = matrix(c(
      0.92789, 1.09674, 1.23470, 1.41188, 1.55204, 1.64574, 1.74814, 1.86272, 1.98971, 2.05673, 2.11993,
      1.22913, 1.28122, 1.49432, 1.72124, 1.75846, 1.89962, 2.04519, 2.18530, 2.31171, 2.29478, 2.38827,
      1.46308, 1.59166, 1.81716, 1.96708, 2.10541, 2.25765, 2.38100, 2.47123, 2.53883, 2.67247, 2.76671,
      1.56163, 1.88477, 2.06310, 2.22084, 2.42955, 2.55566, 2.67028, 2.78070, 2.89268, 3.00579, 3.08661,
      1.80110, 2.10377, 2.31862, 2.52998, 2.68420, 2.83038, 2.96810, 3.09632, 3.21265, 3.28594, 3.37838,
      2.14258, 2.40127, 2.64556, 2.84961, 3.01181, 3.16727, 3.30319, 3.42135, 3.52492, 3.62930, 3.72282,
      2.50164, 2.80788, 3.04974, 3.25498, 3.43912, 3.59274, 3.72903, 3.85205, 3.96476, 4.06630, 4.15877,
      3.09221, 3.41690, 3.67789, 3.89594, 4.08066, 4.24095, 4.38157, 4.50655, 4.61910, 4.72267, 4.81692,
      3.65125, 3.99450, 4.26403, 4.48851, 4.67774, 4.84052, 4.98320, 5.11001, 5.22402, 5.32726, 5.42198,
      4.19769, 4.55248, 4.82953, 5.05840, 5.25066, 5.41535, 5.55920, 5.68674, 5.80123, 5.90509, 6.00000,
      4.73345, 5.09832, 5.38126, 5.61387, 5.80837, 5.97452, 6.11932, 6.24748, 6.36234, 6.46637, 6.56141,
      5.26268, 5.63594, 5.92395, 6.15966, 6.35609, 6.52343, 6.66898, 6.79759, 6.91274, 7.01693, 7.11204,
      5.78685, 6.16763, 6.46016, 6.69864, 6.89676, 7.06515, 7.21136, 7.34038, 7.45576, 7.56008, 7.65525,
      6.82467, 7.21869, 7.51924, 7.76266, 7.96382, 8.13410, 8.28149, 8.41125, 8.52709, 8.63168, 8.72698,
      7.85286, 8.25861, 8.56638, 8.81427, 9.01821, 9.19025, 9.33878, 9.46928, 9.58559, 9.69048, 9.78596,
      8.87466, 9.29108, 9.60552, 9.85762, 10.06419, 10.23793, 10.38757, 10.51882, 10.63565, 10.74087, 10.83658,
      9.89197, 10.31822, 10.63895, 10.89502, 11.10413, 11.27952, 11.43027, 11.56228, 11.67963, 11.78523, 11.88120,
      11.91758, 12.36147, 12.69378, 12.95729, 13.17118, 13.34974, 13.50264, 13.63616, 13.75459, 13.86098, 13.95753,
      13.93536, 14.39473, 14.73756, 15.00792, 15.22626, 15.40778, 15.56275, 15.69773, 15.81723, 15.92441, 16.02156,
      15.94819, 16.42126, 16.77375, 17.05046, 17.27296, 17.45727, 17.61418, 17.75056, 17.87110, 17.97907, 18.07675,
      17.95768, 18.44300, 18.80443, 19.08706, 19.31346, 19.50040, 19.65913, 19.79685, 19.91835, 20.02720, 20.12554),
      nrow = 21, byrow = TRUE)))

# g and c of ks_tail_guess() on a grid of s = sqrt(n) d, from tools/band-start.R.
ks_start <- list(
  s = c(seq(0.55, 1.6, by = 0.05), seq(1.7, 3, by = 0.1), seq(3.25, 5, by = 0.25)),
  g = c(
    -0.006217512, -0.008721688, -0.01323099, -0.01991458, -0.02839695, -0.03796279,
    -0.04769906, -0.05655307, -0.06333941, -0.06673423, -0.06528021, -0.05740672, -0.04145856,
    -0.01572326, 0.02154967, 0.07213958, 0.1378542, 0.2205346, 0.3220625, 0.4443676, 0.5894337,
    0.7593038, 1.181939, 1.729887, 2.421814, 3.277449, 4.317586, 5.564084, 7.039869, 8.76893,
    10.77632, 13.08817, 15.73165, 18.73503, 22.1276, 25.93976, 37.51481, 52.43211, 71.25362,
    94.58285, 123.0648, 157.3861, 198.2746, 246.4998),
  c = c(
    0.07146805, 0.08652664, 0.09556056, 0.100878, 0.1046418, 0.10846, 0.1134923, 0.1206396,
    0.1306555, 0.1441727, 0.1616896, 0.1835618, 0.2100175, 0.2411963, 0.2771928, 0.3180965,
    0.3640195, 0.4151097, 0.4715545, 0.5335811, 0.6014492, 0.6754476, 0.8431203, 1.039388,
    1.267343, 1.530554, 1.832949, 2.178695, 2.572758, 3.020467, 3.527764, 4.101235, 4.748161,
    5.476574, 6.295319, 7.214112, 10.02124, 13.71846, 18.54745, 24.80359, 32.84404, 43.09626,
    56.06722, 72.35316))

# log(1 - exp(x)) for x < 0.
log1mexp_ <- function(x) if (x > -0.6931471805599453) log(-expm1(x)) else log1p(-exp(x))

# The x at which the coverage of a plan (coverage_plan()) is `coverage`,
# in a list with x, log_tail (the log of the tail matched, 1 - coverage from
# coverage 1/2 on and the coverage below, at x) and evaluations. Matches
# h(x) = +-(log tail(x) - log tail wanted), signed to rise with x, to within
# coverage_tol, that is, the tail to a relative coverage_tol, or to the
# plan's noise where that is more.
#
# From the plan's start, secant steps (the plan's slope for the first) until
# two evaluated points with finite h bracket the root, then brent_root()
# (R/qks.R) between them. A step that would leave the bracket [lo, hi], or
# one from a tail of 0 or 1 (an infinite log), goes to the end on the root's
# side, halfway to it once that end has been evaluated, or, towards an open
# end, twice as far as the last such step. Invariant: every root lies in
# [lo, hi], the plan's bracket narrowed by the points evaluated. The result
# is the evaluated point of least |h|: the root, or the closest point when
# the bracket can shrink no further in double precision (its coverage is
# then exact, but not the one asked for).
coverage_tol <- 1e-10
solve_coverage <- function(plan, coverage) {
  upper <- coverage >= 0.5
  target <- if (upper) log1p(-coverage) else log(coverage)
  side <- if (upper) -1 else 1
  tol <- max(coverage_tol, plan$noise(coverage))
  bracket <- plan$bracket(coverage)
  lo <- bracket[1]; hi <- bracket[2]
  s <- plan$start(log1p(-coverage))
  # The slope of h: log(1 - c) falls with x; log c rises, (1 - c)/c times
  # as fast.
  slope <- -s$slope * (if (upper) 1 else (1 - coverage) / coverage)
  best <- list(h = NA)
  evaluations <- 0
  h_at <- function(x) {
    lt <- plan$log_tail(x, upper)
    evaluations <<- evaluations + 1
    h <- side * (lt - target)
    if (is.na(best$h) || (!is.na(h) && abs(h) < abs(best$h))) best <<- list(x = x, log_tail = lt, h = h)
    h
  }
  done <- function() list(x = best$x, log_tail = best$log_tail, evaluations = evaluations)
  x <- s$x
  if (!is.finite(x)) x <- if (is.finite(lo)) lo else if (is.finite(hi)) hi else 0
  x <- min(max(x, lo), hi)
  h_lo <- h_hi <- NA
  if (parallel_plan() && future::nbrOfWorkers() >= 3L) {
    # The start and a point on either side of it, at once on the plan's
    # workers; the root of the parabola through them in h (inverse
    # quadratic interpolation) is then about as close as a secant step from
    # an exact slope.
    xs <- pmin(pmax(x + c(0, -1, 1) * plan$spread, lo), hi)
    lts <- unlist(map_values(xs, function(x) plan$log_tail(x, upper)))
    hs <- side * (lts - target)
    evaluations <- evaluations + 3
    for (k in 1:3) if (is.na(best$h) || (!is.na(hs[k]) && abs(hs[k]) < abs(best$h)))
      best <- list(x = xs[k], log_tail = lts[k], h = hs[k])
    if (anyNA(hs) || abs(best$h) <= tol) return(done())
    for (k in 1:3) {
      if (hs[k] < 0 && xs[k] >= lo) { lo <- xs[k]; h_lo <- hs[k] }
      if (hs[k] > 0 && xs[k] <= hi) { hi <- xs[k]; h_hi <- hs[k] }
    }
    x <- if (all(is.finite(hs)) && !anyDuplicated(hs))
      sum(xs * c(hs[2] * hs[3] / ((hs[1] - hs[2]) * (hs[1] - hs[3])),
                 hs[1] * hs[3] / ((hs[2] - hs[1]) * (hs[2] - hs[3])),
                 hs[1] * hs[2] / ((hs[3] - hs[1]) * (hs[3] - hs[2]))))
      else NA
    if (!is.finite(x) || x <= lo || x >= hi) x <- best$x
    if (is.finite(hs[3] - hs[2]) && hs[3] > hs[2]) slope <- (hs[3] - hs[2]) / (xs[3] - xs[2])
  }
  h <- if (identical(x, best$x)) best$h else h_at(x)
  jump <- 1
  for (step in 1:100) {
    if (is.na(h) || abs(h) <= tol) break
    if (h < 0) { lo <- x; h_lo <- h } else { hi <- x; h_hi <- h }
    if (is.finite(hi - lo) && hi - lo <= 4 * .Machine$double.eps * max(abs(lo), abs(hi))) break
    if (is.finite(h_lo) && is.finite(h_hi)) {
      brent_root(h_at, lo, hi, h_lo, h_hi, tol)
      break
    }
    nx <- if (is.finite(h)) x - h / slope else NA
    if (is.na(nx) || nx <= lo || nx >= hi) {
      # Towards the root's side: the end itself, halfway to it once it has
      # been evaluated, or further out.
      end <- if (h < 0) hi else lo
      h_end <- if (h < 0) h_hi else h_lo
      jump <- 2 * jump
      nx <- if (!is.finite(end)) x + if (h < 0) jump else -jump
            else if (is.na(h_end)) end else (x + end) / 2
    }
    nh <- h_at(nx)
    if (is.finite(h) && is.finite(nh) && nh != h) {
      secant <- (nh - h) / (nx - x)
      if (secant > 0) slope <- secant
    }
    x <- nx
    h <- nh
  }
  done()
}

#' @export
print.ordstat_band <- function(x, digits = getOption("digits"), ...) {
  check_digits(digits)
  cat(sprintf("Exact simultaneous band for %s uniform order statistics\n", num(x$n)))
  cat(switch(x$type,
    "equal-local" = sprintf("type: equal-local (every U(i) in its central beta interval of level %s)\n",
                            format(x$local_level, digits = digits)),
    "ks" = sprintf("type: ks (i/n - d < U(i) < (i - 1)/n + d, d = %s)\n", format(x$d, digits = digits)),
    "berk-jones" = sprintf("type: berk-jones (the Berk-Jones statistic below M = %s)\n",
                           format(unname(x$critical), digits = digits))))
  cat(sprintf("simultaneous coverage: %s\n", format_level(x$level, x$alpha, digits)))
  show <- seq_len(min(x$n, 6))
  cat("bounds:\n")
  print(data.frame(i = show, lower = x$lower[show], upper = x$upper[show]), digits = digits,
        row.names = FALSE)
  if (x$n > 6) cat(sprintf("... (%s more)\n", num(x$n - 6)))
  invisible(x)
}

#' Exact simultaneous bands for QQ, PP and ECDF plots
#'
#' These functions put the band of [ordstat_band()] around a sample `x`, on
#' the three scales on which a sample is compared with a fully specified
#' continuous distribution \eqn{F}. With \eqn{x_{(1)} \le \dots \le x_{(n)}}{x(1) <= ... <= x(n)}
#' the sorted sample and \eqn{U_{(i)} = F(x_{(i)})}{U(i) = F(x(i))}, the band
#' holds every \eqn{U_{(i)}}{U(i)} with probability exactly `level` when
#' \eqn{F} is true, so a point outside it rejects \eqn{F} in a test of level
#' \eqn{1 - }`level`, whichever point it is.
#'
#' \describe{
#'   \item{`qq_band()`}{the QQ scale: the sorted data against the theoretical
#'     quantiles `distribution(ppoints(n), ...)`, with the band mapped
#'     through the quantile function: \eqn{x_{(i)}}{x(i)} lies strictly
#'     between `distribution(lower[i], ...)` and `distribution(upper[i], ...)`.}
#'   \item{`pp_band()`}{the PP scale: \eqn{U_{(i)}}{U(i)} = `cdf(x(i), ...)`
#'     against the plotting positions `ppoints(n)`, with the band itself.}
#'   \item{`ecdf_band()`}{the data scale: the empirical distribution function
#'     with a confidence band for the distribution function that generated
#'     `x`, any continuous one. Since \eqn{F} does not decrease, the
#'     \eqn{n} conditions \eqn{\code{lower[i]} < F(x_{(i)}) < \code{upper[i]}}{lower[i] < F(x(i)) < upper[i]}
#'     hold together exactly when \eqn{F} lies, at every \eqn{t} in
#'     \eqn{[x_{(k)}, x_{(k+1)})}{[x(k), x(k+1))}, between `lower[k]` and
#'     `upper[k + 1]` (with `lower[0] = 0`, `upper[n + 1] = 1`,
#'     \eqn{x_{(0)} = -\infty}{x(0) = -Inf} and \eqn{x_{(n+1)} = \infty}{x(n+1) = Inf}):
#'     the band covers the true distribution function everywhere with
#'     probability `level`. With a null `cdf`, the points at which it leaves the
#'     band are marked.}
#' }
#'
#' Missing values in `x` are removed. The coverage holds for a continuous
#' distribution; ties in `x` have probability 0 under it and give a warning.
#' A `cdf` is checked as in [gof_test()]: the functions stop where it is no
#' continuous distribution function over the sample, and warn of values where
#' it is 0 or 1. A `distribution` must return non-decreasing quantiles,
#' without NA or NaN, at the plotting positions and the band's bounds.
#'
#' @param x A numeric vector of data values.
#' @param distribution The quantile function of the null distribution: a
#'   function, or the name of one, such as `"qexp"`.
#' @param cdf The distribution function of the null distribution: a function,
#'   or the name of one, such as `"pexp"`; for `ecdf_band()` it may be `NULL`
#'   (no null distribution, only the confidence band).
#' @param ... Further arguments passed to `distribution` or `cdf`, such as its
#'   parameters.
#' @param level The simultaneous coverage wanted: a number strictly between 0
#'   and 1, or several distinct ones for nested bands (sorted, and computed
#'   independently; with a `future` plan of several workers set, in
#'   parallel).
#' @inheritParams ordstat_band
#' @return An object of class `"qq_band"`, `"pp_band"` or `"ecdf_band"`, a
#'   list with
#'   \item{x}{the sorted data.}
#'   \item{theoretical}{(`qq_band`) the theoretical quantiles at the
#'     plotting positions.}
#'   \item{u}{(`pp_band`, and `ecdf_band` with a `cdf`) the values
#'     \eqn{F(x_{(i)})}{F(x(i))}.}
#'   \item{positions}{the plotting positions `ppoints(n)`.}
#'   \item{lower, upper}{the band on the plotted scale: for `qq_band` and
#'     `pp_band` vectors of length \eqn{n}, the bounds of point \eqn{i}; for
#'     `ecdf_band` vectors of length \eqn{n + 1}, the band's values on
#'     \eqn{[x_{(k)}, x_{(k+1)})}{[x(k), x(k+1))}, \eqn{k = 0, \dots, n}.
#'     With several levels, matrices with one column per level.}
#'   \item{outside}{a logical vector of length \eqn{n}: whether point \eqn{i}
#'     lies on or outside the band (for `ecdf_band` without a `cdf`, all
#'     `FALSE`); with several levels, a matrix with one column per level.}
#'   \item{null}{(`ecdf_band`) the null distribution function with the `...`
#'     bound in, a function of one argument, or `NULL`.}
#'   \item{band}{the [ordstat_band()] on the uniform scale (a list of them
#'     for several levels).}
#'   \item{level, type, n}{the exact simultaneous coverage (one per level),
#'     the shape and the sample size.}
#'   \item{data.name, null.name}{the names of the data and of the null
#'     distribution.}
#' @seealso [ordstat_band()]; [plot.qq_band()] for the pictures;
#'   [gof_test()] for tests with exact p-values.
#' @examples
#' set.seed(1)
#' x <- rexp(60)
#' qq <- qq_band(x, "qexp", level = 0.95)
#' which(qq$outside)
#'
#' # the same sample against a wrong rate: points leave the band
#' pp <- pp_band(x, "pexp", rate = 2)
#' sum(pp$outside)
#'
#' # a confidence band for the distribution function of x
#' eb <- ecdf_band(x, cdf = NULL, level = 0.9)
#'
#' # nested bands
#' qq <- qq_band(x, "qexp", rate = 1.5, level = c(0.5, 0.9, 0.99))
#' colSums(qq$outside)
#' @md
#' @importFrom stats pnorm qnorm
#' @name data_bands
NULL

#' @rdname data_bands
#' @export
qq_band <- function(x, distribution = qnorm, ..., level = 0.95, type = "equal-local") {
  if (missing(x)) check_given("x")
  check_not_partial(sys.call(), "distribution")
  data_name <- deparse1(substitute(x))
  null_name <- function_name(substitute(distribution))
  a <- band_arguments(x, distribution, "distribution", "quantile function", level, type,
                      parent.frame())
  index <- sample_order(x)
  labels <- names(x)[index]
  x <- a$x; distribution <- a$f; level <- a$level; type <- a$type
  warn_ties(tied_values(x))
  # The user's `...` reach the quantile function alone.
  quantile <- if (...length()) function(p) distribution(p, ...) else distribution
  positions <- stats::ppoints(length(x))
  b <- level_bands(length(x), level, type)
  q <- quantile_values(quantile, c(positions, b$lower, b$upper), "distribution")
  n <- length(x)
  k <- length(b$lower)
  theoretical <- q[seq_len(n)]
  lower <- matrix(q[n + seq_len(k)], nrow(b$lower), dimnames = dimnames(b$lower))
  upper <- matrix(q[n + k + seq_len(k)], nrow(b$upper), dimnames = dimnames(b$upper))
  data_band("qq_band", x, list(theoretical = theoretical, positions = positions,
                               lower = one_column(lower), upper = one_column(upper),
                               outside = one_column(x <= lower | x >= upper)),
            b, type, data_name, null_name, list(index = index, labels = labels))
}

#' @rdname data_bands
#' @export
pp_band <- function(x, cdf = pnorm, ..., level = 0.95, type = "equal-local") {
  if (missing(x)) check_given("x")
  check_not_partial(sys.call(), "cdf")
  data_name <- deparse1(substitute(x))
  null_name <- function_name(substitute(cdf))
  a <- band_arguments(x, cdf, "cdf", "distribution function", level, type, parent.frame())
  index <- sample_order(x)
  labels <- names(x)[index]
  x <- a$x; cdf <- a$f; level <- a$level; type <- a$type
  # The user's `...` reach cdf alone.
  null <- if (...length()) function(q) cdf(q, ...) else cdf
  u <- continuous_probabilities(null, x, "cdf")
  b <- level_bands(length(x), level, type)
  data_band("pp_band", x, list(u = u, positions = stats::ppoints(length(x)),
                               lower = one_column(b$lower), upper = one_column(b$upper),
                               outside = one_column(u <= b$lower | u >= b$upper)),
            b, type, data_name, null_name, list(index = index, labels = labels))
}

#' @rdname data_bands
#' @export
ecdf_band <- function(x, cdf = pnorm, ..., level = 0.95, type = "equal-local") {
  if (missing(x)) check_given("x")
  check_not_partial(sys.call(), "cdf")
  data_name <- deparse1(substitute(x))
  null_name <- if (is.null(cdf)) NA_character_ else function_name(substitute(cdf))
  x <- check_sample(x)
  if (!is.null(cdf)) cdf <- resolve_function(cdf, "cdf", "distribution function", parent.frame())
  level <- check_levels(level)
  type <- match_choice(type, band_types, "type")
  u <- NULL
  null <- NULL
  if (!is.null(cdf)) {
    # The user's `...` reach cdf alone.
    null <- if (...length()) function(q) cdf(q, ...) else cdf
    u <- continuous_probabilities(null, x, "cdf")
  } else warn_ties(tied_values(x))
  b <- level_bands(length(x), level, type)
  outside <- if (is.null(u)) matrix(FALSE, length(x), length(level)) else u <= b$lower | u >= b$upper
  data_band("ecdf_band", x, list(u = u, positions = stats::ppoints(length(x)),
                                 lower = one_column(rbind(0, b$lower)),
                                 upper = one_column(rbind(b$upper, 1)),
                                 outside = one_column(outside), null = null),
            b, type, data_name, null_name)
}

# The bands of n order statistics at each of the sorted levels (independent
# searches, spread over a future plan's workers when one is set): their
# bounds as n x k matrices, their exact levels, and the bands themselves
# (one band, or a list of them).
level_bands <- function(n, level, type) {
  bands <- map_values(level, function(l) ordstat_band(n, l, type))
  names <- vapply(level, format, "", digits = 6)
  list(lower = matrix(unlist(lapply(bands, `[[`, "lower")), n, dimnames = list(NULL, names)),
       upper = matrix(unlist(lapply(bands, `[[`, "upper")), n, dimnames = list(NULL, names)),
       level = vapply(bands, `[[`, 0, "level"),
       band = if (length(bands) == 1L) bands[[1]] else bands)
}

# The indices of the values of the (checked) data vector x that are not NA,
# in the order of the sorted sample.
sample_order <- function(x) order(x, na.last = NA, method = "radix")

# 1 - level of each band of a data band: one band, or a list of them.
band_alpha <- function(band)
  if (inherits(band, "ordstat_band")) band$alpha else vapply(band, `[[`, 0, "alpha")

# A one-column matrix as a plain vector; more columns stay a matrix.
one_column <- function(m) if (ncol(m) == 1L) as.vector(m) else m

#' @export
print.qq_band <- function(x, ...) print_data_band(x, "QQ", ...)
#' @export
print.pp_band <- function(x, ...) print_data_band(x, "PP", ...)
#' @export
print.ecdf_band <- function(x, ...) print_data_band(x, "ECDF", ...)

print_data_band <- function(x, scale, digits = getOption("digits"), ...) {
  check_digits(digits)
  against <- if (is.na(x$null.name)) "" else sprintf(" against %s", x$null.name)
  several <- length(x$level) > 1L
  cat(sprintf("%s band%s of exact level%s %s for %s (n = %s)%s\n",
              capitalised(statistic_label(x$type)), if (several) "s" else "",
              if (several) "s" else "",
              paste(format_level(x$level, band_alpha(x$band), digits), collapse = ", "), x$data.name,
              num(x$n), against))
  cat(sprintf("scale: %s", scale))
  if (scale != "ECDF" || !is.null(x$null)) {
    counts <- if (several) paste(sprintf("%d (%s)", colSums(x$outside), colnames(x$outside)),
                                 collapse = ", ")
              else sum(x$outside)
    cat(sprintf("; points on or outside the band%s: %s", if (several) "s" else "", counts))
  }
  cat("\n")
  lambda <- genomic_inflation(x)
  if (!is.null(lambda))
    cat(sprintf("genomic inflation from the median: lambda = %s\n", format(lambda, digits = 4)))
  invisible(x)
}

# For a QQ or PP band of p-values (a uniform null on [0, 1]), the genomic
# inflation factor lambda: the median of the chi-squared statistics (1
# degree of freedom) that the p-values come from, over its null value
# qchisq(0.5, 1). NULL for other nulls.
genomic_inflation <- function(b) {
  uniform <- if (inherits(b, "qq_band")) uniform_null(b)
             else inherits(b, "pp_band") && identical(b$u, b$x)
  if (!uniform) return(NULL)
  stats::qchisq(stats::median(b$x), 1, lower.tail = FALSE) / stats::qchisq(0.5, 1)
}

# A level as printed: close to 1, as 1 - alpha, with the digits of alpha.
format_level <- function(level, alpha, digits) {
  ifelse(alpha < 1e-4, paste("1 -", vapply(alpha, format, "", digits = digits)),
         vapply(level, format, "", digits = digits))
}


# ------------------------------------------------------------ helpers ----

# The data band of class `class` around the sorted sample x: x, the
# class's own `fields`, what every data band records of the bands b (their
# columns band and level, from level_bands()), its type and n, the `more`
# fields, and the names of the data and the null.
data_band <- function(class, x, fields, b, type, data_name, null_name, more = NULL) {
  structure(c(list(x = x), fields,
              list(band = b$band, level = b$level, type = type, n = as.double(length(x))), more,
              list(data.name = data_name, null.name = null_name)),
            class = class)
}

# The checked sample, null function, levels and type of a band constructor,
# in that order.
band_arguments <- function(x, f, name, what, level, type, env) {
  x <- check_sample(x)
  f <- resolve_function(f, name, what, env)
  list(x = x, f = f, level = check_levels(level),
       type = match_choice(type, band_types, "type"))
}

# Levels for the bands around data: distinct numbers strictly between 0
# and 1, returned sorted.
check_levels <- function(level) {
  if (!is.numeric(level) || !length(level))
    stop(sprintf("`level` must be a numeric vector of levels strictly between 0 and 1, not %s",
                 if (is.atomic(level) && !is.null(level) && length(level))
                   sprintf("a %s vector", class(level)[1]) else describe(level)), call. = FALSE)
  bad <- which(is.na(level) | level <= 0 | level >= 1)
  if (length(bad))
    stop(sprintf("`level` must lie strictly between 0 and 1, but level[%d] is %s", bad[1],
                 num(level[bad[1]])), call. = FALSE)
  again <- which(duplicated(level))
  if (length(again))
    stop(sprintf("`level` must not repeat a value, but level[%d] is %s again", again[1],
                 num(level[again[1]])), call. = FALSE)
  sort(as.double(level))
}

check_level <- function(level) {
  if (!is.numeric(level) || length(level) != 1L || is.na(level) || level <= 0 || level >= 1)
    stop(sprintf("`level` must be a single number strictly between 0 and 1, not %s",
                 describe(level)), call. = FALSE)
}

# A short name for a function argument's expression: the name itself, a
# string's value, or the deparsed call.
function_name <- function(expr) {
  if (is.character(expr)) return(expr[1])
  deparse1(expr)
}

`%||%` <- function(a, b) if (is.null(a)) b else a
