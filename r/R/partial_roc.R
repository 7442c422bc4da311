
# The columns of the records taken as coordinates when none are named, in
# this order, as the batch program takes them.
x_names <- c("longitude", "lon", "long", "x", "decimallongitude")
y_names <- c("latitude", "lat", "y", "decimallatitude")

fail <- function(...) stop(paste0(...), call. = FALSE)

# One number argument: a finite number in [low, high], whole if asked.
check_number <- function(value, name, low, high, whole = FALSE) {
  if (is.character(value)) {
    fail(name, " must be a number, not the text \"", value[1], "\"",
         if (grepl(",", value[1], fixed = TRUE)) " (the decimal point is \".\")" else "")
  }
  if (length(value) == 1 && is.na(value)) fail(name, " is ", if (is.nan(value)) "NaN" else "NA", ", not a number")
  if (!is.numeric(value) || length(value) != 1) fail(name, " must be one number")
  if (!is.finite(value)) fail(name, " must be a finite number, not ", value)
  if (whole && value != round(value)) fail(name, " must be a whole number, not ", format(value, digits = 15))
  if (value < low || value > high) {
    fail(name, " must be from ", format(low, scientific = FALSE), " to ", format(high, scientific = FALSE),
         ", not ", format(value, digits = 15))
  }
  value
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
check_values <- function(values, name, what = "value") {
  # A column of NA alone reads as logical.
  if (is.logical(values) && length(values) > 0 && all(is.na(values))) values <- as.double(values)
  if (is.data.frame(values)) {
    fail(name, " must be a numeric vector, not a data frame: give its column of class values, such as ",
         name, "$", tail(colnames(values), 1))
  }
  if (!is.numeric(values)) fail(name, " must be numeric, not ", class(values)[1])
  if (length(values) == 0) fail(name, " is empty")
  bad <- which(!is.finite(values))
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

as_frame <- function(value, argument) {
  if (is.matrix(value)) value <- as.data.frame(value)
  if (!is.data.frame(value)) fail(argument, " must be a data frame or a matrix, not ", class(value)[1])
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

# The records as the core reads them: a file as it is, the coordinates of a
# data frame or matrix written to one.
records_file <- function(occurrences, x_column, y_column, folder, argument = "occurrences") {
  if (is.character(occurrences)) {
    if (length(occurrences) != 1) fail(argument, " must be one file name or a data frame")
    if (!file.exists(occurrences)) fail(argument, ": the file ", occurrences, " does not exist")
    return(list(path = occurrences, x_column = x_column %||% "", y_column = y_column %||% "", frame = NULL))
  }
  frame <- as_frame(occurrences, argument)
  if (nrow(frame) == 0) fail(argument, " has no records")
  x <- find_column(frame, x_column %||% x_names, argument, "x")
  y <- find_column(frame, y_column %||% y_names, argument, "y")
  xs <- check_values(frame[[x]], paste0(argument, "$", colnames(frame)[x]), "row")
  ys <- check_values(frame[[y]], paste0(argument, "$", colnames(frame)[y]), "row")
  path <- file.path(folder, "occurrences.csv")
  .write_points(path, as.double(xs), as.double(ys))
  list(path = path, x_column = "x", y_column = "y", frame = frame[, c(x, y)])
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
run_failure <- function(outcome, files) {
  generic <- c("Error occured.!!! Exiting.", "Please check given input values", "Done!!")
  texts <- setdiff(outcome$messages, generic)
  if (length(texts) == 0) texts <- outcome$messages
  fail(r_message(paste(texts, collapse = "; "), files))
}

#'
partial_roc <- function(presences = NULL, areas = NULL, model = NULL, occurrences = NULL,
                        threshold = 0.95, iterations = 1000, percent = 50, seed = NULL, threads = 0,
                        x_column = NULL, y_column = NULL, occurrences_crs = NULL,
                        decimals = NULL, bins = NULL, one_per_cell = FALSE, band = 1, calibration = NULL,
                        engine = "memory") {
  from_map <- !is.null(model) || !is.null(occurrences)
  if (from_map && (!is.null(presences) || !is.null(areas))) {
    fail("give either presences and areas, or model and occurrences, not both")
  }
  if (from_map && (is.null(model) || is.null(occurrences))) fail("model and occurrences go together: give both")
  if (!from_map && (is.null(presences) || is.null(areas))) {
    fail("give presences and areas (a class table), or model and occurrences (a map)")
  }
  check_number(threshold, "threshold", 0, 1)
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
  frame <- NULL
  # Calibration: class values, or a file of them in the presences form; with
  # a map, records placed on it (a data frame or a records file).
  settings["calibration_values"] <- list(NULL)
  settings$calibration_file <- ""
  calibration_records <- list(path = "", x_column = "", y_column = "")
  if (!is.null(calibration)) {
    if (is.numeric(calibration) || (is.logical(calibration) && all(is.na(calibration)))) {
      settings["calibration_values"] <- list(as.double(check_values(calibration, "calibration")))
      if (any(abs(settings$calibration_values) > 2147483647)) {
        fail("calibration: a class value is beyond the 32-bit whole numbers")
      }
    } else if (is.character(calibration) && length(calibration) == 1) {
      if (!file.exists(calibration)) fail("calibration: the file ", calibration, " does not exist")
      if (from_map) {
        calibration_records <- list(path = calibration, x_column = x_column %||% "", y_column = y_column %||% "")
      } else {
        settings$calibration_file <- calibration
      }
    } else if (from_map && (is.data.frame(calibration) || is.matrix(calibration))) {
      calibration_folder <- file.path(folder, "calibration")
      dir.create(calibration_folder)
      calibration_records <- records_file(calibration, x_column, y_column, calibration_folder, "calibration")
      files$calibration <- calibration_records$path
    } else {
      fail("calibration must be class values, a file name",
           if (from_map) ", or a data frame of records" else "", ", not ", class(calibration)[1])
    }
  }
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
    check_number(band, "band", 1, 2147483647, whole = TRUE)
    if (!is.logical(one_per_cell) || length(one_per_cell) != 1 || is.na(one_per_cell)) {
      fail("one_per_cell must be TRUE or FALSE")
    }
    if (inherits(model, "SpatRaster")) {
      raster <- raster_file(model, band, folder)
    } else if (is.character(model) && length(model) == 1) {
      raster <- list(path = model, band = band)
    } else {
      fail("model must be a terra SpatRaster or the name of a raster file, not ", class(model)[1])
    }
    records <- records_file(occurrences, x_column, y_column, folder)
    frame <- records$frame
    if (startsWith(raster$path, folder)) files$model <- raster$path
    if (startsWith(records$path, folder)) files$occurrences <- records$path
    map <- list(model = raster$path, band = as.integer(raster$band), occurrences = records$path,
                x_column = records$x_column, y_column = records$y_column, crs = occurrences_crs %||% "",
                decimals = if (is.null(decimals)) -1L else as.integer(decimals),
                bins = if (is.null(bins)) 0L else as.integer(bins), one_per_cell = one_per_cell,
                calibration_records = calibration_records$path, calibration_x = calibration_records$x_column,
                calibration_y = calibration_records$y_column)
    outcome <- .run_map(map, settings)
  } else {
    check_values(presences, "presences")
    if (any(abs(presences) > 2147483647)) fail("presences: a class value is beyond the 32-bit whole numbers")
    table <- as_frame(areas, "areas")
    if (nrow(table) == 0) fail("areas has no classes")
    class_column <- find_column(table, "class", "areas", "class")
    pixel_column <- find_column(table, c("pixels", "pixel"), "areas", "pixel")
    classes <- check_values(table[[class_column]], paste0("areas$", colnames(table)[class_column]), "row")
    pixels <- check_values(table[[pixel_column]], paste0("areas$", colnames(table)[pixel_column]), "row")
    if (any(abs(classes) > 2147483647)) fail("areas: a class value is beyond the 32-bit whole numbers")
    if (any(pixels < 0)) {
      fail("areas$", colnames(table)[pixel_column], ": row ", which(pixels < 0)[1], " has a negative pixel count")
    }
    outcome <- .run_tables(as.double(presences), as.double(classes), as.double(pixels), settings)
  }
  if (!identical(outcome$end, "done")) run_failure(outcome, files)

  passes <- data.frame(pass = seq_along(outcome$ratio) - 1L, model_area = outcome$model_area,
                       random_area = outcome$random_area, ratio = outcome$ratio)
  figures <- outcome$figures
  figures$seed <- if (nzchar(seed)) seed else NA_character_
  summary <- as.data.frame(figures, check.names = FALSE, stringsAsFactors = FALSE)
  lines <- outcome$lines
  left_out <- NULL
  if (from_map) {
    prepared <- outcome$prepared
    lines <- c(paste0("Occurrence records: ", prepared$records), paste0("Records used: ", prepared$used),
               paste0("Records left out: ", prepared$records - prepared$used), lines)
    if (prepared$calibration_left_out > 0) {
      message(prepared$calibration_left_out, " calibration records fall outside the map, on cells without a ",
              "value or have no readable coordinate; they are left out")
    }
    left_out <- if (is.null(frame)) {
      data.frame(line = prepared$line, x = prepared$x, y = prepared$y, reason = prepared$reason)
    } else {
      rows <- prepared$line - 1
      data.frame(row = rows, x = frame[rows, 1], y = frame[rows, 2], reason = prepared$reason)
    }
  }
  structure(list(passes = passes, summary = summary,
                 curve = data.frame(x = outcome$curve_x, y = outcome$curve_y), left_out = left_out,
                 settings = list(threshold = threshold, iterations = iterations, percent = percent,
                                 seed = if (nzchar(seed)) seed else NULL, threads = threads,
                                 calibration = !is.null(calibration),
                                 inputs = if (from_map) "map" else "class table"),
                 lines = lines),
            class = "tallyfold_proc")
}

write_results <- function(x, file) {
  if (!inherits(x, "tallyfold_proc")) fail("x must be the result of partial_roc()")
  if (!is.character(file) || length(file) != 1 || !nzchar(file)) fail("file must be one file name")
  .write_results(path.expand(file), x$summary$threshold, x$passes$model_area, x$passes$random_area)
  invisible(file)
}
