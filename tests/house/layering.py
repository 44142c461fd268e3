#!/usr/bin/env python3
"""Checks every include between the project's libraries against the arrows the build allows.

Usage: layering.py SOURCE_ROOT LAYERS_FILE
LAYERS_FILE (written by CMake) has one line per library: NAME SOURCE_DIR SOURCE;SOURCE;...
A header belongs to the library of its .cpp; a header without one to the lowest library of its folder.
"""
import os
import re
import sys

# What each library may include, besides itself.
BASE = {"platform_base"}
EVENTS = BASE | {"platform_events"}
GUI = EVENTS | {"platform_gui"}
ALLOWED = {
    "platform_base": set(),
    "platform_events": BASE,
    "platform_gui": EVENTS,
    "engine": BASE,
    "lock": BASE | {"engine"},
    "lockdialog": GUI | {"engine", "lock"},
    "mail": EVENTS,
    "mailsecrets": EVENTS | {"mail"},
    "maildialog": GUI | {"mail"},
    "options": GUI | {"engine", "lock", "lockdialog", "mail", "mailsecrets", "maildialog"},
    "shell": GUI | {"engine", "lock", "lockdialog", "mail", "mailsecrets", "maildialog", "options"},
    "scoffle": EVENTS | {"engine", "lock", "mail", "mailsecrets"},
}
# Libraries that build without Qt at all.
QT_FREE = {"platform_base", "engine", "lock"}
# The lowest library of each folder, for headers without a source file.
FOLDER_FLOOR = {"platform": "platform_base", "engine": "engine", "lock": "lock", "mail": "mail",
                "options": "options", "shell": "shell", "cli": "scoffle"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def main():
    root, layers_file = sys.argv[1], sys.argv[2]
    owner = {}  # path relative to root, without extension -> library
    for line in open(layers_file):
        parts = line.split(None, 2)
        if len(parts) < 3:
            continue
        library, source_dir, sources = parts[0], parts[1], parts[2].strip()
        for source in sources.split(";"):
            path = os.path.normpath(os.path.join(source_dir, source))
            if path.endswith(".cpp") and path.startswith(root + os.sep):
                owner[os.path.splitext(os.path.relpath(path, root))[0]] = library

    def library_of(relpath):
        stem = os.path.splitext(relpath)[0]
        if stem in owner:
            return owner[stem]
        return FOLDER_FLOOR.get(relpath.split("/")[0])

    faults = []
    for folder in FOLDER_FLOOR:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                relpath = os.path.relpath(os.path.join(dirpath, name), root)
                library = library_of(relpath)
                if library is None:
                    continue
                with open(os.path.join(root, relpath), encoding="utf-8", errors="replace") as f:
                    for number, text in enumerate(f, 1):
                        match = INCLUDE.match(text)
                        if not match:
                            continue
                        kind, target = match.groups()
                        where = f"{relpath}:{number}: {library} includes {target}"
                        if kind == "<" and library in QT_FREE and re.match(r"Q[A-Za-z]", target):
                            faults.append(f"{where}, but {library} is built without Qt")
                        if kind != '"' or target.split("/")[0] not in FOLDER_FLOOR:
                            continue
                        other = library_of(target)
                        if other != library and other not in ALLOWED[library]:
                            faults.append(f"{where} ({other}), which {library} may not depend on")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layering")
        return 1
    print("layering: every include follows the arrows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
