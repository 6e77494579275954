# The tree grower of tree.R, as functions only: tree.R sources this file
# and runs the examples, bench/tree.R sources it to time the grower.
#
# The data are prepared once: a list of variables, a double response matrix
# y and integer case weights (NULL for a weight of 1 at every case).  A node
# is the vector of its case numbers, increasing; the entry points on node
# subsets read the node's cases and no others, so a node costs in
# proportion to its cases, however large the data are.  At each node:
#
#   1. node_test() tests every variable with R_LinstatTest_subset: from its
#      linear statistic T with conditional expectation mu and covariance
#      Sigma on the node's cases, the statistic c = max_k |T_k - mu_k| /
#      sqrt(Sigma_kk) over the components of positive variance
#      (?linsplit-package, "Zero variances").
#   2. Its p-value is the asymptotic one, P(max_k |Z_k| >= c) for Z normal
#      with the correlations of those components (deterministic: a tree is
#      a function of its data), and over the m variables Bonferroni's
#      min(1, m p).  The test is made in the decision mode
#      (R_LinstatTest_decide): a p-value is formed only where bounds of it
#      do not settle the node's decision, which is the same as from every
#      p-value in full.
#   3. The node stays a leaf when it weighs less than 20, when it lies at
#      the greatest depth asked for, or when no adjusted p-value is below
#      0.05.  Otherwise the variable with the smallest p-value (by its log,
#      which does not underflow; the largest c among equal ones: grow_tree()
#      chooses the same) is split by R_split_subset with at least 7 cases on
#      each side.  The children's case numbers are taken from the node's
#      by the node's values of that variable; cases missing it follow the
#      heavier side.

# The weights as the entry points take them: integer(0) stands for a weight
# of 1 at every case.
entry_weights <- function(w) if (is.null(w)) integer(0) else w

# The node's decision from its variables' tests, one call of
# R_LinstatTest_decide for all of them: the chosen variable (best), whether
# the node splits at alpha, and the chosen variable's c and adjusted
# p-value (or, where the decision needed only bounds of it, those bounds).
# Any function of (vars, y, w, cases, alpha) that returns such a list can
# take its place in grow().
node_test <- function(vars, y, w, cases, alpha) {
    d <- .Call("R_LinstatTest_decide", vars, rep(TRUE, length(vars)), y, entry_weights(w),
               cases, "maximum", "two.sided", "asymptotic", 1L, 0.001, 25000L, alpha,
               "bonferroni", PACKAGE = "linsplit")
    best <- d[[2L]][1L]
    list(best = best, split = d[[2L]][2L] == 1, variable = names(vars)[best],
         statistic = d[[1L]][1L, best], p = d[[2L]][4L],
         bounds = exp(d[[2L]][6:7]))
}

# Which of the node's cases go left, a logical vector along `cases` (NA
# where x is missing), with the split it makes: the cut point, or the
# levels going left; NULL when R_split_subset finds no admissible split.
split_node <- function(x, y, w, cases, minweight) {
    cut <- .Call("R_split_subset", x, y, entry_weights(w), as.integer(minweight), cases,
                 PACKAGE = "linsplit")
    if (anyNA(cut)) return(NULL)
    # The node's values (level codes for a factor), without their class.
    xs <- .subset(x, cases)
    if (is.factor(x) && !is.ordered(x))
        list(left = cut[xs] == 1L, levels = levels(x), side = cut)
    else
        list(left = xs <= cut, cut = cut)
}

# The condition of the left (or right) side of a split, as print_tree()
# shows it.
side_label <- function(rule, left) {
    s <- rule$split
    if (is.null(s$cut)) {
        paste(rule$variable, paste0("in {", paste(s$levels[s$side == if (left) 1L else 2L],
                                                  collapse = ", "), "}"))
    } else {
        paste(rule$variable, if (left) "<=" else ">", format(s$cut))
    }
}

# The tree below the node of the given cases (every case, for the root).
grow <- function(vars, y, w = NULL, cases = seq_len(nrow(y)), minbucket = 7L, minnode = 20L,
                 alpha = 0.05, maxdepth = Inf, test = node_test, id = 1L, depth = 0L,
                 rule = NULL) {
    ys <- y[cases, , drop = FALSE]
    if (is.null(w)) {
        total <- length(cases)
        sums <- .colSums(ys, total, ncol(y))
    } else {
        wc <- w[cases]
        total <- sum(wc)
        sums <- .colSums(ys * wc, length(cases), ncol(y))
    }
    names(sums) <- colnames(y)
    node <- list(id = id, rule = rule, n = total, mean = sums / total)
    if (total < minnode || depth >= maxdepth) return(node)
    test_of <- test(vars, y, w, cases, alpha)
    best <- test_of$best
    if (is.na(best)) return(node)
    node$test <- test_of
    if (!test_of$split) return(node)
    s <- split_node(vars[[best]], y, w, cases, minbucket)
    if (is.null(s)) return(node)
    left <- s$left
    missing <- is.na(left)
    if (any(missing)) {
        wc <- if (is.null(w)) rep.int(1L, length(cases)) else w[cases]
        left[missing] <- sum(wc[left %in% TRUE]) >= sum(wc[left %in% FALSE])
    }
    here <- list(variable = names(vars)[best], split = s[-1L])
    kid <- function(side, kid_id, to_left)
        grow(vars, y, w, cases[side], minbucket, minnode, alpha, maxdepth, test, kid_id,
             depth + 1L, c(here, left = to_left))
    node$kids <- list(kid(left, 2L * id, TRUE), kid(!left, 2L * id + 1L, FALSE))
    node
}

print_tree <- function(node, describe, depth = 0L) {
    pad <- strrep("  ", depth)
    label <- if (is.null(node$rule)) "root" else side_label(node$rule, node$rule$left)
    head <- sprintf("%s%d) %s  n = %d  %s", pad, node$id, label, node$n, describe(node$mean))
    if (!is.null(node$test)) head <- sprintf("%s  [%s: c = %.2f, %s]", head, node$test$variable,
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
