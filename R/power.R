#' Exact power of the goodness-of-fit tests
#'
#' `gof_power()` computes the exact probability that the test of
#' [ks_exact_test()] (`statistic = "ks"`) or of [gof_test()] (the other
#' statistics) at level `level` rejects the null distribution `y` when the
#' data are a sample of size `n` from the distribution `alt`.
#'
#' Each of these tests accepts exactly when every null-scale order statistic
#' stays inside the test's acceptance bounds: with \eqn{F} = `y` and
#' \eqn{X_{(1)} \le \dots \le X_{(n)}}{X(1) <= ... <= X(n)} the sorted sample,
#' \deqn{a_i < F(X_{(i)}) \textrm{ and } F(X_{(i)}-) < b_i \textrm{ for every } i,}{a_i < F(X(i)) and F(X(i)-) < b_i for every i,}
#' where \eqn{F(x-)} is the left limit (the value itself for a continuous
#' null). For a continuous null the bounds are those of the band of the same
#' statistic at coverage `1 - level` (the Kolmogorov-Smirnov bounds
#' \eqn{i/n - d} and \eqn{(i - 1)/n + d} at the exact quantile \eqn{d} of
#' [qks()]). When the data come from \eqn{G} = `alt`, \eqn{X_{(i)} =
#' G^{-1}(V_{(i)})}{X(i) = G^-1(V(i))} for uniform order statistics
#' \eqn{V_{(i)}}{V(i)}, and the event is
#' \deqn{G(x_i) < V_{(i)} < G(z_i) \textrm{ for every } i,}{G(x_i) < V(i) < G(z_i) for every i,}
#' with \eqn{x_i} the largest number at which \eqn{F \le a_i}{F <= a_i} and
#' \eqn{z_i} the largest at which \eqn{F < b_i} (for a step-function null,
#' the atom where \eqn{F} first reaches \eqn{b_i}). The power is the
#' probability that the uniform order statistics leave these mapped bounds,
#' `ordstat_prob(lower.tail = FALSE)`, with its relative accuracy however
#' small the power is. The points \eqn{x_i} and
#' \eqn{z_i} are found as doubles by bisection on `y` itself, to the last
#' double, so neither `y` nor `alt` needs a quantile function, and atoms and
#' flat stretches of either are taken as they are. With `alt = y` the result
#' is the test's true size: `level` for a continuous null (to the relative
#' \eqn{10^{-10}} to which the band's coverage is exact), at most `level` for
#' a discrete one.
#'
#' Both functions are evaluated over the whole line, from \eqn{-2^{1023}}
#' to \eqn{2^{1023}}, and must be distribution functions there:
#' non-decreasing from 0 to 1, never `NA` or `NaN`. A continuous null `y`
#' that jumps at a point where a bound is mapped is refused; give a discrete
#' null as a step function.
#'
#' @section Discrete nulls:
#' A step function `y` ([stats::stepfun()], [stats::ecdf()]) is a discrete
#' null of the Kolmogorov-Smirnov test (`statistic = "ks"` only). Its
#' statistic then takes the values \eqn{\pm(c/n - f)}{+-(c/n - f)}, \eqn{c}
#' a count and \eqn{f} a value of `y`, whatever distribution the data come
#' from. The test rejects where its p-value, computed as [ks_exact_test()]
#' computes it, is at most `level`; this happens exactly from one of those
#' values on, which is found by bisection over them. The bounds are
#' \eqn{a_i = i/n - e} and \eqn{b_i = (i - 1)/n + e}, with \eqn{e} halfway
#' between that value and the one below it, and the size is the null
#' probability of rejection, at most `level`. Both the size and the power
#' change with \eqn{n} in a zigzag, as the attainable p-values do.
#'
#' @param n Sample sizes: positive whole numbers.
#' @param y The null distribution function: a function, or the name of one,
#'   such as `"pnorm"`, continuous; or, for `statistic = "ks"`, a step
#'   function ([stats::stepfun()], [stats::ecdf()]) for a discrete null.
#' @param alt The distribution function that the data come from: a function
#'   of one argument or the name of one, a step function, a list of these
#'   (or a character vector of names) for several alternatives, or a
#'   function of two arguments, `q` and a parameter, together with
#'   `parameter`, for a family of them.
#' @param ... Further arguments passed to `y`, such as its parameters (never
#'   to `alt`: give an alternative with parameters as a function of `q`).
#' @param statistic The test: `"ks"` (the Kolmogorov-Smirnov test of
#'   [ks_exact_test()], the default), `"equal-local"`, `"berk-jones"` or
#'   `"higher-criticism"` (the tests of [gof_test()]); several for a
#'   comparison.
#' @param alternative The alternative hypothesis of the test, as in
#'   [gof_test()]: `"two.sided"` (the default; `"greater"` for
#'   `"higher-criticism"`, its only one), `"greater"` or `"less"`.
#' @param level The level of the test: numbers strictly between 0 and 1.
#' @param alpha0 For `"higher-criticism"`, as in [gof_test()].
#' @param parameter For a family of alternatives: the values of the second
#'   argument of `alt`, a numeric vector; `NULL` (the default) otherwise.
#' @inheritParams noncrossing_prob
#' @return An object of class `"gof_power"`, a data frame with one row for
#'   each sample size, level, statistic and alternative distribution, and the
#'   columns
#'   \item{n, level, statistic, alternative}{the sample size and the test.}
#'   \item{alt}{(several alternatives) the label of the alternative: its
#'     name in the list, its function's name, or its parameter.}
#'   \item{parameter}{(a family) the parameter of the alternative.}
#'   \item{power}{the exact probability of rejection under `alt`.}
#'   \item{size}{the exact probability of rejection under `y`.}
#'   The attributes `null.name` and `alt.name` name the two distributions.
#'   `plot()` draws it ([plot.gof_power()]).
#' @seealso [gof_sample_size()] for the sample size that reaches a power,
#'   [plot.gof_power()] for power curves, [ks_exact_test()] and [gof_test()]
#'   for the tests.
#' @examples
#' # a shift of a quarter of a standard deviation, n = 100
#' gof_power(100, "pnorm", function(q) pnorm(q, 0.25))
#'
#' # the four tests against a few outliers among 100 values
#' outliers <- function(q) 0.97 * pnorm(q) + 0.03 * pnorm(q, 3)
#' gof_power(100, "pnorm", outliers,
#'           statistic = c("ks", "equal-local", "berk-jones", "higher-criticism"))
#'
#' # the true size of the test against a discrete null: at most the level
#' die <- stepfun(1:6, c(0, (1:6) / 6))
#' gof_power(c(10, 20, 30), die, die)$size
#'
#' # a family of alternatives
#' p <- gof_power(50, "pnorm", function(q, shift) pnorm(q, shift),
#'                parameter = seq(0, 0.8, by = 0.2))
#' p$power
#' @md
#' @export
gof_power <- function(n, y, alt, ..., statistic = c("ks", "equal-local", "berk-jones", "higher-criticism"),
                      alternative = c("two.sided", "greater", "less"), level = 0.05, alpha0 = 0.5,
                      parameter = NULL, engine = c("auto", "direct", "fft")) {
  if (missing(n) || missing(y) || missing(alt)) check_given(c("n", "y", "alt"))
  null_name <- function_name(substitute(y))
  alt_name <- function_name(substitute(alt))
  check_not_partial(sys.call(), "alt")
  check_sizes(n, "n")
  test <- power_test(statistic, missing(statistic), alternative, missing(alternative), level,
                     alpha0, n, engine)
  y <- resolve_function(y, "y", "distribution function", parent.frame())
  null <- power_null(y, function(q) y(q, ...), ...length(), test)
  alts <- power_alternatives(alt, parameter, alt_name, parent.frame())
  grid <- binade_grid()
  for (g in alts$f) distribution_values(g, grid, "alt")
  n <- as.double(n)
  sizes <- unique(n)
  rows <- list()
  for (s in seq_along(test$statistic)) for (l in test$level) {
    at <- lapply(sizes, function(m) {
      region <- power_region(m, l, test$statistic[s], test$side[s], test$alpha0, null, test$engine)
      points <- region_points(region, null)
      data.frame(n = m, level = l, statistic = test$statistic[s], alternative = test$side[s],
                 alt = alts$label, parameter = alts$parameter %||% NA_real_,
                 power = vapply(alts$f, function(g) region_power(points, g, test$engine), 0),
                 size = region$size, stringsAsFactors = FALSE)
    })
    rows <- c(rows, at[match(n, sizes)])
  }
  out <- do.call(rbind, rows)
  if (is.null(alts$parameter)) out$parameter <- NULL
  if (length(alts$f) == 1L || !is.null(alts$parameter)) out$alt <- NULL
  rownames(out) <- NULL
  structure(out, class = c("gof_power", "data.frame"), null.name = null_name, alt.name = alt_name,
            discrete = null$discrete)
}

#' @export
print.gof_power <- function(x, digits = getOption("digits"), ...) {
  check_digits(digits)
  cat("Exact power of goodness-of-fit tests\n")
  print_power_table(x, digits)
}

# The null and the alternative, and the table of a power or sample-size
# object, with the statistics' names and whole n (of a subset too).
print_power_table <- function(x, digits) {
  if (!is.null(attr(x, "null.name")))
    cat(sprintf("null: %s; data from: %s\n", attr(x, "null.name"), attr(x, "alt.name")))
  table <- as.data.frame(unclass(x), stringsAsFactors = FALSE)
  if (!is.null(table$statistic)) table$statistic <- statistic_label(table$statistic)
  if (!is.null(table$n)) table$n <- as.integer(table$n)
  names(table)[names(table) == "power_before"] <- "power at n - 1"
  print(table, digits = digits, row.names = FALSE)
  invisible(x)
}

# ------------------------------------------------------- the arguments ----

# The checked statistics (distinct), their alternatives, the levels
# (sorted, distinct), alpha0 and the engine. The higher-criticism statistic
# has only "greater", which it takes when `alternative` is not given.
power_test <- function(statistic, default_statistic, alternative, default_alternative, level,
                       alpha0, n, engine) {
  choices <- c("ks", "equal-local", "berk-jones", "higher-criticism")
  statistic <- if (default_statistic) "ks"
               else if (is.character(statistic) && length(statistic) >= 1L)
                 unique(vapply(statistic, match_choice, "", choices, "statistic", USE.NAMES = FALSE))
               else match_choice(statistic, choices, "statistic")
  hc <- statistic == "higher-criticism"
  alternative <- if (default_alternative) "two.sided"
                 else match_choice(alternative, c("two.sided", "greater", "less"), "alternative")
  if (any(hc) && !default_alternative) check_hc_alternative(alternative)
  level <- check_levels(level)
  if (any(hc)) check_alpha0(alpha0, min(n))
  list(statistic = statistic, side = ifelse(hc, "greater", alternative), level = level,
       alpha0 = alpha0, engine = match_choice(engine, c("auto", "direct", "fft"), "engine"))
}

# The null of a power computation: for a step function y, its atoms and
# levels (step_null(), and `below`, the double below each atom); for any
# other function, f (y with the user's `...` bound in) with its values on
# binade_grid(), checked to be a distribution function over the whole line.
# `dots` counts the user's further arguments.
power_null <- function(y, f, dots, test) {
  if (inherits(y, "stepfun")) {
    check_no_step_dots(dots)
    other <- setdiff(test$statistic, "ks")
    if (length(other))
      stop(sprintf(paste("`y` may be a step function only for the Kolmogorov-Smirnov test",
                         "(statistic = \"ks\"), not for %s, whose tests need a continuous null"),
                   encodeString(other[1], quote = "\"")), call. = FALSE)
    step <- step_null(y)
    step$below <- prev_double(step$atoms)
    return(list(discrete = TRUE, step = step))
  }
  grid <- binade_grid()
  list(discrete = FALSE, f = f, grid = grid, grid_values = distribution_values(f, grid, "y"))
}

# The values of the distribution function f (of the argument `name`) on the
# increasing points `grid`, which span the doubles: checked to be
# probabilities, non-decreasing, and to run from 0 to 1 (within ks_tie_tol).
distribution_values <- function(f, grid, name) {
  v <- null_values(f, grid, name)
  check_nondecreasing(v, grid, name)
  m <- length(v)
  if (v[1] > ks_tie_tol || v[m] < 1 - ks_tie_tol)
    stop(sprintf("`%s` must be a distribution function, rising from 0 to 1, but %s(%s) = %s",
                 name, name, num(grid[if (v[1] > ks_tie_tol) 1L else m]),
                 num(v[if (v[1] > ks_tie_tol) 1L else m])), call. = FALSE)
  # Falls within ks_tie_tol are rounding; findInterval() needs none.
  cummax(v)
}

# The alternatives: a list of functions of one argument (f), their labels and,
# for a family, the parameter of each.
power_alternatives <- function(alt, parameter, alt_name, env) {
  if (!is.null(parameter)) {
    check_numeric(parameter, "parameter")
    check_no_na(parameter, "parameter")
    if (!length(parameter))
      stop("`parameter` must hold at least one value, not an empty vector", call. = FALSE)
    alt <- resolve_function(alt, "alt", "distribution function", env)
    args <- names(formals(args(alt)))
    if (length(args) < 2L && !"..." %in% args)
      stop(sprintf(paste("`alt` must be a function of two arguments, the quantile and the",
                         "parameter, when `parameter` is given, not a function of %d"),
                   length(args)), call. = FALSE)
    f <- lapply(as.double(parameter), function(theta) {
      force(theta)
      function(q) alt(q, theta)
    })
    return(list(f = f, label = format(parameter), parameter = as.double(parameter)))
  }
  several <- is.list(alt) && !is.function(alt) || is.character(alt) && length(alt) > 1L
  if (!several)
    return(list(f = list(resolve_function(alt, "alt", "distribution function", env)), label = alt_name))
  if (!length(alt))
    stop("`alt` must hold at least one distribution function, not an empty list", call. = FALSE)
  alt <- as.list(alt)
  labels <- names(alt) %||% rep("", length(alt))
  f <- vector("list", length(alt))
  for (k in seq_along(alt)) {
    f[[k]] <- resolve_function(alt[[k]], sprintf("alt[[%d]]", k), "distribution function", env)
    if (!nzchar(labels[k])) labels[k] <- if (is.character(alt[[k]])) alt[[k]] else sprintf("alt[[%d]]", k)
  }
  list(f = f, label = labels)
}

# --------------------------------------------------- the test's region ----

# The acceptance region of the test at sample size n and level `level`:
# the test accepts exactly when F(X(i)) > lower[i] and F(X(i)-) < upper[i]
# for every i (lower[i] <= 0 and upper[i] >= 1 bind nothing), and `size`,
# the null probability that it rejects.
power_region <- function(n, level, statistic, side, alpha0, null, engine) {
  if (null$discrete) return(discrete_ks_region(n, level, null$step, side, engine))
  b <- acceptance_bounds(n, 1 - level, statistic, side, alpha0, engine)
  list(lower = b$lower, upper = b$upper, size = b$complement)
}

# The region of the Kolmogorov-Smirnov test of ks_exact_test() against the
# step null `null` (step_null()) at sample size n and level `level`, for
# the alternative `side`, with the size.
#
# Whatever the data, D^+ = max(0, C/n - F(u)) and D^- = max(0, F(u-) - C/n)
# over the sample values u (C the count at or below u), so the statistic is
# a lattice value c/n - f or f - c/n, f one of 0, 1 and the levels of F. The
# test's p-value p(d) does not increase with d, so it rejects from the
# smallest lattice value `hi` with p(hi) <= level on: a bisection over the
# lattice keeps p(lo) > level >= p(hi) with lo < hi lattice values, until no
# lattice value (values within ks_tie_tol taken as one) lies between them.
# The test then accepts exactly when D < e = (lo + hi) / 2, that is when
# F(X(i)) > i/n - e (D^+ < e) and F(X(i)-) < (i - 1)/n + e (D^- < e).
# `hint`, a value near e, starts the search there.
discrete_ks_region <- function(n, level, null, side, engine, hint = NULL) {
  alpha <- c(0, null$right)
  beta <- c(null$left, 1)
  p_value <- function(d) discrete_pvalue(d, n, alpha, beta, side, engine)$p.value
  f <- unique(c(0, null$right, 1))
  plus <- side != "less"
  minus <- side != "greater"
  # D <= 1: the search starts from (0, 1), p(0) = 1, and p(1) is computed
  # only if the bracket stays at 1: where it exceeds the level the test never
  # rejects.
  lo <- 0
  hi <- 1
  p_hi <- NA_real_
  # From a hint, probes a lattice step away, then two, four, ..., until the
  # p-value crosses the level; then bisection.
  if (!is.null(hint)) {
    x <- hint
    step <- 1 / n
    up <- NA
    repeat {
      v <- lattice_nearest(x, lo, hi, n, f, plus, minus)
      if (is.null(v)) break
      pv <- p_value(v)
      if (pv > level) lo <- v else { hi <- v; p_hi <- pv }
      if (!is.na(up) && up != (pv > level)) break
      up <- pv > level
      x <- v + if (up) step else -step
      step <- 2 * step
    }
  }
  repeat {
    v <- if ((hi - lo) * n > 4) lattice_nearest((lo + hi) / 2, lo, hi, n, f, plus, minus)
         else lattice_median(lo, hi, n, f, plus, minus)
    if (is.null(v)) break
    pv <- p_value(v)
    if (pv > level) lo <- v else { hi <- v; p_hi <- pv }
  }
  if (is.na(p_hi)) {
    p_hi <- p_value(hi)
    if (p_hi > level) return(list(lower = rep(-Inf, n), upper = rep(Inf, n), size = 0))
  }
  e <- (lo + hi) / 2
  i <- seq_len(n)
  list(lower = if (plus) i / n - e else rep(-Inf, n),
       upper = if (minus) (i - 1) / n + e else rep(Inf, n),
       size = p_hi, critical = hi)
}

# The lattice values c/n - g (plus) and g - c/n (minus), for the counts cp
# and cm of the levels gp and gm, that lie strictly inside (lo, hi) by more
# than ks_tie_tol, computed as the statistic computes them.
lattice_values <- function(cp, gp, cm, gm, lo, hi, n) {
  v <- c(cp / n - gp, gm - cm / n)
  v[v > lo + ks_tie_tol & v < hi - ks_tie_tol]
}

# The lattice value inside (lo, hi) nearest to x, or NULL when none is.
lattice_nearest <- function(x, lo, hi, n, f, plus, minus) {
  g <- rep(f, 2L)
  cp <- if (plus) pmin(pmax(c(floor(n * (x + f)), ceiling(n * (x + f))), 0), n)
  cm <- if (minus) pmin(pmax(c(floor(n * (f - x)), ceiling(n * (f - x))), 0), n)
  v <- lattice_values(cp, if (plus) g, cm, if (minus) g, lo, hi, n)
  if (length(v)) v[which.min(abs(v - x))] else NULL
}

# The median of the lattice values inside (lo, hi), or NULL when there are
# none; for an interval a few lattice steps wide.
lattice_median <- function(lo, hi, n, f, plus, minus) {
  # The counts from[k] ... to[k] of each level f[k], and the level of each.
  counts <- function(from, to) {
    from <- pmax(from, 0)
    len <- pmax(pmin(to, n) - from + 1, 0)
    list(c = rep(from, len) + sequence(len) - 1, g = rep(f, len))
  }
  p <- if (plus) counts(ceiling(n * (lo + f)), floor(n * (hi + f)))
  m <- if (minus) counts(ceiling(n * (f - hi)), floor(n * (f - lo)))
  v <- lattice_values(p$c, p$g, m$c, m$g, lo, hi, n)
  if (length(v)) sort(v)[ceiling(length(v) / 2)] else NULL
}

# ---------------------------------------------- the region on G's scale ----

# The points where the alternative's distribution function G gives the
# mapped bounds of a region: the test accepts exactly when
# G(lower[i]) < V(i) < G(upper[i]) for every i, V(i) uniform order
# statistics and X(i) = G^-1(V(i)). NA stands for no bound (G = 0 below,
# G = 1 above), -Inf for G = 0.
#
# F(G^-1(v)) <= a  <=>  G^-1(v) <= x_a  <=>  v <= G(x_a), x_a the largest x
# with F(x) <= a; and F(G^-1(v)-) < b  <=>  G^-1(v) <= z_b, where z_b is
# the largest x with F(x) < b for a continuous F, and the first atom at
# which a step function F reaches b (F(x-) < b up to that atom and at it).
# For a step function, x_a is the double below the first atom where F
# exceeds a.
region_points <- function(region, null) {
  a <- region$lower
  b <- region$upper
  lower <- rep(NA_real_, length(a))
  upper <- rep(NA_real_, length(b))
  la <- a > 0 & is.finite(a)
  ub <- b < 1 & is.finite(b)
  if (null$discrete) {
    s <- null$step
    K <- length(s$atoms)
    la <- a >= 0 & is.finite(a)
    lower[la] <- s$below[findInterval(a[la], s$right) + 1L]
    k <- findInterval(b, s$right, left.open = TRUE) + 1L
    ub <- is.finite(b) & k <= K
    upper[ub] <- s$atoms[k[ub]]
  } else {
    x <- null_preimages(null, c(a[la], b[ub]), rep(c(FALSE, TRUE), c(sum(la), sum(ub))))
    lower[la] <- x[seq_len(sum(la))]
    upper[ub] <- x[sum(la) + seq_len(sum(ub))]
  }
  list(lower = lower, upper = upper)
}

# The exact probability that the test of `points` (region_points())
# rejects when the data come from the distribution function g.
region_power <- function(points, g, engine) {
  x <- c(points$lower, points$upper)
  at <- !is.na(x) & is.finite(x)
  u <- sort(unique(x[at]))
  gu <- null_values(g, u, "alt")
  check_nondecreasing(gu, u, "alt")
  values <- rep(0, length(x))
  values[at] <- gu[match(x[at], u)]
  values[is.na(x)] <- rep(c(0, 1), each = length(points$lower))[is.na(x)]
  m <- length(points$lower)
  lower <- values[seq_len(m)]
  upper <- values[m + seq_len(m)]
  # As U(i) increases with i, a lower bound equal to the one before it and an
  # upper bound equal to the one after it are implied (a discrete null maps
  # runs of bounds to one value): no bound, and fewer check points.
  if (m > 1L) {
    lower[c(FALSE, lower[-1L] == lower[-m])] <- 0
    upper[c(upper[-1L] == upper[-m], FALSE)] <- 1
  }
  ordstat_core(lower, upper, engine, lower.tail = FALSE)
}

# Points spanning the doubles, increasing: -2^1023, ..., -2^-1074, 0,
# 2^-1074, ..., 2^1023 (not the largest doubles, at which ppois() returns
# NaN). Between two neighbours the doubles are evenly spaced (each pair lies
# within one binade, or is 0 and the smallest double).
binade_grid <- function() c(-2^(1023:-1074), 0, 2^(-1074:1023))

# For each target t[k], the largest double x with F(x) <= t[k] (strict[k]
# FALSE) or F(x) < t[k] (strict[k] TRUE), F the continuous null of
# power_null(): -Inf where no double has it, 2^1023 where that has it.
# The values on binade_grid() give the neighbours (lo, hi) between which the
# predicate turns from true to false; a bisection on the midpoint, exact in
# the evenly spaced doubles between them, keeps pred(lo) and !pred(hi) and
# ends when they are neighbouring doubles, within 53 halvings.
null_preimages <- function(null, t, strict) {
  grid <- null$grid
  j <- ifelse(strict, findInterval(t, null$grid_values, left.open = TRUE),
              findInterval(t, null$grid_values))
  out <- rep(-Inf, length(t))
  top <- j == length(grid)
  out[top] <- grid[length(grid)]
  run <- j > 0 & !top
  lo <- grid[j[run]]
  hi <- grid[j[run] + 1L]
  v_lo <- null$grid_values[j[run]]
  v_hi <- null$grid_values[j[run] + 1L]
  target <- t[run]
  lt <- strict[run]
  repeat {
    mid <- lo + (hi - lo) / 2
    move <- which(mid > lo & mid < hi)
    if (!length(move)) break
    v <- null_values(null$f, mid[move], "y")
    holds <- ifelse(lt[move], v < target[move], v <= target[move])
    up <- move[holds]
    down <- move[!holds]
    lo[up] <- mid[up]
    v_lo[up] <- v[holds]
    hi[down] <- mid[down]
    v_hi[down] <- v[!holds]
  }
  # F rises from lo to hi across the target: by rounding where F is
  # continuous, by a jump, which the tests take in another way, where it is not.
  rise <- v_hi - v_lo > ks_tie_tol
  check_jumps(null$f, hi[rise], v_hi[rise], "y", jump_remedy)
  out[run] <- lo
  out
}
jump_remedy <- paste("the power needs a continuous null, or a step function for a discrete",
                     "null of the Kolmogorov-Smirnov test")

# The largest double below each finite x.
prev_double <- function(x) {
  out <- x
  pos <- x > 0
  neg <- x < 0
  out[x == 0] <- -2^-1074
  e <- floor(log2(abs(x[pos | neg])))
  a <- abs(x[pos | neg])
  e <- e - (2^e > a) + (2^(e + 1) <= a)
  # Below a power of two the spacing is that of the binade below; down from a
  # negative x the step is the spacing above |x|.
  step <- 2^pmax(ifelse(x[pos | neg] > 0 & a == 2^e, e - 53, e - 52), -1074)
  out[pos | neg] <- x[pos | neg] - step
  out
}

#' Exact sample size for a wanted power
#'
#' `gof_sample_size()` finds the smallest sample size at which the test of
#' [ks_exact_test()] or [gof_test()] at level `level` reaches the power
#' `power` against the alternative `alt`, each power computed exactly by
#' [gof_power()].
#'
#' The search first doubles \eqn{n} (1, 2, 4, ..., up to `n_max`) until the
#' power reaches the target, and then narrows the last interval down to a
#' crossing, a sample size \eqn{n} with power at least `power` and power at
#' \eqn{n - 1} below it: by interpolation of the normal quantile of the power
#' in \eqn{\sqrt{n}}{sqrt(n)}, with bisection whenever an interpolated step
#' would not halve the interval. It keeps power below the target at the left
#' end of the interval and at or above it at the right end, so it finds a
#' crossing without assuming that the power rises with \eqn{n}; every
#' sample size it evaluated below the answer (component `evaluated`) falls
#' short.
#'
#' For continuous distributions the power changes smoothly with \eqn{n} and
#' that crossing is returned. Where one of them is discrete (a step function
#' `y` or `alt`) it does not: as \eqn{n} grows, the attainable values of the
#' statistic and of the p-value change, and size and power zigzag, so that a
#' smaller \eqn{n} than the crossing can reach the target and \eqn{n + 1}
#' can fall short again. There the search then evaluates every sample size
#' below the crossing, from 1 on, and returns the first one whose power
#' reaches the target: the smallest such \eqn{n}, exactly. This costs one
#' power per sample size (against a discrete null, a few non-crossing
#' probabilities with one check point per atom). A discrete alternative
#' given as a plain function is taken as continuous: give it as a step
#' function.
#'
#' Where the target is out of reach (a test with less power than its level
#' against `alt`, say), the doubling runs up to `n_max`, and the last few
#' powers cost the most: at `n_max = 1e5` about a minute for the tests of
#' [gof_test()].
#'
#' @param power The power wanted: a single number strictly between 0 and 1.
#' @param level The level of the test: a single number strictly between 0
#'   and 1.
#' @param alt The distribution function that the data come from: a function
#'   of one argument or the name of one, or a step function.
#' @param n_max The largest sample size searched: a positive whole number.
#' @inheritParams gof_power
#' @return An object of class `"gof_sample_size"`, a data frame with one row
#'   for each statistic and the columns
#'   \item{statistic, alternative, level}{the test.}
#'   \item{target}{the power wanted.}
#'   \item{n}{the smallest sample size whose power reaches `target`; `NA`
#'     when none up to `n_max` does, with a warning.}
#'   \item{power}{the exact power at `n`.}
#'   \item{power_before}{the exact power at `n - 1` (`NA` for `n = 1`).}
#'   The attributes `null.name` and `alt.name` name the distributions, and
#'   `evaluated` holds, for each statistic, the sample sizes evaluated and
#'   their powers.
#' @seealso [gof_power()].
#' @examples
#' # 80% power against a shift of half a standard deviation
#' gof_sample_size(0.8, "pnorm", function(q) pnorm(q, 0.5),
#'                 statistic = c("ks", "equal-local"))
#'
#' # a loaded die: the power zigzags with n, and every n is checked
#' die <- stepfun(1:6, c(0, (1:6) / 6))
#' loaded <- stepfun(1:6, c(0, cumsum(c(1, 1, 1, 1, 1, 2) / 7)))
#' gof_sample_size(0.5, die, loaded)
#' @md
#' @export
gof_sample_size <- function(power, y, alt, ..., statistic = c("ks", "equal-local", "berk-jones", "higher-criticism"),
                            alternative = c("two.sided", "greater", "less"), level = 0.05, n_max = 1e5,
                            alpha0 = 0.5, engine = c("auto", "direct", "fft")) {
  if (missing(power) || missing(y) || missing(alt)) check_given(c("power", "y", "alt"))
  null_name <- function_name(substitute(y))
  alt_name <- function_name(substitute(alt))
  for (formal in c("power", "alt")) check_not_partial(sys.call(), formal)
  if (!is.numeric(power) || length(power) != 1L || is.na(power) || power <= 0 || power >= 1)
    stop(sprintf("`power` must be a single number strictly between 0 and 1, not %s", describe(power)),
         call. = FALSE)
  check_level(level)
  check_count(n_max, "n_max", positive = TRUE)
  test <- power_test(statistic, missing(statistic), alternative, missing(alternative), level,
                     alpha0, n_max, engine)
  y <- resolve_function(y, "y", "distribution function", parent.frame())
  null <- power_null(y, function(q) y(q, ...), ...length(), test)
  g <- resolve_function(alt, "alt", "distribution function", parent.frame())
  distribution_values(g, binade_grid(), "alt")
  rows <- list()
  evaluated <- list()
  for (s in seq_along(test$statistic)) {
    at <- power_curve(null, g, level, test$statistic[s], test$side[s], test$alpha0, test$engine)
    # The higher-criticism statistic needs alpha0 n >= 1.
    if (test$statistic[s] == "higher-criticism")
      at$floor <- Position(function(m) hc_count(alpha0, m) >= 1, seq_len(ceiling(2 / alpha0)))
    found <- search_sample_size(at, power, as.double(n_max), null$discrete || inherits(g, "stepfun"))
    seen <- at$seen()
    before <- seen$power[match(found - 1, seen$n)]
    rows[[s]] <- data.frame(statistic = test$statistic[s], alternative = test$side[s], level = level,
                            target = power, n = found,
                            power = seen$power[match(found, seen$n)],
                            power_before = before, stringsAsFactors = FALSE)
    evaluated[[test$statistic[s]]] <- seen
    if (is.na(found))
      warning(sprintf("the power of the %s test stays below %s up to n_max = %s (%s there)",
                      statistic_label(test$statistic[s]), num(power),
                      format(n_max, scientific = FALSE),
                      format(seen$power[seen$n == n_max], digits = 4)), call. = FALSE)
  }
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  structure(out, class = c("gof_sample_size", "data.frame"), null.name = null_name,
            alt.name = alt_name, evaluated = evaluated)
}

#' @export
print.gof_sample_size <- function(x, digits = getOption("digits"), ...) {
  check_digits(digits)
  cat(sprintf("Exact sample size for power %s\n", paste(format(unique(x$target), digits = digits),
                                                        collapse = ", ")))
  x$target <- NULL
  print_power_table(x, digits)
}

# The power of one test against g as a function of n, remembering every
# value it computed (seen(): a data frame of n and power, by n) and, for a
# discrete null, starting each region's search from the critical value of
# the last one, rescaled by sqrt(n) (it moves little from n to n + 1).
power_curve <- function(null, g, level, statistic, side, alpha0, engine) {
  cache <- new.env(parent = emptyenv())
  last <- NULL
  at <- function(n) {
    key <- format(n, scientific = FALSE)
    if (!is.null(cache[[key]])) return(cache[[key]])
    region <- if (null$discrete)
      discrete_ks_region(n, level, null$step, side, engine,
                         hint = if (!is.null(last)) last$critical * sqrt(last$n / n))
    else power_region(n, level, statistic, side, alpha0, null, engine)
    if (null$discrete && !is.null(region$critical)) last <<- list(n = n, critical = region$critical)
    p <- region_power(region_points(region, null), g, engine)
    assign(key, p, envir = cache)
    p
  }
  seen <- function() {
    keys <- ls(cache)
    d <- data.frame(n = as.double(keys), power = vapply(keys, function(k) cache[[k]], 0),
                    row.names = NULL)
    d[order(d$n), , drop = FALSE]
  }
  list(at = at, seen = seen, floor = 1)
}

# The smallest n <= n_max (from curve$floor on) with curve$at(n) >= target
# (see gof_sample_size()), or NA.
search_sample_size <- function(curve, target, n_max, discrete) {
  at <- curve$at
  lo <- curve$floor - 1
  hi <- curve$floor
  repeat {
    if (at(hi) >= target) break
    if (hi >= n_max) return(NA_real_)
    lo <- hi
    hi <- min(2 * hi, n_max)
  }
  # power(lo) < target <= power(hi); lo = floor - 1 is below every n.
  z <- function(n) stats::qnorm(min(max(at(n), 1e-12), 1 - 1e-12))
  halved <- TRUE
  while (hi - lo > 1) {
    width <- hi - lo
    m <- if (halved && lo >= curve$floor) {
      # qnorm(power) is close to a line in sqrt(n).
      zl <- z(lo); zh <- z(hi); zt <- stats::qnorm(target)
      r <- sqrt(lo) + (zt - zl) / (zh - zl) * (sqrt(hi) - sqrt(lo))
      if (is.finite(r)) ceiling(r^2) else (lo + hi) %/% 2
    } else (lo + hi) %/% 2
    m <- min(max(m, lo + 1), hi - 1)
    if (at(m) >= target) hi <- m else lo <- m
    halved <- hi - lo <= width / 2
  }
  if (!discrete) return(hi)
  # Power zigzags with n against a discrete null: the first n that reaches
  # the target, among all below the crossing.
  for (n in seq_range(curve$floor, hi - 1)) if (at(n) >= target) return(as.double(n))
  hi
}
