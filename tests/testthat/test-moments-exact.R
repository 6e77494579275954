# The statistics are defined by sums taken case by case in case order; the
# kernels hold running sums in registers, centre rows once and work in
# blocks of cases and tiles of columns, none of which may change a bit.
# The reference below adds the same products in the same order in plain R
# (double arithmetic, one operation at a time).

case_order_moments <- function(y, w) {
    q <- ncol(y)
    W <- sum(w)
    e <- numeric(q)
    for (i in which(w != 0)) e <- e + y[i, ] * as.double(w[i])
    e <- e / W
    C <- matrix(0, q, q)
    for (i in which(w != 0)) {
        centred <- y[i, ] - e
        C <- C + outer(centred, centred * as.double(w[i])) # C[b, a] += c_b (c_a w)
    }
    list(e = e, C = C / W, W = W)
}

# Cov(T) = W/(W-1) covInf (x) swx2 - 1/(W-1) covInf (x) (swx swx^T), with
# the products formed as the Kronecker products form them.
expected_record <- function(swx, swx2, T, m) {
    p <- length(swx)
    q <- length(m$e)
    alpha <- m$W / (m$W - 1)
    beta <- 1 / (m$W - 1)
    if (p * q == 1) {
        cov <- (alpha * m$C[1]) * swx2[1] - swx[1] * ((beta * m$C[1]) * swx[1])
    } else {
        H <- kronecker(kronecker(m$C, matrix(swx, p, 1)), matrix(swx, 1, p))
        cov <- as.vector(kronecker(m$C, swx2)) * alpha - as.vector(H) * beta
    }
    list(c(p, q), as.vector(T), as.vector(outer(swx, m$e)), cov)
}

test_that("statistics of a double variable are the case-order sums, bit for bit", {
    set.seed(606)
    # q crosses the tiles of 16 columns; n crosses the blocks of cases.
    # Weights of 0 and 1 only take the path that sums one triangle.
    for (q in c(1L, 2L, 3L, 4L, 10L, 17L, 33L)) for (weights in list(c(0L, 1L, 2L, 5L), 0:1)) {
        n <- 300L
        x <- rnorm(n)
        y <- matrix(rnorm(n * q) * 10^sample(-3:3, n * q, replace = TRUE), n, q)
        w <- sample(weights, n, replace = TRUE)
        swx <- 0
        swx2 <- 0
        T <- numeric(q)
        for (i in which(w != 0)) {
            f <- as.double(w[i]) * x[i]
            swx <- swx + f
            swx2 <- swx2 + f * x[i]
            T <- T + y[i, ] * f
        }
        got <- linstat(list(x), TRUE, y, w)[[1]]
        expect_identical(got, expected_record(swx, swx2, T, case_order_moments(y, w)),
                         label = paste("q =", q))
    }
})

test_that("statistics of a factor are the case-order sums, bit for bit", {
    set.seed(707)
    for (q in c(1L, 4L, 10L)) {
        n <- 250L
        K <- 6L
        x <- factor(sample.int(K, n, replace = TRUE), levels = seq_len(K))
        y <- matrix(rnorm(n * q), n, q)
        w <- sample(0:3, n, replace = TRUE)
        swx <- numeric(K)
        T <- matrix(0, K, q)
        for (j in seq_len(q)) {
            for (i in which(w != 0)) {
                k <- as.integer(x[i])
                T[k, j] <- T[k, j] + as.double(w[i]) * y[i, j]
            }
        }
        for (i in which(w != 0)) swx[x[i]] <- swx[x[i]] + as.double(w[i])
        got <- linstat(list(x), TRUE, y, w)[[1]]
        expect_identical(got, expected_record(swx, diag(swx), T, case_order_moments(y, w)),
                         label = paste("q =", q))
    }
})
