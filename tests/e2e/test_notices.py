#!/usr/bin/python3
"""razuviz-watch, which runs razuviz for the Linux user unit: razuviz's lines
and exit status pass through unchanged, and the desktop is told what the
Windows icon tells, on a private session bus (dbus-daemon) where a stand-in
service (notification_service.py) owns org.freedesktop.Notifications.

RAZUVIZ_BIN names razuviz, RAZUVIZ_WATCH_BIN razuviz-watch, which is given
razuviz's arguments in its options file. Exits 77
(skipped) off Linux, or when dbus-daemon or python3-dbus is missing."""

import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402
from harness import TARGET  # noqa: E402

WATCH = os.environ.get("RAZUVIZ_WATCH_BIN", "")
SERVICE_PYTHON = "/usr/bin/python3"  # Debian's, where python3-dbus and python3-gi import
A = "76561198000000001"
REFUSAL = "flag provided but not defined: -intervall"
FIX = "Fix it in ~/.config/razuviz/options, then: systemctl --user restart razuviz"
BUS_VARIABLES = ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "RAZUVIZ_STATE_DIR", "XDG_CONFIG_HOME",
                 "XDG_STATE_HOME")

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def first_line(proc, timeout=10):
    """The first line of proc's standard output, or '' if none comes within `timeout`."""
    timer = threading.Timer(timeout, proc.kill)
    timer.start()
    try:
        return proc.stdout.readline().decode().strip()
    finally:
        timer.cancel()


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def environment(variables):
    """The environment of a run: no bus or state folder but those the test gives."""
    env = TARGET.environment(variables)
    for name in BUS_VARIABLES:
        if name not in variables:
            env.pop(name, None)
    return env


def children(pid):
    """The processes whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            if int(stat.rsplit(")", 1)[1].split()[1]) == pid:
                found.append(int(entry))
    return found


class NoticesCase(harness.TempDirTestCase):
    def agent(self, command, variables):
        """razuviz-watch as the unit starts it, in front of command[0] with the rest of
        `command` (less -watch, which it gives itself) in the options file: its
        arguments and environment. A Python stand-in ([python, "-c", text, ...]) is
        written to a file first: the agent starts a program file."""
        program, args = command[0], [a for a in command[1:] if a != "-watch"]
        if program == SERVICE_PYTHON and args[:1] == ["-c"]:
            program = os.path.join(self.tmp, "stand-in-%d" % len(os.listdir(self.tmp)))
            with open(program, "w") as f:
                f.write("#!%s\n%s" % (SERVICE_PYTHON, args[1]))
            os.chmod(program, 0o755)
            args = args[2:]
        variables = dict(variables)
        home = variables.setdefault("HOME", os.path.join(self.tmp, "agent home"))
        options = os.path.join(home, ".config", "razuviz", "options")
        os.makedirs(os.path.dirname(options), exist_ok=True)
        with open(options, "w") as f:
            f.write("".join("'%s'\n" % a.replace("'", "'\\''") for a in args))
        return [WATCH, program], environment(variables)

    def private_bus(self, name="bus"):
        """A session bus of our own, at <tmp>/<name>/bus: its address."""
        folder = os.path.join(self.tmp, name)
        os.makedirs(folder)
        config = os.path.join(folder, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG % os.path.join(folder, "bus"))
        with open(os.path.join(folder, "dbus-daemon.log"), "wb") as log:
            # Bounded even if the suite never gets to stop it.
            proc = subprocess.Popen(["timeout", "300", "dbus-daemon", "--config-file=" + config, "--nofork",
                                     "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=log, stdin=subprocess.DEVNULL)
        self.addCleanup(stop, proc)
        address = first_line(proc)
        self.assertTrue(address.startswith("unix:path="), "dbus-daemon gave no address")
        return address

    def notification_service(self, address):
        """The stand-in service on that bus: the file its calls are recorded in."""
        record = os.path.join(self.tmp, "notify-%d.jsonl" % len(os.listdir(self.tmp)))
        proc = subprocess.Popen([SERVICE_PYTHON, os.path.join(HERE, "notification_service.py"),
                                 address, record, "120"], stdout=subprocess.PIPE,
                                stdin=subprocess.DEVNULL)
        self.addCleanup(stop, proc)
        self.assertEqual(first_line(proc), "ready", "the stand-in service did not start")
        return record

    def start_notices(self, command, variables=None):
        argv, env = self.agent(command, variables or {})
        proc = subprocess.Popen(argv, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        lines = []  # what razuviz wrote: without the line that says there is no bus here
        reader = threading.Thread(target=lambda: lines.extend(
            line for line in proc.stderr if not line.startswith(b"notices: off")), daemon=True)
        reader.start()
        self.addCleanup(proc.stderr.close)
        self.addCleanup(reader.join, 10)
        self.addCleanup(stop, proc)
        return proc, lines, reader

    @staticmethod
    def calls(record):
        if not os.path.exists(record):
            return []
        with open(record, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def run_notices(self, args, variables):
        argv, env = self.agent([TARGET.binary] + args, variables)
        return subprocess.run(argv, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)

    def run_direct(self, args):
        """razuviz itself, in the home folder the agent is given and with the state folder
        it sets for razuviz there."""
        home = os.path.join(self.tmp, "agent home")
        state = os.path.join(home, ".local", "state", "razuviz")
        return subprocess.run([TARGET.binary] + args,
                              env=environment({"HOME": home, "RAZUVIZ_STATE_DIR": state}),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)


class RefusedOptions(NoticesCase):
    def test_a_refused_option_is_one_notice_and_razuviz_is_unchanged(self):
        address = self.private_bus()
        record = self.notification_service(address)
        direct = self.run_direct(["-intervall", "5"])
        self.assertEqual((direct.returncode, direct.stdout), (2, b""))
        result = self.run_notices(["-intervall", "5"], {"DBUS_SESSION_BUS_ADDRESS": address})
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, direct.stderr, "razuviz's lines pass through as they were")
        self.assertEqual(result.stdout, b"")
        self.assertEqual(self.calls(record), [{
            "app_name": "razuviz", "replaces_id": 0, "app_icon": "",
            "summary": "razuviz stopped: the options need fixing",
            "body": REFUSAL + "\n" + FIX, "actions": [], "hints": {"urgency": 1},
            "expire_timeout": -1}])

    def test_the_user_managers_socket_serves_when_the_variable_is_unset(self):
        address = self.private_bus(name="runtime")
        record = self.notification_service(address)
        result = self.run_notices(["-intervall", "5"],
                                  {"XDG_RUNTIME_DIR": os.path.join(self.tmp, "runtime")})
        self.assertEqual(result.returncode, 2)
        self.assertNotIn(b"notices: off", result.stderr)
        self.assertEqual([c["summary"] for c in self.calls(record)],
                         ["razuviz stopped: the options need fixing"])


class NoticesOff(NoticesCase):
    def test_without_a_service_one_line_says_so_and_razuviz_is_unchanged(self):
        direct = self.run_direct(["-intervall", "5"])
        address = self.private_bus()  # a bus, but nothing owns the notification name
        cases = {
            "no bus": ({}, b"notices: off (no session bus: neither DBUS_SESSION_BUS_ADDRESS nor "
                           b"XDG_RUNTIME_DIR is set)\n"),
            "a bus that is gone": ({"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + self.tmp + "/none"},
                                   b"notices: off (cannot connect to the session bus unix:path="
                                   + self.tmp.encode() + b"/none: "),
            "no service": ({"DBUS_SESSION_BUS_ADDRESS": address},
                           b"notices: off (org.freedesktop.Notifications did not answer: "),
        }
        empty_library = self.library_without_functions()
        if empty_library:
            cases["a libdbus-1.so.3 without its functions"] = (
                {"DBUS_SESSION_BUS_ADDRESS": address, "LD_LIBRARY_PATH": empty_library},
                b"notices: off (libdbus-1.so.3 lacks a function: ")
        for name, (variables, off) in cases.items():
            with self.subTest(name):
                result = self.run_notices(["-intervall", "5"], variables)
                self.assertEqual(result.returncode, direct.returncode)
                lines = result.stderr.splitlines(keepends=True)
                off_lines = [line for line in lines if line.startswith(b"notices: off (")]
                self.assertEqual(len(off_lines), 1, result.stderr)
                self.assertTrue(off_lines[0].startswith(off), off_lines[0])
                self.assertEqual(b"".join(line for line in lines if line not in off_lines),
                                 direct.stderr)

    def library_without_functions(self):
        """A folder holding a libdbus-1.so.3 that defines nothing; None without a C compiler."""
        if shutil.which("cc") is None:
            return None
        folder = os.path.join(self.tmp, "lib")
        os.makedirs(folder)
        source = os.path.join(folder, "empty.c")
        with open(source, "w") as f:
            f.write("int razuviz_test_nothing;\n")
        subprocess.run(["cc", "-shared", "-fPIC", "-o", os.path.join(folder, "libdbus-1.so.3"),
                        source], check=True, timeout=60)
        return folder

    def test_a_program_that_cannot_start_is_told_with_status_127(self):
        # An executable file whose interpreter is missing: exec fails as for a missing program.
        missing = os.path.join(self.tmp, "missing")
        with open(missing, "w") as f:
            f.write("#!%s/no-interpreter\n" % self.tmp)
        os.chmod(missing, 0o755)
        argv, env = self.agent([missing], {})
        result = subprocess.run(argv, env=env, capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 127)
        self.assertIn(b"razuviz-watch: start %s/missing: no such file or directory\n"
                      % self.tmp.encode(), result.stderr)


class Watching(NoticesCase):
    def start_watching(self, variables, tree, service):
        argv, env = self.agent([TARGET.binary, "-endpoint", service.url(), "-save-root", tree.arg,
                                "-watch", "-interval", "1s"], variables)
        proc = subprocess.Popen(
            argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE)
        self.addCleanup(stop, proc)
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(proc.stderr), daemon=True)
        reader.start()
        return proc, lines, reader

    def wait_until(self, condition, timeout=20):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.1)
        return True

    def test_the_first_upload_after_install_is_told_once(self):
        address = self.private_bus()
        record = self.notification_service(address)
        service = self.service()
        tree = self.tree()
        tree.add_run(A, "profile1", "1.run", b"1")
        tree.add_run(A, "profile1", "2.run", b"2")
        state = os.path.join(self.tmp, "state")
        os.makedirs(state, mode=0o700)
        marker = os.path.join(state, "just-installed")
        open(marker, "w").close()
        proc, lines, reader = self.start_watching(
            {"DBUS_SESSION_BUS_ADDRESS": address, "RAZUVIZ_STATE_DIR": state}, tree, service)
        self.assertTrue(self.wait_until(lambda: self.calls(record)), "no notice came")
        self.assertTrue(self.wait_until(lambda: not os.path.exists(marker)),
                        "the marker stays once the notice was shown")
        tree.add_run(A, "profile1", "3.run", b"3")
        self.assertTrue(service.wait_for_requests(2, timeout=20))
        time.sleep(2.5)  # passes enough for a second notice, were one to come
        self.assertEqual([(c["summary"], c["body"], c["hints"]) for c in self.calls(record)],
                         [("razuviz works", "2 runs stored", {"urgency": 0})])
        # SIGTERM to razuviz-watch alone ends razuviz too, and its status is razuviz's: 0 for
        # a stop on request.
        razuviz = children(proc.pid)
        self.assertEqual(len(razuviz), 1)
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=20), 0)
        reader.join(timeout=10)
        self.assertFalse(os.path.exists("/proc/%d" % razuviz[0]), "razuviz still runs")
        messages = harness.parse_log(b"".join(lines))
        # With a state folder razuviz keeps its record there, and says so first.
        self.assertEqual(messages[:3], [
            "read the record of finished runs from %s: 0 finished, 0 rejected, 0 changed or gone"
            % os.path.join(state, "finished-runs.db"),
            'uploaded as "": map[stored:2]', "watching %s every 1s" % tree.arg])
        self.assertEqual(messages[-1], "stopped on request")

    def test_without_the_marker_an_upload_is_not_told(self):
        address = self.private_bus()
        record = self.notification_service(address)
        service = self.service()
        tree = self.tree()
        tree.add_run(A, "profile1", "1.run", b"1")
        proc, lines, reader = self.start_watching(
            {"DBUS_SESSION_BUS_ADDRESS": address, "RAZUVIZ_STATE_DIR": os.path.join(self.tmp, "s")},
            tree, service)
        self.assertTrue(service.wait_for_requests(1, timeout=20))
        self.assertTrue(self.wait_until(lambda: any(b"watching " in line for line in lines)))
        time.sleep(2.5)
        self.assertEqual(self.calls(record), [])
        self.assertFalse(any(b"notices: off" in line for line in lines))


def alive(pid):
    """Whether the process runs (an ended one waiting to be reaped does not)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def processes_naming(text):
    """The processes whose arguments hold `text` (bytes)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    if text in f.read() and alive(int(entry)):
                        found.append(int(entry))
            except OSError:
                continue
    return found


def wait_until(condition, timeout=20):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


# A stand-in for razuviz that says what ends it: "ready", then on SIGTERM
# "stopping" and status 0 (or, told to ignore it, nothing until it is killed).
STOPPABLE = r"""
import signal, sys, time
def stop(number, frame):
    print("stopping on " + signal.Signals(number).name, flush=True)
    sys.exit(0)
for name in ("SIGTERM", "SIGINT", "SIGHUP"):
    signal.signal(getattr(signal, name), signal.SIG_IGN if sys.argv[-1] == "ignore" else stop)
print("ready", flush=True)
time.sleep(120)
"""

# Called by the child between fork and exec: it marks the file PRCTL_MARK and
# waits, so that a test can end the parent in between.
SLOW_PRCTL = r"""
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
int prctl(int option, ...) {
  va_list args;
  va_start(args, option);
  unsigned long a = va_arg(args, unsigned long), b = va_arg(args, unsigned long);
  unsigned long c = va_arg(args, unsigned long), d = va_arg(args, unsigned long);
  va_end(args);
  const char* mark = getenv("PRCTL_MARK");
  if (option == PR_SET_PDEATHSIG && mark) {
    close(open(mark, O_CREAT | O_WRONLY, 0600));
    sleep(2);
  }
  return (int)syscall(SYS_prctl, option, a, b, c, d);
}
"""


class Lifetime(NoticesCase):
    """razuviz lives no longer than razuviz-watch, which stops it on request."""

    def watching_razuviz(self, variables=None):
        service = self.service()
        tree = self.tree()
        tree.add_run(A, "profile1", "1.run", b"1")
        proc, lines, reader = self.start_notices(
            [TARGET.binary, "-endpoint", service.url(), "-save-root", tree.arg, "-watch",
             "-interval", "1s"], variables)
        self.assertTrue(wait_until(lambda: any(b" uploaded as " in line for line in lines)),
                        b"".join(lines))
        razuviz = children(proc.pid)
        self.assertEqual(len(razuviz), 1)
        return types.SimpleNamespace(proc=proc, razuviz=razuviz[0], tree=tree, service=service,
                                     lines=lines, reader=reader)

    def test_a_killed_razuviz_watch_leaves_no_razuviz(self):
        state = os.path.join(self.tmp, "state")
        run = self.watching_razuviz({"RAZUVIZ_STATE_DIR": state})
        proc, razuviz, tree, service = run.proc, run.razuviz, run.tree, run.service
        proc.kill()
        proc.wait(timeout=10)
        self.assertTrue(wait_until(lambda: not alive(razuviz), timeout=5),
                        "razuviz outlives the razuviz-watch that started it")
        # The next one has the record to itself, and knows the run as sent.
        sent = len(service.requests)
        again = subprocess.run([TARGET.binary, "-endpoint", service.url(),
                                "-save-root", tree.arg],
                               env=environment({"RAZUVIZ_STATE_DIR": state}),
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertNotIn(b"in use by another razuviz", again.stderr)
        self.assertIn(b": 1 finished, 0 rejected, 0 changed or gone", again.stderr)
        self.assertEqual(len(service.requests), sent)

    def test_a_razuviz_whose_starter_is_gone_before_it_runs_does_not_run(self):
        shim = self.slow_prctl()
        mark = os.path.join(self.tmp, "in-between")
        service = self.service()
        tree = self.tree()
        tree.add_run(A, "profile1", "1.run", b"1")
        proc, _, _ = self.start_notices(
            [TARGET.binary, "-endpoint", service.url(), "-save-root", tree.arg, "-watch",
             "-interval", "1s"], {"LD_PRELOAD": shim, "PRCTL_MARK": mark})
        if not wait_until(lambda: os.path.exists(mark), timeout=10):
            self.skipTest("razuviz-watch does not load LD_PRELOAD (a static build)")
        proc.kill()
        proc.wait(timeout=10)
        # Past the stand-in's wait: a razuviz started now would upload at once (and end
        # when it logs it, its pipe's reader gone).
        self.assertFalse(service.wait_for_requests(1, timeout=4),
                         "razuviz ran after razuviz-watch was gone")
        self.assertEqual(processes_naming(b"\0" + tree.arg.encode() + b"\0"), [])

    def slow_prctl(self):
        if shutil.which("cc") is None:
            self.skipTest("no C compiler for the prctl stand-in")
        if b"libasan" in subprocess.run(["ldd", WATCH], capture_output=True).stdout:
            self.skipTest("a sanitized razuviz-watch takes no preloaded library")
        source = os.path.join(self.tmp, "slow_prctl.c")
        with open(source, "w") as f:
            f.write(SLOW_PRCTL)
        shim = os.path.join(self.tmp, "slow_prctl.so")
        subprocess.run(["cc", "-shared", "-fPIC", "-o", shim, source], check=True, timeout=60)
        return shim

    def test_each_stop_signal_reaches_razuviz_as_sigterm_and_its_status_is_returned(self):
        for name in ("SIGTERM", "SIGINT", "SIGHUP"):
            with self.subTest(name):
                proc, lines, reader = self.start_notices(
                    [SERVICE_PYTHON, "-c", STOPPABLE, "stop"])
                self.assertTrue(wait_until(lambda: lines == [b"ready\n"]), lines)
                proc.send_signal(getattr(signal, name))
                self.assertEqual(proc.wait(timeout=10), 0)
                reader.join(timeout=10)
                self.assertEqual(lines, [b"ready\n", b"stopping on SIGTERM\n"])

    def test_razuviz_stops_on_request_whichever_signal_asks(self):
        # razuviz takes SIGHUP for no request of its own: passed on as it came, it would end it.
        for name in ("SIGTERM", "SIGINT", "SIGHUP"):
            with self.subTest(name):
                run = self.watching_razuviz()
                run.proc.send_signal(getattr(signal, name))
                self.assertEqual(run.proc.wait(timeout=20), 0)
                run.reader.join(timeout=10)
                self.assertFalse(alive(run.razuviz))
                self.assertEqual(harness.parse_log(b"".join(run.lines))[-1], "stopped on request")

    def test_a_razuviz_that_does_not_stop_is_killed_after_10_seconds(self):
        proc, lines, _ = self.start_notices([SERVICE_PYTHON, "-c", STOPPABLE, "ignore"])
        self.assertTrue(wait_until(lambda: lines == [b"ready\n"]), lines)
        razuviz = children(proc.pid)
        asked = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=30), 128 + signal.SIGKILL)
        waited = time.monotonic() - asked
        self.assertGreaterEqual(waited, 9.5)
        self.assertLess(waited, 15)
        self.assertFalse(any(alive(pid) for pid in razuviz))

    def test_the_endpoints_password_goes_through_the_environment_alone(self):
        service = self.service()
        tree = self.tree()
        tree.add_run(A, "profile1", "1.run", b"1")
        url = service.url().replace("http://", "http://zoe:s%40cret@")
        proc, lines, _ = self.start_notices(
            [TARGET.binary, "-endpoint", url, "-save-root", tree.arg, "-watch", "-interval", "1h"],
            {"RAZUVIZ_ENDPOINT_PASSWORD": "from-the-unit"})
        self.assertTrue(wait_until(lambda: any(b"watching " in line for line in lines)), lines)
        razuviz = children(proc.pid)[0]
        for pid in (proc.pid, razuviz):
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                shown = f.read()
            self.assertNotIn(b"cret", shown)
        with open("/proc/%d/cmdline" % razuviz, "rb") as f:
            self.assertIn(b"\0-endpoint\0http://zoe@127.0.0.1:%d/api/upload\0" % service.port,
                          f.read())
        with open("/proc/%d/environ" % razuviz, "rb") as f:
            environ = f.read().split(b"\0")
        self.assertIn(b"RAZUVIZ_ENDPOINT_PASSWORD=s%40cret", environ)
        self.assertIn(b"PATH=" + os.environ["PATH"].encode(), environ, "the rest as it was")
        # The argument's password, not the one the environment had: razuviz given the
        # argument itself would have sent that one.
        self.assertTrue(service.wait_for_requests(1, timeout=90))
        self.assertEqual(service.requests[0].header("Authorization"),
                         "Basic " + base64.b64encode(b"zoe:s@cret").decode())


def proton_save_tree(library, app_id):
    """The game's save folder in the Proton prefix of app_id in a Steam library."""
    save = harness.SaveTree(os.path.join(
        library, "steamapps", "compatdata", app_id, "pfx", "drive_c", "users", "steamuser",
        "AppData", "Roaming"))
    return save


class SaveFolderGone(NoticesCase):
    """razuviz on the default save folder, which lies on an SD card's Steam library."""

    def test_a_card_taken_out_is_followed_to_the_main_library(self):
        home = os.path.join(self.tmp, "home")
        main = os.path.join(home, ".local", "share", "Steam")
        card = os.path.join(self.tmp, "media", "card")
        os.makedirs(os.path.join(main, "steamapps"))
        with open(os.path.join(main, "steamapps", "libraryfolders.vdf"), "w") as f:
            f.write('"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n'
                    '\t"1"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n}\n' % (main, card))
        on_main = proton_save_tree(main, "2000")
        on_main.add_run(A, "profile1", "main.run", b"main")
        on_card = proton_save_tree(card, "1000")
        on_card.add_run(A, "profile1", "card.run", b"card")
        # The card's was played last: the search takes it.
        os.utime(on_main.steam(), (time.time() - 3600, time.time() - 3600))
        service = self.service()
        proc, lines, reader = self.start_notices(
            [TARGET.binary, "-endpoint", service.url(), "-watch", "-interval", "1s"],
            {"HOME": home})
        watching = lambda: [m for m in harness.parse_log(b"".join(lines))
                            if m.startswith("watching ")]
        self.assertTrue(wait_until(lambda: watching()), lines)
        self.assertEqual(watching(), ["watching %s every 1s" % on_card.root])
        self.assertTrue(service.wait_for_requests(1))
        first = children(proc.pid)
        shutil.rmtree(card)
        self.assertTrue(wait_until(lambda: len(watching()) == 2), lines)
        self.assertEqual(watching()[1], "watching %s every 1s" % on_main.root)
        self.assertTrue(service.wait_for_requests(2))
        self.assertEqual([harness.upload_of(self, r).filenames for r in service.uploads()],
                         [["card.run"], ["main.run"]])
        self.assertNotEqual(children(proc.pid), first, "razuviz was started again")
        self.assertFalse(any(alive(pid) for pid in first))
        time.sleep(3)  # passes on the main folder: razuviz stays on it, started once more only
        self.assertEqual(len(watching()), 2)
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=20)
        reader.join(timeout=10)
        messages = harness.parse_log(b"".join(lines))
        # The razuviz on the card was stopped as a stop asks, before the next one began.
        uploads = [i for i, m in enumerate(messages) if m.startswith("uploaded as ")]
        self.assertLess(uploads[0], messages.index("stopped on request"), messages)
        self.assertLess(messages.index("stopped on request"), uploads[-1], messages)
        scan_errors = [m for m in messages if m.startswith("scan: ")]
        self.assertGreaterEqual(len(scan_errors), 1, messages)
        self.assertTrue(scan_errors[0].startswith("scan: reading %s/steam: " % on_card.root),
                        scan_errors)

    def test_a_save_root_given_is_kept_when_it_goes(self):
        home = os.path.join(self.tmp, "home")
        os.makedirs(home)
        tree = self.tree()
        service = self.service()
        proc, lines, _ = self.start_notices(
            [TARGET.binary, "-endpoint", service.url(), "-save-root", tree.arg, "-watch",
             "-interval", "1s"], {"HOME": home})
        self.assertTrue(wait_until(lambda: any(b"watching " in line for line in lines)), lines)
        # The search would find this one, were razuviz started on the default.
        proton_save_tree(os.path.join(home, ".local", "share", "Steam"), "1").add_run(
            A, "profile1", "other.run", b"other")
        first = children(proc.pid)
        shutil.rmtree(tree.root)
        self.assertTrue(wait_until(lambda: sum(b" scan: " in line for line in lines) >= 3), lines)
        self.assertEqual(children(proc.pid), first)
        self.assertEqual(sum(b" watching " in line for line in lines), 1)
        self.assertEqual(service.requests, [])


# A stand-in for razuviz whose every pass has failed for 40 minutes; once the
# file its last argument names is there, a pass uploads.
FAILING_THEN_UPLOADING = r"""
import os, sys, time
def line(at, message):
    print(time.strftime("%Y/%m/%d %H:%M:%S ", time.localtime(at)) + message, flush=True)
start = time.time() - 50 * 60
refused = "upload for 76561198000000001: Post: connection refused"
line(start, refused)
line(start, "watching /home/zoe/saves every 5m0s")
for minute in range(5, 45, 5):
    line(start + minute * 60, refused)
while not os.path.exists(sys.argv[-1]):
    time.sleep(0.05)
line(time.time(), 'uploaded as "Zoe": map[stored:1]')
time.sleep(120)
"""


class Withdrawn(NoticesCase):
    def test_a_recovery_closes_the_cannot_upload_notice(self):
        address = self.private_bus()
        record = self.notification_service(address)
        go = os.path.join(self.tmp, "go")
        proc, lines, _ = self.start_notices([SERVICE_PYTHON, "-c", FAILING_THEN_UPLOADING, go],
                                            {"DBUS_SESSION_BUS_ADDRESS": address})
        self.assertTrue(wait_until(lambda: self.calls(record)), lines)
        [warning] = self.calls(record)
        self.assertEqual(warning["summary"], "razuviz cannot upload")
        self.assertTrue(warning["body"].startswith("razuviz has not uploaded since "), warning)
        open(go, "w").close()
        self.assertTrue(wait_until(lambda: len(self.calls(record)) == 2), self.calls(record))
        self.assertEqual(self.calls(record)[1], {"close": 1}, "the ID Notify answered")
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=20), 128 + signal.SIGTERM, "the stand-in's own end")
        self.assertEqual(len(self.calls(record)), 2)


def main():
    if not sys.platform.startswith("linux") or TARGET.wrapper:
        print("skipped: razuviz-watch is built for Linux")
        return harness.SKIP
    for path, what in ((TARGET.binary, "RAZUVIZ_BIN"), (WATCH, "RAZUVIZ_WATCH_BIN")):
        if not path or not os.path.exists(path):
            print("skipped: %s=%r is not a program" % (what, path))
            return harness.SKIP
    if subprocess.run(["which", "dbus-daemon"], capture_output=True).returncode != 0:
        print("skipped: missing dbus-daemon (Debian's dbus)")
        return harness.SKIP
    if subprocess.run([SERVICE_PYTHON, "-c", "import dbus, gi"], capture_output=True).returncode:
        print("skipped: %s lacks python3-dbus or python3-gi" % SERVICE_PYTHON)
        return harness.SKIP
    return harness.run_module(__name__)


if __name__ == "__main__":
    sys.exit(main())
