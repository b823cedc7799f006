#!/usr/bin/env python3
"""Fails when a file includes a layer above its own, or a command group includes another.

The layers, lowest first; a file may include its own layer and those below it. Layers of one rank
stand beside each other and include none of the others: the API client and the format layer, and
the services that several groups share. A test file under src/ may also reach the layers above its
own (the kit's tests run commands through the shell), except the format layer's tests, which link
that layer alone. A group's files, tests included, never include another group, and no test
outside the shell includes two groups. The importer links the format layer alone, so it includes nothing above it,
and the format layer itself stands on base and json alone. The fuzz targets and benchmarks are read as tests are;
program code (src/ and importer/ outside their tests) includes no test helper of tests/.

Every include is resolved as the compiler would: "x" beside the including file first, then, like
<x>, in the include directories (src/, tests/, importer/); what none of them holds is a system
header and is not checked.

Usage: check_layers.py [ROOT]   (ROOT defaults to the repository holding this script)
"""
import pathlib
import re
import sys

LAYERS = [
    ("base", ["base/"], 0),
    ("json", ["json/"], 1),
    ("config", ["config.h", "config.cc", "config_test.cc"], 2),
    # The platform client and the recording formats: neither stands on the other.
    ("api", ["api/"], 3),
    ("format", ["format/"], 3),
    ("output", ["output.h", "output.cc", "output_test.cc", "terminal_probe.h"], 4),
    ("records", ["records/"], 5),
    ("runtime", ["runtime.h", "runtime.cc", "runtime_test.cc"], 6),
    ("cli", ["cli/"], 7),
    # Services shared by several groups; each stands alone beside the others.
    ("episode", ["episode/"], 8),
    ("export", ["export/"], 8),
    ("properties", ["properties/"], 8),
    ("commands", ["commands/"], 9),
    ("shell", ["shell/"], 10),
    ("program", ["lib.h", "lib.cc", "lib_test.cc", "main.cc"], 11),
]
RANK = {name: rank for name, _, rank in LAYERS}
# What the importer and the format layer's own tests may include of src/: the format layer and
# what it stands on.
FORMAT_ALONE = {"base", "json", "format"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SUFFIXES = (".h", ".cc", ".hpp", ".cpp")


def layer_of(src_rel: str):
    for name, prefixes, _ in LAYERS:
        for p in prefixes:
            if src_rel == p or (p.endswith("/") and src_rel.startswith(p)):
                return name
    return None


def group_of(src_rel: str):
    parts = src_rel.split("/")
    return parts[1] if parts[0] == "commands" and len(parts) > 2 else None


class Tree:
    def __init__(self, root: pathlib.Path):
        self.root = root
        self.src = root / "src"
        self.dirs = [root / "src", root / "tests", root / "importer"]

    def resolve(self, including: pathlib.Path, quote: str, name: str):
        """The file an include names, or None for a system header."""
        candidates = []
        if quote == '"':
            candidates.append(including.parent / name)
        candidates += [d / name for d in self.dirs]
        for c in candidates:
            if c.is_file():
                return c.resolve()
        return None

    def src_rel(self, path: pathlib.Path):
        try:
            return path.relative_to(self.src.resolve()).as_posix()
        except ValueError:
            return None

    def files(self):
        for top in ("src", "tests", "importer", "fuzz", "bench"):
            base = self.root / top
            if not base.is_dir():
                continue
            for f in sorted(base.rglob("*")):
                if f.is_file() and f.suffix in SUFFIXES:
                    yield f


def check(root: pathlib.Path):
    tree = Tree(root)
    faults = []
    for file in tree.files():
        rel = file.relative_to(root).as_posix()
        own_src = tree.src_rel(file.resolve())
        in_importer = rel.startswith("importer/")
        in_format_support = rel.startswith("tests/support/format/")
        is_test = file.name.endswith("_test.cc") or rel.startswith(("tests/", "fuzz/", "bench/"))
        own = layer_of(own_src) if own_src is not None else None
        if own_src is not None and own is None:
            faults.append(f"{rel}: in no layer; add its place to scripts/check_layers.py")
            continue
        groups = {}
        for n, line in enumerate(file.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quote, name = m.group(1), m.group(2)
            target_path = tree.resolve(file, quote, name)
            if target_path is None:
                continue  # a system or library header
            where = f"{rel}:{n}: includes {name}"
            target_src = tree.src_rel(target_path)
            if target_src is None:
                # Beside the importer or a test helper: the format layer's helpers stay with it.
                try:
                    target_rel = target_path.relative_to(root.resolve()).as_posix()
                except ValueError:
                    target_rel = name
                if own == "format" and not target_rel.startswith("tests/support/format/"):
                    faults.append(f"{where}: the format layer's files use only its own test helpers")
                elif not is_test and target_rel.startswith("tests/"):
                    faults.append(f"{where}: program code includes a test helper")
                continue
            target = layer_of(target_src)
            if target is None:
                continue
            group = group_of(target_src)
            if group is not None:
                groups.setdefault(group, where)
            if in_importer or in_format_support:
                if target not in FORMAT_ALONE:
                    who = "the importer" if in_importer else "the format layer's test helpers"
                    faults.append(f"{where}: {who} links the format layer alone, not the {target} layer")
                continue
            if own is None:
                continue  # tests/ beyond the format helpers reach any layer, one group at most
            if own == "commands" and target == "commands":
                if group_of(own_src) != group:
                    faults.append(f"{where}: a group includes another group")
                continue
            if own == "format" and is_test:
                if target not in FORMAT_ALONE:
                    faults.append(f"{where}: the format layer's tests link that layer alone")
                continue
            if own == "format" and target not in FORMAT_ALONE and RANK[target] < RANK[own]:
                faults.append(f"{where}: the format layer stands on base and json alone, not the {target} layer")
                continue
            if target != own and RANK[target] == RANK[own]:
                faults.append(f"{where}: the {own} layer stands beside the {target} layer, not on it")
            elif RANK[target] > RANK[own] and not is_test:
                faults.append(f"{where}: the {own} layer includes the {target} layer above it")
        if len(groups) > 1 and is_test and own not in ("shell", "program"):
            first, *rest = sorted(groups)
            faults.append(f"{groups[rest[0]]}: a file includes two groups ({first}, {', '.join(rest)})")
    return faults


def main(argv) -> int:
    root = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    faults = check(root)
    for f in faults:
        print(f)
    if faults:
        print(f"layering: {len(faults)} include(s) out of place", file=sys.stderr)
        return 1
    print("layering: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
