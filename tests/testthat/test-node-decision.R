# The node tests' p-values as every caller now forms them (the structured
# covariances without integration, the integration seeded, log p), and the
# decision mode (R_LinstatTest_decide) against the full computation
# (R_LinstatTest_subset) on many random nodes.

tests_of <- function(vars, y, w, cases, ..., statistic = "maximum", alternative = "two.sided",
                     distribution = "asymptotic", B = 99L, abseps = 1e-3, maxpts = 25000L)
    .Call("R_LinstatTest_subset", vars, rep(TRUE, length(vars)), y, w, cases, statistic,
          alternative, distribution, B, abseps, maxpts, PACKAGE = "linsplit")

decide_of <- function(vars, y, w, cases, alpha, adjust, statistic = "maximum",
                      alternative = "two.sided", distribution = "asymptotic", B = 99L,
                      abseps = 1e-3, maxpts = 25000L)
    .Call("R_LinstatTest_decide", vars, rep(TRUE, length(vars)), y, w, cases, statistic,
          alternative, distribution, B, abseps, maxpts, alpha, adjust, PACKAGE = "linsplit")

probe <- function(c, w, alternative = "two.sided")
    .Call("R_projected_pvalue_probe", as.double(c), as.double(w), alternative,
          PACKAGE = "linsplit")

indicators <- function(f) sapply(levels(f), function(l) as.double(f == l))

# mvtnorm's p-value of the maximum of a record at tight settings, the
# caller's random numbers put back.
mvt_record <- function(rec, alternative, maxpts = 1e6, abseps = 1e-6) {
    S <- matrix(rec[[4]], length(rec[[2]]))
    keep <- diag(S) > 2^-26 * max(diag(S))
    S <- S[keep, keep]
    z <- ((rec[[2]] - rec[[3]]) / sqrt(diag(matrix(rec[[4]], length(rec[[2]])))))[keep]
    c0 <- switch(alternative, two.sided = max(abs(z)), greater = max(z), less = max(-z))
    k <- nrow(S)
    old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
    on.exit(if (!is.null(old)) assign(".Random.seed", old, globalenv()))
    set.seed(1)
    lower <- if (alternative == "two.sided") rep(-c0, k) else rep(-Inf, k)
    P <- mvtnorm::pmvnorm(lower, rep(c0, k), corr = cov2cor(S),
                          algorithm = mvtnorm::GenzBretz(maxpts, abseps, 0))
    list(p = 1 - as.numeric(P), error = attr(P, "error"), c = c0)
}

test_that("every caller takes the structured covariances without integration", {
    set.seed(211)
    n <- 90
    cls <- factor(sample(c("a", "b", "c", "d"), n, TRUE, prob = c(0.5, 0.3, 0.15, 0.05)))
    cases <- list(
        # A factor against one column: the level weights' form.
        list(x = factor(sample(letters[1:6], n, TRUE)), y = matrix(rnorm(n)),
             w = sample(0:3, n, TRUE), form = "levels"),
        list(x = factor(sample(letters[1:3], n, TRUE)), y = matrix(rexp(n)),
             w = rep(1L, n), form = "levels"),
        # A numeric variable against class indicators: the class weights'.
        list(x = rnorm(n), y = indicators(cls), w = sample(1:2, n, TRUE), form = "classes"),
        # A factor against a binary class response: halved into the
        # factor's form.
        list(x = factor(sample(letters[1:5], n, TRUE)),
             y = indicators(factor(sample(c("u", "v"), n, TRUE))), w = rep(1L, n),
             form = "halved"))
    for (i in seq_along(cases)) for (alternative in c("two.sided", "greater")) {
        cs <- cases[[i]]
        info <- paste(cs$form, alternative)
        res <- .Call("R_LinstatTest", list(cs$x), TRUE, cs$y, cs$w, "maximum", alternative,
                     "asymptotic", 1L, 1e-3, 25000L, PACKAGE = "linsplit")[, 1]
        expect_lte(res[4], 1e-7, label = info) # a proven bound, not mvtnorm's 1e-3
        wts <- switch(cs$form,
                      levels = tapply(cs$w, cs$x, sum),
                      classes = colSums(cs$y * cs$w),
                      halved = tapply(cs$w, cs$x, sum))
        alt <- if (cs$form == "halved") "two.sided" else alternative
        pr <- probe(res[1], wts, alt)
        expect_lte(abs(res[3] - pr[1]), res[4] + pr[2] + 1e-12, label = info)
        rec <- .Call("R_LinstatExpCov", list(cs$x), TRUE, cs$y, cs$w,
                     PACKAGE = "linsplit")[[1]]
        m <- mvt_record(rec, alternative)
        expect_equal(res[1], m$c, tolerance = 1e-13, label = info)
        expect_lte(abs(res[3] - m$p), res[4] + 3 * m$error, label = info)
        expect_equal(res[5], log(res[3]), tolerance = 1e-9, label = info)
    }
    # Two components that are not one up to sign: the bivariate normal,
    # exactly; and a general covariance (a factor against four classes)
    # stays with the integration, whose error is its estimate.
    x <- rnorm(n)
    y2 <- cbind(rnorm(n), rnorm(n))
    y2[, 2] <- y2[, 2] + 0.6 * y2[, 1]
    for (alternative in c("two.sided", "less")) {
        res <- .Call("R_LinstatTest", list(x), TRUE, y2, rep(1L, n), "maximum", alternative,
                     "asymptotic", 1L, 1e-3, 25000L, PACKAGE = "linsplit")[, 1]
        rec <- .Call("R_LinstatExpCov", list(x), TRUE, y2, rep(1L, n), PACKAGE = "linsplit")[[1]]
        m <- mvt_record(rec, alternative)
        expect_lte(res[4], 1e-9)
        expect_lte(abs(res[3] - m$p), res[4] + 3 * m$error)
    }
    f <- factor(sample(letters[1:3], n, TRUE))
    res <- .Call("R_LinstatTest", list(f), TRUE, indicators(cls), rep(1L, n), "maximum",
                 "two.sided", "asymptotic", 1L, 1e-3, 25000L, PACKAGE = "linsplit")[, 1]
    expect_equal(res[2], 12)
    expect_gt(res[4], 1e-7)
    expect_lte(res[4], 1e-3)
})

test_that("log p tells apart p-values far below what doubles hold", {
    # iris ten times over: every variable's p-value at the root against
    # Species is below 1e-100, and three classes of equal weight make the
    # components' correlations -1/2, where at such c Bonferroni's sum is
    # exact to far better than 1e-3 (the pairs' intersections are of order
    # exp(-c^2 / 1.5)).
    big <- iris[rep(seq_len(150), 10), ]
    y <- indicators(big$Species)
    res <- .Call("R_LinstatTest", as.list(big[1:4]), rep(TRUE, 4), y, rep(1L, nrow(big)),
                 "maximum", "two.sided", "asymptotic", 1L, 1e-3, 25000L, PACKAGE = "linsplit")
    c0 <- res[1, ]
    expect_true(all(c0 > 20))
    expect_true(all(is.finite(res[5, ])))
    expect_true(all(res[5, ] < log(1e-100)))
    bonferroni <- log(6) + pnorm(c0, lower.tail = FALSE, log.p = TRUE)
    expect_lte(max(abs(res[5, ] - bonferroni)), 1e-3)
    # The order of log p is that of the statistics (one form for all four).
    expect_identical(order(res[5, ]), order(-c0))
    # The same through a covariance that is integrated (a factor against the
    # classes): log p from bounds that meet, where p itself is below the
    # integration's error.
    f <- cut(big$Petal.Length, c(0, 2, 5, 7))
    g <- .Call("R_LinstatTest", list(f), TRUE, y, rep(1L, nrow(big)), "maximum", "two.sided",
               "asymptotic", 1L, 1e-3, 25000L, PACKAGE = "linsplit")[, 1]
    expect_true(is.finite(g[5]) && g[5] < log(1e-100))
    expect_gte(g[5], log(9) + pnorm(g[1], lower.tail = FALSE, log.p = TRUE) - 1e-9)
    expect_lte(g[5], log(2 * 9) + pnorm(g[1], lower.tail = FALSE, log.p = TRUE))
})

# The full computation's choice and decision from its matrix: the smallest
# log p, then the larger statistic, then the first.
full_decision <- function(full, alpha, adjust) {
    m <- ncol(full)
    lp <- full[5, ]
    ok <- which(!is.na(lp))
    b <- ok[order(lp[ok], -full[1, ok], ok)][1]
    adj <- if (adjust == "bonferroni") min(1, m * full[3, b]) else full[3, b]
    list(best = b, split = alpha >= 1 || adj < alpha)
}

# Whether the full computation's p-values are further than their errors
# from their rival's and from the threshold (the premise of the theorems).
separated <- function(full, b, alpha, adjust) {
    m <- ncol(full)
    p <- full[3, ]
    e <- full[4, ]
    if (anyNA(e[!is.na(p)])) return(FALSE) # a bound, no stated error
    lp <- full[5, ]
    d <- ifelse(p > e, -log1p(-e / p), Inf)
    apart <- all(((p - e > p[b] + e[b]) | (lp - lp[b] > d + d[b] + 1e-6))[-b], na.rm = TRUE)
    threshold <- if (adjust == "bonferroni") alpha / m else alpha
    apart && (alpha >= 1 || abs(p[b] - threshold) > e[b])
}

test_that("the decision mode decides and chooses as the full computation on random nodes", {
    set.seed(2121)
    settled <- 0
    formed <- 0
    tested <- 0
    for (node in 1:400) {
        n <- sample(c(40, 80, 150), 1)
        nv <- sample(2:6, 1)
        strength <- sample(c(0, 0.1, 0.3, 0.8), 1)
        signal <- rnorm(n)
        vars <- lapply(seq_len(nv), function(j) switch(sample(4, 1),
            signal * (j == 1) * strength + rnorm(n),
            factor(sample(letters[1:sample(3:7, 1)], n, TRUE)),
            sample.int(4, n, TRUE),
            cut(signal + rnorm(n, sd = 2 - strength), c(-Inf, -1, 0, 1, Inf))))
        y <- switch(sample(3, 1),
                    matrix(signal * strength + rnorm(n)),
                    indicators(cut(signal * strength + rnorm(n), c(-Inf, -0.5, 0.5, Inf))),
                    indicators(factor(signal * strength + rnorm(n) > 0)))
        w <- if (node %% 3 == 0) sample(0:2, n, TRUE) else integer(0)
        cases <- sort(sample(n, sample(20:n, 1)))
        alpha <- sample(c(0.001, 0.05, 0.5, 1), 1)
        adjust <- sample(c("bonferroni", "none"), 1)
        alternative <- sample(c("two.sided", "greater"), 1)
        full <- tests_of(vars, y, w, cases, alternative = alternative)
        dec <- decide_of(vars, y, w, cases, alpha, adjust, alternative = alternative)
        tab <- dec[[1]]
        info <- sprintf("node %d", node)
        # Statistics and df as the full computation's; every p-value formed
        # is its p-value bit for bit; the bounds hold the others.
        expect_identical(tab[1:2, ], full[1:2, ], label = info)
        f <- tab[8, ] == 0
        expect_identical(tab[1:5, f], full[, f], label = info)
        d <- ifelse(full[3, ] > full[4, ], -log1p(-full[4, ] / full[3, ]), Inf)
        expect_true(all(tab[6, !f] <= full[5, !f] + d[!f] + 1e-12), label = info)
        expect_true(all(tab[7, !f] >= full[5, !f] - d[!f] - 1e-12), label = info)
        fd <- full_decision(full, alpha, adjust)
        if (separated(full, fd$best, alpha, adjust)) {
            tested <- tested + 1
            expect_identical(dec[[2]][1:3], c(fd$best, as.numeric(fd$split), 1), label = info)
        }
        # Tests of four or more components (the others cost a formula).
        wide <- !is.na(tab[2, ]) & tab[2, ] >= 4
        settled <- settled + sum(!f & wide)
        formed <- formed + sum(f & wide)
    }
    # The theorems' premise holds on most nodes, and bounds settle most of
    # the wide tests.
    expect_gt(tested, 300)
    expect_gt(settled, formed)
})

test_that("permutation p-values are drawn in the decision mode as in the full computation", {
    set.seed(31)
    n <- 50
    vars <- list(rnorm(n), factor(sample(letters[1:4], n, TRUE)), rnorm(n))
    y <- matrix(rnorm(n) + vars[[1]])
    for (st in c("maximum", "quadratic")) {
        set.seed(5)
        full <- tests_of(vars, y, integer(0), seq_len(n), statistic = st,
                         distribution = "permutation", B = 199L)
        after <- runif(1)
        set.seed(5)
        dec <- decide_of(vars, y, integer(0), seq_len(n), 0.05, "bonferroni", statistic = st,
                         distribution = "permutation", B = 199L)
        expect_identical(runif(1), after)
        expect_identical(dec[[1]][1:5, ], full)
        expect_true(all(dec[[1]][8, ] == 0))
    }
    # The quadratic asymptotic tests are formed too; the choice is theirs.
    full <- tests_of(vars, y, integer(0), seq_len(n), statistic = "quadratic")
    dec <- decide_of(vars, y, integer(0), seq_len(n), 0.05, "none", statistic = "quadratic")
    expect_identical(dec[[1]][1:5, ], full)
    expect_identical(dec[[2]][1], as.numeric(which.min(full[5, ])))
})

test_that("the decision mode's own arguments and edge cases", {
    n <- 20
    set.seed(4)
    vars <- list(rnorm(n), factor(sample(letters[1:3], n, TRUE)))
    y <- matrix(rnorm(n))
    call <- function(alpha = 0.05, adjust = "bonferroni", ...)
        decide_of(vars, y, integer(0), seq_len(n), alpha, adjust, ...)
    for (a in list(0, 1.5, NA_real_, c(0.1, 0.2), "0.05", NULL))
        expect_error(call(alpha = a), "^R_LinstatTest_decide: alpha must be a single number in \\(0, 1\\]")
    for (a in list("holm", NA_character_, c("none", "none"), 1))
        expect_error(call(adjust = a), "^R_LinstatTest_decide: adjust must be one of")
    expect_error(call(statistic = "mean"), "^R_LinstatTest_decide: statistic must be one of")
    expect_error(decide_of(vars, y, integer(0), c(3L, 3L), 0.05, "none"),
                 "^R_LinstatTest_decide: subset holds case 3 more than once")
    # alpha = 1 splits always; nothing of positive variance is no choice.
    expect_identical(call(alpha = 1)[[2]][2], 1)
    flat <- decide_of(vars, matrix(rep(1, n)), integer(0), seq_len(n), 0.05, "none")
    expect_identical(flat[[2]][1:3], c(1, 0, 1)) # p = 1 everywhere: the first, no split
    expect_identical(flat[[1]][3, ], c(1, 1))
    none <- .Call("R_LinstatTest_decide", vars, c(FALSE, FALSE), y, integer(0), seq_len(n),
                  "maximum", "two.sided", "asymptotic", 1L, 1e-3, 25000L, 0.05, "none",
                  PACKAGE = "linsplit")
    expect_true(is.na(none[[2]][1]))
    expect_identical(none[[2]][2], 0)
    expect_true(all(is.na(none[[1]])))
})

test_that("31 levels, a level with all the weight, and the decision on them", {
    set.seed(41)
    n <- 400
    f31 <- factor(sample(1:31, n, TRUE), levels = 1:31)
    y <- matrix(rnorm(n) + (as.integer(f31) %% 3 == 0))
    res <- .Call("R_LinstatTest", list(f31), TRUE, y, rep(1L, n), "maximum", "two.sided",
                 "asymptotic", 1L, 1e-3, 25000L, PACKAGE = "linsplit")[, 1]
    expect_equal(res[2], 31)
    expect_lte(res[4], 1e-7)
    expect_lte(abs(res[3] - probe(res[1], tabulate(f31, 31))[1]), 1e-9)
    # One level holds all the weight (the others weigh 0: lambda infinite
    # for it): no component of positive variance, p = 1, log p = 0; and a
    # factor whose other levels are absent from the node alike.
    g <- factor(sample(c("a", "b", "c"), n, TRUE))
    w <- ifelse(g == "a", 1L, 0L)
    expect_identical(.Call("R_LinstatTest", list(g), TRUE, y, w, "maximum", "two.sided",
                           "asymptotic", 1L, 1e-3, 25000L, PACKAGE = "linsplit")[, 1],
                     c(0, 0, 1, 0, 0))
    node <- which(g == "b")
    d <- decide_of(list(g, f31), y, integer(0), node, 0.05, "bonferroni")
    expect_identical(d[[1]][1:5, 1], c(0, 0, 1, 0, 0))
    expect_identical(d[[2]][1], 2)
})
