"""Replies the program must survive: other status codes, wrong counts, broken and
odd JSON. Each ends in its one log line and the pass goes on."""

import json
import unittest
import zlib

import harness
from harness import run
from scoring_service import Reply

A = "76561198000000001"
B = "76561198000000002"


def entry(status, name="x"):
    return {"file": name, "status": status, "reason": ""}


class BadReplies(harness.TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.svc = self.service()
        self.save = self.tree()
        self.save.add_run(A, "profile1", "a.run", b"a")
        self.save.add_run(A, "profile1", "b.run", b"b")

    def check(self, replies, want):
        """Runs once per reply; each must give exactly the log lines `want` gives for it."""
        for reply, lines in zip(replies, want):
            with self.subTest(body=reply.body[:80], status=reply.status):
                self.svc.queue = [reply]
                r = run(["-endpoint", self.svc.url(), "-save-root", self.save.arg])
                self.assertEqual(r.returncode, 0)
                self.assertQuiet(r)
                self.assertEqual(r.messages, lines)

    def test_status_codes_other_than_200(self):
        cases = [
            (Reply(500, b"  internal\tfailure \r\n", content_type="text/plain"), "server said 500: internal\tfailure"),
            (Reply(201, {"results": [entry("stored"), entry("stored")]}),
             'server said 201: {"results": [{"file": "x", "status": "stored", "reason": ""}, '
             '{"file": "x", "status": "stored", "reason": ""}]}'),
            (Reply(204), "server said 204: "),
            (Reply(404, "\u00a0\u3000not here\u2029\u0085".encode(), content_type="text/plain"),
             "server said 404: not here"),
            (Reply(503, b""), "server said 503: "),
        ]
        self.check([c for c, _ in cases], [["upload for %s: %s" % (A, w)] for _, w in cases])

    def test_invalid_utf8_body_stops_trimming_and_is_logged_raw(self):
        self.svc.queue = [Reply(400, b"\xff bad \xfe\n", content_type="text/plain")]
        r = run(["-endpoint", self.svc.url(), "-save-root", self.save.arg])
        self.assertEqual(r.stderr[20:], b"upload for %s: server said 400: \xff bad \xfe\n" % A.encode())

    def test_count_mismatch(self):
        bodies = [{"results": []}, {"results": None}, {"nickname": "n"},
                  {"results": [entry("stored")] * 3}, None]
        counts = [0, 0, 0, 3, 0]
        self.check([Reply(200, b) for b in bodies],
                   [["upload for %s: server returned %d result(s) for 2 file(s) uploaded" % (A, n)]
                    for n in counts])

    def test_broken_json(self):
        cases = [
            (b"<html><body>Bad gateway</body></html>", "invalid character '<' looking for beginning of value"),
            (b"", "unexpected end of JSON input"),
            (b"   \r\n\t", "unexpected end of JSON input"),
            (b'{"results": [', "unexpected end of JSON input"),
            (b'{"results": []} x', "invalid character 'x' after top-level value"),
            (b'\xef\xbb\xbf{"results": []}', "invalid character '\u00ef' looking for beginning of value"),
            (b'{"nickname": "a\nb"}', "invalid character '\\n' in string literal"),
            (b"{'results': []}", "invalid character '\\'' looking for beginning of object key string"),
            (b"[" * 10001 + b"]" * 10001, "invalid character '[' exceeded max depth"),
        ]
        self.check([Reply(200, b) for b, _ in cases], [["upload for %s: %s" % (A, w)] for _, w in cases])

    def test_odd_but_valid_json(self):
        cases = [
            # Keys match without regard to case; unknown keys are skipped.
            ({"NICKNAME": "Up", "Results": [{"FILE": "?", "Status": "stored", "REASON": ""},
                                            {"sTaTuS": "duplicate", "extra": [1, {"x": None}]}]},
             'uploaded as "Up": map[duplicate:1 stored:1]'),
            # Entries are matched by position, whatever files they name.
            ({"results": [entry("rejected", "b.run"), entry("stored", "a.run")]},
             'uploaded as "": map[rejected:1 stored:1]'),
            # A later duplicate key wins; escapes are decoded.
            (None, 'uploaded as "\u00e9\U0001F600": map[stored:2]'),
        ]
        replies = [Reply(200, body) for body, _ in cases]
        # A body with duplicate keys cannot come from a dict: write it out.
        replies[2] = Reply(200, b'{"nickname": "first", "results": [{"status": "x"}, {"status": "y"}], '
                                b'"nickname": "\\u00e9\\ud83d\\ude00", '
                                b'"results": [{"status": "stored"}, {"status": "stored"}]}')
        self.check(replies, [[w] for _, w in cases])

    def test_json_of_the_wrong_kind_is_an_error(self):
        self.svc.queue = [Reply(200, {"results": [{"status": 5}, entry("stored")]})]
        r = run(["-endpoint", self.svc.url(), "-save-root", self.save.arg])
        self.assertEqual(r.returncode, 0)
        self.assertEqual(len(r.messages), 1, r.messages)
        self.assertTrue(r.messages[0].startswith("upload for %s: " % A), r.messages)
        self.assertIn("number", r.messages[0])
        self.assertIn("results.status", r.messages[0])

    def test_body_cut_short(self):
        good = json.dumps({"results": [entry("stored"), entry("stored")]}).encode()
        cases = [
            (Reply(200, good, truncate=10), ["upload for %s: unexpected end of JSON input" % A]),
            # Cut after the complete value: the padding that is lost does not matter.
            (Reply(200, good + b" " * 100, truncate=len(good) + 3), ['uploaded as "": map[stored:2]']),
        ]
        self.check([c for c, _ in cases], [w for _, w in cases])

    def test_reply_headers_past_the_limits(self):
        # libcurl takes at most 100 KiB in one header line and 300 KiB of
        # header lines in a reply; past either the exchange fails in one line.
        stored = {"results": [entry("stored"), entry("stored")]}
        cases = [([("X-Pad-%d" % i, "p" * 50000) for i in range(5)], True),
                 ([("X-Pad", "p" * 120000)], False),
                 ([("X-Pad-%d" % i, "p" * 60000) for i in range(6)], False)]
        prefix = 'upload for %s: Post "%s": ' % (A, self.svc.url())
        for headers, accepted in cases:
            with self.subTest(lengths=[len(v) for _, v in headers]):
                self.svc.queue = [Reply(200, stored, headers=headers)]
                r = run(["-endpoint", self.svc.url(), "-save-root", self.save.arg])
                self.assertEqual(r.returncode, 0)
                self.assertQuiet(r)
                if accepted:
                    self.assertEqual(r.messages, ['uploaded as "": map[stored:2]'])
                    continue
                self.assertEqual(r.messages, [prefix + "reply headers too large (libcurl's limit: "
                                              "100 KiB a line, 300 KiB in all)"])

    def test_reply_bodies_past_16_mib_are_abandoned(self):
        # At most 16 MiB of decompressed reply is read: an endless body or a
        # small gzip stream that inflates to gigabytes ends in one line with
        # memory bounded, and the next pass sends the files again.
        limit = 16 << 20
        stored = json.dumps({"results": [entry("stored"), entry("stored")]}).encode()
        squeeze = zlib.compressobj(9, zlib.DEFLATED, 31)  # gzip framing
        bomb = b"".join(squeeze.compress(bytes(1 << 20)) for _ in range(256)) + squeeze.flush()
        too_large = ['upload for %s: Post "%s": reply body larger than 16 MiB' % (A, self.svc.url())]
        cases = [
            (Reply(200, b" " * (limit - len(stored)) + stored), ['uploaded as "": map[stored:2]']),
            (Reply(200, b" " * (limit + 1 - len(stored)) + stored), too_large),
            (Reply(200, bomb, headers=[("Content-Encoding", "gzip")]), too_large),
        ]
        self.check([c for c, _ in cases], [w for _, w in cases])

    def test_a_failed_batch_does_not_stop_the_next_or_other_accounts(self):
        for i in range(399):
            self.save.add_run(A, "profile1", "c%03d.run" % i)
        self.save.add_run(B, "profile1", "z.run")
        self.svc.responder = lambda req: (Reply(500, b"first batch fails")
                                          if len(req.upload().files) == 400 else None)
        r = run(["-endpoint", self.svc.url(), "-save-root", self.save.arg])
        self.assertEqual(r.returncode, 0)
        self.assertCountEqual(r.messages, ["upload for %s: server said 500: first batch fails" % A,
                                           'uploaded as "": map[stored:1]',
                                           'uploaded as "": map[stored:1]'])
        self.assertEqual(len(self.svc.requests), 3)


if __name__ == "__main__":
    unittest.main()
