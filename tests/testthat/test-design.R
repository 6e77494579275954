# Blocks and double case weights (the _design entry points and the R
# functions' block and weights) against independent truths: today's entry
# points on whole weights, the records of each block apart, expanded cases,
# base R's mantelhaen.test, every within-block permutation of tiny data and
# brute force over the splits.

design <- function(fn, ...) .Call(fn, ..., PACKAGE = "linsplit")
design_test <- function(x, y, w, subset = NULL, block = NULL, statistic = "maximum",
                        distribution = "asymptotic", B = 1L)
    design("R_LinstatTest_design", x, rep(TRUE, length(x)), as.matrix(y), w, subset, block,
           statistic, "two.sided", distribution, B, 0.001, 25000L)

set.seed(24)
n <- 60L
vars <- list(round(rnorm(n), 1), factor(sample(letters[1:4], n, TRUE)),
             ordered(sample(1:3, n, TRUE)), c(NA, rnorm(n - 1)))
y <- cbind(rnorm(n), runif(n), rexp(n))
w <- sample(0:3, n, TRUE)
blk <- factor(sample(c("u", "v", "w"), n, TRUE))
sel <- rep(TRUE, length(vars))

test_that("whole-number weights give today's entry points' results bit for bit", {
    node <- c(40L, 3L, 17L, 5:12, 51L)
    for (wt in list(w, as.double(w))) {
        expect_identical(design("R_LinstatExpCov_design", vars, sel, y, wt, NULL, NULL),
                         design("R_LinstatExpCov", vars, sel, y, w))
        expect_identical(design("R_LinstatExpVar_design", vars, sel, y, wt, NULL, NULL),
                         design("R_LinstatExpVar", vars, sel, y, w))
        expect_identical(design("R_LinstatExpCov_design", vars, sel, y, wt, node, NULL),
                         design("R_LinstatExpCov_subset", vars, sel, y, w, node))
        for (kind in list(c("maximum", "asymptotic"), c("quadratic", "asymptotic"),
                          c("maximum", "permutation"), c("quadratic", "permutation"))) {
            set.seed(7)
            got <- design_test(vars, y, wt, statistic = kind[1], distribution = kind[2], B = 99L)
            set.seed(7)
            want <- design("R_LinstatTest", vars, sel, y, w, kind[1], "two.sided", kind[2], 99L,
                           0.001, 25000L)
            expect_identical(got, want)
        }
        for (x in vars[1:2]) {
            expect_identical(design("R_split_design", x, y, wt, 4, NULL, NULL),
                             design("R_split", x, y, w, 4L))
            expect_identical(design("R_split_design", x, y, wt, 4L, node, NULL),
                             design("R_split_subset", x, y, w, 4L, node))
        }
    }
})

test_that("a blocked record is the sum of the records of its blocks", {
    for (wt in list(w, runif(n) * 3)) {
        got <- design("R_LinstatExpCov_design", vars, sel, y, wt, NULL, blk)
        gotv <- design("R_LinstatExpVar_design", vars, sel, y, wt, NULL, blk)
        whole <- design("R_LinstatExpCov_design", vars, sel, y, wt, NULL, NULL)
        for (i in seq_along(vars)) {
            E <- 0
            S <- 0
            for (b in levels(blk)) {
                r <- design("R_LinstatExpCov_design", vars[i], TRUE, y, ifelse(blk == b, wt, 0),
                            NULL, NULL)[[1]]
                E <- E + r[[3]]
                S <- S + r[[4]]
            }
            # The statistic is the unblocked one; the moments the sums over
            # the blocks, in block order, bit for bit.
            expect_identical(got[[i]][[2]], whole[[i]][[2]])
            expect_identical(got[[i]][[3]], E)
            expect_identical(got[[i]][[4]], S)
            d <- length(E)
            expect_identical(gotv[[i]][[4]], diag(matrix(S, d, d)))
        }
    }
    # Wide y (tiles of 16 columns and more) and many blocks, on the
    # variances too.
    y20 <- matrix(rnorm(n * 19), n, 19)
    b12 <- sample(1:12, n, TRUE)
    got <- design("R_LinstatExpCov_design", vars[1:2], c(TRUE, TRUE), y20, w, NULL, b12)
    for (i in 1:2) {
        S <- 0
        for (b in 1:12)
            S <- S + design("R_LinstatExpCov_design", vars[i], TRUE, y20, ifelse(b12 == b, w, 0L),
                            NULL, NULL)[[1]][[4]]
        expect_identical(got[[i]][[4]], S)
    }
    # On a node: the blocked record of the node's cases alone.
    node <- c(2L, 9L, 33L, 20:30)
    expect_identical(design("R_LinstatExpCov_design", vars, sel, y, w, node, blk),
                     design("R_LinstatExpCov_design", lapply(vars, `[`, node), sel, y[node, ],
                            w[node], NULL, blk[node]))
    # A block that weighs at most 1 contributes its statistic to the
    # expectation, and no variance.
    lone <- factor(c("solo", rep("rest", n - 1)))
    wl <- c(1L, w[-1])
    r <- design("R_LinstatExpCov_design", vars[1], TRUE, y, wl, NULL, lone)[[1]]
    rest <- design("R_LinstatExpCov_design", vars[1], TRUE, y, c(0L, w[-1]), NULL, NULL)[[1]]
    expect_equal(r[[3]], rest[[3]] + vars[[1]][1] * y[1, ])
    expect_identical(r[[4]], rest[[4]])
})

test_that("the quadratic test with blocks is mantelhaen.test's statistic on 2 x 2 x K tables", {
    set.seed(3)
    for (K in c(2L, 5L)) {
        m <- 150L
        a <- factor(sample(c("a1", "a2"), m, TRUE))
        r <- factor(sample(c("r1", "r2"), m, TRUE))
        s <- factor(sample(seq_len(K), m, TRUE))
        wt <- sample(1:3, m, TRUE)
        res <- design_test(list(a), model.matrix(~ r - 1), wt, block = s, statistic = "quadratic")
        tab <- xtabs(wt ~ a + r + s)
        mh <- mantelhaen.test(tab, correct = FALSE)
        expect_equal(res[1], unname(mh$statistic), tolerance = 1e-12)
        expect_equal(res[3], mh$p.value, tolerance = 1e-10)
        expect_identical(res[2], 1)
    }
})

test_that("whole-number double weights agree with the expanded cases", {
    wd <- as.double(w)
    rep_rows <- rep(seq_len(n), w)
    got <- design("R_LinstatExpCov_design", vars, sel, y, wd, NULL, blk)
    want <- design("R_LinstatExpCov_design", lapply(vars, `[`, rep_rows), sel,
                   y[rep_rows, ], integer(0), NULL, blk[rep_rows])
    expect_equal(got, want, tolerance = 1e-12)
    expect_equal(design_test(vars, y, wd, block = blk, statistic = "quadratic"),
                 design_test(lapply(vars, `[`, rep_rows), y[rep_rows, ], integer(0),
                             block = blk[rep_rows], statistic = "quadratic"),
                 tolerance = 1e-10)
})

test_that("within-block permutations are those of sample.int in each block", {
    # Tiny data: 3 + 4 units in two blocks, 3! 4! = 144 permutations.
    x <- c(1, 4, 2, 8, 5, 7, 3)
    yy <- c(2, 1, 5, 3, 9, 4, 6)
    b <- c(1L, 1L, 1L, 2L, 2L, 2L, 2L)
    obs <- design_test(list(x), yy, integer(0), block = b)
    P1 <- permutations(3)
    P2 <- permutations(4)
    rec <- design("R_LinstatExpCov_design", list(x), TRUE, as.matrix(yy), integer(0), NULL, b)[[1]]
    z <- c()
    for (i in seq_len(nrow(P1))) for (j in seq_len(nrow(P2))) {
        yp <- c(yy[1:3][P1[i, ]], yy[4:7][P2[j, ]])
        z <- c(z, abs(sum(x * yp) - rec[[3]]) / sqrt(rec[[4]]))
    }
    exact <- mean(z >= obs[1] - 2^-26 * max(1, obs[1]))
    set.seed(11)
    B <- 4000L
    res <- design_test(list(x), yy, integer(0), block = b, distribution = "permutation", B = B)
    expect_lt(abs(res[3] - exact), 4 * sqrt(exact * (1 - exact) / B) + 1e-9)
    # Replayed in R: each block's units shuffled as sample.int shuffles them
    # (unit u of a block of W units takes the response of draw W - u).
    set.seed(5)
    res <- design_test(list(x), yy, integer(0), block = b, distribution = "permutation", B = 50L)
    set.seed(5)
    count <- 0
    for (k in 1:50) {
        p1 <- sample.int(3)
        p2 <- sample.int(4)
        yp <- c(yy[1:3][rev(p1)], yy[4:7][rev(p2)])
        s <- abs(sum(x * yp) - rec[[3]]) / sqrt(rec[[4]])
        count <- count + (s >= obs[1] - 2^-26 * max(1, obs[1]))
    }
    expect_identical(res[3], count / 50)
    # The permutation moments of the blocked record: those of the enumeration.
    all_T <- c()
    for (i in seq_len(nrow(P1))) for (j in seq_len(nrow(P2)))
        all_T <- c(all_T, sum(x * c(yy[1:3][P1[i, ]], yy[4:7][P2[j, ]])))
    expect_equal(rec[[3]], mean(all_T))
    expect_equal(rec[[4]], mean((all_T - mean(all_T))^2))
})

test_that("fractional weights: the searches find the brute force's best split", {
    set.seed(8)
    for (rep in 1:5) {
        m <- 50L
        wf <- runif(m) * 2
        Y <- cbind(rnorm(m), runif(m))
        x <- round(rnorm(m), 1)
        got <- design("R_split_design", x, Y, wf, 3, NULL, NULL)
        expect_true(agrees_with_brute(got, brute_cutpoints(x, Y, wf, 3), NA_real_))
        codes <- sample(1:5, m, TRUE)
        f <- factor(codes, levels = 1:5)
        got <- design("R_split_design", f, Y, wf, 3, NULL, NULL)
        expect_true(agrees_with_brute(got, brute_divisions(codes, 5L, Y, wf, 3), rep(NA_integer_, 5)))
    }
})

# The blocked side score from its definition: the maximum statistic of the
# side's indicator against y under permutations within blocks.
brute_blocked <- function(sides, Y, w, b, minweight) {
    Y <- as.matrix(Y)
    use <- w > 0
    mom <- lapply(sort(unique(b[use])), function(k) c(y_moments(Y, w, use & b == k), block = k))
    W <- sum(w[use])
    vapply(sides, function(side) {
        side <- side & use
        s <- sum(w[side])
        if (s < minweight || s > W - minweight) return(NA_real_)
        mu <- 0
        V <- 0
        for (m in mom) {
            sb <- sum(w[side & b == m$block])
            mu <- mu + sb * m$mean
            if (m$W > 1) V <- V + m$var * sb * (m$W - sb) / (m$W - 1)
        }
        ok <- V > 0
        if (!any(ok)) 0 else max(abs(colSums(Y[side, , drop = FALSE] * w[side]) - mu)[ok] /
                                 sqrt(V[ok]))
    }, 0)
}

test_that("blocked searches find the brute force's best split", {
    set.seed(9)
    for (rep in 1:6) {
        m <- 60L
        wt <- if (rep %% 2) runif(m) * 2 else sample(0:3, m, TRUE)
        Y <- cbind(rnorm(m), runif(m))
        b <- sample(1:3, m, TRUE)
        x <- round(rnorm(m), 1)
        cuts <- sort(unique(x[wt > 0]))
        brute <- list(result = as.list(cuts),
                      score = brute_blocked(lapply(cuts, function(v) x <= v), Y, wt, b, 3))
        expect_true(agrees_with_brute(design("R_split_design", x, Y, wt, 3, NULL, b), brute,
                                      NA_real_))
        codes <- sample(1:4, m, TRUE)
        splits <- lapply(1:7, function(i) c(1L, as.integer(bitwAnd(i, c(1, 2, 4)) > 0) + 1L))
        brute <- list(result = splits,
                      score = brute_blocked(lapply(splits, function(sp) sp[codes] == 2L), Y, wt,
                                            b, 3))
        expect_true(agrees_with_brute(design("R_split_design", factor(codes, levels = 1:4), Y, wt,
                                             3, NULL, b), brute, rep(NA_integer_, 4)))
    }
    # A node within one block: the unblocked search of the node, bit for bit.
    node <- which(blk == "v")
    for (x in vars[1:2])
        expect_identical(design("R_split_design", x, y, w, 3, node, blk),
                         design("R_split_subset", x, y, w, 3L, node))
})

test_that("the R functions take blocks and double weights", {
    aq <- airquality[!is.na(airquality$Ozone), ]
    st <- linstat_expcov(aq[c("Wind", "Temp")], aq$Ozone, block = aq$Month)
    raw <- design("R_LinstatExpCov_design", list(aq$Wind, aq$Temp), c(TRUE, TRUE),
                  as.matrix(as.double(aq$Ozone)), integer(0), NULL, factor(aq$Month))
    expect_identical(as.vector(st$Wind$covariance), raw[[1]][[4]])
    tt <- linstat_test(aq[c("Wind", "Temp")], aq$Ozone, block = aq$Month, statistic = "quadratic")
    expect_identical(tt$statistic, design_test(list(aq$Wind, aq$Temp), as.double(aq$Ozone),
                                               integer(0),
                                               block = factor(aq$Month),
                                               statistic = "quadratic")[1, ])
    wf <- aq$Day / 31
    sb <- best_split(aq$Temp, aq$Ozone, minweight = 5, block = aq$Month)
    expect_identical(as.double(sb$cutpoint),
                     design("R_split_design", aq$Temp, as.matrix(as.double(aq$Ozone)),
                            integer(0), 5L, NULL, factor(aq$Month)))
    s <- best_split(aq$Temp, aq$Ozone, weights = wf, minweight = 5)
    expect_identical(as.double(s$cutpoint),
                     design("R_split_design", aq$Temp, as.matrix(as.double(aq$Ozone)), wf, 5L,
                            NULL, NULL))
    expect_error(linstat_test(aq["Wind"], aq$Ozone, weights = wf, distribution = "permutation"),
                 "weights must be whole numbers for permutation p-values")
    # Log p under a design, in the fifth row as without one; the decision
    # mode refuses a design.
    tm <- linstat_test(aq[c("Wind", "Temp")], aq$Ozone, weights = wf, block = aq$Month)
    expect_equal(tm$log.p, log(tm$p.value), tolerance = 1e-12)
    expect_identical(tm$log.p, design_test(list(aq$Wind, aq$Temp), as.double(aq$Ozone), wf,
                                           block = factor(aq$Month))[5, ])
    expect_error(linstat_test(aq["Wind"], aq$Ozone, block = aq$Month, decide = TRUE),
                 "^decide = TRUE takes neither a block nor fractional weights")
    expect_error(linstat_test(aq["Wind"], aq$Ozone, weights = wf, decide = TRUE),
                 "^decide = TRUE takes neither a block nor fractional weights")
    expect_error(linstat_expcov(aq["Wind"], aq$Ozone, block = rep(1, nrow(aq))), "single level")
    expect_error(linstat_expcov(aq["Wind"], aq$Ozone, block = c(NA, aq$Month[-1])), "missing")
    expect_error(linstat_expcov(aq["Wind"], aq$Ozone, block = 1:3), "block has 3 elements")
    expect_error(linstat_expcov(aq["Wind"], aq$Ozone, weights = c(Inf, wf[-1])), "finite")
    expect_error(linstat_expcov(aq["Wind"], aq$Ozone, weights = c(NaN, wf[-1])), "missing")
    expect_error(linstat_expcov(aq["Wind"], aq$Ozone, weights = -wf), "negative")
})

test_that("the design entry points refuse bad blocks and weights, naming themselves", {
    x <- list(vars[[1]])
    bad <- list(
        list(w, c(NA, rep(1L, n - 1)), "block has a missing value at case 1"),
        list(w, factor(rep("a", n)), "single level"),
        list(w, 1:2, "block has 2 elements for 60 cases"),
        list(w, c(n + 1L, rep(1:2, length.out = n - 1)), "more than the 60 cases"),
        list(w, as.double(rep(1:2, 30)), "block must be a factor or an integer vector"),
        list(w, c(0L, rep(1:2, length.out = n - 1)), "code 0 at case 1"),
        list(c(NaN, runif(n - 1)), NULL, "missing \\(NA or NaN\\) at case 1"),
        list(c(-1, runif(n - 1)), NULL, "must not be negative"),
        list(c(Inf, runif(n - 1)), NULL, "must be finite"),
        list(double(n), NULL, "sum to zero"),
        list(rep(1e308, n), NULL, "beyond the range of doubles"),
        list(rep(TRUE, n), NULL, "weights must be an integer or double vector"))
    for (b in bad)
        for (fn in c("R_LinstatExpCov_design", "R_LinstatExpVar_design"))
            expect_error(design(fn, x, TRUE, y, b[[1]], NULL, b[[2]]),
                         paste0("^", fn, ": .*", b[[3]]))
    expect_error(design_test(x, y, runif(n), distribution = "permutation", B = 9L),
                 "^R_LinstatTest_design: permutation p-values permute units of whole")
    expect_error(design("R_split_design", vars[[1]], y, w, NA_real_, NULL, NULL),
                 "^R_split_design: minweight must not be missing")
    # Today's entry points keep refusing double weights.
    expect_error(design("R_LinstatExpCov", x, TRUE, y, as.double(w)),
                 "^R_LinstatExpCov: weights must be an integer vector")
})

test_that("node data carry blocks and fractional weights to every call", {
    aq <- airquality[!is.na(airquality$Ozone), ]
    wf <- aq$Day / 31
    x <- aq[c("Wind", "Temp")]
    d <- node_data(x, aq$Ozone, weights = wf, block = aq$Month)
    warm <- which(aq$Temp > 80)
    expect_identical(linstat_expcov(d), linstat_expcov(x, aq$Ozone, weights = wf,
                                                       block = aq$Month))
    expect_identical(linstat_test(d, subset = warm, statistic = "quadratic"),
                     linstat_test(x, aq$Ozone, weights = wf, block = aq$Month, subset = warm,
                                  statistic = "quadratic"))
    expect_identical(best_split(d, select = "Temp", minweight = 5),
                     best_split(aq["Temp"], aq$Ozone, weights = wf, block = aq$Month,
                                minweight = 5))
    expect_error(linstat_test(d, block = aq$Month), "block must not be given with node data")
    expect_error(linstat_test(d, distribution = "permutation"),
                 "weights must be whole numbers for permutation p-values")
    expect_error(split_profile(d, select = "Temp"), "block is not taken by split_profile")
    # Whole-number weights stay integers: today's entry points, bit for bit.
    d1 <- node_data(x, aq$Ozone, weights = as.double(aq$Day))
    expect_true(is.integer(d1$weights))
    expect_identical(linstat_expcov(d1), linstat_expcov(x, aq$Ozone, weights = aq$Day))
    expect_output(print(linstat_test(d)), "within 5 blocks")
})
