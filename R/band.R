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
#' The search starts from an approximation of the parameter as a function
#' of \eqn{n} and `level`, so that a few exact probabilities finish it; a
#' band is remembered for the session, so that asking for it again costs
#' only its bounds.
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
#'   \item{level}{the exact simultaneous coverage
#'     \eqn{P(\code{lower[i]} < U_{(i)} < \code{upper[i]} \textrm{ for all } i)}{P(lower[i] < U(i) < upper[i] for all i)},
#'     computed by the engines of [ordstat_prob()] for the bounds returned.}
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
  structure(list(lower = a$lower, upper = a$upper, level = a$coverage, alpha = a$complement,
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
#   coverage      the exact probability of that event under the null, as the
#                 engines compute it for these bounds; it is `coverage` to a
#                 relative 1e-10 of the smaller of coverage and 1 - coverage;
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
  list(lower = b$lower, upper = b$upper, coverage = p, complement = q,
       critical = stats::setNames(s, critical_name(statistic, alternative)),
       evaluations = found$evaluations)
}

critical_name <- function(statistic, alternative) {
  switch(statistic, "equal-local" = "m", "berk-jones" = "M", "higher-criticism" = "HC",
         "ks" = switch(alternative, two.sided = "D", greater = "D^+", less = "D^-"))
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
#                           slope of log(1 - coverage) in x there (< 0).
coverage_plan <- function(statistic, n, alternative, alpha0, engine) {
  ordstat_tail <- function(bounds) function(x, upper) {
    b <- bounds(x)
    p <- ordstat_core(b$lower, b$upper, engine)
    if (upper) log1p(-p) else log(p)
  }
  open <- function(coverage) c(-Inf, Inf)
  two <- alternative == "two.sided"
  switch(statistic,
    "equal-local" = {
      bounds <- function(x) equal_local_bounds(exp(-x), n, alternative)
      list(critical = function(x) exp(-x), bounds = bounds, log_tail = ordstat_tail(bounds),
           # Bonferroni: some U(i) leaves its interval with probability at
           # most n m, and one interval alone covers 1 - m.
           bracket = function(coverage) -log1p(-coverage) + c(0, log(n)),
           start = function(q) list(x = 0.5 * log(n) - q, slope = -0.9))
    },
    "berk-jones" = {
      bounds <- function(x) berk_jones_bounds(exp(x), n, alternative)
      list(critical = exp, bounds = bounds, log_tail = ordstat_tail(bounds),
           # P(U(i) beyond one of its bounds) <= exp(-n M) (Chernoff), so
           # 1 - coverage <= 2 n exp(-n M) (n exp(-n M) one-sided); U(1) < 1 -
           # exp(-M) (or U(n) > exp(-M)) alone has probability 1 - exp(-n M).
           bracket = function(coverage)
             log(c(-log1p(-coverage), log(if (two) 2 * n else n) - log1p(-coverage))) - log(n),
           start = function(q) {
             M <- (log(if (two) 2 * sqrt(n) else sqrt(n)) - q) / n
             list(x = log(M), slope = -n * M)
           })
    },
    "higher-criticism" = {
      bounds <- function(x) higher_criticism_bounds(x, n, alpha0)
      list(critical = identity, bounds = bounds, log_tail = ordstat_tail(bounds),
           bracket = open,
           start = function(q) {
             h <- stats::qnorm(q - log(max(1, log(alpha0 * n))), lower.tail = FALSE, log.p = TRUE)
             list(x = h, slope = -max(1, h))
           })
    },
    "ks" = {
      alt <- if (two) "two.sided" else "greater"
      list(critical = exp, bounds = function(x) ks_bounds(exp(x), n, alternative),
           log_tail = function(x, upper) pks(exp(x), n, alt, lower.tail = !upper, log.p = TRUE,
                                             engine = engine),
           # D_n >= 1/(2n), and D^+ < 1 always.
           bracket = function(coverage) c(if (two) -log(2 * n) else -Inf, 0),
           start = function(q) {
             # Stephens: P(D >= d) ~ 2 exp(-2 z^2), P(D^+ >= d) ~ exp(-2 z^2),
             # z = d (sqrt(n) + 0.12 + 0.11 / sqrt(n)).
             z2 <- max(0.02, (two * log(2) - q) / 2)
             d <- sqrt(z2) / (sqrt(n) + 0.12 + 0.11 / sqrt(n))
             list(x = log(d), slope = -4 * z2)
           })
    })
}

# log(1 - exp(x)) for x < 0.
log1mexp_ <- function(x) if (x > -0.6931471805599453) log(-expm1(x)) else log1p(-exp(x))

# The x at which the coverage of a plan (coverage_plan()) is `coverage`,
# in a list with x, log_tail (the log of the tail matched, 1 - coverage from
# coverage 1/2 on and the coverage below, at x) and evaluations. Matches
# h(x) = +-(log tail(x) - log tail wanted), signed to rise with x, to within
# coverage_tol: that is the tail to a relative coverage_tol.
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
  h <- h_at(x)
  h_lo <- h_hi <- NA
  jump <- 1
  for (step in 1:100) {
    if (is.na(h) || abs(h) <= coverage_tol) break
    if (h < 0) { lo <- x; h_lo <- h } else { hi <- x; h_hi <- h }
    if (is.finite(hi - lo) && hi - lo <= 4 * .Machine$double.eps * max(abs(lo), abs(hi))) break
    if (is.finite(h_lo) && is.finite(h_hi)) {
      brent_root(h_at, lo, hi, h_lo, h_hi, coverage_tol)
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
  structure(list(x = x, theoretical = theoretical, positions = positions,
                 lower = one_column(lower), upper = one_column(upper),
                 outside = one_column(x <= lower | x >= upper),
                 band = b$band, level = b$level, type = type, n = as.double(length(x)),
                 data.name = data_name, null.name = null_name),
            class = "qq_band")
}

#' @rdname data_bands
#' @export
pp_band <- function(x, cdf = pnorm, ..., level = 0.95, type = "equal-local") {
  if (missing(x)) check_given("x")
  check_not_partial(sys.call(), "cdf")
  data_name <- deparse1(substitute(x))
  null_name <- function_name(substitute(cdf))
  a <- band_arguments(x, cdf, "cdf", "distribution function", level, type, parent.frame())
  x <- a$x; cdf <- a$f; level <- a$level; type <- a$type
  # The user's `...` reach cdf alone.
  null <- if (...length()) function(q) cdf(q, ...) else cdf
  u <- continuous_probabilities(null, x, "cdf")
  b <- level_bands(length(x), level, type)
  structure(list(x = x, u = u, positions = stats::ppoints(length(x)),
                 lower = one_column(b$lower), upper = one_column(b$upper),
                 outside = one_column(u <= b$lower | u >= b$upper),
                 band = b$band, level = b$level, type = type, n = as.double(length(x)),
                 data.name = data_name, null.name = null_name),
            class = "pp_band")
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
  structure(list(x = x, u = u, positions = stats::ppoints(length(x)),
                 lower = one_column(rbind(0, b$lower)), upper = one_column(rbind(b$upper, 1)),
                 outside = one_column(outside), null = null,
                 band = b$band, level = b$level, type = type, n = as.double(length(x)),
                 data.name = data_name, null.name = null_name),
            class = "ecdf_band")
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
  cat(sprintf("%s band%s of exact level%s %s for %s (n = %s)%s\n", type_label(x$type),
              if (several) "s" else "", if (several) "s" else "",
              paste(format_level(x$level, band_alpha(x$band), digits), collapse = ", "), x$data.name,
              num(x$n),
              against))
  cat(sprintf("scale: %s", scale))
  if (scale != "ECDF" || !is.null(x$null)) {
    counts <- if (several) paste(sprintf("%d (%s)", colSums(x$outside), colnames(x$outside)),
                                 collapse = ", ")
              else sum(x$outside)
    cat(sprintf("; points on or outside the band%s: %s", if (several) "s" else "", counts))
  }
  cat("\n")
  invisible(x)
}

# A level as printed: close to 1, as 1 - alpha, with the digits of alpha.
format_level <- function(level, alpha, digits) {
  ifelse(alpha < 1e-4, paste("1 -", vapply(alpha, format, "", digits = digits)),
         vapply(level, format, "", digits = digits))
}

type_label <- function(type)
  switch(type, "equal-local" = "Equal-local", "ks" = "Kolmogorov-Smirnov", "berk-jones" = "Berk-Jones")

# ------------------------------------------------------------ helpers ----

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
