#!/usr/bin/env bash
# Builds the source tarball and runs R CMD check --as-cran on it, offline,
# in a temporary directory.  Fails when the check reports an ERROR or a
# WARNING; NOTEs are printed and let through.
#
#   tools/check.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
# The vignette is built with knitr and rmarkdown (which needs pandoc); an
# --as-cran check also wants checkbashisms (devscripts) for ./configure and
# qpdf for the sizes of PDF files.
bash tools/setup.sh r-cran-knitr r-cran-rmarkdown pandoc devscripts qpdf

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
echo "check: building the tarball"
R CMD build --no-manual "$root" >build.log 2>&1 || { cat build.log >&2; exit 1; }
tarball=$(ls linsplit_*.tar.gz)
echo "check: R CMD check --as-cran $tarball"
status=0
# Offline: no look-ups of CRAN's incoming data nor of a time server.
_R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_CRAN_INCOMING_=false \
    _R_CHECK_SYSTEM_CLOCK_=false \
    R CMD check --as-cran --no-manual "$tarball" >check.log 2>&1 || status=$?
log=linsplit.Rcheck/00check.log
[ -f "$log" ] || { cat check.log >&2; exit 1; }
# Every finding with its details, then the summary line.
awk '/(NOTE|WARNING|ERROR)$/ {show = 1} /\.\.\. OK$/ {show = 0} show' "$log"
tail -n 3 "$log"
echo
# The summary line counts every finding, also those whose verdict R prints
# on a line of its own.
if [ "$status" -ne 0 ] || grep -Eq '^Status: .*(WARNING|ERROR)' "$log"; then
    for f in linsplit.Rcheck/*.Rout.fail linsplit.Rcheck/tests/*.Rout.fail; do
        [ -f "$f" ] && { echo "== $f"; tail -n 40 "$f"; }
    done
    echo "check: failed (ERROR or WARNING)" >&2
    exit 1
fi
echo "check: no ERROR, no WARNING"
