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
#      with the correlations of those components (mvtnorm's integration,
#      which draws from R's random numbers: set.seed() makes a tree
#      reproducible), and over the m variables Bonferroni's min(1, m p).
#   3. The node stays a leaf when it weighs less than 20, when it lies at
#      the greatest depth asked for, or when no adjusted p-value is below
#      0.05.  Otherwise the variable with the smallest p-value (the largest
#      c among equal ones; grow_tree() chooses the same) is split by R_split_subset with at least 7 cases
#      on each side.  The children's case numbers are taken from the node's
#      by the node's values of that variable; cases missing it follow the
#      heavier side.

# The weights as the entry points take them: integer(0) stands for a weight
# of 1 at every case.
entry_weights <- function(w) if (is.null(w)) integer(0) else w

# c and its adjusted p-value for every variable of the node: one call of
# R_LinstatTest_subset for all of them.  Any function of (vars, y, w,
# cases) that returns such a list can take its place in grow().
node_test <- function(vars, y, w, cases) {
    tests <- .Call("R_LinstatTest_subset", vars, rep(TRUE, length(vars)), y, entry_weights(w),
                   cases, "maximum", "two.sided", "asymptotic", 1L, 0.001, 25000L,
                   PACKAGE = "linsplit")
    list(variable = names(vars), statistic = tests[1L, ],
         p = pmin(1, length(vars) * tests[3L, ]), p.raw = tests[3L, ])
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
    tests <- test(vars, y, w, cases)
    # The smallest p-value (unadjusted, where the test gives it: among the
    # adjusted ones capped at 1 still the smallest), and among equal ones
    # the largest c.
    raw <- if (is.null(tests$p.raw)) tests$p else tests$p.raw
    smallest <- which(raw == min(raw))
    best <- smallest[which.max(tests$statistic[smallest])]
    node$test <- list(variable = tests$variable[best], statistic = tests$statistic[best],
                      p = tests$p[best])
    if (!(tests$p[best] < alpha)) return(node)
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
    if (!is.null(node$test))
        head <- sprintf("%s  [%s: c = %.2f, p = %.2g]", head, node$test$variable,
                        node$test$statistic, node$test$p)
    cat(head, if (is.null(node$kids)) " *" else "", "\n", sep = "")
    for (kid in node$kids) print_tree(kid, describe, depth + 1L)
}

# The number of nodes of a tree.
count_nodes <- function(node) 1L + sum(vapply(node$kids, count_nodes, 0L))
