\name{print.tallyfold_proc}
\alias{print.tallyfold_proc}
\alias{summary.tallyfold_proc}
\alias{plot.tallyfold_proc}
\alias{as.data.frame.tallyfold_proc}
\alias{tallyfold_proc}
\title{Methods for partial ROC results}
\description{
\code{print} shows the summary \command{tallyfold-run} prints, in its number
text. \code{summary} returns every column of the many-model summary table
as a one-row data frame. \code{plot} draws pass 0's curve with the random
diagonal and the threshold, beside the histogram of the bootstrap ratios
with the line at 1, pass 0's ratio and the 2.5 \% and 97.5 \% quantiles.
\code{as.data.frame} gives the passes.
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
\references{
Peterson, A. T., Papes, M. and Soberon, J. (2008). Rethinking receiver
operating characteristic analysis applications in ecological niche
modeling. \emph{Ecological Modelling} 213, 63--72.
\doi{10.1016/j.ecolmodel.2007.11.008}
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
