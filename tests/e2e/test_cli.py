"""The command line as a user types it: usage listing, option errors, the save
root's default and the exit statuses."""

import os
import pty
import select
import time
import unittest

import harness
from harness import TARGET, run

A = "76561198000000001"


def usage(save_root_default):
    text = ("Usage of %s:\n"
            "  -endpoint string\n"
            "    \tupload endpoint (default \"%s\")\n"
            "  -interval duration\n"
            "    \tpoll interval when watching (default 1m0s)\n"
            "  -nickname string\n"
            "    \tnickname to claim on first upload\n"
            "  -save-root string\n"
            "    \tBrindlemoor data directory" % (TARGET.argv0(), TARGET.default_endpoint))
    if save_root_default:
        text += ' (default "%s")' % save_root_default.replace("\\", "\\\\").replace('"', '\\"')
    text += ("\n"
             "  -watch\n"
             "    \tkeep running and upload new runs as they appear\n")
    return text.encode()


class UsageAndOptionErrors(harness.TempDirTestCase):
    def setUp(self):
        super().setUp()
        os.makedirs(os.path.join(self.tmp, "home"))
        self.home = TARGET.program_path(os.path.join(self.tmp, "home"))
        self.home_default = TARGET.path(self.home, "AppData", "Roaming", "Brindlemoor")

    def test_help_lists_options_with_the_home_default(self):
        for args in (["-h"], ["--help"], ["-help=false"], ["-nickname", "x", "-h"]):
            with self.subTest(args=args):
                r = run(args, env={"HOME": self.home})
                self.assertEqual(r.returncode, 0)
                self.assertQuiet(r)
                self.assertEqual(r.stderr, usage(self.home_default))

    def test_help_with_appdata_set(self):
        # The default is shown quoted: a '"' (where names can hold one) and
        # every backslash are escaped.
        weird = "w\u00e9 ird" if TARGET.limit("posix names") else 'we"ird'
        appdata = TARGET.program_path(os.path.join(self.tmp, "roaming", weird))
        r = run(["-h"], env={"HOME": self.home, "APPDATA": appdata})
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stderr, usage(TARGET.path(appdata, "Brindlemoor")))

    def test_help_without_home_shows_no_save_root_default(self):
        r = run(["-h"], env={})
        self.assertEqual((r.returncode, r.stderr), (0, usage("")))

    def test_rejected_command_lines(self):
        cases = [
            (["-interval", "60"], 'invalid value "60" for flag -interval: parse error'),
            (["-interval=1h 30m"], 'invalid value "1h 30m" for flag -interval: parse error'),
            (["-interval", "5d"], 'invalid value "5d" for flag -interval: parse error'),
            (["-bogus"], "flag provided but not defined: -bogus"),
            (["--Watch"], "flag provided but not defined: -Watch"),
            (["-save-root", "/x", "-endpoint"], "flag needs an argument: -endpoint"),
            (["-watch=maybe"], 'invalid boolean value "maybe" for -watch: parse error'),
            (["---x"], "bad flag syntax: ---x"),
            (["-=x"], "bad flag syntax: -=x"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = run(args, env={"HOME": self.home})
                self.assertEqual(r.returncode, 2)
                self.assertQuiet(r)
                self.assertEqual(r.stderr, message.encode() + b"\n" + usage(self.home_default))

    def test_no_save_root(self):
        cases = [
            ({}, []),
            ({"HOME": ""}, []),
            ({"HOME": self.home}, ["-save-root="]),
            ({"HOME": self.home}, ["--save-root", ""]),
        ]
        for env, args in cases:
            with self.subTest(env=env, args=args):
                r = run(args + ["-endpoint", "http://127.0.0.1:9/api/upload"], env=env)
                self.assertEqual(r.returncode, 1)
                self.assertQuiet(r)
                self.assertEqual(r.messages, ["could not determine the save directory; pass -save-root"])


class SaveRootDefault(harness.TempDirTestCase):
    def test_home_gives_the_default_save_root(self):
        service = self.service()
        service.statuses["r.run"] = "Stored"  # so the log names the path
        home = os.path.join(self.tmp, "home")
        root = os.path.join(home, "AppData", "Roaming", "Brindlemoor")
        tree = harness.SaveTree(os.path.join(home, "AppData", "Roaming"))
        tree.add_run(A, "profile1", "r.run", b"r")
        r = run(["-endpoint", service.url()], env={"HOME": TARGET.program_path(home)})
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.messages, [
            'unexpected status "Stored" for ' + TARGET.path(TARGET.program_path(root), "steam", A, "profile1", "saves", "history", "r.run"),
            'uploaded as "": map[Stored:1]'])

    def test_appdata_takes_precedence_over_home(self):
        appdata = os.path.join(self.tmp, "appdata")
        os.makedirs(os.path.join(appdata, "Brindlemoor"))
        r = run(["-endpoint", "http://127.0.0.1:9/api/upload"],
                env={"HOME": TARGET.program_path(os.path.join(self.tmp, "home")),
                     "APPDATA": TARGET.program_path(appdata)})
        steam = TARGET.path(TARGET.program_path(appdata), "Brindlemoor", "steam")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(len(r.messages), 1)
        self.assertTrue(r.messages[0].startswith("scan: reading %s: open %s: " % (steam, steam)), r.messages)

    def test_parsing_stops_at_the_first_plain_argument(self):
        tree = self.tree()
        # "-watch false": false is a plain argument, so watch is on and the
        # interval that follows is never read.
        w = self.watch(["-save-root", tree.arg, "-watch", "false", "-interval", "5m"])
        w.wait_for("watching %s every 1m0s" % tree.arg, timeout=20)
        self.assertEqual(w.messages, ["no run files under " + tree.arg,
                                      "watching %s every 1m0s" % tree.arg])
        # Options after "--" or "-" are ignored as well.
        for stop in ("--", "-", ""):
            with self.subTest(stop=stop):
                r = run(["-save-root", tree.arg, stop, "-save-root="])
                self.assertEqual((r.returncode, r.messages), (0, ["no run files under " + tree.arg]))


class WatchWithoutPositiveInterval(harness.TempDirTestCase):
    def test_zero_and_negative_intervals_end_after_the_first_pass(self):
        tree = self.tree()
        for given, printed in (("0", "0s"), ("-1m30s", "-1m30s"), ("0s", "0s"), ("-1ns", "-1ns")):
            with self.subTest(interval=given):
                r = run(["-save-root", tree.arg, "-watch", "-interval=" + given], timeout=30)
                self.assertEqual(r.returncode, 2)
                self.assertQuiet(r)
                self.assertEqual(r.messages, [
                    "no run files under " + tree.arg,
                    "watching %s every %s" % (tree.arg, printed),
                    "cannot watch with interval %s: it must be positive" % printed])

    def test_interval_is_ignored_without_watch(self):
        tree = self.tree()
        r = run(["-save-root", tree.arg, "-interval", "0"])
        self.assertEqual((r.returncode, r.messages), (0, ["no run files under " + tree.arg]))



class ConsoleWindowOfItsOwn(harness.TempDirTestCase):
    """Started from Explorer, razuviz.exe is alone on a console window that
    closes as it ends: it waits for Enter after a one-shot run. Under wine a
    program started on a terminal is alone on its console as well."""

    def setUp(self):
        super().setUp()
        if not isinstance(TARGET, harness.WineTarget):
            self.skipTest("a console window of its own is Windows'")

    def on_terminal(self, argv, env, answer_after=None, timeout=60):
        """Runs argv on a terminal; once the output holds answer_after, waits a
        second, checks that the program still runs, and presses Enter. Returns
        (exit status, output, whether it still ran before Enter)."""
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.execvpe(argv[0], argv, env)
            finally:
                os._exit(127)
        out, waited, deadline = b"", None, time.monotonic() + timeout
        try:
            while time.monotonic() < deadline:
                ready, _, _ = select.select([fd], [], [], 0.2)
                if ready:
                    try:
                        data = os.read(fd, 4096)
                    except OSError:
                        break
                    if not data:
                        break
                    out += data
                if answer_after and waited is None and answer_after.encode() in out:
                    time.sleep(1)
                    waited = os.waitpid(pid, os.WNOHANG) == (0, 0)
                    os.write(fd, b"\r")
            else:
                os.kill(pid, 9)
                self.fail("still running after %ss: %r" % (timeout, out))
        finally:
            os.close(fd)
        _, status = os.waitpid(pid, 0)
        return os.waitstatus_to_exitcode(status), out.decode("utf-8", "replace"), waited

    def test_alone_on_its_console_it_waits_for_enter(self):
        tree = self.tree()
        prompt = "Press Enter to close this window."
        argv, env = TARGET.launch(["-save-root", tree.arg], {})
        code, out, waited = self.on_terminal(argv, env, answer_after=prompt)
        self.assertEqual(code, 0, out)
        self.assertIn("no run files under ", out)  # the console wraps the path
        self.assertTrue(waited, out)
        # Started from a console (cmd here), a script or the agent, it ends at once.
        code, out, _ = self.on_terminal(
            TARGET.wrapper + ["cmd", "/c", TARGET.exe, "-save-root", tree.arg], env)
        self.assertEqual(code, 0, out)
        self.assertIn("no run files under ", out)  # the console wraps the path
        self.assertNotIn(prompt, out)


if __name__ == "__main__":
    unittest.main()
