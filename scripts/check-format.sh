#!/usr/bin/env bash
# Fails when a C++ file differs from what clang-format (.clang-format) makes
# of it. With a git ref (e.g. origin/main) only the files changed since the
# merge base with it are checked; without one, every tracked C++ file.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -gt 0 ]; then
    base=$(git merge-base HEAD "$1")
    mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$base" -- '*.cpp' '*.h')
else
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
fi
if [ ${#files[@]} -eq 0 ]; then
    exit 0
fi
if ! clang-format --dry-run -Werror "${files[@]}"; then
    echo "Format with: clang-format -i <file>" >&2
    exit 1
fi
