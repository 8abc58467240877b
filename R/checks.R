# Argument checks. Each stops with a message that names the argument and
# shows what was given.

# A value as a message shows it.
describe <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.function(x)) return("a function")
  if (!is.atomic(x)) return(sprintf("an object of class \"%s\"", class(x)[1]))
  if (is.factor(x)) return(sprintf("a factor of length %d", length(x)))
  if (length(x) != 1L) {
    type <- if (is.numeric(x)) "numeric" else typeof(x)
    return(sprintf("%s %s vector of length %d", if (type == "integer") "an" else "a", type,
                   length(x)))
  }
  if (is.character(x)) return(if (is.na(x)) "NA" else encodeString(x, quote = "\""))
  if (is.numeric(x)) return(num(x))
  format(x)
}
num <- function(x) format(x, digits = 15)

# A numeric vector; with na_ok, a logical vector of NAs (plain NA) passes
# too, as a missing value rather than a type error.
check_numeric <- function(x, name, na_ok = FALSE) {
  if (!is.numeric(x) && !(na_ok && is.logical(x) && all(is.na(x))))
    stop(sprintf("`%s` must be a numeric vector, not %s", name,
                 if (is.atomic(x) && !is.null(x)) sprintf("a %s vector", class(x)[1]) else describe(x)),
         call. = FALSE)
}

check_no_na <- function(x, name) {
  if (!anyNA(x)) return(invisible(NULL))
  bad <- which(is.na(x))
  if (length(bad))
    stop(sprintf("`%s` must not contain NA or NaN, but %s[%d] is %s",
                 name, name, bad[1], num(x[bad[1]])), call. = FALSE)
}

# n: a single whole number, at least 0 (or 1), that the engines can hold:
# at most max_n, read from the engines' limits when the package loads
# (R/engine.R).
max_n <- NULL
check_count <- function(n, name, positive) {
  what <- if (positive) "positive" else "non-negative"
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || !is.finite(n) ||
      n != round(n) || n < positive)
    stop(sprintf("`%s` must be a single %s whole number, not %s", name, what, describe(n)),
         call. = FALSE)
  if (n > max_n)
    stop(sprintf("`%s` must be at most %d, not %s", name, max_n, num(n)), call. = FALSE)
}

check_flag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1L || is.na(x))
    stop(sprintf("`%s` must be TRUE or FALSE, not %s", name, describe(x)), call. = FALSE)
}

# Sample sizes that are recycled: a single one is checked as check_count()
# does, with its messages; a vector must hold positive whole numbers that
# the engines can hold. With na_ok, NA and NaN pass (they give NA, as
# pbinom()'s size does), and so does a logical vector of NAs.
check_sizes <- function(n, name, na_ok = FALSE) {
  if (na_ok && is.logical(n) && length(n) && all(is.na(n))) return(invisible(NULL))
  if (length(n) == 1L) {
    if (na_ok && is.numeric(n) && is.na(n)) return(invisible(NULL))
    return(check_count(n, name, positive = TRUE))
  }
  if (!is.numeric(n))
    stop(sprintf("`%s` must be a numeric vector of positive whole numbers, not %s", name,
                 if (is.atomic(n) && !is.null(n)) sprintf("a %s vector", class(n)[1]) else describe(n)),
         call. = FALSE)
  bad <- which((!na_ok | !is.na(n)) & (is.na(n) | !is.finite(n) | n != round(n) | n < 1))
  if (length(bad))
    stop(sprintf("`%s` must hold positive whole numbers, but %s[%d] is %s",
                 name, name, bad[1], num(n[bad[1]])), call. = FALSE)
  bad <- which(n > max_n)
  if (length(bad))
    stop(sprintf("`%s` must be at most %d, but %s[%d] is %s", name, max_n, name, bad[1],
                 num(n[bad[1]])), call. = FALSE)
}

# match.arg() with a message that names the argument. The default (all the
# choices) and an exact choice are recognised before any partial matching.
match_choice <- function(arg, choices, name) {
  if (is.character(arg) && length(arg) == 1L) {
    i <- match(arg, choices)
    if (!is.na(i)) return(choices[i])
    if (!is.na(arg) && nzchar(arg)) {
      i <- pmatch(arg, choices)
      if (!is.na(i)) return(choices[i])
    }
  } else if (is.null(arg) || identical(arg, choices)) return(choices[1L])
  stop(sprintf("`%s` must be one of %s, not %s", name,
               paste0("\"", choices, "\"", collapse = ", "), describe(arg)), call. = FALSE)
}

# A function given as itself or by name, looked up from `env`.
resolve_function <- function(f, name, what, env, hint = "") {
  if (is.character(f) && length(f) == 1L && !is.na(f)) {
    g <- get0(f, envir = env, mode = "function")
    if (is.null(g))
      stop(sprintf("`%s` must be a %s or the name of one, but no function %s was found",
                   name, what, encodeString(f, quote = "\"")), call. = FALSE)
    f <- g
  }
  if (!is.function(f))
    stop(sprintf("`%s` must be a %s or the name of one, not %s%s", name, what, describe(f), hint),
         call. = FALSE)
  f
}

# ------------------------------------------------- samples and nulls ----

# The sample `x` without its NA and NaN, sorted, as doubles. Stops unless x
# is a numeric vector with at least one such value. Infinite values stay.
check_sample <- function(x, name = "x") {
  check_numeric(x, name)
  x <- as.double(x[!is.na(x)])
  if (!length(x))
    stop(sprintf("`%s` must contain at least one value that is not NA", name), call. = FALSE)
  # Quicksort has the least overhead on short vectors (half that of shell
  # sort at n = 50), radix sort is the fastest on long ones.
  sort.int(x, method = if (length(x) < 4096L) "quick" else "radix")
}

# The values that repeat in the sorted sample xs (each once per repeat).
tied_values <- function(xs) {
  n <- length(xs)
  if (n < 2L || !is.unsorted(xs, strictly = TRUE)) return(xs[0])
  xs[-1L][xs[-1L] == xs[-n]]
}

# Warns when `tied` (values that repeat in the sample, outside the atoms of
# the null) is not empty: such ties have probability 0. `hint` ends the
# sentence for the caller.
warn_ties <- function(tied, hint = "") {
  if (length(tied))
    warning(sprintf(paste("`x` contains ties (first at %s), which the null gives with probability 0",
                          "where it has no atom: the exact results assume a sample without such",
                          "ties%s"), num_exact(tied[1]), hint), call. = FALSE)
}

# Warns when `u` (sample values) is not empty: values where the null of the
# argument `name` has no mass, `where` telling why (a phrase after "where").
warn_no_mass <- function(u, where, name) {
  if (length(u))
    warning(sprintf(paste("`x` has %d %s where the null `%s` has no mass (first %s, where %s):",
                          "the null gives such values with probability 0"),
                    length(u), if (length(u) == 1L) "value" else "values", name,
                    num_exact(u[1]), where), call. = FALSE)
}

# Sample values at which the null, with values Fu there, is 0 or 1: none of
# its mass lies at or below them, or above them.
outside_mass <- function(u, Fu) u[Fu <= 0 | Fu >= 1]

# A number with the digits that tell it from its neighbours: 15 where they
# read back as the same double, else 17.
num_exact <- function(x) {
  s <- num(x)
  if (is.finite(x) && as.double(s) != x) format(x, digits = 17) else s
}

# The values of the null `f` (a function of one argument, the user's `...`
# bound in) at the points q: one number per point, not NA or NaN, in [0, 1].
# Values at most ks_tie_tol outside [0, 1] are the rounding of a computed
# distribution function (a cumulative sum that ends at 1.0000000000000002,
# say) and are clipped. `name` is the argument that gave f. Stops with the
# first offending value otherwise.
null_values <- function(f, q, name) {
  v <- returned_values(f, q, name, "probability", c("value", "values"), "x")
  if (!length(v)) return(v)
  # The least and the largest value decide, once there is no NA.
  low <- min(v)
  high <- max(v)
  if (low < -ks_tie_tol || high > 1 + ks_tie_tol) {
    i <- which(v < -ks_tie_tol | v > 1 + ks_tie_tol)[1]
    stop(sprintf("`%s` must be a distribution function: %s(%s) = %s is %s", name, name, num(q[i]),
                 num(v[i]), if (v[i] < 0) "below 0" else "above 1"), call. = FALSE)
  }
  if (low < 0 || high > 1) pmin(pmax(v, 0), 1) else v
}

# f(at) as doubles, for the function f of the argument `name`: one number
# (a `one`) for each point, none of them NA or NaN. Stops otherwise, naming
# the points as `each` (singular and plural) and a point as `var`.
returned_values <- function(f, at, name, one, each, var) {
  v <- f(at)
  if (!is.numeric(v) || length(v) != length(at))
    stop(sprintf("`%s` must return one %s for each %s it is given, but for %d %s it returned %s",
                 name, one, each[1], length(at), each[1 + (length(at) != 1L)], describe(v)),
         call. = FALSE)
  if (anyNA(v)) {
    i <- which(is.na(v))[1]
    stop(sprintf("`%s` returned %s at %s = %s", name, if (is.nan(v[i])) "NaN" else "NA", var,
                 num(at[i])), call. = FALSE)
  }
  as.double(v)
}

# Stops unless the values v of the null `name` at the sorted points q do not
# fall, but for falls of at most ks_tie_tol, the rounding of a computed
# distribution function.
check_nondecreasing <- function(v, q, name) {
  m <- length(v)
  # Values without a fall at all, the common case, need no closer look.
  if (m > 1L && !isFALSE(is.unsorted(v)) && any(v[-1L] < v[-m] - ks_tie_tol)) {
    i <- which(v[-1L] < v[-m] - ks_tie_tol)[1]
    stop(sprintf("`%s` must be a distribution function: %s(%s) = %s is below %s(%s) = %s",
                 name, name, num(q[i + 1L]), num(v[i + 1L]), name, num(q[i]), num(v[i])),
         call. = FALSE)
  }
}

# F(xs) for the sorted sample xs and the null f of the argument `name`,
# checked as null_values() and check_nondecreasing() do.
null_probabilities <- function(f, xs, name) {
  v <- null_values(f, xs, name)
  check_nondecreasing(v, xs, name)
  v
}

# Stops unless `dots`, the number of the user's further arguments, is 0
# where the null `y` is a step function, which takes none.
check_no_step_dots <- function(dots) {
  if (dots)
    stop(sprintf("`...` must be empty when `y` is a step function, which takes no parameters, but it holds %d %s",
                 dots, if (dots == 1L) "value" else "values"), call. = FALSE)
}

# Stops when the call `call` of an exported function gave its formal
# `formal` (which comes before `...`) by a partial name: such an argument was
# most likely meant for the null function, as `...`.
check_not_partial <- function(call, formal) {
  given <- names(call)
  if (is.null(given) || formal %in% given) return(invisible())
  hit <- given[nzchar(given) & startsWith(formal, given)]
  if (length(hit))
    stop(sprintf(paste("`%s` matches `%s` partially, and is taken for it; to pass `%s` on to",
                       "the null function, name `%s` in full"), hit[1], formal, hit[1], formal),
         call. = FALSE)
}

# Stops where the null `f` of the argument `name`, with values Fu at the
# sorted finite points u (none of them a declared atom), jumps at one of
# them: where F(u) exceeds F at the double below u by more than ks_tie_tol
# and by more than four times the step from two doubles below to one, which
# tells a jump from a steep continuous rise at the scale of a double. The
# message ends with `remedy`. Stops also where F falls from just below u to u.
check_jumps <- function(f, u, Fu, name, remedy) {
  if (!length(u)) return(invisible())
  b1 <- just_below(u)
  v1 <- null_values(f, b1, name)
  rise <- Fu - v1
  # No rise or fall beyond rounding, the common case, needs no closer look.
  if (max(rise) <= ks_tie_tol && min(rise) >= -ks_tie_tol) return(invisible())
  fall <- which(v1 > Fu + ks_tie_tol)
  if (length(fall))
    stop(sprintf("`%s` must be a distribution function: %s(%s) = %s is below %s(%s) = %s",
                 name, name, num_exact(u[fall[1]]), num(Fu[fall[1]]), name, num_exact(b1[fall[1]]),
                 num(v1[fall[1]])), call. = FALSE)
  near <- which(rise > ks_tie_tol)
  if (!length(near)) return(invisible())
  v2 <- null_values(f, just_below(b1[near]), name)
  jump <- near[rise[near] > 4 * (v1[near] - v2)]
  if (length(jump))
    stop(sprintf("`%s` jumps at %s, from %s just below to %s: %s", name,
                 num_exact(u[jump[1]]), num(v1[jump[1]]), num(Fu[jump[1]]), remedy), call. = FALSE)
}

# F(xs) for the sorted sample xs and a continuous null f of the argument
# `name`, checked as null_probabilities() does; stops where f jumps at a
# sample value (the message ends with `remedy`), warns of values where f has
# no mass and of ties (the tie warning ends with `tie_hint`).
continuous_probabilities <- function(f, xs, name, remedy = continuous_remedy, tie_hint = "") {
  Fx <- null_probabilities(f, xs, name)
  finite <- is.finite(xs)
  check_jumps(f, xs[finite], Fx[finite], name, remedy)
  warn_no_mass(outside_mass(xs, Fx), "it is 0 or 1", name)
  warn_ties(tied_values(xs), tie_hint)
  Fx
}
continuous_remedy <- paste("a continuous distribution function is needed here",
                           "(ks_exact_test() takes nulls with atoms too)")

# The values of the quantile function `f` of the argument `name` at the
# probabilities p: one number per probability, not NA or NaN (+-Inf are the
# quantiles of 0 and 1 of an unbounded law), non-decreasing in p.
quantile_values <- function(f, p, name) {
  q <- returned_values(f, p, name, "quantile", c("probability", "probabilities"), "p")
  o <- order(p)
  qs <- q[o]
  ps <- p[o]
  m <- length(qs)
  if (m > 1L && is.unsorted(qs)) {
    i <- which(qs[-1L] < qs[-m])[1]
    stop(sprintf("`%s` must be a quantile function: %s(%s) = %s is below %s(%s) = %s", name, name,
                 num(ps[i + 1L]), num(qs[i + 1L]), name, num(ps[i]), num(qs[i])), call. = FALSE)
  }
  q
}

# Stops when one of the arguments `names` of the calling function, which
# have no default, was not given (callers test missing() first, which is
# cheaper).
check_given <- function(names) {
  env <- parent.frame()
  for (a in names)
    if (eval(call("missing", as.name(a)), env))
      stop(sprintf("`%s` is missing, with no default", a), call. = FALSE)
}

# digits for format(): a single whole number from 1 to 22.
check_digits <- function(digits) {
  if (!is.numeric(digits) || length(digits) != 1L || is.na(digits) || digits != round(digits) ||
      digits < 1 || digits > 22)
    stop(sprintf("`digits` must be a single whole number from 1 to 22, not %s", describe(digits)),
         call. = FALSE)
}

# A colour that the graphics devices know: a name, a "#RRGGBB[AA]" string, a
# palette index or NA (transparent), one or more.
check_colour <- function(col, name) {
  ok <- length(col) > 0L && (is.character(col) || is.numeric(col) || is.logical(col)) &&
    !inherits(tryCatch(grDevices::col2rgb(col, alpha = TRUE), error = function(e) e), "error")
  if (!ok) stop(sprintf("`%s` must be a colour, not %s", name, describe(col)), call. = FALSE)
}
