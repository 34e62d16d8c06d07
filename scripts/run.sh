#!/usr/bin/env bash
# Installs what is missing, builds the station and runs it on the embedded
# database: an SQLite file under the root folder, reached through unixODBC.
#   bash scripts/run.sh [LOG-LEVEL...]
#   bash scripts/run.sh show [--user USER] [--] FILE-OR-FOLDER...
# Alone, it makes the demo study at first use (synthetic CT slices through
# scripts/demo-study.py, stored as "show" stores files, in place of the demo
# worklist's study, which has no files) and shows it: WL_DISPLAY is sent once
# the station listens. The embedded database is made with the demo site's
# department (schema/demo/: users, rights, toolbars), and each start logs
# its "radiologist" in.
# "show" stores the DICOM files into the embedded archive (rq7410_store:
# first on the station's display worklist, a login recorded) and sends
# WL_DISPLAY, which shows them, starting the station first when it is not
# running. Files it cannot store
# are named and passed over; when none could be stored, nothing is sent.
set -euo pipefail
# "show" names files from the caller's folder: made absolute before the cd
# below ("--user" takes the next argument, "--" ends the options).
if [ "${1:-}" = show ]; then
  args=(show)
  shift
  options=1
  while [ $# -gt 0 ]; do
    a="$1"
    shift
    if [ "$options" = 1 ] && [ "$a" = -- ]; then
      options=0
      args+=(--)
    elif [ "$options" = 1 ] && [ "$a" = --user ]; then
      args+=(--user)
      if [ $# -gt 0 ]; then args+=("$1"); shift; fi
    else
      case "$a" in /* | "") ;; *) a="$PWD/$a" ;; esac
      args+=("$a")
    fi
  done
  set -- "${args[@]}"
fi
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/install-deps.sh
source scripts/odbc-lib.sh

# RQ_RUN_BUILD_DIR runs the program of an existing build (the tests' sanitizer
# build, for instance) instead of the release build.
build="${RQ_RUN_BUILD_DIR:-$top/build/release}"
# The release build is configured once, with Ninja: the build itself runs
# CMake again when a CMake file or a globbed folder changed, so a later
# command finds an up-to-date build in a moment. A folder another generator
# configured starts afresh.
if [ -z "${RQ_RUN_BUILD_DIR:-}" ] && [ ! -f "$build/build.ninja" ]; then
  grep -qs '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$build/CMakeCache.txt" || rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
  source scripts/pch-choice.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRQ_PCH="$RQ_PCH" >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target rq7410 rq7410_store

root="${RQ7410_ROOT:-$HOME/.rq7410}"
export RQ7410_ROOT="$root"
mkdir -p "$root"
chmod 700 "$root"
# The station's own files under its root (the report stylesheets of
# C:\zelto\dicom-sr\xsl), brought up to date on every run; the user's alone.
(umask 077 && cp -R resources/root/. "$root/")

# RQ_RUN_DATA_SOURCE names a data source of the caller's ODBCINI (with its
# registry already under the root folder) instead of the embedded database:
# the end-to-end test runs the station on PostgreSQL so.
if [ -z "${RQ_RUN_DATA_SOURCE:-}" ]; then
# The embedded database and its data source.
db="$root/zelto.db"
if [ ! -f "$db" ]; then
  # The tables with their seed rows, then the demo site's department (its
  # users, rights and toolbars), into a file that takes the database's name
  # only when whole.
  rm -f "$db.part"
  for sql in schema/*.sql schema/demo/*.sql; do
    [ -f "$sql" ] && sqlite3 -bail "$db.part" < "$sql"
  done
  [ -f "$db.part" ] || sqlite3 "$db.part" "VACUUM;"
  mv "$db.part" "$db"
fi
driver="$(rq_odbc_driver_path SQLite3 libsqlite3odbc.so)"
cat > "$root/odbcinst.ini" <<INI
[SQLite3]
Description=SQLite3 ODBC driver
Driver=$driver
INI
cat > "$root/odbc.ini" <<INI
[zelto]
Driver=SQLite3
Database=$db
Timeout=5000
INI
export ODBCSYSINI="$root" ODBCINI="$root/odbc.ini"
fi

# The connection values the station reads at start-up (the registry's stand-in).
# It holds the database password: never written through a link.
if [ -L "$root/registry" ]; then
  echo "run.sh: $root/registry is a symbolic link; refusing to use it (replace it with a plain file, mode 600)" >&2
  exit 1
fi
if [ ! -f "$root/registry" ]; then
  umask 077
  printf '[%s]\ndb name=zelto\ndb user=zelto\ndb password=\n' 'SOFTWARE\Brek\Zelto 4' > "$root/registry"
fi

port="$(sed -n 's/^ *signal\.port *= *\([0-9]*\).*/\1/p' "$root/port.conf" 2>/dev/null | tail -n 1)"
port="${port:-3250}"
listening() { ss -ltnH "sport = :$port" 2>/dev/null | grep -q .; }

if [ "${1:-}" != show ]; then
  demo="$root/demo"
  seed_study=1.2.826.0.1.3680043.9.7410.12
  if [ -z "${RQ_RUN_DATA_SOURCE:-}" ] && [ ! -d "$demo" ] &&
    [ "$(sqlite3 "$db" "select count(*) from norva_display_worklist where study_uid = '$seed_study'")" != 0 ]; then
    rm -rf "$demo.part"
    python3 scripts/demo-study.py "$demo.part"
    "$build/rq7410_store" "$demo.part"
    sqlite3 "$db" "delete from norva_display_worklist where study_uid = '$seed_study'"
    mv "$demo.part" "$demo"
  fi
  if [ -d "$demo" ]; then
    # The demo's radiologist logs in, as "show" records a login: the demo
    # study goes first on the worklist again (its files were stored before).
    [ -n "${RQ_RUN_DATA_SOURCE:-}" ] || "$build/rq7410_store" "$demo" >/dev/null ||
      echo "run.sh: the demo's radiologist could not be logged in: the display holds no rights" >&2
    # The station becomes this process ($$); the request waits for its listener.
    (
      for _ in $(seq 1 600); do
        kill -0 $$ 2>/dev/null || exit
        if listening; then
          python3 "$top/scripts/signal.py" send --port "$port" WL_DISPLAY &&
            echo "run.sh: WL_DISPLAY sent to port $port for the demo study"
          exit
        fi
        sleep 0.1
      done
      echo "run.sh: the station never listened on port $port: the demo study is not shown" >&2
    ) &
  fi
  exec "$build/rq7410" "$@"
fi
shift
[ $# -gt 0 ] || { echo "usage: bash scripts/run.sh show [--user USER] [--] FILE-OR-FOLDER..." >&2; exit 2; }
"$build/rq7410_store" "$@"
if ! listening; then
  # The station outlives this command; its output goes to the root folder.
  nohup "$build/rq7410" >"$root/rq7410.out" 2>&1 &
  for _ in $(seq 1 600); do
    listening && break
    kill -0 $! 2>/dev/null || { cat "$root/rq7410.out" >&2; exit 1; }
    sleep 0.1
  done
  listening || { echo "run.sh: the station never listened on port $port" >&2; exit 1; }
  echo "run.sh: the station started (process $!, output in $root/rq7410.out)"
fi
python3 "$top/scripts/signal.py" send --port "$port" WL_DISPLAY
echo "run.sh: WL_DISPLAY sent to port $port"
