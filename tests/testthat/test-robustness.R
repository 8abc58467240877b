# Arguments users pass every day: parameters of the null with any name,
# nulls that are no distribution functions, jumps and values the null does
# not declare, ties, and time limits.

# Every prefix of every formal of the package's internal functions, and of
# the formals an exported function takes after `...` (matched only in full).
internal_prefixes <- local({
  ns <- asNamespace("Tarvik")
  exported <- getNamespaceExports("Tarvik")
  names <- unlist(lapply(setdiff(ls(ns, all.names = TRUE), exported), function(f) {
    f <- get(f, ns)
    if (is.function(f) && !is.primitive(f)) names(formals(f)) else NULL
  }))
  after_dots <- unlist(lapply(exported, function(f) {
    a <- names(formals(getExportedValue("Tarvik", f)))
    if ("..." %in% a) a[-seq_len(match("...", a))] else NULL
  }))
  formals <- setdiff(unique(c(names, after_dots)), "...")
  unique(unlist(lapply(formals, function(a) substring(a, 1, seq_len(nchar(a))))))
})

# A null that takes one more parameter called `name` and stops unless it
# receives exactly `value` there.
null_with <- function(base, name, value) {
  f <- function(point) NULL
  formals(f) <- c(alist(point = ), stats::setNames(alist(x = ), name))
  body(f) <- bquote({
    if (!identical(.(as.name(name)), .(value))) stop("the parameter did not arrive")
    .(base)(point)
  })
  f
}

test_that("parameters of the null reach it whatever their names", {
  x <- c(0.12, 0.35, 0.51, 0.77, 0.93, 0.2)
  mixed <- function(q) ifelse(q < 0, 0, 0.2 + 0.8 * punif(q))
  calls <- list(
    ks = list(ks_exact_test, list(x, punif), punif, "y"),
    ks_mixed = list(ks_exact_test, list(c(0, x), mixed, atoms = 0), mixed, "y"),
    gof = list(gof_test, list(x, punif), punif, "y"),
    gof_hc = list(gof_test, list(x, punif, statistic = "higher-criticism"), punif, "y"),
    qq = list(qq_band, list(x, qunif), qunif, "distribution"),
    pp = list(pp_band, list(x, punif), punif, "cdf"),
    ecdf = list(ecdf_band, list(x, punif), punif, "cdf"),
    power = list(gof_power, list(10, punif, alt = function(q) punif(q, 0, 1.1)), punif, "y"),
    size = list(gof_sample_size, list(0.5, punif, alt = function(q) punif(q, 0, 1.5), n_max = 20),
                punif, "y"))
  expect_gt(length(internal_prefixes), 100)
  for (k in names(calls)) {
    fun <- calls[[k]][[1]]
    args <- calls[[k]][[2]]
    own <- names(formals(fun))
    # x, y and the null's argument come before `...`: their prefixes are
    # refused below; the formals themselves are the function's own.
    skip <- c(own, unlist(lapply(own[seq_len(match("...", own) - 1L)],
                                 function(a) substring(a, 1, seq_len(nchar(a))))))
    reference <- suppressWarnings(do.call(fun, args))
    for (name in setdiff(internal_prefixes, c(skip, "point"))) {
      a <- args
      a[[2]] <- null_with(calls[[k]][[3]], name, 0.5)
      a[[name]] <- 0.5
      got <- suppressWarnings(do.call(fun, a))
      same <- c("statistic", "p.value", "lower", "upper", "theoretical", "u", "power", "n")
      same <- intersect(same, names(reference))
      expect_identical(got[same], reference[same], label = sprintf("%s with `%s =`", k, name))
    }
  }
})

test_that("the issue's calls with clashing names give what stats::ks.test gives", {
  set.seed(3)
  x <- runif(30, 0, 2)
  for (name in c("a", "e", "en", "s", "st", "at")) {
    y <- null_with(quote(function(q) punif(q, 0, 2)), name, 2)
    args <- stats::setNames(list(x, y, 2), c("", "", name))
    expect_equal(do.call(ks_exact_test, args)$statistic[[1]],
                 do.call(stats::ks.test, args)$statistic[[1]], tolerance = 1e-15, label = name)
  }
})

test_that("a partial name of the null's own argument is refused, a full one passes the rest on", {
  x <- c(0.2, 0.5, 0.9)
  expect_error(qq_band(x, qexp, d = 3),
               "`d` matches `distribution` partially, and is taken for it; to pass `d` on to the null function, name `distribution` in full",
               fixed = TRUE)
  expect_error(pp_band(x, pexp, cd = 3), "`cd` matches `cdf` partially", fixed = TRUE)
  expect_error(ecdf_band(x, pexp, c = 3), "`c` matches `cdf` partially", fixed = TRUE)
  f <- function(p, d) qexp(p, d)
  expect_identical(qq_band(x, distribution = f, d = 3)$theoretical, qexp(ppoints(3), 3))
})

test_that("a null that is no distribution function is refused by every function, with its first fault", {
  x <- c(-1.5, -0.2, 0.3, 0.8, 1.9)
  u <- c(0.1, 0.4, 0.6)
  survival <- function(q) pnorm(q, lower.tail = FALSE)
  cases <- list(
    list(quote(gof_test(x, dnorm)), "`y` must be a distribution function: y(0.3) = 0.381387815460524 is below y(-0.2) = 0.391042693975456"),
    list(quote(gof_test(x, survival)), "`y` must be a distribution function: y(-0.2) = 0.579259709439103 is below y(-1.5) = 0.933192798731142"),
    list(quote(ks_exact_test(x, survival)), "`y` must be a distribution function: y(-0.2) = 0.579259709439103 is below y(-1.5) = 0.933192798731142"),
    list(quote(pp_band(x, dnorm)), "`cdf` must be a distribution function: cdf(0.3) = 0.381387815460524 is below cdf(-0.2) = 0.391042693975456"),
    list(quote(ecdf_band(x, survival)), "`cdf` must be a distribution function: cdf(-0.2) = 0.579259709439103 is below cdf(-1.5) = 0.933192798731142"),
    list(quote(qq_band(u, function(p) -qnorm(p))), "`distribution` must be a quantile function: distribution("),
    list(quote(qq_band(u, function(p) ifelse(p > 0.5, NaN, p))), "`distribution` returned NaN at p = "),
    # qnorm given as a cdf: NaN outside [0, 1] comes first
    list(quote(suppressWarnings(ks_exact_test(x, qnorm))), "`y` returned NaN at x = -1.5"),
    list(quote(suppressWarnings(pp_band(x, qnorm))), "`cdf` returned NaN at x = -1.5"),
    list(quote(gof_test(x, function(q) pnorm(q) * 1.1)), "`y` must be a distribution function: y(1.9) = 1.06"),
    list(quote(ks_exact_test(x, function(q) pnorm(q) - 0.1)), "`y` must be a distribution function: y(-1.5) = -0.03"),
    list(quote(gof_test(x, function(q) pnorm(q) > 0.5)),
         "`y` must return one probability for each value it is given, but for 5 values it returned a logical vector of length 5"),
    list(quote(pp_band(x, function(q) pnorm(q[-1]))),
         "`cdf` must return one probability for each value it is given, but for 5 values it returned a numeric vector of length 4"))
  for (k in cases) expect_error(eval(k[[1]]), k[[2]], fixed = TRUE)
})

test_that("a null within rounding of [0, 1] passes every function", {
  # cumulative sums end at 1 + 2^-52 and start at -2^-60 often
  F <- function(q) punif(q) * (1 + 2^-52) - 2^-60
  x <- c(0.1, 0.35, 0.6, 0.95)
  expect_equal(ks_exact_test(x, F)$p.value, ks_exact_test(x, punif)$p.value, tolerance = 1e-14)
  expect_equal(gof_test(x, F)$p.value, gof_test(x, punif)$p.value, tolerance = 1e-12)
  expect_equal(pp_band(x, F)$u, punif(x), tolerance = 1e-15)
  expect_equal(ecdf_band(x, F)$u, punif(x), tolerance = 1e-15)
  expect_equal(ks_exact_test(c(0, x), function(q) ifelse(q < 0, 0, 0.5 + 0.5 * F(q)), atoms = 0)$p.value,
               ks_exact_test(c(0, x), function(q) ifelse(q < 0, 0, 0.5 + 0.5 * punif(q)), atoms = 0)$p.value,
               tolerance = 1e-12)
})

test_that("a jump of the null at a sample value must be declared", {
  # F jumps from 0.25 to 0.5 at 0.5; as continuous, F(0.5-) would be taken
  # as 0.5
  F <- function(q) ifelse(q < 0.5, q / 2, pmin(q, 1))
  x <- c(0.1, 0.5, 0.7, 0.9)
  expect_error(ks_exact_test(x, F),
               "`y` jumps at 0.5, from 0.25 just below to 0.5: name every point where `y` jumps in `atoms`",
               fixed = TRUE)
  expect_error(ks_exact_test(c(0, x), function(q) ifelse(q < 0, 0, 0.1 + 0.9 * F(q)), atoms = 0),
               "`y` jumps at 0.5, from 0.325 just below to 0.55", fixed = TRUE)
  expect_error(gof_test(x, F), "`y` jumps at 0.5, from 0.25 just below to 0.5: a continuous distribution function is needed here",
               fixed = TRUE)
  expect_error(pp_band(x, F), "`cdf` jumps at 0.5", fixed = TRUE)
  # declared, D is the supremum of |F_n - F| over the line, which a fine
  # grid that holds the points and their left neighbours finds
  res <- ks_exact_test(x, F, atoms = 0.5)
  grid <- sort(c(seq(-0.1, 1.1, by = 1e-4), x, x - 1e-12))
  expect_equal(res$statistic[[1]], max(abs(ecdf(x)(grid) - F(grid))), tolerance = 1e-9)
  # a steep continuous null is no jump at the scale of a double
  steep <- function(q) pnorm(q, 1, 1e-12)
  expect_no_error(suppressWarnings(ks_exact_test(1 + c(-1, 0.5, 2) * 1e-12, steep)))
})

test_that("values where the null has no mass are warned about", {
  # 0.1 + 0.2 lies just above the atom 0.3, where the step function is flat
  die <- stepfun(c(0.1, 0.3, 0.5), c(0, 0.3, 0.6, 1))
  expect_warning(ks_exact_test(c(0.1, 0.1 + 0.2, 0.5), die),
                 "`x` has 1 value where the null `y` has no mass (first 0.30000000000000004, where the step function is flat): the null gives such values with probability 0",
                 fixed = TRUE)
  expect_no_warning(ks_exact_test(c(0.1, 0.3, 0.5), die))
  # a mixed null flat between its atoms 0 and 1
  flat <- function(q) ifelse(q < 0, 0, ifelse(q < 1, 0.4, pmin(1, 0.6 + 0.4 * (q - 1))))
  expect_warning(ks_exact_test(c(0, 0.5, 0.5, 1.5), flat, atoms = c(0, 1)),
                 "`x` has 1 value where the null `y` has no mass (first 0.5, where `y` is flat)", fixed = TRUE)
  # below and above a continuous null's support
  for (call in list(quote(ks_exact_test(c(-1, 0.2, 0.5), punif)), quote(gof_test(c(-1, 0.2, 0.5), punif)),
                    quote(pp_band(c(-1, 0.2, 0.5), punif)), quote(ecdf_band(c(0.2, 0.5, 2), punif))))
    expect_warning(eval(call), "has no mass (first", fixed = TRUE)
})

test_that("ties are warned about by every function in the same words", {
  x <- c(0.1, 0.5, 0.5, 0.8)
  words <- "`x` contains ties (first at 0.5), which the null gives with probability 0 where it has no atom"
  for (call in list(quote(ks_exact_test(x, punif)), quote(gof_test(x, punif)),
                    quote(qq_band(x, qunif)), quote(pp_band(x, punif)), quote(ecdf_band(x, punif)),
                    quote(ecdf_band(x, NULL)),
                    quote(ks_exact_test(c(0, x), function(q) ifelse(q < 0, 0, 0.5 + 0.5 * punif(q)), atoms = 0))))
    expect_warning(eval(call), words, fixed = TRUE)
})

test_that("a time limit inside an engine reaches the caller as its error, with R's state restored", {
  subnormals_work <- function() {
    tiny <- .Machine$double.xmin / 4
    tiny > 0 && tiny * 4 == .Machine$double.xmin
  }
  on.exit(setTimeLimit(), add = TRUE)
  for (engine in c("direct", "fft")) {
    got <- tryCatch({
      setTimeLimit(elapsed = 0.5, transient = TRUE)
      pks(1.36 / sqrt(1e6), 1e6, engine = engine)
      "completed"
    }, error = function(e) conditionMessage(e), interrupt = function(e) "interrupt")
    setTimeLimit()
    expect_identical(got, "reached elapsed time limit", label = engine)
    expect_true(subnormals_work())
    # the engine runs again, exactly
    expect_equal(pks(0.3, 10, engine = engine), as.double(exact_ks_lower(0.3, 10)), tolerance = 1e-14)
  }
})

# Draws `band` with base graphics and ggplot2 (when installed) and returns
# what ggplot2 built, or NULL.
draw_both <- function(band) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  plot(band)
  if (requireNamespace("ggplot2", quietly = TRUE)) ggplot2::ggplot_build(ggplot2::autoplot(band))
}

test_that("infinite and extreme data are drawn at the edge, with the band", {
  x <- c(-0.9, -0.3, 0.1, 0.4, 1.2)
  bands <- suppressWarnings(list(
    qq = qq_band(c(x, Inf, -Inf)), pp = pp_band(c(x, Inf)),
    ecdf = ecdf_band(c(x, -Inf, Inf)), ecdf_alone = ecdf_band(c(x, Inf), NULL),
    huge = qq_band(c(-1.7e308, x, 1.7e308)), huge_ecdf = ecdf_band(c(-1.7e308, 1.7e308), NULL),
    all_infinite = qq_band(c(-Inf, Inf)), ecdf_infinite = ecdf_band(c(-Inf, Inf), NULL)))
  for (k in names(bands)) {
    b <- bands[[k]]
    g <- switch(class(b), qq_band = Tarvik:::qq_geometry(b), pp_band = Tarvik:::pp_geometry(b),
                ecdf_band = Tarvik:::ecdf_geometry(b))
    limits <- c(g$xlim, g$ylim)
    expect_true(all(is.finite(limits)), label = k)
    for (l in g$layers) expect_true(all(is.finite(c(l$x, l$lower, l$upper))), label = k)
    # every infinite value is drawn at the edge it points to, with its marker
    inf <- b$x[is.infinite(b$x)]
    if (inherits(b, "qq_band") && length(inf)) {
      expect_identical(g$points$edge[is.infinite(b$x)], ifelse(inf > 0, "high", "low"), label = k)
      expect_identical(g$points$y[is.infinite(b$x)], ifelse(inf > 0, g$ylim[2], g$ylim[1]), label = k)
    }
    if (inherits(b, "ecdf_band") && length(inf))
      expect_identical(g$edges$x, ifelse(inf > 0, g$xlim[2], g$xlim[1]), label = k)
    built <- draw_both(b)
    if (!is.null(built))
      for (d in built$data) expect_true(all(is.finite(unlist(d[intersect(c("x", "y"), names(d))]))),
                                        label = k)
  }
})

test_that("a band of one point has a width", {
  for (b in list(qq_band(2), pp_band(0.3), ordstat_band(1))) {
    g <- switch(class(b), qq_band = Tarvik:::qq_geometry(b), pp_band = Tarvik:::pp_geometry(b),
                ordstat_band = Tarvik:::ordstat_geometry(b))
    l <- g$layers[[1]]
    expect_gt(diff(range(l$x)), 0)
    expect_no_error(draw_both(b))
  }
})

test_that("the sample size at the least n of the higher-criticism test has no power before it", {
  r <- gof_sample_size(0.5, "punif", function(q) pnorm(q, 0, 2), statistic = "higher-criticism",
                       level = 0.1, n_max = 20)
  expect_equal(r$n, 2)
  expect_identical(r$power_before, NA_real_)
})
