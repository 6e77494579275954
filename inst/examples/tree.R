# Growing a small binary tree with linsplit's entry points.
#
#   R_LIBS=.rlib Rscript inst/examples/tree.R        (from the repository root)
#   source(system.file("examples", "tree.R", package = "linsplit"))
#
# The data are prepared once: a list of variables, a double response matrix
# y and integer case weights.  A node is nothing but a weight vector, with 0
# for every case outside it, so no data are ever subset or copied.  At each
# node:
#
#   1. node_tests() tests every variable with R_LinstatTest: from its linear
#      statistic T with conditional expectation mu and covariance Sigma, the
#      statistic c = max_k |T_k - mu_k| / sqrt(Sigma_kk) over the components
#      of positive variance (?linsplit-package, "Zero variances").
#   2. Its p-value is the asymptotic one, P(max_k |Z_k| >= c) for Z normal
#      with the correlations of those components (mvtnorm's integration,
#      which draws from R's random numbers: set.seed() makes a tree
#      reproducible), and over the m variables Bonferroni's min(1, m p).
#   3. The node stays a leaf when it weighs less than 20, or when no
#      adjusted p-value is below 0.05.  Otherwise the variable with the
#      smallest p-value (the largest c among equal ones) is split by R_split
#      with at least 7 cases on each side.  Cases missing that variable
#      follow the heavier side.
library(linsplit)

# c and its adjusted p-value for every variable of the node.  Any function
# of (vars, y, w) that returns such a data frame can take its place.
node_tests <- function(vars, y, w) {
    tests <- .Call("R_LinstatTest", vars, rep(TRUE, length(vars)), y, w, "maximum", "two.sided",
                   "asymptotic", 1L, 0.001, 25000L, PACKAGE = "linsplit")
    data.frame(variable = names(vars), statistic = tests[1L, ],
               p = pmin(1, length(vars) * tests[3L, ]))
}

# Which cases of the node go left, as a logical vector (NA where x is
# missing); NULL when R_split finds no admissible split.
split_node <- function(x, y, w, minweight) {
    cut <- .Call("R_split", x, y, w, as.integer(minweight), PACKAGE = "linsplit")
    if (anyNA(cut)) return(NULL)
    if (is.factor(x) && !is.ordered(x)) {
        left_levels <- levels(x)[cut == 1L]
        list(left = x %in% left_levels & !is.na(x),
             label = paste0("in {", paste(left_levels, collapse = ", "), "}"),
             other = paste0("in {", paste(levels(x)[cut == 2L], collapse = ", "), "}"))
    } else {
        list(left = as.double(x) <= cut, label = paste("<=", format(cut)),
             other = paste(">", format(cut)))
    }
}

grow <- function(vars, y, w, minbucket = 7L, minnode = 20L, alpha = 0.05,
                 label = "root", id = 1L) {
    node <- list(id = id, label = label, n = sum(w), mean = colSums(y * w) / sum(w))
    if (node$n < minnode) return(node)
    tests <- node_tests(vars, y, w)
    best <- order(tests$p, -tests$statistic)[1L]
    node$test <- tests[best, ]
    if (!(tests$p[best] < alpha)) return(node)
    x <- vars[[best]]
    s <- split_node(x, y, w, minbucket)
    if (is.null(s)) return(node)
    left <- s$left
    heavier_left <- sum(w[left %in% TRUE]) >= sum(w[left %in% FALSE])
    left[is.na(left)] <- heavier_left
    name <- names(vars)[best]
    node$kids <- list(
        grow(vars, y, w * left, minbucket, minnode, alpha, paste(name, s$label), 2L * id),
        grow(vars, y, w * !left, minbucket, minnode, alpha, paste(name, s$other),
             2L * id + 1L))
    node
}

print_tree <- function(node, describe, depth = 0L) {
    pad <- strrep("  ", depth)
    head <- sprintf("%s%d) %s  n = %d  %s", pad, node$id, node$label, node$n,
                    describe(node$mean))
    if (!is.null(node$test))
        head <- sprintf("%s  [%s: c = %.2f, p = %.2g]", head, node$test$variable,
                        node$test$statistic, node$test$p)
    cat(head, if (is.null(node$kids)) " *" else "", "\n", sep = "")
    for (kid in node$kids) print_tree(kid, describe, depth + 1L)
}

# Ozone against the other variables of airquality, for the days on which
# Ozone was measured; Month as an unordered factor, so that its split is a
# division of the months.
aq <- airquality[!is.na(airquality$Ozone), ]
aq$Month <- factor(month.abb[aq$Month], levels = month.abb[5:9])
aq_vars <- lapply(aq[c("Solar.R", "Wind", "Temp", "Month", "Day")], identity)
aq_y <- matrix(as.double(aq$Ozone), ncol = 1L)
set.seed(1)
aq_tree <- grow(aq_vars, aq_y, rep(1L, nrow(aq)))
cat("Ozone (airquality), mean in each node; * marks a leaf, [ ] the test of the\n",
    "chosen variable (c: maximum standardised statistic, p: adjusted p-value)\n", sep = "")
print_tree(aq_tree, function(m) sprintf("mean Ozone %.1f", m))

# Species in iris, as three indicator columns of y, against the four
# measurements.
iris_vars <- as.list(iris[1:4])
iris_y <- sapply(levels(iris$Species), function(s) as.double(iris$Species == s))
iris_tree <- grow(iris_vars, iris_y, rep(1L, nrow(iris)))
cat("\nSpecies (iris), majority species and its share in each node\n")
print_tree(iris_tree, function(m) sprintf("%s (%.0f%%)", names(m)[which.max(m)],
                                          100 * max(m)))
