# Draws the pictures that README.md shows, with the installed package:
#   R_LIBS=build/lib Rscript --vanilla tools/make-figures.R
# writes man/figures/README-band.png (run from the top of the tree).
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
