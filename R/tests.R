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
#' are formed natively by \code{\link{R_LinstatTest}}.  With
#' \code{\link{node_data}} in place of \code{x} the data are checked once,
#' and a call at a node costs what the node holds.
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
#' with the correlation matrix of the components taking part, formed
#' without random numbers wherever the correlations allow it, recognised
#' from the correlation matrix itself: one component (\code{2 * pnorm(-c)},
#' or \code{pnorm(-c)} one-sided), two that are one up to sign, as the two
#' levels of a factor are (\code{2 * pnorm(-c)} for every alternative, since
#' the larger of \eqn{z} and \eqn{-z} is \eqn{|z|}), and any two (the
#' bivariate normal) by formulas; an unordered factor against one column of
#' \eqn{y}, and a numeric or ordered variable against the indicator columns
#' of a class response, whose correlations have the negative-product form
#' \eqn{\rho_{jk} = -\lambda_j \lambda_k}{rho_jk = -lambda_j lambda_k}, by
#' a deterministic evaluation with a proven error bound (\code{p.error},
#' below \eqn{10^{-6}}{1e-6}, typically \eqn{10^{-12}}{1e-12} to
#' \eqn{10^{-8}}{1e-8}); a factor against a binary class response by the
#' same after halving its components, which come in pairs at correlation
#' \eqn{-1}.  Other correlations (a factor against three or more classes,
#' any variable against several numeric columns) are integrated by the
#' randomised quasi-Monte Carlo routine of the \pkg{mvtnorm} package
#' (\code{abseps} its absolute error, \code{maxpts} its most points;
#' \code{p.error} its error estimate), on a random-number stream seeded
#' from the test's own inputs: the p-value is a function of the data, and
#' R's random numbers (\code{.Random.seed}) are left exactly as they were.
#' \code{\link{R_LinstatTest}}, "P-values", gives the rules and their
#' errors in full.  The integration takes at most 1000 dimensions; beyond,
#' the p-value is a bound valid for every correlation, Sidak's \eqn{1 - (1 -
#' 2 \Phi(-c))^k}{1 - (1 - 2 pnorm(-c))^k} two-sided and Bonferroni's
#' \eqn{\min(1, k \Phi(-c))}{min(1, k pnorm(-c))} one-sided, with
#' \code{p.error} \code{NA}; the same bound stands in should the integration
#' find the correlation matrix not positive semi-definite.  The
#' integration's time grows with \code{maxpts} times the square of the
#' dimension (seconds near 1000 dimensions), and an interrupt is answered
#' between variables, not during one integration.
#'
#' \code{log.p} is the log of the p-value, formed without underflow (from
#' the normal tail on the log scale, the deterministic evaluation, or
#' bounds that meet on the log scale where \eqn{p} is far below the
#' integration's error; relative error at most \eqn{10^{-3}}{1e-3} where
#' \eqn{p} is tiny): where every p-value is 0 in doubles, the logs still
#' tell the variables apart.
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
#' \eqn{m} variables tested (the rows), or \code{p.value} itself with
#' \code{adjust = "none"}.
#'
#' @section Decision mode:
#' A tree grower needs of a node only which variable has the smallest
#' p-value, and whether its adjusted p-value is below \code{alpha}.  With
#' \code{decide = TRUE} the chosen variable's p-value is formed, and its
#' rivals' maximum-type asymptotic p-values only where cheap bounds do not
#' settle the choice; the others are reported by their bounds (\code{p.lower}, \code{p.upper}; \code{formed}
#' is \code{FALSE}, and \code{p.value}, \code{p.adjusted}, \code{p.error}
#' and \code{log.p} are \code{NA}).  The choice is the variable with the
#' smallest \code{log.p} (equal ones: the larger statistic, then the first),
#' and the node splits when its adjusted p-value is below \code{alpha} (always
#' at \code{alpha = 1}); the attribute \code{"decision"} holds both, and
#' \code{print} states them.  The p-values that are formed are those of the
#' full computation bit for bit, and the decision and the choice are the
#' full computation's whenever the chosen p-value is further than its
#' stated error from its rivals'
#' (\code{\link{R_LinstatTest_decide}} gives the bounds, the order in which
#' they are refined and the proof).  Where two p-values lie within their
#' errors of each other, both compare them as formed.  The full computation
#' stays the default.  Permutation p-values and quadratic statistics are
#' always formed.
#'
#' @section Exactness:
#' The records are those of \code{\link{linstat_expcov}}, bit for bit.  The
#' statistics and asymptotic p-values are functions of the data for a given
#' build of R (the quadratic statistic and its rank rest on LAPACK's
#' eigenvalues, which may differ in their last bits between BLAS and LAPACK
#' builds); permutation p-values are so for a given seed.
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
#' @param adjust the adjustment of \code{p.adjusted}: \code{"bonferroni"}
#'   over the variables tested, or \code{"none"}.
#' @param decide \code{TRUE} for the decision mode (see "Decision mode"),
#'   \code{FALSE} (the default) for every p-value in full.  The decision
#'   mode takes neither a \code{block} nor fractional weights.
#' @param alpha the level of the decision mode, a number in \eqn{(0, 1]}.
#' @return A data frame of class \code{"linstat_test"} with one row per
#'   selected variable and columns \code{variable}, \code{statistic},
#'   \code{df}, \code{p.value}, \code{p.adjusted}, for the maximum's
#'   asymptotic p-values and for permutations \code{p.error}, and
#'   \code{log.p}; in the decision mode also \code{p.lower}, \code{p.upper}
#'   and \code{formed}.  Its attributes \code{statistic},
#'   \code{alternative}, \code{distribution}, \code{B}, \code{abseps},
#'   \code{maxpts} and \code{adjust} record the test, \code{adjusted_over}
#'   the number of variables the adjustment is over (and \code{blocks},
#'   with blocks, the number of blocks); in the decision mode
#'   \code{decision} is a list of the chosen \code{variable}, whether the
#'   node splits (\code{split}), \code{alpha}, \code{adjust}, the chosen
#'   \code{p.adjusted} (or its bounds \code{p.adjusted.lower} and
#'   \code{p.adjusted.upper}) and the numbers of p-values \code{formed} and
#'   \code{integrated}.
#'
#'   \code{print} states the test in a header and the adjustment in a
#'   footer.  Rows taken from it (\code{x[i, ]}) keep both, the footer
#'   saying how many of the variables tested they show; a choice of columns
#'   is a plain data frame, and so are \code{rbind()} of tests and tests
#'   whose columns were changed, which print as the data frames they are.
#' @seealso \code{\link{linstat_expcov}} for the records;
#'   \code{\link{R_LinstatTest}} for the native entry point;
#'   \code{\link{best_split}} for the split of the chosen variable.
#' @examples
#' aq <- airquality[!is.na(airquality$Ozone), ]
#' aq$Month <- factor(month.abb[aq$Month], levels = month.abb[5:9])
#' vars <- aq[c("Solar.R", "Wind", "Temp", "Month", "Day")]
#' linstat_test(vars, aq$Ozone)
#' linstat_test(vars, rank(aq$Ozone), statistic = "quadratic")
#'
#' # The decision of a tree grower at this node: Temp, a split; the other
#' # variables' p-values were not needed, their bounds settle it.
#' linstat_test(vars, aq$Ozone, decide = TRUE)
#'
#' # The quadratic statistic of a factor against ranks is Kruskal-Wallis's.
#' kruskal.test(Ozone ~ Month, data = aq)$statistic
#'
#' # Permutation p-values, on the cases of a node.
#' set.seed(2)
#' linstat_test(vars, aq$Ozone, subset = aq$Temp > 82, distribution = "permutation",
#'              B = 999)
#'
#' # Species in iris, as indicator columns of y: tiny p-values, told apart by
#' # their logs.
#' linstat_test(iris[1:4], iris$Species)
#' @export
linstat_test <- function(x, y, weights = NULL, subset = NULL, select = NULL, block = NULL,
                         statistic = c("maximum", "quadratic"),
                         alternative = c("two.sided", "greater", "less"),
                         distribution = c("asymptotic", "permutation"), B = 9999L,
                         abseps = 0.001, maxpts = 25000L, adjust = c("bonferroni", "none"),
                         decide = FALSE, alpha = 0.05) {
    # The defaults need no checks: a grower's calls at every node pass few
    # of these.
    statistic <- if (missing(statistic)) "maximum"
                 else one_of(statistic, c("maximum", "quadratic"), "statistic")
    alternative <- if (missing(alternative)) "two.sided"
                   else one_of(alternative, c("two.sided", "greater", "less"), "alternative")
    distribution <- if (missing(distribution)) "asymptotic"
                    else one_of(distribution, c("asymptotic", "permutation"), "distribution")
    adjust <- if (missing(adjust)) "bonferroni"
              else one_of(adjust, c("bonferroni", "none"), "adjust")
    if (!missing(decide) || !missing(alpha)) decide <- check_decision(decide, alpha)
    if (statistic == "quadratic" && alternative != "two.sided")
        fail("alternative must be \"two.sided\" for the quadratic statistic, which has no ",
             "direction")
    if (!missing(B)) B <- whole_number(B, "B")
    if (!missing(maxpts)) maxpts <- whole_number(maxpts, "maxpts")
    if (!missing(abseps) && (!is.numeric(abseps) || is.object(abseps) ||
                             length(abseps) != 1L || !is.finite(abseps) || abseps <= 0))
        fail("abseps must be a single positive number, not ", describe(abseps))
    node <- missing(y) && is.null(weights) && is.null(block) && is.environment(x) &&
        inherits(x, "linsplit_node_data")
    # A grower's call, every variable of node data at a node, in one native
    # call (R_node_tests) where the data are of the ordinary form; anything
    # else, and every error of this function's own, is left to the R code
    # below.
    if (node && is.null(select)) {
        out <- withCallingHandlers(
            .Call(R_node_tests, x, subset, statistic, alternative, distribution, B, abseps,
                  maxpts, adjust, decide, alpha),
            error = function(e) node_failure(e, list(data = x, cases = subset)))
        # A statistic out of the range of doubles, refused as the R code
        # refuses it, from this one run of the tests.
        if (is.integer(out)) stop_test_overflow(.subset2(x, "names"), out)
        if (!is.null(out)) return(out)
    }
    cd <- if (node) node_call(x, subset, select)
          else call_data(x, if (!missing(y)) y, !missing(y), weights, subset, select,
                         argument_name(substitute(x)), block = block)
    # run_node(), written out: a grower's calls save a call.
    withCallingHandlers(tests_node(cd, statistic, alternative, distribution, B, abseps, maxpts,
                                   adjust, decide, alpha),
                        error = function(e) node_failure(e, cd))
}

# The tests of the chosen variables at the node, as a data frame.
tests_node <- function(cd, statistic, alternative, distribution, B, abseps, maxpts, adjust,
                       decide, alpha) {
    d <- cd$data
    keep <- cd$keep
    cases <- cd$cases
    if (distribution == "permutation") check_permutable(d, cases)
    # Only the maximum under permutations does without the full covariance.
    full <- !(statistic == "maximum" && distribution == "permutation")
    # The flags of the data tell when nothing of these needs a look.
    if (full && statistic == "quadratic" && !.subset2(d, "fits_covariance"))
        check_components(d, keep, max_components)
    if (!.subset2(d, "ordinary")) check_node(d, cases, keep, tests = TRUE)
    vars <- .subset(.subset2(d, "x_search"), keep)
    sel <- rep.int(TRUE, length(vars))
    m <- .subset2(d, "y_search")
    blk <- .subset2(d, "block")
    design <- .subset2(d, "design")
    # The decision mode reads no design: the node's tests under blocks or
    # fractional weights are formed in full.
    if (decide && design)
        fail("decide = TRUE takes neither a block nor fractional weights; ",
             "use decide = FALSE for the tests under a design")
    raw <- if (decide)
        .Call(R_LinstatTest_decide, vars, sel, m,
              # node_weights(), written out for the grower's calls.
              if (is.null(cases) || !.subset2(d, "unit_weights")) .subset2(d, "weights")
              else integer(0),
              if (is.null(cases)) seq_len(NROW(m)) else cases, statistic, alternative,
              distribution, B, as.double(abseps), maxpts, as.double(alpha), adjust)
    else if (design)
        .Call(R_LinstatTest_design, vars, sel, m, node_weights(d), cases, blk, statistic,
              alternative, distribution, B, as.double(abseps), maxpts)
    else if (is.null(cases))
        .Call(R_LinstatTest, vars, sel, m, .subset2(d, "weights"), statistic, alternative,
              distribution, B, as.double(abseps), maxpts)
    else .Call(R_LinstatTest_subset, vars, sel, m, node_weights(d), cases, statistic,
               alternative, distribution, B, as.double(abseps), maxpts)
    nm <- .subset2(d, "names")[keep]
    # The data frame in one native call: from R, each of its columns and
    # attributes is an operation of its own, and at a node of a tree they
    # cost about as much as the tests.
    out <- if (decide)
        .Call(R_label_tests, raw[[1L]], raw[[2L]], nm, statistic, alternative, distribution, B,
              abseps, maxpts, adjust, if (!is.null(blk)) nlevels(blk), alpha)
    else .Call(R_label_tests, raw, NULL, nm, statistic, alternative, distribution, B, abseps,
               maxpts, adjust, if (!is.null(blk)) nlevels(blk), alpha)
    if (is.integer(out)) stop_test_overflow(nm, out)
    out
}

# The error of a test whose statistic left the range of doubles: at, the
# position among the names nm that R_label_tests gives.
stop_test_overflow <- function(nm, at) stop_overflow(sprintf("variable '%s' of x", nm[at]))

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
    adjust <- attr(x, "adjust")
    if (is.null(adjust)) adjust <- "bonferroni"
    if (!is.numeric(k) || length(k) != 1L || is.na(k) ||
        !identical(x$p.adjusted, adjusted_p(x$p.value, k, adjust))) {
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
                      p.value = format_p_bounds(x$p.value, x$p.lower, x$p.upper, digits, eps),
                      p.adjusted = format_p_bounds(x$p.adjusted, x$p.adjusted.lower,
                                            x$p.adjusted.upper, digits, eps),
                      log.p = formatC(x$log.p, digits = digits, format = "g"),
                      stringsAsFactors = FALSE)
    if (!is.null(x$p.error))
        tab$p.error <- ifelse(is.na(x$p.error), "bound",
                              formatC(x$p.error, digits = 2L, format = "g"))
    if (!is.null(x$formed)) {
        b <- !x$formed
        tab$log.p[b] <- sprintf("[%s, %s]", formatC(log(x$p.lower[b]), digits = 3L, format = "g"),
                                formatC(log(x$p.upper[b]), digits = 3L, format = "g"))
        if (!is.null(tab$p.error)) tab$p.error[b] <- ""
    }
    print(tab, row.names = FALSE, right = TRUE)
    if (adjust == "none") cat("p.adjusted: not adjusted")
    else cat(sprintf("p.adjusted: Bonferroni over the %d variable%s tested", k,
                     if (k == 1L) "" else "s"))
    if (m != k) cat(sprintf(" (%d row%s shown)", m, if (m == 1L) "" else "s"))
    if (!is.null(x$p.error))
        cat(if (dist == "permutation") "; p.error: Monte Carlo standard error"
            else "; p.error: a bound of the p-value's error, or the integration's estimate")
    cat("\n")
    if (!is.null(attr(x, "decision")) && m == k)
        print_decision(attr(x, "decision"), !all(x$formed))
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
