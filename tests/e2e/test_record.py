"""The record of finished runs (RAZUVIZ_STATE_DIR): what a restart sends, and how the record
survives kills, damage, a newer razuviz, a second razuviz, folders it cannot write and a full
disk."""

import os
import random
import re
import resource
import signal
import sqlite3
import stat
import subprocess
import time
import unittest

import harness
from harness import TARGET

A = "76561198000000001"
B = "76561198000000002"
DB = "finished-runs.db"


def read_line(state, finished, rejected, changed):
    return "read the record of finished runs from %s: %d finished, %d rejected, %d changed or gone" % (
        TARGET.path(TARGET.program_path(state), DB), finished, rejected, changed)


def recorded(state):
    """{(endpoint, path): rejections} of the record, read as the next razuviz would."""
    db = sqlite3.connect(os.path.join(state, DB))
    try:
        return {(e, p): r for e, p, r in db.execute("SELECT endpoint, path, rejections FROM runs")}
    finally:
        db.close()


class RecordTestCase(harness.TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.state = os.path.join(self.tmp, "state", "razuviz")

    def variables(self, state=None):
        return {"RAZUVIZ_STATE_DIR": TARGET.program_path(state or self.state)}

    def once(self, service, tree, state=None, url=None):
        result = harness.run(["-endpoint", url or service.url(), "-save-root", tree.arg],
                             env=self.variables(state))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertQuiet(result)
        return result

    def sent(self, service, since=0):
        """The file names of the requests from `since` on, sorted."""
        return sorted(n for q in service.requests[since:] for n in harness.upload_of(self, q).filenames)

    def history(self, n_a=3, n_b=2):
        tree = self.tree()
        for i in range(n_a):
            tree.add_run(A, "profile1", "a%d.run" % i, b"run a%d" % i)
        for i in range(n_b):
            tree.add_run(B, "profile1", "b%d.run" % i, b"run b%d" % i)
        return tree


class Restart(RecordTestCase):
    def test_a_restart_sends_nothing_already_finished(self):
        service = self.service()
        tree = self.history()
        first = self.once(service, tree)
        self.assertEqual(first.messages[0], read_line(self.state, 0, 0, 0))
        self.assertEqual(len(self.sent(service)), 5)
        if not TARGET.limit("posix permissions"):
            self.assertEqual(stat.S_IMODE(os.stat(self.state).st_mode), 0o700)
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.state, DB)).st_mode), 0o600)

        again = self.once(service, tree)
        self.assertEqual(again.messages, [read_line(self.state, 5, 0, 0)])
        self.assertEqual(len(service.requests), 2, "the restart sends no request")

    def test_a_file_whose_size_or_time_changed_is_sent_again(self):
        service = self.service()
        tree = self.history()
        self.once(service, tree)
        with open(tree.steam(A, "profile1", "saves", "history", "a0.run"), "ab") as f:
            f.write(b" and more")
        harness.settle(tree.steam(A, "profile1", "saves", "history", "a0.run"))
        touched = tree.steam(A, "profile1", "saves", "history", "a1.run")
        st = os.stat(touched)
        os.utime(touched, ns=(st.st_atime_ns, st.st_mtime_ns + 1_000_000_000))
        os.remove(tree.steam(B, "profile1", "saves", "history", "b0.run"))
        count = len(service.requests)

        again = self.once(service, tree)
        self.assertEqual(again.messages[0], read_line(self.state, 2, 0, 3))
        self.assertEqual(self.sent(service, count), ["a0.run", "a1.run"])
        self.assertEqual(self.once(service, tree).messages, [read_line(self.state, 4, 0, 0)])

    def test_rejected_twice_a_restart_and_a_third_rejection_gives_up(self):
        service = self.service()
        tree = self.history(1, 0)
        tree.add_run(A, "profile1", "bad.run", b"bad")
        service.statuses["bad.run"] = "rejected"
        service.reasons["bad.run"] = "checksum mismatch"
        bad = tree.log_path(A, "profile1", "bad.run")
        giving_up = "giving up on %s after 3 attempts: checksum mismatch" % bad
        runs = [self.once(service, tree) for _ in range(4)]
        self.assertEqual([r.messages[0] for r in runs], [
            read_line(self.state, 0, 0, 0), read_line(self.state, 1, 1, 0),
            read_line(self.state, 1, 1, 0), read_line(self.state, 2, 0, 0)])
        self.assertEqual([giving_up in r.messages for r in runs], [False, False, True, False])
        self.assertEqual([harness.upload_of(self, q).filenames for q in service.requests],
                         [["a0.run", "bad.run"], ["bad.run"], ["bad.run"]])

    def test_another_endpoint_sends_everything_and_no_password_is_kept(self):
        service, other = self.service(), self.service()
        tree = self.history()
        url = service.url().replace("://", "://kestrel:pa55word@")
        self.once(service, tree, url=url)
        self.once(other, tree)
        self.assertEqual(len(self.sent(other)), 5, "another endpoint has its own record")
        # The same endpoint with other user info is the same endpoint.
        self.assertEqual(self.once(service, tree).messages, [read_line(self.state, 5, 0, 0)])
        self.assertEqual(len(self.sent(service)), 5)
        for name in os.listdir(self.state):
            with open(os.path.join(self.state, name), "rb") as f:
                self.assertNotIn(b"pa55word", f.read(), name)
        endpoints = {e for e, _ in recorded(self.state)}
        self.assertEqual(endpoints, {"http://127.0.0.1:%d/api/upload" % s.port for s in (service, other)})

    def test_without_the_variable_every_run_goes_again(self):
        service = self.service()
        tree = self.history()
        for _ in range(2):
            result = harness.run(["-endpoint", service.url(), "-save-root", tree.arg],
                                 env={"RAZUVIZ_STATE_DIR": ""})
            self.assertEqual(result.returncode, 0)
            self.assertFalse([m for m in result.messages if "record" in m], result.messages)
        self.assertEqual(len(self.sent(service)), 10)
        self.assertFalse(os.path.exists(self.state))

    def test_the_forget_marker_sends_everything_again(self):
        service = self.service()
        tree = self.history()
        self.once(service, tree)
        open(os.path.join(self.state, "forget"), "w").close()
        again = self.once(service, tree)
        self.assertEqual(again.messages[:2], [
            "forgot the record of finished runs for http://127.0.0.1:%d/api/upload: "
            "every run is sent again" % service.port,
            read_line(self.state, 0, 0, 0)])
        self.assertEqual(len(self.sent(service)), 10)
        self.assertFalse(os.path.exists(os.path.join(self.state, "forget")))
        self.assertEqual(self.once(service, tree).messages, [read_line(self.state, 5, 0, 0)])


class Trouble(RecordTestCase):
    def test_a_damaged_record_is_moved_aside_and_begun_anew(self):
        service = self.service()
        tree = self.history()
        os.makedirs(self.state)
        with open(os.path.join(self.state, DB), "wb") as f:
            f.write(b"\x00garbage" * 700)
        first = self.once(service, tree)
        file = TARGET.path(TARGET.program_path(self.state), DB)
        self.assertRegex(first.messages[0], "^the record of finished runs in %s cannot be read "
                         r"\(file is not a database\): moved it aside to %s\.damaged-\d{8}-\d{6}; "
                         "starting a new one$" % (re.escape(file), re.escape(file)))
        self.assertEqual(first.messages[1], read_line(self.state, 0, 0, 0))
        aside = [n for n in os.listdir(self.state) if n.startswith(DB + ".damaged-")]
        self.assertEqual(len(aside), 1)
        with open(os.path.join(self.state, aside[0]), "rb") as f:
            self.assertEqual(f.read(), b"\x00garbage" * 700)
        self.assertEqual(len(self.sent(service)), 5)
        self.assertEqual(self.once(service, tree).messages, [read_line(self.state, 5, 0, 0)])

    def test_a_newer_record_is_left_untouched(self):
        service = self.service()
        tree = self.history()
        self.once(service, tree)
        db = sqlite3.connect(os.path.join(self.state, DB))
        db.execute("PRAGMA user_version=2")
        db.close()
        with open(os.path.join(self.state, DB), "rb") as f:
            before = f.read()
        for _ in range(2):
            result = self.once(service, tree)
            self.assertEqual(result.messages[0], "the record of finished runs in %s is of a newer "
                             "razuviz: running without a record"
                             % TARGET.path(TARGET.program_path(self.state), DB))
        self.assertEqual(len(self.sent(service)), 15)
        with open(os.path.join(self.state, DB), "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertEqual(sorted(os.listdir(self.state)), [DB])

    def test_a_second_razuviz_on_the_folder_runs_without_the_record(self):
        service = self.service()
        tree = self.history()
        w = self.watch(["-endpoint", service.url(), "-save-root", tree.arg, "-watch",
                        "-interval", "1h"], env=self.variables())
        w.wait_for(lambda m: m.startswith("watching "), timeout=20)
        self.assertEqual(w.messages[0], read_line(self.state, 0, 0, 0))
        second = self.once(service, tree)
        self.assertEqual(second.messages[0], "the record of finished runs in %s is in use by "
                         "another razuviz: running without a record"
                         % TARGET.path(TARGET.program_path(self.state), DB))
        self.assertEqual(len(self.sent(service)), 10)
        w.stop()
        self.assertEqual(self.once(service, tree).messages, [read_line(self.state, 5, 0, 0)])

    def read_only(self, folder):
        """Makes the folder read-only for the program: by its mode, or for root (whom modes do
        not stop) by a read-only bind mount."""
        if os.geteuid() != 0:
            os.chmod(folder, 0o500)
            self.addCleanup(os.chmod, folder, 0o700)
            return
        for command in (["mount", "--bind", folder, folder],
                        ["mount", "-o", "remount,bind,ro", folder, folder]):
            if subprocess.run(command, capture_output=True).returncode != 0:
                self.skipTest("cannot make a read-only folder here")
            if command[1] == "--bind":
                self.addCleanup(subprocess.run, ["umount", "-l", folder], capture_output=True)

    def test_a_folder_that_cannot_be_written_means_no_record(self):
        TARGET.skip_if_limited(self, "posix permissions")
        service = self.service()
        tree = self.history()
        self.once(service, tree)
        self.read_only(os.path.dirname(self.state))
        for folder, why in ((self.state, "a record in a read-only folder"),
                            (os.path.join(os.path.dirname(self.state), "new"),
                             "a folder that cannot be made")):
            with self.subTest(why):
                count = len(service.requests)
                result = self.once(service, tree, state=folder)
                self.assertRegex(result.messages[0], "^cannot keep a record of finished runs in "
                                 "%s: .+; running without a record$"
                                 % re.escape(TARGET.program_path(folder)))
                self.assertEqual(len(self.sent(service, count)), 5)
                self.assertFalse([m for m in result.messages[1:] if "record" in m])

    def test_a_file_in_the_way_means_no_record(self):
        service = self.service()
        tree = self.history()
        os.makedirs(os.path.dirname(self.state))
        open(self.state, "w").close()
        result = self.once(service, tree)
        self.assertRegex(result.messages[0], "^cannot keep a record of finished runs in %s: .+; "
                         "running without a record$" % re.escape(TARGET.program_path(self.state)))
        self.assertEqual(len(self.sent(service)), 5)


class DiskFull(RecordTestCase):
    """A record that fills its disk: one line, and the run goes on as without it."""

    def mount_small_tmpfs(self, folder):
        os.makedirs(folder)
        if os.geteuid() != 0:
            return False
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0700", "tmpfs", folder],
                              capture_output=True)
        if done.returncode != 0:
            return False
        self.addCleanup(subprocess.run, ["umount", "-l", folder], capture_output=True)
        return True

    def test_a_full_disk_stops_the_record_and_nothing_else(self):
        TARGET.skip_if_limited(self, "full disk")
        service = self.service()
        tree = self.tree()
        names = ["%s-%04d.run" % ("x" * 100, i) for i in range(1200)]
        for name in names:
            tree.add_run(A, "profile1", name, b"r")
        disk = os.path.join(self.tmp, "disk")
        limit = None
        if not self.mount_small_tmpfs(disk):
            limit = 64 * 1024  # ulimit -f: writes beyond it fail with EFBIG
        argv, environ = TARGET.launch(["-endpoint", service.url(), "-save-root", tree.arg],
                                      self.variables(disk))

        def small_files():
            if limit is not None:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        proc = subprocess.run(argv, env=environ, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=120, preexec_fn=small_files)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        messages = harness.parse_log(proc.stderr)
        file = TARGET.path(TARGET.program_path(disk), DB)
        self.assertEqual(messages[0], read_line(disk, 0, 0, 0))
        failed = [m for m in messages if m.startswith("writing the record")]
        self.assertEqual(len(failed), 1, messages)
        self.assertRegex(failed[0], "^writing the record of finished runs in %s failed: .+; no "
                         "record is kept from now on$" % re.escape(file))
        self.assertEqual(len(self.sent(service)), len(names), "every run is sent")
        self.assertEqual(len([m for m in messages if m.startswith("uploaded as")]), 3)


class Kills(RecordTestCase):
    def test_killed_during_bookings_keeps_every_earlier_batch(self):
        TARGET.skip_if_limited(self, "kill during bookings")
        service = self.service()
        service.default_delay = 0.01
        tree = self.tree()
        accounts = ["7656119800000%04d" % i for i in range(40)]  # a batch each
        for steam_id in accounts:
            for i in range(3):
                tree.add_run(steam_id, "profile1", "%d.run" % i, b"run %d" % i)
        endpoint = "http://127.0.0.1:%d/api/upload" % service.port
        rng = random.Random(22)
        must = set()  # the files of every batch a later request of its process followed
        for kill in range(20):
            count = len(service.requests)
            argv, environ = TARGET.launch(["-endpoint", service.url(), "-save-root", tree.arg],
                                          self.variables())
            proc = subprocess.Popen(argv, env=environ, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            target = count + rng.randint(1, 3)
            deadline = time.monotonic() + 20
            while (len(service.requests) < target and proc.poll() is None
                   and time.monotonic() < deadline):
                time.sleep(0.002)
            time.sleep(rng.uniform(0, 0.02))
            proc.kill()
            _, err = proc.communicate(timeout=20)
            messages = harness.parse_log(err)
            self.assertFalse([m for m in messages if "cannot be read" in m or "cannot keep" in m],
                             messages)
            self.assertTrue(messages and messages[0].startswith("read the record"), messages)
            # A process sends a request only once the batch before it is written.
            for req in service.requests[count:-1]:
                up = harness.upload_of(self, req)
                for name in up.filenames:
                    path = tree.steam(up.steam_id, "profile1", "saves", "history", name)
                    must.add(TARGET.program_path(path))
            kept = {p for e, p in recorded(self.state) if e == endpoint}
            self.assertEqual(must - kept, set(), "lost after kill %d" % kill)
        last = self.once(service, tree)
        self.assertTrue(last.messages[0].startswith("read the record"), last.messages)
        self.assertEqual(self.once(service, tree).messages, [read_line(self.state, 120, 0, 0)])


if __name__ == "__main__":
    unittest.main()
