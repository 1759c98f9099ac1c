"""Watch mode: what later passes remember, and when passes run."""

import os
import signal
import subprocess
import time
import unittest

import harness
from harness import TARGET

A = "76561198000000001"
SLACK = 0.6  # seconds of tolerance on tick times
STOPPED = "stopped on request"
END_PROCESS = os.environ.get("RAZUVIZ_END_PROCESS", "")
DB = "finished-runs.db"


class Remembering(harness.TempDirTestCase):
    def test_rejections_give_up_on_the_third_and_unexpected_words_retry(self):
        service = self.service()
        tree = self.tree()
        for name in ("bad.run", "good.run", "odd.run"):
            tree.add_run(A, "profile1", name, name.encode())
        service.statuses.update({"bad.run": "rejected", "odd.run": "Stored"})
        service.reasons["bad.run"] = "checksum mismatch"
        bad, odd = tree.log_path(A, "profile1", "bad.run"), tree.log_path(A, "profile1", "odd.run")
        w = self.watch(["-endpoint", service.url(), "-save-root", tree.arg, "-watch", "-interval", "1s"])
        self.assertTrue(service.wait_for_requests(4, timeout=30), "four passes upload")
        w.wait_for(lambda m: m.startswith("uploaded as"), count=4, timeout=10)
        # Give a fifth pass time to run: it must send odd.run alone.
        self.assertTrue(service.wait_for_requests(5, timeout=10))
        w.wait_for(lambda m: m.startswith("uploaded as"), count=5, timeout=10)
        w.stop()
        self.assertEqual(w.stdout, b"")
        self.assertEqual([harness.upload_of(self, q).filenames for q in service.requests[:5]], [
            ["bad.run", "good.run", "odd.run"],
            ["bad.run", "odd.run"],
            ["bad.run", "odd.run"],
            ["odd.run"],
            ["odd.run"],
        ])
        unexpected = 'unexpected status "Stored" for ' + odd
        messages = w.messages
        self.assertEqual(messages[:10], [
            unexpected,
            'uploaded as "": map[Stored:1 rejected:1 stored:1]',
            "watching %s every 1s" % tree.arg,
            unexpected,
            'uploaded as "": map[Stored:1 rejected:1]',
            "giving up on %s after 3 attempts: checksum mismatch" % bad,
            unexpected,
            'uploaded as "": map[Stored:1 rejected:1]',
            unexpected,
            'uploaded as "": map[Stored:1]',
        ])

    def test_new_runs_are_picked_up_and_finished_ones_are_quiet(self):
        service = self.service()
        tree = self.tree()
        tree.add_run(A, "profile1", "1.run", b"1")
        w = self.watch(["-endpoint", service.url(), "-save-root", tree.arg, "-watch", "-interval=1s"])
        w.wait_for("watching %s every 1s" % tree.arg)
        time.sleep(2.5)  # two quiet passes: everything is finished
        tree.add_run(A, "profile1", "2.run", b"2")
        self.assertTrue(service.wait_for_requests(2, timeout=10))
        w.wait_for(lambda m: m.startswith("uploaded as"), count=2)
        time.sleep(1.5)
        w.stop()
        self.assertEqual([harness.upload_of(self, q).filenames for q in service.requests],
                         [["1.run"], ["2.run"]])
        self.assertEqual(w.messages, ['uploaded as "": map[stored:1]', "watching %s every 1s" % tree.arg,
                                      'uploaded as "": map[stored:1]'])

    def test_a_missing_steam_folder_is_retried_every_pass(self):
        service = self.service()
        local_root = os.path.join(self.tmp, "later")
        os.makedirs(local_root)
        root = TARGET.program_path(local_root)
        w = self.watch(["-endpoint", service.url(), "-save-root", root, "-watch", "-interval", "1s"])
        steam = TARGET.path(root, "steam")
        scan = lambda m: m.startswith("scan: reading %s: open %s: " % (steam, steam))
        w.wait_for(scan, count=3, timeout=10)
        folder = os.path.join(local_root, "steam", A, "profile1", "saves", "history")
        os.makedirs(folder)
        with open(os.path.join(folder, "r.run"), "w") as f:
            f.write("r")
        w.wait_for('uploaded as "": map[stored:1]', timeout=10)
        self.assertIsNone(w.proc.poll(), "still watching")
        self.assertEqual(w.messages[1], "watching %s every 1s" % root)


class Timing(harness.TempDirTestCase):
    def test_ticks_follow_the_watching_line_at_the_interval(self):
        service = self.service()
        tree = self.tree()
        tree.add_run(A, "profile1", "odd.run", b"o")
        service.statuses["odd.run"] = "pending"  # never finished: sent on every pass
        w = self.watch(["-endpoint", service.url(), "-save-root", tree.arg, "-watch", "-interval", "2s"])
        t0, _ = w.wait_for("watching %s every 2s" % tree.arg, timeout=20)
        self.assertTrue(service.wait_for_requests(4, timeout=15))
        times = [q.time - t0 for q in service.requests[1:4]]
        for k, t in enumerate(times, start=1):
            self.assertAlmostEqual(t, 2.0 * k, delta=SLACK, msg="pass %d at %r after the watching line" % (k + 1, times))

    def test_a_long_pass_is_followed_at_once_and_missed_ticks_are_dropped(self):
        service = self.service()
        tree = self.tree()
        tree.add_run(A, "profile1", "odd.run", b"o")
        service.statuses["odd.run"] = "pending"
        # The second pass's reply takes 5 s: ticks at 4 s and 6 s fall inside it.
        calls = []

        def responder(req):
            calls.append(req)
            reply = service.default_reply(req)
            if len(calls) == 2:
                reply.delay = 5.0
            return reply

        service.responder = responder
        w = self.watch(["-endpoint", service.url(), "-save-root", tree.arg, "-watch", "-interval", "2s"])
        t0, _ = w.wait_for("watching %s every 2s" % tree.arg, timeout=20)
        self.assertTrue(service.wait_for_requests(5, timeout=20))
        done_long, _ = w.wait_for(lambda m: m.startswith("uploaded as"), count=2, timeout=5)
        starts = [q.time - t0 for q in service.requests[1:5]]
        self.assertAlmostEqual(starts[0], 2.0, delta=SLACK, msg=repr(starts))
        # The pass after the long one starts as soon as it ends (about 7 s) ...
        self.assertAlmostEqual(starts[1], done_long - t0, delta=SLACK, msg=repr(starts))
        self.assertAlmostEqual(starts[1], 7.0, delta=SLACK, msg=repr(starts))
        # ... and the next keeps the timer's own spacing (8 s), with no burst of
        # made-up passes between.
        self.assertAlmostEqual(starts[2], 8.0, delta=SLACK, msg=repr(starts))
        self.assertAlmostEqual(starts[3], 10.0, delta=SLACK, msg=repr(starts))


class Stopping(harness.TempDirTestCase):
    """razuviz asked to stop as its agents ask: SIGTERM or SIGINT, on Windows its stop event."""

    def setUp(self):
        super().setUp()
        self.state = os.path.join(self.tmp, "state")
        self.marker = "stopper-%d" % os.getpid()

    def start(self, service, tree, watch=True):
        args = ["-endpoint", service.url(), "-save-root", tree.arg, "-nickname", self.marker]
        if watch:
            args += ["-watch", "-interval", "1h"]
        return self.watch(args, env={"RAZUVIZ_STATE_DIR": TARGET.program_path(self.state)})

    def ask_to_stop(self, w, sig):
        if not isinstance(TARGET, harness.WineTarget):
            os.kill(w.proc.pid, sig)
            return
        # Windows has no signals: the event razuviz made, which the agent sets.
        if not END_PROCESS:
            self.skipTest("RAZUVIZ_END_PROCESS names no end_process.exe")
        env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        asked = subprocess.run(TARGET.wrapper + [TARGET.program_path(END_PROCESS), "stop",
                                                 self.marker],
                               stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=60)
        self.assertEqual(asked.returncode, 0, asked)

    def assert_stopped(self, w):
        self.assertEqual(w.wait_exit(timeout=10), 0, w.messages)
        self.assertEqual(w.messages[-1], STOPPED)
        self.assertEqual(w.messages.count(STOPPED), 1)
        self.assertFalse([m for m in w.messages if m.startswith("upload for")], w.messages)
        wal = os.path.join(self.state, DB + "-wal")
        self.assertTrue(not os.path.exists(wal) or os.path.getsize(wal) == 0,
                        "the record is checkpointed as it closes")

    def test_a_slow_upload_is_abandoned_unbooked_and_the_next_start_sends_it(self):
        for watch in (True, False):
            with self.subTest(watch=watch):
                service = self.service()
                service.default_delay = 60  # far past the test's wait for the end
                tree = self.tree("save-%s" % watch)
                tree.add_run(A, "profile1", "a.run", b"run a")
                w = self.start(service, tree, watch)
                self.assertTrue(service.wait_for_requests(1, timeout=20))
                asked = time.monotonic()
                self.ask_to_stop(w, signal.SIGTERM)
                self.assert_stopped(w)
                self.assertLess(time.monotonic() - asked, 8, "the exchange is abandoned at once")
                self.assertFalse([m for m in w.messages if m.startswith("uploaded as")])

                service.default_delay = 0
                again = harness.run(["-endpoint", service.url(), "-save-root", tree.arg,
                                     "-nickname", self.marker],
                                    env={"RAZUVIZ_STATE_DIR": TARGET.program_path(self.state)})
                self.assertEqual(again.returncode, 0, again.stderr)
                self.assertEqual(harness.upload_of(self, service.requests[-1]).filenames,
                                 ["a.run"], "nothing was booked for the abandoned batch")
                self.assertIn('uploaded as "%s": map[stored:1]' % self.marker, again.messages)

    def test_a_wait_for_the_next_tick_ends_at_once(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                service = self.service()
                tree = self.tree("save-%s" % sig.name)
                tree.add_run(A, "profile1", "a.run", b"run a")
                w = self.start(service, tree)
                w.wait_for(lambda m: m.startswith("watching "))
                asked = time.monotonic()
                self.ask_to_stop(w, sig)
                self.assert_stopped(w)
                self.assertLess(time.monotonic() - asked, 8)
                self.assertEqual(w.messages[1:3], ['uploaded as "%s": map[stored:1]' % self.marker,
                                                  "watching %s every 1h0m0s" % tree.arg])
                # What it booked before it stopped stays booked.
                again = harness.run(["-endpoint", service.url(), "-save-root", tree.arg],
                                    env={"RAZUVIZ_STATE_DIR": TARGET.program_path(self.state)})
                self.assertEqual(again.returncode, 0, again.stderr)
                self.assertEqual(len(service.requests), 1)
                if isinstance(TARGET, harness.WineTarget):
                    break  # the event stands for both signals


class HalfWritten(harness.TempDirTestCase):
    """With the record, a run the game is still writing is sent once it is whole."""

    def sizes(self, request):
        return [len(part.content) for _, part in harness.upload_of(self, request).files]

    def test_a_growing_run_is_sent_whole_without_a_restart(self):
        service = self.service()
        tree = self.tree()
        path = tree.add_run(A, "profile1", "growing.run", b"", settled=False)
        state = os.path.join(self.tmp, "state")
        w = self.watch(["-endpoint", service.url(), "-save-root", tree.arg, "-watch",
                        "-interval", "1s"], env={"RAZUVIZ_STATE_DIR": TARGET.program_path(state)})
        chunk = b"r" * 5120
        for _ in range(12):  # six seconds of a game writing its run
            with open(path, "ab") as f:
                f.write(chunk)
            time.sleep(0.5)
        whole = os.path.getsize(path)
        self.assertTrue(service.wait_for_requests(1, timeout=15))
        self.assertEqual(self.sizes(service.requests[0]), [whole],
                         "nothing of it went out while it grew")
        # Sent once more after it grew again, within the hour of its booking.
        count = len(service.requests)
        with open(path, "ab") as f:
            f.write(b"and a last line")
        harness.settle(path, seconds_ago=5)
        harness.wait_until(lambda: len(service.requests) > count, timeout=15,
                           what="the run sent again")
        self.assertEqual(self.sizes(service.requests[-1]), [whole + len(b"and a last line")])
        self.assertIsNone(w.proc.poll(), "never restarted")


if __name__ == "__main__":
    unittest.main()
