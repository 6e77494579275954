#!/usr/bin/env bash
# Hostile inputs for the entry points, for the R functions, for the labels
# of their records and for the tree functions, then interrupts of long
# searches and trees.
# Expects linsplit installed in a library on R_LIBS (tools/test.sh does that).
#
#   tests/hostile/run.sh [--seed=N] [--workers=N]   (flags for both drivers)
#
# Each child's address space is capped at 4 GiB so that the cases whose
# documented result needs gigabytes end in R's allocation error rather than
# in the kernel's OOM killer.  Under AddressSanitizer (libasan preloaded)
# there is no cap, since its shadow memory reserves terabytes of address
# space, and those cases are left out.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

if [[ "${LD_PRELOAD:-}" != *asan* ]]; then
    export HOSTILE_ULIMIT_KB=${HOSTILE_ULIMIT_KB:-4194304}
    export HOSTILE_BIG=${HOSTILE_BIG:-1}
fi
status=0
Rscript --vanilla tests/hostile/harness.R "$@" || status=1
Rscript --vanilla tests/hostile/r_functions.R "$@" || status=1
Rscript --vanilla tests/hostile/labels.R "$@" || status=1
Rscript --vanilla tests/hostile/tree.R "$@" || status=1
Rscript --vanilla tests/hostile/interrupt.R || status=1
# A cap on the address space, which AddressSanitizer's shadow memory cannot
# live with.
if [[ "${LD_PRELOAD:-}" != *asan* ]]; then
    Rscript --vanilla tests/hostile/memory.R || status=1
fi
exit $status
