#' linsplit: linear statistics of permutation tests and binary split search
#'
#' Native kernels for comparing explanatory variables by permutation tests
#' and for dividing the cases in two, written for callers that grow trees and
#' forests.  From R, use \code{\link{linstat_expcov}} for the linear statistic
#' of each variable with its conditional expectation and covariance,
#' \code{\link{linstat_test}} for the test of each variable (maximum or
#' quadratic statistic, asymptotic or permutation p-values),
#' \code{\link{best_split}} for the best binary split of a variable,
#' \code{\link{node_data}} to prepare the data once for the calls at every
#' node of a tree (with \code{\link{split_cases}} for the children's
#' cases), and \code{\link{grow_tree}} for a whole tree grown by these tests
#' in native code.  Code that runs these millions of times can call the native entry points
#' directly (\code{\link{R_LinstatExpCov}}, \code{\link{R_LinstatTest}},
#' \code{\link{R_split}}, and their forms on the cases of one node of a tree,
#' \code{\link{R_split_subset}}), and compiled code of other packages can call
#' every kernel through the C API.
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
#' @section Zero variances:
#' A variance that is 0 in exact arithmetic (that of a constant variable, or
#' of a level that holds all of the weight) comes out of floating-point sums
#' as rounding noise, which may be negative.  Wherever linsplit's R code
#' standardises a statistic it therefore treats a variance \eqn{v} of a
#' record as positive only when \deqn{v > \tau \max_k v_k,}{v > tau *
#' max_k v_k,} where \eqn{v_k} runs over the variances (the diagonal of the
#' covariance) of the same record and \eqn{\tau = }{tau = }
#' \code{sqrt(.Machine$double.eps)}, which is \eqn{2^{-26}}{2^-26} exactly; a
#' record whose largest variance is 0 or less has no positive variance.
#' Components whose variance is not positive have no standardised value.
#' This is the one rule of the library for a zero variance: the native
#' tests (\code{\link{linstat_test}}, \code{\link{R_LinstatTest}} and the
#' test kernels with \code{tol} \eqn{= 2^{-26}}{= 2^-26}) apply it too, and
#' count an eigenvalue of a covariance as zero by the same relative rule.
#' Where the tests form the variances from the data (\code{linstat_test()},
#' \code{R_LinstatTest}), a variance must also exceed \eqn{\tau}{tau} times
#' the first of the two terms of which it is the difference,
#' \eqn{W/(W-1)}{W/(W-1)} times the variance of the column of \eqn{y} times
#' the weighted sum of squares of the component: relative to the record
#' alone, the rounding noise of a variable that is constant over the cases
#' (with \eqn{y} far from 0) would count, and standardise to hundreds.
#' The split searches and the record kernels whose results are fixed
#' (\code{C_maxabsTestStatistic} and \code{C_standardize} with their own
#' \code{tol}) keep their exact comparisons.
#'
#' @keywords internal
#' @useDynLib linsplit, .registration = TRUE
#' @importFrom mvtnorm pmvnorm
"_PACKAGE"

#' Native entry point: statistics records
#'
#' The native routine behind \code{\link{linstat_expcov}}, for callers that
#' prepare their arguments once and call it many times (at every node of a
#' tree, \code{\link{R_LinstatExpCov_subset}} takes the node's cases
#' without touching the others).  It checks
#' the types and shapes of its arguments, but converts nothing: the
#' variables must already be of the handled kinds, \code{y} a double matrix
#' and the weights integers.  The package must be loaded (for example by
#' \code{library(linsplit)}) for \code{.Call} to find the routine.
#'
#' @name R_LinstatExpCov
#' @aliases R_LinstatExpVar
#' @usage NULL
#' @section Call:
#' \preformatted{.Call("R_LinstatExpCov", x, select, y, weights, PACKAGE = "linsplit")
#' .Call("R_LinstatExpVar", x, select, y, weights, PACKAGE = "linsplit")}
#' \describe{
#'   \item{\code{x}}{a list of variables of \eqn{n} cases each: double vectors,
#'     integer vectors, ordered factors (used through their \code{scores}
#'     attribute when they have one, else through their level codes) or
#'     unordered factors (their \eqn{K} indicator columns);}
#'   \item{\code{select}}{a logical vector with one entry per element of
#'     \code{x} (another length is an error); a variable is computed where
#'     the entry is \code{TRUE} (or \code{NA}) and not even examined where
#'     it is \code{FALSE};}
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
#' \code{R_LinstatExpVar} gives the same records with the variances alone
#' as fourth element: \eqn{p q} doubles in the layout of \eqn{T}, bit for bit
#' the diagonal of the covariance that \code{R_LinstatExpCov} gives (also
#' when the weights sum to at most 1: zeros), in memory \eqn{O(pq)}.  Its
#' \eqn{p q} need only fit a 32-bit integer, and its errors name
#' \code{R_LinstatExpVar}.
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
#' A long record (a wide \code{y}, or a covariance of many components)
#' answers an interrupt within some milliseconds: the call then ends with
#' R's interrupt condition, which \code{tryCatch(..., interrupt = )} can
#' take, and nothing of it is kept.
#'
#' @section Range:
#' The sums are formed in doubles and nothing is checked about their size.
#' With \eqn{W} the total weight where the variable is present and
#' \eqn{\Sigma}{Sigma} the covariance of \code{y} over those cases (divisor
#' \eqn{W}), the covariance products reach \eqn{\Sigma_{jj} W^2}{Sigma_jj
#' W^2} for a factor and grow with the squares of a numeric variable's
#' values.  When these leave the range of doubles (about 1.8e308) the record
#' holds \code{Inf} or \code{NaN} without an error; the same happens for an
#' infinite value of the variable or of \code{y} at a case that counts.
#' Missing values propagate as R's arithmetic propagates them: an \code{NA}
#' or \code{NaN} of \code{y} (or of a double variable) at a case that counts
#' makes the record's sums \code{NA} or \code{NaN}, with no error, as
#' \code{sum()} does.  A \code{y} of no columns gives records of
#' \eqn{q = 0}: empty statistics, expectations and covariances.
#' \code{\link{linstat_expcov}} refuses such arguments: it requires, for
#' every column of \code{y}, the weighted sum of its absolute values and
#' \eqn{\Sigma_{jj} W^2}{Sigma_jj W^2} to stay below \eqn{2^{1023}}{2^1023}.
#'
#' @seealso \code{\link{linstat_expcov}}, which checks and labels;
#'   \code{\link{R_LinstatExpCov_subset}} for the cases of a node;
#'   \code{\link{R_split}}.
#' @examples
#' aq <- airquality[!is.na(airquality$Ozone), ]
#' y <- matrix(as.double(aq$Ozone))
#' rec <- .Call("R_LinstatExpCov", list(aq$Wind, factor(aq$Month)), c(TRUE, TRUE),
#'              y, rep(1L, nrow(aq)), PACKAGE = "linsplit")
#' str(rec[[1]])
#' rec[[2]][[1]]    # p = 5 months, q = 1
#' v <- .Call("R_LinstatExpVar", list(factor(aq$Month)), TRUE, y, rep(1L, nrow(aq)),
#'            PACKAGE = "linsplit")
#' identical(v[[1]][[4]], diag(matrix(rec[[2]][[4]], 5)))
NULL

#' Native entry point: tests of every variable of a node
#'
#' The native routine behind \code{\link{linstat_test}}: the records of the
#' selected variables and the test of each, in one call.  Like
#' \code{\link{R_LinstatExpCov}} it checks types and shapes but converts
#' nothing.
#'
#' @name R_LinstatTest
#' @usage NULL
#' @section Call:
#' \preformatted{.Call("R_LinstatTest", x, select, y, weights, statistic, alternative,
#'       distribution, B, abseps, maxpts, PACKAGE = "linsplit")}
#' \describe{
#'   \item{\code{x}, \code{select}, \code{y}, \code{weights}}{as for
#'     \code{\link{R_LinstatExpCov}}; the weights must not be negative, and
#'     every case of positive weight must have a finite \code{y} (and a
#'     finite value of a double variable that is present there);}
#'   \item{\code{statistic}}{\code{"maximum"} or \code{"quadratic"};}
#'   \item{\code{alternative}}{\code{"two.sided"}, \code{"greater"} or
#'     \code{"less"}, for the maximum;}
#'   \item{\code{distribution}}{\code{"asymptotic"} or \code{"permutation"};}
#'   \item{\code{B}}{the number of permutations (read only for permutations),
#'     a whole number of at least 1;}
#'   \item{\code{abseps}, \code{maxpts}}{the absolute error and the most
#'     points of the multivariate normal integration.}
#' }
#'
#' @section Value:
#' A \eqn{5 \times}{5 x} \code{length(x)} double matrix without dimnames, one
#' column per variable (\code{NA} for those not selected): the statistic,
#' its degrees of freedom (the number of components taking part, or the
#' rank of the quadratic form), the p-value, its error, and the log of the
#' p-value.  The error is a proven bound for a deterministic evaluation (see
#' "P-values"), the integration's error estimate, or the Monte Carlo
#' standard error; 0 where a formula gives the p-value, \code{NA} where it
#' is a bound (more than 1000 components).  The fifth row was added with the
#' log p-values; the first four are where they were, so that callers that
#' read rows 1 to 4 by position are unaffected.  See
#' \code{\link{linstat_test}} for the statistics, the rule for a zero
#' variance and the tie rule of the permutations.  The maximum under
#' permutations is formed from the variances alone; the asymptotic maximum
#' forms the variances first when \eqn{p q} exceeds 1000 and the full
#' covariance only when 2 to 1000 components take part.  Other tests need
#' the full covariance, and then \eqn{p q} at most 46340.
#'
#' @section P-values:
#' The quadratic statistic's p-value is \code{pchisq(c, df, lower.tail =
#' FALSE)}, its log \code{pchisq(..., log.p = TRUE)}; a permutation
#' p-value is the share of permuted statistics at or above \eqn{c}, its log
#' the log of that share.  The maximum statistic's asymptotic p-value
#' \eqn{P(\max_k |Z_k| \ge c)}{P(max_k |Z_k| >= c)} (one-sided
#' \eqn{P(\max_k Z_k \ge c)}{P(max_k Z_k >= c)}), \eqn{Z} normal with the
#' correlations \eqn{R} of the \eqn{k} components taking part, is formed by
#' the first of these that applies to \eqn{R}, recognised from the
#' correlation matrix itself:
#' \describe{
#'   \item{one component, or two that are one up to sign}{the normal tail
#'     (\code{2 * pnorm(-c)}, or \code{pnorm(-c)} one-sided), error 0;}
#'   \item{two components}{the bivariate normal's orthants at \eqn{(c, c)}
#'     by Owen's T, relative error below \eqn{10^{-10}}{1e-10};}
#'   \item{the negative-product form}{\eqn{R_{jk} = -\lambda_j
#'     \lambda_k}{R_jk = -lambda_j lambda_k} with \eqn{\sum_k \lambda_k^2
#'     / (1 + \lambda_k^2) = 1}{sum_k lambda_k^2 / (1 + lambda_k^2) = 1}
#'     (rank \eqn{k - 1}): an unordered factor's levels against one column
#'     of \code{y}, \eqn{\lambda_k = \sqrt{w_k / (W - w_k)}}{lambda_k =
#'     sqrt(w_k / (W - w_k))} from the level weights, and a numeric or
#'     ordered variable against the indicator columns of a class response,
#'     from the class weights.  A deterministic evaluation (exact by Owen's T
#'     for three components, a Fourier quadrature with a proven error bound
#'     beyond), no random numbers.  \eqn{R} is accepted when Plackett's
#'     identity bounds the change of the p-value between \eqn{R} and the
#'     fitted form by \eqn{10^{-7}}{1e-7}; the error reported is the
#'     quadrature's bound (typically \eqn{10^{-12}}{1e-12} to
#'     \eqn{10^{-8}}{1e-8}) plus that change's bound at \eqn{c}; it is
#'     below \eqn{10^{-6}}{1e-6} whenever the form is accepted;}
#'   \item{components in pairs at correlation \eqn{-1}}{(a factor against a
#'     binary class response, a two-level factor against a class response)
#'     halved into the two-sided test of one of each pair, within
#'     \eqn{5 \times 10^{-7}}{5e-7}, and that test formed by these rules;}
#'   \item{any other correlations}{\pkg{mvtnorm}'s randomised quasi-Monte
#'     Carlo integration (\code{abseps}, \code{maxpts}), its error its
#'     estimate, on a random-number stream of its own (see "Random
#'     numbers"); beyond 1000 components, and should the integration find
#'     \eqn{R} not positive semi-definite, Sidak's bound (two-sided) or
#'     Bonferroni's (one-sided), error \code{NA}.}
#' }
#' The log p-value is formed without underflow: exactly from the formulas
#' and Owen's T; from the quadrature, or where \eqn{p} is below the
#' quadrature's or the integration's error, from the second-order bounds
#' (Hunter's above, de Caen's and Dawson and Sankoff's below), which meet on
#' the log scale as \eqn{c} grows, so that a \eqn{p} far below
#' \code{.Machine$double.xmin} keeps a log within \eqn{10^{-3}}{1e-3}
#' relative.
#'
#' @section Random numbers:
#' Asymptotic p-values are functions of their test alone: the integration
#' runs on the stream that
#' \code{set.seed(s, kind = "Mersenne-Twister", normal.kind = "Inversion",
#' sample.kind = "Rejection")} starts, with \eqn{s} a hash of its inputs
#' (\eqn{c}, the correlations, the alternative, \code{abseps} and
#' \code{maxpts}), and \code{.Random.seed} is left exactly as it was, or
#' absent if it was absent (R's generator kinds are then left at this
#' stream's, R's defaults).  The permutations draw from R's random numbers,
#' each test between its own \code{GetRNGstate()} and \code{PutRNGstate()},
#' in the order of the variables: \code{set.seed()} makes them
#' reproducible.  A permutation of \eqn{W} units is drawn as
#' \code{sample.int(W)} draws it.
#'
#' @section Errors:
#' Those of \code{\link{R_LinstatExpCov}}, named \code{R_LinstatTest}, and
#' errors for an unknown \code{statistic}, \code{alternative} or
#' \code{distribution}, a \code{B}, \code{abseps} or \code{maxpts} out of
#' range, a negative weight, and a non-finite value of \code{y} or of a
#' double variable at a case of positive weight.  A \code{y} of no columns
#' is no error: no component takes part, and every variable has statistic
#' 0, 0 degrees of freedom and p-value 1.
#'
#' @seealso \code{\link{linstat_test}}, which checks and labels;
#'   \code{\link{R_LinstatTest_decide}} for a node's decision settled by
#'   bounds.
#' @examples
#' aq <- airquality[!is.na(airquality$Ozone), ]
#' vars <- list(aq$Wind, aq$Temp, factor(aq$Month))
#' y <- matrix(as.double(aq$Ozone))
#' .Call("R_LinstatTest", vars, rep(TRUE, 3), y, rep(1L, nrow(aq)), "maximum",
#'       "two.sided", "asymptotic", 1L, 0.001, 25000L, PACKAGE = "linsplit")
#' # Month's five levels have the negative-product form: p-value and error
#' # without integration.  Against the three classes of iris the p-values
#' # are tiny; the fifth row holds their logs.
#' .Call("R_LinstatTest", as.list(iris[1:4]), rep(TRUE, 4),
#'       sapply(levels(iris$Species), function(s) as.double(iris$Species == s)),
#'       rep(1L, 150), "maximum", "two.sided", "asymptotic", 1L, 0.001, 25000L,
#'       PACKAGE = "linsplit")[5, ]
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
#' the total minus \code{minweight}, both inclusive (with a \code{minweight}
#' of 0 or less a side may carry no weight), and the first
#' candidate with the largest positive score wins.  Cases where \code{x} is
#' missing take no part.  The result carries no names or dimensions.
#'
#' A \code{NaN} in a double \code{x} is a present value, not a missing one
#' (only \code{NA} is missing).  The \code{NaN}s are sorted after every
#' number, among themselves in the order of the cases, and no two of them
#' are tied, so a cut may fall between two of them: the cut point returned
#' is then \code{NaN}, and the cases going left are all those with a number
#' and the \code{NaN}s up to the one at the cut (in case order), which
#' \code{x <= cutpoint} cannot express.  \code{\link{best_split}} refuses
#' \code{NaN} in \code{x}.
#'
#' @section Errors:
#' The call ends with an R error when \code{x} is of another type or has
#' more than one column, an unordered factor has more than 31 levels,
#' \code{y} is not double or has another number of rows, \code{weights} is
#' not an integer vector of at least \eqn{n} elements without \code{NA},
#' \code{minweight} is not an integer vector with a first element that is
#' not \code{NA}, or a factor code lies outside the levels.  It ends with an
#' error, too, when \code{y} has no columns, or a value that is not finite
#' (\code{NA}, \code{NaN}, \code{Inf}) at a case that counts (positive
#' weight, \code{x} present): the side statistics could not be formed, and
#' "no split" would report a fault of the input as a property of the data.
#' Such values at the other cases are never read.  It also ends
#' with \code{"C_ExpInf: sum of weights is less than one"} when the search
#' needs the mean and covariance of \code{y} and the cases where \code{x} is
#' present weigh less than 2 in total: a cut-point search always needs them,
#' a factor search when the factor has more than two levels and the total
#' reaches \code{minweight}.  The weights are summed, and must fit a
#' 32-bit integer, over the cases where \code{x} is present.
#'
#' @section Range:
#' The moments of \code{y} are formed in doubles over the cases that count
#' (positive weight, \code{x} present), of total weight \eqn{W}.  A side of
#' weight \eqn{s} has its covariance formed through
#' \eqn{\Sigma_{jj} s^2 \le \Sigma_{jj} W^2}{Sigma_jj s^2 <= Sigma_jj W^2},
#' with \eqn{\Sigma}{Sigma} the covariance of \code{y} (divisor \eqn{W}), and
#' its statistic through partial sums of \eqn{w |y|}.  When these leave the
#' range of doubles (about 1.8e308) the scores become \code{Inf} or
#' \code{NaN} and the result is not meaningful, typically \code{NA} where
#' the same data at an ordinary scale have a split; nothing is checked.
#' \code{\link{best_split}} refuses such a \code{y}: it requires, for every
#' column, the weighted sum of absolute values and
#' \eqn{\Sigma_{jj} W^2}{Sigma_jj W^2} to stay below \eqn{2^{1023}}{2^1023}.
#'
#' @section Threads:
#' A large cut-point search may sum the moments of \code{y}, distribute and
#' sort part of its cases on a second thread, and a factor search may
#' re-score part of its candidates there, with the same result.
#' \code{options(linsplit.threads)} is the most threads a search may use:
#' unset, or a single whole number of at least 1; \code{1} turns the second
#' thread off (see \code{\link{best_split}}).  The thread never calls R, and
#' stops within some milliseconds of an interrupt.
#'
#' @seealso \code{\link{best_split}}, which checks and labels;
#'   \code{\link{R_split_subset}} for the cases of a node;
#'   \code{\link{R_LinstatExpCov}}.
#' @examples
#' aq <- airquality[!is.na(airquality$Ozone), ]
#' y <- matrix(as.double(aq$Ozone))
#' w <- rep(1L, nrow(aq))
#' .Call("R_split", aq$Temp, y, w, 7L, PACKAGE = "linsplit")
#' .Call("R_split", factor(aq$Month), y, w, 7L, PACKAGE = "linsplit")
NULL

#' Native entry points on the cases of a node
#'
#' \code{R_LinstatExpCov_subset} and \code{R_split_subset} are
#' \code{\link{R_LinstatExpCov}} and \code{\link{R_split}} on the cases of
#' one node of a tree, given by their case numbers: the data are prepared
#' once, for all \eqn{n} cases, and every node passes them whole with its
#' own case numbers.  A call reads \code{x}, \code{y} and the weights at the
#' node's cases only, so its cost is that of the original entry point on
#' the node's data, however large the data are.
#'
#' \code{R_LinstatExpVar_subset} and \code{R_LinstatTest_subset} do the same
#' for \code{\link[=R_LinstatExpCov]{R_LinstatExpVar}} and
#' \code{\link{R_LinstatTest}}: their results are those of the originals on
#' the node's cases alone (the tests under the same seed), and those of the
#' originals with weight 0 outside the node.
#'
#' @name R_split_subset
#' @aliases R_LinstatExpCov_subset R_LinstatExpVar_subset R_LinstatTest_subset
#' @usage NULL
#' @section Call:
#' \preformatted{.Call("R_LinstatExpCov_subset", x, select, y, weights, subset,
#'       PACKAGE = "linsplit")
#' .Call("R_LinstatExpVar_subset", x, select, y, weights, subset, PACKAGE = "linsplit")
#' .Call("R_LinstatTest_subset", x, select, y, weights, subset, statistic, alternative,
#'       distribution, B, abseps, maxpts, PACKAGE = "linsplit")
#' .Call("R_split_subset", x, y, weights, minweight, subset, PACKAGE = "linsplit")}
#' \code{x}, \code{select}, \code{y}, \code{minweight} and the tests'
#' arguments are those of the original entry points, for data of \eqn{n}
#' cases.  Further:
#' \describe{
#'   \item{\code{weights}}{an integer vector of at least \eqn{n} elements, or
#'     \code{integer(0)} for a weight of 1 at every case.  Only the node's
#'     weights are read: a missing or negative weight outside the node is
#'     never seen.}
#'   \item{\code{subset}}{an integer vector of the node's case numbers,
#'     between 1 and \eqn{n}, none repeated.  Increasing numbers, as a tree
#'     forms them, are taken as they are; others are sorted first.}
#' }
#'
#' @section Value:
#' The result is \code{identical()} to that of the original entry point
#' called on the node's cases alone, in increasing case order: with
#' \code{o <- sort(subset)}, on \code{x[o]} (a factor keeping its levels and
#' an ordered factor its scores), \code{y[o, , drop = FALSE]} and
#' \code{weights[o]} (\code{rep(1L, length(o))} for \code{integer(0)}).  Every
#' sum still runs over the node's cases in increasing case order.  An empty
#' subset gives what the original gives on empty data.
#'
#' With the weights set to 0 outside the node instead, the original gives
#' the same results but in two respects.  A \code{minweight} of 0 or less
#' lets a cut-point search score the split at the largest value of
#' \code{x}, which leaves no weight on the right: the node's form takes that
#' value among the node's cases, the zero-weight form among all \eqn{n}, so
#' the two can differ; with \code{minweight} of at least 1 they cannot.  And
#' the scores of an ordered factor are checked (\code{"incorrect scores
#' attribute"}, a level code below 1) only at the node's cases, where they
#' are used, and at every case by the zero-weight form.
#'
#' @section Errors:
#' The errors of the original entry points, for the node's cases, named
#' after the entry point called (\code{"R_split_subset: ..."},
#' \code{"R_LinstatExpCov_subset: ..."}; \code{R_LinstatExpVar_subset} and
#' \code{R_LinstatTest_subset} name themselves in the messages that are fixed
#' for the others); an error about a case (a missing
#' weight, a level code outside the levels) gives its case number in the
#' whole data.  The fixed messages of the shared kernels reach the caller as
#' from the originals: \code{"C_ExpInf: sum of weights is less than one"},
#' \code{"R_ExpCovLinstat: y does not have \%d rows"} (a variable whose
#' length is not \code{y}'s number of rows),
#' \code{"R_ExpCovLinstat: vector of case weights does not have \%d elements"}
#' (weights that are neither empty nor at least \eqn{n} long) and
#' \code{"incorrect scores attribute"}.  A \code{subset} that is not an
#' integer vector, or holds \code{NA}, a number below 1 or above \eqn{n}, or
#' a case twice, is refused with an error that names the entry point and
#' \code{subset}, before any result is allocated.
#' \code{R_LinstatExpCov_subset} checks the type and length of \code{y} and
#' the subset before anything else, whether or not a variable is selected,
#' and the weights, as \code{R_LinstatExpCov} does, with its first selected
#' variable.
#'
#' @section Cost:
#' Nothing in these calls grows with \eqn{n}: the node's elements of
#' \code{x}, rows of \code{y} and weights are gathered into scratch in one
#' pass over the node (or read in place when the node is a run of
#' consecutive cases), an integer \code{x} is converted to doubles at the
#' node's cases only, and a compact (ALTREP) vector such as \code{1:n} is
#' read element by element rather than expanded.  Unsorted case numbers
#' cost a radix sort of the node's numbers.
#'
#' @section Native callers:
#' Compiled code can run the same records and searches on raw arrays:
#' \code{C_LinstatExpCov_numeric_subset}, \code{C_LinstatExpCov_factor_subset},
#' \code{C_split_numeric_subset} and \code{C_split_factor_subset}, declared
#' in \file{linsplit_kernels.h} and wrapped in \file{linsplit_api.h}.  They
#' take increasing case numbers, touch no R object, may run on any thread,
#' and report what R's entry points raise as errors by a status code
#' (\code{LINSPLIT_OK}, \code{LINSPLIT_BAD_ARGUMENT}, \code{LINSPLIT_TOO_LIGHT},
#' ...).
#'
#' @seealso \code{\link{R_LinstatExpCov}}, \code{\link{R_split}}; the
#'   \code{subset} arguments of \code{\link{linstat_expcov}} and
#'   \code{\link{best_split}}; \file{inst/examples/tree.R}, a tree grown by
#'   node subsets.
#' @examples
#' aq <- airquality[!is.na(airquality$Ozone), ]
#' y <- matrix(as.double(aq$Ozone))
#' warm <- which(aq$Temp > 80)
#' .Call("R_split_subset", aq$Wind, y, integer(0), 7L, warm, PACKAGE = "linsplit")
#' # The same as on the node's own data:
#' .Call("R_split", aq$Wind[warm], y[warm, , drop = FALSE], rep(1L, length(warm)), 7L,
#'       PACKAGE = "linsplit")
#' rec <- .Call("R_LinstatExpCov_subset", list(aq$Wind, factor(aq$Month)), c(TRUE, TRUE),
#'              y, integer(0), warm, PACKAGE = "linsplit")
#' rec[[1]][[2]]    # the statistic of Wind over the warm days
NULL

#' Native entry points under a design: double weights, blocks, subsets
#'
#' The records, tests and split search of \code{\link{R_LinstatExpCov}},
#' \code{\link{R_LinstatTest}} and \code{\link{R_split}} under a design:
#' \code{weights} an integer or double vector of n finite, non-negative
#' weights (or \code{integer(0)} for a weight of 1 everywhere); \code{subset}
#' \code{NULL} for every case or case numbers as for
#' \code{\link{R_split_subset}}; \code{block} \code{NULL} or a factor or
#' integer vector of n block codes without \code{NA} (levels: a factor's, or
#' 1 to the largest code; on all cases at least two, never more than the
#' cases).
#'
#' Whole-number weights without blocks give, bit for bit, the results of
#' the entry points without a design (the kernels take double weights by
#' the same operations as int ones).  With blocks the statistic is
#' unchanged and its expectation and covariance are the sums, block after
#' block in code order from 0, of the within-block ones, each the unblocked
#' record of the block's cases alone, bit for bit; a block weighing at most
#' 1 adds its expectation and no variance, and the record is zeros where
#' all weights sum to at most 1.  Memory grows as blocks times
#' \eqn{p + q^2}.  Permutation p-values need whole-number weights (their
#' units, at most \code{.Machine$integer.max}) and permute within blocks:
#' the units of block 1, in case order, shuffled as \code{sample.int(W_1)}
#' shuffles them, then those of block 2, and so on.
#'
#' \code{R_split_design} without blocks searches whole-number weights
#' (summing to at most \code{.Machine$integer.max}) by \code{R_split}'s
#' search, bit for bit; others by the scan of every cut point in sorted
#' order (the profile of the search) or, for a factor, by every division
#' formed from its level sums (cost \eqn{2^{K-1} K q}).  With blocks it
#' judges each split by the maximum statistic of its side standardised by
#' the block-wise variance: expectation \eqn{\sum_b s_b e_b}{sum_b s_b e_b}
#' and variance \eqn{\sum_b v_b s_b (W_b - s_b) / (W_b - 1)}{sum_b v_b s_b
#' (W_b - s_b) / (W_b - 1)} for the side weights \eqn{s_b} of the blocks, at
#' O(blocks x q) per candidate (a plain scan in sorted order, or every level
#' division); a node within one block gets the unblocked search's result.
#'
#' @name R_LinstatExpCov_design
#' @aliases R_LinstatExpVar_design R_LinstatTest_design R_split_design
#' @usage NULL
#' @section Call:
#' \preformatted{
#' .Call("R_LinstatExpCov_design", x, select, y, weights, subset, block)
#' .Call("R_LinstatExpVar_design", x, select, y, weights, subset, block)
#' .Call("R_LinstatTest_design", x, select, y, weights, subset, block, statistic,
#'       alternative, distribution, B, abseps, maxpts)
#' .Call("R_split_design", x, y, weights, minweight, subset, block)
#' }
#' @return As the entry points without a design.  Native code reaches the
#'   blocked record on raw arrays through \code{C_LinstatExpCov_design()}
#'   (\code{<linsplit_kernels.h>}, C API version 4).
#' @examples
#' aq <- airquality[!is.na(airquality$Ozone), ]
#' y <- as.double(aq$Ozone)
#' rec <- .Call("R_LinstatExpCov_design", list(aq$Wind), TRUE, y, aq$Day / 31, NULL,
#'              factor(aq$Month), PACKAGE = "linsplit")
#' rec[[1]][[4]]    # the variance of the statistic of Wind within months
#' .Call("R_LinstatTest_design", list(aq$Wind, aq$Temp), c(TRUE, TRUE), y, integer(0),
#'       NULL, factor(aq$Month), "quadratic", "two.sided", "asymptotic", 1L, 0.001,
#'       25000L, PACKAGE = "linsplit")
NULL
