# The reference the other tests compare with: base R's exact two-sided
# distribution, by every route this R has (helper-base-ks.R).

test_that("every route to base R's exact routine gives the closed forms", {
  # P(D_n < q) = n! (2q - 1/n)^n for 1/(2n) <= q <= 1/n, and
  # P(D_n >= q) = 2 (1 - q)^n for max(1/2, 1 - 1/n) <= q <= 1; D_n lies in
  # [1/(2n), 1].
  closed_forms <- list(low = function(q, n) factorial(n) * (2 * q - 1 / n)^n,
                       high = function(q, n) 1 - 2 * (1 - q)^n,
                       zero = function(q, n) 0, one = function(q, n) 1)
  cases <- rbind(
    data.frame(n = 7, q = c(0.01, 1 / 14), closed = "zero"),
    data.frame(n = 7, q = c(1, 1.5), closed = "one"),
    data.frame(n = 1, q = c(0.5, 0.6, 0.9, 0.999), closed = "high"),
    data.frame(n = 2, q = c(0.26, 0.4, 0.5), closed = "low"),
    data.frame(n = 2, q = c(0.5, 0.7, 0.95), closed = "high"),
    data.frame(n = 7, q = c(1 / 14 + 1e-3, 0.1, 1 / 7), closed = "low"),
    data.frame(n = 7, q = c(6 / 7, 0.9, 0.99), closed = "high"),
    data.frame(n = 40, q = c(0.02 + 1e-4, 0.024), closed = "low"),
    data.frame(n = 40, q = c(0.98, 0.99), closed = "high"))
  expect_gte(length(base_ks_routes), 1)
  expect_identical(names(base_ks_routes)[length(base_ks_routes)], "ks.test(exact = TRUE)")
  for (route in names(base_ks_routes)) {
    f <- base_ks_routes[[route]]
    for (k in seq_len(nrow(cases))) {
      n <- cases$n[k]; q <- cases$q[k]
      expect_near(f(q, n), closed_forms[[cases$closed[k]]](q, n), 1e-15,
                  label = sprintf("%s, n = %d, q = %g", route, n, q))
    }
  }
})

test_that("the routes agree with each other, and base_ks_exact takes the first", {
  q <- c(0.05, 0.1, 0.2, 0.35, 0.6)
  for (n in c(3, 30, 150)) {
    first <- base_ks_exact(q, n)
    expect_identical(first, vapply(q, base_ks_routes[[base_ks_route]], 0, n = n))
    for (route in names(base_ks_routes)[-1])
      expect_near(max(abs(vapply(q, base_ks_routes[[route]], 0, n = n) - first)), 0, 1e-14,
                  label = sprintf("%s, n = %d", route, n))
  }
})
