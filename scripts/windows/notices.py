#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES.txt for the Windows zip from what was built.

    notices.py STAGE PREFIX BUILD ORIGINS OUT

STAGE is the zip's folder, PREFIX the libraries' view that dependencies.sh
printed, BUILD the program's build folder, ORIGINS the list of where each
copied DLL came from ("name<TAB>path" lines). Every program file in STAGE is
traced to the code inside it: a DLL to the library whose prefix installed it
(and what that library was built on), or to the Debian package that holds
it; kalvora.exe to the static libraries on its link line; Qt's DLLs to the
bundled code that the build compiled into them, as the compiler's dependency
records give it. A program file that nothing accounts for stops the build.
"""

import json
import os
import re
import subprocess
import sys

# The licence of each library that dependencies.sh builds, as SPDX names;
# the texts themselves come from the sources.
LICENCES = {
    "zlib": "Zlib",
    "bzip2": "bzip2-1.0.6",
    "xz": "LicenseRef-public-domain (liblzma 5.4 is in the public domain)",
    "zstd": "BSD-3-Clause (zstd is dual-licensed; used under BSD)",
    "libarchive": "BSD-2-Clause",
    "curl": "curl",
    "isal": "BSD-3-Clause",
    "qtbase": "LGPL-3.0-only (Qt is also offered under GPL and commercial terms)",
}
TITLES = {
    "zlib": "zlib",
    "bzip2": "bzip2 (libbz2)",
    "xz": "XZ Utils (liblzma)",
    "zstd": "Zstandard (libzstd)",
    "libarchive": "libarchive",
    "curl": "curl (libcurl)",
    "isal": "Intel ISA-L",
    "qtbase": "Qt 6 (Qt Base: Core, Gui, Widgets, the Windows platform and style plugins)",
}
# Runtime parts that come with the compiler, by Debian source package.
RUNTIMES = {
    "gcc-mingw-w64": ("GCC runtime libraries (libstdc++, libgcc)",
                      "GPL-3.0-or-later WITH GCC-exception-3.1"),
    "mingw-w64": ("MinGW-w64 runtime and winpthreads",
                  "ZPL-2.1 AND MIT AND BSD-3-Clause AND LicenseRef-public-domain"),
}
QT_STATEMENT = """\
Kalvora uses Qt under the GNU Lesser General Public License, version 3
(LGPL-3.0). Qt is linked dynamically: it is the Qt6*.dll files and the
plugins in platforms\\ and styles\\. You may replace them with your own build
of the same Qt version and Kalvora will use it. The exact source code of this
build of Qt is Debian's "qt6-base" source package at version {version}
("apt-get source qt6-base={version}" on Debian 12); the options it was built
with are in scripts/windows/dependencies.sh in Kalvora's source, function
build_qtbase. The LGPL-3.0 and the GPL-3.0 it builds on follow below, with
the notices of the code that Qt bundles.
"""


def fail(message):
    print(f"notices: {message}", file=sys.stderr)
    sys.exit(1)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as text:
        return text.read()


def upstream_version(debian_version):
    version = debian_version.split(":", 1)[-1].rsplit("-", 1)[0]
    return re.sub(r"[.+~](dfsg|ds)\d*$", "", version)


class Libraries:
    """The libraries of the view, each with the files its own prefix added."""

    def __init__(self, prefix):
        self.prefix = prefix
        cache = os.path.dirname(prefix)
        self.rows = {}
        for line in read(os.path.join(prefix, "share/kalvora-libraries.tsv")).splitlines():
            name, key, package, version, builds_on = (line.split("\t") + [""] * 5)[:5]
            self.rows[name] = {
                "key": key, "package": package, "version": version,
                "builds_on": builds_on.split(), "folder": os.path.join(cache, f"windows-{name}-{key}"),
            }
        self.owned = {}
        for name, row in self.rows.items():
            files = self._files(row["folder"])
            for dependency in row["builds_on"]:
                files -= self._files(self.rows[dependency]["folder"])
            for path in files:
                self.owned[path] = name

    @staticmethod
    def _files(folder):
        found = set()
        for root, _, names in os.walk(folder):
            for name in names:
                found.add(os.path.relpath(os.path.join(root, name), folder))
        return found

    def owner(self, path):
        """The library that installed PATH (inside the view), or None."""
        if not path.startswith(self.prefix + os.sep):
            return None
        return self.owned.get(os.path.relpath(path, self.prefix))

    def with_dependencies(self, name):
        names = [name]
        for dependency in self.rows[name]["builds_on"]:
            names += [n for n in self.with_dependencies(dependency) if n not in names]
        return names


def debian_source(path):
    """(source package, version, binary package) of the installed Debian package holding PATH."""
    real = os.path.realpath(path)
    found = subprocess.run(["dpkg", "-S", real], capture_output=True, text=True)
    if found.returncode != 0:
        return None
    package = found.stdout.split(":", 1)[0].strip()
    shown = subprocess.run(["dpkg-query", "-W", "-f=${source:Package}\t${source:Version}", package],
                           capture_output=True, text=True, check=True)
    source, version = shown.stdout.split("\t")
    return source, version, package


def linked_archives(build):
    """The static libraries on kalvora.exe's link line."""
    rules = read(os.path.join(build, "build.ninja"))
    match = re.search(r"^build app/kalvora\.exe:.*?\n((?:  .*\n)+)", rules, re.M)
    if not match:
        fail("kalvora.exe's link step is not in build.ninja")
    libraries = re.search(r"^  LINK_LIBRARIES = (.*)$", match.group(1), re.M)
    archives = []
    for word in libraries.group(1).split() if libraries else []:
        path = word if os.path.isabs(word) else os.path.join(build, word)
        # An import library only names a DLL, whose code is credited there.
        if word.endswith(".a") and os.path.isfile(path) and subprocess.run(
                ["x86_64-w64-mingw32-dlltool", "--identify", path],
                capture_output=True).returncode != 0:
            archives.append(os.path.normpath(path))
    return archives


class QtAttributions:
    """Qt's bundled code, credited where the build compiled it into a shipped file."""

    def __init__(self, prefix):
        folder = os.path.join(prefix, "licences/qt")
        self.attributions = os.path.join(folder, "attributions")
        self.built = {}
        for line in read(os.path.join(folder, "built-files.tsv")).splitlines():
            target, path = line.split("\t")
            self.built.setdefault(target, set()).add(path)
        self.targets_of_file = self._targets_of_files(prefix)

    @staticmethod
    def _targets_of_files(prefix):
        """Installed file name -> Qt target name, from Qt's own CMake exports."""
        found = {}
        pattern = re.compile(
            r'set_target_properties\(Qt6::(\w+) PROPERTIES.*?IMPORTED_LOCATION_RELEASE '
            r'"\$\{_IMPORT_PREFIX\}/([^"]+)"', re.S)
        for root, _, names in os.walk(os.path.join(prefix, "lib/cmake")):
            for name in names:
                if name.endswith("-release.cmake"):
                    for target, location in pattern.findall(read(os.path.join(root, name))):
                        found[os.path.basename(location).lower()] = target
        return found

    def _entries(self):
        for root, _, names in os.walk(self.attributions):
            if "qt_attribution.json" not in names:
                continue
            folder = os.path.relpath(root, self.attributions)
            entries = json.loads(read(os.path.join(root, "qt_attribution.json")), strict=False)
            for entry in entries if isinstance(entries, list) else [entries]:
                yield folder, entry

    @staticmethod
    def _covers(folder, entry, path):
        if entry.get("Files"):
            names = re.split(r"[\s,]+", entry["Files"].strip())
            return any(path == os.path.normpath(os.path.join(folder, n)) for n in names)
        base = os.path.normpath(os.path.join(folder, entry.get("Path", "")))
        return path == base or path.startswith(base + os.sep)

    def credited(self, shipped_targets):
        """Attributions whose code lies in the shipped targets or in the bundled
        static libraries that exist only to be linked into them."""
        files = set()
        for target, paths in self.built.items():
            if target in shipped_targets or target.startswith("Bundled") or any(
                    target.startswith(t + "_") for t in shipped_targets):
                files |= paths
        chosen = []
        for folder, entry in sorted(self._entries(), key=lambda e: (e[1].get("Name", ""), e[0])):
            if any(self._covers(folder, entry, path) for path in files):
                chosen.append((folder, entry))
        return chosen

    def licence_texts(self, folder, entry):
        names = entry.get("LicenseFiles") or [entry.get("LicenseFile")]
        texts = []
        for name in names:
            if name:
                path = os.path.normpath(os.path.join(self.attributions, folder, name))
                if os.path.isfile(path):
                    texts.append(read(path))
        return texts


def main():
    stage, prefix, build, origins_file, out = sys.argv[1:6]
    libraries = Libraries(prefix)
    qt = QtAttributions(prefix)
    origins = dict(line.split("\t", 1) for line in read(origins_file).splitlines())
    crt = debian_source(subprocess.run(
        ["x86_64-w64-mingw32-g++-posix", "-print-file-name=crt2.o"],
        capture_output=True, text=True, check=True).stdout.strip())
    if not crt:
        fail("the MinGW-w64 start-up code belongs to no Debian package")

    # Entry key -> {"title", "version", "licence", "source", "files", "texts"}.
    entries = {}

    def credit(key, title, version, licence, source, shipped, texts):
        entry = entries.setdefault(key, {"title": title, "version": version, "licence": licence,
                                         "source": source, "files": [], "texts": texts})
        if shipped not in entry["files"]:
            entry["files"].append(shipped)

    def credit_library(name, shipped):
        row = libraries.rows[name]
        folder = os.path.join(prefix, "licences", {"isal": "isa-l", "qtbase": "qt"}.get(name, name))
        texts = []
        if name != "qtbase" and os.path.isdir(folder):
            texts = [read(os.path.join(folder, f)) for f in sorted(os.listdir(folder))
                     if os.path.isfile(os.path.join(folder, f))]
        credit(name, TITLES[name], upstream_version(row["version"]), LICENCES[name],
               f"Debian source package {row['package']}, version {row['version']}", shipped, texts)

    def credit_runtime(found, shipped):
        source, version, package = found
        if source not in RUNTIMES:
            fail(f"{shipped} comes from Debian's {package} ({source}), which has no licence entry")
        title, licence = RUNTIMES[source]
        copyright_file = f"/usr/share/doc/{package}/copyright"
        texts = [read(copyright_file)] if os.path.isfile(copyright_file) else []
        # The source package's version numbers Debian's packaging (25.2 for
        # GCC 12.2.0); the binary package's carries the upstream release.
        built = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                               capture_output=True, text=True, check=True).stdout
        credit(source, title, upstream_version(built.split("+")[0]),
               licence, f"Debian source package {source}, version {version} "
               f"(binary package {package} {built})", shipped, texts)

    qt_targets = set()
    program_files = sorted(
        os.path.relpath(os.path.join(root, name), stage)
        for root, _, names in os.walk(stage) for name in names
        if name.lower().endswith((".exe", ".dll")))
    for shipped in program_files:
        name = os.path.basename(shipped)
        shipped_name = shipped.replace(os.sep, "\\")
        # Every program file MinGW-w64 links starts with its start-up code.
        credit_runtime(crt, shipped_name)
        if name == "kalvora.exe":
            for archive in linked_archives(build):
                owner = libraries.owner(archive)
                if owner:
                    for library in libraries.with_dependencies(owner):
                        credit_library(library, shipped_name)
            continue
        origin = origins.get(shipped)
        if origin is None:
            fail(f"{shipped_name}: where it was copied from is unknown")
        owner = libraries.owner(origin)
        if owner:
            for library in libraries.with_dependencies(owner):
                credit_library(library, shipped_name)
            if owner == "qtbase":
                target = qt.targets_of_file.get(name.lower())
                if not target:
                    fail(f"{shipped_name}: no Qt target installs it")
                qt_targets.add(target)
            continue
        found = debian_source(origin)
        if not found:
            fail(f"{shipped_name}: no library built here and no Debian package holds {origin}")
        credit_runtime(found, shipped_name)

    qt_parts = qt.credited(qt_targets) if qt_targets else []
    lines = ["Third-party notices for Kalvora",
             "===============================",
             "",
             "Kalvora itself is released under the MIT licence (LICENSE). The zip also",
             "holds the code of the libraries below. For each: its name, the version",
             "built, its licence, where its source comes from, and the files it is in.",
             "Their licence texts follow the index.",
             "",
             "Index", "-----", ""]
    for entry in sorted(entries.values(), key=lambda e: e["title"].lower()):
        lines += [entry["title"],
                  f"  Version:  {entry['version']}",
                  f"  Licence:  {entry['licence']}",
                  f"  Source:   {entry['source']}",
                  f"  In:       {', '.join(entry['files'])}", ""]
        if entry is entries.get("qtbase"):
            for folder, part in qt_parts:
                lines += [f"  Bundled in Qt: {part.get('Name', part.get('Id'))}"
                          + (f" {part['Version']}" if part.get("Version") else "")
                          + f" ({part.get('LicenseId') or part.get('License') or 'public domain'})"]
            lines += [""]
    lines += ["", "Licence texts", "-------------", ""]
    for entry in sorted(entries.values(), key=lambda e: e["title"].lower()):
        lines += ["=" * 78, entry["title"], "=" * 78, ""]
        if entry is entries.get("qtbase"):
            lines += [QT_STATEMENT.format(version=libraries.rows["qtbase"]["version"])]
            qt_folder = os.path.join(prefix, "licences/qt")
            for name in ("LGPL-3.0-only.txt", "GPL-3.0-only.txt"):
                if os.path.isfile(os.path.join(qt_folder, name)):
                    lines += [f"--- {name} ---", "", read(os.path.join(qt_folder, name)), ""]
            for folder, part in qt_parts:
                lines += [f"--- Bundled in Qt: {part.get('Name', part.get('Id'))} ---", ""]
                if part.get("Copyright"):
                    lines += [part["Copyright"], ""]
                lines += qt.licence_texts(folder, part) or ["(public domain)"]
                lines += [""]
        for text in entry["texts"]:
            lines += [text.rstrip("\n"), ""]
    with open(out, "w", encoding="utf-8", newline="\r\n") as notices:
        notices.write("\n".join(lines).rstrip("\n") + "\n")


if __name__ == "__main__":
    main()
