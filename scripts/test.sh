#!/usr/bin/env bash
# Installs what is missing, builds every test under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs them all through CTest.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

bash scripts/install-deps.sh

# The layering check must refuse its fixture's one bad include, then pass the tree.
fixture_out="$(python3 scripts/check-layers.py tests/scripts/layers_fixture || true)"
if ! grep -q 'base/bad.cpp:2: rq_base includes "dicom/net/assoc.h"' <<<"$fixture_out" \
   || [ "$(grep -c . <<<"$fixture_out")" -ne 1 ]; then
  echo "check-layers: the fixture's bad include was not reported as expected:"
  echo "$fixture_out"
  exit 1
fi
python3 scripts/check-layers.py

jobs="$(nproc)"
# Let a clone in another folder reuse the compiled objects of this one.
export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1
build="${RQ_TEST_BUILD_DIR:-$top/build/test}"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DRQ_BUILD_TESTS=ON -DRQ_SANITIZE=ON -DRQ_WERROR=ON \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
cmake --build "$build" -j "$jobs"

# Servers and data sources the tests use live only for this run.
source scripts/test-env.sh
trap rq_test_env_stop EXIT
rq_test_env_start

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest_log="$RQ_TEST_TMP/ctest.log"
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 2>&1 | tee "$ctest_log" || status=$?
summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$ctest_log" | tail -n 1)
total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
failed=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$summary")

# The station itself, built with the sanitizers, through the README's command
# on a fresh embedded database.
run_status=0
run_root="$RQ_TEST_TMP/run-root"
if ! RQ7410_ROOT="$run_root" RQ_RUN_BUILD_DIR="$build" bash scripts/run.sh >"$RQ_TEST_TMP/run.log" 2>&1; then
  cat "$RQ_TEST_TMP/run.log"
  echo "run: the sanitizer build of rq7410 failed through scripts/run.sh"
  run_status=1
  failed=$((failed + 1))
  total=$((total + 1))
else
  total=$((total + 1))
fi

fuzz_status=0
bash scripts/fuzz.sh || fuzz_status=$?

echo "tests: $((total - failed)) passed, $failed failed"
[ "$status" -eq 0 ] && [ "$fuzz_status" -eq 0 ] && [ "$run_status" -eq 0 ]
