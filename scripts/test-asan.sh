#!/usr/bin/env bash
# Builds with AddressSanitizer and UBSan into build-asan/ and runs every test
# there (window tests on a virtual display). The first finding of either ends
# the test that made it, and so fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
cmake --preset asan >/dev/null
cmake --build --preset asan
exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset asan "$@"
