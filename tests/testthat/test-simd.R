# The library's kernels have a scalar, an SSE2 and an AVX version, chosen once
# per process from what the processor runs and lowered by the environment
# variable TARVIK_SIMD. Every version must give the same bits: here both
# engines run in a child R process per version, on bands whose steps are
# narrower and wider than 80 counts (direct sums and FFT steps).

# The values each child prints, as exact hexadecimal doubles.
simd_probe <- '
  library(Tarvik)
  # A band of half-width c * sqrt(n) around n * t at m equally spaced times.
  band <- function(n, c, m) {
    t <- seq_len(m) / m
    list(n = n, times = t, lower = n * t - c * sqrt(n), upper = n * t + c * sqrt(n))
  }
  cases <- list(band(400, 0.9, 40), band(400, 3, 20), band(1000, 1.2, 200),
                band(2500, 0.7, 250), band(2500, 2.5, 50), band(5000, 1, 100),
                band(5000, 4, 25))
  p <- unlist(lapply(cases, function(b) vapply(c("direct", "fft"), function(e)
    noncrossing_prob(b$n, b$times, b$lower, b$upper, engine = e), 0)))
  q <- c(0.03, 0.05, 0.08)
  p <- c(p, pks(q, 1000, engine = "direct"), pks(q, 1000, engine = "fft"),
         pks(q, 1000, alternative = "greater", engine = "fft"))
  cat(sprintf("%a", p), sep = "\\n")
'

# The processor's SIMD levels, as far as R can tell: x86 machines run SSE2;
# AVX is read from /proc/cpuinfo where there is one (elsewhere it is tried,
# and a processor without it runs the child at its own widest level).
simd_levels <- function() {
  x86 <- grepl("^(x86_64|i[3-6]86|amd64)$", R.version$arch)
  avx <- if (file.exists("/proc/cpuinfo")) any(grepl("\\bavx\\b", readLines("/proc/cpuinfo")))
         else x86
  c(scalar = TRUE, sse2 = x86, avx = x86 && avx)
}

test_that("every SIMD path gives both engines' probabilities to the bit", {
  skip_on_cran()
  levels <- simd_levels()
  values <- lapply(c("scalar", "sse2", "avx"), function(level) {
    if (!levels[[level]]) return(NULL)
    out <- run_in_child(simd_probe, env = c(TARVIK_SIMD = level))
    strsplit(out, "\n", fixed = TRUE)[[1]]
  })
  names(values) <- c("scalar", "sse2", "avx")
  scalar <- values$scalar
  # 7 bands by 2 engines, and 9 values of pks.
  expect_length(scalar, 23)
  expect_true(all(grepl("^0x", scalar)), info = paste(scalar, collapse = "\n"))
  # The probabilities are those of this session's own run, and sensible.
  p <- as.numeric(scalar)
  expect_true(all(p > 0 & p < 1))
  for (level in c("sse2", "avx")) {
    if (is.null(values[[level]])) {
      skip(sprintf("this processor does not run %s", level))
    }
    expect_identical(values[[level]], scalar, label = sprintf("TARVIK_SIMD=%s", level))
  }
})
