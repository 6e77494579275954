# The structured p-value kernel (through the hidden probe
# R_projected_pvalue_probe) at an earlier commit beside today's, in one
# process, over a few thousand seeded random cases: K = 3..31 weights of
# several structures (random, equal, node-like counts, a dominant share
# with tiny ones, near-equal, with zeros, in equal pairs), c uniform on
# [0, 12], at its ends and where p is small, both alternatives.  Every one
# of the probe's eight entries (p, its error, log p, its error, method,
# status, components, nodes) must be identical().  Prints the calls by
# method and the ones that differ.  "Before" is built as linsplitbefore
# (bench/before.R).
#
#   R_LIBS=$PWD/.rlib Rscript bench/pvalue_bits_before.R [commit] [cases]
library(linsplit)

here <- function() {
    a <- grep("^--file=", commandArgs(FALSE), value = TRUE)
    if (length(a)) dirname(normalizePath(sub("^--file=", "", a[1]))) else "bench"
}
root <- normalizePath(file.path(here(), ".."))
source(file.path(here(), "before.R"))
args <- before_from_args(root, "a4bae08", 4000L)
cases <- args$rounds
after <- getNativeSymbolInfo("R_projected_pvalue_probe", "linsplit")
before <- getNativeSymbolInfo("R_projected_pvalue_probe", "linsplitbefore")

kinds <- c("random", "equal", "counts", "dominant", "near_equal", "zeros", "pairs", "exp")
weights_of <- function(kind, K) {
    switch(kind,
           random = runif(K, 0.05, 1),
           equal = rep(1, K),
           counts = as.double(tabulate(sample.int(K, sample(c(20, 60, 400), 1), TRUE), K)),
           dominant = c(10^runif(1, 2, 6), runif(K - 1, 0.001, 1)),
           near_equal = 1 + runif(K, -1e-9, 1e-9),
           zeros = replace(runif(K, 0.1, 1), sample.int(K, K %/% 4), 0),
           pairs = rep(runif((K + 1) %/% 2, 0.1, 1), each = 2)[seq_len(K)],
           exp = rexp(K))
}

set.seed(20270102)
methods <- c("none", "formula", "polygon", "quadrature", "bounds")
count <- setNames(integer(length(methods)), methods)
differ <- list()
fallback <- 0L
for (i in seq_len(cases)) {
    K <- sample(3:31, 1)
    kind <- sample(kinds, 1)
    w <- weights_of(kind, K)
    # "p": c where Bonferroni's bound is log-uniform on [1e-12, 1e-3], where
    # log p's route changes (the quadrature's error near 2e-4 p, the bounds
    # alone below 1e-7).
    c <- switch(sample(c("uniform", "uniform", "p", "tail", "end"), 1),
                uniform = runif(1, 0, 12), tail = runif(1, 3.5, 7), end = sample(c(0, 12), 1),
                p = qnorm(10^runif(1, -12, -3) / (2 * K), lower.tail = FALSE))
    for (alternative in c("two.sided", "greater")) {
        a <- .Call(after, c, w, alternative)
        b <- .Call(before, c, w, alternative)
        count[a[5] + 1] <- count[a[5] + 1] + 1L
        # Sidak's (two-sided) or Bonferroni's bound below 1e-7, yet the
        # quadrature: the second-order bounds did not meet, and log p may
        # have come from them after the quadrature.
        Q <- pnorm(c, lower.tail = FALSE)
        cheap <- if (alternative == "two.sided") -expm1(a[7] * log1p(-2 * Q)) else a[7] * Q
        fallback <- fallback + (a[5] == 3 && a[7] > 3 && cheap <= 1e-7)
        if (!identical(a, b))
            differ[[length(differ) + 1]] <- list(K = K, kind = kind, c = c,
                                                 alternative = alternative, after = a, before = b)
    }
}
print(count)
cat(sprintf("%d calls went from the bounds to the quadrature\n", fallback))
cat(sprintf("%d of %d calls differ from %s\n", length(differ), 2 * cases, args$ref))
for (d in head(differ, 10)) str(d)
if (length(differ)) quit(status = 1)
