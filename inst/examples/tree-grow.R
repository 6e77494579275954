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
#      with the correlations of those components (mvtnorm's integration,
#      which draws from R's random numbers: set.seed() makes a tree
#      reproducible), and over the m variables Bonferroni's min(1, m p).
#   3. The node stays a leaf when it weighs less than 20, when it lies at
#      the greatest depth asked for, or when no adjusted p-value is below
#      0.05.  Otherwise the variable with the smallest p-value (the largest
#      c among equal ones; grow_tree() chooses the same) is split by
#      best_split() with at least 7 cases on each side.  The children's
#      case numbers are taken from the node's by split_left(); cases that
#      go to neither side (missing the variable, or of a level the node
#      did not hold) follow the heavier side.

# c and its adjusted p-value for every variable of the node: one call of
# linstat_test() for all of them, with the unadjusted p-values.  Any
# function of (data, cases) that returns such a list can take its place in
# grow().
node_test <- function(data, cases) {
    tests <- linstat_test(data, subset = cases)
    list(variable = tests$variable, statistic = tests$statistic, p = tests$p.adjusted,
         p.raw = tests$p.value)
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
    tests <- test(data, cases)
    # The smallest p-value (unadjusted, where the test gives it: among the
    # adjusted ones capped at 1 still the smallest), and among equal ones
    # the largest c.
    raw <- if (is.null(tests$p.raw)) tests$p else tests$p.raw
    smallest <- which(raw == min(raw))
    best <- smallest[which.max(tests$statistic[smallest])]
    node$test <- list(variable = tests$variable[best], statistic = tests$statistic[best],
                      p = tests$p[best])
    if (!(tests$p[best] < alpha)) return(node)
    s <- split(data, tests$variable[best], cases, minbucket)
    if (is.null(s)) return(node)
    left <- s$left
    neither <- is.na(left)
    if (any(neither)) left[neither] <- sum(wc[left %in% TRUE]) >= sum(wc[left %in% FALSE])
    here <- list(variable = tests$variable[best], split = s$split)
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
        head <- sprintf("%s  [%s: c = %.2f, p = %.2g]", head, node$test$variable,
                        node$test$statistic, node$test$p)
    cat(head, if (is.null(node$kids)) " *" else "", "\n", sep = "")
    for (kid in node$kids) print_tree(kid, describe, depth + 1L)
}

# The number of nodes of a tree.
count_nodes <- function(node) 1L + sum(vapply(node$kids, count_nodes, 0L))
