#' Linear statistics with their conditional expectation and covariance
#'
#' For every selected variable \eqn{x} and the response matrix \eqn{y}, the
#' linear statistic \eqn{T = \sum_i w_i g(x_i) y_i^\top}{T = sum_i w_i g(x_i) y_i'}
#' together with its expectation and covariance conditional on the data,
#' under all permutations of the cases.  Here \eqn{g(x)} is the value itself
#' for a numeric, integer or logical variable, the scores (or else the level
#' codes) of an ordered factor, and the indicator columns of the levels of an
#' unordered factor.  Cases where the variable is missing take no part in its
#' record, not even in the moments of \eqn{y}.  The computation is done by the
#' native entry point \code{\link{R_LinstatExpCov}}; this function checks the
#' arguments and labels the results.
#'
#' @param x the variables: a data frame, a list of vectors of equal length, or
#'   a single vector.  Each variable is numeric (double or integer), logical
#'   (used as 0 and 1) or a factor, ordered or not.
#' @param y the responses (already transformed as the test needs): a numeric or
#'   logical vector, a numeric matrix, a data frame of numeric columns, or a
#'   factor, which stands for the indicator columns of its levels.  Cases with a
#'   positive weight must have finite responses.
#' @param weights case weights: \code{NULL} (every case weighs 1) or a vector of
#'   non-negative whole numbers, one per case; a case of weight 0 takes no part.
#' @param select which variables of \code{x} to compute: \code{NULL} for all,
#'   or their names, positions or a logical vector.
#' @return \code{linstat_expcov()} returns a list of class \code{"linstat_list"}
#'   with one record of class \code{"linstat"} per selected variable, named by
#'   the variable.  A record is a list with elements
#'   \describe{
#'     \item{\code{variable}}{the name of the variable;}
#'     \item{\code{kind}}{\code{"numeric"}, \code{"integer"}, \code{"ordered"}
#'       or \code{"factor"};}
#'     \item{\code{p}, \code{q}}{the columns of \eqn{g(x)} (the number of levels
#'       of an unordered factor, else 1) and of \eqn{y};}
#'     \item{\code{statistic}}{\eqn{T} as a \eqn{p \times q}{p x q} matrix, rows
#'       named by the levels (or the variable), columns by the columns of
#'       \eqn{y};}
#'     \item{\code{expectation}}{its conditional expectation, laid out
#'       likewise;}
#'     \item{\code{covariance}}{its conditional covariance, a
#'       \eqn{pq \times pq}{pq x pq} matrix whose rows and columns follow
#'       \code{as.vector(statistic)} and are named \code{"row:column"}.}
#'   }
#'   When the cases that count for a variable weigh at most 1 in total, its
#'   statistic, expectation and covariance are zero.
#'
#'   \code{print} shows, next to the statistic and its expectation, the
#'   standardised statistic \eqn{(T - E(T)) / \sqrt{V(T)}}{(T - E(T)) / sqrt(V(T))}
#'   of each component as a reading aid (\code{NA} where the variance is 0).
#' @seealso \code{\link{best_split}}; \code{\link{R_LinstatExpCov}} for the
#'   native entry point and its positional result.
#' @examples
#' aq <- airquality[!is.na(airquality$Ozone), ]
#' st <- linstat_expcov(aq[c("Solar.R", "Wind", "Temp", "Month")], aq$Ozone)
#' st
#' st$Wind$statistic
#'
#' # A factor response stands for its indicator columns; a factor variable
#' # gives one row per level.
#' iris$Size <- cut(iris$Sepal.Length, 3, labels = c("small", "medium", "large"))
#' linstat_expcov(iris["Size"], iris$Species)$Size
#' @export
linstat_expcov <- function(x, y, weights = NULL, select = NULL) {
    vars <- as_variables(x, deparse1(substitute(x)))
    ym <- as_response(y)
    n <- nrow(ym)
    w <- as_weights(weights, n)
    check_response_values(ym, w)
    keep <- selection(select, names(vars))
    vars <- vars[keep]
    for (i in seq_along(vars)) {
        vars[[i]] <- prepare_variable(vars[[i]], names(vars)[i], n)
        p <- if (kind_of(vars[[i]]) == "factor") nlevels(vars[[i]]) else 1L
        if (p * ncol(ym) > max_components)
            stop(sprintf("variable '%s' of x has %d levels and y %d columns; ",
                         names(vars)[i], p, ncol(ym)),
                 "their product must not exceed ", max_components, call. = FALSE)
    }
    raw <- .Call(R_LinstatExpCov, unname(vars), rep.int(TRUE, length(vars)), ym, w)
    out <- Map(new_linstat, raw, vars, names(vars), MoreArgs = list(ycols = colnames(ym)))
    names(out) <- names(vars)
    structure(out, class = "linstat_list")
}

# Positions of the selected variables.
selection <- function(select, nm) {
    all <- seq_along(nm)
    if (is.null(select)) return(all)
    if (is.logical(select)) {
        if (length(select) != length(nm) || anyNA(select))
            stop("select must have one TRUE or FALSE per variable of x (", length(nm),
                 "), without NA", call. = FALSE)
        return(all[select])
    }
    if (is.character(select)) {
        pos <- match(select, nm)
        if (anyNA(pos))
            stop("select names '", select[is.na(pos)][1L], "', which is no variable of x",
                 call. = FALSE)
        return(pos)
    }
    if (is.numeric(select)) {
        if (anyNA(select) || any(select < 1 | select > length(nm) | select != round(select)))
            stop("select must hold positions between 1 and ", length(nm), call. = FALSE)
        return(as.integer(select))
    }
    stop("select must be NULL, names, positions or a logical vector, not ",
         describe(select), call. = FALSE)
}

# Labels one positional record: list((p, q), T, E(T), Cov(T)).
new_linstat <- function(rec, v, name, ycols) {
    p <- rec[[1L]][1L]
    q <- rec[[1L]][2L]
    rows <- if (kind_of(v) == "factor") levels(v) else name
    dn <- list(rows, ycols)
    comp <- paste(rep(rows, q), rep(ycols, each = p), sep = ":")
    structure(list(variable = name, kind = kind_of(v), p = p, q = q,
                   statistic = matrix(rec[[2L]], p, q, dimnames = dn),
                   expectation = matrix(rec[[3L]], p, q, dimnames = dn),
                   covariance = matrix(rec[[4L]], p * q, p * q,
                                       dimnames = list(comp, comp))),
              class = "linstat")
}

# The standardised components, for reading only (NA where the variance is 0).
standardised_view <- function(rec) {
    v <- diag(rec$covariance)
    z <- (as.vector(rec$statistic) - as.vector(rec$expectation)) / sqrt(v)
    z[!(v > 0)] <- NA_real_
    matrix(z, rec$p, rec$q, dimnames = dimnames(rec$statistic))
}

#' @rdname linstat_expcov
#' @param digits significant digits to print.
#' @param ... ignored.
#' @export
print.linstat <- function(x, digits = getOption("digits"), ...) {
    cat(sprintf("Linear statistic of '%s' (%s, p = %d) with y (q = %d)\n", x$variable,
                x$kind, x$p, x$q))
    cat("statistic:\n")
    print(x$statistic, digits = digits)
    cat("expectation:\n")
    print(x$expectation, digits = digits)
    cat("standardised (statistic - expectation) / sqrt(variance), for reading:\n")
    print(standardised_view(x), digits = digits)
    cat(sprintf("covariance: %d x %d matrix in $covariance\n", x$p * x$q, x$p * x$q))
    invisible(x)
}

#' @rdname linstat_expcov
#' @export
print.linstat_list <- function(x, digits = getOption("digits"), ...) {
    if (!length(x)) {
        cat("Linear statistics of no variable\n")
        return(invisible(x))
    }
    cat(sprintf("Linear statistics of %d variable%s with y (q = %d)\n", length(x),
                if (length(x) == 1L) "" else "s", x[[1L]]$q))
    maxz <- vapply(x, function(r) {
        z <- standardised_view(r)
        if (all(is.na(z))) NA_real_ else max(abs(z), na.rm = TRUE)
    }, 0)
    tab <- data.frame(kind = vapply(x, `[[`, "", "kind"),
                      p = vapply(x, `[[`, 0L, "p"),
                      `max |standardised|` = signif(maxz, digits),
                      check.names = FALSE, row.names = names(x))
    print(tab)
    cat("Each record, e.g. x[[1]], holds statistic, expectation and covariance.\n")
    invisible(x)
}
