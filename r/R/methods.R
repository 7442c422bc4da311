# The lines the batch program prints after a run, in its number text.
print.tallyfold_proc <- function(x, ...) {
  cat(x$lines, sep = "\n")
  invisible(x)
}

# Every column of the many-model run's summary table, as one row.
summary.tallyfold_proc <- function(object, ...) object$summary

as.data.frame.tallyfold_proc <- function(x, row.names = NULL, optional = FALSE, ...) {
  passes <- x$passes
  if (!is.null(row.names)) rownames(passes) <- row.names
  passes
}

# Pass 0's curve beside the histogram of the bootstrap ratios, as the batch
# program's picture has them, in base graphics: the histogram with the line
# at 1 (a model no better than chance), pass 0's ratio and the 2.5 % and
# 97.5 % quantiles.
plot.tallyfold_proc <- function(x, ...) {
  old <- par(mfrow = c(1, 2))
  on.exit(par(old))
  threshold <- x$summary$threshold
  plot(x$curve$x, x$curve$y, type = "l", lwd = 2, xlim = c(0, 1), ylim = c(0, 1),
       xlab = "Share of the map area", ylab = "Sensitivity (share of the points)",
       main = "ROC curve of pass 0", ...)
  abline(0, 1, lty = 2, col = "grey40")
  abline(h = threshold, lty = 3, col = "firebrick")
  legend("bottomright", bty = "n", lty = c(1, 2, 3), lwd = c(2, 1, 1), col = c("black", "grey40", "firebrick"),
         legend = c("model", "random", paste0("threshold ", format(threshold))))
  ratios <- x$passes$ratio[x$passes$pass > 0]
  if (length(ratios) > 0) {
    first <- x$summary$pass0_ratio
    interval <- c(x$summary[["ratio_q2.5"]], x$summary[["ratio_q97.5"]])
    span <- range(c(ratios, 1, first, interval), na.rm = TRUE, finite = TRUE)
    hist(ratios, breaks = "FD", col = "grey85", border = "grey40", main = "Bootstrap ratios", xlim = span,
         xlab = "Ratio of partial areas (model / random)", ylab = "Passes")
    abline(v = 1, lty = 2, lwd = 2, col = "grey20")
    abline(v = first, lty = 1, lwd = 2, col = "firebrick")
    abline(v = interval, lty = 3, lwd = 2, col = "steelblue")
    legend("topright", bty = "o", box.col = NA, bg = "white", lty = c(2, 1, 3), lwd = 2,
           col = c("grey20", "firebrick", "steelblue"),
           legend = c("ratio 1", "pass 0", "2.5 % and 97.5 %"))
  } else {
    plot.new()
    title(main = "Bootstrap ratios")
    text(0.5, 0.5, "no bootstrap pass")
  }
  invisible(x)
}
