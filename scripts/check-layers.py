#!/usr/bin/env python3
"""Keeps every library to the dependencies it declares, and to all of them.

Each library folder's CMakeLists.txt declares its library and what it depends on:
    rq_library(rq_imaging_codecs DEPENDS rq_dicom rq_base FOLDERS ../other)
A shared library of the station is declared the same way (rq_module(zeltog32
DEPENDS rq_port_gdi ...)) and may be declared by a library that links it.
Every file under a library's folders (sub-folders too, unless another library
owns them) is read. It may include "<folder>/..." only when that folder belongs
to its own library or to one the library declares itself; a library reached
only through another's dependencies must be declared where it is included.
Refused besides: relative includes ("../x.h"), project headers in angle
brackets (<dicom/...>), test, benchmark and fuzz code included by a library,
project code no library holds, a project library linked other than through
DEPENDS, a dependency cycle, and a declared dependency no file of the library
includes. Prints each problem with its file (and line) and exits 1.

Usage: check-layers.py [root]   (default: the project folder)
"""
import os
import re
import sys

TOP_FOLDERS = ["port", "base", "dicom", "platform", "archive", "study", "imaging",
               "display", "resources", "shell", "markup", "tools", "reports", "hosted", "app"]
# Code beside the product that no library may include.
OUTSIDE_FOLDERS = ["tests", "bench", "fuzz"]
# Top folders whose libraries only these top folders may declare: the
# outside controls are the program's to register, never a class the
# station's own code calls.
DECLARED_ONLY_BY = {"hosted": ("hosted", "app")}
CODE = (".h", ".hpp", ".cpp", ".c", ".inc")
DECL = re.compile(r"(?:rq_library|rq_module)\s*\(\s*([A-Za-z0-9_]+)([^)]*)\)", re.S)
LINK = re.compile(r"target_link_libraries\s*\(([^)]*)\)", re.S)
QUOTED = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
ANGLED = re.compile(r"^\s*#\s*include\s*<([^>]+)>")


def rel_path(path, root):
    return os.path.relpath(path, root).replace(os.sep, "/")


def read_libraries(root):
    """folders: folder -> library; deps: library -> declared deps;
    lists: library -> its CMakeLists.txt; problems found on the way."""
    folders, deps, lists, problems = {}, {}, {}, []
    for top in TOP_FOLDERS:
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            continue
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            if "CMakeLists.txt" not in filenames:
                continue
            list_path = os.path.join(dirpath, "CMakeLists.txt")
            text = open(list_path, encoding="utf-8").read()
            text = re.sub(r"#[^\n]*", "", text)
            declared_here = []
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
                lists[name] = rel_path(list_path, root)
                declared_here.append(name)
                folders[rel_path(dirpath, root)] = name
                for e in extra:
                    folders[rel_path(os.path.normpath(os.path.join(dirpath, e)), root)] = name
            # A project library linked beside DEPENDS would be a dependency
            # nothing checks.
            for m in LINK.finditer(text):
                words = m.group(1).split()
                if not words or words[0] not in declared_here:
                    continue
                for w in words[1:]:
                    if w.startswith("rq_"):
                        problems.append("%s: %s links %s outside its DEPENDS"
                                        % (rel_path(list_path, root), words[0], w))
    return folders, deps, lists, problems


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


def code_files(root):
    """Every source and header under the project's top folders, sorted."""
    out = []
    for top in TOP_FOLDERS:
        base = os.path.join(root, top)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for f in sorted(filenames):
                if f.endswith(CODE):
                    out.append(rel_path(os.path.join(dirpath, f), root))
    return out


def check_file(root, rel, lib, folders, deps, reach, used, undeclared):
    """Problems of one file; includes of libraries reached only through
    others go to undeclared (library -> [first place, count]) instead."""
    problems = []
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as fh:
        for number, line in enumerate(fh, 1):
            where = "%s:%d: " % (rel, number)
            m = ANGLED.match(line)
            if m:
                if m.group(1).split("/")[0] in TOP_FOLDERS + OUTSIDE_FOLDERS:
                    problems.append(where + "includes <%s> in angle brackets; project headers are "
                                            "included in quotes" % m.group(1))
                continue
            m = QUOTED.match(line)
            if not m:
                continue
            target = m.group(1)
            parts = target.split("/")
            if ".." in parts or parts[0] == ".":
                problems.append(where + 'includes "%s" by a relative path; include "<folder>/..." '
                                        'from the project folder' % target)
                continue
            if parts[0] in OUTSIDE_FOLDERS:
                problems.append(where + '%s includes "%s", which is not library code' % (lib, target))
                continue
            if parts[0] not in TOP_FOLDERS:
                continue
            target_lib = owner(os.path.dirname(target), folders)
            if target_lib is None:
                problems.append(where + 'includes "%s", which no library holds' % target)
                continue
            if target_lib == lib:
                continue
            used.add(target_lib)
            if target_lib in deps.get(lib, []):
                continue
            if target_lib in reach.get(lib, {lib}):
                first = undeclared.setdefault(target_lib, [where + '%s includes "%s"' % (lib, target), 0])
                first[1] += 1
            else:
                problems.append(where + '%s includes "%s" of %s, which it does not declare'
                                % (lib, target, target_lib))
    return problems


def folder_problems(folders, deps, lists):
    """Top folders whose libraries declare each other's: the folders' layers
    must run one way even where the libraries form no cycle."""
    top = {lib: folder.split("/")[0] for folder, lib in folders.items()}
    first = {}
    for lib in sorted(deps):
        for d in deps[lib]:
            if d in top and top[d] != top[lib]:
                first.setdefault((top[lib], top[d]), (lib, d))
    problems = []
    for (a, b), (lib, d) in sorted(first.items()):
        if b in DECLARED_ONLY_BY and a not in DECLARED_ONLY_BY[b]:
            problems.append("%s declares %s: only %s may declare the libraries of %s/"
                            % (lists[lib], d, " and ".join(f + "/" for f in DECLARED_ONLY_BY[b]), b))
        if a < b and (b, a) in first:
            back_lib, back_d = first[(b, a)]
            problems.append("folders %s and %s depend on each other: %s declares %s, %s declares %s"
                            % (a, b, lists[lib], d, lists[back_lib], back_d))
    return problems


def check(root):
    folders, deps, lists, problems = read_libraries(root)
    reach, cycle_problems = closure(deps)
    problems += cycle_problems
    problems += folder_problems(folders, deps, lists)
    used = {lib: set() for lib in deps}
    undeclared = {lib: {} for lib in deps}
    for rel in code_files(root):
        lib = owner(rel, folders)
        if lib is None:
            problems.append("%s: no library holds this file" % rel)
            continue
        problems += check_file(root, rel, lib, folders, deps, reach, used[lib], undeclared[lib])
    # One line per library reached by accident: the cure is one DEPENDS entry.
    for lib in sorted(deps):
        for target_lib, (first, count) in sorted(undeclared[lib].items()):
            more = ""
            if count > 1:
                more = " (and %d more include%s)" % (count - 1, "s" if count > 2 else "")
            problems.append("%s of %s%s, which it reaches only through its dependencies; declare it"
                            % (first, target_lib, more))
    for lib in sorted(deps):
        for d in deps[lib]:
            # Outside libraries (FreeType, libpng) are linked, not weighed here.
            if d in deps and d not in used[lib]:
                problems.append("%s: %s declares %s, which no file of it includes" % (lists[lib], lib, d))
    return problems


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    problems = check(root)
    for p in problems:
        print("check-layers: " + p)
    if problems:
        return 1
    print("check-layers: every library includes exactly the libraries it declares")
    return 0


if __name__ == "__main__":
    sys.exit(main())
