# Growing small binary trees with linsplit's R functions on node data.
#
#   R_LIBS=.rlib Rscript inst/examples/tree.R        (from the repository root)
#   source(system.file("examples", "tree.R", package = "linsplit"))
#
# The grower itself is in tree-grow.R, beside this file: the data are
# prepared once by node_data(), a node is the vector of its case numbers,
# and every call at a node reads that node's cases only.  See there for
# the test and the rules of the tree.
library(linsplit)
sys.source(system.file("examples", "tree-grow.R", package = "linsplit"),
           envir = environment())

# Ozone against the other variables of airquality, for the days on which
# Ozone was measured; Month as an unordered factor, so that its split is a
# division of the months.
aq <- airquality[!is.na(airquality$Ozone), ]
aq$Month <- factor(month.abb[aq$Month], levels = month.abb[5:9])
aq_data <- node_data(aq[c("Solar.R", "Wind", "Temp", "Month", "Day")], aq$Ozone)
aq_tree <- grow(aq_data)
cat("Ozone (airquality), mean in each node; * marks a leaf, [ ] the test of the\n",
    "chosen variable (c: maximum standardised statistic, p: adjusted p-value, or\n",
    "the bound of it that settled the node)\n", sep = "")
print_tree(aq_tree, function(m) sprintf("mean Ozone %.1f", m))

# Species in iris, as the three indicator columns of the factor, against
# the four measurements.
iris_tree <- grow(node_data(iris[1:4], iris$Species))
cat("\nSpecies (iris), majority species and its share in each node\n")
print_tree(iris_tree, function(m) sprintf("%s (%.0f%%)", names(m)[which.max(m)],
                                          100 * max(m)))
