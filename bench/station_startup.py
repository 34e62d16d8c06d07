#!/usr/bin/python3
"""Start-up of the whole station to its main window, on Xvfb, Release build.

    /usr/bin/python3 bench/station_startup.py --build build/release [--runs 10]
        [--other-build DIR] [--perf FILE]

Each run starts the program on a root as scripts/run.sh makes it (the
schema's seeds in the embedded SQLite archive, a 1280 x 1024 display; or,
with --e2e-root, the end-to-end test's two 640 x 512 monitors) and reads, from /proc, the process's
CPU when the main window's line is logged and once it is idle (no CPU for
half a second: its first paint and the user's toolbars done), and the wall
time to the line. With --other-build the runs alternate between the two
builds (paired runs on a shared machine) and the ratio of their CPUs is given
per pair. With --perf one more run is recorded by perf (call graphs) into
FILE. By hand, never a timed test.
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import shutil
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "scripts"))
import e2e as E  # noqa: E402

MARK = "CMainWindow::OnInitDialog: main window of "
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICK
    except (OSError, IndexError, ValueError):
        return None


def station_env(root, display):
    """What scripts/run.sh sets before it starts the program on the embedded database."""
    driver = subprocess.run(["bash", "-c", "source scripts/odbc-lib.sh; rq_odbc_driver_path SQLite3 libsqlite3odbc.so"],
                            cwd=TOP, capture_output=True, text=True, check=True).stdout.strip()
    with open(os.path.join(root, "odbcinst.ini"), "w") as f:
        f.write("[SQLite3]\nDescription=SQLite3 ODBC driver\nDriver=%s\n" % driver)
    with open(os.path.join(root, "odbc.ini"), "w") as f:
        f.write("[zelto]\nDriver=SQLite3\nDatabase=%s\nTimeout=5000\n" % os.path.join(root, "zelto.db"))
    registry = os.path.join(root, "registry")
    if not os.path.exists(registry):
        with open(os.open(registry, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write("[SOFTWARE\\Brek\\Zelto 4]\ndb name=zelto\ndb user=zelto\ndb password=\n")
    return dict(os.environ, RQ7410_ROOT=root, DISPLAY=display, ODBCSYSINI=root,
                ODBCINI=os.path.join(root, "odbc.ini"))


def one_start(build, root, env, perf=None):
    log = E.station_log(root)
    start_at = os.path.getsize(log) if os.path.exists(log) else 0
    program = [os.path.join(build, "rq7410"), "error"]
    if perf:
        program = ["perf", "record", "-q", "--call-graph", "dwarf,32768", "-F", "2000", "-o", perf, "--"] + program
    began = time.time()
    p = subprocess.Popen(program, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pid = p.pid
    wall = at_mark = None
    deadline = began + 120
    while time.time() < deadline and p.poll() is None:
        if perf and pid == p.pid:
            # perf's child is the station.
            kids = subprocess.run(["pgrep", "-P", str(p.pid)], capture_output=True, text=True).stdout.split()
            if kids:
                pid = int(kids[0])
        if os.path.exists(log):
            with open(log, errors="replace") as f:
                f.seek(start_at)
                if MARK in f.read():
                    wall = time.time() - began
                    at_mark = cpu_seconds(pid)
                    break
        time.sleep(0.005)
    if wall is None:
        p.kill()
        E.fail("the station showed no main window (see %s)" % log)
    last, still = cpu_seconds(pid), time.time()
    while time.time() - still < 0.5 and time.time() < deadline:
        time.sleep(0.05)
        now = cpu_seconds(pid)
        if now is None:
            break
        if now != last:
            last, still = now, time.time()
    idle = last
    os.kill(pid, signal.SIGTERM)
    try:
        p.wait(30)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
    return wall, at_mark, idle


def summary(label, rows):
    for i, what in enumerate(("wall to the main window", "CPU at the main window", "CPU once idle")):
        values = [r[i] for r in rows if r[i] is not None]
        if values:
            print("%-12s %-24s median %.3f s, range %.3f-%.3f s over %d" %
                  (label, what, statistics.median(values), min(values), max(values), len(values)))


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--build", required=True)
    a.add_argument("--other-build")
    a.add_argument("--runs", type=int, default=10)
    a.add_argument("--perf")
    a.add_argument("--e2e-root", action="store_true", help="the end-to-end test's root: two 640 x 512 monitors")
    args = a.parse_args()
    work = tempfile.mkdtemp(prefix="rq_bench_startup.")
    root = os.path.join(work, "root")
    if args.e2e_root:
        db = E.make_root(root, E.free_port(), E.free_port(), "sqlite")
        E.log_in(db, "bench_startup", 3600)
        xvfb, display = E.start_xvfb(work)
    else:
        # As scripts/run.sh makes it: the schema and its seeds alone, the
        # monitors those of a 1280 x 1024 display.
        os.makedirs(root)
        with open(os.path.join(root, "port.conf"), "w") as f:
            f.write("signal.port = %d\n" % E.free_port())
        schema = os.path.join(TOP, "schema")
        for n in sorted(os.listdir(schema)):
            if n.endswith(".sql"):
                with open(os.path.join(schema, n)) as sql:
                    subprocess.run(["sqlite3", os.path.join(root, "zelto.db")], stdin=sql, check=True)
        E.MONITOR_W, E.MONITOR_H = 640, 1024
        xvfb, display = E.start_xvfb(work)
    env = station_env(root, display)
    try:
        builds = [os.path.abspath(args.build)] + ([os.path.abspath(args.other_build)] if args.other_build else [])
        one_start(builds[0], root, env)  # the page cache warm for both
        rows = {b: [] for b in builds}
        for _ in range(args.runs):
            for b in builds:
                rows[b].append(one_start(b, root, env))
        for n, b in enumerate(builds):
            summary("build %d" % (n + 1), rows[b])
            print("  (%s)" % b)
        if len(builds) == 2:
            ratios = [o[2] / t[2] for t, o in zip(rows[builds[0]], rows[builds[1]]) if t[2] and o[2]]
            if ratios:
                print("CPU once idle, build 2 over build 1 per pair: median %.2f, range %.2f-%.2f" %
                      (statistics.median(ratios), min(ratios), max(ratios)))
        if args.perf:
            one_start(builds[0], root, env, perf=os.path.abspath(args.perf))
            print("perf report --no-children -i %s" % os.path.abspath(args.perf))
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
