#' Power curves
#'
#' `plot()` draws the exact powers of [gof_power()] with base graphics;
#' `autoplot()` draws the same picture with ggplot2, when ggplot2 is
#' installed (`ggplot2::autoplot(p)`, or `autoplot(p)` with ggplot2
#' attached).
#'
#' The horizontal axis is the sample size when the object holds several;
#' otherwise the parameter of a family of alternatives, or the alternatives
#' themselves (one tick each), or the level. There is one line for each
#' statistic, and for each level and alternative when they vary beside the
#' axis; a dashed line marks the level when there is one.
#'
#' @param x,object A power object from [gof_power()].
#' @param main,xlab,ylab Title and axis labels; `NULL` gives the defaults.
#' @param col The colours of the lines, recycled; `NULL` gives a palette.
#' @param ... Further graphical parameters, passed to [graphics::plot()]
#'   (base graphics; `log = "x"` for a logarithmic axis of sample sizes) or
#'   ignored (ggplot2).
#' @return `plot()` returns `x` invisibly; `autoplot()` returns a ggplot
#'   object.
#' @seealso [gof_power()].
#' @examples
#' shift <- function(q) pnorm(q, 0.3)
#' p <- gof_power(c(10, 25, 50, 100, 200), "pnorm", shift,
#'                statistic = c("ks", "equal-local"))
#' plot(p)
#'
#' # a family of alternatives at one n
#' f <- gof_power(60, "pnorm", function(q, s) pnorm(q, 0, s),
#'                parameter = seq(1, 2, by = 0.25), statistic = c("ks", "equal-local"))
#' plot(f)
#' # the same with ggplot2
#' if (requireNamespace("ggplot2", quietly = TRUE))
#'   g <- ggplot2::autoplot(p)
#' @md
#' @name plot.gof_power
NULL

#' @rdname plot.gof_power
#' @export
plot.gof_power <- function(x, main = NULL, xlab = NULL, ylab = NULL, col = NULL, ...) {
  g <- power_geometry(x)
  col <- rep_len(col %||% power_palette(length(g$groups)), length(g$groups))
  graphics::plot(range(g$data$x), c(0, 1), type = "n", xaxt = if (is.null(g$ticks)) "s" else "n",
                 main = main %||% g$main, xlab = xlab %||% g$xlab, ylab = ylab %||% g$ylab, ...)
  if (!is.null(g$ticks)) graphics::axis(1, at = seq_along(g$ticks), labels = g$ticks)
  if (!is.na(g$level)) graphics::abline(h = g$level, lty = 2, col = "grey50")
  for (k in seq_along(g$groups)) {
    d <- g$data[g$data$group == g$groups[k], , drop = FALSE]
    graphics::lines(d$x, d$power, col = col[k], type = "b", pch = 20)
  }
  if (length(g$groups) > 1L)
    graphics::legend("bottomright", legend = g$groups, col = col, lty = 1, pch = 20, bty = "n")
  invisible(x)
}

#' @rdname plot.gof_power
#' @exportS3Method ggplot2::autoplot
autoplot.gof_power <- function(object, col = NULL, ...) {
  if (!requireNamespace("ggplot2", quietly = TRUE))
    stop("autoplot() of a power object needs the ggplot2 package, which is not installed",
         call. = FALSE)
  g <- power_geometry(object)
  g$data$group <- factor(g$data$group, levels = g$groups)
  p <- ggplot2::ggplot(g$data, ggplot2::aes(x = .data$x, y = .data$power, colour = .data$group)) +
    ggplot2::geom_line() + ggplot2::geom_point() +
    ggplot2::coord_cartesian(ylim = c(0, 1)) +
    ggplot2::labs(title = g$main, x = g$xlab, y = g$ylab, colour = NULL)
  if (!is.null(col))
    p <- p + ggplot2::scale_colour_manual(values = rep_len(col, length(g$groups)))
  if (!is.null(g$ticks))
    p <- p + ggplot2::scale_x_continuous(breaks = seq_along(g$ticks), labels = g$ticks)
  if (!is.na(g$level))
    p <- p + ggplot2::geom_hline(yintercept = g$level, linetype = 2, colour = "grey50")
  if (length(g$groups) == 1L) p <- p + ggplot2::theme(legend.position = "none")
  p
}

power_palette <- function(k) {
  base <- c("#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b", "#17becf", "#7f7f7f")
  if (k <= length(base)) base[seq_len(k)] else grDevices::hcl.colors(k)
}

# What both systems draw: the points (x, power, group), the groups in the
# order of the object, the tick labels of a categorical axis (or NULL), the
# level to mark (or NA) and the labels.
power_geometry <- function(p) {
  d <- as.data.frame(unclass(p), stringsAsFactors = FALSE)
  alt_col <- if (!is.null(d$parameter)) "parameter" else if (!is.null(d$alt)) "alt" else NULL
  varies <- function(col) !is.null(d[[col]]) && length(unique(d[[col]])) > 1L
  axis <- if (varies("n")) "n" else if (!is.null(alt_col) && varies(alt_col)) alt_col
          else if (varies("level")) "level" else "n"
  ticks <- NULL
  if (axis == "alt") {
    ticks <- unique(d$alt)
    x <- match(d$alt, ticks)
  } else x <- d[[axis]]
  parts <- list(statistic_label(d$statistic))
  if (axis != "level" && varies("level")) parts <- c(parts, list(sprintf("level %s", d$level)))
  if (axis != alt_col %||% "" && !is.null(alt_col) && varies(alt_col))
    parts <- c(parts, list(if (alt_col == "parameter") sprintf("parameter %s", d$parameter) else d$alt))
  if (length(unique(d$alternative)) > 1L) parts <- c(parts, list(d$alternative))
  group <- do.call(paste, c(parts, sep = ", "))
  o <- order(match(group, unique(group)), x)
  level <- if (axis != "level" && !varies("level")) d$level[1] else NA_real_
  what <- if (attr(p, "discrete") %||% FALSE) "of tests of the discrete null " else "of tests of "
  list(data = data.frame(x = x, power = d$power, group = group)[o, , drop = FALSE],
       groups = unique(group), ticks = ticks, level = level,
       main = sprintf("Exact power %s%s", what, attr(p, "null.name")),
       xlab = switch(axis, n = "Sample size n", parameter = sprintf("Parameter of %s", attr(p, "alt.name")),
                     alt = "Alternative", level = "Level"),
       ylab = "Power")
}
