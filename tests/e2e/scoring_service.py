#!/usr/bin/python3
"""A local stand-in for the scoring service, for the end-to-end tests and the demo.

It speaks plain HTTP/1.1 (optionally inside TLS) on 127.0.0.1, records every
request exactly as it arrived (request line, headers in order, raw body) and
answers from a script: queued replies first, then the default, which reads the
multipart body and gives every file a status word ("stored" unless told
otherwise for its file name).

Large bodies are spooled to disk and read through mmap, so a 50 MiB upload does
not sit in this process's memory.

Run as a script it serves until interrupted (or --serve-seconds pass) and
prints a line per request; the demo uses that.
"""

import argparse
import gzip as gzip_module
import hashlib
import json
import mmap
import os
import shutil
import signal
import socket
import ssl
import sys
import tempfile
import threading
import time

from bounded_server import BoundedServer
from headers import find_header

SPOOL_THRESHOLD = 1 << 20
MAX_HEADER_BYTES = 1 << 20


class MultipartError(Exception):
    pass


class Part:
    """One part of a multipart body: its header lines and where its content lies."""

    def __init__(self, buf, headers, start, end):
        self._buf = buf
        self.headers = headers  # [(name, value)] in order
        self.start = start
        self.end = end

    @property
    def size(self):
        return self.end - self.start

    @property
    def content(self):
        return bytes(self._buf[self.start:self.end])

    def disposition(self):
        """(name, filename or None) from the Content-Disposition header, unescaped."""
        for name, value in self.headers:
            if name == "Content-Disposition":
                return parse_disposition(value)
        raise MultipartError("part without Content-Disposition")


def _read_quoted(text, i):
    if i >= len(text) or text[i] != '"':
        raise MultipartError("expected quoted string in %r" % text)
    out = []
    i += 1
    while i < len(text):
        c = text[i]
        if c == "\\":
            if i + 1 >= len(text):
                raise MultipartError("dangling backslash in %r" % text)
            out.append(text[i + 1])
            i += 2
            continue
        if c == '"':
            return "".join(out), i + 1
        out.append(c)
        i += 1
    raise MultipartError("unterminated quoted string in %r" % text)


def parse_disposition(value):
    prefix = "form-data; name="
    if not value.startswith(prefix):
        raise MultipartError("bad Content-Disposition %r" % value)
    name, i = _read_quoted(value, len(prefix))
    filename = None
    if i < len(value):
        rest = "; filename="
        if not value.startswith(rest, i):
            raise MultipartError("bad Content-Disposition %r" % value)
        filename, i = _read_quoted(value, i + len(rest))
    if i != len(value):
        raise MultipartError("trailing text in Content-Disposition %r" % value)
    return name, filename


def parse_multipart(buf, boundary):
    """Strictly parses a multipart body: the framing must be exactly
    "--B CRLF part (CRLF --B CRLF part)* CRLF --B-- CRLF" with nothing after.
    buf is bytes or an mmap; returns [Part]."""
    b = boundary.encode("latin-1")
    first = b"--" + b + b"\r\n"
    delim = b"\r\n--" + b
    if bytes(buf[: len(first)]) != first:
        raise MultipartError("body does not start with the first delimiter")
    parts = []
    pos = len(first)
    total = len(buf)
    while True:
        head_end = buf.find(b"\r\n\r\n", pos)
        if head_end < 0:
            raise MultipartError("part headers not terminated")
        headers = []
        for line in bytes(buf[pos:head_end]).split(b"\r\n"):
            name, sep, value = line.decode("utf-8", "surrogateescape").partition(": ")
            if not sep:
                raise MultipartError("bad part header line %r" % line)
            headers.append((name, value))
        start = head_end + 4
        end = buf.find(delim, start)
        if end < 0:
            raise MultipartError("part not closed by a delimiter")
        parts.append(Part(buf, headers, start, end))
        after = end + len(delim)
        tail = bytes(buf[after:after + 2])
        if tail == b"\r\n":
            pos = after + 2
            continue
        if tail == b"--":
            if bytes(buf[after + 2:]) != b"\r\n" or after + 4 != total:
                raise MultipartError("bytes after the closing delimiter")
            return parts
        raise MultipartError("delimiter followed by %r" % tail)


class Upload:
    """The multipart fields of an upload request, as the default reply reads them."""

    def __init__(self, parts):
        self.parts = parts
        self.steam_id = None
        self.nickname = None
        self.files = []  # [(filename, Part)]
        for part in parts:
            name, filename = part.disposition()
            if name == "steam_id" and filename is None:
                self.steam_id = part.content.decode("utf-8", "surrogateescape")
            elif name == "nickname" and filename is None:
                self.nickname = part.content.decode("utf-8", "surrogateescape")
            elif name == "runs" and filename is not None:
                self.files.append((filename, part))
            else:
                raise MultipartError("unexpected part %r" % name)

    @property
    def filenames(self):
        return [name for name, _ in self.files]


class Request:
    """One request as received: exact request line, headers in order and body."""

    def __init__(self, method, target, version, headers, raw_head, scheme, conn_id):
        self.method = method
        self.path = target
        self.version = version
        self.headers = headers  # [(name, value)] exactly as sent, in order
        self.raw_head = raw_head
        self.scheme = scheme
        self.conn_id = conn_id
        self.time = time.monotonic()
        self.body_length = 0
        self.body_sha256 = hashlib.sha256().hexdigest()
        self._body = b""
        self._spool = None
        self._upload = None
        self.parse_error = None

    def header(self, name, default=None):
        return find_header(self.headers, name, default)

    def header_names(self):
        return [k for k, _ in self.headers]

    @property
    def body(self):
        if self._spool is not None:
            return self._spool
        return self._body

    @property
    def boundary(self):
        ctype = self.header("Content-Type", "")
        prefix = "multipart/form-data; boundary="
        if ctype.startswith(prefix):
            return ctype[len(prefix):]
        return None

    def upload(self):
        """The parsed multipart body, or None (parse_error says why)."""
        if self._upload is None and self.parse_error is None:
            try:
                if self.boundary is None:
                    raise MultipartError("not multipart/form-data")
                self._upload = Upload(parse_multipart(self.body, self.boundary))
            except MultipartError as e:
                self.parse_error = str(e)
        return self._upload

    def release(self):
        if self._spool is not None:
            self._spool.close()
            self._spool = None

    def summary(self):
        up = self.upload()
        if up is None:
            return "%s %s (%d bytes body)" % (self.method, self.path, self.body_length)
        return "%s %s steam_id=%s nickname=%r files=%s (%d bytes body)" % (
            self.method, self.path, up.steam_id, up.nickname, up.filenames, self.body_length)


class Reply:
    """A scripted reply. body is bytes or a JSON-able value; gzip compresses it and
    sets Content-Encoding; delay waits before answering; close ends the connection
    after the reply; truncate sends only that many body bytes and then closes."""

    def __init__(self, status=200, body=b"", headers=None, gzip=False, delay=0.0,
                 reason=None, truncate=None, content_type="application/json"):
        self.status = status
        self.body = body if isinstance(body, (bytes, bytearray)) else json.dumps(body).encode()
        self.headers = list(headers or [])
        self.gzip = gzip
        self.delay = delay
        self.reason = reason
        self.truncate = truncate
        self.content_type = content_type


def redirect(status, location):
    return Reply(status, b"", [("Location", location)], content_type=None)


class ScoringService(BoundedServer):
    """The service: start() binds an ephemeral port on 127.0.0.1 and serves on a
    daemon thread for at most serve_seconds; stop() ends it."""

    def __init__(self, tls_cert=None, tls_key=None, serve_seconds=300):
        super().__init__(serve_seconds)
        self.requests = []
        self.queue = []              # replies used first, one per request, in order
        self.statuses = {}           # file name -> status word for the default reply
        self.reasons = {}            # file name -> reason for the default reply
        self.nickname = None         # reported nickname; None echoes the request's
        self.default_delay = 0.0
        self.responder = None        # optional fn(Request) -> Reply, before the default
        self.tls_cert = tls_cert
        self.tls_key = tls_key
        self._lock = threading.Lock()
        self._arrived = threading.Condition(self._lock)
        self._spool_dir = None  # made when the first large body arrives
        self._conn_counter = 0
        self.on_request = None       # optional fn(Request) called as each request is recorded
        # Optional (byte count, fn(Request)): fn runs once that many bytes of a body have
        # arrived, before the rest is read (a test changes files while a body is on its way).
        self.body_hook = None
        self.discard_bodies = False  # count body bytes only (the body cannot be parsed then)

    # -- lifecycle --
    def start(self):
        if self.tls_cert:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(self.tls_cert, self.tls_key)
            ctx.set_alpn_protocols(["http/1.1"])
            self._ssl_ctx = ctx
        else:
            self._ssl_ctx = None
        self._start_serving()
        return self

    def stop(self):
        self._stop_serving()
        for r in self.requests:
            r.release()
        if self._spool_dir is not None:
            shutil.rmtree(self._spool_dir, ignore_errors=True)

    @property
    def port(self):
        return self._server.server_address[1]

    def url(self, path="/api/upload", host="127.0.0.1"):
        scheme = "https" if self.tls_cert else "http"
        return "%s://%s:%d%s" % (scheme, host, self.port, path)

    def uploads(self):
        return [r for r in self.requests if r.method == "POST"]

    def wait_for_requests(self, count, timeout=20):
        deadline = time.monotonic() + timeout
        with self._lock:
            while len(self.requests) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._arrived.wait(left)
        return True

    # -- one connection --
    def _secure(self, sock):
        """The connection to read requests from and its scheme; None when the
        TLS handshake failed."""
        if self._ssl_ctx is None:
            return sock, "http"
        try:
            return self._ssl_ctx.wrap_socket(sock, server_side=True), "https"
        except (ssl.SSLError, OSError):
            return None  # handshake refused by the client, as in the wrong-CA test

    def _serve_connection(self, sock):
        sock.settimeout(30)
        secured = self._secure(sock)
        if secured is None:
            return
        sock, scheme = secured
        with self._lock:
            self._conn_counter += 1
            conn_id = self._conn_counter
        reader = sock.makefile("rb")
        try:
            while True:
                req = self._read_request(reader, conn_id, scheme)
                if req is None:
                    return
                self._record(req)
                if not self._answer(sock, req):
                    return
        except (OSError, ValueError, ssl.SSLError):
            return
        finally:
            try:
                reader.close()
                sock.close()
            except OSError:
                pass

    def _read_request(self, reader, conn_id, scheme):
        raw = bytearray()
        line = reader.readline(65537)
        if not line:
            return None
        raw += line
        headers = []
        while True:
            h = reader.readline(65537)
            if not h:
                return None
            raw += h
            if len(raw) > MAX_HEADER_BYTES:
                return None
            if h == b"\r\n":
                break
            name, sep, value = h.rstrip(b"\r\n").decode("latin-1").partition(": ")
            headers.append((name, value))
        method, target, version = line.rstrip(b"\r\n").decode("latin-1").split(" ", 2)
        req = Request(method, target, version, headers, bytes(raw), scheme, conn_id)
        if req.header("Transfer-Encoding") is not None:
            req.parse_error = "chunked body"
            return req
        length = int(req.header("Content-Length", "0"))
        req.body_length = length
        digest = hashlib.sha256()
        hook = self.body_hook
        if hook is not None:
            self.body_hook = None
            head = reader.read(min(hook[0], length))
            if len(head) != min(hook[0], length):
                return None
            hook[1](req)
            reader = _Prefixed(head, reader)
        if self.discard_bodies:
            left = length
            while left:
                chunk = reader.read(min(left, 1 << 20))
                if not chunk:
                    return None
                left -= len(chunk)
            req.body_sha256 = None
            return req
        if length > SPOOL_THRESHOLD:
            with self._lock:
                if self._spool_dir is None:
                    self._spool_dir = tempfile.mkdtemp(prefix="scoring-spool-")
            fd, name = tempfile.mkstemp(dir=self._spool_dir)
            with os.fdopen(fd, "wb") as out:
                left = length
                while left:
                    chunk = reader.read(min(left, 1 << 20))
                    if not chunk:
                        return None
                    digest.update(chunk)
                    out.write(chunk)
                    left -= len(chunk)
            with open(name, "rb") as f:
                req._spool = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
            os.unlink(name)
        else:
            body = b""
            while len(body) < length:
                chunk = reader.read(length - len(body))
                if not chunk:
                    break
                body += chunk
            if len(body) != length:
                return None
            digest.update(body)
            req._body = body
        req.body_sha256 = digest.hexdigest()
        return req

    def _record(self, req):
        with self._lock:
            self.requests.append(req)
            self._arrived.notify_all()
        if self.on_request:
            self.on_request(req)

    def _pick_reply(self, req):
        with self._lock:
            queued = self.queue.pop(0) if self.queue else None
        if queued is not None:
            return queued(req) if callable(queued) else queued
        if self.responder is not None:
            reply = self.responder(req)
            if reply is not None:
                return reply
        return self.default_reply(req)

    def default_reply(self, req):
        up = req.upload()
        if up is None:
            return Reply(400, ("bad upload: %s\n" % req.parse_error).encode(), content_type="text/plain")
        results = []
        for name in up.filenames:
            results.append({"file": name, "status": self.statuses.get(name, "stored"),
                            "reason": self.reasons.get(name, "")})
        nick = self.nickname if self.nickname is not None else up.nickname
        return Reply(200, {"nickname": nick, "results": results}, delay=self.default_delay)

    def _answer(self, sock, req):
        reply = self._pick_reply(req)
        if reply.delay:
            time.sleep(reply.delay)
        body = reply.body
        headers = []
        if reply.content_type:
            headers.append(("Content-Type", reply.content_type))
        if reply.gzip:
            body = gzip_module.compress(body)
            headers.append(("Content-Encoding", "gzip"))
        headers += reply.headers
        headers.append(("Content-Length", str(len(body))))
        close = reply.truncate is not None or (req.header("Connection", "").lower() == "close")
        if close:
            headers.append(("Connection", "close"))
        reason = reply.reason or REASONS.get(reply.status, "Status")
        head = "HTTP/1.1 %d %s\r\n" % (reply.status, reason)
        head += "".join("%s: %s\r\n" % kv for kv in headers) + "\r\n"
        if reply.truncate is not None:
            body = body[:reply.truncate]
        sock.sendall(head.encode("latin-1") + body)
        return not close


class DualService(ScoringService):
    """One port for HTTPS and plain HTTP: the first byte of a connection tells
    a TLS handshake (0x16) from a request line, so a request's scheme says
    how its connection began."""

    def _secure(self, sock):
        try:
            tls = sock.recv(1, socket.MSG_PEEK) == b"\x16"
        except OSError:
            return None
        return super()._secure(sock) if tls else (sock, "http")


class _Prefixed:
    """A reader that gives `head` first, then what `reader` reads."""

    def __init__(self, head, reader):
        self._head = head
        self._reader = reader

    def read(self, n):
        if self._head:
            out, self._head = self._head[:n], self._head[n:]
            return out
        return self._reader.read(n)


REASONS = {200: "OK", 201: "Created", 204: "No Content", 301: "Moved Permanently", 302: "Found",
           303: "See Other", 307: "Temporary Redirect", 308: "Permanent Redirect",
           400: "Bad Request", 404: "Not Found", 500: "Internal Server Error", 502: "Bad Gateway",
           503: "Service Unavailable"}


def main():
    ap = argparse.ArgumentParser(description="local scoring service")
    ap.add_argument("--port-file", help="write the port number here once listening")
    ap.add_argument("--reject", action="append", default=[],
                    help="file name to answer 'rejected' for (repeatable)")
    ap.add_argument("--log", help="append a line per request to this file")
    ap.add_argument("--serve-seconds", type=float, default=600)
    args = ap.parse_args()
    service = ScoringService(serve_seconds=args.serve_seconds)
    for name in args.reject:
        service.statuses[name] = "rejected"
        service.reasons[name] = "run does not verify"
    log = open(args.log, "a") if args.log else sys.stdout

    def show(req):
        up = req.upload()
        log.write(req.summary() + "\n")
        for name in (up.filenames if up else []):
            log.write("    %s -> %s\n" % (name, service.statuses.get(name, "stored")))
        log.flush()

    service.on_request = show
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    service.start()
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write("%d\n" % service.port)
        os.rename(args.port_file + ".tmp", args.port_file)
    else:
        print("listening on", service.url(), flush=True)
    try:
        service._thread.join()
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        service.stop()


if __name__ == "__main__":
    main()
