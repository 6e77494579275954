# The library at an earlier commit, for benchmarks that compare it with
# today's in one process: its sources at `ref` (git archive), renamed to
# the package linsplitbefore (its DESCRIPTION, its NAMESPACE's useDynLib
# and its init function), installed into a library of its own under
# tempdir(), whose path is returned.  Load it with
# loadNamespace("linsplitbefore", lib.loc = lib) and reach its entry points
# with getNativeSymbolInfo(name, "linsplitbefore").
build_before <- function(ref, root) {
    dir <- file.path(tempdir(), "before")
    lib <- file.path(tempdir(), "before-lib")
    if (dir.exists(file.path(lib, "linsplitbefore"))) return(lib)
    dir.create(dir)
    dir.create(lib)
    stopifnot(system(sprintf("git -C %s archive %s | tar -x -C %s", shQuote(root), ref,
                             shQuote(dir))) == 0)
    edit <- function(file, from, to) {
        f <- file.path(dir, file)
        writeLines(gsub(from, to, readLines(f)), f)
    }
    edit("DESCRIPTION", "^Package: linsplit$", "Package: linsplitbefore")
    edit("NAMESPACE", "useDynLib\\(linsplit", "useDynLib(linsplitbefore")
    edit("src/init.cpp", "R_init_linsplit\\(", "R_init_linsplitbefore(")
    unlink(file.path(dir, c("vignettes", "tests")), recursive = TRUE)
    log <- file.path(tempdir(), "before-install.log")
    status <- system(sprintf("MAKEFLAGS=-j4 R CMD INSTALL --no-test-load -l %s %s > %s 2>&1",
                             shQuote(lib), shQuote(dir), shQuote(log)))
    if (status != 0) stop("building ", ref, " failed; see ", log)
    lib
}

# The example grower's functions at `ref`, calling the library built by
# build_before(), into the environment env.
source_before_grower <- function(ref, root, env) {
    src <- system(sprintf("git -C %s show %s:inst/examples/tree-grow.R", shQuote(root), ref),
                  intern = TRUE)
    src <- gsub("PACKAGE = \"linsplit\"", "PACKAGE = \"linsplitbefore\"", src, fixed = TRUE)
    eval(parse(text = src), envir = env)
    env
}

# The commit and the number of rounds from the command line (else `ref` and
# `rounds`), the library at that commit built and loaded as linsplitbefore.
before_from_args <- function(root, ref, rounds) {
    args <- commandArgs(trailingOnly = TRUE)
    if (length(args) >= 1) ref <- args[1]
    if (length(args) >= 2) rounds <- as.integer(args[2])
    suppressMessages(loadNamespace("linsplitbefore", lib.loc = build_before(ref, root)))
    list(ref = ref, rounds = rounds)
}

# Median time (microseconds) of f(node) over the nodes in turn, at least
# min_time seconds.
median_us_over <- function(f, nodes, min_time) {
    i <- 0L
    b <- bench::mark({
        i <- i %% length(nodes) + 1L
        f(nodes[[i]])
    }, min_iterations = 40, max_iterations = 4000, min_time = min_time, check = FALSE,
    filter_gc = FALSE)
    as.numeric(b$median) * 1e6
}
