# The cost of a node's tests beside the cost of its records: 12 variables
# (6 double, 2 integer, 4 unordered factors of 3, 5, 10 and 31 levels) with
# q = 1 and q = 3 columns of y, at a node of m = 10^3 and 10^5 cases drawn
# from data of 2 * 10^5 cases, through the entry points on node subsets.
# For each node, in one process, alternating rounds, medians over all of
# them:
#
#   records   R_LinstatExpCov_subset (full covariances) and
#             R_LinstatExpVar_subset (variances only)
#   tests     R_LinstatTest_subset: the maximum and the quadratic statistic
#             with asymptotic p-values (the records included), and the
#             maximum with B permutations (999 at m = 10^3, 99 at 10^5; the
#             cost per permutation is reported too)
#
#   R_LIBS=.rlib Rscript bench/node_tests.R
library(linsplit)

rounds <- 5
set.seed(20261222)
n <- 2e5

data_of <- function(q) {
    vars <- c(lapply(1:6, function(i) rnorm(n)), lapply(1:2, function(i) sample.int(20L, n, TRUE)),
              lapply(c(3L, 5L, 10L, 31L), function(K) factor(sample.int(K, n, TRUE), levels = 1:K)))
    list(vars = vars, sel = rep(TRUE, 12), y = matrix(rnorm(n * q), n, q))
}

call <- function(d, node, entry, ...)
    .Call(entry, d$vars, d$sel, d$y, integer(0), node, ..., PACKAGE = "linsplit")
test <- function(d, node, statistic, distribution, B)
    call(d, node, "R_LinstatTest_subset", statistic, "two.sided", distribution, as.integer(B),
         1e-3, 25000L)

results <- list()
for (q in c(1L, 3L)) {
    d <- data_of(q)
    for (m in c(1e3, 1e5)) {
        node <- sort(sample.int(n, m))
        B <- if (m == 1e3) 999L else 99L
        times <- replicate(rounds, {
            b <- bench::mark(
                records_full = call(d, node, "R_LinstatExpCov_subset"),
                records_variances = call(d, node, "R_LinstatExpVar_subset"),
                maximum_asymptotic = test(d, node, "maximum", "asymptotic", 1),
                quadratic_asymptotic = test(d, node, "quadratic", "asymptotic", 1),
                maximum_permutation = test(d, node, "maximum", "permutation", B),
                check = FALSE, min_iterations = if (m == 1e3) 20 else 3, filter_gc = FALSE)
            setNames(as.numeric(b$median), as.character(b$expression))
        })
        med <- apply(times, 1, median) * 1e3
        results[[length(results) + 1]] <- data.frame(
            m = format(m, scientific = TRUE), q = q, what = names(med), ms = med,
            vs_records = med / med[["records_full"]],
            per_permutation_us = ifelse(names(med) == "maximum_permutation", med * 1e3 / B, NA),
            row.names = NULL)
    }
}
res <- do.call(rbind, results)
print(format(res, digits = 3), row.names = FALSE)
cat("B = 999 permutations at m = 1e3, 99 at m = 1e5; vs_records: time / records_full\n")
