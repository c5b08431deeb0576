#!/usr/bin/env python3
"""Each changed file compiles on its own, as the file-by-file build (-DOKAVO_UNITY=OFF)
compiles it: a batch of the unity build can hide an include a file lacks behind a neighbour's.

  check_alone.py changed SOURCE BUILD     the files git finds changed, see changed_files()
  check_alone.py files SOURCE BUILD FILE...   the files named (relative to SOURCE)

A source (.cpp) is compiled with its target's flags, a header (.h) alone with the flags of a
source of its folder; both only as far as the compiler's checks (-fsyntax-only), without the
test programs' precompiled header. Exit status 1 names every file that does not compile.
"""

import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

SOURCE_SUFFIXES = (".cpp", ".cc")
HEADER_SUFFIXES = (".h", ".hpp")


def git(source, *args):
    run = subprocess.run(["git", "-C", source, *args], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True, check=False)
    return run.stdout.strip() if run.returncode == 0 else None


def changed_files(source):
    """What this branch changed since it left main (OKAVO_ALONE_BASE names another commit),
    the uncommitted and the new files included; on main itself, its last commit."""
    if git(source, "rev-parse", "--git-dir") is None:
        sys.exit("check_alone: %s is not a git checkout: nothing tells which files changed" %
                 source)
    head = git(source, "rev-parse", "HEAD")
    base = os.environ.get("OKAVO_ALONE_BASE")
    if not base:
        for ref in ("origin/main", "main"):
            fork = git(source, "merge-base", "HEAD", ref)
            if fork and fork != head:
                base = fork
                break
    if not base:
        base = git(source, "rev-parse", "--verify", "-q", "HEAD~1")
    if not base:
        print("check_alone: no commit before HEAD: only new files are checked")
    names = set()
    if base:
        names.update((git(source, "diff", "--name-only", "--diff-filter=d", base) or "").split())
    names.update((git(source, "ls-files", "--others", "--exclude-standard") or "").split())
    return sorted(n for n in names if n.endswith(SOURCE_SUFFIXES + HEADER_SUFFIXES))


def unity_members(unity_file):
    """The sources a unity batch includes."""
    with open(unity_file, encoding="utf-8", errors="replace") as f:
        return re.findall(r'^#include "([^"]+)"', f.read(), re.M)


def compile_commands(build):
    """Each source's compile command (argument lists), unity batches opened up."""
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    commands = {}
    for e in entries:
        args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
        path = os.path.normpath(os.path.join(e["directory"], e["file"]))
        members = unity_members(path) if "/Unity/unity_" in path else [path]
        for m in members:
            commands.setdefault(os.path.normpath(m), (e["directory"], args, path))
    return commands


def alone(directory, args, batch):
    """The batch's compile command without its output, its input file `batch` and the
    precompiled header; the file to check is appended by the caller."""
    out = []
    i = 0
    if args and os.path.basename(args[0]) == "ccache":
        args = args[1:]
    while i < len(args):
        a = args[i]
        if a in ("-o", "-MF", "-MT", "-MQ"):
            i += 2
            continue
        if a in ("-c", "-MD", "-MMD", "-Winvalid-pch") or (
                not a.startswith("-") and os.path.normpath(os.path.join(directory, a)) == batch):
            i += 1
            continue
        # The test programs' precompiled header: -Xclang -include-pch -Xclang FILE and
        # -Xclang -include -Xclang FILE.
        if a == "-Xclang" and i + 3 < len(args) and args[i + 1] in ("-include-pch", "-include"):
            i += 4
            continue
        out.append(a)
        i += 1
    return out


def command_for(rel, source, commands):
    path = os.path.normpath(os.path.join(source, rel))
    if path.endswith(SOURCE_SUFFIXES):
        found = commands.get(path)
        if not found:
            return None
        directory, args, batch = found
        return directory, alone(directory, args, batch) + ["-fsyntax-only", path]
    # A header: the flags of the source of the same name, else of any source of its folder.
    stem = os.path.splitext(path)[0]
    folder = os.path.dirname(path)
    candidates = [stem + s for s in SOURCE_SUFFIXES] + sorted(
        p for p in commands if os.path.dirname(p) == folder)
    for c in candidates:
        if c in commands:
            directory, args, batch = commands[c]
            return directory, alone(directory, args, batch) + [
                "-Wno-pragma-once-outside-header", "-x", "c++-header", "-fsyntax-only", path]
    return None


def compile_alone(directory, args):
    """Runs one command of command_for(): its exit status and what the compiler said."""
    r = subprocess.run(args, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       text=True, check=False)
    return r.returncode, r.stdout


def check(source, build, files):
    commands = compile_commands(build)
    jobs = []
    for rel in files:
        found = command_for(rel, source, commands)
        if found is None:
            print("check_alone: %s: in no target of this build, left out" % rel)
            continue
        jobs.append((rel, found))

    def run(job):
        rel, (directory, args) = job
        return (rel, *compile_alone(directory, args))

    failed = []
    # A core each, four at most: the machine builds and tests other things alongside.
    workers = max(1, min(len(jobs), os.cpu_count() or 1, 4))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        for rel, rc, output in pool.map(run, jobs):
            if rc != 0:
                failed.append(rel)
                print("check_alone: %s does not compile alone:\n%s" % (rel, output))
    print("check_alone: %d files compiled alone, %d failed%s" %
          (len(jobs), len(failed), (": " + ", ".join(failed)) if failed else ""))
    return 1 if failed else 0


def main(argv):
    if len(argv) < 4 or argv[1] not in ("changed", "files"):
        sys.exit(__doc__)
    source, build = os.path.abspath(argv[2]), os.path.abspath(argv[3])
    files = changed_files(source) if argv[1] == "changed" else argv[4:]
    return check(source, build, files)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
