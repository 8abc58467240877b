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
