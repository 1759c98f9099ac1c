#!/usr/bin/python3
"""The agent's updates under wine, on the tray suite's desktop: the icon's
"Check for updates" (sent by agent_driver.exe) against a local feed
(tests/e2e/feed_server.py, signed by feeds.py with the build's throwaway key):
every refusal is one log line, nothing is downloaded to stay, installed or
run, and the agent keeps uploading; a newer version is only offered, once,
to a copy the setup did not install or whose updates are turned off.

Run as a program (CTest's e2e_update): as test_tray.py; it also needs
RAZUVIZ_UPDATE_SECRET_KEY and minisign, else it exits 77.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import feeds  # noqa: E402
import harness  # noqa: E402
import test_tray  # noqa: E402
from feed_server import FeedServer  # noqa: E402
from harness import TARGET, wait_until  # noqa: E402
from test_agent import A, AGENT, END_PROCESS, AgentTestCase, wine, wine_folder  # noqa: E402
from test_tray import DISPLAY, DRIVER, ICON_ADDED, on_desktop  # noqa: E402

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\razuviz"
SETTINGS_KEY = r"HKCU\Software\razuviz"
RUNNING = "0.1.0"
NEWER = "0.2.0"
# Big enough that half of it is more than a network read.
SETUP_BYTES = b"MZ not really a setup\n" * 4096


def setup_url(feed):
    return feed.downloads["setup"]["url"]


def is_update_line(message):
    return message.startswith("update: ")


class Updates(AgentTestCase):
    def setUp(self):
        super().setUp()
        self.updates = os.path.join(self.log_folder, "updates")
        shutil.rmtree(self.updates, True)
        self.addCleanup(shutil.rmtree, self.updates, True)
        self.addCleanup(wine, ["reg", "delete", UNINSTALL_KEY, "/f"])
        self.addCleanup(wine, ["reg", "delete", SETTINGS_KEY, "/f"])
        self.server = FeedServer(tempfile.mkdtemp(prefix="razuviz-feeds-", dir=self.tmp)).start()
        self.addCleanup(self.server.stop)

    def driver(self, *args):
        return wine([TARGET.program_path(os.path.abspath(DRIVER))] + list(args), env=on_desktop())

    def menu(self, command):
        code, out = self.driver("menu", command)
        self.assertEqual(code, 0, "menu %s: %s" % (command, out))

    def as_installed_by_the_setup(self):
        """The build's folder as the setup's: razuviz's InstallLocation names it."""
        folder = TARGET.program_path(os.path.dirname(os.path.abspath(AGENT)))
        code, out = wine(["reg", "add", UNINSTALL_KEY, "/v", "InstallLocation", "/d", folder,
                          "/f"])
        self.assertEqual(code, 0, out)

    def start_watching(self, feed_url, timeout=None, exe=None):
        service, tree = self.service_and_tree()
        env = {"DISPLAY": DISPLAY["DISPLAY"], "RAZUVIZ_UPDATE_FEED": feed_url}
        if timeout:
            env["RAZUVIZ_UPDATE_TIMEOUT"] = timeout
        self.start_agent(["-endpoint", service.url(), "-save-root", tree.arg, "-nickname",
                          self.marker, "-interval", "2s"], env=env, exe=exe)
        self.wait_for_message(lambda m: m == ICON_ADDED)
        self.wait_for_message(lambda m: m.startswith("watching "))
        self.assertTrue(service.wait_for_requests(1), "no upload came")
        return service, tree

    def check(self, count=1, timeout=60):
        """The menu's "Check for updates"; the update lines once count have come."""
        self.menu("check-for-updates")
        messages = self.wait_for_message(is_update_line, count=count, timeout=timeout)
        return [m for m in messages if is_update_line(m)]

    def assert_nothing_installed_and_uploads_go_on(self, service, tree):
        leftovers = os.listdir(self.updates) if os.path.isdir(self.updates) else []
        self.assertEqual([f for f in leftovers if f.endswith((".exe", ".part")) or f == "pending"],
                         [], "a download or marker stayed")
        self.assertFalse([m for m in self.log_messages() if m.startswith("update: installing")])
        tree.add_run(A, "profile1", "0009.run", b"after the check")
        wait_until(lambda: any("0009.run" in harness.upload_of(self, r).filenames
                               for r in list(service.requests)), 30, "the run after the check")

    def test_each_refusal_is_one_line_and_changes_nothing(self):
        downloads = {"setup": SETUP_BYTES, "zip": SETUP_BYTES}
        available = "update: razuviz %s is available" % NEWER
        # name, the feed, the lines before the refusal, what the refusal's line holds,
        # the check's time limit
        cases = [
            ("another key", lambda: feeds.another_key(self.server, "foreign", NEWER, downloads),
             [], lambda feed: "update: refused %s: not signed by this build's key" % feed.url,
             None),
            ("wrong SHA-256", lambda: feeds.wrong_sha256(self.server, "sha", NEWER, downloads),
             [available], lambda feed: "update: refused %s: SHA-256 " % setup_url(feed), None),
            ("truncated", lambda: feeds.truncated(self.server, "cut", NEWER, downloads),
             # curl finds the body cut short ("check failed: Get <url>: ..."), or the agent
             # does ("refused <url>: <n> bytes, not the announced <size>").
             [available], setup_url, None),
            ("older", lambda: feeds.older(self.server, "old", "0.0.9", downloads,
                                          minimum_version="0.0.1"),
             [], lambda feed: "update: refused %s: version 0.0.9 is older than %s" % (
                 feed.url, RUNNING), None),
            ("10 MiB feed", lambda: feeds.big_feed(self.server, "big", NEWER, downloads),
             [], lambda feed: "more than 65536 bytes", None),
            ("never answers", lambda: feeds.never_answers(self.server, "silent"),
             [], lambda url: 'update: check failed: Get "%s' % url, "3s"),
        ]
        self.as_installed_by_the_setup()
        for name, make, before, refusal, timeout in cases:
            with self.subTest(name):
                feed = make()
                service, tree = self.start_watching(feed if isinstance(feed, str) else feed.url,
                                                    timeout)
                lines = self.check(count=len(before) + 1)
                self.assertEqual(lines[:-1], before)
                self.assertEqual(len(lines), len(before) + 1, lines)
                self.assertIn(refusal(feed), lines[-1])
                self.assert_nothing_installed_and_uploads_go_on(service, tree)
                # Still one line: the refusal is not tried again by itself.
                self.assertEqual([m for m in self.log_messages() if is_update_line(m)], lines)
                self.stop_agent()
                os.remove(self.log_path)

    def offered_once(self, feed, kind):
        self.start_watching(feed.url)
        lines = self.check()
        self.assertEqual(lines, ["update: razuviz %s is available" % NEWER])
        lines = self.check(count=2)
        self.assertEqual(lines, ["update: razuviz %s is available" % NEWER] * 2)
        told = [m for m in self.log_messages() if m.startswith("agent: notification: ")]
        self.assertEqual(len(told), 1, told)
        offer = "agent: notification: razuviz %s is available: " % NEWER
        self.assertTrue(told[0].startswith(offer), told)
        self.assertIn(feed.downloads[kind]["url"], told[0])
        self.assertFalse([m for m in self.log_messages() if m.startswith("update: installing")])
        self.assertFalse(os.path.exists(os.path.join(self.updates, "razuviz-%s-setup.exe" % NEWER)))
        # Nothing was asked of the download itself.
        self.assertNotIn("/" + os.path.relpath(feed.files[kind], self.server.folder),
                         self.server.requests())

    def test_a_newer_version_with_updates_turned_off_is_offered_once(self):
        self.as_installed_by_the_setup()
        feed = feeds.newer(self.server, "off", NEWER, {"setup": SETUP_BYTES, "zip": SETUP_BYTES})
        self.start_watching(feed.url)
        self.menu("install-updates")
        self.wait_for_message(lambda m: m.startswith("agent: updates are no longer installed"))
        self.stop_agent()
        os.remove(self.log_path)
        self.offered_once(feed, "setup")

    def test_a_newer_version_for_a_zip_copy_is_offered_once(self):
        feed = feeds.newer(self.server, "zip", NEWER, {"setup": SETUP_BYTES, "zip": SETUP_BYTES})
        self.offered_once(feed, "zip")

    def test_a_setup_that_fails_is_told_once_and_the_agent_goes_on(self):
        # A program that ends with status 2 when given only /S stands for the setup.
        with open(END_PROCESS, "rb") as f:
            failing = f.read()
        self.as_installed_by_the_setup()
        feed = feeds.newer(self.server, "failing", NEWER, {"setup": failing})
        service, tree = self.start_watching(feed.url)
        self.menu("check-for-updates")
        why = "its setup ended with status 2; this version runs on and uploads"
        failed = "update: razuviz could not be updated to %s: %s" % (NEWER, why)
        self.wait_for_message(lambda m: m == failed)
        lines = [m for m in self.log_messages() if is_update_line(m)]
        self.assertEqual(lines, ["update: razuviz %s is available" % NEWER,
                                 "update: installing razuviz %s from %s" % (
                                     NEWER, wine_folder("LOCALAPPDATA")[0] +
                                     r"\razuviz\updates\razuviz-%s-setup.exe" % NEWER),
                                 failed])
        self.wait_for_message(lambda m: m == "agent: notification: razuviz could not be updated "
                              "to %s: %s" % (NEWER, why))
        self.assertNotIn("pending", os.listdir(self.updates))
        # That version is not tried again by itself; uploads go on.
        self.assertEqual(self.check(count=4)[-1], "update: razuviz %s is available" % NEWER)
        time.sleep(2)
        self.assertEqual(len([m for m in self.log_messages() if is_update_line(m)]), 4)
        tree.add_run(A, "profile1", "0009.run", b"after the check")
        wait_until(lambda: any("0009.run" in harness.upload_of(self, r).filenames
                               for r in list(service.requests)), 30, "the run after the check")

    def signed_copy_of_the_agent(self):
        """razuvizw.exe signed with a certificate of its own, beside razuviz.exe,
        in a folder the uninstall entry names: the setup's copy."""
        exe = self.copy_of_the_agent("signed")
        folder = os.path.join(self.tmp, "signed")
        cert, key = os.path.join(self.tmp, "sign.pem"), os.path.join(self.tmp, "sign.key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=razuviz test signer", "-keyout", key, "-out", cert],
                       check=True, capture_output=True, timeout=60)
        agent = os.path.join(folder, "razuvizw.exe")
        subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-in", agent,
                        "-out", agent + ".signed"], check=True, capture_output=True, timeout=60)
        os.replace(agent + ".signed", agent)
        code, out = wine(["reg", "add", UNINSTALL_KEY, "/v", "InstallLocation", "/d",
                          TARGET.program_path(folder), "/f"])
        self.assertEqual(code, 0, out)
        return exe

    @unittest.skipUnless(shutil.which("osslsigncode") and shutil.which("openssl"),
                         "needs osslsigncode and openssl")
    def test_a_signed_agent_refuses_a_setup_not_signed_as_it_is(self):
        exe = self.signed_copy_of_the_agent()
        feed = feeds.newer(self.server, "unsigned", NEWER, {"setup": SETUP_BYTES})
        service, tree = self.start_watching(feed.url, exe=exe)
        lines = self.check(count=2)
        self.assertEqual(lines[0], "update: razuviz %s is available" % NEWER)
        self.assertTrue(lines[1].startswith("update: refused %s: not signed as Windows trusts "
                                            "(WinVerifyTrust status " % setup_url(feed)), lines)
        self.assertTrue(lines[1].endswith("as razuviz is by CN=razuviz test signer"), lines)
        self.assert_nothing_installed_and_uploads_go_on(service, tree)

    def write_in_updates(self, name, data):
        os.makedirs(self.updates, exist_ok=True)
        with open(os.path.join(self.updates, name), "wb") as f:
            f.write(data)

    def test_the_agent_after_a_setup_tells_how_it_went_once(self):
        notice = "agent: notification: razuviz could not be updated to %s: " % NEWER
        cases = [
            (RUNNING.encode() + b"\r\n", "update: razuviz was updated to %s" % RUNNING,
             "agent: notification: razuviz was updated to %s: " % RUNNING),
            (NEWER.encode() + b"\n",
             "update: razuviz could not be updated to %s: its setup did not install it; "
             "razuviz %s runs on" % (NEWER, RUNNING), notice),
        ]
        self.as_installed_by_the_setup()
        for marker, line, told in cases:
            with self.subTest(line):
                self.write_in_updates("pending", marker)
                # What the running version no longer needs goes; a newer download stays.
                self.write_in_updates("razuviz-0.0.9-setup.exe", b"old")
                self.write_in_updates("razuviz-%s-setup.exe.part" % RUNNING, b"old")
                self.write_in_updates("razuviz-%s-setup.exe" % NEWER, b"new")
                self.start_watching(self.server.url("none/update.json"))
                self.assertEqual([m for m in self.log_messages() if is_update_line(m)], [line])
                wait_until(lambda: [m for m in self.log_messages() if m.startswith(told)], 15,
                           "the notification")
                self.assertEqual(sorted(os.listdir(self.updates)),
                                 sorted(["razuviz-%s-setup.exe" % NEWER] +
                                        (["failed"] if told == notice else [])))
                # Told once: the next agent says nothing of it.
                self.stop_agent()
                self.start_watching(self.server.url("none/update.json"))
                self.assertEqual([m for m in self.log_messages() if is_update_line(m)], [line])
                self.stop_agent()
                os.remove(self.log_path)

    def test_a_server_that_never_answers_holds_only_the_check(self):
        url = feeds.never_answers(self.server, "held")
        service, tree = self.start_watching(url, timeout="15s")
        self.menu("check-for-updates")
        self.assertTrue(self.server.wait_for_request("/held/update.json.minisig", 20))
        self.menu("check-for-updates")  # one check at a time: this one is answered by it
        # The icon and uploads go on meanwhile.
        tree.add_run(A, "profile1", "0005.run", b"during the check")
        self.menu("upload-now")
        wait_until(lambda: any("0005.run" in harness.upload_of(self, r).filenames
                               for r in list(service.requests)), 10, "the upload during the check")
        self.assertEqual([m for m in self.log_messages() if is_update_line(m)], [])
        self.wait_for_message(is_update_line, timeout=30)
        time.sleep(3)
        lines = [m for m in self.log_messages() if is_update_line(m)]
        self.assertEqual(len(lines), 1, lines)
        failed = 'update: check failed: Get "%s.minisig": ' % url
        self.assertTrue(lines[0].startswith(failed), lines)

    def test_a_check_asked_for_during_a_pass_waits_for_its_end(self):
        self.as_installed_by_the_setup()
        feed = feeds.newer(self.server, "during", RUNNING, {"setup": SETUP_BYTES})
        service, tree = self.service_and_tree()
        service.default_delay = 5.0  # the first pass's upload takes a while
        self.start_agent(["-endpoint", service.url(), "-save-root", tree.arg, "-nickname",
                          self.marker, "-interval", "1m"],
                         env={"DISPLAY": DISPLAY["DISPLAY"], "RAZUVIZ_UPDATE_FEED": feed.url})
        self.wait_for_message(lambda m: m == ICON_ADDED)
        self.assertTrue(service.wait_for_requests(1), "no upload came")
        self.menu("check-for-updates")
        messages = self.wait_for_message(is_update_line)
        newest = messages.index("update: razuviz %s is the newest" % RUNNING)
        watching = [i for i, m in enumerate(messages) if m.startswith("watching ")]
        self.assertTrue(watching and watching[0] < newest, messages)

    def test_the_newest_is_said_so(self):
        self.as_installed_by_the_setup()
        feed = feeds.newer(self.server, "same", RUNNING, {"setup": SETUP_BYTES})
        self.start_watching(feed.url)
        self.assertEqual(self.check(), ["update: razuviz %s is the newest" % RUNNING])


def main():
    if not AGENT or not os.path.exists(AGENT) or not isinstance(TARGET, harness.WineTarget):
        print("skipped: the agent is a Windows program (RAZUVIZW_BIN=%r, wrapper %r)" % (
            AGENT, TARGET.wrapper))
        return harness.SKIP
    if not shutil.which("Xvfb") or not DRIVER:
        print("skipped: needs Xvfb (Debian's xvfb) and agent_driver.exe (%r)" % DRIVER)
        return harness.SKIP
    if not feeds.have_minisign() or not feeds.build_secret_key():
        print("skipped: needs minisign and RAZUVIZ_UPDATE_SECRET_KEY")
        return harness.SKIP
    test_tray.start_desktop()
    try:
        tests = unittest.TestLoader().loadTestsFromTestCase(Updates)
        result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(tests)
    finally:
        test_tray.stop_desktop()
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
