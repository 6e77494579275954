# Methods of "linsplit_tree": the labels of splits and predictions, print,
# summary, predict, fitted, as.data.frame, depth and variable importance.

# The condition that sends a case to child `i` of its parent (or "root").
split_label <- function(tree, i, digits = getOption("digits")) {
    nd <- tree$nodes
    p <- nd$parent[i]
    if (is.na(p)) return("root")
    left <- identical(nd$left[p], i)
    split_condition(tree, nd$variable[p], nd$cut[p], nd$sides[p], left, digits)
}

# The condition of one side of a split of variable v: a cut point, or the
# levels on that side (by their first index in the level pool).
split_condition <- function(tree, v, cut, sides_at, left, digits = getOption("digits")) {
    info <- tree$variables[[v]]
    if (info$kind == "factor") {
        K <- length(info$levels)
        s <- tree$sides[sides_at - 1L + seq_len(K)]
        lev <- info$levels[s == if (left) 1L else 2L]
        return(paste0(v, " in {", paste(lev, collapse = ", "), "}"))
    }
    shown <- format_cut(info, cut, digits)
    paste(v, if (left) "<=" else ">", shown)
}

# A cut point in the variable's own terms: a level of an ordered factor,
# a date, or a number.
format_cut <- function(info, cut, digits = getOption("digits")) {
    if (info$kind == "ordered") {
        return(info$levels[max(1L, min(length(info$levels), floor(cut)))])
    }
    cls <- info$class
    if ("Date" %in% cls) return(format(structure(cut, class = "Date")))
    if ("POSIXct" %in% cls)
        return(format(structure(cut, class = c("POSIXct", "POSIXt"), tzone = info$tz)))
    if ("logical" %in% cls) return(if (cut < 1) "FALSE" else "TRUE")
    format(cut, digits = digits)
}

# Each node's prediction as text.
prediction_labels <- function(tree, digits) {
    fit <- tree$fit
    switch(tree$response$kind,
        numeric = format(fit$means[, 1L], digits = digits),
        matrix = apply(fit$means, 1L, function(r) paste(format(r, digits = digits),
                                                       collapse = ", ")),
        class = , ordinal = {
            m <- fit$means
            best <- max.col(replace(m, is.na(m), -1), ties.method = "first")
            sprintf("%s (%s%%)", colnames(m)[best],
                    format(round(100 * m[cbind(seq_len(nrow(m)), best)]), trim = TRUE))
        },
        survival = paste("median", format(fit$median, digits = digits)))
}

kind_words <- c(numeric = "regression", matrix = "multivariate", class = "classification",
                ordinal = "ordinal classification", survival = "survival")

#' @export
print.linsplit_tree <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
    nd <- x$nodes
    leaves <- sum(is.na(nd$left))
    cat(sprintf("Tree of %s (%s), %s; %s, %d %s\n", x$response_name,
                kind_words[[x$response$kind]], counted(nd$cases[1L], "case"),
                counted(nrow(nd), "node"), leaves, if (leaves == 1L) "leaf" else "leaves"))
    if (x$dropped > 0)
        cat(sprintf("(%s missing the response dropped)\n", counted(x$dropped, "case")))
    cat("node) split  weight  prediction  [test of the chosen variable: statistic, ",
        "adjusted p-value]; * leaf\n\n", sep = "")
    pred <- prediction_labels(x, digits)
    for (i in seq_len(nrow(nd))) {
        line <- sprintf("%s%d) %s  %s  %s", strrep("  ", nd$depth[i]), i,
                        split_label(x, i, digits), format(nd$weight[i]), pred[i])
        if (!is.na(nd$variable[i]))
            line <- sprintf("%s  [%s: %s, p %s]", line, nd$variable[i],
                            format(nd$statistic[i], digits = digits),
                            format_p(nd$p.value[i], digits))
        cat(line, if (is.na(nd$left[i])) " *", "\n", sep = "")
    }
    invisible(x)
}

# A p-value as R formats them, "< 2.2e-16" below the machine's precision.
format_p <- function(p, digits = 3L) {
    f <- format.pval(p, digits = digits)
    ifelse(substr(f, 1L, 1L) == "<", f, paste("=", f))
}

#' Summary of a tree grown by \code{grow_tree()}
#'
#' @param object a tree from \code{\link{grow_tree}}.
#' @param x a summary.
#' @param digits significant digits to print.
#' @param ... not used.
#' @return \code{summary()} returns an object of class
#'   \code{"summary.linsplit_tree"}: the node table with its splits and
#'   predictions, the runner-up variables and the surrogate splits of each
#'   node, and the variable importance; its \code{print} method shows them.
#' @examples
#' summary(grow_tree(Species ~ ., data = iris, maxsurrogate = 2))
#' @export
summary.linsplit_tree <- function(object, ...) {
    structure(list(tree = object, nodes = as.data.frame(object),
                   competitors = object$competitors, surrogates = object$surrogates,
                   importance = variable_importance(object)),
              class = "summary.linsplit_tree")
}

#' @rdname summary.linsplit_tree
#' @export
print.summary.linsplit_tree <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
    print(x$tree, digits = digits)
    cat("\nVariable importance (sum of -log adjusted p over the splits of each variable):\n")
    print(round(x$importance, 2))
    nd <- x$tree$nodes
    for (i in which(!is.na(nd$variable))) {
        cat(sprintf("\nNode %d (weight %s): %s, statistic %s, adjusted p %s, of %d tested\n", i,
                    format(nd$weight[i]), nd$variable[i], format(nd$statistic[i], digits = digits),
                    format_p(nd$p.value[i], digits), nd$tested[i]))
        cm <- x$competitors[x$competitors$node == i, ]
        for (k in seq_len(nrow(cm)))
            cat(sprintf("  runner-up %s: statistic %s, adjusted p %s\n", cm$variable[k],
                        format(cm$statistic[k], digits = digits),
                        if (is.na(cm$p.value[k])) "not formed (its bounds settled the choice)"
                        else format_p(cm$p.value[k], digits)))
        sg <- x$surrogates[x$surrogates$node == i, ]
        for (k in seq_len(nrow(sg)))
            cat(sprintf("  surrogate %s (agreement %.3f, beyond the majority %.3f)%s\n",
                        split_condition(x$tree, sg$variable[k], sg$cut[k], sg$sides[k],
                                        !sg$flipped[k], digits),
                        sg$agreement[k], sg$gain[k], " goes left"))
        if (!is.na(nd$left[i]))
            cat(sprintf("  split: %s | %s; a case no surrogate places goes %s\n",
                        split_label(x$tree, nd$left[i], digits),
                        split_label(x$tree, nd$right[i], digits),
                        if (nd$majority[i] == 1L) "left" else "right"))
    }
    invisible(x)
}

#' Predictions of a tree grown by \code{grow_tree()}
#'
#' Routes each case of \code{newdata} down the tree: at each split by its
#' variable, where that is missing (or its level absent from the node's
#' training cases) by the node's surrogate splits, else to the heavier side,
#' as the training cases went.
#'
#' A factor level that the training data did not have is treated as a
#' missing value, with a warning that names the column and the level.  A
#' column of the training data that \code{newdata} lacks, or of another type
#' (a factor where the tree split numbers, say), is an error.
#'
#' @param object a tree from \code{\link{grow_tree}}.
#' @param newdata a data frame holding the predictors; the training cases
#'   when missing.
#' @param type \code{"response"}: the prediction of the response (the mean,
#'   the most probable class as a factor, the median survival time);
#'   \code{"prob"}: the class probabilities (a matrix, for a factor
#'   response), the Kaplan-Meier curve of each case's leaf (a list, for a
#'   survival response), or the means (a matrix) otherwise; \code{"node"}: the
#'   number of the leaf (its row of the node table).
#' @param ... not used.
#' @return A vector, factor, matrix or list with one element (row) per case.
#' @examples
#' tr <- grow_tree(Species ~ ., data = iris)
#' predict(tr, iris[c(1, 51, 101), ])
#' predict(tr, iris[c(1, 51, 101), ], type = "prob")
#' predict(tr, iris[c(1, 51, 101), ], type = "node")
#' @export
predict.linsplit_tree <- function(object, newdata, type = c("response", "prob", "node"), ...) {
    fn <- "predict"
    type <- tree_choice(type, c("response", "prob", "node"), "type", fn)
    leaves <- if (missing(newdata) || is.null(newdata)) training_leaves(object, fn) else {
        if (!is.data.frame(newdata))
            tree_stop(fn, "newdata must be a data frame, not ", describe(newdata))
        x <- new_predictors(object, newdata, fn)
        K <- vapply(object$variables, function(v) as.integer(v$K), 0L, USE.NAMES = FALSE)
        if (!is.data.frame(object$nodes) || !is.data.frame(object$surrogates))
            tree_stop(fn, "object is not a tree as grow_tree() made it (its tables were changed)")
        if (nrow(newdata) == 0L) integer(0)
        else tryCatch(.Call(R_predict_tree, routing_table(object$nodes, object),
                            object$sides, routing_table(object$surrogates, object), x, K),
                      error = function(e)
                          tree_stop(fn, "object is not a tree as grow_tree() made it (",
                                    sub("^R_predict_tree: ", "", conditionMessage(e)), ")"))
    }
    leaf_predictions(object, leaves, type)
}

# A node or surrogate table with its variables by number, as
# R_predict_tree reads it.
routing_table <- function(t, object) {
    t$variable <- match(t$variable, names(object$variables))
    t
}

#' @export
fitted.linsplit_tree <- function(object, ...)
    leaf_predictions(object, training_leaves(object, "fitted"), "response")

# The leaf of each training case, which a forest's tree does not keep.
training_leaves <- function(object, fn) {
    if (is.null(object$where))
        tree_stop(fn, "this tree of a forest keeps no training cases: give newdata")
    object$where
}

# The predictions of the leaves, one per case.
leaf_predictions <- function(object, leaves, type) {
    if (type == "node") return(leaves)
    fit <- object$fit
    kind <- object$response$kind
    if (type == "prob") {
        if (kind == "survival") return(fit$curves[leaves])
        return(fit$means[leaves, , drop = FALSE])
    }
    switch(kind,
        numeric = unname(fit$means[leaves, 1L]),
        matrix = fit$means[leaves, , drop = FALSE],
        class = , ordinal = {
            m <- fit$means[leaves, , drop = FALSE]
            cls <- max.col(m, ties.method = "first")
            lev <- object$response$levels
            if (isTRUE(object$response$logical)) as.logical(lev[cls])
            else factor(lev[cls], levels = lev, ordered = kind == "ordinal")
        },
        survival = fit$median[leaves])
}

# The predictors of newdata read as the training data were.
new_predictors <- function(object, newdata, fn) {
    env <- environment(object$terms)
    out <- vector("list", length(object$variables))
    for (j in seq_along(object$variables)) {
        name <- names(object$variables)[j]
        info <- object$variables[[j]]
        v <- if (name %in% names(newdata)) newdata[[name]] else
            tryCatch(eval(str2lang(name), newdata, env), error = function(e)
                tree_stop(fn, "newdata has no column ", name))
        if (NROW(v) != nrow(newdata))
            tree_stop(fn, "predictor ", name, " has ", NROW(v), " values for ", nrow(newdata),
                      " rows of newdata")
        out[[j]] <- new_predictor(v, info, name, fn)
    }
    out
}

new_predictor <- function(v, info, name, fn) {
    if (inherits(v, "AsIs")) v <- unclass(v)
    if (info$kind %in% c("factor", "ordered")) {
        if (!(is.factor(v) || is.character(v) || (is.logical(v) && all(is.na(v)))))
            tree_stop(fn, "predictor ", name, " must be a factor or character vector, as in ",
                      "the training data, not ", describe(v))
        chr <- as.character(v)
        codes <- match(chr, info$levels)
        unseen <- !is.na(chr) & is.na(codes)
        if (any(unseen))
            warning(sprintf("predict: predictor %s has levels that the training data did not have (%s); they are treated as missing",
                            name, paste(unique(chr[unseen])[1:min(3L, sum(unseen))],
                                        collapse = ", ")), call. = FALSE)
        return(if (info$kind == "ordered") as.double(codes) else as.integer(codes))
    }
    if (is.factor(v) || is.character(v) ||
        !(is.numeric(v) || is.logical(v) || inherits(v, c("Date", "POSIXct", "difftime"))))
        tree_stop(fn, "predictor ", name, " must be numeric, as in the training data, not ",
                  describe(v))
    x <- as.double(unclass(v))
    attributes(x) <- NULL
    x[is.nan(x) | is.infinite(x)] <- NA_real_
    x
}

#' The node table of a tree
#'
#' @param x a tree from \code{\link{grow_tree}}.
#' @param row.names,optional not used.
#' @param ... not used.
#' @return A data frame with one row per node in depth-first order (left
#'   child first): its number, parent, depth, children, cases and weight,
#'   the split that leads to it, the chosen variable's statistic and
#'   adjusted p-value (with its log), the split of the node, and its
#'   prediction.
#' @examples
#' as.data.frame(grow_tree(Ozone ~ ., data = airquality))
#' @export
as.data.frame.linsplit_tree <- function(x, row.names = NULL, optional = FALSE, ...) {
    nd <- x$nodes
    cols <- list(node = nd$node, parent = nd$parent, depth = nd$depth, left = nd$left,
                 right = nd$right, cases = nd$cases, weight = nd$weight,
                 split = vapply(seq_len(nrow(nd)), function(i) split_label(x, i), ""),
                 variable = nd$variable, statistic = nd$statistic, p.value = nd$p.value,
                 log.p = nd$log.p, tested = nd$tested, cut = nd$cut,
                 prediction = prediction_labels(x, getOption("digits")))
    as_table(cols)
}

#' Depth of a tree
#'
#' @param x a tree from \code{\link{grow_tree}}.
#' @param ... not used.
#' @return The greatest depth of its nodes (0 for a tree of the root alone).
#' @examples
#' depth(grow_tree(Ozone ~ ., data = airquality))
#' @export
depth <- function(x, ...) UseMethod("depth")

#' @rdname depth
#' @export
depth.linsplit_tree <- function(x, ...) max(x$nodes$depth)

#' Variable importance of a tree
#'
#' The importance of a variable is the sum, over the inner nodes split by
#' it, of \eqn{-\log p}{-log p}, \eqn{p} the node's adjusted p-value of that
#' variable: each split counts by the strength of the evidence that chose
#' it, and a variable that splits no node has importance 0.  (Unlike an
#' impurity decrease, it does not grow with the number of a variable's
#' possible splits.)
#'
#' The importance of a variable in a forest (grown with \code{importance =
#' TRUE}) is its permutation importance: the increase of each tree's error
#' on its out-of-bag cases (mean squared error, misclassification rate,
#' or one minus the concordance of a survival response, as
#' \code{\link{oob_error}}) when the variable's values are permuted among
#' those cases, averaged over the trees.  The permutations come from each
#' tree's own random stream, so that the importance, too, is the same on
#' every backend.
#'
#' @param x a tree from \code{\link{grow_tree}}, or a forest from
#'   \code{\link{grow_forest}}.
#' @param ... not used.
#' @return A named double vector, one element per predictor, in decreasing
#'   order.
#' @examples
#' variable_importance(grow_tree(Ozone ~ ., data = airquality))
#' @export
variable_importance <- function(x, ...) UseMethod("variable_importance")

#' @export
variable_importance.default <- function(x, ...)
    tree_stop("variable_importance", "x must be a tree from grow_tree() or a forest from ",
              "grow_forest(), not ", describe(x))

#' @rdname variable_importance
#' @export
variable_importance.linsplit_tree <- function(x, ...) {
    nd <- x$nodes
    inner <- !is.na(nd$left)
    imp <- stats::setNames(double(length(x$variables)), names(x$variables))
    s <- tapply(-nd$log.p[inner], nd$variable[inner], sum)
    imp[names(s)] <- s
    sort(imp, decreasing = TRUE)
}
