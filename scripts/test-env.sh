# Sourced by test.sh: starts and stops what the tests talk to.
#
# Besides the temporary root folder it starts two throwaway PostgreSQL
# clusters, each on a Unix socket in its own folder and without a TCP port:
# "main" serves every database test, "restart" belongs to the tests that stop
# and start their server under a live connection (they run one at a time, so
# the others never lose theirs). Both data sources, and an SQLite one on a
# file under the temporary folder, go into a temporary odbc.ini named by
# ODBCINI; the tests find them through the RQ_TEST_* variables below. So do
# RQ_TEST_DB_SLOTS slots, each an SQLite file and a database of "main",
# which test processes running side by side take one each
# (tests/support/test_database.h). Like the throwaway clusters (fsync off),
# the SQLite files are never synced.

rq_pg_bin_dir() {
    local d
    for d in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
        if [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ]; then
            echo "$d"
            return 0
        fi
    done
    return 1
}

source "$(dirname "${BASH_SOURCE[0]}")/odbc-lib.sh"

# Runs a command as the owner of the clusters: initdb and postgres refuse root.
rq_as_pg() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

rq_pg_ctl_prefix() {
    if [ "$(id -u)" -eq 0 ]; then
        echo "runuser -u postgres -- $RQ_PG_BIN/pg_ctl"
    else
        echo "$RQ_PG_BIN/pg_ctl"
    fi
}

rq_pg_start_cluster() {
    local dir="$1"
    rq_as_pg "$RQ_PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 start >/dev/null
}

rq_test_env_databases() {
    RQ_PG_BIN="$(rq_pg_bin_dir)" || { echo "test-env: PostgreSQL server binaries not found" >&2; return 1; }
    local sqlite_so pg_so
    sqlite_so="$(rq_odbc_driver_path SQLite3 libsqlite3odbc.so)" || true
    pg_so="$(rq_odbc_driver_path "PostgreSQL Unicode" psqlodbcw.so)" || true
    if [ -z "$sqlite_so" ] || [ -z "$pg_so" ]; then
        echo "test-env: ODBC drivers not found (sqlite: '$sqlite_so', postgresql: '$pg_so')" >&2
        return 1
    fi

    local pg_root="$RQ_TEST_TMP/pg"
    mkdir -p "$pg_root"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$pg_root"
    chmod 700 "$pg_root"

    local user="rq_test" password
    password="pw$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
    local pwfile="$pg_root/pwfile"
    printf '%s\n' "$password" >"$pwfile"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$pwfile"

    rq_as_pg "$RQ_PG_BIN/initdb" -D "$pg_root/main/data" -U "$user" --pwfile="$pwfile" \
        --auth=scram-sha-256 -E UTF8 --locale=C --no-sync >"$pg_root/initdb.log" 2>&1 || {
        cat "$pg_root/initdb.log" >&2
        return 1
    }
    rm -f "$pwfile"
    rq_as_pg mkdir -p "$pg_root/restart"
    rq_as_pg cp -a "$pg_root/main/data" "$pg_root/restart/data"
    local name
    for name in main restart; do
        cat >>"$pg_root/$name/data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$pg_root/$name'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 100
shared_buffers = 16MB
EOF
        RQ_TEST_PG_CLUSTERS="${RQ_TEST_PG_CLUSTERS:-} $pg_root/$name"
        rq_pg_start_cluster "$pg_root/$name" || {
            cat "$pg_root/$name/server.log" >&2
            return 1
        }
    done

    export ODBCSYSINI="$RQ_TEST_TMP/odbc"
    mkdir -p "$ODBCSYSINI"
    export ODBCINI="$ODBCSYSINI/odbc.ini"
    cat >"$ODBCSYSINI/odbcinst.ini" <<EOF
[RQ SQLite3]
Description=SQLite3 ODBC driver
Driver=$sqlite_so

[RQ PostgreSQL]
Description=PostgreSQL ODBC driver (Unicode)
Driver=$pg_so
EOF
    cat >"$ODBCINI" <<EOF
[rq_test_sqlite]
Description=rq7410 tests on SQLite
Driver=RQ SQLite3
Database=$RQ_TEST_TMP/rq_test.sqlite
Timeout=5000
SyncPragma=OFF

[rq_test_sqlite_trace]
Description=rq7410 tests on the SQLite file above, each statement written to a trace file
Driver=RQ SQLite3
Database=$RQ_TEST_TMP/rq_test.sqlite
Timeout=5000
SyncPragma=OFF
Tracefile=$RQ_TEST_TMP/rq_test_trace.sql

[rq_test_sqlite_busy]
Description=rq7410 tests on an SQLite file they lock
Driver=RQ SQLite3
Database=$RQ_TEST_TMP/rq_test_busy.sqlite
Timeout=2000
SyncPragma=OFF

[rq_test_pg_nowhere]
Description=rq7410 tests on a PostgreSQL server that is not running
Driver=RQ PostgreSQL
Servername=$pg_root/nowhere
Database=postgres

[rq_test_no_driver]
Description=rq7410 tests on a driver that is not installed
Driver=$RQ_TEST_TMP/odbc/no-such-driver.so
Database=$RQ_TEST_TMP/rq_test_no_driver.sqlite

[rq_test_pg]
Description=rq7410 tests on PostgreSQL
Driver=RQ PostgreSQL
Servername=$pg_root/main
Database=postgres

[rq_test_pg_restart]
Description=rq7410 tests on a PostgreSQL server they may stop
Driver=RQ PostgreSQL
Servername=$pg_root/restart
Database=postgres
EOF

    # Test processes side by side each take a slot of their own: an SQLite
    # file and a PostgreSQL database, so that none waits for another's tables.
    local slots="${RQ_TEST_DB_SLOTS:-$((2 * $(nproc)))}" i
    [ "$slots" -ge 4 ] || slots=4
    for ((i = 0; i < slots; ++i)); do
        cat >>"$ODBCINI" <<EOF

[rq_test_sqlite_$i]
Driver=RQ SQLite3
Database=$RQ_TEST_TMP/rq_test_$i.sqlite
Timeout=5000
SyncPragma=OFF

[rq_test_sqlite_trace_$i]
Driver=RQ SQLite3
Database=$RQ_TEST_TMP/rq_test_$i.sqlite
Timeout=5000
SyncPragma=OFF
Tracefile=$RQ_TEST_TMP/rq_test_trace_$i.sql

[rq_test_pg_$i]
Driver=RQ PostgreSQL
Servername=$pg_root/main
Database=rq_test_$i
EOF
        echo "create database rq_test_$i;"
    done | PGPASSWORD="$password" "$RQ_PG_BIN/psql" -X -q -h "$pg_root/main" -U "$user" -d postgres >/dev/null || {
        echo "test-env: the slots' databases could not be made" >&2
        return 1
    }
    export RQ_TEST_DB_SLOTS="$slots"

    export RQ_TEST_SQLITE_DSN=rq_test_sqlite
    export RQ_TEST_SQLITE_TRACE_DSN=rq_test_sqlite_trace
    export RQ_TEST_SQLITE_BUSY_DSN=rq_test_sqlite_busy
    export RQ_TEST_SQLITE_BUSY_TIMEOUT_MS=2000
    export RQ_TEST_NO_DRIVER_DSN=rq_test_no_driver
    export RQ_TEST_PG_NOWHERE_DSN=rq_test_pg_nowhere
    export RQ_TEST_PG_DSN=rq_test_pg
    export RQ_TEST_PG_USER="$user"
    export RQ_TEST_PG_PASSWORD="$password"
    export RQ_TEST_PG_RESTART_DSN=rq_test_pg_restart
    export RQ_TEST_PG_RESTART_DATA="$pg_root/restart/data"
    export RQ_TEST_PG_RESTART_LOG="$pg_root/restart/server.log"
    export RQ_TEST_PG_CTL="$(rq_pg_ctl_prefix)"
}

rq_test_env_start() {
    export RQ_TEST_TMP="$(mktemp -d /tmp/rq7410-test.XXXXXX)"
    chmod 755 "$RQ_TEST_TMP"
    export RQ7410_ROOT="$RQ_TEST_TMP/root"
    mkdir -p "$RQ7410_ROOT"
    rq_test_env_databases
}

rq_test_env_stop() {
    local c
    for c in ${RQ_TEST_PG_CLUSTERS:-}; do
        [ -d "$c/data" ] && rq_as_pg "$RQ_PG_BIN/pg_ctl" -D "$c/data" -m immediate -w stop >/dev/null 2>&1
    done
    RQ_TEST_PG_CLUSTERS=""
    [ -n "${RQ_TEST_TMP:-}" ] && rm -rf "$RQ_TEST_TMP"
    return 0
}
