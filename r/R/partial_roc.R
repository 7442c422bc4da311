
# The columns of the records taken as coordinates when none are named, in
# this order, as the batch program takes them.
x_names <- c("longitude", "lon", "long", "x", "decimallongitude")
y_names <- c("latitude", "lat", "y", "decimallatitude")

fail <- function(...) stop(paste0(...), call. = FALSE)

# One number argument: a finite number in [low, high], whole if asked.
check_number <- function(value, name, low, high, whole = FALSE) {
  if (length(value) != 1) {
    fail(name, " must be one number, not ", if (length(value) == 0) paste0("an empty ", class(value)[1], " vector")
                                             else paste0(length(value), " values"))
  }
  if (is.character(value)) {
    fail(name, " must be a number, not the text \"", value, "\"",
         if (grepl(",", value, fixed = TRUE)) " (the decimal point is \".\")" else "")
  }
  if (is.na(value)) fail(name, " is ", if (is.nan(value)) "NaN" else "NA", ", not a number")
  if (!is.numeric(value)) fail(name, " must be one number")
  if (!is.finite(value)) fail(name, " must be a finite number, not ", value)
  if (whole && value != round(value)) fail(name, " must be a whole number, not ", format(value, digits = 15))
  if (value < low || value > high) {
    fail(name, " must be from ", format(low, scientific = FALSE), " to ", format(high, scientific = FALSE),
         ", not ", format(value, digits = 15))
  }
  value
}

# The sensitivity floor from `threshold` (the floor itself, as the programs
# take it) or `E` (the omission error in percent, as the peers take it).
sensitivity_floor <- function(threshold, E, threshold_given) {
  if (!is.null(E)) {
    if (threshold_given) fail("give threshold (the sensitivity floor 1 \u2212 E) or E (in percent), not both")
    check_number(E, "E", 0, 100)
    if (E == 100) fail("E must be below 100 %: E = 100 leaves no sensitivity to evaluate")
    return((100 - E) / 100)
  }
  if (is.numeric(threshold) && length(threshold) == 1 && is.finite(threshold) && threshold > 1) {
    e <- if (threshold < 100) format(threshold, digits = 15) else "5"
    fail("threshold is the sensitivity floor 1 \u2212 E: for E = ", e, " % give threshold = ",
         format((100 - as.numeric(e)) / 100, digits = 15), " or E = ", e)
  }
  check_number(threshold, "threshold", 0, 1)
  if (threshold < 0.5) {
    warning("threshold = ", format(threshold, digits = 15), " is a sensitivity floor of ",
            format(100 * threshold, digits = 15), " %, that is E = ", format(100 * (1 - threshold), digits = 15),
            " %; for E = 5 % give threshold = 0.95 or E = 5", call. = FALSE)
  }
  threshold
}

# The seed as the digits the core reads: NULL, a whole number, or a text of
# digits for seeds beyond 2^53.
seed_text <- function(seed) {
  if (is.null(seed)) return("")
  if (is.character(seed) && length(seed) == 1 && grepl("^[0-9]{1,20}$", seed)) {
    if (nchar(seed) == 20 && seed > "18446744073709551615") fail("seed must be at most 18446744073709551615")
    return(seed)
  }
  check_number(seed, "seed", 0, 2^53, whole = TRUE)
  sprintf("%.0f", seed)
}

# The values of a vector argument: numbers, none missing or infinite.
check_values <- function(values, name, what = "value", missing_allowed = FALSE, kind = "class values") {
  # A column of NA alone reads as logical.
  if (is.logical(values) && length(values) > 0 && all(is.na(values))) values <- as.double(values)
  if (is.data.frame(values)) {
    fail(name, " must be a numeric vector, not a data frame: give its column of ", kind, ", such as ",
         name, "$", tail(colnames(values), 1))
  }
  if (!is.numeric(values)) fail(name, " must be numeric, not ", class(values)[1])
  if (length(values) == 0) fail(name, " is empty")
  bad <- which(if (missing_allowed) is.infinite(values) else !is.finite(values))
  if (length(bad) > 0) {
    v <- values[bad[1]]
    fail(name, ": ", what, " ", bad[1], " is ", if (is.nan(v)) "NaN" else if (is.na(v)) "NA" else v,
         if (length(bad) > 1) paste0(" (and ", length(bad) - 1, " more)") else "")
  }
  values
}

# The column of a data frame by any of `names`, without regard to case.
find_column <- function(frame, names, argument, what) {
  found <- match(tolower(names), tolower(trimws(colnames(frame))))
  found <- found[!is.na(found)]
  if (length(found) == 0) {
    fail(argument, " has no ", what, " column named ", paste(names, collapse = " or "),
         "; its columns are ", paste(colnames(frame), collapse = ", "))
  }
  found[1]
}

# Class numbers: whole, within 32 bits. Suitability values given as classes
# would be rounded away, so a fraction is refused with the way to give them.
check_classes <- function(values, name, what = "value") {
  fraction <- which(values != round(values))
  if (length(fraction) > 0) {
    fail(name, ": ", what, " ", fraction[1], " is ", format(values[fraction[1]], digits = 15),
         ", not a whole number: ", name, " holds class numbers. To give the model's suitability values, use ",
         "test_values (and calibration_values) with model, the map or the values of all its cells")
  }
  if (any(abs(values) > 2147483647)) fail(name, ": a class value is beyond the 32-bit whole numbers")
  values
}

as_frame <- function(value, argument) {
  if (is.matrix(value)) value <- as.data.frame(value)
  if (!is.data.frame(value)) {
    fail(argument, " must be a data frame, a matrix, terra points", " or a file name, not ", class(value)[1])
  }
  if (is.null(colnames(value))) fail(argument, " has no column names")
  value
}

# A SpatRaster as a raster file GDAL reads, with its band: the file it was
# read from when it is still that file's, else a GeoTIFF of its band written
# in the band's own cell type (in-memory values are doubles).
raster_file <- function(model, band, folder) {
  if (band > terra::nlyr(model)) fail("band is ", band, " but model has ", terra::nlyr(model), " layer(s)")
  source <- terra::sources(model)
  if (length(source) == 1 && nzchar(source) && !any(terra::inMemory(model)) && file.exists(source)) {
    original <- terra::rast(source)
    if (terra::nlyr(original) == terra::nlyr(model) && all(names(original) == names(model)) &&
        all(dim(original) == dim(model)) &&
        all(as.vector(terra::ext(original)) == as.vector(terra::ext(model))) &&
        terra::crs(original) == terra::crs(model)) {
      return(list(path = source, band = band))
    }
  }
  layer <- model[[band]]
  type <- terra::datatype(layer)
  if (length(type) != 1 || is.na(type) || !nzchar(type) || any(terra::inMemory(layer))) type <- "FLT8S"
  path <- file.path(folder, "model.tif")
  terra::writeRaster(layer, path, datatype = type, gdal = "COMPRESS=NONE")
  list(path = path, band = 1L)
}

# The records' coordinates and their reference system, from any form R holds
# points in; NULL for a file, which the core reads itself.
records_of <- function(value, argument, x_column, y_column) {
  if (inherits(value, "SpatVector")) {
    if (terra::geomtype(value) != "points") {
      fail(argument, " must be points, not a SpatVector of ", terra::geomtype(value))
    }
    xy <- terra::crds(value, df = FALSE)
    crs <- terra::crs(value)
    return(list(x = xy[, 1], y = xy[, 2], crs = if (nzchar(crs)) crs else NULL, names = c("x", "y")))
  }
  if (inherits(value, c("sf", "sfc"))) {
    if (!requireNamespace("sf", quietly = TRUE)) fail(argument, " is an sf object, and the sf package is not installed")
    types <- unique(as.character(sf::st_geometry_type(value)))
    if (!identical(types, "POINT")) fail(argument, " must be points, not ", paste(types, collapse = ", "))
    xy <- sf::st_coordinates(value)
    crs <- sf::st_crs(value)$wkt
    return(list(x = xy[, 1], y = xy[, 2], crs = if (!is.na(crs) && nzchar(crs)) crs else NULL,
                names = c("x", "y")))
  }
  # A matrix of two columns is x, y, unless its names say otherwise.
  pair <- is.matrix(value) && ncol(value) == 2 && is.null(x_column) && is.null(y_column) &&
    !any(tolower(trimws(colnames(value))) %in% c(x_names, y_names))
  if (pair) colnames(value) <- c("x", "y")
  frame <- as_frame(value, argument)
  if (nrow(frame) == 0) fail(argument, " has no records")
  if (pair) {
    x <- 1
    y <- 2
  } else {
    x <- find_column(frame, x_column %||% x_names, argument, "x")
    y <- find_column(frame, y_column %||% y_names, argument, "y")
  }
  list(x = check_values(frame[[x]], paste0(argument, "$", colnames(frame)[x]), "row"),
       y = check_values(frame[[y]], paste0(argument, "$", colnames(frame)[y]), "row"),
       crs = NULL, names = colnames(frame)[c(x, y)])
}

# The records as the core reads them: a file as it is, any other form's
# coordinates written to one.
records_file <- function(occurrences, x_column, y_column, folder, argument = "occurrences") {
  if (is.character(occurrences)) {
    if (length(occurrences) != 1) fail(argument, " must be one file name or a data frame")
    if (!file.exists(occurrences)) fail(argument, ": the file ", occurrences, " does not exist")
    return(list(path = occurrences, x_column = x_column %||% "", y_column = y_column %||% "", points = NULL))
  }
  points <- records_of(occurrences, argument, x_column, y_column)
  path <- file.path(folder, "occurrences.csv")
  .write_points(path, as.double(points$x), as.double(points$y))
  list(path = path, x_column = "x", y_column = "y", points = points)
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# The core's message in R's terms: no temporary file names, the arguments
# where the batch program names its options.
r_message <- function(text, files = list()) {
  for (name in names(files)) text <- gsub(files[[name]], name, text, fixed = TRUE)
  options <- c("--occurrences-crs" = "occurrences_crs", "--decimals" = "decimals", "--bins" = "bins")
  for (option in names(options)) text <- gsub(option, options[[option]], text, fixed = TRUE)
  text
}

# The messages of a run that did not end well, without the window's generic ones.
run_failure <- function(outcome, files, hint = NULL) {
  generic <- c("Error occured.!!! Exiting.", "Please check given input values", "Done!!")
  texts <- setdiff(outcome$messages, generic)
  if (length(texts) == 0) texts <- outcome$messages
  fail(r_message(paste(texts, collapse = "; "), files), hint)
}

# The layer of a raster to read: `layer` by name or number, else `band`; a
# raster of several layers needs one named.
layer_index <- function(names, layer, band, band_given, argument = "model") {
  if (!is.null(layer)) {
    if (is.character(layer) && length(layer) == 1) {
      found <- match(layer, names)
      if (is.na(found)) fail("layer \"", layer, "\" is not a layer of ", argument, "; its layers are ",
                             paste(names, collapse = ", "))
      return(found)
    }
    check_number(layer, "layer", 1, length(names), whole = TRUE)
    return(as.integer(layer))
  }
  if (!band_given && length(names) > 1) {
    fail(argument, " has ", length(names), " layers (", paste(names, collapse = ", "),
         "): give layer = the one to evaluate, by name or number")
  }
  band
}

# The records' own reference system, where it is not the map's: records in
# the map's own need no transformation (nor a map file that names its own).
own_crs <- function(crs, model) {
  if (is.null(crs)) return(NULL)
  map <- tryCatch(if (inherits(model, "SpatRaster")) model else terra::rast(model), error = function(e) NULL)
  if (is.null(map)) return(crs)
  map_crs <- terra::crs(map)
  if (!nzchar(map_crs)) return(NULL)
  same <- tryCatch(identical(terra::crs(map, proj = TRUE), terra::crs(terra::vect(cbind(0, 0), crs = crs), proj = TRUE)),
                   error = function(e) FALSE)
  if (isTRUE(same)) NULL else crs
}

# How a reference system is named in a message.
crs_name <- function(crs) {
  if (is.null(crs) || !nzchar(crs)) return("no reference system")
  described <- tryCatch(terra::crs(terra::rast(crs = crs), describe = TRUE), error = function(e) NULL)
  if (!is.null(described) && !is.na(described$code) && nzchar(described$code)) {
    return(paste0(described$authority, ":", described$code, " (", described$name, ")"))
  }
  if (!is.null(described) && !is.na(described$name)) return(described$name)
  crs
}

span_text <- function(e) {
  sprintf("x %s to %s, y %s to %s", format(e[1], digits = 7), format(e[2], digits = 7), format(e[3], digits = 7),
          format(e[4], digits = 7))
}

# When no record lies on the map: whether the records' extent misses the
# map's, said with both extents and reference systems.
extent_hint <- function(map_path, x, y, records_crs) {
  if (!requireNamespace("terra", quietly = TRUE)) return(NULL)
  x <- suppressWarnings(as.numeric(x))
  y <- suppressWarnings(as.numeric(y))
  keep <- is.finite(x) & is.finite(y)
  if (!any(keep)) return(NULL)
  tryCatch({
    map <- terra::rast(map_path)
    map_crs <- terra::crs(map)
    own <- c(range(x[keep]), range(y[keep]))
    placed <- own
    if (!is.null(records_crs) && nzchar(map_crs)) {
      points <- terra::project(terra::vect(cbind(x[keep], y[keep]), crs = records_crs), map_crs)
      placed <- as.vector(terra::ext(points))
    }
    m <- as.vector(terra::ext(map))
    if (placed[2] >= m[1] && placed[1] <= m[2] && placed[4] >= m[3] && placed[3] <= m[4]) return(NULL)
    paste0(". The records' extent (", span_text(own), ", in ",
           if (is.null(records_crs)) paste0("the map's reference system, as no occurrences_crs was given") else
             crs_name(records_crs),
           ") does not overlap the map's (", span_text(m), ", in ", crs_name(map_crs),
           "): are the records in another reference system? Give theirs as occurrences_crs")
  }, error = function(e) NULL)
}

# "4 of 63 records left out: 3 outside the map, 1 on a cell without a value"
left_out_message <- function(reasons, records, what = "records") {
  if (length(reasons) == 0) return(invisible())
  reasons <- sub("^shares its cell with (row|line) [0-9]+$", "sharing a cell with an earlier record", reasons)
  counts <- table(factor(reasons, levels = unique(reasons)))
  message(length(reasons), " of ", records, " ", what, " left out: ",
          paste(counts, names(counts), collapse = ", "))
}

#'
partial_roc <- function(presences = NULL, areas = NULL, model = NULL, occurrences = NULL, test_values = NULL,
                        threshold = 0.95, E = NULL, iterations = 1000, percent = 50, seed = NULL, threads = 0,
                        x_column = NULL, y_column = NULL, occurrences_crs = NULL,
                        decimals = NULL, bins = NULL, one_per_cell = FALSE, band = 1, layer = NULL,
                        calibration = NULL, calibration_values = NULL, engine = "memory") {
  from_values <- !is.null(test_values)
  from_map <- !is.null(model) || !is.null(occurrences) || from_values
  if (from_map && (!is.null(presences) || !is.null(areas))) {
    fail("give either presences and areas, or model and occurrences (or test_values), not both")
  }
  if (from_values && !is.null(occurrences)) {
    fail("give occurrences (records placed on the map) or test_values (the model's values at them), not both")
  }
  if (from_map && (is.null(model) || (is.null(occurrences) && !from_values))) {
    fail(if (is.null(model)) "occurrences and test_values need model: give the map, or the values of all its cells"
         else "model needs occurrences (records) or test_values (the model's values at them)")
  }
  if (!from_map && (is.null(presences) || is.null(areas))) {
    fail("give presences and areas (a class table), or model and occurrences (a map), or model and test_values")
  }
  if (!is.null(calibration_values)) {
    if (!from_map) fail("calibration_values needs model: the values are placed on its map")
    if (!is.null(calibration)) fail("give calibration or calibration_values, not both")
  }
  if (from_values && !is.null(calibration)) {
    fail("with test_values, give the calibration records' values as calibration_values")
  }
  threshold <- sensitivity_floor(threshold, E, !missing(threshold))
  check_number(iterations, "iterations", 0, 2147483646, whole = TRUE)
  check_number(percent, "percent", 1, 100)
  check_number(threads, "threads", 0, 1024, whole = TRUE)
  if (!is.character(engine) || length(engine) != 1 || !engine %in% c("memory", "exact")) {
    fail("engine must be \"memory\" or \"exact\"")
  }
  seed <- seed_text(seed)

  folder <- tempfile("tallyfold-")
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE), add = TRUE)
  settings <- list(percent = as.double(percent), iterations = as.integer(iterations),
                   threshold = as.double(threshold), seed = seed, threads = as.integer(threads),
                   engine = engine, results = file.path(folder, "results.csv"))
  files <- list()
  points <- NULL
  notes <- character()
  values_given <- function(values, name) {
    values <- check_values(values, name, missing_allowed = TRUE, kind = "values")
    missing <- sum(is.na(values))
    if (missing == length(values)) fail(name, ": every value is NA")
    if (missing > 0) {
      message(missing, " of ", length(values), " ", name, " are NA (no model value at the record); they are left out")
    }
    as.double(values[!is.na(values)])
  }
  if (from_values) test_values <- values_given(test_values, "test_values")
  if (!is.null(calibration_values)) calibration_values <- values_given(calibration_values, "calibration_values")
  # Calibration: class values, or a file of them in the presences form; with
  # a map, records placed on it (a data frame or a records file).
  settings["calibration_values"] <- list(NULL)
  settings$calibration_file <- ""
  calibration_records <- list(path = "", x_column = "", y_column = "")
  if (!is.null(calibration)) {
    if (is.numeric(calibration) || (is.logical(calibration) && all(is.na(calibration)))) {
      settings["calibration_values"] <- list(as.double(check_classes(check_values(calibration, "calibration"),
                                                                     "calibration")))
    } else if (is.character(calibration) && length(calibration) == 1) {
      if (!file.exists(calibration)) fail("calibration: the file ", calibration, " does not exist")
      if (from_map) {
        calibration_records <- list(path = calibration, x_column = x_column %||% "", y_column = y_column %||% "")
      } else {
        settings$calibration_file <- calibration
      }
    } else if (from_map && (is.data.frame(calibration) || is.matrix(calibration) ||
                            inherits(calibration, c("SpatVector", "sf", "sfc")))) {
      calibration_folder <- file.path(folder, "calibration")
      dir.create(calibration_folder)
      calibration_records <- records_file(calibration, x_column, y_column, calibration_folder, "calibration")
      files$calibration <- calibration_records$path
    } else {
      fail("calibration must be class values, a file name",
           if (from_map) ", or records (a data frame, a matrix or points)" else "", ", not ", class(calibration)[1])
    }
  }
  records_crs <- NULL
  if (from_map) {
    for (name in c("x_column", "y_column", "occurrences_crs")) {
      value <- get(name)
      if (!is.null(value) && !(is.character(value) && length(value) == 1 && nzchar(value))) {
        fail(name, " must be one text")
      }
    }
    if (!is.null(decimals) && !is.null(bins)) fail("decimals and bins cannot be used together")
    if (!is.null(decimals)) check_number(decimals, "decimals", 0, 15, whole = TRUE)
    if (!is.null(bins)) check_number(bins, "bins", 1, 2147483647, whole = TRUE)
    if ((from_values || !is.null(calibration_values)) && (!is.null(decimals) || !is.null(bins))) {
      fail("decimals and bins do not apply to test_values and calibration_values: the values are compared with ",
           "the map's own")
    }
    check_number(band, "band", 1, 2147483647, whole = TRUE)
    if (!is.logical(one_per_cell) || length(one_per_cell) != 1 || is.na(one_per_cell)) {
      fail("one_per_cell must be TRUE or FALSE")
    }
    if (is.numeric(model) && is.null(dim(model))) {
      if (!from_values) {
        fail("model must be a terra SpatRaster or the name of a raster file for records to lie on, not numeric ",
             "(the values of all its cells go with test_values)")
      }
      if (length(model) == 0) fail("model is empty")
      outcome <- .run_values(as.double(model), test_values, calibration_values, settings)
      raster <- NULL
    } else {
      if (inherits(model, "SpatRaster")) {
        band <- layer_index(names(model), layer, band, !missing(band))
        raster <- raster_file(model, band, folder)
      } else if (is.character(model) && length(model) == 1) {
        if ((!is.null(layer) || missing(band)) && file.exists(model) && requireNamespace("terra", quietly = TRUE)) {
          layers <- tryCatch(names(terra::rast(model)), error = function(e) NULL)
          if (!is.null(layers)) band <- layer_index(layers, layer, band, !missing(band))
        }
        raster <- list(path = model, band = band)
      } else {
        fail("model must be a terra SpatRaster, the name of a raster file",
             if (from_values) ", or the values of all its cells" else "", ", not ", class(model)[1])
      }
      records <- if (from_values) list(path = "", x_column = "", y_column = "", points = NULL) else
        records_file(occurrences, x_column, y_column, folder)
      points <- records$points
      records_crs <- occurrences_crs %||% own_crs(points$crs, if (inherits(model, "SpatRaster")) model else raster$path)
      if (startsWith(raster$path, folder)) files$model <- raster$path
      # A points object's own reference system by its name, not its WKT.
      if (!is.null(records_crs) && is.null(occurrences_crs)) files[[crs_name(records_crs)]] <- records_crs
      if (nzchar(records$path) && startsWith(records$path, folder)) files$occurrences <- records$path
      map <- list(model = raster$path, band = as.integer(raster$band), occurrences = records$path,
                  x_column = records$x_column, y_column = records$y_column, crs = records_crs %||% "",
                  decimals = if (is.null(decimals)) -1L else as.integer(decimals),
                  bins = if (is.null(bins)) 0L else as.integer(bins), one_per_cell = one_per_cell,
                  calibration_records = calibration_records$path, calibration_x = calibration_records$x_column,
                  calibration_y = calibration_records$y_column, test_values = test_values,
                  calibration_values = calibration_values)
      outcome <- .run_map(map, settings)
    }
  } else {
    check_classes(check_values(presences, "presences"), "presences")
    table <- as_frame(areas, "areas")
    if (nrow(table) == 0) fail("areas has no classes")
    class_column <- find_column(table, "class", "areas", "class")
    pixel_column <- find_column(table, c("pixels", "pixel"), "areas", "pixel")
    classes <- check_values(table[[class_column]], paste0("areas$", colnames(table)[class_column]), "row")
    pixels <- check_values(table[[pixel_column]], paste0("areas$", colnames(table)[pixel_column]), "row")
    check_classes(classes, paste0("areas$", colnames(table)[class_column]), "row")
    if (any(pixels < 0)) {
      fail("areas$", colnames(table)[pixel_column], ": row ", which(pixels < 0)[1], " has a negative pixel count")
    }
    outcome <- .run_tables(as.double(presences), as.double(classes), as.double(pixels), settings)
  }
  prepared <- outcome$prepared
  rows <- !is.null(points)
  if (!identical(outcome$end, "done")) {
    hint <- NULL
    if (from_map && !from_values && !is.null(prepared) && prepared$used == 0 && !is.null(raster)) {
      hint <- if (rows) extent_hint(raster$path, points$x, points$y, records_crs) else
        extent_hint(raster$path, prepared$x, prepared$y, records_crs)
    }
    run_failure(outcome, files, hint)
  }

  passes <- data.frame(pass = seq_along(outcome$ratio) - 1L, model_area = outcome$model_area,
                       random_area = outcome$random_area, ratio = outcome$ratio)
  figures <- outcome$figures
  figures$seed <- if (nzchar(seed)) seed else NA_character_
  map_options <- ""
  if (from_map) {
    map_options <- paste0("band=", if (is.null(raster)) 1 else raster$band,
                          if (!is.null(records_crs)) paste0(" crs=", records_crs) else "",
                          if (!is.null(decimals)) paste0(" decimals=", decimals) else "",
                          if (!is.null(bins)) paste0(" bins=", bins) else "",
                          if (one_per_cell) " one-per-cell" else "")
  }
  threshold_text <- format(threshold, digits = 15)
  summary <- data.frame(name = NA_character_, figures[c("threshold", "points", "classes", "passes",
                                                       "pass0_model_area", "pass0_random_area", "pass0_ratio",
                                                       "mean_ratio", "median_ratio", "ratio_q2.5", "ratio_q97.5",
                                                       "share_at_most_1", "omission_threshold_value",
                                                       "omission_threshold_class", "omission_rate", "full_auc",
                                                       "seed")],
                        status = "done", percent = format(percent, digits = 15),
                        iterations = format(iterations, scientific = FALSE), base_seed = if (nzchar(seed)) seed else "entropy",
                        thresholds = threshold_text, map_options = map_options,
                        check.names = FALSE, stringsAsFactors = FALSE)
  lines <- outcome$lines
  left_out <- NULL
  if (!is.null(prepared)) {
    for (off in c("test_off_map", "calibration_off_map")) {
      count <- prepared[[off]] %||% 0
      if (count > 0) {
        what <- if (off == "test_off_map") "test value" else "calibration value"
        notes <- c(notes, paste0(count, " ", what, if (count == 1) " is" else "s are",
                                 " no value of the map: each is a class of its own with no cells"))
      }
    }
  }
  if (from_map && !from_values && !is.null(prepared$records)) {
    lines <- c(paste0("Occurrence records: ", prepared$records), paste0("Records used: ", prepared$used),
               paste0("Records left out: ", prepared$records - prepared$used), lines)
    if (prepared$calibration_left_out > 0) {
      message(prepared$calibration_left_out, " calibration records fall outside the map, on cells without a ",
              "value or have no readable coordinate; they are left out")
    }
    left_out <- if (!rows) {
      data.frame(line = prepared$line, x = prepared$x, y = prepared$y, reason = prepared$reason)
    } else {
      # Rows of R's records: their numbers, and those in the reasons, count
      # from the first record, not from a file's header line.
      at <- prepared$line - 1
      reason <- vapply(prepared$reason, function(r) {
        m <- regmatches(r, regexec("^(.*)line ([0-9]+)$", r))[[1]]
        if (length(m) == 3) paste0(m[2], "row ", as.numeric(m[3]) - 1) else r
      }, "", USE.NAMES = FALSE)
      data.frame(row = at, x = points$x[at], y = points$y[at], reason = reason)
    }
    left_out_message(left_out$reason, prepared$records)
  }
  if (length(notes) > 0) {
    message(paste(notes, collapse = "\n"))
    lines <- c(lines, paste0("Note: ", notes))
  }
  structure(list(passes = passes, summary = summary,
                 curve = data.frame(x = outcome$curve_x, y = outcome$curve_y), left_out = left_out,
                 classes = if (is.null(outcome$classes)) NULL else as.data.frame(outcome$classes),
                 notes = notes,
                 settings = list(threshold = threshold, E = 100 * (1 - threshold), iterations = iterations,
                                 percent = percent, seed = if (nzchar(seed)) seed else NULL, threads = threads,
                                 calibration = !is.null(calibration) || !is.null(calibration_values),
                                 inputs = if (from_values) "values" else if (from_map) "map" else "class table"),
                 lines = lines),
            class = "tallyfold_proc")
}

write_results <- function(x, file) {
  if (!inherits(x, "tallyfold_proc")) fail("x must be the result of partial_roc()")
  if (!is.character(file) || length(file) != 1 || !nzchar(file)) fail("file must be one file name")
  .write_results(path.expand(file), x$summary$threshold, x$passes$model_area, x$passes$random_area)
  invisible(file)
}
