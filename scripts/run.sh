#!/usr/bin/env bash
# Installs what is missing, builds the station and runs it on the embedded
# database: an SQLite file under the root folder, reached through unixODBC.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/install-deps.sh
source scripts/odbc-lib.sh

# RQ_RUN_BUILD_DIR runs the program of an existing build (the tests' sanitizer
# build, for instance) instead of the release build.
build="${RQ_RUN_BUILD_DIR:-$top/build/release}"
if [ -z "${RQ_RUN_BUILD_DIR:-}" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target rq7410

root="${RQ7410_ROOT:-$HOME/.rq7410}"
export RQ7410_ROOT="$root"
mkdir -p "$root"
chmod 700 "$root"

# The embedded database and its data source.
db="$root/zelto.db"
if [ ! -f "$db" ]; then
  for sql in schema/*.sql; do
    [ -f "$sql" ] && sqlite3 "$db" < "$sql"
  done
  [ -f "$db" ] || sqlite3 "$db" "VACUUM;"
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

exec "$build/rq7410" "$@"
