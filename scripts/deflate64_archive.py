#!/usr/bin/env python3
"""Makes tests/archives/deflate64.zip with 7-Zip, the only packer at hand that
writes Deflate64; the tests unpack it where 7-Zip is missing (Windows, Wine).

The members are made as tests/deflate64_archive_test.cc makes them, from the
same pseudo-random sequences as tests/support/sample_bytes.cc, so that the
test compares the unpacked bytes with its own.

Usage: scripts/deflate64_archive.py   (needs 7zz, Debian's package 7zip)
"""
import os
import pathlib
import subprocess
import tempfile

HERE = pathlib.Path(__file__).resolve().parent.parent
ARCHIVE = HERE / "tests" / "archives" / "deflate64.zip"


def sample_text(size):
    data = bytearray()
    state = 12345
    while len(data) < size:
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        data += b"line %d %d\n" % (len(data), state % 1000)
    return bytes(data[:size])


def sample_noise(size):
    data = bytearray()
    state = 3
    while len(data) < size:
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        data.append(state >> 24)
    return bytes(data)


def letters(size):
    """Four letters drawn from the noise: 2 bits a byte, so that long
    repeats far back are worth a match and the archive stays small."""
    return bytes(b"acgt"[byte & 3] for byte in sample_noise(size))


def several_windows():
    """Six copies of 48000 letters, each with one letter changed: matches at
    distance 48000 (code 30) run on through 4.4 windows."""
    base = letters(48000)
    data = bytearray()
    for copy in range(6):
        at = copy * 7919
        data += base[:at] + b"N" + base[at + 1:]
    return bytes(data + sample_text(20000))


MEMBERS = {
    # Repeats at distance 33000 (code 30) and 49500 (code 31).
    "far.txt": letters(33000) * 2 + letters(49500) * 2,
    "windows.txt": several_windows(),
    # Noise between text: 7-Zip stores it in a block of its own.
    "mixed.bin": sample_text(30000) + sample_noise(12000) + sample_text(30000),
    # 7-Zip stores an empty file whatever the method asked for.
    "empty.txt": b"",
}


def main():
    with tempfile.TemporaryDirectory() as folder:
        for name, data in MEMBERS.items():
            pathlib.Path(folder, name).write_bytes(data)
        made = pathlib.Path(folder, "made.zip")
        subprocess.run(["7zz", "a", "-tzip", "-mm=Deflate64", "-mx=9", str(made)] + list(MEMBERS),
                       cwd=folder, check=True, stdout=subprocess.DEVNULL)
        os.replace(made, ARCHIVE)


if __name__ == "__main__":
    main()
