#' Grow a tree by permutation tests
#'
#' Grows a binary tree in native code: at each node the variables are tested
#' on the node's cases by the linear statistics of permutation tests, the
#' variable with the smallest p-value (by its log, which does not underflow)
#' is chosen when its adjusted p-value is below \code{alpha}, and it is
#' split by its best binary split (a cut point of an ordered variable, or a
#' division of a factor's levels in two).  The tests are those of
#' \code{\link{R_LinstatTest_decide}}'s decision mode: a rival's p-value is
#' formed only where bounds of it do not settle the choice, which is the
#' one that every p-value in full would give.  Choosing the
#' variable by a p-value, rather than by the split's improvement, does not
#' favour variables with many possible splits (\code{vignette("linsplit")},
#' "Variable selection bias").
#'
#' @section The response:
#' The tests compare each variable with a matrix of scores of the response:
#' \describe{
#'   \item{numeric vector}{the response itself; the prediction is the
#'     weighted mean.}
#'   \item{numeric matrix}{(\code{cbind(y1, y2) ~ .}) its columns; the
#'     prediction is the vector of means.}
#'   \item{factor, logical, character}{the indicator columns of the classes
#'     (a logical is the factor of \code{FALSE} and \code{TRUE}); predictions
#'     are the class probabilities and the most probable class.}
#'   \item{ordered factor}{its level numbers as one score column;
#'     predictions as for a factor.}
#'   \item{\code{survival::Surv} (right-censored)}{the log-rank scores
#'     (\code{\link{logrank_scores}}); each node keeps its Kaplan-Meier curve
#'     and predicts its median survival time.}
#' }
#' \code{tree_control(scores = f)} replaces these scores by \code{f(y)}, any
#' numeric matrix with one row per case: ranks for a tree that outliers do
#' not move, for instance (see the examples).
#'
#' @section Predictors and missing values:
#' Numeric, integer and logical predictors, ordered factors, \code{Date},
#' \code{POSIXct} and \code{difftime} columns are split by a cut point
#' (\code{x <= cut} goes left; dates by their numeric value); unordered
#' factors and character columns (as factors, as \code{rpart} reads them) by
#' a division of their levels, of which there may be at most 31.  Other
#' column types, and infinite values, are refused with an error naming the
#' column.  A case missing a predictor takes no part in that predictor's test
#' and split; at a split of that predictor it follows the node's surrogate
#' splits (\code{tree_control(maxsurrogate = )}: the first, in rank order,
#' whose variable it has), else the heavier side (the left one on a tie).
#' A level that a node's cases do not have is treated there as a missing
#' value.  Cases missing the response are dropped (the tree says how many).
#'
#' @section Case weights:
#' Weights are finite non-negative numbers, whole or fractional (survey,
#' inverse-probability or resampling weights).  Every sum of a node uses them
#' with the formulas of whole-number weights, taking \eqn{W = \sum_i w_i}{W =
#' sum(w)} over the node's cases (a variable's test over those where it is
#' present): the linear statistics and their conditional moments
#' (\code{\link{linstat_test}}), the splits (\code{\link{best_split}}),
#' the surrogates' agreement, \code{minsplit} and \code{minbucket} (which
#' compare sums of weights), the node weights and the predictions (weighted
#' means, class shares, the weighted Kaplan-Meier curve, and the log-rank
#' scores of \code{\link{logrank_scores}}).  A case of weight 0 takes part in
#' nothing but routing.  Whole-number weights (integers, or doubles that are
#' whole numbers and sum to at most \code{.Machine$integer.max}, over the
#' cases that are not dropped for a missing response) are grown as
#' integers, and give the same tree whether given as integers or as doubles.
#' The covariance divides by \eqn{W - 1}, so weights count as replicates:
#' scaling them scales nothing away, and a node whose weights sum to at most 1
#' has no test.  Permutation p-values permute whole units, so
#' \code{distribution = "permutation"} needs whole-number weights;
#' fractional ones are refused with an error (asymptotic p-values take any).
#' Sums of fractional weights are formed in case order in doubles, so a tree
#' is the same bits on every platform.
#'
#' @section Reproducibility:
#' Trees grown with asymptotic p-values are functions of their data and
#' settings (the maximum statistic's p-values are deterministic, the
#' integration over several correlated components seeded from its own
#' inputs); permutation p-values
#' and \code{mtry} draws come from R's random numbers, on R's thread, so that
#' \code{set.seed()} reproduces the tree.  An interrupt (Ctrl-C) stops the
#' growth within a fraction of a second and leaves nothing behind.
#'
#' @param formula a formula \code{response ~ predictors}; \code{.} stands for
#'   every other column of \code{data}.  Interactions are not supported (a
#'   tree finds them itself).
#' @param data a data frame.
#' @param weights optional case weights: finite non-negative numbers (whole
#'   or fractional; see "Case weights"), a vector or the name of a column of
#'   \code{data}.
#' @param subset optional: which rows of \code{data} to use (a logical vector
#'   or row numbers, evaluated in \code{data}).
#' @param na.action the handling of missing values in the model frame: the
#'   default \code{na.pass} keeps every case (see above); \code{na.omit}
#'   drops every case with a missing value.
#' @param control the settings, from \code{\link{tree_control}}.
#' @param ... settings passed to \code{tree_control()} when \code{control} is
#'   not given.
#' @return An object of class \code{"linsplit_tree"}: a list holding
#'   \code{nodes} (the node table, one row per node in depth-first order,
#'   left child first: \code{as.data.frame()} gives it), the pools of level
#'   sides, surrogate and runner-up splits, the leaf of each case used
#'   (\code{where}), each node's prediction, the terms and the training
#'   levels of every factor.  Its methods: \code{print}, \code{summary},
#'   \code{predict}, \code{fitted}, \code{as.data.frame}, \code{depth},
#'   \code{\link{variable_importance}} and \code{plot}
#'   (\code{\link{predict.linsplit_tree}}, \code{\link{plot.linsplit_tree}}).
#' @seealso \code{\link{tree_control}}, \code{\link{predict.linsplit_tree}},
#'   \code{\link{plot.linsplit_tree}}, \code{\link{variable_importance}}
#' @examples
#' # Regression: Ozone in airquality (cases missing Ozone are dropped).
#' aq <- grow_tree(Ozone ~ ., data = airquality)
#' aq
#' predict(aq, airquality[1:5, ])
#'
#' # Classification, with class probabilities.
#' ir <- grow_tree(Species ~ ., data = iris)
#' table(predict(ir, iris), iris$Species)
#' head(predict(ir, iris, type = "prob"))
#'
#' # A robust tree: the tests use the ranks of the response.
#' grow_tree(Ozone ~ ., data = airquality,
#'           control = tree_control(scores = function(y) rank(y)))
#'
#' # Fractional case weights (say, inverse-probability weights).
#' w <- runif(nrow(iris), 0.5, 2)
#' grow_tree(Species ~ ., data = iris, weights = w)
#'
#' # Survival (log-rank scores), if the survival package is installed.
#' if (requireNamespace("survival", quietly = TRUE)) {
#'     lung <- survival::lung
#'     lt <- grow_tree(survival::Surv(time, status == 2) ~ age + sex + ph.ecog,
#'                     data = lung)
#'     print(lt)
#' }
#' @export
grow_tree <- function(formula, data, weights = NULL, subset = NULL, na.action = stats::na.pass,
                      control = tree_control(...), ...) {
    fn <- "grow_tree"
    call <- match.call()
    if (!inherits(control, "linsplit_tree_control"))
        tree_stop(fn, "control must come from tree_control(), not ", describe(control))
    if (!is.data.frame(data)) tree_stop(fn, "data must be a data frame, not ", describe(data))
    env <- parent.frame()
    inp <- tree_inputs(formula, data, eval(substitute(weights), data, env),
                       eval(substitute(subset), data, env), na.action, control$scores, env, fn,
                       control$distribution)
    resp <- inp$resp
    pv <- inp$pv
    w <- inp$w
    x <- inp$x
    K <- inp$K
    raw <- engine_tree(x, K, resp$scores, w, tree_control_codes(control, length(x)), pv, fn)
    new_tree(raw, resp, pv, w, inp$fr, control, call, inp$dropped)
}

# One tree grown by the engine on the prepared variables x (with their
# level counts K), the scores and the weights w (NULL for 1 each; integers
# or doubles):
# the engine's lists, its error on an infinite value named by the column.
engine_tree <- function(x, K, scores, w, codes, pv, fn) {
    tryCatch(.Call(R_grow_tree, x, K, scores, if (is.null(w)) integer(0) else w, codes),
             error = function(e) {
                 msg <- conditionMessage(e)
                 at <- regmatches(msg, regexec(
                     "^R_grow_tree: variable ([0-9]+) has an infinite value at case ([0-9]+)",
                     msg))[[1L]]
                 if (length(at) == 3L)
                     tree_stop(fn, "predictor ", names(pv)[as.integer(at[2L])],
                               " has infinite values (case ", at[3L], ")")
                 stop(e)
             })
}

# The tree object from the engine's table.
new_tree <- function(raw, resp, pv, w, fr, control, call, dropped) {
    nodes <- raw$nodes
    nn <- length(nodes$parent)
    nodes <- c(list(node = seq_len(nn)), nodes)
    nodes$variable <- names(pv)[nodes$variable]
    raw$surrogates$variable <- names(pv)[raw$surrogates$variable]
    raw$competitors$variable <- names(pv)[raw$competitors$variable]
    vars <- lapply(pv, function(p) { p$x <- NULL; p })
    tree <- list(nodes = as_table(nodes), sides = raw$sides,
                 surrogates = as_table(raw$surrogates), competitors = as_table(raw$competitors),
                 where = raw$where, weights = w, terms = fr$terms, variables = vars,
                 response = resp[setdiff(names(resp), "scores")],
                 response_name = fr$response_name, control = control, call = call,
                 dropped = dropped)
    tree$fit <- node_fits(tree, resp)
    class(tree) <- "linsplit_tree"
    tree
}

# A list of equal-length columns as a data frame, without data.frame().
as_table <- function(cols) {
    n <- if (length(cols)) length(cols[[1L]]) else 0L
    structure(cols, class = "data.frame", row.names = .set_row_names(n))
}

# Each node's prediction: the weighted means of the response's columns
# (class shares for a factor), and for a survival response the node's
# Kaplan-Meier curve and median survival time.
node_fits <- function(tree, resp) {
    nodes <- tree$nodes
    nn <- nrow(nodes)
    w <- tree$weights
    where <- tree$where
    size <- nodes$rows
    kind <- resp$kind
    value <- switch(kind,
        numeric = resp$y,
        matrix = as.matrix(resp$y),
        class = , ordinal = {
            m <- matrix(0, length(where), length(resp$levels), dimnames = list(NULL, resp$levels))
            m[cbind(seq_along(where), resp$codes)] <- 1
            m
        },
        survival = cbind(time = resp$time, status = as.double(resp$status)))
    cols <- if (kind == "numeric") tree$response_name else colnames(value)
    # The sums of the leaves (natively, in case order: rowsum()'s bits
    # without its hashing of the leaves), then of every node, a level at a
    # time from the deepest up.
    storage.mode(value) <- "double"
    sums <- .Call(R_leaf_sums, value, w, as.integer(where), nn)
    dimnames(sums) <- list(NULL, cols)
    for (d in rev(seq_len(max(nodes$depth)))) {
        at <- which(nodes$depth == d)
        s <- rowsum(sums[at, , drop = FALSE], nodes$parent[at], reorder = TRUE)
        up <- as.integer(rownames(s))
        sums[up, ] <- sums[up, , drop = FALSE] + s
    }
    last <- seq_len(nn) + size - 1L
    total <- nodes$weight
    fit <- list(means = sums / ifelse(total > 0, total, NA))
    if (kind == "survival") {
        wt <- if (is.null(w)) rep.int(1, length(where)) else as.double(w)
        fit$curves <- lapply(seq_len(nn), function(i) {
            cases <- where >= i & where <= last[i]
            kaplan_meier(resp$time[cases], resp$status[cases], wt[cases])
        })
        fit$median <- vapply(fit$curves, function(km) {
            below <- which(km$surv <= 0.5)
            if (length(below)) km$time[below[1L]] else NA_real_
        }, 0)
    }
    fit
}

# The sum of w over each value 1..k of the codes at.
tabulate_weights <- function(at, w, k) {
    s <- rowsum(w, at, reorder = TRUE)
    out <- double(k)
    out[as.integer(rownames(s))] <- s[, 1L]
    out
}

# The weighted Kaplan-Meier curve: survival just after each event time.
kaplan_meier <- function(time, status, w) {
    ev <- status != 0 & w > 0
    if (!any(ev)) return(list(time = 0, surv = 1))
    u <- sort(unique(time))
    at <- match(time, u)
    d <- tabulate_weights(at, w * ev, length(u))
    r <- rev(cumsum(rev(tabulate_weights(at, w, length(u)))))
    keep <- d > 0
    list(time = u[keep], surv = cumprod(1 - d[keep] / r[keep]))
}
