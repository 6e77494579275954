#' Best binary split of a variable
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
#' point \code{\link{R_split}} (\code{\link{R_split_subset}} on a node's
#' cases); this function checks the arguments and labels the result.
#' With \code{\link{node_data}} in place of \code{x} the data are checked
#' once, and a call at a node costs what the node holds.
#'
#' An unordered factor of two levels has a single division, one level on
#' each side.  It is decided by the side weights alone: it is reported as
#' found when both sides carry at least \code{minweight}, without any
#' statistic being formed, so even when its score would be 0 (a constant
#' \code{y}, say).
#'
#' A level of an unordered factor that has no weight in the node searched
#' tells the search nothing; the search puts it on the left, where nothing
#' says it belongs.  The result lists such levels as \code{absent}, on
#' neither side, and \code{\link{split_left}} gives \code{NA} for their
#' cases, as for missing values, so that a grower decides where they go.
#'
#' @inheritParams linstat_expcov
#' @param x the variables: one variable (a numeric, integer or logical
#'   vector, a \code{Date}, \code{POSIXct} or \code{difftime} vector, a
#'   factor, ordered or not and of at most 31 levels when unordered, or a
#'   character vector, taken as a factor), a data frame or list of them, or
#'   \code{\link{node_data}}.  Numbers of any other class (such as
#'   \code{integer64}) are refused, as their numbers need not be their
#'   values.
#' @param y the responses, as for \code{\link{linstat_expcov}} (not given
#'   with node data).  The moments of \code{y} over the cases that count
#'   must stay within the range of doubles: for each column, the weighted
#'   sum of its absolute values, and its variance times the squared total
#'   weight, must stay below \eqn{2^{1023}}{2^1023} (about 9e307).  Beyond
#'   that the side statistics would overflow and the search could not tell
#'   the splits apart, so such a \code{y} is refused; rescale it.  A tiny
#'   \code{y} is searched as at an ordinary scale (see
#'   \code{\link{node_data}}): the same split, bit for bit.
#' @param subset the cases to search, as for \code{\link{linstat_expcov}}:
#'   the split of the subset's cases alone (see \code{\link{R_split_subset}}).
#' @param select which variables of \code{x} to split: \code{NULL} for all,
#'   or their names, positions or a logical vector.
#' @param minweight the least sum of case weights on each side of a split, a
#'   whole number.
#' @param block \code{NULL} or the block of every case, as for
#'   \code{\link{linstat_expcov}()} (not given with node data, which hold
#'   theirs): each split is then judged by the maximum statistic of its side
#'   under permutations within the blocks (the side's expectation and
#'   variance the sums over the blocks of the within-block ones), at a cost
#'   of blocks times columns of \code{y} per candidate.  Weights that are not
#'   whole numbers are searched too.
#' @return For one variable (a single vector, or one chosen by
#'   \code{select}), a list of class \code{"linsplit_split"} with elements
#'   \describe{
#'     \item{\code{variable}, \code{kind}}{as in \code{\link{linstat_expcov}};}
#'     \item{\code{found}}{whether a split was found: an admissible split
#'       with a positive score, or, for an unordered factor of two levels, an
#'       admissible division (see above);}
#'     \item{\code{cutpoint}}{for a cut-point split, the largest value going
#'       left (for an ordered factor a level code; \code{FALSE} for a
#'       logical variable; for a \code{Date}, \code{POSIXct} or
#'       \code{difftime} variable of that class, with its time zone or
#'       units), \code{NA} if none was found; \code{NULL} for an unordered
#'       factor;}
#'     \item{\code{left}, \code{right}}{for a factor, ordered or not, the
#'       levels going to each side (\code{NULL} for other variables, empty
#'       when no split was found);}
#'     \item{\code{absent}}{for an unordered factor, the levels without
#'       weight in the node, on neither side (empty when no split was
#'       found); \code{NULL} for other variables;}
#'     \item{\code{minweight}}{the \code{minweight} used.}
#'   }
#'   For several variables, a list of class \code{"linsplit_splits"} of
#'   such splits, named by the variables, which prints one row per variable
#'   and whose \code{as.data.frame()} is that table (columns
#'   \code{variable}, \code{kind}, \code{found}, \code{cutpoint} as a
#'   number, and the conditions \code{left} and \code{right} as text).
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
#' @seealso \code{\link{split_left}} and \code{\link{split_cases}} to send
#'   cases to the sides; \code{\link{split_profile}} for the score of every
#'   split; \code{\link{node_data}}; \code{\link{R_split}} for the native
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
#' # The next splits of a tree's node, all variables at once: the days of
#' # the warm side.
#' warm <- split_cases(s, aq)$right
#' best_split(aq[c("Wind", "Solar.R", "Month")], aq$Ozone, minweight = 7, subset = warm)
#' @export
best_split <- function(x, y, weights = NULL, subset = NULL, select = NULL, block = NULL,
                       minweight = 1) {
    # select is read before weights, block and x, so that their promises
    # are forced in one order whichever path the call takes.
    named <- is.character(select)
    node <- missing(y) && is.null(weights) && is.null(block) &&
        inherits(x, "linsplit_node_data")
    # A grower's call, one variable of node data at a node, in one native
    # call (R_node_split) where the data and the arguments are of the
    # ordinary form; anything else, and every error of this function's own,
    # is left to the R code below.
    if (named && node && is.environment(x)) {
        s <- withCallingHandlers(.Call(R_node_split, x, subset, select, minweight),
                                 error = function(e) {
                                     check_threads_option()
                                     node_failure(e, list(data = x, cases = subset))
                                 })
        if (!is.null(s)) return(s)
    }
    check_threads_option()
    cd <- if (node) node_call(x, subset, select)
          else call_data(x, if (!missing(y)) y, !missing(y), weights, subset, select,
                         argument_name(substitute(x)), scored = FALSE, block = block)
    mw <- as_minweight(minweight)
    if (!length(cd$keep))
        fail(if (is.null(select)) "x must hold a variable to split, but it has none"
             else "select must choose a variable to split, but it chooses none")
    # run_node(), written out: the grower's calls save a call.
    withCallingHandlers(search_node(cd, mw), error = function(e) node_failure(e, cd))
}

# The best split of each chosen variable at the node.  Written for the
# calls of a grower, millions of them: every step counts (node_variable()
# is this loop's body for split_profile()).
search_node <- function(cd, mw) {
    d <- cd$data
    keep <- cd$keep
    cases <- cd$cases
    if (!.subset2(d, "ordinary")) check_node(d, cases, keep, tests = FALSE)
    m <- .subset2(d, "y_search")
    x <- .subset2(d, "x")
    kinds <- .subset2(d, "kinds")
    unit <- .subset2(d, "unit_weights")
    w <- .subset2(d, "weights")
    # Blocks or fractional weights: the search of the _design entry point.
    design <- .subset2(d, "design")
    b <- .subset2(d, "block")
    one <- length(keep) == 1L
    splits <- if (!one) vector("list", length(keep))
    for (i in seq_along(keep)) {
        j <- keep[i]
        v <- .subset2(x, j)
        kind <- .subset2(kinds, j)
        if (kind == "factor" && length(.subset2(.subset2(d, "levels"), j)) > max_factor_levels)
            too_many_levels(d, j, "at most 31 can be searched")
        xs <- if (is.null(cases)) v else .subset(v, cases)
        ws <- if (unit) NULL else if (is.null(cases)) w else .subset(w, cases)
        present <- !is.na(xs)
        # Every search forms the moments of y over the cases that count, and
        # those need a total weight of 2 or more.
        total <- if (unit) sum(present) else sum(ws[present])
        if (total < 2) too_light(d, j, cases, total)
        raw <- if (design) .Call(R_split_design, v, m, if (unit) integer(0) else w, mw, cases, b)
               else if (is.null(cases)) .Call(R_split, v, m, w, mw)
               else .Call(R_split_subset, v, m, if (unit) integer(0) else w, mw, cases)
        s <- new_split(raw, d, j, kind, xs, ws, mw)
        if (one) return(s)
        splits[[i]] <- s
    }
    names(splits) <- .subset2(d, "names")[keep]
    class(splits) <- "linsplit_splits"
    splits
}

too_many_levels <- function(d, j, why) {
    fail(sprintf("variable '%s' of x is an unordered factor with %d levels; ",
                 .subset2(d, "names")[j], length(.subset2(d, "levels")[[j]])), why)
}

too_light <- function(d, j, cases, total) {
    fail(sprintf("variable '%s' of x is present only at cases %swhose weights sum to %s; ",
                 .subset2(d, "names")[j], if (is.null(cases)) "" else "of subset ",
                 format(total)),
         "a split search needs a total weight of at least 2")
}

# Variable j of the data at the node's cases, as a search takes it: the
# variable (v), its values and weights at the node (xs, and ws, NULL for
# weights of 1), where it is present, the total weight there, j and its
# kind.  An unordered factor may have at most most_levels levels; too_many
# says why.
node_variable <- function(d, cases, j, most_levels, too_many) {
    v <- .subset2(.subset2(d, "x"), j)
    kind <- .subset2(.subset2(d, "kinds"), j)
    if (kind == "factor" && length(.subset2(.subset2(d, "levels"), j)) > most_levels)
        too_many_levels(d, j, too_many)
    unit <- .subset2(d, "unit_weights")
    w <- .subset2(d, "weights")
    xs <- if (is.null(cases)) v else .subset(v, cases)
    ws <- if (unit) NULL else if (is.null(cases)) w else .subset(w, cases)
    present <- !is.na(xs)
    total <- if (unit) sum(present) else sum(ws[present])
    if (total < 2) too_light(d, j, cases, total)
    list(v = v, total = total, kind = kind)
}

# Labels the bare result: a cut point, or one side code (1 left, 2 right)
# per level, made into the split in one native call (R_label_split; at a
# tree's node each R operation on it costs about as much as the search).
# A cut point takes the class of its variable (FALSE for a logical one).
# The levels of an unordered factor without weight at the node go to
# neither side: the search sends them left, where nothing of the node
# tells it to.
new_split <- function(raw, d, j, kind, xs, ws, minweight) {
    .Call(R_label_split, raw, .subset2(.subset2(d, "names"), j), kind,
          .subset2(.subset2(d, "levels"), j), .subset2(.subset2(d, "classes"), j), xs, ws,
          minweight)
}


# Whether s is a split as best_split() makes it; split_left and print rely
# on it.
well_formed_split <- function(s) {
    if (!(is.list(s) && inherits(s, "linsplit_split"))) return(FALSE)
    kind <- .subset2(s, "kind")
    found <- .subset2(s, "found")
    cut <- .subset2(s, "cutpoint")
    mw <- .subset2(s, "minweight")
    variable <- .subset2(s, "variable")
    if (!(is.character(variable) && length(variable) == 1L && is.character(kind) &&
          length(kind) == 1L && !is.na(kind) && any(kind == variable_kinds) &&
          is.logical(found) && length(found) == 1L && !is.na(found) && is.integer(mw) &&
          length(mw) == 1L && !is.na(mw)))
        return(FALSE)
    factor <- kind == "factor"
    if (factor) {
        if (!is.null(cut)) return(FALSE)
    } else if (!((if (kind == "logical") is.logical(cut) else is.double(cut)) &&
                 length(cut) == 1L && found == !is.na(cut))) {
        return(FALSE)
    }
    left <- .subset2(s, "left")
    right <- .subset2(s, "right")
    absent <- .subset2(s, "absent")
    if (factor || kind == "ordered")
        is.character(left) && is.character(right) && (is.null(absent) || is.character(absent)) &&
            !anyDuplicated(c(left, right, absent)) &&
            (length(left) > 0L && length(right) > 0L) == found
    else is.null(left) && is.null(right)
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
