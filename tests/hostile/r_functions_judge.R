# The judge of the hostile inputs for the R functions (r_functions.R): what
# a returned value must look like, what an error message must say, and the
# child's loop that runs a batch of cases.  Sourced by r_functions.R.

# What an error message of the R functions starts with: the thing it is
# about, as the user passed it.
subject_pattern <- paste0("^(x|y|weights|minweight|select|split|digits|subset|statistic|block|",
                          "alternative|distribution|B|abseps|maxpts|covariance|scores|",
                          "decide|alpha|adjust|",
                          "variable '.*' of x|column .* of y|level '.*' of y)\\b|",
                          "^options\\(linsplit\\.threads\\) ")
argument_pattern <- c(x = "\\bx\\b", y = "\\by\\b", weights = "weight",
                      minweight = "minweight", select = "select", split = "\\bsplit\\b",
                      digits = "digits", threads = "linsplit\\.threads", subset = "subset",
                      statistic = "statistic", alternative = "alternative",
                      distribution = "distribution", B = "\\bB\\b", abseps = "abseps",
                      maxpts = "maxpts", covariance = "covariance", scores = "scores",
                      data = "node data", decide = "decide", alpha = "alpha",
                      adjust = "adjust", block = "block")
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

# An error passes when its message is the function's own and its call is
# the call of the function the case called, as R's errors name theirs (a
# print method may name itself: print.linstat_test).
message_problem <- function(case, msg, caller) {
    if (!nzchar(msg)) return("empty error message")
    if (!identical(caller, case$fn) && !startsWith(caller, paste0(case$fn, ".")))
        return(sprintf("an error that names %s, not %s: %s", caller, case$fn, msg))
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
    if (inherits(x, "linsplit_node_data")) return(x$n)
    if (is.data.frame(x) || (is.list(x) && !is.object(x)))
        x <- named_variables(x)[[split$variable]]
    if (inherits(x, "POSIXlt")) return(length(as.POSIXct(x)))
    NROW(x)
}

one_string <- function(v) is.character(v) && length(v) == 1 && !is.na(v)
kinds <- c("numeric", "integer", "logical", "ordered", "factor")

# What is wrong with a split, judged from its documentation; NULL if nothing.
split_shape <- function(s) {
    if (!is.list(s) || !identical(class(s), "linsplit_split")) return("not a linsplit_split list")
    if (!identical(names(s), c("variable", "kind", "found", "cutpoint", "left", "right",
                               "absent", "minweight")))
        return("elements of a split")
    if (!one_string(s$variable) || !one_string(s$kind) || !s$kind %in% kinds)
        return("variable or kind")
    if (!identical(s$found, TRUE) && !identical(s$found, FALSE)) return("found")
    if (!is.integer(s$minweight) || length(s$minweight) != 1 || is.na(s$minweight) ||
        s$minweight < 0)
        return("minweight")
    if (s$kind != "factor") {
        if (!(if (s$kind == "logical") is.logical(s$cutpoint) else is.double(s$cutpoint)) ||
            length(s$cutpoint) != 1 || s$found == is.na(s$cutpoint))
            return("cutpoint")
        if (!is.null(s$absent)) return("absent levels of a cut-point split")
    } else if (!is.null(s$cutpoint)) return("a factor split with a cut point")
    if (s$kind %in% c("factor", "ordered")) {
        if (!is.character(s$left) || !is.character(s$right)) return("left or right")
        sides <- c(length(s$left), length(s$right))
        if (s$found && (any(sides == 0) || length(intersect(s$left, s$right))))
            return("sides of a split")
        if (!s$found && any(sides > 0)) return("sides without a split")
        if (s$kind == "factor" && (!is.character(s$absent) ||
                                   length(intersect(s$absent, c(s$left, s$right)))))
            return("absent levels")
        if (s$kind == "ordered" && s$found && !identical(unclass(s$cutpoint)[1],
                                                         as.double(length(s$left))))
            return("an ordered cut point that is not the count of left levels")
    } else if (!is.null(s$left) || !is.null(s$right)) return("sides of a cut-point split")
    NULL
}

# What is wrong with one split of best_split() and with split_left() of it
# on the x it came from; NULL if nothing.
split_problem <- function(value, x, recheck, several) {
    bad <- split_shape(value)
    if (!is.null(bad)) return(paste("split:", bad))
    side <- recheck(quote(split_left(value, x)), list(value = value, x = x))
    if (is.character(side)) return(paste("split_left() on the split's x:", side))
    side <- side$value
    if (!is.logical(side) || !is.null(attributes(side)))
        return("split_left() on the split's x is not a plain logical vector")
    if (value$found && value$kind != "factor" && !(any(side %in% TRUE) && any(side %in% FALSE)))
        return("a cut-point split with an empty side")
    # The sides from the definitions, for a single vector x.
    if (inherits(x, "POSIXlt")) x <- as.POSIXct(x)
    if (is.character(x)) x <- factor(as.vector(x))
    if (!several && value$found && is.atomic(x) && NCOL(x) == 1) {
        codes <- as.vector(unclass(x))
        want <- if (is.factor(x)) {
            lab <- as.character(levels(x))[codes]
            ifelse(is.na(codes) | lab %in% value$absent, NA, lab %in% value$left)
        } else {
            as.double(codes) <= as.double(unclass(value$cutpoint))[1]
        }
        if (!identical(side, want)) return("split_left() sends cases to the wrong side")
    }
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
    decided <- !is.null(attr(v, "decision"))
    rest <- c(if ("p.error" %in% names(v)) "p.error", "log.p",
              if (decided) c("p.lower", "p.upper", "formed"))
    if (!identical(names(v), c(cols, rest))) return("columns of the tests")
    if (!is.character(v$variable) || !is.double(v$statistic) || anyNA(v$statistic) ||
        !is.integer(v$df) || anyNA(v$df) || any(v$df < 0))
        return("variable, statistic or df")
    formed <- if (decided) v$formed else rep(TRUE, nrow(v))
    if (!is.logical(formed) || anyNA(formed)) return("formed")
    for (p in list(v$p.value, v$p.adjusted))
        if (!is.double(p) || anyNA(p[formed]) || any(p < 0 | p > 1, na.rm = TRUE) ||
            !all(is.na(p[!formed])))
            return("p-values")
    adjusted <- if (identical(attr(v, "adjust"), "none")) v$p.value else pmin(1, nrow(v) * v$p.value)
    if (!identical(v$p.adjusted, adjusted)) return("the adjustment")
    if (!is.null(v$p.error) && (any(is.nan(v$p.error)) || any(v$p.error < 0, na.rm = TRUE)))
        return("p.error")
    if (!is.double(v$log.p) || any(v$log.p[formed] > 0) || anyNA(v$log.p[formed]))
        return("log.p")
    if (decided) {
        if (anyNA(v$p.lower) || anyNA(v$p.upper) || any(v$p.lower > v$p.upper) ||
            any(v$p.upper > 1))
            return("p.lower, p.upper")
        d <- attr(v, "decision")
        if (!is.list(d) || !is.logical(d$split) || length(d$split) != 1L || is.na(d$split) ||
            !(is.na(d$variable) || d$variable %in% v$variable))
            return("the decision")
    }
    NULL
}

# What is wrong with a value, or NULL.  Results are also printed and, for
# a split, applied to the x it came from; those must not fail either.
shape_problem <- function(case, value, recheck) {
    a <- case$args
    switch(case$fn,
        best_split = {
            # Several variables give one split each.
            several <- inherits(value, "linsplit_splits")
            splits <- if (several) value else list(value)
            if (several && (!is.list(value) || length(value) < 2))
                return("a list of splits that is not one per variable")
            for (sp in splits) {
                # Node data changed behind its locks are refused where a
                # call reads what was changed; a split of them is only
                # judged by its shape.
                bad <- if (isTRUE(case$tampered)) split_shape(sp)
                       else split_problem(sp, a$x, recheck, several)
                if (!is.null(bad)) return(bad)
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
        node_data = {
            if (!inherits(value, "linsplit_node_data") || !is.environment(value))
                return("not node data")
            # Usable where it is meant to be: its tests run, or end in a
            # message of the function's own.
            used <- recheck(quote(linstat_test(value, B = 19, maxpts = 2000)),
                            list(value = value))
            if (is.character(used) && (!startsWith(used, "error: ") ||
                                       grepl(internal_pattern, used)))
                return(paste("linstat_test() on the node data:", used))
        },
        split_cases = {
            if (!is.list(value) || !identical(names(value), c("left", "right", "neither")) ||
                !all(vapply(value, is.integer, NA)))
                return("not three vectors of case numbers")
            all <- unlist(value, use.names = FALSE)
            if (anyDuplicated(all)) return("a case on two sides")
            if (!a$split$found && length(c(value$left, value$right)))
                return("a side without a split")
        },
        print = {
            if (!identical(value, a$x)) return("print does not return its argument")
        })
    if (case$fn %in% c("best_split", "linstat_expcov", "linstat_test", "split_profile",
                       "node_data")) {
        shown <- recheck(quote(print(value)), list(value = value))
        if (is.character(shown)) return(paste("print of the result:", shown))
    }
    NULL
}

# Node data are environments, the same when their contents are.
comparable <- function(v) {
    if (!is.environment(v)) return(v)
    lapply(as.list.environment(v, all.names = TRUE, sorted = TRUE), function(part)
        if (is.environment(part)) as.list.environment(part, sorted = TRUE) else part)
}

run_child <- function(infile, outfile) {
    suppressPackageStartupMessages(loadNamespace("linsplit"))
    fns <- list(best_split = linsplit::best_split, linstat_expcov = linsplit::linstat_expcov,
                node_data = linsplit::node_data, split_cases = linsplit::split_cases,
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
            }, error = function(e) {
                call <- conditionCall(e)
                list(error = conditionMessage(e),
                     caller = if (is.call(call)) paste(deparse(call[[1L]]), collapse = "")
                              else "no function")
            }),
            warning = function(w) {
                warn <<- c(warn, conditionMessage(w))
                invokeRestart("muffleWarning")
            })
        out$warning <- warn
        out
    }
    recheck <- function(expr, values) {
        out <- guarded(expr, list2env(c(values, list(split_left = linsplit::split_left,
                                                     linstat_test = linsplit::linstat_test)),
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
        # Called by its name, so that an error's call names it.
        assign(case$fn, fns[[case$fn]], envir = env)
        env$.fn <- case$fn
        env$.a <- case$args
        guarded(quote(do.call(.fn, .a, quote = TRUE)), env)
    }
    for (j in seq_along(cases)) {
        case <- cases[[j]]
        cat("@@ ", case$id, "\n", sep = "", file = stderr())
        first <- call_once(case)
        problem <- NULL
        if (!is.null(first$warning)) {
            problem <- paste("warning:", paste(first$warning, collapse = "; "))
        } else if (!is.null(first$error)) {
            problem <- message_problem(case, first$error, first$caller)
            if (is.null(problem) && isTRUE(case$valid))
                problem <- paste("error on a valid call:", first$error)
        } else {
            problem <- tryCatch(shape_problem(case, first$value, recheck),
                                error = function(e) paste("the value defeats the judge:",
                                                          conditionMessage(e)))
            if (is.null(problem)) {
                again <- call_once(case)
                if (!identical(comparable(again$value), comparable(first$value)))
                    problem <- "a repeated call differs"
            }
        }
        results[[j]] <- list(id = case$id, error = first$error, problem = problem)
    }
    cat("@@ done\n", file = stderr())
    saveRDS(results, outfile)
}
