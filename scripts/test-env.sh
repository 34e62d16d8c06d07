# Sourced by test.sh: starts and stops what the tests talk to.
rq_test_env_start() {
    export RQ_TEST_TMP="$(mktemp -d /tmp/rq7410-test.XXXXXX)"
    chmod 755 "$RQ_TEST_TMP"
    export RQ7410_ROOT="$RQ_TEST_TMP/root"
    mkdir -p "$RQ7410_ROOT"
}

rq_test_env_stop() {
    [ -n "${RQ_TEST_TMP:-}" ] && rm -rf "$RQ_TEST_TMP"
    return 0
}
