# Many candidate models in one call, and the choice among them: the partial
# ROC of each at one threshold, its omission rates, its AICc from the raw map,
# and the selection rule, all by the package's core, so that the table is the
# one `tallyfold-run --manifest ... --selection` writes for the same manifest
# and seed.

em_fail <- function(...) stop(paste0(...), call. = FALSE)

# The path columns of a manifest, made absolute for the manifest written in a
# temporary folder.
em_path_columns <- c("presences", "areas", "model", "occurrences", "calibration", "calibration_occurrences",
                     "raw_model")

# A layer of a SpatRaster as a file GDAL reads: its own file when it is one
# file's only layer, else a GeoTIFF in the layer's cell type (values held in
# memory are doubles).
em_layer_file <- function(layer, folder, name) {
  source <- terra::sources(layer)
  if (terra::nlyr(layer) == 1 && length(source) == 1 && nzchar(source) && !any(terra::inMemory(layer)) &&
      file.exists(source) && terra::nlyr(terra::rast(source)) == 1) {
    return(normalizePath(source))
  }
  type <- terra::datatype(layer)
  if (length(type) != 1 || is.na(type) || !nzchar(type) || any(terra::inMemory(layer))) type <- "FLT8S"
  path <- file.path(folder, paste0(name, ".tif"))
  terra::writeRaster(layer, path, datatype = type, gdal = "COMPRESS=NONE", overwrite = FALSE)
  path
}

# Records as a file: a file name as it is, a data frame's or matrix's
# coordinates written with every digit.
em_records <- function(records, folder, name, argument) {
  if (is.null(records)) return(NULL)
  if (is.character(records)) {
    if (length(records) != 1) em_fail(argument, " must be one file name or a data frame")
    if (!file.exists(records)) em_fail(argument, ": the file ", records, " does not exist")
    return(list(path = normalizePath(records), columns = FALSE))
  }
  if (is.matrix(records)) records <- as.data.frame(records)
  if (!is.data.frame(records)) em_fail(argument, " must be a file name, a data frame or a matrix")
  if (nrow(records) == 0) em_fail(argument, " has no records")
  pick <- function(names, what) {
    found <- match(tolower(names), tolower(trimws(colnames(records))))
    found <- found[!is.na(found)]
    if (length(found) == 0) {
      em_fail(argument, " has no ", what, " column named ", paste(names, collapse = " or "))
    }
    found[1]
  }
  x <- pick(c("longitude", "lon", "long", "x", "decimallongitude"), "x")
  y <- pick(c("latitude", "lat", "y", "decimallatitude"), "y")
  path <- file.path(folder, paste0(name, ".csv"))
  .write_points(path, as.double(records[[x]]), as.double(records[[y]]))
  list(path = path, columns = TRUE)
}

# The models in the manifest's form: a data frame as it is, a list of
# SpatRasters or raster file names, or each layer of a SpatRaster.
em_manifest <- function(models, folder, prefix = "model") {
  if (is.data.frame(models)) {
    frame <- models
    colnames(frame) <- tolower(trimws(colnames(frame)))
    for (column in intersect(em_path_columns, colnames(frame))) {
      given <- as.character(frame[[column]])
      given[is.na(given)] <- ""
      frame[[column]] <- ifelse(nzchar(given), normalizePath(given, mustWork = FALSE), "")
    }
    return(frame)
  }
  if (inherits(models, "SpatRaster")) {
    layers <- lapply(seq_len(terra::nlyr(models)), function(i) models[[i]])
    names(layers) <- names(models)
    models <- layers
  }
  if (!is.list(models) || length(models) == 0) {
    em_fail("models must be a data frame in the manifest's form, a list of SpatRasters or a multi-layer SpatRaster")
  }
  names <- names(models)
  if (is.null(names)) names <- rep("", length(models))
  names[!nzchar(names)] <- paste0("model", seq_along(models))[!nzchar(names)]
  paths <- vapply(seq_along(models), function(i) {
    model <- models[[i]]
    if (is.character(model) && length(model) == 1) return(normalizePath(model, mustWork = FALSE))
    if (!inherits(model, "SpatRaster")) em_fail("models[[", i, "]] must be a SpatRaster or a raster file name")
    em_layer_file(model, folder, paste0(prefix, "-", i))
  }, "")
  data.frame(name = names, model = paths, stringsAsFactors = FALSE)
}

# One value per model for a column the call gives: one for all, or one each.
em_column <- function(frame, column, values, argument) {
  if (is.null(values)) return(frame)
  if (length(values) == 1) values <- rep(values, nrow(frame))
  if (length(values) != nrow(frame)) em_fail(argument, " must have one value, or one per model (", nrow(frame), ")")
  values <- as.character(values)
  values[is.na(values)] <- ""
  frame[[column]] <- values
  frame
}

em_write_csv <- function(frame, path) {
  quote <- function(text) {
    text <- as.character(text)
    text[is.na(text)] <- ""
    needs <- grepl("[\",\r\n]", text) | grepl("^\\s|\\s$", text)
    text[needs] <- paste0("\"", gsub("\"", "\"\"", text[needs], fixed = TRUE), "\"")
    text
  }
  lines <- c(paste(quote(colnames(frame)), collapse = ","),
             if (nrow(frame) > 0) do.call(paste, c(lapply(frame, quote), sep = ",")))
  writeLines(lines, path, useBytes = TRUE)
}

# Evaluate and choose among candidate models
#
# Runs the partial ROC of every model at `threshold`, the omission rate at
# each `omission` E, and the AICc from each model's raw map (Warren & Seifert
# 2011), then applies the selection rule: significant (p <= significance),
# omission rate <= E (with `tolerance`), delta AICc <= `delta_aicc`, in the
# order "OR_AICc", "AICc" or "OR".
evaluate_models <- function(models, occurrences = NULL, calibration = NULL, parameters = NULL, groups = NULL,
                            raw_models = NULL, threshold = 0.95, omission = NULL, percent = 50, iterations = 1000,
                            seed = NULL, order = c("OR_AICc", "AICc", "OR"), significance = 0.05, tolerance = 0.01,
                            delta_aicc = 2, x_column = NULL, y_column = NULL, occurrences_crs = NULL,
                            one_per_cell = FALSE, threads = NULL) {
  order <- match.arg(order)
  check_number(threshold, "threshold", 0, 1)
  check_number(percent, "percent", 1, 100)
  check_number(iterations, "iterations", 0, 2147483646, whole = TRUE)
  check_number(significance, "significance", 0, 1)
  if (!is.null(tolerance)) check_number(tolerance, "tolerance", 0, 1)
  check_number(delta_aicc, "delta_aicc", 0, Inf)
  if (!is.null(omission)) {
    if (!is.numeric(omission) || any(!is.finite(omission)) || any(omission < 0 | omission > 1)) {
      em_fail("omission must be numbers from 0 to 1, such as 0.05")
    }
  }
  folder <- tempfile("tallyfold-models-")
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE), add = TRUE)

  frame <- em_manifest(models, folder)
  frame <- em_column(frame, "parameters", parameters, "parameters")
  frame <- em_column(frame, "group", groups, "groups")
  if (!is.null(raw_models)) {
    raw <- if (inherits(raw_models, "SpatRaster") || is.list(raw_models)) em_manifest(raw_models, folder, "raw")$model
           else normalizePath(as.character(raw_models), mustWork = FALSE)
    frame <- em_column(frame, "raw_model", raw, "raw_models")
  }
  records <- em_records(occurrences, folder, "occurrences", "occurrences")
  calibration_records <- em_records(calibration, folder, "calibration", "calibration")
  # A row reads both with the same columns: when one is written as x and y,
  # so is the other.
  if (!is.null(records) && !is.null(calibration_records) && records$columns != calibration_records$columns) {
    if (records$columns) {
      calibration_records <- em_records(utils::read.csv(calibration_records$path), folder, "calibration",
                                        "calibration")
    } else {
      records <- em_records(utils::read.csv(records$path), folder, "occurrences", "occurrences")
    }
  }
  if (!is.null(calibration_records)) {
    column <- if (is.null(frame$model)) "calibration" else "calibration_occurrences"
    frame <- em_column(frame, column, calibration_records$path, "calibration")
  }
  manifest <- file.path(folder, "manifest.csv")
  em_write_csv(frame, manifest)

  written <- !is.null(records) && records$columns
  settings <- list(
    occurrences = if (is.null(records)) "" else records$path,
    threshold = format(threshold, digits = 17), percent = as.double(percent),
    iterations = as.integer(iterations), seed = seed_text(seed),
    threads = as.integer(if (is.null(threads)) 0 else threads),
    omission = vapply(omission %||% numeric(0), function(e) format(e, digits = 15, scientific = FALSE), ""),
    order = order, significance = as.double(significance),
    tolerance = if (is.null(tolerance)) NA_real_ else as.double(tolerance), delta_aicc = as.double(delta_aicc),
    x_column = if (written) "x" else x_column %||% "", y_column = if (written) "y" else y_column %||% "",
    crs = occurrences_crs %||% "", one_per_cell = isTRUE(one_per_cell), scratch = folder)
  outcome <- .evaluate_models(manifest, settings)
  table <- utils::read.csv(text = outcome$table, check.names = FALSE, stringsAsFactors = FALSE,
                           colClasses = c(note = "character"))
  structure(list(table = table, text = outcome$table, selected = table[[1]][table$selected == "yes"],
                 passes = table[, c(1, match(c("pass_significance", "pass_omission", "pass_aicc", "selected"),
                                           colnames(table)))],
                 summary = utils::read.csv(text = paste0(outcome$summary_header, "\n",
                                                         paste(outcome$summary, collapse = "")),
                                           check.names = FALSE, stringsAsFactors = FALSE),
                 plot = outcome$plot, order = order, omission = outcome$omission, seed = outcome$base_seed),
            class = "tallyfold_models")
}

print.tallyfold_models <- function(x, ...) {
  cat("Selection by ", x$order, " over ", nrow(x$table), if ("group" %in% colnames(x$table)) " groups" else " models",
      "; selected: ", if (length(x$selected) == 0) "none" else paste(x$selected, collapse = ", "), "\n", sep = "")
  shown <- intersect(c("name", "group", "pass0_ratio", "pass0_ratio_mean", "p_value", "p_value_mean", "aicc",
                       "aicc_mean", "delta_aicc", "selected", "rank"), colnames(x$table))
  print(x$table[, shown], row.names = FALSE)
  invisible(x)
}

summary.tallyfold_models <- function(object, ...) object$table

as.data.frame.tallyfold_models <- function(x, row.names = NULL, optional = FALSE, ...) {
  table <- x$table
  if (!is.null(row.names)) rownames(table) <- row.names
  table
}

# The forest plot: pass 0's ratio of each model as a dot, its 2.5 to 97.5 %
# bootstrap range as a line, a line at 1, the selected models filled and red.
plot.tallyfold_models <- function(x, ...) {
  p <- x$plot
  n <- length(p$label)
  y <- rev(seq_len(n))
  range <- range(c(1, p$ratio, p$low, p$high), na.rm = TRUE)
  old <- par(mar = c(4, max(4, max(nchar(p$label)) * 0.6), 2, 1))
  on.exit(par(old))
  plot(p$ratio, y, xlim = range, ylim = c(0.5, n + 0.5), yaxt = "n", pch = ifelse(p$selected == 1, 19, 1),
       col = ifelse(p$selected == 1, "firebrick", "black"), xlab = "Ratio of partial areas (model / random)",
       ylab = "", main = paste0("Candidate models (", x$order, ")"), ...)
  segments(p$low, y, p$high, y, col = ifelse(p$selected == 1, "firebrick", "grey30"))
  abline(v = 1, lty = 2, col = "grey40")
  axis(2, at = y, labels = p$label, las = 1, cex.axis = 0.8)
  legend("bottomright", bty = "n", pch = c(19, 1), col = c("firebrick", "black"), legend = c("selected", "other"))
  invisible(x)
}
