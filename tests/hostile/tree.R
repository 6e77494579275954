# Hostile inputs for the tree functions: grow_tree(), tree_control(),
# predict(), print() and plot() of a tree, and the forest's grow_forest(),
# forest_control(), predict() and merge(), each call in a child process
# (batches.R), as r_functions.R does for the node functions.
#
#   Rscript tests/hostile/tree.R [--seed=N] [--workers=N]
#
# A call passes when it returns a well-formed value (a tree that prints,
# plots, and predicts its own data as it fitted them; a control that
# prints; predictions with one element per case) or raises an error whose
# message names the function called ("grow_tree: ...", "tree_control: ...",
# "predict: ...") and carries neither R's internal wording nor an entry
# point's name.  It fails on anything else: a crash, a hang, a warning that
# is not the documented one, or an error on a call that is valid.

args <- commandArgs(trailingOnly = TRUE)
here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                       value = TRUE)[1])))
source(file.path(here, "batches.R"))

internal_pattern <- paste(c(
    "subscript out of bounds", "non-numeric argument", "missing value where",
    "argument of length 0", "argument is of length zero", "invalid '", "cannot coerce",
    "object of type", "not subsettable", "non-conformable", "replacement has",
    "undefined columns", "unused argument", "could not find", "no applicable method",
    "NAs introduced", "R_grow_tree", "R_predict_tree", "R_predict_forest", "\\bC_[A-Za-z_]+:"), collapse = "|")

# What is wrong with a value of fn, or NULL.
value_problem <- function(fn, value, a) {
    quiet <- function(expr) {
        w <- NULL
        r <- withCallingHandlers(tryCatch({ utils::capture.output(expr); NULL },
                                          error = function(e) conditionMessage(e)),
                                 warning = function(x) { w <<- conditionMessage(x)
                                                          invokeRestart("muffleWarning") })
        if (!is.null(r)) return(paste("error:", r))
        if (!is.null(w)) return(paste("warning:", w))
        NULL
    }
    if (fn == "grow_tree") {
        if (!inherits(value, "linsplit_tree")) return("not a linsplit_tree")
        nd <- value$nodes
        if (!is.data.frame(nd) || nrow(nd) < 1L) return("no node table")
        inner <- !is.na(nd$left)
        if (any(nd$left[inner] <= which(inner)) || any(nd$right[inner] <= which(inner)))
            return("children before their parents")
        bad <- quiet(print(value))
        if (!is.null(bad)) return(paste("print:", bad))
        bad <- quiet({ grDevices::pdf(NULL); on.exit(grDevices::dev.off()); plot(value) })
        if (!is.null(bad)) return(paste("plot:", bad))
        bad <- quiet(summary(value))
        if (!is.null(bad)) return(paste("summary:", bad))
        if (!identical(fitted(value), predict(value))) return("fitted is not predict")
    }
    if (fn == "grow_forest" || fn == "merge") {
        if (!inherits(value, "linsplit_forest")) return("not a linsplit_forest")
        bad <- quiet(print(value))
        if (!is.null(bad)) return(paste("print:", bad))
        bad <- quiet(summary(value))
        if (!is.null(bad)) return(paste("summary:", bad))
        bad <- quiet(linsplit::get_tree(value, length(value$trees)))
        if (!is.null(bad)) return(paste("get_tree:", bad))
    }
    if (fn == "predict" && !is.null(a$newdata) && NROW(value) != nrow(a$newdata) && !is.list(value))
        return(sprintf("%d predictions for %d rows", NROW(value), nrow(a$newdata)))
    NULL
}

run_child <- function(infile, outfile) {
    suppressPackageStartupMessages(loadNamespace("linsplit"))
    fns <- list(grow_tree = linsplit::grow_tree, tree_control = linsplit::tree_control,
                grow_forest = linsplit::grow_forest, forest_control = linsplit::forest_control,
                merge = merge,
                predict = stats::predict, print = print, plot = function(x, ...) {
                    grDevices::pdf(NULL)
                    on.exit(grDevices::dev.off())
                    plot(x, ...)
                })
    cases <- readRDS(infile)
    results <- vector("list", length(cases))
    for (j in seq_along(cases)) {
        case <- cases[[j]]
        cat("@@ ", case$id, "\n", sep = "", file = stderr())
        warn <- NULL
        set.seed(1)
        out <- withCallingHandlers(
            tryCatch({
                utils::capture.output(v <- do.call(fns[[case$fn]], case$args, quote = TRUE))
                list(value = v)
            }, error = function(e) list(error = conditionMessage(e))),
            warning = function(w) {
                warn <<- c(warn, conditionMessage(w))
                invokeRestart("muffleWarning")
            })
        problem <- NULL
        if (!is.null(warn) && !all(grepl("levels that the training data did not have", warn)))
            problem <- paste("warning:", paste(warn, collapse = "; "))
        else if (!is.null(out$error)) {
            msg <- out$error
            own <- paste0("^(", if (case$fn %in% c("plot", "print")) "predict|" else "",
                          case$fn, "|tree_control|grow_tree|forest_control|grow_forest): ")
            if (case$valid) problem <- paste("error on a valid call:", msg)
            else if (!grepl(own, msg)) problem <- paste("message not the function's own:", msg)
            else if (grepl(internal_pattern, msg)) problem <- paste("internal wording:", msg)
        } else {
            problem <- value_problem(case$fn, out$value, case$args)
        }
        results[[j]] <- list(id = case$id, problem = problem, error = out$error)
    }
    cat("@@ done\n", file = stderr())
    saveRDS(results, outfile)
}

if (length(args) >= 3 && args[1] == "--child") {
    run_child(args[2], args[3])
    quit(save = "no")
}

# ---------------------------------------------------------------------------
# Parent: the cases.

seed <- as.integer(flag_of(args, "seed", Sys.getenv("HOSTILE_SEED", "20270101")))
workers <- as.integer(flag_of(args, "workers", Sys.getenv("HOSTILE_WORKERS", "4")))
set.seed(seed)
suppressPackageStartupMessages(library(linsplit))

cases <- list()
add <- function(fn, args, label, valid = FALSE) {
    cases[[length(cases) + 1L]] <<- list(id = length(cases) + 1L, fn = fn, args = args,
                                          label = label, valid = valid)
}

n <- 60
base <- data.frame(y = rnorm(n), a = runif(n), f = factor(sample(letters[1:3], n, TRUE)),
                   i = sample(10L, n, TRUE))
ctl <- tree_control(minsplit = 10L, minbucket = 3L, alpha = 0.5)
grow <- function(data, formula = y ~ ., ...) list(formula = formula, data = data, control = ctl, ...)

# The issue's cases, and their neighbours.
add("grow_tree", grow(base), "valid", valid = TRUE)
add("grow_tree", grow(base, y ~ 1), "no predictors")
add("grow_tree", grow(base, ~ a), "one-sided formula")
add("grow_tree", grow(base, y ~ a:f), "an interaction")
add("grow_tree", grow(base, y ~ nope), "a column that data lacks")
add("grow_tree", grow(base, "y ~ a"), "a formula as a string")
add("grow_tree", grow(base[1, ]), "one row", valid = TRUE)
add("grow_tree", grow(base[0, ]), "no rows")
add("grow_tree", grow(transform(base, y = 3)), "a constant response", valid = TRUE)
add("grow_tree", grow(transform(base, y = NA_real_)), "a response that is all NA")
add("grow_tree", grow(transform(base, y = Inf)), "an infinite response")
add("grow_tree", grow(transform(base, y = c(NA, base$y[-1]))), "a response partly NA", valid = TRUE)
add("grow_tree", grow(base, weights = rep(0, n)), "all weights zero")
add("grow_tree", grow(base, weights = c(NA, rep(1, n - 1))), "an NA weight")
add("grow_tree", grow(base, weights = c(-1, rep(1, n - 1))), "a negative weight")
add("grow_tree", grow(base, weights = rep(0.5, n)), "fractional weights", valid = TRUE)
add("grow_tree", grow(base, weights = c(NaN, runif(n - 1))), "a NaN weight")
add("grow_tree", grow(base, weights = c(Inf, runif(n - 1))), "an infinite weight")
add("grow_tree", grow(base, weights = c(-0.5, runif(n - 1))), "a negative fractional weight")
add("grow_tree", grow(base, weights = rep(1e308, n)), "fractional weights summing past doubles")
add("grow_tree", list(formula = y ~ ., data = base, weights = runif(n),
                      control = tree_control(distribution = "permutation", B = 19L)),
    "fractional weights with permutations")
add("grow_tree", list(formula = y ~ ., data = base, weights = c(rep(0, n - 1), 0.25), control = ctl),
    "fractional weights on one case", valid = TRUE)
add("grow_tree", grow(base, weights = rep(1, n - 1)), "weights too short")
add("grow_tree", grow(base, weights = rep(.Machine$integer.max, n)),
    "weights summing past int (grown as doubles)", valid = TRUE)
add("grow_tree", grow(base, weights = "a"), "character weights")
add("grow_tree", grow(base, weights = rep(3L, n)), "whole weights", valid = TRUE)
add("grow_tree", grow(list(y = 1:3, a = 1:3)), "data a list")
add("grow_tree", grow(as.matrix(base[c("y", "a")])), "data a matrix")
add("grow_tree", grow(NULL), "data NULL")
add("grow_tree", grow(transform(base, a = c(Inf, base$a[-1]))), "an infinite predictor")
add("grow_tree", grow(transform(base, a = c(NaN, base$a[-1]))), "a NaN predictor", valid = TRUE)
add("grow_tree", grow(transform(base, a = NA_real_)), "a predictor all NA", valid = TRUE)
add("grow_tree", grow(transform(base, f = factor("one"))), "a one-level factor", valid = TRUE)
add("grow_tree", grow(transform(base, f = factor(character(n), levels = character(0)))),
    "a factor without levels", valid = TRUE)
add("grow_tree", grow(transform(base, f = factor(sample(40, n, TRUE)))), "a factor of 40 levels")
add("grow_tree", grow(transform(base, f = factor(sample(31, n, TRUE), levels = 1:31))),
    "a factor of 31 levels", valid = TRUE)
add("grow_tree", grow(transform(base, f = as.character(f))), "a character column", valid = TRUE)
add("grow_tree", grow(transform(base, f = as.Date("2020-01-01") + i)), "a Date", valid = TRUE)
odd <- base
odd$l <- I(as.list(seq_len(n)))
add("grow_tree", grow(odd), "a list column")
odd <- base
odd$z <- complex(real = seq_len(n), imaginary = 1)
add("grow_tree", grow(odd), "a complex column")
odd <- base
odd$r <- as.raw(seq_len(n) %% 256)
add("grow_tree", grow(odd), "a raw column")
odd <- base
odd$m <- matrix(1, n, 2)
add("grow_tree", grow(odd), "a matrix column")
add("grow_tree", grow(base, y ~ .), "y ~ . over odd data: only y", valid = FALSE)
add("grow_tree", grow(data.frame(y = rnorm(n)), y ~ .), "a dot with no other column")
add("grow_tree", grow(base, y ~ . - a), "a dot less a column", valid = TRUE)
add("grow_tree", grow(base, log(y + 10) ~ a + f), "a transformed response", valid = TRUE)
add("grow_tree", grow(transform(base, y = factor(sample(c("u", "v"), n, TRUE)))), "a class response",
    valid = TRUE)
add("grow_tree", grow(transform(base, y = y > 0)), "a logical response", valid = TRUE)
add("grow_tree", grow(transform(base, y = as.complex(y))), "a complex response")
add("grow_tree", grow(transform(base, y = as.character(y > 0))), "a character response", valid = TRUE)
add("grow_tree", list(formula = y ~ ., data = base, control = list(alpha = 0.1)), "control a list")
add("grow_tree", grow(base, subset = base$a > 0.5), "a subset", valid = TRUE)
add("grow_tree", grow(base, subset = base$a > 2), "an empty subset")
add("grow_tree", grow(base, na.action = "na.omit"), "na.omit by name", valid = TRUE)
add("grow_tree", grow(base, na.action = 3), "na.action a number")
# The valid case under other settings.
for (s in list(list(statistic = "quadratic"), list(distribution = "permutation", B = 9L),
               list(mtry = 1), list(maxsurrogate = 3), list(maxdepth = 0), list(alpha = 1)))
    add("grow_tree", list(formula = y ~ ., data = transform(base, a = c(NA, base$a[-1])),
                          control = do.call(tree_control, c(s, list(minsplit = 10L)))),
        paste("valid with", names(s)[1]), valid = TRUE)

# tree_control: every argument of every type.
types <- list("NULL" = NULL, "NA" = NA, "NaN" = NaN, "-1" = -1, "0" = 0, "1.5" = 1.5, "Inf" = Inf,
              "\"a\"" = "a", "c(1, 2)" = c(1, 2), "list()" = list(), "TRUE" = TRUE,
              "a function" = identity, "1e10" = 1e10)
for (arg in names(formals(tree_control))) for (t in names(types)) {
    a <- list(types[[t]])
    names(a) <- arg
    add("tree_control", a, sprintf("tree_control(%s = %s)", arg, t),
        valid = FALSE)
}

# predict on newdata of every kind.
tr <- grow_tree(y ~ ., data = base, control = ctl)
good <- base[1:5, ]
add("predict", list(object = tr, newdata = good), "valid", valid = TRUE)
add("predict", list(object = tr, newdata = good, type = "prob"), "prob", valid = TRUE)
add("predict", list(object = tr, newdata = good, type = "node"), "node", valid = TRUE)
add("predict", list(object = tr, newdata = good, type = "link"), "an unknown type")
add("predict", list(object = tr, newdata = good[0, ]), "no rows", valid = TRUE)
add("predict", list(object = tr, newdata = good["a"]), "columns missing")
add("predict", list(object = tr, newdata = transform(good, a = "x")), "a character for a number")
add("predict", list(object = tr, newdata = transform(good, f = 1)), "a number for a factor")
add("predict", list(object = tr, newdata = transform(good, f = "zz")), "an unseen level", valid = TRUE)
add("predict", list(object = tr, newdata = transform(good, a = NA)), "all NA", valid = TRUE)
add("predict", list(object = tr, newdata = list(a = 1)), "newdata a list")
add("predict", list(object = tr, newdata = 1:3), "newdata a vector")
# A tree whose table was changed: an error, never a wrong route or a crash.
corrupt <- list(
    "left points back" = function(t) { t$nodes$left[t$nodes$left > 0 & !is.na(t$nodes$left)] <- 1L; t },
    "left past the end" = function(t) { t$nodes$left[1] <- 1e6L; t },
    "variable unknown" = function(t) { t$nodes$variable[1] <- "nope"; t },
    "sides too short" = function(t) { t$sides <- integer(0); t$nodes$sides[] <- 1L; t },
    "surrogates gone" = function(t) { t$nodes$surrogate.count[] <- 5L; t },
    "majority 7" = function(t) { t$nodes$majority[] <- 7L; t },
    "nodes a number" = function(t) { t$nodes <- 1; t },
    "cut a string" = function(t) { t$nodes$cut <- as.character(t$nodes$cut); t })
for (nm in names(corrupt))
    add("predict", list(object = corrupt[[nm]](tr), newdata = good), paste("tree:", nm))
add("print", list(x = tr), "print a tree", valid = TRUE)
add("plot", list(x = tr), "plot a tree", valid = TRUE)
add("print", list(x = tree_control()), "print a control", valid = TRUE)

# grow_forest(), predict() and merge() of forests: the issue's cases.
forest <- function(...) {
    a <- list(...)
    c(list(formula = y ~ ., data = base), a, if (!"ntree" %in% names(a)) list(ntree = 3))
}
add("grow_forest", forest(), "valid", valid = TRUE)
add("grow_forest", forest(weights = runif(n)), "fractional weights", valid = TRUE)
add("grow_forest", forest(weights = runif(n), control = forest_control(distribution = "permutation",
                                                                       B = 19L)),
    "fractional weights with permutations")
add("grow_forest", forest(weights = c(2^30, rep(1, n - 1))), "weights whose samples pass int",
    valid = TRUE)
for (v in list(0, NA, -2, 2.5, 1e7, Inf, "a", NULL, c(2, 3)))
    add("grow_forest", forest(ntree = v), paste("ntree", deparse(v)))
for (v in list(0, 4, -1, NA, 1.5, "a", Inf))
    add("grow_forest", forest(mtry = v), paste("mtry", deparse(v)))
add("grow_forest", forest(mtry = 3), "mtry all", valid = TRUE)
for (v in list(0, -0.1, 1.01, NA, "a", c(0.5, 0.6), 1e-4, 0.05))
    add("grow_forest", forest(sample.fraction = v), paste("sample.fraction", deparse(v)))
add("grow_forest", forest(replace = FALSE, sample.fraction = 0.5), "subsamples", valid = TRUE)
add("grow_forest", forest(replace = NA), "replace NA")
add("grow_forest", forest(importance = "yes"), "importance a string")
add("grow_forest", forest(weights = rep(0, n)), "weights all zero")
add("grow_forest", forest(weights = c(1, rep(0, n - 1))), "one case of positive weight")
add("grow_forest", forest(weights = c(rep(0, n - 12), rep(2L, 12))), "12 weighted cases",
    valid = TRUE)
add("grow_forest", forest(weights = rep(.Machine$integer.max %/% 10L, n)), "weights summing past int")
add("grow_forest", forest(weights = c(NA, rep(1, n - 1))), "an NA weight")
add("grow_forest", forest(control = tree_control(alpha = 0.2)), "a tree's control", valid = TRUE)
add("grow_forest", forest(control = list()), "control a list")
add("grow_forest", list(formula = y ~ ., data = transform(base, a = c(Inf, base$a[-1])), ntree = 2),
    "an infinite predictor")
add("grow_forest", list(formula = y ~ ., data = transform(base, a = c(NA, base$a[-1])), ntree = 2,
                        importance = TRUE), "a missing predictor, importance", valid = TRUE)
add("grow_forest", list(formula = y ~ ., data = base[1, ], ntree = 2), "one row")
add("grow_forest", list(formula = y ~ 1, data = base, ntree = 2), "no predictors")
add("grow_forest", list(formula = y ~ ., data = as.matrix(base), ntree = 2), "data a matrix")
add("grow_forest", list(formula = y ~ ., data = transform(base, y = NA_real_), ntree = 2),
    "a response all NA")
for (cls in list(factor(sample(c("u", "v", "w"), n, TRUE)), rnorm(n) > 0,
                 factor(sample(3, n, TRUE), ordered = TRUE)))
    add("grow_forest", list(formula = y ~ ., data = transform(base, y = cls), ntree = 2,
                            importance = TRUE), paste("a", class(cls)[1], "response"), valid = TRUE)
add("forest_control", list(alpha = 2), "forest_control alpha 2")
add("forest_control", list(nope = 1), "forest_control an unknown setting")
fo <- grow_forest(y ~ ., data = base, ntree = 3)
fo2 <- grow_forest(y ~ ., data = base, ntree = 2)
add("predict", list(object = fo, newdata = good), "forest: valid", valid = TRUE)
add("predict", list(object = fo, newdata = good, type = "prob", aggregate = FALSE),
    "forest: every tree's", valid = TRUE)
add("predict", list(object = fo), "forest: out of bag", valid = TRUE)
add("predict", list(object = fo, newdata = good[0, ]), "forest: no rows", valid = TRUE)
add("predict", list(object = fo, newdata = good["a"]), "forest: columns missing")
add("predict", list(object = fo, newdata = transform(good, f = 1)), "forest: a number for a factor")
add("predict", list(object = fo, newdata = 1:3), "forest: newdata a vector")
add("predict", list(object = fo, newdata = good, aggregate = "no"), "forest: aggregate a string")
broken <- fo
broken$trees[[2]]$values <- broken$trees[[2]]$values[-1, , drop = FALSE]
add("predict", list(object = broken, newdata = good), "forest: values cut short")
broken <- fo
broken$trees[[1]]$nodes$variable[1] <- 9L
add("predict", list(object = broken, newdata = good), "forest: an unknown variable")
broken <- fo
broken$trees[[3]] <- list()
add("predict", list(object = broken, newdata = good), "forest: a tree gone")
add("merge", list(x = fo, y = fo2), "merge: valid", valid = TRUE)
add("merge", list(x = fo, y = grow_forest(y ~ a + f, data = base, ntree = 2)),
    "merge: another formula")
add("merge", list(x = fo, y = grow_forest(y ~ ., data = transform(base, f = factor(f, levels = c("c", "b", "a"))),
                                          ntree = 2)), "merge: other factor levels")
add("merge", list(x = fo, y = grow_forest(y ~ ., data = transform(base, f = as.numeric(f)), ntree = 2)),
    "merge: a factor made numeric")
add("merge", list(x = fo, y = tr), "merge: a tree")

# Random data frames: columns drawn from every kind, responses likewise.
column <- function(kind, n) switch(kind,
    num = rnorm(n), int = sample(5L, n, TRUE), lgl = runif(n) > 0.5,
    fac = factor(sample(letters[1:4], n, TRUE)), ord = factor(sample(3, n, TRUE), ordered = TRUE),
    chr = sample(c("p", "q"), n, TRUE), date = as.Date("2021-01-01") + sample(99, n, TRUE),
    na = rep(NA_real_, n), const = rep(1, n), lone = factor(rep("x", n)))
kinds <- c("num", "int", "lgl", "fac", "ord", "chr", "date", "na", "const", "lone")
for (r in seq_len(120)) {
    m <- sample(c(1, 2, 5, 30, 80), 1)
    d <- as.data.frame(lapply(stats::setNames(nm = paste0("x", 1:3)), function(k)
        column(sample(kinds, 1), m)), stringsAsFactors = FALSE)
    yk <- sample(c("num", "fac", "lgl", "ord", "na", "const"), 1)
    d$y <- column(yk, m)
    if (runif(1) < 0.3) d$x1[sample(m, max(1, m %/% 4))] <- NA
    w <- if (runif(1) < 0.3) sample(0:2, m, TRUE) * (if (runif(1) < 0.5) runif(m) else 1)
    valid <- yk != "na" && (is.null(w) || sum(w[!is.na(d$y)]) > 0)
    add("grow_tree", list(formula = y ~ ., data = d, weights = w,
                          control = tree_control(minsplit = 2L, minbucket = 1L, alpha = 0.9,
                                                 maxsurrogate = sample(0:2, 1))),
        sprintf("random: %d rows, y %s, x %s%s", m, yk,
                paste(vapply(d[1:3], function(v) class(v)[1], ""), collapse = "/"),
                if (is.null(w)) "" else ", weights"), valid = valid)
}

run_hostile(cases, file.path(here, "tree.R"), "hostile tree functions", batch_size = 60L,
            workers = workers)
