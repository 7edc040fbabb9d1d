"""Runs Kalvora and the tools users know side by side on this machine and
prints one table of ratios, Kalvora over the other tool.

Kalvora is driven through its real window, drawn offscreen, by pressing
"Download Files" (bench/window_run.cc), so every figure includes the run's
progress observer and repaints. The other side runs as the command a user
would type. Sides alternate within each pair, their order turning from pair
to pair, so a load that comes and goes on a shared machine hits both.
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench_data import make_served_files, make_archives  # noqa: E402
from loopback_nginx import LoopbackNginx  # noqa: E402

MIB = 1024 * 1024


def say(text):
    print(text, file=sys.stderr, flush=True)


def quiet_environment():
    environment = dict(os.environ)
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                 "ALL_PROXY", "no_proxy", "NO_PROXY"):
        environment.pop(name, None)
    environment["QT_QPA_PLATFORM"] = "offscreen"
    return environment


class Measured:
    def __init__(self, seconds, peak_kib, output):
        self.seconds = seconds
        self.peak_kib = peak_kib
        self.output = output


def run_measured(command, folder, scratch):
    """Runs `command` in `folder`; returns its wall time and standard output,
    and for Kalvora its peak resident memory. Kalvora's own figure, the time
    from pressing the button to the main screen, replaces the wall time."""
    out_path, err_path = scratch / "stdout", scratch / "stderr"
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        start = time.perf_counter()
        process = subprocess.Popen(command, cwd=folder, stdout=out, stderr=err,
                                   env=quiet_environment())
        process.wait()
        seconds = time.perf_counter() - start
    output = out_path.read_text(errors="replace")
    errors = err_path.read_text(errors="replace")
    # ru_maxrss would include this script's own memory from before the exec.
    peak_kib = None
    if process.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({process.returncode}): {errors.strip()[-500:]}")
    for line in errors.splitlines():
        if line.startswith("run_seconds "):
            seconds = float(line.split()[1])
        if line.startswith("peak_kib "):
            peak_kib = int(line.split()[1])
    return Measured(seconds, peak_kib, output)


def empty_folder(folder, keep=()):
    folder.mkdir(parents=True, exist_ok=True)
    for entry in folder.iterdir():
        if entry.name in keep:
            continue
        if entry.is_dir() and not entry.is_symlink():
            shutil.rmtree(entry)
        else:
            entry.unlink()


class Side:
    """One way of doing a case's work: a command run in its own folder,
    checked afterwards, its output removed before the next side runs."""

    def __init__(self, name, folder, command, check, keep=(), again=False):
        self.name, self.folder, self.command, self.check = name, folder, command, check
        self.keep = keep
        # Measured over the output of a run of its own made just before,
        # untimed: the same work again, as a user repeats it.
        self.again = again

    def measure(self, scratch):
        empty_folder(self.output_folder(), self.keep)
        if self.again:
            self.check(self, run_measured(self.command, self.folder, scratch))
        # Dirty pages of the side before are written out untimed.
        os.sync()
        measured = run_measured(self.command, self.folder, scratch)
        self.check(self, measured)
        empty_folder(self.output_folder(), self.keep)
        return measured

    def output_folder(self):
        return self.folder / "Downloads" if (self.folder / "links.ini").exists() else self.folder / "out"


def kalvora_side(name, folder, build, links, trust=None, keep=(), check=None):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "links.ini").write_text(
        "[links]\n" + "".join(f"{index} = {link.replace('%', '%%')}\n"
                              for index, link in enumerate(links, 1)))
    command = [str(build / "bench" / "kalvora_window_run")]
    if trust:
        command += ["--trust", str(trust)]
    return Side(name, folder, command, check or expect_downloads(links), keep)


def tool_side(name, folder, command, check, again=False):
    (folder / "out").mkdir(parents=True, exist_ok=True)
    return Side(name, folder, command, check, again=again)


def expect_downloads(links, size=None, served=None):
    """Checks Kalvora's lines and files; with `served`, the folder nginx
    serves, each file is compared byte for byte with what was served."""
    def check(side, measured):
        lines = measured.output.count("downloaded successfully")
        if lines != len(links) or "rror" in measured.output:
            raise RuntimeError(f"{side.name}: {lines} of {len(links)} links downloaded:\n"
                               + measured.output[-800:])
        for link in links:
            path = link.split("#")[0].split("?")[0].split("/", 3)[3]
            saved = side.output_folder() / path.rsplit("/", 1)[-1]
            if size is not None and saved.stat().st_size != size:
                raise RuntimeError(f"{side.name}: {link} came as {saved.stat().st_size} bytes")
            if served is not None and subprocess.run(
                    ["cmp", "-s", str(served / path), str(saved)]).returncode != 0:
                raise RuntimeError(f"{side.name}: {link} came with other bytes than served")
    return check


def expect_files(count, size=None):
    def check(side, measured):
        files = [path for path in side.output_folder().rglob("*") if path.is_file()]
        files = [path for path in files if path.name not in side.keep]
        if len(files) != count or (size is not None and any(
                path.stat().st_size != size for path in files)):
            raise RuntimeError(f"{side.name}: {len(files)} files, {count} expected:\n"
                               + measured.output[-800:])
        if "rror" in measured.output:
            raise RuntimeError(f"{side.name} reported:\n" + measured.output[-800:])
    return check


def run_pairs(sides, pairs, scratch):
    """Measures every side once per pair, the sides' order turning from pair
    to pair; returns {side name: [Measured, ...]}."""
    results = {side.name: [] for side in sides}
    for pair in range(pairs):
        turn = pair % len(sides)
        for side in sides[turn:] + sides[:turn]:
            results[side.name].append(side.measure(scratch))
        say("  pair {}: {}".format(pair + 1, ", ".join(
            f"{name} {values[-1].seconds:.3f} s" for name, values in results.items())))
    return results


def ratio_row(label, results, kalvora, other, goal):
    ratios = [mine.seconds / theirs.seconds
              for mine, theirs in zip(results[kalvora], results[other])]
    median = statistics.median(ratios)
    return {
        "work": label,
        "over": other,
        "median": f"{median:.2f}x",
        "spread": f"{min(ratios):.2f}-{max(ratios):.2f}",
        "goal": f"<= {goal:.2f}x" if goal else "-",
        "met": ("yes" if median <= goal else "NO") if goal else "",
        "times": "{:.3f} s / {:.3f} s".format(
            statistics.median(m.seconds for m in results[kalvora]),
            statistics.median(m.seconds for m in results[other])),
    }


def links_rows(build, scratch):
    """Times read_links and append_link across list lengths with the link
    list benchmark; rows: milliseconds at each length and the growth."""
    report = scratch / "links.json"
    subprocess.run([str(build / "bench" / "links_bench"), "--benchmark_repetitions=5",
                    "--benchmark_min_time=0.1", "--benchmark_format=json",
                    f"--benchmark_out={report}", "--benchmark_out_format=json"],
                   check=True, stdout=subprocess.DEVNULL, cwd=scratch, env=quiet_environment())
    times, processor = {}, {}
    for entry in json.loads(report.read_text())["benchmarks"]:
        if entry.get("run_type") == "iteration":
            # A captured case names its file in the middle:
            # "read_a_file/many_sections/100000".
            name, size = entry["run_name"].rsplit("/", 1)
            times.setdefault((name, int(size)), []).append(entry["real_time"])
            processor.setdefault((name, int(size)), []).append(entry["cpu_time"])
    rows = []
    for name, label in (("read_a_long_list", "read_links"), ("append_to_a_long_list", "append_link")):
        sizes = sorted(size for (which, size) in times if which == name)
        # Growth is judged on processor time: on a shared machine the wall
        # time also holds the waits for a core, and for append_link the
        # wait for the disk.
        medians = {size: statistics.median(processor[(name, size)]) for size in sizes}
        growth = [medians[b] / medians[a] for a, b in zip(sizes, sizes[1:])]
        rows.append({
            "work": f"{label} at " + " / ".join(f"{size:,}" for size in sizes) + " links",
            "over": "itself",
            "median": " / ".join(f"{medians[s]:.2f}" for s in sizes) + " ms processor",
            "spread": "growth per x10: " + " / ".join(f"{g:.1f}x" for g in growth),
            "goal": "linear (<= 12x per x10 from 1,000 on)",
            "met": "yes" if all(g <= 12 for g in growth[1:]) else "NO", "times": ""})
        if name == "append_to_a_long_list" and 10000 in medians:
            within = max(times[(name, 10000)])
            rows.append({"work": "one append_link at 10,000 links", "over": "itself",
                         "median": "{:.2f} ms".format(statistics.median(times[(name, 10000)])),
                         "spread": f"slowest {within:.2f} ms",
                         "goal": "<= 20 ms", "met": "yes" if within <= 20 else "NO",
                         # The rest of the time waits for the disk: links.ini
                         # is replaced only once the new one is on it.
                         "times": "processor {:.2f} ms".format(
                             statistics.median(processor[(name, 10000)]))})
    # A stranger's file of empty sections: each section line once scanned
    # every section before it.
    for name, label in (("read_a_file/many_sections", "read_links"),
                        ("append_to_a_file/many_sections", "append_link")):
        if (name, 100000) not in times:
            continue
        medians = {size: statistics.median(processor[(name, size)])
                   for (which, size) in times if which == name}
        rows.append({"work": f"{label} of a file of 100,000 empty sections", "over": "itself",
                     "median": "{:.2f} ms processor".format(medians[100000]),
                     "spread": "growth from 10,000: {:.1f}x".format(
                         medians[100000] / medians[10000]) if 10000 in medians else "",
                     "goal": "<= 250 ms",
                     "met": "yes" if medians[100000] <= 250 else "NO", "times": ""})
    return rows


def print_table(rows):
    columns = [("work", "work"), ("over", "Kalvora over"), ("median", "median"),
               ("spread", "spread (min-max)"), ("goal", "goal"), ("met", "met"),
               ("times", "median times (Kalvora / other)")]
    print("| " + " | ".join(title for _, title in columns) + " |")
    print("|" + "---|" * len(columns))
    for row in rows:
        print("| " + " | ".join(str(row[key]) for key, _ in columns) + " |")
    sys.stdout.flush()


def machine_line(started, load_at_start):
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 1024 ** 3
    return ("{} cores, {:.0f} GiB of memory; load average {:.1f} at the start, {:.1f} at the end; "
            "{:.1f} minutes").format(os.cpu_count(), memory, load_at_start, os.getloadavg()[0],
                                     (time.monotonic() - started) / 60)


def main():
    started, load_at_start = time.monotonic(), os.getloadavg()[0]
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=Path, required=True, help="the Release build folder")
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--cases", default="download,https,small,unpack,links",
                        help="comma-separated: download, https, small, unpack, links")
    arguments = parser.parse_args()
    # Stopped from outside, the benchmark still stops nginx and removes its data.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    cases = set(arguments.cases.split(","))
    build = arguments.build.resolve()

    with tempfile.TemporaryDirectory(prefix="kalvora-bench-") as temporary:
        top = Path(temporary)
        # nginx's workers run as nobody when started by root.
        os.chmod(top, 0o755)
        scratch = top / "scratch"
        scratch.mkdir()
        rows = []
        say(f"Benchmark data in {top}")
        served = make_served_files(top / "served", need_large=bool(cases & {"download", "https"}))
        with LoopbackNginx(top / "nginx", top / "served") as server:
            if "download" in cases:
                rows += large_file_rows(build, top, server, served, arguments, scratch)
            if "https" in cases:
                rows += https_rows(build, top, server, served, arguments, scratch)
            if "small" in cases:
                rows += small_files_rows(build, top, server, served, arguments, scratch)
        shutil.rmtree(top / "served")
        if "unpack" in cases:
            rows += unpacking_rows(build, top, arguments, scratch)
        if "links" in cases:
            say("Case 6: the link list at 100 to 100,000 links")
            rows += links_rows(build, scratch)
        print_table(rows)
        print("\n" + machine_line(started, load_at_start))


def large_file_rows(build, top, server, served, arguments, scratch):
    say("Case 1 and 3: one 1 GiB file over HTTP; peak memory for 1 MiB and 1 GiB")
    link = server.http_url("large.bin")
    size = served["large_size"]
    sides = [
        kalvora_side("Kalvora", top / "k-large", build, [link],
                     check=expect_downloads([link], size, top / "served")),
        tool_side("curl -o", top / "curl-large",
                  ["curl", "-q", "-s", "-S", "-f", "-o", "out/large.bin", link], expect_files(1, size)),
        tool_side("wget -O", top / "wget-large",
                  ["wget", "--no-config", "-q", "-O", "out/large.bin", link], expect_files(1, size)),
        kalvora_side("Kalvora 1 MiB", top / "k-mib", build, [server.http_url("mib.bin")],
                     check=expect_downloads([server.http_url("mib.bin")], None, top / "served")),
    ]
    # A pinned link: the same transfer with the SHA-256 of the bytes checked
    # before the file takes its place.
    pinned = link + "#sha256=" + served["large_sha256"]
    sides.append(kalvora_side("Kalvora pinned", top / "k-pinned", build, [pinned],
                              check=expect_downloads([pinned], size, top / "served")))
    results = run_pairs(sides, arguments.pairs, scratch)
    rows = [ratio_row("one 1 GiB file over HTTP", results, "Kalvora", "curl -o", 1.05),
            ratio_row("one 1 GiB file over HTTP", results, "Kalvora", "wget -O", None)]
    rows.append(ratio_row("1 GiB over HTTP, pinned", results, "Kalvora pinned", "Kalvora", None))
    growth = [(large.peak_kib - small.peak_kib) / 1024
              for large, small in zip(results["Kalvora"], results["Kalvora 1 MiB"])]
    median = statistics.median(growth)
    rows.append({
        "work": "peak resident memory, 1 GiB minus 1 MiB", "over": "itself",
        "median": f"{median:+.1f} MiB", "spread": f"{min(growth):+.1f} to {max(growth):+.1f}",
        "goal": "<= 4 MiB", "met": "yes" if median <= 4 else "NO",
        "times": "{:.1f} / {:.1f} MiB".format(
            statistics.median(m.peak_kib for m in results["Kalvora"]) / 1024,
            statistics.median(m.peak_kib for m in results["Kalvora 1 MiB"]) / 1024)})
    return rows


def https_rows(build, top, server, served, arguments, scratch):
    say("Case 2: one 1 GiB file over HTTPS")
    link = server.https_url("large.bin")
    size = served["large_size"]
    sides = [
        kalvora_side("Kalvora", top / "k-https", build, [link], trust=server.authority,
                     check=expect_downloads([link], size, top / "served")),
        tool_side("curl -o", top / "curl-https",
                  ["curl", "-q", "-s", "-S", "-f", "--cacert", str(server.authority),
                   "-o", "out/large.bin", link], expect_files(1, size)),
    ]
    results = run_pairs(sides, arguments.pairs, scratch)
    return [ratio_row("one 1 GiB file over HTTPS", results, "Kalvora", "curl -o", 1.05)]


def small_files_rows(build, top, server, served, arguments, scratch):
    count, size = served["small_count"], served["small_size"]
    say(f"Case 4: {count} files of {size // 1024} KiB from one server, and one of them")
    links = [server.http_url(f"small/{index}.bin") for index in range(count)]
    curl = ["curl", "-q", "-s", "-S", "-f", "--output-dir", "out", "--remote-name-all"]
    sides = [
        kalvora_side("Kalvora", top / "k-small", build, links,
                     check=expect_downloads(links, size, top / "served")),
        tool_side("curl --remote-name-all", top / "curl-small", curl + links,
                  expect_files(count, size)),
        # One link alone: what a run or a curl command costs whatever its
        # links, so that the difference leaves the cost of the other links.
        kalvora_side("Kalvora 1 link", top / "k-small-1", build, links[:1],
                     check=expect_downloads(links[:1], size, top / "served")),
        tool_side("curl 1 link", top / "curl-small-1", curl + links[:1], expect_files(1, size)),
        # The same list again over the files the run before left, as users
        # bring their installers up to date.
        kalvora_side("Kalvora again", top / "k-small-again", build, links,
                     check=expect_downloads(links, size, top / "served")),
    ]
    sides[-1].again = True
    results = run_pairs(sides, arguments.pairs, scratch)
    first = ratio_row(f"{count} files of {size // 1024} KiB, one run", results, "Kalvora",
                      "curl --remote-name-all", 1.0)
    first_ratio = float(first["median"].rstrip("x"))
    return [first,
            ratio_row(f"{count} files of {size // 1024} KiB again, over the last run's files",
                      results, "Kalvora again", "curl --remote-name-all", 1.1 * first_ratio),
            per_link_row(f"each further link of {size // 1024} KiB, into an empty folder",
                         results, count, ("Kalvora", "Kalvora 1 link"),
                         ("curl --remote-name-all", "curl 1 link"))]


def per_link_row(label, results, count, kalvora, other):
    """The cost of one more link on each side, within each pair: the time
    for `count` links less the time for one, over the `count - 1` more.
    Starting the program or the command, which Kalvora's figure leaves out
    and curl's holds, drops out of both."""
    def per_link(sides):
        many, one = (results[name] for name in sides)
        return [(a.seconds - b.seconds) / (count - 1) for a, b in zip(many, one)]
    mine, theirs = per_link(kalvora), per_link(other)
    ratios = [a / b for a, b in zip(mine, theirs)]
    return {
        "work": label, "over": other[0],
        "median": f"{statistics.median(ratios):.2f}x",
        "spread": f"{min(ratios):.2f}-{max(ratios):.2f}",
        "goal": "-", "met": "",
        "times": "{:.3f} ms / {:.3f} ms".format(statistics.median(mine) * 1000,
                                                statistics.median(theirs) * 1000),
    }


def unpacking_rows(build, top, arguments, scratch):
    rows = []
    for what, method, archive, members in make_archives(build, top / "archives"):
        say(f"Case 5: unpacking {what}, {method}")
        name = archive.stem
        folder = top / f"k-unpack-{name}"
        (folder / "Downloads").mkdir(parents=True)
        os.link(archive, folder / "Downloads" / "archive.zip")
        sides = [
            kalvora_side("Kalvora", folder, build, [], keep=("archive.zip",),
                         check=expect_files(members)),
        ]
        # bsdtar has no Deflate64 decoder; unzip is the tool that unpacks it.
        if method != "Deflate64":
            sides.append(tool_side("bsdtar -xf", top / f"bsdtar-{name}",
                                   ["bsdtar", "-xf", str(archive), "-C", "out"],
                                   expect_files(members)))
        sides[0].keep = ("archive.zip",)
        if method in ("Deflate", "Deflate64"):
            sides.append(tool_side("unzip -o -q", top / f"unzip-{name}",
                                   ["unzip", "-o", "-q", str(archive), "-d", "out"],
                                   expect_files(members)))
        if method == "Deflate":
            # Decoding alone, the data thrown away: the decoder's own limit,
            # which no unpacking that writes its files can beat by much.
            sides.append(tool_side("bsdtar -xOf > /dev/null", top / f"decode-{name}",
                                   ["sh", "-c", 'exec bsdtar -xOf "$0" > /dev/null', str(archive)],
                                   expect_files(0)))
        if method == "Deflate" and members > 1:
            # Unpacked again over the tree the run before left, each side
            # over its own.
            again = top / f"k-again-{name}"
            (again / "Downloads").mkdir(parents=True)
            os.link(archive, again / "Downloads" / "archive.zip")
            sides.append(kalvora_side("Kalvora again", again, build, [], keep=("archive.zip",),
                                      check=expect_files(members)))
            sides[-1].again = True
            sides.append(tool_side("unzip -o -q again", top / f"unzip-again-{name}",
                                   ["unzip", "-o", "-q", str(archive), "-d", "out"],
                                   expect_files(members), again=True))
        results = run_pairs(sides, arguments.pairs, scratch)
        label = f"unpacking {what}, {method}"
        if method == "Deflate64":
            rows.append(ratio_row(label, results, "Kalvora", "unzip -o -q", 1.0))
        else:
            rows.append(ratio_row(label, results, "Kalvora", "bsdtar -xf",
                                  0.6 if method == "Deflate" else 1.0))
        if method == "Deflate":
            rows.append(ratio_row(label, results, "Kalvora", "unzip -o -q", None))
            rows.append(ratio_row(label, results, "Kalvora", "bsdtar -xOf > /dev/null", None))
        if "Kalvora again" in results:
            rows.append(ratio_row(label + ", again over its own tree", results, "Kalvora again",
                                  "unzip -o -q again", 0.5))
            shutil.rmtree(top / f"k-again-{name}")
        shutil.rmtree(folder)
        archive.unlink()
    return rows


if __name__ == "__main__":
    main()
