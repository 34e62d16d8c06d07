#!/usr/bin/env bash
# The end-to-end run of the station (scripts/e2e.py): files stored through
# run.sh show, shown on an Xvfb of two monitors, grabbed and compared with
# dcmtk's renderings, signed off.
#   bash scripts/e2e.sh [BUILD_DIR [WORK_DIR [sqlite|pg [GROUP]]]]
# The pictures go to $RQ_E2E_PICTURES, else WORK_DIR/pictures. "pg" runs the
# station on a PostgreSQL slot of scripts/test-env.sh (its variables set).
# GROUP (e2e.py's GROUPS: main, the default, or tools1...) names the checks
# this station runs.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build/test}"
work="${2:-$(mktemp -d /tmp/rq7410-e2e.XXXXXX)}"
database="${3:-sqlite}"
group="${4:-main}"
out=()
[ -n "${RQ_E2E_PICTURES:-}" ] && out=(--out "$RQ_E2E_PICTURES")
# A card profile: the cells' pixel checks alone, painted through DirectDraw.
[ -n "${RQ_E2E_DDRAW_PROFILE:-}" ] && out+=(--ddraw-profile "$RQ_E2E_DDRAW_PROFILE")
# The system's Python: numpy and Pillow are Debian's packages.
exec /usr/bin/python3 "$top/scripts/e2e.py" --build "$build" --work "$work" --database "$database" --group "$group" "${out[@]}"
