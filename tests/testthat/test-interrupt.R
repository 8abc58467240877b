# Interrupts and the floating-point mode: the engines stop on a user
# interrupt and leave R's arithmetic as they found it. R's arithmetic on
# numbers below the normal range shows the mode: with flush-to-zero a
# subnormal result becomes 0, with denormals-are-zero a subnormal operand
# reads as 0.
subnormals_work <- function() {
  x <- .Machine$double.xmin
  tiny <- x / 4
  tiny > 0 && tiny * 4 == x
}

# A boundary description with K steps of mean n / K and a band of +-h counts
# around n t. With n = 1e6, K = 1e5, h = 3e4 the direct engine runs for
# minutes here and the FFT engine longer, so an interrupt the engines miss
# cannot pass for one that came after the end.
band_description <- function(n, K, h) {
  t <- (0:K) / K
  lo <- cummax(pmin(pmax(floor(n * t - h), -1), n - 1))
  lo[1] <- -1
  lo[K + 1] <- n - 1
  up <- pmin(pmax(ceiling(n * t + h), 1), n + 1)
  up[c(1, K + 1)] <- n + 1
  up <- rev(cummin(rev(up)))
  list(n = n, lower = as.double(lo), upper = as.double(up), lengths = rep(1 / K, K))
}

test_that("the floating-point mode is R's own after returns and errors", {
  expect_true(subnormals_work())
  d <- band_description(2000, 50, 200)
  for (routine in list(direct_prob, fft_prob)) {
    expect_gt(routine(d$n, d$lower, d$upper, d$lengths), 0.5)
    expect_true(subnormals_work())
    expect_error(routine(d$n, d$lower, replace(d$upper, 2, 0.5), d$lengths), "upper[2]",
                 fixed = TRUE)
    expect_true(subnormals_work())
  }
  # A tiny probability, computed with the band rescaled inside the engine:
  # P(N(0.6) < 1) = 0.4^n for n = 760, about 4e-303.
  expect_equal(noncrossing_prob(760, (1:25) / 25 * 0.6, rep(-1, 25), rep(1, 25),
                                engine = "direct"), 0.4^760, tolerance = 1e-13)
  expect_true(subnormals_work())
})

# Runs `call` (R code for one long engine call on `d`) in a child R process,
# which writes a file just before the call; sends SIGINT half a second after
# the file appears and returns what the child reports: how the call ended
# ("interrupted" or "completed"), the seconds from the signal to the end of
# the call, whether subnormals still work, and the value of a short call made
# afterwards. A child that has not ended 10 s after the signal is killed and
# reported as "not stopped".
interrupt_child <- function(call) {
  dir <- tempfile("interrupt")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  started_file <- file.path(dir, "started")
  out_file <- file.path(dir, "out")
  script <- file.path(dir, "child.R")
  define <- function(name, f) paste(name, "<-", paste(deparse(f), collapse = "\n"))
  writeLines(c(
    define("band_description", band_description),
    define("subnormals_work", subnormals_work),
    "d <- band_description(1e6, 1e5, 3e4)",
    sprintf("writeLines(as.character(Sys.getpid()), '%s')", started_file),
    sprintf("how <- tryCatch({ %s; 'completed' }, interrupt = function(e) 'interrupted')", call),
    "ended <- as.numeric(Sys.time())",
    "small <- band_description(400, 8, 60)",
    "after <- .Call(Tarvik:::`_Tarvik_compute_prob`, small$n, small$lower, small$upper,",
    "               length(small$lower), small$lengths)",
    "out <- c(how, format(ended, digits = 17), subnormals_work(), format(after, digits = 17))",
    sprintf("writeLines(out, '%s.tmp'); file.rename('%s.tmp', '%s')", out_file, out_file, out_file)),
    script)
  rscript <- file.path(R.home("bin"), "Rscript")
  env <- paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))
  system2(rscript, c("--vanilla", shQuote(script)), wait = FALSE, stdout = FALSE, stderr = FALSE,
          env = env)
  wait_for <- function(file, seconds) {
    for (i in seq_len(seconds * 20)) {
      if (file.exists(file) && length(readLines(file, warn = FALSE))) return(TRUE)
      Sys.sleep(0.05)
    }
    FALSE
  }
  if (!wait_for(started_file, 60)) stop("the child R process did not start")
  pid <- as.integer(readLines(started_file))
  Sys.sleep(0.5)
  sent <- as.numeric(Sys.time())
  tools::pskill(pid, tools::SIGINT)
  if (!wait_for(out_file, 10)) {
    tools::pskill(pid, tools::SIGKILL)
    return(list(how = "not stopped", delay = Inf, subnormals = NA, after = NA))
  }
  out <- readLines(out_file)
  list(how = out[1], delay = as.numeric(out[2]) - sent, subnormals = out[3] == "TRUE",
       after = as.numeric(out[4]))
}

test_that("a user interrupt stops either engine, and the next call works", {
  skip_on_cran()
  skip_on_os("windows")
  small <- band_description(400, 8, 60)
  expected <- direct_prob(small$n, small$lower, small$upper, small$lengths)
  for (routine in c("_Tarvik_compute_prob", "_Tarvik_compute_prob_fft")) {
    got <- interrupt_child(sprintf(
      ".Call(Tarvik:::`%s`, d$n, d$lower, d$upper, length(d$lower), d$lengths)", routine))
    expect_identical(got$how, "interrupted", label = routine)
    # The engines look for an interrupt every few milliseconds of work.
    expect_lt(got$delay, 2, label = routine)
    expect_true(got$subnormals, label = routine)
    expect_identical(got$after, expected, label = routine)
  }
})
