#' Exact distribution of the one-sample Kolmogorov-Smirnov statistics
#'
#' For a sample of size \eqn{n} from a continuous distribution function
#' \eqn{F}, with empirical distribution function \eqn{F_n}, `pks()` computes
#' exactly the distribution function of
#' \deqn{D_n = \sup_x |F_n(x) - F(x)|}{D_n = sup |F_n(x) - F(x)|}
#' (`alternative = "two.sided"`), or of
#' \eqn{D_n^+ = \sup_x (F_n(x) - F(x))}{D_n^+ = sup (F_n(x) - F(x))} and
#' \eqn{D_n^- = \sup_x (F(x) - F_n(x))}{D_n^- = sup (F(x) - F_n(x))}
#' (`"greater"` and `"less"`, which share one distribution), at any \eqn{n},
#' in both tails and with relative accuracy.
#'
#' The statistics have continuous distributions, so \eqn{P(D_n < q) =
#' P(D_n \le q)}{P(D_n < q) = P(D_n <= q)}. Each tail is computed directly
#' where it is the smaller one, and the other tail as one minus it, so that
#' neither loses digits to a subtraction; tails far below the smallest
#' double are returned on the log scale by `log.p = TRUE`.
#'
#' @section Methods and accuracy:
#' Write \eqn{s = P(D_n^+ \ge q)}{s = P(D_n^+ >= q)}, which is computed as
#' the positive-term sum
#' \deqn{s = q \sum_{j=0}^{J} \binom{n}{j} (1 - q - j/n)^{n-j} (q + j/n)^{j-1},}{s = q sum_{j=0}^{J} choose(n, j) (1 - q - j/n)^(n-j) (q + j/n)^(j-1),}
#' \eqn{J} the largest whole number below \eqn{n(1-q)}. Each term is
#' \eqn{q/p} times the binomial probability of \eqn{j} at \eqn{p = q + j/n},
#' from [stats::dbinom()] on the log scale, corrected to first order for
#' the rounding of the two means \eqn{np} and \eqn{n(1-p)} that `dbinom()`
#' forms from its `p` (which would otherwise cost each term a relative
#' \eqn{10^{-16} nq}{1e-16 nq}); the terms are formed 4096 at a time, in
#' \eqn{O(n)} operations and memory that does not grow with \eqn{n}. The
#' relative error of \eqn{s} is about \eqn{10^{-16} (5 + |\log s|)}{1e-16 (5 + |log s|)},
#' from the rounding of each term's exponent: measured against 113-bit sums
#' at \eqn{n = 10^5}, \eqn{10^6}, \eqn{10^7} and 200-bit sums for
#' \eqn{n = 10} to \eqn{10^4}, it is below
#' \eqn{2 \cdot 10^{-15}}{2e-15} for \eqn{s \ge 10^{-5}}{s >= 1e-5},
#' \eqn{4.5 \cdot 10^{-15}}{4.5e-15} at \eqn{s = 10^{-20}},
#' \eqn{3 \cdot 10^{-14}}{3e-14} at \eqn{10^{-100}} and
#' \eqn{7 \cdot 10^{-14}}{7e-14} at \eqn{10^{-300}}; on the log scale,
#' \eqn{\log s}{log s} is within a relative \eqn{2 \cdot 10^{-16}}{2e-16} of
#' the exact value down to \eqn{s = 10^{-10000}} (the error of \eqn{s}
#' itself, \eqn{1.2 \cdot 10^{-15}}{1.2e-15}, where \eqn{s} is near 1).
#' \itemize{
#'   \item One-sided upper tail: \eqn{s}.
#'   \item One-sided lower tail: \eqn{q (1 + q)^{n-1}} exactly for
#'     \eqn{q \le 1/n}{q <= 1/n}; \eqn{1 - s} otherwise, where the lower tail
#'     is at least \eqn{1/n}, so that its relative error is at most \eqn{n}
#'     times that of \eqn{s} (measured: below \eqn{10^{-13}} for
#'     \eqn{n \le 60}{n <= 60}, \eqn{1.5 \cdot 10^{-11}}{1.5e-11} at
#'     \eqn{n = 10^5}, next to \eqn{q = 1/n}).
#'   \item Two-sided, \eqn{q \ge 1/2}{q >= 1/2}: the events
#'     \eqn{D_n^+ \ge q}{D_n^+ >= q} and \eqn{D_n^- \ge q}{D_n^- >= q} are
#'     disjoint (the first needs some \eqn{U_{(i)} \le i/n - q}{U(i) <= i/n - q},
#'     so \eqn{i > n/2}, the second some
#'     \eqn{U_{(j)} \ge (j-1)/n + q}{U(j) >= (j-1)/n + q}, so \eqn{j \le n/2}{j <= n/2},
#'     and \eqn{j \le i}{j <= i} is impossible as \eqn{2q \ge 1}{2q >= 1}), so the
#'     upper tail is exactly \eqn{2s}.
#'   \item Two-sided, \eqn{1/(2n) < q \le 1/n}{1/(2n) < q <= 1/n}: the lower
#'     tail is exactly \eqn{n! (2q - 1/n)^n}.
#'   \item Two-sided, \eqn{1/n < q < 1/2}: the lower tail comes from the
#'     engines (as [ordstat_prob()] would, with every step length formed
#'     from its exact expression), which keep relative accuracy: measured
#'     below \eqn{4 \cdot 10^{-14}}{4e-14} for \eqn{n \le 1000}{n <= 1000}
#'     (exact rationals, long double) and \eqn{3 \cdot 10^{-14}}{3e-14} for
#'     \eqn{n = 10^4}, \eqn{3 \cdot 10^4}{3e4} and \eqn{10^5} (long double).
#'     With `log.p = TRUE` its log comes from the engines' own log pass,
#'     which keeps this accuracy far below the smallest double (measured
#'     against 256-bit recursions near \eqn{e^{-850}}{exp(-850)} at
#'     \eqn{n = 1000} and \eqn{10^{-315}} at \eqn{n = 730}: the log to
#'     within \eqn{10^{-12}}, a few of its roundings).
#'     Where \eqn{s > 10^{-4}}, the upper tail is one minus it, whose absolute
#'     error is that of the lower tail. The engines divide the rounding drift
#'     of their Poisson terms, repeated over the \eqn{2n} steps, out of the
#'     result, so this error does not grow like \eqn{10^{-16} n}{1e-16 n}:
#'     measured against long-double references near \eqn{U = 10^{-3}}, it is
#'     \eqn{2 \cdot 10^{-16}}{2e-16} at \eqn{n = 1000},
#'     \eqn{1.7 \cdot 10^{-14}}{1.7e-14} at \eqn{10^4},
#'     \eqn{1.2 \cdot 10^{-14}}{1.2e-14} at \eqn{3 \cdot 10^4}{3e4} and
#'     \eqn{2.7 \cdot 10^{-14}}{2.7e-14} at \eqn{10^5}, so relative to an
#'     upper tail \eqn{U} about \eqn{3 \cdot 10^{-14} / U}{3e-14 / U} at
#'     most (\eqn{3 \cdot 10^{-11}}{3e-11} near \eqn{10^{-3}}).
#'     Where \eqn{s \le 10^{-4}}{s <= 1e-4} the upper tail is \eqn{2s} and the
#'     lower tail \eqn{1 - 2s}: the order statistics have a density
#'     (constant on the simplex) that is multivariate totally positive of
#'     order 2, \eqn{D_n^+ \ge q}{D_n^+ >= q} is a decreasing and
#'     \eqn{D_n^- \ge q}{D_n^- >= q} an increasing event of them, so by the
#'     FKG inequality they are negatively correlated and
#'     \deqn{2s - s^2 \le P(D_n \ge q) \le 2s.}{2s - s^2 <= P(D_n >= q) <= 2s.}
#'     So \eqn{2s} is never below the exact value and exceeds it by a
#'     relative \eqn{s/2} at most (proven); measured against exact rationals
#'     (\eqn{n \le 100}{n <= 100}) the excess is below \eqn{s^3}, that is below
#'     \eqn{10^{-12}} wherever \eqn{2s} is used. One minus the lower tail is
#'     also kept within these bounds.
#' }
#' Values of `q` at or below 0 (or \eqn{1/(2n)}, two-sided) and at or above 1
#' are answered exactly; where `q` stands against \eqn{1/(2n)} and
#' \eqn{1/n} is decided on the exact value of the double `q` (so
#' `pks(0.1, 5)` is \eqn{2.02 \cdot 10^{-83}}{2.02e-83}: the double 0.1 lies
#' just above 1/10). The values are monotone in `q` up to the errors
#' stated (on grids of \eqn{10^3} to \eqn{10^4} points for
#' \eqn{n \le 1000}{n <= 1000} they are monotone; the engines' rounding,
#' some \eqn{10^{-14}}, is not, on a finer scale). With `log.p = TRUE`
#' every tail keeps its relative accuracy far below the smallest double.
#' On the linear scale a value below \eqn{2.2 \cdot 10^{-308}}{2.2e-308} is a
#' subnormal double, within one of their spacings
#' (\eqn{4.9 \cdot 10^{-324}}{4.9e-324}) of the exact value and so with
#' fewer significant digits (six at \eqn{10^{-318}}): `log.p = TRUE` keeps
#' them all. Each value is computed by itself, on the scale asked for, so
#' that it is the same alone, in a vector and under any `future` plan.
#'
#' @param q Quantiles: a numeric vector. `NA` gives `NA`.
#' @param n Sample sizes: positive whole numbers, recycled against `q` as in
#'   [stats::pbinom()]. `NA` gives `NA`, as in [stats::pbinom()].
#' @param alternative Which statistic: `"two.sided"` for \eqn{D_n},
#'   `"greater"` or `"less"` for \eqn{D_n^+} or \eqn{D_n^-}.
#' @param lower.tail If `TRUE` (the default), the probabilities
#'   \eqn{P(D_n < q)}, otherwise \eqn{P(D_n \ge q)}{P(D_n >= q)}.
#' @param log.p If `TRUE`, the logarithms of the probabilities.
#' @inheritParams noncrossing_prob
#' @return A numeric vector of probabilities (or their logs), as long as the
#'   longer of `q` and `n`, with the attributes of that argument (of `q` when
#'   they are equally long).
#' @seealso [qks()] for the quantiles, [ks_exact_test()] for the test,
#'   [ordstat_prob()] and [noncrossing_prob()] for the probabilities it is
#'   built on.
#' @examples
#' pks(c(0.1, 0.2, 0.3), 20)
#' pks(0.2, 20, lower.tail = FALSE)
#' pks(0.2, 20, alternative = "greater", lower.tail = FALSE)
#'
#' # the 95% quantile of D_n at n = 1000 lies near 1.36 / sqrt(1000)
#' pks(1.358 / sqrt(1000), 1000)
#'
#' # tiny upper tails keep their digits: 2 (1 - q)^n for q >= 1 - 1/n
#' pks(0.9875, 20, lower.tail = FALSE)
#' 2 * (1 - 0.9875)^20
#' # and far below the range of doubles on the log scale
#' pks(0.8, 1000, "greater", lower.tail = FALSE, log.p = TRUE)
#'
#' # n is recycled against q
#' pks(0.3, c(10, 20, 40))
#' @md
#' @export
pks <- function(q, n, alternative = c("two.sided", "greater", "less"), lower.tail = TRUE,
                log.p = FALSE, engine = c("auto", "direct", "fft")) {
  if (missing(q) || missing(n)) check_given(c("q", "n"))
  # The checks, in the order of the arguments. A plain double q and a single
  # valid n, the common call, are accepted at once, and so are the defaults;
  # anything else is checked in full.
  if (!(is.double(q) && !is.object(q))) check_numeric(q, "q", na_ok = TRUE)
  one_n <- is.double(n) && length(n) == 1L && !is.object(n) && !is.na(n) && n >= 1 && n <= max_n &&
    n == floor(n)
  if (!one_n) check_sizes(n, "n", na_ok = TRUE)
  # One q without attributes, one n and every default: the value of the
  # single-value branch below, without the rest of its bookkeeping.
  if (one_n && length(q) == 1L && is.null(attributes(q)) && missing(alternative) &&
      missing(lower.tail) && missing(log.p) && missing(engine))
    return(ks_value(as.double(q), as.double(n), TRUE, TRUE, FALSE, "auto"))
  two_sided <- missing(alternative) ||
    match_choice(alternative, c("two.sided", "greater", "less"), "alternative") == "two.sided"
  if (!missing(lower.tail)) check_flag(lower.tail, "lower.tail")
  if (!missing(log.p)) check_flag(log.p, "log.p")
  engine <- if (missing(engine)) "auto" else match_choice(engine, c("auto", "direct", "fft"), "engine")

  nq <- length(q); nn <- length(n)
  if (nq == 1L && nn == 1L) {
    p <- ks_value(as.double(q), as.double(n), two_sided, lower.tail, log.p, engine)
    a <- attributes(q)
    if (!is.null(a)) attributes(p) <- a
    return(p)
  }
  like <- if (nq >= nn) q else n
  if (nq == 0L || nn == 0L) return(numeric(0))
  len <- max(nq, nn)
  x <- as.double(q); size <- as.double(n)
  if (nq < len) x <- rep_len(x, len)
  if (nn < len) size <- rep_len(size, len)
  # Each distinct (q, n) is computed once (recycled sizes, tied statistics).
  p <- x + size  # NA where q or n is, as in pbinom()
  ok <- !is.na(p)
  if (any(ok)) {
    key <- complex(real = x[ok], imaginary = size[ok])
    first <- unique(key)
    p[ok] <- ks_tail_each(Re(first), Im(first), two_sided, lower.tail, log.p, engine)[match(key, first)]
  }
  attributes(p) <- attributes(like)
  p
}

# ks_tail() of double vectors of one length, spread over the workers of a
# future plan when one is set. Each worker computes a chunk of at least two
# values with ks_tail(), which computes every value alone, so the values are
# those of the sequential call; chunk j takes every k-th value from j on, so
# that chunks of a curve over q cost about the same, and carries only its own
# values to its worker.
ks_tail_each <- function(q, n, two_sided, lower, log.p, engine) {
  len <- length(q)
  if (len >= 4L && parallel_plan()) {
    chunks <- min(future::nbrOfWorkers(), len %/% 2L)
    groups <- split(seq_len(len), (seq_len(len) - 1L) %% chunks)
    values <- lapply(groups, function(i) list(q[i], n[i]))
    parts <- map_values(values, function(v) ks_tail(v[[1L]], v[[2L]], two_sided, lower, log.p, engine),
                        chunks_per_worker = 1)
    p <- numeric(len)
    for (g in seq_along(groups)) p[groups[[g]]] <- parts[[g]]
    return(p)
  }
  ks_tail(q, n, two_sided, lower, log.p, engine)
}

# P(D < q) (lower = TRUE) or P(D >= q), or its log, D the two-sided or the
# one-sided statistic, for double vectors q and n of one length (n whole
# numbers in 1 ... max_n, or NA). Each value comes from ks_value() alone, so
# that it does not depend on its neighbours.
ks_tail <- function(q, n, two_sided, lower, log.p, engine) {
  if (length(q) == 1L) return(ks_value(q, n, two_sided, lower, log.p, engine))
  vapply(seq_along(q), function(i) ks_value(q[[i]], n[[i]], two_sided, lower, log.p, engine), 0)
}

# The value of one tail, on the linear scale or (log.p) on the log scale,
# for one double q and one n. NA or NaN in either gives q + n, as in
# pbinom(). Two-sided, 1/n < q < 1/2 (decided on the exact n q, whose
# rounding error matters only where n q rounds to 1): where
# s = P(D_n^+ >= q) <= two_s_max the upper tail is 2 s,
# elsewhere the lower tail comes from the engines and the upper tail is one
# minus it (below exits_below(), the engine's first-exit sum), kept within
# 2 s - s^2 and 2 s where s is known. While
# 2 n q^2 < 4, s lies near exp(-2 n q^2) > 0.018, far above two_s_max, so a
# lower tail needs s only from there on, an upper tail from n = 100 on. The
# other ranges and the one-sided tails: end_value().
ks_value <- function(q, n, two_sided, lower, log.p, engine) {
  if (is.na(q) || is.na(n)) return(q + n)
  hi <- n * q
  if (!(two_sided && q < 0.5 && (hi > 1 || (hi == 1 && product_error(n, q, hi) > 0))))
    return(end_value(q, n, hi, two_sided, lower, log.p))
  s <- NULL
  if (2 * n * q * q >= 4 || (!lower && n > 100)) {
    s <- smirnov_upper(q, n)
    if (scaled_log(s) <= log(two_s_max)) {
      s[2] <- 2 * s[2]
      if (!lower && log.p) return(scaled_log(s))
      return(tail_from(scaled_value(s), FALSE, lower, log.p))
    }
  }
  d <- ks_description(q, n, TRUE, hi)
  # Before each call the selector of what the engine returns is set in
  # place, so that call_engine() copies no bounds.
  if (lower) {
    d$lower[1] <- engine_output(TRUE, log.p)
    p <- call_engine(n, d$lower, d$upper, d$lengths, engine, log.p = log.p)
    # Below the smallest normal double, the correctly rounded value of the log.
    if (log.p || p >= 2.2250738585072014e-308) return(p)
    d$lower[1] <- engine_output(TRUE, TRUE)
    return(exp(call_engine(n, d$lower, d$upper, d$lengths, engine, log.p = TRUE)))
  }
  # The upper tail u, kept within 2 s - s^2 <= u <= 2 s where s is known
  # (lu: log u where it is not bounded).
  bounded <- function(u, lu) {
    if (!is.null(s)) {
      s <- scaled_value(s)
      if (u > 2 * s || u < 2 * s - s * s) {
        u <- min(2 * s, max(2 * s - s * s, u))
        lu <- log(u)
      }
    }
    if (log.p) lu else u
  }
  # 1 - P errs by P's absolute round-off: below exits_below() the upper tail
  # is the engine's first-exit sum, which keeps its relative accuracy.
  if (is.null(s) || 2 * scaled_value(s) >= exits_below(length(d$lower))) {
    d$lower[1] <- engine_output(TRUE, FALSE)
    p <- call_engine(n, d$lower, d$upper, d$lengths, engine)
    if (1 - p >= exits_below(length(d$lower))) return(bounded(1 - p, log1p(-p)))
  }
  d$lower[1] <- engine_output(FALSE, FALSE, TRUE)
  u <- call_engine(n, d$lower, d$upper, d$lengths, engine, lower.tail = FALSE, exits = TRUE)
  bounded(u, log(u))
}

# ks_value() for q outside (1/n, 1/2) (two-sided) and for the one-sided
# tails, with hi = n q as computed. D_n >= 1/(2n) (two-sided) or >= 0
# always, and below 1; the exact n q = hi + lo decides where q stands
# against 1/(2n) and 1/n. Two-sided:
#   q >= 1/2: the upper tail is exactly 2 s, at most 1/2 for n >= 2, and the
#     lower tail one minus it;
#   1/(2n) < q <= 1/n: P(D_n < q) = n! (2q - 1/n)^n = n!/n^n (2 n q - 1)^n,
#     at most n!/n^n <= 1/2 for n >= 2, with 2 n q - 1 formed on the exact
#     n q and n!/n^n = exp(-n) / dpois(n, n).
end_value <- function(q, n, hi, two_sided, lower, log.p) {
  lo <- product_error(n, q, hi)
  if (q >= 1 || (if (two_sided) hi < 0.5 || (hi == 0.5 && lo <= 0) else q <= 0)) {
    below <- q < 1  # the lower tail is 0
    p <- if (lower != below) 1 else 0
    return(if (log.p) log(p) else p)
  }
  closed <- hi < 1 || (hi == 1 && lo <= 0)  # q <= 1/n
  if (!two_sided) return(one_sided_value(q, n, closed, lower, log.p))
  if (q >= 0.5) {
    s <- smirnov_upper(q, n)
    s[2] <- 2 * s[2]
    if (!lower && log.p) return(scaled_log(s))
    u <- scaled_value(s)
    if (u <= 0.5 || !closed) return(tail_from(u, FALSE, lower, log.p))
  }
  grow <- n * (log((2 * hi - 1) + 2 * lo) - 1)
  if (lower && log.p) return(grow - stats::dpois(n, n, log = TRUE))
  l <- if (grow > -700) exp(grow) / stats::dpois(n, n) else exp(grow - stats::dpois(n, n, log = TRUE))
  tail_from(l, TRUE, lower, log.p)
}

# Below this s = P(D_n^+ >= q) the two-sided upper tail is taken as 2 s.
two_s_max <- 1e-4

# Below this the two-sided upper tail of a description of m check points is
# summed as first exits rather than taken as 1 - P: P's absolute round-off,
# measured against the first-exit sums (and those against exact rationals,
# to a few units of 1e-15), grows to about max(3e-16, 1e-17 sqrt(m)), so
# that 1 - P then stays within 1e-13 of itself with a margin of three.
exits_below <- function(m) max(0.01, 3e-4 * sqrt(m))

# The tail asked for (lower), linear or on the log scale, from the value x
# of the lower tail (from_lower) or of the upper one.
tail_from <- function(x, from_lower, lower, log.p) {
  if (from_lower == lower) return(if (log.p) log(x) else x)
  if (log.p) log1p(-x) else 1 - x
}

# P(D_n^+ < q) or P(D_n^+ >= q), or its log, 0 < q < 1; closed: q <= 1/n.
one_sided_value <- function(q, n, closed, lower, log.p) {
  # For q <= 1/n, P(D_n^+ < q) = q (1 + q)^(n-1) exactly, at most e/n, below
  # 1/2 from n = 6 on; elsewhere (and for n < 6 where it is above 1/2) the
  # upper tail s is summed and the lower tail is 1 - s.
  if (closed) {
    grow <- (n - 1) * log1p(q)
    if (n >= 6 || log(q) + grow < -0.6931471805599453) {
      if (lower && log.p) return(log(q) + grow)
      return(tail_from(q * exp(grow), TRUE, lower, log.p))
    }
  }
  s <- smirnov_upper(q, n)
  if (!lower && log.p) return(scaled_log(s))
  tail_from(scaled_value(s), FALSE, lower, log.p)
}
