# Hostile inputs for the R functions: best_split(), split_left(),
# linstat_expcov(), linstat_test() and the print methods of their results.
#
#   Rscript tests/hostile/r_functions.R [--seed=N] [--workers=N]
#
# Built like harness.R, which does the same for the .Call entry points: the
# parent generates every case from a fixed seed and runs them in batches in
# child Rscripts (at most --workers at once), so that a call that kills its
# process is counted and named; a child writes "@@ <id>" to stderr before
# each call, so that whatever else appears there is put down to that call.
#
# Every argument of every function is drawn from every R type, of the right
# and of wrong lengths, into an otherwise valid call, and at random all at
# once.  A call passes when it returns a well-formed value (the same value
# when repeated, which prints, and for a split, which split_left() applies
# to the same x) or raises an error whose message is the function's own:
# it starts with what it is about (x, a variable of x, y, weights, ...),
# names an argument the case changed, and carries neither R's internal
# wording nor an entry point's name.  It fails on anything else: another
# shape, a warning, output on stderr, a crash, a hang, or an error on a call
# that is valid.
#
# Environment: HOSTILE_SEED, HOSTILE_WORKERS (defaults for the flags).

args <- commandArgs(trailingOnly = TRUE)

flag <- function(name, default) {
    hit <- grep(paste0("^--", name, "="), args, value = TRUE)
    if (length(hit)) sub(paste0("^--", name, "="), "", hit[1]) else default
}

script_path <- function() {
    a <- grep("^--file=", commandArgs(FALSE), value = TRUE)
    normalizePath(sub("^--file=", "", a[1]))
}

here <- dirname(script_path())
source(file.path(here, "r_functions_judge.R"))

if (length(args) >= 1 && args[1] == "--child") {
    run_child(args[2], args[3])
    quit(save = "no", status = 0)
}

# ---------------------------------------------------------------------------
# Parent: generate the cases.

if (!requireNamespace("linsplit", quietly = TRUE))
    stop("hostile: linsplit is not installed in any library on R_LIBS")
library(linsplit)
seed <- as.integer(flag("seed", Sys.getenv("HOSTILE_SEED", "20261222")))
workers <- as.integer(flag("workers", Sys.getenv("HOSTILE_WORKERS",
                                                  min(4L, parallel::detectCores()))))
cat(sprintf("hostile R functions: seed %d, %d workers\n", seed, workers))
set.seed(seed)

n <- 12L
other_lengths <- c(0L, 1L, n + 1L)

special_doubles <- function(len) {
    v <- rnorm(len)
    if (len > 0) {
        at <- sample.int(len, min(len, 4))
        v[at] <- c(NA, NaN, Inf, -Inf)[seq_along(at)]
    }
    v
}

# One value of every R type and of the classes R users pass, of `len`
# cases where the type has a length.
every_type <- function(len) {
    lev3 <- c("a", "b", "c")
    codes <- sample.int(3, len, TRUE)
    some_na <- function(v) { if (len > 2) v[sample.int(len, 1)] <- NA; v }
    t0 <- as.POSIXct("2024-01-01", tz = "UTC")
    num <- rnorm(len)
    out <- list(
        "NULL" = NULL,
        "logical" = some_na(sample(c(TRUE, FALSE), len, TRUE)),
        "integer" = some_na(sample(-3:5, len, TRUE)),
        "double" = num,
        "double with NA, NaN, Inf" = special_doubles(len),
        "double, all NA" = rep(NA_real_, len),
        "double, constant" = rep(2.5, len),
        "double, 1e200" = num * 1e200,
        "complex" = complex(real = num, imaginary = 1),
        "character" = some_na(sample(letters, len, TRUE)),
        "raw" = as.raw(seq_len(len) %% 256),
        "list" = as.list(num),
        "function" = function(x) x,
        "builtin" = sum,
        "environment" = new.env(),
        "symbol" = as.name("x"),
        "call" = quote(f(x, 1)),
        "factor" = some_na(factor(lev3[codes], levels = lev3)),
        "factor, 2 levels" = factor(c("u", "v")[sample.int(2, len, TRUE)], levels = c("u", "v")),
        "factor, 0 levels" = factor(character(len), levels = character()),
        "factor with an NA level" = addNA(factor(c(lev3, NA)[sample.int(4, len, TRUE)], levels = lev3)),
        "factor, numeric levels" = structure(codes, levels = c(10, 20, 30), class = "factor"),
        "factor, duplicated levels" = structure(codes, levels = c("a", "a", "b"), class = "factor"),
        "factor, a code past its levels" = structure(replace(codes, 1, 9L)[seq_len(len)],
                                                     levels = lev3, class = "factor"),
        "factor, double codes" = structure(as.double(codes), levels = lev3, class = "factor"),
        "factor, 40 levels" = factor(sample.int(40, len, TRUE), levels = 1:40),
        "ordered" = some_na(factor(lev3[codes], levels = lev3, ordered = TRUE)),
        "ordered with scores" = structure(factor(lev3[codes], levels = lev3, ordered = TRUE),
                                          scores = c(1, 4, 9)),
        "ordered with short scores" = structure(factor(lev3[codes], levels = lev3, ordered = TRUE),
                                                scores = c(1, 4)),
        "ordered with NaN scores" = structure(factor(lev3[codes], levels = lev3, ordered = TRUE),
                                              scores = c(NaN, Inf, 1)),
        "ordered with character scores" = structure(factor(lev3[codes], levels = lev3, ordered = TRUE),
                                                    scores = lev3),
        "Date" = as.Date("2024-01-01") + sample.int(30, len, TRUE),
        "POSIXct" = t0 + sample.int(1e5, len, TRUE) + 0.25,
        "POSIXlt" = as.POSIXlt(t0 + sample.int(1e5, len, TRUE)),
        "difftime" = as.difftime(sample.int(20, len, TRUE), units = "mins"),
        "integer64" = structure(num, class = "integer64"),
        "other class" = structure(seq_len(len), class = "myclass"),
        "AsIs double" = I(num),
        "double matrix, 1 column" = matrix(num, len, 1),
        "double matrix, 2 columns" = matrix(rnorm(2 * len), len, 2),
        "double matrix, 0 columns" = matrix(numeric(0), len, 0),
        "character matrix" = matrix(letters[seq_len(len) %% 26 + 1], len, 1),
        "double array, len x 1 x 2" = array(rnorm(2 * len), c(len, 1, 2)),
        "data frame" = data.frame(p = num, q = seq_len(len)),
        "data frame, 1 column" = data.frame(p = num),
        "data frame, 0 columns" = data.frame(p = num)[0],
        "data frame, 0 rows" = data.frame(p = num)[0, , drop = FALSE],
        "data frame, list column" = structure(list(p = as.list(num)), class = "data.frame",
                                              row.names = seq_len(len)),
        "data frame, character column" = data.frame(p = as.character(num)),
        "data frame, Date column" = data.frame(p = as.Date("2024-01-01") + seq_len(len)),
        "data frame, POSIXct column" = data.frame(p = t0 + seq_len(len)),
        "data frame, difftime column" = data.frame(p = as.difftime(seq_len(len), units = "secs")),
        "data frame, factor column with NA level" = data.frame(
            p = addNA(factor(c(lev3, NA)[sample.int(4, len, TRUE)], levels = lev3))),
        "data frame, duplicated names" = data.frame(p = num, p = -num, check.names = FALSE),
        "data frame, matrix column" = data.frame(p = I(matrix(rnorm(2 * len), len, 2))),
        "data frame, logical column" = data.frame(p = num > 0),
        "data frame, short column" = structure(list(p = num[-1]), class = "data.frame",
                                               row.names = seq_len(len)))
    out
}

# Hostile values for one argument: every type at the right length and the
# plain ones at other lengths.
pool <- function() {
    out <- every_type(n)
    for (len in other_lengths) {
        short <- every_type(len)[c("logical", "integer", "double", "factor", "Date",
                                   "double matrix, 2 columns", "data frame")]
        names(short) <- paste(names(short), "of length", len)
        out <- c(out, short)
    }
    out
}

scalars <- list("0" = 0, "2L" = 2L, "-1" = -1, "1.5" = 1.5, "NA" = NA, "NA_integer_" = NA_integer_,
                "Inf" = Inf, "NaN" = NaN, "1e10" = 1e10, "c(1, 2)" = c(1, 2), "TRUE" = TRUE,
                "\"3\"" = "3", "integer(0)" = integer(0), "list(2)" = list(2),
                "factor 2" = factor(2), "Date" = as.Date("2024-01-02"), "25" = 25, "22L" = 22L,
                "23" = 23)

cases <- list()
add <- function(fn, args, label, mutated = character(0), valid = FALSE, threads) {
    case <- list(id = length(cases) + 1L, fn = fn, args = args, label = label,
                 mutated = mutated, valid = valid)
    if (!missing(threads)) case["threads"] <- list(threads)
    cases[[length(cases) + 1L]] <<- case
}

t0 <- as.POSIXct("2024-01-01", tz = "UTC")
# Valid variables of every kind the functions take, of n cases.
valid_x <- list(
    double = rnorm(n), integer = sample.int(6, n, TRUE), logical = rep(c(TRUE, FALSE), n / 2),
    "double with NA" = replace(rnorm(n), 3, NA),
    factor = factor(sample(c("a", "b", "c"), n, TRUE)),
    "factor, 2 levels" = factor(rep(c("u", "v"), n / 2)),
    "factor with an NA level" = addNA(factor(rep(c("a", "b", NA), n / 3))),
    "factor, numeric levels" = structure(rep(1:3, n / 3), levels = c(10, 20, 30), class = "factor"),
    ordered = factor(sample(c("lo", "mid", "hi"), n, TRUE), levels = c("lo", "mid", "hi"),
                     ordered = TRUE),
    "ordered with scores" = structure(factor(rep(c("lo", "mid", "hi"), n / 3),
                                             levels = c("lo", "mid", "hi"), ordered = TRUE),
                                      scores = c(1, 5, 6)),
    Date = as.Date("2024-01-01") + sample.int(30, n, TRUE),
    POSIXct = t0 + sample.int(1e5, n, TRUE) + 0.5,
    POSIXlt = as.POSIXlt(t0 + sample.int(1e5, n, TRUE)),
    difftime = as.difftime(sample.int(20, n, TRUE), units = "hours"),
    "AsIs" = I(rnorm(n)),
    "n x 1 matrix" = matrix(rnorm(n), n, 1),
    "data frame, 1 column" = data.frame(v = rnorm(n)))
valid_y <- list(
    double = rnorm(n), integer = sample.int(9, n, TRUE), logical = rnorm(n) > 0,
    matrix = cbind(a = rnorm(n), b = rnorm(n)), "unnamed matrix" = matrix(rnorm(3 * n), n, 3),
    factor = factor(sample(c("p", "q", "r"), n, TRUE)),
    "data frame" = data.frame(a = rnorm(n), b = sample.int(3, n, TRUE)),
    "data frame, matrix column" = data.frame(m = I(matrix(rnorm(2 * n), n, 2))),
    "1e150" = rnorm(n) * 1e150, constant = rep(1, n))
base_x <- valid_x$double
base_y <- valid_y$double
hx <- pool()
hy <- pool()
hw <- c(pool(), list("weights, integer" = sample(0:3, n, TRUE),
                     "weights, one heavy" = replace(rep(1, n), 1, 2147483000),
                     "weights, every one heavy" = rep(2e8, n),
                     "weights, all zero" = rep(0, n), "weights, 1.5" = rep(1.5, n)))

# Valid calls of every kind.
for (xn in names(valid_x)) for (yn in names(valid_y)) {
    x <- valid_x[[xn]]
    y <- valid_y[[yn]]
    add("best_split", list(x = x, y = y), sprintf("best_split valid, x %s, y %s", xn, yn),
        valid = TRUE)
    if (is.data.frame(x)) next
    # Times in seconds or days since 1970 against y near 1e150 leave the
    # range of doubles in the covariance's sums.
    large <- yn == "1e150" && xn %in% c("Date", "POSIXct", "POSIXlt")
    add("linstat_expcov", list(x = list(v = x, w = base_x), y = y),
        sprintf("linstat_expcov valid, x %s, y %s", xn, yn), valid = !large)
}
add("linstat_expcov", list(x = list(a = 1:n, a = rnorm(n)), y = base_y, select = c(1, 1, 2)),
    "linstat_expcov valid, repeated names and positions", valid = TRUE)
add("linstat_expcov", list(x = list(a = numeric(0)), y = matrix(numeric(0), 0, 2)),
    "linstat_expcov valid, no cases", valid = TRUE)
add("linstat_expcov", list(x = list(), y = base_y), "linstat_expcov valid, no variable",
    valid = TRUE)

# Every argument of best_split and linstat_expcov from every type, into a
# valid call.
for (nm in names(hx)) {
    add("best_split", list(x = hx[[nm]], y = base_y), paste("best_split; x:", nm), "x")
    add("linstat_expcov", list(x = hx[[nm]], y = base_y), paste("linstat_expcov; x:", nm), "x")
    add("linstat_expcov", list(x = list(ok = base_x, bad = hx[[nm]]), y = base_y),
        paste("linstat_expcov; a variable of x:", nm), "x")
    add("linstat_expcov", list(x = list(ok = base_x, bad = hx[[nm]]), y = base_y, select = "ok"),
        paste("linstat_expcov; an unselected variable of x:", nm), valid = TRUE)
}
for (nm in names(hy)) for (x in list(base_x, valid_x$factor)) {
    add("best_split", list(x = x, y = hy[[nm]]), paste("best_split; y:", nm), "y")
    add("linstat_expcov", list(x = list(v = x), y = hy[[nm]]), paste("linstat_expcov; y:", nm), "y")
}
for (nm in names(hw)) for (x in list(valid_x[["double with NA"]], valid_x$factor)) {
    add("best_split", list(x = x, y = base_y, weights = hw[[nm]]),
        paste("best_split; weights:", nm), "weights")
    add("linstat_expcov", list(x = list(v = x), y = base_y, weights = hw[[nm]]),
        paste("linstat_expcov; weights:", nm), "weights")
}
for (nm in names(hm <- c(pool(), scalars)))
    add("best_split", list(x = base_x, y = base_y, minweight = hm[[nm]]),
        paste("best_split; minweight:", nm), "minweight")
for (nm in names(hs <- c(every_type(3), scalars, list("\"v\"" = "v", "c(TRUE, NA, FALSE)" = c(TRUE, NA, FALSE)))))
    add("linstat_expcov", list(x = list(v = base_x, w = valid_x$factor, u = valid_x$Date),
                               y = base_y, select = hs[[nm]]),
        paste("linstat_expcov; select:", nm), "select")
threads <- c(list("NULL" = NULL, "1L" = 1L, "1" = 1, "2" = 2, "64L" = 64L), scalars, every_type(2))
for (nm in names(threads)) {
    v <- threads[[nm]]
    ok <- is.null(v) || (is.numeric(v) && !is.object(v) && length(v) == 1 && is.finite(v) &&
                         v >= 1 && v == round(v))
    add("best_split", list(x = base_x, y = base_y), paste("best_split; options(linsplit.threads):", nm),
        "threads", valid = ok, threads = v)
}

# linstat_test: valid calls of every kind of variable and of test, then
# every argument from every type.  Few points and permutations keep the
# calls quick.
quick <- list(B = 19, maxpts = 2000)
test_kinds <- list(list(), list(statistic = "quadratic"), list(distribution = "permutation"),
                   list(statistic = "quadratic", distribution = "permutation"),
                   list(alternative = "less"))
k <- 0
for (xn in names(valid_x)) for (yn in c("double", "matrix", "factor", "constant", "1e150")) {
    x <- valid_x[[xn]]
    if (is.data.frame(x)) next
    k <- k + 1
    large <- yn == "1e150" && xn %in% c("Date", "POSIXct", "POSIXlt")
    kind <- test_kinds[[k %% length(test_kinds) + 1]]
    add("linstat_test", c(list(x = list(v = x, w = base_x), y = valid_y[[yn]]), kind, quick),
        sprintf("linstat_test valid, x %s, y %s, %s", xn, yn, paste(unlist(kind), collapse = " ")),
        valid = !large)
}
add("linstat_test", c(list(x = list(), y = base_y), quick), "linstat_test valid, no variable",
    valid = TRUE)
add("linstat_expcov", list(x = list(v = base_x, f = valid_x$factor), y = valid_y$matrix,
                           covariance = "variances"),
    "linstat_expcov valid, variances", valid = TRUE)
tbase <- list(x = list(v = valid_x[["double with NA"]], f = valid_x$factor), y = base_y)
for (nm in names(hx))
    add("linstat_test", c(list(x = list(ok = base_x, bad = hx[[nm]]), y = base_y), quick),
        paste("linstat_test; a variable of x:", nm), "x")
for (nm in names(hy))
    add("linstat_test", c(list(x = tbase$x, y = hy[[nm]]), quick),
        paste("linstat_test; y:", nm), "y")
for (nm in names(hw))
    add("linstat_test", c(tbase, list(weights = hw[[nm]]), quick),
        paste("linstat_test; weights:", nm), "weights")
subsets <- c(pool(), scalars, list("1:3" = 1:3, "c(2, 2)" = c(2, 2), "n + 1" = n + 1,
                                   "logical of n" = rep(c(TRUE, FALSE), n / 2)))
for (nm in names(subsets))
    add("linstat_test", c(tbase, list(subset = subsets[[nm]]), quick),
        paste("linstat_test; subset:", nm), "subset")
for (nm in names(hs))
    add("linstat_test", c(tbase, list(select = hs[[nm]]), quick),
        paste("linstat_test; select:", nm), "select")
strings <- c(every_type(2), scalars, list("\"maximum\"" = "maximum", "\"less\"" = "less",
                                          "\"permutation\"" = "permutation", "\"\"" = ""))
for (arg in c("statistic", "alternative", "distribution", "covariance")) for (nm in names(strings)) {
    fn <- if (arg == "covariance") "linstat_expcov" else "linstat_test"
    a <- c(tbase, if (fn == "linstat_test") quick)
    a[arg] <- list(strings[[nm]])
    add(fn, a, paste0(fn, "; ", arg, ": ", nm), arg)
}
# The decision mode's arguments, and its valid calls.
for (nm in names(strings)) {
    a <- c(tbase, quick)
    a["adjust"] <- list(strings[[nm]])
    add("linstat_test", a, paste0("linstat_test; adjust: ", nm), "adjust")
}
flags <- c(every_type(2), scalars, list("TRUE" = TRUE, "FALSE" = FALSE, "NA" = NA))
for (nm in names(flags)) {
    v <- flags[[nm]]
    a <- c(tbase, list(decide = v), quick)
    add("linstat_test", a, paste0("linstat_test; decide: ", nm), "decide",
        valid = is.logical(v) && length(v) == 1 && !is.na(v))
}
for (nm in names(scalars_and_types <- c(scalars, every_type(2)))) {
    v <- scalars_and_types[[nm]]
    a <- c(tbase, list(decide = TRUE, alpha = v), quick)
    add("linstat_test", a, paste0("linstat_test; alpha: ", nm), "alpha",
        valid = is.numeric(v) && !is.object(v) && length(v) == 1 && !is.na(v) && v > 0 &&
            v <= 1)
}
for (kind in test_kinds) for (alpha in c(1e-300, 0.05, 1)) for (adjust in c("bonferroni", "none"))
    add("linstat_test", c(list(x = list(v = valid_x$factor, d = base_x,
                                        f = valid_x[["factor, 2 levels"]]),
                               y = valid_y$factor, decide = TRUE, alpha = alpha,
                               adjust = adjust), kind, quick),
        paste("linstat_test valid, decision mode", alpha, adjust,
              paste(unlist(kind), collapse = " ")), valid = TRUE)
numbers <- c(scalars, every_type(2))
for (arg in c("B", "abseps", "maxpts")) for (nm in names(numbers)) {
    a <- c(tbase, list(distribution = "permutation"), quick)
    a[arg] <- list(numbers[[nm]])
    v <- numbers[[nm]]
    ok <- is.numeric(v) && !is.object(v) && length(v) == 1 && is.finite(v) && v > 0 &&
        (arg == "abseps" || (v >= 1 && v == round(v) && v <= .Machine$integer.max))
    add("linstat_test", a, paste0("linstat_test; ", arg, ": ", nm), arg, valid = ok)
}
# subset: from every type, and valid ones of each form (the results are
# those for the subset's cases, which may weigh too little for a search).
valid_subsets <- list("1:8" = 1:8, "c(9, 2, 5, 1)" = c(9, 2, 5, 1), "every case" = seq_len(n),
                      "TRUE, FALSE, ..." = rep(c(TRUE, FALSE), n / 2), "none" = integer(0),
                      "one case" = 4L)
for (nm in names(hsub <- c(pool(), scalars, list("c(2L, 2L)" = c(2L, 2L), "n + 1" = n + 1L,
                                                  "-1:3" = -1:3, "TRUE" = rep(TRUE, n + 1))))) {
    add("best_split", list(x = base_x, y = base_y, subset = hsub[[nm]]),
        paste("best_split; subset:", nm), "subset")
    add("linstat_expcov", list(x = list(v = base_x), y = base_y, subset = hsub[[nm]]),
        paste("linstat_expcov; subset:", nm), "subset")
}
for (nm in names(valid_subsets)) for (x in list(valid_x[["double with NA"]], valid_x$factor)) {
    add("best_split", list(x = x, y = base_y, subset = valid_subsets[[nm]]),
        paste("best_split; a valid subset:", nm))
    add("linstat_expcov", list(x = list(v = x), y = base_y, subset = valid_subsets[[nm]]),
        paste("linstat_expcov; a valid subset:", nm), valid = TRUE)
    add("linstat_expcov", list(x = list(v = x), y = base_y, subset = valid_subsets[[nm]],
                               covariance = "variances"),
        paste("linstat_expcov, variances; a valid subset:", nm), valid = TRUE)
    for (kind in test_kinds)
        add("linstat_test", c(list(x = list(v = x), y = base_y, subset = valid_subsets[[nm]]),
                              kind, quick),
            paste("linstat_test; a valid subset:", nm, paste(unlist(kind), collapse = " ")),
            valid = TRUE)
}

# split_left: the split and x from every type, into valid calls of each
# kind of split.
splits <- list()
for (xn in c("double", "integer", "logical", "factor", "factor, 2 levels", "factor with an NA level",
             "ordered", "Date", "POSIXct", "difftime", "data frame, 1 column")) {
    x <- valid_x[[xn]]
    for (yn in c("double", "constant")) {
        s <- best_split(x, valid_y[[yn]])
        splits[[paste(xn, if (yn == "constant") "(no split)" else "")]] <- list(s = s, x = x)
        add("split_left", list(split = s, x = x), paste("split_left valid:", xn, yn), valid = TRUE)
    }
}
for (nm in names(hsub))
    add("split_left", list(split = splits[[1]]$s, x = splits[[1]]$x, subset = hsub[[nm]]),
        paste("split_left; subset:", nm), "subset")
for (nm in names(valid_subsets))
    add("split_left", list(split = splits[[1]]$s, x = splits[[1]]$x, subset = valid_subsets[[nm]]),
        paste("split_left; a valid subset:", nm), valid = TRUE)
# Changed copies of a split that keep its class (but one).
corrupt <- function(s) {
    cls <- function(v) structure(v, class = "linsplit_split")
    list("fields dropped" = cls(unclass(s)[c("variable", "kind")]),
         "kind unknown" = cls(modifyList(unclass(s), list(kind = "complex"))),
         "found NA" = cls(modifyList(unclass(s), list(found = NA))),
         "cutpoint text" = cls(modifyList(unclass(s), list(cutpoint = "3"))),
         "left a number" = cls(modifyList(unclass(s), list(left = 1))),
         "variable dropped" = cls(modifyList(unclass(s), list(variable = NULL))),
         "minweight double" = cls(modifyList(unclass(s), list(minweight = 1.5))),
         "no class" = unclass(s))
}
for (sn in names(splits)) {
    sp <- splits[[sn]]
    for (nm in names(hx))
        add("split_left", list(split = sp$s, x = hx[[nm]]), paste0("split_left ", sn, "; x: ", nm), "x")
    for (nm in names(bad <- corrupt(sp$s)))
        add("split_left", list(split = bad[[nm]], x = sp$x),
            paste0("split_left ", sn, "; split: ", nm), "split")
}
for (nm in names(e <- every_type(n)))
    add("split_left", list(split = e[[nm]], x = base_x), paste("split_left; split:", nm), "split")

# The print methods: valid results with every digits, and changed copies.
shown <- list(split = best_split(valid_x$double, base_y),
              "factor split" = best_split(valid_x$factor, base_y),
              "no split" = best_split(valid_x$double, valid_y$constant),
              records = linstat_expcov(list(a = base_x, b = valid_x$factor), valid_y$matrix),
              record = linstat_expcov(list(a = base_x), valid_y$matrix)$a,
              "no record" = linstat_expcov(list(), base_y),
              variances = linstat_expcov(list(a = base_x), valid_y$matrix,
                                         covariance = "variances"),
              tests = linstat_test(list(a = base_x, b = valid_x$factor), base_y),
              "permutation tests" = linstat_test(list(a = base_x), base_y,
                                                 distribution = "permutation", B = 19),
              "no tests" = linstat_test(list(), base_y))
for (sn in names(shown)) {
    add("print", list(x = shown[[sn]]), paste("print valid:", sn), valid = TRUE)
    if (sn == "split" || sn == "factor split" || sn == "no split") next
    for (nm in names(d <- c(scalars, every_type(2))))
        add("print", list(x = shown[[sn]], digits = d[[nm]]), paste0("print ", sn, "; digits: ", nm),
            "digits", valid = is.numeric(d[[nm]]) && !is.object(d[[nm]]) && length(d[[nm]]) == 1 &&
                is.finite(d[[nm]]) && d[[nm]] >= 1 && d[[nm]] <= 22 && d[[nm]] == round(d[[nm]]))
}
rec <- shown$record
changed <- list(
    "linstat, fields dropped" = structure(unclass(rec)[1:3], class = "linstat"),
    "linstat, covariance text" = structure(modifyList(unclass(rec), list(covariance = "c")),
                                           class = "linstat"),
    "linstat, p wrong" = structure(modifyList(unclass(rec), list(p = 7L)), class = "linstat"),
    "linstat, NaN covariance" = structure(modifyList(unclass(rec), list(
        covariance = rec$covariance * NaN)), class = "linstat"),
    "linstat_list of numbers" = structure(list(1, 2), class = "linstat_list"),
    "linstat_list of mixed q" = structure(list(rec, linstat_expcov(list(a = base_x), base_y)$a),
                                          class = "linstat_list"),
    "linstat_list, a number" = structure(1:3, class = "linstat_list"),
    "linstat_test, columns dropped" = shown$tests[1:2],
    "linstat_test, attributes dropped" = structure(as.data.frame(shown$tests),
                                                   class = c("linstat_test", "data.frame")),
    "linstat_test, not a data frame" = structure(list(1), class = "linstat_test"))
for (nm in names(e <- every_type(2))) {
    changed[[paste("linstat of", nm)]] <- structure(list(e[[nm]]), class = "linstat")
    changed[[paste("linsplit_split of", nm)]] <- structure(list(e[[nm]]), class = "linsplit_split")
}
for (nm in names(bad <- corrupt(shown$split)))
    if (nm != "no class") changed[[paste("linsplit_split,", nm)]] <- bad[[nm]]
for (nm in names(changed))
    add("print", list(x = changed[[nm]]), paste("print;", nm), "x")

# Random combinations: each argument hostile or, as often, valid; a call
# must name one of its hostile arguments, and one without any is valid.
pick <- function(p) { k <- sample.int(length(p), 1); list(name = names(p)[k], value = p[k]) }
calm <- list(
    x = valid_x,
    y = valid_y[names(valid_y) != "1e150"],
    weights = list("NULL" = NULL, "0 to 3" = sample(0:3, n, TRUE), "whole doubles" = rep(2, n)),
    minweight = list("1" = 1, "2L" = 2L, "0" = 0),
    select = list("NULL" = NULL, "\"v\"" = "v", "c(FALSE, TRUE)" = c(FALSE, TRUE), "2L" = 2L))
wild <- list(x = hx, y = hy, weights = hw, minweight = hm, select = hs)
draw <- function(arg) {
    hostile <- runif(1) < 0.5
    got <- pick(if (hostile) wild[[arg]] else calm[[arg]])
    c(got, hostile = hostile)
}
for (r in seq_len(1500)) {
    d <- lapply(stats::setNames(nm = c("x", "y", "weights", "minweight")), draw)
    mutated <- names(d)[vapply(d, `[[`, NA, "hostile")]
    add("best_split", list(x = d$x$value[[1]], y = d$y$value[[1]], weights = d$weights$value[[1]],
                           minweight = d$minweight$value[[1]]),
        sprintf("best_split random; x: %s; y: %s; weights: %s; minweight: %s", d$x$name,
                d$y$name, d$weights$name, d$minweight$name), mutated, valid = !length(mutated))
    d <- lapply(stats::setNames(nm = c("x", "y", "weights", "select")), draw)
    # A data frame is a valid x, but no valid variable of one.
    if (d$x$name == "data frame, 1 column") d$x$hostile <- TRUE
    mutated <- names(d)[vapply(d, `[[`, NA, "hostile")]
    add("linstat_expcov", list(x = list(v = d$x$value[[1]], u = base_x), y = d$y$value[[1]],
                               weights = d$weights$value[[1]], select = d$select$value[[1]]),
        sprintf("linstat_expcov random; a variable: %s; y: %s; weights: %s; select: %s",
                d$x$name, d$y$name, d$weights$name, d$select$name), mutated,
        valid = !length(mutated))
}

# linstat_test at random likewise.
for (r in seq_len(300)) {
    d <- lapply(stats::setNames(nm = c("x", "y", "weights", "select")), draw)
    if (d$x$name == "data frame, 1 column") d$x$hostile <- TRUE
    mutated <- names(d)[vapply(d, `[[`, NA, "hostile")]
    kind <- test_kinds[[r %% length(test_kinds) + 1]]
    add("linstat_test", c(list(x = list(v = d$x$value[[1]], u = base_x), y = d$y$value[[1]],
                               weights = d$weights$value[[1]], select = d$select$value[[1]]),
                          kind, quick),
        sprintf("linstat_test random; a variable: %s; y: %s; weights: %s; select: %s",
                d$x$name, d$y$name, d$weights$name, d$select$name), mutated,
        valid = !length(mutated))
}

# Searches large enough for a second thread, under each kind of option.
big <- 2^18 + 5
bx <- rnorm(big)
by <- rnorm(big)
for (nm in c("NULL", "1L", "2", "64L", "\"1\""))
    add("best_split", list(x = bx, y = by), paste("best_split, 2^18 + 5 cases; threads:", nm),
        "threads", valid = nm != "\"1\"", threads = eval(parse(text = nm)))

# The profile takes best_split()'s arguments and checks them alike: every
# case of best_split() again (a factor of more than 16 levels is an error
# of x there).  Not the searches of a quarter of a million cases.
many_levels <- function(x) {
    if (is.data.frame(x) || (is.list(x) && !is.object(x))) x <- if (length(x)) x[[1]]
    is.factor(x) && !is.ordered(x) && nlevels(x) > 16
}
for (case in cases[vapply(cases, function(k) k$fn == "best_split", NA)]) {
    # A profile lists the splits of all the cases: it takes no subset.
    if (grepl("2\\^18", case$label) || "subset" %in% names(case$args)) next
    add("split_profile", case$args, sub("^best_split", "split_profile", case$label),
        case$mutated, valid = case$valid && !many_levels(case$args$x))
}

# Blocks, and blocks with fractional weights, for the records, the tests,
# the searches and node data.
hostile_blocks <- list(
    "valid" = rep(c("a", "b", "c"), length.out = n), "numbers" = rep(1:2, length.out = n),
    "NA" = c(NA, rep(1:2, length.out = n - 1)), "single level" = rep("a", n),
    "short" = 1:2, "list" = as.list(rep(1:2, length.out = n)),
    "matrix" = matrix(1:2, n, 2), "data frame" = data.frame(b = rep(1:2, length.out = n)),
    "function" = mean, "factor with unused levels" = factor(rep("a", n), levels = c("a", "b")))
for (nm in names(hostile_blocks)) for (wt in list(NULL, runif(n))) {
    tag <- paste0("; block: ", nm, if (!is.null(wt)) ", fractional weights")
    ok <- nm %in% c("valid", "numbers")
    b <- hostile_blocks[[nm]]
    add("linstat_expcov", list(x = list(v = base_x), y = base_y, weights = wt, block = b),
        paste0("linstat_expcov", tag), "block", valid = ok)
    add("best_split", list(x = base_x, y = base_y, weights = wt, minweight = 2, block = b),
        paste0("best_split", tag), "block", valid = ok)
    add("node_data", list(x = list(v = base_x), y = base_y, weights = wt, block = b),
        paste0("node_data", tag), "block", valid = ok)
    for (dist in c("asymptotic", "permutation"))
        add("linstat_test", list(x = list(v = base_x), y = base_y, weights = wt, block = b,
                                 distribution = dist, B = 19L),
            paste0("linstat_test ", dist, tag), c("block", "weights"),
            valid = ok && (dist == "asymptotic" || is.null(wt)))
    # The decision mode takes no design: refused, naming decide, where the
    # design itself is valid.
    add("linstat_test", list(x = list(v = base_x), y = base_y, weights = wt, block = b,
                             decide = TRUE),
        paste0("linstat_test decision mode", tag), c("block", "weights", "decide"),
        valid = FALSE)
}
for (wt in list(runif(n), rep(2L, n)))
    add("linstat_test", list(x = list(v = base_x), y = base_y, weights = wt, decide = TRUE),
        paste0("linstat_test decision mode; weights: ", typeof(wt)), c("weights", "decide"),
        valid = is.integer(wt))

# Node data and the functions that take it.
source(file.path(here, "r_node_data_cases.R"))

# ---------------------------------------------------------------------------
# Parent: run the batches.

source(file.path(here, "batches.R"))
run_hostile(cases, script_path(), "hostile R functions", batch_size = 300L, workers = workers)
