#!/usr/bin/env python3
"""Checks the module edges under core/ and app/.

Every folder with a CMakeLists.txt that calls lr_module() is one module. A
source file may include headers of its own module and of the modules named in
its DEPS, nothing else; every module named in DEPS must be included somewhere
(so DEPS says exactly what the module uses); and no chain of DEPS leads from a
module back to itself.

Usage: check_includes.py SOURCE_DIR   (exit code 1 and one line per fault)
"""
import os
import re
import sys

from graph_cycles import find_cycles

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cpp")
MODULE_CALL = re.compile(r"lr_module\s*\(([^)]*)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"((?:core|app)/([A-Za-z0-9_]+)/[^"]+)"', re.M)
KEYWORDS = {"DEPS", "LIBS", "SOURCES", "WIN32_SOURCES", "LINUX_SOURCES"}


def read_modules(root):
    modules = {}
    for top in ("core", "app"):
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            continue
        for name in sorted(os.listdir(base)):
            folder = os.path.join(base, name)
            cmake = os.path.join(folder, "CMakeLists.txt")
            if not os.path.isfile(cmake):
                continue
            with open(cmake, encoding="utf-8") as f:
                match = MODULE_CALL.search(re.sub(r"#[^\n]*", "", f.read()))
            if not match:
                continue
            words = match.group(1).split()
            deps, section = [], None
            for w in words[1:]:
                if w in KEYWORDS:
                    section = w
                elif section == "DEPS":
                    deps.append(w)
            modules[words[0]] = {"folder": folder, "deps": deps}
    return modules


def sources(folder):
    for dirpath, dirnames, filenames in os.walk(folder):
        dirnames[:] = [d for d in dirnames if d != "tools"]  # build-time helpers, not the module
        for fn in sorted(filenames):
            if fn.endswith(SOURCE_SUFFIXES):
                yield os.path.join(dirpath, fn)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    modules = read_modules(root)
    folder_to_module = {os.path.basename(v["folder"]): k for k, v in modules.items()}
    faults = []
    for name, mod in sorted(modules.items()):
        used = set()
        for path in sources(mod["folder"]):
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for header, folder in INCLUDE.findall(text):
                target = folder_to_module.get(folder)
                rel = os.path.relpath(path, root)
                if target is None:
                    faults.append(f"{rel}: includes {header}, which belongs to no module")
                    continue
                if target == name:
                    continue
                used.add(target)
                if target not in mod["deps"]:
                    faults.append(f"{rel}: includes {header}, but module {name} does not name {target} in DEPS")
        for d in mod["deps"]:
            if d not in modules:
                faults.append(f"module {name}: DEPS names {d}, which is no module")
            elif d not in used:
                faults.append(f"module {name}: DEPS names {d}, but no source of {name} includes it")
    graph = {name: [d for d in mod["deps"] if d in modules] for name, mod in modules.items()}
    for cycle in find_cycles(graph):
        faults.append("modules depend on each other: " + " -> ".join(cycle))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
