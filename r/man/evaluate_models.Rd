\name{evaluate_models}
\alias{evaluate_models}
\alias{tallyfold_models}
\alias{print.tallyfold_models}
\alias{summary.tallyfold_models}
\alias{plot.tallyfold_models}
\alias{as.data.frame.tallyfold_models}
\title{Evaluate candidate models and choose among them}
\description{
Runs the partial ROC of every candidate model at \code{threshold}, the
omission rate at each \code{omission} E from the calibration records, and the
AICc from each model's raw map (Warren and Seifert 2011: the raw values
normalised to sum 1 over the map, LL the sum of their logarithms at the
records, AICc = 2k - 2 LL + 2k(k + 1)/(n - k - 1)), then applies the selection
rule: significant (bootstrap p-value at most \code{significance}), omission
rate at most the first E (when no model meets it, those within
\code{tolerance} of the lowest rate; \code{NULL}: none), delta AICc at most
\code{delta_aicc} among those. \code{order} "OR_AICc" runs the three steps,
"AICc" leaves out the omission step, "OR" ends with the lowest omission rate.
The table is the one \command{tallyfold-run --manifest FILE --selection FILE}
writes for the same manifest and seed, byte for byte.
}
\usage{
evaluate_models(models, occurrences = NULL, calibration = NULL,
                parameters = NULL, groups = NULL, raw_models = NULL,
                threshold = 0.95, omission = NULL, percent = 50,
                iterations = 1000, seed = NULL,
                order = c("OR_AICc", "AICc", "OR"), significance = 0.05,
                tolerance = 0.01, delta_aicc = 2, x_column = NULL,
                y_column = NULL, occurrences_crs = NULL,
                one_per_cell = FALSE, threads = NULL)
}
\arguments{
  \item{models}{a data frame in the manifest's form (columns \code{name} and
    \code{model}, or \code{presences} and \code{areas}, and any of the
    manifest's other columns), a list of \code{SpatRaster}s or raster file
    names (named by the list's names), or a multi-layer \code{SpatRaster}
    (a model per layer).}
  \item{occurrences}{the test records of every map without its own: a file,
    a data frame or a matrix.}
  \item{calibration}{the calibration records of every model, for the
    omission rates.}
  \item{parameters}{k of each model (one for all, or one per model).}
  \item{groups}{the group of each model: the folds or replicates of one
    candidate; the table then has a line per group with the mean and sd of
    each figure.}
  \item{raw_models}{the raw map of each model whose map is a transformed
    output (cloglog, logistic), for the likelihood.}
  \item{threshold}{the partial ROC's sensitivity floor, 1 - E.}
  \item{omission}{one or more omission Es, 0 to 1; by default 1 - threshold.}
  \item{percent, iterations, seed}{as in \code{\link{partial_roc}}; each
    model's seed comes from \code{seed} and its name, as in the manifest run.}
  \item{order, significance, tolerance, delta_aicc}{the rule.}
  \item{x_column, y_column, occurrences_crs, one_per_cell}{how records are
    read, as in \code{\link{partial_roc}}.}
  \item{threads}{threads of each model's run; \code{NULL} for every core.}
}
\value{
An object of class \code{tallyfold_models}: \code{table} (the selection
table as a data frame), \code{text} (its CSV text), \code{selected},
\code{passes} (each line's steps), \code{summary} (each model's summary line),
with \code{print}, \code{summary}, \code{as.data.frame} and \code{plot} (a
forest plot of pass 0's ratios with their 2.5 to 97.5 \% bootstrap ranges,
the selected models in red).
}
\references{
Warren, D. L. and Seifert, S. N. (2011). Ecological niche modeling in Maxent:
the importance of model complexity and the performance of model selection
criteria. Ecological Applications 21, 335--342.
}
