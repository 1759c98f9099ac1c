#!/usr/bin/python3
"""Writes update.json, the feed the agents check for a newer razuviz:

    update_feed.py --version V --minimum-version M --download-base URL \\
        --setup SETUP.exe --zip ZIP --tarball TGZ --deb DEB --out update.json

{"version": "V",
 "minimum_version": "M",
 "downloads": {
   "setup":   {"url": "URL/<setup's name>", "size": <bytes>, "sha256": "<lower-case hex>"},
   "zip":     {...}, "tarball": {...}, "deb": {...}}}

V is the plain dotted version; M the oldest running razuviz that may update
from this feed. The same files make the same bytes: the keys in one order, no
time in it. scripts/release.sh signs it with minisign (update.json.minisig);
the end-to-end suites write their feeds with it too (tests/e2e/feeds.py), so
they check that the agents read what a release writes.
"""

import argparse
import hashlib
import json
import os

# The download keys, in the order the feed lists them: the agents' InstallKind names.
KINDS = ("setup", "zip", "tarball", "deb")


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def download_entry(url, path):
    """A download's entry: where it lies, and what the agent checks it against."""
    return {"url": url, "size": os.path.getsize(path), "sha256": sha256(path)}


def entries_under(download_base, paths):
    """Each kind's entry, its URL the file's name under download_base."""
    if not download_base.endswith("/"):
        download_base += "/"
    return {kind: download_entry(download_base + os.path.basename(path), path)
            for kind, path in paths.items()}


def feed_text(version, minimum_version, downloads, extra=None):
    """The feed's JSON text. downloads maps a kind to its entry; extra (for tests)
    adds keys of its own after the downloads, which the agents ignore."""
    order = [kind for kind in KINDS if kind in downloads]
    order += sorted(kind for kind in downloads if kind not in KINDS)
    lines = ['{"version": %s,' % json.dumps(version),
             ' "minimum_version": %s,' % json.dumps(minimum_version),
             ' "downloads": {']
    for i, kind in enumerate(order):
        entry = downloads[kind]
        fields = ", ".join("%s: %s" % (json.dumps(key), json.dumps(entry[key]))
                           for key in ("url", "size", "sha256"))
        last = "}" if i == len(order) - 1 else ","
        lines.append("   %s: {%s}%s" % (json.dumps(kind), fields, last))
    if not order:
        lines[-1] += "}"
    tail = "".join(", %s: %s" % (json.dumps(k), json.dumps(v)) for k, v in (extra or {}).items())
    return "\n".join(lines) + tail + "}\n"


def main():
    parser = argparse.ArgumentParser()
    for name in ("--version", "--minimum-version", "--download-base", "--out"):
        parser.add_argument(name, required=True)
    for kind in KINDS:
        parser.add_argument("--" + kind, required=True)
    args = parser.parse_args()
    paths = {kind: getattr(args, kind) for kind in KINDS}
    text = feed_text(args.version, args.minimum_version, entries_under(args.download_base, paths))
    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
