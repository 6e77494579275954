#' Best binary split of one variable
#'
#' Searches the binary split of \code{x} whose two-sample linear statistic
#' with \code{y} has the largest maximum absolute standardised value, among
#' the splits whose two sides each carry at least \code{minweight} of case
#' weight.  A numeric, integer or logical variable, and an ordered factor (on
#' its level codes, whatever its scores), is split at a cut point: cases with
#' \code{x <= cutpoint} go left, the others right.  An unordered factor is
#' split into two groups of levels.  Cases where \code{x} is missing take no
#' part.  The search is done by the native entry point \code{\link{R_split}};
#' this function checks the arguments and labels the result.
#'
#' @inheritParams linstat_expcov
#' @param x one variable: a numeric, integer or logical vector or a factor
#'   (ordered or not, at most 31 levels when unordered), or a data frame or
#'   list holding exactly one such variable.
#' @param minweight the least sum of case weights on each side of a split, a
#'   whole number.
#' @return \code{best_split()} returns a list of class \code{"linsplit_split"}
#'   with elements
#'   \describe{
#'     \item{\code{variable}, \code{kind}}{as in \code{\link{linstat_expcov}};}
#'     \item{\code{found}}{whether an admissible split with a positive score
#'       exists;}
#'     \item{\code{cutpoint}}{for a cut-point split, the largest value going
#'       left (for an ordered factor a level code), \code{NA} if none was
#'       found; \code{NULL} for an unordered factor;}
#'     \item{\code{left}, \code{right}}{for a factor, ordered or not, the
#'       levels going to each side (\code{NULL} for other variables, empty
#'       when no split was found);}
#'     \item{\code{minweight}}{the \code{minweight} used.}
#'   }
#'   \code{split_left()} returns, for each value of \code{x}, \code{TRUE} when
#'   it goes left, \code{FALSE} when it goes right and \code{NA} when it is
#'   missing (or when no split was found).
#' @section Threads:
#' A large numeric search (about \eqn{2^{18}}{2^18} or more cases times
#' columns of \code{y}) uses a second thread: it sums the mean and the
#' variances of \code{y} there while R's thread starts to distribute the
#' cases for sorting, then distributes cases beside it, and sorts groups of
#' cases just ahead of the scan on R's thread, which sorts some groups
#' itself rather than wait.  The result is the
#' same, bit for bit, either way.  Set \code{options(linsplit.threads = 1)}
#' (any number below 2) to keep every search on R's thread, for example
#' when several R processes already share the machine's cores.  No other
#' work of the package uses threads, and no thread but R's own ever calls
#' R; an interrupt (Ctrl-C) stops both threads within some milliseconds.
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
#' table(split_left(s, aq$Temp))
#'
#' # An unordered factor is split into two groups of levels; here the
#' # response is the indicator columns of the species.
#' size <- cut(iris$Sepal.Length, 4, labels = c("S", "M", "L", "XL"))
#' best_split(list(size = size), iris$Species)
#' # As an ordered factor it is split at a level.
#' best_split(list(size = as.ordered(size)), iris$Species)
#' @export
best_split <- function(x, y, weights = NULL, minweight = 1) {
    vars <- as_variables(x, deparse1(substitute(x)))
    if (length(vars) != 1L)
        stop("x must hold exactly one variable, but it has ", length(vars), call. = FALSE)
    name <- names(vars)
    ym <- as_response(y)
    n <- nrow(ym)
    w <- as_weights(weights, n)
    check_response_values(ym, w)
    mw <- as_minweight(minweight)
    v <- prepare_variable(vars[[1L]], name, n)
    kind <- kind_of(v)
    if (kind == "factor" && nlevels(v) > 31L)
        stop(sprintf("variable '%s' of x is an unordered factor with %d levels; ", name,
                     nlevels(v)), "at most 31 can be searched", call. = FALSE)
    # Every search forms the moments of y over the cases that count, and
    # those need a total weight of 2 or more.
    present <- sum(as.double(w[!is.na(v)]))
    if (present < 2)
        stop(sprintf("the cases where variable '%s' of x is present weigh %s in total; ",
                     name, format(present)), "a split search needs at least 2",
             call. = FALSE)
    new_split(.Call(R_split, v, ym, w, mw), v, name, kind, mw)
}

# Labels the bare result: a cut point, or one side code (1 left, 2 right)
# per level.
new_split <- function(raw, v, name, kind, minweight) {
    out <- list(variable = name, kind = kind, found = FALSE, cutpoint = NULL,
                left = NULL, right = NULL, minweight = minweight)
    if (kind == "factor") {
        out$found <- !anyNA(raw) && length(raw) > 0L
        lev <- levels(v)
        out$left <- if (out$found) lev[raw == 1L] else character()
        out$right <- if (out$found) lev[raw == 2L] else character()
    } else {
        out$found <- !is.na(raw)
        out$cutpoint <- raw
        if (kind == "ordered") {
            lev <- levels(v)
            out$left <- if (out$found) lev[seq_len(raw)] else character()
            out$right <- if (out$found) setdiff(lev, out$left) else character()
        }
    }
    structure(out, class = "linsplit_split")
}

#' @rdname best_split
#' @param split a result of \code{best_split()}.
#' @export
split_left <- function(split, x) {
    if (!inherits(split, "linsplit_split"))
        stop("split must be a result of best_split()", call. = FALSE)
    if (!split$found) return(rep(NA, length(x)))
    if (split$kind == "factor") {
        if (!is.factor(x)) stop("x must be a factor, like the variable that was split",
                                call. = FALSE)
        out <- as.character(x) %in% split$left
        out[is.na(x)] <- NA
        return(out)
    }
    if (split$kind == "ordered") {
        if (!is.factor(x)) stop("x must be a factor, like the variable that was split",
                                call. = FALSE)
        return(as.integer(x) <= split$cutpoint)
    }
    if (!(is.numeric(x) || is.logical(x)))
        stop("x must be numeric, like the variable that was split", call. = FALSE)
    as.vector(x) <= split$cutpoint
}

#' @rdname best_split
#' @param ... ignored.
#' @export
print.linsplit_split <- function(x, ...) {
    cat(sprintf("Best split of '%s' (%s) with minweight %d:\n", x$variable, x$kind,
                x$minweight))
    if (!x$found) {
        cat("  no admissible split with a positive score\n")
    } else if (x$kind %in% c("factor", "ordered")) {
        cat("  left:  ", paste(x$left, collapse = ", "), "\n", sep = "")
        cat("  right: ", paste(x$right, collapse = ", "), "\n", sep = "")
        if (x$kind == "ordered")
            cat(sprintf("  (level codes <= %s go left)\n", format(x$cutpoint)))
    } else {
        cat(sprintf("  left:  %s <= %s\n  right: %s > %s\n", x$variable,
                    format(x$cutpoint, digits = 15), x$variable,
                    format(x$cutpoint, digits = 15)))
    }
    invisible(x)
}
