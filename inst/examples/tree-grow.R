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

# The weights as the entry points take them: integer(0) stands for a weight
# of 1 at every case.
entry_weights <- function(w) if (is.null(w)) integer(0) else w

# A variance counts as positive only above this share of the largest
# variance of its record: linsplit's rule for a zero variance
# (?linsplit-package, "Zero variances"), so that a constant variable in a
# node, whose variance is rounding noise, does not count.
zero_share <- sqrt(.Machine$double.eps)

# c and its adjusted p-value for every variable of the node: one call of
# R_LinstatExpCov_subset for all of them.  Any function of (vars, y, w,
# cases) that returns such a list can take its place in grow().
node_test <- function(vars, y, w, cases) {
    recs <- .Call("R_LinstatExpCov_subset", vars, rep(TRUE, length(vars)), y,
                  entry_weights(w), cases, PACKAGE = "linsplit")
    stat <- vapply(recs, function(r) {
        pq <- length(r[[2L]])
        # One component: positive means above 0.
        if (pq == 1L) {
            v <- r[[4L]]
            return(if (v > 0) c(abs(r[[2L]] - r[[3L]]) / sqrt(v), 1) else c(0, 0))
        }
        v <- r[[4L]][seq.int(1L, by = pq + 1L, length.out = pq)]
        ok <- v > zero_share * max(v)
        z <- abs(r[[2L]] - r[[3L]])[ok] / sqrt(v[ok])
        c(if (length(z)) max(z) else 0, length(z))
    }, c(0, 0))
    c_max <- stat[1L, ]
    k <- stat[2L, ]
    p_var <- ifelse(k > 0, -expm1(k * log1p(-2 * pnorm(-c_max))), 1)
    list(variable = names(vars), statistic = c_max, p = pmin(1, length(vars) * p_var))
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
    # The smallest p-value, and among equal ones the largest c.
    smallest <- which(tests$p == min(tests$p))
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
