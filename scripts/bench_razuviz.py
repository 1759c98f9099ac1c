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
2. Peak resident memory (/usr/bin/time -v) of a one-shot upload of one batch of
   4 x 10 MiB files, against the body size plus 16 MiB.
3. CPU and context switches of a watch-mode process over 5 idle seconds
   between passes.
"""

import argparse
import os
import re
import shutil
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


def bench_upload_memory(binary, work):
    root = os.path.join(work, "mem")
    names = ["%d.run" % i for i in range(4)]
    folder = os.path.join(root, "steam", "76561198000000001", "profile1", "saves", "history")
    os.makedirs(folder)
    for n in names:
        with open(os.path.join(folder, n), "wb") as f:
            f.write(os.urandom(1024) * (10 * 1024))  # 10 MiB, not sparse
    body = 317 + sum(166 + len(n) + 10 * MiB for n in names)
    service = ScoringService(serve_seconds=600).start()
    try:
        proc = subprocess.run(["/usr/bin/time", "-v", binary, "-endpoint", service.url(), "-save-root", root],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300)
    finally:
        got = [r.body_length for r in service.requests]
        service.stop()
    err = proc.stderr.decode("utf-8", "replace")
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", err)
    if not m or proc.returncode != 0:
        raise RuntimeError("time -v failed:\n" + err)
    rss = int(m.group(1)) * 1024
    limit = body + 16 * MiB
    ok = rss < limit and got == [body]
    print("  one batch of 4 x 10 MiB: body %d bytes (%.2f MiB), service received %s" % (body, body / MiB, got))
    print("  peak RSS %.1f MiB; limit body + 16 MiB = %.1f MiB: %s" % (rss / MiB, limit / MiB, "OK" if ok else "OVER"))
    shutil.rmtree(root)
    return ok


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
        print("2. peak memory of one 40 MiB upload")
        results.append(bench_upload_memory(args.binary, work))
        print("3. CPU between watch passes")
        results.append(bench_idle_cpu(args.binary, work))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("all within targets" if all(results) else "SOME TARGETS MISSED")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
