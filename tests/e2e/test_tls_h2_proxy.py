"""HTTPS with a test CA, HTTP/2 through a TLS front, and proxies from the
environment."""

import base64
import os
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import TARGET, run
from proxy import Proxy
from scoring_service import DualService, Reply, redirect

A = "76561198000000001"
B = "76561198000000002"
FILES = [(b"a.run", b"run a \x00\x01")]
TLS = {}


def setUpModule():
    TLS["dir"] = tempfile.mkdtemp(prefix="razuviz-e2e-tls-")
    TLS["good"] = harness.make_ca(TLS["dir"], "good")
    TLS["wrong"] = harness.make_ca(TLS["dir"], "wrong")
    TLS["misnamed"] = harness.make_ca(TLS["dir"], "misnamed", names="DNS:elsewhere.test")
    # For endpoints named by address: the address alone (with a common name
    # that is no host name, so that nothing else can match); localhost and
    # another address; localhost and the address written as a DNS name, which
    # does not name an address.
    TLS["address"] = harness.make_ca(TLS["dir"], "address", names="IP:127.0.0.1",
                                     cn="razuviz e2e server")
    TLS["other_address"] = harness.make_ca(TLS["dir"], "other-address",
                                           names="DNS:localhost,IP:127.0.0.2")
    TLS["address_as_name"] = harness.make_ca(TLS["dir"], "address-as-name",
                                             names="DNS:localhost,DNS:127.0.0.1")
    hashed = os.path.join(TLS["dir"], "hashed")
    os.makedirs(hashed)
    shutil.copy(TLS["good"][0], os.path.join(hashed, "good.pem"))
    subprocess.run(["openssl", "rehash", hashed], check=True, capture_output=True, timeout=30)
    TLS["hashed"] = hashed
    # The CA files as the program names them.
    TLS["good_ca"] = TARGET.program_path(TLS["good"][0])
    TLS["wrong_ca"] = TARGET.program_path(TLS["wrong"][0])
    for which in ("misnamed", "address", "other_address", "address_as_name"):
        TLS[which + "_ca"] = TARGET.program_path(TLS[which][0])


def tearDownModule():
    shutil.rmtree(TLS["dir"], ignore_errors=True)


class TlsTestCase(harness.TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.save = self.tree()
        self.save.add_run(A, "profile1", "a.run", FILES[0][1])

    def tls_service(self, which="good"):
        _, cert, key = TLS[which]
        return self.service(tls_cert=cert, tls_key=key)

    def upload(self, endpoint, env):
        return run(["-endpoint", endpoint, "-save-root", self.save.arg, "-nickname", "tls"], env=env)

    def assertStoredOverTLS(self, r, service, host):
        """The run uploaded the one file over HTTPS to host, and the service stored it."""
        self.assertEqual(r.returncode, 0)
        self.assertQuiet(r)
        self.assertEqual(r.messages, ['uploaded as "tls": map[stored:1]'])
        (req,) = service.requests
        self.assertEqual(req.scheme, "https")
        harness.assert_upload_request(self, req, "%s:%d" % (host, service.port), A, "tls", FILES)


class Https(TlsTestCase):
    def test_trusted_through_ssl_cert_file_or_dir(self):
        service = self.tls_service()
        cases = [("127.0.0.1", {"SSL_CERT_FILE": TLS["good_ca"]}),
                 ("localhost", {"SSL_CERT_FILE": TLS["good_ca"]}),
                 ("localhost", {"SSL_CERT_DIR": TARGET.program_path(TLS["hashed"])})]
        for host, env in cases:
            with self.subTest(host=host, env=env):
                if "SSL_CERT_DIR" in env:
                    TARGET.skip_if_limited(self, "ca folder")
                del service.requests[:]
                r = self.upload(service.url(host=host), env)
                self.assertStoredOverTLS(r, service, host)

    def test_untrusted_servers_are_refused(self):
        wrong = self.tls_service("wrong")
        good = self.tls_service("good")
        misnamed = self.tls_service("misnamed")
        # By the name the certificates hold, so that only the CA or the name is wrong.
        cases = [(wrong, {"SSL_CERT_FILE": TLS["good_ca"]}),   # signed by another CA
                 (good, {"SSL_CERT_FILE": TLS["wrong_ca"]}),
                 (misnamed, {"SSL_CERT_FILE": TLS["misnamed_ca"]}),  # for another host
                 (good, {})]                                 # the system's CAs do not know ours
        for service, env in cases:
            with self.subTest(env=env):
                if not env:
                    TARGET.skip_if_limited(self, "system ca store")
                url = service.url(host="localhost")
                r = self.upload(url, env)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(len(r.messages), 1, r.messages)
                prefix = 'upload for %s: Post "%s": ' % (A, url)
                self.assertTrue(r.messages[0].startswith(prefix), r.messages)
                self.assertGreater(len(r.messages[0]), len(prefix))
                self.assertEqual(service.requests, [])


    def test_no_referer_from_https_to_http(self):
        secure = self.tls_service()
        plain = self.service()
        secure.queue = [redirect(308, plain.url("/api/plain"))]
        r = self.upload(secure.url(host="localhost"), {"SSL_CERT_FILE": TLS["good_ca"]})
        self.assertEqual(r.messages, ['uploaded as "tls": map[stored:1]'])
        self.assertEqual(len(secure.requests), 1)
        harness.assert_upload_request(self, plain.requests[0], "127.0.0.1:%d" % plain.port, A, "tls",
                                      FILES, path="/api/plain")
        self.assertEqual(plain.requests[0].boundary, secure.requests[0].boundary)

    def test_no_credentials_from_https_to_http(self):
        # The same host in clear text: the password would cross the network readable.
        secure = self.tls_service()
        plain = self.service()
        secure.queue = [redirect(308, plain.url("/api/plain", host="localhost"))]
        r = self.upload("https://user:pw@localhost:%d/api/upload" % secure.port,
                        {"SSL_CERT_FILE": TLS["good_ca"]})
        self.assertEqual(r.messages, ['uploaded as "tls": map[stored:1]'])
        self.assertEqual(secure.requests[0].header("Authorization"),
                         "Basic " + base64.b64encode(b"user:pw").decode())
        (req,) = plain.requests
        self.assertEqual(req.path, "/api/plain")
        self.assertIsNone(req.header("Authorization"))


STORED = Reply(200, {"nickname": "tls", "results": [{"file": "a.run", "status": "stored", "reason": ""}]})


class HttpsToAnAddress(TlsTestCase):
    """An endpoint named by its IP address: the server's certificate must list
    that address; its DNS names do not count, not even one that reads like it."""

    def assertRefused(self, r, url):
        self.assertEqual(r.returncode, 0)
        self.assertEqual(len(r.messages), 1, r.messages)
        prefix = 'upload for %s: Post "%s": ' % (A, url)
        self.assertTrue(r.messages[0].startswith(prefix), r.messages)
        self.assertGreater(len(r.messages[0]), len(prefix))

    def test_the_certificate_must_list_the_address(self):
        # Each certificate is also tried by the name it does hold, so that a
        # refusal can only come from the name check.
        cases = [("address", "127.0.0.1", True),
                 ("address", "localhost", False),
                 ("other_address", "127.0.0.1", False),
                 ("other_address", "localhost", True),
                 ("address_as_name", "127.0.0.1", False),
                 ("address_as_name", "localhost", True)]
        services = {}
        for which, host, accepted in cases:
            with self.subTest(certificate=which, host=host):
                if which not in services:
                    services[which] = self.tls_service(which)
                service = services[which]
                del service.requests[:]
                url = service.url(host=host)
                r = self.upload(url, {"SSL_CERT_FILE": TLS[which + "_ca"]})
                if not accepted:
                    self.assertRefused(r, url)
                    self.assertEqual(service.requests, [])
                    continue
                self.assertStoredOverTLS(r, service, host)

    def test_redirects_between_http_and_https(self):
        plain = self.service()
        secure = self.tls_service("address")
        env = {"SSL_CERT_FILE": TLS["address_ca"]}
        # The Referer goes along unless https leads to http; 307 and 308 send
        # the upload again, the others turn it into a GET.
        cases = [(secure, 308, plain), (secure, 303, plain),
                 (plain, 307, secure), (plain, 301, secure),
                 (secure, 302, secure), (secure, 307, secure)]
        for origin, code, target in cases:
            with self.subTest(origin=origin.url(), code=code, target=target.url()):
                del plain.requests[:], secure.requests[:]
                location = target.url("/api/next")
                origin.queue = [redirect(code, location)]
                target.queue.append(STORED)
                r = self.upload(origin.url(), env)
                self.assertEqual(r.returncode, 0)
                self.assertQuiet(r)
                self.assertEqual(r.messages, ['uploaded as "tls": map[stored:1]'])
                requests = origin.requests + (target.requests if target is not origin else [])
                self.assertEqual(len(requests), 2, [q.path for q in requests])
                first, second = requests
                host = "127.0.0.1:%d" % target.port
                harness.assert_upload_request(self, first, "127.0.0.1:%d" % origin.port, A, "tls", FILES)
                self.assertEqual(second.scheme, "https" if target is secure else "http")
                downgrade = origin is secure and target is plain
                referer = None if downgrade else origin.url()
                if code in (307, 308):
                    harness.assert_upload_request(self, second, host, A, "tls", FILES,
                                                  path="/api/next", referer=referer)
                    self.assertEqual(second.boundary, first.boundary)
                else:
                    self.assertEqual((second.method, second.path), ("GET", "/api/next"))
                    self.assertEqual(second.header("Host"), host)
                    self.assertEqual(second.header("Referer"), referer)
                    self.assertEqual(second.body_length, 0)

    def test_redirect_to_an_address_the_certificate_does_not_list(self):
        plain = self.service()
        wrong = self.tls_service("other_address")
        location = wrong.url("/api/next")
        plain.queue = [redirect(307, location)]
        r = self.upload(plain.url(), {"SSL_CERT_FILE": TLS["other_address_ca"]})
        self.assertRefused(r, location)
        self.assertEqual(len(plain.requests), 1)
        self.assertEqual(wrong.requests, [])


class OnePort(TlsTestCase):
    """HTTPS and plain HTTP on one port: a request's scheme is how the
    connection it came on began, with a TLS handshake or a request line."""

    def dual_service(self):
        _, cert, key = TLS["address"]
        service = DualService(tls_cert=cert, tls_key=key).start()
        self.addCleanup(service.stop)
        return service

    def test_a_redirect_from_https_to_http_opens_a_plain_connection(self):
        service = self.dual_service()
        plain = "http://127.0.0.1:%d/api/next" % service.port
        service.responder = lambda req: redirect(307, plain) if req.path == "/api/upload" else None
        self.save.add_run(B, "profile1", "b.run", b"run b")
        r = self.upload(service.url(), {"SSL_CERT_FILE": TLS["address_ca"]})
        self.assertEqual(r.returncode, 0)
        self.assertQuiet(r)
        self.assertEqual(r.messages, ['uploaded as "tls": map[stored:1]'] * 2)
        # Two batches, each redirected once. The plain request never rides on
        # the TLS connection that the same host and port answered on.
        self.assertEqual([(q.scheme, q.path) for q in service.requests],
                         [("https", "/api/upload"), ("http", "/api/next")] * 2)
        for q in service.requests[1::2]:
            self.assertTrue(q.raw_head.startswith(b"POST /api/next HTTP/1.1\r\n"), q.raw_head[:40])
        # The second batch still goes out on the first one's TLS connection.
        self.assertEqual(service.requests[2].conn_id, service.requests[0].conn_id)


class Http2(TlsTestCase):
    def test_h2_is_chosen_through_alpn(self):
        service = self.service()  # plain HTTP/1.1 behind the front
        _, cert, key = TLS["good"]
        front = harness.H2Front(service.port, cert, key, self.tmp)
        self.addCleanup(front.stop)
        r = self.upload(front.url(), {"SSL_CERT_FILE": TLS["good_ca"]})
        self.assertEqual(r.returncode, 0)
        self.assertQuiet(r)
        self.assertEqual(r.messages, ['uploaded as "tls": map[stored:1]'])
        (req,) = service.requests
        # nghttpx names the client's protocol in Via ("2" for HTTP/2) and its log.
        self.assertEqual(req.header("Via"), "2 nghttpx")
        self.assertEqual(front.access_lines(), ["h2 POST /api/upload 200"])
        self.assertEqual(req.header("Content-Length"), str(req.body_length))
        self.assertEqual(req.header("Accept-Encoding"), "gzip")
        self.assertIsNone(req.header("Accept"))
        self.assertEqual(bytes(req.body), harness.multipart_body(req.boundary, A, "tls", FILES))


class Proxies(TlsTestCase):
    def proxy(self):
        p = Proxy({"scores.test": "127.0.0.1"}).start()
        self.addCleanup(p.stop)
        return p

    def test_http_through_the_proxy(self):
        service = self.service()
        proxy = self.proxy()
        endpoint = service.url(host="scores.test")
        for var in ("HTTP_PROXY", "http_proxy"):
            with self.subTest(var=var):
                del service.requests[:], proxy.requests[:]
                r = self.upload(endpoint, {var: proxy.url})
                self.assertEqual(r.messages, ['uploaded as "tls": map[stored:1]'])
                self.assertEqual([(p.method, p.target) for p in proxy.requests], [("POST", endpoint)])
                (req,) = service.requests
                harness.assert_upload_request(self, req, "scores.test:%d" % service.port, A, "tls", FILES)

    def test_https_through_a_connect_tunnel(self):
        service = self.tls_service()
        proxy = self.proxy()
        endpoint = service.url(host="scores.test")
        r = self.upload(endpoint, {"HTTPS_PROXY": proxy.url, "SSL_CERT_FILE": TLS["good_ca"]})
        self.assertEqual(r.messages, ['uploaded as "tls": map[stored:1]'])
        self.assertEqual([(p.method, p.target) for p in proxy.requests],
                         [("CONNECT", "scores.test:%d" % service.port)])
        harness.assert_upload_request(self, service.requests[0], "scores.test:%d" % service.port,
                                      A, "tls", FILES)

    def test_loopback_and_no_proxy_go_direct(self):
        service = self.service()
        proxy = self.proxy()
        for host in ("127.0.0.1", "localhost"):
            with self.subTest(host=host):
                r = self.upload(service.url(host=host), {"HTTP_PROXY": proxy.url, "http_proxy": proxy.url})
                self.assertEqual(r.messages, ['uploaded as "tls": map[stored:1]'])
        self.assertEqual(len(service.requests), 2)
        self.assertEqual(proxy.requests, [])
        # NO_PROXY sends scores.test direct, where no name service knows it.
        endpoint = service.url(host="scores.test")
        r = self.upload(endpoint, {"HTTP_PROXY": proxy.url, "NO_PROXY": "scores.test"})
        self.assertEqual(len(r.messages), 1, r.messages)
        self.assertTrue(r.messages[0].startswith('upload for %s: Post "%s": ' % (A, endpoint)), r.messages)
        self.assertEqual(proxy.requests, [])
        self.assertEqual(len(service.requests), 2)

    def test_https_proxy_is_not_used_for_http(self):
        service = self.service()
        proxy = self.proxy()
        endpoint = service.url(host="scores.test")
        r = self.upload(endpoint, {"HTTPS_PROXY": proxy.url})
        self.assertEqual(len(r.messages), 1, r.messages)
        self.assertTrue(r.messages[0].startswith('upload for %s: Post "%s": ' % (A, endpoint)), r.messages)
        self.assertEqual(proxy.requests, [])


if __name__ == "__main__":
    unittest.main()
