"""Watch mode: what later passes remember, and when passes run."""

import os
import time
import unittest

import harness
from harness import TARGET

A = "76561198000000001"
SLACK = 0.6  # seconds of tolerance on tick times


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


if __name__ == "__main__":
    unittest.main()
