#!/usr/bin/env python3
"""Turns a module's resource folder into one C++ source holding its bundle.

    make-bundle.py <module name> <resource folder> <output .cpp>

The folder may hold:
  pictures/<kind>.<id or name>[.<tag>].png   kind: bitmap, icon, cursor; an
                                             icon or cursor may come in several
                                             sizes (the tag tells them apart)
  cursors.txt       "<id> <x> <y>": the hot spot, in pixels of the largest
                    stored picture of that cursor
  strings.txt       "<id><TAB><UTF-8 text>"; \\n, \\t and \\\\ are escapes
  dialogs/*.dlg     dialog templates (parsed by port/res when first used)
  accelerators.txt  "<table> <key> <command> [<flags>]": key VK_<name>, 'c' or
                    a number; flags virtkey,shift,control,alt,noinvert
  version.txt       "<name><TAB><value>" (FileVersion, ProductVersion, ...)
  ids.txt           "<kind> <id>[-<last id>]|<name> <w>x<h>[,<w>x<h>...]
                    [on=<rrggbb>]": ids that get a placeholder picture (the
                    id's number drawn at that size, on a grey field or on the
                    colour given) while no drawn picture exists

Lines that are empty or start with "#" are skipped. Any error stops the
build with "<file>:<line>: <what>".

The bundle is one byte block (little-endian):
  "RQRB", format version, entry count, 0
  per entry 32 bytes: kind, id, name offset, name length, data offset, data
  length (u32 each), width, height, hot spot x, hot spot y (u16 each)
  then the names and the data.
"""
import os
import re
import struct
import sys
import zlib

FORMAT_VERSION = 1
KIND_BITMAP, KIND_ICON, KIND_CURSOR, KIND_STRING, KIND_DIALOG, KIND_ACCEL, KIND_VERSION = range(1, 8)
PICTURE_KINDS = {"bitmap": KIND_BITMAP, "icon": KIND_ICON, "cursor": KIND_CURSOR}
MAX_PICTURE = 1024

FVIRTKEY, FNOINVERT, FSHIFT, FCONTROL, FALT = 0x01, 0x02, 0x04, 0x08, 0x10
ACCEL_FLAGS = {"virtkey": FVIRTKEY, "noinvert": FNOINVERT, "shift": FSHIFT, "control": FCONTROL, "alt": FALT}
VIRTUAL_KEYS = {
    "BACK": 0x08, "TAB": 0x09, "RETURN": 0x0D, "SHIFT": 0x10, "CONTROL": 0x11, "MENU": 0x12, "PAUSE": 0x13,
    "ESCAPE": 0x1B, "SPACE": 0x20, "PRIOR": 0x21, "NEXT": 0x22, "END": 0x23, "HOME": 0x24, "LEFT": 0x25,
    "UP": 0x26, "RIGHT": 0x27, "DOWN": 0x28, "INSERT": 0x2D, "DELETE": 0x2E, "HELP": 0x2F,
    "NUMPAD0": 0x60, "NUMPAD1": 0x61, "NUMPAD2": 0x62, "NUMPAD3": 0x63, "NUMPAD4": 0x64, "NUMPAD5": 0x65,
    "NUMPAD6": 0x66, "NUMPAD7": 0x67, "NUMPAD8": 0x68, "NUMPAD9": 0x69, "MULTIPLY": 0x6A, "ADD": 0x6B,
    "SUBTRACT": 0x6D, "DECIMAL": 0x6E, "DIVIDE": 0x6F,
}
for _n in range(1, 25):
    VIRTUAL_KEYS["F%d" % _n] = 0x6F + _n


class BundleError(Exception):
    pass


def fail(path, line, what):
    raise BundleError("%s:%d: %s" % (path, line, what))


def lines_of(path):
    with open(path, "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        line = raw[: e.start].count(b"\n") + 1
        fail(path, line, "not UTF-8")
    for number, line in enumerate(text.split("\n"), 1):
        line = line.rstrip("\r")
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        yield number, line


def parse_id(path, line, text, low=1, high=0xFFFF):
    if not re.fullmatch(r"[0-9]+", text):
        fail(path, line, "\"%s\" is not a number" % text)
    value = int(text)
    if value < low or value > high:
        fail(path, line, "%d is outside %d..%d" % (value, low, high))
    return value


# --- pictures -----------------------------------------------------------------

def png_size(path, data):
    if len(data) < 24 or data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        fail(path, 1, "not a PNG file")
    w, h = struct.unpack(">II", data[16:24])
    if w == 0 or h == 0 or w > MAX_PICTURE or h > MAX_PICTURE:
        fail(path, 1, "picture of %d x %d (at most %d x %d)" % (w, h, MAX_PICTURE, MAX_PICTURE))
    return w, h


def png_encode(w, h, rgba):
    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)

    rows = b"".join(b"\x00" + rgba[y * w * 4:(y + 1) * w * 4] for y in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


# Digits 3 wide and 5 high, one string of rows per digit.
DIGITS = ["111101101101111", "010110010010111", "111001111100111", "111001111001111", "101101111001001",
          "111100111001111", "111100111101111", "111001001001001", "111101111101111", "111101111001111"]


def placeholder(number, w, h, field=(200, 200, 200)):
    """A field (grey unless given) with a dark frame and the number in black digits."""
    pixels = bytearray()
    for y in range(h):
        for x in range(w):
            edge = x == 0 or y == 0 or x == w - 1 or y == h - 1
            pixels += bytes((96, 96, 96, 255)) if edge else bytes(field + (255,))
    text = str(number)
    cols = 4 * len(text) - 1
    scale = max(1, min((w - 2) // cols, (h - 2) // 5))
    left = (w - cols * scale) // 2
    top = (h - 5 * scale) // 2
    for i, ch in enumerate(text):
        bits = DIGITS[ord(ch) - 48]
        for row in range(5):
            for col in range(3):
                if bits[row * 3 + col] != "1":
                    continue
                for dy in range(scale):
                    for dx in range(scale):
                        x = left + (i * 4 + col) * scale + dx
                        y = top + row * scale + dy
                        if 0 <= x < w and 0 <= y < h:
                            pixels[(y * w + x) * 4:(y * w + x) * 4 + 4] = bytes((0, 0, 0, 255))
    return png_encode(w, h, bytes(pixels))


class Entry:
    def __init__(self, kind, ident, name, data, w=0, h=0, hot=(0, 0)):
        self.kind, self.id, self.name, self.data = kind, ident, name, data
        self.w, self.h, self.hot = w, h, hot


def read_pictures(folder):
    pictures = {}  # (kind, id or name) -> [(w, h, data, path)]
    pic_dir = os.path.join(folder, "pictures")
    if os.path.isdir(pic_dir):
        for file in sorted(os.listdir(pic_dir)):
            path = os.path.join(pic_dir, file)
            m = re.fullmatch(r"(bitmap|icon|cursor)\.([0-9]+|[A-Za-z_][A-Za-z0-9_]*)(\.[A-Za-z0-9_]+)?\.png", file)
            if not m:
                fail(path, 1, "a picture is named <kind>.<id or name>[.<tag>].png")
            kind = PICTURE_KINDS[m.group(1)]
            key = parse_id(path, 1, m.group(2)) if m.group(2)[0].isdigit() else m.group(2)
            with open(path, "rb") as f:
                data = f.read()
            w, h = png_size(path, data)
            sizes = pictures.setdefault((kind, key), [])
            if kind == KIND_BITMAP and sizes:
                fail(path, 1, "a bitmap is stored in one size only")
            if any(s[0] == w and s[1] == h for s in sizes):
                fail(path, 1, "a second picture of %d x %d for the same id" % (w, h))
            sizes.append((w, h, data, path))
    return pictures


def read_ids(folder, pictures):
    path = os.path.join(folder, "ids.txt")
    if not os.path.exists(path):
        return
    for line, text in lines_of(path):
        parts = text.split()
        field = (200, 200, 200)
        if len(parts) == 4:
            c = re.fullmatch(r"on=([0-9A-Fa-f]{6})", parts[3])
            if not c:
                fail(path, line, "\"%s\" is not on=<rrggbb>" % parts[3])
            field = tuple(bytes.fromhex(c.group(1)))
            parts = parts[:3]
        if len(parts) != 3 or parts[0] not in PICTURE_KINDS:
            fail(path, line, "expected \"<kind> <id>[-<last>]|<name> <w>x<h>[,...] [on=<rrggbb>]\"")
        kind = PICTURE_KINDS[parts[0]]
        m = re.fullmatch(r"([0-9]+)-([0-9]+)", parts[1])
        if m:
            first, last = parse_id(path, line, m.group(1)), parse_id(path, line, m.group(2))
            if last < first:
                fail(path, line, "range %d-%d runs backwards" % (first, last))
            keys = list(range(first, last + 1))
        elif parts[1][0].isdigit():
            keys = [parse_id(path, line, parts[1])]
        elif re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", parts[1]):
            keys = [parts[1]]
        else:
            fail(path, line, "\"%s\" is neither an id, a range nor a name" % parts[1])
        sizes = []
        for size in parts[2].split(","):
            s = re.fullmatch(r"([0-9]+)x([0-9]+)", size)
            if not s or not (0 < int(s.group(1)) <= MAX_PICTURE and 0 < int(s.group(2)) <= MAX_PICTURE):
                fail(path, line, "size \"%s\" is not <w>x<h> within 1..%d" % (size, MAX_PICTURE))
            sizes.append((int(s.group(1)), int(s.group(2))))
        if kind == KIND_BITMAP and len(sizes) != 1:
            fail(path, line, "a bitmap has one size")
        for key in keys:
            if (kind, key) in pictures:
                continue  # a drawn picture stands in for the placeholder
            number = key if isinstance(key, int) else 0
            pictures[(kind, key)] = [(w, h, placeholder(number, w, h, field), path) for (w, h) in sizes]


def read_hot_spots(folder):
    path = os.path.join(folder, "cursors.txt")
    spots = {}
    if os.path.exists(path):
        for line, text in lines_of(path):
            parts = text.split()
            if len(parts) != 3:
                fail(path, line, "expected \"<id> <x> <y>\"")
            ident = parse_id(path, line, parts[0])
            if ident in spots:
                fail(path, line, "hot spot of cursor %d given twice" % ident)
            spots[ident] = (parse_id(path, line, parts[1], 0, MAX_PICTURE - 1),
                            parse_id(path, line, parts[2], 0, MAX_PICTURE - 1), line)
    return path, spots


def picture_entries(folder, entries):
    pictures = read_pictures(folder)
    read_ids(folder, pictures)
    spot_path, spots = read_hot_spots(folder)
    for ident, (x, y, line) in spots.items():
        if (KIND_CURSOR, ident) not in pictures:
            fail(spot_path, line, "no cursor %d" % ident)
    for (kind, key), sizes in sorted(pictures.items(), key=lambda kv: (kv[0][0], str(kv[0][1]))):
        big_w = max(s[0] for s in sizes)
        big_h = max(s[1] for s in sizes)
        for w, h, data, path in sizes:
            hot = (0, 0)
            if kind == KIND_CURSOR and key in spots:
                x, y, line = spots[key]
                if x >= big_w or y >= big_h:
                    fail(spot_path, line, "hot spot (%d, %d) outside the %d x %d cursor" % (x, y, big_w, big_h))
                hot = (x * w // big_w, y * h // big_h)
            if isinstance(key, int):
                entries.append(Entry(kind, key, b"", data, w, h, hot))
            else:
                entries.append(Entry(kind, 0, key.encode(), data, w, h, hot))


# --- texts ---------------------------------------------------------------------

def unescape(text):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text) and text[i + 1] in "nt\\":
            out.append({"n": "\n", "t": "\t", "\\": "\\"}[text[i + 1]])
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def string_entries(folder, entries):
    path = os.path.join(folder, "strings.txt")
    if not os.path.exists(path):
        return
    seen = set()
    for line, text in lines_of(path):
        ident, tab, value = text.partition("\t")
        if not tab:
            fail(path, line, "expected \"<id><TAB><text>\"")
        ident = parse_id(path, line, ident.strip())
        if ident in seen:
            fail(path, line, "string %d given twice" % ident)
        seen.add(ident)
        entries.append(Entry(KIND_STRING, ident, b"", unescape(value).encode()))


def version_entries(folder, entries):
    path = os.path.join(folder, "version.txt")
    if not os.path.exists(path):
        return
    seen = set()
    for line, text in lines_of(path):
        key, tab, value = text.partition("\t")
        if not tab or not re.fullmatch(r"[A-Za-z][A-Za-z0-9]*", key):
            fail(path, line, "expected \"<name><TAB><value>\"")
        if key in seen:
            fail(path, line, "\"%s\" given twice" % key)
        seen.add(key)
        entries.append(Entry(KIND_VERSION, 0, key.encode(), value.encode()))


def accelerator_entries(folder, entries):
    path = os.path.join(folder, "accelerators.txt")
    if not os.path.exists(path):
        return
    tables = {}
    for line, text in lines_of(path):
        parts = text.split()
        if len(parts) not in (3, 4):
            fail(path, line, "expected \"<table> <key> <command> [<flags>]\"")
        table = parse_id(path, line, parts[0])
        key = parts[1]
        if key.startswith("VK_") and key[3:] in VIRTUAL_KEYS:
            code = VIRTUAL_KEYS[key[3:]]
        elif re.fullmatch(r"'.'", key):
            code = ord(key[1])
        elif re.fullmatch(r"[0-9]+", key):
            code = parse_id(path, line, key, 0, 0xFFFF)
        else:
            fail(path, line, "key \"%s\" is not VK_<name>, 'c' or a number" % key)
        command = parse_id(path, line, parts[2], 0, 0xFFFF)
        flags = 0
        if len(parts) == 4:
            for word in parts[3].split(","):
                if word not in ACCEL_FLAGS:
                    fail(path, line, "unknown flag \"%s\"" % word)
                flags |= ACCEL_FLAGS[word]
        tables.setdefault(table, bytearray()).extend(struct.pack("<HHH", flags, code, command))
    for table, data in sorted(tables.items()):
        entries.append(Entry(KIND_ACCEL, table, b"", bytes(data)))


def dialog_entries(folder, entries):
    dlg_dir = os.path.join(folder, "dialogs")
    if not os.path.isdir(dlg_dir):
        return
    seen = {}
    dialogs = []  # [id, lines]
    for file in sorted(os.listdir(dlg_dir)):
        path = os.path.join(dlg_dir, file)
        if not file.endswith(".dlg"):
            fail(path, 1, "dialog files end in .dlg")
        current = None
        control_ids = {}
        for line, text in lines_of(path):
            words = text.split()
            if words[0] == "dialog":
                if len(words) < 4:
                    fail(path, line, "expected \"dialog <id> <w> <h> ...\"")
                ident = parse_id(path, line, words[1])
                if ident in seen:
                    fail(path, line, "dialog %d already defined at %s" % (ident, seen[ident]))
                seen[ident] = "%s:%d" % (path, line)
                current = [ident, []]
                control_ids = {}
                dialogs.append(current)
                current[1].append(text)
            elif words[0] == "control":
                if current is None:
                    fail(path, line, "a control before any dialog")
                if len(words) < 2 or not re.fullmatch(r"-?[0-9]+", words[1]):
                    fail(path, line, "expected \"control <id> <class> ...\"")
                cid = int(words[1])
                if cid != -1 and cid in control_ids:
                    fail(path, line, "control id %d already used at line %d" % (cid, control_ids[cid]))
                control_ids[cid] = line
                current[1].append(text)
            else:
                fail(path, line, "a line starts with \"dialog\" or \"control\"")
    for ident, texts in dialogs:
        entries.append(Entry(KIND_DIALOG, ident, b"", ("\n".join(texts) + "\n").encode()))


# --- output --------------------------------------------------------------------

def bundle_bytes(entries):
    header = struct.pack("<4sIII", b"RQRB", FORMAT_VERSION, len(entries), 0)
    table_end = len(header) + 32 * len(entries)
    blob = bytearray()
    table = bytearray()
    for e in entries:
        name_off = table_end + len(blob)
        blob += e.name
        data_off = table_end + len(blob)
        blob += e.data
        table += struct.pack("<IIIIIIHHHH", e.kind, e.id, name_off, len(e.name), data_off, len(e.data),
                             e.w, e.h, e.hot[0], e.hot[1])
    return header + bytes(table) + bytes(blob)


def write_cpp(module, data, out):
    symbol = re.sub(r"[^A-Za-z0-9_]", "_", module)
    rows = []
    for i in range(0, len(data), 24):
        rows.append("    " + ",".join(str(b) for b in data[i:i + 24]) + ",")
    text = """// Generated from resources of the module %(module)s; do not edit.
#include <cstddef>

namespace port {
namespace res {
bool register_bundle(const unsigned char* data, std::size_t size, const char* module);
void unregister_bundle(const unsigned char* data);
}  // namespace res
}  // namespace port

namespace {

alignas(4) const unsigned char rq_bundle_%(symbol)s[] = {
%(rows)s
};

__attribute__((constructor)) void rq_bundle_%(symbol)s_register() {
    port::res::register_bundle(rq_bundle_%(symbol)s, sizeof rq_bundle_%(symbol)s, "%(module)s");
}

__attribute__((destructor)) void rq_bundle_%(symbol)s_unregister() {
    port::res::unregister_bundle(rq_bundle_%(symbol)s);
}

}  // namespace
""" % {"module": module, "symbol": symbol, "rows": "\n".join(rows)}
    tmp = out + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, out)


def main():
    if len(sys.argv) != 4:
        print("usage: make-bundle.py <module> <resource folder> <output .cpp>", file=sys.stderr)
        return 2
    module, folder, out = sys.argv[1:]
    if not os.path.isdir(folder):
        print("%s:0: no such resource folder" % folder, file=sys.stderr)
        return 1
    entries = []
    try:
        picture_entries(folder, entries)
        string_entries(folder, entries)
        dialog_entries(folder, entries)
        accelerator_entries(folder, entries)
        version_entries(folder, entries)
    except BundleError as e:
        print("make-bundle: %s" % e, file=sys.stderr)
        return 1
    write_cpp(module, bundle_bytes(entries), out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
