#!/usr/bin/python3
"""Runs one end-to-end suite: run.py <suite> [unittest names...].

RAZUVIZ_BIN names the program. Exits 77 (skipped) when the program or a tool
the suite needs is missing, 0 when every test passed, 1 otherwise.
"""

import os
import shutil
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402

NEEDS = {"tls_h2_proxy": ["openssl", "nghttpx"], "hostile": ["time"]}


def main():
    if len(sys.argv) < 2:
        sys.stderr.write("usage: run.py <suite> [test names]\n")
        return 2
    suite = sys.argv[1]
    if not harness.TARGET.binary or not os.path.exists(harness.TARGET.binary):
        print("skipped: RAZUVIZ_BIN=%r is not a program" % harness.TARGET.binary)
        return harness.SKIP
    missing = [t for t in NEEDS.get(suite, []) if shutil.which(t) is None]
    if missing:
        print("skipped: missing " + ", ".join(missing))
        return harness.SKIP
    loader = unittest.TestLoader()
    names = sys.argv[2:]
    if names:
        tests = loader.loadTestsFromNames(["test_%s.%s" % (suite, n) for n in names])
    else:
        tests = loader.loadTestsFromName("test_" + suite)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(tests)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
