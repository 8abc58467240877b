# Worked boundary descriptions with their exact probabilities.
direct_cases <- list(
  list(name = "three points, staircase band", n = 3,
       lengths = rep(0.25, 4), lower = c(-1, -1, 0, 1, 2), upper = c(99, 2, 3, 4, 4),
       value = 9 / 16, tol = 1e-15),
  list(name = "start not admitted", n = 3,
       lengths = rep(0.25, 4), lower = c(0, -1, 0, 1, 2), upper = c(99, 2, 3, 4, 4),
       value = 0, tol = 0),
  list(name = "bands that bind nothing", n = 3,
       lengths = rep(0.25, 4), lower = c(-1, -1, -1, -1, 2), upper = c(99, 4, 4, 4, 4),
       value = 1, tol = 1e-15),
  list(name = "twenty points, ten check points", n = 20,
       lengths = rep(0.1, 10), lower = c(-1, -1, 0, 2, 4, 6, 8, 10, 12, 14, 16),
       upper = c(1, 7, 9, 11, 13, 15, 17, 19, 21, 21, 21),
       value = 0.79815404194665, tol = 1e-13),
  list(name = "falling lower bound", n = 5,
       lengths = c(0.5, 0.2, 0.3), lower = c(-1, 3, 1, 4), upper = c(1, 6, 6, 6),
       value = 3 / 16, tol = 1e-15),
  list(name = "empty band", n = 3,
       lengths = rep(1 / 3, 3), lower = c(-1, 0, 2, 2), upper = c(1, 2, 3, 4),
       value = 0, tol = 0),
  list(name = "zero-length step inserted", n = 3,
       lengths = c(0.25, 0.25, 0, 0.5), lower = c(-1, -1, 0, 0, 2), upper = c(1, 2, 3, 3, 4),
       value = 0.65625, tol = 1e-15),
  list(name = "same without the zero-length step", n = 3,
       lengths = c(0.25, 0.25, 0.5), lower = c(-1, -1, 0, 2), upper = c(1, 2, 3, 4),
       value = 0.65625, tol = 1e-15),
  list(name = "no points, every band (-1, 1)", n = 0,
       lengths = c(0.5, 0.5), lower = c(-1, -1, -1), upper = c(1, 1, 1),
       value = 1, tol = 0),
  # A falling upper bound: the counts cut at check point 2 must not come back.
  list(name = "falling upper bound, n = 4", n = 4,
       lengths = c(0.25, 0.25, 0.5), lower = c(-1, -1, -1, 3), upper = c(5, 4, 2, 5),
       value = pbinom(1, 4, 0.5), tol = 1e-15),
  list(name = "falling upper bound, n = 200", n = 200,
       lengths = c(0.25, 0.25, 0.5), lower = c(-1, -1, -1, 199), upper = c(201, 201, 100, 201),
       value = pbinom(99, 200, 0.5), tol = 1e-12),
  list(name = "last lower bound at n", n = 1,
       lengths = c(0.5, 0.5), lower = c(-1, -1, 1), upper = c(2, 2, 2),
       value = 0, tol = 0),
  list(name = "upper bound 0 at the first check point", n = 2,
       lengths = c(0.5, 0.5), lower = c(-1, -1, 1), upper = c(3, 0, 3),
       value = 0, tol = 0)
)

test_that("the direct engine gives the exact probability of worked descriptions", {
  for (case in direct_cases) {
    got <- direct_prob(case$n, case$lower, case$upper, case$lengths)
    expect_near(got, case$value, case$tol, label = case$name)
  }
})

test_that("a single step reduces to a binomial probability", {
  # N(1/3) ~ Binomial(50, 1/3); the final check point admits exactly n.
  for (k in c(0, 7, 16, 30)) {
    got <- direct_prob(50, c(-1, -1, 49), c(51, k + 1, 51), c(1 / 3, 2 / 3))
    expect_equal(got, pbinom(k, 50, 1 / 3), tolerance = 1e-13)
  }
})

test_that("entries the engine does not read have no influence", {
  base <- direct_cases[[1]]
  ref <- direct_prob(base$n, base$lower, base$upper, base$lengths)
  expect_identical(direct_prob(base$n, base$lower, replace(base$upper, 1, -5),
                               c(base$lengths, NaN, 7)), ref)
  expect_identical(direct_prob(base$n, c(base$lower, 1), c(base$upper, 1), base$lengths,
                               m = length(base$lower)), ref)
})

test_that("without steps the result is 1 for n = 0 and 0 otherwise, whatever the vectors", {
  for (m in c(1L, 0L, -3L, NA_integer_)) {
    expect_identical(direct_prob(0, "not read", list(), NULL, m = m), 1)
    expect_identical(direct_prob(7, "not read", list(), NULL, m = m), 0)
  }
})

test_that("inputs that pass the checks keep the algorithm's own result", {
  # A negative or NaN length makes that step's Poisson terms NaN.
  expect_true(is.nan(direct_prob(3, c(-1, -1, 2), c(4, 4, 4), c(-0.5, 1.5))))
  expect_true(is.nan(direct_prob(3, c(-1, -1, 2), c(4, 4, 4), c(NaN, 0.5))))
  # Lengths that do not add up to 1 are a Poisson ratio, not a probability.
  expect_equal(direct_prob(2, c(-1, 1), c(3, 3), 0.5), dpois(2, 1) / dpois(2, 2))
})

test_that("steps whose means lie beyond every integer type give the Poisson ratio's 0", {
  # Means of 1e10 ... 1e300 (above 2^63 for the last two): the rows are taken
  # from the mode's position in double arithmetic; both engines agree.
  for (len in c(1e10, 1e19, 1e300)) {
    expect_identical(direct_prob(2, c(-1, 1), c(3, 3), len), dpois(2, 2 * len) / dpois(2, 2))
    expect_identical(fft_prob(2, c(-1, 1), c(3, 3), len), 0)
    lengths <- c(0.033, 0.047, 0.042, 0.094, 0.048, 0.23, len, 0.0062, 0.1, 0.4)
    lo <- c(-1, -1, -1, 0, 0, 0, 1, 1, 2, 5, 3)
    up <- c(1, 1, 1, 1, 1, 3, 3, 4, 3, 5, 5)
    expect_identical(direct_prob(4, lo, up, lengths), 0)
    expect_identical(fft_prob(4, lo, up, lengths), 0)
  }
})

test_that("the result is a plain numeric vector of length one", {
  got <- direct_prob(3, c(-1, -1, 2), c(4, 4, 4), c(0.5, 0.5))
  expect_identical(attributes(got), NULL)
  expect_type(got, "double")
  expect_length(got, 1L)
})

test_that("one entry below the size limit passes the engine's own limit", {
  skip_on_cran()
  # One entry fewer passes the engine's own limit: no step, n > 0, so 0,
  # after 4 GB of arrays (in a child process).
  out <- run_in_child("cat(.Call(Tarvik:::`_Tarvik_compute_prob`, 266338303, 0, 0, 0L, 0))")
  expect_identical(out, "0")
})
