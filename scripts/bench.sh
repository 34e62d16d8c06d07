#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them (by hand; not part of CI),
# then times whole processes side by side with dcmtk's tools on the same
# files: header reads beside dcmdump -M, multi-frame decoding of the noisy CT
# (frames decoded as the file is written, or into one buffer first) beside
# dcmdrle and dcmdjpeg, and an object document parsed and written beside
# xmllint; and the whole station on Xvfb (start-up, display requests, the
# drag repaint, memory).
# RQ_BENCH_RUNS sets the paired runs (5 by default); RQ_BENCH_SIDE_BY_SIDE=0
# leaves them out.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/install-deps.sh
build="$top/build/bench"
# Warnings fail the build: the Release build is to compile without any.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DRQ_BUILD_BENCH=ON -DRQ_WERROR=ON >/dev/null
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
  free_port() { python3 "$top/scripts/test_ports.py"; }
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

[ "${RQ_BENCH_SIDE_BY_SIDE:-1}" = 0 ] && exit 0

runs="${RQ_BENCH_RUNS:-5}"
work="$(mktemp -d /tmp/rq_bench_side.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# Seconds of wall time of one run of a command.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", (b - a) / 1e9 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs A and B in turn (one warm-up each), and prints both medians and the
# median of the paired ratios B/A: above 1, the station is faster.
side_by_side() {
  local title="$1" a="$2" b="$3" i ta tb
  local -a as=() bs=() rs=()
  bash -c "$a" >/dev/null 2>&1 || true
  bash -c "$b" >/dev/null 2>&1 || true
  for ((i = 0; i < runs; i++)); do
    ta=$(seconds bash -c "$a")
    tb=$(seconds bash -c "$b")
    as+=("$ta")
    bs+=("$tb")
    rs+=("$(awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.6f\n", b / a }')")
  done
  printf '%-40s station %8.4f s  peer %8.4f s  peer/station %6.2f\n' "$title" \
    "$(printf '%s\n' "${as[@]}" | median)" "$(printf '%s\n' "${bs[@]}" | median)" \
    "$(printf '%s\n' "${rs[@]}" | median)"
}

# The pictures: smooth structures and noise, 512 x 512 x 16 bits.
python3 - "$work" <<'PY'
import math, random, sys
random.seed(1)
n = 512
px = bytearray(n * n * 2)
for y in range(n):
    for x in range(n):
        v = 1000 + 300 * math.sin(x / 23.0) * math.cos(y / 31.0) if math.hypot(x - 256, y - 256) < 220 else 24
        v = max(0, int(v) + random.randint(-20, 20))
        px[2 * (y * n + x)] = v & 0xFF
        px[2 * (y * n + x) + 1] = v >> 8
with open(sys.argv[1] + "/one.raw", "wb") as f:
    f.write(px)
with open(sys.argv[1] + "/frames.raw", "wb") as f:
    for k in range(64):
        s = (k * 7) % n * n * 2
        f.write(px[s:] + px[:s])
PY
common='(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US 512
(0028,0011) US 512
(0028,0100) US 16
(0028,0101) US 16
(0028,0102) US 15
(0028,0103) US 0'
cat >"$work/ct.dump" <<DUMP
(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI [1.2.840.10008.5.1.4.1.1.2]
(0008,0018) UI [1.2.826.0.1.3680043.9.7410.502.1]
(0008,0060) CS [CT]
(0010,0010) PN [Bench^Patient]
(0010,0020) LO [BENCH]
(0020,000d) UI [1.2.826.0.1.3680043.9.7410.502]
(0020,000e) UI [1.2.826.0.1.3680043.9.7410.502.1]
(0020,0013) IS [1]
$common
(7fe0,0010) OW =$work/one.raw
DUMP
cat >"$work/frames.dump" <<DUMP
(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI =SecondaryCaptureImageStorage
(0008,0018) UI [1.2.826.0.1.3680043.9.7410.503.1]
(0028,0008) IS [64]
$common
(7fe0,0010) OW =$work/frames.raw
DUMP
dump2dcm +te "$work/ct.dump" "$work/ct.dcm"
mkdir "$work/ct"
for i in $(seq -w 1 200); do cp "$work/ct.dcm" "$work/ct/ct$i.dcm"; done
# The same frames in 8 bits for the baseline lossy decoder: decoding to a file
# is then mostly writing it.
python3 - "$work" <<'PY'
import sys
with open(sys.argv[1] + "/frames.raw", "rb") as f:
    words = f.read()
with open(sys.argv[1] + "/frames8.raw", "wb") as f:
    f.write(bytes(min(255, (words[i] | words[i + 1] << 8) >> 3) for i in range(0, len(words), 2)))
PY
sed -e 's/US 16$/US 8/' -e 's/US 15$/US 7/' -e "s|OW =.*|OB =$work/frames8.raw|" "$work/frames.dump" \
  >"$work/frames8.dump"
dump2dcm "$work/frames8.dump" "$work/native8_64.dcm"
dcmcjpeg +eb "$work/native8_64.dcm" "$work/jpeg8_64.dcm"
# The image server's reading of 16 frames (every frame, block by block)
# beside the decoders on the same files.
sed -e 's/IS \[64\]/IS [16]/' -e "s|frames.raw|frames16.raw|" "$work/frames.dump" >"$work/frames16.dump"
head -c $((16 * 512 * 512 * 2)) "$work/frames.raw" >"$work/frames16.raw"
dump2dcm "$work/frames16.dump" "$work/native16.dcm"
dcmcrle "$work/native16.dcm" "$work/rle16.dcm"
dcmcjpeg +e1 "$work/native16.dcm" "$work/ljpeg16.dcm"

tools="$build/bench"
echo "whole processes, medians of $runs paired runs:"
side_by_side "200 CT headers (dcmdump -M)" "'$tools/tool_read_headers' '$work'/ct/*.dcm" \
  "dcmdump -q -M '$work'/ct/*.dcm"
side_by_side "one CT header (dcmdump -M)" "'$tools/tool_read_headers' '$work/ct/ct001.dcm'" \
  "dcmdump -q -M '$work/ct/ct001.dcm'"
"$tools/tool_noisy_ct" "$work/noisy"
for way in "" --whole; do
  side_by_side "64-frame noisy CT RLE $way (dcmdrle)" \
    "'$tools/tool_decompress' $way '$work/noisy/ct_rle64.dcm' '$work/out_a.dcm'" \
    "dcmdrle '$work/noisy/ct_rle64.dcm' '$work/out_b.dcm'"
  side_by_side "64-frame noisy CT lossless JPEG $way (dcmdjpeg)" \
    "'$tools/tool_decompress' $way '$work/noisy/ct_lossless64.dcm' '$work/out_a.dcm'" \
    "dcmdjpeg '$work/noisy/ct_lossless64.dcm' '$work/out_b.dcm'"
done
side_by_side "64-frame 8-bit baseline JPEG (dcmdjpeg)" "'$tools/tool_decompress' '$work/jpeg8_64.dcm' '$work/out_a.dcm'" \
  "dcmdjpeg '$work/jpeg8_64.dcm' '$work/out_b.dcm'"
side_by_side "16-frame RLE read as originals (dcmdrle)" "'$tools/tool_read_pixels' '$work/rle16.dcm' '$work/out_a.raw'" \
  "dcmdrle '$work/rle16.dcm' '$work/out_b.dcm'"
side_by_side "16-frame lossless JPEG read as originals (dcmdjpeg)" \
  "'$tools/tool_read_pixels' '$work/ljpeg16.dcm' '$work/out_a.raw'" "dcmdjpeg '$work/ljpeg16.dcm' '$work/out_b.dcm'"
"$tools/tool_xml_roundtrip" --make "$work/document.xml" 1048576
side_by_side "1 MiB object document (xmllint --noout)" "'$tools/tool_xml_roundtrip' '$work/document.xml'" \
  "xmllint --noout '$work/document.xml'"
store_side_by_side
# The whole station on Xvfb: start-up to its main window (CPU and wall time
# over the paired runs; bench/station_startup.py --other-build compares two
# builds), the display requests of four studies beside dcmtk rendering the
# same frames, the drag repaint and the resident set (bench/station_whole.py).
if command -v Xvfb >/dev/null; then
  /usr/bin/python3 bench/station_whole.py --build "$build" --runs "${RQ_BENCH_RUNS:-5}"
fi
