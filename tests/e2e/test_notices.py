#!/usr/bin/python3
"""razuviz-notices, which runs razuviz for the Linux user unit: razuviz's lines
and exit status pass through unchanged, and the desktop is told what the
Windows icon tells, on a private session bus (dbus-daemon) where a stand-in
service (notification_service.py) owns org.freedesktop.Notifications.

RAZUVIZ_BIN names razuviz, RAZUVIZ_NOTICES_BIN razuviz-notices. Exits 77
(skipped) off Linux, or when dbus-daemon or python3-dbus is missing."""

import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402
from harness import TARGET  # noqa: E402

NOTICES = os.environ.get("RAZUVIZ_NOTICES_BIN", "")
SERVICE_PYTHON = "/usr/bin/python3"  # Debian's, where python3-dbus and python3-gi import
A = "76561198000000001"
REFUSAL = "flag provided but not defined: -intervall"
FIX = "Fix it in ~/.config/razuviz/options, then: systemctl --user restart razuviz"
BUS_VARIABLES = ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "RAZUVIZ_STATE_DIR")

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

    @staticmethod
    def calls(record):
        if not os.path.exists(record):
            return []
        with open(record, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def run_notices(self, args, variables):
        return subprocess.run([NOTICES, TARGET.binary] + args, env=environment(variables),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)

    def run_direct(self, args):
        return subprocess.run([TARGET.binary] + args, env=environment({}),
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
        result = subprocess.run([NOTICES, os.path.join(self.tmp, "missing")], env=environment({}),
                                capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 127)
        self.assertIn(b"razuviz-notices: start %s/missing: no such file or directory\n"
                      % self.tmp.encode(), result.stderr)


class Watching(NoticesCase):
    def start_watching(self, variables, tree, service):
        proc = subprocess.Popen(
            [NOTICES, TARGET.binary, "-endpoint", service.url(), "-save-root", tree.arg,
             "-watch", "-interval", "1s"],
            env=environment(variables), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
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
        # SIGTERM to razuviz-notices alone ends razuviz too, and its status is razuviz's: 0 for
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


def main():
    if not sys.platform.startswith("linux") or TARGET.wrapper:
        print("skipped: razuviz-notices is built for Linux")
        return harness.SKIP
    for path, what in ((TARGET.binary, "RAZUVIZ_BIN"), (NOTICES, "RAZUVIZ_NOTICES_BIN")):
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
