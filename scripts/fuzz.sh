#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each over its corpus and for a
# short bounded time.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
targets=$(ls fuzz/*_fuzz.cpp 2>/dev/null || true)
if [ -z "$targets" ]; then
  exit 0
fi
build="${RQ_FUZZ_BUILD_DIR:-$top/build/fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRQ_BUILD_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
seconds="${RQ_FUZZ_SECONDS:-20}"
# The targets run side by side; each gets the same bounded time.
work_root="$(mktemp -d)"
trap 'rm -rf "$work_root"' EXIT
pids=()
names=()
for src in $targets; do
  name=$(basename "$src" .cpp)
  corpus="fuzz/corpus/$name"
  [ -d "$corpus" ] || corpus="fuzz/corpus/${name%_fuzz}"
  work="$work_root/$name"
  mkdir -p "$work/corpus"
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work/corpus"/ 2>/dev/null || true
  echo "fuzz: $name for ${seconds}s"
  ( cd "$work" && "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=0 corpus >"$work/log" 2>&1 ) &
  pids+=("$!")
  names+=("$name")
done
failed=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    tail -n 40 "$work_root/${names[$i]}/log"
    echo "fuzz: ${names[$i]} failed"
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "fuzz: all targets ran clean"
