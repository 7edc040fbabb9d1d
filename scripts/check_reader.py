#!/usr/bin/python3
"""Uses Kalvora as a blind user would, and prints what a screen reader meets.

  dbus-run-session -- scripts/check_reader.py build/app/kalvora [--server silent]

It runs on the system's Python, where Debian installs pyatspi.

Under a virtual display with the accessibility bus and Orca listening, the
keyboard alone adds two links (one that the server lacks) and runs the
download. After each step it prints the focused object and the window's
tree as the accessibility bus gives them (pyatspi), and the lines that Orca
spoke meanwhile (from its debug log; with speech off, a changed description
that Orca presents as a message is read from its event), during the run each
with the seconds since Space was pressed. The server on 127.0.0.1 is slow:
it sends the file in pieces a quarter of a second apart ("trickle", the
default), or says nothing for 8 seconds before it sends it ("silent"); the
transfer takes about 10 seconds either way. Needs Xvfb, xdotool, at-spi2-core,
python3-pyatspi and orca; never part of the tests, as it waits on a real
reader and a real display.
"""

import argparse
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

import pyatspi


# Serves /tool.bin slowly enough (10 s) for the reader to hear the run's
# status, and nothing else; prints its port first. Its argument is how:
# "trickle" or "silent".
SLOW_SERVER = """
import http.server, sys, time
silent = sys.argv[1] == "silent"
class Slow(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path != "/tool.bin":
            self.send_error(404)
            return
        if silent:
            time.sleep(8)
        self.send_response(200)
        self.send_header("Content-Length", str(40 * 65536))
        self.end_headers()
        for _ in range(40):
            self.wfile.write(b"x" * 65536)
            self.wfile.flush()
            time.sleep(0.05 if silent else 0.25)
server = http.server.HTTPServer(("127.0.0.1", 0), Slow)
print("port %d" % server.server_port, flush=True)
server.serve_forever()
"""


# Starts Orca (its arguments after the log's path) with its debug log written
# line by line: Orca writes it in blocks of 8 KiB, so the lines of the run
# would reach the file only once more followed, or as Orca ends, which on a
# busy machine it may not do in minutes.
LINE_BY_LINE = """
import builtins, runpy, sys
log = sys.argv[1]
opened = builtins.open
def line_by_line(file, mode="r", *rest, **options):
    if file == log and "w" in mode:
        return opened(file, mode, 1)
    return opened(file, mode, *rest, **options)
builtins.open = line_by_line
sys.argv = ["orca"] + sys.argv[2:]
runpy.run_path("/usr/bin/orca", run_name="__main__")
"""


def find_window():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == "kalvora":
            for window in app:
                return window
    return None


def describe(node):
    states = node.getState()
    marks = [name for name, state in (("focused", pyatspi.STATE_FOCUSED),
                                       ("disabled", None)) if state and states.contains(state)]
    if not states.contains(pyatspi.STATE_ENABLED):
        marks.append("disabled")
    text = "%s %r" % (node.getRoleName(), node.name)
    if node.description:
        text += " description %r" % node.description
    return text + ("" if not marks else " [" + ", ".join(marks) + "]")


def tree(window):
    lines = ["  " + describe(window)]
    for child in window:
        if child is not None and child.getState().contains(pyatspi.STATE_SHOWING):
            lines.append("    " + describe(child))
    return lines


def focused(window):
    if window.getState().contains(pyatspi.STATE_FOCUSED):
        return describe(window)
    for child in window:
        if child is not None and child.getState().contains(pyatspi.STATE_FOCUSED):
            return describe(child)
    return "nothing"


def clock_seconds(hours, minutes, seconds):
    return int(hours) * 3600 + int(minutes) * 60 + float(seconds)


def spoken(log, start):
    """What Orca said since `start` in its log, as (seconds since midnight,
    text), in order. With speech off, Orca leaves the messages it presents
    (a changed description of the focused object) out of its speech lines;
    they are read from the event that it presented instead."""
    text = log.read_text(errors="replace")[start:] if log.exists() else ""
    said = [(clock_seconds(*found[:3]), found[3]) for found in re.findall(
        r"^(\d\d):(\d\d):(\d\d\.\d+) - SPEECH OUTPUT: '([^']*)'", text, re.MULTILINE)]
    for block in re.findall(r"vvvvv PROCESS OBJECT EVENT object:property-change:accessible-"
                            r"description vvvvv\n(.*?)\^\^\^\^\^", text, re.DOTALL):
        if "DEFAULT: Old description" in block or "other than the locusOfFocus" in block:
            continue
        stamp = re.search(r"^(\d\d):(\d\d):(\d\d\.\d+) - OBJECT EVENT", block, re.MULTILINE)
        description = re.search(r"description='([^']*)'", block)
        if stamp and description and description.group(1):
            said.append((clock_seconds(*stamp.groups()),
                         description.group(1) + " (presented as a message)"))
    # Qt tells of a changed description twice; Orca presents each.
    said = sorted(set(said))
    return [entry for index, entry in enumerate(said)
            if index == 0 or entry[1] != said[index - 1][1] or entry[0] - said[index - 1][0] > 0.1]


def clock_now():
    now = time.time()
    local = time.localtime(now)
    return clock_seconds(local.tm_hour, local.tm_min, local.tm_sec) + now % 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", type=pathlib.Path)
    parser.add_argument("--server", choices=("trickle", "silent"), default="trickle")
    arguments = parser.parse_args()
    program = arguments.program.resolve()
    work = pathlib.Path(tempfile.mkdtemp(prefix="kalvora-reader-"))
    folder = work / "start"
    folder.mkdir()
    display = ":%d" % (90 + os.getpid() % 9)
    env = dict(os.environ, DISPLAY=display, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               QT_QPA_PLATFORM="xcb", GTK_MODULES="")
    os.environ["DISPLAY"] = display
    started = []

    def start(command, **options):
        process = subprocess.Popen(command, env=env, **options)
        started.append(process)
        return process

    start(["Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.5)
    server = start([sys.executable, "-c", SLOW_SERVER, arguments.server], stdout=subprocess.PIPE,
                   stderr=subprocess.STDOUT, text=True)
    port = re.search(r"port (\d+)", server.stdout.readline()).group(1)
    log = work / "orca.log"
    (work / "orca-prefs").mkdir()
    # Without a sound card, speech-dispatcher would hold Orca up; what Orca
    # would say is in its log all the same.
    start([sys.executable, "-c", LINE_BY_LINE, str(log), "--replace", "-d", "speech",
           "-d", "braille", "-u", str(work / "orca-prefs"), "--debug-file", str(log)],
          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(4)
    start([str(program)], cwd=folder, stdout=open(work / "console.txt", "w"),
          stderr=subprocess.STDOUT)
    for _ in range(50):
        found = subprocess.run(["xdotool", "search", "--name", "^Kalvora$"],
                               capture_output=True, text=True).stdout.split()
        if found:
            break
        time.sleep(0.2)
    subprocess.run(["xdotool", "windowfocus", "--sync", found[0]], check=False)
    time.sleep(2)

    def keys(*names):
        for name in names:
            subprocess.run(["xdotool", "key", "--delay", "150", name], check=True)
            time.sleep(0.6)

    def typed(text):
        subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)
        time.sleep(0.6)

    steps = [
        ("start-up", lambda: None),
        ("Tab", lambda: keys("Tab")),
        ("Space on Add Link", lambda: keys("space")),
        ("Tab to the field, type a link", lambda: (keys("Tab"),
                                                   typed("http://127.0.0.1:%s/tool.bin" % port))),
        ("Tab, Space on Submit Link", lambda: keys("Tab", "space")),
        ("Shift+Tab, a second link, Tab, Space",
         lambda: (keys("shift+Tab"), typed("http://127.0.0.1:%s/missing.bin" % port),
                  keys("Tab", "space"))),
        ("Tab, Space on Back", lambda: keys("Tab", "space")),
        ("Tab, Tab, Space on Download Files, the run",
         lambda: (keys("Tab", "Tab"), subprocess.run(["xdotool", "key", "space"], check=True))),
    ]
    try:
        for name, action in steps:
            mark = log.stat().st_size if log.exists() else 0
            action()
            pressed = clock_now()
            # The run takes about 10 seconds; what Orca says meanwhile is
            # shown with the seconds since the last key.
            time.sleep(25 if "run" in name else 3)
            window = find_window()
            print("== %s" % name)
            if window is None:
                print("  no window on the accessibility bus")
            else:
                print("  focus: " + focused(window))
                print("\n".join(tree(window)))
            for when, line in spoken(log, mark):
                print("  Orca says: " + ("%+5.1f s  %s" % (when - pressed, line)
                                         if "run" in name else line))
        # Qt asks the reader about every key through the bus and says so
        # when the answer is late; those lines are counted, not printed.
        console = (work / "console.txt").read_text().splitlines()
        late = [line for line in console if "keyEventError" in line]
        print("== console (%d late answers about keys left out)" % len(late))
        print("\n".join(line for line in console if line not in late))
    finally:
        for process in reversed(started):
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()


if __name__ == "__main__":
    main()
