#!/usr/bin/python3
"""Benchmarks of razuviz against the local scoring service (see scripts/bench.sh).

1. Idle pass over 100,000 finished run files versus find(1) on the same tree.
   razuviz runs in watch mode with a 1 s interval; after the first pass has
   uploaded everything, a pass only lists the folders and looks every path up
   in its finished set, and logs nothing. The CPU time (user + system, from
   /proc/<pid>/stat) used between two points half an interval off the tick
   times, divided by the number of ticks between them, is the cost of one
   pass; a pass is single-threaded and does no waiting on a warm cache, so this
   is its wall time too. find's wall time is measured in the same run,
   alternating with the razuviz windows, and the median of each is compared.
2. A one-shot upload of one batch of 40 x 1 MiB files to a fast local sink:
   peak resident memory (/usr/bin/time) against 16 MiB whatever the batch
   size, and wall time against `curl -T body -X POST` of a body of the same
   size to the same sink, run alternately; medians of --rounds.
3. CPU and context switches of a watch-mode process over 5 idle seconds
   between passes.
"""

import argparse
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from scoring_service import ScoringService  # noqa: E402

CLK_TCK = os.sysconf("SC_CLK_TCK")
MiB = 1 << 20


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK  # utime, stime


def context_switches(pid):
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total


class Watch:
    """razuviz in watch mode; remembers when the "watching" line arrived."""

    def __init__(self, binary, args):
        self.proc = subprocess.Popen([binary] + args, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.started = time.monotonic()
        self.watching_at = None
        self.lines = []
        self._ready = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stderr:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            self.lines.append(line)
            if self.watching_at is None and " watching " in line:
                self.watching_at = time.monotonic()
                self._ready.set()
        self._ready.set()

    def wait_watching(self, timeout):
        if not self._ready.wait(timeout) or self.watching_at is None:
            raise RuntimeError("razuviz did not reach watch mode; log:\n" + "\n".join(self.lines[-20:]))

    def sleep_until(self, offset):
        delay = self.watching_at + offset - time.monotonic()
        if delay > 0:
            time.sleep(delay)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=10)


def make_tree(root, accounts, profiles, runs):
    for a in range(accounts):
        sid = "765611980%08d" % a
        for p in range(1, profiles + 1):
            folder = os.path.join(root, "steam", sid, "profile%d" % p, "saves", "history")
            os.makedirs(folder)
            for r in range(runs):
                os.close(os.open(os.path.join(folder, "run-%05d.run" % r), os.O_CREAT | os.O_WRONLY, 0o644))


def time_find(root):
    start = time.monotonic()
    subprocess.run(["find", os.path.join(root, "steam"), "-path", "*/profile*/saves/history/*.run"],
                   stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - start


def bench_idle_pass(binary, work, rounds):
    root = os.path.join(work, "big")
    t = time.monotonic()
    make_tree(root, 50, 4, 500)
    print("  tree: 50 accounts x 4 profiles x 500 runs = 100000 empty run files (made in %.1f s)"
          % (time.monotonic() - t))
    service = ScoringService(serve_seconds=600).start()
    watch = Watch(binary, ["-endpoint", service.url(), "-save-root", root, "-watch", "-interval", "1s"])
    try:
        watch.wait_watching(300)
        uploads = len(service.requests)
        print("  first pass: %d upload requests, %.1f s" % (uploads, watch.watching_at - watch.started))
        per_pass, finds = [], []
        window = 4  # ticks per measuring window
        offset = 1.5  # half an interval after the first tick
        for _ in range(rounds):
            watch.sleep_until(offset)
            before = cpu_seconds(watch.proc.pid)
            watch.sleep_until(offset + window)
            after = cpu_seconds(watch.proc.pid)
            per_pass.append((after - before) / window)
            offset += window + 1
            # find runs in the gap before the next window, while razuviz's
            # tick passes run beside it; razuviz's passes take a few tens of ms.
            time.sleep(0.3)
            finds.append(time_find(root))
        if len(service.requests) != uploads:
            raise RuntimeError("later passes uploaded again")
        problems = [l for l in watch.lines if " watching " not in l and "uploaded as" not in l]
        if problems:
            raise RuntimeError("unexpected log lines: %r" % problems[:5])
    finally:
        watch.stop()
        service.stop()
    rz, fd = statistics.median(per_pass), statistics.median(finds)
    print("  razuviz idle pass (CPU per tick, median of %d windows of %d ticks): %.1f ms  [all: %s]"
          % (rounds, window, rz * 1000, ", ".join("%.1f" % (x * 1000) for x in per_pass)))
    print("  find wall time (median of %d):                                 %.1f ms  [all: %s]"
          % (rounds, fd * 1000, ", ".join("%.1f" % (x * 1000) for x in finds)))
    ratio = rz / fd if fd else float("inf")
    ok = ratio <= 1.5
    print("  ratio %.2f (target <= 1.5): %s" % (ratio, "OK" if ok else "OVER"))
    shutil.rmtree(root)
    return ok


class Sink:
    """A fast local service for the upload timing: reads each request's body
    into one reused buffer and throws it away, then answers with `files`
    "stored" results. Serves on daemon threads until the process ends."""

    def __init__(self, files):
        self.lengths = []
        self._reply = json.dumps({"results": [{"file": "x", "status": "stored", "reason": ""}]
                                  * files}).encode()
        self._server = socket.socket()
        self._server.bind(("127.0.0.1", 0))
        self._server.listen(16)
        self.port = self._server.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            conn, _ = self._server.accept()
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        buf = bytearray(1 << 20)
        view = memoryview(buf)
        with conn, conn.makefile("rb") as reader:
            while reader.readline():
                length = 0
                for line in iter(reader.readline, b"\r\n"):
                    if not line:
                        return
                    if line.lower().startswith(b"content-length:"):
                        length = int(line.split(b":", 1)[1])
                left = length
                while left:
                    n = reader.readinto(view[:min(left, len(buf))])
                    if not n:
                        return
                    left -= n
                self.lengths.append(length)
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                             b"Content-Length: %d\r\n\r\n" % len(self._reply) + self._reply)


def timed(argv):
    """(wall seconds, peak RSS bytes) of one run under /usr/bin/time, which is
    small: a child's peak includes the process it was forked from."""
    start = time.monotonic()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=300)
    wall = time.monotonic() - start
    if proc.returncode != 0:
        raise RuntimeError("%s failed:\n%s" % (argv[0], proc.stderr.decode("utf-8", "replace")))
    return wall, int(proc.stderr.split()[-1]) * 1024


def bench_upload(binary, work, rounds):
    """One batch of 40 x 1 MiB files, one-shot, against curl -T of a body of
    the same size to the same sink, alternating; medians of `rounds`."""
    root = os.path.join(work, "mem")
    names = ["%02d.run" % i for i in range(40)]
    folder = os.path.join(root, "steam", "76561198000000001", "profile1", "saves", "history")
    os.makedirs(folder)
    for n in names:
        with open(os.path.join(folder, n), "wb") as f:
            f.write(os.urandom(1024) * 1024)  # 1 MiB, not sparse
    body = 317 + sum(166 + len(n) + MiB for n in names)
    body_file = os.path.join(work, "body")
    with open(body_file, "wb") as f:
        f.write(os.urandom(1024) * (body // 1024) + os.urandom(body % 1024))
    sink = Sink(len(names))
    url = "http://127.0.0.1:%d/api/upload" % sink.port
    # Expect: off, as razuviz sends it: the sink answers no 100 Continue.
    curl = ["curl", "-sS", "-o", "/dev/null", "-X", "POST", "-T", body_file, "-H", "Expect:",
            "-H", "Content-Type: multipart/form-data; boundary=x", url]
    ours, theirs, rss = [], [], []
    for _ in range(rounds):
        wall, peak = timed([binary, "-endpoint", url, "-save-root", root])
        ours.append(wall)
        rss.append(peak)
        theirs.append(timed(curl)[0])
    ok_bytes = sink.lengths == [body, body] * rounds
    med_ours, med_theirs = statistics.median(ours), statistics.median(theirs)
    ok_rss = max(rss) <= 16 * MiB
    ok_wall = med_ours <= 1.5 * med_theirs
    print("  one batch of 40 x 1 MiB: body %d bytes (%.2f MiB); every request whole: %s"
          % (body, body / MiB, ok_bytes))
    print("  peak RSS min/median/max %.1f/%.1f/%.1f MiB; limit 16 MiB: %s"
          % (min(rss) / MiB, statistics.median(rss) / MiB, max(rss) / MiB,
             "OK" if ok_rss else "OVER"))
    print("  wall razuviz min/median/max %.3f/%.3f/%.3f s; curl -T %.3f/%.3f/%.3f s;"
          " ratio of medians %.2f, limit 1.5: %s"
          % (min(ours), med_ours, max(ours), min(theirs), med_theirs, max(theirs),
             med_ours / med_theirs, "OK" if ok_wall else "SLOW"))
    shutil.rmtree(root)
    os.remove(body_file)
    return ok_bytes and ok_rss and ok_wall


def bench_idle_cpu(binary, work):
    root = os.path.join(work, "idle")
    folder = os.path.join(root, "steam", "76561198000000001", "profile1", "saves", "history")
    os.makedirs(folder)
    for i in range(100):
        open(os.path.join(folder, "%03d.run" % i), "w").close()
    service = ScoringService(serve_seconds=600).start()
    watch = Watch(binary, ["-endpoint", service.url(), "-save-root", root, "-watch", "-interval", "30s"])
    try:
        watch.wait_watching(60)
        watch.sleep_until(1.0)
        cpu0, cs0 = cpu_seconds(watch.proc.pid), context_switches(watch.proc.pid)
        watch.sleep_until(6.0)
        cpu1, cs1 = cpu_seconds(watch.proc.pid), context_switches(watch.proc.pid)
        threads = len(os.listdir("/proc/%d/task" % watch.proc.pid))
    finally:
        watch.stop()
        service.stop()
    ok = cpu1 - cpu0 <= 1.0 / CLK_TCK and cs1 - cs0 <= 2
    print("  watch -interval 30s, 5 idle seconds after the first pass: CPU %.3f s (clock tick %.3f s),"
          " %d context switches, %d thread(s): %s"
          % (cpu1 - cpu0, 1.0 / CLK_TCK, cs1 - cs0, threads, "OK" if ok else "BUSY"))
    shutil.rmtree(root)
    return ok


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="razuviz-bench-")
    results = []
    try:
        print("1. idle pass over 100,000 finished run files vs find")
        results.append(bench_idle_pass(args.binary, work, args.rounds))
        print("2. one 40 MiB upload: peak memory, and wall time against curl -T")
        results.append(bench_upload(args.binary, work, args.rounds))
        print("3. CPU between watch passes")
        results.append(bench_idle_cpu(args.binary, work))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("all within targets" if all(results) else "SOME TARGETS MISSED")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
