#!/usr/bin/python3
"""Writes razuviz's man page: the fixed text of the template with the options
as the built program lists them (razuviz -h).

    make_manpage.py <razuviz> <version> <template> <output>
"""

import os
import re
import subprocess
import sys


def roff_escape(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    # A line starting with . or ' would be a request.
    return re.sub(r"^([.'])", r"\\&\1", text, flags=re.M)


def options_section(usage):
    """'  -name type\\n    \\tdescription' pairs as .TP entries."""
    out = []
    lines = usage.splitlines()[1:]  # "Usage of razuviz:"
    for line in lines:
        if line.startswith("  -"):
            name, _, kind = line.strip().partition(" ")
            entry = "\\fB%s\\fR" % roff_escape(name)
            if kind:
                entry += " \\fI%s\\fR" % roff_escape(kind)
            out.append(".TP\n" + entry)
        elif line.strip():
            out.append(roff_escape(line.strip()))
    return "\n".join(out)


def main():
    program, version, template, output = sys.argv[1:5]
    # The default save folder follows the player's home: show it as ~.
    env = {k: v for k, v in os.environ.items() if k not in ("HOME", "APPDATA")}
    env["HOME"] = "~"
    # Named "razuviz" as once installed: the listing starts "Usage of <name>:".
    usage = subprocess.run(["razuviz", "-h"], executable=program, env=env, capture_output=True, text=True,
                           timeout=30, check=True).stderr
    if not usage.startswith("Usage of razuviz:"):
        sys.exit("make_manpage.py: unexpected usage text from %s: %r" % (program, usage[:200]))
    with open(template, encoding="utf-8") as f:
        text = f.read()
    text = text.replace("@VERSION@", version).replace("@OPTIONS@", options_section(usage))
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
