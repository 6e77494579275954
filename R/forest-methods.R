# The forest object and its methods: print, summary, predict, get_tree,
# out-of-bag error, variable importance, merge and c.

# The forest from its grown blocks (in order).
new_forest <- function(grown, job, inp, seeds, control, call, replace, fraction, importance) {
    trees <- unlist(lapply(grown, `[[`, "trees"), recursive = FALSE)
    sums <- Reduce(`+`, lapply(grown, `[[`, "sums"))
    counts <- Reduce(`+`, lapply(grown, `[[`, "counts"))
    imp <- if (importance)
        stats::setNames(Reduce(`+`, lapply(trees, `[[`, "importance")), job$names)
    forest <- list(trees = lapply(trees, `[[`, "tree"), seeds = seeds, variables = job$pv,
                   terms = inp$fr$terms, response = job$resp,
                   response_name = inp$fr$response_name, weights = job$w,
                   oob = list(sums = sums, counts = counts),
                   importance = if (importance) list(sums = imp, trees = length(trees)),
                   mtry = control$mtry, replace = replace, sample.fraction = fraction,
                   control = control, call = call, dropped = inp$dropped)
    class(forest) <- "linsplit_forest"
    forest
}

check_forest <- function(x, fn, arg = "object") {
    if (!inherits(x, "linsplit_forest"))
        tree_stop(fn, arg, " must be a forest from grow_forest(), not ", describe(x))
}

# The out-of-bag predictions, in the trees' values (NA where a case was in
# the bag of every tree).
oob_values <- function(x) {
    s <- x$oob$sums
    s[x$oob$counts == 0L, ] <- NA
    s / pmax(x$oob$counts, 1L)
}

#' Out-of-bag error of a forest
#'
#' Each case is predicted by the trees whose sample it was not in, and
#' the error of these predictions is measured as fits the response: the
#' mean squared error (for a matrix response, of each column), the
#' misclassification rate and the Brier score (the mean over the cases of
#' the squared distances between the class probabilities and the class's
#' indicator), or one minus Harrell's concordance of the predicted survival
#' curves' restricted means with the survival times.  Cases weigh by their
#' weights; a case in the bag of every tree is left out.
#'
#' @param x a forest from \code{\link{grow_forest}}.
#' @return A named numeric vector.
#' @examples
#' oob_error(grow_forest(Species ~ ., data = iris, ntree = 50))
#' @export
oob_error <- function(x) {
    check_forest(x, "oob_error", "x")
    if (is.null(x$oob)) tree_stop("oob_error", "the forest has no out-of-bag predictions ",
                                  "(it merged forests grown on different data)")
    pred <- oob_values(x)
    cases <- which(x$oob$counts > 0L)
    resp <- x$response
    w <- x$weights
    p <- pred[cases, , drop = FALSE]
    wc <- if (is.null(w)) rep(1, length(cases)) else as.double(w[cases])
    switch(resp$kind,
        numeric = c(mse = forest_error(p, resp, w, cases)),
        matrix = {
            y <- as.matrix(resp$y)[cases, , drop = FALSE]
            stats::setNames(colSums(wc * (y - p)^2) / sum(wc), paste0("mse.", colnames(pred)))
        },
        class = , ordinal = {
            hit <- matrix(0, length(cases), ncol(p))
            hit[cbind(seq_along(cases), resp$codes[cases])] <- 1
            c(misclassification = forest_error(p, resp, w, cases),
              brier = sum(wc * rowSums((p - hit)^2)) / sum(wc))
        },
        survival = c("1 - concordance" = forest_error(p, resp, w, cases)))
}

#' @rdname variable_importance
#' @export
variable_importance.linsplit_forest <- function(x, ...) {
    if (is.null(x$importance))
        tree_stop("variable_importance", "the forest was grown without importance = TRUE")
    sort(x$importance$sums / x$importance$trees, decreasing = TRUE)
}

forest_words <- function(x) {
    kind <- x$response$kind
    err <- tryCatch(oob_error(x), error = function(e) NULL)
    if (is.null(err)) return("no out-of-bag predictions")
    lab <- switch(kind, numeric = "mean squared error", matrix = "mean squared errors",
                  class = , ordinal = "misclassification rate", survival = "1 - concordance")
    shown <- if (kind %in% c("class", "ordinal"))
        sprintf("%s %s (Brier score %s)", lab, format(err[1L], digits = 4),
                format(err[2L], digits = 4))
    else sprintf("%s %s", lab, paste(format(err, digits = 4), collapse = ", "))
    if (kind == "numeric") {
        y <- x$response$y[x$oob$counts > 0L]
        shown <- sprintf("%s (R squared %s)", shown,
                         format(1 - err[[1L]] / mean((y - mean(y))^2), digits = 3))
    }
    sprintf("out-of-bag %s on %s", shown, counted(sum(x$oob$counts > 0L), "case"))
}

#' @export
print.linsplit_forest <- function(x, ...) {
    sizes <- vapply(x$trees, function(t) length(t$nodes$left), 0L)
    ctl <- x$control
    cat(sprintf("Forest of %s of %s (%s), %s\n", counted(length(x$trees), "tree"),
                x$response_name, kind_words[[x$response$kind]],
                counted(length(x$oob$counts), "case")))
    if (x$dropped > 0)
        cat(sprintf("(%s missing the response dropped)\n", counted(x$dropped, "case")))
    cat(sprintf("  %s (fraction %s); mtry %s of %d variables; alpha = %s, minsplit = %s, minbucket = %s\n",
                if (x$replace) "bootstrap samples" else "subsamples",
                format(x$sample.fraction), format(x$mtry), length(x$variables),
                format(ctl$alpha), format(ctl$minsplit), format(ctl$minbucket)))
    cat(sprintf("  nodes per tree: mean %s (%d to %d)\n", format(mean(sizes), digits = 4),
                min(sizes), max(sizes)))
    cat("  ", forest_words(x), "\n", sep = "")
    invisible(x)
}

#' Summary of a forest grown by \code{grow_forest()}
#'
#' @param object a forest from \code{\link{grow_forest}}.
#' @param x a summary.
#' @param ... not used.
#' @return \code{summary()} returns an object of class
#'   \code{"summary.linsplit_forest"}: the forest, its out-of-bag error, the
#'   variable importance (when grown with it), the trees' sizes and depths
#'   and how often each variable splits a node; its \code{print} method
#'   shows them.
#' @examples
#' summary(grow_forest(Species ~ ., data = iris, ntree = 20, importance = TRUE))
#' @export
summary.linsplit_forest <- function(object, ...) {
    nm <- names(object$variables)
    splits <- tabulate(unlist(lapply(object$trees, function(t) t$nodes$variable[!is.na(t$nodes$left)])),
                       length(nm))
    structure(list(forest = object, error = tryCatch(oob_error(object), error = function(e) NULL),
                   importance = if (!is.null(object$importance)) variable_importance(object),
                   nodes = vapply(object$trees, function(t) length(t$nodes$left), 0L),
                   depth = vapply(object$trees, function(t) max(t$nodes$depth), 0L),
                   splits = stats::setNames(splits, nm)),
              class = "summary.linsplit_forest")
}

#' @rdname summary.linsplit_forest
#' @export
print.summary.linsplit_forest <- function(x, ...) {
    print(x$forest)
    cat("\nTrees: nodes ", paste(format(stats::quantile(x$nodes, c(0, 0.5, 1)), digits = 4),
                                 collapse = " / "),
        " (min / median / max), depth ", paste(stats::quantile(x$depth, c(0, 0.5, 1), type = 1),
                                               collapse = " / "), "\n", sep = "")
    if (!is.null(x$importance)) {
        cat("\nPermutation importance (the out-of-bag error's increase, per tree):\n")
        print(signif(x$importance, 3))
    }
    cat("\nNodes split by each variable:\n")
    print(sort(x$splits, decreasing = TRUE))
    invisible(x)
}

#' Predictions of a forest grown by \code{grow_forest()}
#'
#' Routes each case of \code{newdata} down every tree, as
#' \code{\link{predict.linsplit_tree}} routes it down one (missing values
#' by the surrogates or the heavier side, unseen levels as missing with a
#' warning), and averages the predictions of the leaves it reaches, in
#' native code over the trees' tables in place.
#'
#' @param object a forest from \code{\link{grow_forest}}.
#' @param newdata a data frame holding the predictors.  Without it, the
#'   out-of-bag predictions of the training cases (\code{NA} for a case in
#'   the bag of every tree; \code{type = "node"} needs \code{newdata}).
#' @param type \code{"response"}: the mean of a numeric response (a matrix
#'   for a matrix response), the class of the largest mean class
#'   probability (a factor), the median of the mean survival curve;
#'   \code{"prob"}: the mean class probabilities, or the mean survival
#'   curves (one row per case, one column per event time of the training
#'   data), or the means for other responses; \code{"node"}: the leaf of
#'   each case in each tree (an integer matrix, one column per tree).
#' @param aggregate \code{TRUE} for the forest's prediction, \code{FALSE}
#'   for every tree's: a matrix with one column per tree (a data frame of
#'   factors for \code{type = "response"} of classes), or an array with the
#'   trees in its last dimension for \code{type = "prob"} and for a matrix
#'   response.
#' @param ... not used.
#' @return As described under \code{type} and \code{aggregate}, one element
#'   (row) per case.
#' @examples
#' ir <- grow_forest(Species ~ ., data = iris, ntree = 20)
#' predict(ir, iris[c(1, 51, 101), ])
#' predict(ir, iris[c(1, 51, 101), ], type = "prob")
#' predict(ir, iris[c(1, 51, 101), ], aggregate = FALSE)
#' head(predict(ir))   # out of bag
#' @export
predict.linsplit_forest <- function(object, newdata, type = c("response", "prob", "node"),
                                    aggregate = TRUE, ...) {
    fn <- "predict"
    check_forest(object, fn)
    type <- tree_choice(type, c("response", "prob", "node"), "type", fn)
    if (!is.logical(aggregate) || length(aggregate) != 1L || is.na(aggregate))
        tree_stop(fn, "aggregate must be TRUE or FALSE, not ", describe(aggregate))
    if (missing(newdata) || is.null(newdata)) {
        if (type == "node") tree_stop(fn, "type = \"node\" needs newdata")
        if (!aggregate) tree_stop(fn, "aggregate = FALSE needs newdata")
        if (is.null(object$oob)) tree_stop(fn, "the forest has no out-of-bag predictions")
        return(forest_response(object, oob_values(object), type))
    }
    if (!is.data.frame(newdata))
        tree_stop(fn, "newdata must be a data frame, not ", describe(newdata))
    x <- new_predictors(object, newdata, fn)
    K <- vapply(object$variables, function(v) as.integer(v$K), 0L, USE.NAMES = FALSE)
    q <- ncol(object$trees[[1L]]$values)
    if (nrow(newdata) == 0L) {
        if (type == "node" || !aggregate) return(matrix(0L, 0L, length(object$trees)))
        return(forest_response(object, matrix(0, 0L, q, dimnames = list(NULL,
            colnames(object$trees[[1L]]$values))), type))
    }
    mean <- aggregate && type != "node"
    out <- tryCatch(.Call(R_predict_forest, object$trees, x, K, mean),
                    error = function(e)
                        tree_stop(fn, "object is not a forest as grow_forest() made it (",
                                  sub("^R_predict_forest: ", "", conditionMessage(e)), ")"))
    if (mean) {
        colnames(out) <- colnames(object$trees[[1L]]$values)
        return(forest_response(object, out, type))
    }
    if (type == "node") return(out)
    each <- lapply(seq_along(object$trees), function(t)
        forest_response(object, object$trees[[t]]$values[out[, t], , drop = FALSE], type))
    if (is.factor(each[[1L]]) || is.logical(each[[1L]]) && type == "response")
        return(as_table(stats::setNames(each, paste0("tree", seq_along(each)))))
    if (is.matrix(each[[1L]])) return(simplify2array(each))
    do.call(cbind, each)
}

# The forest's prediction from the mean values of each case.
forest_response <- function(object, m, type) {
    kind <- object$response$kind
    if (type == "prob" || kind == "matrix") return(m)
    switch(kind,
        numeric = unname(m[, 1L]),
        class = , ordinal = {
            lev <- object$response$levels
            cls <- max.col(replace(m, is.na(m), -Inf), ties.method = "first")
            cls[is.na(m[, 1L])] <- NA
            if (isTRUE(object$response$logical)) as.logical(lev[cls])
            else factor(lev[cls], levels = lev, ordered = kind == "ordinal")
        },
        survival = {
            grid <- object$response$grid
            below <- m <= 0.5
            first <- max.col(below, ties.method = "first")
            ifelse(rowSums(below) > 0, grid[first], NA_real_)
        })
}

#' One tree of a forest
#'
#' @param forest a forest from \code{\link{grow_forest}}.
#' @param i the tree's number.
#' @return Tree \code{i} as a \code{"linsplit_tree"}, with its methods
#'   (\code{print}, \code{summary}, \code{predict} on new data, \code{plot},
#'   \code{as.data.frame}, \code{depth}, \code{variable_importance}); each
#'   node's prediction is that of its in-bag cases.  The forest keeps no
#'   training cases, so \code{fitted()} and \code{predict()} without new
#'   data are errors, and the plot shows no box of a numeric response.
#' @examples
#' f <- grow_forest(Species ~ ., data = iris, ntree = 10)
#' get_tree(f, 3)
#' @export
get_tree <- function(forest, i) {
    fn <- "get_tree"
    check_forest(forest, fn, "forest")
    if (!is.numeric(i) || length(i) != 1L || is.na(i) || i != round(i) || i < 1 ||
        i > length(forest$trees))
        tree_stop(fn, "i must be a tree's number, from 1 to ", length(forest$trees), ", not ",
                  describe(i))
    t <- forest$trees[[i]]
    nm <- names(forest$variables)
    nodes <- t$nodes
    nn <- length(nodes$left)
    rows <- rep.int(1L, nn)
    for (k in rev(which(!is.na(nodes$left))))
        rows[k] <- 1L + rows[nodes$left[k]] + rows[nodes$right[k]]
    nodes <- c(list(node = seq_len(nn)), nodes, list(rows = rows))
    nodes$variable <- nm[nodes$variable]
    t$surrogates$variable <- nm[t$surrogates$variable]
    t$competitors$variable <- nm[t$competitors$variable]
    resp <- forest$response
    fit <- list(means = t$values)
    if (resp$kind == "numeric") colnames(fit$means) <- forest$response_name
    if (resp$kind == "survival") {
        grid <- resp$grid
        fit$curves <- lapply(seq_len(nn), function(k) {
            s <- t$values[k, ]
            at <- which(diff(c(1, s)) != 0)
            if (!length(at)) list(time = 0, surv = 1) else list(time = grid[at], surv = s[at])
        })
        fit$median <- vapply(fit$curves, function(km) {
            below <- which(km$surv <= 0.5)
            if (length(below)) km$time[below[1L]] else NA_real_
        }, 0)
    }
    structure(list(nodes = as_table(nodes), sides = t$sides,
                   surrogates = as_table(t$surrogates), competitors = as_table(t$competitors),
                   where = NULL, weights = NULL, terms = forest$terms,
                   variables = forest$variables, response = resp,
                   response_name = forest$response_name, control = forest$control,
                   call = forest$call, dropped = forest$dropped, fit = fit),
              class = "linsplit_tree")
}
