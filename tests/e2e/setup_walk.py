#!/usr/bin/python3
"""A new player's walk through the setup on a virtual screen (Xvfb), with a
picture of every page: the setup's pages with Enter pressed on each (the
default button: Next, Install, Finish), the agent's first-start
dialog it opens, then the uninstaller's pages and its question about the log.
For a person to look at; tests/e2e/test_setup.py checks the outcome.

    python3 tests/e2e/setup_walk.py SETUP.exe OUT_FOLDER [--zip-agent | --upgrade]
Writes OUT_FOLDER/setup-<n>-<page>.png and prints the registry and folders
after the install and after the uninstall; the first-start dialog is
cancelled, and the box that says where to start razuviz later is pictured.
With --zip-agent an agent from the zip beside the setup runs first,
registered, and the setup asks to replace it (OUT_FOLDER/setup-zip-<n>-<page>.png).
With --upgrade the setup is installed silently and its agent runs, registered;
then a newer setup (0.2.0, made as tests/e2e/test_setup.py makes it) walks
through its pages: an upgrade's Welcome page, and a Finish page without
"Start razuviz now" (OUT_FOLDER/setup-upgrade-<n>-<page>.png). Needs wine,
Xvfb, xdotool, makensis and ImageMagick's import.
SETUP_WALK_DISPLAY (":86") chooses the Xvfb display number.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

SHOTS = [("welcome", "Return"), ("folder", "Return"),
         ("finish", "Return"), ("first-start-dialog", "Escape"),
         ("first-start-cancelled", "Return")]
ZIP_AGENT_SHOTS = [("welcome", "Return"), ("folder", "Return"), ("replace-question", "Return"),
                   ("finish", "Return"), ("agent-restarted", None)]
UPGRADE_SHOTS = [("welcome", "Return"), ("folder", "Return"), ("finish", "Return"),
                 ("agent-restarted", None)]
UNINSTALL_SHOTS = [("uninstall-confirm", "Return"), ("uninstall-log-question", "Return"),
                   ("uninstall-done", "Return")]


def main():
    setup, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    zip_agent = sys.argv[3:] == ["--zip-agent"]
    upgrade = sys.argv[3:] == ["--upgrade"]
    os.makedirs(out, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix="razuviz-walk-")
    display = os.environ.get("SETUP_WALK_DISPLAY") or ":%d" % (90 + os.getpid() % 9)
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1024x768x24"],
                            stderr=subprocess.DEVNULL)
    env = dict(os.environ, WINEPREFIX=os.path.join(tmp, "prefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d", DISPLAY=display,
               LANG="C.UTF-8")
    env.pop("RAZUVIZ_AGENT_NO_DIALOG", None)
    try:
        time.sleep(2)
        subprocess.run(["wine", "cmd", "/c", "exit", "0"], env=env, timeout=120,
                       capture_output=True)
        shots, name = SHOTS, "setup"
        if zip_agent:
            start_agent_from_zip(setup, tmp, env)
            show_state(env, "with an agent from the zip")
            shots, name = ZIP_AGENT_SHOTS, "setup-zip"
        if upgrade:
            start_installed_agent(setup, tmp, env)
            show_state(env, "with razuviz installed and its agent running")
            setup = newer_setup(setup, tmp)
            shots, name = UPGRADE_SHOTS, "setup-upgrade"
        walk(["wine", setup], shots, out, env, 1, name)
        show_state(env, "after the install")
        local = run(env, ["cmd", "/c", "echo", "%LOCALAPPDATA%"]).strip()
        walk(["wine", local + r"\Programs\razuviz\uninstall.exe"], UNINSTALL_SHOTS, out, env,
             len(shots) + 1, name)
        show_state(env, "after the uninstall")
    finally:
        subprocess.run(["wineserver", "-k"], env=env, timeout=60)
        xvfb.kill()
        shutil.rmtree(tmp, True)


def start_agent_from_zip(setup, tmp, env):
    import glob
    import zipfile
    [archive] = glob.glob(os.path.join(os.path.dirname(setup), "razuviz-*-win64.zip"))
    zipfile.ZipFile(archive).extractall(os.path.join(tmp, "unpacked"))
    os.makedirs(os.path.join(tmp, "save", "steam"))
    agent = "Z:" + os.path.join(tmp, "unpacked", "razuvizw.exe").replace("/", "\\")
    print(run(dict(env, RAZUVIZ_AGENT_NO_DIALOG="1"),
              [agent, "-install", "-nickname", "Ada", "-save-root",
               "Z:" + os.path.join(tmp, "save").replace("/", "\\"), "-interval", "1m"]))
    time.sleep(3)


def start_installed_agent(setup, tmp, env):
    """The setup installed silently and its agent registered, as a player had it."""
    quiet = dict(env, RAZUVIZ_AGENT_NO_DIALOG="1")
    print(run(quiet, ["Z:" + setup.replace("/", "\\"), "/S"]))
    os.makedirs(os.path.join(tmp, "save", "steam"))
    local = run(env, ["cmd", "/c", "echo", "%LOCALAPPDATA%"]).strip()
    print(run(quiet, [local + r"\Programs\razuviz\razuvizw.exe", "-install", "-nickname", "Ada",
                      "-save-root", "Z:" + os.path.join(tmp, "save").replace("/", "\\"),
                      "-interval", "1m"]))
    time.sleep(3)


def newer_setup(setup, tmp):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import test_setup
    return test_setup.newer_setup(setup, tmp)


def walk(command, shots, out, env, first, name):
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for n, (page, key) in enumerate(shots, first):
        time.sleep(6)
        path = os.path.join(out, "%s-%d-%s.png" % (name, n, page))
        subprocess.run(["import", "-display", env["DISPLAY"], "-window", "root", path], check=True,
                       timeout=60)
        print("picture:", path)
        if key:
            subprocess.run(["xdotool", "key", key], env=env, timeout=30)
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()


def run(env, args):
    """What a wine program printed; through a file, as an agent it starts must not hold a pipe."""
    with tempfile.TemporaryFile() as out:
        subprocess.run(["wine"] + args, env=env, stdin=subprocess.DEVNULL, stdout=out,
                       stderr=subprocess.STDOUT, timeout=120)
        out.seek(0)
        return out.read().decode("utf-8", "replace").replace("\r\n", "\n")


def show_state(env, when):
    print("---- %s" % when)
    for key in (r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\razuviz",
                r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"):
        print("reg query %s:\n%s" % (key, run(env, ["reg", "query", key]) or "  (no such key)"))
    local = run(env, ["cmd", "/c", "echo", "%LOCALAPPDATA%"]).strip()
    print(run(env, ["cmd", "/c", "dir", "/b", "/s", local + r"\Programs", local + r"\razuviz"]))


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4) or sys.argv[3:] not in ([], ["--zip-agent"], ["--upgrade"]):
        sys.exit(__doc__)
    main()
