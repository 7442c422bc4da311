# The choice among models: the table is the manifest run's, byte for byte.

# Three candidates from the example map (as it is, its square root, its
# square), Float32 files, and the records split into calibration and test.
candidates <- function(folder) {
  r <- terra::rast(example_file("suitability.asc"))
  files <- file.path(folder, c("plain.tif", "root.tif", "square.tif"))
  terra::writeRaster(r, files[1], datatype = "FLT4S")
  terra::writeRaster(sqrt(r), files[2], datatype = "FLT4S")
  terra::writeRaster(r^2, files[3], datatype = "FLT4S")
  records <- example_records()
  utils::write.csv(records[1:40, ], file.path(folder, "calibration.csv"), row.names = FALSE)
  utils::write.csv(records[41:63, ], file.path(folder, "test.csv"), row.names = FALSE)
  data.frame(name = c("plain", "root", "square"), model = files, parameters = c(3, 5, 4),
             calibration_occurrences = file.path(folder, "calibration.csv"), stringsAsFactors = FALSE)
}

batch_selection <- function(frame, folder, ...) {
  manifest <- tempfile(tmpdir = folder, fileext = ".csv")
  utils::write.csv(frame, manifest, row.names = FALSE)
  selection <- tempfile(tmpdir = folder, fileext = ".csv")
  status <- system2(batch_program(), c("--manifest", manifest, "--out-dir", tempfile(tmpdir = folder),
                                       "--occurrences", file.path(folder, "test.csv"), "--selection", selection, ...),
                    stdout = FALSE, stderr = FALSE)
  expect_equal(status, 0)
  file_bytes(selection)
}

test_that("evaluate_models gives the manifest run's selection table", {
  batch_program()
  folder <- tempfile()
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE))
  frame <- candidates(folder)
  x <- evaluate_models(frame, occurrences = file.path(folder, "test.csv"), iterations = 100, seed = 11,
                       omission = c(0.05, 0.1))
  expected <- batch_selection(frame, folder, "--iterations", "100", "--seed", "11", "--omission-threshold", "0.05,0.1")
  expect_identical(charToRaw(x$text), expected)
  expect_identical(x$table$name, c("plain", "root", "square"))
  expect_identical(x$selected, x$table$name[x$table$selected == "yes"])
  expect_s3_class(as.data.frame(x), "data.frame")
  expect_output(print(x), "Selection by OR_AICc over 3 models")

  # The same maps as a list of SpatRasters, the records as a data frame and
  # the calibration as an argument: the same table.
  rasters <- lapply(frame$model, terra::rast)
  names(rasters) <- frame$name
  y <- evaluate_models(rasters, occurrences = utils::read.csv(file.path(folder, "test.csv")),
                       calibration = file.path(folder, "calibration.csv"), parameters = c(3, 5, 4),
                       iterations = 100, seed = 11, omission = c(0.05, 0.1))
  expect_identical(y$text, x$text)

  # A transformed map held in memory, with its raw map: the raw map's AICc.
  w <- evaluate_models(list(root = sqrt(terra::rast(frame$model[1]))), raw_models = list(terra::rast(frame$model[1])),
                       occurrences = file.path(folder, "test.csv"), parameters = 3, iterations = 10, seed = 1)
  expect_identical(w$table$aicc, x$table$aicc[1])

  # Groups and another order.
  frame$group <- c("g1", "g2", "g1")
  frame$parameters <- c(3, 5, 3)
  z <- evaluate_models(frame, occurrences = file.path(folder, "test.csv"), iterations = 50, seed = 2, order = "AICc")
  expect_identical(charToRaw(z$text),
                   batch_selection(frame, folder, "--iterations", "50", "--seed", "2", "--selection-order", "AICc"))
  expect_identical(z$table$group, c("g1", "g2"))
  expect_identical(z$table$models, c(2L, 1L))
  pdf(NULL)
  expect_silent(plot(z))
  dev.off()
})
