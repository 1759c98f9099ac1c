#!/usr/bin/python3
"""razuviz-watch and the update feed, against a feed server on loopback
(feed_server.py) whose feeds are signed with the build's throwaway key
(RAZUVIZ_UPDATE_SECRET_KEY): --check-updates and --update refuse what fails a
check with one line and install nothing; the watch mode tells the desktop of a
newer version once (on a private session bus, as test_notices.py) while
razuviz goes on uploading; --status shows the last check; --update installs a
tarball laid out as scripts/release.sh lays it out into a fresh home, the
options kept.

    test_watch_updates.py [RELEASE_FOLDER RELEASE_FOLDER_2]

With two folders of test releases (scripts/release.sh --test-build, and
--test-version 0.2.0), their tarballs are installed and updated too.
RAZUVIZ_BIN names razuviz, RAZUVIZ_WATCH_BIN razuviz-watch. Linux only: exits
77 elsewhere, under a wrapper, or without minisign or the build's key."""

import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import feeds  # noqa: E402
import harness  # noqa: E402
import test_install  # noqa: E402
import test_notices  # noqa: E402
from feed_server import FeedServer  # noqa: E402
from harness import TARGET  # noqa: E402

WATCH = os.environ.get("RAZUVIZ_WATCH_BIN", "")
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
A = "76561198000000001"
NEWER = "0.2.0"
# What the tarball's files get at their end, so that the installed ones can be told apart.
MARK = b"\nrazuviz-0.2.0 of the test\n"
RELEASES = []  # set by main()


def running_version():
    out = subprocess.run([WATCH, "--version"], capture_output=True, text=True, timeout=30).stdout
    return out.split()[1].rstrip(",")


class UpdateCase(harness.TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.server = FeedServer(os.path.join(self.tmp, "served"), serve_seconds=240,
                                 hold_seconds=60)
        os.makedirs(self.server.folder)
        self.server.start()
        self.addCleanup(self.server.stop)
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)
        self.runtime = os.path.join(self.tmp, "run")
        os.makedirs(self.runtime, mode=0o700)

    def env(self, feed_url, **variables):
        """No user manager, no bus, no state folder but the home's."""
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "RAZUVIZ_", "DBUS_"))}
        env.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime, LC_ALL="C.UTF-8",
                   RAZUVIZ_UPDATE_FEED=feed_url)
        env.update(variables)
        return env

    def run_form(self, form, feed_url, watch=None, timeout=60, **variables):
        r = subprocess.run([watch or WATCH, form], env=self.env(feed_url, **variables),
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        return r.returncode, r.stdout.decode(), r.stderr.decode()

    def state(self, *parts):
        return os.path.join(self.home, ".local", "state", "razuviz", *parts)

    def downloads(self):
        """The files razuviz-watch left in its updates folder."""
        folder = self.state("updates")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def status_update_line(self, feed_url="http://127.0.0.1:9/update.json"):
        r = subprocess.run([WATCH, "--status"], env=self.env(feed_url), capture_output=True,
                           text=True, timeout=60)
        lines = [line for line in r.stdout.splitlines() if line.startswith("update:")]
        self.assertLessEqual(len(lines), 1, r.stdout)
        return lines[0] if lines else None


class Refusals(UpdateCase):
    """Each feed or download that fails a check: one line, a status that is not 0, nothing
    installed, nothing left in the updates folder."""

    def test_each_refusal_is_one_line_and_installs_nothing(self):
        running = running_version()
        body = b"not a tarball, never unpacked\n" * 100
        files = {"tarball": body, "deb": body}
        cases = [
            ("another key", feeds.another_key(self.server, "foreign", NEWER, files).url,
             "update: refused {feed}: not signed by this build's key", ["--check-updates", "--update"]),
            ("older", feeds.older(self.server, "old", "0.0.9", files).url,
             "update: refused {feed}: version 0.0.9 is older than %s" % running,
             ["--check-updates", "--update"]),
            ("10 MiB feed", feeds.big_feed(self.server, "big", NEWER, files).url,
             "update: refused {feed}: more than 65536 bytes", ["--check-updates", "--update"]),
            ("signed, then changed",
             feeds.tampered_after_signing(self.server, "tampered", NEWER, files).url,
             "update: refused {feed}: bad signature", ["--check-updates", "--update"]),
            ("below the minimum",
             feeds.newer(self.server, "minimum", NEWER, files, minimum_version="0.1.1").url,
             "update: refused {feed}: razuviz %s is older than the feed's minimum 0.1.1" % running,
             ["--check-updates", "--update"]),
        ]
        self.assert_refused(cases)
        # Nothing a check refused is kept as its outcome: --status shows no check.
        self.assertIsNone(self.status_update_line())
        # Sound feeds whose download fails its check.
        cases = []
        sha = feeds.wrong_sha256(self.server, "sha", NEWER, files)
        cases.append(("wrong SHA-256", sha.url,
                      "update: refused {tarball}: SHA-256 %s is not the announced %s"
                      % (feeds.update_feed.sha256(sha.files["tarball"]),
                         sha.downloads["tarball"]["sha256"]), ["--update"]))
        cut = feeds.truncated(self.server, "cut", NEWER, files)
        cases.append(("truncated", cut.url, "update: check failed: Get \"{tarball}\": ",
                      ["--update"]))
        self.assert_refused(cases)

    def assert_refused(self, cases):
        for name, url, line, forms in cases:
            tarball = url.rsplit("/", 1)[0] + "/razuviz-%s-linux-x86_64.tar.gz" % NEWER
            expected = line.format(feed=url, tarball=tarball)
            for form in forms:
                with self.subTest(name, form=form):
                    status, out, err = self.run_form(form, url)
                    self.assertEqual(status, 1, out + err)
                    self.assertEqual(len(err.splitlines()), 1, err)
                    self.assertTrue(err.startswith(expected), (err, expected))
                    self.assertNotIn("installed", out)
                    self.assertEqual(self.downloads(), [])
                    self.assertFalse(os.path.exists(os.path.join(self.home, ".local", "bin")))

    def test_a_server_that_never_answers_is_given_up_after_the_timeout(self):
        url = feeds.never_answers(self.server, "silent")
        for form in ("--check-updates", "--update"):
            with self.subTest(form):
                started = time.monotonic()
                status, out, err = self.run_form(form, url, RAZUVIZ_UPDATE_TIMEOUT="2s")
                self.assertLess(time.monotonic() - started, 15)
                self.assertEqual(status, 1)
                self.assertEqual((out, len(err.splitlines())), ("", 1), err)
                self.assertTrue(err.startswith('update: check failed: Get "%s.minisig": ' % url), err)
                self.assertEqual(self.downloads(), [])


class Offers(UpdateCase):
    def test_check_updates_says_what_it_found_and_status_shows_it(self):
        running = running_version()
        plain = running.split("-")[0]
        self.assertIsNone(self.status_update_line(), "nothing before any check")
        same = feeds.publish(self.server, "same", plain, {"tarball": b"t", "deb": b"d"})
        status, out, err = self.run_form("--check-updates", same.url)
        self.assertEqual((status, out, err), (0, "update: razuviz %s is the newest\n" % plain, ""))
        line = self.status_update_line()
        self.assertRegex(line, r"^update:      razuviz %s is the newest, checked "
                               r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d$" % re.escape(plain))
        newer = feeds.newer(self.server, "newer", NEWER, {"tarball": b"t", "deb": b"d"})
        status, out, err = self.run_form("--check-updates", newer.url)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, "update: razuviz 0.2.0 is available\nrazuviz-watch --update installs it\n")
        self.assertEqual(self.status_update_line(),
                         "update:      razuviz 0.2.0 is available (razuviz-watch --update)")
        # A check that fails keeps what the last one found.
        self.assertEqual(self.run_form("--check-updates", "http://127.0.0.1:9/update.json")[0], 1)
        self.assertEqual(self.status_update_line(),
                         "update:      razuviz 0.2.0 is available (razuviz-watch --update)")
        self.assertEqual(self.downloads(), [], "a check downloads nothing")

    def test_the_forms_take_no_arguments(self):
        for argv in (["--check-updates", "now"], ["--update", "--yes"]):
            with self.subTest(argv):
                r = subprocess.run([WATCH] + argv, env=self.env("http://127.0.0.1:9/x"),
                                   capture_output=True, text=True, timeout=30)
                self.assertEqual(r.returncode, 2)
                self.assertIn("       razuviz-watch --check-updates | --update\n", r.stderr)
                self.assertEqual(self.server.requests(), [])

    def test_without_a_state_folder_it_checks_and_downloads_nothing(self):
        newer = feeds.newer(self.server, "newer", NEWER, {"tarball": b"t", "deb": b"d"})
        status, out, err = self.run_form("--update", newer.url, RAZUVIZ_STATE_DIR="")
        self.assertEqual((status, out), (1, "update: razuviz 0.2.0 is available\n"))
        self.assertEqual(err, "update: razuviz 0.2.0 was not installed: RAZUVIZ_STATE_DIR is empty: "
                              "no folder to download it to; the installed razuviz is as it was\n")
        self.assertNotIn("/" + os.path.basename(newer.files["tarball"]), self.server.requests())
        self.assertFalse(os.path.exists(self.state()))

    def test_the_packages_agent_leaves_it_to_the_package_manager(self):
        packaged = os.path.join(self.tmp, "usr", "libexec", "razuviz", "razuviz-watch")
        os.makedirs(os.path.dirname(packaged))
        shutil.copy(WATCH, packaged)
        newer = feeds.newer(self.server, "newer", NEWER, {"tarball": b"t", "deb": b"d"})
        status, out, err = self.run_form("--check-updates", newer.url, watch=packaged)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, "update: razuviz 0.2.0 is available\nyour package manager installs it\n")
        asked = self.server.requests()
        status, out, err = self.run_form("--update", newer.url, watch=packaged)
        self.assertEqual((status, out), (2, ""))
        self.assertIn("your package manager", err)
        self.assertEqual(self.server.requests(), asked, "it asks nothing, downloads nothing")
        r = subprocess.run([packaged, "--status"], env=self.env(newer.url), capture_output=True,
                           text=True, timeout=60)
        self.assertIn("\nupdate:      razuviz 0.2.0 is available (your package manager installs it)\n",
                      r.stdout)


class WatchMode(UpdateCase, test_notices.NoticesCase):
    def start_agent(self, address, feed_url, service, tree):
        argv, env = self.agent_command(service, tree)
        env.update(DBUS_SESSION_BUS_ADDRESS=address, RAZUVIZ_UPDATE_FEED=feed_url,
                   RAZUVIZ_UPDATE_FIRST_CHECK="0s")
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(test_notices.stop, proc)
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(proc.stderr), daemon=True)
        reader.start()
        return proc, lines, reader

    def agent_command(self, service, tree):
        return self.agent([TARGET.binary, "-endpoint", service.url(), "-save-root", tree.arg,
                              "-interval", "2s"], {"HOME": self.home})

    def stop_agent(self, proc, reader):
        proc.terminate()
        self.assertEqual(proc.wait(timeout=20), 0)
        reader.join(timeout=10)

    def test_a_newer_version_is_told_once_while_razuviz_uploads(self):
        address = self.private_bus()
        record = self.notification_service(address)
        service = self.service()
        tree = self.tree()
        tree.add_run(A, "profile1", "1.run", b"1")
        feed = feeds.newer(self.server, "feed", NEWER, {"tarball": b"t", "deb": b"d"})
        available = b"update: razuviz 0.2.0 is available\n"
        service.default_delay = 2.0  # the first pass's upload takes a while; the check waits
        proc, lines, reader = self.start_agent(address, feed.url, service, tree)
        self.assertTrue(test_notices.wait_until(lambda: self.calls(record), timeout=30), lines)
        self.assertEqual(self.calls(record), [{
            "app_name": "razuviz", "replaces_id": 0, "app_icon": "",
            "summary": "razuviz 0.2.0 is available", "body": "razuviz-watch --update installs it",
            "actions": [], "hints": {"urgency": 0}, "expire_timeout": -1}])
        self.assertTrue(test_notices.wait_until(lambda: available in lines), lines)
        # Never while the first pass ran: after its upload and its "watching" line.
        messages = [line for line in lines
                    if line == available or b" uploaded as " in line or b" watching " in line]
        self.assertEqual(messages[2:3], [available], lines)
        service.default_delay = 0.0
        # razuviz goes on uploading.
        tree.add_run(A, "profile1", "2.run", b"2")
        self.assertTrue(service.wait_for_requests(2, timeout=20))
        self.stop_agent(proc, reader)
        self.assertEqual(self.status_update_line(),
                         "update:      razuviz 0.2.0 is available (razuviz-watch --update)")

        # Started again: the same version is checked, not told again; a later one is.
        proc, lines, reader = self.start_agent(address, feed.url, service, tree)
        self.assertTrue(test_notices.wait_until(lambda: available in lines, timeout=30), lines)
        time.sleep(1)
        self.stop_agent(proc, reader)
        self.assertEqual(len(self.calls(record)), 1)
        later = feeds.newer(self.server, "feed", "0.3.0", {"tarball": b"t", "deb": b"d"})
        proc, lines, reader = self.start_agent(address, later.url, service, tree)
        self.assertTrue(test_notices.wait_until(lambda: len(self.calls(record)) == 2, timeout=30),
                        lines)
        self.assertEqual(self.calls(record)[1]["summary"], "razuviz 0.3.0 is available")
        self.stop_agent(proc, reader)

    def test_a_check_that_fails_holds_up_nothing(self):
        service = self.service()
        tree = self.tree()
        tree.add_run(A, "profile1", "1.run", b"1")
        url = feeds.never_answers(self.server, "silent")
        proc, lines, reader = self.start_agent("unix:path=" + self.tmp + "/none", url, service, tree)
        self.assertTrue(service.wait_for_requests(1, timeout=20))
        self.assertTrue(self.server.wait_for_request("/silent/update.json.minisig", 20))
        # The check hangs on its server; razuviz's next upload does not wait for it.
        tree.add_run(A, "profile1", "2.run", b"2")
        self.assertTrue(service.wait_for_requests(2, timeout=20))
        # Stopped with the agent, long before its 120 s limit.
        started = time.monotonic()
        self.stop_agent(proc, reader)
        self.assertLess(time.monotonic() - started, 10)
        self.assertFalse(any(line.startswith(b"update: ") for line in lines), lines)


def tarball(path, folder_name, files):
    """A .tar.gz holding folder_name/ with the files (name -> (bytes, mode)), as release.sh makes it."""
    with tarfile.open(path, "w:gz") as tar:
        for name, (content, mode) in files.items():
            info = tarfile.TarInfo(folder_name + "/" + name)
            info.size, info.mode = len(content), mode
            tar.addfile(info, io.BytesIO(content))


class PlayerInstalls(UpdateCase):
    """Installs as the player: this user, or a system account made for the tests as root."""

    def setUp(self):
        super().setUp()
        self.player = test_install.player_ids()

    def as_player(self, argv):
        if self.player is None:
            return list(argv)
        test_install.give_to(self.player, self.tmp)
        return ["setpriv", "--reuid=%d" % self.player[0], "--regid=%d" % self.player[1],
                "--clear-groups", "--"] + list(argv)

    def run_player(self, argv, feed_url, **variables):
        r = subprocess.run(self.as_player(argv), env=self.env(feed_url, **variables),
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        return r.returncode, r.stdout.decode(), r.stderr.decode()

    def install_first(self, folder):
        """The first install, from an unpacked folder; the player's options written after it."""
        status, out, err = self.run_player(["sh", os.path.join(folder, "install.sh"),
                                            "--nickname", "Zoe"], "http://127.0.0.1:9/x")
        self.assertEqual(status, 0, out + err)
        options = os.path.join(self.home, ".config", "razuviz", "options")
        with open(options, "a") as f:
            f.write("-interval 7m  # the player's own\n")
        with open(options, "rb") as f:
            return f.read()

    def staged(self, name):
        return test_install.stage_folder(os.path.join(self.tmp, name))


class UpdateInstalls(PlayerInstalls):
    def test_update_installs_the_newer_tarball_and_keeps_the_options(self):
        options = self.install_first(self.staged("first"))
        newer = self.staged("newer")
        contents = {}
        for name, mode in (("razuviz", 0o755), ("razuviz-watch", 0o755), ("install.sh", 0o755),
                           ("README.txt", 0o644), ("LICENSE", 0o644)):
            with open(os.path.join(newer, name), "rb") as f:
                contents[name] = (f.read() + (MARK if mode == 0o755 and name != "install.sh" else b""),
                                  mode)
        folder = "razuviz-%s-linux-x86_64" % NEWER
        made = os.path.join(self.tmp, folder + ".tar.gz")
        tarball(made, folder, contents)
        feed = feeds.newer(self.server, "rel", NEWER, {"tarball": made})
        watch = os.path.join(self.home, ".local", "bin", "razuviz-watch")
        status, out, err = self.run_player([watch, "--update"], feed.url)
        self.assertEqual((status, err), (0, ""), out)
        self.assertTrue(out.startswith("update: razuviz 0.2.0 is available\n"
                                       "update: downloading %s to " % feed.downloads["tarball"]["url"]),
                        out)
        self.assertIn("/install.sh\n", out)
        self.assertIn("  kept       %s/.config/razuviz/options" % self.home, out)
        for installed in (".local/bin/razuviz", ".local/lib/razuviz/razuviz-watch"):
            with open(os.path.join(self.home, installed), "rb") as f:
                self.assertTrue(f.read().endswith(MARK), installed + " is the new one")
        with open(os.path.join(self.home, ".config", "razuviz", "options"), "rb") as f:
            self.assertEqual(f.read(), options)
        self.assertEqual(self.downloads(), [], "the download and its unpacked files are gone")
        self.assertEqual(subprocess.run([watch, "--version"], capture_output=True,
                                        timeout=30).returncode, 0, "the new agent runs")

    def test_a_tarball_that_does_not_install_leaves_the_old_files(self):
        self.install_first(self.staged("first"))
        program = os.path.join(self.home, ".local", "bin", "razuviz")
        with open(program, "rb") as f:
            before = f.read()
        folder = "razuviz-%s-linux-x86_64" % NEWER
        broken = os.path.join(self.tmp, "broken.tar.gz")
        tarball(broken, folder, {"install.sh": (b"#!/bin/sh\necho cannot >&2\nexit 3\n", 0o755)})
        missing = os.path.join(self.tmp, "missing.tar.gz")
        tarball(missing, folder, {"razuviz": (b"x", 0o755)})
        garbage = os.path.join(self.tmp, "garbage.tar.gz")
        with open(garbage, "wb") as f:
            f.write(b"no tar at all" * 10)
        cases = [(broken, "its install.sh ended with status 3"),
                 (missing, "the tarball holds no folder with install.sh"),
                 (garbage, "tar -x ended with status 2")]
        for made, why in cases:
            with self.subTest(why):
                feed = feeds.newer(self.server, os.path.basename(made), NEWER, {"tarball": made})
                watch = os.path.join(self.home, ".local", "bin", "razuviz-watch")
                status, out, err = self.run_player([watch, "--update"], feed.url)
                self.assertEqual(status, 1, out + err)
                self.assertIn("update: razuviz 0.2.0 was not installed: %s" % why, err)
                self.assertTrue(err.rstrip("\n").endswith("; the installed razuviz is as it was"), err)
                with open(program, "rb") as f:
                    self.assertEqual(f.read(), before)
                self.assertEqual(self.downloads(), [])


class ReleasedTarballs(PlayerInstalls):
    """The tarballs of two test releases of one commit and key: the first installed, then
    updated to the second by its own razuviz-watch --update (RAZUVIZ_UPDATE_SECRET_KEY: the
    releases' key, which signs the feed)."""

    def test_the_first_release_updates_to_the_second(self):
        if len(RELEASES) != 2:
            self.skipTest("no release folders given")
        old, new = (self.release_tarball(folder) for folder in RELEASES)
        unpacked = os.path.join(self.tmp, "unpacked")
        os.makedirs(unpacked)
        subprocess.run(["tar", "-xzf", old, "-C", unpacked], check=True, timeout=60)
        [first] = os.listdir(unpacked)
        options = self.install_first(os.path.join(unpacked, first))
        installed = os.path.join(self.home, ".local", "bin", "razuviz-watch")
        record = self.make_record()
        new_version = re.search(r"razuviz-(\d+\.\d+\.\d+)", os.path.basename(new)).group(1)
        self.assertNotEqual(self.version_of(installed).split("-")[0], new_version)
        feed = feeds.newer(self.server, "release", new_version, {"tarball": new})
        # As the player types it: the first release's own agent updates itself.
        status, out, err = self.run_player([installed, "--update"], feed.url)
        self.assertEqual((status, err), (0, ""), out)
        self.assertTrue(self.version_of(installed).startswith(new_version), out)
        with open(os.path.join(self.home, ".config", "razuviz", "options"), "rb") as f:
            self.assertEqual(f.read(), options)
        with open(self.state("finished-runs.db"), "rb") as f:
            self.assertEqual(f.read(), record, "the record of finished runs is kept")

    def version_of(self, watch):
        r = subprocess.run(self.as_player([watch, "--version"]), capture_output=True, text=True,
                           timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.split()[1].rstrip(",")

    def make_record(self):
        """The installed razuviz's record of one run it sent: its bytes."""
        service = self.service()
        tree = self.tree()
        tree.add_run(A, "profile1", "1.run", b"1")
        program = os.path.join(self.home, ".local", "bin", "razuviz")
        r = subprocess.run(self.as_player([program, "-endpoint", service.url(), "-save-root",
                                           tree.arg]),
                           env=self.env("http://127.0.0.1:9/x", RAZUVIZ_STATE_DIR=self.state()),
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.state("finished-runs.db"), "rb") as f:
            return f.read()

    @staticmethod
    def release_tarball(folder):
        [name] = [n for n in os.listdir(folder) if n.endswith("-linux-x86_64.tar.gz")]
        return os.path.join(folder, name)


def main():
    if not sys.platform.startswith("linux") or TARGET.wrapper:
        print("skipped: razuviz-watch is built for Linux")
        return harness.SKIP
    for path, what in ((TARGET.binary, "RAZUVIZ_BIN"), (WATCH, "RAZUVIZ_WATCH_BIN")):
        if not path or not os.path.exists(path):
            print("skipped: %s=%r is not a program" % (what, path))
            return harness.SKIP
    if not feeds.have_minisign() or not feeds.build_secret_key():
        print("skipped: no minisign, or no RAZUVIZ_UPDATE_SECRET_KEY of the build")
        return harness.SKIP
    if len(sys.argv) >= 3 and all(os.path.isdir(folder) for folder in sys.argv[1:3]):
        RELEASES.extend(sys.argv[1:3])
        del sys.argv[1:3]
        # The releases' own programs, the check of scripts/check-packages.sh: that case alone.
        tests = unittest.TestLoader().loadTestsFromTestCase(ReleasedTarballs)
        return 0 if unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(tests).wasSuccessful() else 1
    return harness.run_module(__name__)


if __name__ == "__main__":
    sys.exit(main())
