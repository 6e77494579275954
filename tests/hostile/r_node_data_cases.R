# The cases of node_data() and of the functions that take node data, for
# the hostile-input driver of the R functions (sourced by r_functions.R,
# which defines add(), the pools of hostile values and the valid ones).

# node_data() from every argument of every type, into a valid call.
for (nm in names(hx)) {
    add("node_data", list(x = list(ok = base_x, bad = hx[[nm]]), y = base_y),
        paste("node_data; a variable of x:", nm), "x")
    add("node_data", list(x = hx[[nm]], y = base_y), paste("node_data; x:", nm), "x")
}
for (nm in names(hy))
    add("node_data", list(x = list(v = base_x, f = valid_x$factor), y = hy[[nm]]),
        paste("node_data; y:", nm), "y")
for (nm in names(hw))
    add("node_data", list(x = list(v = valid_x[["double with NA"]]), y = base_y,
                          weights = hw[[nm]]),
        paste("node_data; weights:", nm), "weights")
odd_scores <- c(every_type(2), list(
    "rank" = rank, "a short result" = function(y) y[-1], "text" = function(y) letters,
    "a factor" = function(y) factor(y > 0), "no columns" = function(y) matrix(0, length(y), 0),
    "NA scores" = function(y) rep(NA_real_, length(y)), "a list" = function(y) as.list(y),
    "an error" = function(y) stop("x must be so")))
for (nm in names(odd_scores))
    add("node_data", list(x = list(v = base_x), y = base_y, scores = odd_scores[[nm]]),
        paste("node_data; scores:", nm), "scores", valid = nm == "rank")
surv <- structure(cbind(time = rexp(n), status = rbinom(n, 1, 0.6)), type = "right",
                  class = "Surv")
add("node_data", list(x = list(v = base_x), y = surv), "node_data valid, a survival response",
    valid = TRUE)
add("node_data", list(x = list(v = base_x), y = structure(surv, type = "interval")),
    "node_data; y: a survival response of another type", "y")
for (xn in names(valid_x)) for (yn in c("double", "logical", "factor", "constant")) {
    if (is.data.frame(valid_x[[xn]])) next
    add("node_data", list(x = list(v = valid_x[[xn]], w = base_x), y = valid_y[[yn]]),
        sprintf("node_data valid, x %s, y %s", xn, yn), valid = TRUE)
}

# The functions on node data: a node out of range, a choice of no
# variable, a y or weights given twice, and data whose parts were changed
# behind their locks.
nd <- node_data(list(v = base_x, f = valid_x$factor, u = valid_x$Date, l = valid_x$logical),
                base_y, weights = sample(1:3, n, TRUE))
takers <- list(linstat_test = quick, linstat_expcov = list(), best_split = list(),
               split_profile = list(select = "v"))
for (fn in names(takers)) {
    base <- c(list(x = nd), takers[[fn]])
    add(fn, base, paste(fn, "valid, node data"), valid = TRUE)
    for (nm in names(valid_subsets))
        add(fn, c(base, list(subset = valid_subsets[[nm]])),
            paste0(fn, " on node data; a valid subset: ", nm))
    for (nm in names(hsub))
        add(fn, c(base, list(subset = hsub[[nm]])), paste0(fn, " on node data; subset: ", nm),
            "subset")
    for (nm in names(hs)) {
        a <- base
        a$select <- hs[[nm]]
        add(fn, a, paste0(fn, " on node data; select: ", nm), "select")
    }
    add(fn, c(base, list(y = base_y)), paste(fn, "on node data; y given again"), "y")
    add(fn, c(base, list(weights = rep(1, n))), paste(fn, "on node data; weights given again"),
        "weights")
}
changed_parts <- list(n = 5L, x = list(v = "a"), y_search = matrix(0, 2, 1), weights = 1:3,
                      kinds = character(0), x_search = list())
for (part in names(changed_parts)) for (fn in names(takers)) {
    bad <- node_data(list(v = base_x, f = valid_x$factor), base_y)
    unlockBinding(part, bad)
    assign(part, changed_parts[[part]], envir = bad)
    lockBinding(part, bad)
    add(fn, c(list(x = bad), takers[[fn]]), paste0(fn, " on node data; its ", part, " changed"),
        "data")
    cases[[length(cases)]]$tampered <- TRUE
}
# best_split() of one variable chosen by name, as a grower calls it (a
# native path of its own): nodes, minweights and data changed behind the
# locks, the variable's parts among them.
for (v in c("v", "f", "u", "l")) {
    base <- list(x = nd, select = v)
    add("best_split", base, paste("best_split valid, node data, variable", v), valid = TRUE)
    for (nm in names(hsub))
        add("best_split", c(base, list(subset = hsub[[nm]])),
            paste0("best_split on node data, variable ", v, "; subset: ", nm), "subset")
    for (nm in names(scalars))
        add("best_split", c(base, list(minweight = scalars[[nm]])),
            paste0("best_split on node data, variable ", v, "; minweight: ", nm), "minweight")
}
more_parts <- c(changed_parts, list(levels = list(v = NULL, f = "a"), names = 1:2,
                                    unit_weights = NA, ordinary = "yes",
                                    positions = list(v = 2L, f = 1L),
                                    x = list(v = base_x, f = as.double(valid_x$factor))))
for (part in names(more_parts)) for (v in c("v", "f")) {
    bad <- node_data(list(v = base_x, f = valid_x$factor), base_y)
    unlockBinding(part, bad)
    assign(part, more_parts[[part]], envir = bad)
    lockBinding(part, bad)
    add("best_split", list(x = bad, select = v, subset = 1:6),
        paste0("best_split of ", v, " on node data; its ", part, " changed"), "data")
    cases[[length(cases)]]$tampered <- TRUE
    if (v == "f") next
    # linstat_test() of every variable, as a grower calls it (a native path
    # of its own too).
    add("linstat_test", c(list(x = bad, subset = 1:6), quick),
        paste0("linstat_test on node data; its ", part, " changed"), "data")
    cases[[length(cases)]]$tampered <- TRUE
}
# Splits applied to node data and to nodes of it.
for (v in c("v", "f", "u", "l")) {
    s <- best_split(nd, select = v)
    for (fn in c("split_left", "split_cases")) {
        add(fn, list(split = s, x = nd), paste(fn, "valid, node data, variable", v), valid = TRUE)
        for (nm in names(hsub))
            add(fn, list(split = s, x = nd, subset = hsub[[nm]]),
                paste0(fn, " on node data, variable ", v, "; subset: ", nm), "subset")
        add(fn, list(split = s, x = valid_x), paste0(fn, " of variable ", v, " on other data"), "x")
    }
}
# Changed copies of splits applied to node data: those that split_left()'s
# native path on node data declines (split_sides() then words the error
# or answers), with the ways of being wrong that it reads itself.
node_corrupt <- function(s) {
    u <- unclass(s)
    cls <- function(v) structure(v, class = "linsplit_split")
    sides <- if (is.null(u$left)) list(left = "a", right = "b")
             else list(left = u$left, right = c(u$right, u$left[1]))
    list("a level on both sides" = cls(modifyList(u, sides)),
         "variable NA" = cls(modifyList(u, list(variable = NA_character_))),
         "variable not ASCII" = cls(modifyList(u, list(variable = "v\u00e9"))),
         "fields reordered" = cls(rev(u)),
         "a field twice" = cls(c(u, list(kind = "numeric"))))
}
for (v in c("v", "f", "l")) {
    s <- best_split(nd, select = v)
    for (nm in names(bad <- c(corrupt(s), node_corrupt(s))))
        add("split_left", list(split = bad[[nm]], x = nd, subset = 3:1),
            paste0("split_left on node data, variable ", v, "; split: ", nm), "split",
            valid = nm %in% c("fields reordered", "a field twice"))
}
other <- node_data(list(v = valid_x$factor), base_y)
add("split_left", list(split = best_split(nd, select = "v"), x = other),
    "split_left of a numeric split on node data of a factor of its name", "x")
for (nm in names(hx))
    add("split_cases", list(split = splits[[1]]$s, x = hx[[nm]]), paste("split_cases; x:", nm), "x")
