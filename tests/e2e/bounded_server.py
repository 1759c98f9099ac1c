"""A threaded TCP server on 127.0.0.1 that stops by itself after a bounded time.

The scoring service and the proxy both serve through it: each connection is
handed to the owner's _serve_connection(sock) on a daemon thread.
"""

import socketserver
import threading
import time


class BoundedServer:
    def __init__(self, serve_seconds=300):
        self.serve_seconds = serve_seconds
        self._server = None
        self._thread = None

    def _start_serving(self):
        owner = self

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                owner._serve_connection(self.request)

        class Server(socketserver.ThreadingTCPServer):
            daemon_threads = True
            allow_reuse_address = True

        self._server = Server(("127.0.0.1", 0), Handler)
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        deadline = time.monotonic() + self.serve_seconds
        server = self._server
        server.timeout = 0.2
        while self._server is not None and time.monotonic() < deadline:
            try:
                server.handle_request()
            except Exception:
                break

    def _stop_serving(self):
        server, self._server = self._server, None
        if server is not None:
            server.server_close()
        if self._thread is not None:
            self._thread.join(timeout=5)

    def _serve_connection(self, sock):
        raise NotImplementedError

    def start(self):
        self._start_serving()
        return self

    def stop(self):
        self._stop_serving()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
