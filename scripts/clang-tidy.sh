#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the project's own sources
# in the compile database of build/, and over the fuzzers in that of the fuzz
# preset (build-fuzz/, configured with clang), and fails on any finding.
# Builds first: the sources include moc and uic output that only the build
# generates.
# CLANG_TIDY_JOBS changes the number of parallel runs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v run-clang-tidy-14 >/dev/null; then
    scripts/setup.sh --tests
fi
scripts/build.sh

jobs="${CLANG_TIDY_JOBS:-$(nproc)}"
# Our sources only: not the moc and rcc files CMake writes into build/.
sources="^$(pwd)/(src|tests|tools|fuzz)/.*\.cpp$"
status=0
start=$SECONDS
# run-clang-tidy prints each command line and clang-tidy counts the compiler
# warnings it hid in system headers; only the findings are left in the output.
tidy() {
    run-clang-tidy-14 -p "$1" -quiet -j "$jobs" "$2" 2>&1 \
        | { grep -vE $'^(clang-tidy-14 |(\e\\[[0-9;]*m)*[0-9]+ warnings? generated\\.$)' || true; }
}
tidy build "$sources" || status=1
# The fuzzers are built only by their preset; its configuration writes the
# compile database they need (they include no generated file).
cmake --preset fuzz >/dev/null
tidy build-fuzz "^$(pwd)/fuzz/.*\.cpp$" || status=1
echo "clang-tidy: $((SECONDS - start))s"
if [ "$status" -ne 0 ]; then
    echo "clang-tidy found problems (see above; .clang-tidy says what is checked)" >&2
fi
exit "$status"
