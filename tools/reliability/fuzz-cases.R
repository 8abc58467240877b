# Case generator of the fuzz run: random and adversarial arguments for the two
# .Call routines and for every exported function of the package.
#
# A case is list(id, target, args, label). It is fully determined by its id,
# "<seed>:<batch>:<index>", because the generator re-seeds R's RNG from the id
# before drawing, so any case can be rebuilt on its own (see fuzz-repro.R).
# Arguments are drawn so that a call that passes every check stays cheap
# (bounded work per call); the multi-gigabyte size limits are exercised by the
# fixed cases of fz_limit_cases(), run one after the other in a child process
# of their own.

fz_routines <- c(direct = "_Tarvik_compute_prob", fft = "_Tarvik_compute_prob_fft")

# Work budget of one engine call, in inner-loop operations.
fz_work_budget <- 4e6

fz_int_seed <- function(id) {
  parts <- as.numeric(strsplit(id, ":", fixed = TRUE)[[1]])
  as.integer((parts[1] * 1000003 + parts[2] * 7919 + parts[3]) %% .Machine$integer.max)
}

fz_pick <- function(x) x[[sample.int(length(x), 1L)]]
fz_chance <- function(p) runif(1) < p

# A few S4 objects: one that is no vector at all, one that is a double vector.
fz_s4 <- local({
  made <- FALSE
  function(kind) {
    if (!made) {
      methods::setClass("FuzzBox", representation(x = "numeric"), where = globalenv())
      methods::setClass("FuzzNumber", contains = "numeric", where = globalenv())
      made <<- TRUE
    }
    if (kind == 1) methods::new("FuzzBox", x = 3) else methods::new("FuzzNumber", c(-1, 1, 3))
  }
})

# A value of some R type, for any argument position. Drawn uniformly from a
# table that covers every SEXP type an R user can hand over, with and without
# attributes, and the ALTREP forms (compact sequences, wrappers, deferred
# strings). Exported functions get no long vectors: they would take them as a
# sample size of ten million, which is slow by nature, not a fault.
fz_odd_value <- function(long = TRUE) {
  k <- sample.int(if (long) 49L else 47L, 1L)
  switch(k,
    NULL, TRUE, NA, c(TRUE, FALSE), logical(0),
    3L, NA_integer_, integer(0), -1:5, .Machine$integer.max,
    3.5, NA_real_, NaN, Inf, -Inf,
    -0, numeric(0), c(1, 2, 3), 1e308, 5e-324,
    3 + 0i, complex(real = 1, imaginary = 2), NA_complex_, complex(0), "3",
    NA_character_, character(0), c("a", "b"), as.raw(3), raw(0),
    list(3), list(), list(NULL, "a"), sum, function(x) x,
    new.env(), quote(x), quote(f(x, 1)), expression(1, 2), pairlist(a = 1),
    factor(c("b", "a")), matrix(c(-1, 0, 2, 3), 2), fz_s4(1), fz_s4(2),
    getDLLRegisteredRoutines("Tarvik")$.Call[[1]]$address,  # external pointer
    structure(3, class = "fuzzy", names = "a"),
    as.character(1:3),             # a deferred string vector
    seq_len(1e7),                  # long, compact: no storage until read
    as.numeric(seq_len(1e7)))      # long doubles, compact until the engine reads them
}

# A scalar where a count (n or m) is expected: the edge values, every type that
# converts and many that do not.
fz_count <- function(hint) {
  hint <- as.numeric(hint)
  k <- sample.int(30L, 1L)
  switch(k,
    hint, hint, hint, as.integer(hint), hint + 0.9,
    -2, -1, 0, 1, 2,
    hint - 1, hint + 1, .Machine$integer.max, -.Machine$integer.max, NA_integer_,
    NA_real_, NaN, Inf, -Inf, -0,
    1e10, 2^31, 536870911, 536870912, hint > 0,
    complex(real = hint, imaginary = 0), complex(real = hint, imaginary = 1), as.raw(min(hint, 255)),
    c(hint, hint), fz_odd_value())
}

# Whole-number bounds in -1 ... n+1 for m check points: a non-decreasing lower
# bound, an upper bound above it by a random width, the last check point
# admitting count n, and interval lengths that add up to 1.
fz_band <- function(n, m) {
  lower <- sort(sample(-1:(n + 1), m, replace = TRUE))
  width <- switch(sample.int(4L, 1L),
                  sample.int(3L, m, replace = TRUE),             # narrow
                  sample.int(max(2L, n + 2L), m, replace = TRUE), # anything
                  rep(n + 2L, m),                                 # no upper bound
                  sample(-2:100, m, replace = TRUE))              # empty and wide
  upper <- pmin(lower + width, n + 1)
  lower[1] <- -1
  if (m >= 2 && fz_chance(0.7)) { lower[m] <- n - 1; upper[m] <- n + 1 }
  times <- sort(runif(max(m - 1, 0)))
  lengths <- if (m >= 2) diff(c(0, times[-length(times)], 1)) else numeric(0)
  if (fz_chance(0.15) && m >= 2) lengths[sample.int(m - 1, 1)] <- 0
  list(lower = as.numeric(lower), upper = as.numeric(upper), lengths = lengths)
}

# Adversarial numbers for a bound or an interval length.
fz_bad_bound <- function(n) {
  fz_pick(list(NA_real_, NaN, Inf, -Inf, -0, -2, n + 2, n + 1.5, 0.5, -1.5, 1e300, -1e300,
               2^31, -2^31, 5e-324, .Machine$double.xmax, n + 1, -1))
}
fz_bad_length <- function() {
  fz_pick(list(-0.5, -1e-300, NA_real_, NaN, Inf, -Inf, 0, -0, 1e300, 1e-300, 2, 5e-324))
}

# Mutations of one double vector of the description.
fz_mutate_vector <- function(x, n, m, is_length) {
  if (fz_chance(0.3)) {
    for (r in seq_len(sample.int(3L, 1L))) {
      if (length(x) == 0) break
      i <- sample.int(length(x), 1L)
      x[i] <- if (is_length) fz_bad_length() else fz_bad_bound(n)
    }
  }
  if (!is_length && fz_chance(0.1) && length(x) >= 3) x <- rev(x)                 # falling
  if (!is_length && fz_chance(0.05)) x <- x + 0.25                                  # non-integral
  if (is_length && fz_chance(0.1)) x <- x * fz_pick(list(3, -1, 0, 1e-12, 1e12))     # not adding up to 1
  k <- sample.int(40L, 1L)
  if (k == 1) x <- x[0]
  else if (k == 2) x <- x[1]
  else if (k == 3) x <- x[seq_len(max(m - 2, 0))]
  else if (k == 4) x <- c(x, 0)
  else if (k == 5) x <- as.integer(x)
  else if (k == 6) x <- as.character(x)
  else if (k == 7) x <- as.list(x)
  else if (k == 8) x <- as.complex(x)
  else if (k == 9) x <- fz_odd_value()
  else if (k == 10) x <- structure(x, dim = c(1L, length(x)))
  else if (k == 11) x <- structure(x, names = rep("a", length(x)), class = "fuzzy")
  else if (k == 12) x <- sort(x, method = "radix")  # an ALTREP wrapper when sorted
  else if (k == 13) x <- as.numeric(seq_len(length(x)))  # a compact sequence
  else if (k == 14) x <- factor(x)
  else if (k == 15) x <- as.logical(x)
  x
}

# Estimated inner-loop work of the direct and FFT engines for a description,
# on the values the engines would read; NA when the call is refused anyway.
fz_work <- function(n, lower, upper, m, lengths) {
  n <- fz_as_count(n); m <- fz_as_count(m)
  if (!is.double(lower) || !is.double(upper) || is.na(n) || is.na(m)) return(0)
  if (m < 2 || m > length(lower) || m > length(upper)) return(0)
  if (m > 1e6) return(Inf)
  lo <- lower[seq_len(m)]; up <- upper[seq_len(m)]
  if (any(!is.finite(lo)) || any(!is.finite(up))) return(0)
  # Bounds outside -1 ... n+1 are refused; clamped they bound the work of
  # the entries that are not checked (the FFT engine's last lower bound).
  lo <- pmin(pmax(lo, -1), n + 1); up <- pmin(pmax(up, -1), n + 1)
  b <- lo[-1]; a <- lo[-m]; u <- up[-1]
  W <- pmax(trunc(u - b - 1), 0)
  direct <- sum(W * (W + pmax(b - a, 0) + 1)) + m
  w <- pmax(trunc(u - a - 1), 0)
  N <- 2^ceiling(log2(pmax(2 * w, 1)))
  fft <- sum(ifelse(w >= 80, 6 * N * log2(N), w * w)) + m
  work <- max(direct, fft)
  if (is.na(work)) Inf else work
}

# A count as the call wrappers would convert it (R's coercion to integer, the
# real part of a complex number); NA when it would be refused or is NA.
fz_as_count <- function(x) {
  if (length(x) != 1 || !(is.numeric(x) || is.logical(x) || is.complex(x) || is.raw(x)))
    return(NA_real_)
  if (is.complex(x)) x <- Re(x)
  suppressWarnings(as.numeric(as.integer(x)))
}

# One call of a .Call routine: a cheap boundary description most of the time,
# mutated in one or more positions.
fz_routine_case <- function() {
  target <- fz_pick(names(fz_routines))
  size <- sample.int(5L, 1L, prob = c(30, 30, 25, 10, 5))
  n <- switch(size, sample(0:5, 1), sample(6:100, 1), sample(101:3000, 1),
              sample(3001:200000, 1), sample(0:3, 1))
  m <- switch(size, sample(0:12, 1), sample(2:40, 1), sample(2:8, 1), sample(1:4, 1),
              if (fz_chance(0.02)) 1e7 else sample(100:100000, 1))  # long vectors, tiny n
  d <- fz_band(n, m)
  lower <- d$lower; upper <- d$upper; lengths <- d$lengths
  # About half of the calls pass every check and run the engine.
  if (fz_chance(0.35)) lower <- fz_mutate_vector(lower, n, m, FALSE)
  if (fz_chance(0.35)) upper <- fz_mutate_vector(upper, n, m, FALSE)
  if (fz_chance(0.35)) lengths <- fz_mutate_vector(lengths, n, m, TRUE)
  nArg <- if (fz_chance(0.15)) fz_count(n) else n
  mArg <- if (fz_chance(0.15)) fz_count(m) else if (fz_chance(0.5)) as.integer(m) else m
  if (fz_chance(0.03)) lower <- fz_odd_value()
  if (fz_chance(0.03)) upper <- fz_odd_value()
  if (fz_chance(0.03)) lengths <- fz_odd_value()
  # Keep accepted calls cheap: a description over budget is cut to its first
  # few check points (the refusals it may carry are kept).
  # Long vectors (up to 10 million check points) are allowed their length
  # when n is tiny, which keeps every step a few operations.
  budget <- if (size == 5) 1e9 else fz_work_budget
  if (fz_work(nArg, lower, upper, mArg, lengths) > budget) mArg <- 2L
  if (fz_work(nArg, lower, upper, mArg, lengths) > budget) nArg <- 3L
  list(target = target, args = list(nArg, lower, upper, mArg, lengths),
       label = sprintf("%s n=%s m=%s", target, fz_brief(nArg), fz_brief(mArg)))
}

# Values of one argument of an exported function, chosen by the argument's
# name: a sensible value most of the time, an adversarial one otherwise.
fz_export_arg <- function(name, n) {
  sensible <- switch(name,
    n = fz_pick(list(n, as.integer(n), 0, 1, -1, 2.5, NA, Inf, NaN, c(n, n), "5", -0, 1e10)),
    times = fz_pick(list(sort(runif(n)), c(0, 0.5, 1), numeric(0), c(0.5, 0.2), c(-0.1, 0.5),
                         c(0.5, 1.5), c(NA, 0.5), c(0, Inf), seq(0, 1, length.out = n),
                         rep(0.5, 3), 1)),
    lower = fz_pick(list(sort(runif(n)), sort(sample(-1:n, n, replace = TRUE)) + 0,
                         rep(-Inf, n), c(-Inf, NA), numeric(0), c(0.5, 0.1),
                         c(-1e300, 1e300), rep(0, n), runif(n) * (n + 3) - 1, c(Inf, -Inf))),
    upper = fz_pick(list(sort(runif(n)), sort(sample(0:(n + 2), n, replace = TRUE)) + 0,
                         rep(Inf, n), c(Inf, NA), numeric(0), c(0.9, 0.1), rep(1, n),
                         runif(n) * (n + 3) - 1, c(-Inf, Inf))),
    engine = fz_pick(list("auto", "direct", "fft", c("direct", "fft"), "none", "", NA_character_,
                          character(0), 1, TRUE, NULL, "FFT", "dir")),
    q = fz_pick(list(runif(5), c(0, 1, -1, 2), c(NA, 0.5), NaN, c(Inf, -Inf), numeric(0),
                     1 / n, 0.5, 1e-300, 1 - 1e-16, seq(0, 1, length.out = 20), "0.5")),
    alternative = fz_pick(list("two.sided", "greater", "less", "t", "g", "l", "both", "",
                               NA_character_, character(0), c("less", "greater"), 1, NULL)),
    lower.tail = fz_pick(list(TRUE, FALSE, NA, c(TRUE, FALSE), 1, "yes", logical(0), NULL)),
    x = fz_pick(list(runif(n), rnorm(n), c(0.1, 0.1, 0.5), numeric(0), c(NA, 0.5), c(NaN, 0.2),
                     c(Inf, 0.5), 0.5, runif(n) > 0.5, as.character(runif(3)), list(1, 2),
                     sample.int(10, n, replace = TRUE))),
    y = fz_pick(list("punif", punif, pnorm, "pnorm", "no_such_function", function(q) q,
                     function(q) rep(0.5, length(q)), function(q) stop("refused by y"),
                     function(q) NA, function(q) "a", 3, NULL, ecdf(runif(5)), sum)),
    fz_odd_value(long = FALSE))
  if (fz_chance(0.85)) sensible else fz_odd_value(long = FALSE)
}

# A valid call of a known exported function, small enough to be cheap.
fz_valid_export_args <- function(target) {
  engine <- fz_pick(list("auto", "direct", "fft"))
  n <- sample(c(1:8, 12, 20, 50, 100), 1)
  switch(target,
    noncrossing_prob = {
      n <- sample(c(0:8, 20, 100, 400), 1)
      k <- sample(0:8, 1)
      times <- sort(fz_pick(list(runif(k), round(runif(k), 1), c(0, runif(max(k - 1, 0))))))
      d <- runif(1, 0, n / 2 + 2)
      lower <- n * times - d + fz_pick(list(0, runif(k) - 0.5))
      upper <- n * times + d
      if (fz_chance(0.2)) lower[] <- -Inf
      if (fz_chance(0.2)) upper[] <- Inf
      list(n = n, times = times, lower = lower, upper = upper, engine = engine)
    },
    ordstat_prob = {
      i <- seq_len(n); d <- runif(1, 0, 0.5)
      list(lower = pmax(0, i / (n + 1) - d), upper = pmin(1, i / (n + 1) + d), engine = engine)
    },
    pks = list(q = fz_pick(list(runif(1), runif(3), c(0, 1, 0.5), 1 / n, c(-1, 2, NA))), n = n,
               alternative = fz_pick(list("two.sided", "greater", "less")),
               lower.tail = fz_chance(0.5), engine = engine),
    ks_exact_test = list(x = fz_pick(list(runif(n), rnorm(n), rexp(n))),
                         y = fz_pick(list("punif", punif, "pnorm", pnorm, "pexp")),
                         alternative = fz_pick(list("two.sided", "less", "greater")),
                         engine = engine),
    NULL)
}

# A call of an exported function: a valid call of a known function with one
# or two arguments replaced (or none), or, for a function this generator does
# not know, a value for each formal argument by its name.
fz_export_case <- function(exports) {
  target <- fz_pick(as.list(exports))
  f <- getExportedValue("Tarvik", target)
  n <- sample(c(0:6, 10, 30, 100), 1)
  args <- fz_valid_export_args(target)
  if (is.null(args)) {
    args <- list()
    for (name in setdiff(names(formals(f)), "...")) args[name] <- list(fz_export_arg(name, n))
  } else if (fz_chance(0.6)) {
    for (name in sample(names(args), min(length(args), sample(1:2, 1)))) {
      args[name] <- list(if (fz_chance(0.7)) fz_export_arg(name, n) else fz_odd_value(long = FALSE))
    }
  }
  if (fz_chance(0.05)) args[sample(names(args), 1)] <- NULL  # left missing
  if ("..." %in% names(formals(f)) && fz_chance(0.3))
    args <- c(args, fz_pick(list(list(min = 0, max = 2), list(mean = NA), list(rate = 2))))
  if (fz_chance(0.03)) args <- c(args, list(unknown_argument = 1))
  if (fz_chance(0.03)) names(args) <- NULL  # positional
  list(target = target, args = args, label = target)
}

# Every case of the run is drawn here.
fz_case <- function(id, exports) {
  set.seed(fz_int_seed(id))
  case <- if (length(exports) > 0 && fz_chance(0.4)) fz_export_case(exports) else fz_routine_case()
  case$id <- id
  case
}

# Short printable form of a value, for labels and reports.
fz_brief <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.function(x)) return("<function>")
  if (is.environment(x)) return("<environment>")
  if (!is.atomic(x) || length(x) != 1) return(sprintf("<%s[%d]>", typeof(x), length(x)))
  paste0(format(x), if (is.integer(x)) "L" else "")
}

# Runs a case; the routines are reached through the package's namespace, as
# the package's own R code reaches them.
fz_run <- function(case) {
  if (case$target %in% names(fz_routines)) {
    routine <- getNativeSymbolInfo(fz_routines[[case$target]], "Tarvik")
    a <- case$args
    .Call(routine, a[[1]], a[[2]], a[[3]], a[[4]], a[[5]])
  } else {
    do.call(getExportedValue("Tarvik", case$target), case$args, quote = TRUE)
  }
}

# The fixed cases at the size limits of the engines: n + 1 just at and just
# past the largest array (266338304 doubles), in both engines, and n beyond
# what the routines take. The one that passes allocates 4 GB.
fz_limit_cases <- function() {
  lim <- 266338304
  one <- function(target, n, lower, upper, m, lengths, label)
    list(target = target, args = list(n, lower, upper, m, lengths), label = label)
  list(
    one("direct", lim - 1, 0, 0, 0L, 0, "direct: n + 1 = 266338304 (largest array), no step"),
    one("direct", lim, 0, 0, 0L, 0, "direct: n + 1 = 266338305, one past the largest array"),
    one("fft", lim - 1, 0, 0, 1L, 0, "fft: n + 1 = 266338304, M = 0"),
    one("fft", lim - 256, c(-1, lim - 257), c(lim, 120), 2L, 1,
        "fft: M + n + 1 = 266338305 (one past), M = 256"),
    one("fft", lim - 257, c(-1, -1), c(lim - 256, 120), 2L, 1,
        "fft: M + n + 1 = 266338304 (largest array), one FFT step of width 120"),
    one("direct", .Machine$integer.max, 0, 0, 0L, 0, "direct: n = .Machine$integer.max"),
    one("fft", -2L, 0, 0, 0L, 0, "fft: n = -2 (n + 1 wraps as unsigned)"))
}
