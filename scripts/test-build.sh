# Sourced by test.sh and fuzz.sh: the one build the tests and the fuzz targets
# share. clang under AddressSanitizer and UndefinedBehaviorSanitizer, every
# object with the fuzzer's coverage (-fsanitize=fuzzer-no-link); the test
# programs link gtest's main, the fuzz targets libFuzzer's. Ninja and lld keep
# a small machine's builds and relinks short.

# Let a clone in another folder reuse the compiled objects of this one.
export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1

rq_test_build_dir() { echo "${RQ_TEST_BUILD_DIR:-$top/build/test}"; }

rq_test_build_configure() {
    local dir="$1"
    # A folder configured by another generator or compiler starts afresh.
    if [ -f "$dir/CMakeCache.txt" ] && ! { grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt" &&
                                           grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$dir/CMakeCache.txt"; }; then
        rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
    fi
    cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
          -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
          -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" \
          -DRQ_BUILD_TESTS=ON -DRQ_SANITIZE=ON -DRQ_BUILD_FUZZ=ON -DRQ_WERROR=ON >/dev/null
}
