#!/usr/bin/env python3
"""Zips FOLDER into ZIP so that the same files give the same bytes:

    reproducible_zip.py FOLDER ZIP

entries in one fixed order, each with SOURCE_DATE_EPOCH's time and the same
attributes, and nothing of the machine or the user who made it.
"""

import os
import sys
import time
import zipfile


def main():
    folder, zip_path = sys.argv[1:3]
    # ZIP's times start in 1980; an earlier commit time can't be written.
    stamp = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]
    names = sorted(os.path.relpath(os.path.join(root, name), folder).replace(os.sep, "/")
                   for root, _, files in os.walk(folder) for name in files)
    partial = zip_path + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        for name in names:
            entry = zipfile.ZipInfo(name, date_time=stamp)
            entry.compress_type = zipfile.ZIP_DEFLATED
            # Made on MS-DOS's terms, an ordinary file, as Windows' own zips are.
            entry.create_system = 0
            entry.external_attr = 0x20
            with open(os.path.join(folder, name), "rb") as data:
                archive.writestr(entry, data.read(), compresslevel=9)
    os.replace(partial, zip_path)


if __name__ == "__main__":
    main()
