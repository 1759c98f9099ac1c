#!/usr/bin/python3
"""install.sh, the tarball's installer, run as a player runs it, into a
temporary home: which files it leaves, the options file it writes and how
razuviz-watch reads it back, a second run, the unit under systemd-analyze, and
--uninstall with and without the options file.

    test_install.py [FOLDER]

FOLDER is an unpacked tarball (razuviz, razuviz-watch, install.sh, ...).
Without it the folder is staged from the build (RAZUVIZ_BIN) and the source
tree. XDG_CONFIG_HOME is unset and XDG_RUNTIME_DIR names an empty folder, so
no user manager is reachable and nothing on this machine changes. Linux only:
exits 77 elsewhere or when the program runs under a wrapper.
"""

import json
import os
import pty
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
SKIP = 77
FOLDER = None  # set by main()

NICKNAME = "Zo\u00eb O'Neil"
STEAM_ID = "76561198000000001"
PROTON_SAVES = ".local/share/Steam/steamapps/compatdata/2345670/pfx/drive_c/users/steamuser/AppData/Roaming/Brindlemoor"
FALLBACK_SAVES = "AppData/Roaming/Brindlemoor"

PROGRAM = ".local/bin/razuviz"
WATCH = ".local/lib/razuviz/razuviz-watch"
UNIT = ".config/systemd/user/razuviz.service"
UNIT_LINK = ".config/systemd/user/default.target.wants/razuviz.service"
OPTIONS = ".config/razuviz/options"
INSTALLED = {PROGRAM, WATCH, UNIT, UNIT_LINK, OPTIONS}

# The shells install.sh meets as /bin/sh on the players' systems.
SHELLS = [("dash", ["dash"]), ("bash", ["bash"]), ("busybox ash", ["busybox", "sh"])]


def stage_folder(target):
    """A folder laid out like the unpacked tarball, from the build and the sources."""
    binary = os.environ.get("RAZUVIZ_BIN", "")
    if not os.path.exists(binary):
        raise unittest.SkipTest("RAZUVIZ_BIN=%r is not a program" % binary)
    os.makedirs(target)
    shutil.copy(binary, os.path.join(target, "razuviz"))
    for name in ("razuviz-watch", "install.sh"):
        shutil.copy(os.path.join(SOURCE, "packaging", "linux", name), target)
    shutil.copy(os.path.join(SOURCE, "README.md"), os.path.join(target, "README.txt"))
    for name in ("LICENSE", "THIRD_PARTY_NOTICES.md"):
        shutil.copy(os.path.join(SOURCE, name), target)
    return target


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
        self.folder = FOLDER or stage_folder(os.path.join(self.tmp, "razuviz-linux-x86_64"))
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

    def install(self, *args, shell=None, stdin=subprocess.DEVNULL, cwd=None, root_allowed=True, **variables):
        """install.sh run as `sh install.sh ARGS` in the folder (or as
        `sh FOLDER/install.sh ARGS` in cwd); (status, output). As root it is
        told that root is the player, unless root_allowed is false."""
        if os.geteuid() == 0 and root_allowed:
            args = ("--allow-root",) + args
        script = "install.sh" if cwd is None else os.path.join(self.folder, "install.sh")
        r = subprocess.run((shell or self.shell) + [script] + list(args), cwd=cwd or self.folder,
                           env=self.env(**variables), stdin=stdin, capture_output=True, timeout=120)
        return r.returncode, (r.stdout + r.stderr).decode(errors="replace")

    def path(self, relative):
        return os.path.join(self.home, relative)

    def read_back(self, home=None):
        """The arguments the installed razuviz-watch gives its program: a stand-in records them."""
        home = home or self.home
        recorded = os.path.join(self.tmp, "arguments.json")
        stand_in = os.path.join(self.tmp, "stand-in")
        with open(stand_in, "w") as f:
            f.write("#!%s\nimport json, sys\njson.dump(sys.argv[1:], open(%r, 'w'))\n" % (sys.executable, recorded))
        os.chmod(stand_in, 0o755)
        r = subprocess.run([os.path.join(home, WATCH), stand_in], env=self.env(HOME=home),
                           capture_output=True, timeout=60)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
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

        status, output = self.install("--nickname", NICKNAME, shell=shell)
        self.assertEqual(status, 0, output)
        self.assert_left(INSTALLED, output)
        self.assert_installed(output)
        with open(self.path(OPTIONS)) as f:
            options = f.read()
        self.assertIn("\n-nickname 'Zo\u00eb O'\\''Neil'\n", options)
        self.assertEqual(self.read_back(), ["-watch", "-nickname", NICKNAME, "-save-root", save_root])
        self.verify_unit()

        # Again, after the player edited the options and the start script changed:
        # the files are replaced, the options kept as they are.
        with open(self.path(OPTIONS), "a") as f:
            f.write("-interval 5m  # the player's own\n")
        with open(self.path(WATCH), "a") as f:
            f.write("# an older version\n")
        with open(self.path(OPTIONS)) as f:
            edited = f.read()
        status, output = self.install(shell=shell)
        self.assertEqual(status, 0, output)
        self.assert_left(INSTALLED, output)
        self.assert_installed(output)
        self.assertIn("updated    " + self.path(WATCH), output)
        self.assertIn("unchanged  " + self.path(PROGRAM), output)
        self.assertIn("kept       " + self.path(OPTIONS), output)
        with open(self.path(OPTIONS)) as f:
            self.assertEqual(f.read(), edited)

        # A nickname given writes the options anew and keeps the old ones.
        status, output = self.install("--nickname", "Ada", shell=shell)
        self.assertEqual(status, 0, output)
        self.assert_left(INSTALLED | {OPTIONS + ".old"}, output)
        with open(self.path(OPTIONS + ".old")) as f:
            self.assertEqual(f.read(), edited)
        self.assertEqual(self.read_back(), ["-watch", "-nickname", "Ada", "-save-root", save_root])

        status, output = self.install("--uninstall", shell=shell)
        self.assertEqual(status, 0, output)
        self.assert_left({OPTIONS, OPTIONS + ".old"}, output)
        self.assertFalse(os.path.exists(os.path.dirname(self.path(WATCH))))
        for relative in (PROGRAM, WATCH, UNIT, UNIT_LINK):
            self.assertIn("removed    " + self.path(relative), output)
        self.assertIn("kept       " + self.path(OPTIONS), output)

        status, output = self.install(shell=shell)
        self.assertEqual(status, 0, output)
        self.assertIn("kept       " + self.path(OPTIONS), output)
        status, output = self.install("--uninstall", "--remove-options", shell=shell)
        self.assertEqual(status, 0, output)
        self.assert_left(set(), output)
        self.assertFalse(os.path.exists(os.path.dirname(self.path(OPTIONS))))
        for relative in (PROGRAM, WATCH, UNIT, UNIT_LINK, OPTIONS, OPTIONS + ".old"):
            self.assertIn("removed    " + self.path(relative), output)

        # Nothing left to remove is no error.
        status, output = self.install("--uninstall", "--remove-options", shell=shell)
        self.assertEqual(status, 0, output)
        self.assertIn("absent     " + self.path(PROGRAM), output)

    def verify_unit(self):
        if not shutil.which("systemd-analyze"):
            return  # not every system has it; the unit's text is checked above
        r = subprocess.run(["systemd-analyze", "verify", "--user", self.path(UNIT)], env=self.env(),
                           capture_output=True, text=True, timeout=120)
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))

    def test_installed_pair_runs_razuviz_on_the_save_root(self):
        # What the unit runs: the installed start script and razuviz, the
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
        self.assertEqual(self.read_back(), ["-watch", "-nickname", NICKNAME, "-save-root", self.shown_save_root()])

    def test_no_terminal_no_nickname(self):
        status, output = self.install()
        self.assertEqual(status, 0, output)
        self.assertIn("No terminal to ask for a nickname on: the options file gets none", output)
        self.assertEqual(self.read_back(), ["-watch", "-save-root", self.shown_save_root()])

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
        self.assertEqual(self.read_back(),
                         ["-watch", "-nickname", "Ada", "-save-root", appdata + "/Brindlemoor"])

    def test_save_root_given(self):
        # A relative one is taken from where install.sh is run.
        for given, expected in (("/srv/games/Brindle moor", "/srv/games/Brindle moor"),
                                ("games/saves", os.path.join(self.tmp, "games", "saves"))):
            with self.subTest(given=given):
                status, output = self.install("--save-root", given, cwd=self.tmp)
                self.assertEqual(status, 0, output)
                self.assertEqual(self.read_back(), ["-watch", "-save-root", expected])

    def test_save_root_it_cannot_take_stops_before_installing(self):
        status, output = self.install(APPDATA=os.path.join(self.tmp, "two\nlines"))
        self.assertEqual(status, 1)
        self.assertIn("razuviz -h shows no save folder this script can take: give one with --save-root DIR", output)
        self.assertEqual(files_under(self.home), set())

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
                status, output = self.install(*args, root_allowed=False)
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
