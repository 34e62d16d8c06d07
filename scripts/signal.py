#!/usr/bin/env python3
"""Named signals as the site's programs exchange them: one record per TCP
connection, four little-endian 32-bit integers (the signal number and three
arguments), then the name and three texts, each ended by a NUL, 511 bytes at
most; the sender closes after writing.

  signal.py send [--host HOST] [--port PORT] [--text TEXT]... NAME [REF [LONG1 [LONG2 [LONG3]]]]
      sends one record (port 3250 unless given; at most three texts).
  signal.py listen [--host HOST] [--count N] PORT
      prints "listening on HOST:PORT" (port 0 takes a free one), then one
      line a record: the name, the four integers and the three texts,
      separated by tabs; a connection that holds no record gives a line
      starting "refused:". Ends after N records when --count is given.
"""
import argparse
import socket
import struct
import sys

LIMIT = 512
NAME_MAX = 127
TEXT_MAX = 255


def marshal(name, integers, texts):
    integers = (list(integers) + [0, 0, 0, 0])[:4]
    texts = (list(texts) + ["", "", ""])[:3]
    parts = [name.encode()] + [t.encode() for t in texts]
    if any(b"\0" in p for p in parts):
        raise ValueError("a name or text holds a NUL")
    if len(parts[0]) > NAME_MAX or any(len(p) > TEXT_MAX for p in parts[1:]):
        raise ValueError("a name of more than 127 or a text of more than 255 bytes")
    record = struct.pack("<4i", *integers) + b"".join(p + b"\0" for p in parts)
    if len(record) >= LIMIT:
        raise ValueError("a record of %d bytes: 511 at most" % len(record))
    return record


def parse(record):
    """(name, [ref, long1, long2, long3], [text1, text2, text3]); ValueError otherwise."""
    if len(record) < 20 or len(record) >= LIMIT:
        raise ValueError("%d bytes: 20 to 511 wanted" % len(record))
    fields = record[16:].split(b"\0")
    if len(fields) != 5 or fields[4] != b"":
        raise ValueError("not four NUL-ended texts after the integers")
    if len(fields[0]) > NAME_MAX or any(len(f) > TEXT_MAX for f in fields[1:4]):
        raise ValueError("a name of more than 127 or a text of more than 255 bytes")
    decoded = [f.decode("utf-8", "replace") for f in fields[:4]]
    return decoded[0], list(struct.unpack("<4i", record[:16])), decoded[1:]


def send(args):
    integers = [int(v, 0) for v in args.integers]
    if len(integers) > 4 or len(args.text) > 3:
        sys.exit("signal.py: at most four integers and three texts")
    record = marshal(args.name, integers, args.text)
    with socket.create_connection((args.host, args.port), timeout=10) as s:
        s.sendall(record)
    return 0


def read_all(connection):
    data = b""
    connection.settimeout(5)
    while len(data) < LIMIT:
        chunk = connection.recv(LIMIT - len(data))
        if not chunk:
            break
        data += chunk
    return data


def listen(args):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as server:
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind((args.host, args.port))
        server.listen(16)
        print("listening on %s:%d" % server.getsockname(), flush=True)
        records = 0
        while args.count is None or records < args.count:
            connection, _ = server.accept()
            with connection:
                try:
                    name, integers, texts = parse(read_all(connection))
                except (ValueError, OSError) as e:
                    print("refused: %s" % e, flush=True)
                    continue
            print("\t".join([name] + [str(i) for i in integers] + texts), flush=True)
            records += 1
    return 0


def main():
    parser = argparse.ArgumentParser(description="Send or receive the site's named signals.")
    sub = parser.add_subparsers(dest="command", required=True)
    s = sub.add_parser("send")
    s.add_argument("--host", default="127.0.0.1")
    s.add_argument("--port", type=int, default=3250)
    s.add_argument("--text", action="append", default=[])
    s.add_argument("name")
    s.add_argument("integers", nargs="*")
    s.set_defaults(run=send)
    l = sub.add_parser("listen")
    l.add_argument("--host", default="127.0.0.1")
    l.add_argument("--count", type=int)
    l.add_argument("port", type=int)
    l.set_defaults(run=listen)
    args = parser.parse_args()
    try:
        return args.run(args)
    except (ValueError, OSError) as e:
        sys.exit("signal.py: %s" % e)


if __name__ == "__main__":
    sys.exit(main())
