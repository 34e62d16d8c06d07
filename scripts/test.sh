#!/usr/bin/env bash
# Installs what is missing, checks the layering, builds the tests, the fuzz
# targets and the benchmarks once (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer), runs every test through CTest with every
# outside tool required, then the station, every benchmark once, the threaded
# libraries' tests under ThreadSanitizer (scripts/tsan.sh) and the fuzz
# targets within one time budget.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

bash scripts/install-deps.sh

# The layering check must report exactly its fixture's holes, then pass the tree.
fixture=tests/scripts/layers_fixture
if ! fixture_diff="$(diff <(python3 scripts/check-layers.py "$fixture" || true) "$fixture/expected.txt")"; then
  echo "check-layers: the fixture's holes were not reported as expected ('<' reported, '>' expected):"
  echo "$fixture_diff"
  exit 1
fi
python3 scripts/check-layers.py

# A merge left half-done must not land: refuse conflict markers in tracked text.
if markers="$(git grep -nE '^(<<<<<<< |>>>>>>> )' -- . ':!tests/scripts/layers_fixture' 2>/dev/null)"; then
  echo "test.sh: unresolved merge markers:"
  echo "$markers"
  exit 1
fi

jobs="$(nproc)"
source scripts/test-build.sh
build="$(rq_test_build_dir)"
rq_test_build_configure "$build"
cmake --build "$build" -j "$jobs"

# Servers and data sources the tests use live only for this run.
source scripts/test-env.sh
trap rq_test_env_stop EXIT
rq_test_env_start

# A test whose outside tool (dcmtk, GDCM, netpbm, Orthanc, PostgreSQL, fonts)
# is missing fails here instead of skipping.
export RQ_REQUIRE_TOOLS=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest_log="$RQ_TEST_TMP/ctest.log"
status=0
# Most tests wait on peers, servers and files more than they compute: two per
# core keep a small machine busy.
ctest --test-dir "$build" --output-on-failure -j "${RQ_TEST_JOBS:-$((2 * jobs))}" --timeout 300 2>&1 |
  tee "$ctest_log" || status=$?
summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$ctest_log" | tail -n 1)
total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
failed=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$summary")

# The station itself, built with the sanitizers, through the README's command
# on a fresh embedded database: started, awaited until its signal listener
# listens, signed off by a worklist's ZELTO_SIGNOFF with status 0.
run_status=0
if ! bash scripts/station-run.sh "$build" "$RQ_TEST_TMP/station" 2>&1 | tee "$RQ_TEST_TMP/station.out"; then
  echo "run: the sanitizer build of rq7410 failed its run through scripts/run.sh"
  run_status=1
  failed=$((failed + 1))
  total=$((total + 1))
else
  total=$((total + 1))
fi

# Every benchmark of the same build, each case for one iteration, a core's
# worth at a time: one that no longer builds (the build above failed then),
# crashes or trips a sanitizer fails here. Their timings mean nothing under
# the sanitizers and are not shown.
bench_status=0
bench_logs="$RQ_TEST_TMP/bench"
mkdir -p "$bench_logs"
ls "$build"/bench/bench_* | xargs -P "$jobs" -I{} bash -c \
  'log="$1/$(basename "$0").log"; "$0" --benchmark_min_time=0 >"$log" 2>&1 ||
     { tail -n 40 "$log"; echo "bench: $(basename "$0") failed"; exit 1; }' {} "$bench_logs" || bench_status=1
[ "$bench_status" -ne 0 ] || echo "bench: every benchmark ran once, clean"

# The threaded libraries' tests once more under ThreadSanitizer.
tsan_status=0
bash scripts/tsan.sh || tsan_status=$?

fuzz_status=0
RQ_FUZZ_BUILD_DIR="$build" bash scripts/fuzz.sh || fuzz_status=$?

# CI shows only the end of what this prints: name what failed there again.
if [ "$status" -ne 0 ]; then
  sed -n '/The following tests FAILED:/,$p' "$ctest_log" | grep -aE 'FAILED|^[[:space:]]+[0-9]+ - ' || true
  # An end-to-end run's faults are far above its last lines.
  grep -a -A 30 '^e2e: FAILED' "$ctest_log" | cut -c1-300 | head -n 70 || true
fi
[ "$run_status" -eq 0 ] || grep -a '^station: ' "$RQ_TEST_TMP/station.out" || true
echo "tests: $((total - failed)) passed, $failed failed"
[ "$status" -eq 0 ] && [ "$fuzz_status" -eq 0 ] && [ "$run_status" -eq 0 ] && [ "$bench_status" -eq 0 ] &&
  [ "$tsan_status" -eq 0 ]
