#!/usr/bin/env bash
# Saved outputs of linsplit: makes them, or checks a build against them.
#
#   tests/golden/run.sh make  [--lib DIR] [--so FILE] [--jobs N]
#   tests/golden/run.sh check [--lib DIR] [--so FILE] [--jobs N] [--renames FILE]
#
# --lib: the R library that holds the linsplit to run (default .rlib/ of
#        this work tree, as tools/setup.sh installs it);
# --so:  the shared library whose kernels the native calls look up
#        (default DIR/linsplit/libs/linsplit.so);
# --jobs: processes for the R calls (default: the cores, at most 12);
# --renames: the allowed message changes (default renamed-messages.tsv).
#
# make writes expected/r.rds (the R-level calls) and expected/native.txt.xz
# (the kernel calls).  check runs the same calls and compares every output
# with the saved one, bit for bit, and every error message exactly, but for
# the renames listed in renamed-messages.tsv; it prints each difference and
# exits non-zero if there is any.  See README.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

mode=${1:-}
case "$mode" in
make | check) shift ;;
*) echo "usage: $0 make|check [--lib DIR] [--so FILE] [--jobs N] [--renames FILE]" >&2; exit 2 ;;
esac
lib="$root/.rlib"
so=""
renames="$here/renamed-messages.tsv"
jobs=$(nproc)
[ "$jobs" -gt 12 ] && jobs=12
while [ $# -gt 0 ]; do
    case "$1" in
    --lib) lib=$(cd "$2" && pwd); shift 2 ;;
    --so) so=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --renames) renames=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    *) echo "golden: unknown option $1" >&2; exit 2 ;;
    esac
done
so=${so:-$lib/linsplit/libs/linsplit.so}
[ -f "$lib/linsplit/DESCRIPTION" ] || { echo "golden: no linsplit in $lib (run tools/setup.sh)" >&2; exit 1; }
[ -f "$so" ] || { echo "golden: no library at $so" >&2; exit 1; }

# Base R's own messages (a few outputs are theirs) in English.
export LC_ALL=C LANGUAGE=en
export R_LIBS="$lib"
R_HOME=$(R RHOME)
export R_HOME
start=$SECONDS

build="$here/build"
mkdir -p "$build"
work=$(mktemp -d "$build/run.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The native program: the library's floating-point rules (no contraction),
# and only <linsplit.h> of its headers.
cxxflags=(-std=c++17 -O2 -Wall -Wextra -ffp-contract=off -DR_NO_REMAP
    "-DGOLDEN_R_HOME=\"$R_HOME\"" -I"$root/inst/include")
read -r -a rcpp <<<"$(R CMD config --cppflags)"
read -r -a rld <<<"$(R CMD config --ldflags)"
objects=()
for src in "$here"/native/*.cpp; do
    obj="$build/$(basename "${src%.cpp}").o"
    objects+=("$obj")
    if [ ! -f "$obj" ] || [ -n "$(find "$src" "$here/native/golden.h" "$here/../common" \
        "$root/inst/include" -newer "$obj" 2>/dev/null)" ]; then
        (g++ "${cxxflags[@]}" "${rcpp[@]}" -c "$src" -o "$obj.$$" && mv -f "$obj.$$" "$obj") &
    fi
done
for job in $(jobs -p); do wait "$job" || { echo "golden: native build failed" >&2; exit 1; }; done
# Linked under another name and renamed, so that a run beside this one
# never sees a half-written program.
if [ ! -x "$build/golden_native" ] || [ -n "$(find "${objects[@]}" -newer "$build/golden_native")" ]; then
    g++ -o "$work/golden_native" "${objects[@]}" "${rld[@]}" -ldl -Wl,-rpath,"$R_HOME/lib"
    mv -f "$work/golden_native" "$build/golden_native"
fi

# The native calls in shards beside the R calls.
shards=3
native_pids=()
for k in $(seq 0 $((shards - 1))); do
    timeout 900 "$build/golden_native" "$so" "$work/native-$k.txt" "$k" "$shards" \
        </dev/null 2>"$work/native-$k.log" &
    native_pids+=($!)
done
r_status=0
timeout 900 Rscript --vanilla "$here/run.R" "$work/r.rds" "$jobs" </dev/null || r_status=$?
native_status=0
for pid in "${native_pids[@]}"; do wait "$pid" || native_status=$?; done
cat "$work"/native-*.log
[ "$r_status" -eq 0 ] || { echo "golden: the R calls failed (status $r_status)" >&2; exit 1; }
[ "$native_status" -eq 0 ] || { echo "golden: the native calls failed (status $native_status)" >&2; exit 1; }
LC_ALL=C sort "$work"/native-*.txt >"$work/native.txt"

if [ "$mode" = make ]; then
    mkdir -p "$here/expected"
    Rscript --vanilla -e 'x <- readRDS(commandArgs(TRUE)[1]); saveRDS(x, commandArgs(TRUE)[2], compress = "xz")' \
        "$work/r.rds" "$here/expected/r.rds"
    xz -9e -c "$work/native.txt" >"$here/expected/native.txt.xz"
    echo "golden: saved $(Rscript --vanilla -e 'cat(length(readRDS(commandArgs(TRUE)[1])$results))' "$here/expected/r.rds") R outputs and $(wc -l <"$work/native.txt") native outputs in $((SECONDS - start)) s"
    exit 0
fi

xz -dc "$here/expected/native.txt.xz" >"$work/native-expected.txt"
status=0
Rscript --vanilla "$here/compare.R" "$here/expected/r.rds" "$work/r.rds" \
    "$work/native-expected.txt" "$work/native.txt" "$renames" || status=$?
echo "golden: check took $((SECONDS - start)) s"
exit $status
