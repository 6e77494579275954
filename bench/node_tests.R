# The cost of a node's tests beside the cost of its records: 12 variables
# (6 double, 2 integer, 4 unordered factors of 3, 5, 10 and 31 levels) with
# q = 1 and q = 3 columns of y, on m = 10^3 and 10^5 cases.  For each node,
# in one process, alternating rounds, medians over all of them:
#
#   records   R_LinstatExpCov (full covariances) and R_LinstatExpVar
#             (variances only)
#   tests     R_LinstatTest: the maximum and the quadratic statistic with
#             asymptotic p-values (the records included), and the maximum
#             with B permutations (999 at m = 10^3, 99 at 10^5; the cost
#             per permutation is reported too)
#
#   R_LIBS=.rlib Rscript bench/node_tests.R
library(linsplit)

rounds <- 5
set.seed(20261222)

node <- function(m, q) {
    vars <- c(lapply(1:6, function(i) rnorm(m)), lapply(1:2, function(i) sample.int(20L, m, TRUE)),
              lapply(c(3L, 5L, 10L, 31L), function(K) factor(sample.int(K, m, TRUE), levels = 1:K)))
    list(vars = vars, sel = rep(TRUE, 12), y = matrix(rnorm(m * q), m, q), w = rep(1L, m))
}

call <- function(nd, entry, ...) .Call(entry, nd$vars, nd$sel, nd$y, nd$w, ..., PACKAGE = "linsplit")
test <- function(nd, statistic, distribution, B)
    call(nd, "R_LinstatTest", statistic, "two.sided", distribution, as.integer(B), 1e-3, 25000L)

results <- list()
for (m in c(1e3, 1e5)) for (q in c(1L, 3L)) {
    nd <- node(m, q)
    B <- if (m == 1e3) 999L else 99L
    times <- replicate(rounds, {
        b <- bench::mark(
            records_full = call(nd, "R_LinstatExpCov"),
            records_variances = call(nd, "R_LinstatExpVar"),
            maximum_asymptotic = test(nd, "maximum", "asymptotic", 1),
            quadratic_asymptotic = test(nd, "quadratic", "asymptotic", 1),
            maximum_permutation = test(nd, "maximum", "permutation", B),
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
res <- do.call(rbind, results)
print(format(res, digits = 3), row.names = FALSE)
cat("B = 999 permutations at m = 1e3, 99 at m = 1e5; vs_records: time / records_full\n")
