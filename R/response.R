# The response as the double score matrix that the tests and the searches
# use, one row per case, with what messages call each of its columns and
# what a tree needs to map results back (the response's kind, its levels).

# The number of cases of a response of any accepted kind.
response_cases <- function(y) {
    if (is.data.frame(y)) .row_names_info(y, type = 2L) else NROW(y)
}

# Reads y (or scores(y)) into list(m, n, kind, shape, labels, levels):
# m is the n x q double matrix with column names, but for a survival
# response, whose log-rank scores need the weights (response_scores()).
# shape decides how messages describe a non-finite score.
as_response <- function(y, scores = NULL) {
    if (!is.null(scores)) {
        if (!is.function(scores))
            fail("scores must be NULL or a function of y, not ", describe(scores))
        n <- response_cases(y)
        s <- tryCatch(scores(y), error = function(e)
            fail("scores(y) ended in an error: ", conditionMessage(e)))
        if (is.factor(s) || is.data.frame(s) || !(is.numeric(s) || is.logical(s)) ||
            is.object(s) || length(dim(s)) > 2L)
            fail("scores(y) must return a numeric vector or matrix, not ", describe(s))
        resp <- numeric_response(strip_asis(s), "scores(y)")
        if (resp$n != n)
            fail("scores(y) has ", counted(resp$n, "row"), ", but y has ", counted(n, "case"))
        resp$kind <- "scores"
        return(finish_response(resp))
    }
    y <- strip_asis(y)
    resp <- if (is.data.frame(y)) {
        frame_response(y)
    } else if (inherits(y, "Surv")) {
        survival_response(y)
    } else if (is.ordered(y)) {
        y <- check_factor(y, "y")
        codes <- unclass(y)
        sc <- attr(y, "scores")
        values <- if (is.null(sc)) as.double(codes) else ordered_scores(sc, codes)
        list(values = values, n = length(y), cn = "y", shape = "factor", kind = "ordered",
             labels = "y", levels = levels(y))
    } else if (is.factor(y) || (is.logical(y) && is.null(dim(y)) && !is.object(y))) {
        kind <- if (is.logical(y)) "logical" else "factor"
        if (is.logical(y)) y <- factor(y, levels = c(FALSE, TRUE))
        y <- check_factor(y, "y")
        list(n = length(y), cn = levels(y), shape = "factor", kind = kind,
             labels = sprintf("level '%s' of y", levels(y)), levels = levels(y), codes = unclass(y))
    } else if ((is.numeric(y) || is.logical(y)) && !is.object(y)) {
        numeric_response(y, "y")
    } else {
        fail("y must be a numeric or logical vector or matrix, a factor, a survival response ",
             "(Surv) or a data frame of numeric columns, not ", describe(y))
    }
    finish_response(resp)
}

# A numeric or logical vector or matrix; `what` names it in messages.
numeric_response <- function(y, what) {
    dims <- dim(y)
    if (length(dims) > 2L)
        fail(what, " must be a vector or a matrix, but it has ", length(dims), " dimensions")
    shape <- if (length(dims) == 2L) "matrix" else "vector"
    q <- if (shape == "matrix") dims[2L] else 1L
    cn <- if (shape == "matrix") colnames(y) else NULL
    labels <- if (shape == "vector") what
              else if (is.null(cn)) sprintf("column %d of %s", seq_len(q), what)
              else sprintf("column '%s' of %s", cn, what)
    if (is.null(cn)) cn <- if (q == 1L) "y" else sprintf("y%d", seq_len(q))
    list(values = as.double(y), n = NROW(y), cn = cn, shape = shape,
         kind = if (shape == "matrix") "matrix" else "numeric", labels = labels)
}

# A data frame of numeric or logical columns; a matrix column stands for
# its columns.
frame_response <- function(y) {
    n <- .row_names_info(y, type = 2L)
    if (!length(y)) fail("y is a data frame without columns")
    nm <- names(y)
    if (is.null(nm)) nm <- character(length(y))
    blank <- is.na(nm) | nm == ""
    nm[blank] <- paste0("V", seq_along(y))[blank]
    parts <- cn <- vector("list", length(y))
    for (k in seq_along(y)) {
        col <- strip_asis(y[[k]])
        dims <- dim(col)
        if (!(is.numeric(col) || is.logical(col)) || is.object(col) || length(dims) > 2L)
            fail("column '", nm[k], "' of y must be numeric or logical, not ", describe(col))
        if (NROW(col) != n)
            fail("column '", nm[k], "' of y has ", counted(NROW(col), "row"), ", but y has ",
                 counted(n, "row"))
        if (length(dims) == 2L) {
            sub <- colnames(col)
            if (is.null(sub)) sub <- seq_len(dims[2L])
            cn[[k]] <- paste(nm[k], sub, sep = ".")
        } else {
            cn[[k]] <- nm[k]
        }
        parts[[k]] <- as.double(col)
    }
    cn <- unlist(cn)
    list(values = unlist(parts, use.names = FALSE), n = n, cn = cn, shape = "data frame",
         kind = "data frame", labels = sprintf("column '%s' of y", cn))
}

# A right-censored survival response: its times and event indicators, for
# the log-rank scores.
survival_response <- function(y) {
    type <- attr(y, "type")
    if (!identical(type, "right"))
        fail("y is a survival response of type '", format(type), "'; only right-censored ",
             "responses (type 'right') are taken")
    m <- unclass(y)
    if (!is.numeric(m) || length(dim(m)) != 2L || ncol(m) != 2L)
        fail("y is a survival response that is not a matrix of times and statuses")
    list(n = nrow(m), time = as.double(m[, 1L]), status = as.double(m[, 2L]), cn = "logrank",
         shape = "factor", kind = "Surv", labels = "the log-rank scores of y")
}

# An ordered response's scores at its codes (NA where the code or the
# score is missing).
ordered_scores <- function(sc, codes) {
    if (!(is.numeric(sc) || is.logical(sc)) || is.object(sc))
        fail("y has a scores attribute that is not numeric")
    used <- if (all(is.na(codes))) 0L else max(codes, na.rm = TRUE)
    if (used > length(sc))
        fail("y has ", length(sc), " scores, but level ", used, " is taken")
    as.double(sc)[codes]
}

# The checks of the size of the score matrix, and the matrix itself.
finish_response <- function(resp) {
    q <- length(resp$cn)
    if (q < 1L)
        fail(if (resp$shape == "factor") "y is a factor without levels"
             else if (resp$kind == "scores") "scores(y) has no columns" else "y has no columns")
    if (q > max_components)
        fail("y has ", q, " columns; at most ", max_components, " are supported")
    n <- resp$n
    if (as.double(n) * q > int_max)
        fail("y has ", format(as.double(n) * q, big.mark = ","), " values (", n,
             " cases x ", q, " columns); at most ", int_max, " are supported")
    if (!is.null(resp$codes)) {
        m <- matrix(0, n, q)
        codes <- resp$codes
        m[cbind(which(!is.na(codes)), codes[!is.na(codes)])] <- 1
        m[is.na(codes), ] <- NA_real_
        resp$codes <- NULL
    } else if (!is.null(resp$values)) {
        m <- matrix(resp$values, n, q)
        resp$values <- NULL
    } else {
        m <- NULL
    }
    if (!is.null(m)) colnames(m) <- resp$cn
    resp$m <- m
    resp
}

# The scores that need the case weights: a survival response's log-rank
# scores.
response_scores <- function(resp, w) {
    if (!is.null(resp$m)) return(resp)
    resp$m <- matrix(logrank_scores(resp$time, resp$status, w), ncol = 1L,
                     dimnames = list(NULL, resp$cn))
    resp$time <- resp$status <- NULL
    resp
}
