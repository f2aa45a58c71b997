#!/usr/bin/env bash
# Installs what is missing, builds and runs every test with CTest, offscreen.
#   ./test.sh             the normal build; its tests make the Debian package,
#                         unpack it and start the program from it
#   ./test.sh --sanitize  the same tests under AddressSanitizer and UBSan
#   ./test.sh --bench     builds and runs the engine and dialog benchmarks instead
set -euo pipefail
cd "$(dirname "$0")"

mode=normal
case "${1:-}" in
  --sanitize) mode=sanitize ;;
  --bench) mode=bench ;;
  "") ;;
  *) echo "usage: ./test.sh [--sanitize|--bench]" >&2; exit 2 ;;
esac

[ "$mode" = bench ] && export QUORVANE_BENCH=1
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

case "$mode" in
  normal)
    cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build/test -j"$jobs"
    ctest --test-dir build/test --output-on-failure -j"$jobs"
    ;;
  sanitize)
    cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON >/dev/null
    cmake --build build/sanitize -j"$jobs"
    ASAN_OPTIONS=halt_on_error=1:detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      ctest --test-dir build/sanitize --output-on-failure -j"$jobs"
    ;;
  bench)
    cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCH=ON >/dev/null
    cmake --build build/bench --target engine_bench views_bench dialogs_bench retouch_bench window_bench batch_bench missing_bench dust_bench tilt_bench -j"$jobs"
    build/bench/bench/engine_bench
    build/bench/bench/views_bench
    build/bench/bench/dialogs_bench
    build/bench/bench/retouch_bench
    build/bench/bench/window_bench
    build/bench/bench/batch_bench
    build/bench/bench/missing_bench
    build/bench/bench/dust_bench
    build/bench/bench/tilt_bench
    ;;
esac
