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

# ---------------------------------------------------------------------------
# Child: run one batch of cases.

# What an error message of the R functions starts with: the thing it is
# about, as the user passed it.
subject_pattern <- paste0("^(x|y|weights|minweight|select|split|digits|subset|statistic|block|",
                          "alternative|distribution|B|abseps|maxpts|covariance|",
                          "variable '.*' of x|column .* of y|level '.*' of y)\\b|",
                          "^options\\(linsplit\\.threads\\) ")
argument_pattern <- c(x = "\\bx\\b", y = "\\by\\b", weights = "weight",
                      minweight = "minweight", select = "select", split = "\\bsplit\\b",
                      digits = "digits", threads = "linsplit\\.threads", subset = "subset",
                      statistic = "statistic", alternative = "alternative",
                      distribution = "distribution", B = "\\bB\\b", abseps = "abseps",
                      maxpts = "maxpts", covariance = "covariance", block = "block")
# Wording of R's own errors and of the entry points, which the functions
# must never let through.
internal_pattern <- paste(c(
    "subscript out of bounds", "non-numeric argument", "missing value where",
    "argument of length 0", "argument is of length zero", "invalid '", "cannot coerce",
    "object of type", "not subsettable", "dims \\[", "dimnames", "malformed",
    "duplicate row\\.names", "non-conformable", "replacement has", "invalid argument",
    "undefined columns", "differing number", "unused argument", "is not TRUE",
    "non-character argument", "could not find", "no applicable method",
    "only defined on", "is possible only", "NAs introduced", "unimplemented type",
    "arguments imply", "incorrect number", "\\bR_split\\b", "R_LinstatExpCov",
    "R_ExpCovLinstat", "R_LinstatExpVar", "R_LinstatTest", "\\bC_[A-Za-z_]+:",
    "incorrect scores attribute", "should be one of"), collapse = "|")

message_problem <- function(case, msg) {
    if (!nzchar(msg)) return("empty error message")
    if (grepl(internal_pattern, msg)) return(paste("internal wording:", msg))
    if (!grepl(subject_pattern, msg)) return(paste("message of another subject:", msg))
    if (length(case$mutated) &&
        !any(vapply(argument_pattern[case$mutated], grepl, NA, msg)))
        return(paste0("message names none of ", paste(case$mutated, collapse = ", "),
                      ": ", msg))
    NULL
}

# The variables of a data frame or list x by the names the functions give
# them (V1, V2, ... where a name is blank).
named_variables <- function(x) {
    nm <- names(x)
    if (is.null(nm)) nm <- character(length(x))
    blank <- is.na(nm) | nm == ""
    nm[blank] <- paste0("V", seq_along(x))[blank]
    stats::setNames(as.list(x), nm)
}

# The number of cases of split_left()'s x.
cases_of <- function(split, x) {
    if (is.data.frame(x) || (is.list(x) && !is.object(x)))
        x <- named_variables(x)[[split$variable]]
    if (inherits(x, "POSIXlt")) return(length(as.POSIXct(x)))
    NROW(x)
}

one_string <- function(v) is.character(v) && length(v) == 1 && !is.na(v)
kinds <- c("numeric", "integer", "ordered", "factor")

# What is wrong with a split, judged from its documentation; NULL if nothing.
split_shape <- function(s) {
    if (!is.list(s) || !identical(class(s), "linsplit_split")) return("not a linsplit_split list")
    if (!identical(names(s), c("variable", "kind", "found", "cutpoint", "left", "right",
                               "minweight")))
        return("elements of a split")
    if (!one_string(s$variable) || !one_string(s$kind) || !s$kind %in% kinds)
        return("variable or kind")
    if (!identical(s$found, TRUE) && !identical(s$found, FALSE)) return("found")
    if (!is.integer(s$minweight) || length(s$minweight) != 1 || is.na(s$minweight) ||
        s$minweight < 0)
        return("minweight")
    if (s$kind != "factor") {
        if (!is.double(s$cutpoint) || length(s$cutpoint) != 1 || s$found == is.na(s$cutpoint))
            return("cutpoint")
    } else if (!is.null(s$cutpoint)) return("a factor split with a cut point")
    if (s$kind %in% c("factor", "ordered")) {
        if (!is.character(s$left) || !is.character(s$right)) return("left or right")
        sides <- c(length(s$left), length(s$right))
        if (s$found && (any(sides == 0) || length(intersect(s$left, s$right))))
            return("sides of a split")
        if (!s$found && any(sides > 0)) return("sides without a split")
        if (s$kind == "ordered" && s$found && !identical(unclass(s$cutpoint)[1],
                                                         as.double(length(s$left))))
            return("an ordered cut point that is not the count of left levels")
    } else if (!is.null(s$left) || !is.null(s$right)) return("sides of a cut-point split")
    NULL
}

# What is wrong with a statistics record; NULL if nothing.
record_shape <- function(r) {
    if (!is.list(r) || !identical(class(r), "linstat")) return("not a linstat list")
    if (!identical(names(r), c("variable", "kind", "p", "q", "statistic", "expectation",
                               "covariance")) &&
        !identical(names(r), c("variable", "kind", "p", "q", "statistic", "expectation",
                               "variance")))
        return("elements of a record")
    if (!one_string(r$variable) || !one_string(r$kind) || !r$kind %in% kinds)
        return("variable or kind")
    if (!is.integer(r$p) || !is.integer(r$q) || length(r$p) != 1 || length(r$q) != 1 ||
        anyNA(c(r$p, r$q)) || r$p < 0 || r$q < 1)
        return("p or q")
    d <- r$p * r$q
    for (el in c("statistic", "expectation"))
        if (!is.double(r[[el]]) || !identical(dim(r[[el]]), c(r$p, r$q)) ||
            !all(is.finite(r[[el]])))
            return(el)
    if (is.null(r$covariance)) {
        if (!is.double(r$variance) || !identical(dim(r$variance), c(r$p, r$q)) ||
            !all(is.finite(r$variance)))
            return("variance")
    } else if (!is.double(r$covariance) || !identical(dim(r$covariance), c(d, d)) ||
               !all(is.finite(r$covariance)))
        return("covariance")
    NULL
}

# What is wrong with the tests of linstat_test(); NULL if nothing.
tests_shape <- function(v) {
    cols <- c("variable", "statistic", "df", "p.value", "p.adjusted")
    if (!is.data.frame(v) || !identical(class(v), c("linstat_test", "data.frame")))
        return("not a data frame of class linstat_test")
    if (!identical(names(v)[1:5], cols) || !ncol(v) %in% 5:6 ||
        (ncol(v) == 6 && names(v)[6] != "p.error"))
        return("columns of the tests")
    if (!is.character(v$variable) || !is.double(v$statistic) || anyNA(v$statistic) ||
        !is.integer(v$df) || anyNA(v$df) || any(v$df < 0))
        return("variable, statistic or df")
    for (p in list(v$p.value, v$p.adjusted))
        if (!is.double(p) || anyNA(p) || any(p < 0 | p > 1)) return("p-values")
    if (!identical(v$p.adjusted, pmin(1, nrow(v) * v$p.value))) return("the adjustment")
    if (!is.null(v$p.error) && (any(is.nan(v$p.error)) || any(v$p.error < 0, na.rm = TRUE)))
        return("p.error")
    NULL
}

# What is wrong with a value, or NULL.  Results are also printed and, for
# a split, applied to the x it came from; those must not fail either.
shape_problem <- function(case, value, recheck) {
    a <- case$args
    switch(case$fn,
        best_split = {
            bad <- split_shape(value)
            if (!is.null(bad)) return(paste("split:", bad))
            side <- recheck(quote(split_left(value, x)), list(value = value, x = a$x))
            if (is.character(side)) return(paste("split_left() on the split's x:", side))
            side <- side$value
            if (!is.logical(side) || !is.null(attributes(side)))
                return("split_left() on the split's x is not a plain logical vector")
            if (value$found && value$kind != "factor" && !(any(side %in% TRUE) &&
                                                           any(side %in% FALSE)))
                return("a cut-point split with an empty side")
            # The sides from the definitions, for a single vector x.
            x <- a$x
            if (inherits(x, "POSIXlt")) x <- as.POSIXct(x)
            if (value$found && is.atomic(x) && NCOL(x) == 1) {
                codes <- as.vector(unclass(x))
                want <- if (is.factor(x)) {
                    ifelse(is.na(codes), NA, as.character(levels(x))[codes] %in% value$left)
                } else {
                    as.double(codes) <= unclass(value$cutpoint)[1]
                }
                if (!identical(side, want)) return("split_left() sends cases to the wrong side")
            }
        },
        linstat_expcov = {
            if (!identical(class(value), "linstat_list") || !is.list(value))
                return("not a list of class linstat_list")
            for (r in value) {
                bad <- record_shape(r)
                if (!is.null(bad)) return(paste("record:", bad))
            }
            if (!identical(as.character(names(value)),
                           vapply(value, `[[`, "", "variable", USE.NAMES = FALSE)))
                return("records named otherwise than their variables")
        },
        linstat_test = {
            bad <- tests_shape(value)
            if (!is.null(bad)) return(paste("tests:", bad))
        },
        split_left = {
            if (!is.logical(value) || !is.null(attributes(value)))
                return("not a plain logical vector")
            cases <- cases_of(a$split, a$x)
            if (!is.null(a$subset))
                cases <- if (is.logical(a$subset)) sum(a$subset) else length(a$subset)
            if (length(value) != cases)
                return(sprintf("%d values for %d cases", length(value), cases))
            if (!a$split$found && !all(is.na(value))) return("a value without a split")
        },
        split_profile = {
            if (!inherits(value, "linsplit_profile") || !is.data.frame(value))
                return("not a data frame of class linsplit_profile")
            if (!is.logical(value$best) || anyNA(value$best) || sum(value$best) > 1)
                return("not at most one best split")
            if (!is.double(value$score) || any(value$score[!is.na(value$score)] < 0))
                return("scores that are no scores")
            drawn <- recheck(quote({
                grDevices::pdf(NULL)
                on.exit(grDevices::dev.off())
                plot(value)
            }), list(value = value))
            if (is.character(drawn)) return(paste("plot of the profile:", drawn))
        },
        print = {
            if (!identical(value, a$x)) return("print does not return its argument")
        })
    if (case$fn %in% c("best_split", "linstat_expcov", "linstat_test", "split_profile")) {
        shown <- recheck(quote(print(value)), list(value = value))
        if (is.character(shown)) return(paste("print of the result:", shown))
    }
    NULL
}

run_child <- function(infile, outfile) {
    suppressPackageStartupMessages(loadNamespace("linsplit"))
    fns <- list(best_split = linsplit::best_split, linstat_expcov = linsplit::linstat_expcov,
                linstat_test = linsplit::linstat_test,
                split_left = linsplit::split_left, split_profile = linsplit::split_profile,
                print = print)
    cases <- readRDS(infile)
    results <- vector("list", length(cases))
    # Evaluates expr in env, printing into a sink; returns list(value) or
    # the problem (an error or a warning) as text.
    guarded <- function(expr, env) {
        warn <- NULL
        out <- withCallingHandlers(
            tryCatch({
                utils::capture.output(v <- eval(expr, env))
                list(value = v)
            }, error = function(e) list(error = conditionMessage(e))),
            warning = function(w) {
                warn <<- c(warn, conditionMessage(w))
                invokeRestart("muffleWarning")
            })
        out$warning <- warn
        out
    }
    recheck <- function(expr, values) {
        out <- guarded(expr, list2env(c(values, list(split_left = linsplit::split_left)),
                                      parent = globalenv()))
        if (!is.null(out$warning)) return(paste("warning:", paste(out$warning, collapse = "; ")))
        if (!is.null(out$error)) return(paste("error:", out$error))
        out
    }
    call_once <- function(case) {
        if ("threads" %in% names(case)) {
            old <- options(linsplit.threads = case$threads)
            on.exit(options(old))
        }
        set.seed(1) # the tests draw random numbers: a repeated call draws the same
        env <- new.env(parent = globalenv())
        env$f <- fns[[case$fn]]
        env$a <- case$args
        guarded(quote(do.call(f, a, quote = TRUE)), env)
    }
    for (j in seq_along(cases)) {
        case <- cases[[j]]
        cat("@@ ", case$id, "\n", sep = "", file = stderr())
        first <- call_once(case)
        problem <- NULL
        if (!is.null(first$warning)) {
            problem <- paste("warning:", paste(first$warning, collapse = "; "))
        } else if (!is.null(first$error)) {
            problem <- message_problem(case, first$error)
            if (is.null(problem) && isTRUE(case$valid))
                problem <- paste("error on a valid call:", first$error)
        } else {
            problem <- tryCatch(shape_problem(case, first$value, recheck),
                                error = function(e) paste("the value defeats the judge:",
                                                          conditionMessage(e)))
            if (is.null(problem)) {
                again <- call_once(case)
                if (!identical(again$value, first$value)) problem <- "a repeated call differs"
            }
        }
        results[[j]] <- list(id = case$id, error = first$error, problem = problem)
    }
    cat("@@ done\n", file = stderr())
    saveRDS(results, outfile)
}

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

# Blocks, and blocks with fractional weights, for the records and the tests.
hostile_blocks <- list(
    "valid" = rep(c("a", "b", "c"), length.out = n), "numbers" = rep(1:2, length.out = n),
    "NA" = c(NA, rep(1:2, length.out = n - 1)), "single level" = rep("a", n),
    "short" = 1:2, "list" = as.list(rep(1:2, length.out = n)),
    "matrix" = matrix(1:2, n, 2), "data frame" = data.frame(b = rep(1:2, length.out = n)),
    "function" = mean, "factor with unused levels" = factor(rep("a", n), levels = c("a", "b")))
for (nm in names(hostile_blocks)) for (wt in list(NULL, runif(n))) {
    tag <- paste0("; block: ", nm, if (!is.null(wt)) ", fractional weights")
    ok <- nm %in% c("valid", "numbers")
    add("linstat_expcov", list(x = list(v = base_x), y = base_y, weights = wt,
                               block = hostile_blocks[[nm]]),
        paste0("linstat_expcov", tag), "block", valid = ok)
    add("best_split", list(x = base_x, y = base_y, weights = wt, minweight = 2,
                           block = hostile_blocks[[nm]]),
        paste0("best_split", tag), "block", valid = ok)
    for (dist in c("asymptotic", "permutation"))
        add("linstat_test", list(x = list(v = base_x), y = base_y, weights = wt,
                                 block = hostile_blocks[[nm]], distribution = dist, B = 19L),
            paste0("linstat_test ", dist, tag), c("block", "weights"),
            valid = ok && (dist == "asymptotic" || is.null(wt)))
}

# ---------------------------------------------------------------------------
# Parent: run the batches.

source(file.path(dirname(script_path()), "batches.R"))
run_hostile(cases, script_path(), "hostile R functions", batch_size = 300L, workers = workers)
