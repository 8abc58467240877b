# Independent references for small upper tails: the probability that the
# counting process N of n uniform points leaves its bounds at some check
# point, as a sum of positive terms (no complement of a probability near 1).

# log P(lo[j] < N(times[j]) < up[j] fails for some j), times in [0, 1] in any
# order with gaps = 1 - times to full relative precision (an upper bound on
# an order statistic within rounding of 1 is a time that only its gap
# holds), by the first exits over the check points in time order: given
# N(t') = s, N(t) - s is Binomial(n - s, (t - t') / (1 - t')). The in-band
# distribution is carried on the log scale (entries below e^-depth of its
# largest dropped, so tails down to about e^(40 - depth) keep their digits),
# and the mass that first leaves at check point k is the sum over the
# sources s of P(s) times a binomial tail from pbinom(). Only base R's
# dbinom, pbinom and qbinom: nothing of the package's Poissonisation.
reference_log_exit <- function(n, times, lo, up, gaps = 1 - times, depth = 1600) {
  o <- order(times, -gaps)
  key <- paste(times[o], gaps[o])
  g <- match(key, unique(key))
  first <- !duplicated(g)
  t <- times[o][first]; gap <- gaps[o][first]
  lo <- as.vector(tapply(lo[o], g, max))
  up <- as.vector(tapply(up[o], g, min))
  logsum <- function(x) { x <- x[x > -Inf]; if (!length(x)) -Inf else max(x) + log(sum(exp(x - max(x)))) }
  s <- 0; lw <- 0; prev_t <- 0; prev_gap <- 1
  exits <- -Inf
  for (k in seq_along(t)) {
    m <- n - s
    # The step's share p of the rest of the way, from the times near 0 and
    # from the gaps near 1, and q = 1 - p. pbinom() and dbinom() form 1 - p
    # from p, which loses q near 1: where p > 1/2 they are given q and the
    # counts that stay beyond the check point, m - j.
    p <- if (t[k] <= 0.5) (t[k] - prev_t) / prev_gap else (prev_gap - gap[k]) / prev_gap
    q <- gap[k] / prev_gap
    flip <- p > 0.5
    pb <- function(x, lower.tail) if (flip) stats::pbinom(m - x - 1, m, q, !lower.tail, log.p = TRUE)
                                  else stats::pbinom(x, m, p, lower.tail, log.p = TRUE)
    db <- function(j, size) if (flip) stats::dbinom(size - j, size, q, log = TRUE)
                            else stats::dbinom(j, size, p, log = TRUE)
    below <- pb(lo[k] - s, TRUE)
    above <- pb(up[k] - 1 - s, FALSE)
    exits <- logsum(c(exits, lw + below, lw + above))
    # The new in-band distribution over c = s + j, lo < c < up, from the j
    # that carry more than e^-depth of a source's mass.
    jlo <- max(0, if (flip) min(m) - stats::qbinom(-depth, min(m), q, lower.tail = FALSE, log.p = TRUE) - 1
                  else stats::qbinom(-depth, min(m), p, log.p = TRUE) - 1)
    jhi <- min(max(m), if (flip) max(m) - stats::qbinom(-depth, max(m), q, log.p = TRUE) + 1
                       else stats::qbinom(-depth, max(m), p, lower.tail = FALSE, log.p = TRUE) + 1)
    from <- max(lo[k] + 1, min(s) + jlo)
    to <- min(up[k] - 1, max(s) + jhi, n)
    if (to < from) return(exits)
    cs <- from:to
    top <- rep(-Inf, length(cs)); acc <- numeric(length(cs))
    for (j in jlo:jhi) {
      at <- s + j - from + 1
      keep <- at >= 1 & at <= length(cs)
      if (!any(keep)) next
      x <- lw[keep] + db(j, m[keep])
      i <- at[keep]
      i <- i[x > -Inf]; x <- x[x > -Inf]
      grow <- x > top[i]
      acc[i] <- ifelse(grow, acc[i] * exp(top[i] - x) + 1, acc[i] + exp(x - top[i]))
      top[i] <- pmax(top[i], x)
    }
    lw <- top + log(acc)
    keep <- lw > max(lw) - depth
    s <- cs[keep]; lw <- lw[keep]
    prev_t <- t[k]; prev_gap <- gap[k]
  }
  exits
}

# exp(lx) as an exact rational: the double x where it is a normal one,
# otherwise exp(lx) to 400 bits (far below the range of doubles).
bound_q <- function(x, lx) {
  if (x >= 1e-300) return(gmp::as.bigq(x))
  f <- Rmpfr::frexpMpfr(exp(Rmpfr::mpfr(lx, 400)))
  gmp::as.bigq(Rmpfr::.mpfr2bigz(f$r * Rmpfr::mpfr(2, 400)^400)) / gmp::as.bigq(2)^(400 - f$e)
}

# The check points of lower[i] < U(i) < upper[i] for the n = length(lower)
# order statistics: U(i) > a iff N(a) < i, U(i) < b iff N(b) > i - 1. `gap`
# is 1 - upper to full relative precision; log_lower and log_gap, where
# given, are the logs of the bounds (-Inf: none), which hold them below the
# range of doubles too. Times come with their gaps, and as exact rationals
# (bigq) in `exact`.
ordstat_events <- function(lower, upper, gap = 1 - upper, log_lower = log(lower), log_gap = log(gap)) {
  n <- length(lower)
  i <- seq_len(n)
  a <- which(log_lower > -Inf)
  b <- which(log_gap > -Inf)
  exact <- c(lapply(a, function(k) bound_q(lower[k], log_lower[k])),
             lapply(b, function(k) 1 - bound_q(gap[k], log_gap[k])))
  list(times = c(lower[a], 1 - gap[b]), gaps = c(1 - lower[a], gap[b]),
       exact = if (length(exact)) do.call(c, exact) else gmp::as.bigq(numeric()),
       lo = c(rep(-1, length(a)), i[b] - 1), up = c(i[a], rep(n + 1, length(b))))
}

reference_log_ordstat_exit <- function(lower, upper, gap = 1 - upper, depth = 1600) {
  ev <- ordstat_events(lower, upper, gap)
  reference_log_exit(length(lower), ev$times, ev$lo, ev$up, ev$gaps, depth)
}

# Exact P(lo[j] < N(times[j]) < up[j] for every j) as a bigq, for times given
# as doubles (exact rationals) or bigq, by the multinomial recursion over the
# check points sorted on their exact values: with d_k = t_k - t_{k-1},
# f_k(c) = sum_{c' <= c} f_{k-1}(c') d_k^(c - c') / (c - c')!, cut to the band
# of check point k, and P = n! f(n) at time 1.
exact_noncrossing_q <- function(n, times, lo, up) {
  times <- gmp::as.bigq(times)
  if (length(up)) {
    # Sorted on values of 2000 bits, which tell apart any two of these
    # rationals, however small.
    o <- order(Rmpfr::.bigq2mpfr(times, 2000))
    times <- times[o]; up <- up[o]; lo <- lo[o]
  }
  times <- c(times, gmp::as.bigq(1)); up <- c(up, n + 1L); lo <- c(lo, n - 1L)
  up <- rev(cummin(rev(up)))
  fact <- gmp::factorialZ(0:n)
  f <- gmp::as.bigq(1); first <- 0L  # f holds counts first, first + 1, ...
  prev <- gmp::as.bigq(0)
  for (k in seq_along(up)) {
    d <- times[k] - prev
    prev <- times[k]
    tl <- max(lo[k] + 1L, first); th <- min(up[k] - 1L, n)
    if (tl > th) return(gmp::as.bigq(0))
    w <- c(gmp::as.bigq(0), d^(0:(th - first)) / fact[seq_len(th - first + 1L)])
    src <- first + seq_along(f) - 1L
    ix <- outer(tl:th, src, "-") + 2L
    ix[ix < 1L] <- 1L
    M <- gmp::matrix(w[c(ix)], nrow = th - tl + 1L, ncol = length(src))
    f <- gmp::as.bigq(c(gmp::`%*%`(M, gmp::matrix(f, ncol = 1L))))
    first <- tl
  }
  gmp::factorialZ(n) * f[n - first + 1L]
}

# Exact P(U(i) leaves (lower[i], upper[i]) for some i), a bigq; the bounds
# as ordstat_events() takes them.
exact_ordstat_exit_q <- function(lower, upper, gap = 1 - upper, log_lower = log(lower),
                                 log_gap = log(gap)) {
  ev <- ordstat_events(lower, upper, gap, log_lower, log_gap)
  1 - exact_noncrossing_q(length(lower), ev$exact, as.integer(ev$lo), as.integer(ev$up))
}

# log of a bigq, as a double, without overflow of its parts.
log_bigq <- function(x) as.double(log(Rmpfr::.bigq2mpfr(x, 320)))

# log P(statistic >= d) for the Kolmogorov-Smirnov statistic of
# `alternative` against a discrete null whose distribution function takes
# the values t (in (0, 1)) at its atoms, for a sample of n: the statistic is
# the largest |N(t)/n - t| over those values (N(t)/n - t for "greater",
# t - N(t)/n for "less"), and a value within 1e-12 of d counts as reaching d.
reference_log_discrete <- function(n, t, d, alternative, depth = 1600) {
  # Every statistic is at least 0.
  if (d <= 1e-12) return(0)
  e <- d - 1e-12
  up <- if (alternative == "less") rep(n + 1, length(t)) else ceiling(n * (t + e))
  lo <- if (alternative == "greater") rep(-1, length(t)) else floor(n * (t - e))
  reference_log_exit(n, t, lo, up, depth = depth)
}

# The bounds on U(1..n) at which a statistic of gof_test() equals s (log_s =
# log(s), for an equal-local m below the range of doubles), with the upper
# ones as gaps 1 - upper, each from its definition: the equal-local ones as
# beta quantiles (1 - U(i) is the (n + 1 - i)-th order statistic of 1 - U),
# the Berk-Jones and higher-criticism ones by uniroot() on the log of the
# bound or of its gap, which keeps their digits however close to 0 or 1
# they are. Also the logs of the bounds (log_lower, log_gap; -Inf: none),
# which hold them below the range of doubles: there an equal-local bound
# comes from P(U(i) <= b) = choose(n, i) b^i (1 + O(n b)).
reference_tail_bounds <- function(n, s, statistic, alternative, alpha0 = 0.5, log_s = log(s)) {
  i <- seq_len(n)
  ll <- rep(-Inf, n)
  lg <- rep(-Inf, n)
  solve <- function(f, interval) stats::uniroot(f, interval, tol = 1e-13)$root
  # K(a, e^x) on the log of its second argument.
  k_log <- function(a, x) (if (a == 0) 0 else a * (log(a) - x)) +
    (if (a == 1) 0 else (1 - a) * (log1p(-a) - log1p(-exp(x))))
  # K(a, e^x) >= a log a + (1 - a) log(1 - a) - a x: the root lies above this.
  start <- function(a) min(-700, (a * log(a) + (if (a == 1) 0 else (1 - a) * log1p(-a)) - s) / a - 1)
  if (statistic == "equal-local") {
    level <- if (alternative == "two.sided") log_s - log(2) else log_s
    quantile <- function(a, b) {
      q <- log(stats::qbeta(level, a, b, log.p = TRUE))
      ifelse(q < log(1e-300), (level - lchoose(n, a)) / a, q)
    }
    if (alternative != "less") ll <- quantile(i, n + 1 - i)
    if (alternative != "greater") lg <- quantile(n + 1 - i, i)
  } else if (statistic == "berk-jones") {
    for (k in i) {
      if (alternative != "less") {
        a <- k / n
        ll[k] <- solve(function(x) k_log(a, x) - s, c(start(a), log(a)))
      }
      if (alternative != "greater") {
        a <- 1 - (k - 1) / n
        lg[k] <- solve(function(x) k_log(a, x) - s, c(start(a), log(a)))
      }
    }
  } else {
    for (k in i[i <= alpha0 * n]) {
      g <- function(x) sqrt(n) * (k / n - exp(x)) / sqrt(exp(x) * (1 - exp(x))) - s
      ll[k] <- solve(g, c(-690, log1p(-1e-16)))
    }
  }
  list(lower = exp(ll), upper = 1 - exp(lg), gap = exp(lg), log_lower = ll, log_gap = lg)
}
