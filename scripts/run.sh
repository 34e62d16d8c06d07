#!/usr/bin/env bash
# Installs what is missing, builds the station and runs it on the embedded database.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/install-deps.sh
build="$top/build/release"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target rq7410
exec "$build/rq7410" "$@"
