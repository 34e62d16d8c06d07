#!/usr/bin/env python3
"""Lists every English text id the station can show, with where it is used,
and fails when one of them still holds a stand-in ("Label 609") or a
dialog template or menu shows one.

The ids come from the sources as they stand: calls of the text lookups and of
every function that passes its parameter on to one (found here, not listed),
the constants those calls name, the rows of the tables whose fields a lookup
reads (button catalogue, step tables, menus, columns...), the parameter-name
arrays and step details of the wizard steps.

    check_texts.py                     the fixture, then the project
    check_texts.py [--list] FOLDER     one tree's report (--list: every id and its uses)
"""
import difflib
import os
import re
import sys

SOURCE_FOLDERS = ("app", "display", "tools", "reports", "shell", "study", "markup", "imaging", "dicom", "archive",
                  "platform", "base", "port")
STAND_IN = re.compile(r"^(Message|Display tool|Label|Order text|Report text|Connection message|Setting|Tool tip) \d+$")
LOOKUPS = {"load_string": 0, "display_load_string": 0, "display_load_string_or": 1}
# Integer fields and arrays that hold text ids by their name, whether or not
# a lookup names them where they are read.
TEXT_NAME = re.compile(r"(^|_)(text|texts|string|strings|label|title|tip|tips|tooltip|caption|names|"
                       r"heading|help)(_ids?|_index|_string|_text)?$|_(string|text)_ids?$|_text_id$|^message_index$")
# Constants that name a text, where a table or array could hold other numbers.
TEXT_CONSTANT = re.compile(r"(TEXT|STRING|TITLE|CAPTION|LABEL|MESSAGE)|^k_.*(text|string|title|label)", re.I)
CONSTANT_NAME = re.compile(r"^([A-Z][A-Z0-9_]*|k_\w+)$")
INTEGER_TYPE = re.compile(r"\b(u?int(8|16|32|64)?(_t)?|UINT|long|short|unsigned|DWORD|WORD)\b")


def strip(code):
    """Comments out and string literals emptied ("" kept), positions kept."""
    out = []
    i, n = 0, len(code)
    while i < n:
        c = code[i]
        if code.startswith("//", i):
            j = code.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif code.startswith("/*", i):
            j = code.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", code[i:j]))
            i = j
        elif c == '"' or (c == "'" and not (i > 0 and code[i - 1].isalnum())):
            j = i + 1
            while j < n and code[j] != c:
                j += 2 if code[j] == "\\" else 1
            out.append(c + " " * (j - i - 1) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def matching(text, i):
    """Index past the bracket closing the one at i."""
    depth = 0
    for j in range(i, len(text)):
        if text[j] in "({[":
            depth += 1
        elif text[j] in ")}]":
            depth -= 1
            if depth == 0:
                return j + 1
    return len(text)


def split_top(text):
    """Comma-separated parts at the top level of brackets (a cast's angle
    brackets count as brackets)."""
    masked = re.sub(r"_cast<[^<>]*>", lambda m: "_cast(" + " " * (len(m.group(0)) - 7) + ")", text)
    parts, depth, start = [], 0, 0
    for j, c in enumerate(masked):
        if c in "({[":
            depth += 1
        elif c in ")}]":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(text[start:j].strip())
            start = j + 1
    parts.append(text[start:].strip())
    return [p for p in parts if p]


def ternary(expr):
    """The two branches of a conditional expression at the top level, or None."""
    depth, question, nested = 0, -1, 0
    for j, c in enumerate(expr):
        if c in "({[":
            depth += 1
        elif c in ")}]":
            depth -= 1
        elif depth == 0 and c == "?":
            if question < 0:
                question = j
            else:
                nested += 1
        elif depth == 0 and c == ":" and question >= 0 and expr[j - 1:j + 1] != "::" and expr[j:j + 2] != "::":
            if nested:
                nested -= 1
            else:
                return expr[question + 1:j], expr[j + 1:]
    return None


def expression_at(code, i):
    """The expression starting at i, up to a top-level ";", "," or the
    bracket that closes around it."""
    depth = 0
    for j in range(i, len(code)):
        c = code[j]
        if c in "([{":
            if c == "{" and depth == 0:
                return code[i:j].strip()
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return code[i:j].strip()
            depth -= 1
        elif c in ";," and depth == 0:
            return code[i:j].strip()
    return code[i:].strip()


def unwrap(expr):
    expr = expr.strip()
    while True:
        m = re.match(r"^(static_cast<[^<>]*>|uint32_t|int32_t|UINT|int)\s*\((.*)\)$", expr, re.S)
        if not m:
            return expr
        expr = m.group(2).strip()


class Source:
    def __init__(self, path, rel):
        self.rel = rel
        with open(path, encoding="utf-8", errors="replace") as f:
            self.raw = f.read()
        self.code = strip(self.raw)

    def line(self, pos):
        return self.raw.count("\n", 0, pos) + 1


class Walker:
    def __init__(self, root):
        self.root = root
        self.sources = []
        for folder in SOURCE_FOLDERS:
            for base, _, files in os.walk(os.path.join(root, folder)):
                for f in sorted(files):
                    if f.endswith((".cpp", ".h")):
                        p = os.path.join(base, f)
                        self.sources.append(Source(p, os.path.relpath(p, root)))
        self.uses = {}  # id -> set of "file:line how"
        self.constants = {}  # name -> {value}
        self.file_constants = {}  # (stem, name) -> value
        for s in self.sources:
            stem = os.path.splitext(s.rel)[0]
            for m in re.finditer(r"(?:\b|#define\s+)([A-Za-z_]\w*)\s*(?:=\s*|\s+)(-?\d+)\s*[,;}\n]", s.code):
                name, value = m.group(1), int(m.group(2))
                if name in ("return", "case"):
                    continue
                self.constants.setdefault(name, set()).add(value)
                self.file_constants[(stem, name)] = value

    def add(self, value, source, pos, how):
        if isinstance(value, int) and value > 0:
            self.uses.setdefault(value, set()).add("%s:%d %s" % (source.rel, source.line(pos), how))

    def values(self, expr, source, constants=CONSTANT_NAME, local=False):
        """The integer values an expression can have: literals, ternaries, a
        text's braced {id, fallback}, constants (the file's own, its
        header's, else the only one) whose names the pattern allows."""
        expr = unwrap(expr)
        branches = ternary(expr)
        if branches:
            return [v for b in branches for v in self.values(b, source, constants, local)]
        if re.match(r"^\d+$", expr):
            return [int(expr)]
        m = re.match(r"^\{\s*(\d+)\s*,", expr)
        if m:
            return [int(m.group(1))]
        m = re.match(r"^(?:\w+::)*([A-Za-z_]\w*)$", expr)
        stem = os.path.splitext(source.rel)[0]
        if m and local and (stem, m.group(1)) in self.file_constants:
            # A lookup's argument may be any number its own file names.
            return [self.file_constants[(stem, m.group(1))]]
        if m and constants.search(m.group(1)):
            name = m.group(1)
            if (stem, name) in self.file_constants:
                return [self.file_constants[(stem, name)]]
            found = self.constants.get(name, set())
            if len(found) == 1:
                return list(found)
        return []

    def find_lookups(self):
        """Every function that looks a text up by one of its parameters, with
        that parameter's places (a name may be defined in several files)."""
        # name -> {defining file (None: any): the places of its text id}
        lookups = {k: {None: {v}} for k, v in LOOKUPS.items()}
        definition = re.compile(r"\b([A-Za-z_]\w*)\s*\(([^()]*(?:\([^()]*\)[^()]*)*)\)\s*(?:const\s*)?(?:->[^{;]*)?"
                                r"(:\s*[^;{}]*)?\{")
        definitions = []
        for s in self.sources:
            for m in definition.finditer(s.code):
                if m.group(1) in ("if", "for", "while", "switch", "catch"):
                    continue
                params = []
                for k, p in enumerate(split_top(m.group(2))):
                    pm = re.match(r"^(.*?)([A-Za-z_]\w*)\s*(=.*)?$", p.strip(), re.S)
                    if pm and INTEGER_TYPE.search(pm.group(1)):
                        params.append((k, pm.group(2)))
                if params:
                    # A constructor's initialisers count as its body.
                    definitions.append((m.group(1), s.rel, params, (m.group(3) or "") + " " +
                                        s.code[m.end() - 1:matching(s.code, m.end() - 1)]))
        changed = True
        while changed:
            changed = False
            names = re.compile(r"\b(%s)\s*\(" % "|".join(map(re.escape, lookups)))
            for name, rel, params, body in definitions:
                if not names.search(body) and not re.search(r"(?:\.|->)\s*\w+\s*=|^:", body):
                    continue
                for k, pname in params:
                    if k not in lookups.get(name, {}).get(rel, ()) and self.passes_on(body, pname, lookups, rel):
                        lookups.setdefault(name, {}).setdefault(rel, set()).add(k)
                        changed = True
        self.lookups = lookups

    @staticmethod
    def places(lookups, name, rel):
        """A lookup's id places as a file calls it: its own definition's, else
        every definition's."""
        by_file = lookups[name]
        stem = os.path.splitext(rel)[0]
        own = [v for f, v in by_file.items() if f and os.path.splitext(f)[0] == stem and v]
        if own:
            return set().union(*own)
        return set().union(*by_file.values())

    def calls(self, code, lookups, rel):
        for m in re.finditer(r"\b(%s)\s*>?\s*\(" % "|".join(map(re.escape, lookups)), code):
            start = m.end() - 1
            args = split_top(code[start + 1:matching(code, start) - 1])
            for index in self.places(lookups, m.group(1), rel):
                if index < len(args):
                    yield m.start(), m.group(1), args[index]

    def passes_on(self, body, pname, lookups, rel):
        """Whether a body looks its parameter up, or keeps it in a text field."""
        for m in re.finditer(r"(?:\.|->)\s*(\w+)\s*=\s*%s\s*;|^:.*?\b(\w+)\s*\(\s*%s\s*\)" % (pname, pname), body,
                             re.S):
            if TEXT_NAME.search(m.group(1) or m.group(2)):
                return True
        for _, _, arg in self.calls(body, lookups, rel):
            if re.fullmatch(r"(?:\w+::)*%s" % pname, unwrap(arg)):
                return True
        return False

    def walk_calls(self):
        self.text_fields = {}  # field -> {(file, row type)} whose lookups read it
        sources = {}  # functions whose result a lookup reads -> where
        for s in self.sources:
            # A field copied into a text id is read as one: "text_id = f.text;".
            for m in re.finditer(r"\b(\w+)\s*=\s*(\w+)\s*(?:\[[^\]]*\])?\s*(?:\.|->)\s*(\w+)\s*;", s.code):
                if TEXT_NAME.search(m.group(1)):
                    self.text_fields.setdefault(m.group(3), set()).add((s.rel, self.type_of(s, m.start(), m.group(2))))
            for pos, name, arg in self.calls(s.code, self.lookups, s.rel):
                arg = unwrap(arg)
                local = re.fullmatch(r"[a-z_]\w*", arg)
                if local:
                    # A local holding the id: its nearest assignment before.
                    found = None
                    for m in re.finditer(r"\b%s\s*=(?!=)" % arg, s.code[max(0, pos - 3000):pos]):
                        found = expression_at(s.code, max(0, pos - 3000) + m.end())
                    if found:
                        arg = unwrap(found)
                        call = re.match(r"^(?:\w+::)*(\w+)\s*\(", arg)
                        if call:
                            sources.setdefault(call.group(1), (s, pos, name))
                for v in self.values(arg, s, local=True):
                    self.add(v, s, pos, name)
                field = re.search(r"(\w+)\s*(?:\[[^\]]*\])?\s*(?:\.|->)([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*\)*$", arg)
                if field:
                    self.text_fields.setdefault(field.group(2), set()).add(
                        (s.rel, self.type_of(s, pos, field.group(1))))
        for s in self.sources:
            for f, (caller, pos, name) in sources.items():
                for m in re.finditer(r"\b%s\s*\([^;{]*\)\s*\{" % f, s.code):
                    body = s.code[m.end() - 1:matching(s.code, m.end() - 1)]
                    for r in re.finditer(r"return\s+[^;]*?(?:\.|->)(\w+)\s*(?:\[[^\]]*\])?\s*;", body):
                        self.text_fields.setdefault(r.group(1), set()).add((s.rel, None))
                    for r in re.finditer(r"return\s+(\d+)\s*;", body):
                        self.add(int(r.group(1)), caller, pos, "%s via %s" % (name, f))

    def walk_tables(self):
        """Rows of struct tables at their text fields."""
        structs = {}  # name -> [(file, [(member, is_array, is_integer, is_text, type)])]
        anonymous = []  # (source, members, table's brace, table's name, single object)
        for s in self.sources:
            for m in re.finditer(r"\bstruct\s+(\w+)?\s*(?::[^{;]*)?\{", s.code):
                end = matching(s.code, m.end() - 1)
                table = re.match(r"\s*(\w+)\s*((?:\[[^\]]*\])*)\s*=\s*\{", s.code[end:])
                row_type = m.group(1) or (table and ("table", s.rel, table.group(1)))
                members = [(name, is_array, integer, integer and self.text_kind(s.rel, name, row_type), kind)
                           for name, is_array, integer, kind in self.members(s.code[m.end():end - 1])]
                if m.group(1):
                    structs.setdefault(m.group(1), []).append((s.rel, members))
                elif table:
                    anonymous.append((s, members, end + table.end() - 1, table.group(1), not table.group(2)))
        self.structs = structs
        for s in self.sources:
            # Named row types: "type name[...] = {" and vectors of them.
            for m in re.finditer(r"\b(\w+)(?:\s*>)?\s+(\w+)\s*((?:\[[^\]]*\])*)\s*=\s*\{", s.code):
                if m.group(1) in structs:
                    self.table(s, self.struct(m.group(1), s.rel), m.end() - 1, m.group(2), not m.group(3))
            for m in re.finditer(r"std::vector<\s*(\w+)\s*>\s*(\w+)\s*(?:=\s*)?\{", s.code):
                if m.group(1) in structs:
                    self.table(s, self.struct(m.group(1), s.rel), m.end() - 1, m.group(2), False)
        for s, members, brace, name, single in anonymous:
            self.table(s, members, brace, name, single)

    def struct(self, name, rel):
        """A struct by name as a file sees it: its own, its folder's, any."""
        found = self.structs.get(name)
        if not found:
            return None
        for near in (lambda f: os.path.splitext(f)[0] == os.path.splitext(rel)[0],
                     lambda f: os.path.dirname(f) == os.path.dirname(rel), lambda f: True):
            for f, members in found:
                if near(f):
                    return members

    KEYWORDS = {"return", "else", "case", "const", "auto", "static", "new", "delete", "sizeof", "struct", "for"}

    def type_of(self, s, pos, var, depth=0):
        """The row type of a variable or array a lookup reads a field of: a
        struct's name, ("table", file, array) for an unnamed one, or None."""
        before = s.code[:pos]
        found, at = None, -1
        for m in re.finditer(r"for\s*\(\s*(?:const\s+)?(\w+)\s*[&*]*\s*%s\s*:\s*(\w+)" % var, before):
            found, at = (m.group(1), m.group(2)), m.start()
        for m in re.finditer(r"\b(\w+)\s*>?\s*[&*]*\s*(?:const\s*)?[&*]*\s*\b%s\b\s*(?:\[[^\]]*\])*\s*[,)=;{]" % var,
                             before):
            if m.group(1) not in self.KEYWORDS and m.start() > at and not m.group(1).isdigit():
                found, at = (m.group(1), None), m.start()
        for m in re.finditer(r"\}\s*%s\s*(?:\[[^\]]*\])*\s*=" % var, before):
            if m.start() > at:
                found, at = ("table", None), m.start()
        if not found:
            return None
        kind, array = found
        if kind == "table":
            return ("table", s.rel, var)
        if kind == "auto" and array and depth < 2:
            return self.type_of(s, pos, array, depth + 1)
        return kind

    def text_kind(self, rel, name, row_type):
        """Whether a struct's integer field holds texts: "lookup" where a
        lookup reads that field of that row type (or, type unknown, in the
        struct's own file), "name" where its name says so, else None."""
        stem = os.path.splitext(rel)[0]
        for reader, kind in self.text_fields.get(name, ()):
            if kind == row_type or (kind is None and os.path.splitext(reader)[0] == stem):
                return "lookup"
        return "name" if TEXT_NAME.search(name) else None

    def members(self, body):
        """A struct's data members: (name, array, integer, type)."""
        out = []
        for decl in body.split(";"):
            decl = re.sub(r"=.*$", "", decl.strip(), flags=re.S).strip()
            decl = re.sub(r"^(public|private|protected)\s*:\s*", "", decl)
            if not decl or "(" in decl:
                continue
            m = re.match(r"^(.*?)(\w+\s*(?:\[[^\]]*\])*(?:\s*,\s*\w+\s*(?:\[[^\]]*\])*)*)$", decl, re.S)
            if not m:
                continue
            kind = m.group(1)
            is_integer = bool(INTEGER_TYPE.search(kind)) and "char" not in kind
            type_name = re.sub(r"\b(const|static|unsigned|struct)\b|[*&\s]", "", kind)
            for name in split_top(m.group(2)):
                nm = re.match(r"(\w+)\s*(\[.*)?", name)
                if nm:
                    is_array = bool(nm.group(2)) and "char" not in kind
                    out.append((nm.group(1), is_array, is_integer, type_name))
        return out

    def table(self, s, members, brace, table_name, single):
        """A table's rows (or a single object's one row) at their text fields."""
        end = matching(s.code, brace)
        if single:
            rows = [(brace, split_top(s.code[brace + 1:end - 1]))]
        else:
            rows = [(brace + 1 + b, split_top(item[1:-1]))
                    for b, item in self.top_groups(s.code[brace + 1:end - 1])]
        for pos, fields in rows:
            self.row(s, members, pos, fields, table_name)

    def row(self, s, members, pos, fields, table_name):
        for k, (name, is_array, _, is_text, kind) in enumerate(members):
            if k >= len(fields):
                return
            if not is_text:
                # A field of a row type of its own: {id, fallback} texts.
                inner = self.struct(kind, s.rel)
                if inner and fields[k].startswith("{") and not is_array:
                    self.row(s, inner, pos, split_top(fields[k][1:-1]), "%s.%s" % (table_name, name))
                continue
            items = split_top(fields[k][1:-1]) if is_array and fields[k].startswith("{") else [fields[k]]
            for item in items:
                for v in self.values(item, s, CONSTANT_NAME if is_text == "lookup" else TEXT_CONSTANT):
                    self.add(v, s, pos, "%s.%s" % (table_name, name))

    @staticmethod
    def top_groups(body):
        """The brace groups at the top level of a table's body, with offsets."""
        i = 0
        while True:
            i = body.find("{", i)
            if i < 0:
                return
            end = matching(body, i)
            yield i, body[i:end]
            i = end

    def walk_arrays(self):
        for s in self.sources:
            # Integer arrays named for texts: parameter names and the like.
            for m in re.finditer(r"\b(?:u?int\w*|UINT)\s+(\w+)\s*\[[^\]]*\]\s*=\s*\{", s.code):
                if TEXT_NAME.search(m.group(1)):
                    body = s.code[m.end():matching(s.code, m.end() - 1) - 1]
                    for item in split_top(body):
                        for v in self.values(item, s, TEXT_CONSTANT):
                            self.add(v, s, m.start(), m.group(1))

    def texts(self):
        """The English library's texts by id."""
        table = {}
        with open(os.path.join(self.root, "resources/qm58_english/strings.txt"), encoding="utf-8") as f:
            for line in f:
                if line.startswith("#") or "\t" not in line:
                    continue
                k, v = line.rstrip("\n").split("\t", 1)
                table[int(k)] = v
        return table

    def templates(self):
        """Texts a dialog template or menu shows as it stands."""
        bad = []
        folder = os.path.join(self.root, "resources/rq7410/dialogs")
        for f in sorted(os.listdir(folder)):
            with open(os.path.join(folder, f), encoding="utf-8") as t:
                for n, line in enumerate(t, 1):
                    if line.startswith("#"):
                        continue
                    for text in re.findall(r'"((?:[^"\\]|\\.)*)"', line):
                        if STAND_IN.match(text.replace("&", "")):
                            bad.append("resources/rq7410/dialogs/%s:%d shows \"%s\"" % (f, n, text))
        return bad


def report(root, listing=False):
    """The lines naming every stand-in the station under root can show."""
    w = Walker(os.path.abspath(root))
    w.find_lookups()
    w.walk_calls()
    w.walk_tables()
    w.walk_arrays()
    texts = w.texts()
    lines = w.templates()
    for i in sorted(w.uses):
        text = texts.get(i)
        if listing:
            print("%d\t%s\t%s" % (i, text, "; ".join(sorted(w.uses[i]))))
        if text is not None and STAND_IN.match(text):
            lines.append("%d \"%s\" is shown by %s" % (i, text, "; ".join(sorted(w.uses[i]))))
    return lines


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if args:
        lines = report(args[0], "--list" in sys.argv)
        print("\n".join(lines))
        return 1 if lines else 0
    # The walker proves itself on its fixture before it judges the project.
    here = os.path.dirname(os.path.abspath(__file__))
    fixture = os.path.join(here, "texts_fixture")
    with open(os.path.join(fixture, "expected.txt"), encoding="utf-8") as f:
        expected = f.read().splitlines()
    got = report(fixture)
    if got != expected:
        print("the walker's report on %s differs from expected.txt:" % fixture)
        for line in difflib.unified_diff(expected, got, "expected", "reported", lineterm=""):
            print(line)
        return 1
    lines = report(os.path.join(here, "..", ".."))
    for line in lines:
        print(line)
    if lines:
        print("%d ids or template texts the station shows are stand-ins" % len(lines))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
