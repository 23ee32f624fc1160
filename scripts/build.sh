#!/usr/bin/env bash
# Configures and builds into build/. With CI=true warnings are errors and a
# test that skips a case fails, also in a build folder configured before.
# --no-tests builds the program alone (scripts/run.sh, scripts/package.sh):
# the tests need packages that only `scripts/setup.sh --tests` installs.
set -euo pipefail
cd "$(dirname "$0")/.."
testing=ON
for arg in "$@"; do
    case "$arg" in
    --no-tests) testing=OFF ;;
    *)
        echo "usage: scripts/build.sh [--no-tests]" >&2
        exit 2
        ;;
    esac
done
ci=OFF
if [ "${CI:-}" = true ]; then
    ci=ON
fi
cmake --preset default -DBUILD_TESTING="$testing" -DVEL_WERROR="$ci" -DVEL_REQUIRE_ALL_TESTS="$ci" >/dev/null
cmake --build --preset default
