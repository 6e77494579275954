# What the client package computes through linsplit's C API must be exactly
# what linsplit itself computes.
library(linsplitclient)

failures <- 0L
check <- function(what, ok) {
    cat(if (isTRUE(ok)) "ok  " else "FAIL", what, "\n")
    if (!isTRUE(ok)) failures <<- failures + 1L
}

v <- client_api_version()
check("linsplit_api_version() of the library matches the header", v[1L] == v[2L])
check("the C API has both version 4's records under a design and version 5's log p tests",
      v[1L] >= 5L)

# Kernels composed by the client against the native driver, bit for bit,
# with a missing x, a zero weight and two response columns.
aq <- airquality[!is.na(airquality$Ozone), ]
y <- cbind(Ozone = as.double(aq$Ozone), Temp = as.double(aq$Temp))
w <- rep(c(1L, 2L, 0L, 1L), length.out = nrow(aq))
x <- aq$Solar.R + 0.5
native <- .Call("R_LinstatExpCov", list(x), TRUE, y, w, PACKAGE = "linsplit")[[1L]]
check("record composed from the kernels is identical to R_LinstatExpCov's",
      identical(client_expcov(x, y, w), native))

# Known values: (3, 1) about (1, 1) with variances (4, 1) standardise to
# (1, 0); (-6, 0.5) about 0 with variances (9, 0) to (-2, not counted).
check("maximum statistic of a small example is 1",
      identical(client_maxabs(c(3, 1), c(1, 1), diag(c(4, 1))), 1))
check("a component with zero variance does not count",
      identical(client_maxabs(c(-6, 0.5), c(0, 0), diag(c(9, 0))), 2))
z <- abs((native[[2L]] - native[[3L]]) / sqrt(diag(matrix(native[[4L]], 2L))))
check("maximum statistic of the record is the largest standardised component",
      identical(client_maxabs(native[[2L]], native[[3L]], native[[4L]]), max(z)))
check("C++ route: the maximum is floored at 0",
      identical(client_max_double(c(-3, -1)), 0) && identical(client_max_double(c(NaN, 2)), 2))

# The test kernels through the API against linsplit's own entry points.
set.seed(3)
ct <- client_tests(x, y, w, 199)
after <- runif(1)
vrec <- .Call("R_LinstatExpVar", list(x), TRUE, y, w, PACKAGE = "linsplit")[[1L]]
check("variances from C_VarInf and C_ExpVarLinstat are R_LinstatExpVar's",
      identical(ct[[1L]], vrec[[4L]]) && identical(ct[[6L]], vrec) &&
          identical(ct[[8L]], list(vrec)) && identical(ct[[10L]], list(vrec)))
check("the maximum statistic from the variances is the largest standardised component",
      identical(ct[[2L]], max(z)))
set.seed(5)
entry <- function(stat, dist)
    .Call("R_LinstatTest", list(x), TRUE, y, w, stat, "two.sided", dist, 199L, 1e-3, 25000L,
          PACKAGE = "linsplit")[, 1L]
check("C_maximum_test_logp and C_quadratic_test_logp are R_LinstatTest's asymptotic tests",
      identical(ct[[3L]], entry("maximum", "asymptotic")) &&
          identical(ct[[4L]], entry("quadratic", "asymptotic")))
check("C_maximum_test and C_quadratic_test write the first four of those",
      identical(ct[[11L]], ct[[3L]][1:4]) && identical(ct[[12L]], ct[[4L]][1:4]))
# The decision forms the p-value as R_LinstatTest does, or bounds it.
dec <- ct[[13L]][[1L]][, 1L]
full <- entry("maximum", "asymptotic")
check("R_LinstatTest_decide's p-value is R_LinstatTest's, or bounds it, and decides as it does",
      identical(dec[1:2], full[1:2]) &&
          (if (dec[8L] == 0) identical(dec[1:5], full) else dec[6L] <= full[5L] && full[5L] <= dec[7L]) &&
          identical(ct[[13L]][[2L]][1:2], c(1, as.numeric(full[3L] < 0.05))))
# Two components integrate without random numbers (the bivariate normal),
# so the client's permutations come first in the stream after the seed.
set.seed(3)
first <- entry("maximum", "permutation")
second <- entry("maximum", "permutation")
third <- entry("maximum", "permutation")
check("C_permutation_test draws as R_LinstatTest and R_LinstatTest_subset do",
      identical(ct[[5L]], first) && identical(ct[[7L]][, 1L], second) &&
          identical(ct[[9L]][, 1L], third) && identical(runif(1), after))
# A node's cut point through the kernel on raw arrays, against the entry
# point on the node's cases; a subset out of order is a status, not an error.
set.seed(20261221)
node <- sort(sample(nrow(aq), 60))
sub_cut <- client_split_subset(x, y, w, 3L, node)
check("cut point on a node subset is identical to R_split's on the node's cases",
      identical(attr(sub_cut, "status"), 0L) &&
      identical(as.vector(sub_cut),
                .Call("R_split", x[node], y[node, , drop = FALSE], w[node], 3L,
                      PACKAGE = "linsplit")))
check("a subset out of order gives LINSPLIT_BAD_ARGUMENT (4)",
      identical(attr(client_split_subset(x, y, integer(0), 3L, rev(node)), "status"), 4L))
# The blocked record under fractional weights through the kernel on raw
# arrays, against R_LinstatExpCov_design; a block code out of range is a
# status.
wf <- aq$Day / 31
blocked <- client_blocked(x, y, wf, aq$Month - 4L, 5L)
check("the blocked record of C_LinstatExpCov_design is R_LinstatExpCov_design's",
      identical(attr(blocked, "status"), 0L) &&
          identical(unclass(blocked)[1:3],
                    .Call("R_LinstatExpCov_design", list(x), TRUE, y, wf, NULL,
                          aq$Month - 4L, PACKAGE = "linsplit")[[1]][2:4]))
check("a block code out of range gives LINSPLIT_BAD_CODE (5)",
      identical(attr(client_blocked(x, y, wf, aq$Month - 4L, 4L), "status"), 5L))

if (failures > 0L) {
    cat(failures, "client check(s) failed\n")
    quit(status = 1L)
}
cat("client package: all checks passed\n")
