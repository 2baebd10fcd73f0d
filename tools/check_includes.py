#!/usr/bin/env python3
"""Fails when a source file includes one of our headers from a folder it may not use.

The layers, each using only those below it:
  base  <-  link, video, encoder, audio  <-  window  <-  program
The reference receiver (tools/) may use base and link; tests and benchmarks may use anything.
A subsystem of the middle layer never includes another one: what they share lives in base.

Inside a subsystem, the code of one system sits in a room of its own (video/x11/,
window/win32/, ...). The portable code around the rooms includes none of them, so it builds
on every system; a room includes only rooms of its own system (on Linux: linux, x11, wayland).
The program's entry files tie the systems' rooms to the rest, so program/ is free of this.
"""
import pathlib
import re
import sys

ALLOWED = {
    "base": {"base"},
    "link": {"base", "link"},
    "video": {"base", "video"},
    "encoder": {"base", "encoder"},
    "audio": {"base", "audio"},
    "window": {"base", "link", "video", "encoder", "audio", "window"},
    "program": {"base", "link", "video", "encoder", "audio", "window", "program"},
    "tools": {"base", "link", "tools"},
}
FREE = {"tests", "bench"}
# Each room's system; a room may include the rooms of its system only.
ROOM_SYSTEM = {"win32": "windows", "linux": "linux", "x11": "linux", "wayland": "linux"}
ROOMS_CHECKED = {"base", "link", "video", "encoder", "audio", "window"}
SOURCE_SUFFIXES = {".h", ".cpp", ".c", ".rc"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def room_of(parts):
    """The system room a path lies in (its second folder), or None for portable code."""
    return parts[1] if len(parts) > 2 and parts[1] in ROOM_SYSTEM else None


def violations(root: pathlib.Path):
    for path in sorted(root.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        parts = path.relative_to(root).parts
        if parts[0].startswith("build") or parts[0].startswith("."):
            continue
        folder = parts[0]
        if folder in FREE:
            continue
        allowed = ALLOWED.get(folder)
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            top = target.split("/")[0]
            if "/" not in target:
                # A bare name is only right for generated or resource files beside the source.
                if not (path.parent / target).exists():
                    yield f"{path.relative_to(root)}:{number}: \"{target}\" is not a path from the project root"
                continue
            if top not in ALLOWED and top not in FREE:
                continue  # a system or third-party header written with quotes
            if allowed is None:
                yield f"{path.relative_to(root)}:{number}: folder {folder}/ has no place in the layers"
            elif top not in allowed:
                yield f"{path.relative_to(root)}:{number}: {folder}/ may not include {target}"
            elif folder in ROOMS_CHECKED and top not in FREE:
                own, theirs = room_of(parts), room_of(target.split("/"))
                if theirs is None:
                    continue
                if own is None:
                    yield f"{path.relative_to(root)}:{number}: portable code may not include {target}"
                elif ROOM_SYSTEM[own] != ROOM_SYSTEM[theirs]:
                    yield f"{path.relative_to(root)}:{number}: {own}/ may not include {target}"


def self_test() -> bool:
    """The rule itself: a tree with one fault per kind must yield exactly those faults."""
    import tempfile
    files = {
        "base/a.h": '#include "base/b.h"\n#include "link/c.h"\n',
        "link/c.h": '#include "base/a.h"\n#include "video/d.h"\n',
        "video/d.h": '#include <vector>\n#include "base/a.h"\n',
        "window/e.cpp": '#include "link/c.h"\n#include "program/f.h"\n',
        "program/f.h": '#include "window/e.h"\n#include "f_local.h"\n',
        "tools/g.cpp": '#include "link/c.h"\n#include "window/e.h"\n',
        "tests/h.cpp": '#include "program/f.h"\n',
        "stray/i.h": '#include "base/a.h"\n',
        "video/j.cpp": '#include "video/x11/k.h"\n#include "video/convert/l.h"\n',
        "video/x11/k.h": '#include "video/d.h"\n#include "video/wayland/m.h"\n#include "video/win32/n.h"\n',
        "window/win32/o.cpp": '#include "video/win32/n.h"\n#include "window/linux/p.h"\n',
    }
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        found = [line.split(": ", 1)[0] for line in violations(root)]
    expected = ["base/a.h:2", "link/c.h:2", "program/f.h:2", "stray/i.h:1", "tools/g.cpp:2", "video/j.cpp:1",
                "video/x11/k.h:3", "window/e.cpp:2", "window/win32/o.cpp:2"]
    if found != expected:
        print(f"self-test: found {found}, expected {expected}")
        return False
    return True


def main() -> int:
    if not self_test():
        return 1
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    found = list(violations(root))
    for line in found:
        print(line)
    checked = sum(1 for p in root.rglob("*") if p.suffix in SOURCE_SUFFIXES)
    if found:
        print(f"{len(found)} include(s) break the layers")
        return 1
    print(f"layers hold ({checked} files)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
