alternatives <- c("two.sided", "less", "greater")

test_that("the test agrees with ks.test where both are exact", {
  set.seed(42)
  samples <- list(
    list(x = rnorm(5), y = "pnorm", args = list()),
    list(x = rnorm(20, 0.4), y = "pnorm", args = list()),
    list(x = rexp(60, 2), y = pexp, args = list(rate = 2)),
    list(x = runif(99), y = "punif", args = list(min = -0.05, max = 1)),
    list(x = rnorm(300), y = pnorm, args = list(sd = 1.1)))
  for (s in samples) {
    for (alternative in alternatives) {
      ours <- do.call(ks_exact_test, c(list(s$x, s$y), s$args, alternative = alternative))
      base <- do.call(stats::ks.test, c(list(s$x, s$y), s$args, alternative = alternative,
                                        exact = TRUE))
      label <- sprintf("n = %d, %s", length(s$x), alternative)
      expect_identical(ours$statistic, base$statistic, label = label)
      expect_near(ours$p.value, base$p.value, 1e-12, label = label)
      expect_identical(ours$alternative, base$alternative, label = label)
    }
  }
})

test_that("the result is an htest that prints as one", {
  x <- c(0.61, 0.12, 0.93, 0.35, 0.48, 0.77)
  res <- ks_exact_test(x, "punif")
  expect_s3_class(res, "htest")
  expect_named(res, c("statistic", "p.value", "alternative", "method", "data.name", "exact", "log.p.value"))
  expect_identical(res$method, "Exact one-sample Kolmogorov-Smirnov test")
  expect_true(res$exact)
  expect_identical(res$data.name, "x")
  expect_identical(res$statistic, c(D = max(c((1:6) / 6 - sort(x), sort(x) - (0:5) / 6))))
  expect_output(print(res), "Exact one-sample Kolmogorov-Smirnov test", fixed = TRUE)
  expect_output(print(res), "alternative hypothesis: two-sided", fixed = TRUE)
  expect_identical(names(ks_exact_test(x, punif, alternative = "less")$statistic), "D^-")
  expect_identical(names(ks_exact_test(x, punif, alternative = "greater")$statistic), "D^+")
})

test_that("the data are named by the expression given, as ks.test names them", {
  x <- c(0.61, 0.12, 0.93, 0.35, 0.48, 0.77)
  `my sample` <- x
  e <- list(x = x)
  cases <- list(quote(x), quote(`my sample`), quote(x[-1]), quote(rev(x)), quote(e$x), quote((x)),
                quote(c(0.61, 0.12, 0.93, 0.35, 0.48, 0.77, 0.61, 0.12, 0.93, 0.35, 0.48, 0.77) + 0))
  for (cl in cases) {
    ours <- suppressWarnings(eval(bquote(ks_exact_test(.(cl), "punif"))))
    base <- suppressWarnings(eval(bquote(stats::ks.test(.(cl), "punif"))))
    expect_identical(ours$data.name, base$data.name, label = deparse1(cl))
  }
  expect_identical(ks_exact_test(`my sample`, "punif")$data.name, "my sample")
})

test_that("alternative and engine are matched as match.arg() matches them", {
  x <- c(0.61, 0.12, 0.93, 0.35, 0.48, 0.77)
  for (alternative in alternatives) {
    full <- ks_exact_test(x, "punif", alternative = alternative)
    for (given in c(substr(alternative, 1, 1), substr(alternative, 1, 4)))
      expect_identical(ks_exact_test(x, "punif", alternative = given), full, label = given)
  }
  expect_identical(ks_exact_test(x, "punif", alternative = alternatives), ks_exact_test(x, "punif"))
  expect_identical(ks_exact_test(x, "punif", engine = "d"), ks_exact_test(x, "punif", engine = "direct"))
})

test_that("missing values are dropped and ties warned about", {
  x <- c(0.61, 0.12, 0.93, 0.35)
  expect_identical(ks_exact_test(c(NA, x, NA), "punif")[1:4], ks_exact_test(x, "punif")[1:4])
  expect_warning(res <- ks_exact_test(c(x, 0.35), "punif"),
                 "`x` contains ties (first at 0.35), which the null gives with probability 0", fixed = TRUE)
  expect_warning(ks_exact_test(c(x, 0.35), "punif"),
                 "give a null with atoms as a step function or name its `atoms`", fixed = TRUE)
  expect_identical(res$p.value, pks(res$statistic[[1]], 5, lower.tail = FALSE))
})

test_that("the p-value is pks()'s upper tail at the statistic", {
  set.seed(3)
  # samples whose statistics fall at 1/(2n), near 1/n, in the engines' range,
  # near and beyond 1/2, and into the small tail
  samples <- list(0.5, 0.01, (1:2 - 0.5) / 2, c(0.2, 0.9), ((1:7) - 0.5) / 7, runif(7),
                  ((1:10) - 0.5) / 10 + 0.049, runif(50), rnorm(50, 0.3), runif(100)^2,
                  runif(150), ((1:30) - 0.5) / 60)
  for (x in samples) {
    n <- length(x)
    y <- if (min(x) < 0 || max(x) > 1) "pnorm" else "punif"
    for (alternative in alternatives) {
      res <- ks_exact_test(x, y, alternative = alternative)
      side <- if (alternative == "two.sided") "two.sided" else "greater"
      expect_identical(res$p.value, pks(res$statistic[[1]], n, side, lower.tail = FALSE),
                       label = sprintf("n = %d, %s, D = %.17g", n, alternative, res$statistic))
    }
  }
})

test_that("a result prints as an htest, with a tiny p-value shown as it is", {
  res <- ks_exact_test(c(0.12, 0.35, 0.51, 0.77, 0.93), "punif")
  expect_s3_class(res, "htest")
  expect_identical(capture.output(print(res)), capture.output(stats:::print.htest(res)))
  tiny <- ks_exact_test(((1:100) - 0.5) / 200, "punif")
  expect_output(print(tiny), "D = 0.5025, p-value = 6.843e-24", fixed = TRUE)
})
