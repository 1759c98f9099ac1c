#!/usr/bin/python3
"""The Windows setup, razuviz-<version>-setup.exe, under wine, in a wine prefix
of its own: a quiet install (files, shortcut, the uninstall entry read back
with reg query), an upgrade by a newer setup while the agent runs (options
kept, agent started again), the quiet uninstall (nothing of razuviz left in
the registry, only the log folder), and a setup run while an agent runs from
an unpacked zip (replaced by the installed one, its options kept).

    python3 tests/e2e/test_setup.py SETUP.exe
Env: RAZUVIZ_SETUP_CA  a CA certificate: the installed uninstaller's signature
                       is checked against it (osslsigncode verify)

The newer setup is made here with makensis from the files the given setup's
zip beside it holds (razuviz-<version>-win64.zip), as version 0.2.0.
Exits 77 when wine or makensis is missing.

Wine 8 keeps a shortcut's property store in memory only (IPersistFile::Save
writes no property block), so the shortcut's AppUserModelID cannot be read
back here; the setup sets it through IPropertyStore as Windows reads it.
"""

import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import harness  # noqa: E402

SETUP = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\razuviz"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
# The agent's own settings: "Install updates automatically" turned off is InstallUpdates 0.
SETTINGS_KEY = r"HKCU\Software\razuviz"
INSTALLED = ["LICENSE.txt", "README.txt", "THIRD_PARTY_NOTICES.txt", "razuviz.exe", "razuvizw.exe",
             "uninstall.exe"]



class Wine:
    """One wine prefix and its wineserver for the whole suite."""

    def __init__(self, prefix):
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                        # winemenubuilder would copy the shortcut into the Linux menus.
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d", LANG="C.UTF-8",
                        LC_ALL="C.UTF-8", RAZUVIZ_AGENT_NO_DIALOG="1")
        self.env.pop("DISPLAY", None)
        self.run(["cmd", "/c", "exit", "0"], timeout=120)
        self.local = self.unix(self.echo("%LOCALAPPDATA%"))
        self.start_menu = os.path.join(self.unix(self.echo("%APPDATA%")),
                                       "Microsoft", "Windows", "Start Menu", "Programs")

    def run(self, args, timeout=60):
        """(exit status, output); through a file, as the agent it starts must not hold a pipe."""
        with tempfile.TemporaryFile() as out:
            proc = subprocess.run(["wine"] + args, stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=subprocess.STDOUT, env=self.env, timeout=timeout)
            out.seek(0)
            return proc.returncode, out.read().decode("utf-8", "replace").replace("\r\n", "\n")

    def echo(self, text):
        return self.run(["cmd", "/c", "echo", text])[1].strip()

    def unix(self, windows_path):
        return subprocess.run(["winepath", "-u", windows_path], capture_output=True, text=True,
                              env=self.env, timeout=60).stdout.strip()

    def values(self, key):
        """{name: (type, data)} of a key, as reg query shows them; None when it is missing."""
        code, out = self.run(["reg", "query", key])
        if code != 0:
            return None
        found = {}
        for line in out.splitlines():
            m = re.match(r"^    (\S.*?)    (REG_\w+)    (.*)$", line)
            if m:
                found[m.group(1)] = (m.group(2), m.group(3))
        return found

    def export_user_hive(self, path):
        code, out = self.run(["reg", "export", "HKCU", "Z:" + path.replace("/", "\\"), "/y"],
                             timeout=120)
        if code != 0:
            raise AssertionError("reg export HKCU: %s" % out)
        with open(path, "rb") as f:
            return f.read().decode("utf-16")

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=60)


def agents():
    """(Linux pid, command line) of every razuvizw.exe running in this suite's
    wine prefix (other wine sessions on the machine are not ours)."""
    ours = b"WINEPREFIX=" + os.fsencode(Setup.wine.env["WINEPREFIX"])
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
            with open("/proc/%s/stat" % entry, "rb") as f:
                state = f.read().rsplit(b")", 1)[1].split()[0]
            with open("/proc/%s/environ" % entry, "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if ("razuvizw.exe" in cmdline and "wine" not in cmdline.split()[0] and state != b"Z"
                and ours in environ):
            found.append((int(entry), cmdline))
    return found


def link_target(path):
    """The local base path of a .lnk file (its LinkInfo), as Windows' shell resolves it."""
    with open(path, "rb") as f:
        data = f.read()
    header_size, flags = struct.unpack_from("<I16xI", data, 0)
    offset = header_size
    if flags & 0x1:  # HasLinkTargetIDList
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    if not flags & 0x2:  # HasLinkInfo
        return None
    base = struct.unpack_from("<I", data, offset + 16)[0]
    return data[offset + base:data.index(b"\0", offset + base)].decode("mbcs" if os.name == "nt"
                                                                       else "latin-1")


def newer_setup(setup, folder):
    """razuviz 0.2.0's setup from the programs of the zip beside the given one."""
    zips = glob.glob(os.path.join(os.path.dirname(setup), "razuviz-*-win64.zip"))
    if len(zips) != 1:
        raise AssertionError("no single razuviz-*-win64.zip beside %s: %s" % (setup, zips))
    stage = os.path.join(folder, "stage")
    zipfile.ZipFile(zips[0]).extractall(stage)
    os.rename(os.path.join(stage, "LICENSE"), os.path.join(stage, "LICENSE.txt"))
    os.rename(os.path.join(stage, "THIRD_PARTY_NOTICES.md"),
              os.path.join(stage, "THIRD_PARTY_NOTICES.txt"))
    shutil.copy(os.path.join(PROJECT, "packaging", "icons", "razuviz.ico"), stage)
    subprocess.run([sys.executable, os.path.join(PROJECT, "tools", "gen_sidebar.py"),
                    os.path.join(stage, "sidebar.bmp")], check=True, timeout=60)
    out = os.path.join(folder, "razuviz-0.2.0-testbuild-setup.exe")
    subprocess.run(["makensis", "-V2", "-DVERSION=0.2.0", "-DTEST_BUILD", "-DSTAGE=" + stage,
                    "-DOUTFILE=" + out, os.path.join(PROJECT, "packaging", "windows", "razuviz.nsi")],
                   check=True, timeout=300)
    return out


class Setup(unittest.TestCase):
    maxDiff = None
    """The suite's steps in order: each needs the state the one before left."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="razuviz-setup-")
        cls.wine = Wine(os.path.join(cls.tmp, "prefix"))
        cls.folder = os.path.join(cls.wine.local, "Programs", "razuviz")
        cls.windows_folder = cls.wine.echo("%LOCALAPPDATA%") + r"\Programs\razuviz"
        cls.version = re.search(r"^razuviz-(.*)-setup\.exe$", os.path.basename(SETUP)).group(1)

    @classmethod
    def tearDownClass(cls):
        cls.wine.run([cls.windows_folder + r"\razuvizw.exe", "-uninstall"])
        cls.wine.stop()
        shutil.rmtree(cls.tmp, True)

    def install(self, setup):
        code, out = self.wine.run(["Z:" + setup.replace("/", "\\"), "/S"], timeout=180)
        self.assertEqual(code, 0, out)

    def start_agent(self, folder=None):
        """The agent from a folder (the installed one), registered with the local
        service's options; the options as the Run value holds them."""
        from scoring_service import ScoringService
        service = ScoringService().start()
        self.addCleanup(service.stop)
        save = os.path.join(self.tmp, "save")
        os.makedirs(os.path.join(save, "steam"), exist_ok=True)
        options = ["-endpoint", service.url(), "-save-root", "Z:" + save.replace("/", "\\"),
                   "-interval", "1m"]
        code, out = self.wine.run([(folder or self.windows_folder) + r"\razuvizw.exe", "-install"] +
                                  options)
        self.assertEqual(code, 0, out)
        harness.wait_until(agents, 30, "the agent to run")
        return " ".join(options)

    def check_entry(self, version):
        values = self.wine.values(UNINSTALL_KEY)
        folder, agent = self.windows_folder, self.windows_folder + r"\razuvizw.exe"
        expected = {
            "DisplayName": ("REG_SZ", "razuviz"),
            "DisplayVersion": ("REG_SZ", version),
            "Publisher": ("REG_SZ", "Brindlemoor players"),
            "DisplayIcon": ("REG_SZ", '"%s",0' % agent),
            "UninstallString": ("REG_SZ", '"%s\\uninstall.exe"' % folder),
            "QuietUninstallString": ("REG_SZ", '"%s\\uninstall.exe" /S' % folder),
            "InstallLocation": ("REG_SZ", folder),
            "NoModify": ("REG_DWORD", "0x1"),
            "NoRepair": ("REG_DWORD", "0x1"),
        }
        size = values.pop("EstimatedSize")
        self.assertEqual(values, expected)
        # In KiB: the installed files, rounded up.
        total = sum(os.path.getsize(os.path.join(self.folder, f)) for f in INSTALLED)
        self.assertEqual(size[0], "REG_DWORD")
        self.assertLessEqual(abs(int(size[1], 16) - total // 1024), len(INSTALLED))

    def test_1_quiet_install(self):
        self.install(SETUP)
        self.assertEqual(sorted(os.listdir(self.folder)), INSTALLED)
        self.assertEqual(link_target(os.path.join(self.wine.start_menu, "razuviz.lnk")),
                         self.windows_folder + r"\razuvizw.exe")
        self.check_entry(self.version)
        self.assertEqual(agents(), [], "/S started an agent")
        self.assertIsNone(self.wine.values(RUN_KEY).get("razuviz"))
        ca = os.environ.get("RAZUVIZ_SETUP_CA")
        if ca:
            proc = subprocess.run(["osslsigncode", "verify", "-CAfile", ca, "-in",
                                   os.path.join(self.folder, "uninstall.exe")],
                                  capture_output=True, text=True, timeout=60)
            self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        # The agent runs from here, as after the first-start dialog.
        self.start_agent()
        self.assertEqual(len(agents()), 1, agents())

    def test_2_upgrade_while_the_agent_runs(self):
        before_pid = agents()[0][0]
        run_value = self.wine.values(RUN_KEY)["razuviz"]
        code, out = self.wine.run(["reg", "add", SETTINGS_KEY, "/v", "InstallUpdates", "/t",
                                   "REG_DWORD", "/d", "0", "/f"])
        self.assertEqual(code, 0, out)
        self.install(newer_setup(SETUP, self.tmp))
        self.check_entry("0.2.0-testbuild")
        self.assertEqual(self.wine.values(RUN_KEY)["razuviz"], run_value)
        # The player's choice of updates outlives the upgrade; the uninstaller removes it (test_3).
        self.assertEqual(self.wine.values(SETTINGS_KEY), {"InstallUpdates": ("REG_DWORD", "0x0")})
        running = harness.wait_until(lambda: [a for a in agents() if a[0] != before_pid], 30,
                             "the agent to be started again")
        self.assertEqual(len(running), 1, running)
        self.assertNotIn(before_pid, [pid for pid, _ in agents()])
        code, out = self.wine.run([self.windows_folder + r"\razuvizw.exe", "-running"])
        self.assertEqual((code, out.strip()), (0, self.windows_folder + r"\razuvizw.exe"))

    def test_3_quiet_uninstall_leaves_only_the_log_folder(self):
        code, out = self.wine.run([self.windows_folder + r"\uninstall.exe", "/S"], timeout=120)
        self.assertEqual(code, 0, out)
        # The uninstaller runs on from a copy in TEMP and returns at once.
        harness.wait_until(lambda: not os.path.exists(self.folder), 60, "the folder to go")
        harness.wait_until(lambda: self.wine.values(UNINSTALL_KEY) is None, 30, "the uninstall entry to go")
        harness.wait_until(lambda: not agents(), 30, "the agent to end")
        self.assertFalse(os.path.exists(os.path.join(self.wine.start_menu, "razuviz.lnk")))
        hive = self.wine.export_user_hive(os.path.join(self.tmp, "hkcu.reg"))
        self.assertEqual([line for line in hive.splitlines() if "razuviz" in line.lower()], [])
        self.assertTrue(os.path.isfile(os.path.join(self.wine.local, "razuviz", "razuviz.log")))
        self.assertFalse(os.path.exists(os.path.join(self.wine.local, "Programs", "razuviz")))

    def test_4_an_agent_from_the_zip_is_replaced(self):
        unpacked = os.path.join(self.tmp, "unpacked")
        zips = glob.glob(os.path.join(os.path.dirname(SETUP), "razuviz-*-win64.zip"))
        zipfile.ZipFile(zips[0]).extractall(unpacked)
        zip_folder = "Z:" + unpacked.replace("/", "\\")
        options = self.start_agent(zip_folder)
        code, out = self.wine.run([zip_folder + r"\razuvizw.exe", "-running"])
        self.assertEqual((code, out.strip()), (0, zip_folder + r"\razuvizw.exe"))
        self.install(SETUP)
        # Now from the installed copy, at log-on too, with the same options.
        installed = self.windows_folder + r"\razuvizw.exe"
        harness.wait_until(lambda: self.wine.run([installed, "-running"])[1].strip() == installed, 30,
                   "the installed agent to run")
        self.assertEqual(len(agents()), 1, agents())
        self.assertEqual(self.wine.values(RUN_KEY)["razuviz"], ("REG_SZ", '"%s" %s' % (installed, options)))
        code, out = self.wine.run([self.windows_folder + r"\uninstall.exe", "/S"], timeout=120)
        self.assertEqual(code, 0, out)
        harness.wait_until(lambda: self.wine.values(UNINSTALL_KEY) is None, 60, "the uninstall entry to go")
        harness.wait_until(lambda: not agents(), 30, "the agent to end")
        self.assertIsNone(self.wine.values(RUN_KEY).get("razuviz"))


if __name__ == "__main__":
    if not SETUP.endswith("-setup.exe") or not os.path.isfile(SETUP):
        sys.exit("usage: test_setup.py razuviz-<version>-setup.exe")
    if not shutil.which("wine") or not shutil.which("makensis"):
        print("test_setup: wine or makensis is missing: skipped", file=sys.stderr)
        sys.exit(77)
    unittest.main(argv=sys.argv[:1], verbosity=2)
