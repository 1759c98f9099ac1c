#!/usr/bin/python3
"""The windowless agent, razuvizw.exe, under wine: it keeps razuviz.exe -watch
running hidden, writes its output to %LOCALAPPDATA%\\razuviz\\razuviz.log and
starts at log-on through the Run key.

Run as a program (CTest's e2e_agent): RAZUVIZW_BIN names the agent and
RAZUVIZ_E2E_WRAPPER must be wine; elsewhere (the Linux build has no agent)
the suite exits 77, skipped. The tests share the wine session's one agent, its
log folder and its Run key, so they run one after another and each starts and
ends with no agent running.
"""

import base64
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402
from harness import TARGET  # noqa: E402

AGENT = os.environ.get("RAZUVIZW_BIN", "")
END_PROCESS = os.environ.get("RAZUVIZ_END_PROCESS", "")
A = "76561198000000001"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
STARTED = "agent: started "
BANNER = re.compile(r"^agent: razuvizw\.exe \d+\.\d+\.\d+ runs ")
REGISTERED = "agent: registered to start at log-on: "
PASSWORD = "s3cret-Pw"
NOT_INSTALLED = "razuviz was not installed, and nothing was changed:\n\n"
ASKED_TO_STOP_AND_ENDED = "agent: razuviz.exe did not stop within 10s of being asked; ended it"
# What razuviz's end adds when the agent stops it: razuviz's own line, or the
# agent's when it did not stop in time.
STOP_LINES = ("stopped on request", ASKED_TO_STOP_AND_ENDED)


def wine_environment(extra=None):
    env = TARGET.environment({})
    env.update({"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "WINEDEBUG": "-all",
                "WINEDLLOVERRIDES": "mscoree,mshtml=",
                # -install, -uninstall and -status answer on standard output only.
                "RAZUVIZ_AGENT_NO_DIALOG": "1"})
    env.pop("DISPLAY", None)
    env.update(extra or {})
    return env


def wine(args, timeout=60, env=None):
    """Runs a wine program to its end. Output goes through a file: a program the
    agent starts must not hold our pipe open."""
    with open(os.devnull, "rb") as null, \
            tempfile.TemporaryFile() as out:
        proc = subprocess.run(TARGET.wrapper + args, stdin=null, stdout=out, stderr=subprocess.STDOUT,
                              env=env or wine_environment(), timeout=timeout)
        out.seek(0)
        return proc.returncode, out.read().decode("utf-8", "replace").replace("\r\n", "\n")


def agent_log_folder():
    code, out = wine(["cmd", "/c", "echo", "%LOCALAPPDATA%"])
    if code != 0 or not out.strip():
        raise AssertionError("no LOCALAPPDATA from wine: %r" % out)
    unix = subprocess.run(["winepath", "-u", out.strip()], capture_output=True, text=True,
                          env=wine_environment(), timeout=60).stdout.strip()
    return os.path.join(unix, "razuviz")


def wine_folder(variable):
    """A folder wine names in a variable (%TEMP%, %USERPROFILE%): its Windows
    path, as Windows programs see it, and its Linux path."""
    code, out = wine(["cmd", "/c", "echo", "%" + variable + "%"])
    if code != 0 or not out.strip():
        raise AssertionError("no %s from wine: %r" % (variable, out))
    unix = subprocess.run(["winepath", "-u", out.strip()], capture_output=True, text=True,
                          env=wine_environment(), timeout=60).stdout.strip()
    return out.strip(), unix



def processes_with(marker):
    """Linux pids of the wine processes whose command line holds the marker."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                cmdline = f.read()
            with open("/proc/%s/stat" % entry, "rb") as f:
                state = f.read().rsplit(b")", 1)[1].split()[0]
        except OSError:
            continue
        if marker.encode() in cmdline and state != b"Z":
            pids.append((int(entry), cmdline.replace(b"\0", b" ").decode("utf-8", "replace")))
    return pids


def without_stop_lines(messages):
    return [m for m in messages if m not in STOP_LINES]


def children_with(marker):
    return [pid for pid, cmd in processes_with(marker) if "razuviz.exe" in cmd]


class AgentTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.exe = TARGET.program_path(os.path.abspath(AGENT))
        cls.log_folder = agent_log_folder()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="razuviz-agent-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        # A name that marks this test's processes in /proc.
        self.marker = "agent-test-" + uuid.uuid4().hex[:12]
        self.agents = []
        self.stop_agent()
        # The log, and the record of finished runs razuviz keeps beside it.
        for path in glob.glob(os.path.join(self.log_folder, "razuviz.log*")) + \
                glob.glob(os.path.join(self.log_folder, "finished-runs.db*")):
            os.remove(path)
        self.addCleanup(self.stop_agent)

    def stop_agent(self):
        """-uninstall: no registration, no agent, whatever a test left."""
        wine([self.exe, "-uninstall"], timeout=60)
        for proc in self.agents:
            harness.kill_process_group(proc)
        self.agents = []
        if hasattr(self, "marker"):
            harness.wait_until(lambda: not children_with(self.marker), 30, "razuviz.exe to end")

    @property
    def log_path(self):
        return os.path.join(self.log_folder, "razuviz.log")

    def log_text(self, path=None):
        try:
            with open(path or self.log_path, "rb") as f:
                return f.read().decode("utf-8")
        except FileNotFoundError:
            return ""

    def log_messages(self, path=None):
        return harness.parse_log(self.log_text(path).encode())

    def wait_for_message(self, predicate, count=1, timeout=30):
        return harness.wait_until(
            lambda: len([m for m in self.log_messages() if predicate(m)]) >= count and
            self.log_messages(), timeout, "log line %d matching %r" % (count, predicate))

    def start_agent(self, args, env=None, exe=None):
        proc = subprocess.Popen(TARGET.wrapper + [exe or self.exe] + args, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=wine_environment(env), start_new_session=True)
        self.agents.append(proc)
        return proc

    @property
    def razuviz_exe(self):
        return TARGET.program_path(os.path.join(os.path.dirname(os.path.abspath(AGENT)),
                                                "razuviz.exe"))

    def started_ids(self):
        """The Windows process ids of the razuviz.exe the agent started, in order."""
        return [int(re.search(r"\(process (\d+)\)$", m).group(1))
                for m in self.log_messages() if m.startswith(STARTED)]

    def reg_query(self):
        return wine(["reg", "query", RUN_KEY, "/v", "razuviz"])

    def run_value(self):
        """The Run value exactly: reg query shows it in the console's code page,
        which loses non-ASCII under wine; reg export writes UTF-16."""
        path = os.path.join(self.tmp, "run.reg")
        code, out = wine(["reg", "export", RUN_KEY, TARGET.program_path(path), "/y"])
        self.assertEqual(code, 0, out)
        with open(path, "rb") as f:
            text = f.read().decode("utf-16")
        for line in text.splitlines():
            if line.startswith('"razuviz"="'):
                return re.sub(r'\\(.)', r"\1", line[len('"razuviz"="'):-1])
        return None

    def copy_of_the_agent(self, folder):
        """razuvizw.exe and razuviz.exe in another folder (under the test's own,
        unless absolute); the Windows path of that razuvizw.exe."""
        folder = os.path.join(self.tmp, folder)
        os.makedirs(folder)
        for exe in (AGENT, os.path.join(os.path.dirname(os.path.abspath(AGENT)), "razuviz.exe")):
            shutil.copy(exe, folder)
        return TARGET.program_path(os.path.join(folder, "razuvizw.exe"))

    def service_and_tree(self, folder="save"):
        from scoring_service import ScoringService
        service = ScoringService().start()
        self.addCleanup(service.stop)
        tree = harness.SaveTree(os.path.join(self.tmp, folder))
        tree.add_run(A, "profile1", "0001.run", b"first")
        return service, tree


class Running(AgentTestCase):
    def test_uploads_hidden_and_the_log_gets_the_lines(self):
        service, tree = self.service_and_tree()
        os.makedirs(self.log_folder, exist_ok=True)
        with open(self.log_path, "w") as f:
            f.write(time.strftime("%Y/%m/%d %H:%M:%S from the last run\n"))
        options = ["-endpoint", service.url(), "-save-root", tree.arg, "-nickname", self.marker,
                   "-interval", "1s"]
        self.start_agent(options)
        self.wait_for_message(lambda m: m.startswith("uploaded as"))
        messages = self.log_messages()
        shown = '"%s" -watch %s' % (self.razuviz_exe, " ".join(options))
        # Each start of the agent says what it is and what it runs.
        self.assertRegex(messages[0], BANNER)
        self.assertTrue(messages[0].endswith(" runs " + shown), messages[0])
        self.assertRegex(messages[1], r"^agent: started %s \(process \d+\)$" % re.escape(shown))
        # razuviz's own lines follow as it wrote them: the first pass, then watching.
        # The record of finished runs beside the log, a new one for this test.
        self.assertEqual(messages[2], "read the record of finished runs from %s: 0 finished, 0 "
                         "rejected, 0 changed or gone" %
                         (wine_folder("LOCALAPPDATA")[0] + "\\razuviz\\finished-runs.db"))
        self.assertEqual(messages[3:5], ['uploaded as "%s": map[stored:1]' % self.marker,
                                         "watching %s every 1s" % tree.arg])
        self.assertEqual(harness.upload_of(self, service.requests[0]).nickname, self.marker)
        # Every line, the agent's and razuviz's, behind the local time.
        for line in self.log_text().splitlines():
            self.assertRegex(line, r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ")
        # The log of the run before went to .1 at the start.
        self.assertEqual(self.log_messages(self.log_path + ".1"), ["from the last run"])
        self.assertEqual(len(children_with(self.marker)), 1)

    def test_the_log_rotates_at_its_limit_and_keeps_three_old_files(self):
        limit = 2000
        tree = harness.SaveTree(os.path.join(self.tmp, "empty"))  # "no run files" every pass
        self.start_agent(["-save-root", tree.arg, "-nickname", self.marker, "-interval", "50ms"],
                         env={"RAZUVIZ_AGENT_LOG_LIMIT": str(limit)})
        old = [self.log_path + ".%d" % n for n in (1, 2, 3)]
        harness.wait_until(lambda: os.path.exists(old[2]), 60, "razuviz.log.3")
        first_third = self.log_text(old[2])
        # One rotation more: the oldest file goes, there is never a fourth.
        harness.wait_until(lambda: self.log_text(old[2]) != first_third, 60, "another rotation")
        self.stop_agent()
        self.assertFalse(os.path.exists(self.log_path + ".4"))
        line = "no run files under %s" % tree.arg
        longest = max(len(l) for l in self.log_text(old[0]).splitlines(keepends=True))
        for path in old:
            size = os.path.getsize(path)
            # Rotated once past the limit, by whole lines.
            self.assertGreater(size, limit, path)
            self.assertLessEqual(size, limit + longest, path)
            # Every file says what runs, however long ago the agent started.
            messages = self.log_messages(path)
            self.assertRegex(messages[0], BANNER, path)
            self.assertIn(" -save-root %s -nickname %s -interval 50ms" % (tree.arg, self.marker),
                          messages[0])
            # razuviz writes on while the agent asks it to stop.
            stopping = STOP_LINES + ("agent: no longer starts at log-on",)
            for message in messages[1:]:
                self.assertIn(message, (line, "watching %s every 50ms" % tree.arg) + stopping,
                              path)
        # Oldest in .3, newest in .1.
        stamps = [self.log_text(p).splitlines()[-1][:19] for p in reversed(old)]
        self.assertEqual(stamps, sorted(stamps))

    def test_a_second_agent_exits_at_once(self):
        tree = harness.SaveTree(os.path.join(self.tmp, "empty"))
        self.start_agent(["-save-root", tree.arg, "-nickname", self.marker])
        self.wait_for_message(lambda m: m.startswith("watching "))
        start = time.monotonic()
        code, out = wine([self.exe, "-save-root", tree.arg, "-nickname", self.marker + "-2"],
                         timeout=30)
        self.assertEqual((code, out), (0, ""))
        self.assertLess(time.monotonic() - start, 20)
        self.assertIn("agent: another agent is already running in this session; this one exits",
                      self.log_messages())
        self.assertEqual(len([m for m in self.log_messages() if m.startswith(STARTED)]), 1)
        self.assertEqual(children_with(self.marker + "-2"), [])
        self.assertEqual(len(children_with(self.marker)), 1)

    def test_killing_the_agent_ends_razuviz(self):
        tree = harness.SaveTree(os.path.join(self.tmp, "empty"))
        agent = self.start_agent(["-save-root", tree.arg, "-nickname", self.marker])
        self.wait_for_message(lambda m: m.startswith("watching "))
        child = children_with(self.marker)
        self.assertEqual(len(child), 1)
        # The agent's own Linux process, not wine's loader in front of it.
        agents = [pid for pid, cmd in processes_with(self.marker) if "razuvizw.exe" in cmd]
        self.assertEqual(agents, [agent.pid])
        os.kill(agent.pid, signal.SIGKILL)
        agent.wait(timeout=10)
        harness.wait_until(lambda: not children_with(self.marker), 20, "razuviz.exe to end with its agent")

    def test_a_configuration_fault_is_not_restarted(self):
        tree = harness.SaveTree(os.path.join(self.tmp, "empty"))
        agent = self.start_agent(["-save-root", tree.arg, "-nickname", self.marker,
                                  "-interval", "0s"])
        self.assertEqual(agent.wait(timeout=30), 2)
        messages = self.log_messages()
        self.assertEqual(len([m for m in messages if m.startswith(STARTED)]), 1, messages)
        # One pass, then the interval is refused; the agent's last line quotes the refusal.
        self.assertEqual(messages[-2:], [
            "cannot watch with interval 0s: it must be positive",
            "agent: razuviz.exe exited with status 2 and is not started again until its options "
            "are fixed (razuvizw.exe -install ...): cannot watch with interval 0s: it must be "
            "positive"])

    def test_an_option_error_is_quoted_not_the_usage_listing_after_it(self):
        agent = self.start_agent(["-nickname", self.marker, "-intervall", "5m"])
        self.assertEqual(agent.wait(timeout=30), 2)
        messages = self.log_messages()
        self.assertEqual(len([m for m in messages if m.startswith(STARTED)]), 1, messages)
        self.assertEqual(messages[-1],
                         "agent: razuviz.exe exited with status 2 and is not started again until "
                         "its options are fixed (razuvizw.exe -install ...): flag provided but not "
                         "defined: -intervall")

    def test_ended_with_status_one_as_end_task_does_is_restarted(self):
        # Task Manager's "End task" and taskkill /F end a process with status 1, which
        # alone does not make a configuration fault.
        tree = harness.SaveTree(os.path.join(self.tmp, "empty"))
        self.start_agent(["-save-root", tree.arg, "-nickname", self.marker])
        self.wait_for_message(lambda m: m.startswith("watching "))
        code, out = wine([TARGET.program_path(END_PROCESS), str(self.started_ids()[0]), "1"])
        self.assertEqual(code, 0, out)
        restarted = self.wait_for_message(lambda m: m.startswith("watching "), count=2,
                                          timeout=30)
        self.assertIn("agent: razuviz.exe exited with status 1; starting it again in 5s",
                      restarted)
        self.assertEqual(len(self.started_ids()), 2)
        # wine's own taskkill /F ends it with status 0: while watching, razuviz never
        # ends with 0 by itself, so that is restarted too.
        code, out = wine(["taskkill", "/F", "/PID", str(self.started_ids()[1])])
        self.assertEqual(code, 0, out)
        restarted = self.wait_for_message(lambda m: m.startswith("watching "), count=3,
                                          timeout=30)
        self.assertIn("agent: razuviz.exe exited with status 0; starting it again in 10s",
                      restarted)

    def test_razuviz_help_ends_the_agent_with_a_reason(self):
        agent = self.start_agent(["-nickname", self.marker, "-h"])
        self.assertEqual(agent.wait(timeout=30), 0)
        messages = self.log_messages()
        self.assertEqual(len([m for m in messages if m.startswith(STARTED)]), 1, messages)
        # The usage listing is written without the time: it reads as part of the line before.
        self.assertIn("\nUsage of %s:\n" % self.razuviz_exe, messages[1])
        self.assertEqual(messages[-1], "agent: razuviz.exe exited with status 0 after its usage "
                                       "listing (-h asks for help only); not starting it again")

    def test_a_crash_is_restarted_after_a_pause(self):
        tree = harness.SaveTree(os.path.join(self.tmp, "empty"))
        self.start_agent(["-save-root", tree.arg, "-nickname", self.marker])
        self.wait_for_message(lambda m: m.startswith("watching "))
        os.kill(children_with(self.marker)[0], signal.SIGKILL)
        restarted = self.wait_for_message(lambda m: m.startswith("watching "), count=2,
                                          timeout=30)
        exits = [m for m in restarted if m.startswith("agent: razuviz.exe exited")]
        self.assertEqual(len(exits), 1, restarted)
        self.assertRegex(exits[0], r"^agent: razuviz.exe exited with status \d+.*; starting it "
                                   r"again in 5s$")
        self.assertNotRegex(exits[0], r"status [12]:")
        self.assertEqual(len([m for m in restarted if m.startswith(STARTED)]), 2)



class Supervision(AgentTestCase):
    """How the agent judges an end of razuviz.exe, stops it, and what it hands it."""

    def test_a_status_zero_end_in_the_first_pass_is_started_again(self):
        # Some tools end a process with status 0; the agent asked for -watch, so that
        # is no single pass, even before the "watching" line.
        service, tree = self.service_and_tree()
        service.default_delay = 20  # the first pass waits in its upload
        self.start_agent(["-endpoint", service.url(), "-save-root", tree.arg, "-nickname",
                          self.marker], env={"RAZUVIZ_AGENT_RESTART_PAUSE": "1s"})
        self.assertTrue(service.wait_for_requests(1, timeout=30), "no request came")
        service.default_delay = 0
        self.assertNotIn("watching", self.log_text())
        code, out = wine([TARGET.program_path(END_PROCESS), str(self.started_ids()[0]), "0"])
        self.assertEqual(code, 0, out)
        messages = self.wait_for_message(lambda m: m.startswith("watching "), timeout=30)
        self.assertIn("agent: razuviz.exe exited with status 0; starting it again in 1s",
                      messages)
        self.assertEqual(len(self.started_ids()), 2)
        self.assertFalse([m for m in messages if "not starting it again" in m], messages)
        self.assertIn('uploaded as "%s": map[stored:1]' % self.marker, messages)

    def test_the_single_pass_its_options_ask_for_is_not_started_again(self):
        service, tree = self.service_and_tree()
        agent = self.start_agent(["-endpoint", service.url(), "-save-root", tree.arg,
                                  "-nickname", self.marker, "-watch=false"])
        self.assertEqual(agent.wait(timeout=30), 0)
        messages = self.log_messages()
        self.assertEqual(len(self.started_ids()), 1, messages)
        self.assertEqual(messages[-2:], [
            'uploaded as "%s": map[stored:1]' % self.marker,
            "agent: razuviz.exe exited with status 0 after the single pass its options ask for "
            "(-watch=false); not starting it again"])

    def test_a_stop_asks_razuviz_and_ends_it_only_after_ten_seconds(self):
        tree = harness.SaveTree(os.path.join(self.tmp, "empty"))
        self.start_agent(["-save-root", tree.arg, "-nickname", self.marker])
        self.wait_for_message(lambda m: m.startswith("watching "))
        start = time.monotonic()
        code, out = wine([self.exe, "-stop"], timeout=60)
        took = time.monotonic() - start
        self.assertEqual(code, 0, out)
        self.assertEqual(children_with(self.marker), [])
        messages = self.log_messages()
        self.assertEqual(messages[-1], "agent: stopped")
        if "stopped on request" in messages:
            # razuviz heard the request: it closed its record and ended by itself.
            self.assertNotIn(ASKED_TO_STOP_AND_ENDED, messages)
            self.assertLess(took, 10)
        else:
            # One that does not hear it is ended, no sooner than 10 s after the request.
            self.assertEqual(messages[-2], ASKED_TO_STOP_AND_ENDED)
            self.assertGreaterEqual(took, 10)
            self.assertLess(took, 20)

    def test_the_endpoints_password_goes_in_the_environment_not_on_the_command_line(self):
        service, tree = self.service_and_tree()
        endpoint = service.url().replace("http://", "http://ada:%s@" % PASSWORD)
        self.start_agent(["-endpoint", endpoint, "-save-root", tree.arg, "-nickname",
                          self.marker])
        self.wait_for_message(lambda m: m.startswith("watching "))
        # What any user of the PC reads of razuviz.exe's arguments.
        shown = [cmd for _, cmd in processes_with(self.marker) if "razuviz.exe" in cmd]
        self.assertEqual(len(shown), 1, shown)
        self.assertNotIn(PASSWORD, shown[0])
        self.assertIn(" -endpoint http://ada@127.0.0.1:%d/api/upload " % service.port, shown[0])
        self.assertNotIn(PASSWORD, self.log_text())
        # razuviz still sends it, from its environment.
        self.assertEqual(service.requests[0].header("Authorization"),
                         "Basic " + base64.b64encode(("ada:" + PASSWORD).encode()).decode())


class OwnModes(AgentTestCase):
    def test_help_and_version_run_nothing(self):
        code, out = wine([self.exe, "-h"])
        self.assertEqual(code, 0, out)
        self.assertIn("razuvizw.exe -install [options]\n", out)
        self.assertIn("\nwith -watch; razuviz.exe -h lists them.\n", out)
        # Lines short enough that the box wraps none: -watch stays whole.
        for line in out.splitlines():
            self.assertLessEqual(len(line), 52, line)
        code, out = wine([self.exe, "--version"])
        self.assertEqual(code, 0, out)
        test_build = " (a test build, not for players)"
        self.assertRegex(out, r"^razuvizw\.exe \d+\.\d+\.\d+%s\n$" % (
            re.escape(test_build) if os.environ.get("RAZUVIZ_TEST_BUILD") == "1" else ""))
        self.assertEqual(self.log_text(), "")

    def test_started_without_options_and_not_registered_says_how_to_install(self):
        # As a double-click starts it; the text goes into a message box too.
        code, out = wine([self.exe])
        self.assertEqual(code, 0, out)
        self.assertIn("razuviz is not set up yet", out)
        self.assertIn("razuvizw.exe -install -nickname <your nickname>", out)
        self.assertEqual(self.log_text(), "")


class StartAtLogOn(AgentTestCase):
    def test_install_registers_and_starts_uninstall_undoes_it(self):
        service, tree = self.service_and_tree("Åsa Þór's saves")
        nickname = self.marker + ' "Åsa" Þór 漢字'
        options = ["-endpoint", service.url(), "-save-root", tree.arg, "-nickname", nickname,
                   "-interval", "1s"]
        quoted = '-endpoint %s -save-root "%s" -nickname "%s" -interval 1s' % (
            service.url(), tree.arg, nickname.replace('"', '\\"'))
        code, out = wine([self.exe, "-install"] + options)
        self.assertEqual(code, 0, out)
        self.assertIn("starts at every log-on", out)
        # The Run value: the agent's path in quotes and the options, quoted so
        # that Windows gives each back unchanged.
        code, out = self.reg_query()
        self.assertEqual(code, 0, out)
        self.assertIn('razuviz    REG_SZ    "%s" -endpoint %s' % (self.exe, service.url()), out)
        self.assertEqual(self.run_value(), '"%s" %s' % (self.exe, quoted))
        # The agent started now from that very command line got every option
        # back: razuviz.exe received them and the service the nickname.
        self.wait_for_message(lambda m: m.startswith("uploaded as"))
        started = [m for m in self.log_messages() if m.startswith(STARTED)]
        self.assertEqual(len(started), 1)
        self.assertIn('razuviz.exe" -watch %s (process ' % quoted, started[0])
        self.assertEqual(harness.upload_of(self, service.requests[0]).nickname, nickname)

        code, out = wine([self.exe, "-status"])
        self.assertEqual(code, 0, out)
        self.assertIn("Starts at log-on: yes", out)
        self.assertIn("Running now: yes", out)
        self.assertRegex(out, r"Log: .*\\razuviz\\razuviz\.log")

        code, out = wine([self.exe, "-uninstall"])
        self.assertEqual(code, 0, out)
        self.assertEqual(self.reg_query()[0], 1)
        self.assertIsNone(self.run_value())
        harness.wait_until(lambda: not children_with(self.marker), 20, "razuviz.exe to end")
        self.assertEqual(without_stop_lines(self.log_messages())[-2:], [
            "agent: no longer starts at log-on",
                                                    "agent: stopped"])
        code, out = wine([self.exe, "-status"])
        self.assertEqual(code, 3, out)
        self.assertIn("Starts at log-on: no", out)
        self.assertIn("Running now: no", out)


APPROVED_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"


class ForTheSetup(AgentTestCase):
    """The commands the setup runs: which agent runs, stop it, register this one."""

    def test_running_and_stop_name_the_agent_of_another_folder(self):
        other = self.copy_of_the_agent("unpacked zip")
        self.assertEqual(wine([self.exe, "-running"]), (1, ""))
        self.assertEqual(wine([self.exe, "-stop"]), (1, "no razuviz agent is running\n"))
        code, out = wine([other, "-install", "-save-root", TARGET.program_path(self.tmp),
                          "-nickname", self.marker])
        self.assertEqual(code, 0, out)
        self.wait_for_message(lambda m: m.startswith("watching "))
        registered = self.run_value()
        self.assertEqual(wine([self.exe, "-running"]), (0, other + "\n"))
        self.assertEqual(wine([self.exe, "-stop"]),
                         (0, "stopped the razuviz agent running from %s\n" % other))
        harness.wait_until(lambda: not children_with(self.marker), 20, "razuviz.exe to end")
        self.assertEqual(without_stop_lines(self.log_messages())[-2:], [
            "agent: asked to stop by razuvizw.exe -stop",
                                                    "agent: stopped"])
        # Its start at log-on stays.
        self.assertEqual(self.run_value(), registered)
        self.assertEqual(wine([self.exe, "-running"]), (1, ""))

    def test_reinstall_moves_the_registered_options_to_this_agent(self):
        other = self.copy_of_the_agent("old place")
        saves = TARGET.program_path(os.path.join(self.tmp, "my saves"))
        options = ["-save-root", saves, "-nickname", self.marker, "-interval", "7m"]
        code, out = wine([other, "-install"] + options)
        self.assertEqual(code, 0, out)
        self.wait_for_message(lambda m: m.startswith("watching "))
        self.assertEqual(wine([self.exe, "-stop"])[0], 0)
        harness.wait_until(lambda: not children_with(self.marker), 20, "razuviz.exe to end")
        # As an older version's agent would have left it.
        with open(self.log_path, "a") as f:
            f.write(time.strftime("%Y/%m/%d %H:%M:%S agent: razuvizw.exe 0.0.1 runs x -watch\n"))
        self.start_agent(["-reinstall"])
        self.wait_for_message(lambda m: m.startswith("watching "))
        self.assertEqual(self.run_value(),
                         '"%s" -save-root "%s" -nickname %s -interval 7m' % (
                             self.exe, saves, self.marker))
        self.assertEqual(wine([self.exe, "-running"]), (0, self.exe + "\n"))
        messages = self.log_messages()
        self.assertIn(REGISTERED + '"%s" ' % self.exe, messages[0])
        self.assertRegex(messages[1], BANNER)
        version = re.match(r"agent: razuvizw\.exe (\S+) ", messages[1]).group(1)
        self.assertEqual(messages[2], "agent: upgraded from razuviz 0.0.1 to %s" % version)
        self.assertEqual(len(children_with(self.marker)), 1)

    def test_reinstall_with_nothing_registered_is_a_plain_start(self):
        code, out = wine([self.exe, "-reinstall"])
        self.assertEqual(code, 0, out)
        self.assertIn("razuviz is not set up yet", out)
        self.assertEqual(self.reg_query()[0], 1)

    def test_uninstall_also_removes_task_managers_mark(self):
        code, out = wine([self.exe, "-install", "-save-root", TARGET.program_path(self.tmp),
                          "-nickname", self.marker])
        self.assertEqual(code, 0, out)
        code, out = wine(["reg", "add", APPROVED_KEY, "/v", "razuviz", "/t", "REG_BINARY", "/d",
                          "030000000000000000000000", "/f"])
        self.assertEqual(code, 0, out)
        code, out = wine([self.exe, "-uninstall"])
        self.assertEqual(code, 0, out)
        self.assertEqual(self.reg_query()[0], 1)
        self.assertEqual(wine(["reg", "query", APPROVED_KEY, "/v", "razuviz"])[0], 1)


class FoldersWindowsEmpties(AgentTestCase):
    def unpacked_in(self, folder, *parts):
        """The agent copied into folder\\parts..., by its path under that folder's
        own name (not the Z: path of its Linux folder)."""
        windows, unix = folder
        top = os.path.join(unix, parts[0])
        self.addCleanup(shutil.rmtree, top, True)
        shutil.rmtree(top, True)
        self.copy_of_the_agent(os.path.join(unix, *parts))
        return "\\".join((windows,) + parts + ("razuvizw.exe",))

    def test_install_from_a_zip_opened_in_explorer_is_refused(self):
        agent = self.unpacked_in(wine_folder("TEMP"), "Temp1_x.zip", "razuviz")
        tree = harness.SaveTree(os.path.join(self.tmp, "save"))
        options = ["-save-root", tree.arg, "-nickname", self.marker]
        code, out = wine([agent, "-install"] + options)
        self.assertEqual(code, 1, out)
        self.assertIn("razuviz was not set to start at log-on, and nothing was changed: "
                      "razuvizw.exe runs from %s, inside the temporary folder " %
                      agent.rsplit("\\", 1)[0], out)
        self.assertIn("Take razuviz's setup, or unpack the zip into a folder of your own", out)
        self.assertEqual(self.reg_query()[0], 1)
        self.assertEqual(children_with(self.marker), [])
        self.assertNotIn(REGISTERED, self.log_text())
        # For this session it runs all the same.
        self.start_agent(options, exe=agent)
        self.wait_for_message(lambda m: m.startswith("watching "))
        self.assertEqual(len(children_with(self.marker)), 1)
        self.assertEqual(self.reg_query()[0], 1)

    def test_install_from_downloads_warns(self):
        windows, unix = wine_folder("USERPROFILE")
        agent = self.unpacked_in((windows + "\\Downloads", os.path.join(unix, "Downloads")),
                                 "razuviz-" + self.marker)
        code, out = wine([agent, "-install", "-save-root", TARGET.program_path(self.tmp),
                          "-nickname", self.marker])
        self.assertEqual(code, 0, out)
        self.assertIn("razuviz now runs in the background and starts at every log-on.", out)
        self.assertIn("razuvizw.exe runs from %s, inside your Downloads folder " %
                      agent.rsplit("\\", 1)[0], out)
        self.assertIn("Storage Sense may empty", out)
        self.assertIn(agent, self.run_value())


class TaskManagersMark(AgentTestCase):
    def set_mark(self, first_byte):
        code, out = wine(["reg", "add", APPROVED_KEY, "/v", "razuviz", "/t", "REG_BINARY", "/d",
                          first_byte + "0000000000000000000000", "/f"])
        self.assertEqual(code, 0, out)

    def test_a_start_turned_off_in_task_manager_is_shown_off_and_install_says_so(self):
        options = ["-install", "-save-root", TARGET.program_path(self.tmp), "-nickname",
                   self.marker]
        code, out = wine([self.exe] + options)
        self.assertEqual(code, 0, out)
        self.wait_for_message(lambda m: m.startswith("watching "))
        for byte, shown, status in (("02", "yes (", 0), ("06", "yes (", 0),
                                    ("03", "no: turned off in Task Manager's \"Startup apps\" (",
                                     1)):
            with self.subTest(mark=byte):
                self.set_mark(byte)
                code, out = wine([self.exe, "-status"])
                self.assertEqual(code, status, out)
                self.assertIn("Starts at log-on: " + shown, out)
        code, out = wine([self.exe] + options)
        self.assertEqual(code, 0, out)
        self.assertNotIn("starts at every log-on", out)
        self.assertIn("Its start at log-on had been turned off in Task Manager's \"Startup apps\"; "
                      "as you asked for it with -install, it is turned on again.", out)
        self.assertEqual(wine(["reg", "query", APPROVED_KEY, "/v", "razuviz"])[0], 1)
        code, out = wine([self.exe, "-status"])
        self.assertEqual(code, 0, out)


class LogFolder(AgentTestCase):
    def test_a_log_folder_that_cannot_be_made_is_said_and_the_agent_goes_on(self):
        local = os.path.join(self.tmp, "local")
        os.makedirs(local)
        open(os.path.join(local, "razuviz"), "w").close()  # a file in the folder's way
        # Wine takes LOCALAPPDATA from its own profile, not from ours: cmd sets it.
        code, out = wine(["cmd", "/c", "set LOCALAPPDATA=%s&& %s -install -save-root %s "
                          "-nickname %s" % (TARGET.program_path(local), self.exe,
                                            TARGET.program_path(self.tmp), self.marker)])
        self.assertEqual(code, 0, out)
        self.assertIn("razuviz now runs in the background and starts at every log-on.", out)
        self.assertIn("\n\nThe log cannot be written (open %s\\razuviz\\razuviz.log: " %
                      TARGET.program_path(local), out)
        self.assertIn("razuviz uploads all the same.", out)
        harness.wait_until(lambda: children_with(self.marker), 30, "razuviz.exe to run")
        self.assertTrue(os.path.isfile(os.path.join(local, "razuviz")))


class InstallChecks(AgentTestCase):
    def test_options_razuviz_would_refuse_are_not_registered(self):
        service, tree = self.service_and_tree()
        good = ["-endpoint", service.url(), "-save-root", tree.arg, "-nickname", self.marker]
        code, out = wine([self.exe, "-install"] + good)
        self.assertEqual(code, 0, out)
        self.wait_for_message(lambda m: m.startswith("watching "))
        registered = self.run_value()
        child = children_with(self.marker)
        cases = [
            (["-nickname", "Ada", "-intervall", "5m"], 2,
             "flag provided but not defined: -intervall"),
            (["-nickname"], 2, "flag needs an argument: -nickname"),
            (["-save-root="], 1, "could not determine the save directory; pass -save-root"),
            (["-interval", "0s"], 2, "cannot watch with interval 0s: it must be positive"),
            (["-endpoint", "https://ada:%s@scores.example:x/api/upload" % PASSWORD], 2,
             'parse "https://ada:***@scores.example:x/api/upload": invalid port ":x" after host'),
        ]
        for options, status, message in cases:
            with self.subTest(options=options):
                code, out = wine([self.exe, "-install"] + options)
                self.assertEqual(code, status, out)
                self.assertTrue(out.startswith(NOT_INSTALLED + message + "\n"), out)
                self.assertNotIn(PASSWORD, out)
                # An option error comes with razuviz's options.
                self.assertEqual("\n  -interval duration\n" in out, message.startswith("flag"), out)
        code, out = wine([self.exe, "-install", "-h"])
        self.assertEqual(code, 0, out)
        self.assertIn("razuviz was not installed", out)
        self.assertIn("\n  -interval duration\n", out)
        # The registration and the agent running with it are as they were.
        self.assertEqual(self.run_value(), registered)
        self.assertEqual(children_with(self.marker), child)
        messages = self.log_messages()
        self.assertEqual(len([m for m in messages if m.startswith(REGISTERED)]), 1, messages)
        self.assertEqual(len([m for m in messages if m.startswith(STARTED)]), 1, messages)

    def test_install_without_razuviz_beside_it_registers_nothing(self):
        alone = os.path.join(self.tmp, "only the agent")
        os.makedirs(alone)
        shutil.copy(AGENT, alone)
        code, out = wine([TARGET.program_path(os.path.join(alone, "razuvizw.exe")), "-install",
                          "-nickname", self.marker])
        self.assertEqual(code, 1, out)
        self.assertIn(NOT_INSTALLED + "razuviz.exe is missing. It was looked for at "
                      "%s\\razuviz.exe, beside razuvizw.exe" % TARGET.program_path(alone), out)
        self.assertEqual(self.reg_query()[0], 1)
        self.assertEqual(children_with(self.marker), [])

    def test_the_log_begins_with_the_registration_and_shows_no_password(self):
        service, tree = self.service_and_tree()
        os.makedirs(self.log_folder, exist_ok=True)
        with open(self.log_path, "w") as f:
            f.write(time.strftime("%Y/%m/%d %H:%M:%S from the last run\n"))
        endpoint = service.url().replace("http://", "http://ada:%s@" % PASSWORD)
        options = ["-endpoint", endpoint, "-save-root", tree.arg, "-nickname", self.marker]
        code, out = wine([self.exe, "-install"] + options)
        self.assertEqual(code, 0, out)
        self.wait_for_message(lambda m: m.startswith("uploaded as"))
        messages = self.log_messages()
        shown = " ".join(options).replace(PASSWORD, "***")
        self.assertEqual(messages[0], '%s"%s" %s' % (REGISTERED, self.exe, shown))
        self.assertRegex(messages[1], BANNER)
        self.assertTrue(messages[1].endswith('"%s" -watch %s' % (self.razuviz_exe, shown)))
        # razuviz.exe gets the endpoint without the password, which goes in its environment.
        passed = " ".join(options).replace(":" + PASSWORD, "")
        self.assertTrue(messages[2].startswith('%s"%s" -watch %s (process ' % (
            STARTED, self.razuviz_exe, passed)), messages[2])
        self.assertEqual(self.log_messages(self.log_path + ".1"), ["from the last run"])
        code, out = wine([self.exe, "-status"])
        self.assertIn("ada:***@", out)
        # The password is nowhere but in the Run value, which razuviz needs it from.
        self.assertNotIn(PASSWORD, self.log_text() + out)
        self.assertIn("ada:%s@" % PASSWORD, self.run_value())
        self.assertEqual(harness.upload_of(self, service.requests[0]).nickname, self.marker)


def main():
    if not AGENT or not os.path.exists(AGENT) or not isinstance(TARGET, harness.WineTarget):
        print("skipped: the agent is a Windows program (RAZUVIZW_BIN=%r, wrapper %r)" % (
            AGENT, TARGET.wrapper))
        return harness.SKIP
    return harness.run_module(__name__)


if __name__ == "__main__":
    sys.exit(main())
