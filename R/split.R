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
#'   candidate.  Weights that are not whole numbers are searched too.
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
best_split <- function(x, y, weights = NULL, subset = NULL, select = NULL, minweight = 1,
                       block = NULL) {
    check_threads_option()
    cd <- call_data(x, if (!missing(y)) y, !missing(y), weights, subset, select,
                    argument_name(substitute(x)), scored = FALSE, block = block)
    mw <- as_minweight(minweight)
    d <- cd$data
    keep <- cd$keep
    cases <- cd$cases
    if (!length(keep))
        fail(if (is.null(select)) "x must hold a variable to split, but it has none"
             else "select must choose a variable to split, but it chooses none")
    check_node(d, cases, keep, tests = FALSE)
    m <- .subset2(d, "y_search")
    splits <- vector("list", length(keep))
    for (i in seq_along(keep)) {
        nv <- node_variable(d, cases, keep[i], max_factor_levels,
                            paste("at most", max_factor_levels, "can be searched"))
        v <- nv$v
        raw <- call_entry(
            if (.subset2(d, "design"))
                .Call(R_split_design, v, m, node_weights(d), mw, cases, .subset2(d, "block"))
            else if (is.null(cases)) .Call(R_split, v, m, .subset2(d, "weights"), mw)
            else .Call(R_split_subset, v, m, node_weights(d), mw, cases))
        splits[[i]] <- new_split(raw, nv, mw)
    }
    if (length(splits) == 1L) return(splits[[1L]])
    names(splits) <- names(.subset2(d, "x"))[keep]
    structure(splits, class = "linsplit_splits")
}

# Variable j of the data at the node's cases, as a search takes it: the
# variable (v), its values and weights at the node (xs, and ws, NULL for
# weights of 1), where it is present, the total weight there, its name,
# kind and levels.  An unordered factor may have at most most_levels
# levels; too_many says why.
node_variable <- function(d, cases, j, most_levels, too_many) {
    x <- .subset2(d, "x")
    v <- .subset2(x, j)
    name <- names(x)[j]
    kind <- .subset2(d, "kinds")[[j]]
    lev <- .subset2(d, "levels")[[j]]
    label <- sprintf("variable '%s' of x", name)
    if (kind == "factor" && length(lev) > most_levels)
        fail(sprintf("%s is an unordered factor with %d levels; ", label, length(lev)), too_many)
    unit <- .subset2(d, "unit_weights")
    if (is.null(cases)) {
        xs <- unclass(v)
        ws <- if (unit) NULL else .subset2(d, "weights")
    } else {
        xs <- .subset(v, cases)
        ws <- if (unit) NULL else .subset(.subset2(d, "weights"), cases)
    }
    present <- !is.na(xs)
    total <- if (is.null(ws)) sum(present) else sum(ws[present])
    # Every search forms the moments of y over the cases that count, and
    # those need a total weight of 2 or more.
    if (total < 2)
        fail(sprintf("%s is present only at cases %swhose weights sum to %s; ", label,
                     if (is.null(cases)) "" else "of subset ", format(total)),
             "a split search needs a total weight of at least 2")
    list(v = v, xs = xs, ws = ws, present = present, total = total, name = name, kind = kind,
         levels = lev, classes = .subset2(d, "classes")[[j]])
}

# Labels the bare result: a cut point, or one side code (1 left, 2 right)
# per level.  A cut point takes the class of its variable (FALSE for a
# logical one).  The levels of an unordered factor without weight at the
# node go to neither side: the search sends them left, where nothing of
# the node tells it to.
new_split <- function(raw, nv, minweight) {
    kind <- nv$kind
    lev <- nv$levels
    out <- list(variable = nv$name, kind = kind, found = FALSE, cutpoint = NULL,
                left = NULL, right = NULL, absent = NULL, minweight = minweight)
    if (kind == "factor") {
        found <- !anyNA(raw) && length(raw) > 0L
        out$found <- found
        out$left <- out$right <- out$absent <- character()
        if (found) {
            counted <- nv$present
            if (!is.null(nv$ws)) counted <- counted & nv$ws > 0
            seen <- tabulate(nv$xs[counted], length(lev)) > 0L
            out$left <- lev[raw == 1L & seen]
            out$right <- lev[raw == 2L & seen]
            out$absent <- lev[!seen]
        }
    } else {
        out$found <- !is.na(raw)
        if (kind == "logical") raw <- as.logical(raw)
        else if (!is.null(nv$classes)) attributes(raw) <- nv$classes
        out$cutpoint <- raw
        if (kind == "ordered") {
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
        is.character(s$kind) && length(s$kind) == 1L && s$kind %in% variable_kinds &&
        is.logical(s$found) && length(s$found) == 1L && !is.na(s$found) &&
        is.integer(s$minweight) && length(s$minweight) == 1L && !is.na(s$minweight) &&
        (if (s$kind == "factor") is.null(s$cutpoint)
         else (if (s$kind == "logical") is.logical(s$cutpoint) else is.double(s$cutpoint)) &&
             length(s$cutpoint) == 1L && s$found == !is.na(s$cutpoint)) &&
        (if (s$kind %in% c("factor", "ordered"))
             is.character(s$left) && is.character(s$right) &&
             (is.null(s$absent) || is.character(s$absent)) &&
             !anyDuplicated(c(s$left, s$right, s$absent)) &&
             (length(s$left) > 0L && length(s$right) > 0L) == s$found
         else is.null(s$left) && is.null(s$right))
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
        fail("x must be a result of best_split(), not a changed copy of one")
    cat(sprintf("Best split of '%s' (%s) with minweight %d:\n", x$variable, x$kind,
                x$minweight))
    # A factor of two levels has a single division, taken when both sides
    # carry minweight: no statistic is formed for it.
    two_levels <- x$kind == "factor" && length(c(x$left, x$right, x$absent)) == 2L
    if (!x$found) {
        cat("  no admissible split with a positive score\n")
    } else if (x$kind %in% c("factor", "ordered")) {
        cat("  left:  ", paste(x$left, collapse = ", "), "\n", sep = "")
        cat("  right: ", paste(x$right, collapse = ", "), "\n", sep = "")
        if (length(x$absent))
            cat("  neither: ", paste(x$absent, collapse = ", "),
                " (no weight in the node; split_left() gives NA)\n", sep = "")
        if (x$kind == "ordered")
            cat(sprintf("  (level codes <= %s go left)\n", format(x$cutpoint)))
        if (two_levels)
            cat("  (the only division of two levels: admissible by the side weights,",
                "with no score)\n")
    } else {
        rule <- split_rule(x)
        cat(sprintf("  left:  %s\n  right: %s\n", rule[1L], rule[2L]))
    }
    invisible(x)
}

# The conditions of the two sides, as text.
split_rule <- function(s) {
    if (!s$found) return(c(NA_character_, NA_character_))
    if (s$kind %in% c("factor", "ordered"))
        return(c(paste0("{", paste(s$left, collapse = ", "), "}"),
                 paste0("{", paste(s$right, collapse = ", "), "}")))
    if (s$kind == "logical")
        return(sprintf("%s is %s", s$variable, c("FALSE", "TRUE")))
    cut <- format_cutpoint(s$cutpoint)
    sprintf("%s %s %s", s$variable, c("<=", ">"), cut)
}

#' @rdname best_split
#' @export
print.linsplit_splits <- function(x, ...) {
    if (!is.list(x) || !all(vapply(x, well_formed_split, NA)))
        fail("x must be a result of best_split(), not a changed copy of one")
    cat(sprintf("Best splits of %d variable%s:\n", length(x), if (length(x) == 1L) "" else "s"))
    print(as.data.frame(x), row.names = FALSE, right = FALSE)
    invisible(x)
}

#' @rdname best_split
#' @param row.names,optional ignored.
#' @export
as.data.frame.linsplit_splits <- function(x, row.names = NULL, optional = FALSE, ...) {
    if (!is.list(x) || !all(vapply(x, well_formed_split, NA)))
        fail("x must be a result of best_split(), not a changed copy of one")
    rules <- vapply(x, split_rule, character(2L))
    cut <- vapply(x, function(s) if (s$kind == "factor") NA_real_
                                 else as.double(unclass(s$cutpoint)), 0)
    k <- length(x)
    structure(list(variable = vapply(x, `[[`, "", "variable", USE.NAMES = FALSE),
                   kind = vapply(x, `[[`, "", "kind", USE.NAMES = FALSE),
                   found = vapply(x, `[[`, NA, "found", USE.NAMES = FALSE),
                   cutpoint = unname(cut), left = unname(rules[1L, ]),
                   right = unname(rules[2L, ])),
              row.names = c(NA_integer_, -k), class = "data.frame")
}
