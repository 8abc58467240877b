# P(D_n < q) from base R's exact routine (the one ks.test(exact = TRUE) uses).
base_pks <- function(q, n) vapply(q, function(x) .Call(stats:::C_pKolmogorov2x, x, n), 0)

# P(D_n^+ >= q) by the closed form
#   q sum_{j=0}^{floor(n(1-q))} choose(n, j) (1 - q - j/n)^(n-j) (q + j/n)^(j-1),
# a sum of positive terms.
smirnov_upper <- function(q, n) {
  vapply(q, function(x) {
    j <- 0:floor(n * (1 - x))
    x * sum(exp(lchoose(n, j) + (n - j) * log(pmax(0, 1 - x - j / n)) + (j - 1) * log(x + j / n)))
  }, 0)
}

test_that("the two-sided distribution agrees with base R's exact routine", {
  for (n in c(1, 2, 5, 10, 50, 100, 500, 1000)) {
    q <- c(1 / (2 * n), 1 / (2 * n) + 1e-10, 1 / (2 * n) + 1e-3, 1 / n,
           c(0.3, 0.6, 1, 1.36, 1.8, 2.5) / sqrt(n), 0.3)
    if (n <= 100) q <- c(q, 0.5, 0.75, 0.99, 1 - 1e-9)
    q <- q[q < 1]
    expect_near(max(abs(pks(q, n) - base_pks(q, n))), 0, 1e-12, label = sprintf("n = %d", n))
  }
  # D_n >= 1/(2n) always
  expect_identical(pks(c(0.01, 0.05), 10), c(0, 0))
})

test_that("near q = 1 the two-sided distribution is twice the one-sided one", {
  # For q >= 1/2 + 1/(2n) the events D^+ >= q and D^- >= q are disjoint.
  for (n in c(3, 10, 40, 1000)) {
    q <- c(0.5 + 1 / (2 * n), 0.6, 0.75, 0.9, 0.99, 1 - 1e-6)
    expect_near(max(abs(pks(q, n, lower.tail = FALSE) - 2 * smirnov_upper(q, n))), 0, 1e-12,
                label = sprintf("n = %d", n))
  }
})

test_that("the one-sided distribution agrees with the closed form", {
  for (n in c(1, 2, 3, 10, 25, 50)) {
    q <- c(1e-3, 0.01, 1 / (2 * n), 1 / n, 0.05, 0.1, 0.2, 0.3, 0.5, 0.7, 0.9, 0.99, 1 - 1e-6)
    q <- q[q < 1]
    ref <- 1 - smirnov_upper(q, n)
    for (alternative in c("greater", "less"))
      expect_near(max(abs(pks(q, n, alternative) - ref)), 0, 1e-13,
                  label = sprintf("n = %d, %s", n, alternative))
  }
})

test_that("values outside (0, 1), NA and the upper tail", {
  q <- c(a = NA, b = -1, c = 0, d = 0.3, e = NaN, f = 1, g = 2)
  p <- pks(q, 10)
  expect_identical(names(p), names(q))
  expect_identical(unname(p[c(1, 5)]), c(NA, NaN))
  expect_identical(unname(p[c(2, 3, 6, 7)]), c(0, 0, 1, 1))
  expect_identical(p[["d"]], pks(0.3, 10))
  # The two tails add up to 1 (each is computed where it is the smaller one).
  for (alternative in c("two.sided", "greater")) {
    up <- pks(q, 10, alternative, lower.tail = FALSE)
    expect_identical(is.na(up), is.na(q))
    expect_near(max(abs(up + pks(q, 10, alternative) - 1), na.rm = TRUE), 0, 2e-16)
  }
  expect_identical(pks(matrix(c(0.1, 0.2, 0.3, 0.4), 2), 10),
                   matrix(pks(c(0.1, 0.2, 0.3, 0.4), 10), 2))
  expect_identical(pks(numeric(0), 5), numeric(0))
})

test_that("the engines agree on wide bands", {
  cases <- data.frame(n = c(1000, 1000, 400), q = c(0.05, 0.1, 0.2),
                      alternative = c("two.sided", "two.sided", "greater"))
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    d <- pks(cs$q, cs$n, cs$alternative, engine = "direct")
    f <- pks(cs$q, cs$n, cs$alternative, engine = "fft")
    expect_near(f, d, 1e-10, label = sprintf("n = %d, q = %g", cs$n, cs$q))
  }
})

test_that("bad arguments are refused with a message naming them", {
  refusals <- list(
    list(list("0.1", 10), "`q` must be a numeric vector, not a character vector"),
    list(list(0.1, 0), "`n` must be a single positive whole number, not 0"),
    list(list(0.1, 10.5), "`n` must be a single positive whole number, not 10.5"),
    list(list(0.1, NA), "`n` must be a single positive whole number, not NA"),
    list(list(0.1, c(3, 0)), "`n` must hold positive whole numbers, but n[2] is 0"),
    list(list(0.1, c(3, NA)), "`n` must hold positive whole numbers, but n[2] is NA"),
    list(list(0.1, c(3, 2.5)), "`n` must hold positive whole numbers, but n[2] is 2.5"),
    list(list(0.1, c(3, 3e8)), "`n` must be at most 266338303, but n[2] is 3e+08"),
    list(list(0.1, c("3", "4")),
         "`n` must be a numeric vector of positive whole numbers, not a character vector"),
    list(list(0.1, 10, log.p = NA), "`log.p` must be TRUE or FALSE, not NA"),
    list(list(0.1, 10, "both"),
         "`alternative` must be one of \"two.sided\", \"greater\", \"less\", not \"both\""),
    list(list(0.1, 10, lower.tail = NA), "`lower.tail` must be TRUE or FALSE, not NA"),
    list(list(0.1, 10, lower.tail = "yes"), "`lower.tail` must be TRUE or FALSE, not \"yes\""))
  for (r in refusals) expect_error(do.call(pks, r[[1]]), r[[2]], fixed = TRUE)
})

test_that("a plain NA quantile gives NA", {
  expect_identical(pks(NA, 5), NA_real_)
  expect_identical(pks(c(NA, 0.5, NA), 5)[c(1, 3)], c(NA_real_, NA_real_))
})
