#' Pictures of exact simultaneous bands
#'
#' `plot()` draws a band of [qq_band()], [pp_band()], [ecdf_band()] or
#' [ordstat_band()] with base graphics; `autoplot()` draws the same picture
#' with ggplot2, when ggplot2 is installed (`ggplot2::autoplot(band)`, or
#' `autoplot(band)` with ggplot2 attached).
#'
#' \describe{
#'   \item{QQ}{the sorted data against the theoretical quantiles, the band
#'     shaded, the line \eqn{y = x} dashed and the points on or outside the
#'     band marked.}
#'   \item{PP}{\eqn{F(x_{(i)})}{F(x(i))} against the plotting positions, with
#'     the band and the diagonal.}
#'   \item{ECDF}{the empirical distribution function of the data as a step
#'     function inside its confidence band, with the null distribution
#'     function (when the band has one) and the points at which it leaves
#'     the band marked.}
#'   \item{band}{an [ordstat_band()] alone: its bounds on
#'     \eqn{U_{(i)}}{U(i)} against the plotting positions.}
#' }
#' With `log = TRUE`, QQ and PP plots show \eqn{-\log_{10}}{-log10} of the
#' plotted values on both axes, the band mapped the same way: for p-values
#' (`qq_band(p, qunif)` or `pp_band(p, punif)`) the usual picture of a
#' genome-wide scan, the expected against the observed \eqn{-\log_{10} p}{-log10 p},
#' where the smallest p-values, the top hits, lie at the top right. `label`
#' names points beside them: `TRUE` labels up to ten of the points outside
#' the band, the furthest from the diagonal first (skipping one whose label
#' would cover an earlier one), and names of the data or indices into the data
#' as given label those points. A label is the point's name, or its index
#' when the data have no names.
#'
#' Large samples are thinned to what the device can show (`thin = TRUE`):
#' every point outside the band is drawn, and of the points inside it, one in
#' each cell of half a pixel (base graphics; 1/144 inch on vector devices) or
#' of 1/2048 of the panel (ggplot2, whose device is not known when the plot
#' is built), which hides the others; the band's outlines keep the vertices
#' where they enter and leave such cells. A QQ plot of \eqn{10^6} p-values
#' then draws many times faster, and the picture differs from the whole one
#' only in the shading of a small share of its pixels, at the edges of the
#' densest runs of points (measured in `bench/README.md` of the source
#' tree).
#'
#' Each picture is titled with the exact simultaneous level of its band.
#' Nested bands of several levels are shaded darker towards the narrowest;
#' points are marked when on or outside the widest. Bounds at \eqn{\pm\infty}{+-Inf} (quantiles of 0 and 1) run off the
#' picture. The picture spans the finite data; values at \eqn{\pm\infty}{+-Inf}
#' are drawn at its edge as triangles (pointing up at the top or right, down
#' at the bottom or left), and the band of a single point is drawn with a
#' width.
#'
#' @param x,object A band from [qq_band()], [pp_band()], [ecdf_band()] or
#'   [ordstat_band()].
#' @param log For QQ and PP plots: `TRUE` for the \eqn{-\log_{10}}{-log10} scale,
#'   which needs data of at least 0 and positive quantiles.
#' @param label For QQ and PP plots: `NULL` or `FALSE` (no labels), `TRUE`
#'   (the points furthest outside the band), or names of the data or indices
#'   into it (the points to label).
#' @param thin Whether to thin the points inside the band, and the band's
#'   outlines, to the resolution of the device.
#' @param main,xlab,ylab Title and axis labels; `NULL` gives the defaults,
#'   which state the band's type and exact level.
#' @param band_col The fill colour of the band.
#' @param outside_col The colour of the points on or outside the band.
#' @param ... Further graphical parameters, passed to [graphics::plot()]
#'   (base graphics) or ignored (ggplot2).
#' @return `plot()` returns `x` invisibly; `autoplot()` returns a ggplot
#'   object.
#' @seealso [qq_band()], [ordstat_band()].
#' @examples
#' set.seed(2)
#' x <- rnorm(80, mean = 0.3)
#' plot(qq_band(x, qnorm))
#' plot(pp_band(x, pnorm))
#' plot(ecdf_band(x, pnorm))
#' plot(ordstat_band(80, type = "ks"))
#' plot(qq_band(x, qnorm, level = c(0.5, 0.9, 0.99)))
#'
#' # p-values on the -log10 scale, the furthest outside the band labelled
#' p <- c(runif(500), 1e-6, 3e-5)
#' plot(qq_band(p, qunif), log = TRUE, label = TRUE)
#' if (requireNamespace("ggplot2", quietly = TRUE))
#'   print(ggplot2::autoplot(qq_band(x, qnorm)))
#' @md
#' @name plot.qq_band
NULL

default_band_col <- "#9ecae1b0"
default_outside_col <- "#d7301f"

check_colours <- function(band_col, outside_col) {
  check_colour(band_col, "band_col")
  check_colour(outside_col, "outside_col")
}

#' @rdname plot.qq_band
#' @export
plot.qq_band <- function(x, log = FALSE, label = NULL, thin = TRUE, main = NULL, xlab = NULL,
                         ylab = NULL, band_col = default_band_col,
                         outside_col = default_outside_col, ...) {
  plot_diagonal(x, qq_geometry, log, label, thin, main, xlab, ylab, band_col, outside_col, ...)
  invisible(x)
}

#' @rdname plot.qq_band
#' @export
plot.pp_band <- function(x, log = FALSE, label = NULL, thin = TRUE, main = NULL, xlab = NULL,
                         ylab = NULL, band_col = default_band_col,
                         outside_col = default_outside_col, ...) {
  plot_diagonal(x, pp_geometry, log, label, thin, main, xlab, ylab, band_col, outside_col, ...)
  invisible(x)
}

# The layout of a QQ or PP band b, after the checks of the arguments both
# plot methods share: list(g = geometry(b, log), labels = the labels that
# `label` asks for, label_points()).
diagonal_layout <- function(b, geometry, log, label, thin, band_col, outside_col) {
  check_colours(band_col, outside_col)
  check_flag(log, "log")
  check_flag(thin, "thin")
  g <- geometry(b, log)
  list(g = g, labels = label_points(b, g, label))
}

# The points of a QQ or PP band b over its shaded band and the dashed
# diagonal y = x, as geometry(b, log) lays them out, with the labels that
# `label` asks for (label_points()); thinned to the device's resolution with
# thin. The arguments are checked first.
plot_diagonal <- function(b, geometry, log, label, thin, main, xlab, ylab, band_col, outside_col,
                          ...) {
  layout <- diagonal_layout(b, geometry, log, label, thin, band_col, outside_col)
  g <- layout$g
  labels <- layout$labels
  graphics::plot(g$xlim, g$ylim, type = "n", xlim = g$xlim, ylim = g$ylim,
                 main = main %||% g$main, xlab = xlab %||% g$xlab, ylab = ylab %||% g$ylab, ...)
  cells <- if (thin) device_cells else NULL
  draw_layers(g$layers, band_col, cells)
  graphics::abline(0, 1, lty = 2, col = "grey40")
  points <- g$points
  if (thin) points <- points[thin_points(points, device_cells), , drop = FALSE]
  draw_points(points, outside_col)
  if (nrow(labels))
    graphics::text(labels$x, labels$y, labels$text, pos = 4, offset = 0.3, cex = 0.7,
                   col = outside_col, xpd = NA)
}

#' @rdname plot.qq_band
#' @export
plot.ecdf_band <- function(x, thin = TRUE, main = NULL, xlab = NULL, ylab = NULL,
                           band_col = default_band_col, outside_col = default_outside_col, ...) {
  check_colours(band_col, outside_col)
  check_flag(thin, "thin")
  g <- ecdf_geometry(x)
  graphics::plot(g$xlim, c(0, 1), type = "n", xlim = g$xlim, ylim = c(0, 1),
                 main = main %||% g$main, xlab = xlab %||% g$xlab, ylab = ylab %||% g$ylab, ...)
  cells <- if (thin) device_cells
  draw_layers(g$layers, band_col, cells)
  if (!is.null(g$null)) graphics::lines(g$null$x, g$null$y, col = "grey25", lty = 2)
  steps <- step_path(g$ecdf, cells)
  graphics::lines(steps$x, steps$y)
  if (nrow(g$outside))
    graphics::points(g$outside$x, g$outside$y, pch = 19, cex = 0.8, col = outside_col)
  draw_edges(g$edges, outside_col)
  invisible(x)
}

#' @rdname plot.qq_band
#' @export
plot.ordstat_band <- function(x, thin = TRUE, main = NULL, xlab = NULL, ylab = NULL,
                              band_col = default_band_col, outside_col = default_outside_col, ...) {
  check_colours(band_col, outside_col)
  check_flag(thin, "thin")
  g <- ordstat_geometry(x)
  graphics::plot(c(0, 1), c(0, 1), type = "n", main = main %||% g$main,
                 xlab = xlab %||% g$xlab, ylab = ylab %||% g$ylab, ...)
  draw_layers(g$layers, band_col, if (thin) device_cells)
  graphics::abline(0, 1, lty = 2, col = "grey40")
  invisible(x)
}

# The bands from the widest to the narrowest; several are drawn in a lighter
# fill each, so that the narrower ones, drawn over the wider, come out darker.
# With cells (device_cells, or another map of the plotted coordinates to
# cells of the size of a pixel), each outline keeps only the vertices where
# it enters and leaves a cell (thin_path()).
draw_layers <- function(layers, col, cells = NULL) {
  fill <- layer_fill(col, length(layers))
  for (l in layers) {
    lower <- if (is.null(cells)) seq_along(l$x) else thin_path(l$x, l$lower, cells)
    upper <- if (is.null(cells)) seq_along(l$x) else thin_path(l$x, l$upper, cells)
    graphics::polygon(c(l$x[lower], rev(l$x[upper])), c(l$lower[lower], rev(l$upper[upper])),
                      col = fill, border = NA)
    graphics::lines(l$x[lower], l$lower[lower], col = "grey45")
    graphics::lines(l$x[upper], l$upper[upper], col = "grey45")
  }
}
layer_fill <- function(col, k) if (k == 1L) col else grDevices::adjustcolor(col, alpha.f = 0.6)

# Points on the panel, and those of infinite values at its edge (edge_shape).
draw_points <- function(points, outside_col) {
  finite <- points$edge == "none"
  inside <- !points$outside & finite
  out <- points$outside & finite
  graphics::points(points$x[inside], points$y[inside], pch = 20, cex = 0.8)
  graphics::points(points$x[out], points$y[out], pch = 19, cex = 0.9, col = outside_col)
  draw_edges(points[!finite, , drop = FALSE], outside_col)
}

draw_edges <- function(edges, outside_col) {
  if (nrow(edges))
    graphics::points(edges$x, edges$y, pch = edge_shape[edges$edge], cex = 1.1,
                     col = ifelse(edges$outside, outside_col, "black"))
}

# ----------------------------------------------------------- ggplot2 ----

#' @rdname plot.qq_band
#' @exportS3Method ggplot2::autoplot
autoplot.qq_band <- function(object, log = FALSE, label = NULL, thin = TRUE,
                             band_col = default_band_col, outside_col = default_outside_col, ...) {
  gg_points(object, qq_geometry, log, label, thin, band_col, outside_col)
}

#' @rdname plot.qq_band
#' @exportS3Method ggplot2::autoplot
autoplot.pp_band <- function(object, log = FALSE, label = NULL, thin = TRUE,
                             band_col = default_band_col, outside_col = default_outside_col, ...) {
  gg_points(object, pp_geometry, log, label, thin, band_col, outside_col)
}

#' @rdname plot.qq_band
#' @exportS3Method ggplot2::autoplot
autoplot.ecdf_band <- function(object, thin = TRUE, band_col = default_band_col,
                               outside_col = default_outside_col, ...) {
  check_colours(band_col, outside_col)
  check_flag(thin, "thin")
  need_ggplot2()
  g <- ecdf_geometry(object)
  cells <- if (thin) grid_cells(g$xlim, c(0, 1))
  p <- gg_layers(ggplot2::ggplot(), g$layers, band_col, cells) +
    ggplot2::geom_path(data = step_path(g$ecdf, cells), ggplot2::aes(x = .data$x, y = .data$y))
  if (!is.null(g$null))
    p <- p + ggplot2::geom_line(data = g$null, ggplot2::aes(x = .data$x, y = .data$y),
                                colour = "grey25", linetype = 2)
  if (nrow(g$outside))
    p <- p + ggplot2::geom_point(data = g$outside, ggplot2::aes(x = .data$x, y = .data$y),
                                 colour = outside_col)
  p <- gg_edges(p, g$edges, outside_col)
  p + ggplot2::coord_cartesian(xlim = g$xlim, ylim = c(0, 1), expand = FALSE) +
    ggplot2::labs(title = g$main, x = g$xlab, y = g$ylab)
}

#' @rdname plot.qq_band
#' @exportS3Method ggplot2::autoplot
autoplot.ordstat_band <- function(object, thin = TRUE, band_col = default_band_col, ...) {
  check_colours(band_col, default_outside_col)
  check_flag(thin, "thin")
  need_ggplot2()
  g <- ordstat_geometry(object)
  gg_layers(ggplot2::ggplot(), g$layers, band_col, if (thin) grid_cells(c(0, 1), c(0, 1))) +
    ggplot2::geom_abline(intercept = 0, slope = 1, linetype = 2, colour = "grey40") +
    ggplot2::coord_cartesian(xlim = c(0, 1), ylim = c(0, 1)) +
    ggplot2::labs(title = g$main, x = g$xlab, y = g$ylab)
}

# The ggplot of a QQ or PP band (as plot_diagonal() draws it), thinned with
# thin to a grid of gg_cells cells across the panel.
gg_points <- function(b, geometry, log, label, thin, band_col, outside_col) {
  layout <- diagonal_layout(b, geometry, log, label, thin, band_col, outside_col)
  need_ggplot2()
  g <- layout$g
  labels <- layout$labels
  cells <- if (thin) grid_cells(g$xlim, g$ylim)
  points <- g$points
  if (thin) points <- points[thin_points(points, cells), , drop = FALSE]
  finite <- points$edge == "none"
  p <- gg_layers(ggplot2::ggplot(), g$layers, band_col, cells) +
    ggplot2::geom_abline(intercept = 0, slope = 1, linetype = 2, colour = "grey40") +
    ggplot2::geom_point(data = points[finite, , drop = FALSE],
                        ggplot2::aes(x = .data$x, y = .data$y, colour = .data$outside), size = 1.2)
  if (nrow(labels))
    p <- p + ggplot2::geom_text(data = labels, ggplot2::aes(x = .data$x, y = .data$y, label = .data$text),
                                hjust = -0.15, size = 2.6, colour = outside_col)
  gg_edges(p, points[!finite, , drop = FALSE], outside_col) +
    ggplot2::coord_cartesian(xlim = g$xlim, ylim = g$ylim) +
    ggplot2::labs(title = g$main, x = g$xlab, y = g$ylab)
}

# p with the points of infinite values at the panel's edge, and the colours
# of points inside and outside the band.
gg_edges <- function(p, edges, outside_col) {
  if (nrow(edges))
    p <- p + ggplot2::geom_point(data = edges,
                                 ggplot2::aes(x = .data$x, y = .data$y, colour = .data$outside,
                                              shape = .data$edge), size = 2.5) +
      ggplot2::scale_shape_manual(values = edge_shape, guide = "none")
  p + ggplot2::scale_colour_manual(values = c(`FALSE` = "black", `TRUE` = outside_col),
                                   guide = "none")
}

gg_layers <- function(p, layers, band_col, cells = NULL) {
  fill <- layer_fill(band_col, length(layers))
  # A polygon keeps the order of the outline, which a ribbon would sort by x
  # and so break at the steps of the ECDF band.
  for (l in layers) {
    lower <- if (is.null(cells)) seq_along(l$x) else thin_path(l$x, l$lower, cells)
    upper <- if (is.null(cells)) seq_along(l$x) else thin_path(l$x, l$upper, cells)
    p <- p + ggplot2::geom_polygon(data = data.frame(x = c(l$x[lower], rev(l$x[upper])),
                                                     y = c(l$lower[lower], rev(l$upper[upper]))),
                                   ggplot2::aes(x = .data$x, y = .data$y), fill = fill)
  }
  p
}

need_ggplot2 <- function() {
  if (!requireNamespace("ggplot2", quietly = TRUE))
    stop("autoplot() of a band needs the ggplot2 package, which is not installed", call. = FALSE)
}

# The aesthetic pronoun of ggplot2's data masks.
#' @importFrom utils globalVariables
NULL
globalVariables(".data")

# ------------------------------------------------------------ thinning ----
#
# A cell map takes plotted coordinates x, y to one number per point, the
# same for points in the same cell of about a pixel: device_cells on the
# open base graphics device, cells of thin_cell device units (half a pixel
# on raster devices, 1/144 inch on the others); grid_cells() for ggplot2,
# whose device is not known when the plot is built. Points kept one per
# cell hide the others: a picture of 10^6 points differs from the whole one
# in about 0.1% of its pixels, at the edges of the densest runs, where many
# antialiased points add up (bench/bands.R).

device_cells <- function(x, y) {
  cell_key(graphics::grconvertX(x, "user", "device") / thin_cell,
           graphics::grconvertY(y, "user", "device") / thin_cell)
}
thin_cell <- 0.5

# Cells of 1/gg_cells of the panel's width and height.
gg_cells <- 2048
grid_cells <- function(xlim, ylim) {
  function(x, y) cell_key((x - xlim[1]) / diff(xlim) * gg_cells, (y - ylim[1]) / diff(ylim) * gg_cells)
}

# One number per cell of unit size at (u, v): exact in double precision for
# cells within 2^24 units of the origin, where every panel lies.
cell_key <- function(u, v) {
  u <- pmin(pmax(floor(u), -2^24), 2^24)
  v <- pmin(pmax(floor(v), -2^24), 2^24)
  u * 2^26 + v
}

# The rows of points to draw: every point outside the band or at the panel's
# edge, and of those inside, the first in each cell, which hides the others
# at the device's resolution.
thin_points <- function(points, cells) {
  keep <- points$outside | points$edge != "none"
  inside <- which(!keep)
  key <- cells(points$x[inside], points$y[inside])
  keep[inside[!duplicated(key)]] <- TRUE
  keep
}

# The indices of the vertices of the path (x, y) to keep: the first and the
# last of every run of vertices in one cell, so that the thinned path differs
# from the whole one only within cells.
thin_path <- function(x, y, cells) {
  m <- length(x)
  if (m < 3L) return(seq_len(m))
  key <- cells(x, y)
  change <- key[-1L] != key[-m]
  which(c(TRUE, change) | c(change, TRUE))
}

# The step function through the points of `steps` (x, y; each value held
# until the next x) as a path of its corners, thinned with cells when given.
step_path <- function(steps, cells = NULL) {
  m <- nrow(steps)
  path <- data.frame(x = rep(steps$x, each = 2L)[-1L], y = rep(steps$y, each = 2L)[-2L * m])
  if (is.null(cells)) path else path[thin_path(path$x, path$y, cells), , drop = FALSE]
}

# ---------------------------------------------- what both systems draw ----

band_title <- function(what, type, level) {
  sprintf("%s: %s band%s, exact level%s %s", what,
          statistic_label(type),
          if (length(level) > 1L) "s" else "", if (length(level) > 1L) "s" else "",
          paste0(vapply(100 * level, format, "", digits = 6), "%", collapse = ", "))
}

# Point shapes: a dot for a finite value, a triangle at the edge of the
# panel for one at +Inf or -Inf (or beyond the panel's reach).
edge_shape <- c(none = 20, high = 2, low = 6)

# The bands of an object, one data frame (x, lower, upper) per level from the
# highest level (the widest band) down, with x the positions of the points.
# A band of one point is drawn from x - halfwidth to x + halfwidth, so that it
# shows.
band_layers <- function(x, lower, upper, halfwidth = 0) {
  lower <- as.matrix(lower)
  upper <- as.matrix(upper)
  rows <- seq_along(x)
  if (length(x) == 1L) {
    x <- x + c(-1, 1) * halfwidth
    rows <- c(1L, 1L)
  }
  lapply(rev(seq_len(ncol(lower))),
         function(k) data.frame(x = x, lower = lower[rows, k], upper = upper[rows, k]))
}

# A panel's range for the values v: the range of their finite values (-1 to
# 1 when there is none) widened by `pad` of its width on each side, at least
# 1e-8 of the values' size wide (a tenth of it, for a single value), computed
# in halves so that it does not overflow, and within the doubles.
panel_range <- function(v, pad = 1 / 20) {
  v <- v[is.finite(v)]
  lim <- if (length(v)) range(v) else c(-1, 1)
  half <- if (lim[1] == lim[2]) max(1, abs(lim[1])) / 20
          else max(lim[2] / 2 - lim[1] / 2, 0.5e-8 * max(1, abs(lim)))
  mid <- lim[1] / 2 + lim[2] / 2
  big <- .Machine$double.xmax
  out <- pmin(pmax(mid + c(-1, 1) * (half + 2 * pad * half), -big), big)
  # mid -+ half can round inside the values' range, which must lie inside.
  c(min(out[1], lim[1]), max(out[2], lim[2]))
}

# v with its values beyond lim (infinite ones among them) moved to its ends,
# and where each one went: "none", "low" or "high".
to_panel <- function(v, lim) {
  edge <- rep.int("none", length(v))
  edge[which(v > lim[2])] <- "high"
  edge[which(v < lim[1])] <- "low"
  list(v = pmin(pmax(v, lim[1]), lim[2]), edge = edge)
}

# The points, marked when on or outside the widest band.
widest_outside <- function(outside) {
  outside <- as.matrix(outside)
  outside[, ncol(outside)]
}

# The points of a QQ or PP plot to label, as a data frame of x, y and text
# (the names of the data, or their indices in it): none for NULL or FALSE;
# for TRUE, up to label_most of the points outside the widest band, the
# furthest from the diagonal first, each where its label does not cover an
# earlier one; otherwise the points that `label` names, by names of the data
# or indices into it (values that name no point of the band's data pass over).
label_most <- 10
label_points <- function(b, g, label) {
  none <- data.frame(x = numeric(0), y = numeric(0), text = character(0))
  if (is.null(label) || isFALSE(label)) return(none)
  index <- b$index %||% seq_len(b$n)
  text_of <- function(rows) if (is.null(b$labels)) as.character(index[rows]) else b$labels[rows]
  p <- g$points
  if (isTRUE(label)) {
    out <- which(p$outside & p$edge == "none")
    out <- out[order(-abs(p$y[out] - p$x[out]))]
    rows <- integer(0)
    # Label boxes in fractions of the panel: a line high, from the point
    # rightwards, about 1/90 of the width per character.
    box <- function(r) {
      x0 <- (p$x[r] - g$xlim[1]) / diff(g$xlim)
      y0 <- (p$y[r] - g$ylim[1]) / diff(g$ylim)
      c(x0, x0 + 0.02 + nchar(text_of(r)) / 90, y0 - 0.02, y0 + 0.02)
    }
    boxes <- list()
    for (r in out) {
      if (length(rows) == label_most) break
      bx <- box(r)
      clear <- all(vapply(boxes, function(o) bx[2] < o[1] || bx[1] > o[2] || bx[4] < o[3] ||
                                               bx[3] > o[4], NA))
      if (clear) {
        rows <- c(rows, r)
        boxes[[length(boxes) + 1L]] <- bx
      }
    }
  } else if (is.character(label)) {
    if (is.null(b$labels))
      stop("`label` can name points only when the data have names; give their indices instead",
           call. = FALSE)
    rows <- which(b$labels %in% label)
  } else if (is.numeric(label)) {
    rows <- which(index %in% label)
  } else {
    stop(sprintf("`label` must be TRUE, FALSE, NULL, names of the data or indices into it, not %s",
                 describe(label)), call. = FALSE)
  }
  if (!length(rows)) return(none)
  data.frame(x = p$x[rows], y = p$y[rows], text = text_of(rows))
}

# A QQ or PP band's points (x, y) and bounds on the -log10 scale: -log10 of
# each (the bounds swapping places). Stops unless the values are at least 0
# and x positive.
log_scale <- function(x, y, lower, upper) {
  bad <- c(if (min(y) < 0) sprintf("the data start at %s", num(min(y))),
           if (min(x) <= 0) sprintf("the quantiles start at %s", num(min(x))),
           if (min(lower) < 0) sprintf("the band starts at %s", num(min(lower))))
  if (length(bad))
    stop(sprintf(paste("`log = TRUE` draws -log10 of the data and of the quantiles, which must be",
                       "at least 0 (p-values against qunif, say), but %s"), bad[1]), call. = FALSE)
  list(x = -log10(x), y = -log10(y), lower = -log10(upper), upper = -log10(lower))
}

# Whether a QQ band's null is the uniform distribution on [0, 1] at its
# plotting positions: the data are then p-values.
uniform_null <- function(b) identical(b$theoretical, b$positions)

# The points of a QQ plot and its bands, on the -log10 scale with log. The panel spans the finite data and
# theoretical quantiles, with at most half as much again for the bands;
# bounds beyond it (the infinite quantiles of 0 and 1 among them) run off it,
# and values of the data or quantiles beyond it (infinite ones) are drawn at
# its edge.
qq_geometry <- function(b, log = FALSE) {
  p_values <- uniform_null(b)
  v <- list(x = b$theoretical, y = b$x, lower = b$lower, upper = b$upper)
  if (log) v <- log_scale(v$x, v$y, v$lower, v$upper)
  g <- diagonal_panel(v, b$outside)
  c(g, list(main = band_title(if (log) "QQ plot, -log10 scale" else "QQ plot", b$type, b$level),
            xlab = if (!log) sprintf("Quantiles of %s", b$null.name)
                   else if (p_values) "Expected -log10(p)"
                   else sprintf("-log10 quantiles of %s", b$null.name),
            ylab = if (!log) sprintf("Sorted %s", b$data.name)
                   else if (p_values) sprintf("Observed -log10(%s)", b$data.name)
                   else sprintf("-log10 sorted %s", b$data.name)))
}

# The layers, points and ranges of points v$x, v$y with bands v$lower,
# v$upper against the diagonal: the panel spans the finite points, with at
# most half as much again for the bands; bounds beyond it (infinite ones
# among them) run off it, and points beyond it are drawn at its edge.
diagonal_panel <- function(v, outside) {
  xlim <- panel_range(v$x, 0)
  lim <- panel_range(c(v$y, v$x), 0)
  span <- lim[2] / 2 - lim[1] / 2
  bounds <- c(v$lower, v$upper)
  bounds <- bounds[is.finite(bounds)]
  ylim <- range(lim, pmin(pmax(bounds, lim[1] - span), lim[2] + span))
  big <- .Machine$double.xmax
  off <- pmin(pmax(ylim + c(-4, 4) * (ylim[2] / 2 - ylim[1] / 2), -big), big)
  clip <- function(u) pmin(pmax(u, off[1]), off[2])
  px <- to_panel(v$x, xlim)
  py <- to_panel(v$y, ylim)
  edge <- py$edge
  beyond <- which(edge == "none" & px$edge != "none")
  edge[beyond] <- px$edge[beyond]
  list(layers = band_layers(px$v, clip(v$lower), clip(v$upper), diff(xlim / 2) / 10),
       points = data.frame(x = px$v, y = py$v, outside = widest_outside(outside), edge = edge),
       xlim = xlim, ylim = ylim)
}

# The points of a PP plot and its bands; on the -log10 scale with log, on
# the panel that diagonal_panel() gives.
pp_geometry <- function(b, log = FALSE) {
  g <- if (log) diagonal_panel(log_scale(b$positions, b$u, b$lower, b$upper), b$outside)
       else list(layers = band_layers(b$positions, b$lower, b$upper, 0.02),
                 points = data.frame(x = b$positions, y = b$u, outside = widest_outside(b$outside),
                                     edge = "none"),
                 xlim = c(0, 1), ylim = c(0, 1))
  c(g, list(main = band_title(if (log) "PP plot, -log10 scale" else "PP plot", b$type, b$level),
            xlab = if (log) "-log10 plotting positions" else "Plotting positions",
            ylab = sprintf(if (log) "-log10 %s(%s)" else "%s(%s)", b$null.name, b$data.name)))
}

# The ECDF bands as the outlines of their steps (each value held from one
# order statistic to the next), the ECDF as a step function, the null
# distribution function on a grid, and the points at which it leaves the
# widest band. The panel spans the finite data; steps at values beyond it
# (infinite ones) are drawn at its edge, and those values marked there.
ecdf_geometry <- function(b) {
  n <- b$n
  xlim <- panel_range(b$x)
  at <- to_panel(b$x, xlim)
  breaks <- c(xlim[1], at$v, xlim[2])
  twice <- rep(seq_len(n + 1), each = 2)
  layers <- band_layers(c(rbind(breaks[-(n + 2)], breaks[-1])),
                        as.matrix(b$lower)[twice, , drop = FALSE],
                        as.matrix(b$upper)[twice, , drop = FALSE])
  null <- NULL
  outside <- data.frame(x = numeric(0), y = numeric(0))
  marked <- if (is.null(b$null)) rep(FALSE, n) else widest_outside(b$outside)
  if (!is.null(b$null)) {
    grid <- seq(xlim[1], xlim[2], length.out = 401)
    null <- data.frame(x = grid, y = b$null(grid))
    keep <- marked & at$edge == "none"
    outside <- data.frame(x = at$v[keep], y = b$u[keep])
  }
  beyond <- at$edge != "none"
  list(layers = layers, ecdf = data.frame(x = breaks, y = c(0, seq_len(n) / n, 1)),
       null = null, outside = outside, xlim = xlim,
       edges = data.frame(x = at$v[beyond], y = (seq_len(n) / n)[beyond],
                          outside = marked[beyond], edge = at$edge[beyond]),
       main = band_title("ECDF", b$type, b$level),
       xlab = b$data.name,
       ylab = if (is.null(b$null)) "Distribution function"
              else sprintf("Distribution function; %s dashed", b$null.name))
}

ordstat_geometry <- function(b) {
  list(layers = band_layers(stats::ppoints(b$n), b$lower, b$upper, 0.02),
       main = sprintf("%s band for n = %s, exact level %s%%", capitalised(statistic_label(b$type)),
                      num(b$n), format(100 * b$level, digits = 6)),
       xlab = "Plotting positions",
       ylab = "Bounds on U(i)")
}
