#!/usr/bin/python3
"""Uses Kalvora as a blind user would, and prints what a screen reader meets.

  dbus-run-session -- scripts/check_reader.py build/app/kalvora

It runs on the system's Python, where Debian installs pyatspi.

Under a virtual display with the accessibility bus and Orca listening, the
keyboard alone adds two links (one that the server lacks) and runs the
download. After each step it prints the focused object and the window's
tree as the accessibility bus gives them (pyatspi), and the lines that Orca
spoke meanwhile (from its debug log). Needs Xvfb, xdotool, at-spi2-core,
python3-pyatspi and orca; never part of the tests, as it waits on a real
reader and a real display.
"""

import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

import pyatspi


# Serves /tool.bin slowly enough (10 s) for the reader to hear the run's
# status, and nothing else; prints its port first.
SLOW_SERVER = """
import http.server, time
class Slow(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path != "/tool.bin":
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Length", str(40 * 65536))
        self.end_headers()
        for _ in range(40):
            self.wfile.write(b"x" * 65536)
            self.wfile.flush()
            time.sleep(0.25)
server = http.server.HTTPServer(("127.0.0.1", 0), Slow)
print("port %d" % server.server_port, flush=True)
server.serve_forever()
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


def spoken(log, start):
    text = log.read_text(errors="replace")[start:] if log.exists() else ""
    return re.findall(r"SPEECH OUTPUT: '([^']*)'", text)


def main():
    program = pathlib.Path(sys.argv[1]).resolve()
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
    server = start([sys.executable, "-c", SLOW_SERVER], stdout=subprocess.PIPE,
                   stderr=subprocess.STDOUT, text=True)
    port = re.search(r"port (\d+)", server.stdout.readline()).group(1)
    log = work / "orca.log"
    (work / "orca-prefs").mkdir()
    # Without a sound card, speech-dispatcher would hold Orca up; what Orca
    # would say is in its log all the same.
    start(["orca", "--replace", "-d", "speech", "-d", "braille", "-u", str(work / "orca-prefs"),
           "--debug-file", str(log)],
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
        ("Tab, Tab, Space on Download Files, the run", lambda: keys("Tab", "Tab", "space")),
    ]
    try:
        for name, action in steps:
            mark = log.stat().st_size if log.exists() else 0
            action()
            time.sleep(18 if "run" in name else 3)
            window = find_window()
            print("== %s" % name)
            if window is None:
                print("  no window on the accessibility bus")
                continue
            print("  focus: " + focused(window))
            print("\n".join(tree(window)))
            for line in spoken(log, mark):
                print("  Orca says: " + line)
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
