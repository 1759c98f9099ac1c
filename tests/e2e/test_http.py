"""The HTTP side of an upload: compressed replies, redirects, credentials in the
endpoint and exchanges that fail."""

import base64
import time
import unittest

import harness
from harness import run
from scoring_service import Reply, redirect

A = "76561198000000001"
B = "76561198000000002"
ONE_STORED = {"nickname": "n", "results": [{"file": "a.run", "status": "stored", "reason": ""}]}


class HttpTestCase(harness.TempDirTestCase):
    def one_file_tree(self, content=b"run a"):
        tree = self.tree()
        tree.add_run(A, "profile1", "a.run", content)
        return tree


class Compression(HttpTestCase):
    def test_gzip_replies_are_decompressed(self):
        service = self.service()
        tree = self.one_file_tree()
        service.queue = [Reply(200, ONE_STORED, gzip=True)]
        r = run(["-endpoint", service.url(), "-save-root", tree.arg])
        self.assertEqual(r.messages, ['uploaded as "n": map[stored:1]'])

        service.queue = [Reply(500, b"  overloaded, try later\n", gzip=True, content_type="text/plain")]
        r = run(["-endpoint", service.url(), "-save-root", tree.arg])
        self.assertEqual(r.messages, ["upload for %s: server said 500: overloaded, try later" % A])

    def test_broken_gzip_stream_ends_in_one_line(self):
        service = self.service()
        tree = self.one_file_tree()
        service.queue = [Reply(200, b"\x1f\x8b\x08\x00garbage", headers=[("Content-Encoding", "gzip")])]
        r = run(["-endpoint", service.url(), "-save-root", tree.arg])
        self.assertEqual(r.returncode, 0)
        self.assertEqual(len(r.messages), 1, r.messages)
        self.assertTrue(r.messages[0].startswith("upload for %s: " % A), r.messages)


class KeepAlive(HttpTestCase):
    def test_batches_and_passes_share_one_connection(self):
        service = self.service()
        tree = self.one_file_tree()
        tree.add_run(B, "profile1", "b.run", b"run b")
        w = self.watch(["-endpoint", service.url(), "-save-root", tree.arg, "-watch", "-interval=1s"])
        w.wait_for(lambda m: m.startswith("uploaded as"), count=2)
        time.sleep(1.5)  # a quiet pass: both runs are finished
        tree.add_run(A, "profile1", "c.run", b"run c")
        w.wait_for(lambda m: m.startswith("uploaded as"), count=3)
        w.stop()
        self.assertEqual([harness.upload_of(self, q).filenames for q in service.requests],
                         [["a.run"], ["b.run"], ["c.run"]])
        # Both accounts' batches and the next pass's, over one kept-alive connection.
        self.assertEqual(len({q.conn_id for q in service.requests}), 1,
                         [q.conn_id for q in service.requests])


class Redirects(HttpTestCase):
    def test_each_redirect_code(self):
        for code in (301, 302, 303, 307, 308):
            with self.subTest(code=code):
                service = self.service()
                tree = self.one_file_tree()
                service.queue = [redirect(code, "/api/next?code=%d" % code), Reply(200, ONE_STORED)]
                r = run(["-endpoint", service.url(), "-save-root", tree.arg])
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.messages, ['uploaded as "n": map[stored:1]'])
                first, second = service.requests
                harness.assert_upload_request(self, first, "127.0.0.1:%d" % service.port, A, "",
                                              [(b"a.run", b"run a")])
                self.assertEqual(second.path, "/api/next?code=%d" % code)
                self.assertEqual(second.header("Referer"), service.url())
                self.assertEqual(second.header("Content-Type"), first.header("Content-Type"))
                self.assertEqual(second.header("Accept-Encoding"), "gzip")
                if code in (307, 308):
                    self.assertEqual(second.method, "POST")
                    self.assertEqual(second.header("Content-Length"), first.header("Content-Length"))
                    self.assertEqual(bytes(second.body), bytes(first.body))
                else:
                    self.assertEqual(second.method, "GET")
                    self.assertEqual(second.body_length, 0)
                    self.assertIn(second.header("Content-Length"), (None, "0"))
                    self.assertIsNone(second.header("Transfer-Encoding"))

    def test_303_to_an_html_page(self):
        service = self.service()
        tree = self.one_file_tree()
        service.queue = [redirect(303, "/done"),
                         Reply(200, b"<html><body>thanks</body></html>", content_type="text/html")]
        r = run(["-endpoint", service.url(), "-save-root", tree.arg])
        self.assertEqual(r.messages, ["upload for %s: invalid character '<' looking for beginning of value" % A])

    def test_redirect_without_location_is_the_reply(self):
        service = self.service()
        tree = self.one_file_tree()
        service.queue = [Reply(302, b"\nmoved somewhere\n", content_type="text/plain")]
        r = run(["-endpoint", service.url(), "-save-root", tree.arg])
        self.assertEqual(r.messages, ["upload for %s: server said 302: moved somewhere" % A])
        self.assertEqual(len(service.requests), 1)

    def test_at_most_ten_redirects(self):
        service = self.service()
        tree = self.one_file_tree()
        loop = service.url("/api/loop")
        service.responder = lambda req: redirect(307, loop)
        r = run(["-endpoint", service.url(), "-save-root", tree.arg])
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.messages, ['upload for %s: Post "%s": stopped after 10 redirects' % (A, loop)])
        # The first request and ten redirects followed; the eleventh is refused.
        self.assertEqual([q.path for q in service.requests], ["/api/upload"] + ["/api/loop"] * 10)
        self.assertEqual([q.header("Referer") for q in service.requests],
                         [None, service.url()] + [loop] * 9)

    def test_ten_redirects_are_followed(self):
        service = self.service()
        tree = self.one_file_tree()
        service.queue = [redirect(308, service.url("/api/hop%d" % i)) for i in range(10)]
        service.queue.append(Reply(200, ONE_STORED))
        r = run(["-endpoint", service.url(), "-save-root", tree.arg])
        self.assertEqual(r.messages, ['uploaded as "n": map[stored:1]'])
        self.assertEqual(len(service.requests), 11)


class Credentials(HttpTestCase):
    def test_user_information_becomes_basic_authorization(self):
        service = self.service()
        tree = self.one_file_tree()
        service.queue = [redirect(307, "/api/next"), Reply(200, ONE_STORED)]
        endpoint = "http://us%%65r:s3cr%%3At@127.0.0.1:%d/api/upload" % service.port
        r = run(["-endpoint", endpoint, "-save-root", tree.arg])
        self.assertEqual(r.messages, ['uploaded as "n": map[stored:1]'])
        auth = "Basic " + base64.b64encode(b"user:s3cr:t").decode()
        first, second = service.requests
        harness.assert_upload_request(self, first, "127.0.0.1:%d" % service.port, A, "",
                                      [(b"a.run", b"run a")], auth=auth)
        # Same host: the credentials go along; the Referer never carries them.
        harness.assert_upload_request(self, second, "127.0.0.1:%d" % service.port, A, "",
                                      [(b"a.run", b"run a")], path="/api/next", auth=auth,
                                      referer="http://127.0.0.1:%d/api/upload" % service.port)

    def test_credentials_stay_with_their_host(self):
        service = self.service()
        tree = self.one_file_tree()
        service.queue = [redirect(307, service.url("/api/next", host="localhost")), Reply(200, ONE_STORED)]
        endpoint = "http://user:pw@127.0.0.1:%d/api/upload" % service.port
        r = run(["-endpoint", endpoint, "-save-root", tree.arg])
        self.assertEqual(r.messages, ['uploaded as "n": map[stored:1]'])
        first, second = service.requests
        self.assertEqual(first.header("Authorization"), "Basic " + base64.b64encode(b"user:pw").decode())
        harness.assert_upload_request(self, second, "localhost:%d" % service.port, A, "",
                                      [(b"a.run", b"run a")], path="/api/next",
                                      referer="http://127.0.0.1:%d/api/upload" % service.port)

    def test_credentials_stay_with_their_origin(self):
        # Another port on the same host is another service: it gets nothing,
        # unless the Location names user info of its own.
        tree = self.one_file_tree()
        for userinfo, auth in (("", None), ("other:pw2@", "Basic " + base64.b64encode(b"other:pw2").decode())):
            with self.subTest(userinfo=userinfo):
                service = self.service()
                other = self.service()
                service.queue = [redirect(307, "http://%s127.0.0.1:%d/api/next" % (userinfo, other.port))]
                other.queue = [Reply(200, ONE_STORED)]
                endpoint = "http://user:pw@127.0.0.1:%d/api/upload" % service.port
                r = run(["-endpoint", endpoint, "-save-root", tree.arg])
                self.assertEqual(r.messages, ['uploaded as "n": map[stored:1]'])
                (first,) = service.requests
                self.assertEqual(first.header("Authorization"), "Basic " + base64.b64encode(b"user:pw").decode())
                (second,) = other.requests
                self.assertEqual(second.path, "/api/next")
                self.assertEqual(second.header("Authorization"), auth)

    def test_password_never_shows_in_the_log(self):
        port = harness.free_port()
        tree = self.one_file_tree()
        cases = [
            ("http://alice:hunter2@127.0.0.1:%d/api/upload" % port,
             'upload for %s: Post "http://alice:***@127.0.0.1:%d/api/upload": ' % (A, port)),
            ("http://alice:hunter2@127.0.0.1:%d:bad/api/upload" % port,
             'upload for %s: parse "http://alice:***@127.0.0.1:%d:bad/api/upload": ' % (A, port)),
            # A "#", "/" or "?" left unescaped in the password ends the
            # authority early; what follows is still hidden.
            ("http://alice:hun#ter2@127.0.0.1:%d/api/upload" % port,
             'upload for %s: parse "http://alice:***@127.0.0.1:%d/api/upload": '
             'invalid port after host (in the part shown as ***)' % (A, port)),
            ("http://alice:hun/ter2@127.0.0.1:%d/api/upload" % port,
             'upload for %s: parse "http://alice:***@127.0.0.1:%d/api/upload": '
             'invalid port after host (in the part shown as ***)' % (A, port)),
            ("http://alice:hunter2%%zq@127.0.0.1:%d/api/upload" % port,
             'upload for %s: parse "http://alice:***@127.0.0.1:%d/api/upload": '
             'invalid URL escape (in the part shown as ***)' % (A, port)),
        ]
        for endpoint, prefix in cases:
            with self.subTest(endpoint=endpoint):
                r = run(["-endpoint", endpoint, "-save-root", tree.arg])
                self.assertEqual(r.returncode, 0)
                self.assertEqual(len(r.messages), 1, r.messages)
                self.assertTrue(r.messages[0].startswith(prefix), r.messages)
                self.assertNotIn(b"hunter2", r.stderr)
                self.assertNotIn(b"ter2", r.stderr)

    def test_malformed_proxy_shows_no_password(self):
        # libcurl names the proxy URL it cannot read; the password is masked
        # there too. The proxy is never reached: nothing listens.
        tree = self.one_file_tree()
        endpoint = "https://scores.test/api/upload"
        for proxy in ("http://user:hunter2@127.0.0.1:x", "http://user:hun#ter2@127.0.0.1:1",
                      "user:hunter2@[::1"):
            with self.subTest(proxy=proxy):
                r = run(["-endpoint", endpoint, "-save-root", tree.arg], env={"HTTPS_PROXY": proxy})
                self.assertEqual(r.returncode, 0)
                self.assertEqual(len(r.messages), 1, r.messages)
                self.assertTrue(r.messages[0].startswith('upload for %s: Post "%s": ' % (A, endpoint)),
                                r.messages)
                self.assertIn("user:***@", r.messages[0])
                self.assertNotIn(b"ter2", r.stderr)


class FailedExchanges(HttpTestCase):
    def test_connection_refused_still_exits_zero(self):
        port = harness.free_port()
        tree = self.tree()
        tree.add_run(A, "profile1", "a.run")
        tree.add_run(B, "profile1", "b.run")
        r = run(["-endpoint", "http://127.0.0.1:%d/api/upload" % port, "-save-root", tree.arg])
        self.assertEqual(r.returncode, 0)
        self.assertQuiet(r)
        self.assertEqual(len(r.messages), 2, r.messages)
        prefixes = sorted(m[:len('upload for %s: Post "http://127.0.0.1:%d/api/upload": ' % (A, port))]
                          for m in r.messages)
        self.assertEqual(prefixes, ['upload for %s: Post "http://127.0.0.1:%d/api/upload": ' % (sid, port)
                                    for sid in (A, B)])
        self.assertTrue(all(len(m) > len(prefixes[0]) for m in r.messages), "a cause follows")

    def test_endpoints_the_exchange_cannot_start(self):
        # Well-formed URLs that name no HTTP service: they parse, and the
        # exchange names what is missing.
        tree = self.one_file_tree()
        cases = [("ftp://127.0.0.1/api/upload", 'unsupported protocol scheme "ftp"'),
                 ("news:comp.lang", 'unsupported protocol scheme "news"'),
                 ("/api/upload", 'unsupported protocol scheme ""'),
                 ("http:///api/upload", "no Host in request URL"),
                 ("https:///x", "no Host in request URL")]
        for endpoint, cause in cases:
            with self.subTest(endpoint=endpoint):
                r = run(["-endpoint", endpoint, "-save-root", tree.arg])
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.messages, ['upload for %s: Post "%s": %s' % (A, endpoint, cause)])
        # Written without "//", user and password read as a scheme and a
        # path; the password is hidden all the same.
        r = run(["-endpoint", "user:s3cret@127.0.0.1/api/upload", "-save-root", tree.arg])
        self.assertEqual(r.messages, ['upload for %s: Post "user:***@127.0.0.1/api/upload": '
                                      'unsupported protocol scheme "user"' % A])

    def test_malformed_endpoints_send_nothing(self):
        # Each would reach the service if read loosely. Every account gets
        # the parser's message; the run still ends with 0.
        service = self.service()
        port = service.port
        tree = self.one_file_tree()
        tree.add_run(B, "profile1", "b.run", b"run b")
        cases = [
            ("http://127.0.0.1:%d/api/up%%zqload" % port, 'invalid URL escape "%zq"'),
            ("http://127.0.0.%%31:%d/api/upload" % port, 'invalid URL escape "%31"'),
            ("127.0.0.1:%d/api/upload" % port, "first path segment in URL cannot contain colon"),
            (":%d/api/upload" % port, "missing protocol scheme"),
            ("http://127.0.0.1 :%d/api/upload" % port, 'invalid character " " in host name'),
            ("http://127.0.0.1:%dx/api/upload" % port, 'invalid port ":%dx" after host' % port),
            ("http://127.0.0.1:%d/api/up\tload" % port, "invalid control character in URL"),
        ]
        for endpoint, reason in cases:
            with self.subTest(endpoint=endpoint):
                r = run(["-endpoint", endpoint, "-save-root", tree.arg])
                self.assertEqual(r.returncode, 0)
                self.assertQuiet(r)
                shown = endpoint.replace("\t", "\\t")
                self.assertEqual(r.messages, ['upload for %s: parse "%s": %s' % (sid, shown, reason)
                                              for sid in (A, B)])
                self.assertEqual(service.requests, [])


if __name__ == "__main__":
    unittest.main()
