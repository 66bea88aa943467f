"""What a person at a terminal gets and a script never sees: the progress line on standard error
(drawn only when it is a terminal, here a pseudo-terminal from the pty module), the hint lines,
and "--help"/"--version" as the only argument."""
import os
import pty
import select
import subprocess
import unittest

import shutil
import tempfile

from scripted_server import ScriptedServer
from servers import Dovecot
from zelkor_run import ZELKOR, ZelkorCase

SMTP = [("send", b"220 scripted ESMTP\r\n"), ("expect", b"EHLO "),
        ("send", b"250-scripted\r\n250 8BITMIME\r\n"),
        ("expect", b"MAIL FROM:<a@example.org>"), ("send", b"250 ok\r\n"),
        ("expect", b"RCPT TO:<b@example.org>"), ("send", b"250 ok\r\n"),
        ("expect", b"DATA"), ("send", b"354 go\r\n"),
        ("read_until", b"\r\n.\r\n"), ("send", b"250 queued\r\n"),
        ("expect", b"QUIT"), ("send", b"221 bye\r\n")]

ERASE = b"\x1b[K"


def pop3_script(message):
    size = str(len(message)).encode()
    return [("send", b"+OK ready\r\n"), ("expect", b"USER me"), ("send", b"+OK\r\n"),
            ("expect", b"PASS pw"), ("send", b"+OK\r\n"),
            ("expect", b"STAT"), ("send", b"+OK 1 " + size + b"\r\n"),
            ("expect", b"LIST"), ("send", b"+OK\r\n1 " + size + b"\r\n.\r\n"),
            ("expect", b"RETR 1"), ("send", b"+OK\r\n" + message + b".\r\n"),
            ("expect", b"QUIT"), ("send", b"+OK bye\r\n")]


def big_message(lines=40_000):
    body = b"".join(b"line %06d of a long message body\r\n" % i for i in range(lines))
    return b"From: a@example.org\r\nTo: me@example.org\r\nSubject: big\r\n\r\n" + body


class TerminalCase(ZelkorCase):
    def run_on_terminal(self, *args, timeout=60):
        """zelkor with standard error on a pseudo-terminal and standard output on a pipe:
        (exit code, standard output, every byte written to the terminal)."""
        master, slave = pty.openpty()
        out_file = open(self.path("stdout.bin"), "w+b")  # a file, so that no pipe can fill up
        proc = subprocess.Popen([ZELKOR, *args], stdin=subprocess.DEVNULL, stdout=out_file,
                                stderr=slave, cwd=self.dir, env=self.env)
        os.close(slave)
        terminal = bytearray()
        try:
            while True:
                ready, _, _ = select.select([master], [], [], timeout)
                if not ready:
                    proc.kill()
                    self.fail("zelkor did not finish")
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # the terminal's last writer has gone
                    break
                if not chunk:
                    break
                terminal += chunk
        finally:
            os.close(master)
        code = proc.wait(timeout)
        out_file.seek(0)
        out = out_file.read()
        out_file.close()
        return code, out, bytes(terminal)


class ProgressLine(TerminalCase):
    def send_big(self, run, *extra):
        attachment = self.write("big.bin", os.urandom(3 * 1024 * 1024), "wb")
        with ScriptedServer(SMTP) as server:
            result = run("-host:127.0.0.1", f"-port:{server.port}", "-from:a@example.org",
                         "-to:b@example.org", "-s:big", "-msg:see attached", "-a:" + attachment, *extra)
        self.assertEqual(server.failures, [])
        return result, bytes(server.received)

    def test_a_large_send_draws_the_line_on_a_terminal_and_clears_it(self):
        (code, out, terminal), wire = self.send_big(self.run_on_terminal)
        self.assertEqual(code, 0, terminal)
        self.assertTrue(out.startswith(b"Sent "), out)
        self.assertIn(b"\rSending [", terminal)
        self.assertIn(b"of 3.0 MiB", terminal)
        self.assertTrue(terminal.endswith(b"\r" + ERASE), terminal[-200:])
        # Each drawing is one line redrawn in place: no line feed on the terminal at all.
        self.assertNotIn(b"\n", terminal)
        self.assertTrue(wire.endswith(b"\r\n.\r\nQUIT\r\n"))

    def test_no_line_when_standard_error_is_no_terminal(self):
        r = self.send_big(lambda *a: self.run_zelkor(*a))[0]
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        self.assertTrue(r.stdout.startswith(b"Sent "))
        self.assertNotIn(b"\x1b", r.stdout)

    def test_no_line_with_quiet_log_or_verbose(self):
        for extra in (["-q"], ["-log:" + self.path("run.log")], ["-v"]):
            with self.subTest(extra=extra):
                (code, _out, terminal), _ = self.send_big(self.run_on_terminal, *extra)
                self.assertEqual(code, 0)
                self.assertNotIn(b"Sending [", terminal)
                self.assertNotIn(ERASE, terminal)
        with open(self.path("run.log"), "rb") as f:
            self.assertNotIn(b"\x1b", f.read())

    def test_a_small_send_draws_nothing(self):
        with ScriptedServer(SMTP) as server:
            code, out, terminal = self.run_on_terminal(
                "-host:127.0.0.1", f"-port:{server.port}", "-from:a@example.org",
                "-to:b@example.org", "-msg:short")
        self.assertEqual(code, 0)
        self.assertTrue(out.startswith(b"Sent "))
        self.assertEqual(terminal, b"")

    def test_the_meter_file_keeps_its_format(self):
        meter = self.path("meter.txt")
        (code, _out, terminal), _ = self.send_big(self.run_on_terminal, "-meter:" + meter)
        self.assertEqual(code, 0)
        self.assertIn(b"Sending [", terminal)
        with open(meter) as f:
            self.assertRegex(f.read(), r"^\d+\n$")

    def test_a_pop3_download_shows_message_number_and_size(self):
        message = big_message()
        args = ["-host:127.0.0.1", "-user:me", "-pass:pw", "-file:" + self.path("saved.txt")]
        with ScriptedServer(pop3_script(message)) as server:
            code, out, terminal = self.run_on_terminal(*args, f"-port:{server.port}")
        self.assertEqual(server.failures, [])
        self.assertEqual(code, 0, terminal)
        self.assertIn(b"\rReceiving 1/1 [", terminal)
        self.assertIn(b"of %.1f MiB" % (len(message) / 1048576), terminal)
        self.assertTrue(terminal.endswith(b"\r" + ERASE))
        with ScriptedServer(pop3_script(message)) as server:
            plain = self.run_zelkor(*args, f"-port:{server.port}")
        self.assertEqual(plain.stdout, out, "standard output is the same with or without a terminal")
        self.assertEqual(plain.stderr, b"")

    def test_extracting_a_folder_of_messages(self):
        inbox = self.path("inbox")
        os.mkdir(inbox)
        for i in range(3):
            with open(os.path.join(inbox, f"m{i}.eml"), "wb") as f:
                f.write(big_message(2000))
        os.mkdir(self.path("out"))
        args = ["-mail", "-host:" + inbox + "/", "-port:.eml", "-extract:" + self.path("out"), "-q"]
        code, _out, terminal = self.run_on_terminal(*args[:-1])
        self.assertEqual(code, 0, terminal)
        self.assertIn(b"\rReading 1/3 [", terminal)
        code, _out, terminal = self.run_on_terminal(*args)
        self.assertEqual(code, 0)
        self.assertEqual(terminal, b"", "-q: no line")


def closed_port():
    """A loopback port that nothing listens on (bound, then closed)."""
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class ImapDownload(TerminalCase):
    """The receive loop's line over a real IMAP server (sizes from its RFC822.SIZE answers)."""

    @classmethod
    def setUpClass(cls):
        cls.server_dir = tempfile.mkdtemp(prefix="zelkor-term-")
        cls.dove = Dovecot(os.path.join(cls.server_dir, "dovecot"), users={"t1": "pw"}).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.dove.__exit__(None, None, None)
        shutil.rmtree(cls.server_dir, ignore_errors=True)

    def test_imap_download_on_a_terminal(self):
        for _ in range(2):
            self.dove.deliver("t1", big_message())
        args = ["-imap", "-host:127.0.0.1", f"-port:{self.dove.imap_port}", "-user:t1", "-pass:pw",
                "-file:" + self.path("saved.txt")]
        code, out, terminal = self.run_on_terminal(*args)
        self.assertEqual(code, 0, terminal)
        self.assertIn(b"\rReceiving 1/2 [", terminal)
        self.assertIn(b" of 2.", terminal)  # the two messages, 2.6 MiB or so
        self.assertTrue(terminal.endswith(b"\r" + ERASE))
        plain = self.run_zelkor(*args)
        self.assertEqual(plain.returncode, 0)
        self.assertEqual(plain.stderr, b"")
        self.assertEqual(plain.stdout, out)


class Hints(TerminalCase):
    """Each common mistake: its error line exactly as a script sees it, and the hint on a line of
    its own after it on a terminal only."""

    def cases(self):
        port = closed_port()
        pop3_refusal = [("send", b"+OK ready\r\n"), ("expect", b"USER me"), ("send", b"+OK\r\n"),
                        ("expect", b"PASS pw"), ("send", b"-ERR [AUTH] wrong password\r\n"),
                        ("expect", b"QUIT"), ("send", b"+OK\r\n")]
        return [
            (None, ["-host:127.0.0.1", f"-port:{port}", "-from:a@example.org", "-to:b@example.org", "-msg:x"],
             f"Could not connect to server: 127.0.0.1:{port}, error= -10061\n",
             "hint: nothing accepts connections at 127.0.0.1:%d; check the server (-host:) and the port "
             "(-port:, or -ssl for the TLS ports)\n" % port),
            (None, ["-host:127.0.0.1", f"-port:{port}", "-user:me", "-pass:pw"],
             f"Could not connect to: 127.0.0.1:{port}, error= -10061\n", "hint: nothing accepts"),
            (None, ["-to:b@example.org", "-msg:x"], "Missing from address\n",
             "hint: name the sender with -from:you@example.org (to receive mail, give -user: and -pass:)\n"),
            (None, ["-from:a@example.org", "-msg:x"], "Missing to address\n",
             "hint: name a recipient with -to:someone@example.org, or a file of them with -tolist:\n"),
            (pop3_refusal, ["-host:127.0.0.1", "-user:me", "-pass:pw"],
             "Could not log in as 'me' to: 127.0.0.1:{port}\n-ERR [AUTH] wrong password\n",
             "hint: the line above is the server's own reply; check -user: and -pass:\n"),
        ]

    def run_case(self, script, args, run):
        if script is None:
            return run(*args), None
        with ScriptedServer(script) as server:
            result = run(*args, f"-port:{server.port}")
        return result, server.port

    def test_hint_after_the_line_on_a_terminal_only(self):
        for script, args, error, hint in self.cases():
            with self.subTest(args=args):
                (code, _out, terminal), port = self.run_case(script, args, self.run_on_terminal)
                error_text = error.replace("{port}", str(port))
                shown = terminal.replace(b"\r\n", b"\n").decode()
                self.assertEqual(code, 1)
                self.assertTrue(shown.startswith(error_text + hint), shown)
                plain, port = self.run_case(script, args, lambda *a: self.run_zelkor(*a))
                self.assertEqual(plain.returncode, 1)
                self.assertEqual(plain.stderr.decode(), error.replace("{port}", str(port)))


class HelpAndVersion(ZelkorCase):
    def test_help_alone_prints_the_usage_and_the_manual_page(self):
        usage = self.run_zelkor().stdout
        for word in ("--help", "-h"):
            with self.subTest(word=word):
                r = self.run_zelkor(word)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stderr, b"")
                self.assertTrue(r.stdout.startswith(usage))
                self.assertEqual(r.stdout[len(usage):], b"Every option, zelkor.txt keyword and example: man zelkor\n")

    def test_version(self):
        r = self.run_zelkor("--version")
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout.decode(), r"^zelkor, built \d{4}-\d\d-\d\d\n$")

    def test_help_with_other_words_is_what_it_always_was(self):
        r = self.run_zelkor("--help", "-q")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, b"")
        self.assertEqual(r.stderr, b"Missing from address\n")


if __name__ == "__main__":
    unittest.main()
