#!/usr/bin/env python3
"""The check itself: a source and a header that compile alone pass it, and the same files
with an include they need taken out fail it.

  test_check_alone.py SOURCE BUILD

The changed copies are written to a temporary folder; nothing in SOURCE is touched.
"""

import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_alone  # noqa: E402

SOURCE = BUILD = None  # set from the command line

# A file, and an include it cannot do without.
CASES = [
    ("app/shell/ov_app_screens.cpp", '#include "app/foundation/ov_navigation_controller.h"'),
    ("app/foundation/ov_hook.h", "#include <mutex>"),
]


class CheckAloneTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.commands = check_alone.compile_commands(BUILD)

    def compiles(self, rel, drop=None):
        """Whether `rel`, less the line `drop`, compiles alone with its own flags."""
        found = check_alone.command_for(rel, SOURCE, self.commands)
        self.assertIsNotNone(found, rel + " has no flags in this build")
        directory, args = found
        with open(os.path.join(SOURCE, rel), encoding="utf-8") as f:
            lines = f.read().split("\n")
        if drop is not None:
            self.assertIn(drop, lines)
            lines.remove(drop)
        with tempfile.TemporaryDirectory() as tmp:
            copy = os.path.join(tmp, os.path.basename(rel))
            with open(copy, "w", encoding="utf-8") as f:
                f.write("\n".join(lines))
            rc, output = check_alone.compile_alone(directory, args[:-1] + [copy])
        return rc == 0, output

    def test_a_file_with_its_includes_passes_and_without_one_fails(self):
        for rel, needed in CASES:
            with self.subTest(rel):
                ok, output = self.compiles(rel)
                self.assertTrue(ok, output)
                ok, output = self.compiles(rel, drop=needed)
                self.assertFalse(ok, rel + " compiled without " + needed)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    SOURCE, BUILD = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1])
