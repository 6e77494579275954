#!/usr/bin/env bash
# Installs what linsplit needs from Debian's packages when it is missing,
# then builds the package and installs it into the project-local library
# .rlib/ (nothing is installed into the system's R library).
#
#   tools/setup.sh [extra Debian packages ...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
for pkg in r-base-dev r-cran-testthat r-cran-mvtnorm r-cran-survival r-cran-rpart libgtest-dev libcerf-dev libboost-dev g++ make "$@"; do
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
echo "setup: building and installing linsplit into .rlib/"
MAKEFLAGS="-j$(nproc)" R CMD INSTALL --preclean --no-multiarch -l .rlib . >.rlib/install.log 2>&1 ||
    { cat .rlib/install.log >&2; exit 1; }
