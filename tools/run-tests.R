# Runs the testthat suite against the installed package (R_LIBS points at it):
#   Rscript tools/run-tests.R [FILE...]   (default: every tests/testthat/test-*.R)
# Each file runs in an R process of its own, TARVIK_JOBS of them side by side
# (default: the cores this process may run on), the largest files first.
# Prints each file's report as the file ends, then the totals as
# "N passed, N failed, N skipped". Exits with status 1 when an expectation
# failed, a test raised an error, or a process ended without its results (a
# crash) or with a status other than 0 (a sanitizer's or valgrind's report at
# exit); such a file counts as one failure more.
#   TARVIK_TEST_EXCLUDE   names of files to leave out, separated by spaces
#   TARVIK_TEST_DEBUGGER  a command to run each file's R process under
#                         (R's -d option), e.g. valgrind with its options
# A file's process runs this script as
#   R --vanilla --no-echo -f tools/run-tests.R --args --child FILE RESULT
# and writes the counts of FILE into RESULT.

args <- commandArgs(TRUE)
test_dir <- file.path("tests", "testthat")

# The child: one file, its counts and its own time and peak memory into an rds.
if (length(args) == 3 && args[1] == "--child") {
  suppressPackageStartupMessages(library(testthat))
  t0 <- proc.time()[["elapsed"]]
  res <- test_file(args[2], package = "Tarvik", load_package = "installed",
                   reporter = ProgressReporter$new(show_praise = FALSE, update_interval = Inf))
  df <- as.data.frame(res)
  status <- if (file.exists("/proc/self/status")) readLines("/proc/self/status") else character()
  hwm <- as.numeric(gsub("[^0-9]", "", grep("^VmHWM", status, value = TRUE)))
  saveRDS(list(passed = sum(df$passed), failed = sum(df$failed) + sum(df$error),
               skipped = sum(df$skipped), seconds = proc.time()[["elapsed"]] - t0,
               mb = if (length(hwm)) hwm / 1024 else NA_real_), args[3])
  quit(status = 0)
}

jobs <- as.integer(Sys.getenv("TARVIK_JOBS", ""))
if (is.na(jobs)) jobs <- suppressWarnings(as.integer(system2("nproc", stdout = TRUE)))
if (length(jobs) != 1 || is.na(jobs) || jobs < 1) jobs <- 1L
files <- if (length(args)) args else list.files(test_dir, "^test-.*\\.R$", full.names = TRUE)
excluded <- strsplit(Sys.getenv("TARVIK_TEST_EXCLUDE", ""), " +")[[1]]
files <- files[!basename(files) %in% excluded]
files <- files[order(-file.size(files))]

work <- tempfile("run-tests")
dir.create(work)
r_args <- commandArgs(FALSE)
self <- normalizePath(c(sub("^--file=", "", grep("^--file=", r_args, value = TRUE)),
                        r_args[which(r_args == "-f") + 1])[1])
debugger <- Sys.getenv("TARVIK_TEST_DEBUGGER", "")
part <- function(i, ext) file.path(work, sprintf("%02d.%s", i, ext))
start <- function(i) {
  cmd <- paste(shQuote(file.path(R.home("bin"), "R")), "--vanilla", "--no-echo",
               if (nzchar(debugger)) paste("-d", shQuote(debugger)), "-f", shQuote(self),
               "--args", "--child", shQuote(files[i]), shQuote(part(i, "rds")),
               ">", shQuote(part(i, "log")), "2>&1; echo $? >", shQuote(part(i, "tmp")),
               "&& mv", shQuote(part(i, "tmp")), shQuote(part(i, "rc")))
  system2("sh", c("-c", shQuote(cmd)), wait = FALSE)
}

# Invariant: files[done] have ended and been reported, files[running] are
# running, and files after `started` have not started.
totals <- c(passed = 0, failed = 0, skipped = 0)
broken <- character()
done <- integer(); running <- integer(); started <- 0L
t0 <- proc.time()[["elapsed"]]
while (length(done) < length(files)) {
  while (length(running) < jobs && started < length(files)) {
    started <- started + 1L
    start(started)
    running <- c(running, started)
  }
  ended <- running[file.exists(part(running, "rc"))]
  for (i in ended) {
    cat(readLines(part(i, "log"), warn = FALSE), sep = "\n")
    rc <- as.integer(readLines(part(i, "rc")))
    r <- if (file.exists(part(i, "rds"))) readRDS(part(i, "rds"))
    if (is.null(r)) {
      cat(sprintf("== %s: the R process ended without results, exit status %d\n\n",
                  basename(files[i]), rc))
      r <- list(passed = 0, failed = 1, skipped = 0)
    } else {
      cat(sprintf("== %s: %d passed, %d failed, %d skipped (%.1f s, %.0f MB)%s\n\n",
                  basename(files[i]), r$passed, r$failed, r$skipped, r$seconds, r$mb,
                  if (rc != 0) sprintf("; the R process ended with exit status %d", rc) else ""))
      if (rc != 0) r$failed <- r$failed + 1
    }
    totals <- totals + unlist(r[names(totals)])
    if (r$failed > 0) broken <- c(broken, basename(files[i]))
  }
  done <- c(done, ended)
  running <- setdiff(running, ended)
  if (!length(ended)) Sys.sleep(0.05)
}
unlink(work, recursive = TRUE)
cat(sprintf("%d test files in %.0f s, %d at a time%s\n", length(files),
            proc.time()[["elapsed"]] - t0, jobs,
            if (length(broken)) paste0("; failed: ", paste(broken, collapse = ", ")) else ""))
cat(sprintf("%d passed, %d failed, %d skipped\n", totals[["passed"]], totals[["failed"]],
            totals[["skipped"]]))
if (totals[["failed"]] > 0) quit(status = 1)
