#!/usr/bin/python3
"""razuviz-watch, the Linux agent the user unit starts, reads
~/.config/razuviz/options into razuviz's arguments: a table of options files
and the exact arguments the program receives, the files it must refuse, and
the real razuviz at the end of it.

    test_options_file.py            (RAZUVIZ_BIN names the built razuviz,
                                     RAZUVIZ_WATCH_BIN the built razuviz-watch)

Linux only: exits 77 elsewhere or when the program runs under a wrapper.
"""

import json
import os
import pty
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402
WATCH = os.environ.get("RAZUVIZ_WATCH_BIN", "")
SKIP = 77
MAX_BYTES = 4096  # razuviz-watch's kMaxOptionsBytes
USAGE = ("usage: razuviz-watch [path of razuviz]\n"
         "       razuviz-watch --status | --version [path of razuviz]\n"
         "       razuviz-watch --forget [--yes] [path of razuviz]\n"
         "       razuviz-watch --check-updates | --update\n"
         "--forget asks on the terminal first; with no terminal it forgets only with --yes.\n")

# How razuviz-watch is started: as the unit starts it, the program itself.
# (Each case is run by each of them; when the agent was a shell script, they
# were the POSIX shells it met as /bin/sh.)
SHELLS = [("razuviz-watch", [])]
# The line of an agent that finds no desktop to show notices on: not razuviz's.
NOTICES_OFF = "notices: off ("

# Options files (bytes) and the arguments razuviz receives after -watch.
READ_CASES = [
    ("a comment after an option keeps the next line",
     "-nickname \"Zo\u00eb O'Neil\"   # my name\n-save-root /games/brindlemoor\n",
     ["-nickname", "Zo\u00eb O'Neil", "-save-root", "/games/brindlemoor"]),
    ("comment lines, indented comments and blank lines",
     "# razuviz\n\n   # indented\n\t\n-nickname Ada # and a comment\n\n# the end\n",
     ["-nickname", "Ada"]),
    ("# inside a word is an ordinary character",
     "-nickname a#b c# #d e\n", ["-nickname", "a#b", "c#"]),
    ("single quotes keep spaces, backslashes, $ and double quotes",
     "-save-root '/home/ada/My Games/x\\y $HOME \"q\"'\n",
     ["-save-root", "/home/ada/My Games/x\\y $HOME \"q\""]),
    ("a single quote inside single quotes, as the shell writes it; a backslash before ' is kept",
     "-nickname 'Zo\u00eb O'\\''Neil' -x 'Ada\\'\n", ["-nickname", "Zo\u00eb O'Neil", "-x", "Ada\\"]),
    ("double quotes with the four escapes and a backslash kept before others",
     "-interval \"1 m, \\\"soon\\\"\" -x \"a\\\\b \\$c \\`d\\` \\n \\q\"\n",
     ["-interval", "1 m, \"soon\"", "-x", "a\\b $c `d` \\n \\q"]),
    ("backslashes outside quotes",
     "a\\ b \\#c \\~d \\'e\\\" \\\\f \\$g \\`h \\\tt\n",
     ["a b", "#c", "~d", "'e\"", "\\f", "$g", "`h", "\tt"]),
    ("pieces written together make one word",
     "-nickname 'Zo'\"\u00eb\"\\ O\\'Neil x''y \"\"z\n", ["-nickname", "Zo\u00eb O'Neil", "xy", "z"]),
    ("empty quotes are an empty word",
     "-nickname '' -x \"\"\n", ["-nickname", "", "-x", ""]),
    ("spaces and tabs separate words",
     " \t -a\t\t b   c \t\n", ["-a", "b", "c"]),
    ("= joins an option and its value",
     "-save-root='/a b' --nickname=\"c d\"\n", ["-save-root=/a b", "--nickname=c d"]),
    ("a single-quoted value goes on over lines, line ends kept",
     "-nickname 'two\n\nlines # not a comment'\n-x y\n", ["-nickname", "two\n\nlines # not a comment", "-x", "y"]),
    ("a double-quoted value goes on over lines; a backslash at the end joins",
     "-a \"one\ntwo\\\nthree\"\n", ["-a", "one\ntwothree"]),
    ("a backslash at the end of a line outside quotes joins nothing",
     "-nickname Ada \\\n-save-root /x\\\n/y\n", ["-nickname", "Ada", "-save-root", "/x", "/y"]),
    ("CRLF line ends",
     "# written on Windows\r\n-nickname 'Ada L'\r\n-save-root /x\r\n\r\n", ["-nickname", "Ada L", "-save-root", "/x"]),
    ("a CRLF inside quotes is one line end",
     "-nickname 'a\r\nb'\r\n", ["-nickname", "a\nb"]),
    ("no line end after the last line",
     "-nickname Ada\n-save-root '/x y'", ["-nickname", "Ada", "-save-root", "/x y"]),
    ("a comment as the last line without a line end",
     "-nickname Ada\n# end", ["-nickname", "Ada"]),
    ("an empty file", "", []),
    ("only comments and blank lines", "# -nickname Ada\n\n  \n", []),
    ("shell operators and globs are ordinary characters",
     "-nickname Tom&Jerry;x|y<z>(w) * ?? [ab] a]b !x {1,2} %s\n",
     ["-nickname", "Tom&Jerry;x|y<z>(w)", "*", "??", "[ab]", "a]b", "!x", "{1,2}", "%s"]),
    ("a ~ inside a word, UTF-8 and other non-ASCII text",
     "-save-root /a~b -nickname \u5c0f\u660e\u3000\u00e9\u00a0x \U0001f3ae\n",
     ["-save-root", "/a~b", "-nickname", "\u5c0f\u660e\u3000\u00e9\u00a0x", "\U0001f3ae"]),
    ("bytes that are not UTF-8 pass as they are",
     b"-nickname \xff\xfe'\xe9'\n", ["-nickname", "\udcff\udcfe\udce9"]),
]

# Endpoints and how razuviz-watch hands them on: (URL, -endpoint's value,
# RAZUVIZ_ENDPOINT_PASSWORD or None when unset), split as splitEndpointPassword
# in cmd/razuviz/contract/handoff.cc splits them: the user info between the
# first "://" and the last "@" of the authority, the password after its first ":".
ENDPOINT_CASES = [
    ("https://ada:s3cret@scores.example/api/upload", "https://ada@scores.example/api/upload", "s3cret"),
    ("https://ada@scores.example/api", "https://ada@scores.example/api", None),
    ("https://scores.example/api", "https://scores.example/api", None),
    ("https://ada:p%40ss%3Aw@h:8443/api", "https://ada@h:8443/api", "p%40ss%3Aw"),
    ("https://ada:a:b@c@h/api", "https://ada@h/api", "a:b@c"),
    ("https://ada:pw@h?next=@x#y@z", "https://ada@h?next=@x#y@z", "pw"),
    ("https://ada:pw@h#frag@x", "https://ada@h#frag@x", "pw"),
    ("http://h/u:p@x", "http://h/u:p@x", None),
    ("https://:pw@h/api", "https://@h/api", "pw"),
    ("https://ada:@h/api", "https://ada@h/api", None),
    ("ada:pw@h", "ada:pw@h", None),
    ("x://y://u:p@h", "x://y://u:p@h", None),
    ("", "", None),
]

# Options files that must stop razuviz-watch: (name, content, the message's end).
REFUSED_CASES = [
    ("an unclosed single quote", "-a x\n-nickname 'Ada\n\n-save-root /x\n",
     "line 2: a quote (') begins there and is never closed"),
    ("an unclosed double quote begun on line 3", "# c\n\n-a \"x\ny\n",
     "line 3: a quote (\") begins there and is never closed"),
    ("a quote left open by an escaped closing quote", "-nickname \"Ada\\\"\n",
     "line 1: a quote (\") begins there and is never closed"),
    ("an unclosed quote on a last line without a line end", "-x y\n-nickname \"Ada",
     "line 2: a quote (\") begins there and is never closed"),
    ("a variable outside quotes", "-nickname Ada\n-save-root $HOME/saves\n",
     "line 2: a $ outside single quotes (variables are not expanded here: write the value in full, "
     "a literal $ as '$' or \\$)"),
    ("a variable in double quotes", "-save-root \"${XDG_DATA_HOME}/x\"\n",
     "line 1: a $ outside single quotes (variables are not expanded here: write the value in full, "
     "a literal $ as '$' or \\$)"),
    ("a command substitution", "-nickname \"`whoami`\"\n",
     "line 1: a ` outside single quotes (commands are not run here: write the value in full)"),
    ("a ~ at the start of a word", "\n-save-root ~/saves\n",
     "line 2: a ~ at the start of a word (it is not expanded here: write the full path)"),
    ("a NUL byte", b"-nickname Ada\x00\n", "it holds a control character (NUL, say): it is not a text file"),
    ("an escape character", b"-nickname \x1b[31mAda\n",
     "it holds a control character (NUL, say): it is not a text file"),
    ("a file over the size limit", "#" * (MAX_BYTES - 1) + "\n\n",
     "it has %d bytes, more than the %d an options file may have" % (MAX_BYTES + 1, MAX_BYTES)),
]


def running(pid):
    """Whether the process runs (an ended one waiting to be reaped does not)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def available_shells():
    return SHELLS


def without_notices_off(err):
    """Standard error less the agent's line that no desktop shows notices here."""
    return "".join(line for line in err.splitlines(keepends=True) if not line.startswith(NOTICES_OFF))


def to_bytes(content):
    return content if isinstance(content, bytes) else content.encode()


class Reader(unittest.TestCase):
    """razuviz-watch started with a stand-in for razuviz that records its arguments."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="razuviz-options-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.home = os.path.join(self.tmp, "home of Zo\u00eb")
        self.options = os.path.join(self.home, ".config", "razuviz", "options")
        os.makedirs(os.path.dirname(self.options))
        self.recorded = os.path.join(self.tmp, "arguments.json")
        self.stand_in = os.path.join(self.tmp, "razuviz")
        with open(self.stand_in, "w") as f:
            f.write("#!%s\nimport json, os, sys\n"
                    "with open(os.environ['ARGUMENTS_OUT'], 'w') as f:\n"
                    "    json.dump([os.fsdecode(os.fsencode(a)) for a in sys.argv[1:]], f)\n"
                    "with open(os.environ['ARGUMENTS_OUT'] + '.password', 'w') as f:\n"
                    "    json.dump(os.environ.get('RAZUVIZ_ENDPOINT_PASSWORD'), f)\n"
                    % sys.executable)
        os.chmod(self.stand_in, 0o755)
        self.shells = available_shells()

    def write_options(self, content):
        with open(self.options, "wb") as f:
            f.write(to_bytes(content))

    def run_watch(self, shell, extra_env=None, args=None, user=None):
        """razuviz-watch under `shell`; its exit status, standard error and the
        arguments the stand-in received (None when it was not started)."""
        if os.path.exists(self.recorded):
            os.remove(self.recorded)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
               "LC_ALL": "C.UTF-8", "ARGUMENTS_OUT": self.recorded}
        env.update(extra_env or {})
        argv = (user or []) + shell + [WATCH] + (args if args is not None else [self.stand_in])
        r = subprocess.run(argv, env=env, capture_output=True, timeout=60)
        received = None
        if os.path.exists(self.recorded):
            with open(self.recorded) as f:
                received = json.load(f)
            with open(self.recorded + ".password") as f:
                self.received_password = json.load(f)
        return r.returncode, without_notices_off(r.stderr.decode(errors="replace")), received

    def assert_read(self, content, expected, **kwargs):
        self.write_options(content)
        for name, shell in self.shells:
            with self.subTest(shell=name):
                status, err, received = self.run_watch(shell, **kwargs)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(received, ["-watch"] + expected)

    def assert_refused(self, reason, user=None):
        for name, shell in self.shells:
            with self.subTest(shell=name):
                status, err, received = self.run_watch(shell, user=user)
                self.assertEqual(status, 2)
                self.assertEqual(err, "razuviz: cannot read the options in %s: %s\n" % (self.options, reason))
                self.assertIsNone(received, "razuviz was started")

    def test_files_read_into_arguments(self):
        for name, content, expected in READ_CASES:
            with self.subTest(case=name):
                self.assert_read(content, expected)

    def test_refused_files_start_nothing(self):
        for name, content, reason in REFUSED_CASES:
            with self.subTest(case=name):
                self.write_options(content)
                self.assert_refused(reason)

    def test_endpoint_password_goes_in_the_environment(self):
        # A password the player's environment holds is no endpoint's: never passed on.
        inherited = {"RAZUVIZ_ENDPOINT_PASSWORD": "inherited"}
        forms = [("-endpoint URL", lambda url: "-endpoint '%s'\n" % url, lambda url: ["-endpoint", url]),
                 ("--endpoint URL", lambda url: "--endpoint '%s'\n" % url, lambda url: ["--endpoint", url]),
                 ("-endpoint=URL", lambda url: "'-endpoint=%s'\n" % url, lambda url: ["-endpoint=" + url]),
                 ("--endpoint=URL", lambda url: "--endpoint='%s'\n" % url, lambda url: ["--endpoint=" + url])]
        for url, endpoint, password in ENDPOINT_CASES:
            for form, written, passed in forms:
                with self.subTest(url=url, form=form):
                    self.write_options("-nickname Ada\n" + written(url) + "-interval 5m\n")
                    for name, shell in self.shells:
                        status, err, received = self.run_watch(shell, extra_env=inherited)
                        self.assertEqual((status, err), (0, ""), name)
                        self.assertEqual(received, ["-watch", "-nickname", "Ada"] + passed(endpoint)
                                         + ["-interval", "5m"], name)
                        self.assertEqual(self.received_password, password, name)

    def test_every_endpoint_loses_its_password_the_last_one_hands_it_on(self):
        self.write_options("-endpoint https://old:first@a/api\n--endpoint=https://ada:second@b/api\n")
        for name, shell in self.shells:
            with self.subTest(shell=name):
                status, err, received = self.run_watch(shell)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(received, ["-watch", "-endpoint", "https://old@a/api",
                                            "--endpoint=https://ada@b/api"])
                self.assertEqual(self.received_password, "second")
        # The last endpoint without a password: none handed on, the first one's neither.
        self.write_options("-endpoint https://old:first@a/api\n-endpoint https://ada@b/api\n")
        status, err, received = self.run_watch(self.shells[0][1])
        self.assertEqual((status, err, received[-1], self.received_password), (0, "", "https://ada@b/api", None))

    def test_file_of_the_largest_size_is_read_in_bounded_time(self):
        # The worst case for the reader: one line of the most words.
        self.write_options("a " * (MAX_BYTES // 2))
        for name, shell in self.shells:
            with self.subTest(shell=name):
                started = time.monotonic()
                status, err, received = self.run_watch(shell)
                elapsed = time.monotonic() - started
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(received, ["-watch"] + ["a"] * (MAX_BYTES // 2))
                self.assertLess(elapsed, 15, "%s took %.1f s" % (name, elapsed))

    def test_missing_file_means_no_options(self):
        self.assertFalse(os.path.exists(self.options))
        for name, shell in self.shells:
            with self.subTest(shell=name):
                self.assertEqual(self.run_watch(shell), (0, "", ["-watch"]))

    def test_xdg_config_home_names_the_folder(self):
        other = os.path.join(self.tmp, "config")
        os.makedirs(os.path.join(other, "razuviz"))
        with open(os.path.join(other, "razuviz", "options"), "w") as f:
            f.write("-nickname Other\n")
        self.write_options("-nickname Home\n")
        for name, shell in self.shells:
            with self.subTest(shell=name):
                self.assertEqual(self.run_watch(shell, {"XDG_CONFIG_HOME": other})[2],
                                 ["-watch", "-nickname", "Other"])
                self.assertEqual(self.run_watch(shell, {"XDG_CONFIG_HOME": ""})[2],
                                 ["-watch", "-nickname", "Home"])

    def test_options_that_are_not_a_readable_file(self):
        os.mkdir(self.options)
        self.assert_refused("it is not a file")
        os.rmdir(self.options)
        self.write_options("-nickname Ada\n")
        os.chmod(self.options, 0)
        user = []
        if os.geteuid() == 0:
            # root reads any file: the script runs as nobody instead.
            if not shutil.which("setpriv"):
                self.skipTest("root without setpriv cannot show an unreadable file")
            user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
            for d in (self.tmp, self.home, os.path.dirname(os.path.dirname(self.options)),
                      os.path.dirname(self.options)):
                os.chmod(d, 0o755)
        self.assert_refused("Permission denied", user=user)
        # A folder that cannot be searched hides whether the file is there: no
        # start with the defaults (the built-in endpoint) then.
        os.chmod(self.options, 0o644)
        for folder in (os.path.dirname(self.options), os.path.dirname(os.path.dirname(self.options))):
            with self.subTest(folder=folder):
                os.chmod(folder, 0o600)
                try:
                    self.assert_refused("Permission denied", user=user)
                finally:
                    os.chmod(folder, 0o755)

    def test_program_is_an_argument(self):
        for name, shell in self.shells:
            with self.subTest(shell=name):
                missing = os.path.join(self.tmp, "no such razuviz")
                status, err, _ = self.run_watch(shell, args=[missing])
                self.assertEqual((status, err),
                                 (2, "razuviz: cannot start %s: it is not an executable file\n" % missing))
                status, err, received = self.run_watch(shell, args=[self.stand_in, "-x"])
                self.assertEqual((status, err, received), (2, USAGE, None))


class WithTheRealProgram(unittest.TestCase):
    """The agent as the unit starts it, and the built razuviz."""

    def setUp(self):
        self.binary = os.environ.get("RAZUVIZ_BIN", "")
        if not os.path.exists(self.binary):
            self.skipTest("RAZUVIZ_BIN=%r is not a program" % self.binary)
        self.tmp = tempfile.mkdtemp(prefix="razuviz-options-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(os.path.join(self.home, ".config", "razuviz"))
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home, "LC_ALL": "C.UTF-8"}

    def write_options(self, text):
        with open(os.path.join(self.home, ".config", "razuviz", "options"), "w") as f:
            f.write(text)

    def test_value_with_spaces_arrives_whole(self):
        root = os.path.join(self.tmp, "a save folder", "Zo\u00eb's \"games\"")
        os.makedirs(os.path.join(root, "steam"))
        self.write_options("# watch mode, hourly\n-interval 1h   # once an hour\n"
                           "-save-root '%s'\n" % root.replace("'", "'\\''"))
        # Watch mode runs until stopped: stopped here after 20 s at the latest.
        line = harness.first_line_holding([WATCH, self.binary], self.env, b" watching ")
        self.assertTrue(line.endswith(" watching %s every 1h0m0s\n" % root), repr(line))

    def test_a_killed_agent_leaves_no_razuviz(self):
        # SIGKILL gives the agent no chance to stop razuviz: the kernel asks razuviz to stop.
        root = os.path.join(self.tmp, "saves")
        os.makedirs(os.path.join(root, "steam"))
        self.write_options("-interval 1h\n-save-root '%s'\n" % root)
        agent = subprocess.Popen([WATCH, self.binary], env=self.env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(agent.stderr.close)
        self.addCleanup(agent.wait, 10)
        self.addCleanup(lambda: agent.poll() is None and agent.kill())
        deadline = time.monotonic() + 20
        seen = b""
        while b" watching " not in seen and time.monotonic() < deadline:
            seen += agent.stderr.readline()
        self.assertIn(b" watching ", seen)
        with open("/proc/%d/task/%d/children" % (agent.pid, agent.pid)) as f:
            [razuviz] = [int(pid) for pid in f.read().split()]
        self.addCleanup(lambda: running(razuviz) and os.kill(razuviz, 9))
        agent.kill()
        agent.wait(timeout=10)
        deadline = time.monotonic() + 2
        while running(razuviz) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertFalse(running(razuviz), "razuviz runs on 2 s after its agent was killed")

    def test_a_malformed_endpoint_is_the_agents_to_refuse(self):
        # razuviz would run, failing every exchange: the agent refuses it at once, as -install does
        # on Windows, and razuviz never starts (no "watching" line).
        root = os.path.join(self.tmp, "saves")
        os.makedirs(os.path.join(root, "steam"))
        self.write_options("-save-root '%s'\n-endpoint 'http://ada:s3cret@[::1/api'\n" % root)
        r = subprocess.run([WATCH, self.binary], env=self.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 2)
        self.assertIn("razuviz-watch: parse \"http://ada:***@[::1/api\": missing ']' in host\n", r.stderr)
        self.assertNotIn("s3cret", r.stderr)
        self.assertNotIn(" watching ", r.stderr)

    def test_quoted_value_reaches_razuviz_unchanged(self):
        self.write_options("-save-root '/tmp/a folder'\n-interval \"1 m, \\\"soon\\\"\"\n")
        r = subprocess.run([WATCH, self.binary], env=self.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 2)
        self.assertIn('invalid value "1 m, \\"soon\\"" for flag -interval', r.stderr)


# Options files and what --check-options nickname save-root prints for them.
PLACES_CASES = [
    ("none", "-interval 5m\n", ""),
    ("one a line, a comment after one",
     "# c\n-nickname Ada  # me\n\n-save-root '/a b'\n", "nickname 2 2 alone\nsave-root 4 4 alone\n"),
    ("a value over lines, the = form, a line shared",
     "-nickname 'a\nb'\n-interval 5m --save-root=/x\n", "nickname 1 2 alone\nsave-root 3 3 shared\n"),
    ("every place, in order; an option with no value at the end",
     "--nickname=A\n-nickname\n", "nickname 1 1 alone\nnickname 2 2 alone\n"),
]


class OtherForms(unittest.TestCase):
    """The start's environment and the forms for the player and install.sh."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="razuviz-watch-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.home = os.path.join(self.tmp, "home")
        self.options = os.path.join(self.home, ".config", "razuviz", "options")
        os.makedirs(os.path.dirname(self.options))
        self.bin = os.path.join(self.tmp, "bin")
        os.makedirs(self.bin)
        self.recorded = os.path.join(self.tmp, "started.json")

    def stand_in(self, name):
        """A program that records its name, arguments and RAZUVIZ_STATE_DIR."""
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write("#!%s\nimport json, os, sys\n"
                    "json.dump([os.path.basename(sys.argv[0])] + sys.argv[1:] + "
                    "[os.environ.get('RAZUVIZ_STATE_DIR', 'unset')], open(%r, 'w'))\n"
                    % (sys.executable, self.recorded))
        os.chmod(path, 0o755)
        return path

    def run_watch(self, *args, stdin=subprocess.DEVNULL, **variables):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home, "LC_ALL": "C.UTF-8",
               "XDG_RUNTIME_DIR": self.tmp}
        env.update(variables)
        r = subprocess.run([WATCH] + list(args), env=env, stdin=stdin, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, timeout=60)
        return r.returncode, without_notices_off(r.stdout)

    def run_on_terminal(self, answer, *args):
        """razuviz-watch ARGS with a terminal as standard input, `answer` typed on it."""
        primary, secondary = pty.openpty()
        try:
            os.write(primary, answer)
            return self.run_watch(*args, stdin=secondary)
        finally:
            os.close(secondary)
            os.close(primary)

    def started(self):
        with open(self.recorded) as f:
            return json.load(f)

    def test_state_folder_set_and_made_private(self):
        program = self.stand_in("razuviz")
        state = os.path.join(self.home, ".local", "state", "razuviz")
        for variables, expected in (({}, state),
                                    ({"XDG_STATE_HOME": os.path.join(self.tmp, "st")},
                                     os.path.join(self.tmp, "st", "razuviz")),
                                    ({"RAZUVIZ_STATE_DIR": os.path.join(self.tmp, "mine")},
                                     os.path.join(self.tmp, "mine"))):
            with self.subTest(variables=variables):
                self.assertEqual(self.run_watch(program, **variables), (0, ""))
                self.assertEqual(self.started(), ["razuviz", "-watch", expected])
                self.assertEqual(stat.S_IMODE(os.stat(expected).st_mode), 0o700)

    def test_the_agent_starts_the_program_itself(self):
        # The notices are the agent's own: a razuviz-notices beside the program (an older
        # install's) is not started.
        program = self.stand_in("razuviz")
        with open(self.options, "w") as f:
            f.write("-nickname 'Zo\u00eb O'\\''Neil'\n")
        self.stand_in("razuviz-notices")
        self.assertEqual(self.run_watch(program), (0, ""))
        self.assertEqual(self.started(), ["razuviz", "-watch", "-nickname", "Zo\u00eb O'Neil",
                                          os.path.join(self.home, ".local", "state", "razuviz")])

    def test_check_options_names_the_lines(self):
        for name, content, expected in PLACES_CASES:
            with self.subTest(case=name):
                with open(self.options, "w") as f:
                    f.write(content)
                self.assertEqual(self.run_watch("--check-options", "nickname", "save-root"), (0, expected))
        with open(self.options, "w") as f:
            f.write("-nickname 'Ada\n")
        self.assertEqual(self.run_watch("--check-options", "nickname"),
                         (2, "razuviz: cannot read the options in %s: line 1: a quote (') begins there and is "
                             "never closed\n" % self.options))

    def test_forget_asks_first_and_names_what_goes_again(self):
        saves = os.path.join(self.tmp, "saves")
        history = os.path.join(saves, "steam", "76561198000000001", "profile1", "saves", "history")
        # What razuviz does not read is not counted: another folder, a Steam ID of 16 digits.
        for folder, name, content in ((history, "a.run", b"12345"), (history, "b.run", b"1234567"),
                                      (history, "notes.txt", b"x" * 100),
                                      (history.replace("76561198000000001", "7656119800000001"), "c.run", b"x" * 100)):
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(content)
        with open(self.options, "w") as f:
            f.write("-save-root '%s'\n-endpoint https://ada:pw@scores.example/api\n" % saves)
        program = self.stand_in("razuviz")
        marker = os.path.join(self.home, ".local", "state", "razuviz", "forget")
        question = ("razuviz forgets which runs it sent to https://ada:***@scores.example/api: it sends the 2 run "
                    "files under %s (12 bytes) again.\n" % saves)
        forgotten = "the next start of razuviz sends every run again (%s)\n" % marker
        refused = ("razuviz-watch: no terminal to ask on, so nothing is forgotten: razuviz-watch --forget --yes "
                   "forgets without asking\n")
        cases = [("no terminal", None, (), 2, question + refused),
                 ("no terminal, --yes", None, ("--yes",), 0, forgotten),
                 ("answered n", b"n\n", (), 1, question + "Forget? [y/N] nothing forgotten\n"),
                 ("answered nothing", b"\n", (), 1, question + "Forget? [y/N] nothing forgotten\n"),
                 ("answered yes", b"yes\n", (), 0, question + "Forget? [y/N] " + forgotten)]
        for name, answer, args, expected_status, expected in cases:
            with self.subTest(case=name):
                if os.path.exists(marker):
                    os.remove(marker)
                argv = ("--forget",) + args + (program,)
                result = self.run_watch(*argv) if answer is None else self.run_on_terminal(answer, *argv)
                self.assertEqual(result, (expected_status, expected))
                self.assertEqual(os.path.exists(marker), expected_status == 0)
                if expected_status == 0:
                    self.assertEqual(stat.S_IMODE(os.stat(marker).st_mode), 0o600)

    def test_running_and_end_find_the_agent_and_razuviz_by_their_files(self):
        # Found by /proc/PID/exe: copies of the real razuviz and of the agent, which no other test
        # (suites run side by side) runs from here.
        binary = os.environ.get("RAZUVIZ_BIN", "")
        if not os.path.exists(binary):
            self.skipTest("RAZUVIZ_BIN=%r is not a program" % binary)
        program = os.path.join(self.bin, "razuviz")
        shutil.copy(binary, program)
        watch = os.path.join(self.bin, "razuviz-watch")
        shutil.copy(WATCH, watch)
        os.makedirs(os.path.join(self.tmp, "saves", "steam"))
        with open(self.options, "w") as f:
            f.write("-save-root '%s'\n-interval 1h\n-endpoint http://127.0.0.1:1/api/upload\n"
                    % os.path.join(self.tmp, "saves"))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home, "LC_ALL": "C.UTF-8"}
        agent = subprocess.Popen([watch, program], env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(agent.stderr.close)
        self.addCleanup(lambda: agent.poll() is None and agent.kill())
        timer = threading.Timer(20, agent.kill)  # bounds the wait for the line
        timer.start()
        self.addCleanup(timer.cancel)
        line = agent.stderr.readline()
        while line and b" watching " not in line:
            line = agent.stderr.readline()
        self.assertIn(b" watching ", line)
        with open("/proc/%d/task/%d/children" % (agent.pid, agent.pid)) as f:
            [razuviz] = [int(pid) for pid in f.read().split()]
        # An older install's unit ran its start script in a shell; its --status is not it.
        script = os.path.join(self.tmp, "razuviz-watch-script")
        with open(script, "w") as f:
            f.write("sleep 60\n")
        shells = [subprocess.Popen(["sh", script] + args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
                  for args in ([program], ["--status"])]
        for shell in shells:  # the shell and its sleep
            self.addCleanup(lambda s=shell: (os.killpg(s.pid, signal.SIGKILL), s.wait()))
        time.sleep(0.2)
        listed = lambda agent_file: self.run_watch("--running", program, agent_file)
        self.assertEqual(listed(watch), (0, "%d\n%d\n" % tuple(sorted((agent.pid, razuviz)))))
        self.assertEqual(listed(script), (0, "".join("%d\n" % p for p in sorted((shells[0].pid, razuviz)))))
        self.assertEqual(self.run_watch("--running", program), (2, USAGE))
        # The files as given, through a link: found by what they are.
        link = os.path.join(self.tmp, "link")
        os.symlink(self.bin, link)
        self.assertEqual(self.run_watch("--running", os.path.join(link, "razuviz"), watch),
                         listed(watch))
        status, output = self.run_watch("--end", program, watch)
        self.assertEqual(status, 0)
        self.assertEqual(sorted(output.splitlines()),
                         sorted(["stopped process %d (%s)" % (agent.pid, watch),
                                 "stopped process %d (%s)" % (razuviz, program)]))
        self.assertEqual(agent.wait(timeout=20), 0, "razuviz's status, passed on")
        self.assertFalse(running(razuviz))
        self.assertEqual(listed(watch), (0, ""))

    def test_version(self):
        with open(os.path.join(HERE, "..", "..", "CMakeLists.txt")) as f:
            version = re.search(r"project\(razuviz VERSION ([0-9.]+)", f.read()).group(1)
        program = self.stand_in("razuviz")
        self.assertEqual(self.run_watch("--version", program), (0, "razuviz-watch %s, starts %s\n" % (version, program)))


def main():
    if not sys.platform.startswith("linux") or os.environ.get("RAZUVIZ_E2E_WRAPPER"):
        print("skipped: razuviz-watch is Linux's")
        return SKIP
    if not os.path.exists(WATCH):
        print("RAZUVIZ_WATCH_BIN=%r is not a program" % WATCH)
        return 1
    result = unittest.main(exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
