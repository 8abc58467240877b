# Argument checks. Each stops with a message that names the argument and
# shows what was given.

# A value as a message shows it.
describe <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.function(x)) return("a function")
  if (!is.atomic(x)) return(sprintf("an object of class \"%s\"", class(x)[1]))
  if (length(x) != 1L) {
    type <- if (is.numeric(x)) "numeric" else typeof(x)
    return(sprintf("a %s vector of length %d", type, length(x)))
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
# the engines can hold.
check_sizes <- function(n, name) {
  if (length(n) == 1L) return(check_count(n, name, positive = TRUE))
  if (!is.numeric(n))
    stop(sprintf("`%s` must be a numeric vector of positive whole numbers, not %s", name,
                 if (is.atomic(n) && !is.null(n)) sprintf("a %s vector", class(n)[1]) else describe(n)),
         call. = FALSE)
  bad <- which(is.na(n) | !is.finite(n) | n != round(n) | n < 1)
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
