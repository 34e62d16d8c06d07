#!/usr/bin/env python3
"""Refuses an include that reaches a library its own library does not declare.

Each library folder's CMakeLists.txt declares its library and what it depends on:
    rq_library(rq_imaging_codecs DEPENDS rq_dicom FOLDERS ../other)
A source or header in a library's folder may include "<folder>/..." only when
that folder belongs to the library itself or to a library reached through its
declared dependencies. Prints each offending file and line and exits 1.

Usage: check-layers.py [root]   (default: the project folder)
"""
import os
import re
import sys

TOP_FOLDERS = ["port", "base", "dicom", "platform", "archive", "study", "imaging",
               "display", "resources", "shell", "markup", "tools", "reports"]
DECL = re.compile(r"rq_library\s*\(\s*([A-Za-z0-9_]+)([^)]*)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_libraries(root):
    """folder (relative, '/'-separated) -> library; library -> declared deps."""
    folders, deps = {}, {}
    for top in TOP_FOLDERS:
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            continue
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            if "CMakeLists.txt" not in filenames:
                continue
            text = open(os.path.join(dirpath, "CMakeLists.txt"), encoding="utf-8").read()
            text = re.sub(r"#[^\n]*", "", text)
            for m in DECL.finditer(text):
                name, rest = m.group(1), m.group(2).split()
                section, declared, extra = None, [], []
                for word in rest:
                    if word in ("DEPENDS", "FOLDERS"):
                        section = word
                    elif section == "DEPENDS":
                        declared.append(word)
                    elif section == "FOLDERS":
                        extra.append(word)
                deps[name] = declared
                rel = os.path.relpath(dirpath, root).replace(os.sep, "/")
                folders[rel] = name
                for e in extra:
                    f = os.path.normpath(os.path.join(dirpath, e))
                    folders[os.path.relpath(f, root).replace(os.sep, "/")] = name
    return folders, deps


def closure(deps):
    reach, problems = {}, []

    def visit(lib, stack):
        if lib in reach:
            return reach[lib]
        if lib in stack:
            problems.append("dependency cycle: " + " -> ".join(stack + [lib]))
            return set()
        out = {lib}
        for d in deps.get(lib, []):
            if d.startswith("rq_") and d not in deps:
                problems.append("%s declares unknown library %s" % (lib, d))
                continue
            if d in deps:
                out |= visit(d, stack + [lib])
        reach[lib] = out
        return out

    for lib in sorted(deps):
        visit(lib, [])
    return reach, problems


def owner(path, folders):
    """The library whose folder holds path (the longest matching folder)."""
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return folders[best] if best else None


def check(root):
    folders, deps = read_libraries(root)
    reach, problems = closure(deps)
    for folder, lib in sorted(folders.items()):
        full = os.path.join(root, folder)
        if not os.path.isdir(full):
            continue
        for f in sorted(os.listdir(full)):
            if not f.endswith((".h", ".hpp", ".cpp", ".c", ".inc")):
                continue
            rel = folder + "/" + f
            with open(os.path.join(full, f), encoding="utf-8", errors="replace") as fh:
                for number, line in enumerate(fh, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if target.split("/")[0] not in TOP_FOLDERS:
                        continue
                    target_lib = owner(os.path.dirname(target), folders)
                    if target_lib is None:
                        problems.append('%s:%d: includes "%s", which no library holds' % (rel, number, target))
                    elif target_lib not in reach.get(lib, {lib}):
                        problems.append('%s:%d: %s includes "%s" of %s, which it does not declare'
                                        % (rel, number, lib, target, target_lib))
    return problems


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    problems = check(root)
    for p in problems:
        print("check-layers: " + p)
    if problems:
        return 1
    print("check-layers: every include keeps to its library's declared dependencies")
    return 0


if __name__ == "__main__":
    sys.exit(main())
