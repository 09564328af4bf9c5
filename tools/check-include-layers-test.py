#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Runs check-include-layers.py on small trees made for each case: what it must pass and what it must
# fail, known includes and fixed ones among them.
import contextlib
import importlib.machinery
import io
import os
import sys
import tempfile
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
# The checker's file name has dashes, so it is loaded from its path rather than imported.
loader = importlib.machinery.SourceFileLoader("check_include_layers", os.path.join(HERE, "check-include-layers.py"))
check = types.ModuleType(loader.name)
check.__file__ = loader.path
loader.exec_module(check)

# A tree that keeps to the layers: each floor includes one below it, and a folder includes itself.
CLEAN = {
    "parcelon/share/Misc.h": [],
    "parcelon/stream/Filter.h": ["parcelon/share/Misc.h"],
    "parcelon/stream/Filter.cpp": ["parcelon/stream/Filter.h", "parcelon/stream/Queue.h"],
    "parcelon/stream/Queue.h": [],
    "parcelon/kernels/Table.h": ["parcelon/share/Misc.h"],
    "parcelon/codec/CRC.h": ["parcelon/stream/Filter.h", "parcelon/kernels/Table.h"],
    "parcelon/files/Sink.h": ["parcelon/stream/Filter.h"],
    "parcelon/share/Fork.h": ["parcelon/codec/CRC.h", "parcelon/files/Sink.h", "parcelon/share/Misc.h"],
    "parcelon/piece/Header.h": ["parcelon/share/Fork.h"],
    "app/Run.cpp": ["app/Run.h", "parcelon/piece/Header.h"],
    "app/Run.h": [],
}

# Each case: the files it adds to CLEAN (with their includes), the known list, and whether the check
# passes, with a text its report must hold.
CASES = [
    ("clean", {}, [], True, "include layers: ok"),
    ("up a floor", {"parcelon/files/Sink.cpp": ["parcelon/piece/Header.h"]}, [], False,
     "[NEW] parcelon/files/Sink -> parcelon/piece/Header"),
    ("across one floor", {"parcelon/codec/CRC.cpp": ["parcelon/files/Sink.h"]}, [], False,
     "[NEW] parcelon/codec/CRC -> parcelon/files/Sink"),
    ("the ground floor up", {"parcelon/share/Misc.cpp": ["parcelon/stream/Queue.h"]}, [], False,
     "[NEW] parcelon/share/Misc -> parcelon/stream/Queue"),
    ("the library into app", {"parcelon/piece/Header.cpp": ["app/Run.h"]}, [], False,
     "[NEW] parcelon/piece/Header -> app/Run"),
    ("a cycle in one folder", {"parcelon/stream/Queue.cpp": ["parcelon/stream/Filter.h"]}, [], False,
     "[NEW] a cycle that no listed include explains: parcelon/stream/Filter <-> parcelon/stream/Queue"),
    ("a known include up", {"parcelon/files/Sink.cpp": ["parcelon/piece/Header.h"]},
     [("parcelon/files/Sink", "parcelon/piece/Header")], True, "[known] parcelon/files/Sink -> parcelon/piece/Header"),
    ("a known cycle", {"parcelon/stream/Queue.cpp": ["parcelon/stream/Filter.h"]},
     [("parcelon/stream/Queue", "parcelon/stream/Filter")], True, "include layers: ok"),
    ("a known include fixed", {}, [("parcelon/files/Sink", "parcelon/piece/Header")], False,
     "[GONE] parcelon/files/Sink -> parcelon/piece/Header"),
    ("a known cycle broken", {}, [("parcelon/stream/Queue", "parcelon/stream/Filter")], False,
     "[GONE] parcelon/stream/Queue -> parcelon/stream/Filter"),
    ("an include of no file", {"app/Run2.cpp": ["app/Gone.h"]}, [], False, "which is no file under the root"),
]


def run_check(files, known, strict=False):
    """The check's exit status and report for a tree of these files."""
    with tempfile.TemporaryDirectory() as root:
        for path, includes in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as source:
                source.write("// a unit\n#pragma once\n")
                source.writelines(f'#include "{include}"\n' for include in includes)
                source.write("#include <vector>\n")
        check.KNOWN_VIOLATIONS = known
        report = io.StringIO()
        argv = ["check-include-layers.py", "--root", root] + (["--strict"] if strict else [])
        saved, sys.argv = sys.argv, argv
        try:
            with contextlib.redirect_stdout(report):
                status = check.main()
        finally:
            sys.argv = saved
        return status, report.getvalue()


class IncludeLayersTest(unittest.TestCase):
    def test_cases(self):
        for name, added, known, passes, text in CASES:
            with self.subTest(name):
                status, report = run_check({**CLEAN, **added}, known)
                self.assertEqual(status, 0 if passes else 1, report)
                self.assertIn(text, report)

    def test_strict_fails_on_known_includes_too(self):
        status, report = run_check({**CLEAN, "parcelon/files/Sink.cpp": ["parcelon/piece/Header.h"]},
                                   [("parcelon/files/Sink", "parcelon/piece/Header")], strict=True)
        self.assertEqual(status, 1, report)

    def test_graph_counts_includes_between_folders(self):
        status, report = run_check(CLEAN, [])
        self.assertEqual(status, 0, report)
        rows = {line.split()[0]: line.split()[1:] for line in report.splitlines()[2:10]}
        columns = [folder.replace("parcelon/", "") for folder in check.FOLDERS]
        self.assertEqual(rows["share"][columns.index("codec")], "1")
        self.assertEqual(rows["share"][columns.index("share/Misc")], "1")
        self.assertEqual(rows["app"][columns.index("piece")], "1")
        # Run.cpp including Run.h is within one unit, not an include between folders or units.
        self.assertEqual(rows["app"][columns.index("app")], ".")


if __name__ == "__main__":
    unittest.main()
