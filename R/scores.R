#' Log-rank scores of a right-censored response
#'
#' The scores that the tests and the split searches use for a survival
#' response: each case's event indicator minus the Nelson-Aalen cumulative
#' hazard at its time,
#' \deqn{a_i = \delta_i - \hat H(t_i), \qquad \hat H(t) = \sum_{s \le t}
#'   \frac{d(s)}{r(s)},}{a_i = delta_i - H(t_i),  H(t) = sum_{s <= t} d(s) / r(s),}
#' where \eqn{s} runs over the distinct event times, \eqn{d(s)} is the sum
#' of the weights of the cases with an event at time \eqn{s} and
#' \eqn{r(s)} that of the cases at risk at \eqn{s} (time at least
#' \eqn{s}).  Tied times share one step: every case at time \eqn{s}, event
#' or not, has the hazard \eqn{\hat H(s)}{H(s)} that includes the step at
#' \eqn{s} (the log-rank scores for ties).  The scores of the cases weigh
#' to a sum of 0.
#'
#' @section Exactness:
#' With whole-number weights, \eqn{d(s)} and \eqn{r(s)} are exact.  With
#' fractional weights, each \eqn{d(s)} and the weight at each time are
#' summed in case order, and \eqn{r(s)} from the largest time down, each
#' term added to the sum so far and rounded to a double.  The hazard is
#' summed in increasing order of the event times, each step
#' \eqn{d(s) / r(s)} added to the sum so far and rounded to a double (no
#' wider accumulator, as \code{cumsum()} may use), so the scores are the
#' same bits on every platform.
#'
#' @param time the times: a numeric vector (\code{NA} for a missing one).
#' @param status the event indicators, one per case: \code{TRUE} or 1 for
#'   an event, \code{FALSE} or 0 for a censored time (\code{NA} for a
#'   missing one).
#' @param weights case weights: \code{NULL} (every case weighs 1) or
#'   finite non-negative numbers (whole or fractional), one per case.  A case
#'   of weight 0 takes no part in \eqn{d} and \eqn{r}, but has a score.
#' @return A double vector of one score per case, \code{NA} where the time
#'   or the status is missing.
#' @seealso \code{\link{node_data}}, which uses these scores for a
#'   \code{survival::Surv} response.
#' @examples
#' time <- c(3, 5, 5, 8, 10)
#' status <- c(1, 1, 0, 1, 0)
#' logrank_scores(time, status)
#' # The hazard steps: 1/5 at time 3, 1/4 at time 5, 1/2 at time 8.
#' status - cumsum(c(1/5, 1/4, 0, 1/2, 0))[c(1, 2, 2, 4, 4)]
#' @export
logrank_scores <- function(time, status, weights = NULL) {
    time <- strip_asis(time)
    status <- strip_asis(status)
    if (!is.numeric(time) || is.object(time) || !is.null(dim(time)))
        fail("time must be a numeric vector, not ", describe(time))
    n <- length(time)
    if (!(is.numeric(status) || is.logical(status)) || is.object(status) ||
        !is.null(dim(status)))
        fail("status must be a logical or numeric vector, not ", describe(status))
    if (length(status) != n)
        fail("status has ", counted(length(status), "element"), ", but time has ",
             counted(n, "case"))
    status <- as.double(status)
    if (any(!is.na(status) & status != 0 & status != 1))
        fail("status must be 0 or 1 (FALSE or TRUE), but case ",
             which(!is.na(status) & status != 0 & status != 1)[1L], " has ",
             format(status[!is.na(status) & status != 0 & status != 1][1L]))
    w <- if (is.null(weights)) rep.int(1, n) else
        as.double(as_weights(weights, n, "time", whole = FALSE))
    time <- as.double(time)
    known <- !is.na(time) & !is.na(status)
    out <- rep(NA_real_, n)
    if (!any(known)) return(out)
    t <- time[known]
    s <- status[known]
    wk <- w[known]
    distinct <- sort(unique(t))
    at <- match(t, distinct)
    # Sums in case order (rowsum() adds doubles so); whole numbers below
    # 2^53 are exact in any order, and cumsum() may sum the others wider.
    events <- as.vector(rowsum(wk * s, at, reorder = TRUE))
    here <- as.vector(rowsum(wk, at, reorder = TRUE))
    risk <- if (all(wk == round(wk))) rev(cumsum(rev(here))) else running_from_end(here)
    steps <- which(events > 0)
    hazard <- numeric(length(steps))
    sum <- 0
    for (k in seq_along(steps)) {
        sum <- sum + events[steps[k]] / risk[steps[k]]
        hazard[k] <- sum
    }
    # The hazard at each distinct time: that of the last event time at or
    # before it (0 before the first).
    H <- c(0, hazard)[findInterval(seq_along(distinct), steps) + 1L]
    out[known] <- s - H[at]
    out
}

# The sums of x[k:n] for every k, each formed from the last element down in
# doubles.
running_from_end <- function(x) {
    k <- length(x)
    sum <- 0
    while (k > 0L) {
        sum <- sum + x[k]
        x[k] <- sum
        k <- k - 1L
    }
    x
}
