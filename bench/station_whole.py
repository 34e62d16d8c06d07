#!/usr/bin/python3
"""The whole station as a user waits for it, on Xvfb (1280 x 1024), Release.

    /usr/bin/python3 bench/station_whole.py --build build/bench [--runs 5]
        [--slices 300] [--perf-study ct|lossless|mr|cr|paging|first|drag --perf FILE]
        [--warm-up on|off]

Four noisy synthetic studies made with dcmtk's tools: a CT of --slices
512 x 512 12-bit slices (native, and a copy in lossless JPEG), a 20-image MR
and a two-image 2500 x 2048 CR, each with its window in its headers. They
are stored as scripts/run.sh show stores them, into one station started and
left running on the end-to-end test's site (two 640 x 1024 monitors, a
pixel-for-pixel screen format: each cell shows its frame at stored size,
centred and cut to the cell). dcmtk renders each frame as such a cell
shows it, so both sides look up the same pixels.

- Start-up: bench/station_startup.py's measure of the same build (wall and
  CPU to the main window), one line.
- Showing a study: for each run and study in turn, the worklist holds that
  study alone and WL_DISPLAY is sent; the station's CPU (all threads, the
  scheduler's account in /proc) and the wall time from the signal's send
  (from the benchmark's own process) until ZELTO_DISPLAY_UP reaches the listener.
  Beside it, one process of tool_dcmtk_render (dcmtk's DicomImage) loads the
  frames the station showed for that study (read from a first request at
  the debug level) and renders them at their header's window to 8 bits, as
  the cell shows them:
  its CPU over the station's is the ratio (above 1, the station is faster).
  A second ratio takes dcmtk already up: the same process renders the
  frames once, idles as the station did between requests, then the second
  pass alone is timed. Every peer here idles before each timed burst as
  the station does before its own: on a shared or virtual machine a burst
  after an idle runs several times slower than one straight after another.
- The drag repaint: the left button held in the first cell and 40 steps of
  the pointer (the station's default mode on a cell is window/level), the
  station's CPU per step beside dcmtk's window change of the frames the
  page shows, each as the cell shows it (loaded once, as many window steps
  timed, each step every frame). Then 100 moves at 100 a second: the
  repaints that reach the X server (its damage inside the cell, counted
  by tool_x_repaints) and the time from a move to its repaint.
- Paging: wheel notches on the CT's first cell, each to its repaint, the
  station's CPU per notch beside dcmtk (up) loading and rendering as many of
  the CT's slices as the cell shows them.
- RSS: the station's resident set with the CT shown.
- First request: each study's first WL_DISPLAY of the timed station (the
  first round, which warms both sides), once the station has settled after
  start-up, beside its median, wall and CPU.
--warm-up off (port.conf's station.warm_up) leaves to the first request what
the station otherwise does once its main window is up.
--perf-study paging records the paging's notches, drag the drag's steps,
first the timed station's first display request (the CT's); a study, its
display requests after the rest.
By hand, never a timed test.
"""
import argparse
import importlib.util
import os
import re
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "scripts"))
import e2e as E  # noqa: E402

STUDIES = ("ct", "lossless", "mr", "cr")


def cpu_seconds(pid):
    """The process's time on a CPU so far, all its threads, in nanoseconds
    of the scheduler's account (clock ticks are too coarse for a request)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread gone meanwhile
    return total / 1e9


def rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return None


def idle(pid, quiet=0.3):
    """Until the process's CPU stops moving for quiet seconds."""
    last, still = cpu_seconds(pid), time.time()
    while time.time() - still < quiet:
        time.sleep(0.01)
        now = cpu_seconds(pid)
        if now != last:
            last, still = now, time.time()


def write_image(folder, name, pixels, patient, study, series, number, modality, centre, width, frames=1):
    """One file through dump2dcm: 16-bit words, 12 stored bits."""
    raw = os.path.join(folder, name + ".raw")
    pixels.astype("<u2").tofile(raw)
    rows, columns = pixels.shape[-2], pixels.shape[-1]
    dump = os.path.join(folder, name + ".dump")
    with open(dump, "w") as f:
        f.write("(0002,0010) UI =LittleEndianExplicit\n"
                "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.%s]\n"
                "(0008,0018) UI [%s.%d]\n(0008,0060) CS [%s]\n"
                "(0010,0010) PN [BENCH^%s]\n(0010,0020) LO [BENCH-%s]\n"
                "(0020,000d) UI [%s]\n(0020,000e) UI [%s]\n(0020,0013) IS [%d]\n"
                "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US %d\n(0028,0011) US %d\n"
                "(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n"
                "(0020,0032) DS [0\\0\\%d]\n(0020,0037) DS [1\\0\\0\\0\\1\\0]\n(0028,0030) DS [0.7\\0.7]\n"
                "(0028,1050) DS [%d]\n(0028,1051) DS [%d]\n(0028,1052) DS [0]\n(0028,1053) DS [1]\n"
                "(7fe0,0010) OW =%s\n"
                % ({"CT": "2", "MR": "4", "CR": "1"}[modality], series, number, modality, patient.upper(), patient,
                   study, series, number, rows, columns, number, centre, width, raw))
    out = os.path.join(folder, name + ".dcm")
    E.run(["dump2dcm", dump, out])
    os.remove(raw)
    os.remove(dump)
    return out


def noisy(rng, rows, columns, level, spread):
    """Smooth structures and noise, within 12 bits."""
    y, x = np.mgrid[0:rows, 0:columns]
    body = np.hypot(x - columns / 2, y - rows / 2) < min(rows, columns) * 0.43
    v = np.where(body, level + spread * np.sin(x / 23.0) * np.cos(y / 31.0), 24)
    return np.clip(v + rng.integers(-40, 41, size=v.shape), 0, 4095).astype(np.uint16)


def make_studies(folder, slices):
    """Each study's folder, study UID and files."""
    rng = np.random.default_rng(7)
    made = {}
    base = "1.2.826.0.1.3680043.9.7410.153"
    # modality, rows, columns, images, mean level, window centre and width
    plan = {"ct": ("CT", 512, 512, slices, 1040, 1040, 800), "mr": ("MR", 256, 256, 20, 600, 600, 1200),
            "cr": ("CR", 2500, 2048, 2, 2000, 2000, 2048)}
    for n, (key, (modality, rows, columns, count, level, centre, width)) in enumerate(plan.items()):
        where = os.path.join(folder, key)
        os.makedirs(where)
        study = "%s.%d" % (base, n + 1)
        files = []
        for i in range(count):
            px = noisy(rng, rows, columns, level, 300)
            files.append(write_image(where, "%s%03d" % (key, i + 1), px, key, study, study + ".1", i + 1, modality,
                                     centre, width))
        made[key] = (where, study, files)
    # The CT again in lossless JPEG, as another patient's study.
    where = os.path.join(folder, "lossless")
    os.makedirs(where)
    study = base + ".9"
    files = []
    for i, path in enumerate(made["ct"][2]):
        plain = os.path.join(where, os.path.basename(path))
        E.run(["cp", path, plain])
        E.run(["dcmodify", "-nb", "-m", "(0010,0010)=BENCH^LOSSLESS", "-m", "(0010,0020)=BENCH-lossless",
               "-m", "(0020,000d)=" + study, "-m", "(0020,000e)=" + study + ".1",
               "-m", "(0008,0018)=%s.1.%d" % (study, i + 1), plain])
        coded = plain[:-4] + "-jpeg.dcm"
        E.run(["dcmcjpeg", "+e1", plain, coded])
        os.remove(plain)
        files.append(coded)
    made["lossless"] = (where, study, files)
    return made


def show(build, root, display, folder):
    """run.sh show of a folder: stored, first on the worklist, WL_DISPLAY sent."""
    env = dict(os.environ, RQ7410_ROOT=root, RQ_RUN_BUILD_DIR=build, DISPLAY=display)
    return subprocess.run(["bash", os.path.join(TOP, "scripts", "run.sh"), "show", folder], env=env, cwd=TOP,
                          capture_output=True, text=True, check=True).stdout


def ask_for(root, study):
    con = sqlite3.connect(os.path.join(root, "zelto.db"), timeout=60)
    con.execute("delete from norva_display_worklist")
    con.execute("insert into norva_display_worklist select * from bench_worklist where study_ref = "
                "(select study_ref from dare_study where study_uid = ?)", (study,))
    con.commit()
    con.close()


def _site_signals():
    # scripts/signal.py by its path: the name would take the standard module's place.
    spec = importlib.util.spec_from_file_location("site_signals", os.path.join(TOP, "scripts", "signal.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


SITE_SIGNALS = _site_signals()


def send(port, name):
    """One record, sent from this process: a sender started for it would put
    an interpreter's start-up inside each request's wall time."""
    SITE_SIGNALS.send(argparse.Namespace(host="127.0.0.1", port=port, name=name, integers=[], text=[]))


def start_station(build, root, display, level):
    env = dict(os.environ, RQ7410_ROOT=root, DISPLAY=display, ODBCSYSINI=root, ODBCINI=os.path.join(root, "odbc.ini"))
    p = subprocess.Popen([os.path.join(build, "rq7410")] + ([level] if level else []), env=env, cwd=root,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return p


def stop_station(p, port):
    send(port, "ZELTO_SIGNOFF")
    try:
        p.wait(60)
    except subprocess.TimeoutExpired:
        p.send_signal(signal.SIGTERM)
        p.wait(30)


def wait_listening(port, p):
    end = time.time() + 120
    while time.time() < end and p.poll() is None:
        if subprocess.run(["ss", "-ltnH", "sport = :%d" % port], capture_output=True, text=True).stdout.strip():
            return
        time.sleep(0.05)
    E.fail("the station never listened on port %d" % port)


SOPS = {}


def shown_files(root, mark, made):
    """The files whose images the station set up in cells since mark."""
    by_sop = SOPS.get(id(made))
    if by_sop is None:
        # Read once: a dcmdump per file and study costs minutes under load.
        by_sop = SOPS[id(made)] = {}
        for where, study, files in made.values():
            for path in files:
                out = subprocess.run(["dcmdump", "+P", "0008,0018", "-q", path], capture_output=True,
                                     text=True).stdout
                m = re.search(r"\[([0-9.]+)\]", out)
                if m:
                    by_sop[m.group(1)] = path
    got = []
    for sop in re.findall(r": image ([0-9.]+) on screen ", E.log_since(E.station_log(root), mark)):
        if sop in by_sop and by_sop[sop] not in got:
            got.append(by_sop[sop])
    return got


def dcmtk_cpu(build, files, cell, warm=False, drag=0, nap=0, group=0):
    """dcmtk's CPU to load and render the files: a process started for
    them, or (warm) one already up; each as a cell (w, h) of the site's
    screen format shows it: at stored size, centred and cut to the cell
    (the site's format is pixel for pixel, so the station looks up only
    what the cell holds of each frame, and so does the peer);
    drag N times N window changes of all the files, loaded first. nap
    (seconds) idles before each drag step or each group of files, as the
    station idles before each of its steps: on a shared or virtual machine
    a burst after an idle runs several times slower than one straight after
    the last, and the station's are measured so."""
    options = (["--warm"] if warm else []) + ["--cell", "%dx%d" % cell, "--stored"] + \
        (["--drag", str(drag)] if drag else []) + (["--nap", str(int(nap * 1000))] if nap else []) + \
        (["--group", str(group)] if group else [])
    out = subprocess.run([os.path.join(build, "bench", "tool_dcmtk_render")] + options + files, capture_output=True,
                         text=True, check=True).stdout
    return float(out.split()[1])


def start_perf(path, pid):
    perf = subprocess.Popen(["perf", "record", "-q", "--call-graph", "dwarf,32768", "-F", "2000", "-o",
                             os.path.abspath(path), "-p", str(pid)])
    time.sleep(1)
    return perf


def stop_perf(perf, path):
    perf.send_signal(signal.SIGINT)
    perf.wait()
    print("perf report --no-children -i %s" % os.path.abspath(path))


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--build", required=True)
    a.add_argument("--runs", type=int, default=5)
    a.add_argument("--slices", type=int, default=300)
    a.add_argument("--perf-study", choices=STUDIES + ("paging", "first", "drag"))
    a.add_argument("--perf")
    a.add_argument("--warm-up", choices=("on", "off"), default="on")
    args = a.parse_args()
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="rq_bench_whole.")
    subprocess.run([sys.executable, os.path.join(TOP, "bench", "station_startup.py"), "--build", build, "--runs",
                    str(args.runs)], check=True)
    print("making the studies ...", flush=True)
    made = make_studies(os.path.join(work, "files"), args.slices)
    root = os.path.join(work, "root")
    port, listener_port = E.free_port(), E.free_port()
    E.MONITOR_W, E.MONITOR_H = 640, 1024
    db = E.make_root(root, port, listener_port, "sqlite")
    with open(os.path.join(root, "port.conf"), "a") as f:
        f.write("station.warm_up = %s\n" % args.warm_up)
    # A user granted window level, as the end-to-end test grants it.
    E.seed_rights(db)
    E.log_in(db, "e2e_full", 3600)
    db.con.commit()
    xvfb, display = E.start_xvfb(work)
    listener = E.display_up_listener(listener_port)
    station = None
    try:
        # Stored (the first show starts a station), every study once shown.
        for key in STUDIES:
            out = show(build, root, display, made[key][0])
            fault = listener.heard_display_up("run.sh show of the %s" % key)
            if fault:
                E.fail(fault)
        con = sqlite3.connect(os.path.join(root, "zelto.db"), timeout=60)
        con.execute("create table bench_worklist as select * from norva_display_worklist")
        con.commit()
        con.close()
        # The station run.sh started ends by itself, its listener gone.
        send(port, "ZELTO_SIGNOFF")
        end = time.time() + 60
        while time.time() < end and subprocess.run(["ss", "-ltnH", "sport = :%d" % port], capture_output=True,
                                                   text=True).stdout.strip():
            time.sleep(0.1)
        # The frames each study shows, from a station at the debug level.
        station = start_station(build, root, display, "debug")
        wait_listening(port, station)
        visible = {}
        for key in STUDIES:
            ask_for(root, made[key][1])
            mark = os.path.getsize(E.station_log(root))
            send(port, "WL_DISPLAY")
            fault = listener.heard_display_up("WL_DISPLAY of the %s" % key)
            if fault:
                E.fail(fault)
            visible[key] = shown_files(root, mark, made)
            if key == "ct":
                m = re.search(r": image [0-9.]+ on screen \d+ in format \S+ at (-?\d+), (-?\d+) \((\d+) x (\d+)\)",
                              E.log_since(E.station_log(root), mark))
                cell = tuple(int(v) for v in m.groups()) if m else (0, 0, 640, 512)
        stop_station(station, port)
        # The timed station, at its default level.
        station = start_station(build, root, display, None)
        wait_listening(port, station)
        rows = {k: [] for k in STUDIES}
        first = {}
        rss = None
        perf = None
        # Started up: the station settled, as a user's first request finds it.
        idle(station.pid)
        if args.perf_study == "first" and args.perf:
            perf = start_perf(args.perf, station.pid)
        for run in range(args.runs + 1):
            for key in STUDIES:
                ask_for(root, made[key][1])
                before, began = cpu_seconds(station.pid), time.time()
                send(port, "WL_DISPLAY")
                fault = listener.heard_display_up("WL_DISPLAY of the %s" % key)
                wall, cpu = time.time() - began, cpu_seconds(station.pid) - before
                if perf:
                    stop_perf(perf, args.perf)
                    perf = None
                if fault:
                    E.fail(fault)
                if key == "ct":
                    rss = rss_mib(station.pid)
                peer = dcmtk_cpu(build, visible[key], (cell[2], cell[3]))
                up = dcmtk_cpu(build, visible[key], (cell[2], cell[3]), warm=True, nap=0.3)
                if run > 0:  # the first round warms both sides
                    rows[key].append((wall, cpu, peer, up))
                else:
                    first[key] = (wall, cpu, peer, up)
        print("WL_DISPLAY to ZELTO_DISPLAY_UP, medians of %d runs (dcmtk: one process rendering the frames as the cells show them):"
              % args.runs)
        for key in STUDIES:
            r = rows[key]
            ratios = [p / c for _, c, p, _ in r if c > 0]
            up = [u / c for _, c, _, u in r if c > 0]
            print("  %-9s %3d frames shown  wall %.3f s  station CPU %.3f s  dcmtk CPU %.3f s (up: %.3f s)  "
                  "dcmtk/station %.2f (up: %.2f)"
                  % (key, len(visible[key]), statistics.median(row[0] for row in r),
                     statistics.median(row[1] for row in r), statistics.median(row[2] for row in r),
                     statistics.median(row[3] for row in r), statistics.median(ratios) if ratios else float("nan"),
                     statistics.median(up) if up else float("nan")))
        print("  RSS with the CT shown: %.1f MiB" % rss)
        print("The first request after start-up against the median of the later ones (warm-up %s):" % args.warm_up)
        for key in STUDIES:
            wall, cpu, peer, up = first[key]
            print("  %-9s first: wall %.3f s  station CPU %.3f s  dcmtk/station wall %.2f;  later: wall %.3f s  "
                  "CPU %.3f s" % (key, wall, cpu, peer / wall if wall else 0, statistics.median(r[0] for r in rows[key]),
                                  statistics.median(r[1] for r in rows[key])))
        # The drag: the CT shown, a click on its first cell starts window
        # level, and each pointer step after it sets a window and repaints.
        ask_for(root, made["ct"][1])
        send(port, "WL_DISPLAY")
        fault = listener.heard_display_up("WL_DISPLAY of the CT before the drag")
        if fault:
            E.fail(fault)
        pointer = E.x_input(display)
        x0, y0 = cell[0] + cell[2] // 4, cell[1] + cell[3] // 2
        mark = os.path.getsize(E.station_log(root))
        pointer.click(x0, y0)
        idle(station.pid)
        started = "may not use mode 3" not in E.log_since(E.station_log(root), mark)
        steps = 40
        before = cpu_seconds(station.pid)
        for i in range(steps):
            pointer.move(x0 + 3 * (i + 1), y0 + 2 * (i % 2))
            # Each step's repaint before the next.
            idle(station.pid, 0.05)
        drag = (cpu_seconds(station.pid) - before) / steps
        # The same drag at 100 moves a second, as a hand makes it, its
        # repaints counted as they reach the X server.
        pointer.move(x0, y0)
        idle(station.pid, 0.05)
        rate = subprocess.run([os.path.join(build, "bench", "tool_x_repaints"), str(cell[0]), str(cell[1]),
                               str(cell[2]), str(cell[3]), "100", "100", "1"], env=dict(os.environ, DISPLAY=display),
                              capture_output=True, text=True, check=True).stdout.split()
        idle(station.pid, 0.05)
        if args.perf_study == "drag" and args.perf:
            # As many steps again under perf, back the way they came.
            perf = start_perf(args.perf, station.pid)
            for i in range(steps):
                pointer.move(x0 + 3 * (steps - i - 1), y0 + 2 * (i % 2))
                idle(station.pid, 0.05)
            stop_perf(perf, args.perf)
        pointer.click(x0 + 3 * steps, y0)
        pointer.close()
        # The page's cells share the series' window: dcmtk changes it on
        # every frame the page shows, as the station repaints every cell.
        peer = dcmtk_cpu(build, visible["ct"], (cell[2], cell[3]), drag=steps, nap=0.05) / steps
        print("  drag repaint: %.2f ms station CPU per step (%s; a mean over %d steps), dcmtk's window change of "
              "the page's %d frames as the cell's %d x %d shows them %.3f ms: dcmtk/station %.2f"
              % (1000 * drag, "window level not refused" if started else "WINDOW LEVEL REFUSED: no repaint measured",
                 steps, len(visible["ct"]), cell[2], cell[3], 1000 * peer, peer / drag if drag else 0))
        print("  drag at %s moves a second: %s repaints reached X in %s s (%.0f a second); a move to its repaint "
              "median %s ms, 90th percentile %s ms"
              % (int(int(rate[1]) / float(rate[3])), rate[5], rate[3], int(rate[5]) / float(rate[3]), rate[7],
                 rate[9]))
        # Paging: a wheel notch (button 4) over the first cell pages the
        # CT's page forward, as many slices as the page shows; each notch's
        # repaint before the next.
        notches, page = 20, len(visible["ct"])
        pointer = E.x_input(display)
        pointer.move(x0, y0)
        idle(station.pid)
        before = cpu_seconds(station.pid)
        for _ in range(notches):
            pointer.button(4, True)
            pointer.button(4, False)
            idle(station.pid, 0.05)
        notch = (cpu_seconds(station.pid) - before) / notches
        if args.perf_study == "paging" and args.perf:
            # As many notches again under perf, past the timed ones.
            perf = start_perf(args.perf, station.pid)
            for _ in range(notches):
                pointer.button(4, True)
                pointer.button(4, False)
                idle(station.pid, 0.05)
            stop_perf(perf, args.perf)
        pointer.close()
        peer = dcmtk_cpu(build, made["ct"][2][page:page * (notches + 1)], (cell[2], cell[3]), warm=True, nap=0.05,
                         group=page) / notches
        print("  paging: %.2f ms station CPU per wheel notch (%d slices), dcmtk (up) %.2f ms for as many as the "
              "cell's %d x %d shows them: "
              "dcmtk/station %.2f" % (1000 * notch, page, 1000 * peer, cell[2], cell[3], peer / notch if notch else 0))
        if args.perf_study in STUDIES and args.perf:
            perf = start_perf(args.perf, station.pid)
            for key in (args.perf_study, "mr" if args.perf_study != "mr" else "cr") * 3:
                ask_for(root, made[key][1])
                send(port, "WL_DISPLAY")
                listener.heard_display_up("WL_DISPLAY under perf")
            stop_perf(perf, args.perf)
    finally:
        if station and station.poll() is None:
            stop_station(station, port)
        listener.close()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
