#!/usr/bin/env bash
# Installs the client package, which calls linsplit's kernels through
# <linsplit_api.h>, into a temporary library and checks what it computes.
# Expects linsplit installed in .rlib/ (tools/setup.sh).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/lib"
# Built from a copy, so that no object files land in the repository.
cp -R tests/client/linsplitclient "$tmp/"
export R_LIBS="$tmp/lib:$root/.rlib${R_LIBS:+:$R_LIBS}"
R CMD INSTALL --no-multiarch -l "$tmp/lib" "$tmp/linsplitclient" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log" >&2; echo "client: installation failed" >&2; exit 1; }
Rscript tests/client/check.R
