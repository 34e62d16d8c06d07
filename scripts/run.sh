#!/usr/bin/env bash
# Installs what is missing, builds the station and runs it on the embedded
# database: an SQLite file under the root folder, reached through unixODBC.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/install-deps.sh
source scripts/odbc-lib.sh

build="$top/build/release"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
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
INI
export ODBCSYSINI="$root" ODBCINI="$root/odbc.ini"

# The connection values the station reads at start-up (the registry's stand-in).
if [ ! -f "$root/registry" ]; then
  umask 077
  printf '[%s]\ndb name=zelto\ndb user=zelto\ndb password=\n' 'SOFTWARE\Brek\Zelto 4' > "$root/registry"
fi

exec "$build/rq7410" "$@"
