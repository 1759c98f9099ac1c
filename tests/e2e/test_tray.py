#!/usr/bin/python3
"""The agent's notification-area icon under wine, in a virtual desktop with a
taskbar on Xvfb: the icon is added, its menu's commands do what they say (sent
as the window's own command messages by agent_driver.exe), and what needs the
player is told.

Run as a program (CTest's e2e_tray): as test_agent.py, and RAZUVIZ_AGENT_DRIVER
names agent_driver.exe; without the agent, wine or Xvfb the suite exits 77.
For its run, wine's default desktop is the virtual desktop "shell" (the one
with a taskbar), on an Xvfb display of its own; both go when it ends.
"""

import os
import shutil
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402
import test_agent  # noqa: E402
from harness import TARGET, wait_until  # noqa: E402
from test_agent import A, AGENT, END_PROCESS, AgentTestCase, children_with, wine  # noqa: E402

DRIVER = os.environ.get("RAZUVIZ_AGENT_DRIVER", "")
EXPLORER_KEY = r"HKCU\Software\Wine\Explorer"
ICON_ADDED = "agent: icon added to the notification area"
DISPLAY = {}


def start_desktop():
    """An Xvfb display, and wine's default desktop a virtual one with a taskbar on it."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    if not number:
        xvfb.kill()
        raise AssertionError("Xvfb did not start")
    DISPLAY.update({"DISPLAY": ":" + number, "xvfb": xvfb})
    # "shell" is the name wine gives a desktop with a taskbar and its notification area.
    for key, name, value in ((EXPLORER_KEY, "Desktop", "shell"),
                             (EXPLORER_KEY + r"\Desktops", "shell", "1024x768")):
        code, out = wine(["reg", "add", key, "/v", name, "/d", value, "/f"])
        if code != 0:
            raise AssertionError("reg add %s: %s" % (key, out))


def stop_desktop():
    wine(["reg", "delete", EXPLORER_KEY, "/v", "Desktop", "/f"])
    wine(["reg", "delete", EXPLORER_KEY + r"\Desktops", "/v", "shell", "/f"])
    if "xvfb" in DISPLAY:
        DISPLAY["xvfb"].kill()
        DISPLAY["xvfb"].wait(10)


def on_desktop(extra=None):
    """Variables for a wine program on the suite's desktop."""
    env = {"DISPLAY": DISPLAY["DISPLAY"]}
    env.update(extra or {})
    return test_agent.wine_environment(env)


class Icon(AgentTestCase):
    def driver(self, *args, timeout=60):
        return wine([TARGET.program_path(os.path.abspath(DRIVER))] + list(args), timeout=timeout,
                    env=on_desktop())

    def start_on_desktop(self, options):
        return self.start_agent(options, env={"DISPLAY": DISPLAY["DISPLAY"]})

    def options(self, service, tree, interval="2s"):
        return ["-endpoint", service.url(), "-save-root", tree.arg, "-nickname", self.marker,
                "-interval", interval]

    def menu(self, command):
        code, out = self.driver("menu", command)
        self.assertEqual(code, 0, "menu %s: %s" % (command, out))

    def test_the_menu_does_what_it_says(self):
        service, tree = self.service_and_tree()
        agent = self.start_on_desktop(self.options(service, tree))
        self.wait_for_message(lambda m: m == ICON_ADDED)
        self.wait_for_message(lambda m: m.startswith("watching "))
        self.assertTrue(service.wait_for_requests(1), "no request came")

        with self.subTest("upload now: a pass at once, which sends only the new run"):
            tree.add_run(A, "profile1", "0003.run", b"third")
            self.menu("upload-now")
            self.assertTrue(service.wait_for_requests(2, timeout=15), "no request came")
            self.assertEqual(harness.upload_of(self, service.requests[1]).filenames, ["0003.run"])
            self.wait_for_message(lambda m: m == "agent: upload now: starting razuviz.exe again")

        with self.subTest("pause: silent over two intervals, even with a new run"):
            self.menu("pause")
            self.wait_for_message(lambda m: m.startswith("agent: uploads paused"))
            wait_until(lambda: not children_with(self.marker), 20, "razuviz.exe to end")
            tree.add_run(A, "profile1", "0002.run", b"second")
            before = len(service.requests)
            time.sleep(5)
            self.assertEqual(len(service.requests), before)

        with self.subTest("resume: the new run goes up"):
            self.menu("resume")
            self.assertTrue(service.wait_for_requests(before + 1, timeout=15), "no request came")
            names = harness.upload_of(self, service.requests[before]).filenames
            self.assertIn("0002.run", names)

        with self.subTest("start at log-on: the Run value comes and goes"):
            self.assertIsNone(self.run_value())
            self.menu("start-at-log-on")
            value = wait_until(self.run_value, 15, "the Run value")
            self.assertIn(self.marker, value)
            self.assertIn("-interval 2s", value)
            self.menu("start-at-log-on")
            wait_until(lambda: self.run_value() is None, 15, "the Run value to go")

        with self.subTest("open log: the log in a text editor"):
            self.menu("open-log")
            code, title = self.driver("find-window", "razuviz.log", "20", "close")
            self.assertEqual(code, 0, title)

        with self.subTest("open save folder"):
            self.menu("open-save-folder")
            code, title = self.driver("find-window", "Brindlemoor", "20", "close")
            self.assertEqual(code, 0, title)

        with self.subTest("quit: the agent and razuviz.exe end"):
            self.menu("quit")
            self.assertEqual(agent.wait(30), 0)
            wait_until(lambda: not children_with(self.marker), 20, "razuviz.exe to end")
            self.assertIn("agent: quit from the notification-area menu", self.log_messages())

    def test_a_refusal_is_told_and_the_icon_stays_until_quit(self):
        agent = self.start_on_desktop(["-nickname", self.marker, "-intervall", "5m"])
        told = self.wait_for_message(lambda m: m.startswith("agent: notification: "))
        notification = [m for m in told if m.startswith("agent: notification: ")][0]
        self.assertEqual(
            notification,
            "agent: notification: razuviz stopped: the options need fixing: flag provided but "
            "not defined: -intervall Run razuvizw.exe -install again with the option fixed.")
        time.sleep(2)
        self.assertIsNone(agent.poll(), "the agent ended; its icon is gone")
        self.menu("quit")
        self.assertEqual(agent.wait(30), 2)

    def test_the_first_runs_stored_after_install_are_told(self):
        service, tree = self.service_and_tree()
        tree.add_run(A, "profile1", "0002.run", b"second")
        code, out = wine([self.exe, "-install"] + self.options(service, tree, "1h"),
                         env=on_desktop())
        self.assertEqual(code, 0, out)
        self.wait_for_message(lambda m: m == "agent: notification: razuviz works: 2 runs stored")
        self.assertEqual(len(service.requests), 1)

    def end_razuviz_and_read_the_pause(self, count):
        """Ends the count-th razuviz.exe as "End task" does, once it watches; the
        agent's line that follows."""
        self.wait_for_message(lambda m: m.startswith("watching "), count=count)
        code, out = wine([TARGET.program_path(END_PROCESS), str(self.started_ids()[-1]), "1"])
        self.assertEqual(code, 0, out)
        exits = [m for m in self.wait_for_message(self.is_exit, count=count) if self.is_exit(m)]
        return exits[-1]

    @staticmethod
    def is_exit(message):
        return message.startswith("agent: razuviz.exe exited ")

    def test_the_pauses_grow_and_upload_now_starts_them_over(self):
        tree = harness.SaveTree(os.path.join(self.tmp, "empty"))
        self.start_agent(["-save-root", tree.arg, "-nickname", self.marker],
                         env={"DISPLAY": DISPLAY["DISPLAY"], "RAZUVIZ_AGENT_RESTART_PAUSE": "2s"})
        self.wait_for_message(lambda m: m == ICON_ADDED)
        for count, pause in ((1, "2s"), (2, "4s"), (3, "8s")):
            self.assertEqual(self.end_razuviz_and_read_the_pause(count),
                             "agent: razuviz.exe exited with status 1; starting it again in "
                             + pause)
        # In the middle of the 8 s: "Upload now" starts it at once, and the pauses over.
        start = time.monotonic()
        self.menu("upload-now")
        self.wait_for_message(lambda m: m.startswith(test_agent.STARTED), count=4, timeout=10)
        self.assertLess(time.monotonic() - start, 6)
        self.assertEqual(self.end_razuviz_and_read_the_pause(4),
                         "agent: razuviz.exe exited with status 1; starting it again in 2s")

    def menu_closed(self):
        code, out = self.driver("close-menu", "20")
        self.assertEqual(code, 0, "no menu showed: %s" % out)

    def test_a_second_start_shows_the_running_agents_menu_and_its_tick_follows_task_manager(self):
        service, tree = self.service_and_tree()
        self.start_on_desktop(self.options(service, tree, "1h"))
        self.wait_for_message(lambda m: m == ICON_ADDED)
        self.wait_for_message(lambda m: m.startswith("watching "))
        # A double-click on razuvizw.exe, as the Start menu's shortcut starts it.
        env = on_desktop()
        del env["RAZUVIZ_AGENT_NO_DIALOG"]

        # Its menu shows; the second agent leaves at once.
        self.assertEqual(wine([self.exe], env=env), (0, ""))
        self.menu_closed()
        self.assertIn("agent: another agent is already running in this session; this one exits",
                      self.log_messages())
        self.menu("start-at-log-on")
        wait_until(self.run_value, 15, "the Run value")
        # Task Manager's "Disable": the menu shows it unticked, and its click turns it on
        # again rather than removing the start.
        code, out = wine(["reg", "add", test_agent.APPROVED_KEY, "/v", "razuviz", "/t",
                          "REG_BINARY", "/d", "030000000000000000000000", "/f"])
        self.assertEqual(code, 0, out)
        self.menu("start-at-log-on")
        self.wait_for_message(
            lambda m: m == "agent: start at log-on turned on again (Task Manager had turned it off)")
        self.assertEqual(wine(["reg", "query", test_agent.APPROVED_KEY, "/v", "razuviz"])[0], 1)
        self.assertIsNotNone(self.run_value())
        self.assertEqual(len(children_with(self.marker)), 1)

    def test_send_all_runs_again_leaves_the_marker_and_starts_razuviz_again(self):
        service, tree = self.service_and_tree()
        self.start_on_desktop(self.options(service, tree, "1h"))
        self.wait_for_message(lambda m: m.startswith("watching "))
        marker = os.path.join(self.log_folder, "forget")
        if os.path.exists(marker):
            os.remove(marker)
        self.menu("send-all-again")
        self.wait_for_message(lambda m: m.startswith("watching "), count=2)
        messages = self.log_messages()
        self.assertIn("agent: send all runs again: razuviz.exe forgets the runs it sent as it "
                      "starts again", messages)
        self.assertIn("agent: upload now: starting razuviz.exe again", messages)
        # razuviz.exe deletes the marker once it has forgotten; one without a record leaves it.
        forgot = [m for m in messages if m.startswith("forgot the record of finished runs")]
        self.assertTrue(forgot or os.path.exists(marker), messages)

    def test_razuviz_missing_at_a_start_is_told_where(self):
        alone = os.path.join(self.tmp, "agent alone")
        os.makedirs(alone)
        shutil.copy(AGENT, alone)
        exe = TARGET.program_path(os.path.join(alone, "razuvizw.exe"))
        agent = self.start_agent(["-nickname", self.marker], env={"DISPLAY": DISPLAY["DISPLAY"]},
                                 exe=exe)
        told = self.wait_for_message(lambda m: m.startswith("agent: notification: "))
        self.assertIn("agent: notification: razuviz cannot start: razuviz.exe is missing: it was "
                      "looked for at %s\\razuviz.exe, beside razuvizw.exe. Take razuviz's setup "
                      "again, or put razuviz.exe back beside razuvizw.exe." %
                      TARGET.program_path(alone), told)
        time.sleep(2)
        self.assertIsNone(agent.poll(), "the agent ended; its icon is gone")
        self.menu("quit")
        self.assertEqual(agent.wait(30), 1)

    def test_upload_now_sends_no_run_the_record_remembers_and_send_all_again_sends_all(self):
        from scoring_service import ScoringService
        record = [os.path.join(self.log_folder, name) for name in (
            "finished-runs.db", "finished-runs.db-wal", "finished-runs.db-shm",
            "finished-runs.db-journal", "forget")]

        def forget_everything():
            for path in record:
                if os.path.exists(path):
                    os.remove(path)

        forget_everything()
        self.addCleanup(forget_everything)
        service = ScoringService().start()
        self.addCleanup(service.stop)
        tree = harness.SaveTree(os.path.join(self.tmp, "save"))
        for n in range(300):
            tree.add_run(A, "profile%d" % (n % 2 + 1), "%04d.run" % n, b"%04d" % n * 5120)

        def files_received(since=0):
            return [name for request in service.requests[since:]
                    for name in harness.upload_of(self, request).filenames]

        def record_lines():
            return [m for m in self.log_messages()
                    if m.startswith("read the record of finished runs from ")]

        self.start_on_desktop(self.options(service, tree, "1h"))
        self.wait_for_message(lambda m: m.startswith("watching "))
        wait_until(lambda: len(files_received()) == 300, 60, "the 300 runs")
        # The agent gave razuviz.exe its folder for the record: beside the log.
        self.assertEqual(len(record_lines()), 1)
        self.assertRegex(record_lines()[0], r"\\razuviz\\finished-runs\.db: 0 finished, ")

        with self.subTest("upload now: nothing the service finished goes again"):
            before = len(service.requests)
            self.menu("upload-now")
            self.wait_for_message(lambda m: m.startswith("watching "), count=2)
            self.assertTrue(record_lines()[1].endswith(
                ": 300 finished, 0 rejected, 0 changed or gone"), record_lines())
            time.sleep(2)
            self.assertEqual(len(service.requests), before)

        with self.subTest("send all runs again: all 300 go again"):
            self.menu("send-all-again")
            self.wait_for_message(lambda m: m.startswith("watching "), count=3)
            self.assertTrue([m for m in self.log_messages()
                             if m.startswith("forgot the record of finished runs for ")])
            wait_until(lambda: len(files_received(before)) == 300, 60, "the 300 runs again")
            self.assertEqual(sorted(files_received(before)), sorted(files_received()[:300]))
            self.assertFalse(os.path.exists(record[-1]), "the forget marker stayed")

    def test_the_icon_comes_back_when_the_taskbar_starts_again(self):
        service, tree = self.service_and_tree()
        self.start_on_desktop(self.options(service, tree, "1h"))
        self.wait_for_message(lambda m: m == ICON_ADDED)
        code, out = self.driver("taskbar-created")
        self.assertEqual(code, 0, out)
        self.wait_for_message(lambda m: m == ICON_ADDED, count=2)

    def test_a_double_click_before_install_sets_it_up_in_a_dialog(self):
        tree = harness.SaveTree(os.path.join(self.tmp, "save"))
        # The dialog and its boxes are what the test answers: nothing hides them.
        env = on_desktop()
        del env["RAZUVIZ_AGENT_NO_DIALOG"]
        proc = subprocess.Popen(TARGET.wrapper + [self.exe], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                                start_new_session=True)
        self.agents.append(proc)

        with self.subTest("an empty save folder is refused and the dialog stays"):
            code, out = self.driver("dialog", self.marker, "(empty)", "tick", "ok")
            self.assertEqual(code, 0, out)
            code, box = self.driver("close-box")
            self.assertEqual(code, 0, box)
            self.assertIn("could not determine the save directory; pass -save-root", box)
            self.assertIn("Change them and press OK again.", box)
            self.assertIsNone(self.run_value())

        with self.subTest("a save folder that does not exist is warned of, OK again keeps it"):
            missing = tree.arg + "\\not there"
            code, out = self.driver("dialog", "-", missing, "-", "ok")
            self.assertEqual(code, 0, out)
            code, box = self.driver("close-box")
            self.assertEqual(code, 0, box)
            self.assertIn("The save folder %s does not exist." % missing, box)
            self.assertIn("press OK again to keep it", box)
            self.assertIsNone(self.run_value())
            code, out = self.driver("dialog", "-", "-", "-", "ok")
            self.assertEqual(code, 0, out)
            code, box = self.driver("close-box")
            self.assertEqual(code, 0, box)
            self.assertIn("razuviz now runs in the background and starts at every log-on", box)
            self.assertEqual(proc.wait(30), 0)
            self.assertIn(missing, self.run_value())
            self.stop_agent()

        proc = subprocess.Popen(TARGET.wrapper + [self.exe], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                                start_new_session=True)
        self.agents.append(proc)
        with self.subTest("OK installs as -install would"):
            code, out = self.driver("dialog", self.marker, tree.arg, "-", "ok")
            self.assertEqual(code, 0, out)
            code, box = self.driver("close-box")
            self.assertEqual(code, 0, box)
            self.assertIn("razuviz now runs in the background and starts at every log-on", box)
            self.assertEqual(proc.wait(30), 0)
            value = self.run_value()
            self.assertIsNotNone(value)
            self.assertTrue(value.endswith(' -nickname %s -save-root "%s"' % (self.marker, tree.arg))
                            or value.endswith(" -nickname %s -save-root %s" % (self.marker, tree.arg)),
                            value)
            self.wait_for_message(lambda m: m.startswith(test_agent.STARTED) and self.marker in m)


def main():
    if not AGENT or not os.path.exists(AGENT) or not isinstance(TARGET, harness.WineTarget):
        print("skipped: the agent is a Windows program (RAZUVIZW_BIN=%r, wrapper %r)" % (
            AGENT, TARGET.wrapper))
        return harness.SKIP
    if not shutil.which("Xvfb") or not DRIVER:
        print("skipped: needs Xvfb (Debian's xvfb) and agent_driver.exe (%r)" % DRIVER)
        return harness.SKIP
    start_desktop()
    try:
        tests = unittest.TestLoader().loadTestsFromTestCase(Icon)
        result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(tests)
    finally:
        stop_desktop()
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
