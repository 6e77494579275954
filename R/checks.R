# Argument handling shared by the exported functions.  Everything here only
# validates and reshapes the user's objects into what the entry points take
# (a list of variables, a double matrix y, integer case weights); no
# statistic is formed in R.  Every message names the argument as the user
# passed it (x, y, weights, ...), never the converted object handed on.

# The largest p * q whose (p * q)^2 covariance entries a 32-bit length
# holds, and the most levels of an unordered factor that the level-division
# search takes: max_components and max_factor_levels of src/core/limits.h,
# which a native test checks against these.
max_components <- 46340L
max_factor_levels <- 31L

int_max <- .Machine$integer.max

# Classes of numbers that are split on their numbers and whose cut point is
# reported in the class.  Any other class on a number is refused: its
# numbers may not mean values at all (an integer64 holds int64 bits in
# doubles).
time_classes <- c("Date", "POSIXct", "difftime")

time_class_of <- function(v) {
    hit <- time_classes[vapply(time_classes, function(cl) inherits(v, cl), NA)]
    if (length(hit)) hit[1L] else NULL
}

# I() only protects a column from conversion; it says nothing about the
# values.
strip_asis <- function(v) {
    if (inherits(v, "AsIs")) oldClass(v) <- setdiff(oldClass(v), "AsIs")
    v
}

# The name of a single vector x in messages and results: the expression the
# caller wrote, when it is a short one.  do.call() passes the values
# themselves (quoted, with quote = TRUE), whose deparsed text may be the
# whole vector.
argument_name <- function(expr) {
    quoted <- is.call(expr) && (identical(expr[[1L]], quote(quote)) ||
                                identical(expr[[1L]], quote(base::quote)))
    if (!quoted && (is.symbol(expr) || is.call(expr))) {
        text <- deparse1(expr, collapse = " ")
        if (nchar(text) <= 60L) return(text)
    }
    "x"
}

# The variables as a named list of the user's vectors (prepare_variable
# makes each what the entry points take).
as_variables <- function(x, single_name) {
    if (inherits(x, "POSIXlt")) x <- as.POSIXct(x)
    if (is.data.frame(x) || (is.list(x) && !is.object(x))) {
        vars <- as.list(x)
        nm <- names(vars)
        if (is.null(nm)) nm <- character(length(vars))
        blank <- is.na(nm) | nm == ""
        nm[blank] <- paste0("V", seq_along(vars))[blank]
        names(vars) <- nm
    } else if (!is.null(x) && (is.atomic(x) || is.factor(x))) {
        vars <- list(x)
        names(vars) <- single_name
    } else {
        stop("x must be a data frame, a list of variables or a single vector, not ",
             describe(x), call. = FALSE)
    }
    vars
}

# A factor's codes and levels checked, its levels made character strings.
# `label` names it in messages ("variable 'a' of x", "y").
check_factor <- function(v, label) {
    if (!is.integer(unclass(v)))
        stop(label, " is a factor whose codes are not integers", call. = FALSE)
    lev <- attr(v, "levels")
    if (is.null(lev)) stop(label, " is a factor without levels", call. = FALSE)
    if (!is.atomic(lev) || is.object(lev) || !is.null(dim(lev)))
        stop(label, " is a factor whose levels are ", describe(lev),
             ", not character strings", call. = FALSE)
    lev <- as.character(lev)
    if (anyDuplicated(lev))
        stop(label, " has the level '", lev[anyDuplicated(lev)], "' twice", call. = FALSE)
    attr(v, "levels") <- lev
    codes <- unclass(v)
    inside <- !anyNA(codes) && length(codes) &&
        min(codes) >= 1L && max(codes) <= length(lev)
    bad <- if (inside) integer()
           else which(!is.na(codes) & (codes < 1L | codes > length(lev)))
    if (length(bad))
        stop(label, " has level code ", codes[bad[1L]], " at case ", bad[1L],
             ", outside its ", length(lev), " levels", call. = FALSE)
    v
}

# Checks one variable and returns it in the form the entry points take:
# double, integer, unordered or ordered factor.  Logical variables become
# integer (FALSE = 0, TRUE = 1), classed numbers their plain numbers.  A
# split search does not consult an ordered factor's scores, so their
# values are checked only where they are used (`scored`).
prepare_variable <- function(v, name, n, scored = TRUE) {
    label <- sprintf("variable '%s' of x", name)
    if (inherits(v, "POSIXlt")) v <- as.POSIXct(v)
    v <- strip_asis(v)
    if (!is.null(dim(v))) {
        if (length(dim(v)) != 2L || ncol(v) != 1L)
            stop(label, " must be a vector, but it has dimensions ",
                 paste(dim(v), collapse = " x "), call. = FALSE)
        if (is.factor(v)) attr(v, "dim") <- NULL
        else v <- structure(as.vector(v), class = oldClass(v),
                            units = attr(v, "units"), tzone = attr(v, "tzone"))
    }
    if (is.factor(v)) {
        v <- check_factor(v, label)
        scores <- attr(v, "scores")
        if (scored && is.ordered(v) && !is.null(scores)) {
            if (!(is.numeric(scores) || is.logical(scores)) || is.object(scores))
                stop(label, " has a scores attribute that is not numeric", call. = FALSE)
            codes <- unclass(v)
            used <- if (all(is.na(codes))) 0L else max(codes, na.rm = TRUE)
            if (used > length(scores))
                stop(label, " has ", length(scores), " scores, but level ", used,
                     " is taken", call. = FALSE)
            taken <- scores[codes[!is.na(codes)]]
            if (any(is.nan(taken) | is.infinite(taken)))
                stop(label, " has a score of ", format(taken[is.nan(taken) |
                     is.infinite(taken)][1L]), " for a level that is taken; ",
                     "scores must be finite (NA for a missing one)", call. = FALSE)
        }
    } else if (is.object(v) && is.null(time_class_of(v))) {
        stop(label, " is ", describe(v), ", which linsplit cannot split: it splits ",
             "numbers, Date, POSIXct, difftime and factors; convert it to one of them",
             call. = FALSE)
    } else if (is.logical(v)) {
        v <- as.integer(v)
    } else if (is.character(v)) {
        stop(label, " is a character vector; convert it to a factor first",
             call. = FALSE)
    } else if (is.double(v) || is.integer(v)) {
        v <- as.vector(unclass(v), mode = typeof(v))
        if (is.double(v) && any(is.nan(v)))
            stop(label, " has a NaN at case ", which(is.nan(v))[1L],
                 "; use NA for a missing value", call. = FALSE)
    } else {
        stop(label, " must be numeric, logical or a factor, not ", describe(v),
             call. = FALSE)
    }
    if (length(v) != n)
        stop(label, " has ", counted(length(v), "value"), ", but y has ", counted(n, "case"),
             call. = FALSE)
    v
}

# What the cut point of a classed variable carries over from it.
value_attributes <- function(v) {
    if (inherits(v, "POSIXlt")) v <- as.POSIXct(v)
    cls <- time_class_of(v)
    if (is.null(cls)) return(NULL)
    keep <- attributes(v)[intersect(names(attributes(v)), c("units", "tzone"))]
    c(list(class = setdiff(oldClass(v), "AsIs")), keep)
}

kind_of <- function(v) {
    if (is.ordered(v)) "ordered"
    else if (is.factor(v)) "factor"
    else if (is.integer(v)) "integer"
    else "numeric"
}

# The cases at which a prepared variable is present: an ordered factor
# whose scores are used is missing where its score is.
present_cases <- function(v, scored = FALSE) {
    codes <- unclass(v)
    present <- !is.na(codes)
    scores <- attr(v, "scores")
    if (scored && is.ordered(v) && !is.null(scores))
        present[present] <- !is.na(scores[codes[present]])
    as.vector(present)
}

# y as an n x q double matrix with column names, together with what the
# messages call each column and case of the user's y.  A factor becomes the
# indicator columns of its levels, a matrix column of a data frame its
# columns.
as_response <- function(y) {
    y <- strip_asis(y)
    if (is.data.frame(y)) {
        n <- .row_names_info(y, type = 2L)
        if (!length(y)) stop("y is a data frame without columns", call. = FALSE)
        nm <- names(y)
        if (is.null(nm)) nm <- character(length(y))
        blank <- is.na(nm) | nm == ""
        nm[blank] <- paste0("V", seq_along(y))[blank]
        parts <- vector("list", length(y))
        cn <- list()
        for (k in seq_along(y)) {
            col <- strip_asis(y[[k]])
            dims <- dim(col)
            if (!(is.numeric(col) || is.logical(col)) || is.object(col) || length(dims) > 2L)
                stop("column '", nm[k], "' of y must be numeric or logical, not ",
                     describe(col), call. = FALSE)
            if (NROW(col) != n)
                stop("column '", nm[k], "' of y has ", counted(NROW(col), "row"),
                     ", but y has ", counted(n, "row"), call. = FALSE)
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
        shape <- "data frame"
        labels <- sprintf("column '%s' of y", cn)
        values <- unlist(parts, use.names = FALSE)
    } else if (is.factor(y)) {
        y <- check_factor(y, "y")
        n <- length(y)
        cn <- levels(y)
        shape <- "factor"
        labels <- sprintf("level '%s' of y", cn)
        values <- NULL
    } else if ((is.numeric(y) || is.logical(y)) && !is.object(y)) {
        dims <- dim(y)
        if (length(dims) > 2L)
            stop("y must be a vector or a matrix, but it has ", length(dims),
                 " dimensions", call. = FALSE)
        shape <- if (length(dims) == 2L) "matrix" else "vector"
        n <- NROW(y)
        q <- if (shape == "matrix") dims[2L] else 1L
        cn <- if (shape == "matrix") colnames(y) else NULL
        labels <- if (shape == "vector") "y"
                  else if (is.null(cn)) sprintf("column %d of y", seq_len(q))
                  else sprintf("column '%s' of y", cn)
        if (is.null(cn)) cn <- if (q == 1L) "y" else sprintf("y%d", seq_len(q))
        values <- as.double(y)
    } else {
        stop("y must be a numeric or logical vector or matrix, a factor or a data ",
             "frame of numeric columns, not ", describe(y), call. = FALSE)
    }
    q <- length(cn)
    if (q < 1L)
        stop(if (shape == "factor") "y is a factor without levels" else "y has no columns",
             call. = FALSE)
    if (q > max_components)
        stop("y has ", q, " columns; at most ", max_components, " are supported",
             call. = FALSE)
    if (as.double(n) * q > int_max)
        stop("y has ", format(as.double(n) * q, big.mark = ","), " values (", n,
             " cases x ", q, " columns); at most ", int_max, " are supported",
             call. = FALSE)
    if (shape == "factor") {
        m <- matrix(0, n, q)
        codes <- unclass(y)
        m[cbind(which(!is.na(codes)), codes[!is.na(codes)])] <- 1
        m[is.na(codes), ] <- NA_real_
    } else {
        m <- matrix(values, n, q)
    }
    colnames(m) <- cn
    list(m = m, n = n, shape = shape, labels = labels)
}

# Case weights as the integer vector the entry points take, or, where
# whole is FALSE and some are not whole numbers, as a double vector (for
# the _design entry points).  Their total counts only where a variable is
# present (see check_total_weight).
as_weights <- function(weights, n, whole = TRUE) {
    if (is.null(weights)) return(rep.int(1L, n))
    weights <- strip_asis(weights)
    if (!(is.integer(weights) || is.double(weights)) || is.object(weights) ||
        !is.null(dim(weights)))
        stop("weights must be a numeric vector", if (whole) " of whole numbers", ", not ",
             describe(weights), call. = FALSE)
    if (length(weights) != n)
        stop("weights has ", counted(length(weights), "element"), ", but y has ",
             counted(n, "case"), call. = FALSE)
    first <- function(bad) which(bad)[1L]
    if (anyNA(weights))
        stop("weights has a missing value at case ", first(is.na(weights)), call. = FALSE)
    if (any(weights < 0))
        stop("weights must not be negative, but case ", first(weights < 0), " has weight ",
             format(weights[first(weights < 0)]), call. = FALSE)
    if (is.double(weights) && any(is.infinite(weights)))
        stop("weights must be finite, but case ", first(is.infinite(weights)),
             " has weight ", format(weights[first(is.infinite(weights))]), call. = FALSE)
    if (!whole && is.double(weights) && (any(weights != round(weights)) ||
                                         any(weights > int_max))) {
        attributes(weights) <- NULL
        if (!(sum(weights) > 0)) stop("weights sum to zero", call. = FALSE)
        return(weights)
    }
    if (any(weights > int_max))
        stop("weights must not exceed ", int_max, ", but case ", first(weights > int_max),
             " has weight ", format(weights[first(weights > int_max)]), call. = FALSE)
    if (is.double(weights) && any(weights != round(weights)))
        stop("weights must be whole numbers, but case ", first(weights != round(weights)),
             " has weight ", format(weights[first(weights != round(weights))],
                                    digits = 15), call. = FALSE)
    storage.mode(weights) <- "integer"
    attributes(weights) <- NULL
    weights
}

# The cases of a node as increasing case numbers, or NULL for every case:
# subset holds case numbers (whole numbers, none repeated) or one TRUE or
# FALSE per case.  `data` names what has the n cases in messages.
as_subset <- function(subset, n, data = "y") {
    if (is.null(subset)) return(NULL)
    subset <- strip_asis(subset)
    if (is.object(subset) || !is.null(dim(subset)) ||
        !(is.logical(subset) || is.integer(subset) || is.double(subset)))
        stop("subset must be NULL, case numbers or a logical vector with one entry per ",
             "case, not ", describe(subset), call. = FALSE)
    if (is.logical(subset)) {
        if (length(subset) != n)
            stop("subset is a logical vector of ", counted(length(subset), "element"),
                 ", but ", data, " has ", counted(n, "case"), call. = FALSE)
        if (anyNA(subset))
            stop("subset has a missing value at case ", which(is.na(subset))[1L],
                 call. = FALSE)
        return(which(subset))
    }
    bad <- is.na(subset)
    bad[!bad] <- subset[!bad] < 1 | subset[!bad] > n | subset[!bad] != trunc(subset[!bad])
    if (any(bad)) {
        k <- which(bad)[1L]
        stop("subset must hold case numbers from 1 to ", n, ", but its element ", k, " is ",
             format(subset[k]), call. = FALSE)
    }
    cases <- sort.int(as.integer(subset), method = "radix")
    if (anyDuplicated(cases))
        stop("subset holds case ", cases[anyDuplicated(cases)], " more than once",
             call. = FALSE)
    cases
}

# The weights as the checks see them for a node: 0 outside it, so that no
# check looks at a case outside the node, and only its cases count.
weights_of_node <- function(weights, cases, n) {
    if (is.null(cases)) return(weights)
    if (is.null(weights)) weights <- rep.int(1L, n)
    if (!is.numeric(weights) || length(weights) != n) return(weights)
    outside <- rep.int(TRUE, n)
    outside[cases] <- FALSE
    weights[outside] <- 0L
    weights
}

# The entry points sum the weights of the cases where the variable is
# present in 32 bits.  The double sum is exact up to 2^53, far beyond.
check_total_weight <- function(w, present, label) {
    used <- w[present]
    # Double weights (fractional ones) have no 32-bit total.
    if (is.double(w)) return(sum(used))
    # An integer sum is faster, and exact while it cannot overflow.
    total <- if (as.double(length(used)) * max(0L, used) <= int_max) sum(used)
             else sum(as.double(used))
    if (total > int_max)
        stop("weights sum to ", format(total, digits = 15), " over the cases where ", label,
             " is present, more than ", int_max, call. = FALSE)
    total
}

# The kernels skip every case of weight 0, so only the cases that count
# must have finite responses.
check_response_values <- function(resp, weights) {
    m <- resp$m
    # A finite sum has no NA, NaN or infinite term.
    if (is.finite(sum(m))) return(invisible())
    bad <- !is.finite(m) & weights > 0
    if (!any(bad)) return(invisible())
    at <- which(bad, arr.ind = TRUE)[1L, ]
    i <- at[[1L]]
    value <- format(m[i, at[[2L]]])
    what <- switch(resp$shape,
        factor = sprintf("y is missing at case %d", i),
        vector = sprintf("y has a non-finite value (%s) at case %d", value, i),
        sprintf("%s has a non-finite value (%s) at case %d", resp$labels[at[[2L]]], value, i))
    stop(what, ", which has a positive weight; drop the case or give it weight 0",
         call. = FALSE)
}

# Beyond this the moments of y overflow in the kernels: a side's covariance
# is formed through covInf s^2 (s the side's weight, at most the total W), a
# side's statistic through sums of w |y|.  Half the largest double leaves
# room for the rounding of the sums here and there.
response_limit <- 2^1023

# Whether the moments of y over the counted cases (weight w > 0, with w 0
# where the variable is missing) stay in range: for every column, the sum of
# w |y| and covInf * W^2, with covInf the column's variance (divisor W).
# Each column is scaled by a power of two first, which is exact, so that
# nothing here overflows.  Returns the first column out of range, with the
# base-10 logarithm of the larger of the two, or NULL.
response_out_of_range <- function(m, w) {
    # Most y are nowhere near: below 2^400 every count of cases keeps both
    # far from 2^1023 (at most 4 * 2^800 * W^2, W < 2^31).
    if (length(m) && !anyNA(m) && max(-min(m), max(m)) < 2^400) return(NULL)
    keep <- w > 0
    if (!any(keep)) return(NULL)
    wk <- as.double(w[keep])
    W <- sum(wk)
    for (j in seq_len(ncol(m))) {
        yj <- m[keep, j]
        top <- max(abs(yj))
        if (!(top >= 2^400)) next
        e <- floor(log2(top))
        z <- yj * 2^-e
        size <- sum(wk * abs(z)) * 2^e
        mz <- sum(wk * z) / W
        spread <- sum(wk * (z - mz)^2) / W * W^2 * 2^e * 2^e
        if (!(size < response_limit && spread < response_limit)) {
            lg <- max(log10(sum(wk * abs(z))) + e * log10(2),
                      log10(sum(wk * (z - mz)^2) * W) + 2 * e * log10(2))
            return(list(column = j, log10 = lg))
        }
    }
    NULL
}

# Refuses a y whose moments would overflow; `present` is one logical vector
# per variable.  All counted cases together bound every variable's subset
# (W_s^2 covInf_s <= W^2 covInf for a subset s), so the variables are looked
# at one by one only when the whole is out of range.
check_response_range <- function(resp, w, present, labels) {
    if (is.null(response_out_of_range(resp$m, w))) return(invisible())
    for (i in seq_along(present)) {
        hit <- response_out_of_range(resp$m, w * present[[i]])
        if (is.null(hit)) next
        stop(resp$labels[hit$column], " is too large in magnitude: over the cases where ",
             labels[i], " is present, its weighted sum of absolute values or its ",
             "variance times the squared total weight is about 1e", round(hit$log10),
             ", beyond the ", format(response_limit, digits = 3), " that the statistics ",
             "can be formed within; rescale y", call. = FALSE)
    }
}

# The checked variables, response and weights of linstat_expcov() and
# linstat_test(), in the form the entry points take, with each selected
# variable's label for messages, and the node's cases (NULL for all of
# them).  Case weights outside the node are 0 for the checks, so that only
# its cases count.  most_components bounds p q: the full covariance holds
# (p q)^2 numbers, the variances p q.
prepare_statistics <- function(x, y, weights, subset, select, single_name, most_components,
                               block = NULL) {
    vars <- as_variables(x, single_name)
    resp <- as_response(y)
    n <- resp$n
    cases <- as_subset(subset, n)
    w <- as_weights(weights_of_node(weights, cases, n), n, whole = FALSE)
    block <- as_block(block, n)
    check_response_values(resp, w)
    keep <- selection(select, names(vars))
    vars <- vars[keep]
    labels <- sprintf("variable '%s' of x", names(vars))
    present <- vector("list", length(vars))
    for (i in seq_along(vars)) {
        vars[[i]] <- prepare_variable(vars[[i]], names(vars)[i], n)
        v <- vars[[i]]
        p <- if (kind_of(v) == "factor") nlevels(v) else 1L
        if (as.double(p) * ncol(resp$m) > most_components)
            stop(sprintf("%s has %d levels and y %d columns; ", labels[i], p, ncol(resp$m)),
                 "their product must not exceed ", most_components, call. = FALSE)
        present[[i]] <- present_cases(v, scored = TRUE)
        if (is.double(v) && !is.finite(sum(v, na.rm = TRUE)) && any(is.infinite(v) & w > 0))
            stop(labels[i], " has an infinite value at case ",
                 which(is.infinite(v) & w > 0)[1L], ", which has a positive weight; its ",
                 "statistics would not be finite", call. = FALSE)
        check_total_weight(w, present[[i]], labels[i])
    }
    check_response_range(resp, w, present, labels)
    # Blocks and fractional weights take the _design entry points, which
    # read the weights at the node's cases only.
    design <- !is.null(block) || is.double(w)
    if (design && !is.null(cases) && !is.null(weights)) w <- as_weights(weights, n, whole = FALSE)
    list(vars = vars, resp = resp, w = w, labels = labels, cases = cases, block = block,
         design = design)
}

# The blocks of the cases: NULL, or one code per case (a factor, or values
# that factor() makes one of), without NA and with two levels or more,
# given to the entry points as a factor without unused levels.
as_block <- function(block, n) {
    if (is.null(block)) return(NULL)
    block <- strip_asis(block)
    if (!is.null(dim(block)) || !(is.factor(block) || is.atomic(block)) || is.list(block))
        stop("block must be NULL or a vector or factor of one block per case, not ",
             describe(block), call. = FALSE)
    if (length(block) != n)
        stop("block has ", counted(length(block), "element"), ", but y has ",
             counted(n, "case"), call. = FALSE)
    if (anyNA(block))
        stop("block has a missing value at case ", which(is.na(block))[1L], call. = FALSE)
    block <- droplevels(as.factor(block))
    if (nlevels(block) < 2L)
        stop("block has a single level; leave it NULL for an unblocked record", call. = FALSE)
    block
}

# A choice among strings: the default (all of them) gives the first.
one_of <- function(v, choices, arg) {
    if (identical(v, choices)) return(choices[1L])
    if (!is.character(v) || is.object(v) || length(v) != 1L || !(v %in% choices))
        stop(arg, " must be one of ", paste0("\"", choices, "\"", collapse = ", "), ", not ",
             describe(v), call. = FALSE)
    v
}

# Runs an entry point.  Every argument has been checked, so the one error
# left to it is running out of memory, which is said in this package's
# words rather than the kernel's.  The entry points signal it with a class
# of its own (src/entry/errors.h), so that it is known without reading its
# words, which R may translate; what follows the entry point's name says
# how much was refused.
call_entry <- function(expr) {
    tryCatch(expr, linsplit_no_memory = function(e) {
        stop("x and y need more memory than is available: ",
             sub("^[A-Za-z_]+: ", "", conditionMessage(e)), call. = FALSE)
    })
}

as_minweight <- function(minweight) {
    if (!is.numeric(minweight) || is.object(minweight) || length(minweight) != 1L ||
        is.na(minweight) || minweight < 0 || minweight > int_max ||
        minweight != round(minweight))
        stop("minweight must be one whole number between 0 and ", int_max, ", not ",
             describe(minweight), call. = FALSE)
    as.integer(minweight)
}

# options(linsplit.threads): unset, or the most threads a search may use, a
# single whole number of at least 1 (today at most 2 are used).  Anything
# else would be read in some arbitrary way, so it is refused.
check_threads_option <- function() {
    v <- getOption("linsplit.threads")
    if (is.null(v)) return(invisible())
    ok <- (is.integer(v) || is.double(v)) && !is.object(v) && length(v) == 1L &&
        is.finite(v) && v >= 1 && v == trunc(v)
    if (!ok)
        stop("options(linsplit.threads) must be unset or a single whole number of at ",
             "least 1, not ", describe(v), call. = FALSE)
}

check_digits <- function(digits) {
    if (is.null(digits)) return(getOption("digits"))
    if (!is.numeric(digits) || is.object(digits) || length(digits) != 1L ||
        is.na(digits) || digits < 1 || digits > 22 || digits != round(digits))
        stop("digits must be a whole number between 1 and 22, not ", describe(digits),
             call. = FALSE)
    as.integer(digits)
}

counted <- function(n, noun) sprintf("%d %s%s", n, noun, if (n == 1) "" else "s")

with_article <- function(word) paste(if (grepl("^[aeiou]", word)) "an" else "a", word)

# What the user passed, in a few words.
describe <- function(v) {
    if (is.null(v)) return("NULL")
    if (is.object(v))
        return(sprintf("an object of class '%s'", paste(class(v), collapse = "/")))
    if (is.atomic(v)) {
        dims <- dim(v)
        if (length(v) == 1L && is.null(dims)) {
            text <- if (is.character(v) && !is.na(v)) encodeString(v, quote = "\"")
                    else format(v)
            if (nchar(text) > 40L) text <- paste0(substr(text, 1L, 37L), "...")
            return(sprintf("%s (%s)", text, typeof(v)))
        }
        if (!is.null(dims))
            return(sprintf("%s %s of dimensions %s", with_article(typeof(v)),
                           if (length(dims) == 2L) "matrix" else "array",
                           paste(dims, collapse = " x ")))
        return(sprintf("%s vector of length %d", with_article(typeof(v)), length(v)))
    }
    if (is.list(v)) return(sprintf("a list of length %d", length(v)))
    if (is.function(v)) return("a function")
    if (is.environment(v)) return("an environment")
    if (is.symbol(v)) return("a symbol")
    if (is.language(v)) return("a call")
    sprintf("a value of type '%s'", typeof(v))
}
