"""Runs the built zelkor binary in a private folder; shared by the integration tests."""
import os
import shutil
import subprocess
import tempfile
import unittest

ZELKOR = os.environ.get("ZELKOR") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "zelkor")


class ZelkorCase(unittest.TestCase):
    """Each test runs in a fresh folder, which is zelkor's current directory (zelkor.txt)."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zelkor-it-")
        self.env = {k: v for k, v in os.environ.items() if k != "GATEWAY_INTERFACE"}

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, content, mode="w"):
        with open(self.path(name), mode) as f:
            f.write(content)
        return self.path(name)

    def read(self, name, mode="r"):
        with open(self.path(name), mode) as f:
            return f.read()

    def run_zelkor(self, *args, stdin=b"", env=None, timeout=60):
        return subprocess.run([ZELKOR, *args], input=stdin, capture_output=True,
                              cwd=self.dir, env=env or self.env, timeout=timeout)
