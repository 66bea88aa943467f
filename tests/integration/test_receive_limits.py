"""The zelkor binary against mail servers whose answer never ends: the run gives the answer up at
its limit with a clear line, keeps the message (no deletion) and ends with result 1, within
bounded memory. And a message file larger than all a message may hold in memory: its attachment
streams to its file whole, in little memory."""
import base64
import hashlib
import os
import resource
import subprocess
import threading
import unittest

from scripted_server import ScriptedServer
from zelkor_run import ZELKOR, ZelkorCase

BYTE_LIMIT_LINE = b"The server's answer does not end: more than 268435456 bytes, given up"

POP3_LOGIN = [("send", b"+OK ready\r\n"), ("expect", b"USER alice"), ("send", b"+OK\r\n"),
              ("expect", b"PASS secret"), ("send", b"+OK\r\n"), ("expect", b"STAT"),
              ("send", b"+OK 1 120\r\n"), ("expect", b"LIST"), ("send", b"+OK\r\n1 120\r\n.\r\n")]

IMAP_SELECTED = [("send", b"* OK ready\r\n"), ("expect", b"1 CAPABILITY"),
                 ("send", b"* CAPABILITY IMAP4rev1\r\n1 OK done\r\n"), ("expect", b'2 LOGIN "alice" "secret"'),
                 ("send", b"2 OK [CAPABILITY IMAP4rev1] logged in\r\n"), ("expect", b'3 SELECT "INBOX"'),
                 ("send", b"* 1 EXISTS\r\n3 OK [READ-WRITE] selected\r\n"), ("expect", b"4 FETCH 1:1 (UID RFC822.SIZE)"),
                 ("send", b"* 1 FETCH (UID 7 RFC822.SIZE 120)\r\n4 OK done\r\n")]


class ReceiveLimits(ZelkorCase):
    def receive(self, server, *extra):
        return self.run_zelkor("-host:127.0.0.1", f"-port:{server.port}", "-user:alice", "-pass:secret",
                               "-rm", *extra, timeout=120)

    def test_pop3_message_without_its_end_line(self):
        endless = b"a line of a message that never ends, " * 26 + b"\r\n"
        with ScriptedServer(POP3_LOGIN + [("expect", b"RETR 1"), ("send", b"+OK\r\nSubject: endless\r\n\r\n"),
                                          ("send_forever", endless)], timeout=60) as server:
            r = self.receive(server)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(BYTE_LIMIT_LINE + b"\n", r.stderr)
        self.assertIn(b"Could not retrieve message (1/1)", r.stderr)
        self.assertTrue(server.gave_up, server.failures)
        self.assertNotIn(b"DELE", bytes(server.received))
        # The message keeps at most 128 MiB; the rest of the answer is read and dropped.
        self.assertLess(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, 512 * 1024)

    def test_imap_literal_announced_beyond_the_limit(self):
        with ScriptedServer(IMAP_SELECTED + [("expect", b"5 UID FETCH 7 (UID FLAGS BODY[])"),
                                             ("send", b"* 1 FETCH (UID 7 BODY[] {2147483648}\r\n"),
                                             ("send_forever", b"Subject: x\r\n" * 100)], timeout=60) as server:
            r = self.receive(server, "-imap")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(BYTE_LIMIT_LINE + b"\n", r.stderr)
        self.assertTrue(server.gave_up, server.failures)
        self.assertNotIn(b"STORE", bytes(server.received))
        self.assertLess(server.sent_forever, 64 * 1024 * 1024, "nothing of the literal is read")

    def test_an_attachment_beyond_the_held_limit_is_extracted_whole(self):
        # 160 MiB: more than the 128 MiB a message may hold, which once stopped the extraction
        # ("Could not retrieve message (1/1), error= 0") after taking 230 MiB of memory.
        size, block = 160 << 20, 57 * 16384
        digest = hashlib.sha256()
        with open(self.path("big.eml"), "wb") as f:
            f.write(b"Subject: big\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\ntext\n"
                    b"--b\nContent-Type: application/octet-stream; name=big.bin\n"
                    b"Content-Transfer-Encoding: base64\n\n")
            chunk = os.urandom(block)
            for _ in range(size // block):
                digest.update(chunk)
                f.write(base64.encodebytes(chunk))
            f.write(b"--b--\n")
        os.mkdir(self.path("parts"))
        with open(self.path("out.txt"), "wb") as out, open(self.path("err.txt"), "wb") as err:
            proc = subprocess.Popen([ZELKOR, "-mail", "-host:big.eml", "-port:", "-extract:parts", "-q"],
                                    cwd=self.dir, env=self.env, stdout=out, stderr=err)
        # Reaped here for the child's own peak memory (not the largest of every child so far).
        timer = threading.Timer(300, proc.kill)
        timer.start()
        _, status, usage = os.wait4(proc.pid, 0)
        timer.cancel()
        proc.returncode = os.waitstatus_to_exitcode(status)
        out, err = self.read("out.txt", "rb"), self.read("err.txt", "rb")
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(err, b"")
        self.assertIn(b"Attachment: big.bin (%d bytes) (application/octet-stream)\n" % (size // block * block), out)
        got = hashlib.sha256()
        with open(self.path("parts/big.bin"), "rb") as f:
            for piece in iter(lambda: f.read(1 << 20), b""):
                got.update(piece)
        self.assertEqual(got.hexdigest(), digest.hexdigest())
        self.assertLess(usage.ru_maxrss, 32 * 1024)  # KiB


if __name__ == "__main__":
    unittest.main()
