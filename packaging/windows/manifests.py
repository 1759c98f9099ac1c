#!/usr/bin/python3
"""Writes the package managers' manifests for the Windows downloads:
  OUT/winget/Brindlemoor.razuviz.yaml                  (version)
  OUT/winget/Brindlemoor.razuviz.installer.yaml        (the setup, silent switches)
  OUT/winget/Brindlemoor.razuviz.locale.en-US.yaml     (default locale)
  OUT/scoop/razuviz.json                               (the zip)

    manifests.py --version V --setup SETUP.exe --zip ZIP --download-base URL --out OUT
"""

import argparse
import hashlib
import json
import os

IDENTIFIER = "Brindlemoor.razuviz"
MANIFEST_VERSION = "1.6.0"
PUBLISHER = "Brindlemoor players"
DESCRIPTION = "uploads Brindlemoor run files to the scoring service"
# winget runs the setup silently (/S), which starts nothing and asks nothing;
# Scoop unpacks the zip and starts nothing either.
INSTALLATION_NOTES = ("razuviz is installed but not started. Start it from the Start menu "
                      "(\"razuviz\"): it asks for your nickname, then uploads your runs in the "
                      "background and starts at every log-on.")


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def yaml(fields):
    """The manifests' YAML: plain scalars quoted as JSON strings, which YAML reads."""
    lines = []
    for key, value in fields:
        if isinstance(value, list):
            lines.append("%s:" % key)
            for item in value:
                if isinstance(item, str):
                    lines.append("- %s" % json.dumps(item))
                    continue
                first = True
                for k, v in item:
                    lines.append("%s%s: %s" % ("- " if first else "  ", k, json.dumps(v)))
                    first = False
        elif isinstance(value, dict):
            lines.append("%s:" % key)
            lines.extend("  %s: %s" % (k, json.dumps(v)) for k, v in value.items())
        else:
            lines.append("%s: %s" % (key, json.dumps(value)))
    return "\n".join(lines) + "\n"


def winget(args):
    head = [("PackageIdentifier", IDENTIFIER), ("PackageVersion", args.version)]
    tail = [("ManifestVersion", MANIFEST_VERSION)]
    setup_url = args.download_base + os.path.basename(args.setup)
    return {
        IDENTIFIER + ".yaml": head + [("DefaultLocale", "en-US"), ("ManifestType", "version")] + tail,
        IDENTIFIER + ".installer.yaml": head + [
            ("InstallerType", "nullsoft"), ("Scope", "user"),
            ("InstallModes", ["interactive", "silent", "silentWithProgress"]),
            ("InstallerSwitches", {"Silent": "/S", "SilentWithProgress": "/S"}),
            ("UpgradeBehavior", "install"), ("ProductCode", "razuviz"),
            ("Installers", [[("Architecture", "x64"), ("InstallerUrl", setup_url),
                             ("InstallerSha256", sha256(args.setup).upper())]]),
            ("ManifestType", "installer")] + tail,
        IDENTIFIER + ".locale.en-US.yaml": head + [
            ("PackageLocale", "en-US"), ("Publisher", PUBLISHER), ("PackageName", "razuviz"),
            ("License", "MIT"), ("ShortDescription", DESCRIPTION),
            ("InstallationNotes", INSTALLATION_NOTES),
            ("ManifestType", "defaultLocale")] + tail,
    }


def scoop(args):
    return {
        "version": args.version,
        "description": DESCRIPTION,
        "license": "MIT",
        "url": args.download_base + os.path.basename(args.zip),
        "hash": sha256(args.zip),
        "bin": ["razuviz.exe"],
        "shortcuts": [["razuvizw.exe", "razuviz"]],
        "notes": INSTALLATION_NOTES,
    }


def main():
    parser = argparse.ArgumentParser()
    for name in ("--version", "--setup", "--zip", "--download-base", "--out"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    if not args.download_base.endswith("/"):
        args.download_base += "/"
    os.makedirs(os.path.join(args.out, "winget"), exist_ok=True)
    os.makedirs(os.path.join(args.out, "scoop"), exist_ok=True)
    for name, fields in winget(args).items():
        with open(os.path.join(args.out, "winget", name), "w", newline="\n") as f:
            f.write("# Made by scripts/release.sh.\n" + yaml(fields))
    with open(os.path.join(args.out, "scoop", "razuviz.json"), "w", newline="\n") as f:
        json.dump(scoop(args), f, indent=2)
        f.write("\n")


if __name__ == "__main__":
    main()
