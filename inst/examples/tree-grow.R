# The tree grower of tree.R, as functions only: tree.R sources this file
# and runs the examples, bench/tree.R sources it to time the grower.
#
# The data are prepared once: a list of variables, a double response matrix
# y and integer case weights (NULL for a weight of 1 at every case).  A node
# is the vector of its case numbers, increasing; the entry points on node
# subsets read the node's cases and no others, so a node costs in
# proportion to its cases, however large the data are.  At each node:
#
#   1. node_test() gives every variable's test statistic and adjusted
#      p-value.  R_LinstatExpCov_subset gives every variable's linear
#      statistic T with its conditional expectation mu and covariance
#      Sigma; the test statistic of a variable is c = max_k |T_k - mu_k| /
#      sqrt(Sigma_kk) over the components with positive variance.
#   2. Its p-value uses the normal approximation.  Over the k components of
#      one variable, 1 - (1 - 2 pnorm(-c))^k: by Sidak's inequality this
#      bounds the p-value of the maximum of k correlated normal components
#      from above.  Over the m variables, Bonferroni: min(1, m * p).  Both
#      are simple and conservative, not exact permutation p-values.
#   3. The node stays a leaf when it weighs less than 20, when it lies at
#      the greatest depth asked for, or when no adjusted p-value is below
#      0.05.  Otherwise the variable with the smallest p-value (the largest
#      c among equal ones) is split by R_split_subset with at least 7 cases
#      on each side.  The children's case numbers are taken from the node's
#      by the node's values of that variable; cases missing it follow the
#      heavier side.

# The weights of the node's cases, and the weights as the entry points take
# them (integer(0) stands for a weight of 1 at every case).
node_weights <- function(w, cases) if (is.null(w)) rep.int(1L, length(cases)) else w[cases]
entry_weights <- function(w) if (is.null(w)) integer(0) else w

# c and its adjusted p-value for every variable of the node: one call of
# R_LinstatExpCov_subset for all of them.  Any function of (vars, y, w,
# cases) that returns such a list can take its place in grow().
node_test <- function(vars, y, w, cases) {
    recs <- .Call("R_LinstatExpCov_subset", vars, rep(TRUE, length(vars)), y,
                  entry_weights(w), cases, PACKAGE = "linsplit")
    stat <- vapply(recs, function(r) {
        pq <- length(r[[2L]])
        v <- r[[4L]][seq.int(1L, by = pq + 1L, length.out = pq)]
        # linsplit's rule for a zero variance (?linsplit-package, "Zero
        # variances"): a constant variable in a node has a variance of
        # rounding noise, which must not count.
        ok <- v > sqrt(.Machine$double.eps) * max(v)
        z <- abs(r[[2L]] - r[[3L]])[ok] / sqrt(v[ok])
        c(if (length(z)) max(z) else 0, length(z))
    }, c(0, 0))
    c_max <- stat[1L, ]
    k <- stat[2L, ]
    p_var <- ifelse(k > 0, -expm1(k * log1p(-2 * pnorm(-c_max))), 1)
    list(variable = names(vars), statistic = c_max, p = pmin(1, length(vars) * p_var))
}

# Which of the node's cases go left, a logical vector along `cases` (NA
# where x is missing), with labels for the two sides; NULL when
# R_split_subset finds no admissible split.
split_node <- function(x, y, w, cases, minweight) {
    cut <- .Call("R_split_subset", x, y, entry_weights(w), as.integer(minweight), cases,
                 PACKAGE = "linsplit")
    if (anyNA(cut)) return(NULL)
    xs <- x[cases]
    if (is.factor(x) && !is.ordered(x)) {
        left_levels <- levels(x)[cut == 1L]
        list(left = ifelse(is.na(xs), NA, xs %in% left_levels),
             label = paste0("in {", paste(left_levels, collapse = ", "), "}"),
             other = paste0("in {", paste(levels(x)[cut == 2L], collapse = ", "), "}"))
    } else {
        list(left = as.double(xs) <= cut, label = paste("<=", format(cut)),
             other = paste(">", format(cut)))
    }
}

# The tree below the node of the given cases (every case, for the root).
grow <- function(vars, y, w = NULL, cases = seq_len(nrow(y)), minbucket = 7L, minnode = 20L,
                 alpha = 0.05, maxdepth = Inf, test = node_test, label = "root", id = 1L,
                 depth = 0L) {
    wc <- node_weights(w, cases)
    total <- sum(wc)
    node <- list(id = id, label = label, n = total,
                 mean = colSums(y[cases, , drop = FALSE] * wc) / total)
    if (total < minnode || depth >= maxdepth) return(node)
    tests <- test(vars, y, w, cases)
    best <- order(tests$p, -tests$statistic)[1L]
    node$test <- list(variable = tests$variable[best], statistic = tests$statistic[best],
                      p = tests$p[best])
    if (!(tests$p[best] < alpha)) return(node)
    s <- split_node(vars[[best]], y, w, cases, minbucket)
    if (is.null(s)) return(node)
    left <- s$left
    missing <- is.na(left)
    if (any(missing))
        left[missing] <- sum(wc[left %in% TRUE]) >= sum(wc[left %in% FALSE])
    name <- names(vars)[best]
    kid <- function(side, text, kid_id)
        grow(vars, y, w, cases[side], minbucket, minnode, alpha, maxdepth, test,
             paste(name, text), kid_id, depth + 1L)
    node$kids <- list(kid(left, s$label, 2L * id), kid(!left, s$other, 2L * id + 1L))
    node
}

print_tree <- function(node, describe, depth = 0L) {
    pad <- strrep("  ", depth)
    head <- sprintf("%s%d) %s  n = %d  %s", pad, node$id, node$label, node$n,
                    describe(node$mean))
    if (!is.null(node$test))
        head <- sprintf("%s  [%s: c = %.2f, p = %.2g]", head, node$test$variable,
                        node$test$statistic, node$test$p)
    cat(head, if (is.null(node$kids)) " *" else "", "\n", sep = "")
    for (kid in node$kids) print_tree(kid, describe, depth + 1L)
}

# The number of nodes of a tree.
count_nodes <- function(node) 1L + sum(vapply(node$kids, count_nodes, 0L))
