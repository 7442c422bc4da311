\name{print.tallyfold_proc}
\alias{print.tallyfold_proc}
\alias{summary.tallyfold_proc}
\alias{plot.tallyfold_proc}
\alias{as.data.frame.tallyfold_proc}
\alias{tallyfold_proc}
\title{Methods for partial ROC results}
\description{
\code{print} shows the summary \command{tallyfold-run} prints, in its number
text. \code{summary} returns the summary's figures as a one-row data frame.
\code{plot} draws pass 0's curve with the random diagonal and the threshold,
beside the histogram of the bootstrap ratios. \code{as.data.frame} gives the
passes.
}
\usage{
\method{print}{tallyfold_proc}(x, ...)
\method{summary}{tallyfold_proc}(object, ...)
\method{plot}{tallyfold_proc}(x, ...)
\method{as.data.frame}{tallyfold_proc}(x, row.names = NULL, optional = FALSE, ...)
}
\arguments{
  \item{x, object}{the result of \code{\link{partial_roc}}.}
  \item{row.names, optional}{as for \code{\link{as.data.frame}}; \code{optional} is not used.}
  \item{...}{for \code{plot}, passed to the curve's \code{plot}; otherwise not used.}
}
\examples{
folder <- system.file("extdata", package = "tallyfold")
x <- partial_roc(presences = read.csv(file.path(folder, "presences.csv"))$Value,
                 areas = read.csv(file.path(folder, "areas.csv")),
                 iterations = 100, seed = 1, threads = 1)
print(x)
summary(x)$mean_ratio
plot(x)
}
