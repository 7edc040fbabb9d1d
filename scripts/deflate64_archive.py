#!/usr/bin/env python3
"""Makes tests/archives/deflate64.zip and tests/archives/deflate64_blocks.zip
with 7-Zip, the only packer at hand that writes Deflate64; the tests unpack
them where 7-Zip is missing (Windows, Wine).

The members are made as tests/deflate64_archive_test.cc makes them, from the
same pseudo-random sequences as tests/support/sample_bytes.cc, so that the
test compares the unpacked bytes with its own.

deflate64_blocks.zip holds members whose blocks change kind: 7-Zip at -mx=9
chooses each block's kind by its cost, so that text between noise goes
dynamic, fixed, dynamic and stored by turns. The script walks each member's
blocks and refuses to write an archive whose members lack the orders they
are named for, which a later 7-Zip might choose otherwise.

Usage: scripts/deflate64_archive.py [NAME.zip ...]   (needs 7zz, Debian's
package 7zip; without names it makes both)
"""
import os
import pathlib
import re
import struct
import subprocess
import sys
import tempfile
import zipfile

HERE = pathlib.Path(__file__).resolve().parent.parent
ARCHIVES = HERE / "tests" / "archives"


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

# In this order: the first member's last coded block is fixed, the second
# has dynamic blocks alone and the third's first coded block is fixed, so
# that the third is read by the fixed code after the second's dynamic ones.
# Each name's pattern is what its blocks (S stored, F fixed, D dynamic) must
# hold.
BLOCK_MEMBERS = {
    "dynamic-fixed-stored-fixed.bin": (
        sample_text(400) + sample_noise(4000) + sample_text(400), r"^DFS+F$"),
    "dynamic-only.txt": (sample_text(300) + letters(8000), r"^D+$"),
    "stored-fixed-dynamic-fixed.bin": (
        sample_noise(3000) + sample_text(300) + sample_noise(3000) + sample_text(300)
        + sample_noise(3000), r"^S+FD+F"),
}

LENGTH_BASES = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83,
                99, 115, 131, 163, 195, 227, 3]
LENGTH_EXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4 + [16]
DISTANCE_BASES = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769,
                  1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153]
DISTANCE_EXTRA = [0, 0, 0, 0] + [n // 2 for n in range(2, 30)]
CODE_LENGTH_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]


class Bits:
    def __init__(self, data):
        self.data, self.at, self.buffer, self.count = data, 0, 0, 0

    def take(self, count):
        while self.count < count:
            self.buffer |= self.data[self.at] << self.count
            self.at += 1
            self.count += 8
        value = self.buffer & ((1 << count) - 1)
        self.buffer >>= count
        self.count -= count
        return value

    def align(self):
        self.buffer, self.count = 0, 0


def code_of(lengths):
    """The canonical code of `lengths`, as {(length, code): symbol}."""
    counts = [0] * 16
    for length in lengths:
        counts[length] += 1
    counts[0] = 0
    next_code, code = [0] * 16, 0
    for length in range(1, 16):
        code = (code + counts[length - 1]) << 1
        next_code[length] = code
    codes = {}
    for symbol, length in enumerate(lengths):
        if length:
            codes[(length, next_code[length])] = symbol
            next_code[length] += 1
    return codes


def symbol(bits, codes):
    code, length = 0, 0
    while (length, code) not in codes:
        code = (code << 1) | bits.take(1)
        length += 1
        if length > 15:
            raise ValueError("no such code")
    return codes[(length, code)]


def block_kinds(stream):
    """The kind of each block of a Deflate64 stream, and the data it stands
    for, so that a wrong walk shows."""
    bits, data, kinds = Bits(stream), bytearray(), ""
    fixed = (code_of([8] * 144 + [9] * 112 + [7] * 24 + [8] * 8), code_of([5] * 32))
    last = 0
    while not last:
        last, kind = bits.take(1), bits.take(2)
        if kind == 0:
            bits.align()
            size = bits.take(16)
            bits.take(16)
            data += stream[bits.at:bits.at + size]
            bits.at += size
            kinds += "S"
            continue
        if kind == 1:
            literals, distances = fixed
        else:
            literal_count, distance_count = bits.take(5) + 257, bits.take(5) + 1
            length_lengths = [0] * 19
            for index in range(bits.take(4) + 4):
                length_lengths[CODE_LENGTH_ORDER[index]] = bits.take(3)
            length_code, lengths = code_of(length_lengths), []
            while len(lengths) < literal_count + distance_count:
                value = symbol(bits, length_code)
                if value < 16:
                    lengths.append(value)
                elif value == 16:
                    lengths += [lengths[-1]] * (3 + bits.take(2))
                else:
                    lengths += [0] * (3 + bits.take(3) if value == 17 else 11 + bits.take(7))
            literals = code_of(lengths[:literal_count])
            distances = code_of(lengths[literal_count:])
        kinds += "F" if kind == 1 else "D"
        while True:
            value = symbol(bits, literals)
            if value < 256:
                data.append(value)
            elif value == 256:
                break
            else:
                length = LENGTH_BASES[value - 257] + bits.take(LENGTH_EXTRA[value - 257])
                code = symbol(bits, distances)
                distance = DISTANCE_BASES[code] + bits.take(DISTANCE_EXTRA[code])
                for _ in range(length):
                    data.append(data[-distance])
    return kinds, bytes(data)


def check_blocks(archive, members):
    with zipfile.ZipFile(archive) as packed, open(archive, "rb") as raw:
        names = [entry.filename for entry in packed.infolist()]
        if names != list(members):
            sys.exit("7-Zip put the members in another order: %s" % names)
        for entry in packed.infolist():
            raw.seek(entry.header_offset)
            header = raw.read(30)
            name_length, extra_length = struct.unpack("<HH", header[26:30])
            raw.seek(entry.header_offset + 30 + name_length + extra_length)
            data, pattern = members[entry.filename]
            if entry.compress_type != 9:
                sys.exit("%s: 7-Zip chose method %d" % (entry.filename, entry.compress_type))
            kinds, unpacked = block_kinds(raw.read(entry.compress_size))
            if unpacked != data:
                sys.exit("%s: the walk through its blocks went wrong" % entry.filename)
            if not re.search(pattern, kinds):
                sys.exit("%s: 7-Zip wrote the blocks %s, which lack %s" % (entry.filename, kinds,
                                                                         pattern))
            print("%s: blocks %s" % (entry.filename, kinds))


def make(name, members, check=None):
    with tempfile.TemporaryDirectory() as folder:
        for member, data in members.items():
            pathlib.Path(folder, member).write_bytes(data)
        made = pathlib.Path(folder, "made.zip")
        subprocess.run(["7zz", "a", "-tzip", "-mm=Deflate64", "-mx=9", str(made)] + list(members),
                       cwd=folder, check=True, stdout=subprocess.DEVNULL)
        if check:
            check(made)
        os.replace(made, ARCHIVES / name)


def main():
    archives = {
        "deflate64.zip": lambda: make("deflate64.zip", MEMBERS),
        "deflate64_blocks.zip": lambda: make(
            "deflate64_blocks.zip", {name: data for name, (data, _) in BLOCK_MEMBERS.items()},
            lambda made: check_blocks(made, BLOCK_MEMBERS)),
    }
    for name in sys.argv[1:] or list(archives):
        if name not in archives:
            sys.exit("no archive %s; the script makes %s" % (name, ", ".join(archives)))
        archives[name]()


if __name__ == "__main__":
    main()
