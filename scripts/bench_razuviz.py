#!/usr/bin/python3
"""Benchmarks of razuviz, each row against a reference measured in the same run.

Every figure is taken --rounds times (at least 5), razuviz and its reference
alternating, and the table shows min/median/max of razuviz's figure, of the
reference's and of their ratio taken round by round.

a. One-shot upload of one 40 MiB batch (40 files of 1 MiB): wall time against
   `curl -T body -X POST` of a multipart body of the same size to the same
   sink; razuviz's peak RSS (GNU time's figure).
b. CPU of a watch pass over 100,000 run files that are all finished, against
   the CPU of `find <root>/steam -path '*/profile*/saves/history/*.run'`. The
   pass's CPU is read from /proc/<pid>/task/*/schedstat (nanoseconds) over a
   window of whole intervals of `-watch -interval 1s`, between two points
   half an interval off the ticks; find runs between the windows.
c. First pass over 100,000 small files (50 accounts x 2,000, so 250 batches
   of 400) to the sink: wall and CPU (user + system, all threads) of a
   one-shot run, against the build of the baseline commit.
d. VmRSS (/proc/<pid>/status) of a watch process between passes once the
   100,000 files are booked: after the first pass (which uploaded them) and
   after passes that only looked. The baseline's figure is shown beside it.
e. Idle: a watch process with -interval 30s, 5 s after its first pass: CPU
   time and context switches (voluntary and not, all threads) over 4 s of
   sleep must not change.
f. The record of finished runs (RAZUVIZ_STATE_DIR), a restart over 10,000
   finished runs of 20 KiB: the requests and body bytes the sink receives
   with the record against without it, and the CPU of that one-shot run, less
   the CPU of a one-shot run over a root without runs (the cost of starting
   a process, measured in the same round), against the CPU of an all-finished
   watch pass over the same tree: a pass inside a process on both sides.
g. 100,000 remembered runs: the time from the start to the line that says the
   record was read, against the CPU of an all-finished watch pass (the same
   watch process's later passes); its VmRSS between passes against the
   baseline's after passes that only looked.
h. First pass over 100,000 new runs (a one-shot run) with a new record against
   the same pass without one: wall time.
i. The size of razuviz against --size-before (the same build of the baseline).
j. The record's costs at their floors, over --record-runs run files of 4 KiB
   in 25 accounts (100,000 unless told): the CPU of a one-shot restart that
   remembers every one of them, against walk_stat (scripts/walk_stat.c: every
   folder listed once, one fstatat per file, the least that notices a changed
   file) over the same tree.
k. The first pass over those runs, all new, with a new record, against the
   same pass without one: wall and CPU.
l. The record on disk after j: the bytes of finished-runs.db and its -wal as
   razuviz left them, and finished-runs.db's bytes per run once checkpointed.

The sink (bench_sink.py) is a separate process that reads just enough of each
body to answer every file "stored"; its own CPU is reported so that one can
see it is not what razuviz waits for.
"""

import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
CLK_TCK = os.sysconf("SC_CLK_TCK")
MiB = 1 << 20
ACCOUNTS, PROFILES, RUNS = 50, 4, 500  # 100,000 files


# --- reading /proc ------------------------------------------------------------------------------

def tasks(pid):
    return os.listdir("/proc/%d/task" % pid)


def cpu_ns(pid):
    """CPU time of every thread so far, in nanoseconds (schedstat's first field)."""
    total = 0
    for tid in tasks(pid):
        with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
            total += int(f.read().split()[0])
    return total


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def status_fields(pid, names):
    """The named /proc/<pid>/task/*/status fields, summed over the threads."""
    total = dict.fromkeys(names, 0)
    for tid in tasks(pid):
        with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
            for line in f:
                key, _, value = line.partition(":")
                if key in total:
                    total[key] += int(value.split()[0])
    return total


def vm_rss(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no VmRSS")


def run_measured(argv, timeout=600, env=None):
    """Runs argv to its end: (wall seconds, CPU seconds, peak RSS bytes, stderr text).

    The peak comes from GNU time, which forks the program itself: a child
    forked straight from this process would start its peak at this process's
    own size (Linux carries the high-water mark across exec), and the upload
    row's 40 MiB reference body makes that large."""
    peak_file = tempfile.NamedTemporaryFile(prefix="peak-", delete=False)
    peak_file.close()
    argv = ["/usr/bin/time", "-f", "%M", "-o", peak_file.name] + argv
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, env=env)
    err = []
    reader = threading.Thread(target=lambda: err.append(proc.stderr.read()), daemon=True)
    reader.start()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    reader.join(timeout)
    proc.returncode = os.waitstatus_to_exitcode(status)
    text = b"".join(err).decode("utf-8", "replace")
    if proc.returncode != 0:
        raise RuntimeError("%s exited with %d:\n%s" % (argv[0], proc.returncode, text[-2000:]))
    with open(peak_file.name) as f:
        peak_kib = int(f.read().split()[-1])
    os.remove(peak_file.name)
    return wall, usage.ru_utime + usage.ru_stime, peak_kib * 1024, text


# --- the sink and razuviz in watch mode -----------------------------------------------------------

class Sink:
    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "bench_sink.py"),
                                      "--serve-seconds", "1800"], stdout=subprocess.PIPE)
        self.port = int(self.proc.stdout.readline())
        self.url = "http://127.0.0.1:%d/api/upload" % self.port

    def cpu(self):
        return cpu_ticks(self.proc.pid) / CLK_TCK

    def stats(self):
        """(requests, body bytes) received so far."""
        with urllib.request.urlopen("http://127.0.0.1:%d/stats" % self.port, timeout=10) as r:
            got = json.load(r)
        return got["requests"], got["bytes"]

    def stop(self):
        self.proc.kill()
        self.proc.wait(timeout=10)


class Watch:
    """razuviz in watch mode; remembers when the "watching" line arrived."""

    def __init__(self, binary, args, env=None):
        self.started = time.monotonic()
        self.proc = subprocess.Popen([binary] + args, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        self.watching_at = None
        self.record_read_at = None
        self.lines = []
        self._ready = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stderr:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            self.lines.append(line)
            if self.record_read_at is None and " read the record of finished runs " in line:
                self.record_read_at = time.monotonic()
            if self.watching_at is None and " watching " in line:
                self.watching_at = time.monotonic()
                self._ready.set()
        self._ready.set()

    def wait_watching(self, timeout=600):
        if not self._ready.wait(timeout) or self.watching_at is None:
            raise RuntimeError("razuviz did not reach watch mode; log:\n" + "\n".join(self.lines[-20:]))

    def sleep_until(self, offset):
        delay = self.watching_at + offset - time.monotonic()
        if delay > 0:
            time.sleep(delay)

    def check_log(self, uploads):
        got = sum("uploaded as" in l for l in self.lines)
        others = [l for l in self.lines if " watching " not in l and "uploaded as" not in l]
        if got != uploads or others:
            raise RuntimeError("unexpected log: %d uploads (want %d), other lines %r"
                               % (got, uploads, others[:5]))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=10)


# --- trees -------------------------------------------------------------------------------------------

def history(root, account, profile):
    return os.path.join(root, "steam", "765611980%08d" % account, "profile%d" % profile,
                        "saves", "history")


def make_small_tree(root):
    content = b"r" * 100
    for a in range(ACCOUNTS):
        for p in range(1, PROFILES + 1):
            folder = history(root, a, p)
            os.makedirs(folder)
            for r in range(RUNS):
                fd = os.open(os.path.join(folder, "run-%05d.run" % r), os.O_CREAT | os.O_WRONLY, 0o644)
                os.write(fd, content)
                os.close(fd)


def make_upload_tree(root, files, size):
    folder = history(root, 1, 1)
    os.makedirs(folder)
    names = []
    for i in range(files):
        names.append("%02d.run" % i)
        with open(os.path.join(folder, names[-1]), "wb") as f:
            f.write(os.urandom(size))  # not sparse, not compressible
    return folder, names


def multipart_body(folder, names):
    """A body like razuviz's, for curl to send."""
    boundary = "b" * 60
    out = bytearray()
    for field, value in (("steam_id", "76561198000000001"), ("nickname", "")):
        out += ('--%s\r\nContent-Disposition: form-data; name="%s"\r\n\r\n%s\r\n'
                % (boundary, field, value)).encode()
    for n in names:
        out += ('--%s\r\nContent-Disposition: form-data; name="runs"; filename="%s"\r\n'
                'Content-Type: application/octet-stream\r\n\r\n' % (boundary, n)).encode()
        with open(os.path.join(folder, n), "rb") as f:
            out += f.read()
        out += b"\r\n"
    out += ("--%s--\r\n" % boundary).encode()
    return bytes(out), "multipart/form-data; boundary=" + boundary


# --- the rows ------------------------------------------------------------------------------------------

class Row:
    def __init__(self, key, what, unit, target, ref_name=None):
        self.key, self.what, self.unit, self.target, self.ref_name = key, what, unit, target, ref_name
        self.ours, self.ref = [], []

    def ratios(self):
        return [o / r for o, r in zip(self.ours, self.ref) if r > 0]


def bench_upload(binary, work, sink, rounds, rows):
    root = os.path.join(work, "upload")
    folder, names = make_upload_tree(root, 40, MiB)
    body, content_type = multipart_body(folder, names)
    body_path = os.path.join(work, "body")
    with open(body_path, "wb") as f:
        f.write(body)
    wall = Row("a", "40 x 1 MiB upload, wall", "s", "<= 1.5x", "curl -T")
    rss = Row("a", "40 x 1 MiB upload, peak RSS", "MiB", "<= 16 MiB")
    curl = ["curl", "-sS", "-o", "/dev/null", "-f", "-X", "POST", "-T", body_path,
            "-H", "Content-Type: " + content_type, "-H", "Expect:", sink.url]
    for _ in range(rounds):
        w, _, peak, text = run_measured([binary, "-endpoint", sink.url, "-save-root", root])
        if "map[stored:40]" not in text:
            raise RuntimeError("upload not stored:\n" + text)
        cw, _, _, _ = run_measured(curl)
        wall.ours.append(w)
        wall.ref.append(cw)
        rss.ours.append(peak / MiB)
    rows += [wall, rss]
    shutil.rmtree(root)
    os.remove(body_path)


def bench_first_pass(binary, baseline, root, sink, rounds, rows):
    wall = Row("c", "first pass, 100,000 files / 250 batches, wall", "s", "<= 0.5x", "baseline")
    cpu = Row("c", "first pass, 100,000 files / 250 batches, CPU", "s", "<= 0.5x", "baseline")
    sink_cpu = Row("c", "  sink's CPU during razuviz's first pass", "s", "(info)", "baseline's")
    for i in range(rounds):
        # Alternate which goes first, so that neither always finds the cache warmer.
        order = [(binary, "ours"), (baseline, "ref")] if i % 2 == 0 else [(baseline, "ref"), (binary, "ours")]
        for which, side in order:
            before = sink.cpu()
            w, c, _, text = run_measured([which, "-endpoint", sink.url, "-save-root", root])
            uploads = text.count("uploaded as")
            if uploads != ACCOUNTS * PROFILES * RUNS // 400 or "stored:400" not in text:
                raise RuntimeError("%s: %d uploads:\n%s" % (which, uploads, text[-2000:]))
            getattr(wall, side).append(w)
            getattr(cpu, side).append(c)
            getattr(sink_cpu, side).append(sink.cpu() - before)
    rows += [wall, cpu, sink_cpu]


def find_cpu(root):
    _, cpu, _, _ = run_measured(["find", os.path.join(root, "steam"), "-path",
                                 "*/profile*/saves/history/*.run"])
    return cpu


def bench_watch(binary, baseline, root, sink, rounds, rows):
    """Rows b and d: all-finished passes of razuviz (and of the baseline) beside find."""
    window = 3  # intervals per measuring window
    passes = Row("b", "watch pass, 100,000 finished files, CPU", "ms", "<= 0.4x", "find")
    base_passes = Row("b", "  the baseline's watch pass, CPU", "ms", "(info)", "find")
    after_upload = Row("d", "RSS between passes, after the uploading pass", "MiB", "<= 16 MiB",
                       "baseline")
    after_look = Row("d", "RSS between passes, after passes that only looked", "MiB", "<= 16 MiB",
                     "baseline")
    find_once = find_cpu(root)  # warms the cache for find as the first pass did for razuviz
    del find_once
    for which, row, side in ((binary, passes, "ours"), (baseline, base_passes, "ours")):
        watch = Watch(which, ["-endpoint", sink.url, "-save-root", root, "-watch", "-interval", "1s"])
        rss_side = "ours" if which == binary else "ref"
        try:
            watch.wait_watching()
            watch.sleep_until(0.5)
            getattr(after_upload, rss_side).append(vm_rss(watch.proc.pid) / MiB)
            offset = 1.5
            for _ in range(rounds):
                watch.sleep_until(offset)
                before = cpu_ns(watch.proc.pid)
                watch.sleep_until(offset + window)
                after = cpu_ns(watch.proc.pid)
                getattr(after_look, rss_side).append(vm_rss(watch.proc.pid) / MiB)
                getattr(row, side).append((after - before) / window / 1e6)
                # find runs in the half interval after the window's last tick, beside nothing.
                row.ref.append(find_cpu(root) * 1000)
                offset += window + 1
            watch.check_log(ACCOUNTS * PROFILES * RUNS // 400)
        finally:
            watch.stop()
    rows += [passes, base_passes, after_upload, after_look]


def bench_idle(binary, root, sink, rounds, rows):
    cpu = Row("e", "idle 4 s between passes, CPU", "ms", "0")
    switches = Row("e", "idle 4 s between passes, context switches", "", "0")
    for _ in range(rounds):
        watch = Watch(binary, ["-endpoint", sink.url, "-save-root", root, "-watch", "-interval", "30s"])
        try:
            watch.wait_watching()
            watch.sleep_until(5)
            names = ["voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"]
            c0, s0 = cpu_ns(watch.proc.pid), status_fields(watch.proc.pid, names)
            watch.sleep_until(9)
            c1, s1 = cpu_ns(watch.proc.pid), status_fields(watch.proc.pid, names)
            cpu.ours.append((c1 - c0) / 1e6)
            switches.ours.append(sum(s1.values()) - sum(s0.values()))
        finally:
            watch.stop()
    rows += [cpu, switches]


# --- the record of finished runs -----------------------------------------------------------------

RESTART_ACCOUNTS, RESTART_RUNS = 25, 400  # 10,000 runs of 20 KiB, a batch per account


def with_record(state):
    env = dict(os.environ)
    env["RAZUVIZ_STATE_DIR"] = state
    return env


def without_record():
    return {k: v for k, v in os.environ.items() if k != "RAZUVIZ_STATE_DIR"}


def make_restart_tree(root):
    for a in range(RESTART_ACCOUNTS):
        folder = history(root, a, 1)
        os.makedirs(folder)
        for r in range(RESTART_RUNS):
            with open(os.path.join(folder, "run-%05d.run" % r), "wb") as f:
                f.write(os.urandom(20 * 1024))


def finished_pass_cpu(binary, root, sink, state, rounds, window=2):
    """CPU (ms) of each of `rounds` all-finished watch passes; with `state`, the record is kept
    there. Also the VmRSS (MiB) after each window, and the seconds from the start to the line
    that says the record was read."""
    env = with_record(state) if state else without_record()
    watch = Watch(binary, ["-endpoint", sink.url, "-save-root", root, "-watch", "-interval", "1s"],
                  env)
    cpu, rss = [], []
    try:
        watch.wait_watching()
        offset = 1.5
        for _ in range(rounds):
            watch.sleep_until(offset)
            before = cpu_ns(watch.proc.pid)
            watch.sleep_until(offset + window)
            cpu.append((cpu_ns(watch.proc.pid) - before) / window / 1e6)
            rss.append(vm_rss(watch.proc.pid) / MiB)
            offset += window + 1
    finally:
        watch.stop()
    read = watch.record_read_at - watch.started if watch.record_read_at else None
    return cpu, rss, read


def sent_by(sink, argv, env):
    """(wall seconds, requests, body bytes) of one one-shot run."""
    requests, sent = sink.stats()
    wall, _, _, _ = run_measured(argv, env=env)
    after_requests, after_sent = sink.stats()
    return wall, after_requests - requests, after_sent - sent


def bench_restart(binary, work, sink, rounds, rows):
    root = os.path.join(work, "restart")
    make_restart_tree(root)
    state = os.path.join(work, "restart-state")
    argv = [binary, "-endpoint", sink.url, "-save-root", root]
    requests = Row("f", "restart over 10,000 finished runs, requests received", "", "0",
                   "no record")
    sent = Row("f", "restart over 10,000 finished runs, body bytes received", "MiB", "0",
               "no record")
    # Like with like: the reference is one pass inside a watching process, so ours is the
    # restart's CPU less that of a process that starts and finds no run at all.
    cpu = Row("f", "restart over 10,000 finished runs, CPU less a bare start", "s", "<= 2x",
              "watch pass CPU")
    empty = os.path.join(work, "restart-empty")
    os.makedirs(os.path.join(empty, "steam"))
    bare = [binary, "-endpoint", sink.url, "-save-root", empty]
    run_measured(argv, env=with_record(state))  # the record learns every run
    for _ in range(rounds):
        _, r, b = sent_by(sink, argv, without_record())
        requests.ref.append(r)
        sent.ref.append(b / MiB)
        before = sink.stats()
        _, used, _, _ = run_measured(argv, env=with_record(state))
        after = sink.stats()
        requests.ours.append(after[0] - before[0])
        sent.ours.append((after[1] - before[1]) / MiB)
        _, start, _, _ = run_measured(bare, env=without_record())
        cpu.ours.append(max(used - start, 0.0))
    cpu.ref = [ms / 1000 for ms in finished_pass_cpu(binary, root, sink, None, rounds)[0]]
    rows += [requests, sent, cpu]
    shutil.rmtree(root)
    shutil.rmtree(empty)


def bench_remembered(binary, baseline, root, sink, rounds, rows, work):
    state = os.path.join(work, "remembered-state")
    run_measured([binary, "-endpoint", sink.url, "-save-root", root], env=with_record(state))
    read = Row("g", "100,000 remembered runs, reading the record", "s", "<= 1x",
               "watch pass CPU")
    rss = Row("g", "100,000 remembered runs, RSS between passes", "MiB", "<= +2 MiB",
              "baseline")
    for _ in range(rounds):
        cpu, after, took = finished_pass_cpu(binary, root, sink, state, 1)
        read.ours.append(took)
        read.ref.append(cpu[0] / 1000)
        rss.ours.append(after[0])
    rss.ref = finished_pass_cpu(baseline, root, sink, None, rounds)[1]
    rows += [read, rss]


def bench_first_pass_record(binary, root, sink, rounds, work, rows):
    wall = Row("h", "first pass, 100,000 new runs, with a new record, wall", "s", "<= 1.1x",
               "no record")
    argv = [binary, "-endpoint", sink.url, "-save-root", root]
    for i in range(rounds):
        state = os.path.join(work, "first-state-%d" % i)
        order = [("ours", with_record(state)), ("ref", without_record())]
        for side, env in (order if i % 2 == 0 else order[::-1]):
            w, _, _, _ = run_measured(argv, env=env)
            getattr(wall, side).append(w)
        shutil.rmtree(state)
    rows.append(wall)


RECORD_ACCOUNTS = 25


def make_record_tree(root, runs):
    """Runs the game wrote an hour ago: none is within the two seconds a pass with a record
    leaves a file that may still be written."""
    content = b"r" * 4096
    written = time.time() - 3600
    for a in range(RECORD_ACCOUNTS):
        folder = history(root, a, 1)
        os.makedirs(folder)
        for r in range(runs // RECORD_ACCOUNTS):
            path = os.path.join(folder, "run-%05d.run" % r)
            with open(path, "wb") as f:
                f.write(content)
            os.utime(path, (written, written))


def file_size(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


def bench_record_cost(binary, walk_stat, work, sink, rounds, runs, rows):
    """Rows j, k and l: the record against the floors of the same run."""
    root = os.path.join(work, "record")
    make_record_tree(root, runs)
    runs = RECORD_ACCOUNTS * (runs // RECORD_ACCOUNTS)
    batches = RECORD_ACCOUNTS * -(-(runs // RECORD_ACCOUNTS) // 400)
    label = "{:,}".format(runs)
    restart = Row("j", "restart remembering %s runs, CPU" % label, "ms", "<= 1.2x", "walk_stat")
    first_wall = Row("k", "first pass, %s new runs, new record, wall" % label, "s", "<= 1.1x",
                     "no record")
    first_cpu = Row("k", "first pass, %s new runs, new record, CPU" % label, "s", "(info)",
                    "no record")
    argv = [binary, "-endpoint", sink.url, "-save-root", root]
    state = None
    for i in range(rounds):
        if state:
            shutil.rmtree(state)
        state = os.path.join(work, "record-state-%d" % i)
        order = [("ours", with_record(state)), ("ref", without_record())]
        for side, env in (order if i % 2 == 0 else order[::-1]):
            w, c, _, text = run_measured(argv, env=env)
            if text.count("uploaded as") != batches:
                raise RuntimeError("%d uploads, want %d:\n%s" % (text.count("uploaded as"),
                                                                  batches, text[-2000:]))
            getattr(first_wall, side).append(w)
            getattr(first_cpu, side).append(c)
    run_measured([walk_stat, root])  # the same warm caches for the floor
    for i in range(rounds):
        order = [("ours", argv, with_record(state)), ("ref", [walk_stat, root], None)]
        for side, command, env in (order if i % 2 == 0 else order[::-1]):
            _, c, _, text = run_measured(command, env=env)
            if side == "ours" and ": %d finished," % runs not in text:
                raise RuntimeError("the restart did not remember every run:\n" + text[-2000:])
            getattr(restart, side).append(c * 1000)
    db = os.path.join(state, "finished-runs.db")
    left_db = Row("l", "finished-runs.db as razuviz left it, bytes/run", "B", "(info)")
    left_wal = Row("l", "its -wal as razuviz left it, bytes/run", "B", "(info)")
    left_db.ours.append(file_size(db) / runs)
    left_wal.ours.append(file_size(db + "-wal") / runs)
    import sqlite3  # only here: the other rows run where Python has no sqlite3
    conn = sqlite3.connect(db)
    conn.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    conn.close()
    per_run = Row("l", "finished-runs.db after a checkpoint, bytes/run", "B", "<= 100")
    per_run.ours.append(file_size(db) / runs)
    rows += [restart, first_wall, first_cpu, left_db, left_wal, per_run]
    shutil.rmtree(root)


def size_row(binary, before, rows):
    size = Row("i", "size of " + os.path.basename(binary), "MiB", "(info)", "--size-before")
    size.ours.append(os.path.getsize(binary) / MiB)
    size.ref.append(os.path.getsize(before) / MiB)
    rows.append(size)


# --- the table ------------------------------------------------------------------------------------------

def spread(values, fmt):
    if not values:
        return "-"
    return "/".join(fmt % v for v in (min(values), statistics.median(values), max(values)))


def verdict(row):
    target = row.target
    if target.startswith("("):
        return ""
    if target.startswith("<= +"):  # above the reference by at most
        extra = statistics.median(row.ours) - statistics.median(row.ref)
        return "ok" if extra <= float(target.split()[1]) else "MISSED"
    if target.endswith("x"):
        value = statistics.median(row.ratios())
    else:
        value = statistics.median(row.ours)
    limit = float(target.split()[1].rstrip("x")) if target.startswith("<=") else float(target)
    return "ok" if value <= limit else "MISSED"


def print_table(rows):
    head = ("row", "measure", "razuviz min/med/max", "reference", "ref. min/med/max",
            "ratio min/med/max", "target", "")
    lines = [head]
    for r in rows:
        fmt = "%.0f" if r.unit == "" else "%.3f" if r.unit == "s" else "%.1f"
        unit = (" " + r.unit) if r.unit else ""
        lines.append((r.key, r.what, spread(r.ours, fmt) + unit, r.ref_name or "",
                      spread(r.ref, fmt) + unit if r.ref else "",
                      spread(r.ratios(), "%.2f") if r.ref and r.ours else "", r.target, verdict(r)))
    widths = [max(len(l[i]) for l in lines) for i in range(len(head))]
    for l in lines:
        print("  ".join(c.ljust(w) for c, w in zip(l, widths)).rstrip())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--baseline", required=True, help="razuviz built from the baseline commit")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--only", default="abcdefghijkl", help="the rows to measure, e.g. 'bd'")
    ap.add_argument("--walk-stat", help="scripts/walk_stat.c built, for rows j to l")
    ap.add_argument("--record-runs", type=int, default=100000,
                    help="the run files of rows j to l (a multiple of 25)")
    ap.add_argument("--size-before", help="the baseline's razuviz of the same build, for row i")
    args = ap.parse_args()
    if args.rounds < 5:
        ap.error("--rounds must be at least 5")
    work = tempfile.mkdtemp(prefix="razuviz-bench-")
    sink = Sink()
    rows = []
    try:
        if "a" in args.only:
            bench_upload(args.binary, work, sink, args.rounds, rows)
        if "f" in args.only:
            bench_restart(args.binary, work, sink, args.rounds, rows)
        if set(args.only) & set("bcdegh"):
            root = os.path.join(work, "small")
            t = time.monotonic()
            make_small_tree(root)
            print("tree: %d accounts x %d profiles x %d runs of 100 bytes (made in %.1f s)"
                  % (ACCOUNTS, PROFILES, RUNS, time.monotonic() - t), flush=True)
            if "c" in args.only:
                bench_first_pass(args.binary, args.baseline, root, sink, args.rounds, rows)
            if set(args.only) & set("bd"):
                bench_watch(args.binary, args.baseline, root, sink, args.rounds, rows)
            if "e" in args.only:
                bench_idle(args.binary, root, sink, args.rounds, rows)
            if "g" in args.only:
                bench_remembered(args.binary, args.baseline, root, sink, args.rounds, rows, work)
            if "h" in args.only:
                bench_first_pass_record(args.binary, root, sink, args.rounds, work, rows)
        if set(args.only) & set("jkl"):
            if not args.walk_stat:
                ap.error("rows j to l need --walk-stat")
            bench_record_cost(args.binary, args.walk_stat, work, sink, args.rounds,
                              args.record_runs, rows)
        if "i" in args.only and args.size_before:
            size_row(args.binary, args.size_before, rows)
        print("load average after: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
        print_table(rows)
    finally:
        sink.stop()
        shutil.rmtree(work, ignore_errors=True)
    missed = [r for r in rows if verdict(r) == "MISSED"]
    print("all within targets" if not missed else "targets missed: " + ", ".join(r.key for r in missed))
    return 0 if not missed else 1


if __name__ == "__main__":
    sys.exit(main())
