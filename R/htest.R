# Printing the package's test results.

# print.htest() shows any p-value below the machine epsilon as
# "< 2.2e-16", which hides the exact tail that these tests compute. This
# prints the same lines, with the p-value to its significant digits however
# small it is.
#' @export
print.exact_htest <- function(x, digits = getOption("digits"), prefix = "\t", ...) {
  check_digits(digits)
  cat("\n")
  cat(strwrap(x$method, prefix = prefix), sep = "\n")
  cat("\n")
  cat("data:  ", x$data.name, "\n", sep = "")
  out <- character()
  if (!is.null(x$statistic))
    out <- c(out, paste(names(x$statistic), "=",
                        format(x$statistic, digits = max(1L, digits - 2L))))
  if (!is.null(x$parameter))
    out <- c(out, paste(names(x$parameter), "=",
                        format(x$parameter, digits = max(1L, digits - 2L))))
  if (!is.null(x$p.value))
    out <- c(out, paste("p-value =", format(x$p.value, digits = max(1L, digits - 3L))))
  cat(strwrap(paste(out, collapse = ", ")), sep = "\n")
  if (!is.null(x$alternative))
    cat("alternative hypothesis: ", x$alternative, "\n", sep = "")
  cat("\n")
  invisible(x)
}
