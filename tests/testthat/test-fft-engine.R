# A two-step description: N(1/2) must lie strictly between l1 and u1.
half_band <- function(n, l1, u1) {
  list(n = n, lower = c(-1, l1, n - 1), upper = c(n + 1, u1, n + 1), lengths = c(0.5, 0.5))
}
with_desc <- function(routine, d) routine(d$n, d$lower, d$upper, d$lengths)
binom_band <- function(n, l1, u1) pbinom(u1 - 1, n, 0.5) - pbinom(l1, n, 0.5)

test_that("the FFT engine gives the exact probability of worked descriptions", {
  # Two FFT steps of width 210.
  d <- half_band(400, 190, 210)
  expect_near(with_desc(fft_prob, d), 0.65787760392, 1e-11)
  expect_near(with_desc(fft_prob, d), binom_band(400, 190, 210), 1e-11)
  # Four direct steps (widths 53, 68, 68, 68), then two FFT steps (106, 91).
  lower <- c(-1, 22, 59, 97, 134, 209, 284)
  upper <- c(0, 53, 91, 128, 166, 241, 301)
  len <- c(0.125, 0.125, 0.125, 0.125, 0.25, 0.25)
  expect_near(fft_prob(300, lower, upper, len), 0.84179700762, 1e-11)
  expect_near(fft_prob(300, lower, upper, len), direct_prob(300, lower, upper, len), 1e-13)
})

test_that("steps switch to the FFT at width 80, whatever the transform length", {
  # Step 0 has width u1; step 1 has width n - l1.
  cases <- data.frame(n = c(100, 100, 200, 200, 300), l1 = c(30, 30, 90, 90, 240),
                      u1 = c(79, 80, 128, 129, 260))
  for (i in seq_len(nrow(cases))) {
    d <- with(cases[i, ], half_band(n, l1, u1))
    expect_near(with_desc(fft_prob, d), with(cases[i, ], binom_band(n, l1, u1)), 1e-12,
                label = sprintf("width %d", cases$u1[i]))
  }
  # Below the threshold every step sums the same products in the same order.
  d <- half_band(100, 30, 79)
  expect_identical(with_desc(fft_prob, d), with_desc(direct_prob, d))
})

test_that("degenerate descriptions behave as without steps", {
  for (m in c(1L, 0L, NA_integer_)) {
    expect_identical(fft_prob(0, "not read", NULL, list(), m = m), 1)
    expect_identical(fft_prob(4, "not read", NULL, list(), m = m), 0)
  }
  # Every width <= 0 needs an empty band (here N(1) < 0), so nothing is
  # allocated beyond the distribution and no path survives.
  for (routine in list(fft_prob, direct_prob)) {
    expect_identical(routine(0, c(-1, -1), c(1, 0), 1), 0)
    expect_identical(routine(3, c(-1, 2, 2), c(4, 0, 3), c(0.5, 0.5)), 0)
  }
  # n = 0 with bands (-1, 1) admits the only path.
  expect_identical(fft_prob(0, c(-1, -1, -1), c(1, 1, 1), c(0.5, 0.5)), 1)
})

test_that("a zero-length step leaves the distribution as it was", {
  d <- half_band(400, 190, 210)
  got <- fft_prob(400, c(-1, 190, 190, 399), c(401, 210, 210, 401), c(0.5, 0, 0.5))
  expect_near(got, binom_band(400, 190, 210), 1e-11)
})

test_that("entries the FFT engine does not read have no influence", {
  d <- half_band(400, 190, 210)
  ref <- with_desc(fft_prob, d)
  expect_identical(fft_prob(400, replace(d$lower, 3, NaN), replace(d$upper, 1, -7),
                            c(d$lengths, NA)), ref)
})

test_that("falling bounds give the true non-crossing probability", {
  cases <- list(
    list(n = 5, lengths = c(0.5, 0.2, 0.3), lower = c(-1, 3, 1, 4), upper = c(1, 6, 6, 6),
         value = 3 / 16),
    # FFT steps only: N(1/2) > 90 binds, the later, lower bounds do not.
    list(n = 200, lengths = c(0.5, 0.25, 0.25), lower = c(-1, 90, 50, 199),
         upper = c(201, 201, 201, 201), value = 1 - pbinom(90, 200, 0.5)),
    list(n = 200, lengths = c(0.25, 0.25, 0.5), lower = c(-1, -1, -1, 199),
         upper = c(201, 201, 100, 201), value = pbinom(99, 200, 0.5)),
    list(n = 4, lengths = c(0.25, 0.25, 0.5), lower = c(-1, -1, -1, 3), upper = c(5, 4, 2, 5),
         value = 5 / 16),
    # The start is not admitted; a later lower bound of -1 must not revive it.
    list(n = 3, lengths = c(0.5, 0.5), lower = c(0, -1, 2), upper = c(4, 4, 4), value = 0),
    # A lower bound at n or above excludes every path, even where it falls later.
    list(n = 0, lengths = c(0.5, 0.5), lower = c(-1, 0, -1), upper = c(1, 1, 1), value = 0),
    list(n = 1, lengths = c(0.5, 0.5), lower = c(-1, 1, 0), upper = c(2, 2, 2), value = 0)
  )
  for (case in cases) {
    for (routine in c(fft = fft_prob, direct = direct_prob)) {
      expect_near(routine(case$n, case$lower, case$upper, case$lengths), case$value, 1e-12)
    }
  }
})

test_that("the FFT engine refuses what the direct engine refuses", {
  args <- list(
    list(3, c(-1L, -1L, 2L), c(4, 4, 4), c(0.5, 0.5)),
    list(3, c(-1, -1, 2), c(4, 4, 4), 0.5),
    list(-1, c(-1, -1, 2), c(4, 4, 4), c(0.5, 0.5)),
    list(3, c(-1, 1.5, 2), c(4, 4, 4), c(0.5, 0.5)),
    list(3, c(-1, -1, 2), c(4, 4, 9), c(0.5, 0.5)),
    list(-2, 1, 1, 1)
  )
  for (a in args) {
    e1 <- tryCatch(do.call(direct_prob, a), error = conditionMessage)
    e2 <- tryCatch(do.call(fft_prob, a), error = conditionMessage)
    expect_identical(e2, e1)
    expect_type(e1, "character")
  }
})

test_that("only the two registered names are reachable, in either order", {
  routines <- getDLLRegisteredRoutines("Tarvik")$.Call
  expect_setequal(names(routines), c("_Tarvik_compute_prob", "_Tarvik_compute_prob_fft"))
  expect_true(all(vapply(routines, function(r) r$numParameters, 0) == 5))
  d <- half_band(400, 190, 210)
  expect_near(.Call("_Tarvik_compute_prob_fft", d$n, d$lower, d$upper, 3L, d$lengths,
                    PACKAGE = "Tarvik"), binom_band(400, 190, 210), 1e-11)
  for (name in c("compute_prob", "compute_prob_fft", "R_init_Tarvik", "poisson_prob")) {
    expect_error(.Call(name, d$n, d$lower, d$upper, 3L, d$lengths, PACKAGE = "Tarvik"),
                 "not available for .Call() for package \"Tarvik\"", fixed = TRUE)
  }
  skip_on_cran()
  first_calls <- c(
    "cat(.Call(Tarvik:::`_Tarvik_compute_prob_fft`, 400, c(-1, 190, 399), c(401, 210, 401), 3L, c(0.5, 0.5)),",
    ".Call(Tarvik:::`_Tarvik_compute_prob`, 400, c(-1, 190, 399), c(401, 210, 401), 3L, c(0.5, 0.5)))")
  fft_first <- run_in_child(paste(first_calls, collapse = " "))
  direct_first <- run_in_child(paste(
    "x <- .Call(Tarvik:::`_Tarvik_compute_prob`, 400, c(-1, 190, 399), c(401, 210, 401), 3L, c(0.5, 0.5));",
    "cat(.Call(Tarvik:::`_Tarvik_compute_prob_fft`, 400, c(-1, 190, 399), c(401, 210, 401), 3L, c(0.5, 0.5)), x)"))
  expect_identical(fft_first, direct_first)
  expect_match(fft_first, "^0\\.6578776")
})

test_that("a forced FFT engine warns where its round-off exceeds 1e-8 of the tail asked for", {
  quiet <- function(expr) withCallingHandlers(expr, warning = function(w) {
    fail(conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  # n = 1000: 1900 steps of N = 256, a round-off of 2.5e-10 against P near 0.99
  quiet(pks(1.63 / sqrt(1000), 1000, engine = "fft"))
  # n = 2 * 10^4: 4 * 10^4 steps of N = 1024, 2e-8
  expect_warning(p <- pks(1.63 / sqrt(2e4), 2e4, engine = "fft"),
                 paste("`engine = \"fft\"`: its round-off, up to 2e-08, exceeds 1e-08 of the",
                       "probability it gives (0.99); use engine = \"direct\" for full relative accuracy"),
                 fixed = TRUE)
  expect_near(p, pks(1.63 / sqrt(2e4), 2e4, engine = "direct"), 2e-8)
  # A band of 19 check points at n = 1000: silent for P, warned for a tiny 1 - P, which
  # "auto" takes from the direct engine instead.
  t <- (1:19) / 20
  args <- list(1000, t, 1000 * t - 140, 1000 * t + 140, engine = "fft")
  quiet(do.call(noncrossing_prob, args))
  expect_warning(do.call(noncrossing_prob, c(args, lower.tail = FALSE)),
                 "`engine = \"fft\"`: its round-off, up to 9.2e-12, exceeds 1e-08", fixed = TRUE)
  quiet(u <- do.call(noncrossing_prob, modifyList(args, list(engine = "auto", lower.tail = FALSE))))
  expect_lt(abs(u / noncrossing_prob(1000, t, 1000 * t - 140, 1000 * t + 140, engine = "direct",
                                     lower.tail = FALSE) - 1), 1e-14)
})

test_that("the cost model's transform length is the FFT engine's", {
  skip_on_cran()
  skip_if(nzchar(Sys.getenv("TARVIK_SANITIZER_LOGS")),
          "the sanitizers reserve their shadow memory as address space")
  # The FFT engine refuses a description whose arrays, M + n + 1 doubles for
  # the transform length M of its widest step, exceed 266338304 doubles,
  # before it allocates anything; at one entry fewer it allocates them, which
  # fails at once under a limit on the child's address space. So refusal at
  # n = 266338304 - M and an allocation failure at one less pin M to the
  # model's transform_length().
  widths <- c(80, 128, 129, 1000, 4097, 100000)
  out <- run_in_child(paste(
    "f <- function(n, w) tryCatch({.Call(Tarvik:::`_Tarvik_compute_prob_fft`, n, c(-1, -1),",
    "  c(n + 1, w), 2L, 1); 'ran'}, error = function(e) class(e)[1]);",
    sprintf("for (w in c(%s)) {", paste(widths, collapse = ", ")),
    "  M <- Tarvik:::transform_length(w);",
    "  cat(f(266338304 - M, w), f(266338303 - M, w), '') }"), address_space_kb = 1500000)
  expect_identical(trimws(out), paste(rep("std::bad_array_new_length std::bad_alloc", length(widths)),
                                      collapse = " "))
  expect_identical(Tarvik:::transform_length(widths), c(256, 256, 512, 2048, 16384, 262144))
})

test_that("the FFT engine stays within its round-off model on wide one-sided bands", {
  skip_on_cran()
  # D^+ < d against a null with an atom at 0 of mass 0.3 at n = 3000: some
  # 2000 steps, each as wide as the whole count range, where the engines
  # differ by up to 1.7e-9 (0.3 of what the model allows). engine = "auto"
  # takes the FFT result only where the model's bound is within 1e-8 of it.
  ns <- asNamespace("Tarvik")
  box <- new.env()
  suppressMessages(trace("call_engine", bquote(assign("seen", list(lower, upper), envir = .(box))),
                         where = ns, print = FALSE))
  on.exit(suppressMessages(untrace("call_engine", where = ns)), add = TRUE)
  n <- 3000
  for (d in c(0.005, 0.02, 0.05)) {
    b <- ns$discrete_band(d, n, c(0, 0.3), c(0, 1), "greater")
    direct <- noncrossing_prob(n, b$times, b$lower, b$upper, engine = "direct")
    fft <- suppressWarnings(noncrossing_prob(n, b$times, b$lower, b$upper, engine = "fft"))
    m <- length(box$seen[[1]])
    expect_gt(m, 1900)
    model <- ns$fft_roundoff_of(ns$fft_step_widths(box$seen[[1]], box$seen[[2]], 1, m - 1))
    expect_lte(abs(fft - direct), model, label = sprintf("d = %g", d))
  }
})
