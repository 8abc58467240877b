# Timings and checks of the exact bands, their pictures and the tests on
# order-statistic bounds:
#   R_LIBS=build/lib taskset -c 3 Rscript --vanilla bench/bands.R
# (from the top of the tree)
# (one core: taskset pins the process). TARVIK_BENCH_QUICK=1 leaves out
# n = 10^6; TARVIK_BENCH_HUGE=1 adds the bands at n = 10^7 (about an hour);
# TARVIK_BENCH_WORKERS=k times the searches on a future plan of k workers.
# Prints, for each case, the median wall-clock time over its rounds and its
# ratio to a peer measured in the same run, interleaved with it:
#   ordstat_band()      a band searched afresh (the session's memory of
#                       searches cleared first) against one ordstat_prob() of
#                       the bounds it returns: the ratio is the search's cost
#                       in probability calls; with the number of exact
#                       probabilities the search computed, the level's
#                       distance from the one asked for, and the level
#                       against that separate ordstat_prob() call;
#                       the same band asked for again, from the session's
#                       memory, against the first;
#   plot(log = TRUE)    a QQ plot of n p-values on the -log10 scale to a PNG
#                       file of 800 x 700 pixels (and a PDF file), with base
#                       graphics and with ggplot2's autoplot() (the rows
#                       gg-png, gg-pdf), thinned against drawn whole,
#                       with the files' sizes and the share of pixels in which
#                       the two pictures differ (from BMP copies);
#   gof_test()          against ks_exact_test() of the same data.
# Then the Berk-Jones band's exact level and its agreement with gof_test()'s
# decision on 2000 samples.

suppressPackageStartupMessages(library(Tarvik))
quick <- nzchar(Sys.getenv("TARVIK_BENCH_QUICK"))
huge <- nzchar(Sys.getenv("TARVIK_BENCH_HUGE"))
ns <- asNamespace("Tarvik")
source(file.path("bench", "timing.R"))
forget_searches <- function() rm(list = ls(ns$solved_coverage), envir = ns$solved_coverage)
# Seconds of one call of f().
seconds <- function(f) {
  t0 <- now()
  value <- f()
  list(time = now() - t0, value = value)
}

print_machine()

# ---------------------------------------------------------------- bands ----

cat("ordstat_band(n, 0.95): a fresh search against one ordstat_prob() of its bounds\n")
cat(sprintf("%-12s %8s %6s %10s %10s %7s %6s %10s %10s %9s\n", "type", "n", "rounds", "seconds",
            "prob s", "ratio", "evals", "level-0.95", "vs prob", "again s"))
sizes <- c(1e4, 1e5, if (!quick) 1e6, if (huge) 1e7)
for (n in sizes) {
  for (type in c("equal-local", "ks", "berk-jones")) {
    rounds <- if (n <= 1e5) 3 else 1
    band <- prob <- evals <- again <- numeric(rounds)
    for (r in seq_len(rounds)) {
      forget_searches()
      b <- seconds(function() ordstat_band(n, 0.95, type))
      evals[r] <- ns$solved_coverage[[ls(ns$solved_coverage)[1]]]$evaluations
      p <- seconds(function() ordstat_prob(b$value$lower, b$value$upper))
      a <- seconds(function() ordstat_band(n, 0.95, type))
      band[r] <- b$time; prob[r] <- p$time; again[r] <- a$time
    }
    level <- b$value$level
    cat(sprintf("%-12s %8g %6d %10.3f %10.3f %7.2f %6g %10.1e %10.1e %9.3f\n", type, n, rounds,
                median(band), median(prob), median(band / prob), median(evals), level - 0.95,
                level - p$value, median(again)))
  }
}

# With TARVIK_BENCH_WORKERS=k (k >= 3): the same fresh searches with a
# future plan of k workers, whose first round runs at once on three of them,
# against the sequential search, interleaved.
workers <- as.integer(Sys.getenv("TARVIK_BENCH_WORKERS", "0"))
if (workers >= 3 && requireNamespace("future", quietly = TRUE)) {
  cat(sprintf("\nordstat_band(n, 0.95) with plan(multisession, workers = %d) against sequential\n", workers))
  cat(sprintf("%-12s %8s %6s %12s %12s %7s %8s\n", "type", "n", "rounds", "sequential s", "plan s",
              "ratio", "evals"))
  for (n in c(1e5, if (!quick) 1e6)) {
    for (type in c("equal-local", "berk-jones")) {
      rounds <- if (n <= 1e5) 3 else 1
      one <- many <- evals <- numeric(rounds)
      for (r in seq_len(rounds)) {
        future::plan(future::sequential)
        forget_searches()
        one[r] <- seconds(function() ordstat_band(n, 0.95, type))$time
        future::plan(future::multisession, workers = workers)
        invisible(ordstat_band(20, 0.9))  # the workers started and the package loaded
        forget_searches()
        many[r] <- seconds(function() ordstat_band(n, 0.95, type))$time
        evals[r] <- ns$solved_coverage[[ls(ns$solved_coverage)[1]]]$evaluations
      }
      future::plan(future::sequential)
      cat(sprintf("%-12s %8g %6d %12.3f %12.3f %7.2f %8g\n", type, n, rounds, median(one),
                  median(many), median(many / one), median(evals)))
    }
  }
}

# ------------------------------------------------------------- pictures ----

source("tests/testthat/helper-bmp.R")
draw <- function(device, b, thin, gg = FALSE, ...) {
  file <- tempfile(fileext = paste0(".", device))
  t <- seconds(function() {
    switch(device, png = grDevices::png(file, width = 800, height = 700),
           bmp = grDevices::bmp(file, width = 800, height = 700),
           pdf = grDevices::pdf(file, width = 8, height = 7))
    if (gg) print(ggplot2::autoplot(b, log = TRUE, thin = thin))
    else plot(b, log = TRUE, thin = thin, ...)
    grDevices::dev.off()
  })
  list(time = t$time, size = file.size(file), file = file)
}

has_gg <- requireNamespace("ggplot2", quietly = TRUE)
cat(paste0("\nplot(qq_band(p, qunif), log = TRUE)", if (has_gg) " and autoplot() (gg-)",
           ": thinned against drawn whole\n"))
cat(sprintf("%8s %-7s %10s %10s %7s %12s %12s %10s\n", "n", "device", "thinned s", "whole s",
            "ratio", "thinned kB", "whole kB", "pixels"))
for (n in c(1e5, if (!quick) 1e6)) {
  set.seed(22)
  p <- c(runif(n - 300), 10^-runif(300, 5, 12))
  b <- suppressWarnings(qq_band(p, qunif))
  for (device in c("png", "pdf", if (has_gg) c("gg-png", "gg-pdf"))) {
    gg <- startsWith(device, "gg-")
    file_type <- sub("gg-", "", device)
    rounds <- if (n <= 1e5) 3 else 1  # whole pictures at n = 10^6 take seconds each
    thin <- whole <- list()
    for (r in seq_len(rounds)) {
      thin[[r]] <- draw(file_type, b, TRUE, gg)
      whole[[r]] <- draw(file_type, b, FALSE, gg)
    }
    differ <- NA
    if (file_type == "png") {
      a <- read_bmp(draw("bmp", b, TRUE, gg)$file)
      z <- read_bmp(draw("bmp", b, FALSE, gg)$file)
      differ <- mean(colSums(abs(a - z)) > 0)
    }
    tt <- vapply(thin, `[[`, 0, "time"); tw <- vapply(whole, `[[`, 0, "time")
    cat(sprintf("%8g %-7s %10.3f %10.3f %7.3f %12.1f %12.1f %10s\n", n, device, median(tt), median(tw),
                median(tt) / median(tw), thin[[1]]$size / 1024, whole[[1]]$size / 1024,
                if (is.na(differ)) "" else sprintf("%.2f%%", 100 * differ)))
  }
}

# ----------------------------------------------------------------- tests ----

cat("\ngof_test() against ks_exact_test() of the same data\n")
cat(sprintf("%-42s %6s %10s %10s %8s\n", "call", "n", "seconds", "peer s", "ratio"))
time_call <- function(f, reps = 3) {
  first <- seconds(f)$time
  inner <- if (first < 0.2) max(1L, as.integer(ceiling(0.2 / max(first, 1e-6)))) else 1L
  median(vapply(seq_len(reps), function(r) {
    t0 <- now()
    for (i in seq_len(inner)) f()
    (now() - t0) / inner
  }, 0))
}
for (n in c(100, 1000)) {
  set.seed(2)
  x <- rnorm(n)
  for (st in c("equal-local", "berk-jones", "higher-criticism")) {
    alts <- if (st == "higher-criticism") "greater" else c("two.sided", "greater", "less")
    for (alt in alts) {
      g <- time_call(function() gof_test(x, "pnorm", statistic = st, alternative = alt))
      k <- time_call(function() ks_exact_test(x, "pnorm"))
      cat(sprintf("%-42s %6d %10.4f %10.4f %8.1f\n", sprintf("gof_test(\"%s\", \"%s\")", st, alt), n,
                  g, k, g / k))
    }
  }
}

# ------------------------------------------------------ Berk-Jones band ----

cat("\nThe Berk-Jones band at level 0.95 against gof_test(statistic = \"berk-jones\")\n")
cat(sprintf("%6s %20s %12s %8s %10s %11s\n", "n", "exact level", "level-0.95", "samples",
            "rejected", "mismatches"))
for (n in c(100, 1000)) {
  b <- ordstat_band(n, 0.95, "berk-jones")
  set.seed(23)
  decisions <- vapply(seq_len(2000), function(k) {
    # null samples, and samples pushed towards either end
    u <- sort(runif(n)^c(1, 0.85, 1.15)[k %% 3 + 1])
    inside <- all(b$lower < u & u < b$upper)
    # (runif() draws from 2^32 values: about one sample of 1000 in 9000 has a
    # tie, which gof_test() warns of)
    passes <- suppressWarnings(gof_test(u, "punif", statistic = "berk-jones"))$p.value >
      1 - b$level
    c(inside, passes)
  }, logical(2))
  cat(sprintf("%6d %20.17f %12.1e %8d %10d %11d\n", n, b$level, b$level - 0.95, ncol(decisions),
              sum(!decisions[2, ]), sum(decisions[1, ] != decisions[2, ])))
}
