# The one-sided statistic's upper tail in closed form, and the exact
# arithmetic it needs.
#
# For 0 < q < 1 and J the largest whole j with j < n (1 - q),
#   P(D_n^+ >= q) = sum_{j=0}^{J} t_j,
#   t_j = q choose(n, j) (1 - q - j/n)^(n-j) (q + j/n)^(j-1)
#       = q f(j; n, p_j) / p_j,   p_j = q + j/n,
# where f(j; n, p) is the binomial probability of j. Every term is positive,
# so the sum is as accurate in relative terms as its terms are, at any size
# of the tail. Each term is formed in log space from the saddle-point form
#   log f(j; n, p) = e(n) - e(j) - e(n-j) - d(j, np) - d(n-j, n(1-p))
#                    + log(n / (2 pi j (n-j))) / 2,
# with e(k) = log k! - (k + 1/2) log k + k - log(2 pi)/2 and the deviance
# d(x, M) = x log(x/M) + M - x = x g((M - x)/x), g(y) = y - log(1 + y).
# Here M - x is n q for the first deviance and -n q for the second, so no
# term is a difference of nearby numbers: with n q held exactly as two
# doubles, each log t_j has an absolute error of a few units of rounding
# times |log t_j|, at any n.

# The rounding error lo = a b - hi of the product hi = a b (as computed in
# double), exactly, so that a b = hi + lo (Dekker's splitting, exact in IEEE
# double arithmetic for |a b| below about 1e300). When a is a whole number
# below 2^26 it is its own high part and only b is split.
product_error <- function(a, b, hi) {
  cb <- 134217729 * b; bh <- cb - (cb - b); bl <- b - bh
  if (length(a) == 1L && a < 67108864 && a == floor(a)) return((a * bh - hi) + a * bl)
  ca <- 134217729 * a; ah <- ca - (ca - a); al <- a - ah
  ((ah * bh - hi) + ah * bl + al * bh) + al * bl
}

# e(k) for whole k >= 1: a table to k = 15 (values to 18 digits), beyond it
# the asymptotic series to the k^-13 term, whose first omitted term is below
# 1e-17 times e(k) for k >= 16.
stirling_table <- c(
  8.10614667953272611e-02, 4.13406959554092970e-02, 2.76779256849983384e-02,
  2.07906721037650934e-02, 1.66446911898211931e-02, 1.38761288230707484e-02,
  1.18967099458917695e-02, 1.04112652619720962e-02, 9.25546218271273285e-03,
  8.33056343336287079e-03, 7.57367548795184059e-03, 6.94284010720952992e-03,
  6.40899418800420714e-03, 5.95137011275884750e-03, 5.55473355196280105e-03)
stirling_error <- function(k) {
  x <- 1 / (k * k)
  # From k = 1000 on, the terms beyond k^-5 are below 1e-20 of e(k).
  out <- (1 / 12 - x * (1 / 360 - x / 1260)) / k
  mid <- k < 1000
  if (any(mid)) {
    km <- k[mid]; x <- x[mid]
    out[mid] <- (1 / 12 - x * (1 / 360 - x * (1 / 1260 - x * (1 / 1680 - x * (1 / 1188 -
                 x * (691 / 360360 - x / 156)))))) / km
    small <- k <= 15
    if (any(small)) out[small] <- stirling_table[k[small]]
  }
  out
}

# g(y) = y - log(1 + y) for y > -1, with 1 + y = num / den when num is given
# (formed accurately by the caller). With v = y / (2 + y), log(1 + y) =
# 2 (v + v^3/3 + v^5/5 + ...) and y - 2 v = y v, so
#   g(y) = y v - 2 v^3 (1/3 + v^2/5 + v^4/7 + ...),
# summed where |v| < 0.1 (-0.18 < y < 0.22) with enough terms (at most 9)
# that the first omitted one is below 2^-56 of the sum; elsewhere
# y - log(1 + y) loses at most 3.5 bits (relative error below 1.5e-15), which
# costs a term t_j a relative 1.5e-15 |log t_j| at most.
y_minus_log1p <- function(y, num = NULL, den = NULL) {
  v <- y / (2 + y)
  series <- abs(v) < 0.1
  out <- v
  if (!all(series)) {
    far <- !series
    out[far] <- y[far] - if (is.null(num)) log1p(y[far]) else log(num[far] / den[far])
  }
  if (any(series)) {
    v <- v[series]
    v2 <- v * v
    terms <- min(9L, max(1L, ceiling(-39 / log(max(v2, 1e-300)))))
    k <- 2L * terms + 1L
    s <- 1 / k
    while (k > 3L) {
      k <- k - 2L
      s <- 1 / k + v2 * s
    }
    out[series] <- y[series] * v - 2 * v2 * v * s
  }
  out
}

# log t_j for j >= 1 (vectors of one length, or scalars beside j), with
# n q = hi + lo exactly and j <= J < n:
#   log t_j = e(n) - e(j) - e(n-j) - j g(y1) - (n-j) g(y2)
#             + log(n q sqrt(n / (2 pi j (n-j))) / (j + n q)),
# y1 = n q / j, y2 = -n q / (n - j), the last term log(q) +
# log(n / (2 pi j (n-j)))/2 - log(p_j) taken as one logarithm.
smirnov_log_terms <- function(j, n, q, hi, lo) {
  k <- n - j
  # n (1 - p_j) = (n - j) - n q, accurate as the difference is taken on
  # the exact n q.
  m2 <- (k - hi) - lo
  dev <- j * y_minus_log1p(hi / j) + k * y_minus_log1p(-hi / k, m2, k)
  stirling_error(n) - stirling_error(j) - stirling_error(k) - dev +
    log(hi * sqrt(n / (2 * pi * j * k)) / (j + hi))
}

# log P(D_n^+ >= q) for vectors q (0 < q < 1) and n (whole, >= 1) of one
# length: the log of the positive-term sum above, each value's terms
# shifted by their largest before exponentiation.
log_smirnov_upper <- function(q, n) {
  hi <- n * q
  lo <- product_error(n, q, hi)
  # J = n - ceiling(n q), less one when n q is a whole number: the largest j
  # with j < n - n q, decided on the exact n q.
  c <- ceiling(hi)
  J <- n - c - (c == hi & lo >= 0)
  lt0 <- n * log1p(-q)  # j = 0: (1 - q)^n
  if (length(q) == 1L) {
    if (J < 1) return(lt0)
    lt <- c(lt0, smirnov_log_terms(as.double(seq_len(J)), n, q, hi, lo))
    top <- max(lt)
    return(top + log(sum(exp(lt - top))))
  }
  g <- rep.int(seq_along(q), J)
  lt <- c(lt0, smirnov_log_terms(as.double(sequence(J)), n[g], q[g], hi[g], lo[g]))
  g <- c(seq_along(q), g)
  top <- vapply(split(lt, g), max, 0, USE.NAMES = FALSE)
  top + log(vapply(split(exp(lt - top[g]), g), sum, 0, USE.NAMES = FALSE))
}

# log(1 - exp(x)) for x <= 0, accurate at both ends.
log1mexp <- function(x) {
  ifelse(x > -0.6931471805599453, log(-expm1(x)), log1p(-exp(x)))
}
