#' Settings of a tree grown by \code{grow_tree()}
#'
#' Holds and checks the settings of \code{\link{grow_tree}}, under the names
#' that users of \code{rpart} know where one exists.
#'
#' At every node that weighs at least \code{minsplit} and lies above
#' \code{maxdepth}, each variable (or \code{mtry} of them, drawn at the node)
#' is tested on the node's cases by its linear statistic with the response
#' scores (\code{\link{linstat_test}}: the \code{statistic}, its
#' \code{distribution}); the p-values are adjusted over the variables tested
#' (\code{adjust}), and when the smallest is below \code{alpha} its variable
#' is split by its best binary split (\code{\link{best_split}}) with at least
#' \code{minbucket} of weight on each side.  Among equal adjusted p-values the
#' larger statistic wins, then the variable that comes first.
#'
#' @param statistic \code{"maximum"} (the largest absolute standardised
#'   component of the linear statistic) or \code{"quadratic"}.
#' @param distribution \code{"asymptotic"} p-values, or \code{"permutation"}
#'   with \code{B} permutations (drawn from R's random numbers, so that
#'   \code{set.seed()} reproduces the tree).
#' @param B the number of permutations.
#' @param adjust \code{"bonferroni"} (the p-value times the number of
#'   variables tested, at most 1) or \code{"none"}.
#' @param alpha a node is split only when its smallest adjusted p-value is
#'   below \code{alpha}, in (0, 1]; \code{alpha = 1} splits wherever an
#'   admissible split exists, an adjusted p-value of 1 included (as
#'   \code{rpart} with \code{cp = 0}): the p-values then only choose the
#'   variable.
#' @param minsplit the least total weight of a node that may be split.
#' @param minbucket the least total weight of each side of a split (at
#'   least 1).
#' @param maxdepth the greatest depth of a node (the root has depth 0);
#'   \code{Inf} for none.
#' @param mtry the number of variables drawn (as \code{sample.int} draws them,
#'   from R's random numbers) and tested at each node; \code{Inf} for all.
#' @param maxsurrogate the number of surrogate splits kept per split, by
#'   which a case missing the split's variable is sent (else it follows the
#'   heavier side).  The default is 0, where \code{rpart} keeps 5: surrogates
#'   cost a split search of every other variable at every split, and the
#'   heavier side is the better guess on many data; ask for them where
#'   predictors are often missing.
#' @param maxcompete the number of runner-up variables kept per node, with
#'   their statistics and adjusted p-values.  The node tests are made in the
#'   decision mode (\code{\link{R_LinstatTest_decide}}): a runner-up's
#'   p-value that bounds showed not to matter is not formed, and is
#'   \code{NA}; the runner-ups are ordered by their p-values or, where not
#'   formed, their lower bounds.
#' @param abseps,maxpts the absolute error and the most points of the
#'   multivariate normal integration of the maximum statistic's p-value.
#' @param scores \code{NULL}, or a function mapping the response (as the
#'   model frame holds it, of the cases used) to the numeric matrix (one row
#'   per case) that the tests use, in place of the scores chosen by the
#'   response's kind (see \code{\link{grow_tree}}).  Predictions are still
#'   those of the response itself.
#' @return A list of class \code{"linsplit_tree_control"}.
#' @seealso \code{\link{grow_tree}}
#' @examples
#' tree_control(alpha = 0.01, maxdepth = 3)
#' @export
tree_control <- function(statistic = c("maximum", "quadratic"),
                         distribution = c("asymptotic", "permutation"), B = 9999L,
                         adjust = c("bonferroni", "none"), alpha = 0.05, minsplit = 20L,
                         minbucket = 7L, maxdepth = Inf, mtry = Inf, maxsurrogate = 0L,
                         maxcompete = 4L, abseps = 0.001, maxpts = 25000L, scores = NULL) {
    fn <- "tree_control"
    statistic <- tree_choice(statistic, c("maximum", "quadratic"), "statistic", fn)
    distribution <- tree_choice(distribution, c("asymptotic", "permutation"), "distribution", fn)
    adjust <- tree_choice(adjust, c("bonferroni", "none"), "adjust", fn)
    if (!is.numeric(alpha) || length(alpha) != 1L || is.na(alpha) || alpha <= 0 || alpha > 1)
        tree_stop(fn, "alpha must be a single number in (0, 1], not ", describe(alpha))
    ctl <- list(statistic = statistic, distribution = distribution,
                B = tree_count(B, "B", fn, 1), adjust = adjust, alpha = as.double(alpha),
                minsplit = tree_count(minsplit, "minsplit", fn, 0),
                minbucket = tree_count(minbucket, "minbucket", fn, 1),
                maxdepth = tree_count(maxdepth, "maxdepth", fn, 0, infinite = TRUE),
                mtry = tree_count(mtry, "mtry", fn, 1, infinite = TRUE),
                maxsurrogate = tree_count(maxsurrogate, "maxsurrogate", fn, 0),
                maxcompete = tree_count(maxcompete, "maxcompete", fn, 0),
                abseps = abseps, maxpts = tree_count(maxpts, "maxpts", fn, 1), scores = scores)
    if (!is.numeric(abseps) || length(abseps) != 1L || !is.finite(abseps) || abseps <= 0)
        tree_stop(fn, "abseps must be a single positive number, not ", describe(abseps))
    if (!is.null(scores) && !is.function(scores))
        tree_stop(fn, "scores must be NULL or a function of the response, not ",
                  describe(scores))
    structure(ctl, class = "linsplit_tree_control")
}

#' @export
print.linsplit_tree_control <- function(x, ...) {
    cat("Tree settings: ", x$statistic, " statistic, ", x$distribution, " p-values",
        if (x$distribution == "permutation") paste0(" (B = ", x$B, ")"), ", ",
        x$adjust, " adjustment, alpha = ", format(x$alpha), "\n", sep = "")
    cat("  minsplit = ", x$minsplit, ", minbucket = ", x$minbucket, ", maxdepth = ",
        format(x$maxdepth), ", mtry = ", format(x$mtry), ", maxsurrogate = ",
        x$maxsurrogate, ", maxcompete = ", x$maxcompete, "\n", sep = "")
    invisible(x)
}

# An error of the tree functions, naming the function called.
tree_stop <- function(fn, ...) stop(paste0(fn, ": ", ...), call. = FALSE)

tree_choice <- function(v, choices, arg, fn) {
    if (!is.character(v) || length(v) < 1L || is.na(v[1L]) || !(v[1L] %in% choices))
        tree_stop(fn, arg, " must be one of ", paste0("\"", choices, "\"", collapse = ", "),
                  ", not ", describe(v))
    v[1L]
}

# A whole number of at least lo (Inf allowed where infinite), as a double.
tree_count <- function(v, arg, fn, lo, infinite = FALSE) {
    ok <- is.numeric(v) && length(v) == 1L && !is.na(v) && v >= lo &&
        (is.finite(v) && v == round(v) && v <= .Machine$integer.max || (infinite && v == Inf))
    if (!ok)
        tree_stop(fn, arg, " must be a whole number of at least ", lo,
                  if (infinite) " (or Inf)", ", not ", describe(v))
    as.double(v)
}

# The settings as R_grow_tree reads them, in its order.
tree_control_codes <- function(ctl, nvar) {
    c(statistic = if (ctl$statistic == "maximum") 0 else 1,
      permute = if (ctl$distribution == "permutation") 1 else 0, B = ctl$B,
      abseps = ctl$abseps, maxpts = ctl$maxpts,
      bonferroni = if (ctl$adjust == "bonferroni") 1 else 0, alpha = ctl$alpha,
      minsplit = min(ctl$minsplit, .Machine$integer.max), minbucket = ctl$minbucket,
      maxdepth = min(ctl$maxdepth, .Machine$integer.max),
      mtry = if (ctl$mtry >= nvar) 0 else ctl$mtry, maxsurrogate = ctl$maxsurrogate,
      maxcompete = ctl$maxcompete)
}
