# Sourced by test.sh, fuzz.sh and tsan.sh: the one build the tests, the fuzz
# targets and the benchmarks share. clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, every object with the fuzzer's coverage
# (-fsanitize=fuzzer-no-link); the test programs link gtest's main, the fuzz
# targets libFuzzer's, the benchmarks Google Benchmark's, so that CI compiles
# and runs each benchmark. Ninja and lld keep a small machine's builds and
# relinks short.

# Let a clone in another folder reuse the compiled objects of this one.
export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1
# Sources compiled against precompiled headers (RQ_PCH): the cache keys them
# on the header's contents instead of passing them by (it cannot see the
# macros inside, nor dates).
export CCACHE_SLOPPINESS="pch_defines,time_macros"

source "$top/scripts/pch-choice.sh"

rq_test_build_dir() { echo "${RQ_TEST_BUILD_DIR:-$top/build/test}"; }

# Configures a build folder with clang, lld and the shared flags; the rest
# of the arguments choose the sanitizers and what is built.
rq_clang_configure() {
    local dir="$1"
    shift
    # A folder configured by another generator or compiler starts afresh.
    if [ -f "$dir/CMakeCache.txt" ] && ! { grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt" &&
                                           grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$dir/CMakeCache.txt"; }; then
        rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
    fi
    local pch=""
    [ -f "$dir/CMakeCache.txt" ] || pch="-DRQ_PCH=$RQ_PCH"
    cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
          -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
          -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" \
          -DRQ_BUILD_TESTS=ON -DRQ_WERROR=ON $pch "$@" >/dev/null
}

rq_test_build_configure() {
    rq_clang_configure "$1" -DRQ_SANITIZE=ON -DRQ_BUILD_FUZZ=ON -DRQ_BUILD_BENCH=ON
}

# The ThreadSanitizer build of scripts/tsan.sh, in a folder of its own through
# the same cache; it builds only the threaded libraries' test programs.
rq_tsan_build_dir() { echo "${RQ_TSAN_BUILD_DIR:-$top/build/tsan}"; }

rq_tsan_build_configure() { rq_clang_configure "$1" -DRQ_TSAN=ON; }
