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
    # Program code stays within src/ (the importer within importer/ and src/).
    ("src/cli/kit.cc", '#include "../../bench/bench_util.h"', "nothing of bench/"),
    ("src/base/debug_quote.cc", '#include "../../fuzz/mcap_fuzz_input.h"', "nothing of fuzz/"),
    ("importer/uuids.cc", '#include "../bench/bench_util.h"', "nothing of bench/, only of src/ and importer/"),
    # The format layer's helpers and tests use no other test helper.
    ("tests/support/format/mcap_bytes.h", '#include "support/loopback.h"', "no test helper outside"),
]

# What a file reaches through the files it includes: (the files changed or made, each with the
# lines put before its text, the file the fault names, a word the fault must say).
CHAINS = [
    # A format helper through another helper to the API client or the config.
    ({"tests/support/format/mcap_bytes.h": '#include "support/client_fixtures.h"'}, "mcap_bytes.h",
     "not the api layer"),
    ({"tests/support/format/record_text.h": '#include "support/map_environment.h"'}, "record_text.h",
     "not the config layer"),
    # A format test through its own helper to another one.
    ({"tests/support/format/record_text.h": '#include "support/map_environment.h"'}, "mcap_read_test.cc",
     "not the config layer"),
    # A second group through a benchmark's or a fuzz target's header, or a test helper.
    ({"bench/upload.cc": '#include "commands/devices/commands.h"',
      "bench/bench_util.h": '#include "commands/events/commands.h"'}, "upload.cc", "two groups"),
    ({"fuzz/mcap_stream.cc": '#include "commands/devices/commands.h"',
      "fuzz/mcap_fuzz_input.h": '#include "commands/events/commands.h"'}, "mcap_stream.cc", "two groups"),
    ({"tests/support/probe.h": '#include "commands/events/commands.h"',
      "src/commands/devices/commands_test.cc": '#include "support/probe.h"'}, "commands_test.cc", "another group"),
    # A top folder the check does not read, followed all the same.
    ({"tools/probe.h": "", "src/json/any.cc": '#include "../../tools/probe.h"'}, "any.cc", "nothing of tools/"),
    ({"tools/probe.h": '#include "commands/devices/commands.h"\n#include "commands/events/commands.h"',
      "tests/export_e2e_test.cc": '#include "../tools/probe.h"'}, "export_e2e_test.cc", "two groups"),
    # .hh and .inc files are read on their own, and through what includes them.
    ({"src/api/probe.hh": '#include "cli/kit.h"'}, "probe.hh", "above it"),
    ({"src/base/probe.inc": '#include "json/any.h"'}, "probe.inc", "above it"),
    ({"tests/support/format/probe.inc": '#include "api/client.h"',
      "tests/support/format/mcap_bytes.h": '#include "probe.inc"'}, "mcap_bytes.h", "not the api layer"),
]
# The files the chains make, which the tree does not hold.
MADE = {"tests/support/probe.h", "tools/probe.h", "src/api/probe.hh", "src/base/probe.inc",
        "tests/support/format/probe.inc"}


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

    def fails(self, edits: dict, file: str, words: str):
        """The check fails on the clean tree with `edits` made, naming `file`; the tree is put back."""
        kept = {}
        try:
            for path, lines in edits.items():
                target = self.clean / path
                if path in MADE:
                    self.assertFalse(target.exists(), f"{path} is in the tree now: pick another name")
                    target.parent.mkdir(parents=True, exist_ok=True)
                    kept[target] = None
                else:
                    self.assertTrue(target.is_file(), f"{path} is gone: pick another file for this case")
                    kept[target] = target.read_text(encoding="utf-8")
                target.write_text(lines + "\n" + (kept[target] or ""), encoding="utf-8")
            r = run(self.clean)
            self.assertEqual(r.returncode, 1, r.stdout)
            self.assertIn(file, r.stdout)
            self.assertIn(words, r.stdout)
        finally:
            for target, text in kept.items():
                if text is None:
                    target.unlink()
                else:
                    target.write_text(text, encoding="utf-8")
            shutil.rmtree(self.clean / "tools", ignore_errors=True)

    def test_each_misplaced_include_fails(self):
        for path, line, words in CASES:
            with self.subTest(path=path, include=line):
                self.fails({path: line}, path.split("/")[-1], words)

    def test_each_misplaced_include_reached_through_another_file_fails(self):
        for edits, file, words in CHAINS:
            with self.subTest(edits=edits):
                self.fails(edits, file, words)


if __name__ == "__main__":
    unittest.main()
