"""The zelkor binary against scripted SMTP servers that misbehave: a clear failure line, exit code
1, and never a false "Sent" line."""
import unittest

from scripted_server import ScriptedServer
from zelkor_run import ZelkorCase

GREETING = [("send", b"220 scripted ESMTP\r\n"), ("expect", b"EHLO "),
            ("send", b"250-scripted\r\n250 8BITMIME\r\n")]
ENVELOPE = GREETING + [("expect", b"MAIL FROM:<a@example.org>"), ("send", b"250 ok\r\n"),
                       ("expect", b"RCPT TO:<b@example.org>"), ("send", b"250 ok\r\n"),
                       ("expect", b"DATA"), ("send", b"354 go\r\n")]


class SendFailures(ZelkorCase):
    def send(self, server, *extra):
        return self.run_zelkor("-host:127.0.0.1", f"-port:{server.port}", "-from:a@example.org",
                               "-to:b@example.org", "-msg:hello", *extra, timeout=60)

    def test_server_drops_the_connection_mid_data(self):
        with ScriptedServer(ENVELOPE + [("read_until", b"hello"), ("close",)]) as server:
            r = self.send(server, "-a:" + self.write("big.bin", b"x" * 3_000_000, "wb"))
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Could not send:  error= ", r.stderr)
        self.assertNotIn(b"Sent ", r.stdout)

    def test_refusal_after_the_final_dot(self):
        with ScriptedServer(ENVELOPE + [("read_until", b"\r\n.\r\n"), ("send", b"552 too big\r\n"),
                                        ("expect", b"QUIT"), ("send", b"221 bye\r\n")]) as server:
            r = self.send(server)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, b"Could not send:  error= -1\nStatus: 552 too big\n")
        self.assertNotIn(b"Sent ", r.stdout)

    def test_non_numeric_reply_to_the_final_dot_is_no_success(self):
        with ScriptedServer(ENVELOPE + [("read_until", b"\r\n.\r\n"), ("send", b"what?\r\n"),
                                        ("expect", b"QUIT"), ("send", b"221 bye\r\n")]) as server:
            r = self.send(server)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Could not send:  error= 0\n", r.stderr)
        self.assertNotIn(b"Sent ", r.stdout)

    def test_refused_greeting(self):
        with ScriptedServer([("send", b"554 go away\r\n"), ("close",)]) as server:
            r = self.send(server)
        self.assertEqual(r.returncode, 1)
        self.assertNotIn(b"Sent ", r.stdout)

    def test_message_goes_out_exactly(self):
        with ScriptedServer(ENVELOPE + [("read_until", b"\r\n.\r\n"), ("send", b"250 queued\r\n"),
                                        ("expect", b"QUIT"), ("send", b"221 bye\r\n")]) as server:
            r = self.send(server, "-s:exact", "-msg:.one\\n..two\\nthree")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(server.failures, [])
        data = bytes(server.received)
        body = data[data.index(b"\r\n\r\n") + 4:]
        self.assertNotIn(b"\n", body.replace(b"\r\n", b""), "every line ends with CR LF")
        self.assertTrue(data.endswith(b"\r\n.\r\nQUIT\r\n"))
        self.assertIn(b"Subject: exact\r\n", data)


if __name__ == "__main__":
    unittest.main()
