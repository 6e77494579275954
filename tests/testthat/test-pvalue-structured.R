# The deterministic p-values of the maximum statistic for the
# negative-product correlation form (through the hidden probe
# R_projected_pvalue_probe) against mvtnorm's integration at tight
# settings, and their logs on tiny p-values against an independent truth.

probe <- function(c, w, alternative = "two.sided")
    .Call("R_projected_pvalue_probe", as.double(c), as.double(w), alternative,
          PACKAGE = "linsplit")

# The correlation matrix of the form: -lambda_j lambda_k off the diagonal.
form <- function(w) {
    l <- sqrt(w / (sum(w) - w))
    R <- -outer(l, l)
    diag(R) <- 1
    R
}

# mvtnorm's p-value and its error estimate (its integration is randomised:
# a fixed seed, the caller's stream put back).
mvt_p <- function(c, R, two_sided, maxpts, abseps) {
    K <- nrow(R)
    old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
    on.exit(if (!is.null(old)) assign(".Random.seed", old, globalenv()))
    set.seed(1)
    lower <- if (two_sided) rep(-c, K) else rep(-Inf, K)
    P <- mvtnorm::pmvnorm(lower, rep(c, K), sigma = R,
                          algorithm = mvtnorm::GenzBretz(maxpts = maxpts, abseps = abseps,
                                                         releps = 0))
    list(p = 1 - as.numeric(P), error = attr(P, "error"))
}

test_that("p-values agree with mvtnorm within its error over random level and class weights", {
    set.seed(2021)
    weights <- list(runif(3), runif(4), runif(5, 0.1, 1), runif(6), runif(8, 0.01, 1),
                    c(0.9, 0.05, 0.05, 0.02), rexp(12), runif(31))
    for (w in weights) for (c in c(0, 0.6, 1.3, 2.2, 3.5, 10)) {
        for (alternative in c("two.sided", "greater")) {
            r <- probe(c, w, alternative)
            m <- mvt_p(c, form(w), alternative == "two.sided", maxpts = 3e5, abseps = 1e-5)
            info <- sprintf("K = %d, c = %g, %s", length(w), c, alternative)
            expect_equal(r[6], 0, info = info)          # converged
            expect_lte(r[2], 1e-8, label = info)         # its error bound
            expect_lte(abs(r[1] - m$p), 3 * m$error + r[2] + 1e-9, label = info)
        }
    }
    # "less" is "greater" of -Z, with the same correlations.
    expect_identical(probe(1.7, weights[[5]], "less"), probe(1.7, weights[[5]], "greater"))
})

test_that("at ten levels the p-value is within mvtnorm's tightest reachable error", {
    set.seed(10)
    w <- runif(10, 0.05, 1)
    for (alternative in c("two.sided", "greater")) {
        c <- 1.8
        r <- probe(c, w, alternative)
        m <- mvt_p(c, form(w), alternative == "two.sided", maxpts = 1e7, abseps = 1e-6)
        expect_lte(abs(r[1] - m$p), 3 * m$error + r[2])
        expect_lt(m$error, 5e-5)
    }
})

test_that("log p-values of tiny p-values have relative error below 1e-3", {
    # One-sided, three components: no two-sided event can hold at once for
    # all three (sum_k s_k r_k Z_k = 0), so by inclusion-exclusion
    # p = 3 Q(c) - sum_{i<j} L(c; rho_ij), L(c; rho) = P(Z_i > c, Z_j > c) =
    # int_c^Inf phi(x) Q((c - rho x) / sqrt(1 - rho^2)) dx, by R's integrate
    # on a scale that keeps every number normal (e^{c^2/2} taken out).
    # Two-sided, the four sign combinations of each pair, with the third
    # order terms below 1e-3 of p at these c.
    log_L <- function(c, rho) {
        f <- function(x) exp(-(x^2 - c^2) / 2) / sqrt(2 * pi) *
            pnorm((c - rho * x) / sqrt(1 - rho^2), lower.tail = FALSE)
        log(integrate(f, c, Inf, rel.tol = 1e-12)$value) - c^2 / 2
    }
    log_Q <- function(c) pnorm(c, lower.tail = FALSE, log.p = TRUE)
    for (w in list(c(1, 2, 3), c(1, 1, 1), c(5, 1, 0.01))) {
        R <- form(w)
        rho <- R[lower.tri(R)]
        for (c in c(6, 9, 15, 25, 38.5, 45)) {
            s <- log_Q(c)
            pair1 <- sapply(rho, function(r) exp(log_L(c, r) - s))
            truth1 <- s + log(3 - sum(pair1))
            r1 <- probe(c, w, "greater")
            expect_lt(abs(exp(r1[3] - truth1) - 1), 1e-3, label = sprintf("one-sided c = %g", c))
            if (c >= 9) {
                pair2 <- sapply(rho, function(r) 2 * exp(log_L(c, r) - s) + 2 * exp(log_L(c, -r) - s))
                truth2 <- s + log(6 - sum(pair2))
                r2 <- probe(c, w, "two.sided")
                expect_lt(abs(exp(r2[3] - truth2) - 1), 1e-3,
                          label = sprintf("two-sided c = %g", c))
            }
        }
    }
    # Four and more components: where every pairwise overlap is below e^-40
    # of a marginal, log p = log(k a), a = 2 Q(c) or Q(c).
    for (w in list(runif(4), runif(7), rep(1, 20))) for (c in c(13, 30, 40)) {
        k <- length(w)
        expect_lt(abs(probe(c, w, "two.sided")[3] - (log(2 * k) + log_Q(c))), 1e-3)
        expect_lt(abs(probe(c, w, "greater")[3] - (log(k) + log_Q(c))), 1e-3)
    }
})

test_that("the probe reads its arguments and reports degenerate cases", {
    expect_equal(probe(Inf, c(1, 2, 3))[c(1, 3)], c(0, -Inf))
    expect_equal(probe(0, c(1, 2, 3))[1:3], c(1, 0, 0))
    expect_true(all(is.nan(probe(NaN, c(1, 2, 3))[1:4])))
    expect_equal(probe(2, c(1, -1, 3))[6], 2)               # invalid weights
    expect_equal(probe(2, c(0, 0, 3))[c(1, 7)], c(1, 1))    # one level holds all the weight
    expect_equal(probe(1.5, c(1, 0, 9))[1], 2 * pnorm(-1.5)) # a weight of 0 left out
    expect_error(probe(1, c(1, 2), "sideways"), "R_projected_pvalue_probe: alternative")
    expect_error(.Call("R_projected_pvalue_probe", 1L, c(1, 2), "less", PACKAGE = "linsplit"),
                 "c must be one double")
})
