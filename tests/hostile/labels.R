# Hostile inputs for R_label_records, the entry point that labels the
# records of linstat_expcov(), R_label_tests, which makes the data frame of
# linstat_test(), and R_label_split, which makes best_split()'s split: every
# argument from every R type and every element of
# a record broken, each call in a child process.
#
#   Rscript tests/hostile/labels.R [--workers=N]
#
# A call passes when it returns a list of class "linstat_list" of records
# of class "linstat" (R_label_tests: a data frame of class "linstat_test"
# of a row per name; R_label_split: a split of class "linsplit_split"), or,
# for a record or statistic that is not finite, its
# number, or raises an error whose message starts with the entry point's
# name; it fails on anything else, a crash or a hang above all.

args <- commandArgs(trailingOnly = TRUE)
script_path <- function() {
    a <- grep("^--file=", commandArgs(FALSE), value = TRUE)
    normalizePath(sub("^--file=", "", a[1]))
}

judge <- function(case, out) {
    if (!is.null(out$error))
        return(if (startsWith(out$error, paste0(case$fn, ": "))) NULL
               else paste("error of another wording:", out$error))
    v <- out$value
    if (is.integer(v) && length(v) == 1L) return(NULL)
    if (case$fn == "R_label_tests")
        return(if (inherits(v, "linstat_test") && is.data.frame(v) &&
                   nrow(v) == length(case$args[[3]]) && is.character(v$variable)) NULL
               else "not the data frame of one row per name")
    if (case$fn == "R_label_split")
        return(if (inherits(v, "linsplit_split") && length(v) == 8L) NULL
               else "not a split")
    if (!inherits(v, "linstat_list") || length(v) != length(case$args[[1]]))
        return("not a list of one record per record given")
    for (r in v)
        if (!inherits(r, "linstat") || length(r) != 7L || !is.matrix(r$statistic))
            return("a record without its labels")
    NULL
}

run_child <- function(infile, outfile) {
    suppressPackageStartupMessages(loadNamespace("linsplit"))
    cases <- readRDS(infile)
    results <- vector("list", length(cases))
    for (j in seq_along(cases)) {
        case <- cases[[j]]
        cat("@@ ", case$id, "\n", sep = "", file = stderr())
        out <- tryCatch(list(value = do.call(.Call, c(list(getNativeSymbolInfo(case$fn, "linsplit")),
                                                                  case$args), quote = TRUE)),
                        error = function(e) list(error = conditionMessage(e)))
        results[[j]] <- list(id = case$id, error = out$error, problem = judge(case, out))
    }
    cat("@@ done\n", file = stderr())
    saveRDS(results, outfile)
}

if (length(args) >= 1 && args[1] == "--child") {
    run_child(args[2], args[3])
    quit(save = "no", status = 0)
}

suppressPackageStartupMessages(library(linsplit))
flag <- function(name, default) {
    hit <- grep(paste0("^--", name, "="), args, value = TRUE)
    if (length(hit)) sub(paste0("^--", name, "="), "", hit[1]) else default
}
workers <- as.integer(flag("workers", Sys.getenv("HOSTILE_WORKERS", "4")))
set.seed(20261224)
n <- 12L
x <- list(a = rnorm(n), f = factor(sample(letters[1:3], n, TRUE)))
y <- cbind(u = rnorm(n), v = rnorm(n))
w <- rep(1L, n)
full <- .Call("R_LinstatExpCov", unname(x), c(TRUE, TRUE), y, w, PACKAGE = "linsplit")
vars <- .Call("R_LinstatExpVar", unname(x), c(TRUE, TRUE), y, w, PACKAGE = "linsplit")
dims <- list(list(list("a", colnames(y)), list(paste0("a:", colnames(y)), paste0("a:", colnames(y)))),
             {
                 comp <- paste(rep(levels(x$f), 2), rep(colnames(y), each = 3), sep = ":")
                 list(list(levels(x$f), colnames(y)), list(comp, comp))
             })
base <- list(full, names(x), c("numeric", "factor"), dims, "covariance")

cases <- list()
add <- function(args, label, fn = "R_label_records")
    cases[[length(cases) + 1L]] <<- list(id = length(cases) + 1L, args = args, label = label,
                                         fn = fn)
add(base, "valid, in full")
add(list(vars, names(x), c("numeric", "factor"), dims, "variance"), "valid, variances")
add(list(vars, names(x), c("numeric", "factor"), dims, "covariance"), "variances as covariance")
every <- list("NULL" = NULL, logical = c(TRUE, NA), integer = 1:3, double = c(1.5, NaN),
              character = c("a", NA), "NA string" = NA_character_, complex = 1i, raw = as.raw(1),
              list = list(1, "a"), "empty list" = list(), "function" = sum, environment = new.env(),
              symbol = as.name("x"), factor = factor("a"), "long list" = rep(list(NULL), 5))
for (k in seq_along(base)) for (nm in names(every)) {
    a <- base
    a[k] <- list(every[[nm]])
    add(a, sprintf("argument %d: %s", k, nm))
}
# Each element of each record, and each part of its dimnames, broken.
for (i in 1:2) for (e in 1:4) for (nm in names(every)) {
    a <- base
    a[[1]][[i]][e] <- list(every[[nm]])
    add(a, sprintf("record %d, element %d: %s", i, e, nm))
}
for (i in 1:2) for (part in list(c(1, 1), c(1, 2), c(2, 1), c(2, 2), 1, 2)) for (nm in names(every)) {
    a <- base
    if (length(part) == 2) a[[4]][[i]][[part[1]]][part[2]] <- list(every[[nm]])
    else a[[4]][[i]][part] <- list(every[[nm]])
    add(a, sprintf("dims of record %d, part %s: %s", i, paste(part, collapse = "."), nm))
}
a <- base
a[[1]][[1]][[1]] <- c(1L, 1000000L)
add(a, "record 1 claims a q of 10^6")
a <- base
a[[1]][[2]][[1]] <- c(-3L, 2L)
add(a, "record 2 claims a negative p")

# R_label_tests: each argument of a full and of a decision mode's call.
tests <- list(matrix(c(3, 1, 0.01, 0, log(0.01), 2, 4, 0.3, 0, log(0.3)), 5, 2), NULL,
              c("a", "b"), "maximum", "two.sided", "permutation", 99L, 0.001, 25000L,
              "bonferroni", 3L, 0.05)
decided <- tests
decided[[1]] <- matrix(c(3, 1, 0.01, 0, log(0.01), log(0.01), log(0.01), 0,
                         2, 4, NA, NA, NA, log(0.1), log(0.5), 1), 8, 2)
decided[[2]] <- c(1, 1, 1, 0.02, log(0.02), log(0.02), log(0.02), 1, 0)
decided[[6]] <- "asymptotic"
overflow <- tests
overflow[[1]][1, 2] <- NaN
add(tests, "tests: valid, permutation", "R_label_tests")
add(decided, "tests: valid, decision mode", "R_label_tests")
add(overflow, "tests: a statistic that is not a number", "R_label_tests")
for (base_tests in list(tests, decided)) for (k in seq_along(base_tests)) for (nm in names(every)) {
    a <- base_tests
    a[k] <- list(every[[nm]])
    add(a, sprintf("tests, argument %d: %s", k, nm), "R_label_tests")
}
for (pos in list(0, 3, -1, Inf, NaN, 2^40)) {
    a <- decided
    a[[2]][1] <- pos
    add(a, sprintf("tests: the decision's variable %s", format(pos)), "R_label_tests")
}
# R_label_split: each argument of an unordered factor's, an ordered
# factor's and a dated cut point's call.
splits <- list(list(c(1L, 2L, 1L, 2L), "f", "factor", c("a", "b", "c", "d"), NULL,
                    c(1L, 2L, NA, 2L, 1L), c(1L, 0L, 2L, 1L, 1L), 3L),
               list(2, "o", "ordered", c("lo", "mid", "hi"), NULL, NULL, NULL, 3L),
               list(18000, "d", "numeric", NULL, list(class = "Date"), NULL, NULL, 3L))
for (base_split in splits) {
    add(base_split, sprintf("split: valid, %s", base_split[[3]]), "R_label_split")
    for (k in seq_along(base_split)) for (nm in names(every)) {
        a <- base_split
        a[k] <- list(every[[nm]])
        add(a, sprintf("split of a %s, argument %d: %s", base_split[[3]], k, nm),
            "R_label_split")
    }
}

source(file.path(dirname(script_path()), "batches.R"))
run_hostile(cases, script_path(), "hostile labels", batch_size = 200L, workers = workers)
