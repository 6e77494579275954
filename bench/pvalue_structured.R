# The maximum statistic's p-value for the negative-product correlation form
# (a factor's levels against one response column; a numeric variable
# against the indicator columns of a class response): the deterministic
# evaluation (through the hidden probe R_projected_pvalue_probe) beside
# mvtnorm's randomised integration at the node tests' defaults (abseps
# 0.001, maxpts 25000), on the same correlation matrices, in one process.
#
# For K = 3, 4, 6, 10 and 31 components, both alternatives, equal and
# random weights, at statistics c = 1, 2 and 3: the median time per call of
# each, and the probe's own cost of a call that returns at once (c = Inf),
# which is the R overhead to subtract.  The error columns are the probe's
# bound and mvtnorm's estimate.
#
#   R_LIBS=.rlib Rscript bench/pvalue_structured.R
library(linsplit)
options(width = 200)

probe <- function(c, w, alternative)
    .Call("R_projected_pvalue_probe", c, w, alternative, PACKAGE = "linsplit")
form <- function(w) {
    l <- sqrt(w / (sum(w) - w))
    R <- -outer(l, l)
    diag(R) <- 1
    R
}
# The median time of f() (a function, so that every iteration calls it).
median_us <- function(f) {
    b <- bench::mark(f(), min_iterations = 50, max_iterations = 20000,
                     check = FALSE, filter_gc = FALSE)
    as.numeric(b$median) * 1e6 # seconds to microseconds
}

set.seed(20270101)
overhead <- median_us(function() probe(Inf, c(1, 2, 3, 4), "two.sided"))
rows <- list()
for (K in c(3, 4, 6, 10, 31)) for (kind in c("equal", "random")) {
    w <- if (kind == "equal") rep(1, K) else runif(K, 0.1, 1)
    R <- form(w)
    for (alternative in c("two.sided", "greater")) for (c in c(1, 2, 3)) {
        lower <- if (alternative == "two.sided") rep(-c, K) else rep(-Inf, K)
        r <- probe(c, w, alternative)
        t_probe <- median_us(function() probe(c, w, alternative))
        m <- mvtnorm::pmvnorm(lower, rep(c, K), sigma = R,
                              algorithm = mvtnorm::GenzBretz(maxpts = 25000, abseps = 0.001))
        t_mvt <- median_us(function()
            mvtnorm::pmvnorm(lower, rep(c, K), sigma = R,
                             algorithm = mvtnorm::GenzBretz(maxpts = 25000, abseps = 0.001)))
        rows[[length(rows) + 1]] <- data.frame(
            K = K, weights = kind, alternative = alternative, c = c, p = signif(r[1], 6),
            error = signif(r[2], 2), nodes = r[8],
            method = c("formula", "polygon", "quadrature", "bounds")[r[5]],
            us = round(t_probe - overhead, 2), mvtnorm_p = signif(1 - m, 6),
            mvtnorm_error = signif(attr(m, "error"), 2), mvtnorm_us = round(t_mvt, 1),
            ratio = round(t_mvt / (t_probe - overhead), 1))
    }
}
cat(sprintf("R overhead of one probe call (subtracted): %.2f us\n", overhead))
print(do.call(rbind, rows), row.names = FALSE)
