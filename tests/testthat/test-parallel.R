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

test_that("a shipped closure computes what the closure computes, from its own variables only", {
  shipped <- Tarvik:::shipped_closure
  # Frames two deep, an inner binding shadowing an outer one, a default
  # argument and a nested function reading the frames, a missing argument and
  # `...` in a frame, and a large vector the closure never reads.
  make <- function(a, unused_arg, ...) {
    big <- runif(1e5)
    scale <- 10
    inner <- function(offset) {
      a <- a + offset  # shadows the outer a
      list(
        plain = function(x) a * x + scale,
        defaulted = function(x, k = scale) x * k + a,
        nested = function(x) vapply(x, function(y) y + a, 0),
        no_frame_vars = function(x) x^2,
        dots_name = function(x, ...) sum(x, ...) + a
      )
    }
    inner(0.5)
  }
  closures <- make(2, extra = 1)
  x <- c(1, 2.5, -3)
  for (name in names(closures)) {
    f <- closures[[name]]
    g <- shipped(f)
    expect_identical(g(x), f(x), info = name)
    expect_identical(body(g), body(utils::removeSource(f)), info = name)
    expect_identical(formals(g), formals(f), info = name)
    expect_false(exists("big", envir = environment(g), inherits = FALSE), info = name)
    expect_lt(length(serialize(g, NULL)), 4000)
  }
  expect_identical(sort(ls(environment(shipped(closures$plain)))), c("a", "scale"))
  expect_identical(get("a", environment(shipped(closures$plain))), 2.5)
  expect_identical(ls(environment(shipped(closures$no_frame_vars))), character(0))
  # A package function keeps its namespace; a primitive is returned as it is.
  expect_identical(parent.env(environment(shipped(Tarvik:::ks_tail))), asNamespace("Tarvik"))
  expect_identical(shipped(sqrt), sqrt)
})

test_that("values reach the workers with the variables their function reads", {
  weights <- c(a = 1.5, b = -2)
  big <- numeric(1e6)  # read by no worker
  f <- function(x) sum(weights * x) + length(x)
  X <- list(1:2, c(0.5, 4), c(-1, 1), c(3, 3))
  expect_identical(with_workers(Tarvik:::map_values(X, f)), lapply(X, f))
  g <- function(x, k) x * k + weights[["a"]]
  expect_identical(with_workers(Tarvik:::map_values(1:5, g, k = 3)), lapply(1:5, g, k = 3))
})
