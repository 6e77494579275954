# Where the cases go: a split applied to values of its variable.

#' Send cases to the sides of a split
#'
#' \code{split_left()} tells for each case whether the split sends it left;
#' \code{split_cases()} gives the case numbers of the node that go left,
#' right, or to neither side, in the order of \code{subset}, so that a
#' grower's children cannot be misaligned with the node's cases.
#'
#' Factor values are matched to the split's levels by their labels, for
#' ordered and unordered factors alike, so \code{x} may have its levels in
#' another order or have levels without cases; a value whose level the
#' split does not know is an error.  A level of an unordered factor that
#' had no weight in the node that was searched (the split's \code{absent}
#' levels) goes to neither side, as a missing value does: the grower
#' decides (the heavier side, say).  A \code{difftime} is compared in the
#' split's units.  When no split was found, \code{x} is checked all the
#' same and no case goes to a side.
#'
#' @param split a result of \code{\link{best_split}} for one variable.
#' @param x the values to send left or right: a vector of the same kind as
#'   the variable that was split (a factor or a character vector of level
#'   labels for a factor split, a vector of the same class for a classed
#'   variable, logical or 0/1 numbers for a logical one), a data frame or
#'   list, from which the variable of the split's name is taken, or
#'   \code{\link{node_data}}.
#' @param subset the cases of \code{x} to send: \code{NULL} for all, case
#'   numbers (none repeated) or a logical vector with one entry per case.
#'   The answer follows the order of \code{subset} (increasing case numbers
#'   for a logical vector).
#' @return \code{split_left()}: for each case, \code{TRUE} when it goes
#'   left, \code{FALSE} when it goes right and \code{NA} when it goes to
#'   neither side (its value is missing, or a level absent from the node
#'   that was searched).  \code{split_cases()}: a list of three integer
#'   vectors of case numbers, \code{left}, \code{right} and \code{neither},
#'   each in the order of \code{subset}.
#' @seealso \code{\link{best_split}}, \code{\link{node_data}}.
#' @examples
#' aq <- airquality[!is.na(airquality$Ozone), ]
#' s <- best_split(aq["Temp"], aq$Ozone, minweight = 7)
#' table(split_left(s, aq))
#' kids <- split_cases(s, aq)
#' lengths(kids)
#'
#' # A node's case numbers in any order: the sides follow it.
#' node <- c(40, 3, 17, 88)
#' split_left(s, aq, subset = node)
#' aq$Temp[node]
#' split_cases(s, aq, subset = node)
#' @export
split_left <- function(split, x, subset = NULL) {
    left <- if (is_node_data(x)) fast_node_sides(split, x, subset)
    if (!is.null(left)) return(left)
    split_sides(split, x, subset)$left
}

#' @rdname split_left
#' @export
split_cases <- function(split, x, subset = NULL) {
    left <- if (is_node_data(x)) fast_node_sides(split, x, subset)
    if (is.null(left)) {
        s <- split_sides(split, x, subset)
        left <- s$left
        subset <- s$cases
    }
    cases <- if (is.null(subset)) seq_along(left) else subset
    list(left = cases[left %in% TRUE], right = cases[left %in% FALSE],
         neither = cases[is.na(left)])
}

# For each case of subset (all of x's when NULL), whether it goes left,
# with the case numbers in the order given.
split_sides <- function(split, x, subset) {
    if (!well_formed_split(split))
        fail("split must be a result of best_split(), not ", describe(split))
    # Checked, its parts are read as those of a plain list: $ on the
    # classed list would look for a method at every read.
    split <- unclass(split)
    if (is_node_data(x)) return(node_sides(split, x, subset))
    x <- split_variable(split, x)
    cases <- as_subset(subset, length(x), "x", sorted = FALSE)
    if (!is.null(cases)) x <- x[cases]
    if (split$kind %in% c("factor", "ordered")) {
        if (!(is.factor(x) || (is.character(x) && !is.object(x))))
            fail("x must be a factor (or character vector of its levels), like the ",
                 "variable that was split, not ", describe(x))
        if (is.factor(x)) {
            x <- check_factor(x, "x")
            return(list(left = code_sides(split, unclass(x), levels(x)), cases = cases))
        }
        labels <- as.vector(x)
        return(list(left = level_sides(split, labels, is.na(labels)), cases = cases))
    }
    cls <- time_class_of(split$cutpoint)
    if (is.null(cls)) {
        if (!(is.numeric(x) || is.logical(x)) || is.object(x))
            fail("x must be ", if (split$kind == "logical") "logical" else "numeric or logical",
                 ", like the variable that was split, not ", describe(x))
    } else {
        if (!inherits(x, cls))
            fail("x must be of class '", cls, "', like the variable that was split, not ",
                 describe(x))
        # The same duration in the split's unit.
        if (cls == "difftime") units(x) <- units(split$cutpoint)
    }
    list(left = cut_sides(split, as.vector(unclass(x))), cases = cases)
}

# Sides of the values of a cut-point split, numbers or logical.
cut_sides <- function(split, values) {
    if (!split$found) return(rep(NA, length(values)))
    as.vector(as.double(values) <= as.double(unclass(split$cutpoint))[1L])
}

# Sides of level labels: NA for a missing label and a level absent from
# the node that was searched, an error for a level the split does not
# know.
level_sides <- function(split, labels, missing) {
    if (!split$found) return(rep(NA, length(labels)))
    out <- match(labels, split$left, nomatch = 0L) > 0L
    known <- out | match(labels, c(split$right, split$absent), nomatch = 0L) > 0L
    unknown <- !known & !missing
    if (any(unknown))
        fail("x has the level '", labels[unknown][1L], "', which the split does not ",
             "know: it divides the levels ",
             paste0("'", c(split$left, split$right, split$absent), "'", collapse = ", "))
    out[missing | labels %in% split$absent] <- NA
    out
}

# Sides of the level codes of a factor with the given levels: the level's
# side looked up by its code, so that the labels of the cases are never
# formed (a level may be NA itself, from addNA(): missing is a missing
# code).
code_sides <- function(split, codes, levels) {
    if (!split$found) return(rep(NA, length(codes)))
    side <- rep(NA, length(levels))
    # match() as %in% does it, without %in%'s call (every split of a tree).
    side[match(levels, split$left, 0L) > 0L] <- TRUE
    side[match(levels, split$right, 0L) > 0L] <- FALSE
    known <- !is.na(side) | match(levels, split$absent, 0L) > 0L
    if (!all(known)) {
        taken <- !is.na(codes) & !known[codes]
        if (any(taken))
            fail("x has the level '", levels[codes[taken][1L]], "', which the split does not ",
                 "know: it divides the levels ",
                 paste0("'", c(split$left, split$right, split$absent), "'", collapse = ", "))
    }
    as.vector(side[codes])
}

# The sides of node data's cases in one native call (R_node_sides), for a
# split, data and case numbers of the ordinary form; NULL for anything
# else, which split_sides() then answers or refuses in its own words (the
# native call answers only where split_sides() gives the same answer).  A
# grower calls this at every split, where split_sides() on node data costs
# some twenty times the native call.
fast_node_sides <- function(split, d, subset) {
    withCallingHandlers(.Call(R_node_sides, split, d, subset),
                        error = function(e) node_failure(e, list(data = d, cases = subset)))
}

# The sides of node data's cases: its variable of the split's name, as
# the data hold it (numbers for a classed variable, 0/1 for a logical).
# As in the other calls on node data, the data's parts are checked only
# when something fails (run_node()): a grower calls this at every split.
node_sides <- function(split, d, subset) {
    run_node(sides_at_node(split, d, subset), list(data = d, cases = subset))
}

sides_at_node <- function(split, d, subset) {
    x <- .subset2(d, "x")
    j <- match(split$variable, names(x))
    if (is.na(j))
        fail("x is node data without a variable named '", split$variable,
             "', the variable that was split")
    check_node_variable(d, j)
    kind <- .subset2(d, "kinds")[[j]]
    cases <- as_subset(subset, .subset2(d, "n"), "x", sorted = FALSE)
    v <- .subset2(x, j)
    values <- if (is.null(cases)) unclass(v) else .subset(v, cases)
    factor_split <- any(split$kind == factor_kinds)
    if (factor_split != any(kind == factor_kinds))
        fail("x is node data whose variable '", split$variable, "' is ", with_article(kind),
             " variable, but the split is of ", with_article(split$kind), " one")
    if (factor_split)
        return(list(left = code_sides(split, values, .subset2(d, "levels")[[j]]), cases = cases))
    cls <- .subset2(d, "classes")[[j]]
    data_class <- if (is.null(cls)) NULL else cls$class[cls$class %in% time_classes][1L]
    if (!identical(time_class_of(split$cutpoint), data_class))
        fail("x is node data whose variable '", split$variable, "' is not of the class ",
             "of the split's cut point")
    if (!is.null(cls$units) && !identical(cls$units, attr(split$cutpoint, "units")))
        values <- as.double(structure(as.double(values), units = cls$units, class = "difftime"),
                            units = attr(split$cutpoint, "units"))
    list(left = cut_sides(split, values), cases = cases)
}

factor_kinds <- c("factor", "ordered")

# The values of x that split_left() compares: the variable of that name
# when x is a data frame or a list.
split_variable <- function(split, x) {
    if (inherits(x, "POSIXlt")) x <- as.POSIXct(x)
    if (is.data.frame(x) || (is.list(x) && !is.object(x))) {
        # Named as best_split() names the variables of a data frame or list.
        vars <- as_variables(x, "")
        at <- match(split$variable, names(vars))
        if (is.na(at))
            fail("x is ", if (is.data.frame(x)) "a data frame" else "a list", " without ",
                 "a variable named '", split$variable, "', the variable that was split")
        x <- vars[[at]]
        if (inherits(x, "POSIXlt")) x <- as.POSIXct(x)
    }
    x <- strip_asis(x)
    if (!is.null(dim(x))) {
        if (length(dim(x)) != 2L || ncol(x) != 1L)
            fail("x must be a vector, but it has dimensions ",
                 paste(dim(x), collapse = " x "))
        if (is.factor(x)) attr(x, "dim") <- NULL
        else x <- structure(as.vector(x), class = oldClass(x),
                            units = attr(x, "units"), tzone = attr(x, "tzone"))
    }
    x
}

# Variable j of node data, checked for what split_left() reads of it.
check_node_variable <- function(d, j) {
    v <- .subset2(.subset2(d, "x"), j)
    type <- typeof(v)
    if (length(v) != .subset2(d, "n") || !(type == "double" || type == "integer"))
        fail("x is node data whose parts were changed; prepare it again with node_data()")
    v
}
