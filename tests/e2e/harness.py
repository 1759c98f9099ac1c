"""Shared pieces of the end-to-end suites: running razuviz, reading its log,
building save trees and expected requests, the test CA and the HTTP/2 front.

Everything that depends on how and where the program runs (a wrapper such as
wine, which variables name the home folder, the path style of the log lines) is
kept in the Target class, so that another platform can adapt one place.
"""

import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SKIP = 77  # the CTest SKIP_RETURN_CODE of the suites

LOG_PREFIX = re.compile(rb"^(\d{4})/(\d{2})/(\d{2}) (\d{2}):(\d{2}):(\d{2}) ")


class Target:
    """How the program under test is started and how it names paths.

    RAZUVIZ_BIN is the program; RAZUVIZ_E2E_WRAPPER, when set, is put in front
    of it (for instance "wine", which selects WineTarget)."""

    # What this platform cannot show: name -> why. Tests skip with that reason.
    LIMITS = {}

    def __init__(self):
        self.binary = os.environ.get("RAZUVIZ_BIN", "")
        self.wrapper = shlex.split(os.environ.get("RAZUVIZ_E2E_WRAPPER", ""))
        self.sep = "/"
        self.home_variable = "HOME"
        self.default_endpoint = os.environ.get(
            "RAZUVIZ_DEFAULT_ENDPOINT", "https://scores.brindlemoor.invalid/api/upload")

    # The variables the program reads; each run sets exactly those it is given.
    PROGRAM_VARIABLES = ("HOME", "USERPROFILE", "APPDATA", "WINEPREFIX", "USER", "LOGNAME",
                         "SSL_CERT_FILE", "SSL_CERT_DIR",
                         "HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                         "NO_PROXY", "no_proxy", "ALL_PROXY", "all_proxy", "CURL_CA_BUNDLE",
                         "RAZUVIZ_STATE_DIR", "RAZUVIZ_ENDPOINT_PASSWORD")

    def limit(self, name):
        """Why this platform cannot show `name`, or None when it can."""
        return self.LIMITS.get(name)

    def skip_if_limited(self, test_case, name):
        """Skips the test (or the subtest it is in) when the platform cannot show `name`."""
        reason = self.limit(name)
        if reason:
            test_case.skipTest(reason)

    def argv0(self):
        """The program path as the program sees it in its argument vector."""
        return self.binary

    def launch(self, args, variables):
        """(argv, environment) for one run of the program with these arguments
        and program variables (see environment). A platform whose wrapper does
        not pass the environment on can put the variables into argv here."""
        return self.wrapper + [self.binary] + list(args), self.environment(variables)

    def environment(self, variables):
        """The process environment for a run: this one without any variable the
        program reads, plus `variables` (name -> value; None leaves it unset).
        "HOME" names the user's home folder whatever the platform calls it."""
        env = {k: v for k, v in os.environ.items() if k not in self.PROGRAM_VARIABLES}
        env.setdefault("LC_ALL", "C.UTF-8")
        for name, value in (variables or {}).items():
            if name == "HOME":
                name = self.home_variable
            if value is not None:
                env[name] = value
        return env

    def path(self, *parts):
        """A path as the program writes it in its log lines."""
        return self.sep.join(parts)

    def system_message(self, code, windows_code=None):
        """The system's text for an errno (or, on Windows, for windows_code) as
        the program shows it: first letter lower-cased, like the program's own
        messages."""
        text = os.strerror(code)
        if len(text) >= 2 and text[0].isupper() and not text[1].isupper():
            text = text[0].lower() + text[1:]
        return text

    def program_path(self, local_path):
        """A local path as given to the program on its command line."""
        return local_path


# Windows error codes the suites expect.
ERROR_FILE_NOT_FOUND = 2
ERROR_PATH_NOT_FOUND = 3
ERROR_DIRECTORY = 267


class WineTarget(Target):
    """razuviz.exe under wine. The program sees the Linux tree under Z:\\ and
    logs Windows paths; its home folder is USERPROFILE.

    Wine gives every program its own USERPROFILE and APPDATA, whatever the Linux
    environment says, so a run that reads them (no -save-root, or the test sets
    them) goes through cmd, which sets or clears both before starting the
    program. Other variables pass through from the Linux environment."""

    LIMITS = {
        "posix names": "Windows file names cannot hold \\r, \\n, '\"', '*', '?' or '\\\\'",
        "dangling links": "wine does not list a link whose target is missing",
        "system ca store": "wine's Schannel checks no certificate unless a CA file is given",
        "ca folder": "Schannel takes a CA file only; SSL_CERT_DIR has no effect",
        "proton and wine prefixes": "the Windows build takes its save folder from APPDATA and "
                                    "USERPROFILE alone",
        "posix permissions": "Windows has no POSIX modes, and wine ignores read-only folders",
        "full disk": "a file size limit does not reach the Windows program through wine",
        "kill during bookings": "SIGKILL ends wine's loader, not the Windows process at once",
    }

    # FormatMessageW's texts under wine 8, as the program shows them.
    MESSAGES = {
        ERROR_FILE_NOT_FOUND: "file not found",
        ERROR_PATH_NOT_FOUND: "path not found",
        ERROR_DIRECTORY: "directory name invalid",
    }

    PROFILE_VARIABLES = ("USERPROFILE", "APPDATA")
    # cmd gives these a meaning on its command line (outside and inside quotes).
    CMD_SPECIAL = set('%^&|<>!"\r\n\t')

    def __init__(self):
        super().__init__()
        self.sep = "\\"
        self.home_variable = "USERPROFILE"
        self.exe = self.program_path(os.path.abspath(self.binary)) if self.binary else ""

    # HOME and WINEPREFIX are wine's own (it finds its prefix by them), USER and
    # LOGNAME its user's; the Windows program never reads them.
    PROGRAM_VARIABLES = tuple(v for v in Target.PROGRAM_VARIABLES
                              if v not in ("HOME", "WINEPREFIX", "USER", "LOGNAME"))

    def argv0(self):
        return self.exe

    def program_path(self, local_path):
        if os.path.isabs(local_path):
            return "Z:" + local_path.replace("/", "\\")
        return local_path.replace("/", "\\")

    def system_message(self, code, windows_code=None):
        if windows_code not in self.MESSAGES:
            raise AssertionError("no wine text known for Windows error %r" % windows_code)
        return self.MESSAGES[windows_code]

    def launch(self, args, variables):
        variables = dict(variables or {})
        if "HOME" in variables:
            variables["USERPROFILE"] = variables.pop("HOME")
        profile = {name: variables.pop(name, None) for name in self.PROFILE_VARIABLES}
        environ = self.environment(variables)
        environ.setdefault("LANG", "C.UTF-8")  # non-ASCII arguments reach the program only so
        environ.setdefault("WINEDEBUG", "-all")
        environ.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
        args = list(args)
        if not self._reads_profile(args, profile):
            return self.wrapper + [self.exe] + args, environ
        return self.wrapper + ["cmd", "/c"] + self._cmd_line(profile, args), environ

    @staticmethod
    def _reads_profile(args, profile):
        """Whether the run may look at USERPROFILE or APPDATA: the test sets
        one, or no save root is given."""
        if any(v is not None for v in profile.values()):
            return True
        for i, a in enumerate(args):
            if a in ("-save-root", "--save-root") and i + 1 < len(args) and args[i + 1]:
                return False
            if a.startswith(("-save-root=", "--save-root=")) and a.split("=", 1)[1]:
                return False
        return True

    def _cmd_line(self, profile, args):
        """The words after "cmd /c": set (or clear) each profile variable, then
        start the program. Wine joins the words with one space and quotes a
        word that holds a space, which is how the set commands are split."""
        words = []
        for name, value in profile.items():
            value = value or ""  # an empty variable does not exist on Windows
            self._check_cmd_safe(value)
            if " " in value:
                words += ["set", "%s=%s" % (name, value), "&&"]  # becomes set "NAME=va lue"
            else:
                words += ["set", "%s=%s&&" % (name, value)]
        for a in args:
            self._check_cmd_safe(a)
        return words + [self.exe] + args

    def _check_cmd_safe(self, word):
        bad = sorted(self.CMD_SPECIAL & set(word))
        if bad:
            raise unittest.SkipTest("cmd cannot pass %r unchanged (%r), and wine sets its own "
                                    "USERPROFILE and APPDATA without it" % (word, "".join(bad)))


def _target():
    wrapper = shlex.split(os.environ.get("RAZUVIZ_E2E_WRAPPER", ""))
    if wrapper and os.path.basename(wrapper[0]).startswith("wine"):
        return WineTarget()
    return Target()


TARGET = _target()


def require_binary(test_case=None):
    if not TARGET.binary or not os.path.exists(TARGET.binary):
        raise unittest.SkipTest("RAZUVIZ_BIN does not name the program")


class Run:
    def __init__(self, returncode, stdout, stderr, elapsed):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.elapsed = elapsed
        self.messages = parse_log(stderr)


def wait_until(predicate, timeout, what, step=0.2):
    """The predicate's first true value, asked every `step` seconds for `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    raise AssertionError("timed out after %ss waiting for %s" % (timeout, what))


def run_module(name):
    """Runs the test cases of the module `name`; the suite's exit status."""
    tests = unittest.TestLoader().loadTestsFromModule(sys.modules[name])
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(tests)
    return 0 if result.wasSuccessful() else 1


def run(args, env=None, timeout=120, cwd=None):
    """Runs the program to its end; returns a Run with its log messages."""
    start = time.monotonic()
    argv, environ = TARGET.launch(args, env)
    proc = subprocess.run(argv, env=environ, cwd=cwd,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    return Run(proc.returncode, proc.stdout, proc.stderr, time.monotonic() - start)


def first_line_holding(argv, env, marker, timeout=20):
    """Starts argv, a program that runs until it is ended (watch mode), and
    returns the first line of its standard error that holds `marker` (bytes),
    decoded; '' when it ends or `timeout` seconds pass first. Then it is
    ended, with its process group."""
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            start_new_session=True)
    stopper = threading.Timer(timeout, os.killpg, (proc.pid, signal.SIGTERM))
    stopper.start()
    try:
        return next((raw.decode(errors="replace") for raw in proc.stderr if marker in raw), "")
    finally:
        stopper.cancel()
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        proc.wait(timeout=20)
        proc.stderr.close()


def parse_log(stderr):
    """The log's messages (str) without the time prefix, whose form is checked.
    A line without the prefix continues the previous message (a message may hold
    line breaks); text before the first prefixed line is kept as is."""
    messages = []
    if not stderr:
        return messages
    text = stderr[:-1] if stderr.endswith(b"\n") else stderr
    for line in text.split(b"\n"):
        m = LOG_PREFIX.match(line)
        if m:
            check_time_prefix(m)
            messages.append(line[m.end():].decode("utf-8", "surrogateescape"))
        elif messages:
            messages[-1] += "\n" + line.decode("utf-8", "surrogateescape")
        else:
            messages.append(line.decode("utf-8", "surrogateescape"))
    return messages


def check_time_prefix(match):
    y, mo, d, h, mi, s = (int(g) for g in match.groups())
    stamp = time.mktime((y, mo, d, h, mi, s, 0, 0, -1))
    if abs(stamp - time.time()) > 600:
        raise AssertionError("log time %r is not the local time now" % match.group(0))


class Watcher:
    """A program run in watch mode: its log read as it arrives, each message with
    the monotonic time it was read. stop() kills it; always call it."""

    def __init__(self, args, env=None):
        argv, environ = TARGET.launch(args, env)
        self.proc = subprocess.Popen(argv, env=environ,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, start_new_session=True)
        self.started = time.monotonic()
        self.lines = []  # (time, message)
        self.stdout = b""
        self._cond = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self._out_reader = threading.Thread(target=self._read_stdout, daemon=True)
        self._out_reader.start()

    def _read(self):
        for raw in self.proc.stderr:
            now = time.monotonic()
            m = LOG_PREFIX.match(raw)
            with self._cond:
                if m:
                    check_time_prefix(m)
                    self.lines.append((now, raw[m.end():].rstrip(b"\n").decode("utf-8", "surrogateescape")))
                elif self.lines:
                    t, msg = self.lines[-1]
                    self.lines[-1] = (t, msg + "\n" + raw.rstrip(b"\n").decode("utf-8", "surrogateescape"))
                else:
                    self.lines.append((now, raw.rstrip(b"\n").decode("utf-8", "surrogateescape")))
                self._cond.notify_all()
        with self._cond:
            self._cond.notify_all()

    def _read_stdout(self):
        self.stdout = self.proc.stdout.read()

    @property
    def messages(self):
        with self._cond:
            return [m for _, m in self.lines]

    def wait_for(self, predicate, count=1, timeout=20):
        """Waits until `count` messages satisfy predicate (a str or a function);
        returns the (time, message) of the count-th."""
        test = (lambda m: m == predicate) if isinstance(predicate, str) else predicate
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                hits = [(t, m) for t, m in self.lines if test(m)]
                if len(hits) >= count:
                    return hits[count - 1]
                left = deadline - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and not self._reader.is_alive()):
                    raise AssertionError("no %d message(s) matching %r within %.0fs; log so far:\n%s"
                                         % (count, predicate, timeout, "\n".join(m for _, m in self.lines)))
                self._cond.wait(min(left, 0.2))

    def wait_exit(self, timeout=20):
        rc = self.proc.wait(timeout=timeout)
        self._reader.join(timeout=5)
        self._out_reader.join(timeout=5)
        return rc

    def stop(self):
        kill_process_group(self.proc)
        self._reader.join(timeout=5)
        self._out_reader.join(timeout=5)


# --- save trees ---

def settle(path, seconds_ago=60):
    """Dates the file's last change back: where razuviz keeps a record it holds back a run
    changed in the last two seconds, which the game may still be writing."""
    stamp = time.time_ns() - seconds_ago * 1_000_000_000
    os.utime(path, ns=(stamp, stamp))


class SaveTree:
    """A save root in a temporary folder."""

    def __init__(self, base):
        self.root = os.path.join(base, "Brindlemoor")
        os.makedirs(os.path.join(self.root, "steam"), exist_ok=True)

    def steam(self, *parts):
        return os.path.join(self.root, "steam", *parts)

    def add_run(self, steam_id, profile, name, content=b"", size=None, settled=True):
        """Writes a run file; with size, a sparse file of that many zero bytes. Settled, it
        was written a minute ago, as a run the game has finished (see settle)."""
        folder = self.steam(steam_id, profile, "saves", "history")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            if size is not None:
                f.truncate(size)
            else:
                f.write(content)
        if settled:
            settle(path)
        return path

    def log_path(self, steam_id, profile, name):
        """The run file's path as the program shows it."""
        return TARGET.path(TARGET.program_path(self.root), "steam", steam_id, profile,
                           "saves", "history", name)

    @property
    def arg(self):
        return TARGET.program_path(self.root)


class TempDirTestCase(unittest.TestCase):
    """A test case with a fresh temporary folder and cleanup of what it starts."""

    def setUp(self):
        require_binary()
        self.tmp = tempfile.mkdtemp(prefix="razuviz-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def service(self, **kwargs):
        from scoring_service import ScoringService
        s = ScoringService(**kwargs).start()
        self.addCleanup(s.stop)
        return s

    def tree(self, name="save"):
        return SaveTree(os.path.join(self.tmp, name))

    def watch(self, args, env=None):
        w = Watcher(args, env)
        self.addCleanup(w.stop)
        return w

    def assertQuiet(self, result):
        self.assertEqual(result.stdout, b"", "standard output must stay empty")


# --- expected requests ---

def escape_name(name):
    """A name as it goes between the quotes of a part header: CR and LF as
    HTML forms encode them, then backslash escapes for backslash and quote."""
    return (name.replace(b"\\", b"\\\\").replace(b'"', b'\\"')
            .replace(b"\r", b"%0D").replace(b"\n", b"%0A"))


def multipart_body(boundary, steam_id, nickname, files):
    """The exact body for a batch: files is [(file name bytes, content bytes)]."""
    b = boundary.encode()
    parts = [b'Content-Disposition: form-data; name="steam_id"\r\n\r\n' + steam_id.encode(),
             b'Content-Disposition: form-data; name="nickname"\r\n\r\n' + nickname.encode()]
    for name, content in files:
        parts.append(b'Content-Disposition: form-data; name="runs"; filename="' + escape_name(name)
                     + b'"\r\nContent-Type: application/octet-stream\r\n\r\n' + content)
    return b"--" + b + b"\r\n" + (b"\r\n--" + b + b"\r\n").join(parts) + b"\r\n--" + b + b"--\r\n"


def body_length(nickname, files):
    """The body length for a batch: files is [(escaped name length, size)]."""
    return 317 + len(nickname.encode()) + sum(166 + n + s for n, s in files)


BOUNDARY = re.compile(r"^[0-9a-f]{60}$")


# --- TLS material ---

def have(tool):
    return shutil.which(tool) is not None


def _openssl(*args, cwd):
    subprocess.run(["openssl"] + list(args), cwd=cwd, check=True, capture_output=True, timeout=60)


def make_ca(folder, name, names="DNS:localhost,IP:127.0.0.1,DNS:scores.test", cn="localhost"):
    """A CA and a server certificate it signed for `names` (by default
    localhost, 127.0.0.1 and scores.test) with the common name `cn`; returns
    (ca.pem, server.pem, server.key)."""
    os.makedirs(folder, exist_ok=True)
    ca_key, ca_pem = name + "-ca.key", name + "-ca.pem"
    key, csr, pem = name + "-server.key", name + "-server.csr", name + "-server.pem"
    ext = name + "-ext.cnf"
    with open(os.path.join(folder, ext), "w") as f:
        f.write("subjectAltName=" + names + "\n"
                "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n")
    # RSA, not ECDSA: wine's crypt32 refuses an ECDSA signature whose r or s
    # encodes in fewer than 32 bytes (about one in a hundred), which made the
    # HTTPS tests under wine fail now and then.
    new_key = ["-newkey", "rsa:2048", "-nodes"]
    _openssl("req", "-x509", *new_key, "-keyout", ca_key, "-out", ca_pem, "-days", "2",
             "-subj", "/CN=razuviz e2e %s CA" % name,
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    _openssl("req", *new_key, "-keyout", key, "-out", csr, "-subj", "/CN=" + cn, cwd=folder)
    _openssl("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
             "-out", pem, "-days", "2", "-extfile", ext, cwd=folder)
    return tuple(os.path.join(folder, n) for n in (ca_pem, pem, key))


# --- HTTP/2 front ---

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class H2Front:
    """nghttpx as a TLS front (h2 or http/1.1 by ALPN) to a plain HTTP/1.1
    service; its access log names the protocol each request came in with."""

    def __init__(self, backend_port, cert, key, folder, serve_seconds=300):
        self.folder = folder
        self.access_log = os.path.join(folder, "nghttpx-access.log")
        self.error_log = os.path.join(folder, "nghttpx-error.log")
        for _ in range(5):
            self.port = free_port()
            self.proc = subprocess.Popen(
                ["timeout", str(serve_seconds), "nghttpx", "--conf=/dev/null",
                 "--frontend=127.0.0.1,%d" % self.port,
                 "--backend=127.0.0.1,%d" % backend_port, "--workers=1",
                 "--accesslog-file=" + self.access_log,
                 "--accesslog-format=$alpn $method $path $status",
                 "--errorlog-file=" + self.error_log, "--no-ocsp", key, cert],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=True)
            if self._wait_ready():
                return
            self.stop()
        raise RuntimeError("nghttpx did not start; see " + self.error_log)

    def _wait_ready(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return False
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                time.sleep(0.05)
        return False

    def url(self, path="/api/upload", host="127.0.0.1"):
        return "https://%s:%d%s" % (host, self.port, path)

    def access_lines(self):
        try:
            with open(self.access_log) as f:
                return [l.rstrip("\n") for l in f]
        except FileNotFoundError:
            return []

    def stop(self):
        kill_process_group(self.proc)


def kill_process_group(proc):
    """Ends a process started in a session of its own, with all it started."""
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    proc.wait(timeout=10)


# --- checks on recorded requests ---

def expected_header_names(auth=False, referer=False):
    names = ["Host", "User-Agent", "Content-Length"]
    if auth:
        names.append("Authorization")
    names.append("Content-Type")
    if referer:
        names.append("Referer")
    names.append("Accept-Encoding")
    return names


def assert_upload_request(tc, req, host, steam_id, nickname, files, path="/api/upload",
                          auth=None, referer=None):
    """Checks one upload request byte for byte (the boundary aside): the request
    line, the header lines in order and the body. files is [(name bytes, content)]."""
    tc.assertEqual((req.method, req.path, req.version), ("POST", path, "HTTP/1.1"))
    tc.assertEqual(req.header_names(), expected_header_names(auth is not None, referer is not None),
                   "header lines in order")
    boundary = req.boundary
    tc.assertIsNotNone(boundary, "Content-Type is multipart/form-data with a boundary")
    tc.assertRegex(boundary, BOUNDARY)
    body = multipart_body(boundary, steam_id, nickname, files)
    values = dict(req.headers)
    tc.assertEqual(values["Host"], host)
    tc.assertRegex(values["User-Agent"], r"^\S+")
    tc.assertEqual(values["Content-Length"], str(len(body)))
    tc.assertEqual(values["Content-Type"], "multipart/form-data; boundary=" + boundary)
    tc.assertEqual(values["Accept-Encoding"], "gzip")
    if auth is not None:
        tc.assertEqual(values["Authorization"], auth)
    if referer is not None:
        tc.assertEqual(values["Referer"], referer)
    tc.assertEqual(req.body_length, len(body))
    if bytes(req.body) != body:
        tc.fail("body differs:\n got  %r\n want %r" % (bytes(req.body)[:2000], body[:2000]))


def upload_of(tc, req):
    up = req.upload()
    tc.assertIsNotNone(up, "multipart body: %s" % req.parse_error)
    return up


def by_steam_id(tc, requests):
    """steam_id -> [Upload] in arrival order."""
    out = {}
    for r in requests:
        up = upload_of(tc, r)
        out.setdefault(up.steam_id, []).append(up)
    return out
