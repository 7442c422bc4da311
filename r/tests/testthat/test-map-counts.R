# A map's classes held to a plain count in R: every cell read, the ones
# without a finite value dropped, the distinct values ranked, the cells of
# each rank counted. The run from the map, in each of its three forms, must
# be the run of those tables.

plain_tables <- function(raster, records) {
  values <- terra::values(raster)[, 1]
  kept <- values[is.finite(values)]
  distinct <- sort(unique(kept))
  areas <- data.frame(class = seq_along(distinct), pixels = tabulate(match(kept, distinct), length(distinct)))
  under <- terra::extract(raster, as.matrix(records))[, 1]
  list(presences = match(under[is.finite(under)], distinct), areas = areas)
}

test_that("a floating map of a million cells is counted as plainly as can be, in every form", {
  set.seed(30)
  side <- 1000
  cells <- runif(side * side)
  cells[sample(length(cells), 2000)] <- NA
  cells[1:3] <- c(Inf, -Inf, Inf)
  raster <- terra::rast(nrows = side, ncols = side, xmin = 0, xmax = side, ymin = 0, ymax = side,
                        vals = cells, crs = "")
  file <- tempfile(fileext = ".tif")
  on.exit(unlink(file))
  terra::writeRaster(raster, file, datatype = "FLT4S")
  from_file <- terra::rast(file)
  records <- data.frame(x = c(0.5, 10.5, 500.5, 999.5, runif(40, 0, side)),
                        y = c(999.5, 20.5, 500.5, 0.5, runif(40, 0, side)))

  plain <- plain_tables(from_file, records)
  expected <- partial_roc(presences = plain$presences, areas = plain$areas, iterations = 30, seed = 4)
  in_memory <- from_file
  terra::values(in_memory) <- terra::values(from_file)
  expect_true(terra::inMemory(in_memory))
  for (model in list(file, from_file, in_memory)) {
    got <- partial_roc(model = model, occurrences = records, iterations = 30, seed = 4)
    expect_identical(got$passes, expected$passes)
  }
})
