#!/usr/bin/env python3
"""Runs a build's CTest suite quietly: a count of the tests done while they
pass, each failure's whole output, each skipped test with its reason, and a
closing line "N passed, N failed, N skipped".

  scripts/quiet_ctest.py FOLDER [CTEST ARGUMENT...]

FOLDER is the build folder; the arguments go to ctest as they are
(--parallel, --timeout). CTest's own lines are kept in FOLDER/ctest.log and
its results in FOLDER/ctest-results.xml. Exits 1 when a test failed or
didn't run for another reason than its own skip, or when CTest itself
failed.
"""

import pathlib
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

# CTest's line for a test that ended:
# "  3/181 Test  #12: name ........***Not Run   0.00 sec".
ENDED = re.compile(r"^\s*(\d+)/(\d+) Test\s+#\d+: (\S+) \.*\s*(\*\*\*)?(.*?)\s+[\d.]+ sec\s*$")
# A test that skips itself says so in its output: GoogleTest prints the
# place and "Skipped", then the reason, then its own "[  SKIPPED ]" line.
SKIP_REASON = re.compile(r": Skipped\n(.*?)\[  SKIPPED \]", re.S)
# CTest's messages for a test that skipped itself, as against one that
# could not run (a missing program, a failed fixture).
SKIPPED_ITSELF = ("SKIP_REGULAR_EXPRESSION_MATCHED", "SKIP_RETURN_CODE")
# CTest cuts every test's output to a size of its own unless told otherwise;
# a failure is shown whole.
WHOLE_OUTPUT = str(1 << 30)


class progress:
    """The count of tests done: one line rewritten on a terminal, otherwise a
    line at each quarter of the suite, so that a log stays short."""

    def __init__(self):
        self.terminal = sys.stdout.isatty()
        self.shown_quarter = 0

    def show(self, done, total, failed):
        text = "%d of %d tests done%s" % (done, total, ", %d failed" % failed if failed else "")
        if self.terminal:
            sys.stdout.write("\r" + text)
        else:
            quarter = done * 4 // max(total, 1)
            if quarter == self.shown_quarter:
                return
            self.shown_quarter = quarter
            sys.stdout.write(text + "\n")
        sys.stdout.flush()

    def note(self, text):
        """A line of its own between two counts."""
        if self.terminal:
            sys.stdout.write("\r\033[K")
        print(text, flush=True)

    def end(self):
        if self.terminal:
            sys.stdout.write("\n")
            sys.stdout.flush()


def run_ctest(folder, arguments, log, results):
    """Runs ctest, showing the count; returns its exit status and, for each
    test that did not pass, CTest's word for how it ended ("Timeout")."""
    command = ["ctest", "--output-junit", str(results),
               "--test-output-size-passed", WHOLE_OUTPUT,
               "--test-output-size-failed", WHOLE_OUTPUT] + arguments
    shown = progress()
    failed = 0
    endings = {}
    with open(log, "w", encoding="utf-8", errors="replace") as kept:
        process = subprocess.Popen(command, cwd=folder, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True, errors="replace")
        for line in process.stdout:
            kept.write(line)
            ended = ENDED.match(line)
            if not ended:
                continue
            done, total, name, marked, result = ended.groups()
            if marked:
                endings[name] = result
            if marked and result != "Skipped":
                failed += 1
                shown.note("%s: %s" % (name, result))
            shown.show(int(done), int(total), failed)
        status = process.wait()
    shown.end()
    return status, endings


def skip_reason(output):
    found = SKIP_REASON.search(output)
    if found and found.group(1).strip():
        return " ".join(found.group(1).split())
    if found:
        return "(it gives no reason)"
    lines = [line for line in output.splitlines() if line.strip()]
    return lines[-1].strip() if lines else "(it gives no reason)"


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = pathlib.Path(sys.argv[1]).resolve()
    log = folder / "ctest.log"
    results = folder / "ctest-results.xml"
    if results.exists():
        results.unlink()
    status, endings = run_ctest(folder, sys.argv[2:], log, results)
    if not results.exists():
        sys.stdout.write(log.read_text(encoding="utf-8", errors="replace"))
        print("CTest wrote no results (its lines above, also in %s)" % log)
        return 1
    passed, failures, skips = 0, [], []
    for case in ElementTree.parse(results).getroot().iter("testcase"):
        name = case.get("name")
        output = case.findtext("system-out") or ""
        skipped = case.find("skipped")
        if case.get("status") == "run":
            passed += 1
        elif skipped is not None and skipped.get("message") in SKIPPED_ITSELF:
            skips.append((name, skip_reason(output)))
        else:
            why = endings.get(name, "Failed")
            failure = case.find("failure")
            if failure is not None and failure.get("message"):
                why = failure.get("message")
            elif skipped is not None and skipped.get("message"):
                why = "did not run: " + skipped.get("message")
            failures.append((name, why, output))
    for name, why, output in failures:
        print("\n==== %s (%s) ====" % (name, why))
        sys.stdout.write(output if output.endswith("\n") or not output else output + "\n")
    if failures:
        print()
    for name, reason in skips:
        print("skipped %s: %s" % (name, reason))
    print("%d passed, %d failed, %d skipped (%s)"
          % (passed, len(failures), len(skips), folder.name))
    if status != 0 and not failures:
        print("CTest failed though no test did; its lines are in %s" % log)
    return 1 if failures or status != 0 else 0


if __name__ == "__main__":
    sys.exit(main())
