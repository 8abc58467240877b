# Runs the testthat suite against the installed package (R_LIBS points at it)
# and fails when any expectation fails.
library(testthat)
library(Tarvik)
res <- test_dir("tests/testthat", package = "Tarvik", load_package = "installed",
                reporter = ProgressReporter$new(show_praise = FALSE), stop_on_failure = TRUE)
df <- as.data.frame(res)
cat(sprintf("%d passed, %d failed, %d skipped\n",
            sum(df$passed), sum(df$failed) + sum(df$error), sum(df$skipped)))
