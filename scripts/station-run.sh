#!/usr/bin/env bash
# The station once, as scripts/test.sh runs it: started through the README's
# command (scripts/run.sh) on a fresh embedded database with a free signal
# port in its port.conf and a listener registered for ZELTO_DISPLAY_UP,
# awaited until it has shown run.sh's demo study and said so to the
# listener, signed off by a worklist's record (scripts/signal.py send
# ZELTO_SIGNOFF). It must end by itself with status 0 and nothing from the
# sanitizers.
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
mkdir -p "$work" "$root"
port="$(python3 scripts/test_ports.py)"
echo "signal.port = $port" >"$root/port.conf"

# The embedded database as run.sh makes it, with the listener's rows: the
# station tells it the display is up.
heard="$work/listener.out"
python3 scripts/signal.py listen --count 1 0 >"$heard" &
listener=$!
for _ in $(seq 1 100); do
  [ -s "$heard" ] && break
  sleep 0.05
done
listener_port="$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$heard")"
db="$root/zelto.db"
for sql in schema/*.sql schema/demo/*.sql; do
  sqlite3 "$db" <"$sql"
done
sqlite3 "$db" "insert into qeb_service (service_ref, ae_ref, type, protocol, host, port, enabled)
                 values (9001, 2, 'PUBLIC', 'SIGNAL', '127.0.0.1', ${listener_port:-0}, 'T');
               insert into qeb_signal (signal_ref, signal_name) select 9001, 'ZELTO_DISPLAY_UP'
                 where not exists (select 1 from qeb_signal where signal_name = 'ZELTO_DISPLAY_UP');
               insert into qeb_signal_target (signal_ref, service_ref, enabled)
                 select signal_ref, 9001, 'T' from qeb_signal where signal_name = 'ZELTO_DISPLAY_UP';"

RQ7410_ROOT="$root" RQ_RUN_BUILD_DIR="$build" bash scripts/run.sh >"$out" 2>&1 &
pid=$!

fail() {
  kill -KILL "$pid" 2>/dev/null
  kill "$listener" 2>/dev/null
  cat "$out"
  [ -f "$log" ] && tail -n 40 "$log"
  echo "station: $1"
  exit 1
}

# run.sh builds first, then becomes the station (exec keeps the process).
listening="listening on 127\.0\.0\.1:$port"
for _ in $(seq 1 "${RQ_STATION_WAIT:-3000}"); do
  grep -q "$listening" "$log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "$listening" "$log" 2>/dev/null || fail "its signal listener never listened on port $port"
[ -n "$listener_port" ] || fail "the ZELTO_DISPLAY_UP listener never listened"
for _ in $(seq 1 1200); do
  kill -0 "$listener" 2>/dev/null || break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "^ZELTO_DISPLAY_UP" "$heard" || fail "the demo study was not shown: no ZELTO_DISPLAY_UP within 120 s"
python3 scripts/signal.py send --port "$port" ZELTO_SIGNOFF || fail "ZELTO_SIGNOFF could not be sent"
for _ in $(seq 1 600); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "it did not end within 60 s of ZELTO_SIGNOFF"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "it ended with status $status after ZELTO_SIGNOFF"
grep -q "station_request_close_down: ZELTO_SIGNOFF" "$log" || fail "it did not close down for ZELTO_SIGNOFF"
if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: [A-Za-z]*Sanitizer' "$out"; then
  fail "the sanitizers reported"
fi
echo "station: started, listened for signals, showed the demo study (ZELTO_DISPLAY_UP), signed off by ZELTO_SIGNOFF with status 0, sanitizers quiet"
