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
plot.qq_band <- function(x, main = NULL, xlab = NULL, ylab = NULL, band_col = default_band_col,
                         outside_col = default_outside_col, ...) {
  check_colours(band_col, outside_col)
  g <- qq_geometry(x)
  plot_diagonal(g, g$xlim, TRUE, main, xlab, ylab, band_col, outside_col, ...)
  invisible(x)
}

#' @rdname plot.qq_band
#' @export
plot.pp_band <- function(x, main = NULL, xlab = NULL, ylab = NULL, band_col = default_band_col,
                         outside_col = default_outside_col, ...) {
  check_colours(band_col, outside_col)
  plot_diagonal(pp_geometry(x), c(0, 1), FALSE, main, xlab, ylab, band_col, outside_col, ...)
  invisible(x)
}

# The points of a QQ or PP geometry over its shaded band and the dashed
# diagonal y = x, on the geometry's own vertical range (g_ylim) or on [0, 1].
plot_diagonal <- function(g, xlim, g_ylim, main, xlab, ylab, band_col, outside_col, ...) {
  graphics::plot(xlim, if (g_ylim) g$ylim else c(0, 1), type = "n", xlim = xlim,
                 ylim = if (g_ylim) g$ylim else c(0, 1),
                 main = main %||% g$main, xlab = xlab %||% g$xlab, ylab = ylab %||% g$ylab, ...)
  draw_layers(g$layers, band_col)
  graphics::abline(0, 1, lty = 2, col = "grey40")
  draw_points(g$points, outside_col)
}

#' @rdname plot.qq_band
#' @export
plot.ecdf_band <- function(x, main = NULL, xlab = NULL, ylab = NULL, band_col = default_band_col,
                           outside_col = default_outside_col, ...) {
  check_colours(band_col, outside_col)
  g <- ecdf_geometry(x)
  graphics::plot(g$xlim, c(0, 1), type = "n", xlim = g$xlim, ylim = c(0, 1),
                 main = main %||% g$main, xlab = xlab %||% g$xlab, ylab = ylab %||% g$ylab, ...)
  draw_layers(g$layers, band_col)
  if (!is.null(g$null)) graphics::lines(g$null$x, g$null$y, col = "grey25", lty = 2)
  graphics::lines(g$ecdf$x, g$ecdf$y, type = "s")
  if (nrow(g$outside))
    graphics::points(g$outside$x, g$outside$y, pch = 19, cex = 0.8, col = outside_col)
  draw_edges(g$edges, outside_col)
  invisible(x)
}

#' @rdname plot.qq_band
#' @export
plot.ordstat_band <- function(x, main = NULL, xlab = NULL, ylab = NULL, band_col = default_band_col,
                              outside_col = default_outside_col, ...) {
  check_colours(band_col, outside_col)
  g <- ordstat_geometry(x)
  graphics::plot(c(0, 1), c(0, 1), type = "n", main = main %||% g$main,
                 xlab = xlab %||% g$xlab, ylab = ylab %||% g$ylab, ...)
  draw_layers(g$layers, band_col)
  graphics::abline(0, 1, lty = 2, col = "grey40")
  invisible(x)
}

# The bands from the widest to the narrowest; several are drawn in a lighter
# fill each, so that the narrower ones, drawn over the wider, come out darker.
draw_layers <- function(layers, col) {
  fill <- layer_fill(col, length(layers))
  for (l in layers) {
    graphics::polygon(c(l$x, rev(l$x)), c(l$lower, rev(l$upper)), col = fill, border = NA)
    graphics::lines(l$x, l$lower, col = "grey45")
    graphics::lines(l$x, l$upper, col = "grey45")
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
autoplot.qq_band <- function(object, band_col = default_band_col,
                             outside_col = default_outside_col, ...) {
  check_colours(band_col, outside_col)
  gg_points(qq_geometry(object), band_col, outside_col)
}

#' @rdname plot.qq_band
#' @exportS3Method ggplot2::autoplot
autoplot.pp_band <- function(object, band_col = default_band_col,
                             outside_col = default_outside_col, ...) {
  check_colours(band_col, outside_col)
  gg_points(pp_geometry(object), band_col, outside_col, xlim = c(0, 1))
}

#' @rdname plot.qq_band
#' @exportS3Method ggplot2::autoplot
autoplot.ecdf_band <- function(object, band_col = default_band_col,
                               outside_col = default_outside_col, ...) {
  check_colours(band_col, outside_col)
  need_ggplot2()
  g <- ecdf_geometry(object)
  p <- gg_layers(ggplot2::ggplot(), g$layers, band_col) +
    ggplot2::geom_step(data = g$ecdf, ggplot2::aes(x = .data$x, y = .data$y), direction = "hv")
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
autoplot.ordstat_band <- function(object, band_col = default_band_col, ...) {
  check_colours(band_col, default_outside_col)
  need_ggplot2()
  g <- ordstat_geometry(object)
  gg_layers(ggplot2::ggplot(), g$layers, band_col) +
    ggplot2::geom_abline(intercept = 0, slope = 1, linetype = 2, colour = "grey40") +
    ggplot2::coord_cartesian(xlim = c(0, 1), ylim = c(0, 1)) +
    ggplot2::labs(title = g$main, x = g$xlab, y = g$ylab)
}

gg_points <- function(g, band_col, outside_col, xlim = g$xlim) {
  need_ggplot2()
  finite <- g$points$edge == "none"
  p <- gg_layers(ggplot2::ggplot(), g$layers, band_col) +
    ggplot2::geom_abline(intercept = 0, slope = 1, linetype = 2, colour = "grey40") +
    ggplot2::geom_point(data = g$points[finite, , drop = FALSE],
                        ggplot2::aes(x = .data$x, y = .data$y, colour = .data$outside), size = 1.2)
  gg_edges(p, g$points[!finite, , drop = FALSE], outside_col) +
    ggplot2::coord_cartesian(xlim = xlim, ylim = g$ylim) +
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

gg_layers <- function(p, layers, band_col) {
  fill <- layer_fill(band_col, length(layers))
  # A polygon keeps the order of the outline, which a ribbon would sort by x
  # and so break at the steps of the ECDF band.
  for (l in layers)
    p <- p + ggplot2::geom_polygon(data = data.frame(x = c(l$x, rev(l$x)), y = c(l$lower, rev(l$upper))),
                                   ggplot2::aes(x = .data$x, y = .data$y), fill = fill)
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

# ---------------------------------------------- what both systems draw ----

band_title <- function(what, type, level) {
  sprintf("%s: %s band%s, exact level%s %s", what,
          if (type == "equal-local") type else type_label(type),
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
  pmin(pmax(mid + c(-1, 1) * (half + 2 * pad * half), -big), big)
}

# v with its values beyond lim (infinite ones among them) moved to its ends,
# and where each one went: "none", "low" or "high".
to_panel <- function(v, lim) {
  edge <- ifelse(v > lim[2], "high", ifelse(v < lim[1], "low", "none"))
  list(v = pmin(pmax(v, lim[1]), lim[2]), edge = edge)
}

# The points, marked when on or outside the widest band.
widest_outside <- function(outside) {
  outside <- as.matrix(outside)
  outside[, ncol(outside)]
}

# The points of a QQ plot and its bands. The panel spans the finite data and
# theoretical quantiles, with at most half as much again for the bands;
# bounds beyond it (the infinite quantiles of 0 and 1 among them) run off it,
# and values of the data or quantiles beyond it (infinite ones) are drawn at
# its edge.
qq_geometry <- function(b) {
  xlim <- panel_range(b$theoretical, 0)
  lim <- panel_range(c(b$x, b$theoretical), 0)
  span <- lim[2] / 2 - lim[1] / 2
  bounds <- c(b$lower, b$upper)
  bounds <- bounds[is.finite(bounds)]
  ylim <- range(lim, pmin(pmax(bounds, lim[1] - span), lim[2] + span))
  big <- .Machine$double.xmax
  off <- pmin(pmax(ylim + c(-4, 4) * (ylim[2] / 2 - ylim[1] / 2), -big), big)
  clip <- function(v) pmin(pmax(v, off[1]), off[2])
  px <- to_panel(b$theoretical, xlim)
  py <- to_panel(b$x, ylim)
  edge <- ifelse(py$edge != "none", py$edge, px$edge)
  list(layers = band_layers(px$v, clip(b$lower), clip(b$upper), diff(xlim / 2) / 10),
       points = data.frame(x = px$v, y = py$v, outside = widest_outside(b$outside), edge = edge),
       xlim = xlim, ylim = ylim,
       main = band_title("QQ plot", b$type, b$level),
       xlab = sprintf("Quantiles of %s", b$null.name),
       ylab = sprintf("Sorted %s", b$data.name))
}

pp_geometry <- function(b) {
  list(layers = band_layers(b$positions, b$lower, b$upper, 0.02),
       points = data.frame(x = b$positions, y = b$u, outside = widest_outside(b$outside),
                           edge = "none"),
       xlim = c(0, 1), ylim = c(0, 1),
       main = band_title("PP plot", b$type, b$level),
       xlab = "Plotting positions",
       ylab = sprintf("%s(%s)", b$null.name, b$data.name))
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
       main = sprintf("%s band for n = %s, exact level %s%%", type_label(b$type), num(b$n),
                      format(100 * b$level, digits = 6)),
       xlab = "Plotting positions",
       ylab = "Bounds on U(i)")
}
