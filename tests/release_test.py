#!/usr/bin/python3
"""scripts/release.sh's endpoint rule, through its --dry-run, which checks the
endpoint and names the files without building anything: a release needs the
service's https:// address; a host kept for tests or for this machine makes
only a test build, whose every file name says so. Its other settings are
checked the same way, the update feed's among them (a release needs its
--download-base and --update-key; --test-version only for a test build). Its
check of the libraries it links statically (scripts/deps-versions.sh) is fed
made-up pairs of versions, and the feed it writes (packaging/release/update_feed.py)
is read back.

With RELEASE_DIST naming a folder release.sh made with --download-base, the
package managers' manifests in it are checked against its files too (every
hash, every field winget and Scoop need).

    python3 tests/release_test.py
    RELEASE_DIST=dist python3 tests/release_test.py
"""

import glob
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

PROJECT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RELEASE = os.path.join(PROJECT, "scripts", "release.sh")


def version():
    with open(os.path.join(PROJECT, "CMakeLists.txt")) as f:
        return re.search(r"^project\(razuviz VERSION ([0-9.]+)", f.read(), re.M).group(1)


def release(*args):
    """(exit status, what release.sh printed) for a dry run."""
    proc = subprocess.run(["bash", RELEASE, *args, "--dry-run"], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=60)
    return proc.returncode, proc.stdout + proc.stderr


V = version()
# A release needs the update feed's settings too. The dry run only checks that
# the key is a file; minisign reads it when the builds begin.
KEY = os.path.join(tempfile.mkdtemp(prefix="razuviz-release-test-"), "release.key")
with open(KEY, "w") as f:
    f.write("untrusted comment: a stand-in for a minisign secret key\n")
FEED = ["--download-base", "https://dl.brindlemoor.net/razuviz/", "--update-key", KEY]
RELEASE_NAMES = ["razuviz-%s-win64.zip" % V, "razuviz-%s-setup.exe" % V, "razuviz_%s_amd64.deb" % V,
                 "razuviz-%s-linux-x86_64.tar.gz" % V]
TEST_NAMES = ["razuviz-%s-testbuild-win64.zip" % V, "razuviz-%s-testbuild-setup.exe" % V,
              "razuviz_%s~testbuild_amd64.deb" % V,
              "razuviz-%s-testbuild-linux-x86_64.tar.gz" % V]

# Endpoints no player reaches, and what the refusal says of each host.
UNREACHABLE = [
    ("https://scores.brindlemoor.invalid/api/upload", "under .invalid"),
    ("https://scores.test/api/upload", "under .test"),
    ("https://scores.example/api/upload", "under .example"),
    ("https://example.com/api/upload", "reserved for examples"),
    ("https://scores.example.org:8443/api/upload", "reserved for examples"),
    ("https://upload.example.net/", "reserved for examples"),
    ("https://localhost/api/upload", "this machine's own name"),
    ("https://LocalHost.:8443/api/upload", "this machine's own name"),
    ("https://scores.localhost/api/upload", "this machine's own name"),
    ("https://user:secret@localhost/api/upload", "this machine's own name"),
    ("https://127.0.0.1/api/upload", "a loopback address"),
    ("https://127.8.9.10:8443/api/upload", "a loopback address"),
    ("https://127.1/api/upload", "a loopback address"),
    ("https://0x7f000001/api/upload", "a loopback address"),
    ("https://[::1]/api/upload", "a loopback address"),
    ("https://[0:0:0:0:0:0:0:1]:443/api/upload", "a loopback address"),
    ("https://[::ffff:127.0.0.1]/api/upload", "a loopback address"),
    ("https://0.0.0.0/api/upload", "the unspecified address"),
    ("https://[::]/api/upload", "the unspecified address"),
    ("https://192.0.2.10/api/upload", "reserved for documentation"),
    ("https://[2001:db8::5]/api/upload", "reserved for documentation"),
    ("http://scores.brindlemoor.net/api/upload", "http:// would send the runs unencrypted"),
]

REACHABLE = [
    "https://scores.brindlemoor.net/api/upload",
    "https://SCORES.brindlemoor.net:8443/v2/upload?x=1",
    "https://testing.example-scores.com/api/upload",  # "test" and "example" only inside names
    "https://localhost.brindlemoor.net/api/upload",
    "https://203.0.114.7/api/upload",
    "https://[2001:4860:4860::8888]/api/upload",
]


class EndpointRule(unittest.TestCase):
    def test_a_release_names_a_host_players_reach(self):
        for endpoint in REACHABLE:
            with self.subTest(endpoint=endpoint):
                status, out = release("--endpoint", endpoint, *FEED)
                self.assertEqual(status, 0, out)
                self.assertIn("a release of razuviz %s for %s: %s" % (V, endpoint, " ".join(RELEASE_NAMES)),
                              out)

    def test_unreachable_hosts_are_refused_for_a_release(self):
        for endpoint, why in UNREACHABLE:
            with self.subTest(endpoint=endpoint):
                status, out = release("--endpoint", endpoint)
                self.assertEqual(status, 2, out)
                self.assertIn("refusing to make a release for %s: " % endpoint, out)
                self.assertIn(why, out)
                self.assertIn("--test-build", out)
                self.assertNotIn(".zip", out)

    def test_a_test_build_takes_them_and_says_so_in_every_name(self):
        for endpoint, _ in UNREACHABLE + [(e, "") for e in REACHABLE[:1]]:
            with self.subTest(endpoint=endpoint):
                status, out = release("--test-build", "--endpoint", endpoint)
                self.assertEqual(status, 0, out)
                self.assertIn("a test build of razuviz %s for %s: %s" % (V, endpoint, " ".join(TEST_NAMES)),
                              out)

    def test_the_endpoint_is_required_but_for_a_test_build(self):
        status, out = release()
        self.assertEqual(status, 2, out)
        self.assertIn("a release needs the scoring service's endpoint", out)
        # A test build without one takes the build's placeholder.
        status, out = release("--test-build")
        self.assertEqual(status, 0, out)
        self.assertIn("a test build of razuviz %s for https://scores.brindlemoor.invalid/api/upload: %s"
                      % (V, " ".join(TEST_NAMES)), out)

    def test_malformed_endpoints_are_refused_even_for_a_test_build(self):
        cases = [("scores.brindlemoor.net/api/upload", "not an https:// address"),
                 ("ftp://scores.brindlemoor.net/", "not an https:// address"),
                 ("https:///api/upload", "not an https:// address"),
                 ("https://scores.brindlemoor.net:port/", "not a URL"),
                 ("https://[::1/api/upload", "not a URL")]
        for endpoint, why in cases:
            for switches in ([], ["--test-build"]):
                with self.subTest(endpoint=endpoint, switches=switches):
                    status, out = release(*switches, "--endpoint", endpoint)
                    self.assertEqual(status, 2, out)
                    self.assertIn("--endpoint %s: " % endpoint, out)
                    self.assertIn(why, out)


class OtherSettings(unittest.TestCase):
    def test_bad_settings_are_refused_before_anything_is_built(self):
        cases = [(["--download-base", "dl.brindlemoor.net/razuviz"], "not an http(s):// address"),
                 (["--download-base", "file:///tmp/"], "not an http(s):// address"),
                 (["--download-base", "https:///razuviz/"], "not an http(s):// address"),
                 (["--download-base", "https://dl.brindlemoor.net/razuviz/?v=2"], "without a query"),
                 (["--download-base", "https://dl.brindlemoor.net/razuviz/#top"], "without a query"),
                 (["--download-base", "https://dl.brindlemoor.net/a b/"], "without a query"),
                 (["--download-base", 'https://dl.brindlemoor.net/a"b/'], "without a query"),
                 (["--download-base", "https://dl.brindlemoor.net/a;b/"], "without a query"),
                 (["--update-key", "/nonexistent/razuviz.key"], "not a file"),
                 (["--test-version", "0.2"], "not a version X.Y.Z"),
                 (["--test-version", "v0.2.0"], "not a version X.Y.Z"),
                 (["--test-version", "0.2.0-rc1"], "not a version X.Y.Z"),
                 (["--sign-cert", RELEASE], "needs both --sign-cert and --sign-key"),
                 (["--sign-key", RELEASE], "needs both --sign-cert and --sign-key"),
                 (["--sign-cert", RELEASE, "--sign-key", "/nonexistent/key.pem"],
                  "needs both --sign-cert and --sign-key")]
        for args, why in cases:
            with self.subTest(args=args):
                status, out = release("--test-build", *args)
                self.assertEqual(status, 2, out)
                self.assertIn(why, out)

    def test_a_release_needs_the_update_feeds_place_and_key(self):
        endpoint = ["--endpoint", REACHABLE[0]]
        cases = [(FEED[:2], "a release needs --update-key KEY"),
                 (FEED[2:], "a release needs --download-base URL"),
                 ([], "a release needs --download-base URL"),
                 (FEED + ["--test-version", "0.2.0"], "--test-version is for a test build only")]
        for args, why in cases:
            with self.subTest(args=args):
                status, out = release(*endpoint, *args)
                self.assertEqual(status, 2, out)
                self.assertIn(why, out)
                self.assertNotIn(".zip", out)
        # A test build needs neither: it makes a key of its own.
        status, out = release("--test-build", *endpoint)
        self.assertEqual(status, 0, out)

    def test_a_test_version_names_every_file(self):
        status, out = release("--test-build", "--test-version", "0.2.0")
        self.assertEqual(status, 0, out)
        self.assertIn("a test build of razuviz 0.2.0 for https://scores.brindlemoor.invalid/api/upload: "
                      "razuviz-0.2.0-testbuild-win64.zip razuviz-0.2.0-testbuild-setup.exe "
                      "razuviz_0.2.0~testbuild_amd64.deb razuviz-0.2.0-testbuild-linux-x86_64.tar.gz", out)


UPDATE_FEED = os.path.join(PROJECT, "packaging", "release", "update_feed.py")


class UpdateFeed(unittest.TestCase):
    """packaging/release/update_feed.py: the feed the agents read, over the four
    downloads, the same bytes from the same files."""

    def write_feed(self, folder, base):
        out = os.path.join(folder, "update.json")
        args = [sys.executable, UPDATE_FEED, "--version", "0.2.0", "--minimum-version", "0.1.0",
                "--download-base", base, "--out", out]
        for kind, name in NAMES_BY_KIND.items():
            args += ["--" + kind, os.path.join(folder, name)]
        subprocess.run(args, check=True, timeout=60)
        with open(out, "rb") as f:
            return f.read()

    def test_each_download_under_the_base_with_its_size_and_hash(self):
        folder = tempfile.mkdtemp(prefix="razuviz-feed-")
        self.addCleanup(__import__("shutil").rmtree, folder)
        bodies = {}
        for i, (kind, name) in enumerate(NAMES_BY_KIND.items()):
            bodies[kind] = bytes([i]) * (1000 + i)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(bodies[kind])
        text = self.write_feed(folder, "https://dl.brindlemoor.net/razuviz")
        self.assertEqual(text, self.write_feed(folder, "https://dl.brindlemoor.net/razuviz/"))
        feed = json.loads(text.decode("utf-8"))
        self.assertEqual(list(feed), ["version", "minimum_version", "downloads"])
        self.assertEqual((feed["version"], feed["minimum_version"]), ("0.2.0", "0.1.0"))
        self.assertEqual(list(feed["downloads"]), ["setup", "zip", "tarball", "deb"])
        for kind, entry in feed["downloads"].items():
            with self.subTest(kind=kind):
                self.assertEqual(entry, {
                    "url": "https://dl.brindlemoor.net/razuviz/" + NAMES_BY_KIND[kind],
                    "size": len(bodies[kind]),
                    "sha256": hashlib.sha256(bodies[kind]).hexdigest()})


NAMES_BY_KIND = {"setup": "razuviz-0.2.0-setup.exe", "zip": "razuviz-0.2.0-win64.zip",
                 "tarball": "razuviz-0.2.0-linux-x86_64.tar.gz", "deb": "razuviz_0.2.0_amd64.deb"}


ARCHIVE = os.path.join(PROJECT, "packaging", "release", "archive.py")


class Archives(unittest.TestCase):
    """packaging/release/archive.py: the same files packed in two folders made
    at different times, in different orders, read in different time zones,
    give the same bytes, with the commit's time in UTC on every member."""

    EPOCH = 1700000000  # 2023-11-14 22:13:20 UTC

    def pack(self, kind, names, mtime, zone):
        import tempfile
        root = tempfile.mkdtemp(prefix="razuviz-archive-")
        self.addCleanup(__import__("shutil").rmtree, root)
        folder = os.path.join(root, "razuviz-1.0")
        os.makedirs(os.path.join(folder, "docs"))
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "w") as f:
                f.write("contents of %s\n" % name)
            os.chmod(path, 0o775 if name.endswith(".sh") else 0o664)
            os.utime(path, (mtime, mtime))
        out = os.path.join(root, "out")
        env = dict(os.environ, SOURCE_DATE_EPOCH=str(self.EPOCH), TZ=zone)
        subprocess.run([sys.executable, ARCHIVE, kind, out, folder], env=env, check=True, timeout=60)
        with open(out, "rb") as f:
            return f.read(), out

    def test_the_same_bytes_from_different_folders_times_and_zones(self):
        names = ["razuviz", "install.sh", "docs/README.txt", "LICENSE"]
        for kind in ("zip", "tgz"):
            with self.subTest(kind=kind):
                first, _ = self.pack(kind, names, 1000000000, "UTC")
                second, out = self.pack(kind, list(reversed(names)), 1600000000, "Pacific/Kiritimati")
                self.assertEqual(first, second)
                if kind == "zip":
                    import zipfile
                    infos = zipfile.ZipFile(out).infolist()
                    self.assertEqual([i.filename for i in infos],
                                     ["LICENSE", "docs/README.txt", "install.sh", "razuviz"])
                    self.assertEqual({i.date_time for i in infos}, {(2023, 11, 14, 22, 13, 20)})
                    self.assertEqual(infos[2].external_attr >> 16, 0o100755)
                    self.assertEqual(infos[0].external_attr >> 16, 0o100644)
                else:
                    import tarfile
                    with tarfile.open(out) as tar:
                        members = tar.getmembers()
                    self.assertEqual([m.name for m in members][:2], ["razuviz-1.0", "razuviz-1.0/LICENSE"])
                    self.assertEqual({m.mtime for m in members}, {self.EPOCH})
                    self.assertEqual({(m.uid, m.gid) for m in members}, {(0, 0)})
                    self.assertEqual(second[4:8], b"\0\0\0\0")  # no gzip time


VERSIONS = os.path.join(PROJECT, "scripts", "deps-versions.sh")


def check_versions(lines):
    """(exit status, output) of deps_versions_check fed LINES."""
    proc = subprocess.run(["bash", "-c", '. "$0" && deps_versions_check', VERSIONS],
                          input="".join(line + "\n" for line in lines), capture_output=True,
                          text=True, timeout=60)
    return proc.returncode, proc.stdout + proc.stderr


def state_of(output, platform, library):
    """The state column of a library's row."""
    for row in output.splitlines():
        fields = row.split(None, 4)
        if fields[:2] == [platform, library]:
            return fields[4]
    return None


class LibraryVersions(unittest.TestCase):
    """scripts/deps-versions.sh: the check release.sh makes of every library it links
    statically, the version built against the newest the archive offers, in Debian's
    order of versions."""

    ORDER = [  # built, newest in the archive, state
        ("3.5.10-1~deb13u1", "3.5.10-1~deb13u1", "up to date"),
        ("3.5.9-1~deb13u1", "3.5.10-1~deb13u1", "behind"),  # 10 > 9, not as text
        ("8.14.1-2+deb13u7", "8.14.1-2+deb13u10", "behind"),
        ("8.14.1-2+deb13u7", "8.14.1-2+deb13u5", "up to date"),  # newer than the archive
        ("1:1.2.13.dfsg-1", "9.9-1", "up to date"),  # the epoch comes first
        ("1.2.13.dfsg-1+deb12u1", "1:1.2.13.dfsg-1+deb12u1", "behind"),
        ("3.5.0~beta1-1", "3.5.0-1", "behind"),  # ~ sorts before the release
        ("3.0.19-1~deb12u2", "3.0.19-1", "behind"),
        ("1.52.0-1+deb12u3", "-", "unknown"),  # no index to compare with
    ]

    def test_each_pair_in_debians_order(self):
        for built, newest, state in self.ORDER:
            with self.subTest(built=built, newest=newest):
                status, out = check_versions(["linux curl source %s %s" % (built, newest)])
                self.assertEqual(state_of(out, "linux", "curl"), state, out)
                self.assertEqual(status, 0 if state == "up to date" else 1, out)

    def test_a_library_behind_stops_it_and_says_what_to_move_on(self):
        status, out = check_versions([
            "linux openssl source 3.5.10-1~deb13u1 3.5.11-1~deb13u1",
            "linux curl source 8.14.1-2+deb13u5 8.14.1-2+deb13u7",
            "linux zlib system:zlib1g-dev 1:1.2.13.dfsg-1 1:1.2.13.dfsg-1+deb12u1",
            "linux sqlite3 system:libsqlite3-dev 3.40.1-2+deb12u2 3.40.1-2+deb12u2",
            "windows nghttp2 source 1.52.0-1+deb12u3 1.52.0-1+deb12u4",
            "windows sqlite3 source 3.40.1-2+deb12u2 3.40.1-2+deb12u2",
        ])
        self.assertEqual(status, 1, out)
        self.assertEqual([state_of(out, "linux", n) for n in ("openssl", "curl", "zlib", "sqlite3")],
                         ["behind", "behind", "behind", "up to date"])
        self.assertIn("openssl: move the openssl line of SOURCES in scripts/build-linux-deps.sh"
                      " on to 3.5.11", out)
        self.assertIn("curl: the prefix is older than the archive: remove its .stamp,"
                      " scripts/build-linux-deps.sh builds it again", out)
        self.assertIn("zlib: apt-get install zlib1g-dev", out)
        self.assertIn("nghttp2: the prefix is older than the archive: remove its .stamp,"
                      " scripts/build-win-deps.sh", out)
        self.assertNotIn("sqlite3:", out)

    def test_all_up_to_date_passes_with_the_table_alone(self):
        status, out = check_versions([
            "linux openssl source 3.5.10-1~deb13u1 3.5.10-1~deb13u1",
            "windows zlib source 1:1.2.13.dfsg-1+deb12u1 1:1.2.13.dfsg-1+deb12u1",
        ])
        self.assertEqual(status, 0, out)
        self.assertEqual(len(out.splitlines()), 3, out)
        self.assertEqual(state_of(out, "windows", "zlib"), "up to date")


DIST = os.environ.get("RELEASE_DIST", "")


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


@unittest.skipUnless(DIST, "RELEASE_DIST names no folder release.sh made")
class Manifests(unittest.TestCase):
    """The manifests against the downloads beside them."""

    @classmethod
    def setUpClass(cls):
        import yaml
        cls.setup = glob.glob(os.path.join(DIST, "razuviz-*-setup.exe"))[0]
        cls.zip = glob.glob(os.path.join(DIST, "razuviz-*-win64.zip"))[0]
        cls.tag = re.search(r"razuviz-(.*)-setup\.exe$", cls.setup).group(1)
        folder = os.path.join(DIST, "manifests", "winget")
        cls.winget = {name: yaml.safe_load(open(os.path.join(folder, name)))
                      for name in os.listdir(folder)}
        with open(os.path.join(DIST, "manifests", "scoop", "razuviz.json")) as f:
            cls.scoop = json.load(f)

    def test_winget_set_names_the_setup_and_its_hash(self):
        self.assertEqual(sorted(self.winget), ["Brindlemoor.razuviz.installer.yaml",
                                               "Brindlemoor.razuviz.locale.en-US.yaml",
                                               "Brindlemoor.razuviz.yaml"])
        kinds = {}
        for name, fields in self.winget.items():
            with self.subTest(name=name):
                self.assertEqual(fields["PackageIdentifier"], "Brindlemoor.razuviz")
                self.assertEqual(fields["PackageVersion"], self.tag)
                self.assertRegex(fields["ManifestVersion"], r"^1\.\d+\.\d+$")
                kinds[fields["ManifestType"]] = fields
        self.assertEqual(sorted(kinds), ["defaultLocale", "installer", "version"])
        self.assertEqual(kinds["version"]["DefaultLocale"], "en-US")
        installer = kinds["installer"]
        for key, value in [("InstallerType", "nullsoft"), ("Scope", "user"),
                           ("ProductCode", "razuviz")]:
            self.assertEqual(installer[key], value, key)
        self.assertEqual(installer["InstallerSwitches"], {"Silent": "/S", "SilentWithProgress": "/S"})
        [entry] = installer["Installers"]
        self.assertEqual(entry["Architecture"], "x64")
        self.assertTrue(entry["InstallerUrl"].endswith("/" + os.path.basename(self.setup)))
        self.assertEqual(entry["InstallerSha256"], sha256(self.setup).upper())
        locale = kinds["defaultLocale"]
        self.assertEqual(locale["PackageLocale"], "en-US")
        for key in ("Publisher", "PackageName", "License", "ShortDescription"):
            self.assertTrue(locale.get(key), key)
        # The silent setup starts nothing: the notes say where to start it.
        self.assertIn('Start it from the Start menu ("razuviz")', locale["InstallationNotes"])

    def test_scoop_manifest_names_the_zip_and_its_hash(self):
        self.assertEqual(self.scoop["version"], self.tag)
        self.assertTrue(self.scoop["url"].endswith("/" + os.path.basename(self.zip)))
        self.assertEqual(self.scoop["hash"], sha256(self.zip))
        import zipfile
        members = zipfile.ZipFile(self.zip).namelist()
        for program in self.scoop["bin"]:
            self.assertIn(program, members)
        self.assertEqual(self.scoop["shortcuts"], [["razuvizw.exe", "razuviz"]])
        self.assertIn('Start it from the Start menu ("razuviz")', self.scoop["notes"])
        self.assertIn("razuvizw.exe", members)


if __name__ == "__main__":
    unittest.main(verbosity=2)
