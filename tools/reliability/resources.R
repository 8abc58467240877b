# Resource checks of the two .Call routines (run by `make resources` against
# the plain build and by `make sanitize` under the leak checker):
#
# 1. Ten thousand calls with the same n, successful and failing ones, leave
#    the process's resident memory and R's heap where they were after the
#    first call: the engines keep nothing between calls.
# 2. A call that fails after it has allocated frees what it allocated. The
#    engines' only failures after allocation are allocation failures; they are
#    provoked with an address-space limit on this process (prlimit) that lets
#    the first working array through and refuses the next, and the address
#    space must be back where it was once the error has reached R. Under the
#    sanitizers (make sanitize) the leak checker checks the same calls at exit;
#    there throwing-new.so must be preloaded ahead of the sanitizer runtime,
#    whose own operator new ends the process instead of throwing.
#
#   R_LIBS=build/lib Rscript tools/reliability/resources.R

suppressPackageStartupMessages(library(Tarvik))
direct <- getNativeSymbolInfo("_Tarvik_compute_prob", "Tarvik")
fft <- getNativeSymbolInfo("_Tarvik_compute_prob_fft", "Tarvik")
sanitized <- nzchar(Sys.getenv("TARVIK_SANITIZER_LOGS"))

failures <- 0L
check <- function(ok, what) {
  cat(sprintf("%s  %s\n", if (isTRUE(ok)) "ok  " else "FAIL", what))
  if (!isTRUE(ok)) failures <<- failures + 1L
}

status_kb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line))
}
heap_cells <- function() { g <- gc(); c(ncells = g[1, 1], vcells = g[2, 1]) }
snapshot <- function() {
  h <- heap_cells()
  c(rss_kb = status_kb("VmRSS"), h)
}

# A description with steps of every kind at n = 200: a wide step (an FFT step
# in the FFT engine), narrow ones, a falling upper bound.
n <- 200
lower <- c(-1, -1, 30, 80, 80, 199)
upper <- c(201, 100, 130, 140, 170, 201)
lengths <- rep(0.2, 5)
m <- length(lower)

# Every call leaves R a new .Random.seed (2.5 kB: the routines run in the
# random-number-generator scope, which stores the generator's state on the
# way out), and a failing one a condition. Left to R's own collection
# schedule, that garbage and the engines' freed arrays interleave in the C
# heap up to R's collection threshold, and the resident size rises once by
# that high-water mark. A collection every 1000 calls keeps the mark low, so
# that the first ten thousand calls may add at most a little (slack), and
# ten thousand more nothing measurable: a leak of 26 bytes per call would
# show in the second bound, one of a working array or of a result vector in
# both, and one of an R object in the heap counts.
measure <- function(call, times = 10000L) {
  run <- function() for (i in seq_len(times)) { call(); if (i %% 1000L == 0L) gc(FALSE) }
  call()
  s0 <- snapshot(); run()
  s1 <- snapshot(); run()
  s2 <- snapshot()
  list(first = s1 - s0, second = s2 - s1)
}
# R's own first-time costs of this machinery (the byte-code compiler, the
# compiled loops) are paid here, on a call that does not reach the package.
invisible(measure(function() numeric(1)))

repeat_calls <- function(label, call) {
  d <- measure(call)
  first <- d$first; second <- d$second
  cat(sprintf("      %s: resident %+.0f kB, then %+.0f kB; R heap %+.0f Ncells %+.0f Vcells, then %+.0f %+.0f\n",
              label, first[["rss_kb"]], second[["rss_kb"]], first[["ncells"]], first[["vcells"]],
              second[["ncells"]], second[["vcells"]]))
  check(first[["rss_kb"]] <= 4096 && second[["rss_kb"]] <= 256 &&
          all(abs((first + second)[c("ncells", "vcells")]) <= 200) &&
          all(abs(second[c("ncells", "vcells")]) <= 50),
        sprintf("%s leave the memory where it was after the first call", label))
}

quietly <- function(expr) tryCatch(expr, error = function(e) conditionMessage(e))

# Under the sanitizers freed blocks wait in a quarantine before reuse, so the
# resident size grows by design; there the leak checker at exit stands in for
# the resident-size bound.
if (!sanitized) {
  for (engine in list(list("direct", direct), list("fft", fft))) {
    name <- engine[[1]]; routine <- engine[[2]]
    repeat_calls(sprintf("%s: 2 x 10000 successful calls at n = %d", name, n),
                 function() .Call(routine, n, lower, upper, m, lengths))
    repeat_calls(sprintf("%s: 2 x 10000 calls refused by the checks of the description", name),
                 function() quietly(.Call(routine, n, replace(lower, 3, 0.5), upper, m, lengths)))
    repeat_calls(sprintf("%s: 2 x 10000 calls refused by the conversion of n", name),
                 function() quietly(.Call(routine, "200", lower, upper, m, lengths)))
    repeat_calls(sprintf("%s: 2 x 10000 calls refused by the check of n", name),
                 function() quietly(.Call(routine, -2L, lower, upper, m, lengths)))
  }
} else {
  for (routine in list(direct, fft)) {
    for (i in 1:2000) {
      .Call(routine, n, lower, upper, m, lengths)
      quietly(.Call(routine, n, replace(lower, 3, 0.5), upper, m, lengths))
      quietly(.Call(routine, "200", lower, upper, m, lengths))
      quietly(.Call(routine, -2L, lower, upper, m, lengths))
    }
  }
  check(TRUE, "8000 calls per engine, successful and failing, for the leak checker at exit")
}

# Allocation failures after a first allocation.
prlimit <- Sys.which("prlimit")
set_as_limit <- function(bytes) {
  value <- if (is.finite(bytes)) sprintf("%.0f:unlimited", bytes) else "unlimited:unlimited"
  system2(prlimit, c(paste0("--pid=", Sys.getpid()), paste0("--as=", value))) == 0
}
# `warm` is a cheap call at the same n (no steps), made first and after the
# failure, which must succeed.
fail_after_first <- function(label, routine, args, warm, headroom_mb) {
  do.call(.Call, c(list(routine), warm))
  invisible(gc())
  before <- status_kb("VmSize")
  if (!set_as_limit(before * 1024 + headroom_mb * 2^20)) {
    check(FALSE, paste(label, "(prlimit could not set the limit)"))
    return()
  }
  msg <- quietly(do.call(.Call, c(list(routine), args)))
  after <- status_kb("VmSize")
  set_as_limit(Inf)
  check(identical(msg, "std::bad_alloc"),
        sprintf("%s: the call fails with std::bad_alloc (got %s)", label, deparse(msg)))
  check(after - before <= 1024,
        sprintf("%s: address space back after the failure (%+.0f kB)", label, after - before))
  value <- do.call(.Call, c(list(routine), warm))
  check(identical(value, 0), sprintf("%s: the next call succeeds", label))
}

if (nzchar(prlimit)) {
  # Direct engine, n = 5e7: the count distribution (400 MB) fits, the second
  # array of the call does not, or the first two fit and the third does not
  # (one wide step, so that each array has about n entries; of length 0, so
  # that the step would be cheap should the limit not hold).
  warm <- list(5e7, 0, 0, 0L, 0)
  fail_after_first("direct, second array refused", direct, warm, warm, 600)
  wide <- list(5e7, c(-1, -1), c(5e7 + 1, 5e7 + 1), 2L, 0)
  fail_after_first("direct, third array refused", direct, wide, warm, 2 * 400 + 200)
  # FFT engine, n = 1e7, one step of width n + 1: M = 2^25. The count
  # distribution (M + n + 1 doubles, 348 MB) fits; then the kernel, the work
  # array or the kernel's imaginary part (268 MB each) is refused.
  wide <- list(1e7, c(-1, -1), c(1e7 + 1, 1e7 + 1), 2L, 1)
  warm <- list(1e7, 0, 0, 0L, 0)
  fail_after_first("fft, second array refused", fft, wide, warm, 348 + 100)
  fail_after_first("fft, third array refused", fft, wide, warm, 348 + 268 + 100)
  fail_after_first("fft, fourth array refused", fft, wide, warm, 348 + 2 * 268 + 100)
} else {
  cat("skip  allocation failures: prlimit is not installed\n")
}

cat(sprintf("resource checks: %d failed\n", failures))
quit(save = "no", status = if (failures > 0) 1 else 0)
