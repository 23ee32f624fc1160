#!/usr/bin/env bash
# Configures and builds into build/. With CI=true warnings are errors and a
# test that skips a case fails, also in a build folder configured before.
set -euo pipefail
cd "$(dirname "$0")/.."
ci=OFF
if [ "${CI:-}" = true ]; then
    ci=ON
fi
cmake --preset default -DVEL_WERROR="$ci" -DVEL_REQUIRE_ALL_TESTS="$ci" >/dev/null
cmake --build --preset default
