#!/usr/bin/python3
"""Measures how long Kalvora's window takes to answer a screen reader's
questions during a run, phase by phase, and how long a close takes.

  dbus-run-session -- scripts/reader_latency.py build/app/kalvora

It runs on the system's Python, where Debian installs pyatspi and
python3-xlib. Never part of the tests: it measures a real program on a real
(virtual) display, and its figures depend on the machine.

For each phase the program is started afresh in a folder of its own, on a
virtual display (Xvfb) with the accessibility bus on, against a server on
127.0.0.1 that this script starts; "Download Files" is pressed with the
keyboard, and while the window shows the run's status the script asks it
questions over the bus as a reader does (the window's description, its
children, their roles and names, the states), in rounds of questions asked
one after the other, as a reader asks about one change, with a random pause
of up to 100 ms between two rounds. The phases:

  idle     the main screen before any run, for comparison
  silence  the server accepts the request and says nothing for a while
  trickle  the server sends a hundred bytes every 0.2 seconds
  fast     one large file as fast as the loopback goes
  small    many small links from one server
  unpack   no links; a large archive in Downloads/ is unpacked
  close    a silent server; the window is closed (WM_DELETE_WINDOW) at a
           random moment of the wait, and the time until it is unmapped
           and until the program has ended is measured, ten times

Prints one line per phase: the number of questions, and the median, 99th
percentile and maximum round trip in milliseconds. Needs Xvfb, xdotool,
at-spi2-core, python3-pyatspi and python3-xlib.
"""

import argparse
import os
import pathlib
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

import pyatspi
from gi.repository import Atspi, GLib
from Xlib import X, display as xdisplay, protocol

# Serves the phases' routes on 127.0.0.1; prints its port first.
SERVER = r"""
import http.server, socketserver, sys, time
BLOCK = b"x" * (1 << 20)
SMALL = b"s" * 16384
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    def log_message(self, *args):
        pass
    def head(self, length):
        self.send_response(200)
        self.send_header("Content-Length", str(length))
        self.end_headers()
        self.wfile.flush()
    def do_GET(self):
        parts = self.path.strip("/").split("/")
        try:
            if parts[0] == "silent":
                time.sleep(float(parts[1]))
                self.head(5)
                self.wfile.write(b"quiet")
            elif parts[0] == "trickle":
                pieces = int(float(parts[1]) / 0.2)
                self.head(100 * pieces)
                for _ in range(pieces):
                    self.wfile.write(b"t" * 100)
                    self.wfile.flush()
                    time.sleep(0.2)
            elif parts[0] == "fast":
                mib = int(parts[1])
                self.head(mib << 20)
                for _ in range(mib):
                    self.wfile.write(BLOCK)
            elif parts[0] == "small":
                self.head(len(SMALL))
                self.wfile.write(SMALL)
            else:
                self.send_error(404)
        except (BrokenPipeError, ConnectionResetError):
            pass
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
server = Server(("127.0.0.1", 0), Handler)
print("port %d" % server.server_port, flush=True)
server.serve_forever()
"""


def percentile(values, share):
    ordered = sorted(values)
    index = min(len(ordered) - 1, max(0, int(round(share * len(ordered) + 0.5)) - 1))
    return ordered[index]


class Kalvora:
    """One start of the program in `folder`, its window found on the bus."""

    def __init__(self, program, folder, environment):
        self.process = subprocess.Popen([str(program)], cwd=folder, env=environment,
                                        stdout=open(folder / "console.txt", "w"),
                                        stderr=subprocess.STDOUT)
        self.window = None
        self.window_id = None
        for _ in range(100):
            found = subprocess.run(["xdotool", "search", "--onlyvisible",
                                    "--pid", str(self.process.pid), "--name", "^Kalvora$"],
                                   capture_output=True, text=True).stdout.split()
            if found:
                self.window_id = int(found[-1])
                break
            time.sleep(0.1)
        for _ in range(100):
            self.window = self.find_window()
            if self.window is not None:
                break
            time.sleep(0.1)
        if self.window_id is None or self.window is None:
            raise RuntimeError("Kalvora's window did not come up")
        # Every question goes over the bus, as a reader's first question
        # about a changed object does.
        Atspi.Accessible.set_cache_mask(self.window.get_application(), Atspi.Cache.NONE)

    def find_window(self):
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "kalvora" and \
                    app.get_process_id() == self.process.pid:
                for window in app:
                    return window
        return None

    def press_download(self):
        subprocess.run(["xdotool", "windowfocus", "--sync", str(self.window_id)], check=False)
        time.sleep(0.5)
        for key in ("Tab", "Tab", "space"):
            subprocess.run(["xdotool", "key", key], check=True)
            time.sleep(0.2)

    def status(self, ask=lambda question: question()):
        """The run's status label, or None when the window shows none
        (before and after the run); each call over the bus goes through
        `ask`, which may time it."""
        for index in range(ask(lambda: self.window.childCount)):
            child = ask(lambda: self.window.getChildAtIndex(index))
            if child is None or ask(lambda: child.getRole()) != pyatspi.ROLE_LABEL:
                continue
            name = ask(lambda: child.name) or ""
            if name.startswith("Downloading") or name.startswith("Unpacking"):
                return child
        return None

    def end(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def questions(kalvora, taken):
    """Asks one round of a reader's questions, each call over the bus on
    its own, and appends each one's round trip in milliseconds to `taken`;
    returns whether the run's status was on the window."""
    def ask(question):
        start = time.perf_counter()
        answer = question()
        taken.append((time.perf_counter() - start) * 1000)
        return answer

    window = kalvora.window
    try:
        ask(lambda: window.description)
        ask(lambda: window.getState().contains(pyatspi.STATE_FOCUSED))
        label = kalvora.status(ask)
        if label is None:
            return False
        ask(lambda: label.getState().contains(pyatspi.STATE_SHOWING))
    except GLib.Error:
        # An object went between two questions: the screen changed.
        return False
    return True


def measure_idle(program, work, environment, seconds):
    """Asks the main screen, before any run, for `seconds`."""
    folder = work / "idle"
    folder.mkdir()
    kalvora = Kalvora(program, folder, environment)
    samples = []
    try:
        began = time.monotonic()
        while time.monotonic() - began < seconds:
            questions(kalvora, samples)
            time.sleep(random.uniform(0, 0.1))
    finally:
        kalvora.end()
        shutil.rmtree(folder, ignore_errors=True)
    return samples


def measure_phase(program, work, environment, name, links, archive=None, longest=60):
    folder = work / name
    folder.mkdir()
    (folder / "links.ini").write_text(
        "[links]\n" + "".join("%d = %s\n" % (index + 1, link) for index, link in enumerate(links)))
    if archive:
        (folder / "Downloads").mkdir()
        os.link(archive, folder / "Downloads" / "archive.zip")
    kalvora = Kalvora(program, folder, environment)
    samples = []
    try:
        kalvora.press_download()
        began = time.monotonic()
        seen_status = False
        while time.monotonic() - began < longest:
            pending = []
            if questions(kalvora, pending):
                seen_status = True
                samples += pending
            elif seen_status:
                break
            time.sleep(random.uniform(0, 0.1))
    finally:
        kalvora.end()
        shutil.rmtree(folder, ignore_errors=True)
    return samples


def measure_closes(program, work, environment, port, times):
    """Closes the window at a random moment of a silent wait; returns the
    milliseconds until the window was unmapped and until the program ended."""
    unmapped, ended = [], []
    x = xdisplay.Display()
    protocols = x.intern_atom("WM_PROTOCOLS")
    delete = x.intern_atom("WM_DELETE_WINDOW")
    for round_number in range(times):
        folder = work / ("close-%d" % round_number)
        folder.mkdir()
        (folder / "links.ini").write_text(
            "[links]\n1 = http://127.0.0.1:%d/silent/60/quiet.bin\n" % port)
        kalvora = Kalvora(program, folder, environment)
        try:
            kalvora.press_download()
            while kalvora.status() is None:
                time.sleep(0.05)
            time.sleep(0.5 + random.uniform(0, 0.2))
            window = x.create_resource_object("window", kalvora.window_id)
            window.change_attributes(event_mask=X.StructureNotifyMask)
            x.sync()
            while x.pending_events():
                x.next_event()
            message = protocol.event.ClientMessage(
                window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
            start = time.perf_counter()
            window.send_event(message, event_mask=0)
            x.flush()
            exit_seen = []
            waiter = threading.Thread(target=lambda: (kalvora.process.wait(),
                                                      exit_seen.append(time.perf_counter())))
            waiter.start()
            while True:
                event = x.next_event()
                if event.type in (X.UnmapNotify, X.DestroyNotify):
                    unmapped.append((time.perf_counter() - start) * 1000)
                    break
            waiter.join(timeout=30)
            if exit_seen:
                ended.append((exit_seen[0] - start) * 1000)
        finally:
            kalvora.end()
            shutil.rmtree(folder, ignore_errors=True)
    return unmapped, ended


def make_archive(path, members, size):
    random.seed(7)
    letters = b"abcdefghijklmnopqrstuvwxyz"
    words = [bytes(random.choice(letters) for _ in range(random.randint(2, 9)))
             for _ in range(4000)]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
        for index in range(members):
            text = b" ".join(random.choice(words) for _ in range(size // 6))[:size]
            archive.writestr("tree/%03d/file-%d.txt" % (index % 50, index), text)


def line(name, values):
    if not values:
        return "%-8s no answers measured" % name
    return "%-8s %5d  %8.1f  %8.1f  %8.1f" % (name, len(values), statistics.median(values),
                                              percentile(values, 0.99), max(values))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", type=pathlib.Path)
    parser.add_argument("--phases", default="idle,silence,trickle,fast,small,unpack,close")
    parser.add_argument("--seconds", type=float, default=10, help="how long a slow server keeps on")
    parser.add_argument("--closes", type=int, default=10)
    arguments = parser.parse_args()
    program = arguments.program.resolve()
    phases = arguments.phases.split(",")
    work = pathlib.Path(tempfile.mkdtemp(prefix="kalvora-latency-"))
    display = ":%d" % (70 + os.getpid() % 19)
    os.environ["DISPLAY"] = display
    environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                 "ALL_PROXY", "no_proxy", "NO_PROXY"):
        environment.pop(name, None)
    started = [subprocess.Popen(["Xvfb", display, "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    try:
        time.sleep(1.5)
        server = subprocess.Popen([sys.executable, "-c", SERVER], stdout=subprocess.PIPE, text=True)
        started.append(server)
        port = int(re.search(r"port (\d+)", server.stdout.readline()).group(1))
        url = "http://127.0.0.1:%d/" % port
        seconds = arguments.seconds
        print("phase    asked    median       p99       max   (milliseconds)")
        for phase in phases:
            if phase == "idle":
                samples = measure_idle(program, work, environment, seconds)
            elif phase == "silence":
                samples = measure_phase(program, work, environment, phase,
                                        [url + "silent/%g/quiet.bin" % seconds])
            elif phase == "trickle":
                samples = measure_phase(program, work, environment, phase,
                                        [url + "trickle/%g/slow.bin" % seconds])
            elif phase == "fast":
                samples = measure_phase(program, work, environment, phase,
                                        [url + "fast/2048/large.bin"])
            elif phase == "small":
                samples = measure_phase(program, work, environment, phase,
                                        [url + "small/%d.bin" % index for index in range(3000)])
            elif phase == "unpack":
                archive = work / "archive.zip"
                if not archive.exists():
                    make_archive(archive, 1500, 256 * 1024)
                samples = measure_phase(program, work, environment, phase, [], archive=archive)
            elif phase == "close":
                unmapped, ended = measure_closes(program, work, environment, port, arguments.closes)
                print(line("close", unmapped) + "   (to the window unmapped)")
                print(line("close", ended) + "   (to the program's end)")
                continue
            else:
                parser.error("no phase %r" % phase)
            print(line(phase, samples), flush=True)
    finally:
        for process in reversed(started):
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
