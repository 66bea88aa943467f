"""The zelkor binary against mail servers whose answer never ends: the run gives the answer up at
its limit with a clear line, keeps the message (no deletion) and ends with result 1, within
bounded memory."""
import resource
import unittest

from scripted_server import ScriptedServer
from zelkor_run import ZelkorCase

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


if __name__ == "__main__":
    unittest.main()
