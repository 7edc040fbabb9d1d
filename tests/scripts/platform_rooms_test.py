#!/usr/bin/env python3
"""platform/'s rooms stand on each other in the order that
platform/CMakeLists.txt adds them, the seam's header (platform/*.h) between
placing/ and the rooms below it: no file of a room includes a room added after
it, so the libraries link in one order and a reader can go from the ground
up. Prints each include that runs back up, and exits 1 if there is one."""
import pathlib
import re
import sys

platform = pathlib.Path(__file__).resolve().parents[2] / "platform"
rooms = re.findall(r"^add_subdirectory\((\w+)\)", (platform / "CMakeLists.txt").read_text(),
                   re.MULTILINE)
# The seam's header sits under the rooms that work through it.
floor = {room: index for index, room in enumerate(rooms)}
seam = floor["placing"] - 0.5
upward = []
for source in sorted(platform.rglob("*")):
    if source.suffix not in (".h", ".cc"):
        continue
    parts = source.relative_to(platform).parts
    own = floor[parts[0]] if len(parts) > 1 else seam
    for included in re.findall(r'#include "platform/([^"]+)"', source.read_text()):
        pieces = included.split("/")
        other = floor.get(pieces[0], seam) if len(pieces) > 1 else seam
        if other > own:
            upward.append("%s includes platform/%s" % (source.relative_to(platform), included))
for line in upward:
    print(line)
sys.exit(1 if upward else 0)
