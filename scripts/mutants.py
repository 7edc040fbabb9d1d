#!/usr/bin/env python3
"""Judges the test suite: breaks the product in the ways that
scripts/mutants.txt lists, one at a time, builds, runs the whole suite, and
prints which breakages it caught and which survived.

  scripts/mutants.py [--build FOLDER] [--jobs N] [WORDS]

Only the breakages whose name holds WORDS run, when given. The build folder
(build-mutants/ beside the sources unless --build names another;
`--build build` reuses the test command's) is configured as the test command configures
build/. Each source is put back as it was after its breakage, also when the
script is stopped, and the folder is built once more at the end so that it
matches the sources again. Builds and tests run N at a time (--jobs), every
core unless told; a machine shared with other builds wants fewer. Slow (a build and the whole suite per breakage),
so never part of CI: run it before resolving a change that touches
behaviour. Exits 1 when a breakage survived that the list does not expect
to.
"""

import argparse
import os
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent.parent
LIST = HERE / "scripts" / "mutants.txt"


def read_list():
    mutants = []
    block = {}
    for number, line in enumerate(LIST.read_text(encoding="utf-8").splitlines() + [""], 1):
        if line.startswith("#"):
            continue
        if not line.strip():
            if block:
                missing = {"name", "file", "from", "to"} - block.keys()
                if missing:
                    sys.exit("%s: the block before line %d lacks %s"
                             % (LIST, number, ", ".join(sorted(missing))))
                mutants.append(block)
            block = {}
            continue
        key, _, value = line.partition(":")
        block[key.strip()] = value.strip().replace("\\n", "\n")
    return mutants


def run(command, log):
    with open(log, "w", encoding="utf-8") as out:
        return subprocess.run(command, cwd=HERE, stdout=out, stderr=subprocess.STDOUT).returncode


JOBS = str(os.cpu_count() or 1)


def build(folder):
    jobs = JOBS
    if not (folder / "CMakeCache.txt").exists():
        if run(["cmake", "-S", str(HERE), "-B", str(folder), "-DCMAKE_BUILD_TYPE=RelWithDebInfo"],
               folder.with_name(folder.name + "-configure.log")) != 0:
            return False
    return run(["cmake", "--build", str(folder), "--parallel", jobs], folder / "mutant-build.log") == 0


def failed_tests(log):
    lines = pathlib.Path(log).read_text(encoding="utf-8", errors="replace").splitlines()
    if "The following tests FAILED:" not in lines:
        return []
    start = lines.index("The following tests FAILED:") + 1
    return [line.split(" - ", 1)[-1].strip() for line in lines[start:] if " - " in line]


def suite(folder):
    log = folder / "mutant-test.log"
    code = run(["ctest", "--test-dir", str(folder), "--parallel", JOBS,
                "--timeout", "300"], log)
    return code, failed_tests(log)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=pathlib.Path, default=HERE / "build-mutants")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("words", nargs="?", default="")
    arguments = parser.parse_args()
    global JOBS
    JOBS = str(max(1, arguments.jobs))
    folder = arguments.build.resolve()
    folder.mkdir(parents=True, exist_ok=True)
    mutants = [m for m in read_list() if arguments.words in m["name"]]

    # A source with changes of its own would be put back as committed.
    files = sorted({m["file"] for m in mutants})
    if subprocess.run(["git", "diff", "--quiet", "HEAD", "--"] + files, cwd=HERE).returncode != 0:
        sys.exit("commit or stash the changes to these first: " + " ".join(files))
    print("Building the unbroken product into %s" % folder, flush=True)
    if not build(folder):
        sys.exit("the unbroken product does not build; see %s" % (folder / "mutant-build.log"))
    code, failed = suite(folder)
    if code != 0:
        sys.exit("the suite fails on the unbroken product (%s); see %s"
                 % (", ".join(failed) or "no test named", folder / "mutant-test.log"))

    unexpected = 0
    try:
        for mutant in mutants:
            source = HERE / mutant["file"]
            original = source.read_bytes()
            text, broken = mutant["from"].encode(), mutant["to"].encode()
            if original.count(text) != 1:
                print("STALE     %s: its text stands %d times in %s"
                      % (mutant["name"], original.count(text), mutant["file"]), flush=True)
                unexpected += 1
                continue
            source.write_bytes(original.replace(text, broken))
            try:
                if not build(folder):
                    print("NO BUILD  %s: fix its entry; see %s"
                          % (mutant["name"], folder / "mutant-build.log"), flush=True)
                    unexpected += 1
                    continue
                code, failed = suite(folder)
            finally:
                source.write_bytes(original)
            if code != 0:
                print("caught    %s, by %s" % (mutant["name"], ", ".join(failed) or "a failed run"),
                      flush=True)
            elif "lives" in mutant:
                print("lives     %s, as listed: %s" % (mutant["name"], mutant["lives"]), flush=True)
            else:
                print("SURVIVED  %s" % mutant["name"], flush=True)
                unexpected += 1
    finally:
        build(folder)
    return 1 if unexpected else 0


if __name__ == "__main__":
    sys.exit(main())
