#!/usr/bin/env bash
# Installs what is missing, builds, and makes the Debian package
# build/velcounter_<version>-1_<architecture>.deb with CPack.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh --no-tests
cd build
cpack -G DEB
ls "$PWD"/velcounter_*.deb
