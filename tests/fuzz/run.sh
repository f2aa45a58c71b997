#!/usr/bin/env bash
# Runs every fuzz target with libFuzzer for the given seconds each (default
# 60), growing a scratch corpus seeded from the committed one. A crash leaves
# its input in build/fuzz/crashes/: add it to the target's corpus with the fix.
#   tests/fuzz/run.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-60}"; shift || true
QUORVANE_FUZZ=1 scripts/setup.sh
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DQUORVANE_SANITIZE=ON -DQUORVANE_FUZZ=ON >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=($(ls tests/fuzz/corpus))
fi
cmake --build build/fuzz --target "${targets[@]}" -j"$(nproc)"
mkdir -p build/fuzz/crashes
export QT_QPA_PLATFORM=offscreen
for t in "${targets[@]}"; do
  work="build/fuzz/work/$t"; mkdir -p "$work"
  echo "== $t for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=0 "build/fuzz/tests/fuzz/$t" -max_total_time="$seconds" \
    -artifact_prefix=build/fuzz/crashes/"$t"- -print_final_stats=1 \
    "$work" "tests/fuzz/corpus/$t" 2>&1 | grep -E 'stat::number_of_executed_units|ERROR|SUMMARY|Done' || true
done
