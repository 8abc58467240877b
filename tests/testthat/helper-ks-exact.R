# Exact references for the Kolmogorov-Smirnov distributions, in exact
# rational arithmetic (gmp, which Rmpfr depends on) or in 320-bit floating
# point (Rmpfr). Every double is a rational, so a reference at a double q is
# exact for that q.

# The check points of D_n < q (two-sided) or D_n^+ < q inside (0, 1), unsorted:
# N(i/n - q) < i at the a-points and, two-sided, N((i-1)/n + q) > i - 1 at
# the b-points. Exact times (bigq) and each point's own bounds.
ks_check_events <- function(q, n, two_sided) {
  Q <- gmp::as.bigq(q)
  i <- seq_len(n)
  a <- gmp::as.bigq(i, n) - Q
  b <- gmp::as.bigq(i - 1L, n) + Q
  ina <- as.logical(a > 0)
  inb <- if (two_sided) as.logical(b < 1) else rep(FALSE, n)
  list(times = c(a[ina], b[inb]), up = c(i[ina], rep(n + 1L, sum(inb))),
       lo = c(rep(-1L, sum(ina)), (i - 1L)[inb]))
}

# Exact P(D_n < q) (two-sided) or P(D_n^+ < q), as a bigq, by the
# multinomial recursion over the check points (exact_noncrossing_q(),
# helper-tails.R). The bounds: N(i/n - q) < i and, two-sided,
# N((i-1)/n + q) > i - 1.
exact_ks_lower <- function(q, n, two_sided = TRUE) {
  ev <- ks_check_events(q, n, two_sided)
  exact_noncrossing_q(n, ev$times, ev$lo, ev$up)
}

# log P(D_n < q) (two-sided) or log P(D_n^+ < q) as an mpfr number of `prec`
# bits, by the same recursion in floating point (the exact steps rounded to
# `prec` bits; a description takes a few distinct steps, whose terms
# d^j / j! are formed once), for n too large for exact rationals where the
# bands are narrow; mpfr's exponent range holds probabilities far below
# doubles.
mpfr_ks_log_lower <- function(q, n, two_sided = TRUE, prec = 256) {
  ev <- ks_check_events(q, n, two_sided)
  d1 <- as.double(ev$times)
  o <- order(d1, as.double(ev$times - gmp::as.bigq(d1)))
  times <- c(gmp::as.bigq(0), ev$times[o], gmp::as.bigq(1))
  up <- rev(cummin(rev(c(ev$up[o], n + 1L))))
  lo <- c(ev$lo[o], n - 1L)
  steps <- times[-1] - times[-length(times)]
  key <- as.character(steps)
  distinct <- unique(key)
  width <- max(up) + 1L
  lfact <- lgamma(Rmpfr::mpfr(0:width, prec) + 1)
  terms <- lapply(distinct, function(k) {
    d <- Rmpfr::.bigq2mpfr(steps[match(k, key)], prec)
    if (d == 0) c(Rmpfr::mpfr(1, prec), Rmpfr::mpfr(rep(0, width), prec))
    else exp((0:width) * log(d) - lfact)
  })
  at <- match(key, distinct)
  f <- Rmpfr::mpfr(1, prec); first <- 0L  # f holds counts first, first + 1, ...
  for (k in seq_along(up)) {
    tl <- max(lo[k] + 1L, first); th <- min(up[k] - 1L, n)
    if (tl > th) return(Rmpfr::mpfr(-Inf, prec))
    w <- terms[[at[k]]]
    src <- first + seq_along(f) - 1L
    g <- Rmpfr::mpfr(rep(0, th - tl + 1L), prec)
    for (s in seq_along(src)) {
      if (src[s] > th) break
      c <- max(tl, src[s]):th
      g[c - tl + 1L] <- g[c - tl + 1L] + f[s] * w[c - src[s] + 1L]
    }
    f <- g
    first <- tl
  }
  lgamma(Rmpfr::mpfr(n + 1, prec)) + log(f[n - first + 1L])
}

# Exact P(D_n^+ >= q) as a bigq: the positive-term sum
#   q sum_{j < n(1-q)} choose(n, j) (1 - q - j/n)^(n-j) (q + j/n)^(j-1).
exact_smirnov_upper <- function(q, n) {
  Q <- gmp::as.bigq(q)
  j <- 0:(n - 1L)
  j <- j[as.logical(gmp::as.bigq(j) < n - n * Q)]
  Q * sum(gmp::chooseZ(n, j) * (1 - Q - gmp::as.bigq(j, n))^(n - j) *
            (Q + gmp::as.bigq(j, n))^(j - 1L))
}

# log P(D_n^+ >= q) as an mpfr number of `prec` bits, the same sum in log
# space (for n too large for exact rationals).
mpfr_log_smirnov_upper <- function(q, n, prec = 320) {
  Q <- Rmpfr::mpfr(q, prec); N <- Rmpfr::mpfr(n, prec)
  top <- n * (1 - Q)
  J <- floor(as.double(top)) + 1
  while (J >= 0 && Rmpfr::mpfr(J, prec) >= top) J <- J - 1
  j <- Rmpfr::mpfr(0:J, prec)
  lt <- log(Q) + lgamma(N + 1) - lgamma(j + 1) - lgamma(N - j + 1) +
    (N - j) * log(1 - Q - j / N) + (j - 1) * log(Q + j / N)
  m <- max(lt)
  m + log(sum(exp(lt - m)))
}

# Relative error of a double against a bigq or mpfr reference (0 when both
# are 0).
rel_error <- function(x, ref) {
  ref <- if (inherits(ref, "bigq")) Rmpfr::.bigq2mpfr(ref, 320) else ref
  if (as.double(ref) == 0) return(if (x == 0) 0 else Inf)
  as.double(abs((Rmpfr::mpfr(x, 320) - ref) / ref))
}

# Relative error of a log-scale double against the log of the reference.
log_rel_error <- function(lx, log_ref) as.double(abs(exp(Rmpfr::mpfr(lx, 320) - log_ref) - 1))
