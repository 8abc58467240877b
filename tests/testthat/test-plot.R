# Draws `expr` into a png file and returns the file's size (0 if none).
draw_png <- function(expr) {
  file <- tempfile(fileext = ".png")
  grDevices::png(file, width = 480, height = 400)
  ok <- FALSE
  on.exit(if (!ok) grDevices::dev.off())
  force(expr)
  grDevices::dev.off()
  ok <- TRUE
  size <- file.size(file)
  unlink(file)
  size
}

band_objects <- function() {
  set.seed(21)
  x <- c(rnorm(60, mean = 0.4), 6)
  list(qq = qq_band(x, qnorm),
       qq_ks = qq_band(x, "qnorm", level = 0.9, type = "ks"),
       qq_exp = qq_band(rexp(25), qexp),
       pp = pp_band(x, pnorm),
       ecdf = ecdf_band(x, pnorm),
       ecdf_free = ecdf_band(x, cdf = NULL, level = 0.8),
       ecdf_one = ecdf_band(0.5, punif),
       qq_nested = qq_band(x, qnorm, level = c(0.5, 0.9, 0.99)),
       pp_nested = pp_band(x, pnorm, level = c(0.5, 0.99)),
       ecdf_nested = ecdf_band(x, pnorm, level = c(0.5, 0.9)),
       band = ordstat_band(60))
}

test_that("every plot method draws into a png device", {
  skip_if_not(capabilities("png"), "no png device")
  objects <- band_objects()
  for (name in names(objects)) {
    size <- draw_png(expect_identical(plot(objects[[name]]), objects[[name]]))
    expect_gt(size, 1000, label = name)
  }
  # titles and colours can be changed
  expect_gt(draw_png(plot(objects$qq, main = "mine", band_col = "pink", outside_col = "blue")), 1000)
})

test_that("the default titles state the band and its exact level", {
  objects <- band_objects()
  expect_identical(Tarvik:::qq_geometry(objects$qq)$main,
                   "QQ plot: equal-local band, exact level 95%")
  expect_identical(Tarvik:::pp_geometry(objects$pp)$main, "PP plot: equal-local band, exact level 95%")
  expect_identical(Tarvik:::ecdf_geometry(objects$ecdf_free)$main,
                   "ECDF: equal-local band, exact level 80%")
  expect_identical(Tarvik:::ordstat_geometry(objects$band)$main,
                   "Equal-local band for n = 60, exact level 95%")
  expect_identical(Tarvik:::qq_geometry(objects$qq_ks)$main,
                   "QQ plot: Kolmogorov-Smirnov band, exact level 90%")
  expect_identical(Tarvik:::qq_geometry(objects$qq_nested)$main,
                   "QQ plot: equal-local bands, exact levels 50%, 90%, 99%")
  # nested bands: drawn from the widest down, points marked by the widest
  g <- Tarvik:::pp_geometry(objects$pp_nested)
  expect_identical(g$layers[[1]]$upper, objects$pp_nested$upper[, 2])
  expect_identical(g$points$outside, objects$pp_nested$outside[, 2])
  # the outlier at 6 is marked
  expect_true(tail(Tarvik:::qq_geometry(objects$qq)$points$outside, 1))
  # infinite quantiles of the ks band stay finite, off the picture
  g <- Tarvik:::qq_geometry(objects$qq_ks)
  expect_true(all(is.finite(c(g$layers[[1]]$lower, g$layers[[1]]$upper))))
  expect_lt(min(g$layers[[1]]$lower), g$ylim[1])
})

test_that("every autoplot method builds and draws a ggplot", {
  skip_if_not_installed("ggplot2")
  skip_if_not(capabilities("png"), "no png device")
  objects <- band_objects()
  for (name in names(objects)) {
    p <- ggplot2::autoplot(objects[[name]])
    expect_s3_class(p, "ggplot")
    expect_match(p$labels$title, "exact level")
    expect_gt(draw_png(print(p)), 1000, label = name)
  }
})

draw_bmp <- function(expr) {
  file <- tempfile(fileext = ".bmp")
  grDevices::bmp(file, width = 500, height = 420)
  ok <- FALSE
  on.exit({ if (!ok) grDevices::dev.off(); unlink(file) })
  force(expr)
  grDevices::dev.off()
  ok <- TRUE
  read_bmp(file)
}

p_values <- function() {
  set.seed(31)
  p <- c(runif(20000), 10^-runif(12, 7, 12), 0)
  names(p) <- sprintf("snp%d", seq_along(p))
  p
}

test_that("the -log10 view maps the points and the band through -log10", {
  p <- p_values()
  b <- qq_band(p, qunif, level = 0.9)
  g <- Tarvik:::qq_geometry(b, log = TRUE)
  finite <- g$points$edge == "none"
  expect_equal(g$points$x, -log10(ppoints(length(p))))
  expect_equal(g$points$y[finite], unname(-log10(sort(p)))[finite])
  # p = 0 is drawn at the top edge
  expect_identical(g$points$edge[1], "high")
  # the band swaps its sides; bounds of 0 and 1 (Inf and 0) run off the panel
  k <- which(b$upper < 1 & b$lower > 0)
  expect_equal(g$layers[[1]]$lower[k], -log10(b$upper[k]))
  expect_equal(g$layers[[1]]$upper[k], -log10(b$lower[k]))
  expect_true(all(is.finite(g$layers[[1]]$upper)))
  expect_identical(g[c("xlab", "ylab")], list(xlab = "Expected -log10(p)", ylab = "Observed -log10(p)"))
  expect_identical(g$main, "QQ plot, -log10 scale: equal-local band, exact level 90%")
  # the points outside are the same on both scales
  expect_identical(g$points$outside, Tarvik:::qq_geometry(b)$points$outside)
  # PP: the same picture for p-values
  pp <- suppressWarnings(pp_band(p, punif, level = 0.9))
  h <- Tarvik:::pp_geometry(pp, log = TRUE)
  expect_equal(h$points[finite, c("x", "y")], g$points[finite, c("x", "y")])
  expect_equal(h$layers[[1]][k, ], g$layers[[1]][k, ])
  expect_error(plot(qq_band(c(-1, 0.5, 2), qnorm), log = TRUE),
               "`log = TRUE` draws -log10 of the data and of the quantiles, which must be at least 0 (p-values against qunif, say), but the data start at -1",
               fixed = TRUE)
  expect_error(plot(b, log = NA), "`log` must be TRUE or FALSE, not NA", fixed = TRUE)
})

test_that("labels name the points furthest outside, or the ones asked for", {
  p <- p_values()
  b <- qq_band(p, qunif, level = 0.9)
  g <- Tarvik:::qq_geometry(b, log = TRUE)
  top <- Tarvik:::label_points(b, g, TRUE)
  # points outside, the smallest p above 0 first
  expect_gt(nrow(top), 3)
  expect_lte(nrow(top), 10)
  expect_true(all(top$text %in% b$labels[g$points$outside]))
  expect_identical(top$text[1], names(p)[which.min(replace(p, p == 0, 1))])
  # by name and by index into the data as given
  expect_identical(Tarvik:::label_points(b, g, c("snp7", "snp20005"))$text, c("snp20005", "snp7"))
  i <- Tarvik:::label_points(b, g, c(7, 20005))
  expect_identical(i$text, c("snp20005", "snp7"))
  expect_equal(i$y, unname(-log10(p[c(20005, 7)])))
  unnamed <- qq_band(unname(p), qunif, level = 0.9)
  expect_identical(Tarvik:::label_points(unnamed, g, 20005)$text, "20005")
  expect_identical(nrow(Tarvik:::label_points(b, g, NULL)), 0L)
  expect_error(Tarvik:::label_points(unnamed, g, "snp7"),
               "`label` can name points only when the data have names; give their indices instead",
               fixed = TRUE)
  expect_error(plot(b, label = list(1)),
               "`label` must be TRUE, FALSE, NULL, names of the data or indices into it, not an object of class \"list\"",
               fixed = TRUE)
  skip_if_not(capabilities("png"), "no png device")
  expect_gt(draw_png(plot(b, log = TRUE, label = TRUE)), 1000)
  skip_if_not_installed("ggplot2")
  expect_gt(draw_png(print(ggplot2::autoplot(b, log = TRUE, label = c(7, 20005)))), 1000)
})

test_that("thinning keeps every point outside the band and a point in every occupied cell", {
  p <- p_values()
  b <- qq_band(p, qunif, level = 0.9)
  for (log in c(FALSE, TRUE)) {
    g <- Tarvik:::qq_geometry(b, log)
    cells <- Tarvik:::grid_cells(g$xlim, g$ylim)
    pts <- g$points
    keep <- Tarvik:::thin_points(pts, cells)
    key <- cells(pts$x, pts$y)
    expect_true(all(keep[pts$outside | pts$edge != "none"]))
    expect_setequal(key[keep], key)
    inside <- keep & !pts$outside & pts$edge == "none"
    expect_identical(anyDuplicated(key[inside]), 0L)
    expect_lt(sum(keep), nrow(pts) / 4)
    # an outline keeps its ends and passes through the same cells in order
    for (l in g$layers) {
      for (side in c("lower", "upper")) {
        k <- Tarvik:::thin_path(l$x, l[[side]], cells)
        full <- cells(l$x, l[[side]])
        expect_identical(rle(full[k])$values, rle(full)$values)
        expect_identical(range(k), c(1L, nrow(l)))
      }
    }
  }
})

test_that("a thinned picture differs from the whole one in few pixels", {
  skip_if_not(capabilities("png"), "no png device")
  b <- qq_band(p_values(), qunif, level = 0.9)
  for (log in c(FALSE, TRUE)) {
    whole <- draw_bmp(plot(b, log = log, thin = FALSE))
    thinned <- draw_bmp(plot(b, log = log))
    differ <- colSums(abs(whole - thinned)) > 0
    expect_lt(mean(differ), 0.01)
    expect_gt(sum(whole != 255), 10000)
  }
})

test_that("p-value bands print the genomic inflation from the median", {
  # p-values of chi-squared statistics inflated by 1.2 about their median
  z <- qchisq(ppoints(999), 1) * 1.2
  p <- pchisq(z, 1, lower.tail = FALSE)
  expect_output(print(qq_band(p, qunif)), "genomic inflation from the median: lambda = 1.2", fixed = TRUE)
  expect_output(print(pp_band(p, punif)), "genomic inflation from the median: lambda = 1.2", fixed = TRUE)
  out <- capture.output(print(qq_band(qnorm(p), qnorm)))
  expect_false(any(grepl("inflation", out)))
})
