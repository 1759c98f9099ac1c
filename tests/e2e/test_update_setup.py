#!/usr/bin/python3
"""A real update under wine, in a wine prefix of its own with a desktop on
Xvfb: the older setup installed and its agent set up, the newer setup
published in a local feed, the icon's "Check for updates" (agent_driver.exe);
then the installed agent is the newer version (its log's banner), started by
the setup with the options and the record kept, and says so once.

    python3 tests/e2e/test_update_setup.py OLD-setup.exe NEW-setup.exe
Env: RAZUVIZ_UPDATE_SECRET_KEY  the secret key whose public key both builds trust
     RAZUVIZ_AGENT_DRIVER       agent_driver.exe

The two setups are test builds of one commit (scripts/release.sh --test-build,
and --test-version 0.2.0 for the newer), or packaging/windows/stage.sh and
makensis over two mingw builds, the newer with RAZUVIZ_VERSION_OVERRIDE.
Exits 77 when wine, Xvfb, minisign, the key or the driver is missing.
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

import feeds  # noqa: E402
import harness  # noqa: E402
from feed_server import FeedServer  # noqa: E402
from test_setup import Wine  # noqa: E402

OLD, NEW = (os.path.abspath(a) for a in (sys.argv[1:3] if len(sys.argv) > 2 else ("", "")))
DRIVER = os.environ.get("RAZUVIZ_AGENT_DRIVER", "")
EXPLORER_KEY = r"HKCU\Software\Wine\Explorer"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
A = "76561198000000001"


def version_of(setup):
    return re.search(r"razuviz-(\d+\.\d+\.\d+)[^/]*-setup\.exe$", setup).group(1)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class RealUpdate(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="razuviz-update-setup-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.display = self.start_xvfb()
        os.makedirs(os.path.join(self.tmp, "feeds"))
        self.server = FeedServer(os.path.join(self.tmp, "feeds")).start()
        self.addCleanup(self.server.stop)
        self.feed_url = self.server.url("rel/update.json")
        self.wine = Wine(os.path.join(self.tmp, "prefix"))
        self.wine.env.update({"DISPLAY": self.display, "RAZUVIZ_UPDATE_FEED": self.feed_url})
        self.addCleanup(self.wine.stop)
        for key, name, value in ((EXPLORER_KEY, "Desktop", "shell"),
                                 (EXPLORER_KEY + r"\Desktops", "shell", "1024x768")):
            code, out = self.wine.run(["reg", "add", key, "/v", name, "/d", value, "/f"])
            self.assertEqual(code, 0, out)
        self.log = os.path.join(self.wine.local, "razuviz", "razuviz.log")
        self.folder = self.wine.echo("%LOCALAPPDATA%") + r"\Programs\razuviz"

    def start_xvfb(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 "1024x768x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        self.addCleanup(lambda: (xvfb.kill(), xvfb.wait(10)))
        self.assertTrue(number, "Xvfb did not start")
        return ":" + number

    def messages(self):
        try:
            with open(self.log, "rb") as f:
                return harness.parse_log(f.read())
        except FileNotFoundError:
            return []

    def wait_for(self, predicate, what, timeout=60):
        return harness.wait_until(lambda: [m for m in self.messages() if predicate(m)], timeout,
                                  what)

    def install_and_set_up(self, service, save):
        code, out = self.wine.run([windows_path(OLD), "/S"], timeout=180)
        self.assertEqual(code, 0, out)
        options = ["-endpoint", service.url(), "-save-root", windows_path(save), "-interval", "1m"]
        code, out = self.wine.run([self.folder + r"\razuvizw.exe", "-install"] + options)
        self.assertEqual(code, 0, out)
        self.wait_for(lambda m: m == "agent: icon added to the notification area", "the icon")
        self.wait_for(lambda m: m.startswith("watching "), "the first pass")
        self.assertTrue(service.wait_for_requests(1), "no upload came")

    def test_the_newer_setup_replaces_the_agent_and_keeps_its_options_and_record(self):
        from scoring_service import ScoringService
        service = ScoringService().start()
        self.addCleanup(service.stop)
        tree = harness.SaveTree(os.path.join(self.tmp, "save"))
        tree.add_run(A, "profile1", "0001.run", b"first")
        self.install_and_set_up(service, tree.root)
        run_value = self.wine.values(RUN_KEY)["razuviz"]
        old, new = version_of(OLD), version_of(NEW)
        feeds.newer(self.server, "rel", new, {"setup": NEW})
        code, out = self.wine.run([windows_path(os.path.abspath(DRIVER)), "menu",
                                   "check-for-updates"])
        self.assertEqual(code, 0, out)
        self.wait_for(lambda m: m.startswith("update: installing razuviz %s from " % new),
                      "the setup to start")
        self.wait_for(lambda m: re.match(r"^agent: razuvizw\.exe %s runs " % re.escape(new), m),
                      "the new agent's banner", timeout=120)
        self.wait_for(lambda m: m == "update: razuviz was updated to %s" % new, "the update line")
        messages = self.messages()
        self.assertIn("agent: upgraded from razuviz %s to %s" % (old, new), messages)
        told = [m for m in messages if m.startswith("agent: notification: razuviz was updated")]
        self.assertEqual(told, ["agent: notification: razuviz was updated to %s: It uploads your "
                                "runs as before." % new])
        self.assertEqual(self.wine.values(RUN_KEY)["razuviz"], run_value)
        # The record: the new razuviz read the run the old one sent and sends only new ones.
        self.wait_for(lambda m: m.startswith("read the record of finished runs from ") and
                      ": 1 finished" in m, "the record read by the new razuviz")
        sent = len(service.requests)
        tree.add_run(A, "profile1", "0002.run", b"second")
        self.wine.run([windows_path(os.path.abspath(DRIVER)), "menu", "upload-now"])
        self.assertTrue(service.wait_for_requests(sent + 1, timeout=60), "no upload after it")
        self.assertEqual(harness.upload_of(self, service.requests[sent]).filenames, ["0002.run"])
        self.wine.run([self.folder + r"\uninstall.exe", "/S"], timeout=120)


if __name__ == "__main__":
    if not (OLD.endswith("-setup.exe") and NEW.endswith("-setup.exe") and os.path.isfile(OLD)
            and os.path.isfile(NEW)):
        sys.exit("usage: test_update_setup.py OLD-setup.exe NEW-setup.exe")
    needs = [shutil.which(t) for t in ("wine", "Xvfb", "minisign")]
    if not all(needs) or not feeds.build_secret_key() or not os.path.isfile(DRIVER):
        print("test_update_setup: needs wine, Xvfb, minisign, RAZUVIZ_UPDATE_SECRET_KEY and "
              "RAZUVIZ_AGENT_DRIVER: skipped", file=sys.stderr)
        sys.exit(77)
    unittest.main(argv=sys.argv[:1], verbosity=2)
