#!/usr/bin/python3
"""install.sh, the tarball's installer, run as a player runs it, into a
temporary home: which files it leaves and their modes, the options file it
writes and how razuviz-watch reads it back, a second run that changes only the
lines it is given, the unit under systemd-analyze, --uninstall with and
without the options file and with razuviz running, razuviz-watch --status and
--forget, and what another user can read of the running pair's command lines.
The scripts run as an ordinary user: this one, or as root a system account
made for the tests (useradd) through setpriv. As root, the .deb of the build
(made here with cpack) is installed with dpkg and removed with apt-get while
the player's razuviz runs, unless a razuviz package is installed already.

    test_install.py [FOLDER]

FOLDER is an unpacked tarball (razuviz, razuviz-watch, install.sh, ...).
Without it the folder is staged from the build (RAZUVIZ_BIN) and the source
tree. XDG_CONFIG_HOME is unset and XDG_RUNTIME_DIR names an empty folder, so
no user manager is reachable and nothing on this machine changes. Linux only:
exits 77 elsewhere or when the program runs under a wrapper.
"""

import base64
import json
import os
import pty
import pwd
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
SKIP = 77
FOLDER = None  # set by main()
# A Python the player may run too (not one in root's home).
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable

NICKNAME = "Zo\u00eb O'Neil"
STEAM_ID = "76561198000000001"
PROTON_SAVES = ".local/share/Steam/steamapps/compatdata/2345670/pfx/drive_c/users/steamuser/AppData/Roaming/Brindlemoor"
FALLBACK_SAVES = "AppData/Roaming/Brindlemoor"

PROGRAM = ".local/bin/razuviz"
# An older install's helper in front of razuviz, which an install now removes.
NOTICES = ".local/bin/razuviz-notices"
WATCH = ".local/lib/razuviz/razuviz-watch"
WATCH_LINK = ".local/bin/razuviz-watch"
UNIT = ".config/systemd/user/razuviz.service"
UNIT_LINK = ".config/systemd/user/default.target.wants/razuviz.service"
OPTIONS = ".config/razuviz/options"
STATE = ".local/state/razuviz"
JUST_INSTALLED = STATE + "/just-installed"
INSTALLED = {PROGRAM, WATCH, WATCH_LINK, UNIT, UNIT_LINK, OPTIONS, JUST_INSTALLED}
PLAYER = "razuviz-player"  # the account the tests make when run as root

# The options file as install.sh wrote it before it wrote -save-root only when asked.
OLDER_OPTIONS = """# razuviz's options, read by razuviz-watch when the user unit starts
# "razuviz -watch"; after a change: systemctl --user restart razuviz
# Options as on a command line, on one or more lines (razuviz -h lists them).
# '...' keeps a value as it is; # starts a comment; nothing is expanded, so
# write full paths ($HOME and ~ do not work here).
-nickname 'Ada'
-save-root '/home/deck/AppData/Roaming/Brindlemoor'
"""

# The shells install.sh meets as /bin/sh on the players' systems.
SHELLS = [("dash", ["dash"]), ("bash", ["bash"]), ("busybox ash", ["busybox", "sh"])]


def stage_folder(target):
    """A folder laid out like the unpacked tarball, from the build and the sources."""
    binary = os.environ.get("RAZUVIZ_BIN", "")
    if not os.path.exists(binary):
        raise unittest.SkipTest("RAZUVIZ_BIN=%r is not a program" % binary)
    os.makedirs(target)
    shutil.copy(binary, os.path.join(target, "razuviz"))
    watch = os.environ.get("RAZUVIZ_WATCH_BIN", "")
    if not os.path.exists(watch):
        raise unittest.SkipTest("RAZUVIZ_WATCH_BIN=%r is not a program" % watch)
    shutil.copy(watch, os.path.join(target, "razuviz-watch"))
    shutil.copy(os.path.join(SOURCE, "packaging", "linux", "install.sh"), target)
    # The package's README.txt is the build's (the service line, then doc/manual.md).
    readme = os.path.join(os.path.dirname(os.path.abspath(binary)), "packaging", "README.txt")
    if not os.path.exists(readme):
        readme = os.path.join(SOURCE, "doc", "manual.md")
    shutil.copy(readme, os.path.join(target, "README.txt"))
    for name in ("LICENSE", "THIRD_PARTY_NOTICES.md"):
        shutil.copy(os.path.join(SOURCE, name), target)
    return target


def player_ids():
    """(uid, gid) of the ordinary user the scripts run as; None when this
    process is not root (it is that user then)."""
    if os.geteuid() != 0:
        return None
    try:
        entry = pwd.getpwnam(PLAYER)
    except KeyError:
        r = subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", PLAYER],
                           capture_output=True, text=True, timeout=60)
        try:  # another suite may have made it meanwhile
            entry = pwd.getpwnam(PLAYER)
        except KeyError:
            raise AssertionError("useradd %s: %s" % (PLAYER, r.stderr)) from None
    if not shutil.which("setpriv"):
        raise AssertionError("setpriv (util-linux) is needed to run the scripts as %s" % PLAYER)
    return entry.pw_uid, entry.pw_gid


def give_to(ids, root):
    """Makes everything under root the player's, as the player's own files are."""
    if ids is None:
        return
    for folder, dirs, files in os.walk(root):
        os.lchown(folder, *ids)
        for name in dirs + files:
            os.lchown(os.path.join(folder, name), *ids)


def mode_of(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def files_under(root):
    """Every file and link below root, as paths relative to it."""
    found = set()
    for folder, dirs, files in os.walk(root):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(folder, d))]:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def usage_default_save_root(usage):
    """The default of -save-root in razuviz -h, its %q quoting undone."""
    lines = usage.splitlines()
    line = lines[lines.index("  -save-root string") + 1]
    quoted = line[line.index('(default "') + len('(default "'):-len('")')]
    out, i = [], 0
    while i < len(quoted):
        if quoted[i] == "\\":
            if quoted[i + 1] not in '"\\':
                raise AssertionError("an escape this test does not decode: %r" % line)
            i += 1
        out.append(quoted[i])
        i += 1
    return "".join(out)


class InstallTestCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="razuviz-install-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.player = player_ids()
        staged = os.path.join(self.tmp, "razuviz-linux-x86_64")
        if FOLDER:  # a copy the player can read, wherever the tarball was unpacked
            shutil.copytree(FOLDER, staged, symlinks=True)
            self.folder = staged
        else:
            self.folder = stage_folder(staged)
        # razuviz-watch runs razuviz itself, in front of it; no razuviz-notices is installed.
        self.installed = INSTALLED
        self.runtime = os.path.join(self.tmp, "run")
        os.mkdir(self.runtime, 0o700)
        self.home = self.new_home("home of Zo\u00eb")
        self.shell = ["dash"] if shutil.which("dash") else ["sh"]
        if shutil.which("systemctl") and subprocess.run(
                ["systemctl", "--user", "show-environment"], env=self.env(), capture_output=True,
                timeout=30).returncode == 0:
            self.skipTest("a user manager is reachable: install.sh would change this machine")

    def new_home(self, name):
        home = os.path.join(self.tmp, name)
        os.makedirs(home)
        return home

    def env(self, **variables):
        env = {k: v for k, v in os.environ.items()
               if k not in ("APPDATA", "WINEPREFIX", "DBUS_SESSION_BUS_ADDRESS") and not k.startswith("XDG_")}
        env.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime, LC_ALL="C.UTF-8")
        env.update(variables)
        return env

    def as_player(self, argv):
        """argv run as the player, the files under the temporary folder theirs."""
        if self.player is None:
            return list(argv)
        give_to(self.player, self.tmp)
        return ["setpriv", "--reuid=%d" % self.player[0], "--regid=%d" % self.player[1],
                "--clear-groups", "--"] + list(argv)

    def install(self, *args, shell=None, stdin=subprocess.DEVNULL, cwd=None, as_root=False, umask=None,
                **variables):
        """install.sh run by the player as `sh install.sh ARGS` in the folder
        (or as `sh FOLDER/install.sh ARGS` in cwd); (status, output). as_root
        runs it as root, when that is who runs the tests."""
        script = "install.sh" if cwd is None else os.path.join(self.folder, "install.sh")
        argv = (shell or self.shell) + [script] + list(args)
        if umask is not None:
            argv = ["sh", "-c", 'umask %s && exec "$@"' % umask, "sh"] + argv
        if not as_root:
            argv = self.as_player(argv)
        r = subprocess.run(argv, cwd=cwd or self.folder, env=self.env(**variables), stdin=stdin,
                           capture_output=True, timeout=120)
        return r.returncode, (r.stdout + r.stderr).decode(errors="replace")

    def write(self, relative, content):
        path = self.path(relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode())

    def read(self, relative):
        with open(self.path(relative), "rb") as f:
            return f.read().decode()

    def path(self, relative):
        return os.path.join(self.home, relative)

    def read_back(self, home=None):
        """The arguments the installed razuviz-watch gives its program: a stand-in records them."""
        home = home or self.home
        recorded = os.path.join(self.tmp, "arguments.json")
        stand_in = os.path.join(self.tmp, "stand-in")
        with open(stand_in, "w") as f:
            f.write("#!%s\nimport json, sys\njson.dump(sys.argv[1:], open(%r, 'w'))\n" % (PYTHON, recorded))
        os.chmod(stand_in, 0o755)
        r = subprocess.run(self.as_player([os.path.join(home, WATCH), stand_in]), env=self.env(HOME=home),
                           capture_output=True, timeout=60)
        # Less the agent's line that no desktop shows notices here.
        errors = b"".join(line for line in r.stderr.splitlines(keepends=True)
                          if not line.startswith(b"notices: off ("))
        self.assertEqual((r.returncode, errors), (0, b""))
        with open(recorded) as f:
            return json.load(f)

    def shown_save_root(self, **variables):
        r = subprocess.run([os.path.join(self.folder, "razuviz"), "-h"], env=self.env(**variables),
                           capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0)
        return usage_default_save_root(r.stderr)


class InstallUpdateUninstall(InstallTestCase):
    def setUp(self):
        super().setUp()
        # The game's saves in a Proton prefix of the home's Steam library.
        history = os.path.join(self.path(PROTON_SAVES), "steam", STEAM_ID, "profile1", "saves", "history")
        os.makedirs(history)
        with open(os.path.join(history, "1.run"), "wb") as f:
            f.write(b"a run")
        self.before = files_under(self.home)

    def assert_left(self, expected, output):
        self.assertEqual(files_under(self.home) - self.before, set(expected), output)

    def assert_installed(self, output):
        for relative in (PROGRAM, WATCH):
            with open(self.path(relative), "rb") as f, open(os.path.join(self.folder, os.path.basename(relative)), "rb") as g:
                self.assertEqual(f.read(), g.read(), relative)
            self.assertEqual(stat.S_IMODE(os.stat(self.path(relative)).st_mode), 0o755)
            self.assertIn(self.path(relative), output)
        self.assertEqual(os.readlink(self.path(UNIT_LINK)), self.path(UNIT))
        with open(self.path(UNIT)) as f:
            self.assertIn("\nExecStart=%h/.local/lib/razuviz/razuviz-watch %h/.local/bin/razuviz\n", f.read())
        self.assertIn("systemd's user manager cannot be reached", output)
        self.assertNotIn("cannot read the options", output)

    def test_install_update_and_uninstall(self):
        shells = [(name, argv) for name, argv in SHELLS if shutil.which(argv[0])]
        for name, shell in shells:
            with self.subTest(shell=name):
                self.install_update_and_uninstall(shell)

    def install_update_and_uninstall(self, shell):
        save_root = self.shown_save_root()
        # What razuviz of this build finds: the Proton prefix, or the home's own AppData.
        self.assertIn(save_root, (self.path(PROTON_SAVES), self.path(FALLBACK_SAVES)))

        # Made 0600 in a 0700 folder whatever the umask.
        status, output = self.install("--nickname", NICKNAME, shell=shell, umask="000")
        self.assertEqual(status, 0, output)
        self.assert_left(self.installed, output)
        self.assert_installed(output)
        self.assert_private()
        options = self.read(OPTIONS)
        self.assertIn("\n-nickname 'Zo\u00eb O'\\''Neil'\n", options)
        self.assertNotIn("\n-save-root", options)
        self.assertIn("save folder: razuviz looks for it at every start; now it finds %s\n" % save_root, output)
        self.assertEqual(self.read_back(), ["-watch", "-nickname", NICKNAME])
        self.verify_unit()

        # Again, after the player edited the options (and opened them to
        # others) and the installed razuviz-watch changed: the files are
        # replaced, the options kept as they are and closed again.
        with open(self.path(OPTIONS), "a") as f:
            f.write("-interval 5m  # the player's own\n")
        os.chmod(self.path(OPTIONS), 0o644)
        with open(self.path(WATCH), "a") as f:
            f.write("# an older version\n")
        with open(self.path(NOTICES), "w") as f:
            f.write("an older install's helper\n")
        edited = self.read(OPTIONS)
        status, output = self.install(shell=shell)
        self.assertEqual(status, 0, output)
        self.assertIn("removed    " + self.path(NOTICES), output)
        self.assertFalse(os.path.exists(self.path(NOTICES)))
        self.assert_left(self.installed, output)
        self.assert_installed(output)
        self.assertIn("updated    " + self.path(WATCH), output)
        self.assertIn("unchanged  " + self.path(PROGRAM), output)
        self.assertIn("secured    %s (its mode was 644, now 600" % self.path(OPTIONS), output)
        self.assertIn("kept       " + self.path(OPTIONS), output)
        self.assertEqual(self.read(OPTIONS), edited)
        self.assert_private()

        # A nickname given changes its line alone and keeps the file before.
        status, output = self.install("--nickname", "Ada", shell=shell, umask="000")
        self.assertEqual(status, 0, output)
        self.assert_left(self.installed | {OPTIONS + ".old"}, output)
        self.assertEqual(self.read(OPTIONS + ".old"), edited)
        self.assertEqual(self.read(OPTIONS), edited.replace("-nickname 'Zo\u00eb O'\\''Neil'", "-nickname 'Ada'"))
        self.assertRegex(output, r"changed    line \d+: -nickname 'Ada'\n")
        self.assertEqual(self.read_back(), ["-watch", "-nickname", "Ada", "-interval", "5m"])
        self.assert_private()

        status, output = self.install("--uninstall", shell=shell)
        self.assertEqual(status, 0, output)
        self.assert_left({OPTIONS, OPTIONS + ".old", JUST_INSTALLED}, output)
        self.assertFalse(os.path.exists(os.path.dirname(self.path(WATCH))))
        for relative in (PROGRAM, WATCH, WATCH_LINK, UNIT, UNIT_LINK):
            self.assertIn("removed    " + self.path(relative), output)
        self.assertIn("kept       " + self.path(OPTIONS), output)
        self.assertIn("kept       %s.old (the options before install.sh last changed them; --remove-options "
                      "removes it)" % self.path(OPTIONS), output)
        self.assertIn("kept       " + self.path(STATE), output)

        status, output = self.install(shell=shell)
        self.assertEqual(status, 0, output)
        self.assertIn("kept       " + self.path(OPTIONS), output)
        status, output = self.install("--uninstall", "--remove-options", shell=shell)
        self.assertEqual(status, 0, output)
        self.assert_left(set(), output)
        self.assertFalse(os.path.exists(os.path.dirname(self.path(OPTIONS))))
        self.assertFalse(os.path.exists(self.path(STATE)))
        for relative in (PROGRAM, WATCH, UNIT, UNIT_LINK, OPTIONS, OPTIONS + ".old", STATE):
            self.assertIn("removed    " + self.path(relative), output)

        # Nothing left to remove is no error.
        status, output = self.install("--uninstall", "--remove-options", shell=shell)
        self.assertEqual(status, 0, output)
        self.assertIn("absent     " + self.path(PROGRAM), output)

    def assert_private(self):
        """The options and their copy only the player's to read; the record's folder too."""
        self.assertEqual(mode_of(os.path.dirname(self.path(OPTIONS))), 0o700)
        for relative in (OPTIONS, OPTIONS + ".old"):
            if os.path.exists(self.path(relative)):
                self.assertEqual(mode_of(self.path(relative)), 0o600, relative)
        self.assertEqual(mode_of(self.path(STATE)), 0o700)

    def verify_unit(self):
        if not shutil.which("systemd-analyze"):
            return  # not every system has it; the unit's text is checked above
        r = subprocess.run(["systemd-analyze", "verify", "--user", self.path(UNIT)], env=self.env(),
                           capture_output=True, text=True, timeout=120)
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))

    def test_installed_pair_runs_razuviz_on_the_save_root(self):
        # What the unit runs: the installed razuviz-watch and razuviz, the
        # options as written. razuviz logs the folder it watches; stopped then.
        status, output = self.install("--nickname", NICKNAME)
        self.assertEqual(status, 0, output)
        line = harness.first_line_holding([self.path(WATCH), self.path(PROGRAM)], self.env(),
                                          b" watching ")
        self.assertTrue(line.endswith(" watching %s every 1m0s\n" % self.shown_save_root()), repr(line))


class Choices(InstallTestCase):
    def test_nickname_asked_on_a_terminal(self):
        primary, secondary = pty.openpty()
        self.addCleanup(os.close, primary)
        try:
            os.write(primary, (NICKNAME + "\n").encode())
            status, output = self.install(stdin=secondary)
        finally:
            os.close(secondary)
        self.assertEqual(status, 0, output)
        self.assertIn("Your nickname on the scoreboard", output)
        self.assertEqual(self.read_back(), ["-watch", "-nickname", NICKNAME])

    def test_no_terminal_no_nickname(self):
        status, output = self.install()
        self.assertEqual(status, 0, output)
        self.assertIn("No terminal to ask for a nickname on: the options file gets none", output)
        self.assertEqual(self.read_back(), ["-watch"])

    def test_kept_options_file_that_cannot_be_read_is_shown(self):
        options = self.path(OPTIONS)
        os.makedirs(os.path.dirname(options))
        with open(options, "w") as f:
            f.write("-nickname Ada\n-save-root '/games\n")
        status, output = self.install()
        self.assertEqual(status, 0, output)
        self.assertIn("kept       " + options, output)
        self.assertIn("razuviz: cannot read the options in %s: line 2: a quote (') begins there and is never closed\n"
                      "The unit will not start razuviz until the options file is fixed" % options, output)
        with open(options) as f:
            self.assertEqual(f.read(), "-nickname Ada\n-save-root '/games\n")

    def test_save_root_with_quotes_as_razuviz_shows_it(self):
        # APPDATA comes first in razuviz's search; its %q quoting is undone.
        appdata = os.path.join(self.tmp, "roaming \"Zo\u00eb's\" \\saves")
        self.assertIn('\\"Zo\u00eb\'s\\" \\\\saves', subprocess.run(
            [os.path.join(self.folder, "razuviz"), "-h"], env=self.env(APPDATA=appdata),
            capture_output=True, text=True, timeout=30).stderr)
        status, output = self.install("--nickname", "Ada", APPDATA=appdata)
        self.assertEqual(status, 0, output)
        self.assertIn("now it finds %s/Brindlemoor\n" % appdata, output)
        self.assertEqual(self.read_back(), ["-watch", "-nickname", "Ada"])

    def test_save_root_given(self):
        # A relative one is taken from where install.sh is run.
        for given, expected in (("/srv/games/Brindle moor", "/srv/games/Brindle moor"),
                                ("games/saves", os.path.join(self.tmp, "games", "saves"))):
            with self.subTest(given=given):
                status, output = self.install("--save-root", given, cwd=self.tmp)
                self.assertEqual(status, 0, output)
                self.assertEqual(self.read_back(), ["-watch", "-save-root", expected])
        # Installed again without it (an update), the kept line is the folder, not a search.
        status, output = self.install()
        self.assertEqual(status, 0, output)
        self.assertIn("save folder: the one -save-root names, on line ", output)
        self.assertNotIn("looks for it at every start", output)

    def test_save_root_it_cannot_show_is_not_written(self):
        status, output = self.install(APPDATA=os.path.join(self.tmp, "two\nlines"))
        self.assertEqual(status, 0, output)
        self.assertIn("save folder: razuviz looks for it at every start; now it finds the one razuviz -h shows", output)
        self.assertEqual(self.read_back(), ["-watch"])

    def test_refused_command_lines(self):
        cases = [(("--bogus",), 2, "unknown argument: --bogus"),
                 (("--nickname",), 2, "--nickname needs a value"),
                 (("--remove-options",), 2, "--remove-options goes with --uninstall"),
                 (("--uninstall", "--nickname", "x"), 2, "--uninstall takes no --nickname or --save-root"),
                 (("--save-root=",), 2, "--save-root needs a folder"),
                 (("--nickname", "two\nlines"), 2, "--nickname and --save-root take no control characters")]
        for args, expected_status, message in cases:
            with self.subTest(args=args):
                status, output = self.install(*args)
                self.assertEqual(status, expected_status, output)
                self.assertIn(message, output)
                self.assertEqual(files_under(self.home), set())

    def test_root_is_refused_unless_told(self):
        if os.geteuid() != 0:
            self.skipTest("not root")
        for args in (("--nickname", "Ada"), ("--uninstall",)):
            with self.subTest(args=args):
                status, output = self.install(*args, as_root=True)
                self.assertEqual(status, 1, output)
                self.assertIn("this installs for the user who runs it, and that is root here", output)
                self.assertEqual(files_under(self.home), set())

    def test_home_systemd_cannot_take(self):
        self.home = self.new_home("Zo\u00eb's home")
        status, output = self.install("--nickname", "Ada")
        self.assertEqual(status, 1)
        self.assertIn("holds a quote, a backslash or a control character", output)
        self.assertEqual(files_under(self.home), set())

    def test_folder_without_the_program(self):
        folder = os.path.join(self.tmp, "incomplete")
        os.makedirs(folder)
        shutil.copy(os.path.join(self.folder, "install.sh"), folder)
        self.folder = folder
        status, output = self.install("--nickname", "Ada")
        self.assertEqual(status, 1)
        self.assertIn("%s/razuviz is missing: run install.sh from the unpacked razuviz folder" % folder, output)
        self.assertEqual(files_under(self.home), set())


# An options file before, install.sh's arguments, and the file after.
EDITS = [
    ("an -endpoint line and the comments are kept, the nickname's line changed",
     "# my options\n-nickname 'Old'  # the old name\n-endpoint 'http://ada:pw@127.0.0.1:1/api'\n# the end\n",
     ("--nickname", "Ada"),
     "# my options\n-nickname 'Ada'\n-endpoint 'http://ada:pw@127.0.0.1:1/api'\n# the end\n"),
    ("an option not there is added at the end; CRLF line ends stay",
     "# written on Windows\r\n-interval 5m\r\n", ("--save-root", "/srv/b"),
     "# written on Windows\r\n-interval 5m\r\n-save-root '/srv/b'\n"),
    ("a value over two lines and a repeated option become one line",
     "-nickname 'two\nlines'\n-interval 5m\n--nickname=Other\n", ("--nickname", "Ada"),
     "-nickname 'Ada'\n-interval 5m\n"),
    ("both at once, the last line without a line end",
     "-save-root /old\n-interval 5m", ("--nickname", "Zo\u00eb", "--save-root", "/new"),
     "-save-root '/new'\n-interval 5m\n-nickname 'Zo\u00eb'\n"),
]

# Options files install.sh must leave alone when asked to change them.
REFUSED_EDITS = [
    ("a line that holds other options too", "-interval 5m -nickname Old\n",
     "line 1 of %s holds -nickname with other options: change it there by hand"),
    ("a file razuviz-watch cannot read", "-nickname Old\n-endpoint 'http://x\n",
     "razuviz: cannot read the options in %s: line 2: a quote (') begins there and is never closed"),
]


class OptionsFile(InstallTestCase):
    def test_only_the_lines_given_change(self):
        for name, before, args, after in EDITS:
            with self.subTest(case=name):
                self.write(OPTIONS, before)
                status, output = self.install(*args)
                self.assertEqual(status, 0, output)
                self.assertEqual(self.read(OPTIONS), after)
                self.assertEqual(self.read(OPTIONS + ".old"), before)
                self.assertEqual(mode_of(self.path(OPTIONS)), 0o600)
                self.assertEqual(mode_of(self.path(OPTIONS + ".old")), 0o600)

    def test_a_file_it_cannot_change_is_left_alone(self):
        for name, before, message in REFUSED_EDITS:
            with self.subTest(case=name):
                shutil.rmtree(self.home)
                os.makedirs(self.home)
                self.write(OPTIONS, before)
                status, output = self.install("--nickname", "Ada")
                self.assertEqual(status, 1, output)
                self.assertIn(message % self.path(OPTIONS), output)
                self.assertEqual(self.read(OPTIONS), before)
                self.assertEqual(files_under(self.home), {OPTIONS}, "installed all the same")

    def test_save_root_an_older_version_wrote_is_kept_with_a_note(self):
        self.write(OPTIONS, OLDER_OPTIONS)
        status, output = self.install()
        self.assertEqual(status, 0, output)
        self.assertEqual(self.read(OPTIONS), OLDER_OPTIONS)
        self.assertIn("note       line 7, -save-root, was written by an older install.sh", output)
        self.assertIn("the line can be removed unless you chose that folder", output)
        # One the player wrote is theirs: no note.
        self.write(OPTIONS, "-save-root '/home/deck/AppData/Roaming/Brindlemoor'\n")
        status, output = self.install()
        self.assertEqual(status, 0, output)
        self.assertNotIn("older install.sh", output)

    def test_save_folder_found_when_the_library_appears_after_install(self):
        # Installed while the SD card with the Steam library is out...
        status, output = self.install("--nickname", "Ada")
        self.assertEqual(status, 0, output)
        self.assertIn("now it finds %s\n" % self.path(FALLBACK_SAVES), output)
        self.assertIn("note: that folder does not exist yet", output)
        # ...and started once it is back: razuviz finds the Proton prefix then.
        history = os.path.join(self.path(PROTON_SAVES), "steam", STEAM_ID, "profile1", "saves", "history")
        os.makedirs(history)
        line = harness.first_line_holding(self.as_player([self.path(WATCH), self.path(PROGRAM)]), self.env(),
                                          b" watching ")
        self.assertTrue(line.endswith(" watching %s every 1m0s\n" % self.path(PROTON_SAVES)), repr(line))


# Reads every process's arguments as fast as it can until SIGTERM, as another
# user would with ps; prints what it saw: the command lines that hold the
# secret ($SECRET), and the processes whose command line holds $MARKER. Both
# come in its environment: its own arguments are in /proc too.
PEEKER = r"""
import json, os, signal, time
secret, marker = os.environb[b"SECRET"], os.environb[b"MARKER"]
stopped = []
signal.signal(signal.SIGTERM, lambda *_: stopped.append(1))
deadline = time.monotonic() + 300  # a test that dies leaves no poller behind for long
leaks, seen, polls = [], set(), 0
while not stopped and time.monotonic() < deadline:
    polls += 1
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                line = f.read()
        except OSError:
            continue
        if secret in line:
            leaks.append(line.decode(errors="replace"))
        if marker in line:
            seen.add(pid)
print(json.dumps({"leaks": leaks[:5], "leak_count": len(leaks), "seen": len(seen), "polls": polls}))
"""


def write_run(path):
    """A run file the game finished writing a minute ago: razuviz waits for
    one written within the last seconds to settle."""
    with open(path, "wb") as f:
        f.write(b"a run")
    past = time.time() - 60
    os.utime(path, (past, past))


def children(pid):
    with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
        return [int(child) for child in f.read().split()]


def end_group(process):
    """Ends the process and everything it started, whoever ended first."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait(timeout=20)


class Running(InstallTestCase):
    """The installed razuviz running as the unit runs it, its lines in a file
    (no journal here), against the local service."""

    def setUp(self):
        super().setUp()
        from scoring_service import ScoringService
        self.service = ScoringService().start()
        self.addCleanup(self.service.stop)
        history = os.path.join(self.path(PROTON_SAVES), "steam", STEAM_ID, "profile1", "saves", "history")
        os.makedirs(history)
        write_run(os.path.join(history, "1.run"))
        self.endpoint = self.service.url().replace("http://", "http://ada:s3cret@")
        self.log = os.path.join(self.tmp, "razuviz.log")
        status, output = self.install("--nickname", "Ada")
        self.assertEqual(status, 0, output)
        with open(self.path(OPTIONS), "a") as f:
            f.write("-endpoint '%s'\n-interval 1h\n" % self.endpoint)

    def start(self, argv):
        # A process group of its own, so that the end of the test ends razuviz
        # too, should razuviz-watch leave it.
        with open(self.log, "ab") as log:
            process = subprocess.Popen(self.as_player(argv), env=self.env(), stdin=subprocess.DEVNULL,
                                       stdout=log, stderr=log, start_new_session=True)
        self.addCleanup(end_group, process)
        return process

    def wait_for_log(self, text, timeout=20, count=1):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with open(self.log, "rb") as f:
                if f.read().count(text) >= count:
                    return
            time.sleep(0.1)
        with open(self.log, "rb") as f:
            self.fail("no %r in the log: %r" % (text, f.read()))

    def status(self):
        r = subprocess.run(self.as_player([self.path(WATCH_LINK), "--status"]), env=self.env(),
                           capture_output=True, text=True, timeout=60)
        return r.returncode, r.stdout + r.stderr

    def started_pair(self):
        """The installed razuviz-watch started as the unit starts it, once razuviz watches:
        the process and razuviz's process ID."""
        process = self.start([self.path(WATCH), self.path(PROGRAM)])
        self.wait_for_log(b" watching ")
        with open("/proc/%d/task/%d/children" % (process.pid, process.pid)) as f:
            razuviz = [int(pid) for pid in f.read().split()]
        self.assertEqual(len(razuviz), 1)
        return process, razuviz[0]

    def test_the_units_stop_stops_razuviz_cleanly_through_razuviz_watch(self):
        process, razuviz = self.started_pair()
        process.send_signal(signal.SIGTERM)  # what systemd sends the unit's processes
        self.assertEqual(process.wait(timeout=20), 0, "razuviz's own status")
        self.wait_for_log(b" stopped on request\n")
        self.assertFalse(os.path.exists("/proc/%d" % razuviz))

    def test_a_killed_razuviz_watch_leaves_no_razuviz(self):
        process, razuviz = self.started_pair()
        process.kill()
        process.wait(timeout=20)
        def running():  # an ended process its new parent has not reaped yet is not
            try:
                with open("/proc/%d/stat" % razuviz) as f:
                    return f.read().rsplit(")", 1)[1].split()[0] != "Z"
            except OSError:
                return False
        deadline = time.monotonic() + 5
        while running() and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(self.log, "rb") as f:
            self.assertFalse(running(), f.read())

    def start_and_stop(self, passes):
        """The installed pair started as the unit starts it, until its
        `passes`-th "watching" line in the log, then stopped."""
        process = self.start([self.path(WATCH), self.path(PROGRAM)])
        self.wait_for_log(b" watching ", count=passes)
        process.terminate()
        process.wait(timeout=20)

    def test_status_never_started_running_and_stopped(self):
        status, output = self.status()
        self.assertEqual(status, 3, output)
        self.assertIn("razuviz:     not running\n", output)
        self.assertIn("last result: none yet\n", output)
        self.assertIn("endpoint:    %s\n" % self.endpoint.replace("s3cret", "***"), output)
        self.assertIn("interval:    1h\n", output)
        self.assertIn("save folder: %s (found now; razuviz looks for it again at every start)\n"
                      % self.path(PROTON_SAVES), output)

        process = self.start([self.path(WATCH), self.path(PROGRAM)])
        self.wait_for_log(b"uploaded as ")
        status, output = self.status()
        self.assertEqual(status, 0, output)
        self.assertRegex(output, r"razuviz:     running since \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \(process %d( \d+)?\)\n"
                         % process.pid)
        self.assertIn("lines:       %s\n" % self.log, output)
        self.assertRegex(output, r"last result: \d{4}/\d\d/\d\d \d\d:\d\d:\d\d uploaded as \"Ada\": ")
        self.assertNotIn("s3cret", output)

        self.wait_for_log(b" watching ")
        status, output = self.status()
        self.assertRegex(output, r"save folder: %s \(razuviz's line of \d{4}/\d\d/\d\d \d\d:\d\d:\d\d\)\n"
                         % re.escape(self.path(PROTON_SAVES)))

        process.terminate()
        process.wait(timeout=20)
        # The game's library went away meanwhile: the folder razuviz watched is
        # still told, beside the one a start would find now.
        shutil.rmtree(os.path.join(self.home, ".local", "share", "Steam"))
        status, output = self.status()
        self.assertEqual(status, 3, output)
        self.assertIn("razuviz:     not running\n", output)
        self.assertIn("lines:       %s\n" % self.log, output)
        self.assertRegex(output, r"last result: \d{4}/\d\d/\d\d \d\d:\d\d:\d\d uploaded as \"Ada\": ")
        self.assertRegex(output, r"save folder: %s when razuviz last ran \(its line of [0-9/: ]+\); it looks for it "
                         r"again at every start, now it finds %s\n"
                         % (re.escape(self.path(PROTON_SAVES)), re.escape(self.path(FALLBACK_SAVES))))

        # A re-install keeps the note of where the lines went.
        status, output = self.install()
        self.assertEqual(status, 0, output)
        status, output = self.status()
        self.assertIn("lines:       %s\n" % self.log, output)
        self.assertRegex(output, r"last result: \d{4}/\d\d/\d\d \d\d:\d\d:\d\d uploaded as \"Ada\": ")

    def test_just_installed_goes_once_the_first_upload_is_made_told_or_not(self):
        # No notice service answers here: razuviz-watch tells nothing.
        self.assertTrue(os.path.exists(self.path(JUST_INSTALLED)))
        self.start_and_stop(1)
        self.wait_for_log(b"uploaded as ")
        # razuviz-watch takes it away at the upload itself.
        self.assertFalse(os.path.exists(self.path(JUST_INSTALLED)),
                         "a later upload would be told as the first")
        self.start_and_stop(2)
        self.assertFalse(os.path.exists(self.path(JUST_INSTALLED)), "a later upload would be told as the first")

    def test_just_installed_stays_until_an_upload(self):
        # A start that uploads nothing (a service that refuses) leaves it for the first upload.
        with open(self.path(OPTIONS), "a") as f:
            f.write("-endpoint 'http://127.0.0.1:1/api/upload'\n")
        for passes in (1, 2):
            self.start_and_stop(passes)
        self.assertTrue(os.path.exists(self.path(JUST_INSTALLED)))

    def test_status_of_options_that_cannot_be_read(self):
        os.chmod(self.path(OPTIONS), 0)
        if os.geteuid() == 0 and self.player is None:
            self.skipTest("root reads every file")
        # razuviz-watch refuses to start razuviz with its built-in endpoint...
        process = self.start([self.path(WATCH), self.path(PROGRAM)])
        self.assertEqual(process.wait(timeout=20), 2)
        with open(self.log) as f:
            self.assertEqual(f.read(), "razuviz: cannot read the options in %s: Permission denied\n"
                             % self.path(OPTIONS))
        # ...and --status names the file and why, and no endpoint it does not know.
        status, output = self.status()
        self.assertEqual(status, 3, output)
        self.assertIn("options:     cannot read %s: Permission denied\n" % self.path(OPTIONS), output)
        self.assertIn("endpoint:    not known: the options file cannot be read\n", output)
        self.assertNotIn(".invalid", output)

    def test_forget_asks_and_every_run_goes_again_only_on_yes(self):
        self.start_and_stop(1)
        self.assertEqual(len(self.service.uploads()), 1)
        for answer, expected_status, sent in ((b"n\n", 1, 0), (b"y\n", 0, 1)):
            with self.subTest(answer=answer):
                primary, secondary = pty.openpty()
                try:
                    os.write(primary, answer)
                    r = subprocess.run(self.as_player([self.path(WATCH_LINK), "--forget"]), env=self.env(),
                                       stdin=secondary, capture_output=True, text=True, timeout=60)
                finally:
                    os.close(secondary)
                    os.close(primary)
                self.assertEqual(r.returncode, expected_status, r.stdout + r.stderr)
                self.assertIn("it sends the 1 run file under %s (5 bytes) again.\nForget? [y/N] "
                              % self.path(PROTON_SAVES), r.stderr)
                before = len(self.service.uploads())
                with open(self.log, "rb") as f:
                    passes = f.read().count(b" watching ")
                self.start_and_stop(passes + 1)
                self.assertEqual(len(self.service.uploads()) - before, sent, r.stdout + r.stderr)

    def test_a_reinstall_says_a_running_razuviz_keeps_its_options(self):
        # No user manager here to restart it: the player is told the new nickname waits.
        process = self.start([self.path(WATCH), self.path(PROGRAM)])
        self.wait_for_log(b"uploaded as ")
        status, output = self.install("--nickname", "Zo\u00eb")
        self.assertEqual(status, 0, output)
        self.assertRegex(output, r"razuviz already runs \(process %d( \d+)?\) with the options it "
                         r"started with; the changes take effect when it starts again" % process.pid)

    def test_no_command_line_holds_the_password_in_50_starts(self):
        if self.player is None:
            self.skipTest("not root: no other user to look from")
        # Made for this run and removed after it; a name of its own, so that one left by a run
        # that was killed is never in the way.
        peeker = "rzvpeek%d%04d" % (os.getpid() % 100000, random.randrange(10000))
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", peeker],
                       check=True, capture_output=True, timeout=60)
        self.addCleanup(subprocess.run, ["userdel", peeker], capture_output=True, timeout=60)
        peeker_ids = pwd.getpwnam(peeker)
        # One pass a start: each start is the window in which a copy of the
        # password could stand in a command line before it is rewritten. A
        # password of this test alone: other tests on the machine may use theirs.
        secret = "pw-%s" % os.urandom(8).hex()
        endpoint = self.service.url().replace("http://", "http://ada:%s@" % secret)
        with open(self.path(OPTIONS), "a") as f:
            f.write("-endpoint '%s'\n-watch=false\n" % endpoint)
        bare = endpoint.replace("ada:%s@" % secret, "ada@")
        peeker = subprocess.Popen(["setpriv", "--reuid=%d" % peeker_ids.pw_uid, "--regid=%d" % peeker_ids.pw_gid,
                                   "--clear-groups", "--", PYTHON, "-c", PEEKER],
                                  stdout=subprocess.PIPE, text=True, cwd="/",
                                  env={"SECRET": secret, "MARKER": bare, "PATH": "/usr/bin:/bin"})
        self.addCleanup(peeker.kill)
        time.sleep(0.5)
        for start in range(50):
            r = subprocess.run(self.as_player([self.path(WATCH), self.path(PROGRAM)]), env=self.env(),
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
        peeker.terminate()
        seen = json.loads(peeker.communicate(timeout=30)[0])
        self.assertEqual((seen["leak_count"], seen["leaks"]), (0, []))
        # The peeker saw the processes' command lines, the endpoint without the password in them.
        self.assertGreater(seen["seen"], 0, seen)
        # The service still gets the password, which razuviz took from its environment.
        self.assertEqual(self.service.requests[0].header("Authorization"),
                         "Basic " + base64.b64encode(b"ada:" + secret.encode()).decode())
        print("\n  the other user saw %d processes with the endpoint in their arguments in %d polls of /proc"
              % (seen["seen"], seen["polls"]), file=sys.stderr)

    def test_uninstall_ends_the_installed_razuviz_only(self):
        installed = self.start([self.path(WATCH), self.path(PROGRAM)])
        # The same program from the unpacked folder is not the installed one.
        other = self.start([os.path.join(self.folder, "razuviz"), "-watch", "-interval", "1h",
                            "-endpoint", self.service.url()])
        self.wait_for_log(b"uploaded as ", count=2)
        razuviz = children(installed.pid)[0]
        status, output = self.install("--uninstall")
        self.assertEqual(status, 0, output)
        # razuviz takes SIGTERM as a request to stop: it says so and ends with 0,
        # and razuviz-watch with its status.
        self.assertEqual(installed.wait(timeout=20), 0, output)
        self.wait_for_log(b" stopped on request\n")
        self.assertIn("stopped    process %d (%s)" % (installed.pid, self.path(WATCH)), output)
        # the razuviz it ran is named too.
        self.assertIn("stopped    process %d (%s)" % (razuviz, self.path(PROGRAM)), output)
        self.assertIsNone(other.poll(), "the razuviz that was not installed was ended too")
        self.assertNotIn("process %d" % other.pid, output)
        other.terminate()
        other.wait(timeout=20)


def build_folder():
    """The build folder of RAZUVIZ_BIN, where cpack makes the .deb; None when its CPack
    configuration makes none (the static build makes the tarball)."""
    folder = os.path.dirname(os.path.abspath(os.environ.get("RAZUVIZ_BIN", "")))
    try:
        with open(os.path.join(folder, "CPackConfig.cmake")) as f:
            makes_deb = 'set(CPACK_GENERATOR "DEB")' in f.read()
    except FileNotFoundError:
        return None
    return folder if makes_deb else None


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"project\(razuviz VERSION ([0-9.]+)", f.read()).group(1)


class Package(InstallTestCase):
    """The .deb of this build (made here with cpack), installed with dpkg and
    removed with apt-get as root, a player's razuviz running meanwhile as the
    unit would run it, started by hand: no user manager answers here."""

    def setUp(self):
        super().setUp()
        if self.player is None:
            self.skipTest("not root: the package is not installed")
        if not build_folder() or not all(shutil.which(t) for t in ("cpack", "dpkg", "apt-get")):
            self.skipTest("no build folder whose CPack configuration makes the .deb, or no cpack, dpkg or apt-get")
        state = subprocess.run(["dpkg-query", "-W", "-f", "${db:Status-Status}", "razuviz"], capture_output=True,
                               text=True, timeout=60).stdout
        if state not in ("", "not-installed", "config-files"):
            self.skipTest("a razuviz package is installed on this machine already (%s): left alone" % state)
        dist = os.path.join(self.tmp, "dist")
        r = subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(build_folder(), "CPackConfig.cmake"),
                            "-B", dist], capture_output=True, text=True, timeout=300)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.deb = [os.path.join(dist, n) for n in os.listdir(dist) if n.endswith(".deb")][0]
        from scoring_service import ScoringService
        self.service = ScoringService().start()
        self.addCleanup(self.service.stop)
        self.history = os.path.join(self.path(PROTON_SAVES), "steam", STEAM_ID, "profile1", "saves", "history")
        os.makedirs(self.history)
        self.add_run("1.run")
        self.write(OPTIONS, "-endpoint '%s'\n-interval 1s\n" % self.service.url().replace("http://", "http://ada:pw@"))
        self.log = os.path.join(self.tmp, "razuviz.log")

    def add_run(self, name):
        write_run(os.path.join(self.history, name))

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], capture_output=True, text=True,
                              timeout=60).stdout.strip()

    def package(self, *argv):
        r = subprocess.run(list(argv), capture_output=True, text=True, timeout=300,
                           env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return r.stdout + r.stderr

    def install_package(self):
        self.package("dpkg", "-i", self.deb)
        self.addCleanup(subprocess.run, ["dpkg", "--purge", "razuviz"], capture_output=True, timeout=300)

    def test_fields_and_version(self):
        self.assertEqual(self.field("Recommends"), "libdbus-1-3")
        self.install_package()
        # A test build says so as the tarball's razuviz-watch does, and as the package's version.
        mark = "-testbuild" if self.field("Version").endswith("~testbuild") else ""
        r = subprocess.run(["razuviz-watch", "--version"], env=self.env(PATH="/usr/bin:/bin"),
                           capture_output=True, text=True, timeout=60)
        self.assertEqual((r.returncode, r.stdout), (0, "razuviz-watch %s%s, starts /usr/bin/razuviz\n"
                                                    % (project_version(), mark)))

    def test_remove_and_purge_end_the_players_razuviz(self):
        for action in ("remove", "purge"):
            with self.subTest(action=action):
                self.install_package()
                with open(self.log, "wb") as log:
                    process = subprocess.Popen(
                        self.as_player(["/usr/libexec/razuviz/razuviz-watch", "/usr/bin/razuviz"]), env=self.env(),
                        stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
                self.addCleanup(end_group, process)
                deadline = time.monotonic() + 20
                while not self.service.uploads() and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertTrue(self.service.uploads(), "razuviz uploaded nothing")
                razuviz = children(process.pid)
                output = self.package("apt-get", "-y", "-o", "DPkg::Lock::Timeout=300", action, "razuviz")
                # Asked to stop: razuviz says so and ends with 0, razuviz-watch with its status.
                self.assertEqual(process.wait(timeout=20), 0, output)
                with open(self.log, "rb") as f:
                    self.assertIn(b" stopped on request\n", f.read())
                self.assertIn("razuviz: stopped process %d (/usr/libexec/razuviz/razuviz-watch) of %s\n"
                              % (process.pid, PLAYER), output)
                for pid in razuviz:
                    self.assertIn("razuviz: stopped process %d (/usr/bin/razuviz) of %s\n" % (pid, PLAYER), output)
                    self.assertFalse(os.path.exists("/proc/%d" % pid), "razuviz runs on")
                # Nothing goes on uploading: a new run stays where it is.
                sent = len(self.service.uploads())
                self.add_run("%s.run" % action)
                time.sleep(3)
                self.assertEqual(len(self.service.uploads()), sent, "uploaded after apt-get " + action)
                self.assertFalse(os.path.exists("/usr/bin/razuviz"))


class TestBuildMark(unittest.TestCase):
    def test_a_test_build_says_so_in_razuviz_watch_version(self):
        # Configured alone, razuviz-watch alone built: the program both packages install.
        if not shutil.which("cmake") or not shutil.which("ninja"):
            self.skipTest("no cmake or ninja")
        tmp = tempfile.mkdtemp(prefix="razuviz-test-build-")
        self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
        folder = os.path.join(tmp, "test-build")
        r = subprocess.run(["cmake", "-S", SOURCE, "-B", folder, "-G", "Ninja", "-DRAZUVIZ_TEST_BUILD=ON",
                            "-DRAZUVIZ_TESTS=OFF"], capture_output=True, text=True, timeout=300)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        r = subprocess.run(["cmake", "--build", folder, "--target", "razuviz-watch", "-j4"], capture_output=True,
                           text=True, timeout=600)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        r = subprocess.run([os.path.join(folder, "razuviz-watch"), "--version", "/usr/bin/razuviz"],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.stdout, "razuviz-watch %s-testbuild, starts /usr/bin/razuviz\n" % project_version())


def main():
    global FOLDER
    if not sys.platform.startswith("linux") or os.environ.get("RAZUVIZ_E2E_WRAPPER"):
        print("skipped: install.sh is Linux's")
        return SKIP
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        FOLDER = os.path.abspath(sys.argv.pop(1))
        for name in ("razuviz", "razuviz-watch", "install.sh"):
            if not os.path.isfile(os.path.join(FOLDER, name)):
                print("test_install.py: %s has no %s" % (FOLDER, name))
                return 2
    result = unittest.main(exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
