# Reading a model frame into the arrays the tree engine takes: each
# predictor as it is (doubles, whole numbers, a factor's codes: the engine
# reads them into node order itself, so nothing is copied here, and every
# NaN counts as missing, as is.na() has it), the response as its kind and
# the score matrix of node_data()'s preparation, the weights as integers
# where they are whole numbers, else as doubles.

# Everything the engine takes from formula in data, as grow_tree() and
# grow_forest() read it: the frame (tree_frame()), the weights (NULL for 1
# each; integers, or doubles where they are not whole numbers that an int
# holds), the cases missing the response dropped, the response
# (tree_response(): its kind, its scores) and the predictors
# (tree_predictor(): pv, with x their vectors and K their level counts).
tree_inputs <- function(formula, data, weights, subset, na.action, scores_fn, env, fn,
                        distribution = "asymptotic") {
    if (!is.null(subset)) {
        rows <- seq_len(nrow(data))[subset]
        if (anyNA(rows) || length(rows) == 0L)
            tree_stop(fn, "subset must select rows of data")
        data <- data[rows, , drop = FALSE]
        if (!is.null(weights)) {
            if (length(weights) != length(subset) && length(weights) != max(rows, 0))
                tree_stop(fn, "weights has ", length(weights), " values, not one per row of data")
            weights <- weights[rows]
        }
    }
    if (is.character(na.action) && length(na.action) == 1L && !is.na(na.action))
        na.action <- tryCatch(get(na.action, mode = "function", envir = env),
                              error = function(e) NULL)
    if (!is.function(na.action))
        tree_stop(fn, "na.action must be a function such as na.pass or na.omit")
    fr <- tree_frame(formula, data, weights, na.action, fn)
    y <- fr$response
    n <- NROW(y)
    if (n == 0L) tree_stop(fn, "data has no rows")
    w <- tree_weights(fr$weights, n, fn)
    preds <- fr$predictors
    miss <- response_missing(y)
    dropped <- sum(miss)
    if (dropped == n) tree_stop(fn, "every case misses the response")
    if (dropped > 0L) {
        keep <- which(!miss)
        y <- response_rows(y, keep)
        preds <- lapply(preds, function(v) if (is.matrix(v)) v[keep, , drop = FALSE] else v[keep])
        if (!is.null(w)) w <- w[keep]
    }
    w <- engine_weights(w)
    if (!is.null(w) && sum(w) == 0) tree_stop(fn, "every case weight is zero")
    if (is.double(w) && identical(distribution, "permutation"))
        tree_stop(fn, "permutation p-values need whole-number case weights summing to at most ",
                  .Machine$integer.max, " (units to permute); use the asymptotic distribution ",
                  "for these weights")
    resp <- tree_response(y, w, scores_fn, fn)
    pv <- Map(tree_predictor, preds, names(preds), MoreArgs = list(fn = fn))
    list(fr = fr, y = y, w = w, dropped = dropped, resp = resp, pv = pv,
         x = unname(lapply(pv, `[[`, "x")),
         K = vapply(pv, function(p) as.integer(p$K), 0L, USE.NAMES = FALSE))
}

# The predictors and response of formula in data, with the weights:
# columns taken from data as they are where the formula names
# columns only (no copy of the frame), else through model.frame().
tree_frame <- function(formula, data, weights, na.action, fn) {
    if (!inherits(formula, "formula") || length(formula) != 3L)
        tree_stop(fn, "formula must be a two-sided formula such as y ~ x1 + x2, not ",
                  describe(formula))
    if (!is.data.frame(data))
        tree_stop(fn, "data must be a data frame, not ", describe(data))
    tt <- tryCatch(stats::terms(formula, data = data),
                   error = function(e) tree_stop(fn, "the formula does not fit the data: ",
                                                 conditionMessage(e)))
    if (any(attr(tt, "order") > 1L))
        tree_stop(fn, "interaction terms (", attr(tt, "term.labels")[attr(tt, "order") > 1L][1L],
                  ") are not supported: a tree finds interactions itself")
    labels <- attr(tt, "term.labels")
    if (length(labels) == 0L) tree_stop(fn, "the formula has no predictors")
    vars <- as.list(attr(tt, "variables"))[-1L]
    plain <- all(vapply(vars, is.name, NA)) && identical(na.action, stats::na.pass)
    if (plain) {
        names_all <- vapply(vars, as.character, "")
        missing_cols <- setdiff(names_all, names(data))
        if (length(missing_cols))
            tree_stop(fn, "data has no column ", missing_cols[1L])
        frame <- lapply(names_all, function(nm) data[[nm]])
        names(frame) <- names_all
    } else {
        mf <- tryCatch(stats::model.frame(tt, data = data, na.action = na.action,
                                          drop.unused.levels = FALSE),
                       error = function(e) tree_stop(fn, "cannot form the model frame: ",
                                                     conditionMessage(e)))
        frame <- as.list(mf)
        if (!is.null(weights)) {
            keep <- as.integer(rownames(mf))
            if (nrow(mf) != nrow(data)) weights <- weights[keep]
        }
    }
    response <- frame[[1L]]
    preds <- frame[-1L]
    preds <- preds[match(labels, names(preds))]
    names(preds) <- labels
    list(terms = tt, response = response, predictors = preds, weights = weights,
         response_name = deparse(vars[[1L]], width.cutoff = 500L)[1L])
}

# The weights checked: NULL for 1 each, else finite non-negative doubles
# (engine_weights() makes them integers, once the cases missing the
# response are dropped, where the engine's integer path, which grows the
# tree that the same doubles would, can take them).
tree_weights <- function(w, n, fn) {
    if (is.null(w)) return(NULL)
    if (!is.numeric(w) && !is.logical(w) || is.object(w) && !is.numeric(unclass(w)))
        tree_stop(fn, "weights must be a numeric vector, not ", describe(w))
    if (length(w) != n)
        tree_stop(fn, "weights has ", length(w), " values for ", n, " cases")
    w <- as.double(w)
    if (anyNA(w)) tree_stop(fn, "weights must not be missing (case ", which(is.na(w))[1L], ")")
    if (any(w < 0)) tree_stop(fn, "weights must not be negative (case ", which(w < 0)[1L], ")")
    if (any(!is.finite(w)))
        tree_stop(fn, "weights must be finite (case ", which(!is.finite(w))[1L], ")")
    if (!is.finite(sum(w))) tree_stop(fn, "the weights sum beyond the range of doubles")
    w
}

# The checked weights of the cases kept, as the engine takes them: integers
# where every one is a whole number and their sum fits an integer, else the
# doubles.  Decided on the cases kept alone: a case dropped for its missing
# response weighs nothing in the tree.
engine_weights <- function(w) {
    if (!is.null(w) && all(w == round(w)) && sum(w) <= .Machine$integer.max) as.integer(w)
    else w
}

# One predictor as the engine takes it, with what prediction needs to read
# new data the same way: kind "numeric" (a cut point on its numbers; the
# class kept for dates), "ordered" or "factor" (levels kept).  The vector
# itself is handed on wherever the engine can read it (doubles, integers,
# logicals, a factor's codes): nothing is copied.
tree_predictor <- function(v, name, fn, levels = NULL) {
    if (inherits(v, "AsIs")) v <- unclass(v)
    if (is.character(v)) v <- if (is.null(levels)) factor(v) else factor(v, levels = levels)
    if (is.factor(v)) {
        lev <- levels(v)
        if (is.ordered(v)) return(list(x = v, kind = "ordered", levels = lev, K = 0L))
        if (length(lev) > 31L)
            tree_stop(fn, "factor ", name, " has ", length(lev), " levels; the exhaustive ",
                      "search of a factor's splits takes at most 31 (merge levels, or make it ",
                      "ordered)")
        return(list(x = v, kind = "factor", levels = lev, K = max(1L, length(lev))))
    }
    cls <- class(v)
    if (typeof(v) %in% c("double", "integer", "logical") && !is.object(v) ||
        inherits(v, c("Date", "POSIXct", "difftime"))) {
        if (is.matrix(v) && ncol(v) != 1L)
            tree_stop(fn, "predictor ", name, " is a matrix; give its columns one by one")
        return(list(x = v, kind = "numeric", class = cls, tz = attr(v, "tzone"),
                    units = attr(v, "units"), K = 0L))
    }
    tree_stop(fn, "predictor ", name, " is ", describe(v), ", which a tree cannot split ",
              "(numeric, integer, logical, factor, character, Date and POSIXct are)")
}

# The response's kind and what its predictions need, for the cases used,
# with the score matrix of the tests from the library's one preparation of
# a response (as_response(), response_scores(): the scores that node_data()
# and the R functions use): a numeric vector or matrix, a factor
# (indicator columns), an ordered factor (its scores), a logical (a
# two-class factor), a survival response (log-rank scores), or the user's
# scores function of it.
tree_response <- function(y, w, scores_fn, fn) {
    if (inherits(y, "AsIs")) y <- unclass(y)
    if (inherits(y, "Surv")) {
        info <- list(kind = "survival", time = unname(unclass(y)[, 1L]),
                     status = unname(unclass(y)[, 2L]))
    } else if (is.logical(y) || is.factor(y) || is.character(y)) {
        if (is.character(y)) y <- factor(y)
        f <- if (is.logical(y)) factor(y, levels = c(FALSE, TRUE)) else y
        info <- list(kind = if (is.ordered(f)) "ordinal" else "class", levels = levels(f),
                     codes = as.integer(f), logical = is.logical(y))
    } else if (is.numeric(y) && !is.object(y)) {
        info <- if (is.matrix(y) && ncol(y) != 1L) list(kind = "matrix", columns = colnames(y))
        else list(kind = "numeric")
    } else {
        tree_stop(fn, "the response is ", describe(y), "; a numeric vector or matrix, a ",
                  "factor, a logical or a survival::Surv response are supported")
    }
    info$y <- y
    shared <- tryCatch(response_scores(as_response(y, scores_fn), w),
                       linsplit_error = function(e) tree_stop(fn, "the response: ",
                                                              conditionMessage(e)))
    sc <- shared$m
    if (any(!is.finite(sc))) tree_stop(fn, "the response's scores have infinite values")
    # One column: the engine takes the vector itself.
    info$scores <- if (ncol(sc) == 1L) as.vector(sc) else sc
    info
}

# Which cases miss the response (any column of a matrix, either part of a
# survival response).
response_missing <- function(y) {
    if (inherits(y, "Surv") || is.matrix(y)) return(rowSums(is.na(unclass(y))) > 0)
    is.na(y)
}

# The rows `keep` of a response of any kind.
response_rows <- function(y, keep) {
    if (is.matrix(y) || inherits(y, "Surv")) y[keep, , drop = FALSE] else y[keep]
}
