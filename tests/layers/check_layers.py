#!/usr/bin/env python3
"""Checks that the app's folders keep to their layers.

The layers are the table of LAYERS.md's "Layout" section: each row names a folder and, in
its last column, what it may use besides its own folder: folders (`app/model`, `platform/`)
and single files (`engine/quillon.h`). A folder entry allows every header of that folder
and every library built there; a file entry allows that header alone, and of the libraries
only the one that compiles the file's own source (engine/quillon.cpp for engine/quillon.h).

  check_layers.py includes SOURCE
      every #include of a folder of the tree, in a file of a folder of the table, names its
      own folder or what its row allows
  check_layers.py links SOURCE DOT
      the library graph that `cmake --graphviz=DOT` wrote has no cycle, each library of a
      folder of the table links only libraries its row allows, and no CMakeLists.txt sets
      LINK_INTERFACE_MULTIPLICITY
  check_layers.py configure-and-link SOURCE CMAKE GENERATOR [cmake -D options...]
      configures SOURCE afresh into a temporary folder with `--graphviz`, then as `links`

A library belongs to the folder of its sources (or of the CMakeLists.txt that makes it),
whatever its name.
A file entry that names no file of the tree is a fault of the table.

Exit status 0 when all is well, 1 with one line per fault otherwise, 2 on bad use.
"""

import os
import re
import subprocess
import sys
import tempfile

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")


def folder_key(text):
    """`app/model` and `engine/` both name folders; keep them as "app/model/", "engine/"."""
    return text.strip().rstrip("/") + "/"


def entry_key(text):
    """A folder as folder_key keeps it; a file (`engine/quillon.h`) as its path."""
    text = text.strip()
    if text.endswith(SOURCE_SUFFIXES):
        return text
    return folder_key(text)


def is_file_entry(entry):
    return not entry.endswith("/")


def read_table(source):
    """{folder: what it may use, folders ("app/model/") and files ("engine/quillon.h")},
    from the Layout table of LAYERS.md."""
    path = os.path.join(source, "LAYERS.md")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    match = re.search(r"^## Layout\n(.*?)(?=^## |\Z)", text, re.S | re.M)
    if not match:
        raise SystemExit(f"{path}: no \"## Layout\" section")
    table = {}
    for line in match.group(1).splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 3 or not line.lstrip().startswith("|"):
            continue
        folders = re.findall(r"`([^`]+)`", cells[1])
        if not folders or set(cells[0]) <= set("-: "):
            continue
        uses = {entry_key(u) for u in re.findall(r"`([^`]+)`", cells[-1])}
        for folder in folders:
            table[folder_key(folder)] = uses
    if not table:
        raise SystemExit(f"{path}: the Layout section has no table of folders")
    return table


def folder_of(path, table):
    """The table's folder holding `path` (relative to the source), or None."""
    best = None
    for folder in table:
        if path.startswith(folder) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def allowed(user, used, table, header=None):
    """May a file of folder `user` include `header`, of folder `used`?"""
    return used == user or used in table[user] or (header is not None and header in table[user])


def check_table(source, table):
    """Every file the table names is a file of the tree."""
    faults = []
    for folder in sorted(table):
        for entry in sorted(table[folder]):
            if is_file_entry(entry) and not os.path.isfile(os.path.join(source, entry)):
                faults.append(f"LAYERS.md: the row of {folder} names {entry}, "
                              "which is no file of the tree")
    return faults


def check_includes(source, table):
    faults = []
    top_folders = {d for d in os.listdir(source)
                   if os.path.isdir(os.path.join(source, d)) and not d.startswith(".")}
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
    for folder in sorted(table):
        root = os.path.join(source, folder)
        for dirpath, _, files in os.walk(root):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, source)
                user = folder_of(rel, table)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = include.match(line)
                        if not m:
                            continue
                        header = m.group(1)
                        if header.split("/", 1)[0] not in top_folders:
                            continue  # relative to its own folder, or a system header
                        used = folder_of(header, table)
                        if used is None:
                            faults.append(f"{rel}:{number}: includes {header}, of no layer")
                        elif not allowed(user, used, table, header):
                            faults.append(f"{rel}:{number}: {user} includes {header} of {used}")
    return faults


def _cmake_words(text):
    """The words of a CMakeLists.txt without its comments."""
    return re.sub(r"#[^\n]*", "", text)


LIBRARY_KEYWORDS = {"STATIC", "SHARED", "MODULE", "OBJECT", "INTERFACE", "EXCLUDE_FROM_ALL",
                    "PRIVATE", "PUBLIC", "IMPORTED", "GLOBAL", "ALIAS"}


def _source_paths(words, dirpath, source):
    """The source files among the arguments of add_library or target_sources, relative to
    the tree; variables and generator expressions other than the source folders are left
    out."""
    paths = set()
    for word in words:
        if word in LIBRARY_KEYWORDS:
            continue
        word = word.replace("${CMAKE_CURRENT_SOURCE_DIR}", dirpath)
        word = word.replace("${CMAKE_SOURCE_DIR}", source)
        if "$" in word or not word.endswith(SOURCE_SUFFIXES):
            continue
        path = word if os.path.isabs(word) else os.path.join(dirpath, word)
        paths.add(os.path.relpath(os.path.normpath(path), source))
    return paths


def cmake_lists(source):
    """The CMakeLists.txt files of the tree, build folders left out."""
    for dirpath, dirs, files in os.walk(source):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and not d.startswith("build"))
        if "CMakeLists.txt" in files:
            yield dirpath, os.path.join(dirpath, "CMakeLists.txt")


def libraries_of(source, table):
    """{library name: (folder of the table, sources relative to the tree)} for the libraries
    of the table's folders, wherever a CMakeLists.txt makes them: a library belongs to the
    folder of its sources, or, when they lie in several or none could be read, to the folder
    of its CMakeLists.txt."""
    made = {}
    add_library = re.compile(r"\badd_library\(\s*([A-Za-z0-9_.+-]+)([^)]*)\)")
    target_sources = re.compile(r"\btarget_sources\(\s*([A-Za-z0-9_.+-]+)([^)]*)\)")
    for dirpath, path in cmake_lists(source):
        with open(path, encoding="utf-8") as f:
            text = _cmake_words(f.read())
        here = folder_of(os.path.relpath(dirpath, source) + "/", table)
        for name, args in add_library.findall(text):
            made[name] = (here, _source_paths(args.split(), dirpath, source))
        for name, args in target_sources.findall(text):
            if name in made:
                made[name][1].update(_source_paths(args.split(), dirpath, source))
    libraries = {}
    for name, (here, sources) in made.items():
        homes = {folder_of(s, table) for s in sources}
        home = homes.pop() if len(homes) == 1 else here
        if home is not None:
            libraries[name] = (home, sources)
    return libraries


def library_folders(source, table):
    """{library name: folder of the table} for the libraries the table's folders make."""
    return {name: home for name, (home, _) in libraries_of(source, table).items()}


def implements(sources, entry):
    """Does a library of these sources compile the file entry's own source (or the file)?"""
    stem = os.path.splitext(entry)[0]
    return any(s == entry or os.path.splitext(s)[0] == stem for s in sources)


def may_link(user, library, table):
    """May a library of folder `user` link `library`, (folder, sources)?"""
    home, sources = library
    if allowed(user, home, table):
        return True
    return any(is_file_entry(e) and implements(sources, e) for e in table[user])


def read_graph(dot):
    """Library names and edges (from, to) of a `cmake --graphviz` file."""
    labels = {}
    edges = []
    node = re.compile(r'^\s*"([^"]+)"\s*\[\s*label\s*=\s*"([^"]*)"')
    edge = re.compile(r'^\s*"([^"]+)"\s*->\s*"([^"]+)"')
    with open(dot, encoding="utf-8") as f:
        for line in f:
            if m := edge.match(line):
                edges.append((m.group(1), m.group(2)))
            elif m := node.match(line):
                labels[m.group(1)] = m.group(2)
    named = [(labels.get(a, a), labels.get(b, b)) for a, b in edges]
    return set(labels.values()), [(a, b) for a, b in named if not a.startswith("legendNode")]


def cycles(nodes, edges):
    """Strongly connected sets of more than one node, and nodes that link themselves."""
    after = {n: [] for n in nodes}
    for a, b in edges:
        after.setdefault(a, []).append(b)
        after.setdefault(b, [])
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(start):
        # Tarjan's algorithm without recursion: (node, iterator over its successors).
        work = [(start, iter(after[start]))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            v, successors = work[-1]
            advanced = False
            for w in successors:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(after[w])))
                    advanced = True
                    break
                if w in on_stack:
                    low[v] = min(low[v], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[v])
            if low[v] == index[v]:
                group = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    group.append(w)
                    if w == v:
                        break
                if len(group) > 1 or v in after[v]:
                    found.append(sorted(group))

    for n in sorted(after):
        if n not in index:
            visit(n)
    return found


def check_links(source, table, dot):
    faults = []
    made = libraries_of(source, table)
    libraries = {name: home for name, (home, _) in made.items()}
    nodes, edges = read_graph(dot)
    missing = sorted(n for n in libraries if n not in nodes)
    if missing:
        faults.append(f"{dot}: no node for the libraries {', '.join(missing)}")
    ours = [(a, b) for a, b in edges if a in libraries and b in libraries]
    for group in cycles([n for n in nodes if n in libraries], ours):
        faults.append("libraries in a cycle: " + ", ".join(group))
    for a, b in sorted(set(ours)):
        if not may_link(libraries[a], made[b], table):
            faults.append(f"{a} ({libraries[a]}) links {b} ({libraries[b]})")
    for _, path in cmake_lists(source):
        with open(path, encoding="utf-8") as f:
            if "LINK_INTERFACE_MULTIPLICITY" in f.read():
                faults.append(f"{os.path.relpath(path, source)}: sets "
                              "LINK_INTERFACE_MULTIPLICITY")
    return faults


def configure_graph(source, cmake, generator, options, folder):
    dot = os.path.join(folder, "graph", "libraries.dot")
    os.makedirs(os.path.dirname(dot))
    run = subprocess.run(
        [cmake, "-S", source, "-B", os.path.join(folder, "build"), "-G", generator,
         f"--graphviz={dot}", *options],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
    if run.returncode != 0 or not os.path.exists(dot):
        print(run.stdout)
        raise SystemExit(f"cmake could not configure {source} for its library graph")
    return dot


def main(argv):
    if len(argv) < 3 or argv[1] not in ("includes", "links", "configure-and-link"):
        print(__doc__, file=sys.stderr)
        return 2
    source = os.path.abspath(argv[2])
    table = read_table(source)
    faults = check_table(source, table)
    if argv[1] == "includes":
        faults += check_includes(source, table)
    elif argv[1] == "links":
        if len(argv) != 4:
            print(__doc__, file=sys.stderr)
            return 2
        faults += check_links(source, table, argv[3])
    else:
        if len(argv) < 5:
            print(__doc__, file=sys.stderr)
            return 2
        with tempfile.TemporaryDirectory(prefix="okavo-layers-") as folder:
            dot = configure_graph(source, argv[3], argv[4], argv[5:], folder)
            faults += check_links(source, table, dot)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"{argv[1]}: {len(table)} folders keep to their layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
