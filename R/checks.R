# Argument handling shared by the exported functions.  Everything here only
# validates and reshapes the user's objects into what the entry points take
# (a list of variables, a double matrix y, integer case weights); no
# statistic is formed in R.

# The largest p * q whose (p * q)^2 covariance entries a 32-bit length holds.
max_components <- 46340L

int_max <- .Machine$integer.max

# The variables as a named list of vectors the entry points accept: double,
# integer, unordered or ordered factor.  Logical variables become integer
# (FALSE = 0, TRUE = 1).
as_variables <- function(x, single_name) {
    if (is.data.frame(x) || (is.list(x) && !is.object(x))) {
        vars <- as.list(x)
        nm <- names(vars)
        if (is.null(nm)) nm <- character(length(vars))
        blank <- is.na(nm) | nm == ""
        nm[blank] <- paste0("V", seq_along(vars))[blank]
        names(vars) <- nm
    } else if (is.atomic(x) || is.factor(x)) {
        vars <- list(x)
        names(vars) <- single_name
    } else {
        stop("x must be a data frame, a list of variables or a single vector, not ",
             describe(x), call. = FALSE)
    }
    vars
}

# Checks one variable and returns it in the form the entry points take.
prepare_variable <- function(v, name, n) {
    label <- sprintf("variable '%s' of x", name)
    if (!is.null(dim(v))) {
        if (length(dim(v)) != 2L || ncol(v) != 1L)
            stop(label, " must be a vector, but it has dimensions ",
                 paste(dim(v), collapse = " x "), call. = FALSE)
        v <- if (is.factor(v)) v else as.vector(v)
    }
    if (is.logical(v) && !is.object(v)) {
        v <- as.integer(v)
    } else if (is.factor(v)) {
        if (!is.integer(unclass(v)))
            stop(label, " is a factor whose codes are not integers", call. = FALSE)
        lev <- levels(v)
        if (is.null(lev)) stop(label, " is a factor without levels", call. = FALSE)
        codes <- unclass(v)
        bad <- which(!is.na(codes) & (codes < 1L | codes > length(lev)))
        if (length(bad))
            stop(label, " has level code ", codes[bad[1L]], " at case ", bad[1L],
                 ", outside its ", length(lev), " levels", call. = FALSE)
        scores <- attr(v, "scores")
        if (is.ordered(v) && !is.null(scores)) {
            if (!(is.numeric(scores) || is.logical(scores)) || is.object(scores))
                stop(label, " has a scores attribute that is not numeric", call. = FALSE)
            used <- suppressWarnings(max(codes, na.rm = TRUE))
            if (used > length(scores))
                stop(label, " has ", length(scores), " scores, but level ", used,
                     " is taken", call. = FALSE)
        }
    } else if (is.character(v)) {
        stop(label, " is a character vector; convert it to a factor first",
             call. = FALSE)
    } else if (is.double(v) || is.integer(v)) {
        if (is.object(v)) v <- as.vector(unclass(v), mode = typeof(v))
        if (is.double(v) && any(is.nan(v)))
            stop(label, " has a NaN at case ", which(is.nan(v))[1L],
                 "; use NA for a missing value", call. = FALSE)
    } else {
        stop(label, " must be numeric, logical or a factor, not ", describe(v),
             call. = FALSE)
    }
    if (length(v) != n)
        stop(label, " has ", length(v), " values, but y has ", n, " rows",
             call. = FALSE)
    v
}

kind_of <- function(v) {
    if (is.ordered(v)) "ordered"
    else if (is.factor(v)) "factor"
    else if (is.integer(v)) "integer"
    else "numeric"
}

# y as an n x q double matrix with column names.  A factor becomes the
# indicator columns of its levels.
as_response <- function(y) {
    if (is.data.frame(y)) {
        ok <- vapply(y, function(col) is.numeric(col) || is.logical(col), NA)
        if (!all(ok))
            stop("y must have only numeric or logical columns, but column '",
                 names(y)[!ok][1L], "' is ", describe(y[[which(!ok)[1L]]]),
                 call. = FALSE)
        m <- matrix(as.double(unlist(y, use.names = FALSE)), nrow = nrow(y),
                    dimnames = list(NULL, names(y)))
    } else if (is.factor(y)) {
        lev <- levels(y)
        m <- matrix(0, length(y), length(lev), dimnames = list(NULL, lev))
        m[cbind(seq_along(y), as.integer(y))] <- 1
        m[is.na(y), ] <- NA_real_
    } else if ((is.numeric(y) || is.logical(y)) && !is.complex(y)) {
        if (!is.null(dim(y)) && length(dim(y)) != 2L)
            stop("y must be a vector or a matrix, but it has ", length(dim(y)),
                 " dimensions", call. = FALSE)
        m <- if (is.matrix(y)) y else matrix(as.vector(y), ncol = 1L)
        cn <- colnames(m)
        storage.mode(m) <- "double"
        m <- matrix(as.vector(m), nrow = nrow(m))
        if (is.null(cn)) cn <- if (ncol(m) == 1L) "y" else paste0("y", seq_len(ncol(m)))
        colnames(m) <- cn
    } else {
        stop("y must be a numeric or logical vector or matrix, a factor or a data ",
             "frame of numeric columns, not ", describe(y), call. = FALSE)
    }
    if (ncol(m) < 1L) stop("y has no columns", call. = FALSE)
    if (ncol(m) > max_components)
        stop("y has ", ncol(m), " columns; at most ", max_components, " are supported",
             call. = FALSE)
    m
}

# Case weights as the integer vector the entry points take.
as_weights <- function(weights, n) {
    if (is.null(weights)) return(rep.int(1L, n))
    if (!(is.integer(weights) || is.double(weights)) || is.object(weights) ||
        !is.null(dim(weights)))
        stop("weights must be a numeric vector of whole numbers, not ", describe(weights),
             call. = FALSE)
    if (length(weights) != n)
        stop("weights has ", length(weights), " elements, but y has ", n, " rows",
             call. = FALSE)
    first <- function(bad) which(bad)[1L]
    if (anyNA(weights))
        stop("weights has a missing value at case ", first(is.na(weights)), call. = FALSE)
    if (any(weights < 0))
        stop("weights must not be negative, but case ", first(weights < 0), " has weight ",
             format(weights[first(weights < 0)]), call. = FALSE)
    if (any(weights > int_max))
        stop("weights must not exceed ", int_max, ", but case ", first(weights > int_max),
             " has weight ", format(weights[first(weights > int_max)]), call. = FALSE)
    if (is.double(weights) && any(weights != round(weights)))
        stop("weights must be whole numbers, but case ", first(weights != round(weights)),
             " has weight ", format(weights[first(weights != round(weights))],
                                    digits = 15), call. = FALSE)
    if (sum(as.double(weights)) > int_max)
        stop("weights sum to ", format(sum(as.double(weights)), digits = 15),
             ", more than ", int_max, call. = FALSE)
    storage.mode(weights) <- "integer"
    attributes(weights) <- NULL
    weights
}

# The kernels skip every case of weight 0, so only the cases that count
# must have finite responses.
check_response_values <- function(y, weights) {
    bad <- !is.finite(y) & weights > 0
    if (any(bad)) {
        at <- which(bad, arr.ind = TRUE)[1L, ]
        stop("y has a non-finite value (", format(y[at[1L], at[2L]]), ") at case ",
             at[1L], " in column '", colnames(y)[at[2L]],
             "', which has a positive weight; drop the case or give it weight 0",
             call. = FALSE)
    }
}

as_minweight <- function(minweight) {
    if (!is.numeric(minweight) || length(minweight) != 1L || is.na(minweight) ||
        minweight < 0 || minweight > int_max || minweight != round(minweight))
        stop("minweight must be one whole number between 0 and ", int_max, ", not ",
             if (is.numeric(minweight) && length(minweight) == 1L) format(minweight)
             else describe(minweight), call. = FALSE)
    as.integer(minweight)
}

describe <- function(v) {
    cls <- class(v)
    if (is.null(v)) "NULL"
    else if (length(v) == 1L && !is.object(v) && is.atomic(v))
        sprintf("%s of type '%s'", format(v), typeof(v))
    else sprintf("an object of class '%s'", paste(cls, collapse = "/"))
}
