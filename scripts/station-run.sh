#!/usr/bin/env bash
# The station once, as scripts/test.sh runs it: started through the README's
# command (scripts/run.sh) on a fresh embedded database, awaited until it
# brings up its main window, stopped with SIGTERM. It must end by itself with
# status 0 and nothing from the sanitizers.
#   bash scripts/station-run.sh BUILD_DIR WORK_DIR
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
build="$1"
work="$2"
root="$work/run-root"
out="$work/run.log"
log="$root/c/zelto/logs/zelto.log"
rm -rf "$root"
mkdir -p "$work"
RQ7410_ROOT="$root" RQ_RUN_BUILD_DIR="$build" bash scripts/run.sh >"$out" 2>&1 &
pid=$!

fail() {
  kill -KILL "$pid" 2>/dev/null
  cat "$out"
  [ -f "$log" ] && tail -n 40 "$log"
  echo "station: $1"
  exit 1
}

# run.sh builds first, then becomes the station (exec keeps the process).
for _ in $(seq 1 "${RQ_STATION_WAIT:-3000}"); do
  grep -q "Bringing up main window\.\.\." "$log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "Bringing up main window\.\.\." "$log" 2>/dev/null || fail "it never brought up its main window"
kill -TERM "$pid"
for _ in $(seq 1 600); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "it did not end within 60 s of SIGTERM"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "it ended with status $status after SIGTERM"
if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: [A-Za-z]*Sanitizer' "$out"; then
  fail "the sanitizers reported"
fi
echo "station: started, brought up its main window, ended by SIGTERM with status 0, sanitizers quiet"
