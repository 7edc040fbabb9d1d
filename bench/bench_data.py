"""The benchmark's own data: files for nginx to serve, and archives of real
installed files (libraries, documentation) from /usr."""

import hashlib
import os
import subprocess
import sys
from pathlib import Path

GIB = 1024 * 1024 * 1024
LARGE_SIZE = GIB
SMALL_COUNT = 500
SMALL_SIZE = 16 * 1024
ARCHIVE_SOURCES = (Path("/usr/share/doc"), Path("/usr/lib/x86_64-linux-gnu"), Path("/usr/lib"),
                   Path("/usr/share"))
ARCHIVE_SIZE = GIB
# 7-Zip, the only Deflate64 packer at hand, packs at a few MiB a second.
DEFLATE64_SIZE = 256 * 1024 * 1024


def make_served_files(root, need_large=True):
    """Random bytes, so that nothing on the way gains from repetition."""
    root.mkdir(parents=True)
    (root / "small").mkdir()
    (root / "mib.bin").write_bytes(os.urandom(1024 * 1024))
    for index in range(SMALL_COUNT):
        (root / "small" / f"{index}.bin").write_bytes(os.urandom(SMALL_SIZE))
    digest = hashlib.sha256()
    if need_large:
        block = os.urandom(64 * 1024 * 1024)
        with open(root / "large.bin", "wb") as large:
            for _ in range(LARGE_SIZE // len(block)):
                # One random block, shifted each time, so no two blocks match.
                block = block[1:] + block[:1]
                large.write(block)
                digest.update(block)
    for path in [root, *root.rglob("*")]:
        os.chmod(path, 0o755 if path.is_dir() else 0o644)
    return {"large_size": LARGE_SIZE, "large_sha256": digest.hexdigest(),
            "small_count": SMALL_COUNT, "small_size": SMALL_SIZE}


def installed_files(limit):
    """Regular files under /usr, documentation first, then libraries, in a
    fixed order, up to `limit` bytes in all; names relative to /usr."""
    chosen, total, seen = [], 0, set()
    for source in ARCHIVE_SOURCES:
        for folder, folders, files in os.walk(source):
            folders.sort()
            for name in sorted(files):
                path = Path(folder) / name
                if path in seen or path.is_symlink() or not path.is_file():
                    continue
                if not os.access(path, os.R_OK):
                    continue
                seen.add(path)
                chosen.append(str(path.relative_to("/usr")))
                total += path.stat().st_size
                if total >= limit:
                    return chosen, total
    return chosen, total


def joined_file(path, names, limit):
    """Writes the installed files `names` (relative to /usr) one after the
    other into `path`, up to `limit` bytes: one file of programs, libraries
    and their documentation, as an installer carries them."""
    written = 0
    with open(path, "wb") as joined:
        for name in names:
            with open(Path("/usr") / name, "rb") as part:
                data = part.read(limit - written)
            joined.write(data)
            written += len(data)
            if written >= limit:
                break
    return written


def make_archives(build, folder):
    """Yields (what, method, archive, member count): the installed files with
    Deflate and with Zstandard, then one installer-like file of 1 GiB made of
    the same files, with Deflate, then the first 256 MiB of the installed
    files with Deflate64, packed by 7-Zip as Windows Explorer packs large
    members. Each archive carries the origin mark, as a downloaded one does,
    and is made when the one before has been used."""
    folder.mkdir(parents=True)
    names, total = installed_files(ARCHIVE_SIZE)
    names64, total64 = installed_files(DEFLATE64_SIZE)
    packs = [(f"{len(names)} installed files", "Deflate", "deflate", names),
             (f"{len(names)} installed files", "Zstandard", "zstd", names),
             (f"one {LARGE_SIZE / GIB:g} GiB installer-like file", "Deflate", "deflate", None),
             (f"{len(names64)} installed files", "Deflate64", "deflate64", names64)]
    for index, (what, method, option, members) in enumerate(packs):
        archive = folder / f"{index}-{option}.zip"
        root, size = Path("/usr"), total
        if members is None:
            root, members = folder, ["installer.exe"]
            size = joined_file(folder / "installer.exe", names, LARGE_SIZE)
        if option == "deflate64":
            size = total64
            (folder / "names.txt").write_text("\n".join(members) + "\n")
            subprocess.run(["7zz", "a", "-tzip", "-mm=Deflate64", "-mx=5", str(archive),
                            "@" + str(folder / "names.txt")], cwd=root, check=True,
                           stdout=subprocess.DEVNULL)
            (folder / "names.txt").unlink()
        else:
            subprocess.run([str(build / "bench" / "bench_zip_packer"), option, str(archive),
                            str(root)],
                           input=("\n".join(members) + "\n").encode(), check=True)
        (folder / "installer.exe").unlink(missing_ok=True)
        try:
            os.setxattr(archive, "user.xdg.origin.url", b"http://127.0.0.1/archive.zip")
        except OSError:
            pass
        print(f"  {archive.name}: {what}, {size / GIB:.2f} GiB, packed "
              f"{archive.stat().st_size / GIB:.2f} GiB", flush=True, file=sys.stderr)
        yield what, method, archive, len(members)
