#!/usr/bin/env python3
"""The layer check fails for each kind of misplaced include, added to a copy of the tree."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parent.parent
CHECK = ROOT / "scripts" / "check_layers.py"

# (the file the include is added to, the include line, a word the fault must say)
CASES = [
    ("src/api/client.cc", '#include "../cli/kit.h"', "above it"),
    ("src/json/any.cc", "#include <cli/kit.h>", "above it"),
    ("src/format/file.cc", '#include "api/client.h"', "beside"),
    ("src/api/client.cc", "#include <format/file.h>", "beside"),
    ("src/format/file_test.cc", '#include "cli/kit.h"', "link that layer alone"),
    ("importer/uuids.cc", '#include "api/client.h"', "importer links the format layer alone"),
    ("importer/uuids.cc", '#include "../src/cli/kit.h"', "importer links the format layer alone"),
    ("src/commands/devices/commands.cc", '#include "../events/commands.h"', "another group"),
    ("src/commands/devices/commands_test.cc", "#include <commands/events/commands.h>", "another group"),
    ("tests/export_e2e_test.cc", '#include "commands/devices/commands.h"\n#include "commands/events/commands.h"',
     "two groups"),
    ("src/export/download.cc", '#include "properties/custom_properties.h"', "beside"),
    # The importer links the format layer alone, so that layer stands on base and json only.
    ("src/format/file.cc", '#include "config.h"', "not the config layer"),
    ("fuzz/url.cc", '#include "commands/devices/commands.h"\n#include "commands/events/commands.h"', "two groups"),
    ("bench/upload.cc", '#include "commands/devices/commands.h"\n#include "commands/events/commands.h"', "two groups"),
    ("src/cli/kit.cc", '#include "support/memory_file_system.h"', "test helper"),
    ("importer/uuids.cc", '#include "../tests/support/loopback.h"', "test helper"),
]


def copy_tree(dest: pathlib.Path):
    for top in ("src", "tests", "importer", "fuzz", "bench"):
        shutil.copytree(ROOT / top, dest / top, ignore=shutil.ignore_patterns("testdata", "*.mcap", "*.bag"))


def run(root: pathlib.Path):
    return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)


class LayerCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.clean = pathlib.Path(cls.tmp.name) / "clean"
        copy_tree(cls.clean)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_the_tree_as_it_is_passes(self):
        r = run(self.clean)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_each_misplaced_include_fails(self):
        for i, (path, line, words) in enumerate(CASES):
            with self.subTest(path=path, include=line):
                root = pathlib.Path(self.tmp.name) / f"case{i}"
                shutil.copytree(self.clean, root)
                target = root / path
                self.assertTrue(target.is_file(), f"{path} is gone: pick another file for this case")
                target.write_text(line + "\n" + target.read_text(encoding="utf-8"), encoding="utf-8")
                r = run(root)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(path.split("/")[-1], r.stdout)
                self.assertIn(words, r.stdout)
                shutil.rmtree(root)


if __name__ == "__main__":
    unittest.main()
