#!/usr/bin/env python3
"""Fails when an include breaks the layering that README.md tells under "Layout".

That section is the one description of what this check holds: the layers (LAYERS below, as
data), the rules between them, which files are read and how an include is followed. A change to
one is a change to the other.

Usage: check_layers.py [ROOT]   (ROOT defaults to the repository holding this script)
"""
import collections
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
# What the importer and the format layer's own tests and helpers may include of src/: the format
# layer and what it stands on.
FORMAT_ALONE = {"base", "json", "format"}
FORMAT_HELPERS = "tests/support/format/"

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".inc", ".inl", ".ipp", ".tcc", ".c", ".cc", ".cpp", ".cxx")
TOPS = ("src", "tests", "importer", "fuzz", "bench")


def layer_of(src_rel: str):
    for name, prefixes, _ in LAYERS:
        for p in prefixes:
            if src_rel == p or (p.endswith("/") and src_rel.startswith(p)):
                return name
    return None


def group_of(src_rel: str):
    parts = src_rel.split("/")
    return parts[1] if parts[0] == "commands" and len(parts) > 2 else None


Include = collections.namedtuple("Include", "line name path")
# A file an include reaches: the include of the file that leads there, and the files between.
Reached = collections.namedtuple("Reached", "include via path")


class Tree:
    def __init__(self, root: pathlib.Path):
        self.root = root.resolve()
        self.src = self.root / "src"
        self.dirs = [self.root / "src", self.root / "tests", self.root / "importer"]
        self._includes = {}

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

    def rel(self, path: pathlib.Path) -> str:
        """The path from the root, or the whole path for a file outside the tree."""
        try:
            return path.relative_to(self.root).as_posix()
        except ValueError:
            return path.as_posix()

    def src_rel(self, path: pathlib.Path):
        try:
            return path.relative_to(self.src).as_posix()
        except ValueError:
            return None

    def read_on_its_own(self, path: pathlib.Path) -> bool:
        return path.suffix in SUFFIXES and self.rel(path).split("/")[0] in TOPS

    def includes(self, path: pathlib.Path):
        """The includes a file names that resolve to a file, in line order."""
        if path not in self._includes:
            found = []
            text = path.read_text(encoding="utf-8", errors="replace")
            for n, line in enumerate(text.splitlines(), 1):
                m = INCLUDE.match(line)
                if m:
                    target = self.resolve(path, m.group(1), m.group(2))
                    if target is not None:
                        found.append(Include(n, m.group(2), target))
            self._includes[path] = found
        return self._includes[path]

    def reached(self, path: pathlib.Path):
        """Every file a file reaches through its includes, each by its shortest way. A file of src/
        read on its own ends the way: its includes are checked where it stands."""
        out = []
        seen = {path}
        queue = collections.deque()
        for inc in self.includes(path):
            if inc.path not in seen:
                seen.add(inc.path)
                queue.append(Reached(inc, (), inc.path))
        while queue:
            r = queue.popleft()
            out.append(r)
            if self.src_rel(r.path) is not None and self.read_on_its_own(r.path):
                continue
            for inc in self.includes(r.path):
                if inc.path not in seen:
                    seen.add(inc.path)
                    queue.append(Reached(r.include, r.via + (r.path,), inc.path))
        return out

    def files(self):
        for top in TOPS:
            base = self.root / top
            if not base.is_dir():
                continue
            for f in sorted(base.rglob("*")):
                if f.is_file() and f.suffix in SUFFIXES:
                    yield f.resolve()


def check(root: pathlib.Path):
    tree = Tree(root)
    faults = []
    for file in tree.files():
        rel = tree.rel(file)
        own_src = tree.src_rel(file)
        in_importer = rel.startswith("importer/")
        is_test = file.name.endswith("_test.cc") or rel.startswith(("tests/", "fuzz/", "bench/"))
        own = layer_of(own_src) if own_src is not None else None
        if own_src is not None and own is None:
            faults.append(f"{rel}: in no layer; add its place to scripts/check_layers.py")
            continue
        program = not is_test and (own_src is not None or in_importer)
        # Who reaches the format layer, json and base alone (the format layer's tests and helpers
        # no other test helper either).
        format_bound = (
            "the importer" if in_importer
            else "the format layer's test helpers" if rel.startswith(FORMAT_HELPERS)
            else "the format layer's tests" if own == "format" and is_test
            else None)
        groups = {}
        said = set()

        def fault(where, why):
            if (where, why) not in said:
                said.add((where, why))
                faults.append(f"{where}: {why}")

        for r in tree.reached(file):
            chain = r.via[1:] + (r.path,) if r.via else ()
            where = f"{rel}:{r.include.line}: includes {r.include.name}"
            where += "".join(f" -> {tree.rel(p)}" for p in chain)
            target_src = tree.src_rel(r.path)
            if target_src is None:
                target_rel = tree.rel(r.path)
                # The top folder it stands in, or the whole path for a file outside the tree.
                top = target_rel.split("/")[0] + "/" if r.path.is_relative_to(tree.root) else target_rel
                if program and not (in_importer and top == "importer/"):
                    if top == "tests/":
                        fault(where, "program code includes a test helper")
                    else:
                        fault(where, f"program code includes nothing of {top}, only of src/"
                              + (" and importer/" if in_importer else ""))
                elif (format_bound and not in_importer and top == "tests/"
                      and not target_rel.startswith(FORMAT_HELPERS)):
                    fault(where, f"{format_bound} use no test helper outside {FORMAT_HELPERS}")
                continue
            target = layer_of(target_src)
            if target is None:
                continue  # reported where it stands
            group = group_of(target_src)
            if group is not None:
                groups.setdefault(group, where)
            if format_bound:
                if target not in FORMAT_ALONE:
                    links = ("links the format layer" if in_importer
                             else "link that layer" if own == "format" else "link the format layer")
                    fault(where, f"{format_bound} {links} alone, not the {target} layer")
                continue
            if own is None:
                continue  # tests/, fuzz/ and bench/ reach any layer, one group at most
            if own == "commands" and target == "commands":
                if group_of(own_src) != group:
                    fault(where, "a group includes another group")
                continue
            if own == "format" and target not in FORMAT_ALONE and RANK[target] < RANK[own]:
                fault(where, f"the format layer stands on base and json alone, not the {target} layer")
                continue
            if target != own and RANK[target] == RANK[own]:
                fault(where, f"the {own} layer stands beside the {target} layer, not on it")
            elif RANK[target] > RANK[own] and not is_test:
                fault(where, f"the {own} layer includes the {target} layer above it")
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
