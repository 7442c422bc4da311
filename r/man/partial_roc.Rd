\name{partial_roc}
\alias{partial_roc}
\title{Partial ROC of a suitability model, with bootstrap}
\description{
Evaluates a species suitability model by partial ROC (Peterson, Papes and
Soberon 2008): pass 0 with every test point, then one bootstrap pass per
iteration, each drawing \code{percent} \% of the points with replacement.
Each pass gives the partial area under the model's curve where sensitivity
is at least the floor \code{threshold} = 1 - E, the partial area under the
random diagonal there, and their ratio. The inputs are a suitability map
with the occurrence records (\code{model} and \code{occurrences}), the map
with the model's values at the records (\code{model} and
\code{test_values}), or a class table (\code{presences} and \code{areas}).
The run is the Tallyfold engine's own: the same inputs and seed give the
very numbers of \command{tallyfold-run}.
}
\usage{
partial_roc(presences = NULL, areas = NULL, model = NULL, occurrences = NULL,
            test_values = NULL, threshold = 0.95, E = NULL, iterations = 1000,
            percent = 50, seed = NULL, threads = 0, x_column = NULL,
            y_column = NULL, occurrences_crs = NULL, decimals = NULL,
            bins = NULL, one_per_cell = FALSE, band = 1, layer = NULL,
            calibration = NULL, calibration_values = NULL, engine = "memory")
}
\arguments{
  \item{presences}{numeric vector: the class number of every presence point
    in the class table form. Whole numbers only: suitability values go to
    \code{test_values}.}
  \item{areas}{data frame or matrix with a column \code{class} (whole
    numbers) and a column \code{pixels} (names in any case): the number of
    map cells of every class.}
  \item{model}{the suitability map: a \code{terra} \code{SpatRaster}, the
    name of a raster file GDAL reads (GeoTIFF, ESRI ASCII grid, ...), or,
    with \code{test_values}, a numeric vector of every cell's value
    (\code{NA} for a cell without a value).}
  \item{occurrences}{the test records: a data frame or matrix with coordinate
    columns (a two-column matrix is x, y), \code{terra} points
    (\code{SpatVector}) or \code{sf} points, whose reference system is used
    as \code{occurrences_crs}, or the name of a CSV or tab-separated file with
    a header line.}
  \item{test_values}{in place of \code{occurrences}: the model's value at
    every test record, such as \code{terra::extract(model, points)[, 2]}.
    \code{NA} values (records off the map) are left out, with a message.}
  \item{threshold}{the sensitivity floor 1 - E, from 0 to 1, as
    \command{tallyfold-run --threshold} takes it.}
  \item{E}{in place of \code{threshold}: the omission error in percent, as
    other partial ROC tools take it (\code{E = 5} is \code{threshold = 0.95}).
    Giving both is an error.}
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
  \item{band, layer}{the layer of the map to read: \code{layer} by name or
    number, or \code{band} by number. A map of several layers needs one.}
  \item{calibration}{calibration (training) records, for the omission rate
    at the threshold: their class numbers, or a file in the presences file's
    form; with a map, also records placed on it (a data frame, matrix, points
    or records file, read with the same map options and coordinate columns as
    \code{occurrences}).}
  \item{calibration_values}{in place of \code{calibration}, with
    \code{model}: the model's value at every calibration record.}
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
left out, listed in \code{$left_out} and counted in a message.

\code{test_values} take the classes of their values on the map (on a
Float32 map a value is compared at that precision). A value that is no value
of the map takes its place by value: a class of its own with no cells, said
in \code{$notes}; every class is then ranked afresh.

The curve of a pass runs through the origin and the points (A(c), S(c)) of
the classes c, A(c) being the share of the map's cells at or above c and
S(c) the share of the pass's points at or above c. Where the curve first
reaches the floor t it is interpolated linearly between its two points
around t, at x*; the model's partial area is the area under the curve from
x* to 1 (trapezoids), the random partial area (1 - x*^2) / 2, and the ratio
their quotient. The summary's \code{share_at_most_1} is the p-value, the
share of bootstrap ratios at most 1; its quantiles interpolate between
order statistics (type 7). The vignette,
\code{vignette("partial-roc", package = "tallyfold")}, gives the formulas.

With \code{calibration}, with their n values sorted and m = floor(E n), the
omission threshold is the (m + 1)-th value, and the omission rate the share
of the test values strictly below it, as \command{tallyfold-run
--calibration} gives them. From a map or values the threshold is given in
the map's units (\code{omission_threshold_value}) beside its class
(\code{omission_threshold_class}).

A \code{SpatRaster} still backed by its file is read from that file; any
other is written to a temporary GeoTIFF in its own cell type first.

Bad arguments stop with an error naming the argument. A long run stops at
Ctrl-C, between passes.
}
\value{
An object of class \code{tallyfold_proc}, a list with
\item{passes}{data frame of every pass: \code{pass} (0 first),
  \code{model_area}, \code{random_area}, \code{ratio}.}
\item{summary}{one-row data frame with every column of
  \command{tallyfold-run --manifest}'s summary table, and
  \code{omission_threshold_class} beside \code{omission_threshold_value}.}
\item{curve}{data frame \code{x}, \code{y}: pass 0's whole curve, from the
  whole map to the origin.}
\item{left_out}{for records on a map, those left out and why: their
  \code{row} in an R object (\code{line} in a file), coordinates and reason.}
\item{classes}{for a map or values, the value behind every class:
  \code{class} and \code{value}, or \code{from} and \code{to} with
  \code{decimals} and \code{bins}.}
\item{notes}{what the inputs gave reason to say, such as values that are no
  value of the map.}
\item{settings}{the settings of the run.}
}
\references{
Peterson, A. T., Papes, M. and Soberon, J. (2008). Rethinking receiver
operating characteristic analysis applications in ecological niche
modeling. \emph{Ecological Modelling} 213, 63--72.
\doi{10.1016/j.ecolmodel.2007.11.008}

Hyndman, R. J. and Fan, Y. (1996). Sample quantiles in statistical packages.
\emph{The American Statistician} 50, 361--365.
}
\seealso{\code{\link{write_results}}, \code{\link{print.tallyfold_proc}},
\code{vignette("partial-roc", package = "tallyfold")}}
\examples{
folder <- system.file("extdata", package = "tallyfold")
x <- partial_roc(presences = read.csv(file.path(folder, "presences.csv"))$Value,
                 areas = read.csv(file.path(folder, "areas.csv")),
                 iterations = 200, seed = 1, threads = 1)
x
head(as.data.frame(x))
if (requireNamespace("terra", quietly = TRUE)) {
  map <- terra::rast(file.path(folder, "suitability.asc"))
  records <- read.csv(file.path(folder, "occurrences.csv"))
  points <- terra::vect(records, geom = c("longitude", "latitude"))
  m <- partial_roc(model = map, occurrences = points, E = 5, iterations = 200,
                   seed = 1, threads = 1, calibration = points)
  m$left_out
  summary(m)$omission_threshold_value
  # The same run from the model's values at the records.
  v <- partial_roc(model = map, test_values = terra::extract(map, points)[, 2],
                   E = 5, iterations = 200, seed = 1, threads = 1)
  identical(v$passes, m$passes)
}
}
