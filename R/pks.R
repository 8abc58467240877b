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
#' \eqn{J} the largest whole number below \eqn{n(1-q)}, each term in log
#' space from a saddle-point form without cancellation, in \eqn{O(n)}
#' operations. Its relative error is about \eqn{10^{-16} (5 + |\log s|)}{1e-16 (5 + |log s|)}
#' (measured against 320-bit sums for \eqn{n \le 10^5}{n <= 1e5}: below
#' \eqn{2 \cdot 10^{-15}}{2e-15} for \eqn{s > 10^{-20}}, \eqn{1.2 \cdot 10^{-13}}{1.2e-13}
#' at \eqn{s = 10^{-690}}).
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
#' are answered exactly. The values are monotone in `q` up to the errors
#' stated (on grids of \eqn{10^3} to \eqn{10^4} points for
#' \eqn{n \le 1000}{n <= 1000} they are monotone; the engines' rounding,
#' some \eqn{10^{-14}}, is not, on a finer scale). With `log.p = TRUE`
#' every tail keeps its relative accuracy far below the smallest double,
#' except a two-sided lower tail below about \eqn{10^{-300}} for
#' \eqn{q > 1/n}, which the engines compute in double precision (it is
#' smaller than \eqn{n!/n^n}, so this happens only for \eqn{n > 700}).
#'
#' @param q Quantiles: a numeric vector. `NA` gives `NA`.
#' @param n Sample sizes: positive whole numbers, recycled against `q` as in
#'   [stats::pbinom()].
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
  if (!one_n) check_sizes(n, "n")
  # One q without attributes, one n and every default: the value of the
  # single-value branch below, without the rest of its bookkeeping.
  if (one_n && length(q) == 1L && is.null(attributes(q)) && missing(alternative) &&
      missing(lower.tail) && missing(log.p) && missing(engine))
    return(ks_tail(as.double(q), as.double(n), TRUE, TRUE, FALSE, "auto"))
  two_sided <- missing(alternative) ||
    match_choice(alternative, c("two.sided", "greater", "less"), "alternative") == "two.sided"
  if (!missing(lower.tail)) check_flag(lower.tail, "lower.tail")
  if (!missing(log.p)) check_flag(log.p, "log.p")
  engine <- if (missing(engine)) "auto" else match_choice(engine, c("auto", "direct", "fft"), "engine")

  nq <- length(q); nn <- length(n)
  if (nq == 1L && nn == 1L) {
    p <- ks_tail(as.double(q), as.double(n), two_sided, lower.tail, log.p, engine)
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
  p <- ks_tail_each(x, size, two_sided, lower.tail, log.p, engine)
  attributes(p) <- attributes(like)
  p
}

# ks_tail() of double vectors of one length, spread over the workers of a
# future plan when one is set. Each worker computes a chunk of at least two
# values as the whole vector would be computed (ks_tail() works value by
# value, with a short path for single values only), so the values are those
# of the sequential call; chunk j takes every k-th value from j on, so that
# chunks of a curve over q cost about the same, and carries only its own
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
# one-sided statistic, for double vectors q and n of one length (n valid).
ks_tail <- function(q, n, two_sided, lower, log.p, engine) {
  # The common call, one q where the two-sided lower tail needs the engines
  # and the upper tail is not small, goes straight to them (the choice that
  # log_tail_two_sided() makes).
  if (two_sided && length(q) == 1L && !is.na(q) && q < 0.5 && q * n > 1 && n <= 100 &&
      2 * n * q * q < 4) {
    p <- ks_engine_prob(q, n, TRUE, engine)
    if (log.p) return(if (lower) log(p) else log1p(-p))
    return(if (lower) p else 1 - p)
  }
  p <- ks_log_tail(q, n, two_sided, lower, engine)
  if (log.p) p else exp(p)
}

# The log of P(D < q) (lower = TRUE) or P(D >= q), D the two-sided or the
# one-sided statistic, for double vectors q and n of one length (n valid).
# NA and NaN in q are kept.
ks_log_tail <- function(q, n, two_sided, lower, engine) {
  out <- q
  # D_n >= 1/(2n) always.
  edge <- if (two_sided) 2 * n * q else q
  inside <- !is.na(q) & edge > 1 * two_sided & q < 1
  outside <- !is.na(q) & !inside
  if (any(outside)) out[outside] <- c(-Inf, 0)[1L + (lower == (q[outside] >= 1))]
  if (any(inside))
    out[inside] <- if (two_sided) log_tail_two_sided(q[inside], n[inside], lower, engine)
                   else log_tail_one_sided(q[inside], n[inside], lower)
  out
}

# log P(D_n^+ < q) or log P(D_n^+ >= q), 0 < q < 1.
log_tail_one_sided <- function(q, n, lower) {
  # For q <= 1/n, P(D_n^+ < q) = q (1 + q)^(n-1) exactly, at most e/n, below
  # 1/2 from n = 6 on; elsewhere (and for n < 6) the upper tail is summed.
  closed <- q * n <= 1
  sum_it <- !closed | n < 6
  ls <- rep.int(NA_real_, length(q))
  if (any(sum_it)) ls[sum_it] <- log_smirnov_upper(q[sum_it], n[sum_it])
  ll <- ls
  ll[closed] <- log(q[closed]) + (n[closed] - 1) * log1p(q[closed])
  # The smaller tail is taken as computed, the other as one minus it.
  use_lower <- closed & (n >= 6 | ll < -0.6931471805599453)
  if (lower) ifelse(use_lower, ll, log1mexp(ls))
  else ifelse(use_lower, log1mexp(ll), ls)
}

# Below this s = P(D_n^+ >= q) the two-sided upper tail is taken as 2 s.
two_s_max <- 1e-4

# log P(D_n < q) or log P(D_n >= q), 1/(2n) < q < 1.
log_tail_two_sided <- function(q, n, lower, engine) {
  len <- length(q)
  lu <- rep.int(NA_real_, len)  # log of the upper tail, where known
  ll <- rep.int(NA_real_, len)  # log of the lower tail, where known
  # 1/(2n) < q <= 1/n: P(D_n < q) = n! (2q - 1/n)^n, with 2 n q - 1 formed on
  # the exact n q and log(n!/n^n) without cancellation.
  closed <- q * n <= 1
  if (any(closed)) {
    nc <- n[closed]
    qc <- q[closed]
    hi <- nc * qc
    ll[closed] <- (stirling_error(nc) + 0.5 * log(2 * pi * nc) - nc) +
      nc * log((2 * hi - 1) + 2 * product_error(nc, qc, hi))
  }
  # s is needed where q >= 1/2 (the upper tail is exactly 2 s), wherever it
  # may be small, and for the upper tail, which is kept within 2 s - s^2 and
  # 2 s. While 2 n q^2 < 4, s lies near exp(-2 n q^2) > 0.018, far above
  # two_s_max, so a lower tail needs it only from there on (and below n = 100
  # an upper tail too).
  need_s <- q >= 0.5 | (!closed & ((!lower & n > 100) | 2 * n * q * q >= 4))
  ls <- rep.int(NA_real_, len)
  if (any(need_s)) ls[need_s] <- log_smirnov_upper(q[need_s], n[need_s])
  twice <- need_s & (q >= 0.5 | ls <= log(two_s_max))
  lu[twice] <- 0.6931471805599453 + ls[twice]
  # The lower tail as one minus a known upper tail of at most 1/2.
  from_upper <- twice & lu <= -0.6931471805599453
  ll[from_upper] <- log1mexp(lu[from_upper])
  # The rest from the engines.
  run <- is.na(ll)
  if (any(run)) {
    p <- engine_lower(q[run], n[run], TRUE, engine)
    ll[run] <- log(p)
    if (!lower) {
      # log(1 - P(D_n < q)), kept within 2 s - s^2 and 2 s where s is known.
      u <- log1p(-p)
      l2s <- 0.6931471805599453 + ls[run]
      known <- !is.na(l2s)
      u[known] <- pmin(l2s[known], pmax(l2s[known] + log1p(-0.5 * exp(ls[run][known])), u[known]))
      set <- is.na(lu[run])
      lu[run][set] <- u[set]
    }
  }
  missing_u <- is.na(lu)
  if (any(missing_u)) lu[missing_u] <- log1mexp(ll[missing_u])
  if (lower) ll else lu
}

# P(D_n < q) (two-sided) or P(D_n^+ < q) from the engines, once for each
# distinct pair (q, n).
engine_lower <- function(q, n, two_sided, engine) {
  if (length(q) == 1L) return(ks_engine_prob(q, n, two_sided, engine))
  key <- complex(real = q, imaginary = n)
  first <- unique(key)
  values <- unlist(map_values(seq_along(first), function(i)
    ks_engine_prob(Re(first[i]), Im(first[i]), two_sided, engine)))
  values[match(key, first)]
}

ks_engine_prob <- function(q, n, two_sided, engine) {
  d <- ks_description(q, n, two_sided)
  call_engine(n, d$lower, d$upper, d$lengths, engine)
}
