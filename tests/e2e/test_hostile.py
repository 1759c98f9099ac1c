"""Services that misbehave on purpose: replies without end, a gzip bomb, header
floods, resets, a redirect loop, a storm of 5xx, silence, and redirects that
would carry the credentials elsewhere. Each ends in its one log line and books
nothing, so the next pass sends the batch again; on Linux each run's peak
memory stays under a bound, whatever the service sends."""

import base64
import os
import re
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import zlib

import harness
from harness import TARGET
import scoring_service
from scoring_service import Reply, ScoringService, redirect

A = "76561198000000001"
MIB = 1 << 20


def sanitized(binary):
    """Whether the program carries AddressSanitizer, whose shadow memory and
    quarantine of freed blocks add to every figure."""
    try:
        with open(binary, "rb") as f:
            return b"__asan_init" in f.read()
    except OSError:
        return False


# The peak resident memory a run may reach (the reply body cap is 16 MiB);
# twice that on a sanitizer build, where a 16 MiB body peaks at about 83 MiB.
PEAK_LIMIT = (128 if sanitized(TARGET.binary) else 64) * MIB
# A run past this is killed at once, so that a failing test cannot take the
# machine's memory with it.
KILL_LIMIT = 1024 * MIB
# How much a service sends of what has no end before it gives up: four times
# the reply body cap, so a client without a cap reads it all and fails.
ENDLESS_BUDGET = 64 * MIB
ENDLESS_SECONDS = 60
BODY_CAP_MESSAGE = "reply body larger than 16 MiB"
HEADERS_MESSAGE = "reply headers too large (libcurl's limit: 100 KiB a line, 300 KiB in all)"

WINE = isinstance(TARGET, harness.WineTarget)
# Under wine the process holds wine's own loader and libraries; a bound on its
# memory would measure wine, not the program.
MEMORY_UNMEASURED = "under wine the peak memory is wine's as much as the program's" if WINE else None


def resident(pid, field):
    """A memory field of /proc/<pid>/status in bytes, or None once it is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) * 1024
    except (FileNotFoundError, ProcessLookupError):
        return None
    return None


def descendants(pid):
    """The processes pid started, and theirs."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            children = [int(c) for c in f.read().split()]
    except (FileNotFoundError, ProcessLookupError):
        return []
    return children + [d for c in children for d in descendants(c)]


class MemoryGuard(threading.Thread):
    """Kills a process group once a process in it holds more than KILL_LIMIT."""

    def __init__(self, proc):
        super().__init__(daemon=True)
        self.proc = proc
        self.killed_at = None
        self.done = threading.Event()

    def run(self):
        while not self.done.wait(0.02):
            pids = [self.proc.pid] + descendants(self.proc.pid)
            rss = max((resident(p, "VmRSS") or 0) for p in pids)
            if rss > KILL_LIMIT:
                self.killed_at = rss
                harness.kill_process_group(self.proc)
                return


class MeasuredRun(harness.Run):
    def __init__(self, returncode, stdout, stderr, elapsed, peak, killed_at):
        super().__init__(returncode, stdout, stderr, elapsed)
        self.peak = peak  # bytes, or None where it is not measured
        self.killed_at = killed_at


def run_measured(args, env=None, timeout=90):
    """Runs the program to its end like harness.run, and takes its peak
    resident memory from its resource usage. A child forked from this Python
    process would start its count at this process's size, so the program is
    started by GNU time, which reads the figure from wait4 and writes it out."""
    argv, environ = TARGET.launch(args, env)
    peak_file = None
    if not MEMORY_UNMEASURED:
        fd, peak_file = tempfile.mkstemp(prefix="razuviz-peak-")
        os.close(fd)
        argv = ["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=environ, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True)
    guard = MemoryGuard(proc)
    guard.start()
    try:
        stdout, stderr = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        harness.kill_process_group(proc)
        raise AssertionError("the run did not end within %d s" % timeout)
    finally:
        guard.done.set()
    peak = None
    if peak_file:
        with open(peak_file) as f:
            lines = f.read().split()
        os.unlink(peak_file)
        # A line about a failing status may come first; the figure is last.
        # Nothing is written when the guard killed GNU time with the program.
        peak = int(lines[-1]) * 1024 if lines else None
    return MeasuredRun(proc.returncode, stdout, stderr, time.monotonic() - start, peak,
                       guard.killed_at)


def reset(sock):
    """Closes the connection with a reset instead of an orderly end."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def send_until_gone(sock, chunks, budget=ENDLESS_BUDGET, seconds=ENDLESS_SECONDS):
    """Sends the chunks until the client leaves, the budget is spent or the
    time is up; returns (bytes sent, whether the client left first)."""
    sent = 0
    deadline = time.monotonic() + seconds
    try:
        for chunk in chunks:
            if sent >= budget or time.monotonic() > deadline:
                return sent, False
            sock.sendall(chunk)
            sent += len(chunk)
    except OSError:
        return sent, True
    return sent, False


def gzip_bomb(expanded):
    """(length, chunks) of a gzip body of `expanded` zero bytes, made on the
    fly: after a full flush, deflate turns each MiB of zeros into the same
    bytes, so the whole stream is one block repeated."""
    zeros = bytes(MIB)
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    first = deflate.compress(zeros) + deflate.flush(zlib.Z_FULL_FLUSH)
    repeated = deflate.compress(zeros) + deflate.flush(zlib.Z_FULL_FLUSH)
    end = deflate.flush()
    header = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff"
    count = expanded // MIB
    length = len(header) + len(first) + len(repeated) * (count - 1) + len(end) + 8

    def chunks():
        yield header + first
        for _ in range(count - 1):
            yield repeated
        # Reached only by a client that takes it all in: the checksum costs
        # seconds, so it is worked out only then.
        crc = 0
        for _ in range(count):
            crc = zlib.crc32(zeros, crc)
        yield end + struct.pack("<II", crc, expanded & 0xFFFFFFFF)

    return length, chunks()


class HostileService(ScoringService):
    """The scoring service with a misbehaving side. `answer(sock, req)`, when
    set, replies in its place and returns whether the connection stays open;
    `take_connection(sock)`, when set, has the raw connection before any
    request is read. `left` records, per hostile answer, whether the client
    hung up before the service was done."""

    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.answer = None
        self.take_connection = None
        self.left = []
        self.quit = threading.Event()  # ends answers that wait

    def stop(self):
        self.quit.set()
        super().stop()

    def _serve_connection(self, sock):
        if self.take_connection is None:
            return super()._serve_connection(sock)
        try:
            self.take_connection(sock)
        except OSError:
            pass
        finally:
            sock.close()

    def _answer(self, sock, req):
        if self.answer is None:
            return super()._answer(sock, req)
        return self.answer(sock, req)

    def stream(self, head, chunks, **limits):
        """An answer that sends the head and then the chunks until the client leaves."""
        def answer(sock, req):
            sock.sendall(head)
            sent, left = send_until_gone(sock, chunks(), **limits)
            self.left.append((sent, left))
            return False
        return answer


class DualService(scoring_service.DualService, HostileService):
    """HTTPS and plain HTTP on one port, with the hostile side."""


def unauthorized(req):
    return Reply(401, b"who are you?\n", content_type="text/plain")


class HostileTestCase(harness.TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.save = self.tree()
        self.save.add_run(A, "profile1", "a.run", b"run a")

    def hostile(self, cls=HostileService, **kwargs):
        service = cls(**kwargs).start()
        self.addCleanup(service.stop)
        return service

    def args(self, endpoint, *more):
        return ["-endpoint", endpoint, "-save-root", self.save.arg] + list(more)

    def assertMessage(self, message, want):
        """want: the exact message, or a compiled pattern it must match in whole."""
        if isinstance(want, re.Pattern):
            self.assertRegex(message, want)
            self.assertIsNotNone(want.fullmatch(message), message)
        else:
            self.assertEqual(message, want)

    def assertPeakBelow(self, peak, limit=PEAK_LIMIT):
        if MEMORY_UNMEASURED:
            return
        self.assertIsNotNone(peak)
        self.assertLess(peak, limit, "peak resident memory %.1f MiB" % (peak / MIB))

    def assertRunsTwice(self, service, endpoint, want, requests_per_pass=1, env=None,
                        timeout=90):
        """Runs the program twice: each run logs exactly `want`, exits 0, stays
        within the memory bound, and sends the batch again (so nothing was
        booked). Returns the runs."""
        runs = []
        for attempt in (1, 2):
            before = len(service.requests)
            r = run_measured(self.args(endpoint), env, timeout=timeout)
            runs.append(r)
            self.assertIsNone(r.killed_at, "run %d killed at %.0f MiB resident"
                              % (attempt, (r.killed_at or 0) / MIB))
            self.assertEqual(r.returncode, 0, r.stderr[-2000:])
            self.assertQuiet(r)
            self.assertEqual(len(r.messages), 1, r.messages)
            self.assertMessage(r.messages[0], want)
            self.assertPeakBelow(r.peak)
            sent = service.requests[before:]
            self.assertEqual(len(sent), requests_per_pass, "requests of run %d" % attempt)
            up = harness.upload_of(self, sent[0])
            self.assertEqual((up.steam_id, up.filenames), (A, ["a.run"]),
                             "run %d sends the batch" % attempt)
        return runs


class Floods(HostileTestCase):
    def test_endless_body(self):
        service = self.hostile()
        head = (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n")

        def body():
            yield b'{"results":['
            while True:
                yield b"1," * 32768

        service.answer = service.stream(head, body)
        url = service.url()
        self.assertRunsTwice(service, url, 'upload for %s: Post "%s": %s' % (A, url, BODY_CAP_MESSAGE))
        # The program hung up: the service did not get to the end of its budget.
        self.assertEqual([left for _, left in service.left], [True, True], service.left)

    def test_gzip_bomb(self):
        service = self.hostile()
        length, _ = gzip_bomb(10 << 30)
        self.assertLess(length, 11 * MIB)

        def answer(sock, req):
            size, chunks = gzip_bomb(10 << 30)
            sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                         b"Content-Encoding: gzip\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                         % size)
            service.left.append(send_until_gone(sock, chunks, budget=size + 1, seconds=120))
            return False

        service.answer = answer
        url = service.url()
        self.assertRunsTwice(service, url, 'upload for %s: Post "%s": %s' % (A, url, BODY_CAP_MESSAGE))
        # 16 MiB of zeros come from about 16 KiB of the stream.
        for sent, left in service.left:
            self.assertTrue(left, service.left)
            self.assertLess(sent, length)

    def test_endless_headers(self):
        cases = [("many header lines", lambda: (b"X-Pad-%d: %s\r\n" % (i, b"p" * 1000)
                                                for i in range(1 << 30))),
                 ("one header line", lambda: (b"X-Pad: " if i == 0 else b"p" * 65536
                                              for i in range(1 << 30)))]
        for name, lines in cases:
            with self.subTest(name):
                service = self.hostile()
                service.answer = service.stream(b"HTTP/1.1 200 OK\r\n", lines)
                url = service.url()
                self.assertRunsTwice(service, url,
                                     'upload for %s: Post "%s": %s' % (A, url, HEADERS_MESSAGE))
                self.assertEqual([left for _, left in service.left], [True, True], service.left)

    def test_huge_json_reply(self):
        # A 40 MiB reply is past the body cap; one under it may still list
        # millions of values, and decoding them must not cost an entry each.
        big = b'{"results":[' + b"1," * (20 * MIB) + b"1]}"
        under = b'{"results":[' + b"1," * (7 * MIB) + b"1]}"
        self.assertGreater(len(big), 40 * MIB)
        self.assertLess(len(under), 15 * MIB)
        service = self.hostile()
        url = service.url()
        cases = [(big, 'upload for %s: Post "%s": %s' % (A, url, BODY_CAP_MESSAGE)),
                 (under, "upload for %s: cannot decode number into results element of type object" % A)]
        for body, want in cases:
            with self.subTest(size=len(body)):
                service.queue = [Reply(200, body), Reply(200, body)]
                self.assertRunsTwice(service, url, want)


class Resets(HostileTestCase):
    def test_reset_in_the_middle_of_the_reply_body(self):
        service = self.hostile()
        whole = b'{"nickname":"n","results":[{"file":"a.run","status":"stored","reason":""}]}'

        def answer(sock, req):
            sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                         b"Content-Length: %d\r\n\r\n%s" % (len(whole), whole[:30]))
            time.sleep(0.3)  # the program has the head and the first bytes
            reset(sock)
            return False

        service.answer = answer
        # The body is what arrived before the reset: not a whole JSON value.
        self.assertRunsTwice(service, service.url(), "upload for %s: unexpected end of JSON input" % A)

    def test_reset_in_the_middle_of_the_request(self):
        # A run file large enough that the program is still sending when the
        # service has read the head and a little of the body.
        self.save.add_run(A, "profile1", "a.run", size=20 * MIB)
        service = self.hostile()
        taken = []

        def take(sock):
            sock.settimeout(30)
            data = b""
            while b"\r\n\r\n" not in data or len(data) < 65536:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                data += chunk
            taken.append(data)
            reset(sock)

        service.take_connection = take
        url = service.url()
        # Which side of the exchange meets the reset first depends on timing;
        # under wine libcurl may read it as a connection closed without reply.
        causes = ["Send failure: Connection reset by peer", "Send failure: Broken pipe",
                  "Recv failure: Connection reset by peer"]
        if WINE:
            causes += ["Empty reply from server", "Send failure: Connection was reset",
                       "Recv failure: Connection was reset"]
        want = re.compile(re.escape('upload for %s: Post "%s": ' % (A, url))
                          + "(%s)" % "|".join(re.escape(c) for c in causes))
        for attempt in (1, 2):
            r = run_measured(self.args(url))
            self.assertIsNone(r.killed_at)
            self.assertEqual(r.returncode, 0)
            self.assertQuiet(r)
            self.assertEqual(len(r.messages), 1, r.messages)
            self.assertMessage(r.messages[0], want)
            self.assertPeakBelow(r.peak)
            # Each run sent the batch's request again.
            self.assertEqual(len(taken), attempt)
            self.assertTrue(taken[-1].startswith(b"POST /api/upload HTTP/1.1\r\n"), taken[-1][:100])


class Loops(HostileTestCase):
    def test_redirect_loop_between_two_hosts(self):
        first, second = self.hostile(), self.hostile()
        there = second.url("/api/loop", host="localhost")
        back = first.url("/api/loop")
        first.responder = lambda req: redirect(307, there)
        second.responder = lambda req: redirect(307, back)
        # The first request and ten redirects, alternating; the eleventh is refused.
        self.assertRunsTwice(first, first.url(),
                             'upload for %s: Post "%s": stopped after 10 redirects' % (A, back),
                             requests_per_pass=6)
        self.assertEqual([q.path for q in first.requests], (["/api/upload"] + ["/api/loop"] * 5) * 2)
        self.assertEqual([q.path for q in second.requests], ["/api/loop"] * 10)
        self.assertTrue(all(q.method == "POST" for q in first.requests + second.requests))

    def test_5xx_storm_in_watch_mode_stays_at_one_request_a_tick(self):
        service = self.hostile()
        service.responder = lambda req: Reply(503, b"storm\n", content_type="text/plain")
        w = self.watch(self.args(service.url(), "-watch", "-interval", "1s"))
        failed = "upload for %s: server said 503: storm" % A
        w.wait_for(failed, count=5, timeout=30)
        peak = resident(w.proc.pid, "VmHWM")
        w.stop()
        failures = w.messages.count(failed)
        self.assertEqual(w.messages[:3], [failed, "watching %s every 1s" % self.save.arg, failed])
        self.assertEqual(set(w.messages[1:]), {failed, "watching %s every 1s" % self.save.arg})
        # One request a pass, every pass the same batch, a second apart.
        times = [q.time for q in service.requests]
        self.assertIn(len(times), (failures, failures + 1))
        for q in service.requests:
            self.assertEqual(harness.upload_of(self, q).filenames, ["a.run"])
        gaps = [b - a for a, b in zip(times, times[1:])]
        self.assertTrue(all(0.6 < g < 1.6 for g in gaps), gaps)
        if peak is not None:
            self.assertPeakBelow(peak)


class Silence(HostileTestCase):
    def test_silent_service_meets_the_exchange_limit(self):
        # The real limit of 120 s, not a shorter one through a test seam: the
        # limit itself is what is shown.
        service = self.hostile()

        def answer(sock, req):
            service.quit.wait(150)
            return False

        service.answer = answer
        url = service.url()
        w = self.watch(self.args(url, "-watch", "-interval", "1s"))
        self.assertTrue(service.wait_for_requests(1, timeout=20))
        t, message = w.wait_for(lambda m: m.startswith("upload for "), timeout=150)
        self.assertMessage(message, re.compile(
            re.escape('upload for %s: Post "%s": ' % (A, url))
            + r"Operation timed out after (119|120)\d\d\d milliseconds with 0 bytes received"))
        self.assertGreater(t - service.requests[0].time, 119)
        # The next pass sends the batch again.
        self.assertTrue(service.wait_for_requests(2, timeout=10), "the next pass sends again")
        self.assertEqual(harness.upload_of(self, service.requests[1]).filenames, ["a.run"])
        peak = resident(w.proc.pid, "VmHWM")
        if peak is not None:
            self.assertPeakBelow(peak)


class Credentials(HostileTestCase):
    def test_not_sent_to_another_port(self):
        first, second = self.hostile(), self.hostile()
        first.responder = lambda req: redirect(307, second.url("/api/next"))
        second.responder = unauthorized
        endpoint = "http://user:pw@127.0.0.1:%d/api/upload" % first.port
        self.assertRunsTwice(first, endpoint, "upload for %s: server said 401: who are you?" % A)
        auth = "Basic " + base64.b64encode(b"user:pw").decode()
        self.assertEqual([q.header("Authorization") for q in first.requests], [auth, auth])
        self.assertEqual(len(second.requests), 2)
        self.assertEqual([q.header("Authorization") for q in second.requests], [None, None])

    @unittest.skipUnless(harness.have("openssl"), "openssl makes the test certificates")
    def test_not_sent_from_https_to_http(self):
        cert_dir = os.path.join(self.tmp, "tls")
        ca, cert, key = harness.make_ca(cert_dir, "hostile")
        service = self.hostile(DualService, tls_cert=cert, tls_key=key)
        # The same host and port: only the scheme changes.
        service.responder = lambda req: (redirect(307, "http://127.0.0.1:%d/api/next" % service.port)
                                         if req.path == "/api/upload" else unauthorized(req))
        endpoint = "https://user:pw@127.0.0.1:%d/api/upload" % service.port
        self.assertRunsTwice(service, endpoint, "upload for %s: server said 401: who are you?" % A,
                             requests_per_pass=2,
                             env={"SSL_CERT_FILE": TARGET.program_path(ca)})
        auth = "Basic " + base64.b64encode(b"user:pw").decode()
        self.assertEqual([(q.path, q.header("Authorization")) for q in service.requests],
                         [("/api/upload", auth), ("/api/next", None)] * 2)
        # The http:// step goes out on a plain connection of its own, with every
        # libcurl: none carries it on the open TLS connection to that host and port.
        self.assertEqual([q.scheme for q in service.requests], ["https", "http"] * 2)


if __name__ == "__main__":
    unittest.main()
