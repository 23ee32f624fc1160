#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz") and runs each one for a while
# on its seed corpus in fuzz/corpus; fails when a fuzzer finds a crash.
# FUZZ_SECONDS changes the time per fuzzer (default 60). Inputs that crash
# are kept in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

seconds="${FUZZ_SECONDS:-60}"
artifacts=build-fuzz/artifacts
mkdir -p "$artifacts"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

passed=0
failed=0
for pair in listing:list ini:ini pagecheck:page pagetag:pagetag; do
    name="${pair%%:*}"
    seeds="fuzz/corpus/${pair##*:}"
    # New inputs go to a scratch corpus; the seeds in the tree stay as they are.
    corpus="build-fuzz/corpus/$name"
    mkdir -p "$corpus"
    echo "fuzz_$name: ${seconds}s"
    if timeout --kill-after=30 $((seconds + 120)) "build-fuzz/fuzz/fuzz_$name" \
        -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$name-" "$corpus" "$seeds" >"build-fuzz/fuzz_$name.log" 2>&1; then
        passed=$((passed + 1))
        grep -E '^(Done|stat::)' "build-fuzz/fuzz_$name.log" || true
    else
        failed=$((failed + 1))
        tail -n 60 "build-fuzz/fuzz_$name.log"
        echo "fuzz_$name FAILED; the input is in $artifacts/"
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
