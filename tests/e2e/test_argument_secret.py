#!/usr/bin/python3
"""The endpoint's password in razuviz's arguments: what other users see of a
running razuviz (ps, /proc/PID/cmdline) shows it as ***, while the service
still gets it; and the password an agent hands through the environment
(RAZUVIZ_ENDPOINT_PASSWORD), which never reaches the arguments or the log.
Linux only: elsewhere the suite reports itself skipped (77)."""

import base64
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402

A = "76561198000000001"
WATCH = os.environ.get("RAZUVIZ_WATCH_BIN", "")
OTHER_USER = "nobody"  # an unprivileged account every Debian system has


def read_cmdline(pid, user=None):
    """The process's arguments as /proc shows them, read as `user` (None: as ourselves)."""
    out = subprocess.run(["cat", "/proc/%d/cmdline" % pid], user=user, check=True,
                         capture_output=True, timeout=10).stdout
    return out


class HiddenPassword(harness.TempDirTestCase):
    def start(self, endpoint_args):
        service = self.service()
        tree = self.tree()
        tree.add_run(A, "profile1", "a.run", b"run a")
        args = endpoint_args(service.url().replace("http://", "http://user:secret@")) + [
            "-save-root", tree.arg, "-watch", "-interval", "1h"]
        w = self.watch(args)
        w.wait_for(lambda m: m.startswith("watching "))
        return service, w

    def test_ps_shows_the_password_as_stars_in_every_form_of_the_option(self):
        forms = {
            "-endpoint URL": lambda url: ["-endpoint", url],
            "--endpoint URL": lambda url: ["--endpoint", url],
            "-endpoint=URL": lambda url: ["-endpoint=" + url],
            "--endpoint=URL": lambda url: ["--endpoint=" + url],
        }
        for name, form in forms.items():
            with self.subTest(form=name):
                service, w = self.start(form)
                shown = read_cmdline(w.proc.pid)
                self.assertNotIn(b"secret", shown)
                self.assertIn(b"user:***@127.0.0.1:%d/api/upload" % service.port, shown)
                self.assertIn(b"\0-save-root\0", shown, "the other arguments stay as they were")
                self.assertTrue(shown.endswith(b"\0-interval\x001h\0"), shown)
                ps = subprocess.run(["ps", "-o", "args=", "-p", str(w.proc.pid)],
                                    capture_output=True, timeout=10).stdout
                self.assertNotIn(b"secret", ps)
                self.assertIn(b"user:***@", ps)
                # razuviz itself still sends the password it was given.
                self.assertEqual(service.requests[0].header("Authorization"),
                                 "Basic " + base64.b64encode(b"user:secret").decode())
                w.stop()

    def test_razuviz_watch_in_front_hides_it_too(self):
        # razuviz-watch, the Linux agent, starts razuviz with the options file's endpoint: its
        # own arguments, which ps shows too, never hold it.
        if not WATCH or not os.path.exists(WATCH):
            self.skipTest("RAZUVIZ_WATCH_BIN=%r is not a program" % WATCH)
        service = self.service()
        tree = self.tree()
        tree.add_run(A, "profile1", "a.run", b"run a")
        url = service.url().replace("http://", "http://user:secret@")
        home = os.path.join(self.tmp, "home")
        os.makedirs(os.path.join(home, ".config", "razuviz"))
        with open(os.path.join(home, ".config", "razuviz", "options"), "w") as f:
            f.write("-endpoint '%s'\n-save-root '%s'\n-interval 1h\n" % (url, tree.arg))
        proc = subprocess.Popen([WATCH, harness.TARGET.binary],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env={"PATH": os.environ["PATH"], "HOME": home})
        self.addCleanup(proc.wait, 20)
        self.addCleanup(proc.terminate)
        self.assertTrue(service.wait_for_requests(1, timeout=20))
        with open("/proc/%d/task/%d/children" % (proc.pid, proc.pid)) as f:
            child = int(f.read().split()[0])
        shown = read_cmdline(proc.pid)
        self.assertNotIn(b"secret", shown)
        self.assertEqual(shown, WATCH.encode() + b"\0" + harness.TARGET.binary.encode() + b"\0")
        # razuviz is handed the endpoint without the password, which goes in its environment.
        shown = read_cmdline(child)
        self.assertNotIn(b"secret", shown)
        self.assertIn(b"\0http://user@127.0.0.1:%d/api/upload\0" % service.port, shown)
        self.assertEqual(service.requests[0].header("Authorization"),
                         "Basic " + base64.b64encode(b"user:secret").decode())

    def test_another_user_reads_no_password(self):
        if os.geteuid() != 0:
            self.skipTest("only root can read the arguments as another user")
        _, w = self.start(lambda url: ["-endpoint", url])
        shown = read_cmdline(w.proc.pid, user=OTHER_USER)
        self.assertIn(b"user:***@", shown)
        self.assertNotIn(b"secret", shown)


class PasswordFromTheEnvironment(harness.TempDirTestCase):
    VARIABLE = "RAZUVIZ_ENDPOINT_PASSWORD"

    def basic(self, credentials):
        return "Basic " + base64.b64encode(credentials).decode()

    def test_the_variable_completes_an_endpoint_that_names_its_user(self):
        cases = [
            # (user info in -endpoint, the variable, the credentials the service gets)
            ("user", "secret", b"user:secret"),
            ("user", "p%40ss%3Aw", b"user:p@ss:w"),  # as the URL writes it, percent-encoded
            ("user:given", "secret", b"user:given"),  # a password on the command line wins
            ("user", "", b"user:"),  # empty is unset: the user alone, as before
        ]
        for userinfo, value, credentials in cases:
            with self.subTest(userinfo=userinfo, value=value):
                service = self.service()
                tree = self.tree("save-%d" % len(service.requests))
                tree.add_run(A, "profile1", "a.run", b"run a")
                url = service.url().replace("http://", "http://%s@" % userinfo)
                w = self.watch(["-endpoint", url, "-save-root", tree.arg, "-watch", "-interval",
                                "1h"], env={self.VARIABLE: value})
                w.wait_for(lambda m: m.startswith("watching "))
                shown = read_cmdline(w.proc.pid)
                self.assertIn(b"%s@127.0.0.1" % userinfo.encode().replace(b":given", b":***"),
                              shown)
                if value:
                    self.assertNotIn(value.encode(), shown)
                header = service.requests[0].header("Authorization")
                self.assertEqual(header, self.basic(credentials))
                w.stop()

    def test_no_log_line_shows_the_password(self):
        # Nothing listens on the port: the failure names the URL, its password as ***.
        port = harness.free_port()
        tree = self.tree()
        tree.add_run(A, "profile1", "a.run", b"run a")
        url = "http://user@127.0.0.1:%d/api/upload" % port
        result = harness.run(["-endpoint", url, "-save-root", tree.arg],
                             env={self.VARIABLE: "hunter2"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn(b"hunter2", result.stderr)
        self.assertTrue(result.messages[0].startswith(
            'upload for %s: Post "http://user:***@127.0.0.1:%d/api/upload": ' % (A, port)),
            result.messages)


def main():
    if not sys.platform.startswith("linux") or harness.TARGET.wrapper:
        print("skipped: the arguments are hidden where /proc shows them (Linux)")
        return harness.SKIP
    if not harness.TARGET.binary or not os.path.exists(harness.TARGET.binary):
        print("skipped: RAZUVIZ_BIN=%r is not a program" % harness.TARGET.binary)
        return harness.SKIP
    return harness.run_module(__name__)


if __name__ == "__main__":
    sys.exit(main())
