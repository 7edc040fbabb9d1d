#!/usr/bin/env python3
"""Checks the release as a user and a packager would meet it:

    check_zip.py ZIP VERSION

the zip is named with VERSION and holds LICENSE, README.txt and
THIRD-PARTY-NOTICES.txt, whose index names every DLL in it; kalvora.exe's
version resource gives VERSION and its icon is Explorer's alone; SHA256SUMS
beside the zip holds the zip's digest.
"""

import hashlib
import os
import re
import subprocess
import sys
import tempfile
import zipfile


def main():
    zip_path, version = sys.argv[1:3]
    problems = []
    name = os.path.basename(zip_path)
    if name != f"kalvora-{version}-windows-x64.zip":
        problems.append(f"{name} is not named with version {version}")
    with zipfile.ZipFile(zip_path) as archive:
        names = archive.namelist()
        for wanted in ("LICENSE", "README.txt", "THIRD-PARTY-NOTICES.txt", "kalvora.exe"):
            if wanted not in names:
                problems.append(f"{name} holds no {wanted}")
        notices = archive.read("THIRD-PARTY-NOTICES.txt").decode("utf-8")
        index = notices.split("\nLicence texts", 1)[0]
        for member in names:
            if member.lower().endswith(".dll") and member.replace("/", "\\") not in index:
                problems.append(f"{member} has no entry in the notices' index")
        with tempfile.TemporaryDirectory() as scratch:
            program = archive.extract("kalvora.exe", scratch)
            resource = subprocess.run(["wrestool", "-x", "--raw", "--type=16", program],
                                      capture_output=True, check=True).stdout
            strings = resource.decode("utf-16-le", errors="replace")
            for key in ("ProductVersion", "FileVersion"):
                found = re.search(key + r"\x00+([^\x00]*)", strings)
                if not found or found.group(1) != version:
                    problems.append(f"kalvora.exe's {key} is not {version}")
            icons = subprocess.run(["wrestool", "-l", "--type=14", program],
                                   capture_output=True, text=True, check=True).stdout
            if "--name='KALVORA'" not in icons or "IDI_ICON1" in icons:
                problems.append(f"kalvora.exe's icons are not Explorer's alone: {icons.strip()}")
    sums = os.path.join(os.path.dirname(zip_path), "SHA256SUMS")
    digest = hashlib.sha256(open(zip_path, "rb").read()).hexdigest()
    if not os.path.isfile(sums) or f"{digest}  {name}" not in open(sums).read():
        problems.append(f"SHA256SUMS holds no digest {digest} for {name}")
    for problem in problems:
        print(f"check_zip: {problem}", file=sys.stderr)
    if problems:
        sys.exit(1)
    print(f"{name}: version {version}, licence, README, notices for every DLL, SHA256SUMS")


if __name__ == "__main__":
    main()
