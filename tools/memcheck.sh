#!/usr/bin/env bash
# Memory checks of linsplit, one step at a time or all of them:
#
#   tools/memcheck.sh asan|valgrind|gctorture|tsan|all
#
#   asan       builds the package with AddressSanitizer and
#              UndefinedBehaviorSanitizer into build/asan-lib and runs the
#              testthat suite and the hostile-input harness against it;
#              fails on any sanitizer report.
#   valgrind   runs tests/memcheck/paths.R (every error path and the main
#              paths of both entry points, an interrupted search) under
#              valgrind's memcheck; fails on any error or on bytes
#              definitely lost.
#   gctorture  runs the same paths under gctorture(TRUE) and fails unless
#              every result equals that of a normal run.
#   tsan       builds the package with ThreadSanitizer into build/tsan-lib
#              and runs tests/memcheck/threads.R (searches on two threads)
#              against it; fails on any report of a race.
#
# Each step runs under a time limit and prints its duration.  Logs are kept
# in build/memcheck/.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

step=${1:-all}
case "$step" in
asan | valgrind | gctorture | tsan | all | --step-*) ;;
*)
    echo "usage: tools/memcheck.sh asan|valgrind|gctorture|tsan|all" >&2
    exit 2
    ;;
esac

logs=$root/build/memcheck
mkdir -p "$logs"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

ensure_package() { # Debian package, the command it brings
    command -v "$2" >/dev/null && return 0
    echo "memcheck: installing $1 from Debian's packages"
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -qq && as_root apt-get install -y -qq --no-install-recommends "$1" >/dev/null
}

# The package built normally, into .rlib/.
normal_build() {
    [ -n "${normal_built:-}" ] && return 0
    bash tools/setup.sh || return 1
    normal_built=1
}

# The package built with a sanitizer (name, the -fsanitize= value it must
# pass) into build/<name>-lib, from a copy in build/<name>-src, so that the
# sanitized objects never mix with those of the normal build in src/.  Not
# test-loaded: R can load it only with the sanitizer's runtime preloaded,
# which the runs do.
sanitized_build() {
    local name=$1 flag=$2
    local lib=$root/build/$name-lib src=$root/build/$name-src
    rm -rf "$src" "$lib"
    mkdir -p "$src" "$lib"
    # configure writes src/Makevars from src/Makevars.in in the copy: the
    # worktree's own src/Makevars is whatever its last in-place build left
    # (tools/setup.sh builds from a tarball).
    cp -r DESCRIPTION NAMESPACE configure cleanup src inst "$src"/
    rm -f "$src/src/Makevars"
    [ -d R ] && cp -r R "$src"/
    if ! R_MAKEVARS_USER=$root/tests/memcheck/Makevars.$name MAKEFLAGS="-j$(nproc)" \
        R CMD INSTALL --preclean --no-multiarch --no-test-load -l "$lib" "$src" >"$logs/$name-build.log" 2>&1; then
        cat "$logs/$name-build.log" >&2
        return 1
    fi
    grep -q -- "-fsanitize=$flag" "$logs/$name-build.log" ||
        { echo "memcheck: the sanitizer flags did not reach the compiler" >&2; return 1; }
}

# The path of a sanitizer's runtime library that g++ links against.
sanitizer_runtime() {
    local path
    path=$(g++ -print-file-name="$1")
    if [ ! -e "$path" ]; then
        echo "memcheck: g++ has no $1" >&2
        return 1
    fi
    echo "$path"
}

step_asan() {
    local lib=$root/build/asan-lib log=$logs/asan.log
    local libasan
    normal_build || return 1 # installs what the package and its tests need
    libasan=$(sanitizer_runtime libasan.so) || return 1
    echo "memcheck: building with AddressSanitizer and UndefinedBehaviorSanitizer"
    sanitized_build asan address || return 1

    local status=0
    (
        export R_LIBS=$lib LD_PRELOAD=$libasan
        export ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:abort_on_error=0
        export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
        echo "== testthat suite (sanitized)"
        Rscript --vanilla -e 'testthat::test_dir("tests/testthat", package = "linsplit",
            load_package = "installed", stop_on_failure = TRUE)' || exit 1
        echo "== hostile inputs (sanitized)"
        bash tests/hostile/run.sh || exit 1
    ) >"$log" 2>&1 || status=1
    tail -n 30 "$log"
    if grep -E -q "ERROR: AddressSanitizer|runtime error:|SUMMARY: (Address|UndefinedBehavior)Sanitizer" "$log"; then
        echo "memcheck: sanitizer reports:"
        grep -E -B2 -A25 "ERROR: AddressSanitizer|runtime error:" "$log" | head -n 200
        status=1
    fi
    return $status
}

step_valgrind() {
    local log=$logs/valgrind.log
    ensure_package valgrind valgrind || return 1
    normal_build || return 1
    local status=0
    R_LIBS=$root/.rlib R -d "valgrind --leak-check=full --error-exitcode=1 \
        --errors-for-leak-kinds=definite --track-origins=yes --num-callers=30" \
        --vanilla --no-echo -f tests/memcheck/paths.R --args plain >"$log" 2>&1 || status=1
    grep -E "^paths|^FAIL" "$log"
    grep -A6 "LEAK SUMMARY" "$log" | sed 's/^==[0-9]*== /  /'
    grep "ERROR SUMMARY" "$log" | sed 's/^==[0-9]*== /  /'
    local lost
    lost=$(sed -n 's/.*definitely lost: \([0-9,]*\) bytes.*/\1/p' "$log" | tr -d , | head -n 1)
    if [ -n "$lost" ] && [ "$lost" -gt 0 ]; then
        echo "memcheck: $lost bytes definitely lost"
        grep -B3 -A30 "definitely lost in" "$log" | head -n 200
        status=1
    fi
    if grep -E -q "ERROR SUMMARY: [1-9]" "$log"; then
        echo "memcheck: valgrind reported errors"
        grep -E -A30 "^==[0-9]+== (Invalid|Conditional|Use of uninit|Mismatched|Source and destination)" "$log" | head -n 200
        status=1
    fi
    grep -q "^paths: .* passed, 0 failed" "$log" || status=1
    return $status
}

step_tsan() {
    local lib=$root/build/tsan-lib log=$logs/tsan.log libtsan
    normal_build || return 1
    libtsan=$(sanitizer_runtime libtsan.so) || return 1
    echo "memcheck: building with ThreadSanitizer"
    sanitized_build tsan thread || return 1
    # R's own executable, not the R or Rscript shell scripts, gets the
    # runtime: ThreadSanitizer cannot start inside the shell.
    local status=0
    R_HOME=$(R RHOME) R_LIBS=$lib LD_PRELOAD=$libtsan TSAN_OPTIONS=halt_on_error=1 \
        "$(R RHOME)/bin/exec/R" --vanilla --no-echo -f tests/memcheck/threads.R >"$log" 2>&1 || status=1
    tail -n 20 "$log"
    if grep -q "WARNING: ThreadSanitizer" "$log"; then
        echo "memcheck: ThreadSanitizer reports:"
        grep -A30 "WARNING: ThreadSanitizer" "$log" | head -n 200
        status=1
    fi
    grep -q "^threads: .* passed, 0 failed" "$log" || status=1
    return $status
}

step_gctorture() {
    normal_build || return 1
    R_LIBS=$root/.rlib Rscript --vanilla tests/memcheck/paths.R gctorture
}

passed=0 failed=0
run_step() { # name, time limit in seconds
    local name=$1 limit=$2 start=$SECONDS status
    echo "== memcheck $name (at most $limit s)"
    # The limit covers the whole step; a step past it is ended with its children.
    timeout -k 10 "$limit" bash "${BASH_SOURCE[0]}" "--step-$name"
    status=$?
    [ $status -eq 124 ] && echo "memcheck: $name exceeded its $limit s"
    if [ $status -eq 0 ]; then
        passed=$((passed + 1))
        echo "== memcheck $name: ok ($((SECONDS - start)) s)"
    else
        failed=$((failed + 1))
        echo "== memcheck $name: FAILED ($((SECONDS - start)) s)"
    fi
}

case "$step" in
--step-asan) step_asan; exit ;;
--step-valgrind) step_valgrind; exit ;;
--step-gctorture) step_gctorture; exit ;;
--step-tsan) step_tsan; exit ;;
esac

[ "$step" = asan ] || [ "$step" = all ] && run_step asan 1200
[ "$step" = valgrind ] || [ "$step" = all ] && run_step valgrind 1200
[ "$step" = gctorture ] || [ "$step" = all ] && run_step gctorture 600
[ "$step" = tsan ] || [ "$step" = all ] && run_step tsan 1200
echo "memcheck: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
