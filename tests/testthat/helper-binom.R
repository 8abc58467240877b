# References from base R's dbinom and pbinom for probabilities of the counting
# process at one and two check points: N(t) ~ Binomial(n, t), and given
# N(t1) = k, N(t2) - k ~ Binomial(n - k, (t2 - t1) / (1 - t1)). Also read by
# bench/bench.R.

# P(lo < N(t) < up), from tail probabilities that do not cancel; far in the
# upper tail, where pbinom's own relative error reaches 1e-13 at n = 1e7, a
# sum of dbinom from the smallest term up.
binom_band <- function(n, t, lo, up) {
  if (up >= n + 1 && lo > n * t) {
    k <- rev(seq(lo + 1, min(n, lo + 60 * sqrt(n * t * (1 - t)))))
    return(sum(dbinom(k, n, t)))
  }
  pbinom(lo, n, t, lower.tail = FALSE) - pbinom(up - 1, n, t, lower.tail = FALSE)
}
# P(lo1 < N(t1) < up1, lo2 < N(t2) < up2), summed over N(t1) = k.
binom_two <- function(n, t, lo, up) {
  k <- seq(max(0, lo[1] + 1), min(n, up[1] - 1))
  p <- (t[2] - t[1]) / (1 - t[1])
  inner <- pbinom(lo[2] - k, n - k, p, lower.tail = FALSE) -
    pbinom(up[2] - 1 - k, n - k, p, lower.tail = FALSE)
  sum(dbinom(k, n, t[1]) * inner)
}
