#!/usr/bin/env python3
"""The layer check itself: on a copy of the tree it passes, and an include or a link each
row forbids makes it fail, naming the file or the library.

  check_layers_test.py SOURCE

Works on a temporary copy of SOURCE's table and folders; never writes into SOURCE.
"""

import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_layers.py")
sys.path.insert(0, HERE)
import check_layers  # noqa: E402

SOURCE = None  # set from the command line


def run_check(*args):
    run = subprocess.run([sys.executable, CHECK, *args], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, check=False)
    return run.returncode, run.stdout


def copy_tree(source, target):
    """LAYERS.md, and the sources and CMakeLists.txt of every folder of its table."""
    shutil.copy(os.path.join(source, "LAYERS.md"), target)
    table = check_layers.read_table(source)
    keep = check_layers.SOURCE_SUFFIXES + ("CMakeLists.txt",)
    for folder in table:
        for dirpath, dirs, files in os.walk(os.path.join(source, folder)):
            dirs[:] = [d for d in dirs if not d.startswith(".")]
            rel = os.path.relpath(dirpath, source)
            for name in files:
                if name.endswith(keep):
                    os.makedirs(os.path.join(target, rel), exist_ok=True)
                    shutil.copy(os.path.join(dirpath, name), os.path.join(target, rel, name))


@contextlib.contextmanager
def added_include(path, header):
    """The file at `path` with `#include "header"` as its first line, for a with block."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    with open(path, "w", encoding="utf-8") as f:
        f.write(f'#include "{header}"\n' + text)
    try:
        yield
    finally:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def first_source(tree, folder):
    """The first .cpp of a folder of the table, in a stable order."""
    found = []
    for dirpath, _, files in os.walk(os.path.join(tree, folder)):
        found += [os.path.join(dirpath, n) for n in files if n.endswith(".cpp")]
    if not found:
        raise AssertionError(f"no .cpp in {folder}")
    return os.path.relpath(sorted(found)[0], tree)


class LayerCheckTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="okavo-layers-test-")
        cls.tree = os.path.join(cls.scratch.name, "tree")
        os.makedirs(cls.tree)
        copy_tree(SOURCE, cls.tree)
        cls.table = check_layers.read_table(cls.tree)
        cls.libraries = check_layers.libraries_of(cls.tree, cls.table)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    # ---- includes ----

    def test_the_tree_keeps_to_its_layers(self):
        code, out = run_check("includes", self.tree)
        self.assertEqual(code, 0, out)

    def test_an_include_a_row_forbids_fails_the_check(self):
        # (folder of the including file, header): each row's own refusal.
        forbidden = [
            ("engine/", "platform/foundation/log.h"),
            ("pairing-modem/", "platform/foundation/paths.h"),
            ("sim/", "app/model/ov_device_info.h"),
            ("sim/", "platform/foundation/runloop.h"),
            ("cmd/", "engine/decoder/GlobalManager.h"),
            ("cmd/", "engine/relay/relay_config.h"),
            ("app/model/", "app/service/app_configuration.h"),
            ("app/liveview/", "engine/quillon_tools.h"),
        ]
        for folder, header in forbidden:
            with self.subTest(folder=folder, header=header):
                user = first_source(self.tree, folder)
                with added_include(os.path.join(self.tree, user), header):
                    code, out = run_check("includes", self.tree)
                self.assertEqual(code, 1, out)
                self.assertIn(f"{user}:1: {folder} includes {header}", out)

    def test_a_header_the_row_names_is_allowed_alone(self):
        # cmd/'s row names two headers of engine/ and folders; app/'s rows name platform/.
        allowed = [
            ("cmd/", "engine/quillon.h"),
            ("cmd/", "engine/quillon_tools.h"),
            ("cmd/", "sim/stack/sim_stack.h"),
            ("app/model/", "platform/foundation/log.h"),
        ]
        for folder, header in allowed:
            with self.subTest(folder=folder, header=header):
                with added_include(os.path.join(self.tree, first_source(self.tree, folder)),
                                   header):
                    code, out = run_check("includes", self.tree)
                self.assertEqual(code, 0, out)

    def test_a_row_naming_a_missing_file_is_a_fault(self):
        layers = os.path.join(self.tree, "LAYERS.md")
        with open(layers, encoding="utf-8") as f:
            text = f.read()
        try:
            with open(layers, "w", encoding="utf-8") as f:
                f.write(text.replace("`engine/quillon_tools.h`", "`engine/quillon_tool.h`"))
            code, out = run_check("includes", self.tree)
        finally:
            with open(layers, "w", encoding="utf-8") as f:
                f.write(text)
        self.assertEqual(code, 1, out)
        self.assertIn("names engine/quillon_tool.h, which is no file of the tree", out)

    # ---- links ----

    def library(self, folder, compiling=None, not_compiling=None):
        """A library of `folder`, or the one compiling the file `compiling`, or one that does
        not compile `not_compiling`; found by its sources, whatever its name."""
        for name in sorted(self.libraries):
            home, sources = self.libraries[name]
            if home != folder:
                continue
            if compiling and compiling not in sources:
                continue
            if not_compiling and not_compiling in sources:
                continue
            return name
        raise AssertionError(f"no such library in {folder}")

    def check_graph(self, edges):
        """`links` over a graph of every library of the table and these edges."""
        dot = os.path.join(self.scratch.name, "libraries.dot")
        names = sorted(self.libraries)
        with open(dot, "w", encoding="utf-8") as f:
            f.write("digraph libraries {\n")
            for i, name in enumerate(names):
                f.write(f'    "node{i}" [ label = "{name}", shape = octagon ];\n')
            for a, b in edges:
                f.write(f'    "node{names.index(a)}" -> "node{names.index(b)}"\n')
            f.write("}\n")
        return run_check("links", self.tree, dot)

    def test_a_link_a_row_forbids_fails_the_check(self):
        platform = self.library("platform/")
        public_engine = self.library("engine/", compiling="engine/quillon.cpp")
        inner_engine = self.library("engine/", not_compiling="engine/quillon.cpp")
        forbidden = [
            (self.library("engine/"), platform),
            (self.library("pairing-modem/"), platform),
            (self.library("sim/"), self.library("app/model/")),
            (self.library("cmd/"), inner_engine),
            (self.library("app/model/"), public_engine),
        ]
        for a, b in forbidden:
            with self.subTest(link=f"{a} -> {b}"):
                code, out = self.check_graph([(a, b)])
                self.assertEqual(code, 1, out)
                self.assertIn(f"{a} ({self.libraries[a][0]}) links {b}", out)

    def test_a_link_the_row_allows_passes(self):
        cmd = self.library("cmd/")
        allowed = [
            (cmd, self.library("engine/", compiling="engine/quillon.cpp")),
            (cmd, self.library("engine/", compiling="engine/quillon_tools.cpp")),
            (cmd, self.library("sim/")),
            (self.library("app/model/"), self.library("platform/")),
        ]
        code, out = self.check_graph(allowed)
        self.assertEqual(code, 0, out)

    def test_a_cycle_fails_the_check(self):
        model, foundation = self.library("app/model/"), self.library("app/foundation/")
        code, out = self.check_graph([(foundation, model), (model, foundation)])
        self.assertEqual(code, 1, out)
        self.assertIn("libraries in a cycle", out)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    SOURCE = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)
