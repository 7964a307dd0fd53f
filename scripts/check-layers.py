#!/usr/bin/env python3
"""Checks that the folders are layers: every #include "..." of every source and header resolves
to a file of the same layer or of a lower one, every library links only libraries of its own
layer or lower ones, and the ground layers link no Qt GUI module.

  check-layers.py [ROOT]     checks the tree at ROOT (default: the checkout holding this script)
  check-layers.py --self-test  checks that a tree with one upward include is refused

Quoted includes are resolved as the compiler does: beside the including file first, then in
the folders of the tree (each library puts its own folder on the include path). Generated files
(Qt's *.moc) are skipped. A source in a folder without a layer, or a name that two folders
hold, is an error too: the order must be decided, not guessed.
"""

import os
import re
import sys
import tempfile

# From the ground up; folders on one line share a layer. A folder's subfolders belong to it
# unless named themselves.
LAYERS = [
    ["settings"],
    ["data"],
    ["ui"],
    ["tools"],
    ["members"],
    ["vehicles/fields"],
    ["vehicles/documents", "vehicles/pictures"],
    ["vehicles/editor"],
    ["vehicles/list"],
    ["login"],
    ["app"],
    ["tests", "bench"],
]

# The layers below the windows: no widgets, so that they serve where there is no window.
NO_GUI = {"settings", "data"}
GUI_MODULES = re.compile(r"\bQt6::(Gui|Widgets|PrintSupport|OpenGL\w*|Svg\w*)\b")

SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SKIPPED_FOLDERS = {".git", ".ci"}


def layer_of(folder):
    """The layer index and name of a folder relative to the root, or None."""
    best = None
    for index, names in enumerate(LAYERS):
        for name in names:
            if folder == name or folder.startswith(name + "/"):
                if best is None or len(name) > len(best[1]):
                    best = (index, name)
    return best


def sources(root):
    for folder, subfolders, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        # Build trees (wherever they are) hold generated sources of no layer.
        subfolders[:] = [s for s in subfolders if s not in SKIPPED_FOLDERS and
                         not os.path.exists(os.path.join(folder, s, "CMakeCache.txt"))]
        for name in files:
            if SOURCE.search(name):
                yield os.path.normpath(os.path.join(rel, name))


def check(root):
    """Returns the list of problems of the tree at root."""
    files = sorted(sources(root))
    by_name = {}
    for path in files:
        by_name.setdefault(os.path.basename(path), []).append(path)
    problems = []
    for path in files:
        folder = os.path.dirname(path)
        own = layer_of(folder)
        if own is None:
            problems.append(f"{path}: folder '{folder}' has no layer in scripts/check-layers.py")
            continue
        with open(os.path.join(root, path), encoding="utf-8") as source:
            text = source.read()
        for match in INCLUDE.finditer(text):
            included = match.group(1)
            if included.endswith(".moc"):
                continue
            beside = os.path.normpath(os.path.join(folder, included))
            if beside in files:
                target = beside
            else:
                found = by_name.get(os.path.basename(included), [])
                if len(found) != 1:
                    what = "is not in the tree" if not found else "is ambiguous: " + ", ".join(found)
                    problems.append(f'{path}: #include "{included}" {what}')
                    continue
                target = found[0]
            theirs = layer_of(os.path.dirname(target))
            if theirs is None:
                problems.append(f"{path}: {target} lies in a folder without a layer")
            elif theirs[0] > own[0]:
                problems.append(f'{path}: #include "{included}" reaches up from {own[1]}/ to '
                                f"{theirs[1]}/ ({target})")
    return problems


def cmake_files(root):
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = [s for s in subfolders if s not in SKIPPED_FOLDERS and
                         not os.path.exists(os.path.join(folder, s, "CMakeCache.txt"))]
        if "CMakeLists.txt" in files:
            yield os.path.normpath(os.path.relpath(os.path.join(folder, "CMakeLists.txt"), root))


def calls(text, command):
    """The argument texts of every call of `command` in a CMake file."""
    for match in re.finditer(r"\b" + command + r"\s*\(([^)]*)\)", text, re.S):
        yield re.sub(r"#[^\n]*", "", match.group(1)).split()


def check_links(root):
    """Returns the problems of the libraries' links."""
    files = {}
    for path in cmake_files(root):
        if os.path.dirname(path) and layer_of(os.path.dirname(path)) is not None:
            with open(os.path.join(root, path), encoding="utf-8") as f:
                files[path] = f.read()
    owner = {}  # library -> folder
    for path, text in files.items():
        for command in ("add_library", "add_executable"):
            for arguments in calls(text, command):
                if arguments:
                    owner[arguments[0]] = os.path.dirname(path)
    problems = []
    for path, text in files.items():
        folder = os.path.dirname(path)
        own = layer_of(folder)
        for arguments in calls(text, "target_link_libraries"):
            for library in arguments[1:]:
                if library in owner:
                    theirs = layer_of(owner[library])
                    if theirs[0] > own[0]:
                        problems.append(f"{path}: {arguments[0]} links {library} of "
                                        f"{theirs[1]}/, above {own[1]}/")
                elif own[1] in NO_GUI and GUI_MODULES.search(library):
                    problems.append(f"{path}: {arguments[0]} links {library}, a GUI module")
    return problems


def self_test():
    """A tree with a downward include passes; the same tree with one upward include fails."""
    with tempfile.TemporaryDirectory() as root:
        def write(path, text):
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)

        write("settings/clock.h", "#pragma once\n")
        write("data/database.h", '#pragma once\n#include "clock.h"\n')
        write("ui/dialogs.cpp", '#include "database.h"\n#include "x.moc"\n')
        if check(root):
            print("self-test: a tree that keeps the order was refused:", check(root))
            return 1
        write("data/sql_link.cpp", '#include "dialogs.h"\n#include "../ui/dialogs.cpp"\n')
        write("ui/dialogs.h", "#pragma once\n")
        problems = check(root)
        if len(problems) != 2 or not all("reaches up from data/ to ui/" in p for p in problems):
            print("self-test: the upward includes were not both found:", problems)
            return 1
        write("data/CMakeLists.txt", "add_library(d STATIC x.cpp)\n"
              "target_link_libraries(d PUBLIC s Qt6::Core)\n")
        write("settings/CMakeLists.txt", "add_library(s STATIC y.cpp)\n")
        write("ui/CMakeLists.txt", "add_library(u STATIC z.cpp)\n"
              "target_link_libraries(u PUBLIC d Qt6::Widgets)\n")
        if check_links(root):
            print("self-test: links that keep the order were refused:", check_links(root))
            return 1
        write("settings/CMakeLists.txt", "add_library(s STATIC y.cpp)\n"
              "target_link_libraries(s\n  PUBLIC u # the windows\n  Qt6::Gui)\n")
        problems = check_links(root)
        if len(problems) != 2 or "links u of ui/" not in problems[0] + problems[1] or \
                "Qt6::Gui, a GUI module" not in problems[0] + problems[1]:
            print("self-test: the upward link and the GUI module were not both found:", problems)
            return 1
        write("misc/stray.cpp", "\n")
        if not any("has no layer" in p for p in check(root)):
            print("self-test: a folder without a layer was not refused")
            return 1
    print("self-test: upward includes and links, GUI modules in the ground layers and folders "
          "without a layer are refused")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    problems = check(os.path.abspath(root)) + check_links(os.path.abspath(root))
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) or link(s) break the order of the layers")
        return 1
    print("every include and link keeps the order of the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
