#!/usr/bin/env python3
"""scripts/quiet_ctest.py on small suites of its own: a suite that passes
prints its count and its closing line and no test's lines; one with a
failure, a test that skips itself and one that can't run prints the
failure's whole output, the skip with its reason, counts each, and fails.
Prints what went wrong, and exits 1 if anything did."""
import pathlib
import subprocess
import sys
import tempfile

script = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "quiet_ctest.py"

SUITES = {
    "passing": """
add_test(NAME first COMMAND sh -c "echo a line of the first test")
add_test(NAME second COMMAND true)
""",
    "mixed": """
add_test(NAME passes COMMAND true)
add_test(NAME fails COMMAND sh -c "echo start of the failure; echo end of the failure; exit 3")
add_test(NAME skips COMMAND sh -c "printf 'x.cc:9: Skipped\\\\nno display here\\\\n[  SKIPPED ] skips\\\\n'")
set_tests_properties(skips PROPERTIES SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\]")
add_test(NAME missing COMMAND /nonexistent/program)
""",
}

# What each suite's run must print, must not print, and its exit status.
EXPECTED = {
    "passing": (["2 of 2 tests done", "2 passed, 0 failed, 0 skipped"],
                ["a line of the first test", "Test #"], 0),
    "mixed": (["start of the failure\nend of the failure\n",
               "skipped skips: no display here",
               "did not run: Unable to find executable",
               "1 passed, 2 failed, 1 skipped"],
              ["Test #"], 1),
}

problems = []
with tempfile.TemporaryDirectory() as scratch:
    for name, tests in SUITES.items():
        source = pathlib.Path(scratch) / name
        source.mkdir()
        (source / "CMakeLists.txt").write_text(
            "cmake_minimum_required(VERSION 3.20)\nproject(%s NONE)\nenable_testing()\n%s"
            % (name, tests))
        build = source / "build"
        subprocess.run(["cmake", "-S", str(source), "-B", str(build)], check=True,
                       stdout=subprocess.DEVNULL)
        run = subprocess.run([sys.executable, str(script), str(build)], capture_output=True,
                             text=True)
        wanted, unwanted, status = EXPECTED[name]
        for text in wanted:
            if text not in run.stdout:
                problems.append("%s: %r is missing" % (name, text))
        for text in unwanted:
            if text in run.stdout:
                problems.append("%s: %r is printed" % (name, text))
        if run.returncode != status:
            problems.append("%s: exit status %d, not %d" % (name, run.returncode, status))
        if problems:
            problems.append("%s printed:\n%s%s" % (name, run.stdout, run.stderr))
for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
