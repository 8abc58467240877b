# n = 3, three check points, bands that bind nothing: probability 1.
lo <- c(-1, -1, 2); up <- c(4, 4, 4); len <- c(0.5, 0.5)

test_that("n and m are converted by R's coercion to integer", {
  ref <- direct_prob(3L, lo, up, len, m = 3L)
  conversions <- list(3, 3.9, TRUE + 2L, 3 + 0i, as.raw(3))
  for (v in conversions) {
    expect_identical(direct_prob(v, lo, up, len, m = 3L), ref, label = deparse(v))
    expect_identical(direct_prob(3L, lo, up, len, m = v), ref, label = deparse(v))
  }
  # TRUE is 1: the description ends after one step, so count 3 is never reached.
  expect_identical(direct_prob(TRUE, c(-1, 0), c(2, 2), 1), 1 / dpois(1, 1) * dpois(1, 1))
})

test_that("errors are R conditions carrying the C++ type and the message", {
  err <- tryCatch(direct_prob(-1, lo, up, len), error = identity)
  expect_identical(class(err), c("std::invalid_argument", "C++Error", "error", "condition"))
  expect_identical(names(unclass(err)), c("message", "call", "cppstack"))
  expect_identical(conditionMessage(err), "n must be non-negative, not -1")
})

test_that("a failed call leaves the session usable and the next call exact", {
  for (i in 1:3) expect_error(direct_prob(-2, lo, up, len, m = 3L), "vector::reserve")
  expect_equal(direct_prob(3, lo, up, len), 1, tolerance = 1e-15)
  expect_equal(fft_prob(3, lo, up, len), 1, tolerance = 1e-15)
})

test_that("call_engine() copies no bounds whose first entry is the selector already", {
  skip_if(!capabilities("profmem"), "R without memory profiling")
  ns <- asNamespace("Tarvik")
  d <- ns$ks_description(0.2, 50, TRUE)
  for (tail in list(c(TRUE, FALSE), c(FALSE, TRUE))) {
    d$lower[1] <- ns$engine_output(tail[1], tail[2])
    tracemem(d$lower)
    copies <- capture.output(v <- ns$call_engine(50, d$lower, d$upper, d$lengths, "direct", tail[1], tail[2]))
    untracemem(d$lower)
    expect_identical(copies, character(0))
    ref <- ns$call_engine(50, replace(d$lower, 1, -1), d$upper, d$lengths, "direct")
    expect_equal(v, if (tail[1]) ref else log1p(-ref), tolerance = 1e-12)
  }
})
