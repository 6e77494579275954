# Hostile inputs for the .Call entry points.
#
#   Rscript tests/hostile/harness.R [--seed=N] [--workers=N]
#
# The parent generates every case from a fixed seed, splits them into
# batches and runs each batch in a child Rscript (at most --workers at once),
# so that a call that kills its process is counted and named instead of
# ending the run.  A child writes "@@ <id>" to stderr before each call, so
# whatever appears on stderr (a sanitizer report, R's "stack imbalance"
# notice) and a death by signal are attributed to the call that caused them.
#
# A call passes when it returns a value of the documented shape (the same
# value when repeated) or raises an R error whose message names the function
# and the argument or condition at fault; it fails on anything else: another
# shape, a warning, output on stderr, a crash, a hang.
#
# Environment: HOSTILE_SEED, HOSTILE_WORKERS (defaults for the flags),
# HOSTILE_BIG=1 adds cases whose documented result needs gigabytes (run only
# where the children's address space is capped, so that R's allocation fails
# cleanly), HOSTILE_ULIMIT_KB caps each child's address space (ulimit -v).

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

# The kinds as the library tells them apart (a factor must hold integers).
is_unordered <- function(x) typeof(x) == "integer" && inherits(x, "factor") && !inherits(x, "ordered")

# Expected shape of a result; NULL when it matches, else what is wrong.
shape_problem <- function(case, res) {
    a <- case$args
    if (case$fn %in% c("R_LinstatTest", "R_LinstatTest_subset", "R_LinstatTest_design"))
        return(tests_problem(a[[1]], a[[2]], res))
    if (case$fn == "R_LinstatTest_decide") return(decision_problem(a[[1]], a[[2]], res))
    if (case$fn == "R_projected_pvalue_probe") {
        if (typeof(res) != "double" || length(res) != 7 || !is.null(attributes(res)))
            return("the probe's result is not a plain double of length 7")
        if (!is.nan(res[1]) && !(res[1] >= 0 && res[1] <= 1)) return(paste("p =", res[1]))
        return(NULL)
    }
    if (case$fn %in% c("R_LinstatExpCov", "R_LinstatExpVar", "R_LinstatExpCov_subset",
                       "R_LinstatExpVar_subset", "R_LinstatExpCov_design",
                       "R_LinstatExpVar_design")) {
        x <- a[[1]]; select <- a[[2]]; y <- a[[3]]
        if (typeof(res) != "list") return(paste("result of type", typeof(res)))
        if (!is.null(attributes(res))) return("result has attributes")
        if (length(res) != length(x)) return("result length differs from length(x)")
        q <- if (length(dim(y)) >= 2) dim(y)[2] else 1L
        for (i in seq_along(res)) {
            r <- res[[i]]
            if (identical(select[i], FALSE)) {
                if (!is.null(r)) return(sprintf("unselected variable %d has a record", i))
                next
            }
            if (typeof(r) != "list" || length(r) != 4 || !is.null(attributes(r)))
                return(sprintf("record %d is not a plain list of four", i))
            xi <- x[[i]]
            p <- if (is_unordered(xi)) length(levels(xi)) else 1L
            d <- r[[1]]
            if (!identical(d, c(as.integer(p), as.integer(q))))
                return(sprintf("record %d: dimensions %s, expected (%d, %d)", i,
                               paste(deparse(d), collapse = ""), p, q))
            variances <- case$fn %in% c("R_LinstatExpVar", "R_LinstatExpVar_subset",
                                        "R_LinstatExpVar_design")
            lens <- c(p * q, p * q, if (variances) p * q else (p * q)^2)
            for (k in 2:4) {
                e <- r[[k]]
                if (typeof(e) != "double" || length(e) != lens[k - 1] || !is.null(attributes(e)))
                    return(sprintf("record %d, element %d: %s of length %d, expected double of %g",
                                   i, k, typeof(e), length(e), lens[k - 1]))
            }
        }
        return(NULL)
    }
    x <- a[[1]]
    if (!is.null(attributes(res))) return("result has attributes")
    if (case$fn == "R_split_profile") return(profile_problem(x, res))
    if (is_unordered(x)) {
        K <- length(levels(x))
        if (typeof(res) != "integer" || length(res) != K)
            return(sprintf("%s of length %d, expected integer of %d", typeof(res), length(res), K))
        if (K > 0 && !all(is.na(res)) &&
            (anyNA(res) || !all(res %in% 1:2) || res[1] != 1L || !any(res == 2L)))
            return(paste("level split", paste(res, collapse = ",")))
        return(NULL)
    }
    if (typeof(res) != "double" || length(res) != 1)
        return(sprintf("%s of length %d, expected double of 1", typeof(res), length(res)))
    n <- if (length(dim(x))) dim(x)[1] else length(x)
    if (!is.na(res) && !(res %in% as.double(unclass(x))[seq_len(n)]))
        return(sprintf("cut point %g is no value of x", res))
    NULL
}

# The tests: a 4 x length(x) double matrix, NA where not selected; else a
# statistic, whole degrees of freedom, a p-value in [0, 1] and an error of
# at least 0 or NA (a bound), or all NaN for a record out of range.
tests_problem <- function(x, select, res, rows = 5L) {
    if (typeof(res) != "double" || !identical(attributes(res), list(dim = c(rows, length(x)))))
        return(sprintf("not a %d x length(x) double matrix without other attributes", rows))
    for (i in seq_along(x)) {
        col <- res[, i]
        if (identical(select[i], FALSE)) {
            if (!all(is.na(col))) return(sprintf("unselected variable %d has a test", i))
            next
        }
        if (all(is.nan(col[1:5]))) next
        if (rows > 5L && col[8] != 0) next # bounds only: decision_problem looks
        if (anyNA(col[1:3]) || col[2] < 0 || col[2] != round(col[2]) || col[3] < 0 ||
            col[3] > 1 || (!is.na(col[4]) && col[4] < 0) || is.nan(col[4]) ||
            is.na(col[5]) || col[5] > 0 ||
            (col[3] > 1e-300 && abs(col[5] - log(col[3])) > 1e-3 * max(1, abs(col[5]))))
            return(sprintf("test %d: %s", i, paste(format(col), collapse = ", ")))
    }
    NULL
}

# The decision mode's list: the tests with bounds (8 rows), and the node's
# decision (9 doubles).
decision_problem <- function(x, select, res) {
    if (typeof(res) != "list" || length(res) != 2L || !is.null(attributes(res)))
        return("not a plain list of two")
    problem <- tests_problem(x, select, res[[1]], rows = 8L)
    if (!is.null(problem)) return(problem)
    d <- res[[2]]
    if (typeof(d) != "double" || length(d) != 9L || !is.null(attributes(d)))
        return("the decision is not a plain double of length 9")
    tab <- res[[1]]
    # NA selects, as any non-zero entry does.
    selected <- which(!(as.logical(select)[seq_along(x)] %in% FALSE))
    for (i in selected) {
        col <- tab[, i]
        if (all(is.nan(col[1:5]))) next
        if (!(col[8] %in% 0:2) || anyNA(col[6:7]) || col[6] > col[7] || col[7] > 0)
            return(sprintf("bounds of test %d: %s", i, paste(format(col), collapse = ", ")))
    }
    if (!is.na(d[1]) && !(d[1] %in% selected)) return(paste("chosen variable", d[1]))
    if (!(d[2] %in% 0:1) || !(d[3] %in% 0:1)) return("split or settled not 0 or 1")
    NULL
}

# A profile: per split, its side's weight and its score (and for a cut-point
# search its cut point), then the 1-based row of the best split or NA.
profile_problem <- function(x, res) {
    if (typeof(res) != "list") return(paste("profile of type", typeof(res)))
    k <- if (is_unordered(x)) 3L else 4L
    if (length(res) != k) return(sprintf("profile of %d elements, expected %d", length(res), k))
    rows <- length(res[[1]])
    if (is_unordered(x) && rows != max(0, 2^(length(levels(x)) - 1) - 1))
        return(sprintf("%d divisions of %d levels", rows, length(levels(x))))
    for (e in res[-k])
        if (typeof(e) != "double" || length(e) != rows || !is.null(attributes(e)))
            return("profile columns of unequal length or type")
    best <- res[[k]]
    if (typeof(best) != "integer" || length(best) != 1 ||
        (!is.na(best) && (best < 1 || best > rows)))
        return(paste("best row", deparse(best)))
    NULL
}

# Every message of the library names its function; what follows must name
# the argument or the condition at fault.
function_prefix <- paste0("^(R_split|R_split_profile|R_split_subset|R_LinstatExpCov|",
                          "R_LinstatExpCov_subset|R_LinstatExpVar|R_LinstatExpVar_subset|",
                          "R_LinstatTest|R_LinstatTest_subset|R_LinstatTest_decide|",
                          "R_ExpCovLinstat|",
                          "R_projected_pvalue_probe|C_[A-Za-z_]+|",
                          "R_LinstatExpCov_design|R_LinstatExpVar_design|R_LinstatTest_design|",
                          "R_split_design): [^ ]")
condition_pattern <- "sum of weights is less than one"
allocation_pattern <- "cannot allocate|could not allocate"
argument_pattern <- c(x = "\\bx\\b|variable|level|scores|factor|rows", y = "\\by\\b|\\bq\\b",
                      weights = "weight", minweight = "minweight", select = "select",
                      statistic = "statistic", alternative = "alternative",
                      distribution = "distribution", B = "\\bB\\b", abseps = "abseps",
                      maxpts = "maxpts", subset = "subset", c = "\\bc\\b", alpha = "alpha",
                      adjust = "adjust", block = "block")

message_problem <- function(case, msg) {
    if (!nzchar(msg)) return("empty error message")
    if (grepl(condition_pattern, msg) || msg == "incorrect scores attribute") return(NULL)
    # Only a case whose documented result needs gigabytes may run out of memory.
    if (grepl(allocation_pattern, msg))
        return(if (isTRUE(case$big)) NULL else paste("allocation failure:", msg))
    if (!grepl(function_prefix, msg)) return(paste("error message without a function:", msg))
    if (length(case$mutated) == 1 &&
        !grepl(argument_pattern[[case$mutated]], msg))
        return(paste0("error message does not name ", case$mutated, ": ", msg))
    NULL
}

run_child <- function(infile, outfile) {
    compiler::enableJIT(0) # the interpreter checks the protection stack after .Call
    suppressPackageStartupMessages(loadNamespace("linsplit"))
    syms <- list(R_LinstatExpCov = getNativeSymbolInfo("R_LinstatExpCov", "linsplit"),
                 R_LinstatExpVar = getNativeSymbolInfo("R_LinstatExpVar", "linsplit"),
                 R_LinstatTest = getNativeSymbolInfo("R_LinstatTest", "linsplit"),
                 R_split = getNativeSymbolInfo("R_split", "linsplit"),
                 R_split_profile = getNativeSymbolInfo("R_split_profile", "linsplit"),
                 R_LinstatExpCov_subset = getNativeSymbolInfo("R_LinstatExpCov_subset", "linsplit"),
                 R_split_subset = getNativeSymbolInfo("R_split_subset", "linsplit"),
                 R_LinstatExpVar_subset = getNativeSymbolInfo("R_LinstatExpVar_subset", "linsplit"),
                 R_LinstatTest_subset = getNativeSymbolInfo("R_LinstatTest_subset", "linsplit"),
                 R_LinstatTest_decide = getNativeSymbolInfo("R_LinstatTest_decide", "linsplit"),
                 R_LinstatExpCov_design = getNativeSymbolInfo("R_LinstatExpCov_design", "linsplit"),
                 R_LinstatExpVar_design = getNativeSymbolInfo("R_LinstatExpVar_design", "linsplit"),
                 R_LinstatTest_design = getNativeSymbolInfo("R_LinstatTest_design", "linsplit"),
                 R_split_design = getNativeSymbolInfo("R_split_design", "linsplit"),
                 R_projected_pvalue_probe = getNativeSymbolInfo("R_projected_pvalue_probe",
                                                                "linsplit"))
    cases <- readRDS(infile)
    results <- vector("list", length(cases))
    call_once <- function(case) {
        set.seed(1) # the tests draw random numbers: a repeated call draws the same
        warn <- NULL
        out <- withCallingHandlers(
            tryCatch(list(value = do.call(.Call, c(list(syms[[case$fn]]), case$args), quote = TRUE)),
                     error = function(e) list(error = conditionMessage(e))),
            warning = function(w) {
                warn <<- c(warn, conditionMessage(w))
                invokeRestart("muffleWarning")
            })
        out$warning <- warn
        out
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
            problem <- shape_problem(case, first$value)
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
seed <- as.integer(flag("seed", Sys.getenv("HOSTILE_SEED", "20261221")))
workers <- as.integer(flag("workers", Sys.getenv("HOSTILE_WORKERS",
                                                  min(4L, parallel::detectCores()))))
big <- Sys.getenv("HOSTILE_BIG") == "1"
ulimit_kb <- Sys.getenv("HOSTILE_ULIMIT_KB", "")
cat(sprintf("hostile: seed %d, %d workers%s\n", seed, workers,
            if (big) ", with cases that need gigabytes" else ""))
set.seed(seed)

lengths_used <- c(0L, 1L, 17L, 300L)
imax <- .Machine$integer.max

special_doubles <- function(len) {
    v <- rnorm(len)
    if (len > 0) {
        at <- sample.int(len, min(len, 6))
        v[at] <- c(NA, NaN, Inf, -Inf, 0, -0)[seq_along(at)]
    }
    v
}

# One value of every R type, of length len where the type has one.
every_type <- function(len) {
    list(
        NULL = NULL,
        logical = sample(c(TRUE, FALSE, NA), len, replace = TRUE),
        integer = sample(c(-3:5, NA, imax, -imax), len, replace = TRUE),
        double = special_doubles(len),
        complex = complex(real = rnorm(len), imaginary = rnorm(len)),
        character = as.character(sample(c(letters, NA), len, replace = TRUE)),
        list = as.list(seq_len(len)),
        environment = new.env(),
        language = quote(f(x, 1)),
        symbol = as.name("x"),
        closure = function(x) x,
        builtin = sum,
        pairlist = if (len > 0) as.pairlist(as.list(seq_len(len))) else NULL)
}

factor_of <- function(codes, K, ordered = FALSE) {
    structure(as.integer(codes), levels = as.character(seq_len(K)),
              class = if (ordered) c("ordered", "factor") else "factor")
}

# Valid codes for K levels; some NA among them when na is set.
valid_codes <- function(n, K, na = FALSE) {
    if (K == 0) return(rep(NA_integer_, n))
    codes <- sample.int(K, n, replace = TRUE)
    if (na && n > 2) codes[sample.int(n, 2)] <- NA
    codes
}

# Hostile variables of n cases.  `search` leaves out unordered factors whose
# every level division would be searched for longer than a test can wait:
# "single" keeps those with a bad code (refused before the search when
# every weight is 1), "random" (any weights) only those whose codes are all
# missing.
hostile_x <- function(n, search = "none") {
    out <- every_type(n)
    names(out) <- paste0("type ", names(out))
    for (len in setdiff(lengths_used, n)) out[[paste("double of length", len)]] <- rnorm(len)
    out[["double with NA, NaN, Inf"]] <- special_doubles(n)
    out[["double, all NA"]] <- rep(NA_real_, n)
    out[["double, all NaN"]] <- rep(NaN, n)
    out[["double, all equal"]] <- rep(2.5, n)
    out[["integer sequence"]] <- seq_len(n)
    out[["double sequence"]] <- as.double(seq_len(n)) # compact (ALTREP) from n = 1 on
    out[["integer with NA and extremes"]] <- sample(c(NA, imax, -imax, 0L, 1L), n, TRUE)
    out[["double matrix, 2 columns"]] <- matrix(rnorm(2 * n), n, 2)
    out[["double matrix, 1 column"]] <- matrix(rnorm(n), n, 1)
    out[["double matrix, transposed"]] <- matrix(rnorm(n), 1, n)
    out[["double array, n x 1 x 2"]] <- array(rnorm(2 * n), c(n, 1, 2))
    out[["double array, n x 1 x 1"]] <- array(rnorm(n), c(n, 1, 1))
    out[["integer with class ordered only"]] <- structure(seq_len(n), class = "ordered")
    out[["ordered without levels"]] <- structure(seq_len(n), class = c("ordered", "factor"))
    out[["factor without levels"]] <- structure(rep(1L, n), class = "factor")
    out[["factor, levels an environment"]] <-
        structure(rep(1L, n), levels = new.env(), class = "factor")
    out[["factor, levels a call"]] <-
        structure(rep(1L, n), levels = quote(a + b), class = "factor")
    Ks <- c(0L, 1L, 2L, 3L, 5L, 31L, 32L, 1000L)
    for (K in Ks) for (ord in c(FALSE, TRUE)) {
        tag <- sprintf("%s with %d levels", if (ord) "ordered" else "factor", K)
        long <- !ord && search != "none" && K > 12
        if (!long) {
            out[[paste(tag, "valid codes")]] <- factor_of(valid_codes(n, K), K, ord)
            out[[paste(tag, "valid codes, some NA")]] <- factor_of(valid_codes(n, K, TRUE), K, ord)
        }
        out[[paste(tag, "all codes NA")]] <- factor_of(rep(NA, n), K, ord)
        if (n > 0 && !(long && search == "random")) for (bad in list(0L, -1L, K + 1L, -imax, imax)) {
            codes <- valid_codes(n, K)
            codes[sample.int(n, 1)] <- bad
            out[[sprintf("%s, a code %d", tag, bad)]] <- factor_of(codes, K, ord)
        }
    }
    out[["factor with 3 levels, n x 1 matrix"]] <-
        structure(valid_codes(n, 3), levels = c("a", "b", "c"), class = "factor", dim = c(n, 1L))
    if (n > 0)
        out[["factor with 3 levels, 1 x n matrix"]] <-
            structure(valid_codes(n, 3), levels = c("a", "b", "c"), class = "factor", dim = c(1L, n))
    # Ordered factors and their scores.
    K <- 4L
    codes <- valid_codes(n, K, TRUE)
    scores <- list(
        "double" = c(1, 2.5, 4, 10), "short" = c(1, 2, 3), "empty" = numeric(0),
        "with NA" = c(1, NA, 3, 4), "with NaN and Inf" = c(NaN, Inf, -Inf, 1),
        "integer" = c(1L, 3L, 5L, 7L), "logical" = c(TRUE, FALSE, NA, TRUE),
        "character" = c("a", "b", "c", "d"), "list" = list(1, 2, 3, 4),
        "complex" = complex(real = 1:4), "longer" = c(1, 2, 3, 4, 5, 6),
        "environment" = new.env(), "call" = quote(g(1)))
    for (s in names(scores)) {
        f <- factor_of(codes, K, TRUE)
        attr(f, "scores") <- scores[[s]]
        out[[paste("ordered with scores", s)]] <- f
    }
    if (n > 0) {
        f <- factor_of(replace(codes, 1, 0L), K, TRUE)
        attr(f, "scores") <- scores[["double"]]
        out[["ordered with scores, a code 0"]] <- f
        f <- factor_of(replace(codes, 1, 5L), K, TRUE)
        attr(f, "scores") <- c(1, 2, 3, 4, 5)
        out[["ordered with scores, a code K + 1 within the scores"]] <- f
    }
    out[["integer with a scores attribute"]] <- structure(seq_len(n), scores = "bad")
    out
}

# Hostile y for n cases (q stays small: a large p * q is a case of its own).
hostile_y <- function(n) {
    out <- every_type(n)
    names(out) <- paste0("type ", names(out))
    out[["double n x 3 with NA, NaN, Inf"]] <- matrix(special_doubles(3 * n), n, 3)
    out[["double n x 0"]] <- matrix(numeric(0), n, 0)
    out[["double, one more row"]] <- matrix(rnorm(n + 1), n + 1, 1)
    if (n > 0) out[["double, one row fewer"]] <- matrix(rnorm(n - 1), n - 1, 1)
    out[["double array n x 2 x 2"]] <- array(rnorm(4 * n), c(n, 2, 2))
    out[["double array of one dimension"]] <- array(rnorm(n), n)
    out[["integer matrix n x 2"]] <- matrix(seq_len(2 * n), n, 2)
    out[["logical matrix n x 1"]] <- matrix(TRUE, n, 1)
    out[["double 1 x n"]] <- matrix(rnorm(n), 1, n)
    out[["double, all Inf"]] <- rep(Inf, n)
    out[["double sequence"]] <- as.double(seq_len(n))
    if (n == 0) out[["double, 0 x 46341"]] <- matrix(numeric(0), 0, 46341)
    out[["double, data frame"]] <- data.frame(a = rnorm(n))
    out
}

hostile_weights <- function(n) {
    out <- every_type(n)
    names(out) <- paste0("type ", names(out))
    out[["double"]] <- as.double(rep(1, n))
    out[["negative"]] <- sample(c(-2L, -1L, 1L, 2L), n, TRUE)
    out[["all negative"]] <- rep(-1L, n)
    out[["with NA"]] <- replace(rep(1L, n), seq_len(min(n, 1)), NA)
    if (n > 0) out[["shorter"]] <- rep(1L, n - 1)
    out[["longer"]] <- rep(1L, n + 1)
    out[["empty"]] <- integer(0)
    out[["all zero"]] <- rep(0L, n)
    out[["one case of weight 1"]] <- replace(rep(0L, n), seq_len(min(n, 1)), 1L)
    out[["sum past 2^31"]] <- rep(imax %/% 2L + 1L, n)
    out[["each the largest int"]] <- rep(imax, n)
    out[["most negative"]] <- rep(-imax, n)
    out[["integer sequence"]] <- seq_len(n)
    out
}

hostile_minweight <- function(total) {
    list("empty" = integer(0), "NA" = NA_integer_, "double" = 1, "double NaN" = NaN,
         "negative" = -5L, "most negative" = -imax, "largest" = imax,
         "above the total" = as.integer(min(imax, total + 1)), "two elements" = c(2L, 100L),
         "character" = "1", "NULL" = NULL, "logical" = TRUE, "list" = list(1L))
}

hostile_select <- function(k) {
    list("shorter" = rep(TRUE, max(0, k - 1)), "NA" = rep(NA, k), "character" = rep("TRUE", k),
         "integer" = rep(1L, k), "double" = rep(1, k), "longer" = rep(TRUE, k + 3),
         "all FALSE" = rep(FALSE, k), "empty" = logical(0), "NULL" = NULL,
         "list" = as.list(rep(TRUE, k)))
}

# Hostile subsets of data with n cases.
hostile_subset <- function(n) {
    out <- every_type(3)
    names(out) <- paste0("type ", names(out))
    out[["integer"]] <- NULL
    out[["NA"]] <- c(1L, NA)[seq_len(min(n, 2))]
    out[["NA alone"]] <- NA_integer_
    out[["zero"]] <- 0L
    out[["negative"]] <- -1L
    out[["most negative"]] <- -imax
    out[["n + 1"]] <- n + 1L
    out[["largest"]] <- imax
    out[["double"]] <- as.double(seq_len(min(n, 3)))
    out[["logical"]] <- rep(TRUE, n)
    if (n > 0) {
        out[["repeated"]] <- c(1L, 1L)
        out[["repeated, shuffled"]] <- c(seq_len(n), 1L)[c(n + 1L, seq_len(n))]
        out[["longer than n"]] <- rep(1L, n + 1L)
        out[["compact 1:n"]] <- seq_len(n)
        out[["shuffled"]] <- sample(n)
        out[["one case"]] <- n
    }
    out[["empty"]] <- integer(0)
    out[["compact 1:(n + 1)"]] <- seq_len(n + 1L)
    out[["with a dim"]] <- matrix(seq_len(min(n, 2)), 1)
    out
}

cases <- list()
add <- function(fn, args, label, mutated = character(0), valid = FALSE, big = FALSE) {
    cases[[length(cases) + 1]] <<- list(id = length(cases) + 1L, fn = fn, args = args,
                                        label = label, mutated = mutated, valid = valid,
                                        big = big)
}

# Valid bases: every kind of variable, each n, one and three response columns.
base_x <- function(n, kind) {
    switch(kind,
           double = rnorm(n),
           integer = sample.int(5, n, TRUE),
           factor = factor_of(valid_codes(n, 3), 3),
           ordered = structure(factor_of(valid_codes(n, 4), 4, TRUE), scores = c(1, 2, 4, 8)))
}

for (n in lengths_used) for (kind in c("double", "integer", "factor", "ordered")) for (q in c(1L, 3L)) {
    x <- base_x(n, kind)
    y <- if (q == 1) rnorm(n) else matrix(rnorm(n * q), n, q)
    w <- rep(1L, n)
    mw <- 2L
    tag <- sprintf("n = %d, %s x, q = %d", n, kind, q)
    ok <- n >= 17
    add("R_split", list(x, y, w, mw), paste("R_split valid,", tag), valid = ok)
    add("R_LinstatExpCov", list(list(x), TRUE, y, w), paste("R_LinstatExpCov valid,", tag),
        valid = TRUE)
    if (q == 3 && kind != "double") next # one y per n and kind suffices for the mutations
    for (nm in names(xs <- hostile_x(n, search = "single")))
        add("R_split", list(xs[[nm]], y, w, mw), paste0("R_split ", tag, "; x: ", nm), "x")
    for (nm in names(xs <- hostile_x(n))) {
        add("R_LinstatExpCov", list(list(xs[[nm]]), TRUE, y, w),
            paste0("R_LinstatExpCov ", tag, "; variable: ", nm), "x")
        add("R_LinstatExpCov", list(list(x, xs[[nm]]), c(TRUE, FALSE), y, w),
            paste0("R_LinstatExpCov ", tag, "; unselected variable: ", nm))
    }
    for (nm in names(ys <- hostile_y(n))) {
        add("R_split", list(x, ys[[nm]], w, mw), paste0("R_split ", tag, "; y: ", nm), "y")
        add("R_LinstatExpCov", list(list(x), TRUE, ys[[nm]], w),
            paste0("R_LinstatExpCov ", tag, "; y: ", nm), "y")
    }
    for (nm in names(ws <- hostile_weights(n))) {
        add("R_split", list(x, y, ws[[nm]], mw), paste0("R_split ", tag, "; weights: ", nm),
            "weights")
        add("R_LinstatExpCov", list(list(x), TRUE, y, ws[[nm]]),
            paste0("R_LinstatExpCov ", tag, "; weights: ", nm), "weights")
    }
    for (nm in names(ms <- hostile_minweight(n)))
        add("R_split", c(list(x, y, w), list(ms[[nm]])), paste0("R_split ", tag, "; minweight: ", nm),
            "minweight")
    for (nm in names(ss <- hostile_select(3)))
        add("R_LinstatExpCov", c(list(list(x, x, x)), list(ss[[nm]]), list(y, w)),
            paste0("R_LinstatExpCov ", tag, "; select: ", nm), "select")
    for (nm in names(xl <- every_type(3)))
        add("R_LinstatExpCov", c(list(xl[[nm]]), list(TRUE, y, w)),
            paste0("R_LinstatExpCov ", tag, "; x not a list: ", nm), "x")
    # The entry points on node subsets: the same bases on a node, their
    # hostile subsets, and their other arguments hostile on a valid node.
    node <- sort(sample.int(n, n %/% 2))
    for (nm in names(ss <- hostile_subset(n))) {
        add("R_split_subset", list(x, y, w, mw, ss[[nm]]),
            paste0("R_split_subset ", tag, "; subset: ", nm), "subset")
        add("R_LinstatExpCov_subset", list(list(x), TRUE, y, w, ss[[nm]]),
            paste0("R_LinstatExpCov_subset ", tag, "; subset: ", nm), "subset")
    }
    add("R_split_subset", list(x, y, integer(0), mw, node),
        paste("R_split_subset valid, unit weights,", tag), valid = length(node) >= 17)
    add("R_LinstatExpCov_subset", list(list(x), TRUE, y, integer(0), node),
        paste("R_LinstatExpCov_subset valid, unit weights,", tag), valid = TRUE)
    if (q == 1) {
        # A bad code outside the node is never seen, so a factor of many
        # levels would be searched in full: those are left out.
        for (nm in names(xs <- hostile_x(n, search = "random")))
            add("R_split_subset", list(xs[[nm]], y, w, mw, node),
                paste0("R_split_subset ", tag, "; x: ", nm), "x")
        for (nm in names(xs <- hostile_x(n)))
            add("R_LinstatExpCov_subset", list(list(xs[[nm]]), TRUE, y, w, node),
                paste0("R_LinstatExpCov_subset ", tag, "; variable: ", nm), "x")
        for (nm in names(ys <- hostile_y(n))) {
            add("R_split_subset", list(x, ys[[nm]], w, mw, node),
                paste0("R_split_subset ", tag, "; y: ", nm), "y")
            add("R_LinstatExpCov_subset", list(list(x), TRUE, ys[[nm]], w, node),
                paste0("R_LinstatExpCov_subset ", tag, "; y: ", nm), "y")
        }
        for (nm in names(ws <- hostile_weights(n))) {
            add("R_split_subset", list(x, y, ws[[nm]], mw, node),
                paste0("R_split_subset ", tag, "; weights: ", nm), "weights")
            add("R_LinstatExpCov_subset", list(list(x), TRUE, y, ws[[nm]], node),
                paste0("R_LinstatExpCov_subset ", tag, "; weights: ", nm), "weights")
        }
        for (nm in names(ms <- hostile_minweight(n)))
            add("R_split_subset", list(x, y, w, ms[[nm]], node),
                paste0("R_split_subset ", tag, "; minweight: ", nm), "minweight")
        for (nm in names(ss <- hostile_select(3)))
            add("R_LinstatExpCov_subset", list(list(x, x, x), ss[[nm]], y, w, node),
                paste0("R_LinstatExpCov_subset ", tag, "; select: ", nm), "select")
    }
    add("R_LinstatExpCov", list(list(), logical(0), y, w), paste("R_LinstatExpCov", tag, "; x empty"))
    add("R_LinstatExpCov", list(data.frame(a = x), TRUE, y, w),
        paste("R_LinstatExpCov", tag, "; x a data frame"))
}

# Unordered factors with many levels searched in full would take minutes:
# with a minweight above the total the search ends before any candidate.
for (K in c(25L, 31L)) {
    n <- 300L
    add("R_split", list(factor_of(valid_codes(n, K), K), rnorm(n), rep(1L, n), n + 1L),
        sprintf("R_split factor with %d levels, minweight above the total", K), valid = TRUE)
}

# p * q past the largest size whose covariance length fits an int.
n <- 17L
add("R_LinstatExpCov", list(list(factor_of(valid_codes(n, 1000), 1000)), TRUE,
                            matrix(rnorm(n * 47), n, 47), rep(1L, n)),
    "R_LinstatExpCov factor with 1000 levels, q = 47", "x")
add("R_LinstatExpCov", list(list(rnorm(n)), TRUE, matrix(numeric(0), 0, 46341), integer(0)),
    "R_LinstatExpCov, y 0 x 46341", "y")

if (big) {
    # Documented results of many gigabytes: the capped address space turns
    # them into R's allocation errors.
    add("R_LinstatExpCov", list(list(factor_of(valid_codes(n, 1000), 1000)), TRUE,
                                matrix(rnorm(n * 46), n, 46), rep(1L, n)),
        "R_LinstatExpCov factor with 1000 levels, q = 46 (cov of 17 GB)", big = TRUE)
    add("R_split", list(numeric(0), matrix(numeric(0), 0, 46340), integer(0), 1L),
        "R_split, y 0 x 46340 (covInf of 17 GB)", big = TRUE)
    add("R_LinstatExpCov", list(list(numeric(0)), TRUE, matrix(numeric(0), 0, 46340), integer(0)),
        "R_LinstatExpCov, y 0 x 46340 (cov of 17 GB)", big = TRUE)
    # Vectors longer than a 32-bit length, as compact sequences that take no
    # memory until something asks for their data (16 GB then).
    long <- 1:(2^31)
    for (fn in c("R_split", "R_LinstatExpCov")) {
        tail_args <- if (fn == "R_split") list(rep(1L, 3), 1L) else list(rep(1L, 3))
        lead <- function(x) if (fn == "R_split") list(x) else list(list(x), TRUE)
        add(fn, c(lead(long), list(rnorm(3)), tail_args), paste(fn, "x of 2^31 elements"), "x")
        add(fn, c(lead(rnorm(3)), list(long), tail_args), paste(fn, "y of 2^31 elements"), "y")
        add(fn, c(lead(long), list(long), tail_args), paste(fn, "x and y of 2^31 elements"))
    }
    # Arguments of which a call reads a few elements, as compact sequences
    # of 2^31 - 1 elements: expanding one takes 8 GB (16 GB as doubles).
    long <- 1:(2^31 - 1)
    x <- rnorm(3); y <- rnorm(3); w <- rep(1L, 3)
    add("R_split", list(x, y, w, long), "R_split, minweight 1:(2^31 - 1)", valid = TRUE)
    add("R_split", list(x, y, long, 1L), "R_split, weights 1:(2^31 - 1) for 3 cases", valid = TRUE)
    add("R_LinstatExpCov", list(list(x), TRUE, y, long),
        "R_LinstatExpCov, weights 1:(2^31 - 1) for 3 cases", "weights")
    # The subset entry points read the weights at the node's cases only.
    add("R_split_subset", list(x, y, long, 1L, c(1L, 3L)),
        "R_split_subset, weights 1:(2^31 - 1) for 3 cases", valid = TRUE)
    add("R_LinstatExpCov_subset", list(list(x), TRUE, y, long, 2:3),
        "R_LinstatExpCov_subset, weights 1:(2^31 - 1) for 3 cases", valid = TRUE)
    add("R_split_subset", list(x, y, w, 1L, long), "R_split_subset, subset 1:(2^31 - 1)",
        "subset")
    n_big <- 5e6L
    add("R_split_subset", list(as.double(seq_len(n_big)), as.double(seq_len(n_big)), integer(0), 1L,
                               c(7L, n_big)),
        "R_split_subset, compact x and y of 5e6 cases, a node of 2", valid = TRUE)
    o <- structure(factor_of(c(1, 2, 2), 2, TRUE), scores = long)
    add("R_LinstatExpCov", list(list(o), TRUE, y, w),
        "R_LinstatExpCov, ordered factor with scores 1:(2^31 - 1)", valid = TRUE)
    f <- factor_of(c(1, 2, 2), 2)
    attr(f, "levels") <- 1:(2^31)
    add("R_split", list(f, y, w, 1L), "R_split, factor with 2^31 levels", "x")
    add("R_LinstatExpCov", list(list(f), TRUE, y, w), "R_LinstatExpCov, factor with 2^31 levels", "x")
}

# Random combinations of hostile arguments, each drawn for its own n.
pick <- function(pool) { k <- sample.int(length(pool), 1); list(name = names(pool)[k], value = pool[k]) }
for (r in seq_len(600)) {
    n <- sample(lengths_used, 1)
    xs <- pick(hostile_x(n, search = "random")); ys <- pick(hostile_y(sample(c(n, n, n, 17L), 1)))
    ws <- pick(hostile_weights(n)); ms <- pick(hostile_minweight(n))
    add("R_split", c(xs$value, ys$value, ws$value, ms$value),
        sprintf("R_split random, n = %d; x: %s; y: %s; weights: %s; minweight: %s", n,
                xs$name, ys$name, ws$name, ms$name))
    xs <- pick(hostile_x(n))
    ss <- pick(c(hostile_select(2), list("TRUE" = c(TRUE, TRUE))))
    add("R_LinstatExpCov", c(list(list(base_x(n, "factor"), xs$value[[1]])), ss$value, ys$value,
                             ws$value),
        sprintf("R_LinstatExpCov random, n = %d; variable: %s; select: %s; y: %s; weights: %s",
                n, xs$name, ss$name, ys$name, ws$name))
}

# The profile takes R_split's arguments, with the same checks: every case
# of R_split again, but for the long searches of many levels, which a
# profile refuses, and those that need gigabytes.
for (case in cases[vapply(cases, function(k) k$fn == "R_split", NA)]) {
    x <- case$args[[1]]
    many <- is_unordered(x) && length(levels(x)) > 16
    if (case$big && !many) next
    add("R_split_profile", case$args, sub("^R_split", "R_split_profile", case$label),
        case$mutated, valid = case$valid && !many, big = case$big)
}

# Random combinations for the entry points on node subsets.
for (r in seq_len(300)) {
    n <- sample(lengths_used, 1)
    xs <- pick(hostile_x(n, search = "random")); ys <- pick(hostile_y(sample(c(n, n, n, 17L), 1)))
    ws <- pick(c(hostile_weights(n), list("unit" = integer(0))))
    ms <- pick(hostile_minweight(n)); ss <- pick(hostile_subset(n))
    add("R_split_subset", c(xs$value, ys$value, ws$value, ms$value, ss$value),
        sprintf("R_split_subset random, n = %d; x: %s; y: %s; weights: %s; minweight: %s; subset: %s",
                n, xs$name, ys$name, ws$name, ms$name, ss$name))
    xs <- pick(hostile_x(n))
    add("R_LinstatExpCov_subset", c(list(list(base_x(n, "factor"), xs$value[[1]])), TRUE,
                                    ys$value, ws$value, ss$value),
        sprintf("R_LinstatExpCov_subset random, n = %d; variable: %s; y: %s; weights: %s; subset: %s",
                n, xs$name, ys$name, ws$name, ss$name))
}

# The records of variances take R_LinstatExpCov's arguments, with the same
# checks (and more room: p q need only fit an int); the tests take them too,
# with arguments of their own.  Every case of R_LinstatExpCov again, for
# both, but those that need gigabytes as variances only.
test_tail <- function(statistic = "maximum", distribution = "asymptotic")
    list(statistic, "two.sided", distribution, 20L, 1e-3, 1000L)
kinds <- list(c("maximum", "asymptotic"), c("quadratic", "asymptotic"),
              c("maximum", "permutation"), c("quadratic", "permutation"))
linstat_cases <- cases[vapply(cases, function(k) k$fn == "R_LinstatExpCov", NA)]
for (k in seq_along(linstat_cases)) {
    case <- linstat_cases[[k]]
    add("R_LinstatExpVar", case$args, sub("^R_LinstatExpCov", "R_LinstatExpVar", case$label),
        case$mutated, valid = case$valid, big = case$big)
    kind <- kinds[[k %% length(kinds) + 1L]]
    # The tests refuse what a record takes: negative weights, and non-finite
    # values of y or x where they count.
    valid <- case$valid && !grepl("negative|NaN|Inf", case$label)
    add("R_LinstatTest", c(case$args, do.call(test_tail, as.list(kind))),
        paste(sub("^R_LinstatExpCov", "R_LinstatTest", case$label), "--", paste(kind, collapse = " ")),
        case$mutated, valid = valid, big = case$big)
}
# The same on node subsets: every case of R_LinstatExpCov_subset again.
subset_cases <- cases[vapply(cases, function(k) k$fn == "R_LinstatExpCov_subset", NA)]
for (k in seq_along(subset_cases)) {
    case <- subset_cases[[k]]
    add("R_LinstatExpVar_subset", case$args,
        sub("^R_LinstatExpCov_subset", "R_LinstatExpVar_subset", case$label), case$mutated,
        valid = case$valid, big = case$big)
    kind <- kinds[[k %% length(kinds) + 1L]]
    valid <- case$valid && !grepl("negative|NaN|Inf", case$label)
    add("R_LinstatTest_subset", c(case$args, do.call(test_tail, as.list(kind))),
        paste(sub("^R_LinstatExpCov_subset", "R_LinstatTest_subset", case$label), "--",
              paste(kind, collapse = " ")),
        case$mutated, valid = valid, big = case$big)
    # The decision mode takes the same, and alpha and the adjustment.
    if (!isTRUE(case$big))
        add("R_LinstatTest_decide",
            c(case$args, do.call(test_tail, as.list(kind)),
              list(c(0.05, 1, 1e-300)[k %% 3 + 1], c("bonferroni", "none")[k %% 2 + 1])),
            paste(sub("^R_LinstatExpCov_subset", "R_LinstatTest_decide", case$label), "--",
                  paste(kind, collapse = " ")),
            case$mutated, valid = valid)
}
# The tests' own arguments.
n <- 40L
tx <- list(rnorm(n), factor_of(valid_codes(n, 4, TRUE), 4), sample.int(5, n, TRUE))
ty <- matrix(rnorm(n * 2), n, 2)
tw <- sample(0:3, n, TRUE)
strings <- list("empty" = character(0), "NA" = NA_character_, "two" = c("maximum", "quadratic"),
                "unknown" = "max", "case" = "Maximum", "integer" = 1L, "NULL" = NULL,
                "factor" = factor("maximum"), "list" = list("maximum"))
numbers <- list("zero" = 0L, "negative" = -3L, "fraction" = 2.5, "NA" = NA_integer_,
                "NaN" = NaN, "Inf" = Inf, "huge" = 2^31, "two" = c(5L, 6L), "empty" = integer(0),
                "character" = "10", "logical" = TRUE, "NULL" = NULL)
positions <- c(statistic = 5L, alternative = 6L, distribution = 7L, B = 8L, abseps = 9L,
               maxpts = 10L)
for (arg in names(positions)) {
    pool <- if (positions[[arg]] <= 7L) strings else numbers
    for (nm in names(pool)) {
        a <- c(list(tx, rep(TRUE, 3), ty, tw), test_tail("maximum", "permutation"))
        a[positions[[arg]]] <- list(pool[[nm]])
        add("R_LinstatTest", a, paste0("R_LinstatTest ", arg, ": ", nm), arg)
    }
}
for (kind in kinds) for (alt in c("two.sided", "greater", "less")) {
    a <- c(list(tx, rep(TRUE, 3), ty, tw), test_tail(kind[1], kind[2]))
    a[[6]] <- alt
    add("R_LinstatTest", a, paste("R_LinstatTest valid:", kind[1], kind[2], alt), valid = TRUE)
}
# The decision mode's own arguments, and its statistics at the edges: a
# factor of 31 levels, one level holding all the weight, infinite and
# huge statistics (y far from its centre), one case.
decide_args <- function(x = tx, y = ty, w = tw, alpha = 0.05, adjust = "bonferroni",
                        cases = seq_len(NROW(y)), kind = c("maximum", "asymptotic"))
    c(list(x, rep(TRUE, length(x)), y, w, cases), test_tail(kind[1], kind[2]),
      list(alpha, adjust))
for (nm in names(numbers)) {
    add("R_LinstatTest_decide", replace(decide_args(), 12L, list(numbers[[nm]])),
        paste0("R_LinstatTest_decide alpha: ", nm), "alpha")
    add("R_LinstatTest_decide", replace(decide_args(), 13L, list(numbers[[nm]])),
        paste0("R_LinstatTest_decide adjust: ", nm), "adjust")
}
for (nm in names(strings))
    add("R_LinstatTest_decide", replace(decide_args(), 13L, list(strings[[nm]])),
        paste0("R_LinstatTest_decide adjust: ", nm), "adjust")
for (a in list(1e-300, 0.05, 1, 1 - 1e-16))
    for (kind in kinds)
        add("R_LinstatTest_decide", decide_args(alpha = a, kind = kind),
            paste("R_LinstatTest_decide valid: alpha", a, kind[1], kind[2]), valid = TRUE)
n31 <- 200L
f31 <- factor_of(c(1:31, valid_codes(n31 - 31L, 31)), 31)
cls <- factor_of(valid_codes(n31, 3), 3)
ind <- sapply(1:3, function(l) as.double(as.integer(cls) == l))
edge_x <- list(f31, factor_of(rep(2L, n31), 4), rnorm(n31), factor_of(valid_codes(n31, 6), 6))
for (yy in list(matrix(rnorm(n31)), ind, matrix(c(rep(0, n31 - 1), 1e150)),
                matrix(rnorm(n31) * 1e-150)))
    for (alt in c("two.sided", "greater"))
        add("R_LinstatTest_decide", replace(decide_args(edge_x, yy, rep(1L, n31)), 7L, alt),
            paste("R_LinstatTest_decide edges:", ncol(yy), "columns,", alt), valid = TRUE)
add("R_LinstatTest_decide", decide_args(list(rnorm(3)), matrix(rnorm(3)), rep(1L, 3),
                                        cases = 2L),
    "R_LinstatTest_decide one case", valid = TRUE)
# The projected-normal p-value kernels through their test probe: every type
# in each argument, special doubles in c and in the weights, many weights.
probe_names <- c("c", "weights", "alternative")
for (pos in 1:3) {
    pool <- every_type(6)
    for (nm in names(pool)) {
        a <- list(2.5, c(1, 2, 3, 4), "two.sided")
        a[pos] <- list(pool[[nm]])
        add("R_projected_pvalue_probe", a, paste0("R_projected_pvalue_probe ", probe_names[pos],
                                                  ": ", nm), probe_names[pos],
            valid = (pos == 2 && nm == "double"))
    }
}
for (stat in c(NA, NaN, Inf, -Inf, 0, -0, 1e-300, 1e300, 40))
    for (alt in c("two.sided", "greater", "less"))
        add("R_projected_pvalue_probe", list(stat, runif(5), alt),
            paste("R_projected_pvalue_probe c =", stat, alt), valid = TRUE)
for (len in c(0, 1, 2, 3, 4, 7, 31, 65, 300))
    add("R_projected_pvalue_probe", list(1.7, special_doubles(len), "greater"),
        paste("R_projected_pvalue_probe special weights of length", len), valid = TRUE)
add("R_projected_pvalue_probe", list(1.7, c(1, 1e-300, 1e-300, 1e-300, 1e300), "two.sided"),
    "R_projected_pvalue_probe weights from 1e-300 to 1e300", valid = TRUE)
# Wide records: more than 1000 components (a bound), p q past the full
# covariance (the maximum under permutations takes the variances only).
add("R_LinstatTest", c(list(list(factor_of(valid_codes(300L, 26), 26)), TRUE,
                            matrix(rnorm(300 * 40), 300, 40), rep(1L, 300)), test_tail()),
    "R_LinstatTest 26 levels x 40 columns, beyond the integration", valid = TRUE)
add("R_LinstatTest", c(list(list(factor_of(valid_codes(17L, 1000), 1000)), TRUE,
                            matrix(rnorm(17 * 47), 17, 47), rep(1L, 17)),
                       test_tail("maximum", "permutation")),
    "R_LinstatTest 1000 levels x 47 columns, permutations", valid = TRUE)
add("R_LinstatTest", c(list(list(factor_of(valid_codes(17L, 1000), 1000)), TRUE,
                            matrix(rnorm(17 * 47), 17, 47), rep(1L, 17)),
                       test_tail("quadratic")),
    "R_LinstatTest 1000 levels x 47 columns, quadratic", "x")
add("R_LinstatTest", c(list(list(c(1e300, -1e300, rnorm(15))), TRUE, rnorm(17), rep(1L, 17)),
                       test_tail("quadratic")),
    "R_LinstatTest x of 1e300, a record out of range", valid = TRUE)
# The _design entry points: every case of R_LinstatExpCov and R_split again
# (weights of either type are theirs to take, so a result or a clear error
# both pass), then blocks and double weights of their own.
for (case in cases[vapply(cases, function(k) k$fn %in% c("R_LinstatExpCov", "R_split"), NA)]) {
    design_fn <- if (case$fn == "R_split") "R_split_design" else "R_LinstatExpCov_design"
    add(design_fn, c(case$args, list(NULL, NULL)), sub(case$fn, design_fn, case$label, fixed = TRUE),
        case$mutated, big = case$big)
}
n <- 30L
dx <- list(rnorm(n), factor_of(valid_codes(n, 4, TRUE), 4))
dy <- matrix(rnorm(n * 2), n, 2)
blocks <- list("valid factor" = factor(rep(c("a", "b", "c"), 10)), "valid codes" = rep(1:2, 15),
               "NULL" = NULL, "NA" = c(NA, rep(1:2, length.out = n - 1)),
               "single level" = factor(rep("a", n)), "one code" = rep(1L, n),
               "short" = 1:2, "long" = rep(1:2, n), "double" = as.double(rep(1:2, 15)),
               "character" = rep(c("a", "b"), 15), "zero code" = c(0L, rep(1:2, length.out = n - 1)),
               "negative code" = c(-5L, rep(1:2, length.out = n - 1)),
               "more levels than cases" = c(n + 1L, rep(1:2, length.out = n - 1)),
               "code beyond its levels" = structure(c(9L, rep(1:2, length.out = n - 1)),
                                                    levels = c("a", "b"), class = "factor"),
               "compact 1:n" = 1:n, "list" = as.list(rep(1:2, 15)))
dweights <- list("fractional" = runif(n), "whole doubles" = as.double(sample(0:3, n, TRUE)),
                 "integer(0)" = integer(0), "double(0)" = double(0), "NaN" = c(NaN, runif(n - 1)),
                 "NA" = c(NA_real_, runif(n - 1)), "negative" = c(-0.5, runif(n - 1)),
                 "Inf" = c(Inf, runif(n - 1)), "zero" = double(n), "huge" = rep(1e308, n),
                 "tiny" = rep(1e-300, n), "logical" = rep(TRUE, n), "character" = rep("1", n),
                 "short" = runif(3))
subsets <- list("NULL" = NULL, "node" = c(3L, 9L, 1L, 20:28), "repeat" = c(1L, 1L),
                "out of range" = c(1L, n + 1L), "empty" = integer(0))
tails <- list(test_tail("maximum", "asymptotic"), test_tail("quadratic", "asymptotic"),
              test_tail("maximum", "permutation"), test_tail("quadratic", "permutation"))
design_add <- function(w, subset, block, label, mutated) {
    valid <- FALSE
    add("R_LinstatExpCov_design", list(dx, c(TRUE, TRUE), dy, w, subset, block),
        paste("R_LinstatExpCov_design", label), mutated, valid)
    add("R_LinstatExpVar_design", list(dx, c(TRUE, TRUE), dy, w, subset, block),
        paste("R_LinstatExpVar_design", label), mutated, valid)
    for (t in tails)
        add("R_LinstatTest_design", c(list(dx, c(TRUE, TRUE), dy, w, subset, block), t),
            paste("R_LinstatTest_design", label, t[[1]], t[[3]]), mutated, valid)
    for (x in dx)
        add("R_split_design", list(x, dy, w, 2, subset, block),
            paste("R_split_design", label), mutated, valid)
}
for (nm in names(blocks)) design_add(rep(1L, n), NULL, blocks[[nm]], paste("block:", nm), "block")
for (nm in names(dweights)) design_add(dweights[[nm]], NULL, NULL, paste("weights:", nm), "weights")
for (nm in names(dweights)) design_add(dweights[[nm]], NULL, blocks[[1]],
                                       paste("blocked, weights:", nm), "weights")
for (nm in names(subsets)) design_add(as.double(sample(1:3, n, TRUE)), subsets[[nm]], blocks[[2]],
                                      paste("subset:", nm), "subset")
for (mw in list(-1, 2.5, NA_real_, "2", numeric(0), 1e300))
    add("R_split_design", list(dx[[1]], dy, runif(n), mw, NULL, NULL),
        paste("R_split_design minweight:", deparse(mw)), "minweight")

# ---------------------------------------------------------------------------
# Parent: run the batches.

source(file.path(dirname(script_path()), "batches.R"))
run_hostile(cases, script_path(), "hostile", batch_size = 150L, workers = workers,
            ulimit_kb = ulimit_kb)
