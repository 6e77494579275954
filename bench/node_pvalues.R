# The node tests' cost at a small node, before and after the structured
# p-values: R_LinstatTest_subset on m = 50 cases out of n = 10^5, one
# variable per call, abseps 0.001, maxpts 25000, for
#
#   numeric x against one response column, and against the three indicator
#   columns of a class response; an unordered factor of 6 levels against
#   the same two; each with the maximum (two-sided) and the quadratic
#   statistic, asymptotic;
#
# and the decision mode (R_LinstatTest_decide) on a node of all four
# variables at alpha 0.05, Bonferroni.  "Before" is the library at a given
# commit (default b9d6942, the last without the structured path in the
# tests), built here as a package of another name (linsplitbefore) so that
# both are loaded in this one process; each call is timed alternately
# with its counterpart, rounds of bench::mark, medians.  20 nodes are drawn
# and cycled through, so that the p-values (and the integration's work)
# are those of varied nodes, not of one.
#
#   R_LIBS=$PWD/.rlib Rscript bench/node_pvalues.R [commit] [rounds]
library(linsplit)
options(width = 150)

here <- function() {
    a <- grep("^--file=", commandArgs(FALSE), value = TRUE)
    if (length(a)) dirname(normalizePath(sub("^--file=", "", a[1]))) else "bench"
}
root <- normalizePath(file.path(here(), ".."))

source(file.path(here(), "before.R"))
rounds <- before_from_args(root, "b9d6942", 5L)$rounds
entry <- list(
    before = getNativeSymbolInfo("R_LinstatTest_subset", "linsplitbefore"),
    after = getNativeSymbolInfo("R_LinstatTest_subset", "linsplit"))
decide <- getNativeSymbolInfo("R_LinstatTest_decide", "linsplit")

set.seed(20270105)
n <- 1e5
m <- 50
x_num <- rnorm(n)
x_fac <- factor(sample(letters[1:6], n, TRUE))
signal <- 0.3 * x_num + 0.2 * (as.integer(x_fac) %% 2) + rnorm(n)
y_one <- matrix(signal)
classes <- cut(signal, quantile(signal, c(0, 0.3, 0.7, 1)), include.lowest = TRUE)
y_cls <- sapply(levels(classes), function(l) as.double(classes == l))
nodes <- replicate(20, sort(sample.int(n, m)), simplify = FALSE)
cases <- list(
    "numeric x, one column" = list(x_num, y_one),
    "numeric x, three class columns" = list(x_num, y_cls),
    "factor of 6, one column" = list(x_fac, y_one),
    "factor of 6, three class columns" = list(x_fac, y_cls))

median_us <- function(f) median_us_over(f, nodes, 0.3)
test_call <- function(which, x, y, statistic) function(node)
    .Call(entry[[which]], list(x), TRUE, y, integer(0), node, statistic, "two.sided",
          "asymptotic", 1L, 0.001, 25000L)

rows <- list()
for (nm in names(cases)) for (statistic in c("maximum", "quadratic")) {
    x <- cases[[nm]][[1]]
    y <- cases[[nm]][[2]]
    t <- replicate(rounds, c(before = median_us(test_call("before", x, y, statistic)),
                             after = median_us(test_call("after", x, y, statistic))))
    med <- apply(t, 1, median)
    spread <- apply(t, 1, function(v) (max(v) - min(v)) / median(v))
    rows[[length(rows) + 1]] <- data.frame(
        case = nm, statistic = statistic, before_us = round(med[["before"]], 1),
        after_us = round(med[["after"]], 1), ratio = round(med[["before"]] / med[["after"]], 1),
        noise = sprintf("%.0f%% / %.0f%%", 100 * spread[["before"]], 100 * spread[["after"]]))
}
res <- do.call(rbind, rows)
base <- res$after_us[res$case == "numeric x, one column" & res$statistic == "maximum"]
res$after_beyond_numeric_us <- round(res$after_us - base, 1)
print(res, row.names = FALSE)
cat("noise: (max - min) / median of the rounds' medians, before / after\n\n")

# The node of all four variables (two numeric, two factors) against the
# class response, the full computation against the decision mode.
vars <- list(x_num, x_fac, rnorm(n), factor(sample(LETTERS[1:6], n, TRUE)))
full <- function(node) .Call(entry$after, vars, rep(TRUE, 4), y_one, integer(0), node,
                             "maximum", "two.sided", "asymptotic", 1L, 0.001, 25000L)
full_before <- function(node) .Call(entry$before, vars, rep(TRUE, 4), y_one, integer(0), node,
                                    "maximum", "two.sided", "asymptotic", 1L, 0.001, 25000L)
decided <- function(node) .Call(decide, vars, rep(TRUE, 4), y_one, integer(0), node, "maximum",
                                "two.sided", "asymptotic", 1L, 0.001, 25000L, 0.05, "bonferroni")
t <- replicate(rounds, c(before = median_us(full_before), full = median_us(full),
                         decision = median_us(decided)))
formed <- mean(vapply(nodes, function(node) decided(node)[[2]][8], 0))
cat(sprintf(paste0("a node of 4 variables (2 numeric, 2 factors of 6 levels), one column: ",
                   "before %.1f us, full %.1f us, decision mode %.1f us ",
                   "(%.2f of its 2 factors' p-values formed per node)\n"),
            median(t["before", ]), median(t["full", ]), median(t["decision", ]), formed))
