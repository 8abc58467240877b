# Every error a user can reach, with its exact message and its condition
# class, grouped by where it is raised: the conversion of n and m in the call
# wrappers, the engines' refusals of a boundary description, the size limits,
# and the argument checks of the exported functions (the checks of a null
# that is no distribution function, case by case, are in the files of the
# functions that take one). A row fails when the call succeeds, raises
# another class, or words its message differently.
# (An allocation failure, "std::bad_alloc", is reachable only by running out
# of memory; tools/reliability/resources.R provokes it.)

# Evaluates `expr` and returns the error it raises, or NULL.
error_of <- function(expr) {
  tryCatch({ force(expr); NULL }, error = identity)
}

expect_refusal <- function(err, message, class, label) {
  expect(!is.null(err), sprintf("%s: no error (expected \"%s\")", label, message))
  if (is.null(err)) return(invisible())
  expect_identical(conditionMessage(err), message, label = label)
  expect(inherits(err, class),
         sprintf("%s: the condition is of class %s, not %s", label,
                 paste(class(err), collapse = "/"), class))
}

routines <- list(direct = direct_prob, fft = fft_prob)

# Runs a row of boundary-description arguments through the engines it names.
# A row: args = list(n, lower, upper, m, lengths), the message, the class, and
# the engines that raise it (both unless said otherwise).
check_routine_rows <- function(rows) {
  for (row in rows) {
    engines <- row$engines %||% names(routines)
    for (e in engines) {
      a <- row$args
      err <- error_of(suppressWarnings(routines[[e]](a[[1]], a[[2]], a[[3]], a[[4]], m = a[[5]])))
      expect_refusal(err, row$message, row$class, sprintf("%s: %s", e, row$message))
    }
  }
}
row <- function(n, lower, upper, lengths, m, message, class, engines = NULL) {
  list(args = list(n, lower, upper, lengths, m), message = message, class = class,
       engines = engines)
}

# A description that passes every check: n = 3, three check points.
lo <- c(-1, -1, 2); up <- c(4, 4, 4); len <- c(0.5, 0.5)

test_that("n and m that do not convert to int are refused with Rcpp's messages, m first", {
  one_var <- new.env(); assign("a", 1, envir = one_var)
  setClass("ErrorTableBox", representation(x = "numeric"), where = globalenv())
  on.exit(removeClass("ErrorTableBox", where = globalenv()))
  single <- function(k) sprintf("Expecting a single value: [extent=%d].", k)
  type <- function(t) sprintf("Not compatible with requested type: [type=%s; target=integer].", t)
  values <- list(
    list(NULL, single(0)), list(numeric(0), single(0)), list(integer(0), single(0)),
    list(c(3, 3), single(2)), list(1:5, single(5)), list(new.env(), single(0)),
    list(quote(f(x)), single(2)),
    list("3", type("character")), list(NA_character_, type("character")),
    list(list(3), type("list")), list(function(x) x, type("closure")),
    list(sum, type("builtin")), list(quote, type("special")), list(one_var, type("environment")),
    list(quote(x), type("symbol")), list(quote(f()), type("language")),
    list(expression(3), type("expression")), list(pairlist(a = 3), type("pairlist")),
    list(getNativeSymbolInfo("_Tarvik_compute_prob", "Tarvik")$address, type("externalptr")),
    list(new("ErrorTableBox", x = 3), type("S4")))
  rows <- list()
  for (v in values) {
    rows[[length(rows) + 1]] <- row(v[[1]], lo, up, len, 3L, v[[2]], "Rcpp::not_compatible")
    rows[[length(rows) + 1]] <- row(3, lo, up, len, v[[1]], v[[2]], "Rcpp::not_compatible")
  }
  # m is converted before n: with both unusable, m's refusal is the one seen.
  rows[[length(rows) + 1]] <- row("3", lo, up, len, c(1, 2), single(2), "Rcpp::not_compatible")
  rows[[length(rows) + 1]] <- row(NULL, lo, up, len, list(3), type("list"), "Rcpp::not_compatible")
  check_routine_rows(rows)
})

test_that("boundary descriptions the engines cannot read safely are refused, naming the argument", {
  bad_type <- function(arg, t) sprintf("%s must be a double vector, not %s", arg, t)
  setClass("ErrorTableBox2", representation(x = "numeric"), where = globalenv())
  on.exit(removeClass("ErrorTableBox2", where = globalenv()))
  wrong <- list(list(c(-1L, -1L, 2L), "integer"), list(factor(lo), "integer"),
                list(c("-1", "-1", "2"), "character"), list(NULL, "NULL"),
                list(as.list(lo), "list"), list(c(TRUE, TRUE, TRUE), "logical"),
                list(complex(real = lo), "complex"), list(as.raw(c(1, 1, 2)), "raw"),
                list(new.env(), "environment"), list(sum, "builtin"),
                list(new("ErrorTableBox2", x = lo), "S4"))
  rows <- list()
  for (w in wrong) {
    rows[[length(rows) + 1]] <- row(3, w[[1]], up, len, 3L, bad_type("lower", w[[2]]), "std::invalid_argument")
    rows[[length(rows) + 1]] <- row(3, lo, w[[1]], len, 3L, bad_type("upper", w[[2]]), "std::invalid_argument")
    rows[[length(rows) + 1]] <- row(3, lo, up, w[[1]], 3L, bad_type("lengths", w[[2]]), "std::invalid_argument")
  }
  ia <- "std::invalid_argument"
  rows <- c(rows, list(
    # n, whatever else is wrong, is checked first.
    row(-1, "x", NULL, list(), 3L, "n must be non-negative, not -1", ia),
    row(-1L, lo, up, len, 0L, "n must be non-negative, not -1", ia),
    # Lengths, against what m needs.
    row(3, lo[1:2], up, len, 3L, "lower has length 2, but m = 3 needs at least 3 entries", ia),
    row(3, lo, up[1:2], len, 3L, "upper has length 2, but m = 3 needs at least 3 entries", ia),
    row(3, lo, up, 0.5, 3L, "lengths has length 1, but m = 3 needs at least 2 entries", ia),
    row(3, numeric(0), up, len, 2L, "lower has length 0, but m = 2 needs at least 2 entries", ia),
    row(3, lo, up, len, .Machine$integer.max,
        "lower has length 3, but m = 2147483647 needs at least 2147483647 entries", ia),
    # The type of a vector is checked before its length, lower before upper
    # before lengths.
    row(3, 1L, up[1], 1L, 3L, "lower must be a double vector, not integer", ia),
    row(3, lo[1], up[1], 1L, 3L, "lower has length 1, but m = 3 needs at least 3 entries", ia),
    row(3, lo, up[1], "x", 3L, "upper has length 1, but m = 3 needs at least 3 entries", ia),
    # Bounds: whole numbers in -1 ... n + 1, lower before upper; R's NA is a NaN.
    row(3, c(-1, NaN, 2), up, len, 3L, "lower[2] must be a finite whole number, not NaN", ia),
    row(3, c(-1, NA, 2), up, len, 3L, "lower[2] must be a finite whole number, not NA", ia),
    row(3, c(-1, Inf, 2), up, len, 3L, "lower[2] must be a finite whole number, not Inf", ia),
    row(3, c(-Inf, -1, 2), up, len, 3L, "lower[1] must be a finite whole number, not -Inf", ia),
    row(3, c(-1, 0.5, 2), up, len, 3L, "lower[2] must be a finite whole number, not 0.5", ia),
    row(3, c(-1, -1, 2), c(4, 4, 4.5), len, 3L, "upper[3] must be a finite whole number, not 4.5", ia),
    row(3, lo, c(4, 4, 5e-324), len, 3L,
        "upper[3] must be a finite whole number, not 4.94065645841247e-324", ia),
    row(3, c(-7, -1, 2), up, len, 3L, "lower[1] = -7 lies outside -1 ... n + 1 = 4", ia),
    row(3, c(-1, -1e300, 2), up, len, 3L, "lower[2] = -1e+300 lies outside -1 ... n + 1 = 4", ia),
    row(3, lo, c(4, 4, 5), len, 3L, "upper[3] = 5 lies outside -1 ... n + 1 = 4", ia),
    row(3, lo, c(4, -2, 4), len, 3L, "upper[2] = -2 lies outside -1 ... n + 1 = 4", ia),
    row(3, c(-1, -2, 2), up, len, 3L, "lower[2] = -2 lies outside -1 ... n + 1 = 4", ia),
    row(3, lo, c(4, Inf, 4), len, 3L, "upper[2] must be a finite whole number, not Inf", ia),
    row(0, c(2, -1), c(1, 1), 1, 2L, "lower[1] = 2 lies outside -1 ... n + 1 = 1", ia),
    row(3, c(-1, 0.5, 2), c(4, 4, 9), len, 3L, "lower[2] must be a finite whole number, not 0.5", ia),
    # The direct engine reads the last lower bound; the FFT engine does not.
    row(3, c(-1, -1, NA), up, len, 3L, "lower[3] must be a finite whole number, not NA", ia,
        engines = "direct"),
    row(3, c(-1, -1, 9), up, len, 3L, "lower[3] = 9 lies outside -1 ... n + 1 = 4", ia,
        engines = "direct"),
    # Check point 0's lower bound selects what is returned: the FFT engine
    # computes no complement.
    row(3, c(-2, -1, 2), up, len, 3L, "the FFT engine computes no complement; use the direct engine",
        ia, engines = "fft"),
    row(3, c(-4, -1, 2), up, len, 3L, "the FFT engine computes no complement; use the direct engine",
        ia, engines = "fft")))
  check_routine_rows(rows)
  # What is not read is not checked: upper[1], the FFT engine's last lower
  # bound, entries beyond m, and with m <= 1 the vectors altogether.
  for (routine in routines) {
    expect_equal(routine(3, lo, c(NaN, 4, 4), len), 1, tolerance = 1e-15)
    expect_equal(routine(3, c(lo, NaN), c(up, -7), c(len, NA), m = 3L), 1, tolerance = 1e-15)
    expect_identical(routine(0, "x", NULL, sum, m = 1L), 1)
  }
  expect_no_error(fft_prob(3, c(-1, -1, NA), up, len))
})

test_that("n beyond what the routines take is refused with the standard length error", {
  # n + 1 as an unsigned 32-bit count above 536870911, every n <= -2 included.
  le <- "std::length_error"
  check_routine_rows(list(
    row(-2, lo, up, len, 3L, "vector::reserve", le),
    row(-2L, 0, 0, 0, 0L, "vector::reserve", le),
    row(-.Machine$integer.max, lo, up, len, 3L, "vector::reserve", le),
    row(.Machine$integer.max, lo, up, len, 3L, "vector::reserve", le),
    row(536870911, 0, 0, 0, 0L, "vector::reserve", le),
    # NA and numbers beyond int convert to R's NA integer, the most negative int.
    row(NA, lo, up, len, 3L, "vector::reserve", le),
    row(NA_real_, lo, up, len, 3L, "vector::reserve", le),
    row(1e10, lo, up, len, 3L, "vector::reserve", le),
    # The check of n comes before those of the description.
    row(-2, "x", NULL, list(), 3L, "vector::reserve", le)))
  expect_warning(error_of(direct_prob(1e10, lo, up, len)), "NAs introduced by coercion to integer range",
                 fixed = TRUE)
})

test_that("working arrays beyond 266338304 doubles are refused with the array-length error", {
  # Before anything is allocated. FFT engine: n = 2^26, one step of width
  # n + 1, so that M = 2^28 and M + n + 1 exceed the limit; direct engine:
  # n + 1 = 266338305.
  n <- 2^26
  nl <- "std::bad_array_new_length"
  check_routine_rows(list(
    row(n, c(-1, -1), c(n + 1, n + 1), 1, 2L, nl, nl, engines = "fft"),
    row(266338304, 0, 0, 0, 0L, nl, nl, engines = "direct")))
})

test_that("the exported functions refuse bad arguments, naming the argument and what was given", {
  one_of <- function(arg, choices, given)
    sprintf("`%s` must be one of %s, not %s", arg, paste0("\"", choices, "\"", collapse = ", "), given)
  engines <- c("auto", "direct", "fft")
  band_types <- c("equal-local", "ks", "berk-jones")
  die <- stepfun(1:6, c(0, (1:6) / 6))
  alt_f <- function(q) pnorm(q, 1)
  band <- qq_band(c(0.1, 0.5, 0.9))
  count <- function(given, what = "non-negative")
    sprintf("`n` must be a single %s whole number, not %s", what, given)
  rows <- list(
    # noncrossing_prob: n
    list(quote(noncrossing_prob(-1, 0.5, 1, 3)), count("-1")),
    list(quote(noncrossing_prob(2.5, 0.5, 1, 3)), count("2.5")),
    list(quote(noncrossing_prob(NA, 0.5, 1, 3)), count("NA")),
    list(quote(noncrossing_prob(NaN, 0.5, 1, 3)), count("NaN")),
    list(quote(noncrossing_prob(Inf, 0.5, 1, 3)), count("Inf")),
    list(quote(noncrossing_prob(c(1, 2), 0.5, 1, 3)), count("a numeric vector of length 2")),
    list(quote(noncrossing_prob("5", 0.5, 1, 3)), count("\"5\"")),
    list(quote(noncrossing_prob(NULL, 0.5, 1, 3)), count("NULL")),
    list(quote(noncrossing_prob(TRUE, 0.5, 1, 3)), count("TRUE")),
    list(quote(noncrossing_prob(3 + 0i, 0.5, 1, 3)), count("3+0i")),
    list(quote(noncrossing_prob(sum, 0.5, 1, 3)), count("a function")),
    list(quote(noncrossing_prob(list(1), 0.5, 1, 3)), count("an object of class \"list\"")),
    list(quote(noncrossing_prob(266338304, 0.5, 1, 3)), "`n` must be at most 266338303, not 266338304"),
    list(quote(noncrossing_prob(1e9, 0.5, 1, 3)), "`n` must be at most 266338303, not 1e+09"),
    # noncrossing_prob: times
    list(quote(noncrossing_prob(5, "a", 1, 3)), "`times` must be a numeric vector, not a character vector"),
    list(quote(noncrossing_prob(5, NULL, 1, 3)), "`times` must be a numeric vector, not NULL"),
    list(quote(noncrossing_prob(5, factor(1), 1, 3)), "`times` must be a numeric vector, not a factor vector"),
    list(quote(noncrossing_prob(5, list(0.5), 1, 3)),
         "`times` must be a numeric vector, not an object of class \"list\""),
    list(quote(noncrossing_prob(5, c(0.5, NA), c(1, 1), c(3, 3))),
         "`times` must not contain NA or NaN, but times[2] is NA"),
    list(quote(noncrossing_prob(5, c(0.5, NaN), c(1, 1), c(3, 3))),
         "`times` must not contain NA or NaN, but times[2] is NaN"),
    list(quote(noncrossing_prob(5, c(-0.1, 0.5), c(1, 1), c(3, 3))),
         "`times` must lie in [0, 1], but times[1] is -0.1"),
    list(quote(noncrossing_prob(5, c(0.5, 1.5), c(1, 1), c(3, 3))),
         "`times` must lie in [0, 1], but times[2] is 1.5"),
    list(quote(noncrossing_prob(5, Inf, 1, 3)), "`times` must lie in [0, 1], but times[1] is Inf"),
    list(quote(noncrossing_prob(5, c(0.5, 0.2), c(1, 1), c(3, 3))),
         "`times` must be non-decreasing, but times[2] = 0.2 is below times[1] = 0.5"),
    # noncrossing_prob: lower and upper
    list(quote(noncrossing_prob(5, c(0.2, 0.5), 1, c(3, 3))),
         "`lower` must have the same length as `times` (2), not 1"),
    list(quote(noncrossing_prob(5, c(0.2, 0.5), c(1, 1), 3)),
         "`upper` must have the same length as `times` (2), not 1"),
    list(quote(noncrossing_prob(5, c(0.2, 0.5), c(1, 1), c(3, 3, 4))),
         "`upper` must have the same length as `times` (2), not 3"),
    list(quote(noncrossing_prob(5, c(0.2, 0.5), list(1, 1), c(3, 3))),
         "`lower` must be a numeric vector, not an object of class \"list\""),
    list(quote(noncrossing_prob(5, c(0.2, 0.5), c(1, 1), c(TRUE, FALSE))),
         "`upper` must be a numeric vector, not a logical vector"),
    list(quote(noncrossing_prob(5, c(0.2, 0.5), c(1, NA), c(3, 3))),
         "`lower` must not contain NA or NaN, but lower[2] is NA"),
    list(quote(noncrossing_prob(5, c(0.2, 0.5), c(1, 1), c(3, NaN))),
         "`upper` must not contain NA or NaN, but upper[2] is NaN"),
    list(quote(noncrossing_prob(5, c(0.2, 0.5), c("1", "1"), c(3, 3))),
         "`lower` must be a numeric vector, not a character vector"),
    list(quote(noncrossing_prob(5, 0.5, TRUE, 3)), "`lower` must be a numeric vector, not a logical vector"),
    list(quote(noncrossing_prob(5, 0.5, 1, NULL)), "`upper` must be a numeric vector, not NULL"),
    # engine, in every function that takes it
    list(quote(noncrossing_prob(5, 0.5, 1, 3, engine = "none")), one_of("engine", engines, "\"none\"")),
    list(quote(noncrossing_prob(5, 0.5, 1, 3, engine = NA)), one_of("engine", engines, "NA")),
    list(quote(noncrossing_prob(5, 0.5, 1, 3, engine = 1)), one_of("engine", engines, "1")),
    list(quote(noncrossing_prob(5, 0.5, 1, 3, engine = c("direct", "fft"))),
         one_of("engine", engines, "a character vector of length 2")),
    list(quote(noncrossing_prob(5, 0.5, 1, 3, engine = character(0))),
         one_of("engine", engines, "a character vector of length 0")),
    list(quote(ordstat_prob(0.5, 1, engine = "x")), one_of("engine", engines, "\"x\"")),
    list(quote(pks(0.5, 5, engine = "x")), one_of("engine", engines, "\"x\"")),
    list(quote(ks_exact_test(0.5, "punif", engine = "x")), one_of("engine", engines, "\"x\"")),
    # ordstat_prob
    list(quote(ordstat_prob("a", 1)), "`lower` must be a numeric vector, not a character vector"),
    list(quote(ordstat_prob(NULL, NULL)), "`lower` must be a numeric vector, not NULL"),
    list(quote(ordstat_prob(c(0, 0.5), list(1, 1))),
         "`upper` must be a numeric vector, not an object of class \"list\""),
    list(quote(ordstat_prob(c(0, NA), c(1, 1))), "`lower` must not contain NA or NaN, but lower[2] is NA"),
    list(quote(ordstat_prob(c(0, 0.5), c(1, NaN))), "`upper` must not contain NA or NaN, but upper[2] is NaN"),
    list(quote(ordstat_prob(c(0, 1.5), c(1, 1))), "`lower` must lie in [0, 1], but lower[2] is 1.5"),
    list(quote(ordstat_prob(c(0, -0.5), c(1, 1))), "`lower` must lie in [0, 1], but lower[2] is -0.5"),
    list(quote(ordstat_prob(c(0, 0.5), c(1, 2))), "`upper` must lie in [0, 1], but upper[2] is 2"),
    list(quote(ordstat_prob(c(0, 0.2), c(-0.5, 1))), "`upper` must lie in [0, 1], but upper[1] is -0.5"),
    list(quote(ordstat_prob(0, NULL)), "`upper` must be a numeric vector, not NULL"),
    list(quote(ordstat_prob(0, 1, log.p = NA)), "`log.p` must be TRUE or FALSE, not NA"),
    list(quote(ordstat_prob(0, 1, lower.tail = "no")), "`lower.tail` must be TRUE or FALSE, not \"no\""),
    list(quote(ordstat_prob(c(0, 0.5), c(1, 1, 1))),
         "`lower` and `upper` must have the same length, not 2 and 3"),
    # pks
    list(quote(pks("a", 5)), "`q` must be a numeric vector, not a character vector"),
    list(quote(pks(NULL, 5)), "`q` must be a numeric vector, not NULL"),
    list(quote(pks(sum, 5)), "`q` must be a numeric vector, not a function"),
    list(quote(pks(list(0.5), 5)), "`q` must be a numeric vector, not an object of class \"list\""),
    list(quote(pks(factor(1), 5)), "`q` must be a numeric vector, not a factor vector"),
    list(quote(pks(0.5, 0)), count("0", "positive")),
    list(quote(pks(0.5, -1)), count("-1", "positive")),
    list(quote(pks(0.5, 1.5)), count("1.5", "positive")),
    list(quote(pks(0.5, NA_character_)), count("NA", "positive")),
    list(quote(pks(0.5, 266338304)), "`n` must be at most 266338303, not 266338304"),
    list(quote(pks(0.1, c(3, 0))), "`n` must hold positive whole numbers, but n[2] is 0"),
    list(quote(pks(0.1, c(3, 2.5))), "`n` must hold positive whole numbers, but n[2] is 2.5"),
    list(quote(pks(0.1, c(3, 3e8))), "`n` must be at most 266338303, but n[2] is 3e+08"),
    list(quote(pks(0.1, c("3", "4"))),
         "`n` must be a numeric vector of positive whole numbers, not a character vector"),
    list(quote(pks(0.5, 5, alternative = "x")),
         one_of("alternative", c("two.sided", "greater", "less"), "\"x\"")),
    list(quote(pks(0.5, 5, alternative = NA)),
         one_of("alternative", c("two.sided", "greater", "less"), "NA")),
    list(quote(pks(0.5, 5, alternative = c("less", "greater"))),
         one_of("alternative", c("two.sided", "greater", "less"), "a character vector of length 2")),
    # ks_exact_test
    list(quote(ks_exact_test("a", "punif")), "`x` must be a numeric vector, not a character vector"),
    list(quote(ks_exact_test(list(0.5), "punif")),
         "`x` must be a numeric vector, not an object of class \"list\""),
    list(quote(ks_exact_test(numeric(0), "punif")), "`x` must contain at least one value that is not NA"),
    list(quote(ks_exact_test(c(NA_real_, NA_real_), "punif")),
         "`x` must contain at least one value that is not NA"),
    list(quote(ks_exact_test(0.5, "no_such_distribution")),
         "`y` must be a distribution function or the name of one, but no function \"no_such_distribution\" was found"),
    list(quote(ks_exact_test(0.5, 3)),
         "`y` must be a distribution function or the name of one, not 3; for a two-sample test use stats::ks.test(x, y)"),
    list(quote(ks_exact_test(0.5, NULL)), "`y` must be a distribution function or the name of one, not NULL"),
    list(quote(ks_exact_test(0.5, NA_character_)),
         "`y` must be a distribution function or the name of one, not NA"),
    list(quote(ks_exact_test(0.5, c("punif", "pnorm"))),
         "`y` must be a distribution function or the name of one, not a character vector of length 2"),
    list(quote(ks_exact_test(0.5, list())),
         "`y` must be a distribution function or the name of one, not an object of class \"list\""),
    list(quote(ks_exact_test(0.5, "punif", alternative = "x")),
         one_of("alternative", c("two.sided", "less", "greater"), "\"x\"")),
    # ks_exact_test: a null that returns no probabilities
    list(quote(ks_exact_test(c(0.1, 0.5, 0.7), function(q) "a")),
         "`y` must return one probability for each value it is given, but for 3 values it returned \"a\""),
    list(quote(ks_exact_test(c(0.1, 0.5, 0.7), function(q) numeric(0))),
         "`y` must return one probability for each value it is given, but for 3 values it returned a numeric vector of length 0"),
    list(quote(ks_exact_test(c(0.1, 0.5, 0.7), function(q) q * 2)),
         "`y` must be a distribution function: y(0.7) = 1.4 is above 1"),
    list(quote(ks_exact_test(c(0.1, 0.5, 0.7), function(q) rep(NA_real_, length(q)))),
         "`y` returned NA at x = 0.1"),
    # qks
    list(quote(qks("0.5", 10)), "`p` must be a numeric vector, not a character vector"),
    list(quote(qks(1.5, 10)), "`p` must lie in [0, 1], but p[1] is 1.5"),
    list(quote(qks(c(0.5, -0.1), 10)), "`p` must lie in [0, 1], but p[2] is -0.1"),
    list(quote(qks(0.5, 10, log.p = TRUE)), "`p` must be at most 0 with log.p = TRUE, but p[1] is 0.5"),
    list(quote(qks(0.5, 0)), count("0", "positive")),
    list(quote(qks(0.5, c(10, 1.5))), "`n` must hold positive whole numbers, but n[2] is 1.5"),
    list(quote(qks(0.5, 10, "both")), one_of("alternative", c("two.sided", "greater", "less"), "\"both\"")),
    list(quote(qks(0.5, 10, lower.tail = NA)), "`lower.tail` must be TRUE or FALSE, not NA"),
    list(quote(qks(0.5, 10, log.p = 1)), "`log.p` must be TRUE or FALSE, not 1"),
    list(quote(qks(0.5, 10, engine = "x")), one_of("engine", engines, "\"x\"")),
    # gof_test
    list(quote(gof_test(1:3 / 4, punif, statistic = "ad")),
         one_of("statistic", c("equal-local", "berk-jones", "higher-criticism"), "\"ad\"")),
    list(quote(gof_test(1:3 / 4, punif, alternative = "both")),
         one_of("alternative", c("two.sided", "greater", "less"), "\"both\"")),
    list(quote(gof_test(1:3 / 4, punif, statistic = "higher-criticism", alternative = "less")),
         "`alternative` must be \"greater\" for the higher-criticism statistic, not \"less\""),
    list(quote(gof_test(1:3 / 4, punif, statistic = "higher-criticism", alpha0 = 0)),
         "`alpha0` must be a single number in (0, 1], not 0"),
    list(quote(gof_test(1:3 / 4, punif, statistic = "higher-criticism", alpha0 = 0.2)),
         "`alpha0` must be at least 1/n = 0.333333333333333 for n = 3, not 0.2"),
    list(quote(gof_test("a", punif)), "`x` must be a numeric vector, not a character vector"),
    list(quote(gof_test(NA_real_, punif)), "`x` must contain at least one value that is not NA"),
    list(quote(gof_test(1:3, "pnope")),
         "`y` must be a distribution function or the name of one, but no function \"pnope\" was found"),
    list(quote(gof_test(1:3, 3)), "`y` must be a distribution function or the name of one, not 3"),
    list(quote(gof_test(1:3, function(q) q)), "`y` must be a distribution function: y(2) = 2 is above 1"),
    list(quote(gof_test(1:3 / 4, punif, engine = "gpu")), one_of("engine", engines, "\"gpu\"")),
    # ordstat_band and the data bands
    list(quote(ordstat_band(0)), count("0", "positive")),
    list(quote(ordstat_band(2.5)), count("2.5", "positive")),
    list(quote(ordstat_band(10, 1)), "`level` must be a single number strictly between 0 and 1, not 1"),
    list(quote(ordstat_band(10, c(0.9, 0.95))),
         "`level` must be a single number strictly between 0 and 1, not a numeric vector of length 2"),
    list(quote(ordstat_band(10, NA)), "`level` must be a single number strictly between 0 and 1, not NA"),
    list(quote(ordstat_band(10, type = "dkw")), one_of("type", band_types, "\"dkw\"")),
    list(quote(qq_band("a")), "`x` must be a numeric vector, not a character vector"),
    list(quote(qq_band(c(NA_real_, NA))), "`x` must contain at least one value that is not NA"),
    list(quote(qq_band(1:3, "qnope")),
         "`distribution` must be a quantile function or the name of one, but no function \"qnope\" was found"),
    list(quote(qq_band(1:3, 2)), "`distribution` must be a quantile function or the name of one, not 2"),
    list(quote(qq_band(1:3, function(p) "a")),
         "`distribution` must return one quantile for each probability it is given, but for 9 probabilities it returned \"a\""),
    list(quote(qq_band(1:3, level = 0)), "`level` must lie strictly between 0 and 1, but level[1] is 0"),
    list(quote(pp_band(1:3, punif, level = c(0.5, NA))),
         "`level` must lie strictly between 0 and 1, but level[2] is NA"),
    list(quote(ecdf_band(1:3, level = c(0.5, 0.9, 0.5))),
         "`level` must not repeat a value, but level[3] is 0.5 again"),
    list(quote(qq_band(1:3, level = "a")),
         "`level` must be a numeric vector of levels strictly between 0 and 1, not a character vector"),
    list(quote(qq_band(1:3, level = numeric(0))),
         "`level` must be a numeric vector of levels strictly between 0 and 1, not a numeric vector of length 0"),
    list(quote(pp_band(1:3, cdf = function(q) q)), "`cdf` must be a distribution function: cdf(2) = 2 is above 1"),
    list(quote(ecdf_band(1:3, cdf = "pnope")),
         "`cdf` must be a distribution function or the name of one, but no function \"pnope\" was found"),
    list(quote(pp_band(1:3, type = "x")), one_of("type", band_types, "\"x\"")),
    # gof_power and gof_sample_size
    list(quote(gof_power(10, die, alt_f, statistic = "equal-local")),
         "`y` may be a step function only for the Kolmogorov-Smirnov test (statistic = \"ks\"), not for \"equal-local\", whose tests need a continuous null"),
    list(quote(gof_power(10, die, alt_f, rate = 2)),
         "`...` must be empty when `y` is a step function, which takes no parameters, but it holds 1 value"),
    # (the points named depend on the grid the null is checked on)
    list(quote(gof_power(10, dnorm, alt_f)), "`y` must be a distribution function: y(", "prefix"),
    list(quote(gof_power(10, function(q) pnorm(q) / 2, alt_f)),
         "`y` must be a distribution function, rising from 0 to 1, but y(8.98846567431158e+307) = 0.5"),
    list(quote(gof_power(10, "pnorm", function(q) 1 - pnorm(q))),
         "`alt` must be a distribution function: alt(", "prefix"),
    list(quote(gof_power(10, function(q) ifelse(q < 0, 0, 0.3 + 0.7 * pexp(q)), "pexp")),
         "`y` jumps at 0, from 0 just below to 0.3: the power needs a continuous null, or a step function for a discrete null of the Kolmogorov-Smirnov test"),
    list(quote(gof_power(0, "pnorm", alt_f)), "`n` must be a single positive whole number, not 0"),
    list(quote(gof_power(NA, "pnorm", alt_f)), "`n` must be a single positive whole number, not NA"),
    list(quote(gof_power(c(10, NA), "pnorm", alt_f)), "`n` must hold positive whole numbers, but n[2] is NA"),
    list(quote(gof_power(10, "pnorm", alt_f, level = 1)), "`level` must lie strictly between 0 and 1, but level[1] is 1"),
    list(quote(gof_power(10, "pnorm", alt_f, statistic = "ad")),
         "`statistic` must be one of \"ks\", \"equal-local\", \"berk-jones\", \"higher-criticism\", not \"ad\""),
    list(quote(gof_power(10, "pnorm", alt_f, statistic = "higher-criticism", alternative = "less")),
         "`alternative` must be \"greater\" for the higher-criticism statistic, not \"less\""),
    list(quote(gof_power(10, "pnorm", alt_f, parameter = c(1, NA))),
         "`parameter` must not contain NA or NaN, but parameter[2] is NA"),
    list(quote(gof_power(10, "pnorm", "nosuch")),
         "`alt` must be a distribution function or the name of one, but no function \"nosuch\" was found"),
    list(quote(gof_power(10, function(q, a) punif(q, 0, a), alt_f, a = 2)),
         "`a` matches `alt` partially, and is taken for it; to pass `a` on to the null function, name `alt` in full"),
    list(quote(gof_sample_size(1, "pnorm", alt_f)), "`power` must be a single number strictly between 0 and 1, not 1"),
    list(quote(gof_sample_size(0.8, "pnorm", alt_f, n_max = 0.5)),
         "`n_max` must be a single positive whole number, not 0.5"),
    # missing arguments, digits and colours
    list(quote(pks(0.5)), "`n` is missing, with no default"),
    list(quote(qks(n = 5)), "`p` is missing, with no default"),
    list(quote(noncrossing_prob(5, lower = 1, upper = 3)), "`times` is missing, with no default"),
    list(quote(ordstat_prob(upper = 0.5)), "`lower` is missing, with no default"),
    list(quote(ordstat_band()), "`n` is missing, with no default"),
    list(quote(ks_exact_test(c(0.1, 0.5))), "`y` is missing, with no default"),
    list(quote(gof_test(y = punif)), "`x` is missing, with no default"),
    list(quote(pp_band()), "`x` is missing, with no default"),
    list(quote(gof_power(10, "pnorm")), "`alt` is missing, with no default"),
    list(quote(gof_sample_size(y = "pnorm", alt = "pexp")), "`power` is missing, with no default"),
    list(quote(print(band, digits = -1)), "`digits` must be a single whole number from 1 to 22, not -1"),
    list(quote(print(ks_exact_test(0.5, punif), digits = NA)),
         "`digits` must be a single whole number from 1 to 22, not NA"),
    list(quote(print(gof_power(10, "pnorm", "pexp"), digits = 0)),
         "`digits` must be a single whole number from 1 to 22, not 0"),
    list(quote(print(gof_sample_size(0.5, "pnorm", alt_f, n_max = 50), digits = 0)),
         "`digits` must be a single whole number from 1 to 22, not 0"),
    list(quote(plot(band, outside_col = "nocolour")), "`outside_col` must be a colour, not \"nocolour\""),
    list(quote(plot(band, band_col = list())), "`band_col` must be a colour, not an object of class \"list\""))
  # lower.tail and log.p, in the functions that take both
  for (call in list(quote(noncrossing_prob(10, 0.5, 2, 8)), quote(pks(0.5, 5)))) {
    for (arg in c("lower.tail", "log.p")) {
      for (bad in list(NA, c(TRUE, FALSE), "yes", 1)) {
        flagged <- call
        flagged[[arg]] <- bad
        given <- if (is.character(bad)) "\"yes\"" else if (length(bad) == 2L) "a logical vector of length 2" else format(bad)
        rows[[length(rows) + 1L]] <- list(flagged, sprintf("`%s` must be TRUE or FALSE, not %s", arg, given))
      }
    }
  }
  for (r in rows) {
    label <- deparse1(r[[1]])
    err <- error_of(eval(r[[1]]))
    # A row marked "prefix" pins the start of its message.
    if (length(r) > 2L && !is.null(err)) err$message <- substr(conditionMessage(err), 1, nchar(r[[2]]))
    expect_refusal(err, r[[2]], "simpleError", label)
    # Raised by the argument check itself, not by some call deep inside.
    if (!is.null(err)) expect_null(conditionCall(err), label = label)
  }
  if (requireNamespace("ggplot2", quietly = TRUE))
    expect_refusal(error_of(ggplot2::autoplot(band, band_col = "nocolour")),
                   "`band_col` must be a colour, not \"nocolour\"", "simpleError", "autoplot(band)")
})
