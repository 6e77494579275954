# Every error path of the entry points, and each main path once.
#
#   R -d valgrind --vanilla -f tests/memcheck/paths.R --args plain
#   Rscript tests/memcheck/paths.R gctorture
#
# plain: runs each path once (under valgrind, any invalid access or leak on
# it is reported); the interrupt path is included, with SIGINT sent to this
# process by a background shell while a long search runs.
# gctorture: runs each path normally, then again under gctorture(TRUE), and
# fails unless both give identical results (or identical error messages).
#
# Every path states what it must give, a value or an error matching a
# pattern, so that a path that stops reaching its branch is noticed.
# Inputs are longer than 16 doubles where they can be: R serves smaller
# vectors from its own pages, where an overrun goes unseen.

mode <- commandArgs(trailingOnly = TRUE)
mode <- if (length(mode)) mode[1] else "plain"
stopifnot(mode %in% c("plain", "gctorture"))
invisible(compiler::enableJIT(0))
suppressPackageStartupMessages(invisible(loadNamespace("linsplit")))
linstat_sym <- getNativeSymbolInfo("R_LinstatExpCov", "linsplit")
split_sym <- getNativeSymbolInfo("R_split", "linsplit")
grouped_sym <- getNativeSymbolInfo("R_split_numeric_grouped", "linsplit")
profile_sym <- getNativeSymbolInfo("R_split_profile", "linsplit")
test_sym <- getNativeSymbolInfo("R_LinstatTest", "linsplit")
syms <- list(split = split_sym, linstat = linstat_sym, profile = profile_sym,
             split_subset = getNativeSymbolInfo("R_split_subset", "linsplit"),
             linstat_subset = getNativeSymbolInfo("R_LinstatExpCov_subset", "linsplit"),
             expvar = getNativeSymbolInfo("R_LinstatExpVar", "linsplit"), test = test_sym,
             expvar_subset = getNativeSymbolInfo("R_LinstatExpVar_subset", "linsplit"),
             test_subset = getNativeSymbolInfo("R_LinstatTest_subset", "linsplit"),
             grouped = grouped_sym,
             expcov_design = getNativeSymbolInfo("R_LinstatExpCov_design", "linsplit"),
             expvar_design = getNativeSymbolInfo("R_LinstatExpVar_design", "linsplit"),
             test_design = getNativeSymbolInfo("R_LinstatTest_design", "linsplit"),
             split_design = getNativeSymbolInfo("R_split_design", "linsplit"),
             labels = getNativeSymbolInfo("R_label_records", "linsplit"),
             label_tests = getNativeSymbolInfo("R_label_tests", "linsplit"),
             label_split = getNativeSymbolInfo("R_label_split", "linsplit"),
             grow = getNativeSymbolInfo("R_grow_tree", "linsplit"),
             predict = getNativeSymbolInfo("R_predict_tree", "linsplit"),
             predict_forest = getNativeSymbolInfo("R_predict_forest", "linsplit"),
             leaf_sums = getNativeSymbolInfo("R_leaf_sums", "linsplit"),
             pvalue = getNativeSymbolInfo("R_projected_pvalue_probe", "linsplit"),
             decide = getNativeSymbolInfo("R_LinstatTest_decide", "linsplit"),
             node_sides = getNativeSymbolInfo("R_node_sides", "linsplit"),
             node_split = getNativeSymbolInfo("R_node_split", "linsplit"),
             node_tests = getNativeSymbolInfo("R_node_tests", "linsplit"))


set.seed(7)
n <- 40L
q <- 20L
K <- 20L
imax <- .Machine$integer.max
fac <- function(codes, K, ordered = FALSE)
    structure(as.integer(codes), levels = paste0("l", seq_len(K)),
              class = if (ordered) c("ordered", "factor") else "factor")
xd <- rnorm(n)
xd_na <- replace(xd, c(3, 9), NA)
xi <- replace(sample.int(8, n, TRUE), 5, NA)
xf <- fac(c(1:K, sample.int(K, n - K, TRUE)), K)
xf12 <- fac(c(1:12, sample.int(12, n - 12, TRUE)), 12) # 2^11 divisions: quick under valgrind
xf5 <- fac(replace(sample.int(5, n, TRUE), 4, NA), 5)
xf2 <- fac(sample.int(2, n, TRUE), 2)
xo <- fac(replace(sample.int(6, n, TRUE), 2, NA), 6, TRUE)
xo_scores <- structure(xo, scores = c(1, 2, 4, 8, 16, 32))
y1 <- rnorm(n)
yq <- matrix(rnorm(n * q), n, q)
w <- sample(0:3, n, TRUE)
w1 <- rep(1L, n)

paths <- list()
path <- function(label, fn, args, expect = "value") {
    paths[[length(paths) + 1]] <<- list(label = label, fn = fn, args = args, expect = expect)
}
S <- function(label, x, y = yq, weights = w1, minweight = 2L, expect = "value")
    path(label, "split", list(x, y, weights, minweight), expect)
P <- function(label, x, y = yq, weights = w1, minweight = 2L, expect = "value")
    path(label, "profile", list(x, y, weights, minweight), expect)
L <- function(label, x, select = rep(TRUE, length(x)), y = yq, weights = w, expect = "value")
    path(label, "linstat", list(x, select, y, weights), expect)
V <- function(label, x, select = rep(TRUE, length(x)), y = yq, weights = w, expect = "value")
    path(label, "expvar", list(x, select, y, weights), expect)
# The tests draw random numbers: each run starts from the same seed.
Tst <- function(label, x, statistic = "maximum", distribution = "asymptotic", y = yq[, 1:3],
                weights = w, alternative = "two.sided", B = 50L, abseps = 1e-3, maxpts = 2000L,
                select = rep(TRUE, length(x)), expect = "value")
    path(label, "test", list(x, select, y, weights, statistic, alternative, distribution, B,
                             abseps, maxpts), expect)
SS <- function(label, x, subset, y = yq, weights = w1, minweight = 2L, expect = "value")
    path(label, "split_subset", list(x, y, weights, minweight, subset), expect)
LS <- function(label, x, subset, select = rep(TRUE, length(x)), y = yq, weights = w,
               expect = "value")
    path(label, "linstat_subset", list(x, select, y, weights, subset), expect)
VS <- function(label, x, subset, select = rep(TRUE, length(x)), y = yq, weights = w,
               expect = "value")
    path(label, "expvar_subset", list(x, select, y, weights, subset), expect)
TS <- function(label, x, subset, statistic = "maximum", distribution = "asymptotic",
               y = yq[, 1:3], weights = w, select = rep(TRUE, length(x)), expect = "value")
    path(label, "test_subset", list(x, select, y, weights, subset, statistic, "two.sided",
                                    distribution, 50L, 1e-3, 2000L), expect)
DS <- function(label, x, subset, y = yq[, 1:3], weights = w, alpha = 0.05,
               adjust = "bonferroni", statistic = "maximum", distribution = "asymptotic",
               alternative = "two.sided", expect = "value")
    path(label, "decide", list(x, rep(TRUE, length(x)), y, weights, subset, statistic,
                               alternative, distribution, 50L, 1e-3, 2000L, alpha, adjust),
         expect)

# Main paths of R_LinstatExpCov.
L("every kind of variable, q > 1", list(xd_na, xi, xf, xo, xo_scores))
L("every kind of variable, q = 1", list(xd, xf5, xo_scores), y = y1)
L("unselected and NA-selected variables", list(xd, "not examined", xf), select = c(NA, FALSE, TRUE))
L("weights summing to 1: zero records", list(xd, xf), weights = replace(rep(0L, n), 7, 1L))
L("every value missing: zero records", list(rep(NA_real_, n), fac(rep(NA, n), K)))
L("no variables", list(), select = logical(0))
L("double x with a dim attribute", list(matrix(rnorm(2 * n), n, 2)))
L("ordered factor with NA and integer scores",
  list(structure(xo, scores = c(1L, NA, 3L, 4L, 5L, 6L))))
# Error paths of R_LinstatExpCov.
L("x not a list", xd, select = TRUE, expect = "x must be a list")
L("select not logical", list(xd), select = 1L, expect = "select must be a logical")
L("select shorter than x", list(xd, xd), select = TRUE, expect = "select has 1 entries")
L("a character variable", list(xd, letters), expect = "variable 2 is of type 'character'")
L("y not double", list(xd), y = matrix(1:(2 * n), n, 2), expect = "y must be a double")
L("y with other rows", list(xd), y = yq[-1, ], expect = "y does not have 40 rows")
L("weights not integer", list(xd), weights = as.double(w), expect = "weights must be an integer")
L("weights of another length", list(xd), weights = w[-1],
  expect = "vector of case weights does not have 40 elements")
L("p * q past the 32-bit covariance", list(fac(sample.int(1000, n, TRUE), 1000)),
  y = matrix(rnorm(n * 47), n, 47), expect = "p \\* q must not exceed 46340")
L("factor code 0 with a positive weight", list(fac(replace(as.integer(xf), 11, 0L), K)),
  weights = w1, expect = "level code 0 at case 11")
L("factor code K + 1 with a positive weight", list(fac(replace(as.integer(xf), 12, K + 1L), K)),
  weights = w1, expect = "level code 21 at case 12")
L("scores not numeric", list(structure(xo, scores = letters[1:6])),
  expect = "scores attribute of variable 1 is of type 'character'")
L("too few scores", list(structure(xo, scores = c(1, 2))), weights = w1,
  expect = "^incorrect scores attribute$")
L("ordered code 0 with scores", list(structure(fac(replace(as.integer(xo), 1, 0L), 6, TRUE),
                                               scores = 1:6 + 0.5)),
  expect = "level code 0 at case 1, below 1")
L("a missing weight", list(xd), weights = replace(w1, 6, NA), expect = "weights of variable 1 are missing")
L("weights summing past 2^31", list(xd), weights = rep(imax %/% 2L, n),
  expect = "sum to .*outside the range")
long <- 1:(2^31) # a compact sequence: no memory until its data are asked for
L("a variable of 2^31 elements", list(long), expect = "variable 1 has 2147483648 elements")
L("y of 2^31 elements", list(xd), y = long, expect = "y has 2147483648 elements")
L("levels attribute not a vector", list(structure(rep(1L, n), levels = new.env(), class = "factor")),
  expect = "levels attribute of variable 1 is of type 'environment'")

# The labels of linstat_expcov()'s records, made from an entry point's.
labelled <- function(records, full = TRUE) {
    nm <- paste0("v", seq_along(records))
    dims <- lapply(seq_along(records), function(i) {
        pq <- records[[i]][[1]]
        rows <- paste0("r", seq_len(pq[1]))
        comp <- paste0("c", seq_len(pq[1] * pq[2]))
        list(list(rows, paste0("y", seq_len(pq[2]))), list(comp, comp))
    })
    list(records, nm, rep("numeric", length(records)), dims,
         if (full) "covariance" else "variance")
}
rec2 <- .Call(linstat_sym, list(xd_na, xf5), c(TRUE, TRUE), yq[, 1:3], w)
Lab <- function(label, args, expect = "value") path(label, "labels", args, expect)
Lab("labels of records in full", labelled(rec2))
Lab("labels of records of variances",
    labelled(.Call(syms$expvar, list(xd_na, xf5), c(TRUE, TRUE), yq[, 1:3], w), full = FALSE))
Lab("labels: a record that is not finite is named by its number",
    labelled(.Call(linstat_sym, list(xd, c(1e300, -1e300, xd[-(1:2)])), c(TRUE, TRUE),
                   yq[, 1:3] * 1e10, w)))
Lab("labels: dimnames that do not fit", {a <- labelled(rec2); a[[4]][[2]][[1]][[1]] <- "r"; a},
    expect = "dimnames of record 2 do not fit")
Lab("labels: a record of the wrong length", {a <- labelled(rec2); a[[1]][[2]][[4]] <- 1; a},
    expect = "element 4 of record 2 is not")
Lab("labels: a missing name", {a <- labelled(rec2); a[[2]][1] <- NA; a}, expect = "must not be missing")
Lab("labels: no list", list(1, "a", "b", list(), "variance"), expect = "raw must be a list")

# linstat_test()'s data frame, made from the test entry points' matrices.
LT <- function(label, args, expect = "value") path(label, "label_tests", args, expect)
tests_args <- function(raw, decision = NULL, distribution = "asymptotic", blocks = NULL)
    list(raw, decision, paste0("v", seq_len(ncol(raw))), "maximum", "two.sided", distribution,
         99L, 0.001, 25000L, "bonferroni", blocks, 0.05)
tests_raw <- .Call(syms$test, list(xd_na, xf5, xi), rep(TRUE, 3), yq[, 1:3], w, "maximum",
                   "two.sided", "asymptotic", 1L, 0.001, 25000L)
decided <- .Call(syms$decide, list(xd_na, xf5, xi, xo), rep(TRUE, 4), yq[, 1:3], w, seq_len(n),
                 "maximum", "two.sided", "asymptotic", 1L, 0.001, 25000L, 0.05, "bonferroni")
LT("tests' frame in full", tests_args(tests_raw, blocks = 2L))
LT("tests' frame, decision mode", tests_args(decided[[1]], decided[[2]], "permutation"))
LT("tests' frame: a statistic that is not a number is named by its position",
   tests_args(replace(tests_raw, 6, NaN)))
LT("tests' frame: raw of the wrong shape", tests_args(tests_raw[1:4, ]),
   expect = "raw must be a 5 x 3 double matrix")
LT("tests' frame: the decision's variable out of range",
   tests_args(decided[[1]], replace(decided[[2]], 1, 5)), expect = "not a position")

# best_split()'s split, made from a search's bare result.
LSp <- function(label, args, expect = "value") path(label, "label_split", args, expect)
LSp("split of an unordered factor, levels absent and weights of zero",
   list(rep(1:2, K / 2), "f", "factor", levels(xf), NULL, unclass(xf), w, 2L))
LSp("split of an ordered factor", list(3, "o", "ordered", levels(xo), NULL, NULL, NULL, 2L))
LSp("split of a dated cut point", list(18000, "d", "numeric", NULL,
                                      list(class = c("POSIXct", "POSIXt"), tzone = "UTC"),
                                      NULL, NULL, 2L))
LSp("split: a code out of range", list(rep(1L, K), "f", "factor", levels(xf), NULL,
                                      replace(unclass(xf), 7, K + 1L), NULL, 2L),
   expect = "xs holds the code 21")

# split_left()'s native path on node data: answers, and what it declines
# (NULL, for the R code to word or answer).
nsd <- linsplit::node_data(list(d = xd_na, f = xf5, o = xo, i = xi), y1)
nss <- lapply(c(d = "d", f = "f", o = "o", i = "i"), function(v)
    linsplit::best_split(nsd, subset = 1:20, select = v, minweight = 2))
NSd <- function(label, split, subset, data = nsd, expect = "value")
    path(label, "node_sides", list(split, data, subset), expect)
NSd("node sides: cut point, every case", nss$d, NULL)
NSd("node sides: cut point of integers, cases in any order", nss$i, c(30L, 2L, 17L, 5L))
NSd("node sides: factor with absent levels", nss$f, 40:1)
NSd("node sides: ordered factor", nss$o, 3:25)
NSd("node sides: declined, a case twice", nss$d, c(4L, 9L, 4L))
NSd("node sides: declined, a level on both sides",
    structure(modifyList(unclass(nss$f), list(right = c(nss$f$right, nss$f$left[1]))),
              class = "linsplit_split"), 1:30)
NSd("node sides: declined, not node data", nss$d, 1:3, data = list())
NSd("node sides: declined, a missing case number out of order", nss$d, c(9L, 4L, NA))
NSd("node sides: declined, a case number out of range", nss$d, c(4L, 9L, 99L))
NSd("node sides: declined, a variable name of no symbol",
    structure(modifyList(unclass(nss$d), list(variable = "")), class = "linsplit_split"), 1:5)
NSp <- function(label, subset, select, minweight = 2, data = nsd, expect = "value")
    path(label, "node_split", list(data, subset, select, minweight), expect)
NSp("node split: cut point, every case", NULL, "d")
NSp("node split: factor with absent levels, cases in any order", c(30L, 2L, 17L, 5L, 11L), "f")
NSp("node split: ordered factor", 3:25, "o", minweight = 3L)
NSp("node split: weighted data", 1:30, "i",
    data = linsplit::node_data(list(i = xi), y1, weights = w))
NSp("node split: declined, too light a node", 3L, "d")
NSp("node split: declined, minweight of another form", 1:20, "d", minweight = "2")
NSp("node split: declined, a name of no symbol", 1:20, "")
NSp("node split: declined, a name too long for a symbol", 1:20, strrep("d", 10001))
NSp("node split: the last variable by name", 1:30, "i")
NSp("node split: a case twice", c(4L, 9L, 4L), "d", expect = "subset holds case 4 more than once")
NTs <- function(label, subset, statistic = "maximum", distribution = "asymptotic", decide = FALSE,
                data = nsd, expect = "value")
    path(label, "node_tests", list(data, subset, statistic, "two.sided", distribution, 19L, 1e-3,
                                   2000L, "bonferroni", decide, 0.05), expect)
NTs("node tests: every case", NULL)
NTs("node tests: cases in any order, quadratic", c(30L, 2L, 17L, 5L, 11L, 8L), "quadratic")
NTs("node tests: permutations", 1:30, distribution = "permutation")
NTs("node tests: decision, every case", NULL, decide = TRUE)
NTs("node tests: decision, weighted data", 3:33, decide = TRUE,
    data = linsplit::node_data(list(d = xd_na, f = xf5), y1, weights = w))
NTs("node tests: declined, not node data", 1:5, data = list())
NTs("node tests: a statistic out of range, its position, after permutations", 3:33,
    distribution = "permutation",
    data = linsplit::node_data(list(d = xd, huge = xd * 1e200), y1))
NTs("node tests: a case twice", c(4L, 9L, 4L), expect = "subset holds case 4 more than once")

# Main paths of R_split.
S("double x, q > 1", xd_na, weights = w)
S("double x, q = 1", xd, y = y1, weights = w)
# Records times columns past the size at which the moments of y are summed
# on a second thread beside the distribution of the records.
big_n <- 33000L
S("double x, large: moments on a second thread", round(rnorm(big_n), 2),
  y = matrix(rnorm(big_n * 8), big_n, 8), weights = sample(0:2, big_n, TRUE))
# The same in three groups of records, on two threads and on one.
G <- function(label, x, y, weights, minweight = 2L, group_bytes = 4096, threads = NULL,
              expect = "value")
    paths[[length(paths) + 1]] <<- list(label = label, fn = "grouped", threads = threads,
                                        args = list(x, y, weights, minweight, group_bytes),
                                        expect = expect)
for (threads in list(NULL, 1))
    G(paste("double x, large, in groups, threads", if (is.null(threads)) "unset" else threads),
      round(rnorm(big_n), 2), y = matrix(rnorm(big_n * 8), big_n, 8),
      weights = sample(0:2, big_n, TRUE), threads = threads)
G("in groups, one column", xd, y = y1, weights = w, group_bytes = 64)
G("in groups, an unordered factor", xf5, y = y1, weights = w, expect = "must not be an unordered")
G("in groups, group_bytes 0", xd, y = y1, weights = w, group_bytes = 0,
  expect = "group_bytes must be a number")
S("integer x", xi)
S("ordered factor, its scores ignored", xo_scores)
S("unordered factor, 12 levels", xf12, weights = w)
S("unordered factor, 5 levels, q = 1", xf5, y = y1)
S("unordered factor, 2 levels", xf2)
# A response far from 0: the walk's certificates settle few candidates and
# the rest are re-scored case by case (the re-scoring's own block of
# working memory), with a weight above 1 (products formed by chunk), and on
# two threads over a large round of 2^12 candidates.
S("unordered factor, response far from 0: re-scoring", xf12, y = 1e15 + y1, weights = w)
big_f <- 3000L
S("unordered factor, re-scoring on two threads", fac(sample.int(13, big_f, TRUE), 13),
  y = 1e13 + rnorm(big_f), weights = rep(1L, big_f))
S("minweight above the total: no split", xd, minweight = 1000L)
S("factor, minweight above the total", xf12, minweight = 1000L)
S("two-level factor, minweight above the total", xf2, minweight = 1000L)
S("all x equal: no split", rep(1.5, n))
S("unordered factor without levels, codes missing", fac(rep(NA, n), 0))
S("several minweight elements", xd, minweight = c(3L, 1000L))
S("longer weights", xd, weights = c(w1, 1L, 1L))
S("factor with a missing code: its case is left out", fac(replace(as.integer(xf12), 9, NA), 12))
# Error paths of R_split.
S("x a list", as.list(xd), expect = "x is of type 'list'")
S("x a two-column matrix", matrix(xd, n / 2, 2), y = yq[1:(n / 2), ], expect = "has 2 columns")
S("unordered factor with 32 levels", fac(sample.int(32, n, TRUE), 32), expect = "at most 31")
S("y not double", xd, y = matrix(1:(2 * n), n, 2), expect = "y must be a double")
S("y with other rows", xd, y = yq[-1, ], expect = "y has 39 rows")
S("weights not integer", xd, weights = as.double(w1), expect = "weights must be an integer")
S("weights shorter", xd, weights = w1[-1], expect = "weights has 39 elements")
S("a missing weight", xd, weights = replace(w1, 3, NA), expect = "missing value at case 3")
S("minweight double", xd, minweight = 2, expect = "minweight must be an integer")
S("minweight empty", xd, minweight = integer(0), expect = "minweight must be an integer")
S("minweight NA", xd, minweight = NA_integer_, expect = "minweight must not be missing")
S("y with too many columns", numeric(0), y = matrix(numeric(0), 0, 46341), weights = integer(0),
  expect = "at most 46340")
S("factor code K + 1", fac(replace(as.integer(xf12), 8, 13L), 12), expect = "level code 13 at case 8")
S("factor weights summing past 2^31", xf5, weights = rep(imax %/% 2L, n), expect = "outside the range")
S("numeric weights summing past 2^31", xd, weights = rep(imax %/% 2L, n), expect = "outside the range")
S("factor with all weight on one case", xf5, weights = replace(rep(0L, n), 1, 1L), minweight = 0L,
  expect = "sum of weights is less than one")
S("numeric with all weight on one case", xd, weights = replace(rep(0L, n), 1, 1L),
  expect = "sum of weights is less than one")
S("x of 2^31 elements", long, expect = "x has 2147483648 elements")
S("y of 2^31 elements", xd, y = long, expect = "y has 2147483648 elements")
S("factor with 2^31 levels", structure(as.integer(xf5), levels = long, class = "factor"),
  expect = "levels attribute of x has 2147483648 elements")
S("levels attribute a call", structure(rep(1L, n), levels = quote(a + b), class = "factor"),
  expect = "levels attribute of x is of type 'language'")
S("y missing where x is present", xd, y = replace(yq, 7, NA), expect = "non-finite value at case 7")
S("factor: y infinite where the level is taken", xf5, y = replace(y1, 9, Inf),
  expect = "non-finite value at case 9")
S("y missing where x is missing: not a case that counts", xd_na, y = replace(y1, 3, NA))
S("y without columns", xd, y = matrix(0, n, 0), expect = "y has no columns")

# Records of variances: their own paths (the checks are R_LinstatExpCov's).
V("variances of every kind of variable, q > 1", list(xd_na, xi, xf, xo, xo_scores))
V("variances, q = 1: the one-component formula", list(xd, xf5, xo_scores), y = y1)
V("variances past the covariance's limit", list(fac(sample.int(1000, n, TRUE), 1000)),
  y = matrix(rnorm(n * 47), n, 47))
V("variances, weights summing to 1: zeros", list(xd, xf), weights = replace(rep(0L, n), 7, 1L))
V("variances, y with other rows", list(xd), y = yq[-1, ], expect = "y does not have 40 rows")
V("variances, a character variable", list(xd, letters), expect = "variable 2 is of type")
V("variances, select longer than x", list(xd), select = c(TRUE, TRUE),
  expect = "select has 2 entries for 1 variables")

# Tests: every kind of test and p-value, and the errors of their own.
tx <- list(xd_na, xi, xf5, xf2, xo_scores)
for (st in c("maximum", "quadratic")) for (dist in c("asymptotic", "permutation"))
    Tst(paste("tests:", st, dist), tx, st, dist)
Tst("tests: one-sided maximum, q = 1", tx, alternative = "greater", y = y1)
Tst("tests: more than 1000 components, a bound", list(fac(c(1:26, sample.int(26, n - 26, TRUE)), 26)),
    y = matrix(rnorm(n * 60), n, 60))
Tst("tests: a wide maximum, the covariance of the components taking part",
    list(fac(sample.int(5, n, TRUE), 600)))
Tst("tests: permutations past the covariance's limit", list(fac(sample.int(1000, n, TRUE), 1000)),
    distribution = "permutation", y = matrix(rnorm(n * 47), n, 47))
Tst("tests: a record out of range", list(c(1e300, -1e300, xd[-(1:2)])), "quadratic")
Tst("tests: nothing of positive variance", tx, y = matrix(2, n, 2))
Tst("tests: integrated over 20 dimensions", list(xf), y = yq[, 1:2])
Tst("tests: unknown statistic", tx, "mean", expect = "statistic must be one of")
Tst("tests: B of 0", tx, distribution = "permutation", B = 0L, expect = "B must be a single")
Tst("tests: negative weight", tx, weights = replace(w1, 4, -1L),
    expect = "must not be negative, but case 4")
Tst("tests: infinite y", tx, y = replace(yq, 5, Inf), expect = "non-finite value at case 5")
Tst("tests: quadratic past the covariance's limit: the components taking part",
    list(fac(sample.int(3, n, TRUE), 1000)), "quadratic", y = matrix(rnorm(n * 47), n, 47))
Tst("tests: a bad factor code", list(fac(replace(as.integer(xf), 11, 0L), K)),
    weights = w1, expect = "level code 0 at case 11")

# Split profiles: their own paths and errors (the checks are R_split's).
P("profile of a double x with ties and missing values", round(xd_na, 1), weights = w)
P("profile of an ordered factor, q = 1", xo, y = y1)
P("profile of an unordered factor, 12 levels", xf12, weights = w)
P("profile of a two-level factor", xf2)
P("profile with minweight above the total", xd, minweight = 1000L)
P("profile of a factor with 20 levels", xf, expect = "at most 16 levels")
P("profile, y with other rows", xd, y = yq[-1, ], expect = "y has 39 rows")
P("profile with all weight on one case", xd, weights = replace(rep(0L, n), 1, 1L),
  expect = "sum of weights is less than one")
P("profile with a negative minweight", xd, minweight = -1L, expect = "must not be negative")
P("profile of a factor, y not finite", xf12, y = replace(y1, 4, NaN),
  expect = "non-finite value at case 4")

# Main paths of the entry points on node subsets: gathered nodes, a run,
# a shuffled node (sorted by radix), compact sequences read by element,
# unit weights, and a node large enough for the second thread.
node <- sort(sample.int(n, 25))
shuffled <- sample.int(n, 30)
SS("node of a double x, q > 1", xd_na, node, weights = w)
SS("node of an integer x, unit weights", xi, node, weights = integer(0))
SS("node of an ordered factor", xo_scores, shuffled)
SS("node of an unordered factor, 12 levels", xf12, node, weights = w)
SS("node of a two-level factor, a run of cases", xf2, 5:30)
SS("node: y infinite at a case of the node", xd, node, y = replace(yq, node[3], -Inf),
   expect = sprintf("non-finite value at case %d", node[3]))
SS("compact x, subset and weights", as.double(seq_len(n)), seq_len(n), weights = seq_len(n))
SS("empty node of a two-level factor", xf2, integer(0))
SS("large node: moments on a second thread", round(rnorm(big_n), 2),
   sort(sample.int(big_n, 32000L)), y = matrix(rnorm(big_n * 9), big_n, 9),
   weights = sample(0:2, big_n, TRUE))
LS("every kind of variable on a node", list(xd_na, xi, xf, xo, xo_scores), node)
LS("every kind of variable on a shuffled node, q = 1", list(xd, xf5, xo_scores), shuffled,
   y = y1, weights = integer(0))
LS("unselected variables, a run", list(xd, "not examined", xf), 3:33, select = c(NA, FALSE, TRUE))
LS("compact variables and weights", list(seq_len(n), as.double(seq_len(n))), node,
   weights = seq_len(n))
LS("empty node", list(xd, xf), integer(0))
# Error paths of the entry points on node subsets.
SS("subset not integer", xd, as.double(node), expect = "subset must be an integer vector")
SS("subset with NA", xd, c(3L, NA), expect = "subset has a missing value at position 2")
SS("subset with 0", xd, c(0L, 3L), expect = "subset has case number 0")
SS("subset past n", xd, c(3L, n + 1L), expect = "subset has case number 41")
SS("subset repeating a case", xd, c(9L, 3L, 9L), expect = "subset holds case 9 more than once")
SS("subset longer than the data", xd, rep(1L, n + 1L), expect = "subset is longer")
SS("weights shorter", xd, node, weights = w1[-1], expect = "weights has 39 elements")
SS("a missing weight in the node", xd, node, weights = replace(w1, node[3], NA),
   expect = sprintf("missing value at case %d", node[3]))
SS("factor code K + 1 in the node", fac(replace(as.integer(xf12), node[2], 13L), 12), node,
   expect = sprintf("level code 13 at case %d", node[2]))
SS("all weight on one case", xd, node[1:2], weights = replace(rep(0L, n), node[1], 1L),
   expect = "sum of weights is less than one")
LS("variable of another length", list(xd[-1]), node, expect = "y does not have 39 rows")
LS("weights shorter", list(xd), node, weights = w[-1],
   expect = "vector of case weights does not have 40 elements")
LS("a missing weight where x is present", list(xd), node, weights = replace(w1, node[4], NA),
   expect = sprintf("missing at case %d", node[4]))
LS("too few scores in the node", list(structure(xo, scores = c(1, 2))), node,
   expect = "^incorrect scores attribute$")
LS("subset repeating a case", list(xd), c(2L, 2L), expect = "subset holds case 2 more than once")
LS("y not double", list(xd), node, y = matrix(1:(2 * n), n, 2), expect = "y must be a double")
# Records of variances and tests on node subsets.
VS("variances of every kind of variable on a node", list(xd_na, xi, xf, xo, xo_scores), node)
VS("variances on a shuffled node, unit weights", list(xd, xf5), shuffled, y = y1,
   weights = integer(0))
VS("variances, weights shorter", list(xd), node, weights = w[-1],
   expect = "R_LinstatExpVar_subset: the vector of case weights does not have 40 elements")
for (st in c("maximum", "quadratic")) for (dist in c("asymptotic", "permutation"))
    TS(paste("tests on a node:", st, dist), list(xd_na, xi, xf5, xf2, xo_scores), node, st, dist)
TS("tests on a shuffled node, unit weights", list(xd, xf5), shuffled, weights = integer(0))
TS("tests, infinite y in the node", list(xd), node, y = replace(yq[, 1:3], node[2], Inf),
   expect = sprintf("non-finite value at case %d", node[2]))
TS("tests, a negative weight in the node", list(xd), node, weights = replace(w1, node[3], -1L),
   expect = sprintf("must not be negative, but case %d", node[3]))
TS("tests, subset past n", list(xd), c(3L, n + 1L), expect = "subset has case number 41")
# The structured p-values in the tests (a factor against one column, a
# numeric variable against classes, a factor against a binary class, heap
# scratch past 64 levels), the seeded integration with and without
# .Random.seed, and the decision mode: bounds, second-order bounds, the
# integration, permutations, its errors.
cls3 <- sapply(1:3, function(l) as.double(sample.int(3, n, TRUE) == l))
cls2 <- sapply(1:2, function(l) as.double(seq_len(n) %% 2 + 1 == l))
xf70 <- fac(c(1:40, sample.int(40, n - 40, TRUE)), 70)
n70 <- 140L
x70 <- fac(c(1:70, sample.int(70, n70 - 70, TRUE)), 70)
Tst("tests, structured: factor against one column, classes, a binary class",
    list(xf, xf5, xd), y = cls3[, 1])
Tst("tests, structured: numeric against classes", list(xd, xi), y = cls3)
Tst("tests, halved: factors against a binary class", list(xf5, xf), y = cls2)
path("tests, structured past 64 levels", "test",
     list(list(x70), TRUE, matrix(rnorm(n70)), rep(1L, n70), "maximum", "greater",
          "asymptotic", 1L, 1e-3, 1000L))
Tst("tests, integrated, seeded", list(xf5, xd), y = yq[, 1:3])
Tst("tests, integrated without .Random.seed", list(xf5, xd), y = yq[, 1:3])
paths[[length(paths)]]$drop_seed <- TRUE
DS("decision: bounds and formulas", list(xd, xi, xf5, xf), node, y = y1)
DS("decision: classes, alpha 1", list(xd, xf5, xi), node, y = cls3, alpha = 1)
DS("decision: second-order bounds and the integration", list(xf5, xf5, xd), node,
   alpha = 0.5, adjust = "none", alternative = "greater")
DS("decision: permutations", list(xd, xf5), node, distribution = "permutation")
DS("decision: integrated without .Random.seed", list(xf5, xf5, xd), node, alpha = 1)
paths[[length(paths)]]$drop_seed <- TRUE
DS("decision: quadratic", list(xd, xf5), node, statistic = "quadratic")
DS("decision: alpha 0", list(xd), node, alpha = 0, expect = "alpha must be a single number")
DS("decision: an unknown adjustment", list(xd), node, adjust = "holm",
   expect = "adjust must be one of")
DS("decision: a subset repeating a case", list(xd), c(2L, 2L),
   expect = "subset holds case 2 more than once")

# The _design entry points: blocks, double weights, subsets, and each of
# their errors.
blocks <- fac(rep(1:3, length.out = n), 3)
wf <- runif(n) * 2
node_d <- c(31L, 2L, 7L, 11:24)
for (b in list(NULL, blocks)) for (wt in list(w, wf)) for (sub in list(NULL, node_d)) {
    tag <- sprintf("design, %s, %s weights%s", if (is.null(b)) "unblocked" else "blocks",
                   typeof(wt), if (is.null(sub)) "" else ", subset")
    args <- list(list(xd_na, xf, xo_scores, xi), rep(TRUE, 4), yq[, 1:3], wt, sub, b)
    path(paste(tag, "records"), "expcov_design", args)
    path(paste(tag, "variances"), "expvar_design", args)
    for (st in c("maximum", "quadratic"))
        path(paste(tag, st), "test_design",
             c(args, list(st, "two.sided", "asymptotic", 1L, 1e-3, 1000L)))
    if (is.double(wt)) next
    for (st in c("maximum", "quadratic"))
        path(paste(tag, st, "permutations"), "test_design",
             c(args, list(st, "two.sided", "permutation", 20L, 1e-3, 1000L)))
}
for (x in list(xd_na, xf5, xo, xf2)) for (sub in list(NULL, node_d))
    path("design split, fractional weights", "split_design", list(x, yq[, 1:2], wf, 3, sub, NULL))
bad_design <- list(
    list(w, fac(rep(1L, n), 1), "single level"), list(w, 1:3, "block has 3 elements"),
    list(w, replace(as.integer(blocks), 4, NA), "missing value at case 4"),
    list(w, replace(as.integer(blocks), 4, 99L), "more than the 40 cases"),
    list(replace(wf, 2, NaN), NULL, "missing \\(NA or NaN\\) at case 2"),
    list(replace(wf, 2, -1), NULL, "must not be negative"),
    list(replace(wf, 2, Inf), NULL, "must be finite"), list(0 * wf, NULL, "sum to zero"),
    list(wf[1:3], NULL, "has 3 elements, but y has 40 rows"))
for (b in bad_design) {
    args <- list(list(xd, xf), c(TRUE, TRUE), yq[, 1:2], b[[1]], NULL, b[[2]])
    path(paste("design error:", b[[3]]), "expcov_design", args, b[[3]])
    path(paste("design tests error:", b[[3]]), "test_design",
         c(args, list("maximum", "two.sided", "asymptotic", 1L, 1e-3, 1000L)), b[[3]])
}
path("design tests, fractional weights permuted", "test_design",
     list(list(xd), TRUE, y1, wf, NULL, NULL, "maximum", "two.sided", "permutation", 9L, 1e-3,
          1000L), "whole case weights")
for (x in list(xd_na, xf5, xo, xf2)) for (wt in list(w, wf))
    path("design split with blocks", "split_design", list(x, yq[, 1:2], wt, 3, node_d, blocks))
path("design split with blocks, a bad code", "split_design",
     list(xd, y1, w, 2, NULL, replace(as.integer(blocks), 4, NA)), "missing value at case 4")

# The tree engine: every kind of variable, missing values, surrogates,
# permutations and mtry draws, then its error paths; and prediction down the
# tables it returns.
tree_ctl <- function(statistic = 0, permute = 0, B = 19, alpha = 0.9, minsplit = 4,
                     minbucket = 2, maxdepth = 1e9, mtry = 0, maxsurrogate = 2, maxcompete = 2)
    c(statistic, permute, B, 1e-3, 2000, 1, alpha, minsplit, minbucket, maxdepth, mtry,
      maxsurrogate, maxcompete)
tx <- list(xd_na, xi, xf5, xf2, xo, replace(runif(n) > 0.5, 7, NA))
tK <- c(0L, 0L, 5L, 2L, 0L, 0L)
G <- function(label, x = tx, K = tK, y = yq[, 1:3], weights = w, control = tree_ctl(),
              expect = "value")
    path(label, "grow", list(x, K, y, weights, control), expect)
G("a tree of every kind of variable, q > 1")
G("a tree on one column, unit weights", y = y1, weights = integer(0))
G("a quadratic tree by permutations, mtry 2", control = tree_ctl(statistic = 1, permute = 1, mtry = 2))
G("a maximum tree by permutations", control = tree_ctl(permute = 1, maxsurrogate = 0))
G("a tree of a root alone", control = tree_ctl(maxdepth = 0))
G("a tree of fractional weights, q > 1", weights = as.double(w) * runif(40))
G("a tree of fractional weights, quadratic", weights = as.double(w) + 0.5,
  control = tree_ctl(statistic = 1))
G("a tree of double weights that are whole", y = y1, weights = as.double(w))
G("a tree of double weights, permutations", weights = as.double(w) * 0.5,
  control = tree_ctl(permute = 1), expect = "permutation p-values permute units")
G("a tree, a NaN double weight", weights = replace(as.double(w), 5, NaN),
  expect = "must be finite and not negative .case 5")
G("a tree, an infinite double weight", weights = replace(as.double(w), 6, Inf),
  expect = "must be finite and not negative .case 6")
G("a tree, double weights past doubles", weights = rep(1e308, 40),
  expect = "sum beyond the range of doubles")
G("a tree, x not a list", x = xd, expect = "R_grow_tree: x must be a list")
G("a tree, levels of another length", K = tK[-1], expect = "levels must be an integer")
G("a tree, a variable of another length", x = replace(tx, 1, list(xd[-1])),
  expect = "variable 1 has 39 values")
G("a tree, a code past its levels", x = replace(tx, 3, list(replace(as.integer(xf5), 2, 6L))),
  expect = "code 6 at case 2")
G("a tree, an infinite value", x = replace(tx, 1, list(replace(xd, 4, Inf))),
  expect = "infinite value at case 4")
G("a tree, a factor of 32 levels", K = replace(tK, 3, 32L), expect = "32 levels")
G("a tree, y with NaN", y = replace(y1, 3, NaN), expect = "non-finite value at case 3")
G("a tree, a negative weight", weights = replace(w, 5, -1L), expect = "must not be missing or negative")
G("a tree, weights of another length", weights = w[-1], expect = "length 0 or 40")
G("a tree, control too short", control = tree_ctl()[-1], expect = "13 settings")
G("a tree, alpha 0", control = tree_ctl(alpha = 0), expect = "alpha must be in")
G("a tree, mtry past the variables", control = tree_ctl(mtry = 7), expect = "mtry must be")
grown <- .Call(syms$grow, tx, tK, yq[, 1:3], w, tree_ctl())
R <- function(label, nodes = grown$nodes, sides = grown$sides, surrogates = grown$surrogates,
              x = tx, K = tK, expect = "value")
    path(label, "predict", list(nodes, sides, surrogates, x, K), expect)
R("prediction down a grown tree")
R("prediction, every value missing", x = lapply(tx, function(v) replace(v, seq_along(v), NA)))
R("prediction, a child before its parent", nodes = replace(grown$nodes, "left",
                                                           list(replace(grown$nodes$left, 1, 1L))),
  expect = "left is out of range")
R("prediction, a variable past the data", nodes = replace(grown$nodes, "variable",
                                                          list(replace(grown$nodes$variable, 1, 9L))),
  expect = "variable is out of range")
R("prediction, sides past the pool", sides = integer(0),
  expect = if (any(!is.na(grown$nodes$sides))) "out of range" else "value")
R("prediction, the table not a list", nodes = 1:3, expect = "missing or malformed")
# A small forest grown in R (the engine on each tree's sample, its
# out-of-bag routes and permutation importance), and predictions down its
# trees' tables at once, with the entry point's error paths.
fdata <- data.frame(a = xd_na, b = xi, c = xf5, d = xf2, e = xo, g = tx[[6]], y = y1)
# The formula made once: a forest keeps its terms, whose environment would
# otherwise be each call's own frame, and the runs are compared whole.
fformula <- y ~ .
path("a small forest", function() linsplit::grow_forest(fformula, data = fdata, ntree = 2,
                                                        importance = TRUE, maxsurrogate = 1), list())
fweights <- runif(nrow(fdata), 0.2, 2)
path("a small forest of fractional weights", function()
    linsplit::grow_forest(fformula, data = fdata, weights = fweights, ntree = 2, maxsurrogate = 1),
    list())
set.seed(5)
fo <- linsplit::grow_forest(y ~ ., data = fdata, ntree = 3, maxsurrogate = 1)
FP <- function(label, trees = fo$trees, x = tx, K = tK, aggregate = TRUE, expect = "value")
    path(label, "predict_forest", list(trees, x, K, aggregate), expect)
FP("a forest's mean predictions")
FP("a forest's leaves", aggregate = FALSE)
FP("a forest, every value missing", x = lapply(tx, function(v) replace(v, seq_along(v), NA)))
FP("a forest, trees not a list", trees = 1:3, expect = "trees must be a list")
FP("a forest, aggregate NA", aggregate = NA, expect = "aggregate must be TRUE or FALSE")
FP("a forest, a tree not a list", trees = replace(fo$trees, 2, list(1)), expect = "not a list")
FP("a forest, values cut short",
   trees = replace(fo$trees, 3, list(replace(fo$trees[[3]], "values",
                                             list(fo$trees[[3]]$values[-1, , drop = FALSE])))),
   expect = "values of a tree do not fit")
FP("a forest, a child before its parent",
   trees = replace(fo$trees, 1, list(within(fo$trees[[1]], nodes$left[1] <- 1L))),
   expect = "left is out of range")
FP("a forest, levels of another length", K = tK[-1], expect = "levels must be an integer")
# The fits' sums over the leaves: each kind of weight, and the checks
# that keep a leaf inside the result.
LS <- function(label, value = cbind(a = 1:6 / 3, b = 6:1), w = NULL, leaf = c(2L, 3L, 2L, 5L, 5L, 3L),
               nodes = 5L, expect = "value")
    path(label, "leaf_sums", list(value, w, leaf, nodes), expect)
LS("leaf sums, no weights")
LS("leaf sums, int weights", w = 1:6)
LS("leaf sums, double weights, one column", value = 1:6 / 7, w = 1:6 / 2)
LS("leaf sums, a leaf beyond the nodes", leaf = c(2L, 3L, 2L, 6L, 5L, 3L), expect = "not a node")
LS("leaf sums, a leaf NA", leaf = c(2L, NA, 2L, 5L, 5L, 3L), expect = "not a node")
LS("leaf sums, weights too short", w = 1:5, expect = "weights must be NULL")
LS("leaf sums, an NA int weight", w = c(1:5, NA), expect = "weights must not be NA")
LS("leaf sums, value not double", value = 1:6, leaf = 1:6, nodes = 6L, expect = "value must be")
# The projected-normal p-value kernels through their test probe: each
# method, the heap scratch beyond 64 components, and the probe's errors.
PV <- function(label, c, weights, alternative = "two.sided", expect = "value")
    path(label, "pvalue", list(c, weights, alternative), expect)
PV("pvalue, polygon", 2.5, c(1, 2, 3))
PV("pvalue, quadrature by orthants", 1.5, runif(6), "greater")
PV("pvalue, quadrature by the box", 1.5, runif(20))
PV("pvalue, a dominant share", 1.5, c(1, 1e-9, 1e-9, 1e-9), "less")
PV("pvalue, heap scratch, log p from the bounds", 7, runif(70) + 0.5)
PV("pvalue, invalid weights", 2, c(1, NaN, 2, rep(1, 20)))
PV("pvalue, c not a double", 2L, c(1, 2, 3), expect = "c must be one double")
PV("pvalue, a bad alternative", 2, c(1, 2, 3), "both", expect = "alternative must be")

call_path <- function(p, torture = FALSE) {
    sym <- if (is.function(p$fn)) p$fn else syms[[p$fn]]
    run <- function() {
        set.seed(3)
        if (isTRUE(p$drop_seed)) rm(".Random.seed", envir = globalenv())
        old <- options(linsplit.threads = p$threads)
        on.exit(options(old))
        if (torture) {
            gctorture(TRUE)
            on.exit(gctorture(FALSE), add = TRUE)
        }
        if (is.function(sym)) do.call(sym, p$args) else do.call(.Call, c(list(sym), p$args), quote = TRUE)
    }
    tryCatch(list(value = run()), error = function(e) list(error = conditionMessage(e)))
}

check <- function(p, r) {
    if (p$expect == "value") {
        if (!is.null(r$error)) return(paste("expected a value, got the error:", r$error))
    } else if (is.null(r$error)) {
        return(paste("expected an error matching", dQuote(p$expect), "but got a value"))
    } else if (!grepl(p$expect, r$error)) {
        return(paste("expected an error matching", dQuote(p$expect), "got:", r$error))
    }
    NULL
}

started <- Sys.time()
failures <- character(0)
for (p in paths) {
    r <- call_path(p)
    problem <- check(p, r)
    if (is.null(problem) && mode == "gctorture") {
        r2 <- call_path(p, torture = TRUE)
        if (!identical(r, r2)) problem <- "the result under gctorture differs from the normal one"
    }
    if (!is.null(problem)) failures <- c(failures, paste0(p$label, ": ", problem))
}
npaths <- length(paths)

if (mode == "plain") {
    # The interrupt path: SIGINT from a background shell while a search over
    # 2^30 level divisions runs (it would take hours).
    x <- fac(c(1:31, sample.int(31, 2000 - 31, TRUE)), 31)
    yy <- matrix(rnorm(2000 * 3), 2000, 3)
    system(sprintf("(sleep 2; kill -INT %d) >/dev/null 2>&1 &", Sys.getpid()))
    t0 <- Sys.time()
    r <- tryCatch(.Call(split_sym, x, yy, rep(1L, 2000), 1L), interrupt = function(e) "interrupted")
    npaths <- npaths + 1
    if (!identical(r, "interrupted")) failures <- c(failures, "interrupt: the search was not interrupted")
    cat(sprintf("paths: the interrupted search returned after %.1f s\n",
                as.numeric(difftime(Sys.time(), t0, units = "secs"))))
    # And a permutation test of 10^9 permutations: its units and rows are
    # given back before R handles the interrupt.
    xp <- fac(c(1:31, sample.int(31, 2000 - 31, TRUE)), 31)
    yp <- matrix(rnorm(2000 * 3), 2000, 3)
    system(sprintf("(sleep 2; kill -INT %d) >/dev/null 2>&1 &", Sys.getpid()))
    t0 <- Sys.time()
    r <- tryCatch(.Call(test_sym, list(xp), TRUE, yp, rep(3L, 2000), "quadratic", "two.sided",
                        "permutation", 1000000000L, 1e-3, 1000L),
                  interrupt = function(e) "interrupted")
    npaths <- npaths + 1
    if (!identical(r, "interrupted"))
        failures <- c(failures, "interrupt: the permutation test was not interrupted")
    cat(sprintf("paths: the interrupted permutation test returned after %.1f s\n",
                as.numeric(difftime(Sys.time(), t0, units = "secs"))))
    # The same while both threads re-score: every division of 20 levels,
    # far longer than the wait; the second thread must be stopped and its
    # memory given back.
    # Under valgrind everything runs some 50 times slower.
    slow <- grepl("vgpreload", Sys.getenv("LD_PRELOAD"))
    nr <- if (slow) 20000L else 50000L
    K_long <- if (slow) 20L else 22L
    x <- fac(sample.int(K_long, nr, TRUE), K_long)
    system(sprintf("(sleep %d; kill -INT %d) >/dev/null 2>&1 &", if (slow) 15L else 1L, Sys.getpid()))
    r <- tryCatch(.Call(split_sym, x, 1e12 + rnorm(nr), rep(1L, nr), 1L),
                  interrupt = function(e) "interrupted")
    npaths <- npaths + 1
    if (!identical(r, "interrupted"))
        failures <- c(failures, "interrupt: the re-scoring on two threads was not interrupted")
    # Cut-point searches in groups, one after another until SIGINT, on two
    # threads and on one: the interrupt ends one of them in any of its
    # phases, and whatever it holds must be given back.
    bx <- round(rnorm(big_n), 2)
    by <- matrix(rnorm(big_n * 8), big_n, 8)
    bw <- sample(0:2, big_n, TRUE)
    for (threads in list(NULL, 1)) {
        old <- options(linsplit.threads = threads)
        system(sprintf("(sleep 2; kill -INT %d) >/dev/null 2>&1 &", Sys.getpid()))
        r <- tryCatch(repeat .Call(grouped_sym, bx, by, bw, 2L, 4096),
                      interrupt = function(e) "interrupted")
        options(old)
        npaths <- npaths + 1
        if (!identical(r, "interrupted"))
            failures <- c(failures, "interrupt: the numeric searches were not interrupted")
    }
}

if (mode == "plain") {
    # A tree interrupted while it grows: nodes of permutation tests with a
    # billion permutations each, so that the interrupt comes inside a
    # node's work; everything the engine holds is given back.
    system(sprintf("(sleep 2; kill -INT %d) >/dev/null 2>&1 &", Sys.getpid()))
    t0 <- Sys.time()
    r <- tryCatch(.Call(syms$grow, tx, tK, yq[, 1:3], w, tree_ctl(permute = 1, B = 1e9)),
                  interrupt = function(e) "interrupted")
    npaths <- npaths + 1
    if (!identical(r, "interrupted")) failures <- c(failures, "interrupt: the tree was not interrupted")
    # And trees of many small nodes, interrupted between nodes or inside
    # their kernels, one after another.
    nt <- if (grepl("vgpreload", Sys.getenv("LD_PRELOAD"))) 50000L else 400000L
    tn <- list(runif(nt), rnorm(nt), fac(sample.int(6L, nt, TRUE), 6L))
    yt <- rnorm(nt)
    system(sprintf("(sleep 3; kill -INT %d) >/dev/null 2>&1 &", Sys.getpid()))
    r <- tryCatch(repeat .Call(syms$grow, tn, c(0L, 0L, 6L), yt, integer(0),
                               tree_ctl(statistic = 1, alpha = 1, minsplit = 20, minbucket = 7,
                                        maxsurrogate = 0, maxcompete = 0)),
                  interrupt = function(e) "interrupted")
    npaths <- npaths + 1
    if (!identical(r, "interrupted"))
        failures <- c(failures, "interrupt: the trees of small nodes were not interrupted")
    cat(sprintf("paths: the interrupted tree returned after %.1f s\n",
                as.numeric(difftime(Sys.time(), t0, units = "secs"))))
}

for (f in failures) cat("FAIL", f, "\n")
cat(sprintf("paths (%s): %d paths in %.1f s\n", mode, npaths,
            as.numeric(difftime(Sys.time(), started, units = "secs"))))
cat(sprintf("paths: %d passed, %d failed\n", npaths - length(failures), length(failures)))
if (length(failures)) quit(save = "no", status = 1)
