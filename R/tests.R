#' Tests of independence for every variable of a node
#'
#' For every selected variable \eqn{x}, a test of its independence from the
#' responses \eqn{y}, built on the linear statistic
#' \eqn{T = \sum_i w_i g(x_i) y_i^\top}{T = sum_i w_i g(x_i) y_i'} with its
#' conditional expectation \eqn{\mu}{mu} and covariance \eqn{\Sigma}{Sigma}
#' (see \code{\link{linstat_expcov}}): the test statistic, its p-value, and
#' the p-value adjusted over the variables.  This is what a tree grower does
#' at every node: it stops when no adjusted p-value is small, and otherwise
#' splits the variable with the smallest one.  The records and the tests
#' are formed natively by \code{\link{R_LinstatTest}}.
#'
#' @section Statistics:
#' Only the components of \eqn{T} whose variance counts as positive take
#' part (see "Zero variances" in \code{\link{linsplit-package}}: a variance
#' \eqn{v} counts when \eqn{v > 2^{-26} \max_k v_k}{v > 2^-26 max_k v_k}),
#' and only they count in the degrees of freedom.  A variable without any
#' such component has statistic 0, 0 degrees of freedom and p-value 1.
#' \describe{
#'   \item{\code{"maximum"}}{\eqn{c = \max_k |z_k|}{c = max_k |z_k|},
#'     \eqn{z_k = (T_k - \mu_k) / \sqrt{\Sigma_{kk}}}{z_k = (T_k - mu_k) /
#'     sqrt(Sigma_kk)}, for \code{alternative = "two.sided"}; the largest
#'     \eqn{z_k} for \code{"greater"}, the largest \eqn{-z_k} for
#'     \code{"less"}.  \code{df} is the number of components taking part.}
#'   \item{\code{"quadratic"}}{\eqn{c = (T - \mu)^\top \Sigma^+ (T - \mu)}{c =
#'     (T - mu)' Sigma^+ (T - mu)}, with \eqn{\Sigma^+}{Sigma^+} the
#'     Moore-Penrose inverse from the eigen decomposition of the covariance
#'     of the components taking part, eigenvalues at or below \eqn{2^{-26}}{2^-26}
#'     times the largest counted as zero; \code{df} is its rank.  It has no
#'     direction: \code{alternative} must be \code{"two.sided"}.  An
#'     unordered factor against \code{rank(y)} gives the Kruskal-Wallis
#'     statistic.  Since the rank is found on the covariance itself, give
#'     the columns of \eqn{y} comparable scales.}
#' }
#'
#' @section P-values:
#' With \code{distribution = "asymptotic"}, the quadratic statistic has
#' \code{pchisq(c, df, lower.tail = FALSE)}.  The maximum has
#' \eqn{P(\max_k |Z_k| \ge c)}{P(max_k |Z_k| >= c)} (or
#' \eqn{P(\max_k Z_k \ge c)}{P(max_k Z_k >= c)} one-sided) for \eqn{Z} normal
#' with the correlation matrix of the components taking part, by the
#' randomised quasi-Monte Carlo integration of the \pkg{mvtnorm} package
#' (\code{abseps} its absolute error, \code{maxpts} its most points;
#' \code{p.error} its error estimate).  The integration draws from R's
#' random numbers: \code{set.seed()} makes it reproducible.  One component
#' needs no integration (\code{2 * pnorm(-c)}, or \code{pnorm(-c)}
#' one-sided), nor do two that are one up to sign, as the two levels of a
#' factor are: \code{2 * pnorm(-c)} for every alternative, since the larger
#' of \eqn{z} and \eqn{-z} is \eqn{|z|}; \code{p.error} is 0 for these.  The
#' integration takes at most 1000 dimensions; beyond, the p-value is a
#' bound valid for every correlation, Sidak's \eqn{1 - (1 - 2
#' \Phi(-c))^k}{1 - (1 - 2 pnorm(-c))^k} two-sided and Bonferroni's
#' \eqn{\min(1, k \Phi(-c))}{min(1, k pnorm(-c))} one-sided, with
#' \code{p.error} \code{NA}; the same bound stands in should the integration
#' find the correlation matrix not positive semi-definite.  The integration's time grows with
#' \code{maxpts} times the square of the dimension (seconds near 1000
#' dimensions), and an interrupt is answered between variables, not during
#' one integration.
#'
#' With \code{distribution = "permutation"}, \code{B} random permutations of
#' the node: case weights count replications, so the \eqn{W = \sum_i w_i}{W =
#' sum_i w_i} units are permuted, and each permuted statistic is formed
#' against the same \eqn{\mu}{mu} and \eqn{\Sigma}{Sigma}.  The p-value is
#' the share of permuted statistics at or above the observed \eqn{c}, a
#' permuted value counting when it reaches \eqn{c - 2^{-26} \max(1,
#' |c|)}{c - 2^-26 max(1, |c|)} (ties within the rounding of sums taken in
#' another order); \code{p.error} is its Monte Carlo standard error
#' \eqn{\sqrt{p (1 - p) / B}}{sqrt(p (1 - p) / B)}.  The permutations are
#' drawn as \code{sample.int(W)} draws them, from R's random numbers, and
#' each variable has its own \code{B}.  Each costs \eqn{O(W q)}.  The
#' maximum statistic needs only the variances here (its record is formed
#' with \code{\link[=R_LinstatExpCov]{R_LinstatExpVar}}), so a wide variable takes
#' memory \eqn{O(pq)}.  The computation answers an interrupt.
#'
#' \code{p.adjusted} is Bonferroni's \eqn{\min(1, m p)}{min(1, m p)} over the
#' \eqn{m} variables tested (the rows).
#'
#' @section Exactness:
#' The records are those of \code{\link{linstat_expcov}}, bit for bit.  The
#' statistics and p-values are deterministic for a given seed and a given
#' build of R: the quadratic statistic and its rank rest on LAPACK's
#' eigenvalues, which may differ in their last bits between BLAS and LAPACK
#' builds, and the integration is randomised.
#'
#' @inheritParams linstat_expcov
#' @param subset the cases of the node: \code{NULL} for all of them, their
#'   case numbers (in any order, none repeated) or a logical vector with one
#'   entry per case.  The result is that of the node's cases alone, bit for
#'   bit (under the same seed), and costs in the native code what the node
#'   costs (see \code{\link{R_LinstatTest}}); cases outside it take no part.
#' @param block \code{NULL} or the block of every case, as for
#'   \code{\link{linstat_expcov}()}: the tests then use the blocked record,
#'   and permutations shuffle the units within each block (block after block,
#'   each as \code{sample.int()} of its units).  Permutation p-values need
#'   whole-number weights (units to permute); other weights are refused with
#'   an error, while the asymptotic tests take any.
#' @param select which variables of \code{x} to test: \code{NULL} for all,
#'   or their names, positions or a logical vector.
#' @param statistic \code{"maximum"} or \code{"quadratic"}.
#' @param alternative \code{"two.sided"}, \code{"greater"} or \code{"less"},
#'   for the maximum statistic.
#' @param distribution \code{"asymptotic"} or \code{"permutation"}.
#' @param B the number of permutations.
#' @param abseps,maxpts the absolute error and the most integration points
#'   of the multivariate normal integration (those of
#'   \code{mvtnorm::GenzBretz()} by default).
#' @return A data frame of class \code{"linstat_test"} with one row per
#'   selected variable and columns \code{variable}, \code{statistic},
#'   \code{df}, \code{p.value}, \code{p.adjusted} and, for the maximum's
#'   asymptotic p-values and for permutations, \code{p.error}.  Its
#'   attributes \code{statistic}, \code{alternative}, \code{distribution},
#'   \code{B}, \code{abseps} and \code{maxpts} record the test.
#' @seealso \code{\link{linstat_expcov}} for the records;
#'   \code{\link{R_LinstatTest}} for the native entry point;
#'   \code{\link{best_split}} for the split of the chosen variable.
#' @examples
#' aq <- airquality[!is.na(airquality$Ozone), ]
#' aq$Month <- factor(month.abb[aq$Month], levels = month.abb[5:9])
#' vars <- aq[c("Solar.R", "Wind", "Temp", "Month", "Day")]
#' set.seed(1)
#' linstat_test(vars, aq$Ozone)
#' linstat_test(vars, rank(aq$Ozone), statistic = "quadratic")
#'
#' # The quadratic statistic of a factor against ranks is Kruskal-Wallis's.
#' kruskal.test(Ozone ~ Month, data = aq)$statistic
#'
#' # Permutation p-values, on the cases of a node.
#' set.seed(2)
#' linstat_test(vars, aq$Ozone, subset = aq$Temp > 82, distribution = "permutation",
#'              B = 999)
#'
#' # Species in iris, as indicator columns of y.
#' linstat_test(iris[1:4], iris$Species)
#' @export
linstat_test <- function(x, y, weights = NULL, subset = NULL, select = NULL,
                         statistic = c("maximum", "quadratic"),
                         alternative = c("two.sided", "greater", "less"),
                         distribution = c("asymptotic", "permutation"), B = 9999L,
                         abseps = 0.001, maxpts = 25000L, block = NULL) {
    statistic <- one_of(statistic, c("maximum", "quadratic"), "statistic")
    alternative <- one_of(alternative, c("two.sided", "greater", "less"), "alternative")
    distribution <- one_of(distribution, c("asymptotic", "permutation"), "distribution")
    if (statistic == "quadratic" && alternative != "two.sided")
        fail("alternative must be \"two.sided\" for the quadratic statistic, which has no ",
             "direction")
    B <- whole_number(B, "B")
    maxpts <- whole_number(maxpts, "maxpts")
    if (!is.numeric(abseps) || is.object(abseps) || length(abseps) != 1L ||
        !is.finite(abseps) || abseps <= 0)
        fail("abseps must be a single positive number, not ", describe(abseps))
    cd <- call_data(x, if (!missing(y)) y, !missing(y), weights, subset, select,
                    argument_name(substitute(x)), block = block)
    d <- cd$data
    keep <- cd$keep
    cases <- cd$cases
    if (distribution == "permutation") check_permutable(d, cases)
    # Only the maximum under permutations does without the full covariance.
    full <- !(statistic == "maximum" && distribution == "permutation")
    check_components(d, keep, if (full && statistic == "quadratic") max_components else int_max)
    check_node(d, cases, keep, tests = TRUE)
    vars <- .subset(.subset2(d, "x_search"), keep)
    sel <- rep.int(TRUE, length(vars))
    m <- .subset2(d, "y_search")
    blk <- .subset2(d, "block")
    raw <- call_entry(
        if (.subset2(d, "design"))
            .Call(R_LinstatTest_design, vars, sel, m, node_weights(d), cases, blk, statistic,
                  alternative, distribution, B, as.double(abseps), maxpts)
        else if (is.null(cases))
            .Call(R_LinstatTest, vars, sel, m, .subset2(d, "weights"), statistic, alternative,
                  distribution, B, as.double(abseps), maxpts)
        else .Call(R_LinstatTest_subset, vars, sel, m, node_weights(d), cases, statistic,
                   alternative, distribution, B, as.double(abseps), maxpts))
    nm <- names(vars)
    stat <- raw[1L, ]
    if (anyNA(stat)) stop_overflow(sprintf("variable '%s' of x", nm[is.nan(stat)][1L]))
    p <- raw[3L, ]
    k <- length(p)
    out <- list(variable = nm, statistic = stat, df = as.integer(raw[2L, ]), p.value = p,
                p.adjusted = pmin(1, k * p))
    if (distribution == "permutation" || statistic == "maximum") out$p.error <- raw[4L, ]
    # A list given the class and row names of a data frame: data.frame()
    # itself costs some hundred microseconds.
    structure(out, row.names = c(NA_integer_, -k), class = c("linstat_test", "data.frame"),
              statistic = statistic, alternative = alternative, distribution = distribution,
              B = if (distribution == "permutation") B, abseps = abseps, maxpts = maxpts,
              adjusted_over = k, blocks = if (!is.null(blk)) nlevels(blk))
}

whole_number <- function(v, arg) {
    if (!is.numeric(v) || is.object(v) || length(v) != 1L || !is.finite(v) || v < 1 ||
        v > int_max || v != round(v))
        fail(arg, " must be a single whole number between 1 and ", int_max, ", not ",
             describe(v))
    as.integer(v)
}

#' @rdname linstat_test
#' @param digits significant digits to print.
#' @param ... ignored.
#' @export
print.linstat_test <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
    digits <- check_digits(digits)
    stat <- attr(x, "statistic")
    dist <- attr(x, "distribution")
    if (!is.data.frame(x) || is.null(stat) || is.null(dist) ||
        !all(c("variable", "statistic", "df", "p.value", "p.adjusted") %in% names(x)))
        fail("x must be a result of linstat_test(), not a changed copy of one")
    m <- nrow(x)
    # The header and the footer state what the rows hold: once they no
    # longer hold the tests as made (a changed column, rows of other
    # tests), the rows print as the data frame they are.
    k <- attr(x, "adjusted_over")
    if (!is.numeric(k) || length(k) != 1L || is.na(k) ||
        !identical(x$p.adjusted, pmin(1, k * x$p.value))) {
        print(plain_frame(x), digits = digits, ...)
        return(invisible(x))
    }
    side <- if (stat == "maximum")
                paste0(", ", sub("two.sided", "two-sided", attr(x, "alternative"), fixed = TRUE))
            else ""
    B <- attr(x, "B")
    how <- if (dist == "permutation") sprintf("p-values from %d permutations", B)
           else "asymptotic p-values"
    blocks <- attr(x, "blocks")
    cat(sprintf("%s-type tests of %d variable%s%s; %s%s\n",
                if (stat == "maximum") "Maximum" else "Quadratic", k,
                if (k == 1L) "" else "s", side, how,
                if (is.null(blocks)) "" else sprintf(" within %d blocks", blocks)))
    if (!m) return(invisible(x))
    # A share of B permutations is never below 1 / B but for 0.
    eps <- if (dist == "permutation") 1 / B else .Machine$double.eps
    tab <- data.frame(variable = x$variable,
                      statistic = formatC(x$statistic, digits = digits, format = "g"),
                      df = x$df,
                      p.value = format.pval(x$p.value, digits = digits, eps = eps),
                      p.adjusted = format.pval(x$p.adjusted, digits = digits, eps = eps),
                      stringsAsFactors = FALSE)
    if (!is.null(x$p.error))
        tab$p.error <- ifelse(is.na(x$p.error), "bound",
                              formatC(x$p.error, digits = 2L, format = "g"))
    print(tab, row.names = FALSE, right = TRUE)
    cat(sprintf("p.adjusted: Bonferroni over the %d variable%s tested", k,
                if (k == 1L) "" else "s"))
    if (m != k) cat(sprintf(" (%d row%s shown)", m, if (m == 1L) "" else "s"))
    if (!is.null(x$p.error))
        cat(if (dist == "permutation") "; p.error: Monte Carlo standard error"
            else "; p.error: the integration's error estimate")
    cat("\n")
    invisible(x)
}

# The tests' rows as a plain data frame, without what describes the tests.
plain_frame <- function(x) {
    attributes(x) <- list(names = names(x), row.names = attr(x, "row.names"),
                          class = "data.frame")
    x
}

#' @rdname linstat_test
#' @param i,j,drop as for \code{[.data.frame}.
#' @export
`[.linstat_test` <- function(x, i, j, drop) {
    out <- NextMethod()
    # Rows of the tests (chosen, reordered) keep what describes them; a
    # choice of columns is a data frame of its own.
    if (is.data.frame(out) && identical(names(out), names(x))) {
        attributes(out) <- c(attributes(out)[c("names", "row.names")],
                             attributes(x)[setdiff(names(attributes(x)),
                                                   c("names", "row.names"))])
        return(out)
    }
    if (is.data.frame(out)) out <- plain_frame(out)
    out
}

#' @rdname linstat_test
#' @param deparse.level as for \code{rbind}.
#' @export
rbind.linstat_test <- function(..., deparse.level = 1) {
    parts <- lapply(list(...), function(p) if (inherits(p, "linstat_test")) plain_frame(p) else p)
    do.call(rbind, c(parts, list(deparse.level = deparse.level)))
}
