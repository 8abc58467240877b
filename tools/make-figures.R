# Draws the pictures that README.md and the vignette show, with the installed
# package:
#   R_LIBS=build/lib Rscript --vanilla tools/make-figures.R
# writes man/figures/README-band.png, man/figures/README-gwas.png and
# vignettes/thinning.png (run from the top of the tree; a few minutes, most
# of them in the exact band for 10^6 p-values).
library(Tarvik)

# 300 values from a t distribution with 8 degrees of freedom against the
# standard normal: the equal-local band catches the heavy tails, the
# Kolmogorov-Smirnov band of the same exact level does not.
set.seed(1)
x <- stats::rt(300, df = 8)

dir.create("man/figures", showWarnings = FALSE, recursive = TRUE)
grDevices::png("man/figures/README-band.png", width = 1200, height = 520, res = 110)
op <- graphics::par(mfrow = c(1, 2), mar = c(4.2, 4.2, 3, 1))
plot(qq_band(x, qnorm, level = 0.95), cex.main = 0.85)
plot(qq_band(x, qnorm, level = 0.95, type = "ks"), cex.main = 0.85)
graphics::par(op)
grDevices::dev.off()

# A genome-scale scan: 10^6 two-sided p-values of z statistics, null but for
# 300 planted signals with effects between 3 and 7 standard errors.
set.seed(2)
n <- 1e6
z <- stats::rnorm(n)
signal <- sample(n, 300)
z[signal] <- z[signal] + stats::runif(300, 3, 7)
p <- stats::setNames(2 * stats::pnorm(-abs(z)), sprintf("rs%d", seq_len(n)))
t0 <- proc.time()[["elapsed"]]
b <- qq_band(p, qunif)
cat(sprintf("qq_band() of 10^6 p-values: %.1f s\n", proc.time()[["elapsed"]] - t0))
print(b)

grDevices::png("man/figures/README-gwas.png", width = 1000, height = 820, res = 120)
plot(b, log = TRUE, label = TRUE, cex.main = 0.9)
grDevices::dev.off()

# The same picture drawn whole and thinned to the device's resolution.
grDevices::png("vignettes/thinning.png", width = 1400, height = 640, res = 110)
op <- graphics::par(mfrow = c(1, 2), mar = c(4.2, 4.2, 3, 1))
t0 <- proc.time()[["elapsed"]]
plot(b, log = TRUE, thin = FALSE, main = "all 10^6 points", cex.main = 0.9)
whole <- proc.time()[["elapsed"]] - t0
t0 <- proc.time()[["elapsed"]]
plot(b, log = TRUE, main = "thinned to the device's resolution", cex.main = 0.9)
thinned <- proc.time()[["elapsed"]] - t0
graphics::par(op)
grDevices::dev.off()
cat(sprintf("drawing: %.2f s whole, %.2f s thinned\n", whole, thinned))
