# The worked client grows its trees from the bare entry points; its first
# split must be the one the R functions find for the chosen variable.

test_that("the tree example runs and splits the root where best_split does", {
    script <- system.file("examples", "tree.R", package = "linsplit")
    expect_true(nzchar(script))
    out <- capture.output(source(script, local = new.env()))
    aq <- airquality[!is.na(airquality$Ozone), ]
    cut <- best_split(aq["Temp"], aq$Ozone, minweight = 7)$cutpoint
    expect_true(any(startsWith(out, "1) root  n = 116")))
    expect_true(any(grepl(sprintf("^  2\\) Temp <= %s ", format(cut)), out)))
    cut_iris <- best_split(iris["Petal.Length"], iris$Species, minweight = 7)$cutpoint
    expect_true(any(grepl(sprintf("^  2\\) Petal.Length <= %s ", format(cut_iris)), out)))
})

test_that("the grower's nodes are their cases: tests and children from the node alone", {
    env <- new.env()
    sys.source(system.file("examples", "tree-grow.R", package = "linsplit"), envir = env)
    d <- node_data(iris[1:4], iris$Species)
    y <- sapply(levels(iris$Species), function(s) as.double(iris$Species == s))
    tree <- env$grow(d)
    right <- tree$kids[[2L]]
    cases <- which(iris$Petal.Length > 1.9)
    expect_identical(right$n, length(cases))
    # The node's test is that of the node's data on their own.
    on_node <- env$node_test(d, cases, 0.05)
    expect_identical(on_node, env$node_test(node_data(iris[cases, 1:4], iris$Species[cases]),
                                            seq_along(cases), 0.05))
    expect_equal(right$mean, colMeans(y[cases, ]))
    # Weights of 2 everywhere double every node's weight and change no split.
    doubled <- env$grow(node_data(iris[1:4], iris$Species, weights = rep(2L, nrow(iris))))
    expect_identical(doubled$kids[[2L]]$n, 2L * right$n)
    expect_identical(env$count_nodes(env$grow(d, maxdepth = 1)), 3L)
    expect_identical(env$count_nodes(env$grow(d, maxdepth = 0)), 1L)
})

test_that("the grower on the R functions grows the tree of its .Call form", {
    env <- new.env()
    sys.source(system.file("examples", "tree-grow.R", package = "linsplit"), envir = env)
    sys.source(system.file("examples", "tree-calls.R", package = "linsplit"), envir = env)
    aq <- airquality[!is.na(airquality$Ozone), ]
    aq$Month <- factor(month.abb[aq$Month], levels = month.abb[5:9])
    d <- node_data(aq[c("Solar.R", "Wind", "Temp", "Month", "Day")], aq$Ozone)
    with_functions <- env$grow(d)
    with_calls <- env$grow(d, test = env$call_test, split = env$call_split)
    strip <- function(node) {
        node$rule$split <- NULL
        node$kids <- lapply(node$kids, strip)
        node
    }
    expect_identical(strip(with_functions), strip(with_calls))
})
