#!/usr/bin/env bash
# The ThreadSanitizer stage of test.sh: builds the test programs of the
# libraries that run threads (the trace log, threads and locks of base; the
# signal sender tasks, queues and events of platform; the image server's
# workers and readers; the window system's threads and cross-thread sends;
# the clipboard; the web browser control's fetches; the study model's background fetch and study completion) with clang -fsanitize=thread in a folder of its own through
# the tests' compiler cache, and runs their tests with halt_on_error=1: one
# report fails the run. It first proves that it catches a race: the program
# tests/scripts/tsan_check/racy_counter.cpp has one on purpose and must be
# reported. scripts/tsan-suppressions.txt names outside libraries only.
# test.sh runs it inside its test environment; run alone, it starts one.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
source scripts/test-build.sh
build="$(rq_tsan_build_dir)"
rq_tsan_build_configure "$build"
jobs="$(nproc)"
cmake --build "$build" -j "$jobs" --target rq_tsan_tests

export TSAN_OPTIONS="halt_on_error=1:allocator_may_return_null=1:suppressions=$top/scripts/tsan-suppressions.txt"
check_log="$(mktemp)"
trap 'rm -f "$check_log"' EXIT
if "$build/tests/tsan_racy_check" >"$check_log" 2>&1 || ! grep -q 'WARNING: ThreadSanitizer: data race' "$check_log"; then
  cat "$check_log"
  echo "tsan: the racy check program passed unreported; this stage would miss real races"
  exit 1
fi
echo "tsan: the racy check program was caught, as it must be"

if [ -z "${RQ_TEST_TMP:-}" ]; then
  source scripts/test-env.sh
  trap 'rm -f "$check_log"; rq_test_env_stop' EXIT
  rq_test_env_start
fi
export RQ_REQUIRE_TOOLS=1
ctest --test-dir "$build" --output-on-failure -j "${RQ_TEST_JOBS:-$((2 * jobs))}" --timeout 300
