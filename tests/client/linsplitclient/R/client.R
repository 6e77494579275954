# The API version of the installed linsplit, and the one the client was
# compiled against.
client_api_version <- function() .Call(client_api_version_c)

# The statistics record of a double x with y, composed by the client from
# linsplit's kernels: masking, weighted sums, linear statistic, moments.
client_expcov <- function(x, y, weights) {
    .Call(client_expcov_c, as.double(x), as.matrix(y) + 0, as.integer(weights))
}

# The maximum absolute standardised statistic of t with mu and Sigma.
client_maxabs <- function(t, mu, Sigma, tol = 0) {
    .Call(client_maxabs_c, as.double(t), as.double(mu), as.double(Sigma), as.double(tol))
}

# The largest element of x, floored at 0 (through the C++ route).
client_max_double <- function(x) .Call(client_max_double_c, as.double(x))

# The tests of a double x with y through the test kernels (see client.c).
client_tests <- function(x, y, weights, B) {
    .Call(client_tests_c, as.double(x), as.matrix(y) + 0, as.integer(weights), as.integer(B))
}

# The cut point of a double x on the cases `subset` (increasing 1-based case
# numbers), with its status code as attribute "status" (0 when it holds).
client_split_subset <- function(x, y, weights, minweight, subset) {
    .Call(client_split_subset_c, as.double(x), as.matrix(y) + 0, as.integer(weights),
          as.integer(minweight), as.integer(subset))
}

# The blocked record of a double x under double weights (blocks: codes
# 1..nblocks), with the kernel's status code as attribute "status".
client_blocked <- function(x, y, weights, blocks, nblocks) {
    .Call(client_blocked_c, as.double(x), as.matrix(y) + 0, as.double(weights),
          as.integer(blocks), as.integer(nblocks))
}
