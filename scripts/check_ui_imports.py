#!/usr/bin/env python3
"""Checks the module graph of the page's scripts under ui/js.

The entry modules are the module scripts that ui/index.html loads. Every
static import and export-from and every import() of a string names an edge.
No module may import an entry module (the start wires the modules together;
a view that reached back into it would start a second start or a cycle), an
import inside ui/js must name a file that exists, and no chain of imports
leads from a module back to itself.

Usage: check_ui_imports.py UI_DIR   (exit code 1 and one line per fault)
"""
import os
import re
import sys

from graph_cycles import find_cycles

SOURCE_SUFFIXES = (".js", ".mjs")
MODULE_SCRIPT = re.compile(r"<script\b(?=[^>]*\btype\s*=\s*[\"']module[\"'])[^>]*\bsrc\s*=\s*[\"']([^\"']+)[\"']", re.I)
IDENT = re.compile(r"[A-Za-z_$][\w$]*")
NUMBER = re.compile(r"\d[\w.]*|\.\d[\w]*")
# After these a "/" begins a regular expression, after any other word a division.
REGEX_AFTER_WORDS = {"return", "typeof", "instanceof", "in", "of", "new", "delete", "void", "throw", "case", "do",
                     "else", "yield", "await"}
CONTROL_WORDS = {"if", "while", "for", "with"}


def tokens(text):
    """The tokens of a script that can name a module: words, punctuation and
    string literals as ("str", value). Comments, template text and regular
    expressions are skipped, so text that only looks like an import is none."""
    out = []
    i, n = 0, len(text)
    braces = []  # open "{" counts of the template substitutions being read
    parens = []  # for each open "(": whether a control word stands before it
    prev = None  # the last token, to tell a regular expression from a division

    def regex_may_start():
        if prev is None:
            return True
        kind, value = prev
        if kind == "word":
            return value in REGEX_AFTER_WORDS
        if kind in ("str", "num", "template"):
            return False
        if value == ")":
            return kind == "ctrl)"
        return value != "]"

    def read_template(j):
        # j is just after a backtick or a closing "}" of a substitution.
        while j < n:
            c = text[j]
            if c == "\\":
                j += 2
            elif c == "`":
                return j + 1, False
            elif c == "$" and text.startswith("${", j):
                return j + 2, True
            else:
                j += 1
        return j, False

    while i < n:
        c = text[i]
        if c in " \t\r\n":
            i += 1
        elif text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
        elif c in "'\"":
            j = i + 1
            value = []
            while j < n and text[j] != c and text[j] != "\n":
                if text[j] == "\\":
                    value.append(text[j:j + 2])
                    j += 2
                else:
                    value.append(text[j])
                    j += 1
            prev = ("str", "".join(value))
            out.append(prev)
            i = j + 1
        elif c == "`":
            i, inside = read_template(i + 1)
            if inside:
                braces.append(0)
            prev = ("template", None)
            out.append(prev)
        elif c == "/" and regex_may_start():
            j, in_class = i + 1, False
            while j < n and text[j] != "\n":
                if text[j] == "\\":
                    j += 2
                    continue
                if text[j] == "[":
                    in_class = True
                elif text[j] == "]":
                    in_class = False
                elif text[j] == "/" and not in_class:
                    break
                j += 1
            j += 1
            while j < n and (text[j].isalnum() or text[j] == "_"):
                j += 1
            i = j
            prev = ("num", None)  # a value: a "/" after it divides
        elif c.isdigit() or (c == "." and i + 1 < n and text[i + 1].isdigit()):
            m = NUMBER.match(text, i)
            i = m.end()
            prev = ("num", m.group(0))
            out.append(prev)
        elif IDENT.match(text, i):
            m = IDENT.match(text, i)
            i = m.end()
            prev = ("word", m.group(0))
            out.append(prev)
        else:
            i += 1
            kind = "punct"
            if c == "{" and braces:
                braces[-1] += 1
            elif c == "}" and braces:
                if braces[-1] == 0:
                    braces.pop()
                    i, inside = read_template(i)
                    if inside:
                        braces.append(0)
                    prev = ("template", None)
                    out.append(prev)
                    continue
                braces[-1] -= 1
            elif c == "(":
                parens.append(prev is not None and prev[0] == "word" and prev[1] in CONTROL_WORDS)
            elif c == ")" and parens and parens.pop():
                kind = "ctrl)"
            prev = (kind, c)
            out.append(prev)
    return out


def imported_names(text):
    """The module names a script imports, statically or with import()."""
    toks = tokens(text)
    found = []
    for k, (kind, value) in enumerate(toks):
        if kind != "word" or (k > 0 and toks[k - 1][1] == "."):
            continue
        nxt = toks[k + 1] if k + 1 < len(toks) else (None, None)
        if value in ("from", "import") and nxt[0] == "str":
            found.append(nxt[1])
        elif value == "import" and nxt[1] == "(" and k + 2 < len(toks) and toks[k + 2][0] == "str":
            found.append(toks[k + 2][1])
    return found


def modules(ui):
    base = os.path.join(ui, "js")
    for dirpath, dirnames, filenames in os.walk(base):
        dirnames.sort()
        for fn in sorted(filenames):
            if fn.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(dirpath, fn), ui).replace(os.sep, "/")


def entries(ui):
    try:
        with open(os.path.join(ui, "index.html"), encoding="utf-8") as f:
            page = f.read()
    except OSError:
        return []
    return [os.path.normpath(src.lstrip("/")).replace(os.sep, "/") for src in MODULE_SCRIPT.findall(page)]


def resolve(module, name):
    """The imported file relative to the ui folder, or None for a name that is no path."""
    if name.startswith("/"):
        target = name.lstrip("/")
    elif name.startswith(("./", "../")):
        target = os.path.join(os.path.dirname(module), name)
    else:
        return None
    return os.path.normpath(target).replace(os.sep, "/")


def main():
    ui = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "ui")
    faults = []
    starts = entries(ui)
    if not starts:
        faults.append("index.html loads no module script")
    names = list(modules(ui))
    graph = {m: set() for m in names}
    for m in names:
        with open(os.path.join(ui, m), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for name in imported_names(text):
            target = resolve(m, name)
            if target is None:
                faults.append(f"{m}: imports {name}, which is no path the page can load")
                continue
            if not target.startswith("js/"):
                continue  # third-party files, laid out beside the page's own at build time
            if not os.path.isfile(os.path.join(ui, target)):
                faults.append(f"{m}: imports {name}, which is no file")
                continue
            if target in starts:
                faults.append(f"{m}: imports {target}, the page's entry module")
            graph[m].add(target)
    for cycle in find_cycles(graph):
        faults.append("modules import each other: " + " -> ".join(cycle))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
