"""Update feeds for the agents' suites, written as a release writes them
(packaging/release/update_feed.py) and signed with minisign, served by a
FeedServer (tests/e2e/feed_server.py).

Each case writes into a folder of its own under the server's folder, its name
given, and returns a Feed: .url (the feed's URL, for RAZUVIZ_UPDATE_FEED),
.version, .path (update.json), .downloads (kind -> the entry announced: url,
size, sha256) and .files (kind -> the file served). `downloads` maps a kind
("setup", "zip", "tarball", "deb") to a file (copied, under its own name) or to
bytes (written under the release's name for the version):

    feeds.newer(server, "newer", "0.2.0", {"setup": "/tmp/rel-d2/razuviz-0.2.0-testbuild-setup.exe"})
    feeds.another_key(server, "foreign", "0.2.0", {"tarball": b"..."})  # signed by a key made here
    feeds.wrong_sha256(server, "sha", "0.2.0", files)    # every sha256 announced is another's
    feeds.truncated(server, "cut", "0.2.0", files)       # the server sends half of each download
    feeds.older(server, "old", "0.0.9", files)           # just a feed of an older version
    feeds.big_feed(server, "big", "0.2.0", files)        # a signed feed of 10 MiB
    feeds.never_answers(server, "silent")                # the feed's URL; its server never answers
    feeds.publish(server, name, version, files, minimum_version=..., secret_key=...,
                  legacy=..., tamper=..., extra=...)     # any other feed

The feeds are signed with build_secret_key(), the secret key of the build's
own throwaway pair (RAZUVIZ_UPDATE_SECRET_KEY, set by ctest), unless a
secret_key is given; make_key(folder) makes another pair (no password).
"""

import collections
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "packaging", "release"))

import update_feed  # noqa: E402

MIB = 1024 * 1024
MINISIGN_SECONDS = 30
KINDS = update_feed.KINDS

Feed = collections.namedtuple("Feed", "url version path downloads files")
Key = collections.namedtuple("Key", "secret public public_line")


def build_secret_key():
    """The secret key the build's agents trust, or None when the build has none."""
    return os.environ.get("RAZUVIZ_UPDATE_SECRET_KEY") or None


def have_minisign():
    return shutil.which("minisign") is not None


def _minisign(*args):
    subprocess.run(["minisign", *args], check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, timeout=MINISIGN_SECONDS)


def make_key(folder):
    """A new key pair without a password in folder: Key(secret, public, public_line)."""
    os.makedirs(folder, exist_ok=True)
    secret, public = os.path.join(folder, "razuviz.key"), os.path.join(folder, "razuviz.pub")
    _minisign("-G", "-f", "-W", "-p", public, "-s", secret)
    return Key(secret, public, public_key_line(public))


def public_key_line(public_file):
    with open(public_file, encoding="ascii") as f:
        return next(line.strip() for line in f if line.startswith("RW"))


def public_key_of(secret, folder):
    """The public key file of a secret key (minisign -R), written into folder."""
    os.makedirs(folder, exist_ok=True)
    public = os.path.join(folder, "razuviz.pub")
    _minisign("-R", "-s", secret, "-p", public)
    return public


def trusted_comment(version):
    return "razuviz %s update feed" % version


def sign(path, secret, comment, legacy=False):
    """path.minisig beside path: a prehashed signature, or a legacy one."""
    _minisign("-S", *(["-l"] if legacy else []), "-s", secret, "-m", path,
              "-x", path + ".minisig", "-t", comment)
    return path + ".minisig"


def release_name(kind, version):
    return {"setup": "razuviz-%s-setup.exe", "zip": "razuviz-%s-win64.zip",
            "tarball": "razuviz-%s-linux-x86_64.tar.gz", "deb": "razuviz_%s_amd64.deb"}[kind] % version


def _place(folder, kind, version, source):
    if isinstance(source, (bytes, bytearray)):
        path = os.path.join(folder, release_name(kind, version))
        with open(path, "wb") as f:
            f.write(source)
        return path
    path = os.path.join(folder, os.path.basename(source))
    shutil.copyfile(source, path)
    return path


def publish(server, name, version, downloads, minimum_version="0.1.0", secret_key=None,
            legacy=False, tamper=None, extra=None, comment=None):
    """Writes name/update.json over the downloads and signs it. tamper(entries)
    may change the announced entries before the feed is written; extra adds
    keys the agents ignore; comment replaces the trusted comment."""
    folder = os.path.join(server.folder, name)
    os.makedirs(folder, exist_ok=True)
    files = {kind: _place(folder, kind, version, source) for kind, source in downloads.items()}
    base = server.url(name + "/" if name else "")
    entries = update_feed.entries_under(base, files)
    if tamper:
        tamper(entries)
    path = os.path.join(folder, "update.json")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(update_feed.feed_text(version, minimum_version, entries, extra))
    key = secret_key or build_secret_key()
    if key is None:
        raise RuntimeError("no RAZUVIZ_UPDATE_SECRET_KEY to sign the feed with")
    sign(path, key, comment or trusted_comment(version), legacy)
    return Feed(server.url(os.path.relpath(path, server.folder)), version, path, entries, files)


def newer(server, name, version, downloads, **options):
    return publish(server, name, version, downloads, **options)


def older(server, name, version, downloads, **options):
    return publish(server, name, version, downloads, **options)


def another_key(server, name, version, downloads, **options):
    """Signed by a key of its own, made in name/other-key/, which no build trusts."""
    key = make_key(os.path.join(server.folder, name, "other-key"))
    return publish(server, name, version, downloads, secret_key=key.secret, **options)


def _other_digest(sha256):
    return sha256[:-1] + ("0" if sha256[-1] != "0" else "1")


def wrong_sha256(server, name, version, downloads, **options):
    """Every download's SHA-256 announced with its last digit changed."""
    def change(entries):
        for entry in entries.values():
            entry["sha256"] = _other_digest(entry["sha256"])
    return publish(server, name, version, downloads, tamper=change, **options)


def truncated(server, name, version, downloads, **options):
    """A sound feed; the server announces each download whole and sends half of it."""
    feed = publish(server, name, version, downloads, **options)
    for kind, path in feed.files.items():
        server.cut_short(os.path.relpath(path, server.folder), feed.downloads[kind]["size"] // 2)
    return feed


def big_feed(server, name, version, downloads, size=10 * MIB, **options):
    """A feed of about size bytes, signed: padded with a key the agents ignore."""
    return publish(server, name, version, downloads, extra={"padding": " " * size}, **options)


def tampered_after_signing(server, name, version, downloads, **options):
    """Signed, then one announced byte changed: the signature no longer fits."""
    feed = publish(server, name, version, downloads, **options)
    with open(feed.path, "r+b") as f:
        text = f.read().replace(b'"size": ', b'"size": 1', 1)
        f.seek(0)
        f.write(text)
    return feed


def never_answers(server, name):
    """The URL of a feed whose server takes the connection and never answers."""
    path = name + "/update.json" if name else "update.json"
    server.never_answer(path)
    server.never_answer(path + ".minisig")
    return server.url(path)
