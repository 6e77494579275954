# Runs the R-level calls of cases.R and writes their outputs.
#
#   Rscript run.R OUT.rds [JOBS]
#
# linsplit is loaded from R_LIBS.  Each output is the call's value, or its
# error message, with any warnings and, where the call asks for it, the
# printed form.  A value whose serialized form is longer than keep_bytes is
# kept as the MD5 of those bytes (serialize() version 2, which writes every
# double bit for bit) and a short description, to keep the saved file small.

# No byte-code JIT: compiling a function may merge its constants 0 and -0.
compiler::enableJIT(0)

args <- commandArgs(trailingOnly = TRUE)
out_file <- args[1]
jobs <- if (length(args) >= 2) as.integer(args[2]) else 1L

here <- local({
    a <- grep("^--file=", commandArgs(FALSE), value = TRUE)
    dirname(normalizePath(sub("^--file=", "", a[1])))
})
source(file.path(here, "cases.R"))
source(file.path(here, "common.R"))
suppressPackageStartupMessages(library(linsplit))

keep_bytes <- 1200L

# best_split() and then split_left() of its result on the same values.
composite <- list(
    "best_split+split_left" = function(x, y, v) {
        s <- best_split(x, y)
        list(split = s, left = split_left(s, v))
    })

entry_points <- c("R_LinstatExpCov", "R_split", "R_split_factor_literal")

# The saved calls of the R functions give their arguments by position, in
# the order of the signatures they had when the outputs were saved; they
# are named here by those, so that a later order of the arguments keeps
# each call the call it was.
saved_signatures <- list(
    linstat_expcov = c("x", "y", "weights", "select", "subset", "covariance"),
    best_split = c("x", "y", "weights", "minweight", "subset"),
    split_left = c("split", "x", "subset"))

named_arguments <- function(fn, args) {
    formal <- saved_signatures[[fn]]
    if (is.null(formal)) return(args)
    nm <- names(args)
    if (is.null(nm)) nm <- character(length(args))
    blank <- which(nm == "")
    nm[blank] <- setdiff(formal, nm)[seq_along(blank)]
    names(args) <- nm
    args
}

run_call <- function(call) {
    if (length(call$options)) {
        old <- options(call$options)
        on.exit(options(old), add = TRUE)
    }
    if (!is.null(call$memory_mb)) {
        mem.maxVSize(call$memory_mb)
        on.exit(mem.maxVSize(Inf), add = TRUE)
    }
    f <- if (call$fn %in% entry_points) {
        fn <- call$fn
        function(...) .Call(fn, ..., PACKAGE = "linsplit")
    } else if (!is.null(composite[[call$fn]])) {
        composite[[call$fn]]
    } else {
        getExportedValue("linsplit", call$fn)
    }
    warnings <- character(0)
    out <- withCallingHandlers(
        tryCatch(list(value = do.call(f, named_arguments(call$fn, call$args), quote = TRUE)),
                 error = function(e) list(error = conditionMessage(e))),
        warning = function(w) {
            warnings <<- c(warnings, conditionMessage(w))
            invokeRestart("muffleWarning")
        })
    if (length(warnings)) out$warnings <- warnings
    if (isTRUE(call$print) && is.null(out$error))
        out$printed <- utils::capture.output(print(out$value))
    out
}

# The calls as (group, index), in chunks; large groups one call a chunk,
# first, so that they do not end the run last.
# GOLDEN_GROUPS, a regular expression, runs only the groups it matches
# (for working on the cases; a check needs them all).
only <- Sys.getenv("GOLDEN_GROUPS", "")
work <- list()
for (g in groups) {
    if (nzchar(only) && !grepl(only, g$name)) next
    big <- grepl("large|wide|long", g$name)
    size <- if (big) 1L else 150L
    for (start in seq(1L, g$count, by = size))
        work[[length(work) + 1L]] <- list(group = g$name, from = start,
                                          to = min(g$count, start + size - 1L), big = big)
}
work <- work[order(!vapply(work, `[[`, NA, "big"))]

run_chunk <- function(w) {
    g <- groups[[w$group]]
    res <- list()
    for (i in w$from:w$to) {
        fix_rng(g$seed + i)
        id <- sprintf("%s/%04d", g$name, i)
        # Drawing the inputs must not warn: a warning there is a slip of
        # cases.R (say, a factor assigned a value that is not a level).
        call <- withCallingHandlers(g$make(i), warning = function(w) {
            stop("the inputs of ", id, " raised a warning: ", conditionMessage(w), call. = FALSE)
        })
        out <- run_call(call)
        res[[id]] <- digest_long_value(out, keep_bytes)
        rm(call, out)
    }
    if (w$big) invisible(gc())
    res
}

started <- Sys.time()
parts <- parallel::mclapply(work, run_chunk, mc.cores = jobs, mc.preschedule = FALSE)
failed <- vapply(parts, inherits, NA, "try-error")
if (any(failed)) stop("a chunk of calls failed: ", parts[[which(failed)[1]]])
results <- do.call(c, parts)
results <- results[order(names(results))]
saveRDS(list(results = results), out_file, compress = if (grepl("\\.xz$|expected", out_file)) "xz" else FALSE)
cat(sprintf("golden R: %d calls in %.0f s\n", length(results),
            as.numeric(difftime(Sys.time(), started, units = "secs"))))
