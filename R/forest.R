#' Grow a forest of trees by permutation tests
#'
#' Grows \code{ntree} trees with the native tree engine of
#' \code{\link{grow_tree}}, each on a bootstrap sample of the cases
#' (\code{replace = TRUE}) or a subsample without replacement of the
#' fraction \code{sample.fraction}, with \code{mtry} variables drawn and
#' tested at each node.  Predictions average the trees: the means of a
#' numeric response, the class shares of a factor, the survival curves of a
#' survival response.
#'
#' @section Samples and weights:
#' A tree's sample is a vector of case weights: each case's number of draws
#' (0 for a case out of the bag), multiplied by the case's weight in
#' \code{weights} (whole numbers or fractional ones, as in
#' \code{\link{grow_tree}}: fractional weights make fractional tree weights,
#' grown with asymptotic p-values).  The user's weights therefore act in the tests and
#' splits of every tree, as they do in \code{grow_tree()} (a weight of 3
#' counts as three replicates of the case), not only in the sampling, as
#' \code{ranger}'s \code{case.weights} do.  Cases are drawn with equal
#' chances among those of positive weight.  Tree \code{i} is the tree that
#' \code{grow_tree()} grows with these weights.
#'
#' @section Settings and their defaults:
#' The defaults (\code{\link{forest_control}}) were chosen by the
#' out-of-bag error of forests over several seeds on the data sets of
#' \code{bench/forest.R} (\code{mlbench}'s \code{BostonHousing}, \code{Ozone}
#' and \code{PimaIndiansDiabetes2}, \code{iris} and \code{airquality}):
#' \itemize{
#'   \item \code{alpha = 1}: every node that may be split is split, the
#'     p-values only choosing the variable.  Trees of a forest gain from
#'     being deep: \code{alpha = 0.05} raised the error on every set (by 38\%
#'     on Boston, 65\% on airquality).
#'   \item \code{minsplit = 2}, \code{minbucket = 1}: the smallest nodes,
#'     as \code{ranger} and \code{randomForest} grow for classes; they gave
#'     the lowest error on every set (or a tie), below \code{minsplit = 5, minbucket = 2}
#'     by up to 3\% and well below the single tree's 20 and 7.
#'   \item \code{mtry}: the square root of the number of predictors (rounded
#'     down) for classes, a third of them (rounded up) otherwise; of the
#'     square root, a third rounded down and up, and a half (and 7 of 13 on
#'     Boston), it was the best or
#'     within 2\% of the best on each regression set.
#'   \item \code{statistic = "quadratic"}: for a numeric predictor and a
#'     response of one score column it is the square of the maximum
#'     statistic (the same choices); for factors and classes it needs no
#'     multivariate normal integration, which made forests of the maximum
#'     statistic ten times slower or more.
#'   \item \code{maxcompete = 0}: runner-ups are not kept.
#' }
#' With these defaults and 500 trees, the out-of-bag error (mean of 5 seeds;
#' \code{bench/forest.R}) beside \code{ranger} and \code{randomForest}
#' with theirs, which refuse missing values and so are given the complete
#' cases:
#' \tabular{lrrrrr}{
#'   data (error) \tab cases \tab all cases \tab complete cases \tab ranger \tab randomForest \cr
#'   BostonHousing (MSE) \tab 506 \tab 10.18 \tab 10.18 \tab 10.41 \tab 9.99 \cr
#'   Ozone (MSE) \tab 361 / 203 \tab 15.66 \tab 17.15 \tab 17.22 \tab 21.38 \cr
#'   PimaIndiansDiabetes2 (misclassified) \tab 768 / 392 \tab 0.243 \tab 0.218 \tab 0.219 \tab 0.224 \cr
#'   iris (misclassified) \tab 150 \tab 0.041 \tab 0.041 \tab 0.045 \tab 0.044 \cr
#'   airquality (MSE) \tab 116 / 111 \tab 322.9 \tab 312.9 \tab 298.7 \tab 322.5
#' }
#' On the same (complete) cases the forest is within 1\% of \code{ranger}
#' or better on the three sets of more than 300 cases (2\% better on
#' BostonHousing); the standard deviation over seeds was 1 to 3\% of the
#' error (14\% on iris, where 6 cases make the error).  The figures on
#' all cases are on other cases than the peers' (Pima's 768 hold 376 cases
#' missing a predictor, mostly insulin or skin thickness, and its error
#' there is 11\% above \code{ranger}'s on the 392 complete ones), so they
#' are not comparable with them.  On airquality's 111 complete cases it is 4.7\%
#' behind \code{ranger} and level with \code{randomForest} (larger node
#' sizes did not close the gap; its cause is not known).  Grown this way
#' the forest takes about 0.3 to 0.4 times \code{ranger}'s time per node on
#' one thread (n = 10^5, 100 trees; see \code{NEWS}).
#'
#' @section Reproducibility and parallel growth:
#' Tree \code{i} draws its sample, its \code{mtry} draws and any
#' permutations from its own random stream: the \code{i}-th L'Ecuyer-CMRG
#' stream (\code{parallel::nextRNGStream}) from a seed drawn from R's
#' random numbers when the forest starts.  After \code{set.seed()}, the
#' forest is therefore the same tree for tree and prediction for prediction
#' whatever grows it: sequentially, on any number of workers, on any
#' backend.  The out-of-bag predictions are summed over the trees in a
#' fixed grouping of the trees that depends only on \code{ntree}, so that
#' they too have the same bits on every backend.  The permutations of the
#' variable importance come from a stream of their own (the first
#' sub-stream of each tree's stream).
#'
#' The trees are grown through \code{future.apply}: the backend is the one
#' that \code{future::plan()} has chosen (sequential by default, in this R
#' session).  For instance:
#' \preformatted{
#' future::plan("multisession", workers = 4)   # background R sessions
#' future::plan("multicore", workers = 4)      # forked processes (not on Windows,
#'                                             # nor in RStudio)
#' cl <- parallel::makeCluster(c("n1", "n1", "n2", "n2"))   # several machines
#' future::plan("cluster", workers = cl)
#' f <- grow_forest(y ~ ., data = d, ntree = 1000)
#' future::plan("sequential")                  # back to one process
#' }
#' A plan's workers start when the plan is set (multisession and cluster),
#' so that forests grown afterwards pay no start-up but their own: each
#' forest hands its data to every worker and reads every worker's trees
#' back (on multisession workers, through files in the session's
#' temporary directory, removed when the forest is done: about 10 MB for
#' the data and 35 MB a worker for 128 trees at \eqn{n = 10^5}{n = 10^5}
#' on 8 workers, about 0.1 s in all), and the first forest on a worker
#' also loads \code{linsplit} there.  To have that done before, as a
#' benchmark should:
#' \preformatted{
#' future::plan("multisession", workers = 8)
#' invisible(future.apply::future_lapply(seq_len(future::nbrOfWorkers()),
#'                                       function(i) loadNamespace("linsplit")))
#' }
#' The workers need \code{linsplit} installed.  Progress is reported through
#' \code{progressr}: silent unless asked for, as by
#' \code{progressr::with_progress(grow_forest(...))} or
#' \code{progressr::handlers(global = TRUE)}.  A tree that fails stops the
#' forest with an error naming the tree; no forest is returned.  An
#' interrupt (Ctrl-C) of a forest grown in this session stops it within a
#' fraction of a second, as it stops \code{grow_tree()}.
#'
#' @param formula,data,weights,subset,na.action as for
#'   \code{\link{grow_tree}}: every response and predictor type that it
#'   takes, missing predictors included.
#' @param ntree the number of trees, at most \code{10^6}.
#' @param mtry the number of variables drawn and tested at each node;
#'   \code{NULL} for the default (see above).  It sets \code{control$mtry}.
#' @param replace \code{TRUE} for bootstrap samples (drawn with
#'   replacement), \code{FALSE} for subsamples without replacement.
#' @param sample.fraction the size of each sample as a fraction of the
#'   cases of positive weight, in (0, 1]: 1 with replacement, 0.632 without
#'   (as \code{ranger}).
#' @param importance \code{TRUE} to compute the permutation importance of
#'   each variable on the out-of-bag cases (\code{\link{variable_importance}}).
#' @param unordered how an unordered factor is split: \code{"search"},
#'   by the best division of its levels at every node (exact, but the
#'   search tries \eqn{2^{K-1}}{2^(K-1)} divisions of K levels: 512 for 10,
#'   about 10^9 for 31); \code{"order"}, as an ordered factor whose levels
#'   are sorted once, on the training cases, by their mean response (for a
#'   response of several score columns, by the first principal component
#'   of the levels' mean scores), as \code{ranger}'s
#'   \code{respect.unordered.factors = "order"}; \code{"auto"}, the search
#'   for factors of at most 10 levels and the order above.  (The order is
#'   formed on every case, out-of-bag ones included, which flatters the
#'   out-of-bag error a little where it is used.)
#' @param control the settings of each tree, from
#'   \code{\link{forest_control}} (or \code{\link{tree_control}}, whose
#'   defaults are a single tree's).
#' @param ... settings passed to \code{forest_control()} when \code{control}
#'   is not given.
#' @return An object of class \code{"linsplit_forest"}: the trees (each a
#'   node table of vectors with its level sides, surrogates and the
#'   prediction of every node), the seed of each tree's stream, the
#'   out-of-bag predictions and error, the importance, the terms and the
#'   training levels of every factor.  Its methods: \code{print},
#'   \code{summary}, \code{\link{predict.linsplit_forest}},
#'   \code{\link{get_tree}}, \code{\link{variable_importance}},
#'   \code{\link{oob_error}}, \code{merge} and \code{c}.
#' @seealso \code{\link{forest_control}}, \code{\link{predict.linsplit_forest}},
#'   \code{\link{get_tree}}, \code{\link{merge.linsplit_forest}}
#' @examples
#' set.seed(1)
#' aq <- grow_forest(Ozone ~ ., data = airquality, ntree = 50, importance = TRUE)
#' aq
#' oob_error(aq)
#' variable_importance(aq)
#' predict(aq, airquality[1:5, ])
#'
#' ir <- grow_forest(Species ~ ., data = iris, ntree = 50)
#' head(predict(ir, iris, type = "prob"))
#' get_tree(ir, 1)
#'
#' \dontrun{
#' # Four background R sessions grow the same forest.
#' future::plan("multisession", workers = 4)
#' set.seed(1)
#' aq4 <- grow_forest(Ozone ~ ., data = airquality, ntree = 50, importance = TRUE)
#' identical(predict(aq4, airquality), predict(aq, airquality))   # TRUE
#' future::plan("sequential")
#' }
#' @export
grow_forest <- function(formula, data, weights = NULL, subset = NULL, na.action = stats::na.pass,
                        ntree = 500L, mtry = NULL, replace = TRUE,
                        sample.fraction = if (replace) 1 else 0.632, importance = FALSE,
                        unordered = c("auto", "search", "order"), control = forest_control(...),
                        ...) {
    fn <- "grow_forest"
    call <- match.call()
    if (!inherits(control, "linsplit_tree_control"))
        tree_stop(fn, "control must come from forest_control() or tree_control(), not ",
                  describe(control))
    if (!is.data.frame(data)) tree_stop(fn, "data must be a data frame, not ", describe(data))
    ntree <- tree_count(ntree, "ntree", fn, 1)
    if (ntree > 1e6) tree_stop(fn, "ntree must be at most 10^6, not ", format(ntree))
    flag <- function(v, arg) {
        if (!is.logical(v) || length(v) != 1L || is.na(v))
            tree_stop(fn, arg, " must be TRUE or FALSE, not ", describe(v))
        v
    }
    replace <- flag(replace, "replace")
    importance <- flag(importance, "importance")
    unordered <- tree_choice(unordered, c("auto", "search", "order"), "unordered", fn)
    if (!is.numeric(sample.fraction) || length(sample.fraction) != 1L ||
        is.na(sample.fraction) || sample.fraction <= 0 || sample.fraction > 1)
        tree_stop(fn, "sample.fraction must be a single number in (0, 1], not ",
                  describe(sample.fraction))
    env <- parent.frame()
    inp <- tree_inputs(formula, data, eval(substitute(weights), data, env),
                       eval(substitute(subset), data, env), na.action, control$scores, env, fn,
                       control$distribution)
    inp <- order_factors(inp, unordered)
    nvar <- length(inp$x)
    kind <- inp$resp$kind
    if (is.null(mtry)) mtry <- forest_mtry(kind, nvar)
    if (!is.numeric(mtry) || length(mtry) != 1L || is.na(mtry) || mtry < 1 || mtry > nvar ||
        mtry != round(mtry))
        tree_stop(fn, "mtry must be a whole number from 1 to the number of predictors (",
                  nvar, "), not ", describe(mtry))
    control$mtry <- as.double(mtry)
    job <- forest_job(inp, control, replace, sample.fraction, importance, fn)
    seeds <- forest_seeds(ntree)
    grown <- forest_run(job, seeds, fn)
    new_forest(grown, job, inp, seeds, control, call, replace, sample.fraction, importance)
}

#' Settings of the trees of a forest
#'
#' \code{\link{tree_control}}'s settings with a forest's defaults:
#' \code{statistic = "quadratic"}, \code{alpha = 1}, \code{minsplit = 2},
#' \code{minbucket = 1} and \code{maxcompete = 0}, for every response; see
#' \code{\link{grow_forest}} for why.  Any setting of \code{tree_control()}
#' may be given.
#'
#' @param ... settings of \code{\link{tree_control}}.
#' @return A list of class \code{"linsplit_tree_control"}.
#' @examples
#' forest_control()
#' forest_control(alpha = 0.05, minsplit = 20)
#' @export
forest_control <- function(...) {
    given <- list(...)
    unknown <- setdiff(names(given), names(formals(tree_control)))
    if (length(given) && (is.null(names(given)) || any(names(given) == "") || length(unknown)))
        tree_stop("forest_control", "every setting must be one of tree_control()'s, by name",
                  if (length(unknown)) paste0(" (not ", unknown[1L], ")"))
    defaults <- list(statistic = "quadratic", alpha = 1, minsplit = 2L, minbucket = 1L,
                     maxcompete = 0L)
    ctl <- do.call(tree_control, utils::modifyList(defaults, given))
    ctl
}

# The unordered factors that are to be split as ordered ones: those of
# more than 10 levels under "auto" (the division search tries 2^(K - 1)
# candidates at every node that tests the factor: 512 at 10 levels, 2^30 at
# 31), all under "order", none under "search".  Each becomes an ordered
# factor whose levels are sorted by the first principal component of their
# weighted mean scores (by the mean response, for a numeric one), formed
# once on the training cases.
order_factors <- function(inp, unordered) {
    if (unordered == "search") return(inp)
    sc <- as.matrix(inp$resp$scores)
    w <- if (is.null(inp$w)) rep(1, nrow(sc)) else as.double(inp$w)
    for (j in seq_along(inp$pv)) {
        p <- inp$pv[[j]]
        if (p$kind != "factor" || (unordered == "auto" && length(p$levels) <= 10L)) next
        v <- p$x
        codes <- as.integer(v)
        use <- !is.na(codes) & w > 0
        sums <- rowsum(sc[use, , drop = FALSE] * w[use], codes[use], reorder = TRUE)
        at <- as.integer(rownames(sums))
        means <- sums / tabulate_weights(codes[use], w[use], length(p$levels))[at]
        key <- if (ncol(means) == 1L || nrow(means) < 2L) means[, 1L]
               else stats::prcomp(means, center = TRUE)$x[, 1L]
        # Levels that no case has go last, in their order.
        rank <- c(at[order(key)], setdiff(seq_along(p$levels), at))
        lev <- p$levels[rank]
        nv <- factor(p$levels[codes], levels = lev, ordered = TRUE)
        inp$pv[[j]] <- tree_predictor(nv, names(inp$pv)[j], "grow_forest")
        inp$x[[j]] <- nv
        inp$K[j] <- 0L
    }
    inp
}

# The default mtry: the square root of the number of predictors for
# classes (rounded down), a third of them otherwise (rounded up).
forest_mtry <- function(kind, nvar) {
    if (kind %in% c("class", "ordinal")) max(1, floor(sqrt(nvar))) else ceiling(nvar / 3)
}

# What every tree needs, and nothing else, so that it is all that a worker
# is sent: the engine's variables, the response with its scores function,
# the user's weights, the sample's design and the settings' codes.
forest_job <- function(inp, control, replace, fraction, importance, fn) {
    n <- NROW(inp$y)
    w <- inp$w
    pool <- if (is.null(w)) seq_len(n) else which(w > 0)
    size <- round(fraction * length(pool))
    if (size < 1)
        tree_stop(fn, "sample.fraction = ", format(fraction), " leaves no case in a sample of the ",
                  length(pool), " cases of positive weight")
    most <- size * (if (is.null(w)) 1 else max(w))
    if (most < max(control$minsplit, 2 * control$minbucket))
        tree_stop(fn, "a sample of ", size, " cases (sample.fraction = ", format(fraction),
                  ") is too small for a node to be split (minsplit = ", control$minsplit,
                  ", minbucket = ", control$minbucket, ")")
    heaviest <- if (is.null(w)) size else if (replace) size * as.double(max(w))
                else sum(sort(as.double(w), decreasing = TRUE)[seq_len(size)])
    # Integer weights whose samples could sum past an int are the same
    # numbers as doubles (the engine's double path grows the same trees);
    # only permutations, which need the int units, refuse them.
    if (is.integer(w) && heaviest > .Machine$integer.max) {
        if (control$distribution == "permutation")
            tree_stop(fn, "the weights of a sample could sum to more than ", .Machine$integer.max,
                      " (the case weights times the draws of each case), too many units to ",
                      "permute")
        w <- as.double(w)
    }
    for (j in seq_along(inp$x)) {
        v <- inp$x[[j]]
        bad <- if (is.double(v)) which(is.infinite(v[pool]))
        if (length(bad))
            tree_stop(fn, "predictor ", names(inp$pv)[j], " has infinite values (case ",
                      pool[bad[1L]], ")")
    }
    resp <- inp$resp
    if (resp$kind == "survival") {
        # The times at which the trees' survival curves are kept: every
        # event time of the training data (0 where there is none).
        resp$grid <- sort(unique(resp$time[resp$status != 0]))
        if (!length(resp$grid)) resp$grid <- 0
    }
    list(x = inp$x, K = inp$K, y = inp$y, resp = resp[setdiff(names(resp), "scores")],
         scores_fn = control$scores, w = w, n = n, pool = pool, size = size, replace = replace,
         codes = tree_control_codes(control, length(inp$x)), pv = lapply(inp$pv, function(p) {
             p$x <- NULL
             p
         }), names = names(inp$pv), importance = importance, grid = resp$grid)
}

# Trees are grown, and their out-of-bag sums formed, in blocks of
# consecutive trees that depend on the number of trees alone: at most 32
# blocks, so that what comes back from the workers is at most 32 sums of
# the out-of-bag predictions, and the bits of those sums are the same for
# any number of workers.
forest_block_size <- function(ntree) max(1, ceiling(ntree / 32))
forest_blocks <- function(ntree) {
    s <- forest_block_size(ntree)
    split(seq_len(ntree), ceiling(seq_len(ntree) / s))
}

# Run expr with R's random numbers drawn from the L'Ecuyer-CMRG state
# seed, then put back the state that was there (or none).
with_stream <- function(seed, expr) {
    genv <- globalenv()
    had <- exists(".Random.seed", envir = genv, inherits = FALSE)
    old <- if (had) get(".Random.seed", envir = genv, inherits = FALSE)
    # Put back with interrupts held: a second Ctrl-C landing inside the
    # restore would leave the user's stream on the tree's.
    on.exit(suspendInterrupts(
        if (had) assign(".Random.seed", old, envir = genv)
        else if (exists(".Random.seed", envir = genv, inherits = FALSE))
            rm(".Random.seed", envir = genv)))
    assign(".Random.seed", seed, envir = genv)
    expr
}

# The seeds of the trees' streams, one column per tree: the first from a
# draw of R's random numbers (so that set.seed() fixes the forest), each
# next one the next L'Ecuyer-CMRG stream.
forest_seeds <- function(ntree) {
    start <- sample.int(.Machine$integer.max, 1L)
    first <- get_seed_of(start)
    seeds <- matrix(0L, length(first), ntree)
    s <- first
    for (i in seq_len(ntree)) {
        seeds[, i] <- s
        s <- parallel::nextRNGStream(s)
    }
    seeds
}

# The L'Ecuyer-CMRG state that set.seed(start) makes, with R's current
# normal and sample kinds' defaults (inversion, rejection).
get_seed_of <- function(start) {
    genv <- globalenv()
    had <- exists(".Random.seed", envir = genv, inherits = FALSE)
    old <- if (had) get(".Random.seed", envir = genv, inherits = FALSE)
    kinds <- RNGkind()
    on.exit(suspendInterrupts({
        RNGkind(kinds[1L], kinds[2L], kinds[3L])
        if (had) assign(".Random.seed", old, envir = genv)
        else rm(".Random.seed", envir = genv)
    }))
    set.seed(start, kind = "L'Ecuyer-CMRG", normal.kind = "Inversion", sample.kind = "Rejection")
    get(".Random.seed", envir = genv, inherits = FALSE)
}
