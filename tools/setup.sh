#!/usr/bin/env bash
# Installs what linsplit needs from Debian's packages when it is missing,
# then builds the package with its vignette (R CMD build, which knits it
# with knitr and rmarkdown through pandoc) and installs the built package
# into the project-local library .rlib/, so that vignette("linsplit") finds
# it there (nothing is installed into the system's R library).
#
#   tools/setup.sh [extra Debian packages ...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
for pkg in r-base-dev r-cran-testthat r-cran-mvtnorm r-cran-survival r-cran-rpart r-cran-future r-cran-future.apply \
    r-cran-progressr r-cran-knitr \
    r-cran-rmarkdown pandoc libgtest-dev libcerf-dev libboost-dev g++ make "$@"; do
    installed "$pkg" || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]} from Debian's packages"
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "setup: need root (or sudo) to install ${missing[*]}" >&2; exit 1; }
        sudo=sudo
    fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

mkdir -p .rlib
echo "setup: building linsplit with its vignette and installing it into .rlib/"
export MAKEFLAGS="-j$(nproc)"
built=$(mktemp -d)
trap 'rm -rf "$built"' EXIT
(cd "$built" && R CMD build --no-manual --no-resave-data "$root") >.rlib/build.log 2>&1 ||
    { cat .rlib/build.log >&2; exit 1; }
R CMD INSTALL --no-multiarch -l .rlib "$built"/linsplit_*.tar.gz >.rlib/install.log 2>&1 ||
    { cat .rlib/install.log >&2; exit 1; }
