# Suitability values in, as the peers take them; the threshold's conventions;
# records in the forms R holds them.

quiet <- function(expr) suppressMessages(expr)

# A continuous map of doubles, and records on it; one record off the map.
continuous_map <- function() {
  set.seed(11)
  terra::rast(nrows = 40, ncols = 60, xmin = 0, xmax = 6, ymin = 0, ymax = 4, vals = runif(2400))
}
continuous_records <- function(map) {
  set.seed(12)
  rbind(terra::spatSample(map, 60, xy = TRUE)[, 1:2], data.frame(x = 7, y = 1))
}

test_that("values in give the very run of the records and of the class table", {
  map <- continuous_map()
  records <- continuous_records(map)
  points <- terra::vect(records, geom = c("x", "y"))
  at <- terra::extract(map, points)[, 2]
  calibration <- records[seq(1, 61, 2), ]
  calibration_at <- terra::extract(map, terra::vect(calibration, geom = c("x", "y")))[, 2]
  run <- function(...) quiet(partial_roc(..., iterations = 60, seed = 9))
  from_records <- run(model = map, occurrences = records, calibration = calibration)
  from_values <- run(model = map, test_values = at, calibration_values = calibration_at)
  from_cells <- run(model = terra::values(map)[, 1], test_values = at, calibration_values = calibration_at)
  # The class table by hand: the distinct values ranked, the records' ranks.
  values <- sort(unique(terra::values(map)[, 1]))
  cells <- as.vector(table(factor(terra::values(map)[, 1], levels = values)))
  from_table <- run(presences = match(at[!is.na(at)], values), areas = data.frame(class = seq_along(values),
                    pixels = cells), calibration = match(calibration_at[!is.na(calibration_at)], values))
  for (other in list(from_values, from_cells, from_table)) {
    expect_identical(other$passes, from_records$passes)
    expect_identical(other$summary$omission_rate, from_records$summary$omission_rate)
    expect_identical(other$summary$omission_threshold_class, from_records$summary$omission_threshold_class)
  }
  expect_identical(from_values$summary, from_records$summary)
  # The threshold in the map's units: m = floor(0.05 n) values left out.
  kept <- sort(calibration_at[!is.na(calibration_at)])
  expected <- kept[floor(0.05 * length(kept)) + 1]
  for (x in list(from_records, from_values, from_cells)) {
    expect_identical(x$summary$omission_threshold_value, expected)
    expect_identical(x$classes$value[x$summary$omission_threshold_class], expected)
  }
  line <- grep("^Omission threshold value: ", from_values$lines, value = TRUE)
  expect_match(line, paste0(" (class ", from_values$summary$omission_threshold_class, ")"), fixed = TRUE)
  expect_identical(as.numeric(sub("^Omission threshold value: ([^ ]+) .*", "\\1", line)), expected)
  # The class table's values are its own classes.
  expect_identical(from_table$summary$omission_threshold_value, from_table$summary$omission_threshold_class)
})

test_that("a value that is no value of the map is a class of its own with no cells", {
  cells <- c(0.1, 0.2, 0.2, 0.4, 0.4, 0.4, 0.8, NA)
  test <- c(0.2, 0.3, 0.4, 0.8, 0.8)
  expect_message(x <- partial_roc(model = cells, test_values = test, iterations = 20, seed = 1, percent = 80),
                 "1 test value is no value of the map: each is a class of its own with no cells", fixed = TRUE)
  expect_identical(x$notes, "1 test value is no value of the map: each is a class of its own with no cells")
  expect_identical(x$classes, data.frame(class = 1:5, value = c(0.1, 0.2, 0.3, 0.4, 0.8)))
  y <- partial_roc(presences = c(2, 3, 4, 5, 5), areas = data.frame(class = 1:5, pixels = c(1, 2, 0, 3, 1)),
                   iterations = 20, seed = 1, percent = 80)
  expect_identical(x$passes, y$passes)
})

test_that("a fractional class is an error that tells how to give values", {
  a <- example_areas()
  cases <- list(
    list(quote(partial_roc(presences = c(1, 0.94), areas = a)), "presences: value 2 is 0.94, not a whole number"),
    list(quote(partial_roc(presences = 1:3, areas = a, calibration = c(2, 7.5))), "calibration: value 2 is 7.5"),
    list(quote(partial_roc(presences = 1:3, areas = data.frame(class = c(1, 2.5), pixels = 1:2))),
         "areas$class: row 2 is 2.5, not a whole number")
  )
  for (case in cases) {
    err <- tryCatch(eval(case[[1]]), error = conditionMessage)
    expect_match(err, case[[2]], fixed = TRUE, info = deparse(case[[1]]))
    expect_match(err, "use test_values (and calibration_values) with model", fixed = TRUE)
  }
})

test_that("E in percent, threshold as the sensitivity floor", {
  p <- example_presences()
  a <- example_areas()
  with_e <- partial_roc(presences = p, areas = a, E = 10, iterations = 10, seed = 1)
  with_floor <- partial_roc(presences = p, areas = a, threshold = 0.9, iterations = 10, seed = 1)
  expect_identical(with_e$passes, with_floor$passes)
  expect_identical(with_e$summary$threshold, 0.9)
  expect_error(partial_roc(presences = p, areas = a, threshold = 0.9, E = 10), "not both", fixed = TRUE)
  expect_error(partial_roc(presences = p, areas = a, threshold = 5),
               "threshold is the sensitivity floor 1 \u2212 E: for E = 5 % give threshold = 0.95 or E = 5",
               fixed = TRUE)
  expect_error(partial_roc(presences = p, areas = a, E = 100), "E must be below 100", fixed = TRUE)
  expect_warning(partial_roc(presences = p, areas = a, threshold = 0.05, iterations = 2, seed = 1),
                 "threshold = 0.05 is a sensitivity floor of 5 %, that is E = 95 %", fixed = TRUE)
})

test_that("terra points bring their reference system; a matrix is x, y", {
  raster <- terra::rast(example_file("suitability.asc"))
  terra::crs(raster) <- "EPSG:4326"
  records <- example_records()
  lonlat <- quiet(partial_roc(model = raster, occurrences = records, iterations = 30, seed = 4))
  utm <- terra::project(terra::vect(records, geom = c("longitude", "latitude"), crs = "EPSG:4326"), "EPSG:32630")
  from_utm <- quiet(partial_roc(model = raster, occurrences = utm, iterations = 30, seed = 4))
  expect_identical(from_utm$passes, lonlat$passes)
  expect_identical(from_utm$left_out$row, lonlat$left_out$row)
  matrix_records <- unname(as.matrix(records[, 3:4]))
  expect_identical(quiet(partial_roc(model = raster, occurrences = matrix_records, iterations = 30, seed = 4))$passes,
                   lonlat$passes)
  if (requireNamespace("sf", quietly = TRUE)) {
    from_sf <- quiet(partial_roc(model = raster, occurrences = sf::st_as_sf(utm), iterations = 30, seed = 4))
    expect_identical(from_sf$passes, lonlat$passes)
  }
  # The message on what is left out; rows of R's records named as rows.
  expect_message(partial_roc(model = raster, occurrences = records, iterations = 2, one_per_cell = TRUE),
                 "7 of 63 records left out: 3 sharing a cell with an earlier record, 2 on a cell without a value, ",
                 fixed = TRUE)
  shared <- quiet(partial_roc(model = raster, occurrences = records, iterations = 2, one_per_cell = TRUE))$left_out
  expect_match(shared$reason[grepl("shares", shared$reason)], "^shares its cell with row [0-9]+$")
  first <- as.numeric(sub(".* ", "", shared$reason[grepl("shares", shared$reason)][1]))
  row <- shared$row[grepl("shares", shared$reason)][1]
  cells <- terra::cellFromXY(raster, as.matrix(records[c(first, row), 3:4]))
  expect_identical(cells[1], cells[2])
})

test_that("records that miss the map are told with both extents and reference systems", {
  raster <- terra::rast(example_file("suitability.asc"))
  utm <- terra::project(terra::vect(example_records(), geom = c("longitude", "latitude"), crs = "EPSG:4326"),
                        "EPSG:32630")
  err <- tryCatch(partial_roc(model = raster, occurrences = as.data.frame(terra::crds(utm))), error = conditionMessage)
  expect_match(err, "No occurrence record lies on a map cell with a value", fixed = TRUE)
  expect_match(err, "does not overlap the map's (x -4 to -2, y 40 to 41.5, in ", fixed = TRUE)
  expect_match(err, "as no occurrences_crs was given", fixed = TRUE)
  expect_match(err, "Give theirs as occurrences_crs", fixed = TRUE)
})

test_that("a raster of several layers needs layer", {
  raster <- terra::rast(example_file("suitability.asc"))
  two <- c(raster, 1 - raster)
  names(two) <- c("today", "future")
  expect_error(partial_roc(model = two, occurrences = example_records()),
               "model has 2 layers (today, future): give layer = the one to evaluate, by name or number", fixed = TRUE)
  second <- quiet(partial_roc(model = two, occurrences = example_records(), layer = "future", iterations = 5,
                              seed = 1))
  alone <- quiet(partial_roc(model = 1 - raster, occurrences = example_records(), iterations = 5, seed = 1))
  expect_identical(second$passes, alone$passes)
  expect_error(partial_roc(model = two, occurrences = example_records(), layer = "past"),
               "layer \"past\" is not a layer of model; its layers are today, future", fixed = TRUE)
})
