#' Best binary split of one variable
#'
#' Searches the binary split of \code{x} whose two-sample linear statistic
#' with \code{y} has the largest maximum absolute standardised value, among
#' the splits whose two sides each carry at least \code{minweight} of case
#' weight.  A numeric, integer or logical variable, a \code{Date},
#' \code{POSIXct} or \code{difftime} variable (on its numbers), and an
#' ordered factor (on its level codes, whatever its scores), is split at a
#' cut point: cases with \code{x <= cutpoint} go left, the others right.  An
#' unordered factor is split into two groups of levels.  Cases where
#' \code{x} is missing take no part.  The search is done by the native entry
#' point \code{\link{R_split}}; this function checks the arguments and
#' labels the result.
#'
#' An unordered factor of two levels has a single division, one level on
#' each side.  It is decided by the side weights alone: it is reported as
#' found when both sides carry at least \code{minweight}, without any
#' statistic being formed, so even when its score would be 0 (a constant
#' \code{y}, say).
#'
#' @inheritParams linstat_expcov
#' @param x for \code{best_split()}, one variable: a numeric, integer or
#'   logical vector, a \code{Date}, \code{POSIXct} or \code{difftime} vector,
#'   or a factor (ordered or not, at most 31 levels when unordered); or a
#'   data frame or list holding exactly one such variable.  Numbers of any
#'   other class (such as \code{integer64}) are refused, as their numbers
#'   need not be their values.  For \code{split_left()}, the values to
#'   send left or right: a vector of the same kind as the variable that was
#'   split (a factor or a character vector of level labels for a factor
#'   split, a vector of the same class for a classed variable), or a data
#'   frame or list, from which the variable of the split's name is taken.
#' @param y the responses, as for \code{\link{linstat_expcov}}.  The moments
#'   of \code{y} over the cases that count must stay within the range of
#'   doubles: for each column, the weighted sum of its absolute values, and
#'   its variance times the squared total weight, must stay below
#'   \eqn{2^{1023}}{2^1023} (about 9e307).  Beyond that the side statistics
#'   would overflow and the search could not tell the splits apart, so such
#'   a \code{y} is refused; rescale it.
#' @param minweight the least sum of case weights on each side of a split, a
#'   whole number.
#' @param block for \code{best_split()}, \code{NULL} or the block of every case,
#'   as for \code{\link{linstat_expcov}()}: each split is then judged by the
#'   maximum statistic of its side under permutations within the blocks (the
#'   side's expectation and variance the sums over the blocks of the
#'   within-block ones), at a cost of blocks times columns of \code{y} per
#'   candidate.
#' @param subset for \code{best_split()}, the cases to search, as for
#'   \code{\link{linstat_expcov}}: the split of the subset's cases alone
#'   (see \code{\link{R_split_subset}}).  For \code{split_left()}, the cases
#'   of \code{x} to send left or right: the result has one element per case
#'   of the subset, in increasing case order.
#' @return \code{best_split()} returns a list of class \code{"linsplit_split"}
#'   with elements
#'   \describe{
#'     \item{\code{variable}, \code{kind}}{as in \code{\link{linstat_expcov}};}
#'     \item{\code{found}}{whether a split was found: an admissible split
#'       with a positive score, or, for an unordered factor of two levels, an
#'       admissible division (see above);}
#'     \item{\code{cutpoint}}{for a cut-point split, the largest value going
#'       left (for an ordered factor a level code; for a \code{Date},
#'       \code{POSIXct} or \code{difftime} variable of that class, with its
#'       time zone or units), \code{NA} if none was found; \code{NULL} for an
#'       unordered factor;}
#'     \item{\code{left}, \code{right}}{for a factor, ordered or not, the
#'       levels going to each side (\code{NULL} for other variables, empty
#'       when no split was found);}
#'     \item{\code{minweight}}{the \code{minweight} used.}
#'   }
#'   \code{split_left()} returns, for each value of \code{x}, \code{TRUE} when
#'   it goes left, \code{FALSE} when it goes right and \code{NA} when it is
#'   missing.  Factor values are matched to the split's levels by their
#'   labels, for ordered and unordered factors alike, so \code{x} may have
#'   its levels in another order or have levels without cases; a value
#'   whose level the split does not know is an error.  A \code{difftime} is
#'   compared in the split's units.  When no split was found, \code{x} is
#'   checked all the same and every value is \code{NA}.
#' @section Threads:
#' A large numeric search (about \eqn{2^{18}}{2^18} or more cases times
#' columns of \code{y}) uses a second thread: it sums the mean and the
#' variances of \code{y} there while R's thread starts to distribute the
#' cases for sorting, then distributes cases beside it, and sorts groups of
#' cases just ahead of the scan on R's thread, which sorts some groups
#' itself rather than wait.  The result is the same, bit for bit, either
#' way; an interrupt (Ctrl-C) stops both threads within some milliseconds.
#'
#' \code{options(linsplit.threads)} is the most threads a search may use:
#' unset (\code{NULL}), the default, or a single whole number of at least 1,
#' integer or double and not \code{NA}.  Today at most 2 are used, so any
#' number above 2 means 2; \code{options(linsplit.threads = 1)} keeps every
#' search on R's thread, for example when several R processes already share
#' the machine's cores.  Any other value (\code{FALSE}, \code{"1"},
#' \code{0}, \code{1.5}, \code{Inf}, a vector of two numbers, ...) makes
#' \code{best_split()} stop with an error.  A factor search whose
#' candidates the level sums cannot tell apart (a response far from 0
#' against its spread, such as coordinates in metres) re-scores them case
#' by case, and shares large such work with a second thread, each
#' candidate's sums formed on one thread.  No other work of the package
#' uses threads, and no thread but R's own ever calls R.
#'
#' @section Memory:
#' A numeric search copies the cases it sorts with their rows of \code{y}.
#' When those copies would take more than 64 MB, it takes them in up to
#' three parts, one after the other, so that the working memory of a large
#' search stays within the size of \code{y} when \code{y} has two or more
#' columns.
#'
#' @seealso \code{\link{linstat_expcov}}; \code{\link{R_split}} for the native
#'   entry point and its bare result.
#' @examples
#' aq <- airquality[!is.na(airquality$Ozone), ]
#' s <- best_split(aq["Temp"], aq$Ozone, minweight = 7)
#' s
#' table(split_left(s, aq))
#'
#' # An unordered factor is split into two groups of levels; here the
#' # response is the indicator columns of the species.
#' size <- cut(iris$Sepal.Length, 4, labels = c("S", "M", "L", "XL"))
#' best_split(list(size = size), iris$Species)
#' # As an ordered factor it is split at a level.
#' o <- best_split(list(size = as.ordered(size)), iris$Species)
#' o
#' split_left(o, c("XL", "S", NA))
#'
#' # A date is split on its numbers, and its cut point is a date.
#' aq$Date <- as.Date(sprintf("1973-%02d-%02d", aq$Month, aq$Day))
#' best_split(aq["Date"], aq$Ozone, minweight = 7)
#'
#' # The next split of a tree's node: the days of the warm side.
#' warm <- split_left(s, aq) %in% FALSE
#' s2 <- best_split(aq["Wind"], aq$Ozone, minweight = 7, subset = warm)
#' s2
#' table(split_left(s2, aq, subset = warm))
#' @export
best_split <- function(x, y, weights = NULL, minweight = 1, subset = NULL, block = NULL) {
    check_threads_option()
    s <- search_inputs(as_variables(x, argument_name(substitute(x))), y, weights, minweight,
                       subset, max_factor_levels,
                       paste("at most", max_factor_levels, "can be searched"))
    block <- as_block(block, s$resp$n)
    raw <- call_entry(if (is.double(s$w) || !is.null(block))
                          .Call(R_split_design, s$v, s$resp$m, s$w, s$mw, s$cases, block)
                      else if (is.null(s$cases)) .Call(R_split, s$v, s$resp$m, s$w, s$mw)
                      else .Call(R_split_subset, s$v, s$resp$m, s$w, s$mw, s$cases))
    new_split(raw, s$v, s$name, s$kind, s$mw, value_attributes(s$var))
}

# The checked inputs of a search of the one variable in vars: the variable
# as the entry points take it (v; var as the user gave it), its name and
# kind, the response, the weights (0 outside the node of subset), the
# minimum weight and the total weight of the cases that count.  An
# unordered factor may have at most most_levels levels; too_many says why.
search_inputs <- function(vars, y, weights, minweight, subset, most_levels, too_many) {
    if (length(vars) != 1L)
        stop("x must hold exactly one variable, but it has ", length(vars), call. = FALSE)
    name <- names(vars)
    label <- sprintf("variable '%s' of x", name)
    resp <- as_response(y)
    n <- resp$n
    cases <- as_subset(subset, n)
    w <- as_weights(weights_of_node(weights, cases, n), n, whole = FALSE)
    # Fractional weights take R_split_design, which reads the weights at the
    # node's cases only.
    if (is.double(w) && !is.null(cases)) w <- as_weights(weights, n, whole = FALSE)
    check_response_values(resp, w)
    mw <- as_minweight(minweight)
    v <- prepare_variable(vars[[1L]], name, n, scored = FALSE)
    kind <- kind_of(v)
    if (kind == "factor" && nlevels(v) > most_levels)
        stop(sprintf("%s is an unordered factor with %d levels; ", label, nlevels(v)), too_many,
             call. = FALSE)
    # Every search forms the moments of y over the cases that count, and
    # those need a total weight of 2 or more.
    present <- present_cases(v)
    total <- check_total_weight(w, present, label)
    if (total < 2)
        stop(sprintf("%s is present only at cases %swhose weights sum to %s; ", label,
                     if (is.null(cases)) "" else "of subset ", format(total)),
             "a split search needs a total weight of at least 2", call. = FALSE)
    check_response_range(resp, w, list(present), label)
    list(v = v, var = vars[[1L]], name = name, kind = kind, resp = resp, w = w, mw = mw,
         cases = cases, total = total)
}

# Labels the bare result: a cut point, or one side code (1 left, 2 right)
# per level.  A cut point of a classed variable takes its class.
new_split <- function(raw, v, name, kind, minweight, cut_attributes) {
    out <- list(variable = name, kind = kind, found = FALSE, cutpoint = NULL,
                left = NULL, right = NULL, minweight = minweight)
    if (kind == "factor") {
        out$found <- !anyNA(raw) && length(raw) > 0L
        lev <- levels(v)
        out$left <- if (out$found) lev[raw == 1L] else character()
        out$right <- if (out$found) lev[raw == 2L] else character()
    } else {
        out$found <- !is.na(raw)
        if (!is.null(cut_attributes)) attributes(raw) <- cut_attributes
        out$cutpoint <- raw
        if (kind == "ordered") {
            lev <- levels(v)
            out$left <- if (out$found) lev[seq_len(raw)] else character()
            out$right <- if (out$found) setdiff(lev, out$left) else character()
        }
    }
    structure(out, class = "linsplit_split")
}

# Whether s is a split as best_split() makes it; split_left and print rely
# on it.
well_formed_split <- function(s) {
    is.list(s) && inherits(s, "linsplit_split") &&
        all(c("variable", "kind", "found", "cutpoint", "left", "right", "minweight")
            %in% names(s)) &&
        is.character(s$variable) && length(s$variable) == 1L &&
        is.character(s$kind) && length(s$kind) == 1L &&
        s$kind %in% c("numeric", "integer", "ordered", "factor") &&
        is.logical(s$found) && length(s$found) == 1L && !is.na(s$found) &&
        is.integer(s$minweight) && length(s$minweight) == 1L && !is.na(s$minweight) &&
        (if (s$kind == "factor") is.null(s$cutpoint)
         else is.double(s$cutpoint) && length(s$cutpoint) == 1L &&
             s$found == !is.na(s$cutpoint)) &&
        (if (s$kind %in% c("factor", "ordered"))
             is.character(s$left) && is.character(s$right) &&
             !anyDuplicated(c(s$left, s$right)) &&
             (length(s$left) > 0L && length(s$right) > 0L) == s$found
         else is.null(s$left) && is.null(s$right))
}

# The values of x that split_left() compares: the variable of that name
# when x is a data frame or a list.
split_variable <- function(split, x) {
    if (inherits(x, "POSIXlt")) x <- as.POSIXct(x)
    if (is.data.frame(x) || (is.list(x) && !is.object(x))) {
        # Named as best_split() names the variables of a data frame or list.
        vars <- as_variables(x, "")
        at <- match(split$variable, names(vars))
        if (is.na(at))
            stop("x is ", if (is.data.frame(x)) "a data frame" else "a list", " without ",
                 "a variable named '", split$variable, "', the variable that was split",
                 call. = FALSE)
        x <- vars[[at]]
        if (inherits(x, "POSIXlt")) x <- as.POSIXct(x)
    }
    x <- strip_asis(x)
    if (!is.null(dim(x))) {
        if (length(dim(x)) != 2L || ncol(x) != 1L)
            stop("x must be a vector, but it has dimensions ",
                 paste(dim(x), collapse = " x "), call. = FALSE)
        if (is.factor(x)) attr(x, "dim") <- NULL
        else x <- structure(as.vector(x), class = oldClass(x),
                            units = attr(x, "units"), tzone = attr(x, "tzone"))
    }
    x
}

#' @rdname best_split
#' @param split a result of \code{best_split()}.
#' @export
split_left <- function(split, x, subset = NULL) {
    if (!well_formed_split(split))
        stop("split must be a result of best_split(), not ", describe(split), call. = FALSE)
    x <- split_variable(split, x)
    cases <- as_subset(subset, length(x), "x")
    if (!is.null(cases)) x <- x[cases]
    if (split$kind %in% c("factor", "ordered")) {
        if (!(is.factor(x) || (is.character(x) && !is.object(x))))
            stop("x must be a factor (or character vector of its levels), like the ",
                 "variable that was split, not ", describe(x), call. = FALSE)
        if (is.factor(x)) {
            x <- check_factor(x, "x")
            codes <- unclass(x)
            labels <- levels(x)[codes]
            missing <- is.na(codes)
        } else {
            labels <- as.vector(x)
            missing <- is.na(labels)
        }
        if (!split$found) return(rep(NA, length(labels)))
        out <- match(labels, split$left, nomatch = 0L) > 0L
        known <- out | match(labels, split$right, nomatch = 0L) > 0L
        unknown <- !known & !missing
        if (any(unknown))
            stop("x has the level '", labels[unknown][1L], "', which the split does not ",
                 "know: it divides the levels ",
                 paste0("'", c(split$left, split$right), "'", collapse = ", "),
                 call. = FALSE)
        out[missing] <- NA
        return(out)
    }
    cls <- time_class_of(split$cutpoint)
    if (is.null(cls)) {
        if (!(is.numeric(x) || is.logical(x)) || is.object(x))
            stop("x must be numeric or logical, like the variable that was split, not ",
                 describe(x), call. = FALSE)
    } else {
        if (!inherits(x, cls))
            stop("x must be of class '", cls, "', like the variable that was split, not ",
                 describe(x), call. = FALSE)
        # The same duration in the split's unit.
        if (cls == "difftime") units(x) <- units(split$cutpoint)
    }
    values <- as.vector(unclass(x))
    if (!split$found) return(rep(NA, length(values)))
    values <- as.double(values)
    as.vector(values <= unclass(split$cutpoint)[1L])
}

# The cut point as the variable shows its values.
format_cutpoint <- function(cut) {
    if (inherits(cut, "POSIXct")) format(cut, digits = 6L, usetz = TRUE)
    else if (inherits(cut, "Date")) format(cut)
    else if (inherits(cut, "difftime")) format(cut, digits = 15L)
    else format(as.vector(cut), digits = 15L)
}

#' @rdname best_split
#' @param ... ignored.
#' @export
print.linsplit_split <- function(x, ...) {
    if (!well_formed_split(x))
        stop("x must be a result of best_split(), not a changed copy of one", call. = FALSE)
    cat(sprintf("Best split of '%s' (%s) with minweight %d:\n", x$variable, x$kind,
                x$minweight))
    # A factor of two levels has a single division, taken when both sides
    # carry minweight: no statistic is formed for it.
    two_levels <- x$kind == "factor" && length(x$left) + length(x$right) == 2L
    if (!x$found) {
        cat("  no admissible split with a positive score\n")
    } else if (x$kind %in% c("factor", "ordered")) {
        cat("  left:  ", paste(x$left, collapse = ", "), "\n", sep = "")
        cat("  right: ", paste(x$right, collapse = ", "), "\n", sep = "")
        if (x$kind == "ordered")
            cat(sprintf("  (level codes <= %s go left)\n", format(x$cutpoint)))
        if (two_levels)
            cat("  (the only division of two levels: admissible by the side weights,",
                "with no score)\n")
    } else {
        cut <- format_cutpoint(x$cutpoint)
        cat(sprintf("  left:  %s <= %s\n  right: %s > %s\n", x$variable, cut,
                    x$variable, cut))
    }
    invisible(x)
}
