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
#' The statistics must be formed within the range of doubles.  Cases with
#' a positive weight must therefore have finite values of \eqn{y} and of a
#' numeric variable, and \eqn{y} is refused when, over the cases that count
#' for a variable, a column's weighted sum of absolute values or its
#' variance times the squared total weight reaches \eqn{2^{1023}}{2^1023}
#' (about 9e307); a variable whose statistics with \eqn{y} still leave the
#' range (values of \eqn{x} far beyond 1e150, say) is refused as well.  At
#' the other end, tiny data (\eqn{y} or a numeric variable below
#' \eqn{2^{-128}}{2^-128} in magnitude) are multiplied by a power of two,
#' which is exact, and the records scaled back by it; a record whose
#' variances fall below the smallest normal double (2.2e-308) in the data's
#' own scale cannot be represented and is refused.
#'
#' @param x the variables: a data frame, a list of vectors of equal length, a
#'   single vector, or \code{\link{node_data}} (prepared once, for the calls
#'   at every node; \code{y} and \code{weights} are then not given).  Each
#'   variable is numeric (double or integer), logical (used as 0 and 1), a
#'   \code{Date}, \code{POSIXct} or \code{difftime} vector (used through its
#'   numbers: days, seconds since 1970, or its units), a factor, ordered or
#'   not, or a character vector (taken as a factor).  Numbers of any other
#'   class are refused.
#' @param y the responses: a numeric or logical vector, a numeric matrix, a
#'   data frame of numeric or logical columns (a matrix column stands for its
#'   columns), a factor (the indicator columns of its levels), a logical
#'   vector (a factor of \code{FALSE} and \code{TRUE}), an ordered factor (its
#'   scores), or a right-censored \code{survival::Surv} response (its
#'   log-rank scores); see "Responses" in \code{\link{node_data}}.  Cases
#'   with a positive weight must have finite scores.
#' @param weights case weights: \code{NULL} (every case weighs 1) or a vector of
#'   finite, non-negative numbers, one per case; a case of weight 0 takes no
#'   part.  Whole numbers count replications; over the cases where a variable
#'   is present they must then sum to at most \code{.Machine$integer.max}.
#'   Other weights (survey or inverse-probability weights) enter the same
#'   formulas with \eqn{W = \sum_i w_i}{W = sum(w)}; whole numbers given as
#'   doubles give the results of the same integers, bit for bit.
#' @param block \code{NULL}, or the block (stratum) of every case: a factor or
#'   a vector that \code{factor()} turns into one, without \code{NA}, with two
#'   levels or more (or held by node data).  Cases are then exchangeable
#'   within their block only: the statistic is unchanged, its expectation and
#'   covariance are the sums over the blocks of the within-block ones (each
#'   block with its own weights' sum \eqn{W_b}; a block whose weights sum to
#'   at most 1 adds its statistic to the expectation and nothing to the
#'   covariance), and permutations run within blocks.  The blocked quadratic
#'   test of a two-level factor against a two-class response is
#'   \code{mantelhaen.test(correct = FALSE)}'s statistic on the 2 x 2 x K
#'   tables: both use the conditional variance with \eqn{W_b - 1}, so no
#'   \eqn{(W - 1)/W} factor separates them.
#' @param select which variables of \code{x} to compute: \code{NULL} for all,
#'   or their names, positions or a logical vector.
#' @param covariance \code{"full"} for the covariance of \eqn{T}, or
#'   \code{"variances"} for its \eqn{pq} variances alone (the diagonal of the
#'   covariance, bit for bit), which take memory \eqn{O(pq)} rather than
#'   \eqn{O((pq)^2)}: a factor of 31 levels with 100 columns of \eqn{y} has
#'   3,100 components, 77 MB of covariance and 25 kB of variances.  Enough to
#'   standardise the components and to screen variables by their maximum
#'   statistic; without the \eqn{(pq)^2 \le}{(pq)^2 <=} 46340^2 limit of the
#'   covariance.
#' @param subset the cases to compute on, for example a node of a tree:
#'   \code{NULL} for all, or case numbers (in any order, none repeated) or a
#'   logical vector with one entry per case.  The result is that for the
#'   subset's cases alone, in increasing case order, bit for bit, and costs
#'   in the native code what the subset costs, not what the data do (see
#'   \code{\link{R_LinstatExpCov_subset}}).  Cases outside it take no part:
#'   their weights and responses are not checked; \code{x} and \code{y} are
#'   checked as a whole (types, lengths, level codes).  With node data, only
#'   the case numbers are checked, and a call costs what the node holds.
#' @return \code{linstat_expcov()} returns a list of class \code{"linstat_list"}
#'   with one record of class \code{"linstat"} per selected variable, named by
#'   the variable.  A record is a list with elements
#'   \describe{
#'     \item{\code{variable}}{the name of the variable;}
#'     \item{\code{kind}}{\code{"numeric"}, \code{"integer"}, \code{"logical"}, \code{"ordered"}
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
#'       \code{as.vector(statistic)} and are named \code{"row:column"};}
#'     \item{\code{variance}}{in place of \code{covariance} when
#'       \code{covariance = "variances"}: the variances of the components,
#'       laid out as \code{statistic}.}
#'   }
#'   When the cases that count for a variable weigh at most 1 in total, its
#'   statistic, expectation and covariance are zero.
#'
#'   \code{print} shows, next to the statistic and its expectation, the
#'   standardised statistic \eqn{(T - E(T)) / \sqrt{V(T)}}{(T - E(T)) / sqrt(V(T))}
#'   of each component as a reading aid, \code{NA} where the variance counts
#'   as zero: at or below \eqn{2^{-26}}{2^-26} times the largest variance of
#'   the record (see "Zero variances" in \code{\link{linsplit-package}}).
#'   \code{print} on the list shows the largest absolute standardised
#'   component of each variable.
#' @seealso \code{\link{linstat_test}} for the tests of the records;
#'   \code{\link{best_split}}; \code{\link{R_LinstatExpCov}} for the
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
#'
#' # Variances only: the diagonal of the covariance, in far less memory.
#' v <- linstat_expcov(aq["Month"], aq$Ozone, covariance = "variances")
#' identical(as.vector(v$Month$variance), diag(st$Month$covariance))
#' @export
linstat_expcov <- function(x, y, weights = NULL, subset = NULL, select = NULL,
                           block = NULL, covariance = c("full", "variances")) {
    covariance <- if (missing(covariance)) "full"
                  else one_of(covariance, c("full", "variances"), "covariance")
    full <- covariance == "full"
    cd <- if (missing(y) && is.null(weights) && is.null(block) &&
              inherits(x, "linsplit_node_data"))
              node_call(x, subset, select)
          else call_data(x, if (!missing(y)) y, !missing(y), weights, subset, select,
                         argument_name(substitute(x)), block = block)
    # run_node(), written out: a grower's calls save a call.
    withCallingHandlers(records_node(cd, full), error = function(e) node_failure(e, cd))
}

# The records of the chosen variables at the node.
records_node <- function(cd, full) {
    d <- cd$data
    keep <- cd$keep
    cases <- cd$cases
    # The flags of the data tell when nothing of these needs a look.
    if (full && !.subset2(d, "fits_covariance")) check_components(d, keep, max_components)
    if (!.subset2(d, "ordinary")) check_node(d, cases, keep, tests = TRUE)
    vars <- .subset(.subset2(d, "x_search"), keep)
    sel <- rep.int(TRUE, length(vars))
    m <- .subset2(d, "y_search")
    raw <- if (.subset2(d, "design")) {
        # Blocks or fractional weights (?R_LinstatExpCov_design), on the
        # node's cases as the subset entry points take them.
        w <- node_weights(d)
        b <- .subset2(d, "block")
        if (full) .Call(R_LinstatExpCov_design, vars, sel, m, w, cases, b)
        else .Call(R_LinstatExpVar_design, vars, sel, m, w, cases, b)
    } else if (is.null(cases)) {
        w <- .subset2(d, "weights")
        if (full) .Call(R_LinstatExpCov, vars, sel, m, w)
        else .Call(R_LinstatExpVar, vars, sel, m, w)
    } else {
        w <- node_weights(d)
        if (full) .Call(R_LinstatExpCov_subset, vars, sel, m, w, cases)
        else .Call(R_LinstatExpVar_subset, vars, sel, m, w, cases)
    }
    nm <- .subset2(d, "names")[keep]
    label <- function(i) sprintf("variable '%s' of x", nm[i])
    # Tiny data were multiplied by powers of two: the records in the data's
    # own scale.
    if (!.subset2(d, "ordinary")) {
        shift <- .subset2(d, "y_exponent") + .subset2(d, "x_exponent")[keep]
        for (i in which(shift != 0L)) raw[[i]] <- scale_record(raw[[i]], shift[i], label(i))
    }
    # Labelled in one native call: set from R, the attributes of a node's
    # records would cost more than the kernels took to form them.
    out <- .Call(R_label_records, raw, nm, .subset(.subset2(d, "kinds"), keep),
                 .subset(.subset2(d, "record_names"), keep), if (full) "covariance" else "variance")
    # With y in range only the values of g(x) can still overflow: the
    # statistic and its moments grow with x and with x^2.  The labels name
    # the first record that holds a number that is not finite.
    if (is.integer(out)) stop_overflow(label(out))
    out
}

# The product of a variable's components and y's columns bounds what a
# record holds: (p q)^2 numbers of covariance, p q of variances.
check_components <- function(d, keep, most) {
    q <- dim(.subset2(d, "y"))[2L]
    if (as.double(.subset2(d, "most_levels")) * q <= most) return(invisible())
    levels <- .subset2(d, "levels")
    p <- vapply(keep, function(j) max(1L, length(levels[[j]])), 0L)
    p[.subset2(d, "kinds")[keep] != "factor"] <- 1L
    over <- which(as.double(p) * q > most)
    if (length(over)) {
        j <- keep[over[1L]]
        fail(sprintf("variable '%s' of x has %d levels and y %d columns; ",
                     names(.subset2(d, "x"))[j], p[over[1L]], q),
             "their product must not exceed ", most)
    }
}

# A record formed on data multiplied by 2^shift (x times y), back in the
# data's scale: T and E(T) times 2^-shift, the covariance or the variances
# times 2^-2shift, exactly.  A variance that counts as positive and falls
# below the normal range of doubles on the way back has lost its bits: the
# data are too small for their records to be represented.
scale_record <- function(rec, shift, label) {
    v <- rec[[4L]]
    p <- rec[[1L]][1L]
    q <- rec[[1L]][2L]
    variances <- if (length(v) == p * q) v else diag(matrix(v, p * q, p * q))
    pos <- positive_variance(variances)
    rec[[2L]] <- times_pow2(rec[[2L]], -shift)
    rec[[3L]] <- times_pow2(rec[[3L]], -shift)
    rec[[4L]] <- times_pow2(v, -2L * shift)
    back <- times_pow2(variances, -2L * shift)
    if (isTRUE(any(pos & back < 2^-1022)))
        fail(label, " and y are too small in magnitude for their records: the variances ",
             "of their statistics fall below the smallest normal double (2.2e-308); ",
             "rescale x or y")
    rec
}

stop_overflow <- function(label) {
    fail(label, " is too large in magnitude for y: the sums of its statistics ",
         "with y leave the range of doubles; rescale x or y")
}

# Positions of the selected variables.
# The position bound to one name in a positions table (NULL when none):
# a name that no symbol can have (empty, or over 10000 bytes) has none,
# rather than R's own error for such a symbol.
position_named <- function(positions, name) {
    if (!is.na(name) && nzchar(name) && nchar(name, "bytes") <= 10000L)
        .subset2(positions, name)
}

selection <- function(select, nm, positions = NULL) {
    if (is.null(select)) return(seq_along(nm))
    # One name or one position, as a tree asks for its chosen variable.
    if (length(select) == 1L && is.null(attributes(select))) {
        if (is.character(select) && !is.null(positions)) {
            j <- position_named(positions, select)
            if (!is.null(j)) return(j)
        } else if (is.numeric(select) && !is.na(select) && select >= 1 &&
                   select <= length(nm) && select == round(select)) {
            return(as.integer(select))
        }
    }
    all <- seq_along(nm)
    # A classed vector's numbers or text need not be positions or names.
    select <- strip_asis(select)
    if (is.object(select) || !is.atomic(select))
        fail("select must be NULL, names, positions or a logical vector, not ",
             describe(select))
    if (is.logical(select)) {
        if (length(select) != length(nm) || anyNA(select))
            fail("select must have one TRUE or FALSE per variable of x (", length(nm),
                 "), without NA")
        return(all[select])
    }
    if (is.character(select)) {
        pos <- match(select, nm)
        if (anyNA(pos))
            fail("select names '", select[is.na(pos)][1L], "', which is no variable of x")
        return(pos)
    }
    if (is.numeric(select)) {
        if (anyNA(select) || any(select < 1 | select > length(nm) | select != round(select)))
            fail("select must hold positions between 1 and ", length(nm))
        return(as.integer(select))
    }
    fail("select must be NULL, names, positions or a logical vector, not ",
         describe(select))
}

# The dimnames of a variable's records: rows by its levels (or its name)
# and columns by y's, and the covariance's "row:column" components.
record_names <- function(name, kind, levels, ycols) {
    rows <- if (kind == "factor") levels else name
    comp <- paste(rep.int(rows, length(ycols)), rep(ycols, each = length(rows)), sep = ":")
    list(list(rows, ycols), list(comp, comp))
}

# The variances of a record, in the layout of its statistic.
record_variances <- function(rec) {
    if (is.null(rec$covariance)) rec$variance
    else matrix(diag(rec$covariance), rec$p, rec$q)
}

# The library's one rule for a variance that counts as zero.  A variance
# formed in floating point that is 0 in exact arithmetic (a constant
# variable, a level that holds all of the weight) comes out as rounding
# noise, possibly negative; it is taken as zero when it is at most
# variance_tol times the largest variance of its record.  A record whose
# largest variance is not positive has no positive variance at all.
variance_tol <- sqrt(.Machine$double.eps) # 2^-26

positive_variance <- function(v) {
    if (!length(v)) return(logical())
    v > variance_tol * max(v)
}

# The standardised components, for reading only (NA where the variance
# counts as zero).
standardised_view <- function(rec) {
    v <- as.vector(record_variances(rec))
    pos <- positive_variance(v)
    z <- rep(NA_real_, length(v))
    z[pos] <- (as.vector(rec$statistic) - as.vector(rec$expectation))[pos] / sqrt(v[pos])
    matrix(z, rec$p, rec$q, dimnames = dimnames(rec$statistic))
}

# Whether rec is a record as linstat_expcov() makes it; print relies on it.
well_formed_linstat <- function(rec) {
    is.list(rec) && inherits(rec, "linstat") &&
        all(c("variable", "kind", "p", "q", "statistic", "expectation") %in% names(rec)) &&
        xor("covariance" %in% names(rec), "variance" %in% names(rec)) &&
        is.character(rec$variable) && length(rec$variable) == 1L &&
        is.character(rec$kind) && length(rec$kind) == 1L &&
        rec$kind %in% variable_kinds &&
        is.integer(rec$p) && length(rec$p) == 1L && !is.na(rec$p) && rec$p >= 0L &&
        is.integer(rec$q) && length(rec$q) == 1L && !is.na(rec$q) && rec$q >= 1L &&
        is.double(rec$statistic) && identical(dim(rec$statistic), c(rec$p, rec$q)) &&
        is.double(rec$expectation) && identical(dim(rec$expectation), c(rec$p, rec$q)) &&
        (if (is.null(rec$covariance))
             is.double(rec$variance) && identical(dim(rec$variance), c(rec$p, rec$q)) &&
                 all(is.finite(rec$variance))
         else is.double(rec$covariance) &&
             identical(dim(rec$covariance), rep(rec$p * rec$q, 2L)) &&
             all(is.finite(rec$covariance)))
}

#' @rdname linstat_expcov
#' @param digits significant digits to print.
#' @param ... ignored.
#' @export
print.linstat <- function(x, digits = getOption("digits"), ...) {
    if (!well_formed_linstat(x))
        fail("x must be a record of linstat_expcov(), not a changed copy of one")
    digits <- check_digits(digits)
    cat(sprintf("Linear statistic of '%s' (%s, p = %d) with y (q = %d)\n", x$variable,
                x$kind, x$p, x$q))
    cat("statistic:\n")
    print(x$statistic, digits = digits)
    cat("expectation:\n")
    print(x$expectation, digits = digits)
    cat("standardised (statistic - expectation) / sqrt(variance), for reading:\n")
    print(standardised_view(x), digits = digits)
    if (is.null(x$covariance)) cat("variances only, in $variance\n")
    else cat(sprintf("covariance: %d x %d matrix in $covariance\n", x$p * x$q, x$p * x$q))
    invisible(x)
}

#' @rdname linstat_expcov
#' @export
print.linstat_list <- function(x, digits = getOption("digits"), ...) {
    if (!is.list(x) || !all(vapply(x, well_formed_linstat, NA)) ||
        length(unique(vapply(x, `[[`, 0L, "q"))) > 1L)
        fail("x must be a result of linstat_expcov(), not a changed copy of one")
    digits <- check_digits(digits)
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
    # Variables may share a name (x may repeat one, select a position), so
    # the names are a column rather than row names.
    tab <- data.frame(variable = vapply(x, `[[`, "", "variable"),
                      kind = vapply(x, `[[`, "", "kind"),
                      p = vapply(x, `[[`, 0L, "p"),
                      `max |standardised|` = signif(maxz, digits),
                      check.names = FALSE)
    print(tab, row.names = FALSE)
    cat("Each record, e.g. x[[1]], holds statistic, expectation and ",
        if (is.null(x[[1L]]$covariance)) "variance" else "covariance", ".\n", sep = "")
    invisible(x)
}
