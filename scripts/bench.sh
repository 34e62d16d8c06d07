#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them (by hand; not part of CI).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/install-deps.sh
build="$top/build/bench"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DRQ_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] && "$b" "$@"
done

# Whole processes side by side: 200 generated 512 x 512 CT images on one
# association, the station's sender (rq_send_images) against storescu, to
# storescp as shipped and to Orthanc. Each figure is one whole run: repeat or
# pair the two commands with your own timer for ratios.
store_side_by_side() {
  local work port orthanc_port scp_pid orthanc_pid
  work="$(mktemp -d /tmp/rq_bench_store.XXXXXX)"
  python3 - "$work/pixels.raw" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    f.write(bytes(b for i in range(512 * 512) for b in (((i * 13) & 0x0FFF) & 0xFF, ((i * 13) & 0x0FFF) >> 8)))
PY
  for i in $(seq 1 200); do
    cat >"$work/image.dump" <<DUMP
(0008,0016) UI [1.2.840.10008.5.1.4.1.1.2]
(0008,0018) UI [1.2.826.0.1.3680043.9.7410.501.1.1.$i]
(0008,0060) CS [CT]
(0010,0010) PN [Bench^Patient]
(0010,0020) LO [BENCH]
(0020,000d) UI [1.2.826.0.1.3680043.9.7410.501]
(0020,000e) UI [1.2.826.0.1.3680043.9.7410.501.1]
(0020,0013) IS [$i]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US 512
(0028,0011) US 512
(0028,0100) US 16
(0028,0101) US 16
(0028,0102) US 15
(0028,0103) US 0
(7fe0,0010) OW =$work/pixels.raw
DUMP
    dump2dcm +te "$work/image.dump" "$work/ct$i.dcm" >/dev/null
  done
  free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
  port="$(free_port)"
  storescp --ignore "$port" >/dev/null 2>&1 &
  scp_pid=$!
  orthanc_port="$(free_port)"
  mkdir -p "$work/orthanc"
  cat >"$work/orthanc/orthanc.json" <<JSON
{ "Name" : "rq-bench", "StorageDirectory" : "$work/orthanc/storage", "IndexDirectory" : "$work/orthanc/storage",
  "Plugins" : [], "HttpServerEnabled" : false, "HttpPort" : $(free_port), "DicomServerEnabled" : true,
  "DicomAet" : "ORTHANC", "DicomPort" : $orthanc_port, "DicomCheckCalledAet" : false,
  "DicomAlwaysAllowStore" : true, "RemoteAccessAllowed" : false, "SaveJobs" : false }
JSON
  Orthanc "$work/orthanc/orthanc.json" >"$work/orthanc/orthanc.log" 2>&1 &
  orthanc_pid=$!
  sleep 3
  local files=("$work"/ct*.dcm)
  for peer in "storescp $port STORESCP" "Orthanc $orthanc_port ORTHANC"; do
    set -- $peer
    echo "== 200 CT images to $1"
    /usr/bin/time -o "$work/time" -f "station: %e s wall, %U s user, %S s sys" \
      "$build/bench/rq_send_images" 127.0.0.1 "$2" "$3" 1.2.840.10008.1.2.1 "${files[@]}"
    cat "$work/time"
    /usr/bin/time -o "$work/time" -f "storescu: %e s wall, %U s user, %S s sys" \
      storescu -aec "$3" -xe 127.0.0.1 "$2" "${files[@]}" >/dev/null 2>&1 || echo "storescu failed"
    cat "$work/time"
  done
  kill "$scp_pid" "$orthanc_pid" 2>/dev/null || true
  wait "$scp_pid" "$orthanc_pid" 2>/dev/null || true
  rm -rf "$work"
}
store_side_by_side
