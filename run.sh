#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the program with the
# given files and folders.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target quorvane -j"$(nproc)"
exec build/release/window/quorvane "$@"
