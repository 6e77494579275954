#' Native entry point: a node's decision, settled by bounds where they settle it
#'
#' The tests of \code{\link{R_LinstatTest_subset}} on a node's cases, and
#' the node's decision that a tree grower makes from them: which variable
#' has the smallest p-value, and whether its adjusted p-value is below
#' \code{alpha}.  The chosen variable's p-value is always formed; each of
#' its rivals' maximum-type asymptotic p-values only where cheap bounds of
#' it do not already settle the choice; the others are reported by their
#' bounds, flagged.  The same decision
#' mode is a raw-array function for native tree engines
#' (\file{src/teststat/node_decision.h}).
#'
#' @name R_LinstatTest_decide
#' @usage NULL
#' @section Call:
#' \preformatted{.Call("R_LinstatTest_decide", x, select, y, weights, subset, statistic,
#'       alternative, distribution, B, abseps, maxpts, alpha, adjust,
#'       PACKAGE = "linsplit")}
#' \describe{
#'   \item{\code{x}, ..., \code{maxpts}}{as for
#'     \code{\link{R_LinstatTest_subset}} (\code{subset} the node's case
#'     numbers: \code{seq_len(n)} for all);}
#'   \item{\code{alpha}}{a number in \eqn{(0, 1]}: the node splits when the
#'     chosen variable's adjusted p-value is below it, and always at 1;}
#'   \item{\code{adjust}}{\code{"bonferroni"} (\eqn{\min(1, m p)}{min(1, m
#'     p)} over the \eqn{m} selected variables) or \code{"none"}.}
#' }
#'
#' @section Value:
#' A list of two.  First, an \eqn{8 \times}{8 x} \code{length(x)} double
#' matrix, one column per variable (\code{NA} for those not selected):
#' rows 1 to 5 as \code{\link{R_LinstatTest}}'s (statistic, df, p-value,
#' error, log p), rows 3 to 5 \code{NA} where the p-value was not formed;
#' rows 6 and 7 the logs of a lower and an upper bound of the p-value (both
#' its log where it was formed); row 8 what is known of it: 0 the p-value
#' itself, 1 bounds from \eqn{c} and \eqn{k} alone, 2 bounds from the
#' correlations as well.  Second, a double vector of 9: the chosen
#' variable's position in \code{x} (\code{NA} when no variable has a
#' p-value), whether the node splits (1) or not (0), whether the choice is
#' settled (1), the chosen variable's adjusted p-value and its log
#' (\code{NA} where only bounded), the logs of its adjusted lower and upper
#' bounds, and the numbers of p-values formed and integrated.
#'
#' @section The rules:
#' The choice is the variable with the smallest log p-value (unadjusted:
#' the adjustment keeps the order but caps at 1); among equal ones the
#' larger statistic, then the first.  Log p-values do not underflow, so
#' variables whose p-values are all far below \code{.Machine$double.xmin}
#' are still told apart.  Where two p-values differ by less than their
#' stated errors, the choice compares their logs as formed; it is then as
#' good as the p-values are, and the decision mode keeps to the full
#' computation's choice whenever the two are apart by more than their errors
#' (below).  A \code{NaN} p-value is never chosen.  The node splits at
#' \code{alpha = 1}, or when the chosen adjusted p-value is below
#' \code{alpha}.
#'
#' @section The bounds, and why the decision is the full computation's:
#' For every variable the decision first has cheap bounds
#' \eqn{L \le p \le U}{L <= p <= U} that hold for every correlation: below,
#' the largest marginal tail (\eqn{2 Q(c)}, or \eqn{Q(c)} one-sided, and
#' one-sided with no positive correlation Slepian's \eqn{1 - \Phi(c)^k}{1 -
#' Phi(c)^k}); above, Sidak's \eqn{1 - (1 - 2 Q(c))^k}{1 - (1 - 2 Q(c))^k}
#' or Bonferroni's \eqn{\min(1, k Q(c))}{min(1, k Q(c))}.  With \eqn{u} the
#' smallest upper bound (a formed p-value is its own bounds), only the
#' variables whose lower bound is at most \eqn{u} can be chosen; while more
#' than one of them has no p-value, the one with the smallest lower bound is
#' refined: its p-value is formed where no integration is needed (formulas,
#' the negative-product form), else its second-order bounds replace the
#' cheap ones, and only if still needed is it integrated.  Once the choice
#' \eqn{b} is settled, \eqn{b}'s p-value is formed (if it was not), and the
#' node is decided on it, as the full computation decides.
#'
#' A p-value that is formed is the full computation's bit for bit (the
#' integration is seeded from its inputs).  Let the full computation choose
#' \eqn{b}, with p-values \eqn{\hat p_j}{p^_j} and stated errors \eqn{e_j}
#' (on the log scale \eqn{\hat l_j}{l^_j}, \eqn{d_j}).  \emph{If
#' \eqn{\hat l_j - \hat l_b > d_j + d_b}{l^_j - l^_b > d_j + d_b} for every
#' rival \eqn{j}, the decision mode chooses \eqn{b}}: were \eqn{b} not among
#' the variables that can be chosen, some \eqn{i} would have an upper bound
#' (or p-value) below \eqn{b}'s lower bound (or p-value); but \eqn{b}'s
#' lower bound is at most \eqn{\hat l_b + d_b}{l^_b + d_b} and \eqn{i}'s upper
#' at least \eqn{\hat l_i - d_i}{l^_i - d_i}, so \eqn{\hat l_i - \hat l_b <
#' d_i + d_b}{l^_i - l^_b < d_i + d_b}; and among variables whose p-values
#' are formed both apply the one rule to the same values.  \emph{The
#' decision is then the full computation's}, both applying the one rule to
#' \eqn{b}'s p-value.  (The raw-array function can also decide on
#' \eqn{b}'s bounds alone, without forming its p-value: a split from
#' \eqn{m U_b < \alpha}{m U_b < alpha} gives \eqn{\hat p_b \le U_b + e_b <
#' \alpha / m + e_b}{p^_b <= U_b + e_b < alpha / m + e_b}, so a full
#' computation that does not split has \eqn{\hat p_b}{p^_b} within \eqn{e_b}
#' of \eqn{\alpha / m}{alpha / m}; no split from \eqn{m L_b \ge \alpha}{m L_b
#' >= alpha} likewise: the decision agrees whenever \eqn{\hat p_b}{p^_b} is
#' further than \eqn{e_b} from the threshold.)  Where the error is the
#' integration's estimate rather than a bound, this holds where the
#' estimate does.  The tests check both on hundreds of random nodes.
#'
#' @section Random numbers and errors:
#' Permutation tests are formed in full, in the order of the variables, as
#' by \code{R_LinstatTest_subset} (the same draws under the same seed); the
#' integration draws nothing from the user's stream.  Errors are those of
#' \code{R_LinstatTest_subset}, named \code{R_LinstatTest_decide}, and
#' for an \code{alpha} outside \eqn{(0, 1]} or an unknown \code{adjust}.
#' An interrupt is answered before each integration.
#'
#' @seealso \code{\link{linstat_test}} (\code{decide = TRUE}), which checks
#'   and labels; \code{\link{R_LinstatTest}}.
#' @examples
#' aq <- airquality[!is.na(airquality$Ozone), ]
#' vars <- list(aq$Wind, aq$Temp, factor(aq$Month), aq$Day)
#' d <- .Call("R_LinstatTest_decide", vars, rep(TRUE, 4), matrix(as.double(aq$Ozone)),
#'            integer(0), seq_len(nrow(aq)), "maximum", "two.sided", "asymptotic", 1L,
#'            0.001, 25000L, 0.05, "bonferroni", PACKAGE = "linsplit")
#' d[[1]][8, ]   # Month's p-value was not needed: bounds (1), not formed (0)
#' d[[2]][1:2]   # Temp is chosen, and the node splits
NULL

# The decision mode's arguments of linstat_test(): decide a single TRUE or
# FALSE, alpha a single number in (0, 1] (checked either way: an alpha that
# could not be used is a mistake).
check_decision <- function(decide, alpha) {
    if (!is.logical(decide) || length(decide) != 1L || is.na(decide))
        fail("decide must be TRUE or FALSE, not ", describe(decide))
    if (!is.numeric(alpha) || is.object(alpha) || length(alpha) != 1L || is.na(alpha) ||
        !(alpha > 0 && alpha <= 1))
        fail("alpha must be a single number in (0, 1], not ", describe(alpha))
    decide
}

# p adjusted over k variables.
# Bonferroni's min(1, k p), as pmin() gives it but without its cost.
adjusted_p <- function(p, k, adjust) {
    if (adjust == "none") return(p)
    a <- k * p
    a[a > 1] <- 1
    a
}

# p-values as format.pval() writes them, and [lower, upper] where only the
# bounds are known.
format_p_bounds <- function(p, lower, upper, digits, eps) {
    out <- format.pval(p, digits = digits, eps = eps)
    if (!is.null(lower)) {
        b <- is.na(p) & !is.na(lower)
        out[b] <- sprintf("[%s, %s]", format.pval(lower[b], digits = 2L, eps = eps),
                          format.pval(upper[b], digits = 2L, eps = eps))
    }
    out
}

print_decision <- function(d, bounds) {
    how <- sprintf("at alpha = %s%s", format(d$alpha),
                   if (d$adjust == "none") "" else ", Bonferroni")
    # Where p is below what format.pval() shows, its log says how far.
    tiny <- function(p) !is.na(p) && p < .Machine$double.eps
    p <- if (!is.na(d$p.adjusted))
             sprintf("p.adjusted %s%s", format.pval(d$p.adjusted, digits = 4L),
                     if (tiny(d$p.adjusted))
                         sprintf(", log %s", formatC(log(d$p.adjusted), digits = 4L, format = "g"))
                     else "")
         else if (tiny(d$p.adjusted.upper))
             sprintf("log p.adjusted in [%s, %s]",
                     formatC(log(d$p.adjusted.lower), digits = 4L, format = "g"),
                     formatC(log(d$p.adjusted.upper), digits = 4L, format = "g"))
         else sprintf("p.adjusted in [%s, %s]", format.pval(d$p.adjusted.lower, digits = 2L),
                      format.pval(d$p.adjusted.upper, digits = 2L))
    what <- if (is.na(d$variable)) "no variable has a p-value: no split"
            else if (d$split) sprintf("split on %s (%s)", d$variable, p)
            else sprintf("no split (%s has the smallest p-value, %s)", d$variable, p)
    cat(sprintf("Decision %s: %s; %s formed, %d integrated%s\n", how, what,
                counted(d$formed, "p-value"), d$integrated,
                if (bounds) "; [ ]: bounds of the p-values not formed" else ""))
}
