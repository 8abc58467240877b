# Vectorised calls under a future plan with several workers give exactly the
# sequential results; errors in a worker reach the caller with their message.

with_workers <- function(code) {
  skip_on_cran()
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  code
}

test_that("the dispatch runs only under a plan with several workers", {
  skip_if_not_installed("future")
  old <- future::plan(future::sequential)
  on.exit(future::plan(old))
  expect_false(Tarvik:::parallel_plan())
  with_workers(expect_true(Tarvik:::parallel_plan()))
})

test_that("results under a multisession plan are identical to the sequential ones", {
  q <- structure(c(0.05, NA, 0.1, 0.2, 0.3, 1.5, 0.15), dim = c(7L, 1L))
  p <- c(0.5, 0.9, 0.95, 1e-3)
  x <- qnorm(ppoints(40))
  run <- function() list(pks(q, 200), pks(q, 200, lower.tail = FALSE), pks(q, 60, "greater"),
                         pks(0.1, c(50, 200, 200, 1000)), qks(p, 300),
                         qks(p, 300, "greater", lower.tail = FALSE),
                         qq_band(x, level = c(0.9, 0.95, 0.99)))
  serial <- run()
  expect_identical(with_workers(run()), serial)
})

test_that("an error raised in a worker reaches the caller with its message", {
  f <- function(x) if (x == 3) stop("value 3 is refused", call. = FALSE) else x
  expect_error(with_workers(Tarvik:::map_values(1:4, f)), "value 3 is refused", )
  expect_identical(with_workers(Tarvik:::map_values(1:4, function(x) x^2)), as.list((1:4)^2))
})
