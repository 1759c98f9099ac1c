#!/usr/bin/python3
"""Packs a folder into a zip or a .tar.gz that comes out byte for byte the same
on every machine: members sorted by name, every time SOURCE_DATE_EPOCH (read
as UTC), owner root, modes 0755 for executables and folders and 0644 for the
rest, no gzip time or file name.

    archive.py zip  OUT.zip FOLDER          members: FOLDER's files
    archive.py tgz  OUT.tar.gz FOLDER       members: FOLDER's name and its files
"""

import gzip
import io
import os
import sys
import tarfile
import time
import zipfile


def members(root):
    """Every path under root, relative, sorted as bytes."""
    found = []
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found, key=os.fsencode)


def mode(path):
    return 0o755 if os.path.isdir(path) or os.access(path, os.X_OK) else 0o644


def write_zip(out, root, epoch):
    # DOS times have no zone: UTC, and none before 1980.
    when = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(out, "w") as z:
        for name in members(root):
            path = os.path.join(root, name)
            if os.path.isdir(path):
                continue
            info = zipfile.ZipInfo(name.replace(os.sep, "/"), date_time=when)
            info.create_system = 3  # Unix, so that the modes below are read
            info.external_attr = (0o100000 | mode(path)) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)


def write_tgz(out, root, epoch):
    top = os.path.basename(os.path.normpath(root))
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for name in [""] + members(root):
            path = os.path.join(root, name)
            info = tar.gettarinfo(path, arcname=os.path.join(top, name).rstrip("/"))
            info.mtime, info.uid, info.gid, info.uname, info.gname = epoch, 0, 0, "root", "root"
            info.mode = mode(path)
            if info.isfile():
                with open(path, "rb") as f:
                    tar.addfile(info, f)
            else:
                tar.addfile(info)
    with open(out, "wb") as f, gzip.GzipFile(filename="", mode="wb", fileobj=f, mtime=0,
                                             compresslevel=9) as gz:
        gz.write(data.getvalue())


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("zip", "tgz"):
        sys.exit(__doc__)
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", int(time.time())))
    kind, out, root = sys.argv[1:]
    (write_zip if kind == "zip" else write_tgz)(out, root, epoch)


if __name__ == "__main__":
    main()
