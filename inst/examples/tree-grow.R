# The tree grower of tree.R, as functions only: tree.R sources this file
# and runs the examples, bench/tree.R sources it to time the grower.
#
# The data are prepared once by node_data(): the variables, the response's
# score matrix and the case weights.  A node is the vector of its case
# numbers, increasing; the R functions called with the node data and a
# node's case numbers read the node's cases and no others, so a node costs
# in proportion to its cases, however large the data are.  At each node:
#
#   1. node_test() tests every variable with linstat_test(): from its
#      linear statistic T with conditional expectation mu and covariance
#      Sigma on the node's cases, the statistic c = max_k |T_k - mu_k| /
#      sqrt(Sigma_kk) over the components of positive variance
#      (?linsplit-package, "Zero variances").
#   2. Its p-value is the asymptotic one, P(max_k |Z_k| >= c) for Z normal
#      with the correlations of those components (deterministic: a tree is
#      a function of its data), and over the m variables Bonferroni's
#      min(1, m p).  The test is made in the decision mode (linstat_test(
#      decide = TRUE)): a p-value is formed only where bounds of it do not
#      settle the node's decision, which is the same as from every p-value
#      in full.
#   3. The node stays a leaf when it weighs less than 20, when it lies at
#      the greatest depth asked for, or when no adjusted p-value is below
#      0.05.  Otherwise the variable with the smallest p-value (by its log,
#      which does not underflow; the largest c among equal ones:
#      grow_tree() chooses the same) is split by
#      best_split() with at least 7 cases on each side.  The children's
#      case numbers are taken from the node's by split_left(); cases that
#      go to neither side (missing the variable, or of a level the node
#      did not hold) follow the heavier side.

# The node's decision from its variables' tests, one call of
# linstat_test() in the decision mode for all of them: the chosen variable
# (best, its position, NA for none), whether the node splits at alpha, and
# the chosen variable's c and adjusted p-value (and the bounds of it the
# decision knew).  Any function of (data, cases, alpha) that returns such a
# list can take its place in grow().
node_test <- function(data, cases, alpha) {
    tests <- linstat_test(data, subset = cases, decide = TRUE, alpha = alpha)
    d <- attr(tests, "decision")
    best <- match(d$variable, tests$variable)
    list(best = best, split = d$split, variable = d$variable,
         statistic = tests$statistic[best], p = d$p.adjusted,
         bounds = c(d$p.adjusted.lower, d$p.adjusted.upper))
}

# Which of the node's cases go left, a logical vector along `cases` (NA
# where they go to neither side), with the split they follow; NULL when
# best_split() finds no admissible split.  Replaceable in grow() as the
# test is.
split_node <- function(data, variable, cases, minweight) {
    s <- best_split(data, subset = cases, select = variable, minweight = minweight)
    if (!s$found) return(NULL)
    list(left = split_left(s, data, subset = cases), split = s)
}

# The condition of the left (or right) side of a split, as print_tree()
# shows it.
side_label <- function(rule, left) {
    s <- rule$split
    if (s$kind == "logical")
        paste(rule$variable, "is", if (left) "FALSE" else "TRUE")
    else if (s$kind == "factor")
        paste(rule$variable, paste0("in {", paste(if (left) s$left else s$right,
                                                  collapse = ", "), "}"))
    else
        paste(rule$variable, if (left) "<=" else ">", format(unclass(s$cutpoint)))
}

# The tree below the node of the given cases (every case, for the root).
grow <- function(data, cases = seq_len(data$n), minbucket = 7L, minnode = 20L, alpha = 0.05,
                 maxdepth = Inf, test = node_test, split = split_node, id = 1L, depth = 0L,
                 rule = NULL) {
    y <- data$y
    ys <- y[cases, , drop = FALSE]
    wc <- if (data$unit_weights) rep.int(1L, length(cases)) else data$weights[cases]
    total <- sum(wc)
    sums <- .colSums(ys * wc, length(cases), ncol(y))
    names(sums) <- colnames(y)
    node <- list(id = id, rule = rule, n = total, mean = sums / total)
    if (total < minnode || depth >= maxdepth) return(node)
    test_of <- test(data, cases, alpha)
    if (is.na(test_of$best)) return(node)
    node$test <- test_of
    if (!test_of$split) return(node)
    s <- split(data, test_of$variable, cases, minbucket)
    if (is.null(s)) return(node)
    left <- s$left
    neither <- is.na(left)
    if (any(neither)) left[neither] <- sum(wc[left %in% TRUE]) >= sum(wc[left %in% FALSE])
    here <- list(variable = test_of$variable, split = s$split)
    kid <- function(side, kid_id, to_left)
        grow(data, cases[side], minbucket, minnode, alpha, maxdepth, test, split, kid_id,
             depth + 1L, c(here, left = to_left))
    node$kids <- list(kid(left, 2L * id, TRUE), kid(!left, 2L * id + 1L, FALSE))
    node
}

print_tree <- function(node, describe, depth = 0L) {
    pad <- strrep("  ", depth)
    label <- if (is.null(node$rule)) "root" else side_label(node$rule, node$rule$left)
    head <- sprintf("%s%d) %s  n = %d  %s", pad, node$id, label, node$n, describe(node$mean))
    if (!is.null(node$test))
        head <- sprintf("%s  [%s: c = %.2f, %s]", head, node$test$variable,
                        node$test$statistic, p_label(node$test))
    cat(head, if (is.null(node$kids)) " *" else "", "\n", sep = "")
    for (kid in node$kids) print_tree(kid, describe, depth + 1L)
}

# The chosen variable's adjusted p-value as R prints p-values (< 2.2e-16
# rather than 0), or the bound that settled the decision.
p_label <- function(test) {
    shown <- function(p, sign)
        if (p < .Machine$double.eps) "p < 2.2e-16" else paste("p", sign, format.pval(p, digits = 2L))
    if (!is.na(test$p)) shown(test$p, "=")
    else if (test$split) shown(test$bounds[2L], "<")
    else shown(test$bounds[1L], ">=")
}

# The number of nodes of a tree.
count_nodes <- function(node) 1L + sum(vapply(node$kids, count_nodes, 0L))
