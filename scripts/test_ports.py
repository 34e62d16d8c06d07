"""Loopback ports for the tests' stations and peers.

A port taken by binding to port 0 comes from the kernel's range for outgoing
connections, so a database client or DICOM peer of a test beside this one
may be handed it as its own end before the station binds it; the station
then cannot listen. Ports here lie below that range, are checked free, and
each is claimed by a lock on a file of its own, held while this process
lives, so that tests side by side never pick the same one.

    python3 scripts/test_ports.py     prints one (a shell's claim ends with it)
"""
import fcntl
import os
import random
import socket

CLAIMS = "/tmp/rq-test-ports"
LOWEST = 20000
_held = []


def _highest():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        low = 32768
    return low if low > LOWEST + 1000 else 32768


def _bindable(port):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


def free_port():
    os.makedirs(CLAIMS, exist_ok=True)
    try:
        os.chmod(CLAIMS, 0o1777)
    except OSError:
        pass
    highest = _highest()
    for _ in range(2000):
        port = random.randrange(LOWEST, highest)
        fd = os.open(os.path.join(CLAIMS, str(port)), os.O_CREAT | os.O_RDWR, 0o666)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(fd)
            continue
        if _bindable(port):
            _held.append(fd)
            return port
        os.close(fd)
    raise RuntimeError("no free loopback port below %d" % highest)


if __name__ == "__main__":
    print(free_port())
