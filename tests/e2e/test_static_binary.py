#!/usr/bin/python3
"""The Linux tarball's razuviz on a system that has nothing but the C library:
from a root that holds the dynamic loader, libc, a shell (dash), the program, a
save tree and a CA bundle at Fedora's path, it uploads over HTTPS to a local
scoring service; the same root without a bundle says what it looked for. Its
OpenSSL is 3.5 or newer.

    python3 tests/e2e/test_static_binary.py <the static razuviz>

Needs root (chroot) and exits 77 (skipped) without it. The service runs
outside the root on 127.0.0.1; the root shares the network.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402
from scoring_service import ScoringService  # noqa: E402

BINARY = ""
CHROOT = shutil.which("chroot") or "chroot"
# What the README's Download section promises: the newest glibc symbol version asked for.
MIN_GLIBC = (2, 34)
# The oldest OpenSSL linked in: a series upstream still supports.
MIN_OPENSSL = (3, 5, 0)
# The C library's own files; nothing else may be needed.
GLIBC_LIBRARIES = {"libc.so.6", "ld-linux-x86-64.so.2", "libm.so.6", "libpthread.so.0",
                   "libdl.so.2", "librt.so.1"}
A = "76561198000000001"
B = "76561198000000002"
FILES = {A: [(b"first.run", b"run one \x00\x01\x02")], B: [(b"second.run", b"run two " * 100)]}
FEDORA_BUNDLE = "/etc/pki/tls/certs/ca-bundle.crt"
DEBIAN_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
ALL_BUNDLES = [DEBIAN_BUNDLE, FEDORA_BUNDLE, "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem",
               "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"]
TLS = {}


def setUpModule():
    TLS["dir"] = tempfile.mkdtemp(prefix="razuviz-static-tls-")
    TLS["good"] = harness.make_ca(TLS["dir"], "good")
    TLS["wrong"] = harness.make_ca(TLS["dir"], "wrong")


def tearDownModule():
    shutil.rmtree(TLS["dir"], ignore_errors=True)


def loaded_files(program):
    """The absolute paths of the shared objects the dynamic loader maps for program."""
    out = subprocess.run(["ldd", program], capture_output=True, text=True, timeout=30, check=True)
    return re.findall(r"(/\S+) \(0x", out.stdout)


def needed(program):
    out = subprocess.run(["readelf", "-d", program], capture_output=True, text=True, timeout=30,
                         check=True)
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", out.stdout)


def glibc_versions(program):
    out = subprocess.run(["objdump", "-T", program], capture_output=True, text=True, timeout=30,
                         check=True)
    return sorted({tuple(int(n) for n in v.split(".")) for v in re.findall(r"GLIBC_(\d+\.\d+)", out.stdout)})


class MinimalRoot:
    """A folder to chroot into: of the libraries the program and dash load, the
    C library's alone, as this system has them; dash as /bin/sh, the program as
    /razuviz and a save tree in /save."""

    def __init__(self, base):
        self.path = os.path.join(base, "root")
        for program in (BINARY, "/bin/dash"):
            for lib in loaded_files(program):
                if os.path.basename(lib) in GLIBC_LIBRARIES:
                    self.put(lib, lib)
        self.put("/bin/dash", "/bin/sh")
        self.put(BINARY, "/razuviz")
        self.save = harness.SaveTree(os.path.join(self.path, "save"))
        for steam_id, files in FILES.items():
            for name, content in files:
                self.save.add_run(steam_id, "profile1", name.decode(), content)

    def put(self, source, inside):
        """Copies source (links followed) to the path `inside` the root."""
        target = os.path.join(self.path, inside.lstrip("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(source, target)
        return target

    def files(self):
        """Every file in the root but the save tree, as paths inside it."""
        found = []
        for folder, dirs, names in os.walk(self.path):
            inside = "/" + os.path.relpath(folder, self.path).lstrip(".")
            if inside.startswith("/save"):
                continue
            found += [os.path.join(inside, n).replace("//", "/") for n in names]
        return sorted(found)

    def run(self, args, through_shell=False):
        """razuviz in the root with no variable naming certificates; its log messages."""
        env = {"PATH": "/bin", "HOME": "/", "LC_ALL": "C"}
        if through_shell:
            argv = [CHROOT, self.path, "/bin/sh", "-c", 'exec /razuviz "$@"', "sh"] + args
        else:
            argv = [CHROOT, self.path, "/razuviz"] + args
        proc = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=120)
        return harness.Run(proc.returncode, proc.stdout, proc.stderr, 0.0)


class StaticBinary(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="razuviz-static-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.root = MinimalRoot(self.tmp)

    def service(self, which="good"):
        _, cert, key = TLS[which]
        s = ScoringService(tls_cert=cert, tls_key=key, serve_seconds=120).start()
        self.addCleanup(s.stop)
        return s

    def upload(self, service, through_shell=False):
        return self.root.run(["-endpoint", service.url(), "-save-root", "/save/Brindlemoor",
                              "-nickname", "static"], through_shell)

    def test_needs_only_the_c_library(self):
        self.assertLessEqual(set(needed(BINARY)), GLIBC_LIBRARIES)
        versions = glibc_versions(BINARY)
        print("\nNEEDED: %s; newest glibc version asked for: %s"
              % (", ".join(needed(BINARY)), "GLIBC_%d.%d" % versions[-1]))
        self.assertLessEqual(versions[-1], MIN_GLIBC)

    def test_links_an_openssl_upstream_still_supports(self):
        # The version text OpenSSL compiles in ("OpenSSL 3.5.10 1 Dec 2026"); 3.0 is
        # out of upstream's support, 3.5 is the series scripts/build-linux-deps.sh builds.
        with open(BINARY, "rb") as f:
            found = set(re.findall(rb"OpenSSL (\d+)\.(\d+)\.(\d+) \d+ \w+ \d{4}", f.read()))
        self.assertEqual(len(found), 1, found)
        version = tuple(int(n) for n in found.pop())
        print("\nOpenSSL %d.%d.%d" % version)
        self.assertGreaterEqual(version, MIN_OPENSSL)

    def test_uploads_over_https_with_the_bundle_at_fedoras_path(self):
        self.root.put(TLS["good"][0], FEDORA_BUNDLE)
        print("\nthe root holds: " + " ".join(self.root.files()))
        service = self.service()
        r = self.upload(service, through_shell=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"")
        self.assertEqual(r.messages, ['uploaded as "static": map[stored:1]'] * 2)
        received = {}
        for req in service.uploads():
            self.assertEqual(req.scheme, "https")
            up = harness.upload_of(self, req)
            received[up.steam_id] = [(name.encode(), part.content) for name, part in up.files]
        self.assertEqual(received, FILES)

    def test_the_first_bundle_found_is_the_one_trusted(self):
        # Debian's place comes first: a wrong CA there is not made good by Fedora's.
        self.root.put(TLS["wrong"][0], DEBIAN_BUNDLE)
        self.root.put(TLS["good"][0], FEDORA_BUNDLE)
        service = self.service()
        r = self.upload(service)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(r.messages), 2, r.messages)
        for message in r.messages:
            self.assertRegex(message, r'^upload for \d{17}: Post "%s": .*certificate'
                             % re.escape(service.url()))
        self.assertEqual(service.uploads(), [])

    def test_no_bundle_says_where_it_looked(self):
        print("\nthe root holds: " + " ".join(self.root.files()))
        service = self.service()
        r = self.upload(service)
        self.assertEqual(r.returncode, 0, r.stderr)
        cause = ("no CA certificates to check the server with: found none of %s; "
                 "SSL_CERT_FILE can name a bundle" % ", ".join(ALL_BUNDLES))
        self.assertEqual(r.messages, ['upload for %s: Post "%s": %s' % (steam_id, service.url(), cause)
                                      for steam_id in (A, B)])
        self.assertEqual(service.requests, [])


def main():
    global BINARY
    if len(sys.argv) != 2:
        sys.stderr.write("usage: test_static_binary.py <the static razuviz>\n")
        return 2
    BINARY = os.path.abspath(sys.argv[1])
    if not os.path.isfile(BINARY):
        sys.stderr.write("test_static_binary.py: %s is not a file\n" % BINARY)
        return 2
    if os.geteuid() != 0:
        print("skipped: chroot needs root")
        return harness.SKIP
    missing = [t for t in ("chroot", "ldd", "readelf", "objdump", "openssl", "/bin/dash")
               if shutil.which(t) is None]
    if missing:
        print("skipped: missing " + ", ".join(missing))
        return harness.SKIP
    tests = unittest.TestLoader().loadTestsFromTestCase(StaticBinary)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(tests)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
