\name{partial_roc}
\alias{partial_roc}
\title{Partial ROC of a suitability model, with bootstrap}
\description{
Evaluates a species suitability model by partial ROC: pass 0 with every
presence point, then one bootstrap pass per iteration, each drawing
\code{percent} \% of the points. Each pass gives the partial area under the
model's curve above the sensitivity \code{threshold}, the partial area under
the random diagonal there, and their ratio. The inputs are either a class
table (\code{presences} and \code{areas}) or a suitability map and occurrence
records (\code{model} and \code{occurrences}), read as
\command{tallyfold-run --model} reads them. The run is the Tallyfold engine's
own: the same inputs and seed give the very numbers of \command{tallyfold-run}.
}
\usage{
partial_roc(presences = NULL, areas = NULL, model = NULL, occurrences = NULL,
            threshold = 0.95, iterations = 1000, percent = 50, seed = NULL,
            threads = 0, x_column = NULL, y_column = NULL,
            occurrences_crs = NULL, decimals = NULL, bins = NULL,
            one_per_cell = FALSE, band = 1, calibration = NULL,
            engine = "memory")
}
\arguments{
  \item{presences}{numeric vector: the model's class value at every presence
    point, rounded to whole numbers (halves to even).}
  \item{areas}{data frame or matrix with a column \code{class} and a column
    \code{pixels} (names in any case): the number of map cells of every class.}
  \item{model}{a \code{terra} \code{SpatRaster} or the name of a raster file
    GDAL reads (GeoTIFF, ESRI ASCII grid, ...).}
  \item{occurrences}{the occurrence records: a data frame or matrix with
    coordinate columns, or the name of a CSV or tab-separated file with a
    header line.}
  \item{threshold}{the sensitivity floor, 1 - omission threshold, from 0 to 1.}
  \item{iterations}{the number of bootstrap passes, a whole number.}
  \item{percent}{the percentage of the points each bootstrap pass draws, 1 to 100.}
  \item{seed}{\code{NULL} (seeded from the clock) or a whole number from 0
    to 18446744073709551615 (as text beyond 2^53).}
  \item{threads}{threads of the engine; 0 for every core. The numbers do not
    depend on it.}
  \item{x_column, y_column}{the records' coordinate columns; by default the
    first of longitude, lon, long, x, decimalLongitude (latitude, lat, y,
    decimalLatitude), in any case.}
  \item{occurrences_crs}{the records' reference system, such as
    \code{"EPSG:4326"}, when it is not the map's.}
  \item{decimals}{class = value x 10^decimals rounded to a whole number (0 to 15).}
  \item{bins}{class = one of \code{bins} equal-width bins from the smallest to
    the largest map value.}
  \item{one_per_cell}{keep only the first record in each map cell.}
  \item{band}{the band (layer) of the map to read.}
  \item{calibration}{calibration (training) records, for the omission rate
    at the threshold: their class values as numbers, or a file in the
    presences file's form; with a map, also records placed on it (a data
    frame or matrix, or a records file, read with the same map options and
    coordinate columns as \code{occurrences}).}
  \item{engine}{\code{"memory"} (the default) or \code{"exact"}. The exact
    engine's pass visits only the classes that hold a sampled point, so it
    takes microseconds whatever the number of classes (a map of tens of
    millions of distinct values), and forms each partial area and ratio
    exactly from whole-number counts, rounded once to the nearest double.
    The memory engine adds rounded shares class by class, as
    \command{tallyfold-run}'s other engines do, so the last digits of the two
    may differ (within 1e-12 relative). Both draw the same points in every
    pass; the omission rate and the full area are the same.}
}
\details{
Without \code{decimals} and \code{bins}, a whole-number map's values are its
classes and a floating map's distinct values are ranked 1, 2, ... in
ascending order, which keeps the exact curve. Cells without a value are not
part of the map; records outside the map or on cells without a value are
left out and listed in \code{$left_out}.

A \code{SpatRaster} still backed by its file is read from that file; any
other is written to a temporary GeoTIFF in its own cell type first.

With \code{calibration}, E = 1 - \code{threshold}; with the n calibration
values sorted and m = floor(E n), the omission threshold value is the
(m + 1)-th, and the omission rate is the share of the evaluation (presence)
values strictly below it, as \command{tallyfold-run --calibration} gives them.

Bad arguments stop with an error naming the argument. A long run stops at
Ctrl-C, between passes.
}
\value{
An object of class \code{tallyfold_proc}, a list with
\item{passes}{data frame of every pass: \code{pass} (0 first),
  \code{model_area}, \code{random_area}, \code{ratio}.}
\item{summary}{one-row data frame of the batch summary's figures, named as
  the columns of \command{tallyfold-run --manifest}'s summary table.}
\item{curve}{data frame \code{x}, \code{y}: pass 0's whole curve, from the
  whole map to the origin.}
\item{left_out}{for map inputs, the records left out and why: their
  \code{row} in a data frame (\code{line} in a file), coordinates and reason.}
\item{settings}{the settings of the run.}
}
\seealso{\code{\link{write_results}}, \code{\link{print.tallyfold_proc}}}
\examples{
folder <- system.file("extdata", package = "tallyfold")
x <- partial_roc(presences = read.csv(file.path(folder, "presences.csv"))$Value,
                 areas = read.csv(file.path(folder, "areas.csv")),
                 iterations = 200, seed = 1, threads = 1)
x
head(as.data.frame(x))
if (requireNamespace("terra", quietly = TRUE)) {
  m <- partial_roc(model = terra::rast(file.path(folder, "suitability.asc")),
                   occurrences = read.csv(file.path(folder, "occurrences.csv")),
                   iterations = 200, seed = 1, threads = 1)
  m$left_out
}
}
