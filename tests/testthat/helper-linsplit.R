# The entry points, called the way R callers call them.
linstat <- function(x, select, y, weights) {
    .Call("R_LinstatExpCov", x, select, y, weights, PACKAGE = "linsplit")
}
split_at <- function(x, y, weights, minweight) {
    .Call("R_split", x, y, weights, minweight, PACKAGE = "linsplit")
}
