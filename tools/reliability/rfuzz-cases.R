# Case generator of the R-level fuzz run: random and hostile arguments to
# every exported function, as a user passes them.
#
# A case is list(id, target, args, user, label): `target` is a row of
# rf_targets, `args` the arguments of the call, `user` the functions the
# call hands over as the user's own (nulls, quantile functions), whose errors
# are the user's. A case is fully determined by its id "<seed>:<batch>:<index>"
# (the generator reseeds from it), so that it can be rebuilt alone
# (rfuzz-repro.R).
#
# Adding an exported function is one row of rf_targets: its argument
# generators by name (each returns a sensible value most of the time), and
# the names of its null-function and data arguments, if any.

# ------------------------------------------------------- values ----

rf_pick <- function(x) x[[sample.int(length(x), 1L)]]
rf_chance <- function(p) runif(1) < p

# A value of any R type, for any argument position (no long vectors).
rf_odd <- function() rf_pick(list(
  NULL, TRUE, NA, c(TRUE, FALSE), logical(0), 3L, NA_integer_, integer(0), -1:5,
  .Machine$integer.max, 3.5, NA_real_, NaN, Inf, -Inf, -0, numeric(0), c(1, 2, 3), 1e308,
  5e-324, -1e300, 3 + 0i, NA_complex_, "3", NA_character_, character(0), c("a", "b"),
  as.raw(3), list(3), list(), list(NULL, "a"), sum, function(x) x, new.env(), quote(x),
  quote(f(x, 1)), expression(1, 2), factor(c("b", "a")), matrix(c(-1, 0, 2, 3), 2),
  structure(3, class = "fuzzy"), as.Date("2024-01-01"), data.frame(a = 1:2),
  seq_len(5), c(a = 0.5, b = 0.7)))

# A data sample: sensible, with the values users meet (NA, NaN, +-Inf, ties,
# huge and tiny magnitudes), or of the wrong kind.
rf_data <- function() {
  n <- rf_pick(list(1L, 2L, 3L, 5L, 10L, 30L, 100L, 300L))
  x <- rf_pick(list(runif(n), rnorm(n), rexp(n), round(runif(n), 1), sample.int(5, n, TRUE) + 0,
                    rnorm(n) * 1e300, runif(n) * 1e-310, c(0, runif(n)), rbinom(n, 5, 0.4)))
  if (rf_chance(0.2)) {
    k <- sample.int(length(x), min(length(x), sample(1:3, 1)))
    x[k] <- rf_pick(list(NA, NaN, Inf, -Inf, 1.7e308, -1.7e308, -0, 0, 1))
  }
  if (rf_chance(0.08)) x <- rf_pick(list(numeric(0), rep(NA_real_, 3), c(Inf, -Inf), rep(Inf, 2),
                                        as.integer(round(x * 10)), x > 0.5, as.character(x),
                                        list(1, 2), factor(round(x)), matrix(x, 1),
                                        structure(x, class = "difftime", units = "secs")))
  x
}

# One of `good` most of the time, else one of `bad`.
rf_mostly <- function(good, bad, p_bad = 0.15) rf_pick(if (rf_chance(p_bad)) bad else good)

# Sample sizes: small most of the time; the largest ones are refused before
# anything is allocated.
rf_n <- function() rf_mostly(list(1, 2, 5, 10, 37, 100, 250, 5L, 1e4),
                             list(0, -1, 2.5, NA, NaN, Inf, 1e10, 2^31, 266338304,
                                  .Machine$integer.max, c(5, 6), "5", TRUE))
rf_prob <- function() rf_mostly(list(runif(1), runif(3), c(0, 1), 0.5, 1e-300, 1 - 1e-16, 5e-324,
                                     seq(0, 1, length.out = 7)),
                                list(c(NA, 0.5), NaN, -0.1, 1.5, Inf, numeric(0), "0.5", -Inf,
                                     log(runif(2))))
rf_level <- function() rf_mostly(list(0.95, 0.9, 0.5, c(0.5, 0.9), 0.999999, 1e-9, c(0.1, 0.5, 0.99)),
                                 list(0, 1, NA, -1, c(0.9, 0.9), "0.9", numeric(0)))
rf_flag <- function() rf_mostly(list(TRUE, FALSE), list(NA, c(TRUE, FALSE), 1, "yes", NULL))
rf_engine <- function() rf_mostly(list("auto", "direct", "fft", "d", "f"),
                                  list("gpu", "", NA, c("direct", "fft"), 1, NULL))
rf_alternative <- function() rf_mostly(list("two.sided", "less", "greater", "t", "g", "l"),
                                       list("two-sided", "", NA, c("less", "greater"), 1, NULL))
rf_type <- function() rf_mostly(list("equal-local", "ks", "e", "k"),
                                list("dkw", NA, c("ks", "equal-local"), 2, NULL, "berk-jones"))
rf_statistic <- function() rf_mostly(list("equal-local", "berk-jones", "higher-criticism", "e", "b", "h"),
                                     list("ad", NA, 1, NULL))
rf_times <- function() rf_mostly(list(sort(runif(5)), c(0, 0.5, 1), 1, c(0.2, 0.2, 0.7)),
                                 list(numeric(0), c(0.5, 0.2), c(-0.1, 0.5), c(0.5, 1.5), c(NA, 0.5),
                                      c(0, Inf)))
rf_bounds <- function() rf_pick(list(sort(runif(5)) * 5, c(-1, 0, 1, 2, 3), rep(-Inf, 5),
                                     rep(Inf, 5), c(NA, 1), numeric(0), c(0.5, 0.1), 1e300,
                                     c(-Inf, Inf), seq(0, 1, length.out = 5)))
rf_atoms <- function() rf_mostly(list(NULL, NULL, NULL, 0, c(0, 1), 0.5),
                                 list(numeric(0), NA, Inf, "0", c(1, 1, 0), 1e300, -0))

# --------------------------------------------------------- nulls ----

# A user's function that stops: the error is the user's.
rf_user_stop <- function(...) stop(structure(class = c("rfuzz_user_error", "error", "condition"),
                                             list(message = "refused by the user's null", call = NULL)))

# A null with one more parameter called `name`, which must arrive with
# value `value` (else it signals that an internal formal took it).
rf_null_with <- function(base, name, value) {
  f <- function(point) NULL
  formals(f) <- c(alist(point = ), stats::setNames(list(quote(rfuzz_missing_value)), name))
  body(f) <- bquote({
    if (!identical(.(as.name(name)), .(value)))
      stop(structure(class = c("rfuzz_captured", "error", "condition"),
                     list(message = paste("parameter", .(name), "of the null did not arrive"),
                          call = NULL)))
    .(base)(point)
  })
  environment(f) <- list2env(list(rfuzz_missing_value = structure(list(), class = "rfuzz_missing")),
                             parent = globalenv())
  f
}

# A distribution function, sensible or misbehaving, and a quantile function.
rf_cdf <- function() {
  if (rf_chance(0.5)) return(rf_pick(list(punif, pnorm, pexp, "punif", "pnorm", "pexp")))
  rf_pick(list(
    punif, pnorm, pexp, "punif", "pnorm", "pexp", function(q) pnorm(q, 1, 2),
    ecdf(runif(5)), stepfun(1:3, c(0, 0.2, 0.7, 1)), stepfun(0.5, c(0, 1)),
    function(q) ifelse(q < 0, 0, 0.3 + 0.7 * pexp(q)),  # jumps at 0
    dnorm, function(q) 1 - pnorm(q), qnorm, function(q) rep(NaN, length(q)),
    function(q) rep(NA, length(q)), function(q) pnorm(q) * 1.5, function(q) pnorm(q)[-1],
    function(q) as.character(pnorm(q)), function(q) list(pnorm(q)), function(q) NULL,
    function(q) matrix(pnorm(q), 1), function(q) setNames(pnorm(q), q),
    function(q) as.integer(q > 0), function(q) runif(length(q)), function(q) pnorm(q) + 1e-13,
    function(q) pmin(1 + 2^-52, punif(q)), function(q) pnorm(q, sd = 1e-12),
    function(q) { warning("a warning of the user's null"); pnorm(q) }, rf_user_stop,
    function(q) rep(0.5, length(q)), function(q) rep(c(0, 1), length.out = length(q)),
    function(q) pnorm, function(q) Inf, sum, "no_such_function", "sum", 3, NULL, NA))
}
rf_quantile <- function() {
  if (rf_chance(0.5)) return(rf_pick(list(qnorm, qunif, qexp, "qnorm", "qexp")))
  rf_pick(list(qnorm, qunif, qexp, "qnorm", "qexp", function(p) -qnorm(p), pnorm, dnorm,
               function(p) rep(NaN, length(p)), function(p) qnorm(p)[-1], function(p) "a",
               function(p) ifelse(p > 0.5, Inf, p), function(p) qnorm(p) * 1e300, rf_user_stop,
               function(p) round(qnorm(p)), "no_such_function", 3, NULL))
}

# An alternative for the power functions: sensible or misbehaving.
rf_alt <- function() {
  if (rf_chance(0.6)) return(rf_pick(list(function(q) pnorm(q, 0.5), function(q) punif(q, 0, 1.2),
                                         "pexp", function(q) pnorm(q, 0, 2),
                                         stepfun(1:6, c(0, cumsum(c(1, 1, 1, 1, 1, 2) / 7))))))
  rf_cdf()
}
rf_power_statistic <- function() rf_mostly(list("ks", "equal-local", "berk-jones", "higher-criticism",
                                                c("ks", "equal-local")),
                                           list("ad", NA, 1, NULL, character(0)))

# -------------------------------------------------------- targets ----

# One row per exported function: generators of its arguments by name, the
# argument that takes a null function (`null`, with its generator), the data
# argument (`data`), and whether it takes `...`.
rf_targets <- list(
  pks = list(args = list(q = rf_prob, n = rf_n, alternative = rf_alternative, lower.tail = rf_flag,
                         log.p = rf_flag, engine = rf_engine)),
  qks = list(args = list(p = rf_prob, n = rf_n, alternative = rf_alternative, lower.tail = rf_flag,
                         log.p = rf_flag, engine = rf_engine)),
  noncrossing_prob = list(args = list(n = rf_n, times = rf_times, lower = rf_bounds,
                                      upper = rf_bounds, engine = rf_engine, lower.tail = rf_flag,
                                      log.p = rf_flag)),
  ordstat_prob = list(args = list(lower = function() sort(runif(5)) / 2,
                                  upper = function() 0.5 + sort(runif(5)) / 2, engine = rf_engine,
                                  lower.tail = rf_flag, log.p = rf_flag)),
  ordstat_band = list(args = list(n = rf_n, level = rf_level, type = rf_type)),
  ks_exact_test = list(args = list(x = rf_data, y = rf_cdf, alternative = rf_alternative,
                                   atoms = rf_atoms, engine = rf_engine),
                       null = "y", data = "x", dots = TRUE),
  gof_test = list(args = list(x = rf_data, y = rf_cdf, statistic = rf_statistic,
                              alternative = rf_alternative,
                              alpha0 = function() rf_pick(list(0.5, 1, 0.1, 0, 2, NA, "a")),
                              engine = rf_engine),
                  null = "y", data = "x", dots = TRUE),
  qq_band = list(args = list(x = rf_data, distribution = rf_quantile, level = rf_level, type = rf_type),
                 null = "distribution", data = "x", dots = TRUE),
  pp_band = list(args = list(x = rf_data, cdf = rf_cdf, level = rf_level, type = rf_type),
                 null = "cdf", data = "x", dots = TRUE),
  ecdf_band = list(args = list(x = rf_data, cdf = function() if (rf_chance(0.3)) NULL else rf_cdf(),
                               level = rf_level, type = rf_type),
                   null = "cdf", data = "x", dots = TRUE),
  gof_power = list(args = list(n = function() rf_mostly(list(5, 20, c(10, 30)), list(0, NA, 2.5, 1e10, "5")),
                               y = rf_cdf, alt = rf_alt, statistic = rf_power_statistic,
                               alternative = rf_alternative,
                               level = function() rf_mostly(list(0.05, 0.01, c(0.05, 0.1)), list(0, 1, NA, "a")),
                               engine = rf_engine),
                   null = "y", dots = TRUE),
  gof_sample_size = list(args = list(power = function() rf_mostly(list(0.5, 0.8), list(0, 1, NA, c(0.5, 0.9))),
                                     y = rf_cdf, alt = rf_alt, statistic = rf_power_statistic,
                                     level = function() rf_mostly(list(0.05, 0.1), list(0, NA)),
                                     n_max = function() rf_mostly(list(10, 20, 40), list(0, NA, 1e9, 2.5))),
                         null = "y", dots = TRUE),
  plot = list(draw = "base"),
  autoplot = list(draw = "ggplot2"),
  print = list(draw = "print"))

# Weights of the rows: pictures with ggplot2 cost a hundred times a refused
# call.
rf_weight <- c(pks = 1, qks = 1, noncrossing_prob = 1, ordstat_prob = 0.6, ordstat_band = 0.6,
               ks_exact_test = 2, gof_test = 1.5, qq_band = 1, pp_band = 1, ecdf_band = 1,
               gof_power = 0.3, gof_sample_size = 0.08, plot = 0.6, autoplot = 0.1, print = 0.4)

# Prefixes of the formals of the package's internal functions and of the
# formals that exported functions take after `...`: extra arguments with
# these names must reach the null, not a helper.
rf_clash_names <- local({
  cache <- NULL
  function() {
    if (is.null(cache)) {
      ns <- asNamespace("Tarvik")
      exported <- getNamespaceExports("Tarvik")
      names <- unlist(lapply(setdiff(ls(ns, all.names = TRUE), exported), function(f) {
        f <- get(f, ns)
        if (is.function(f) && !is.primitive(f)) names(formals(f)) else NULL
      }))
      names <- setdiff(unique(names), c("...", "point", ""))
      cache <<- unique(unlist(lapply(names, function(a) substring(a, 1, seq_len(nchar(a))))))
    }
    cache
  }
})

# The arguments of a call of a function row: each drawn from its generator;
# then some replaced by values of any type, dropped, passed positionally,
# or extra ones added for the null, with names that clash with internal
# formals.
rf_function_case <- function(target) {
  row <- rf_targets[[target]]
  args <- lapply(row$args, function(g) g())
  user <- list()
  if (rf_chance(0.25)) {
    for (name in sample(names(args), sample(1:2, 1))) args[name] <- list(rf_odd())
  }
  if (rf_chance(0.05)) args[sample(names(args), 1)] <- NULL
  own <- names(formals(getExportedValue("Tarvik", target)))
  if (isTRUE(row$dots) && !is.null(row$null) && rf_chance(0.35)) {
    # a null with a parameter whose name clashes with a helper's formal
    base <- if (row$null == "distribution") qunif else punif
    clash <- setdiff(rf_clash_names(), c(own, unlist(lapply(own[seq_len(match("...", own) - 1L)],
                                            function(a) substring(a, 1, seq_len(nchar(a)))))))
    name <- rf_pick(as.list(clash))
    args[[row$null]] <- rf_null_with(base, name, 0.25)
    args[[name]] <- 0.25
  } else if (isTRUE(row$dots) && rf_chance(0.1)) {
    args <- c(args, rf_pick(list(list(mean = 1), list(rate = 2), list(sd = NA), list(mean = "a"),
                                 list(0.5), list(min = 1, max = 0))))
  }
  if (!is.null(row$null)) {
    # the null given, or the function's default
    fm <- formals(getExportedValue("Tarvik", target))
    f <- if (row$null %in% names(args)) args[[row$null]]
         else if (!identical(fm[[row$null]], quote(expr = ))) eval(fm[[row$null]], asNamespace("Tarvik"))
    if (is.character(f) && length(f) == 1L && !is.na(f)) f <- get0(f, mode = "function")
    if (is.function(f)) user <- list(f)
  }
  if (rf_chance(0.03)) args <- c(args, list(unknown_argument = 1))
  if (rf_chance(0.03)) names(args) <- NULL
  list(target = target, args = args, user = user, label = target)
}

# A picture or print of a result: a band (or test) built from a drawn call
# of a band constructor, which must have succeeded; the result is NULL when
# it did not, and the case is then a call of the constructor alone.
rf_result_case <- function(target) {
  maker <- rf_pick(list("qq_band", "pp_band", "ecdf_band", "ordstat_band", "ks_exact_test", "gof_test",
                        "gof_power"))
  if (target != "print" && maker %in% c("ks_exact_test", "gof_test")) maker <- "qq_band"
  inner <- rf_function_case(maker)
  extra <- if (rf_chance(0.2)) rf_pick(list(list(main = 3), list(band_col = NA), list(xlab = NULL),
                                             list(outside_col = "nocolour"), list(digits = -1),
                                             list(digits = NA), list(digits = 30)))
           else list()
  # the views and labels of QQ and PP pictures
  if (target != "print" && maker %in% c("qq_band", "pp_band") && rf_chance(0.3))
    extra <- c(extra, rf_pick(list(list(log = TRUE), list(log = NA), list(label = TRUE),
                                   list(label = c(1, 3)), list(label = "a"), list(label = list()),
                                   list(thin = FALSE), list(thin = "no"),
                                   list(log = TRUE, label = TRUE))))
  list(target = target, maker = inner, args = extra, user = inner$user,
       label = paste(target, maker))
}

rf_case <- function(id) {
  parts <- as.numeric(strsplit(id, ":", fixed = TRUE)[[1]])
  set.seed(as.integer((parts[1] * 1000003 + parts[2] * 7919 + parts[3]) %% .Machine$integer.max))
  target <- sample(names(rf_weight), 1, prob = rf_weight)
  case <- if (is.null(rf_targets[[target]]$draw)) rf_function_case(target) else rf_result_case(target)
  case$id <- id
  case
}

# Runs a case: the call, or the picture (to the open null device) or print
# of what the inner call returned.
rf_run <- function(case) {
  if (is.null(case$maker))
    return(do.call(getExportedValue("Tarvik", case$target), case$args, quote = TRUE))
  obj <- suppressWarnings(rf_run(case$maker))
  switch(case$target,
         plot = do.call(plot, c(list(obj), case$args), quote = TRUE),
         autoplot = {
           if (!requireNamespace("ggplot2", quietly = TRUE)) return(NULL)
           print(do.call(ggplot2::autoplot, c(list(obj), case$args), quote = TRUE))
         },
         print = utils::capture.output(do.call(print, c(list(obj), case$args), quote = TRUE)))
}
