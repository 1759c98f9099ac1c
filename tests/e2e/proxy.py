"""A small HTTP proxy for the tests: CONNECT tunnels and absolute-form forwarding.

It resolves host names only through its own table (the machine has no DNS), so an
endpoint on a made-up host such as scores.test can be reached only through it.
Every request it handles is recorded: the request line and the headers in order.
"""

import socket
import threading

from bounded_server import BoundedServer
from headers import find_header


class ProxiedRequest:
    def __init__(self, method, target, headers):
        self.method = method
        self.target = target
        self.headers = headers

    def header(self, name, default=None):
        return find_header(self.headers, name, default)


def _read_head(reader):
    line = reader.readline(65537)
    if not line:
        return None, None
    headers = []
    while True:
        h = reader.readline(65537)
        if not h:
            return None, None
        if h == b"\r\n":
            break
        name, _, value = h.rstrip(b"\r\n").decode("latin-1").partition(": ")
        headers.append((name, value))
    return line.rstrip(b"\r\n").decode("latin-1"), headers


def _split_host_port(hostport, default_port):
    host, sep, port = hostport.rpartition(":")
    if not sep:
        return hostport, default_port
    return host, int(port)


class Proxy(BoundedServer):
    def __init__(self, hosts, serve_seconds=300):
        super().__init__(serve_seconds)
        self.hosts = dict(hosts)  # name -> address
        self.requests = []
        self._lock = threading.Lock()

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self._server.server_address[1]

    def _resolve(self, host):
        return self.hosts.get(host.lower())

    def _serve_connection(self, client):
        client.settimeout(30)
        reader = client.makefile("rb")
        try:
            while True:
                line, headers = _read_head(reader)
                if line is None:
                    return
                method, target, _ = line.split(" ", 2)
                with self._lock:
                    self.requests.append(ProxiedRequest(method, target, headers))
                if method == "CONNECT":
                    self._tunnel(client, reader, target)
                    return
                if not self._forward(client, reader, method, target, headers):
                    return
        except (OSError, ValueError):
            return
        finally:
            try:
                reader.close()
                client.close()
            except OSError:
                pass

    def _tunnel(self, client, reader, target):
        host, port = _split_host_port(target, 443)
        addr = self._resolve(host)
        if addr is None:
            client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        upstream = socket.create_connection((addr, port), timeout=30)
        client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        pending = reader.peek() if hasattr(reader, "peek") else b""
        if pending:
            upstream.sendall(reader.read(len(pending)))

        def pump(src, dst):
            try:
                while True:
                    data = src.recv(65536)
                    if not data:
                        break
                    dst.sendall(data)
            except OSError:
                pass
            finally:
                try:
                    dst.shutdown(socket.SHUT_WR)
                except OSError:
                    pass

        t = threading.Thread(target=pump, args=(upstream, client), daemon=True)
        t.start()
        pump(client, upstream)
        t.join(timeout=30)
        upstream.close()

    def _forward(self, client, reader, method, target, headers):
        prefix = "http://"
        if not target.startswith(prefix):
            client.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
            return False
        hostport, _, path = target[len(prefix):].partition("/")
        host, port = _split_host_port(hostport, 80)
        addr = self._resolve(host)
        length = int(find_header(headers, "Content-Length") or 0)
        body = reader.read(length) if length else b""
        if addr is None:
            client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return True
        kept = [(k, v) for k, v in headers if k.lower() not in ("proxy-connection", "proxy-authorization")]
        head = "%s /%s HTTP/1.1\r\n" % (method, path) + "".join("%s: %s\r\n" % kv for kv in kept) + "\r\n"
        with socket.create_connection((addr, port), timeout=30) as upstream:
            upstream.sendall(head.encode("latin-1") + body)
            up_reader = upstream.makefile("rb")
            status, reply_headers = _read_head(up_reader)
            if status is None:
                return False
            n = int(find_header(reply_headers, "Content-Length") or 0)
            reply_body = up_reader.read(n) if n else b""
            up_reader.close()
        out = status + "\r\n" + "".join("%s: %s\r\n" % kv for kv in reply_headers) + "\r\n"
        client.sendall(out.encode("latin-1") + reply_body)
        return (find_header(reply_headers, "Connection") or "").lower() != "close"
