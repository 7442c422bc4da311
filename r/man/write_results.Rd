\name{write_results}
\alias{write_results}
\title{The results file of a partial ROC run}
\description{
Writes the passes of a \code{\link{partial_roc}} run as
\command{tallyfold-run} writes its results file: a header line, then one
line per pass (pass, partial area under the model's curve, partial area
under the random diagonal, ratio), numbers with at most 15 significant
digits, lines ended by CR LF. For the same inputs and seed the file is byte
for byte the program's.
}
\usage{write_results(x, file)}
\arguments{
  \item{x}{the result of \code{\link{partial_roc}}.}
  \item{file}{the file to write. It must not exist: an existing file, or a
    link, is never written over.}
}
\value{\code{file}, invisibly.}
\examples{
folder <- system.file("extdata", package = "tallyfold")
x <- partial_roc(presences = read.csv(file.path(folder, "presences.csv"))$Value,
                 areas = read.csv(file.path(folder, "areas.csv")),
                 iterations = 10, seed = 1, threads = 1)
file <- tempfile(fileext = ".csv")
write_results(x, file)
readLines(file, n = 3)
}
