"""The update feed suites' own fixtures: the feed server's behaviours, read
back with urllib, and the feeds written and signed for each case, read back
with json and minisign -V."""

import base64
import hashlib
import http.client
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.request

import feeds
from feed_server import MIB, FeedServer


def fetch(url, timeout=10):
    with urllib.request.urlopen(url, timeout=timeout) as reply:
        return reply.status, reply.headers, reply.read()


def signature_algorithm(feed):
    """"ED" (prehashed, minisign's default) or "Ed" (legacy): the signature's first two bytes."""
    with open(feed.path + ".minisig") as f:
        return base64.b64decode(f.read().split("\n")[1])[:2]


class FeedServerTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="razuviz-feed-")
        self.addCleanup(shutil.rmtree, self.folder)
        os.makedirs(os.path.join(self.folder, "sub"))
        self.body = bytes(range(256)) * 40
        with open(os.path.join(self.folder, "sub", "a.zip"), "wb") as f:
            f.write(self.body)
        self.server = FeedServer(self.folder, serve_seconds=60, hold_seconds=30).start()
        self.addCleanup(self.server.stop)

    def test_serves_the_folder_and_records_what_was_asked(self):
        status, headers, body = fetch(self.server.url("sub/a.zip"))
        self.assertEqual((status, body), (200, self.body))
        self.assertEqual(headers["Content-Length"], str(len(self.body)))
        self.assertTrue(self.server.url().startswith("http://127.0.0.1:"))
        for missing in ("sub/b.zip", "sub", "sub/../../etc/passwd", "%2e%2e/etc/passwd"):
            with self.subTest(missing), self.assertRaises(urllib.error.HTTPError) as caught:
                fetch(self.server.url(missing))
            self.assertEqual(caught.exception.code, 404)
        self.assertEqual(self.server.requests()[0], "/sub/a.zip")
        self.assertTrue(self.server.wait_for_request("/sub/a.zip", 1))
        self.assertFalse(self.server.wait_for_request("/never.json", 0.2))

    def test_cuts_a_download_short(self):
        self.server.cut_short("/sub/a.zip", 1000)
        with urllib.request.urlopen(self.server.url("sub/a.zip"), timeout=10) as reply:
            self.assertEqual(reply.headers["Content-Length"], str(len(self.body)))
            with self.assertRaises(http.client.IncompleteRead) as caught:
                reply.read()
        self.assertEqual(caught.exception.partial, self.body[:1000])
        self.server.serve_normally("sub/a.zip")
        self.assertEqual(fetch(self.server.url("sub/a.zip"))[2], self.body)

    def test_serves_a_big_body_announced_or_not(self):
        self.server.serve_big("sub/a.zip")
        status, headers, body = fetch(self.server.url("sub/a.zip"), timeout=30)
        self.assertEqual(headers["Content-Length"], str(10 * MIB))
        self.assertEqual(len(body), 10 * MIB)
        self.server.serve_big("sub/a.zip", size=3 * MIB, announce=False)
        status, headers, body = fetch(self.server.url("sub/a.zip"), timeout=30)
        self.assertIsNone(headers["Content-Length"])
        self.assertEqual(len(body), 3 * MIB)

    def test_holds_a_connection_without_answering_until_stopped(self):
        self.server.never_answer("sub/a.zip")
        started = time.monotonic()
        with self.assertRaises((socket.timeout, urllib.error.URLError)):
            fetch(self.server.url("sub/a.zip"), timeout=1)
        self.assertLess(time.monotonic() - started, 5)
        # Held, not refused: the connection stays open without a byte.
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=5) as sock:
            sock.sendall(b"GET /sub/a.zip HTTP/1.1\r\nHost: x\r\n\r\n")
            sock.settimeout(1)
            with self.assertRaises(socket.timeout):
                sock.recv(1)
            self.server.stop()
            sock.settimeout(10)
            self.assertEqual(sock.recv(1), b"")  # let go at stop(), still without an answer


@unittest.skipUnless(feeds.have_minisign(), "minisign is not installed")
class FeedsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="razuviz-feeds-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.key = feeds.build_secret_key()
        if self.key is None:  # run by hand: a key of the test's own stands in for the build's
            self.key = feeds.make_key(os.path.join(self.folder, "build-key")).secret
            os.environ["RAZUVIZ_UPDATE_SECRET_KEY"] = self.key
            self.addCleanup(os.environ.pop, "RAZUVIZ_UPDATE_SECRET_KEY")
        self.public = feeds.public_key_of(self.key, os.path.join(self.folder, "public"))
        self.server = FeedServer(os.path.join(self.folder, "served"), serve_seconds=60).start()
        os.makedirs(self.server.folder)
        self.addCleanup(self.server.stop)
        self.downloads = {"setup": b"setup bytes" * 100, "tarball": b"tarball bytes" * 50}

    def verified(self, feed, public=None):
        """Whether minisign takes the feed's signature, trusted comment and all."""
        result = subprocess.run(["minisign", "-V", "-p", public or self.public, "-m", feed.path],
                                capture_output=True, text=True, timeout=30)
        if result.returncode == 0:
            self.assertIn("Trusted comment: razuviz %s update feed" % feed.version, result.stdout)
        return result.returncode == 0

    def served_feed(self, feed):
        self.assertEqual(fetch(feed.url + ".minisig")[0], 200)
        return json.loads(fetch(feed.url)[2])

    def test_a_newer_version_is_a_sound_feed_of_the_files_served(self):
        feed = feeds.newer(self.server, "newer", "0.2.0", self.downloads)
        self.assertTrue(self.verified(feed))
        served = self.served_feed(feed)
        self.assertEqual((served["version"], served["minimum_version"]), ("0.2.0", "0.1.0"))
        self.assertEqual(sorted(served["downloads"]), ["setup", "tarball"])
        for kind, entry in served["downloads"].items():
            body = fetch(entry["url"])[2]
            self.assertEqual(body, self.downloads[kind])
            self.assertEqual(entry["size"], len(body))
            self.assertEqual(entry["sha256"], hashlib.sha256(body).hexdigest())
        self.assertTrue(served["downloads"]["setup"]["url"].endswith("/newer/razuviz-0.2.0-setup.exe"))

    def test_the_failing_cases(self):
        other = feeds.another_key(self.server, "foreign", "0.2.0", self.downloads)
        self.assertFalse(self.verified(other))
        other_public = os.path.join(self.server.folder, "foreign", "other-key", "razuviz.pub")
        self.assertTrue(self.verified(other, other_public))

        wrong = feeds.wrong_sha256(self.server, "sha", "0.2.0", self.downloads)
        self.assertTrue(self.verified(wrong))
        for kind, entry in self.served_feed(wrong)["downloads"].items():
            self.assertNotEqual(entry["sha256"], hashlib.sha256(self.downloads[kind]).hexdigest())
            self.assertEqual(len(entry["sha256"]), 64)

        cut = feeds.truncated(self.server, "cut", "0.2.0", self.downloads)
        self.assertTrue(self.verified(cut))
        with self.assertRaises(http.client.IncompleteRead):
            fetch(self.served_feed(cut)["downloads"]["setup"]["url"])

        old = feeds.older(self.server, "old", "0.0.9", self.downloads)
        self.assertTrue(self.verified(old))
        self.assertEqual(self.served_feed(old)["version"], "0.0.9")

        big = feeds.big_feed(self.server, "big", "0.2.0", self.downloads)
        self.assertTrue(self.verified(big))
        self.assertGreater(os.path.getsize(big.path), 10 * MIB)
        self.assertEqual(self.served_feed(big)["version"], "0.2.0")

        edited = feeds.tampered_after_signing(self.server, "edited", "0.2.0", self.downloads)
        self.assertFalse(self.verified(edited))

        legacy = feeds.newer(self.server, "legacy", "0.2.0", self.downloads, legacy=True)
        self.assertTrue(self.verified(legacy))
        self.assertEqual(signature_algorithm(legacy), b"Ed")
        self.assertEqual(signature_algorithm(old), b"ED")

        silent = feeds.never_answers(self.server, "silent")
        with self.assertRaises((socket.timeout, urllib.error.URLError)):
            fetch(silent, timeout=1)
