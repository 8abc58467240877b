# The one-sided statistic's upper tail in closed form, and the exact
# arithmetic it needs.
#
# For 0 < q < 1 and J the largest whole j with j < n (1 - q),
#   P(D_n^+ >= q) = sum_{j=0}^{J} t_j,
#   t_j = q choose(n, j) (1 - q - j/n)^(n-j) (q + j/n)^(j-1)
#       = (n q / l_j) f(j; n, l_j / n),   l_j = j + n q,
# where f(j; n, p) is the binomial probability of j. Every term is positive,
# so the sum is as accurate in relative terms as its terms are, at any size
# of the tail.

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

# The rounding error of the sum s = a + b (as computed in double), exactly
# (Knuth's two-sum): a + b = s + two_sum_error(a, b, s).
two_sum_error <- function(a, b, s) {
  bb <- s - a
  (a - (s - bb)) + (b - bb)
}

# Terms j = 1 ... J of the sum are formed this many at a time.
smirnov_chunk <- 4096

# P(D_n^+ >= q) for one q in (0, 1) and one whole n >= 1, as c(M, S) with
# the tail exp(M) S, M a whole number and S in [1, n + 1], so that tails far
# below the smallest double keep their digits. The terms come from R's
# dbinom() in log form, in chunks of smirnov_chunk, so that no vector is
# longer than that whatever n is. The means l_j = j + n q and n - l_j are
# held exactly as a double and its error (n q = hi + lo exactly). dbinom()
# takes p as a double and forms the means n p and n (1 - p) from it, whose
# roundings move log f by about (mean error) n q / mean: up to 1e-16 n q,
# more than the term's own error from n q of about 10 on. So each term is
# corrected by the first-order change of the deviance in its means,
#   log f(exact) = log f(computed) + n q ((M1 - l_j) / M1 - (M2 - (n - l_j)) / M2),
# M1 and M2 the means dbinom() formed (the second order is below 1e-22).
# For p > 1/2 the term is taken as f(n - j; n, 1 - p) with 1 - p formed on
# the exact means, so that neither p nor 1 - p loses digits to a
# subtraction. The sum keeps exp(M) S with S updated chunk by chunk: each
# chunk's terms are exp(log t_j - M), M the ceiling of the largest log term
# so far, whose subtraction is exact.
smirnov_upper <- function(q, n) {
  hi <- n * q
  lo <- product_error(n, q, hi)
  # J = n - ceiling(n q), less one when n q is a whole number: the largest j
  # with j < n - n q, decided on the exact n q.
  c <- ceiling(hi)
  J <- n - c - (c == hi && lo >= 0)
  # j = 0: (1 - q)^n.
  l0 <- n * log1p(-q)
  M <- ceiling(l0)
  S <- exp(l0 - M)
  if (J < 1) return(c(M, S))
  # The chunks' ends: every smirnov_chunk terms, and where l_j passes n/2.
  half <- floor(n / 2 - hi)
  ends <- c(if (J > smirnov_chunk) seq.int(smirnov_chunk, J - 1, by = smirnov_chunk),
            if (half >= 1 && half < J) half, J)
  ends <- unique(sort(ends))
  from <- 1
  for (to in ends) {
    j <- as.double(from:to)
    from <- to + 1
    k <- n - j
    # l_j = l1 + e1 and n - l_j = l2 + e2 exactly, to the roundings of e1, e2.
    s1 <- j + hi
    t1 <- two_sum_error(j, hi, s1) + lo
    l1 <- s1 + t1
    e1 <- t1 - (l1 - s1)
    s2 <- k - hi
    t2 <- two_sum_error(k, -hi, s2) - lo
    l2 <- s2 + t2
    e2 <- t2 - (l2 - s2)
    if (l1[length(l1)] <= n / 2) {
      p <- l1 / n
      lt <- stats::dbinom(j, n, p, log = TRUE)
      m1 <- n * p
      m2 <- n * (1 - p)
    } else {
      p <- l2 / n
      lt <- stats::dbinom(k, n, p, log = TRUE)
      m2 <- n * p
      m1 <- n * (1 - p)
    }
    # m1 - l1 and m2 - l2 are exact: the means lie within a few roundings.
    lt <- lt + hi * (((m1 - l1) - e1) / m1 - ((m2 - l2) - e2) / m2)
    top <- ceiling(max(lt))
    if (top > M) {
      S <- S * exp(M - top)
      M <- top
    }
    S <- S + sum(exp(lt - M) * (hi / l1))
  }
  c(M, S)
}

# exp(M) S for c(M, S) as smirnov_upper() returns it, and its log: both
# from the product while exp(M) is a normal double (M is whole, so exp(M)
# is correctly rounded to within a unit), so that a log near 0 keeps its
# relative accuracy.
scaled_value <- function(ms) if (ms[1] >= -700) exp(ms[1]) * ms[2] else exp(ms[1] + log(ms[2]))
scaled_log <- function(ms) if (ms[1] >= -700) log(exp(ms[1]) * ms[2]) else ms[1] + log(ms[2])

# log(1 - exp(x)) for x <= 0, accurate at both ends.
log1mexp <- function(x) {
  if (x > -0.6931471805599453) log(-expm1(x)) else log1p(-exp(x))
}
