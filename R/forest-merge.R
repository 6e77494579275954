#' Join forests
#'
#' Joins forests grown separately (for instance on different machines, or
#' one after another to add trees) into one forest holding all their trees
#' in order: its predictions are those of a forest of these trees.  The
#' forests must have the same formula, the same predictors with the same
#' factor levels, and the same kind of response (with the same classes).
#' When they were grown on the same training cases (the same response and
#' weights), their out-of-bag predictions and importance are joined too;
#' otherwise the joined forest has no out-of-bag predictions, and its
#' importance averages the trees' importance on their own data.  The
#' settings shown by \code{print} are the first forest's.
#'
#' @param x a forest from \code{\link{grow_forest}}.
#' @param y another forest.
#' @param ... more forests.
#' @return A forest of class \code{"linsplit_forest"}.
#' @examples
#' set.seed(1)
#' a <- grow_forest(Species ~ ., data = iris, ntree = 10)
#' b <- grow_forest(Species ~ ., data = iris, ntree = 10)
#' ab <- merge(a, b)
#' ab
#' identical(c(a, b)$trees, ab$trees)
#' @export
merge.linsplit_forest <- function(x, y, ...) join_forests(list(x, y, ...), "merge")

#' @rdname merge.linsplit_forest
#' @export
c.linsplit_forest <- function(x, ...) join_forests(list(x, ...), "c")

join_forests <- function(forests, fn) {
    for (f in forests)
        if (!inherits(f, "linsplit_forest"))
            tree_stop(fn, "every argument must be a forest from grow_forest(), not ", describe(f))
    a <- forests[[1L]]
    shape <- function(f) list(vars = vapply(f$variables, `[[`, "", "kind"),
                              levels = lapply(f$variables, `[[`, "levels"))
    for (f in forests[-1L]) {
        if (!identical(deparse(stats::formula(f$terms)), deparse(stats::formula(a$terms))) ||
            !identical(names(f$variables), names(a$variables)) ||
            !identical(f$response_name, a$response_name))
            tree_stop(fn, "the forests have different formulas (",
                      deparse(stats::formula(a$terms)), " and ",
                      deparse(stats::formula(f$terms)), ")")
        sa <- shape(a)
        sf <- shape(f)
        bad <- which(sa$vars != sf$vars | !mapply(identical, sa$levels, sf$levels))
        if (length(bad))
            tree_stop(fn, "the forests read predictor ", names(a$variables)[bad[1L]],
                      " differently (other factor levels or another type)")
        if (!identical(a$response$kind, f$response$kind) ||
            !identical(a$response$levels, f$response$levels) ||
            !identical(a$response$grid, f$response$grid) ||
            ncol(a$trees[[1L]]$values) != ncol(f$trees[[1L]]$values))
            tree_stop(fn, "the forests have different responses (kind, classes or event times)")
    }
    same_data <- function(f) {
        r <- f$response
        identical(r[c("y", "codes", "time", "status")], a$response[c("y", "codes", "time", "status")]) &&
            identical(f$weights, a$weights) && !is.null(f$oob)
    }
    out <- a
    out$trees <- unlist(lapply(forests, `[[`, "trees"), recursive = FALSE)
    out$seeds <- do.call(cbind, lapply(forests, `[[`, "seeds"))
    out$oob <- if (all(vapply(forests, same_data, NA)))
        list(sums = Reduce(`+`, lapply(forests, function(f) f$oob$sums)),
             counts = Reduce(`+`, lapply(forests, function(f) f$oob$counts)))
    has_imp <- vapply(forests, function(f) !is.null(f$importance), NA)
    out$importance <- if (all(has_imp))
        list(sums = Reduce(`+`, lapply(forests, function(f) f$importance$sums)),
             trees = sum(vapply(forests, function(f) f$importance$trees, 0)))
    out$call <- match.call(sys.function(sys.parent()), sys.call(sys.parent()))
    out
}
