#' linsplit: linear statistics of permutation tests and binary split search
#'
#' Native kernels for comparing explanatory variables by permutation tests
#' and for dividing the cases in two, written for callers that grow trees and
#' forests.  From R, use \code{\link{linstat_expcov}} for the linear statistic
#' of each variable with its conditional expectation and covariance, and
#' \code{\link{best_split}} for the best binary split of one variable.  Code
#' that runs these millions of times can call the two native entry points
#' directly (\code{\link{R_LinstatExpCov}}, \code{\link{R_split}}), and
#' compiled code of other packages can call every kernel through the C API.
#'
#' @section C API for other packages:
#' Every native kernel is registered with \code{R_RegisterCCallable} under its
#' plain name.  The header \file{linsplit_api.h}, installed in the package's
#' \file{include} directory, declares for each kernel a static inline wrapper
#' with the prefix \code{linsplit_} (for example
#' \code{linsplit_C_maxabsTestStatistic()} and \code{linsplit_C_ExpCovLinstat()})
#' that fetches it once through \code{R_GetCCallable} and calls it, and
#' \code{linsplit_api_version()}, which returns the API version of the
#' installed library for comparison with the header's
#' \code{LINSPLIT_API_VERSION}.  A client package declares
#' \preformatted{LinkingTo: linsplit
#' Imports: linsplit}
#' in its \file{DESCRIPTION} (\code{Imports}, together with an
#' \code{importFrom(linsplit, linstat_expcov)} or similar in its
#' \file{NAMESPACE}, makes sure that the linsplit library is loaded, and its
#' kernels registered, before the client's code runs) and writes
#' \code{#include <linsplit_api.h>} in its sources.  The wrappers must be
#' called from R's main thread.  The vignette \code{vignette("linsplit")}
#' shows a complete example.
#'
#' @keywords internal
#' @useDynLib linsplit, .registration = TRUE
"_PACKAGE"

#' Native entry point: statistics records
#'
#' The native routine behind \code{\link{linstat_expcov}}, for callers that
#' prepare their arguments once and call it many times (for example at every
#' node of a tree, with the cases outside the node given weight 0).  It checks
#' the types and shapes of its arguments, but converts nothing: the
#' variables must already be of the handled kinds, \code{y} a double matrix
#' and the weights integers.  The package must be loaded (for example by
#' \code{library(linsplit)}) for \code{.Call} to find the routine.
#'
#' @name R_LinstatExpCov
#' @usage NULL
#' @section Call:
#' \preformatted{.Call("R_LinstatExpCov", x, select, y, weights, PACKAGE = "linsplit")}
#' \describe{
#'   \item{\code{x}}{a list of variables of \eqn{n} cases each: double vectors,
#'     integer vectors, ordered factors (used through their \code{scores}
#'     attribute when they have one, else through their level codes) or
#'     unordered factors (their \eqn{K} indicator columns);}
#'   \item{\code{select}}{a logical vector with an entry per element of
#'     \code{x}; a variable is computed where the entry is \code{TRUE} (or
#'     \code{NA}) and not even examined where it is \code{FALSE};}
#'   \item{\code{y}}{the responses, a double matrix of \eqn{n} rows and
#'     \eqn{q} columns (a double vector counts as one column);}
#'   \item{\code{weights}}{an integer vector of \eqn{n} non-negative case
#'     weights; a case with weight 0 takes no part.}
#' }
#'
#' @section Value:
#' A list with one element per variable: \code{NULL} where the variable is
#' not selected, else its statistics record, an unnamed list of four
#' elements read by position:
#' \enumerate{
#'   \item an integer vector \code{c(p, q)}: \eqn{p} is the number of levels
#'     of an unordered factor, else 1;
#'   \item the linear statistic \eqn{T = \sum_i w_i g(x_i) y_i^\top}{T =
#'     sum_i w_i g(x_i) y_i'}, \eqn{p q} doubles: the \eqn{p \times q}{p x q}
#'     matrix in column-major order (component \eqn{k} of \eqn{g(x)} and
#'     column \eqn{j} of \eqn{y} at index \eqn{k + (j - 1) p});
#'   \item its expectation conditional on the data under all permutations of
#'     the cases, in the same layout;
#'   \item its conditional covariance, \eqn{(pq)^2} doubles: the
#'     \eqn{pq \times pq}{pq x pq} matrix in column-major order.
#' }
#' All four are taken over the case weights with 0 where the variable is
#' missing.  When those weigh at most 1 in total, elements 2 to 4 hold
#' zeros.  Nothing carries names or dimensions.
#'
#' @section Errors:
#' The call ends with an R error, and returns nothing, when \code{x} is not a
#' list or \code{select} not a logical vector with an entry per variable; or,
#' for a selected variable, when it is of another type; when \code{y} is not
#' double or has another number of rows than the variable
#' (\code{"R_ExpCovLinstat: y does not have \%d rows"}); when the weights are
#' not integers or have another length
#' (\code{"R_ExpCovLinstat: vector of case weights does not have \%d elements"}),
#' are missing at a case that counts, or sum beyond the range of a 32-bit
#' integer; when a level code of an ordered factor exceeds the number of its
#' scores (\code{"incorrect scores attribute"}) or a factor code lies outside
#' its levels; and when \eqn{p q} exceeds 46340.
#'
#' @seealso \code{\link{linstat_expcov}}, which checks and labels;
#'   \code{\link{R_split}}.
#' @examples
#' aq <- airquality[!is.na(airquality$Ozone), ]
#' y <- matrix(as.double(aq$Ozone))
#' rec <- .Call("R_LinstatExpCov", list(aq$Wind, factor(aq$Month)), c(TRUE, TRUE),
#'              y, rep(1L, nrow(aq)), PACKAGE = "linsplit")
#' str(rec[[1]])
#' rec[[2]][[1]]    # p = 5 months, q = 1
NULL

#' Native entry point: best split of one variable
#'
#' The native routine behind \code{\link{best_split}}, for callers that
#' prepare their arguments once and call it many times.  The package must be
#' loaded for \code{.Call} to find the routine.
#'
#' @name R_split
#' @usage NULL
#' @section Call:
#' \preformatted{.Call("R_split", x, y, weights, minweight, PACKAGE = "linsplit")}
#' \describe{
#'   \item{\code{x}}{one variable of \eqn{n} cases: a double or integer vector,
#'     an ordered factor (split on its level codes; its \code{scores} are not
#'     consulted) or an unordered factor of at most 31 levels;}
#'   \item{\code{y}}{the responses, a double matrix of \eqn{n} rows;}
#'   \item{\code{weights}}{an integer vector of \eqn{n} non-negative case
#'     weights, without missing values;}
#'   \item{\code{minweight}}{an integer vector whose first element is the least
#'     sum of case weights that each side of a split must carry.}
#' }
#'
#' @section Value:
#' For a double, integer or ordered variable, a double of length 1: the cut
#' point, the largest value of \code{x} going left (cases with \code{x <= }
#' cut point go left), or \code{NA} when no admissible split scores above 0.
#' For an unordered factor of \eqn{K} levels, an integer vector of length
#' \eqn{K}: 1 for each level on the left side (which always holds the first
#' level), 2 for each level on the right, all \code{NA} when no split is
#' found.  The score of a split is the maximum absolute standardised linear
#' statistic of one side; each side must weigh between \code{minweight} and
#' the total minus \code{minweight}, both inclusive, and the first
#' candidate with the largest positive score wins.  Cases where \code{x} is
#' missing take no part.  The result carries no names or dimensions.
#'
#' @section Errors:
#' The call ends with an R error when \code{x} is of another type or has
#' more than one column, an unordered factor has more than 31 levels,
#' \code{y} is not double or has another number of rows, \code{weights} is
#' not an integer vector of at least \eqn{n} elements without \code{NA},
#' \code{minweight} is not an integer vector with a first element that is
#' not \code{NA}, or a factor code lies outside the levels.  It also ends
#' with \code{"C_ExpInf: sum of weights is less than one"} when the search
#' needs the mean and covariance of \code{y} and the cases where \code{x} is
#' present weigh less than 2 in total: a cut-point search always needs them,
#' a factor search when the factor has more than two levels and the total
#' reaches \code{minweight}.
#'
#' @section Threads:
#' A large cut-point search may sum the moments of \code{y}, distribute and
#' sort part of its cases on a second thread, with the same result;
#' \code{options(linsplit.threads = 1)} turns that off (see
#' \code{\link{best_split}}).  The thread never calls R, and stops within
#' some milliseconds of an interrupt.
#'
#' @seealso \code{\link{best_split}}, which checks and labels;
#'   \code{\link{R_LinstatExpCov}}.
#' @examples
#' aq <- airquality[!is.na(airquality$Ozone), ]
#' y <- matrix(as.double(aq$Ozone))
#' w <- rep(1L, nrow(aq))
#' .Call("R_split", aq$Temp, y, w, 7L, PACKAGE = "linsplit")
#' .Call("R_split", factor(aq$Month), y, w, 7L, PACKAGE = "linsplit")
NULL
