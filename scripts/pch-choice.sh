# Sourced by test-build.sh and run.sh: whether a folder configured afresh
# compiles against precompiled headers (RQ_PCH).
# They take much off a build from nothing, but a header records the folders
# it was made in, so the compiler cache cannot share what was compiled
# against it between clones. They are used only when the cache had nothing
# to share when this was first sourced (a newcomer's first build, a CI
# machine's run: test.sh's tsan.sh inherits the choice); RQ_PCH=ON or OFF
# chooses by hand. A configured folder keeps its choice.
if [ -z "${RQ_PCH:-}" ]; then
    RQ_PCH=OFF
    rq_cached_files="$(ccache --print-stats 2>/dev/null | awk '$1 == "files_in_cache" { print $2 }')"
    if [ -n "${CCACHE_DISABLE:-}" ] || [ -z "$rq_cached_files" ] || [ "$rq_cached_files" -eq 0 ]; then
        RQ_PCH=ON
    fi
fi
export RQ_PCH
