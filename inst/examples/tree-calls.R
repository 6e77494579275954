# The node test and the split of tree-grow.R's grower through the bare
# entry points on node subsets (.Call), on the same node data: grow(data,
# test = call_test, split = call_split) grows the same tree as grow(data),
# and bench/tree.R times the two forms side by side.

# As node_test(), by R_LinstatTest_decide on the prepared parts.
call_test <- function(data, cases, alpha) {
    x <- data$x
    w <- if (data$unit_weights) integer(0) else data$weights
    d <- .Call("R_LinstatTest_decide", x, rep(TRUE, length(x)), data$y, w, cases, "maximum",
               "two.sided", "asymptotic", 1L, 0.001, 25000L, alpha, "bonferroni",
               PACKAGE = "linsplit")
    best <- as.integer(d[[2L]][1L])
    list(best = best, split = d[[2L]][2L] == 1, variable = names(x)[best],
         statistic = d[[1L]][1L, best], p = d[[2L]][4L], bounds = exp(d[[2L]][6:7]))
}

# As split_node(), by R_split_subset: the node's cases that go left, along
# `cases`, and the split as best_split() reports it, but for the levels an
# unordered factor does not hold at the node (which this form sends left,
# as R_split_subset's codes do).
call_split <- function(data, variable, cases, minweight) {
    x <- data$x[[variable]]
    w <- if (data$unit_weights) integer(0) else data$weights
    cut <- .Call("R_split_subset", x, data$y, w, as.integer(minweight), cases,
                 PACKAGE = "linsplit")
    if (anyNA(cut)) return(NULL)
    xs <- .subset(x, cases)
    if (is.factor(x) && !is.ordered(x))
        list(left = cut[xs] == 1L, split = list(kind = "factor", left = levels(x)[cut == 1L],
                                                right = levels(x)[cut == 2L]))
    else list(left = xs <= cut, split = list(kind = data$kinds[[variable]], cutpoint = cut))
}
