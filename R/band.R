#' Exact simultaneous bands for uniform order statistics
#'
#' For the order statistics \eqn{U_{(1)} \le \dots \le U_{(n)}}{U(1) <= ... <= U(n)}
#' of \eqn{n} independent uniform points on \eqn{[0, 1]}, `ordstat_band()`
#' finds bounds such that
#' \deqn{\code{lower[i]} < U_{(i)} < \code{upper[i]} \textrm{ for every } i}{lower[i] < U(i) < upper[i] for every i}
#' holds with probability `level`, and reports that probability exactly, as
#' [ordstat_prob()] computes it.
#'
#' Two shapes of band are offered:
#' \describe{
#'   \item{`"equal-local"`}{every \eqn{U_{(i)}}{U(i)}, a Beta\eqn{(i, n + 1 - i)}
#'     variable, gets its central interval of the same pointwise level
#'     \eqn{1 - \eta}{1 - eta}: `lower[i] = qbeta(eta / 2, i, n + 1 - i)` and
#'     `upper[i] = qbeta(1 - eta / 2, i, n + 1 - i)` (computed as the upper
#'     tail quantile, which is the same number without the rounding of
#'     `1 - eta / 2`). The one \eqn{\eta}{eta} is found by root finding so
#'     that the simultaneous coverage equals `level` within \eqn{10^{-10}}.
#'     The band is narrow near 0 and 1, where the order statistics vary
#'     little, so it detects departures in the tails.}
#'   \item{`"ks"`}{the Kolmogorov-Smirnov band `lower[i] = i/n - d`,
#'     `upper[i] = (i - 1)/n + d`, clipped to \eqn{[0, 1]}, with `d` the
#'     exact quantile `qks(level, n)`: the same width everywhere, which makes
#'     it wide in relative terms in the tails.}
#' }
#'
#' A bound of 0 or 1 binds nothing. The band is the acceptance region of a
#' test of level \eqn{1 - }`level`: for a sample from a continuous \eqn{F},
#' \eqn{U_{(i)} = F(x_{(i)})}{U(i) = F(x(i))}; [qq_band()], [pp_band()] and
#' [ecdf_band()] put it on the scales that are plotted.
#'
#' @param n Sample size: a single positive whole number.
#' @param level The simultaneous coverage wanted: a single number strictly
#'   between 0 and 1.
#' @param type The shape of the band: `"equal-local"` (the default) or
#'   `"ks"`.
#' @return An object of class `"ordstat_band"`, a list with
#'   \item{lower, upper}{numeric vectors of length `n` in \eqn{[0, 1]}, the
#'     strict bounds on \eqn{U_{(1)}, \dots, U_{(n)}}{U(1), ..., U(n)}.}
#'   \item{level}{the exact simultaneous coverage
#'     \eqn{P(\code{lower[i]} < U_{(i)} < \code{upper[i]} \textrm{ for all } i)}{P(lower[i] < U(i) < upper[i] for all i)},
#'     computed by [ordstat_prob()] for the bounds returned.}
#'   \item{local_level}{for `"equal-local"`, the pointwise coverage
#'     \eqn{1 - \eta}{1 - eta} of each interval; `NA` for `"ks"`.}
#'   \item{d}{for `"ks"`, the half-width `d`; `NA` for `"equal-local"`.}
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
#' @md
#' @export
ordstat_band <- function(n, level = 0.95, type = c("equal-local", "ks")) {
  check_given("n")
  check_count(n, "n", positive = TRUE)
  check_level(level)
  type <- match_choice(type, c("equal-local", "ks"), "type")
  n <- as.double(n)
  band <- if (type == "equal-local") equal_local_band(n, level) else ks_band(n, level)
  structure(c(band, list(type = type, n = n)), class = "ordstat_band")
}

# The equal-local bounds of pointwise level 1 - eta: the central
# Beta(i, n + 1 - i) intervals, upper[i] taken as the upper-tail quantile.
equal_local_bounds <- function(eta, n) {
  i <- seq_len(n)
  list(lower = stats::qbeta(eta / 2, i, n + 1 - i),
       upper = stats::qbeta(eta / 2, i, n + 1 - i, lower.tail = FALSE))
}

# The equal-local band of coverage `level` (within tol), its coverage and eta.
#
# coverage(eta) falls from 1 (eta -> 0) to 0 (eta -> 1), and Bonferroni
# brackets the root: at eta = (1 - level) / n some U(i) leaves its interval
# with probability at most n eta = 1 - level, and at eta = 1 - level one
# interval alone covers only 1 - eta = level. Over t = log(eta), g(t) =
# logit(coverage) - logit(level) is close to a line of slope -1 (1 - coverage
# is nearly proportional to eta while it is small), so a secant iteration
# started at the Bonferroni end with slope -1 lands within a few steps.
# Invariant: g(lo) >= 0 >= g(hi) and every iterate lies in (lo, hi); an
# iterate that the secant through the last two would put outside is
# replaced by the midpoint.
equal_local_band <- function(n, level, tol = 1e-10) {
  coverage <- function(t) {
    b <- equal_local_bounds(exp(t), n)
    ordstat_prob(b$lower, b$upper)
  }
  lo <- log1p(-level) - log(n)
  hi <- log1p(-level)
  t <- lo
  cov <- coverage(t)
  if (abs(cov - level) > tol && hi > lo) {
    g <- stats::qlogis(cov) - stats::qlogis(level)
    slope <- -1
    for (step in 1:100) {
      # A coverage of 1 in double precision has g = Inf: no secant from there.
      next_t <- if (is.finite(g)) t - g / slope else NA
      if (is.na(next_t) || next_t <= lo || next_t >= hi) next_t <- (lo + hi) / 2
      next_cov <- coverage(next_t)
      next_g <- stats::qlogis(next_cov) - stats::qlogis(level)
      if (next_g > 0) lo <- next_t else hi <- next_t
      s <- (next_g - g) / (next_t - t)
      slope <- if (is.finite(s) && s < 0) s else -1
      t <- next_t; cov <- next_cov; g <- next_g
      # The bracket can shrink no further in double precision.
      if (abs(cov - level) <= tol || hi - lo <= 4 * .Machine$double.eps * abs(t)) break
    }
  }
  eta <- exp(t)
  c(equal_local_bounds(eta, n), list(level = cov, local_level = 1 - eta, d = NA_real_))
}

# The Kolmogorov-Smirnov band at the exact quantile of D_n for `level`.
ks_band <- function(n, level) {
  d <- qks(level, n)
  i <- seq_len(n)
  lower <- pmax(0, i / n - d)
  upper <- pmin(1, (i - 1) / n + d)
  list(lower = lower, upper = upper, level = ordstat_prob(lower, upper),
       local_level = NA_real_, d = d)
}

#' @export
print.ordstat_band <- function(x, digits = getOption("digits"), ...) {
  check_digits(digits)
  cat(sprintf("Exact simultaneous band for %s uniform order statistics\n", num(x$n)))
  if (x$type == "equal-local")
    cat(sprintf("type: equal-local (every U(i) in its central beta interval of level %s)\n",
                format(x$local_level, digits = digits)))
  else cat(sprintf("type: ks (i/n - d < U(i) < (i - 1)/n + d, d = %s)\n",
                   format(x$d, digits = digits)))
  cat(sprintf("simultaneous coverage: %s\n", format(x$level, digits = digits)))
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
  check_given("x")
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
  check_given("x")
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
  check_given("x")
  check_not_partial(sys.call(), "cdf")
  data_name <- deparse1(substitute(x))
  null_name <- if (is.null(cdf)) NA_character_ else function_name(substitute(cdf))
  x <- check_sample(x)
  if (!is.null(cdf)) cdf <- resolve_function(cdf, "cdf", "distribution function", parent.frame())
  level <- check_levels(level)
  type <- match_choice(type, c("equal-local", "ks"), "type")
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
              paste(vapply(x$level, format, "", digits = digits), collapse = ", "), x$data.name, num(x$n),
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

type_label <- function(type) if (type == "ks") "Kolmogorov-Smirnov" else "Equal-local"

# ------------------------------------------------------------ helpers ----

# The checked sample, null function, levels and type of a band constructor,
# in that order.
band_arguments <- function(x, f, name, what, level, type, env) {
  x <- check_sample(x)
  f <- resolve_function(f, name, what, env)
  list(x = x, f = f, level = check_levels(level),
       type = match_choice(type, c("equal-local", "ks"), "type"))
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
