#' Data prepared once, for the calls at every node of a tree
#'
#' Checks the variables, the response and the case weights once and
#' returns them in the form that the native entry points take, so that
#' \code{\link{linstat_test}}, \code{\link{linstat_expcov}},
#' \code{\link{best_split}}, \code{\link{split_profile}},
#' \code{\link{split_left}} and \code{\link{split_cases}} can be called at
#' every node of a tree with the node's case numbers and nothing else: such
#' a call checks the node's case numbers and the choice of variables, and
#' its cost is that of its node, not of the data.
#'
#' @section Variables:
#' Each variable is numeric (double or integer), logical (used as 0 and 1),
#' a \code{Date}, \code{POSIXct} (\code{POSIXlt} is converted) or
#' \code{difftime} vector (used through its numbers: days, seconds since
#' 1970, or its units), a factor, ordered or not, or a character vector,
#' which becomes a factor with the levels \code{factor()} gives it.  Any
#' other type or class is an error that names the variable.  A \code{NaN}
#' is refused (use \code{NA} for a missing value).  An ordered factor's
#' \code{scores} attribute, when it has one, is checked here: the tests use
#' it, the split searches use the level codes.  Unordered factors of more
#' than 31 levels can be tested but not split.
#'
#' @section Responses:
#' \code{y} is turned into the double matrix of scores that the tests and
#' the searches use, one row per case:
#' \describe{
#'   \item{numeric vector, matrix or data frame of numeric columns}{its
#'     values (a logical column of a data frame or a logical matrix as 0 and
#'     1);}
#'   \item{factor}{the indicator columns of its levels;}
#'   \item{logical vector}{a factor of the two levels \code{FALSE} and
#'     \code{TRUE}: their indicator columns;}
#'   \item{ordered factor}{one column: its \code{scores} attribute when it
#'     has one, else its level codes;}
#'   \item{\code{survival::Surv} object, right-censored}{one column, the
#'     log-rank scores of \code{\link{logrank_scores}} with the case
#'     weights;}
#'   \item{any of these with \code{scores} a function}{\code{scores(y)},
#'     which must return a numeric vector or matrix with one row per case
#'     (ranks for a robust tree, for instance).}
#' }
#' Cases of positive weight must have finite scores; drop the others or give
#' them weight 0.  A response whose largest score is tiny (below
#' \eqn{2^{-128}}{2^-128} in magnitude) is multiplied by a power of two,
#' which is exact, so that its variances do not fall below the range of
#' doubles: the tests and the searches are the same, bit for bit, as on the
#' response at an ordinary scale, and \code{linstat_expcov()} scales its
#' records back.  The same holds for a tiny numeric variable in the tests.
#'
#' @section The object:
#' An environment of class \code{"linsplit_node_data"} whose bindings are
#' locked: it cannot be modified, and an attempt to do so is an error.  It
#' holds the parts that a tree grower needs, read with \code{$}:
#' \describe{
#'   \item{\code{n}}{the number of cases;}
#'   \item{\code{x}}{the named list of variables in the form the entry points
#'     take (doubles, integers, factors with character levels; logical as
#'     integer, dates and times as their numbers);}
#'   \item{\code{kinds}}{each variable's kind: \code{"numeric"},
#'     \code{"integer"}, \code{"logical"}, \code{"ordered"} or
#'     \code{"factor"};}
#'   \item{\code{levels}}{each variable's levels (\code{NULL} but for
#'     factors);}
#'   \item{\code{classes}}{for each \code{Date}, \code{POSIXct} or
#'     \code{difftime} variable, the attributes (class, time zone, units)
#'     that give its numbers back their meaning, else \code{NULL};}
#'   \item{\code{y}}{the double matrix of scores, with column names;}
#'   \item{\code{weights}}{the case weights: integers, or doubles when they are
#'     not all whole numbers;}
#'   \item{\code{block}}{the blocks of the cases (a factor), or \code{NULL};}
#'   \item{\code{response}}{the response as given, \code{response_kind} its
#'     kind (\code{"numeric"}, \code{"matrix"}, \code{"data frame"},
#'     \code{"factor"}, \code{"logical"}, \code{"ordered"}, \code{"Surv"},
#'     or \code{"scores"} when a function made the scores) and
#'     \code{response_levels} the classes of a factor or logical response.}
#' }
#' Whole-number weights must sum to at most \code{.Machine$integer.max}.
#'
#' @param x the variables: a data frame, a list of vectors of equal length,
#'   or a single vector.
#' @param y the response (see "Responses").
#' @param weights case weights: \code{NULL} (every case weighs 1) or finite,
#'   non-negative numbers, one per case (whole numbers for permutations and
#'   \code{split_profile()}; see \code{\link{linstat_expcov}}).  Whole
#'   numbers are kept as integers, others as doubles.
#' @param block \code{NULL}, or the block (stratum) of every case, as for
#'   \code{\link{linstat_expcov}()}: every call with the node data then uses
#'   the blocked records, tests and searches.
#' @param scores \code{NULL}, or a function of \code{y} returning the scores
#'   the tests and searches use.
#' @return An object of class \code{"linsplit_node_data"}.
#' @seealso \code{\link{linstat_test}}, \code{\link{best_split}} and
#'   \code{\link{split_cases}}, which take it in place of \code{x}.
#' @examples
#' aq <- airquality[!is.na(airquality$Ozone), ]
#' d <- node_data(aq[c("Solar.R", "Wind", "Temp", "Month")], aq$Ozone)
#' d
#' # The calls at the root, then at the warm days' node.
#' set.seed(1)
#' linstat_test(d)
#' s <- best_split(d, select = "Temp", minweight = 7)
#' kids <- split_cases(s, d)
#' linstat_test(d, subset = kids$right)
#' best_split(d, subset = kids$right, select = c("Wind", "Solar.R"), minweight = 7)
#'
#' # A robust tree's scores: the ranks of y.
#' node_data(aq["Temp"], aq$Ozone, scores = rank)$y[1:3, ]
#' @export
node_data <- function(x, y, weights = NULL, block = NULL, scores = NULL) {
    single <- argument_name(substitute(x))
    if (missing(y)) fail("y is missing: node_data() needs the response")
    if (is_node_data(x)) fail("x is already node data")
    new_node_data(prepare_data(x, y, weights, scores, single_name = single, block = block))
}

is_node_data <- function(x) inherits(x, "linsplit_node_data")

new_node_data <- function(parts) {
    parts$cases <- NULL
    e <- list2env(parts, parent = emptyenv())
    lockEnvironment(e, bindings = TRUE)
    class(e) <- "linsplit_node_data"
    e
}

# The parts every call reads, with the shapes the entry points rely on:
# data whose bindings were unlocked and changed are refused here, in a
# pass of a microsecond or two (the variables themselves are checked where
# a search reads one).
check_node_data <- function(d) {
    n <- .subset2(d, "n")
    p <- .subset2(d, "p")
    y <- .subset2(d, "y_search")
    w <- .subset2(d, "weights")
    b <- .subset2(d, "block")
    ok <- is.environment(d) && environmentIsLocked(d) && is.integer(n) && length(n) == 1L &&
        is.integer(p) && length(p) == 1L && is.double(y) && length(dim(y)) == 2L &&
        dim(y)[1L] == n && length(w) == n && (is.integer(w) || is.double(w)) &&
        (is.null(b) || (typeof(b) == "integer" && length(b) == n)) &&
        identical(.subset2(d, "design"), !is.null(b) || is.double(w)) &&
        length(.subset2(d, "x")) == p &&
        length(.subset2(d, "x_search")) == p && length(.subset2(d, "kinds")) == p &&
        length(.subset2(d, "levels")) == p && is.character(.subset2(d, "names")) &&
        length(.subset2(d, "names")) == p &&
        all(vapply(flags, function(f) is_flag(.subset2(d, f)), NA)) && factor_levels_fit(d)
    if (!isTRUE(ok))
        fail("x is node data whose parts were changed; prepare it again with node_data()")
}

# The flags that tell the calls what to check and which entry point to take.
flags <- c("ordinary", "design", "unit_weights", "weights_fit", "y_in_range", "any_infinite",
           "fits_covariance")

is_flag <- function(v) is.logical(v) && length(v) == 1L && !is.na(v)

# Each factor's levels as the data's variable has them.
factor_levels_fit <- function(d) {
    x <- .subset2(d, "x")
    levels <- .subset2(d, "levels")
    for (j in which(.subset2(d, "kinds") %in% factor_kinds)) {
        lev <- levels[[j]]
        if (!is.character(lev) || length(lev) != length(attr(x[[j]], "levels"))) return(FALSE)
    }
    TRUE
}

#' @export
print.linsplit_node_data <- function(x, ...) {
    n <- x$n
    kinds <- x$kinds
    w <- x$weights
    total <- sum(as.double(w))
    cat(sprintf("Node data: %s case%s%s%s\n", format(n, big.mark = ","), if (n == 1L) "" else "s",
                if (x$unit_weights) "" else sprintf(" of total weight %s",
                                                     format(total, big.mark = ",")),
                if (is.null(x$block)) "" else sprintf(" in %d blocks", nlevels(x$block))))
    counts <- table(factor(kinds, c("numeric", "integer", "logical", "ordered", "factor")))
    counts <- counts[counts > 0]
    cat(sprintf("  %d variable%s: %s\n", length(kinds), if (length(kinds) == 1L) "" else "s",
                if (length(kinds)) paste(sprintf("%d %s", counts, names(counts)), collapse = ", ")
                else "none"))
    shown <- names(x$x)
    if (length(shown) > 8L) shown <- c(shown[1:8], "...")
    if (length(shown)) cat("   ", paste(shown, collapse = ", "), "\n")
    q <- ncol(x$y)
    cat(sprintf("  response: %s, %d score column%s%s\n", x$response_kind, q,
                if (q == 1L) "" else "s",
                if (x$y_exponent != 0L) sprintf(" (multiplied by 2^%d in the searches)",
                                                 x$y_exponent) else ""))
    invisible(x)
}

refuse_change <- function(x, ..., value) {
    fail("node data cannot be modified; prepare it again with node_data()")
}

#' @export
`$<-.linsplit_node_data` <- refuse_change
#' @export
`[[<-.linsplit_node_data` <- refuse_change
#' @export
`[<-.linsplit_node_data` <- refuse_change

#' @export
as.list.linsplit_node_data <- function(x, ...) {
    as.list.environment(x, all.names = TRUE, sorted = TRUE)
}

#' @export
`$.linsplit_node_data` <- function(x, name) {
    if (!exists(name, envir = x, inherits = FALSE))
        fail("node data has no part '", name, "'; see ?node_data")
    get(name, envir = x, inherits = FALSE)
}

# ---------------------------------------------------------------------------
# The one preparation of variables, response and weights.

# The checked variables, response and weights in the form the entry points
# take, with what the results need to be labelled and mapped back.  subset
# (a call of an R function on plain data) makes the weights 0 outside the
# node for the checks, so that only the node's cases are checked; select
# prepares only the variables chosen; scored = FALSE leaves an ordered
# factor's scores unchecked (a search does not use them).  Returns a list;
# node_data() locks it into an environment.
prepare_data <- function(x, y, weights = NULL, scores = NULL, subset = NULL, select = NULL,
                         single_name = "x", scored = TRUE, block = NULL) {
    vars <- as_variables(x, single_name)
    resp <- as_response(y, scores)
    n <- resp$n
    cases <- as_subset(subset, n)
    w <- as_weights(weights_of_node(weights, cases, n), n, whole = FALSE)
    block <- as_block(block, n)
    resp <- response_scores(resp, w)
    check_response_values(resp, w)
    vars <- vars[selection(select, names(vars))]
    p <- length(vars)
    kinds <- character(p)
    levels <- classes <- vector("list", p)
    x_exponent <- integer(p)
    x_infinite <- logical(p)
    x_search <- vars
    for (j in seq_len(p)) {
        orig <- vars[[j]]
        v <- prepare_variable(orig, names(vars)[j], n, scored)
        kinds[j] <- if (is.logical(strip_asis(orig))) "logical" else kind_of(v)
        if (is.factor(v)) levels[j] <- list(levels(v))
        cl <- value_attributes(orig)
        if (!is.null(cl)) classes[j] <- list(cl)
        vars[[j]] <- v
        x_search[j] <- list(v)
        if (is.double(v)) {
            x_infinite[j] <- !is.finite(sum(v, na.rm = TRUE)) && any(is.infinite(v) & w > 0)
            e <- tiny_exponent(v[!is.na(v) & is.finite(v)])
            if (e != 0L) {
                x_exponent[j] <- e
                x_search[j] <- list(times_pow2(v, e))
            }
        } else if (kinds[j] == "ordered" && is.numeric(attr(v, "scores"))) {
            sc <- attr(v, "scores")
            e <- tiny_exponent(sc[is.finite(sc)])
            if (e != 0L) {
                x_exponent[j] <- e
                attr(v, "scores") <- times_pow2(as.double(sc), e)
                x_search[j] <- list(v)
            }
        }
    }
    nm <- names(vars)
    names(kinds) <- names(levels) <- names(classes) <- names(x_exponent) <- nm
    names(x_search) <- nm
    p_most <- max(1L, lengths(levels)[kinds == "factor"])
    m <- resp$m
    ycols <- colnames(m)
    names_of_records <- lapply(seq_len(p), function(j)
        record_names(nm[j], kinds[[j]], levels[[j]], ycols))
    counted <- w > 0
    y_exponent <- tiny_exponent(if (all(counted)) m else m[counted, , drop = FALSE])
    total <- sum(as.double(w))
    # Double weights (fractional ones) have no 32-bit total to keep.
    weights_fit <- is.double(w) || total <= int_max
    y_in_range <- is.null(response_out_of_range(m, w))
    # The first position of each name, looked up without match()'s table.
    positions <- new.env(hash = TRUE, parent = emptyenv(), size = max(1L, p))
    for (j in rev(seq_len(p))) assign(nm[j], j, envir = positions)
    lockEnvironment(positions, bindings = TRUE)
    list(n = n, p = p, x = vars, names = nm, positions = positions, kinds = kinds,
         levels = levels, classes = classes, record_names = names_of_records,
         x_search = x_search, x_exponent = x_exponent, x_infinite = x_infinite,
         any_infinite = any(x_infinite), most_levels = p_most,
         y = m, y_search = if (y_exponent == 0L) m else times_pow2(m, y_exponent),
         y_exponent = y_exponent, y_labels = resp$labels, y_shape = resp$shape,
         y_in_range = y_in_range, weights = w, unit_weights = all(w == 1L),
         weights_fit = weights_fit,
         # Blocks or fractional weights: the calls take the _design entry
         # points (with the node's subset, as the others take theirs).
         block = block, design = !is.null(block) || is.double(w),
         # Data of which a node's call needs no check, nor a rescaling back.
         ordinary = weights_fit && y_in_range && !any(x_infinite) && y_exponent == 0L &&
             all(x_exponent == 0L),
         fits_covariance = as.double(p_most) * ncol(m) <= max_components,
         response = y, response_kind = resp$kind, response_levels = resp$levels,
         cases = cases)
}

# Scores at most this large in magnitude are multiplied by a power of two
# before they are used: below it their products (a variance is of the
# order of x^2 y^2 W) could leave the normal range of doubles, and lose
# bits or become 0.  A power of two changes no bit of what the tests and
# searches compare but its exponent.
tiny_scale <- 2^-128

# The power of two that brings the largest magnitude of v into [1, 2), or
# 0 when v is not tiny (or holds only zeros).
tiny_exponent <- function(v) {
    if (!length(v)) return(0L)
    top <- max(abs(range(v)))
    if (!(top > 0 && top < tiny_scale)) return(0L)
    e <- -as.integer(floor(log2(top)))
    # log2 rounds: make sure that top * 2^e lands in [1, 2).
    while (times_pow2(top, e) >= 2) e <- e - 1L
    while (times_pow2(top, e) < 1) e <- e + 1L
    e
}

# v * 2^e, exactly, in steps that no power of two leaves the double range
# (2^1074 itself is not a double).
times_pow2 <- function(v, e) {
    while (e != 0L) {
        step <- max(-1000L, min(1000L, e))
        v <- v * 2^step
        e <- e - step
    }
    v
}

# ---------------------------------------------------------------------------
# The data and the node of a call of the R functions.

# From node data x (y and weights must not be given again), or prepared
# from x, y and weights for this call.  Returns the prepared data, the
# node's increasing case numbers (NULL for every case) and the positions
# of the chosen variables.
call_data <- function(x, y, y_given, weights, subset, select, single_name, scored = TRUE,
                      block = NULL) {
    if (inherits(x, "linsplit_node_data")) {
        if (y_given) fail("y must not be given with node data, which holds its response")
        if (!is.null(weights))
            fail("weights must not be given with node data, which holds its weights")
        if (!is.null(block))
            fail("block must not be given with node data, which holds its blocks")
        return(node_call(x, subset, select))
    }
    if (!y_given) fail("y is missing: give the response, or x as node_data()")
    d <- prepare_data(x, y, weights, NULL, subset, select, single_name, scored, block)
    list(data = d, cases = d$cases, keep = seq_along(d$x))
}

# Runs the work of a call (expr) on the data and node of cd, so that
# whatever stops it ends in the function's own words: the case numbers that
# an entry point refused, node data whose parts were changed, memory that
# ran out.  The checks run only when something failed, so that a node's
# call does not pay for them.
run_node <- function(expr, cd) {
    withCallingHandlers(expr, error = function(e) node_failure(e, cd))
}

node_failure <- function(e, cd) {
    # The function's own errors pass, but those on a node whose case
    # numbers are not valid, which say so instead.
    d <- cd$data
    if (is.environment(d)) {
        check_node_data(d)
        if (!is.null(cd$cases)) as_subset(cd$cases, .subset2(d, "n"), "x")
    }
    if (inherits(e, "linsplit_error")) return(invisible())
    if (inherits(e, "linsplit_no_memory")) reword_no_memory(e)
    fail(sub("^[A-Za-z_]+: ", "", conditionMessage(e)))
}

# The call on node data d at the node of subset: integer case numbers go to
# the entry points as they are, which check them, and run_node() words
# what they refuse; the data's parts are checked only when something
# fails.
node_call <- function(d, subset, select) {
    if (!is.environment(d)) check_node_data(d)
    # One name, as a grower chooses its variable, is looked up at once.
    keep <- if (is.null(select)) seq_len(.subset2(d, "p"))
            else if (is.character(select) && length(select) == 1L && is.null(attributes(select)))
                position_named(.subset2(d, "positions"), select)
    if (is.null(keep))
        keep <- selection(select, .subset2(d, "names"), .subset2(d, "positions"))
    list(data = d,
         cases = if (is.null(subset) || (is.integer(subset) && is.null(attributes(subset)))) subset
                 else as_subset(subset, .subset2(d, "n"), "x"),
         keep = keep)
}

# The weights of the node's cases for the subset entry points: integer(0)
# stands for a weight of 1 at every case.
node_weights <- function(d) {
    if (.subset2(d, "unit_weights")) integer(0) else .subset2(d, "weights")
}

# The weights as the checks of a node see them: 0 outside it.
masked_weights <- function(d, cases) {
    w <- .subset2(d, "weights")
    if (is.null(cases)) return(w)
    out <- integer(length(w))
    out[cases] <- w[cases]
    out
}

# The checks that the data's flags leave to each call, over the node's
# cases and the chosen variables: infinite values of a variable where the
# statistics use them (tests = TRUE), weights whose sum may leave the 32-bit
# range, a y whose moments may leave the double range.  For ordinary data
# none of them runs.
check_node <- function(d, cases, keep, tests) {
    if (.subset2(d, "weights_fit") && .subset2(d, "y_in_range") &&
        !(tests && .subset2(d, "any_infinite")))
        return(invisible())
    if (!is.null(cases)) cases <- as_subset(cases, .subset2(d, "n"), "x")
    x <- .subset2(d, "x")
    labels <- sprintf("variable '%s' of x", names(x)[keep])
    inf <- if (tests) .subset2(d, "x_infinite")[keep] else logical(length(keep))
    w <- masked_weights(d, cases)
    present <- lapply(keep, function(j) present_cases(x[[j]], scored = tests))
    for (i in seq_along(keep)) {
        v <- x[[keep[i]]]
        if (inf[i] && any(is.infinite(v) & w > 0))
            fail(labels[i], " has an infinite value at case ", which(is.infinite(v) & w > 0)[1L],
                 ", which has a positive weight; its statistics would not be finite")
        if (!.subset2(d, "weights_fit")) check_total_weight(w, present[[i]], labels[i])
    }
    if (!.subset2(d, "y_in_range"))
        check_response_range(list(m = .subset2(d, "y"), labels = .subset2(d, "y_labels")),
                             w, present, labels)
}

# Permutations count units: fractional weights at the node are refused.
check_permutable <- function(d, cases) {
    w <- .subset2(d, "weights")
    if (!is.double(w)) return(invisible())
    if (!is.null(cases)) w <- w[cases]
    bad <- w != round(w) | w > int_max
    if (any(bad))
        fail("weights must be whole numbers for permutation p-values (units to permute), but ",
             "case ", if (is.null(cases)) which(bad)[1L] else cases[which(bad)[1L]],
             " has weight ", format(w[which(bad)[1L]], digits = 15),
             "; use distribution = \"asymptotic\"")
}
