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

# What a prepared variable is, as records and splits report it.
variable_kinds <- c("numeric", "integer", "logical", "ordered", "factor")

# Classes of numbers that are split on their numbers and whose cut point is
# reported in the class.  Any other class on a number is refused: its
# numbers may not mean values at all (an integer64 holds int64 bits in
# doubles).
time_classes <- c("Date", "POSIXct", "difftime")

time_class_of <- function(v) {
    # A plain vector (a cut point of a numeric split, at every node of a
    # tree) has none of these classes; inherits(which = TRUE) looks them
    # all up in one call.
    if (!is.object(v)) return(NULL)
    hit <- time_classes[inherits(v, time_classes, which = TRUE) > 0L]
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
        fail("x must be a data frame, a list of variables or a single vector, not ",
             describe(x))
    }
    vars
}

# A factor's codes and levels checked, its levels made character strings.
# `label` names it in messages ("variable 'a' of x", "y").
check_factor <- function(v, label) {
    if (!is.integer(unclass(v)))
        fail(label, " is a factor whose codes are not integers")
    lev <- attr(v, "levels")
    if (is.null(lev)) fail(label, " is a factor without levels")
    if (!is.atomic(lev) || is.object(lev) || !is.null(dim(lev)))
        fail(label, " is a factor whose levels are ", describe(lev),
             ", not character strings")
    lev <- as.character(lev)
    if (anyDuplicated(lev))
        fail(label, " has the level '", lev[anyDuplicated(lev)], "' twice")
    attr(v, "levels") <- lev
    codes <- unclass(v)
    inside <- !anyNA(codes) && length(codes) &&
        min(codes) >= 1L && max(codes) <= length(lev)
    bad <- if (inside) integer()
           else which(!is.na(codes) & (codes < 1L | codes > length(lev)))
    if (length(bad))
        fail(label, " has level code ", codes[bad[1L]], " at case ", bad[1L],
             ", outside its ", length(lev), " levels")
    v
}

# Checks one variable and returns it in the form the entry points take:
# double, integer, unordered or ordered factor.  Logical variables become
# integer (FALSE = 0, TRUE = 1), classed numbers their plain numbers,
# character vectors factors (with the levels factor() gives them).  A
# split search does not consult an ordered factor's scores, so their
# values are checked only where they are used (`scored`).
prepare_variable <- function(v, name, n, scored = TRUE) {
    label <- sprintf("variable '%s' of x", name)
    if (inherits(v, "POSIXlt")) v <- as.POSIXct(v)
    v <- strip_asis(v)
    if (!is.null(dim(v))) {
        if (length(dim(v)) != 2L || ncol(v) != 1L)
            fail(label, " must be a vector, but it has dimensions ",
                 paste(dim(v), collapse = " x "))
        if (is.factor(v)) attr(v, "dim") <- NULL
        else v <- structure(as.vector(v), class = oldClass(v),
                            units = attr(v, "units"), tzone = attr(v, "tzone"))
    }
    if (is.factor(v)) {
        v <- check_factor(v, label)
        scores <- attr(v, "scores")
        if (scored && is.ordered(v) && !is.null(scores)) {
            if (!(is.numeric(scores) || is.logical(scores)) || is.object(scores))
                fail(label, " has a scores attribute that is not numeric")
            codes <- unclass(v)
            used <- if (all(is.na(codes))) 0L else max(codes, na.rm = TRUE)
            if (used > length(scores))
                fail(label, " has ", length(scores), " scores, but level ", used,
                     " is taken")
            taken <- scores[codes[!is.na(codes)]]
            if (any(is.nan(taken) | is.infinite(taken)))
                fail(label, " has a score of ", format(taken[is.nan(taken) |
                     is.infinite(taken)][1L]), " for a level that is taken; ",
                     "scores must be finite (NA for a missing one)")
        }
    } else if (is.object(v) && is.null(time_class_of(v))) {
        fail(label, " is ", describe(v), ", which linsplit cannot split: it splits ",
             "numbers, Date, POSIXct, difftime and factors; convert it to one of them")
    } else if (is.logical(v)) {
        v <- as.integer(v)
    } else if (is.character(v)) {
        # As a tree takes a character column: a factor of its values.
        v <- factor(v)
    } else if (is.double(v) || is.integer(v)) {
        v <- as.vector(unclass(v), mode = typeof(v))
        if (is.double(v) && any(is.nan(v)))
            fail(label, " has a NaN at case ", which(is.nan(v))[1L],
                 "; use NA for a missing value")
    } else {
        fail(label, " must be numeric, logical or a factor, not ", describe(v))
    }
    if (length(v) != n)
        fail(label, " has ", counted(length(v), "value"), ", but y has ", counted(n, "case"))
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

# The kind of a prepared variable; a logical one is "logical" by what it
# was before it became integer (see prepare_data()).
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

# Case weights as the integer vector the entry points take.  Their total
# counts only where a variable is present (see check_total_weight).
#
# With whole = FALSE, weights that are not all whole numbers (or exceed the
# 32-bit range) are kept as a double vector: finite, not negative, of a
# positive sum, for the _design entry points.
as_weights <- function(weights, n, data = "y", whole = TRUE) {
    if (is.null(weights)) return(rep.int(1L, n))
    weights <- strip_asis(weights)
    if (!(is.integer(weights) || is.double(weights)) || is.object(weights) ||
        !is.null(dim(weights)))
        fail("weights must be a numeric vector", if (whole) " of whole numbers", ", not ",
             describe(weights))
    if (length(weights) != n)
        fail("weights has ", counted(length(weights), "element"), ", but ", data, " has ",
             counted(n, "case"))
    first <- function(bad) which(bad)[1L]
    if (anyNA(weights))
        fail("weights has a missing value at case ", first(is.na(weights)))
    if (any(weights < 0))
        fail("weights must not be negative, but case ", first(weights < 0), " has weight ",
             format(weights[first(weights < 0)]))
    if (is.double(weights) && any(is.infinite(weights)))
        fail("weights must be finite, but case ", first(is.infinite(weights)), " has weight ",
             format(weights[first(is.infinite(weights))]))
    if (!whole && is.double(weights) &&
        (any(weights != round(weights)) || any(weights > int_max))) {
        attributes(weights) <- NULL
        if (!(sum(weights) > 0)) fail("weights sum to zero")
        return(weights)
    }
    if (any(weights > int_max))
        fail("weights must not exceed ", int_max, ", but case ", first(weights > int_max),
             " has weight ", format(weights[first(weights > int_max)]))
    if (is.double(weights) && any(weights != round(weights)))
        fail("weights must be whole numbers, but case ", first(weights != round(weights)),
             " has weight ", format(weights[first(weights != round(weights))],
                                    digits = 15))
    storage.mode(weights) <- "integer"
    attributes(weights) <- NULL
    weights
}

# The cases of a node as increasing case numbers, or NULL for every case:
# subset holds case numbers (whole numbers, none repeated) or one TRUE or
# FALSE per case.  `data` names what has the n cases in messages.  With
# sorted = FALSE the case numbers keep the order they were given in.
as_subset <- function(subset, n, data = "y", sorted = TRUE) {
    if (is.null(subset)) return(NULL)
    # A node's case numbers as a tree keeps them, increasing integers,
    # are taken as they are: the checks cost a pass over the node.
    if (is.integer(subset) && is.null(attributes(subset))) {
        m <- length(subset)
        if (!m) return(subset)
        if (identical(is.unsorted(subset, strictly = TRUE), FALSE) && isTRUE(subset[1L] >= 1L) &&
            subset[m] <= n)
            return(subset)
    }
    subset <- strip_asis(subset)
    if (is.object(subset) || !is.null(dim(subset)) ||
        !(is.logical(subset) || is.integer(subset) || is.double(subset)))
        fail("subset must be NULL, case numbers or a logical vector with one entry per ",
             "case, not ", describe(subset))
    if (is.logical(subset)) {
        if (length(subset) != n)
            fail("subset is a logical vector of ", counted(length(subset), "element"),
                 ", but ", data, " has ", counted(n, "case"))
        if (anyNA(subset))
            fail("subset has a missing value at case ", which(is.na(subset))[1L])
        return(which(subset))
    }
    bad <- is.na(subset)
    bad[!bad] <- subset[!bad] < 1 | subset[!bad] > n | subset[!bad] != trunc(subset[!bad])
    if (any(bad)) {
        k <- which(bad)[1L]
        fail("subset must hold case numbers from 1 to ", n, ", but its element ", k, " is ",
             format(subset[k]))
    }
    given <- as.integer(subset)
    cases <- sort.int(given, method = "radix")
    if (anyDuplicated(cases))
        fail("subset holds case ", cases[anyDuplicated(cases)], " more than once")
    if (sorted) cases else given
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
        fail("weights sum to ", format(total, digits = 15), " over the cases where ", label,
             " is present, more than ", int_max)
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
        sprintf("%s has a non-finite value (%s) at case %d", resp$labels[at[[2L]]], value, i))
    fail(what, ", which has a positive weight; drop the case or give it weight 0")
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
        fail(resp$labels[hit$column], " is too large in magnitude: over the cases where ",
             labels[i], " is present, its weighted sum of absolute values or its ",
             "variance times the squared total weight is about 1e", round(hit$log10),
             ", beyond the ", format(response_limit, digits = 3), " that the statistics ",
             "can be formed within; rescale y")
    }
}

# A choice among strings: the default (all of them) gives the first.
one_of <- function(v, choices, arg) {
    if (identical(v, choices)) return(choices[1L])
    if (!is.character(v) || is.object(v) || length(v) != 1L || !isTRUE(any(v == choices)))
        fail(arg, " must be one of ", paste0("\"", choices, "\"", collapse = ", "), ", not ",
             describe(v))
    v
}

# The out-of-memory error of an entry point, in this package's words
# rather than the kernel's.  The entry points signal it with a class of its
# own (src/entry/errors.h), so that it is known without reading its words,
# which R may translate; what follows the entry point's name says how much
# was refused.
reword_no_memory <- function(e) {
    fail("x and y need more memory than is available: ",
         sub("^[A-Za-z_]+: ", "", conditionMessage(e)))
}

as_minweight <- function(minweight) {
    # A whole number, as growers pass it, costs one comparison.
    if (is.double(minweight) && length(minweight) == 1L && is.null(attributes(minweight)) &&
        !is.na(minweight) && minweight >= 0 && minweight <= int_max) {
        mw <- as.integer(minweight)
        if (mw == minweight) return(mw)
    }
    if (!is.numeric(minweight) || is.object(minweight) || length(minweight) != 1L ||
        is.na(minweight) || minweight < 0 || minweight > int_max ||
        minweight != round(minweight))
        fail("minweight must be one whole number between 0 and ", int_max, ", not ",
             describe(minweight))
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
        fail("options(linsplit.threads) must be unset or a single whole number of at ",
             "least 1, not ", describe(v))
}

check_digits <- function(digits) {
    if (is.null(digits)) return(getOption("digits"))
    if (!is.numeric(digits) || is.object(digits) || length(digits) != 1L ||
        is.na(digits) || digits < 1 || digits > 22 || digits != round(digits))
        fail("digits must be a whole number between 1 and 22, not ", describe(digits))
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

# Every error of the R functions: the message, as a condition whose call
# is the call of the package's function that the user called, as R's own
# errors name theirs ("Error in best_split(x, y, subset = s) : ...").
# Within a grower's code this tells which call failed.  The message itself
# never holds the function's name, so that it reads the same however the
# function was reached.
fail <- function(..., class = NULL) {
    cond <- structure(class = c(class, "linsplit_error", "error", "condition"),
                      list(message = paste0(...), call = user_call()))
    stop(cond)
}

# The outermost call on the stack of a function of this package: the one
# the user made (the package's functions call each other, never the
# user's code but for a scores function of node_data()).
user_call <- function() {
    ns <- topenv(environment(user_call))
    for (i in seq_len(sys.nframe())) {
        env <- environment(sys.function(i))
        if (!is.null(env) && identical(topenv(env), ns)) return(sys.call(i))
    }
    NULL
}

# The blocks of the cases: NULL, or one block per case (a factor, or values
# that factor() makes one of), without NA and with two levels or more,
# given to the entry points as a factor without unused levels.
as_block <- function(block, n) {
    if (is.null(block)) return(NULL)
    block <- strip_asis(block)
    if (!is.null(dim(block)) || !(is.factor(block) || is.atomic(block)) || is.list(block))
        fail("block must be NULL or a vector or factor of one block per case, not ",
             describe(block))
    if (length(block) != n)
        fail("block has ", counted(length(block), "element"), ", but y has ", counted(n, "case"))
    if (anyNA(block)) fail("block has a missing value at case ", which(is.na(block))[1L])
    block <- droplevels(as.factor(block))
    if (nlevels(block) < 2L) fail("block has a single level; leave it NULL for an unblocked record")
    block
}
