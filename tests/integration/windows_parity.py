"""The Windows zelkor.exe under wine against the same private Postfix and Dovecot as the Linux
zelkor, doing the same jobs: a send with an attachment, a POP3 download with extraction and
deletion, an IMAP listing, and the base64 utilities. What each build produces (the message the
server stored, the files extracted, what is left on the server, standard output) is compared byte
for byte. Only what must differ is set aside first: the headers that name a time or a random
value, and the line ends of standard output, which a Windows console program writes as CR LF.

Run by scripts/test-windows.sh (not by the Linux build's ctest) with
    ZELKOR=<Linux zelkor>  ZELKOR_WINDOWS=<zelkor.exe>  ZELKOR_WINE=<wine64>  WINEPREFIX=<prefix>
"""
import base64
import email
import email.policy
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import servers
from test_pop3 import attachment_messages

LINUX = os.environ.get("ZELKOR", "")
WINDOWS = os.environ.get("ZELKOR_WINDOWS", "")
WINE = os.environ.get("ZELKOR_WINE", "")
RUN_TIMEOUT = 120  # seconds for one run; a first wine start in a new prefix takes a few
PASSWORD = "Pa55-w0rd-xyz"
USERS = {name: PASSWORD for name in ("sendto", "poplinux", "popwindows", "imapuser")}

# Headers whose values name the moment or a random value of one run, or the server's delivery.
_VARYING = re.compile(rb"^(Date|Message-ID|Received|Return-Path|Delivered-To|X-Original-To):.*(\r?\n[ \t].*)*\r?\n",
                      re.IGNORECASE | re.MULTILINE)
# The mailer line names the moment its build was compiled.
_MAILER = re.compile(rb"^X-Mailer: ZELKOR \([^)\r\n]*\)", re.MULTILINE)
_BOUNDARY = re.compile(rb'boundary="?([^";\r\n]+)"?', re.IGNORECASE)


def wine_environment():
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "GATEWAY_INTERFACE")}
    env["WINEDEBUG"] = "-all"
    return env


def comparable(raw):
    """A stored message without what differs from run to run: varying headers out, each MIME
    boundary replaced by its number in order of appearance."""
    text = _MAILER.sub(b"X-Mailer: ZELKOR (<build time>)", _VARYING.sub(b"", raw))
    for number, boundary in enumerate(dict.fromkeys(_BOUNDARY.findall(text))):
        text = text.replace(boundary, b"BOUNDARY-%d" % number)
    return text


# The local time that result lines end with ("Fri Dec 25 00:04:55 2026").
_TIME = re.compile(rb"\b[A-Z][a-z]{2} [A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \d{4}\b")


def lf(output):
    return output.replace(b"\r\n", b"\n")


def untimed(output):
    return _TIME.sub(b"<time>", output)


@unittest.skipUnless(LINUX and WINDOWS and WINE, "ZELKOR, ZELKOR_WINDOWS and ZELKOR_WINE name the two builds and wine")
class WindowsParity(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server_dir = tempfile.mkdtemp(prefix="zelkor-win-")
        cls.dove = servers.Dovecot(os.path.join(cls.server_dir, "dovecot"), users=USERS).__enter__()
        cls.mx = servers.Postfix(os.path.join(cls.server_dir, "postfix"), dovecot=cls.dove).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.mx.__exit__(None, None, None)
        cls.dove.__exit__(None, None, None)
        shutil.rmtree(cls.server_dir, ignore_errors=True)

    def setUp(self):
        # One working folder per build, so that files of one run cannot be taken for the other's.
        self.dirs = {build: tempfile.mkdtemp(prefix="zelkor-win-%s-" % build) for build in ("linux", "windows")}
        for folder in self.dirs.values():
            self.addCleanup(shutil.rmtree, folder, True)

    def run_build(self, build, *args, stdin=b""):
        command = [LINUX, *args] if build == "linux" else [WINE, WINDOWS, *args]
        env = dict(os.environ) if build == "linux" else wine_environment()
        return subprocess.run(command, input=stdin, capture_output=True, cwd=self.dirs[build], env=env,
                              timeout=RUN_TIMEOUT)

    def both(self, *args, stdin=b""):
        """Runs the Linux build, then the Windows build, with the same arguments; both results."""
        results = {}
        for build in ("linux", "windows"):
            results[build] = self.run_build(build, *args, stdin=stdin)
            self.assertEqual(results[build].returncode, 0, "%s: %r" % (build, results[build].stderr))
        return results["linux"], results["windows"]

    def assertSameOutput(self, linux, windows):
        self.assertEqual(untimed(lf(windows.stdout)), untimed(linux.stdout))
        self.assertEqual(untimed(lf(windows.stderr)), untimed(linux.stderr))

    def write(self, name, data):
        for folder in self.dirs.values():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)

    def test_base64_tools_give_the_same_bytes(self):
        data = os.urandom(100_000) + b"\r\n\n\x1a\x00end"  # line ends and ^Z must pass untouched
        linux, windows = self.both("-encode:base64", stdin=data)
        self.assertEqual(windows.stdout, linux.stdout)
        self.assertEqual(base64.b64decode(linux.stdout), data)
        linux, windows = self.both("-decode:base64", stdin=linux.stdout)
        self.assertEqual(windows.stdout, data)
        self.assertEqual(linux.stdout, data)

    def test_send_with_attachment_stores_the_same_message(self):
        address = "sendto@" + servers.DOMAIN
        self.write("data.bin", os.urandom(150_000) + b"\r\n\x1a\n")
        stored = {}
        for build, count in (("linux", 1), ("windows", 2)):
            result = self.run_build(build, "-host:127.0.0.1", "-port:%d" % self.mx.port, "-from:sender@example.org",
                                    "-to:" + address, "-s:Parity attachment", "-msg:First line\\nSecond line",
                                    "-a:data.bin")
            self.assertEqual(result.returncode, 0, "%s: %r" % (build, result.stderr))
            stored[build] = (result, self.dove.wait_for_messages("sendto", count, timeout=30)[count - 1])
        self.assertSameOutput(stored["linux"][0], stored["windows"][0])
        self.assertEqual(comparable(stored["windows"][1]), comparable(stored["linux"][1]))
        part, = email.message_from_bytes(stored["windows"][1], policy=email.policy.default).iter_attachments()
        with open(os.path.join(self.dirs["windows"], "data.bin"), "rb") as f:
            self.assertEqual(part.get_content(), f.read())

    def test_pop3_extraction_and_deletion(self):
        messages = attachment_messages()
        users = {"linux": "poplinux", "windows": "popwindows"}
        for user in users.values():
            for raw in messages:
                self.dove.deliver(user, raw)
        outputs = {}
        for build in ("linux", "windows"):
            os.mkdir(os.path.join(self.dirs[build], "extract"))
            outputs[build] = self.run_build(build, "-host:127.0.0.1", "-port:%d" % self.dove.pop3_port,
                                            "-user:" + users[build], "-pass:" + PASSWORD,
                                            "-extract:extract", "-rm")
            self.assertEqual(outputs[build].returncode, 0, "%s: %r" % (build, outputs[build].stderr))
            self.assertEqual(self.dove.messages(users[build]), [], build)
        self.assertEqual(lf(outputs["windows"].stdout), outputs["linux"].stdout.replace(b"poplinux", b"popwindows"))
        folders = {build: os.path.join(self.dirs[build], "extract") for build in self.dirs}
        names = sorted(os.listdir(folders["linux"]))
        self.assertTrue(names)
        self.assertEqual(sorted(os.listdir(folders["windows"])), names)
        for name in names:
            with open(os.path.join(folders["linux"], name), "rb") as a, open(os.path.join(folders["windows"], name), "rb") as b:
                self.assertEqual(b.read(), a.read(), name)

    def test_imap_listing(self):
        for number in range(3):
            self.dove.deliver("imapuser", b"From: ann@example.test\r\nTo: imapuser@zelkor.test\r\n"
                              b"Subject: listing %d\r\nDate: Mon, 22 Dec 2025 10:00:00 +0000\r\n\r\nbody %d\r\n"
                              % (number, number))
        common = ("-imap", "-host:127.0.0.1", "-port:%d" % self.dove.imap_port, "-user:imapuser", "-pass:" + PASSWORD)
        linux, windows = self.both(*common, "-br")
        self.assertIn(b"listing 2", linux.stdout)
        self.assertSameOutput(linux, windows)
        linux, windows = self.both(*common, "-list:*")
        self.assertIn(b"INBOX", linux.stdout)
        self.assertSameOutput(linux, windows)
        self.assertEqual(len(self.dove.messages("imapuser")), 3)


if __name__ == "__main__":
    unittest.main()
