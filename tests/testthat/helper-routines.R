# Raw access to the two registered routines, with m defaulting to the number
# of check points in `lower`.
direct_prob <- function(n, lower, upper, lengths, m = length(lower)) {
  .Call(Tarvik:::`_Tarvik_compute_prob`, n, lower, upper, m, lengths)
}
fft_prob <- function(n, lower, upper, lengths, m = length(lower)) {
  .Call(Tarvik:::`_Tarvik_compute_prob_fft`, n, lower, upper, m, lengths)
}

# Runs `code` (a string of R code) in a fresh R process that sees this
# session's library paths, and returns what it printed. Cases whose arrays
# take gigabytes run there, so the suite stays small.
# `env`: further environment variables of the child, as c(NAME = "value");
# `address_space_kb`: a limit on the child's address space (ulimit -v), so
# that an allocation beyond it fails at once.
run_in_child <- function(code, env = character(), address_space_kb = NULL) {
  rscript <- file.path(R.home("bin"), "Rscript")
  env <- c(paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)),
           if (length(env)) paste0(names(env), "=", env))
  args <- c("--vanilla", "-e", shQuote(code))
  out <- suppressWarnings(
    if (is.null(address_space_kb)) system2(rscript, args, stdout = TRUE, stderr = TRUE, env = env)
    else system2("sh", c("-c", shQuote(paste("ulimit -v", address_space_kb, "&& exec",
                                             shQuote(rscript), paste(args, collapse = " ")))),
                 stdout = TRUE, stderr = TRUE, env = env))
  paste(out, collapse = "\n")
}

# Expects |object - expected| <= tol: an absolute tolerance, which suits
# probabilities near 0 and 1 alike.
expect_near <- function(object, expected, tol, label = NULL) {
  label <- label %||% deparse(substitute(object))
  diff <- abs(object - expected)
  expect(isTRUE(diff <= tol),
         sprintf("%s is %.17g, not within %g of %.17g (difference %g)",
                 label, object, tol, expected, diff))
  invisible(object)
}
`%||%` <- function(a, b) if (is.null(a)) b else a
