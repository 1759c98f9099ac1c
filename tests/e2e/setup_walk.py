#!/usr/bin/python3
"""A new player's walk through the setup on a virtual screen (Xvfb), with a
picture of every page: the setup's pages with Enter pressed on each (the
default button: Next, Install, Finish), the agent's first-start
dialog it opens, then the uninstaller's pages and its question about the log.
For a person to look at; tests/e2e/test_setup.py checks the outcome.

    python3 tests/e2e/setup_walk.py SETUP.exe OUT_FOLDER
Writes OUT_FOLDER/setup-<n>-<page>.png and prints the registry and folders
after the install and after the uninstall. Needs wine, Xvfb, xdotool and
ImageMagick's import.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

SHOTS = [("welcome", "Return"), ("folder", "Return"),
         ("finish", "Return"), ("first-start-dialog", "Escape")]
UNINSTALL_SHOTS = [("uninstall-confirm", "Return"), ("uninstall-log-question", "Return"),
                   ("uninstall-done", "Return")]


def main():
    setup, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix="razuviz-walk-")
    display = ":%d" % (90 + os.getpid() % 9)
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
        walk(["wine", setup], SHOTS, out, env, 1)
        show_state(env, "after the install")
        local = run(env, ["cmd", "/c", "echo", "%LOCALAPPDATA%"]).strip()
        walk(["wine", local + r"\Programs\razuviz\uninstall.exe"], UNINSTALL_SHOTS, out, env,
             len(SHOTS) + 1)
        show_state(env, "after the uninstall")
    finally:
        subprocess.run(["wineserver", "-k"], env=env, timeout=60)
        xvfb.kill()
        shutil.rmtree(tmp, True)


def walk(command, shots, out, env, first):
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for n, (page, key) in enumerate(shots, first):
        time.sleep(6)
        path = os.path.join(out, "setup-%d-%s.png" % (n, page))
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
    return subprocess.run(["wine"] + args, env=env, capture_output=True, text=True,
                          timeout=120).stdout.replace("\r\n", "\n")


def show_state(env, when):
    print("---- %s" % when)
    for key in (r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\razuviz",
                r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"):
        print("reg query %s:\n%s" % (key, run(env, ["reg", "query", key]) or "  (no such key)"))
    local = run(env, ["cmd", "/c", "echo", "%LOCALAPPDATA%"]).strip()
    print(run(env, ["cmd", "/c", "dir", "/b", "/s", local + r"\Programs", local + r"\razuviz"]))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main()
