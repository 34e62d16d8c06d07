"""The jog-shuttle device on the running station, played by the test on a
pseudo-terminal whose slave the root's port.conf names as serial.COM1.

- At start the station writes RESET (0x50 0xE0) and ALL_LEDS_ON
  (0x4C 0x6F); the device answers one byte, and within the second the
  station switches the lamps off (0x58 0x6F).
- On the cine MR that the cine scenario leaves shown: key 8 (0x5C 0x08)
  makes the station write 0x4C 0x68, a second press 0x58 0x68.
- The shuttle at +3 (0x40 0x13) plays at 30 frames a second (the rate
  line) and the grabs change; at rest (0x40 0x10) two grabs are the same.
- The cine button the cine scenario left on the toolbar ends cine mode.
- The device goes away (the line hangs up): the station logs it once,
  closes the port and goes quiet (its time and its log stop growing).
The oracle is what the station wrote on the line, the grabs, and the
station's time as the kernel counts it."""
import os
import select
import sys
import threading
import time
import tty
import types

import numpy as np

import e2e as E

RESET, LEDS_ON, LEDS_OFF = b"\x50\xe0", b"\x4c\x6f", b"\x58\x6f"


def _peer():
    """The one device of the run (scenario modules load afresh each time)."""
    p = sys.modules.get("e2e_jog_device")
    if p is None:
        p = types.ModuleType("e2e_jog_device")
        p.master, p.path, p.seen, p.lock = None, "", bytearray(), threading.Lock()
        p.hang_up, p.gone = threading.Event(), threading.Event()
        sys.modules["e2e_jog_device"] = p
    return p


def _serve(p):
    answered = False
    while not p.hang_up.is_set():
        try:
            if not select.select([p.master], [], [], 0.1)[0]:
                continue
            data = os.read(p.master, 256)
        except OSError:
            break
        with p.lock:
            p.seen += data
            if not answered and RESET + LEDS_ON in p.seen:
                answered = True
                os.write(p.master, b"\x00")
    # Both ends closed: the station's side of the line hangs up.
    os.close(p.master)
    os.close(p.slave)
    p.gone.set()


def device_path():
    """The device's pseudo-terminal, made once: the path for port.conf."""
    p = _peer()
    if p.master is None:
        p.master, p.slave = os.openpty()
        tty.setraw(p.slave)
        p.path = os.ttyname(p.slave)
        threading.Thread(target=_serve, args=(p,), daemon=True).start()
    return p.path


def written_after(p, mark, want, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        with p.lock:
            if want in p.seen[mark:]:
                return True
        time.sleep(0.05)
    return False


def checks(s, listener, pointer):
    bad = jog_checks(s)
    bad += end_cine(s, pointer)
    bad += hang_up_checks(s)
    print("e2e: jog: " + ("; ".join(bad) if bad else "as the line and the grabs say"), flush=True)
    return bad


def jog_checks(s):
    p = _peer()
    if p.master is None:
        return ["no jog-shuttle device was made for the root"]
    if not written_after(p, 0, RESET + LEDS_ON):
        return ["the station wrote %s, not RESET and ALL_LEDS_ON" % bytes(p.seen).hex()]
    if not written_after(p, 0, LEDS_OFF):
        return ["the station did not switch the lamps off after the answer: %s" % bytes(p.seen).hex()]
    bad = []
    for n, want in enumerate((b"\x4c\x68", b"\x58\x68")):
        with p.lock:
            mark = len(p.seen)
        os.write(p.master, b"\x5c\x08")
        if not written_after(p, mark, want):
            bad.append("key 8 press %d: the station wrote %s, not %s" % (n + 1, bytes(p.seen[mark:]).hex(), want.hex()))

    mark = os.path.getsize(s.log)
    os.write(p.master, b"\x40\x13")
    E.wait_for_line(s.log, "frame rate being set is 30", mark, 15)
    grabs = []
    for n in range(3):
        time.sleep(0.3)
        grabs.append(s.grab("jog-shuttle-playing-%d" % n))
    if all(np.array_equal(grabs[0], g) for g in grabs[1:]):
        bad.append("with the shuttle at +3 the screen did not change")
    os.write(p.master, b"\x40\x10")
    time.sleep(0.5)
    first = s.grab("jog-shuttle-rest-0")
    time.sleep(0.5)
    second = s.grab("jog-shuttle-rest-1")
    if not np.array_equal(first, second):
        bad.append("with the shuttle at rest the screen still changes")
    return bad


def end_cine(s, pointer):
    """The shuttle started cine mode: its button, still on the toolbar from
    the cine scenario, ends it as a user would."""
    buttons = E.placed(E.log_since(s.log, 0), "main_window_base_class_nt::show_main_toolbar")
    if (2092, 0) not in buttons:
        return ["the cine button is not on screen 0's main toolbar to end cine"]
    x, y, w, h = buttons[(2092, 0)]
    mark = os.path.getsize(s.log)
    pointer.click(x + w // 2, y + h // 2)
    E.wait_for_line(s.log, "cine_controller_dialog_class::reset_mode: series ", mark)
    pointer.move(2 * E.MONITOR_W - 5, 45)
    return []


HUNG_UP = "comm_listener_proc : the line of COM1 hung up or failed"


def hang_up_checks(s):
    """The device goes away: one line says so, and over the next seconds
    the station neither spins nor writes its log."""
    p = _peer()
    mark = os.path.getsize(s.log)
    p.hang_up.set()
    if not p.gone.wait(5):
        return ["the test's end of the jog-shuttle line did not close"]
    E.wait_for_line(s.log, HUNG_UP, mark, 10)
    pids = E.station_pids()
    if len(pids) != 1:
        return ["%d stations run for the root, not one" % len(pids)]
    time.sleep(0.5)
    size, cpu, started = os.path.getsize(s.log), E.cpu_seconds(pids[0]), time.monotonic()
    time.sleep(3)
    used = (E.cpu_seconds(pids[0]) - cpu) / (time.monotonic() - started)
    bad = []
    if used > 0.25:
        bad.append("with the device gone the station keeps %.0f %% of a core busy" % (100 * used))
    grown = os.path.getsize(s.log) - size
    if grown > 4096:
        bad.append("with the device gone the log grew %d bytes in 3 s" % grown)
    lines = E.log_since(s.log, mark).count(HUNG_UP)
    if lines != 1:
        bad.append("the line's loss was logged %d times, not once" % lines)
    return bad
