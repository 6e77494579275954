#!/usr/bin/env bash
# Builds the native test program and runs it against the installed library.
#
#   tests/native/run.sh [path/to/linsplit.so] [gtest flags ...]
#   NATIVE_VALGRIND=1 tests/native/run.sh   (every read and write checked)
#   NATIVE_GCTORTURE=1 tests/native/run.sh  (a collection at every allocation)
#
# Expects R, g++ and GoogleTest (libgtest-dev) from Debian's packages, and the
# package installed into .rlib/ by tools/setup.sh.  Exits non-zero on failure.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

so=${1:-$root/.rlib/linsplit/libs/linsplit.so}
[ $# -gt 0 ] && shift
[ -f "$so" ] || { echo "native tests: no library at $so (run tools/setup.sh)" >&2; exit 1; }

R_HOME=$(R RHOME)
export R_HOME
export R_LIBS="$root/.rlib${R_LIBS:+:$R_LIBS}"

build="$here/build"
mkdir -p "$build"
# Same floating-point rules as the library (src/Makevars): no fused
# multiply-add, so that the exactness tests compare like with like.
cxxflags=(-std=c++17 -O2 -g -Wall -Wextra -ffp-contract=off -pthread -DR_NO_REMAP
    "-DLINSPLIT_R_HOME=\"$R_HOME\"" -I"$root/inst/include" -I"$root/src")
read -r -a rcpp <<<"$(R CMD config --cppflags)"
read -r -a rld <<<"$(R CMD config --ldflags)"

objects=()
for src in "$here"/*.cpp; do
    obj="$build/$(basename "${src%.cpp}").o"
    objects+=("$obj")
    # Rebuild when the source, the harness or the library's headers changed.
    if [ ! -f "$obj" ] || [ -n "$(find "$src" "$here/harness.h" "$root/inst/include" \
        "$root/src" "$root/tests/common" -newer "$obj" 2>/dev/null)" ]; then
        g++ "${cxxflags[@]}" "${rcpp[@]}" -c "$src" -o "$obj" &
    fi
done
# The p-value kernels of src/teststat/ that the library does not export are
# tested on their raw arrays: their sources are compiled into the program.
for src in "$root"/src/teststat/{far_part,projected_fourier,projected_box,projected_polygon,projected_normal,bivariate_normal,tail_bounds,negative_product_form,collinear_halves}.cpp "$root"/src/teststat/faddeeva.c; do
    base=$(basename "$src")
    obj="$build/kernel_${base%.*}.o"
    objects+=("$obj")
    if [ ! -f "$obj" ] || [ -n "$(find "$root/src/teststat" -newer "$obj" 2>/dev/null)" ]; then
        case "$src" in
        *.c) gcc -O2 -g -ffp-contract=off "${rcpp[@]}" -c "$src" -o "$obj" & ;;
        *) g++ "${cxxflags[@]}" "${rcpp[@]}" -c "$src" -o "$obj" & ;;
        esac
    fi
done
wait_all() { local rc=0; for job in $(jobs -p); do wait "$job" || rc=1; done; return $rc; }
wait_all || { echo "native tests: build failed" >&2; exit 1; }

g++ -pthread -o "$build/linsplit_native_tests" "${objects[@]}" \
    -lgtest -lcerf "${rld[@]}" -ldl -Wl,-rpath,"$R_HOME/lib"

# A crash or a hang fails the run.  NATIVE_VALGRIND=1 runs the program
# under valgrind, where any invalid read or write fails it too.
runner=(timeout 600)
if [ "${NATIVE_VALGRIND:-0}" = 1 ]; then
    runner=(timeout 1800 valgrind -q --error-exitcode=9)
fi
exec "${runner[@]}" "$build/linsplit_native_tests" "$so" "$@" </dev/null
