"""Batching, the request body and the booking of every status word."""

import os
import subprocess
import threading
import time
import unittest

import harness
from harness import TARGET, run
from scoring_service import Reply, redirect

A = "76561198000000001"
B = "76561198000000002"
C = "76561198000000003"
D = "76561198000000004"
E = "76561198000000005"
MiB = 1 << 20


class Batching(harness.TempDirTestCase):
    def test_file_count_limit(self):
        service = self.service()
        tree = self.tree()
        for i in range(400):
            tree.add_run(A, "profile1", "%04d.run" % i)
        for i in range(401):
            tree.add_run(B, "profile1", "%04d.run" % i, b"x")
        for i in range(800):
            tree.add_run(C, "profile1", "%04d.run" % i)
        r = run(["-endpoint", service.url(), "-save-root", tree.arg], timeout=120)
        self.assertEqual(r.returncode, 0)
        self.assertCountEqual(r.messages, ['uploaded as "": map[stored:400]'] * 4
                              + ['uploaded as "": map[stored:1]'])
        got = harness.by_steam_id(self, service.requests)
        names = lambda lo, hi: ["%04d.run" % i for i in range(lo, hi)]
        self.assertEqual([u.filenames for u in got[A]], [names(0, 400)])
        self.assertEqual([u.filenames for u in got[B]], [names(0, 400), names(400, 401)])
        self.assertEqual([u.filenames for u in got[C]], [names(0, 400), names(400, 800)])
        # Zero-byte files: the body is only the framing.
        (a_req,) = [q for q in service.requests if harness.upload_of(self, q).steam_id == A]
        self.assertEqual(a_req.body_length, harness.body_length("", [(8, 0)] * 400))

    def test_byte_limit_with_large_files(self):
        service = self.service()
        tree = self.tree()
        layout = {
            A: [("a.run", 20 * MiB), ("b.run", 20 * MiB)],                  # exactly 40 MiB: one batch
            B: [("a.run", 30 * MiB), ("b.run", 30 * MiB)],                  # two batches
            C: [("a.run", 50 * MiB), ("b.run", 1), ("c.run", 2), ("d.run", 3)],
            D: [("a.run", 1), ("b.run", 2), ("c.run", 3), ("d.run", 50 * MiB)],
            E: [("a.run", 20 * MiB), ("b.run", 20 * MiB), ("c.run", 1)],
        }
        expected = {
            A: [["a.run", "b.run"]],
            B: [["a.run"], ["b.run"]],
            C: [["a.run"], ["b.run", "c.run", "d.run"]],
            D: [["a.run", "b.run", "c.run"], ["d.run"]],
            E: [["a.run", "b.run"], ["c.run"]],
        }
        sizes = {}
        for sid, files in layout.items():
            for name, size in files:
                tree.add_run(sid, "profile1", name, size=size)
                sizes[(sid, name)] = size
        r = run(["-endpoint", service.url(), "-save-root", tree.arg], timeout=240)
        self.assertEqual(r.returncode, 0)
        self.assertQuiet(r)
        want_lines = ['uploaded as "": map[stored:%d]' % len(b) for bs in expected.values() for b in bs]
        self.assertCountEqual(r.messages, want_lines)
        by_sid = {}
        for req in service.requests:
            up = harness.upload_of(self, req)
            by_sid.setdefault(up.steam_id, []).append((req, up))
        for sid, batches in expected.items():
            with self.subTest(account=sid):
                got = by_sid.get(sid, [])
                self.assertEqual([up.filenames for _, up in got], batches)
                for (req, up), names in zip(got, batches):
                    self.assertEqual([p.size for _, p in up.files], [sizes[(sid, n)] for n in names])
                    self.assertEqual(req.body_length,
                                     harness.body_length("", [(len(n), sizes[(sid, n)]) for n in names]))


class RequestBody(harness.TempDirTestCase):
    def test_names_and_nickname_go_out_unchanged(self):
        service = self.service()
        tree = self.tree()
        if TARGET.limit("posix names"):
            # What Windows names can hold that needs care in the body or the log.
            names = ["q'uote;[x].run", "\u00e9\u00e8 \u2603.run", "%20 100%.run", "tab\u3000.run"]
            twice = "\u00e9\u00e8 \u2603.run"
        else:
            names = ['q"uote.run', "back\\slash.run", "\u00e9\u00e8 \u2603.run", "cr\rlf\n.run"]
            twice = "cr\rlf\n.run"
        for i, n in enumerate(names):
            tree.add_run(A, "profile1", n, b"content %d\r\n" % i)
        tree.add_run(A, "profile2", twice, b"same name, other profile")
        nickname = "Zo\u00eb \u2603 \"the\" =best="
        r = run(["-endpoint", service.url(), "-save-root", tree.arg, "-nickname=" + nickname])
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.messages, ['uploaded as "Zo\u00eb \u2603 \\"the\\" =best=": map[stored:5]'])
        paths = sorted([tree.steam(A, "profile1", "saves", "history", n) for n in names]
                       + [tree.steam(A, "profile2", "saves", "history", twice)],
                       key=lambda p: TARGET.program_path(p).encode())
        files = []
        for p in paths:
            with open(p, "rb") as f:
                files.append((os.path.basename(p).encode(), f.read()))
        harness.assert_upload_request(self, service.requests[0], "127.0.0.1:%d" % service.port,
                                      A, nickname, files)

    def test_every_request_has_a_new_boundary(self):
        service = self.service()
        tree = self.tree()
        for i in range(401):
            tree.add_run(A, "profile1", "%04d.run" % i)
        run(["-endpoint", service.url(), "-save-root", tree.arg])
        boundaries = [q.boundary for q in service.requests]
        self.assertEqual(len(boundaries), 2)
        self.assertNotEqual(boundaries[0], boundaries[1])


class StreamedBody(harness.TempDirTestCase):
    """The body is read from the files while it is sent."""

    def test_a_file_changed_while_its_batch_is_sent_is_not_booked(self):
        # The service reads the first bytes, the file changes, then the service
        # reads on: the program must abort the body (the service never gets a
        # whole one), log the file's read error and send the batch again on the
        # next pass.
        cases = [
            ("truncated", "a.run", "size changed from %d to 1000 bytes while being sent" % (32 * MiB),
             ["a.run", "b.run"]),
            ("removed", "b.run", "removed or replaced while being sent", ["a.run"]),
        ]
        for change, victim, error, second_pass in cases:
            with self.subTest(change=change):
                service = self.service()
                tree = self.tree(change)
                paths = {"a.run": tree.add_run(A, "profile1", "a.run", size=32 * MiB),
                         "b.run": tree.add_run(A, "profile1", "b.run", b"b" * 1000)}

                def change_file(_req, path=paths[victim], change=change):
                    if change == "truncated":
                        os.truncate(path, 1000)
                    else:
                        os.remove(path)

                # Loopback buffers hold a few MiB: the program is still inside
                # a.run when the first 64 KiB arrive.
                service.body_hook = (64 * 1024, change_file)
                w = self.watch(["-endpoint", service.url(), "-save-root", tree.arg,
                                "-watch", "-interval", "1s"])
                w.wait_for(lambda m: m.startswith("uploaded as"), timeout=60)
                w.stop()
                self.assertEqual(w.stdout, b"")
                self.assertEqual(w.messages[:3], [
                    "upload for %s: read %s: %s" % (A, tree.log_path(A, "profile1", victim), error),
                    "watching %s every 1s" % tree.arg,
                    'uploaded as "": map[stored:%d]' % len(second_pass)])
                # Only the second pass's body arrived whole.
                self.assertEqual([harness.upload_of(self, q).filenames for q in service.requests],
                                 [second_pass])

    def test_a_307_redirect_sends_the_identical_body_again(self):
        service = self.service()
        tree = self.tree()
        content = bytes(range(256)) * 20000  # 5 MB: many reads of the file
        tree.add_run(A, "profile1", "a.run", content)
        tree.add_run(A, "profile1", "b.run", b"")
        service.queue = [redirect(307, service.url("/again"))]
        r = run(["-endpoint", service.url(), "-save-root", tree.arg])
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.messages, ['uploaded as "": map[stored:2]'])
        first, second = service.requests
        self.assertEqual((first.path, second.path), ("/api/upload", "/again"))
        self.assertEqual(first.boundary, second.boundary)
        self.assertEqual(first.body_length, second.body_length)
        self.assertTrue(bytes(first.body) == bytes(second.body), "both hops got the same bytes")
        self.assertTrue(bytes(second.body) == harness.multipart_body(
            second.boundary, A, "", [(b"a.run", content), (b"b.run", b"")]))

    def test_line_breaks_in_a_name_cannot_add_header_lines(self):
        TARGET.skip_if_limited(self, "posix names")
        service = self.service()
        tree = self.tree()
        name = ('x.run\r\nContent-Type: text-html\r\n\r\n--%s\r\nContent-Disposition: form-data; '
                'name="runs"; filename="y.run"\r\n\r\nz.run' % ("0" * 60))
        tree.add_run(A, "profile1", name, b"the content")
        r = run(["-endpoint", service.url(), "-save-root", tree.arg])
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.messages, ['uploaded as "": map[stored:1]'])
        (part_name, part), = harness.upload_of(self, service.requests[0]).files
        self.assertEqual(part_name, name.replace("\r", "%0D").replace("\n", "%0A"))
        self.assertEqual([k for k, _ in part.headers], ["Content-Disposition", "Content-Type"])
        self.assertEqual(part.content, b"the content")

    def test_a_10_gib_file_goes_out_in_bounded_memory(self):
        if TARGET.wrapper:
            self.skipTest("the program's own peak memory is read on Linux")
        size = 10 << 30
        peaks = {}
        # The smaller run is long enough for the samples to see it whole.
        for name, file_size in (("small.run", 256 * MiB), ("big.run", size)):
            service = self.service()
            service.discard_bodies = True
            service.queue = [Reply(200, {"results": [{"file": name, "status": "stored",
                                                      "reason": ""}]})]
            tree = self.tree(name)
            tree.add_run(A, "profile1", name, size=file_size)
            rc, stderr, peaks[name] = self._run_sampling_peak(
                ["-endpoint", service.url(), "-save-root", tree.arg])
            self.assertEqual(rc, 0)
            self.assertEqual(harness.parse_log(stderr), ['uploaded as "": map[stored:1]'])
            (req,) = service.requests
            self.assertEqual(req.body_length, harness.body_length("", [(len(name), file_size)]))
        # The 10 GiB file costs no more than a 256 MiB one, give or take
        # libcurl's buffers; the whole program stays within 16 MiB, which a
        # sanitizer build's shadow memory exceeds by itself. A sanitizer's
        # allocator also moves the peak by a few MiB from one run to the next
        # (up to 2.2 MiB seen), in either direction; memory that grew with
        # the file would still be forty times the small run's and show.
        sanitized = "ASAN_OPTIONS" in os.environ
        slack_kib = (6 if sanitized else 2) * 1024
        self.assertLessEqual(peaks["big.run"] - peaks["small.run"], slack_kib, peaks)
        if not sanitized:
            self.assertLessEqual(peaks["big.run"], 16 * 1024, "peak RSS in KiB: %s" % peaks)

    def _run_sampling_peak(self, args):
        """Runs the program; (exit status, stderr, peak RSS in KiB). The peak is
        sampled from /proc while it runs: its ru_maxrss would include this
        large test process, which it was forked from."""
        argv, environ = TARGET.launch(args, None)
        proc = subprocess.Popen(argv, env=environ, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        peak_kib = [0]

        def sample():
            while proc.poll() is None:
                try:
                    with open("/proc/%d/status" % proc.pid) as f:
                        for line in f:
                            if line.startswith("VmHWM:"):
                                peak_kib[0] = max(peak_kib[0], int(line.split()[1]))
                except (OSError, ValueError):
                    pass
                time.sleep(0.01)

        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        try:
            _, stderr = proc.communicate(timeout=240)
        finally:
            proc.kill()
            sampler.join(5)
        self.assertGreater(peak_kib[0], 0, "no sample of the program's memory")
        return proc.returncode, stderr, peak_kib[0]


class StatusWords(harness.TempDirTestCase):
    def test_every_word_is_tallied_and_unexpected_ones_named(self):
        service = self.service()
        service.nickname = 'Nick "N"\n\x01\u00ff'
        tree = self.tree()
        words = {"1.run": "stored", "2.run": "duplicate", "3.run": "quarantined", "4.run": "rejected",
                 "5.run": "Stored", "6.run": "", "7.run": "stored", "8.run": "later maybe"}
        for name, word in words.items():
            tree.add_run(A, "profile1", name, name.encode())
            service.statuses[name] = word
        r = run(["-endpoint", service.url(), "-save-root", tree.arg])
        self.assertEqual(r.returncode, 0)
        self.assertQuiet(r)
        p = lambda n: tree.log_path(A, "profile1", n)
        self.assertEqual(r.messages, [
            'unexpected status "Stored" for ' + p("5.run"),
            'unexpected status "" for ' + p("6.run"),
            'unexpected status "later maybe" for ' + p("8.run"),
            'uploaded as "Nick \\"N\\"\\n\\x01\u00ff": map[:1 Stored:1 duplicate:1 later maybe:1 '
            'quarantined:1 rejected:1 stored:2]'])


if __name__ == "__main__":
    unittest.main()
