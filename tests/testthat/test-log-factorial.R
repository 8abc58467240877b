# log k! enters through the Poisson terms of two successive steps: with
# lengths (t, 1 - t) and a band that admits only count k at time t, the result
# is the binomial probability dbinom(k, n, t), in which log k! and log (n-k)!
# no longer cancel.
single_count <- function(n, k, t) {
  direct_prob(n, c(-1, k - 1, n - 1), c(n + 1, k + 1, n + 1), c(t, 1 - t))
}

test_that("the table gives exact binomial probabilities as it grows and shrinks", {
  # Sizes out of order: the table first grows, is read below its length, then
  # grows again by appending.
  for (n in c(5, 3, 7, 400, 40, 2000, 1)) {
    for (k in unique(c(0, 1, n %/% 3, n))) {
      expect_equal(single_count(n, k, 0.3), dbinom(k, n, 0.3), tolerance = 1e-10,
                   label = sprintf("n = %d, k = %d", n, k))
    }
  }
})

test_that("n = 0 and n = 1 use the entries log 0! = log 1! = 0", {
  expect_identical(direct_prob(0, c(-1, -1), c(1, 1), 1), 1)
  expect_equal(single_count(1, 1, 0.25), 0.25, tolerance = 1e-15)
  expect_equal(single_count(1, 0, 0.25), 0.75, tolerance = 1e-15)
})
