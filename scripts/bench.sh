#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them (by hand; not part of CI).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/install-deps.sh
build="$top/build/bench"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DRQ_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] && "$b" "$@"
done
