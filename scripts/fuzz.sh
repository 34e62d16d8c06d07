#!/usr/bin/env bash
# Runs every fuzz target over its corpus within one time budget for the whole
# stage (RQ_FUZZ_BUDGET seconds of wall time, 120 by default): the targets run
# a core's worth at a time, each for its share of the budget. The targets come
# from the tests' build (scripts/test-build.sh), or RQ_FUZZ_BUILD_DIR's.
# The mutations start from one seed (RQ_FUZZ_SEED, 1 by default; 0 picks one
# at random), so that a run repeats what an earlier run on the same tree did
# and a finding can be replayed; deeper searches set another seed or 0.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
targets=$(ls fuzz/*_fuzz.cpp 2>/dev/null || true)
if [ -z "$targets" ]; then
  exit 0
fi
source scripts/test-build.sh
build="${RQ_FUZZ_BUILD_DIR:-$(rq_test_build_dir)}"
[ -f "$build/CMakeCache.txt" ] || rq_test_build_configure "$build"
build="$(cd "$build" && pwd)"  # the targets run in folders of their own
names=()
for src in $targets; do
  names+=("$(basename "$src" .cpp)")
done
cmake --build "$build" -j "$(nproc)" --target "${names[@]}"

budget="${RQ_FUZZ_BUDGET:-120}"
slots="$(nproc)"
count="${#names[@]}"
rounds=$(( (count + slots - 1) / slots ))
seconds=$(( budget / rounds ))
[ "$seconds" -ge 1 ] || seconds=1
echo "fuzz: $count targets, $slots at a time, ${seconds}s each (budget ${budget}s)"

work_root="$(mktemp -d)"
trap 'rm -rf "$work_root"' EXIT
failed=0
running=()
finish() {  # waits for the oldest running target
  local entry="${running[0]}" pid name
  running=("${running[@]:1}")
  pid="${entry%%:*}"
  name="${entry#*:}"
  if ! wait "$pid"; then
    tail -n 40 "$work_root/$name/log"
    # What it found, to replay where the run's files are gone.
    for found in "$work_root/$name"/crash-* "$work_root/$name"/timeout-* "$work_root/$name"/oom-* \
                 "$work_root/$name"/slow-unit-*; do
      [ -f "$found" ] || continue
      echo "fuzz: $name found $(basename "$found"): $(head -c 8192 "$found" | base64 -w0)"
    done
    echo "fuzz: $name failed"
    failed=1
  fi
}
for name in "${names[@]}"; do
  [ "${#running[@]}" -lt "$slots" ] || finish
  corpus="fuzz/corpus/$name"
  [ -d "$corpus" ] || corpus="fuzz/corpus/${name%_fuzz}"
  work="$work_root/$name"
  mkdir -p "$work/corpus"
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work/corpus"/ 2>/dev/null || true
  ( cd "$work" && "$build/fuzz/$name" -max_total_time="$seconds" -seed="${RQ_FUZZ_SEED:-1}" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=0 corpus >"$work/log" 2>&1 ) &
  running+=("$!:$name")
done
while [ "${#running[@]}" -gt 0 ]; do
  finish
done
[ "$failed" -eq 0 ] || exit 1
echo "fuzz: all targets ran clean"
