# Peak memory of single calls at n = 10^5, 10^6 and 10^7, each in a fresh R
# process with the package loaded:
#   R_LIBS=build/lib Rscript --vanilla bench/memory.R
# Prints a markdown table: for each call and n, how far the call raised the
# process's peak resident size (VmHWM) above that of the loaded package,
# and the call's time. Calls whose engine runs for minutes at n = 10^7 are
# left out there unless TARVIK_BENCH_SLOW=1 is set; TARVIK_BENCH_QUICK=1
# measures at n = 10^5 only.

source(file.path("bench", "timing.R"))
slow <- nzchar(Sys.getenv("TARVIK_BENCH_SLOW"))
quick <- nzchar(Sys.getenv("TARVIK_BENCH_QUICK"))

# The rise of VmHWM (MB) over that of a fresh process with the package
# loaded and `setup` run, and the seconds, of `code`.
peak_of <- function(setup, code) {
  prog <- paste0(
    "suppressPackageStartupMessages(library(Tarvik)); ",
    "hwm <- function() as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1', ",
    "grep('^VmHWM', readLines('/proc/self/status'), value = TRUE))); ",
    setup, "\ninvisible(gc()); h0 <- hwm(); t0 <- proc.time()[[3]]; ",
    "invisible(", code, "); cat(h0, hwm(), proc.time()[[3]] - t0)")
  env <- paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", "-e", shQuote(prog)),
                 stdout = TRUE, env = env)
  x <- as.numeric(strsplit(tail(out, 1), " ")[[1]])
  c(mb = (x[2] - x[1]) / 1024, s = x[3])
}

# The calls, as code of n; the setup builds a call's arguments before the
# peak is taken (for noncrossing_prob() the two-sided Kolmogorov-Smirnov
# band at d = 1.36/sqrt(n) at the times i/n; for the direct routine alone
# the description pks() would build). `upto`: the largest n a call runs at
# (calls whose engine runs for minutes at n = 10^7 stop at 10^6 unless
# TARVIK_BENCH_SLOW is set; the FFT engine and base R's routine, which take
# hours at 10^6, at 10^5).
heavy <- if (slow) 1e7 else 1e6
direct_alone <- paste(".Call(Tarvik:::`_Tarvik_compute_prob`, as.integer(n), d$lower, d$upper,",
                      "length(d$lower), d$lengths)")
calls <- list(
  list(what = "pks(1.36/sqrt(n), n)", setup = "", code = "pks(1.36 / sqrt(n), n)", upto = heavy),
  list(what = "pks(1.36/sqrt(n), n, engine = \"direct\")", setup = "",
       code = "pks(1.36 / sqrt(n), n, engine = 'direct')", upto = heavy),
  list(what = "pks(1.36/sqrt(n), n, engine = \"fft\")", setup = "",
       code = "suppressWarnings(pks(1.36 / sqrt(n), n, engine = 'fft'))", upto = 1e5),
  list(what = "the direct routine alone, on the description of pks(1.36/sqrt(n), n)",
       setup = "d <- Tarvik:::ks_description(1.36 / sqrt(n), n, TRUE)", code = direct_alone,
       upto = heavy),
  list(what = "base R's exact routine, P(D_n < 1.36/sqrt(n))",
       setup = "source(file.path('tests', 'testthat', 'helper-base-ks.R'))",
       code = "base_ks_exact(1.36 / sqrt(n), n)", upto = 1e5),
  list(what = "pks(3/sqrt(n), n, lower.tail = FALSE) (2s)", setup = "",
       code = "pks(3 / sqrt(n), n, lower.tail = FALSE)", upto = 1e7),
  list(what = "pks(1.58/sqrt(n), n, \"greater\", lower.tail = FALSE)", setup = "",
       code = "pks(1.58 / sqrt(n), n, 'greater', lower.tail = FALSE)", upto = 1e7),
  list(what = "ordstat_band(n, 0.95, \"ks\")", setup = "", code = "ordstat_band(n, 0.95, 'ks')",
       upto = heavy),
  list(what = "ordstat_band(n, 1 - 1e-5, \"ks\") (2s)", setup = "",
       code = "ordstat_band(n, 1 - 1e-5, 'ks')", upto = 1e7),
  list(what = "noncrossing_prob(n, (1:n)/n, KS band)",
       setup = paste("t <- (1:n) / n; d <- 1.36 * sqrt(n);",
                     "lo <- floor(n * t - d); up <- ceiling(n * t + d)"),
       code = "noncrossing_prob(n, t, lo, up)", upto = heavy))

print_machine()
ns <- if (quick) 1e5 else c(1e5, 1e6, 1e7)
cat("| call | ", paste(sprintf("n = %s", formatC(ns, format = "d", big.mark = ",")), collapse = " | "),
    " |\n|---|", paste(rep("---", length(ns)), collapse = "|"), "|\n", sep = "")
for (cl in calls) {
  cells <- vapply(ns, function(n) {
    if (n > cl$upto) return("(not run)")
    x <- peak_of(paste0("n <- ", format(n, scientific = FALSE), "\n", cl$setup), cl$code)
    sprintf("%.1f MB (%.1f s)", x[["mb"]], x[["s"]])
  }, "")
  cat("| ", cl$what, " | ", paste(cells, collapse = " | "), " |\n", sep = "")
}
