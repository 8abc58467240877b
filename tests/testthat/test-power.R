# Exact power: references that do not go through the mapped bounds.

# Every vector of k counts adding up to n, one per row.
compositions <- function(n, k) {
  if (k == 1) return(matrix(n, 1, 1))
  do.call(rbind, lapply(0:n, function(i) cbind(i, compositions(n - i, k - 1))))
}

# The probability that ks_exact_test() at `level` rejects `y` for a sample
# of n drawn from the cells `points` with probabilities `prob`, by running
# the test on every possible sample (a value in a cell stands for all of it).
enumerated_power <- function(n, points, prob, y, alternative, level = 0.05) {
  counts <- compositions(n, length(points))
  reject <- apply(counts, 1, function(k)
    suppressWarnings(ks_exact_test(rep(points, k), y, alternative = alternative))$p.value <= level)
  sum(apply(counts[reject, , drop = FALSE], 1, stats::dmultinom, prob = prob))
}

die <- stepfun(1:6, c(0, (1:6) / 6))

test_that("the power against a discrete null is that of ks_exact_test's decisions", {
  # a loaded die, with two values the fair one never shows
  loaded <- c(0.5, 1, 2, 2.5, 3, 4, 5, 6, 7)
  loaded_p <- c(0.05, 0.1, 0.15, 0.1, 0.15, 0.15, 0.1, 0.15, 0.05)
  G <- stepfun(loaded, c(0, cumsum(loaded_p)))
  # a continuous alternative: each stretch between atoms is one cell
  cells <- c(0.75, 1.5, 2.5, 3.5, 4.5, 5.5, 6.25)
  cells_p <- diff(punif(c(0.5, 1:6, 6.5), 0.5, 6.5))
  for (alternative in c("two.sided", "less", "greater")) {
    expect_equal(gof_power(5, die, G, alternative = alternative)$power,
                 enumerated_power(5, loaded, loaded_p, die, alternative), tolerance = 1e-12)
    expect_equal(gof_power(4, die, function(q) punif(q, 0.5, 6.5), alternative = alternative)$power,
                 enumerated_power(4, cells, cells_p, die, alternative), tolerance = 1e-12)
    # the size: the null probability of the test's rejections, at most the level
    size <- gof_power(c(1, 6), die, die, alternative = alternative)
    expect_equal(size$power, size$size)
    expect_equal(size$size, c(enumerated_power(1, 1:6, rep(1 / 6, 6), die, alternative),
                              enumerated_power(6, 1:6, rep(1 / 6, 6), die, alternative)),
                 tolerance = 1e-12)
    expect_true(all(size$size <= 0.05))
  }
})

test_that("the size equals the level for continuous nulls", {
  levels <- c(0.01, 0.05, 0.2)
  for (side in c("two.sided", "greater", "less")) {
    statistic <- c("ks", "equal-local", "berk-jones", if (side == "greater") "higher-criticism")
    p <- gof_power(c(2, 7, 60), "pexp", function(q) pexp(q, 2), rate = 2, statistic = statistic,
                   alternative = side, level = levels)
    expect_equal(nrow(p), 9 * length(statistic))
    expect_lt(max(abs(p$power - p$level)), 1e-9)
    expect_lt(max(abs(p$size - p$level)), 1e-9)
  }
})

test_that("at n = 1 the power is a closed form, atoms and flat stretches of either law included", {
  # At n = 1 every test rejects U = F(X) in both tails of mass a/2 (two-sided),
  # at or below a ("greater") or at or above 1 - a ("less").
  a <- 0.05
  # F flat at 1/2 on [1, 2]: F(x) = x/2 on [0, 1], (x - 1)/2 on [2, 3]
  gap <- function(q) ifelse(q < 1, punif(q, 0, 2), ifelse(q < 2, 0.5, punif(q - 1, 0, 2)))
  G <- function(q) pnorm(q, 0.7, 1.5)
  cases <- list(
    list(y = "pnorm", alt = G,
         power = c(1 - (G(qnorm(1 - a / 2)) - G(qnorm(a / 2))), G(qnorm(a)), 1 - G(qnorm(1 - a)))),
    # a third of the data in the gap, where F(X) = 1/2 is accepted
    list(y = gap, alt = function(q) punif(q, 0, 3), power = c(2, 2, 2) * a / 3),
    # a quarter below the null's support, where F(X) = 0
    list(y = gap, alt = function(q) punif(q, -1, 3), power = c(1 + 2 * a, 1 + 2 * a, 2 * a) / 4),
    # atoms of the alternative at the null's critical points and inside
    list(y = "punif", alt = stepfun(c(a / 2, 0.5, 1 - a / 2), c(0, 0.2, 0.7, 1)),
         power = c(0.5, 0.2, 0.3)))
  tests <- list(two.sided = c("ks", "equal-local", "berk-jones"),
                greater = c("ks", "equal-local", "berk-jones", "higher-criticism"),
                less = c("ks", "equal-local", "berk-jones"))
  for (k in seq_along(cases)) for (side in names(tests)) {
    cs <- cases[[k]]
    p <- gof_power(1, cs$y, cs$alt, level = a, statistic = tests[[side]], alternative = side,
                   alpha0 = 1)
    expect_equal(p$power, rep(cs$power[match(side, names(tests))], length(tests[[side]])),
                 tolerance = 1e-12, label = sprintf("case %d, %s", k, side))
  }
})

test_that("a small power keeps its relative accuracy", {
  # n = 1, two-sided at level 1e-12: both tails of U = F(X) beyond 5e-13
  a <- 1e-12
  G <- function(q) pnorm(q, 0.5)
  power <- G(qnorm(a / 2)) + pnorm(qnorm(a / 2, lower.tail = FALSE), 0.5, lower.tail = FALSE)
  p <- gof_power(1, "pnorm", G, level = a, statistic = c("ks", "equal-local", "berk-jones"))
  expect_equal(p$power, rep(power, 3), tolerance = 1e-9)
})

test_that("a two-point alternative gives the binomial probabilities of the test's decisions", {
  # C ~ Binomial(n, 0.4) values at x1 = -0.3, the others at x2 = 0.6; under the
  # continuous null, D+ = max(C/n - u1, (C < n) (1 - u2), 0) and
  # D- = max(u1, u2 - C/n): the test accepts when both are below the exact
  # quantile d.
  x <- c(-0.3, 0.6)
  G <- stepfun(x, c(0, 0.4, 1))
  u <- pnorm(x)
  for (n in c(1, 9, 80)) {
    C <- 0:n
    d <- qks(0.05, n, lower.tail = FALSE)
    plus <- pmax(C / n - u[1], (C < n) * (1 - u[2]), 0)
    minus <- pmax(u[1], u[2] - C / n)
    expect_equal(gof_power(n, "pnorm", G)$power, sum(dbinom(C, n, 0.4)[pmax(plus, minus) >= d]),
                 tolerance = 1e-12, label = sprintf("n = %d", n))
  }
})

test_that("the order-statistic tests' power against a two-point alternative is a binomial sum", {
  # With C values at x1 and n - C at x2, U(i) = u1 for i <= C and u2 above:
  # the test accepts when every U(i) lies inside the acceptance bounds.
  x <- c(-0.4, 0.5)
  G <- stepfun(x, c(0, 0.3, 1))
  u <- pnorm(x)
  cases <- data.frame(statistic = c("equal-local", "equal-local", "berk-jones", "berk-jones",
                                    "higher-criticism"),
                      alternative = c("two.sided", "less", "two.sided", "greater", "greater"))
  cases <- merge(cases, data.frame(n = c(2, 12, 70)))
  for (k in seq_len(nrow(cases))) {
    n <- cases$n[k]
    b <- Tarvik:::acceptance_bounds(n, 0.95, cases$statistic[k], cases$alternative[k])
    accept <- vapply(0:n, function(C) {
      ui <- rep(u, c(C, n - C))
      all(b$lower < ui & ui < b$upper)
    }, NA)
    expect_equal(gof_power(n, "pnorm", G, statistic = cases$statistic[k],
                           alternative = cases$alternative[k])$power,
                 1 - sum(dbinom(0:n, n, 0.3)[accept]), tolerance = 1e-12,
                 label = sprintf("%s %s, n = %d", cases$statistic[k], cases$alternative[k], n))
  }
})

test_that("the power is vectorised over n, level and the alternatives", {
  shift <- function(q, s) pnorm(q, s)
  p <- gof_power(c(30, 10), "pnorm", shift, level = c(0.1, 0.05), parameter = c(0.5, 0))
  expect_identical(p$n, rep(c(30, 10), each = 2, times = 2))
  expect_identical(p$level, rep(c(0.05, 0.1), each = 4))
  expect_identical(p$parameter, rep(c(0.5, 0), 4))
  single <- gof_power(10, "pnorm", function(q) pnorm(q, 0.5), level = 0.1)$power
  expect_identical(p$power[p$n == 10 & p$level == 0.1 & p$parameter == 0.5], single)
  l <- gof_power(10, "pnorm", list(shifted = function(q) pnorm(q, 0.5), "pcauchy"), level = 0.1)
  expect_identical(l$alt, c("shifted", "pcauchy"))
  expect_identical(l$power[1], single)
})

test_that("gof_sample_size finds the smallest n, also where the power zigzags", {
  # the two-point alternative again, where the power is a binomial sum at each n
  x <- c(-0.3, 0.6)
  G <- stepfun(x, c(0, 0.4, 1))
  u <- pnorm(x)
  power_at <- function(n) {
    C <- 0:n
    d <- qks(0.05, n, lower.tail = FALSE)
    sum(dbinom(C, n, 0.4)[pmax(C / n - u[1], (C < n) * (1 - u[2]), 0, u[1], u[2] - C / n) >= d])
  }
  curve <- vapply(1:20, power_at, 0)
  target <- 0.2
  first <- which(curve >= target)[1]
  # the power falls back below the target after it, and the bisection
  # between n = 4 and 8 alone would find n = 6
  expect_identical(c(first, which(curve[-(1:first)] < target)[1] + first), c(3L, 4L))
  s <- gof_sample_size(target, "pnorm", G, n_max = 200)
  expect_identical(s$n, as.double(first))
  expect_equal(c(s$power, s$power_before), curve[c(first, first - 1)], tolerance = 1e-12)

  # a loaded die against the fair one
  loaded <- stepfun(1:6, c(0, cumsum(c(1, 1, 1, 1, 1, 2) / 7)))
  s <- gof_sample_size(0.3, die, loaded, n_max = 500)
  seen <- attr(s, "evaluated")$ks
  below <- seen$n < s$n
  expect_identical(seen$n[below], as.double(seq_len(s$n - 1)))
  expect_true(all(seen$power[below] < 0.3))
  expect_gte(s$power, 0.3)

  # continuous: the crossing, with n - 1 below the target
  s <- gof_sample_size(0.8, "pnorm", function(q) pnorm(q, 0.5), statistic = c("ks", "equal-local"))
  expect_true(all(s$power >= 0.8 & s$power_before < 0.8))
  expect_equal(s$power_before,
               gof_power(s$n - 1, "pnorm", function(q) pnorm(q, 0.5),
                         statistic = c("ks", "equal-local"))$power[c(1, 4)])
  # unreachable within n_max
  expect_warning(s <- gof_sample_size(0.9, "pnorm", "pnorm", n_max = 20),
                 "the power of the Kolmogorov-Smirnov test stays below 0.9 up to n_max = 20",
                 fixed = TRUE)
  expect_identical(s$n, NA_real_)
})

test_that("parameters reach the null, whatever their names", {
  expect_equal(gof_power(5, function(q, a) punif(q, 0, a), alt = function(q) punif(q, 0, 2), a = 2)$power,
               0.05, tolerance = 1e-9)
})

test_that("power objects print and plot", {
  p <- gof_power(c(10, 20), "pnorm", function(q) pnorm(q, 1), statistic = c("ks", "equal-local"))
  expect_output(print(p), "null: pnorm; data from: function(q) pnorm(q, 1)", fixed = TRUE)
  expect_output(print(p), "Kolmogorov-Smirnov", fixed = TRUE)
  g <- Tarvik:::power_geometry(p)
  expect_identical(g$groups, c("Kolmogorov-Smirnov", "equal-local"))
  expect_identical(g$xlab, "Sample size n")
  f <- gof_power(10, "pnorm", function(q, s) pnorm(q, s), parameter = c(0, 1, 2))
  expect_identical(Tarvik:::power_geometry(f)$data$x, c(0, 1, 2))
  l <- gof_power(10, "pnorm", list(a = "pcauchy", b = "plogis"))
  expect_identical(Tarvik:::power_geometry(l)$ticks, c("a", "b"))
  skip_if_not(capabilities("png"), "no png device")
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  for (obj in list(p, f, l)) expect_identical(plot(obj), obj)
  grDevices::dev.off()
  unlink(file)
  skip_if_not_installed("ggplot2")
  expect_s3_class(ggplot2::ggplot_build(ggplot2::autoplot(p)), "ggplot_built")
})
