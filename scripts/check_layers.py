#!/usr/bin/env python3
"""Fails when a file under src/ includes a layer above its own, or a command group includes another.

The layers, lowest first; a file may include its own layer and those below it. A test file may
also reach the layers above its own (the kit's tests run commands through the shell), but a group's
files, tests included, never include another group.
"""
import pathlib
import re
import sys

LAYERS = [
    ("base", ["base/"]),
    ("json", ["json/"]),
    ("config", ["config.h", "config.cc", "config_test.cc"]),
    ("api", ["api/"]),
    ("format", ["format/"]),
    ("output", ["output.h", "output.cc", "output_test.cc", "terminal_probe.h"]),
    ("records", ["records/"]),
    ("runtime", ["runtime.h", "runtime.cc", "runtime_test.cc"]),
    ("cli", ["cli/"]),
    # Services shared by several groups; each stands alone beside the others.
    ("episode", ["episode/"]),
    ("export", ["export/"]),
    ("properties", ["properties/"]),
    ("commands", ["commands/"]),
    ("shell", ["shell/"]),
    ("program", ["lib.h", "lib.cc", "lib_test.cc", "main.cc"]),
]
SERVICES = {"episode", "export", "properties"}
RANK = {name: i for i, (name, _) in enumerate(LAYERS)}
# The services share one rank: none of them may include another.
for name in SERVICES:
    RANK[name] = RANK["episode"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path: str):
    for name, prefixes in LAYERS:
        for p in prefixes:
            if path == p or (p.endswith("/") and path.startswith(p)):
                return name
    return None


def group_of(path: str):
    parts = path.split("/")
    return parts[1] if parts[0] == "commands" and len(parts) > 2 else None


def main() -> int:
    root = pathlib.Path(__file__).resolve().parent.parent / "src"
    faults = []
    for file in sorted(root.rglob("*")):
        if file.suffix not in (".h", ".cc"):
            continue
        rel = file.relative_to(root).as_posix()
        own = layer_of(rel)
        if own is None:
            faults.append(f"{rel}: in no layer; add its place to scripts/check_layers.py")
            continue
        is_test = rel.endswith("_test.cc")
        for n, line in enumerate(file.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            inc = m.group(1)
            target = layer_of(inc)
            if target is None:
                continue  # a header beside the file, or a test helper outside src/
            where = f"{rel}:{n}: includes {inc}"
            if own == "commands" and target == "commands":
                if group_of(rel) != group_of(inc):
                    faults.append(f"{where}: a group includes another group")
                continue
            if target in SERVICES and own in SERVICES and target != own:
                faults.append(f"{where}: a service includes another service")
            elif RANK[target] > RANK[own] and not is_test:
                faults.append(f"{where}: the {own} layer includes the {target} layer above it")
    for f in faults:
        print(f)
    if faults:
        print(f"layering: {len(faults)} include(s) out of place", file=sys.stderr)
        return 1
    print("layering: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
