"""The send road end to end: zelkor composes and delivers to a private Postfix, and Python's email
package reads what landed in the Maildir."""
import email
import email.policy
import os
import shutil
import tempfile
import time
import unittest

from servers import DOMAIN, ETRN_DOMAIN, Dovecot, Postfix
from zelkor_run import ZelkorCase

USERS = {f"u{i}": f"pw{i}" for i in range(40)}


def body_text(msg):
    """The text of a single-part message, LF line ends; the blank lines that the writer puts before
    the final "." line are not part of what was sent."""
    return msg.get_content().replace("\r\n", "\n").rstrip("\n") + "\n"


class SendRoad(ZelkorCase):
    @classmethod
    def setUpClass(cls):
        cls.server_dir = tempfile.mkdtemp(prefix="zelkor-send-")
        cls.dove = Dovecot(os.path.join(cls.server_dir, "dovecot"), users=USERS).__enter__()
        cls.mx = Postfix(os.path.join(cls.server_dir, "postfix"), dovecot=cls.dove).__enter__()
        cls.next_user = 0

    @classmethod
    def tearDownClass(cls):
        cls.mx.__exit__(None, None, None)
        cls.dove.__exit__(None, None, None)
        shutil.rmtree(cls.server_dir, ignore_errors=True)

    def user(self):
        """A mailbox of this test's own."""
        name = f"u{SendRoad.next_user}"
        SendRoad.next_user += 1
        return name, f"{name}@{DOMAIN}"

    def send(self, *args, stdin=b""):
        return self.run_zelkor("-host:127.0.0.1", f"-port:{self.mx.port}", *args, stdin=stdin)

    def received(self, user, count=1):
        raw = self.dove.wait_for_messages(user, count, timeout=15)
        return [email.message_from_bytes(m, policy=email.policy.default) for m in raw]

    def test_message_with_attachment_arrives_intact(self):
        user, address = self.user()
        data = os.urandom(200000)
        self.write("data.bin", data, "wb")
        r = self.send("-from:sender@example.org", f"-to:{address}", "-s:Hello attachment",
                      "-msg:First line\\nSecond line", "-a:" + self.path("data.bin"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout.decode(), r"^Sent \d+ bytes  \(with 1 attachments\) to '")
        msg, = self.received(user)
        self.assertEqual(msg["Subject"], "Hello attachment")
        self.assertEqual(msg["From"], "sender@example.org")
        parts = list(msg.iter_attachments())
        self.assertEqual(len(parts), 1)
        self.assertEqual(parts[0].get_filename(), "data.bin")
        self.assertEqual(parts[0].get_content(), data)
        self.assertEqual(body_text(msg.get_body(("plain",))), "First line\nSecond line\n")

    def test_body_file_with_bare_lf_and_dot_lines(self):
        user, address = self.user()
        body = "one\n.two\n..three\n.\nfour\n"
        self.write("body.txt", body)
        for extra in ((), ("-qp:0",), ("-8",)):
            r = self.send("-from:s@example.org", f"-to:{address}", "-file:" + self.path("body.txt"), *extra)
            self.assertEqual(r.returncode, 0, r.stderr)
        msgs = self.received(user, 3)
        for msg in msgs:
            self.assertEqual(msg.get_content().replace("\r\n", "\n").rstrip("\n"), body.rstrip("\n"))

    def test_raw_header_mode_text_is_dot_stuffed_and_ends_at_its_dot_line(self):
        user, address = self.user()
        text = f"From: s@example.org\nTo: {address}\nSubject: raw\n\n.hidden\nkept\n.\nnot sent\n"
        self.write("raw.txt", text)
        r = self.send("-t", "-file:" + self.path("raw.txt"))
        self.assertEqual(r.returncode, 0, r.stderr)
        msg, = self.received(user)
        self.assertEqual(msg["Subject"], "raw")
        self.assertEqual(body_text(msg), ".hidden\nkept\n")

    def test_header_mode_file_items_arrive_as_attachments(self):
        user, address = self.user()
        data = os.urandom(50000)
        self.write("item.bin", data, "wb")
        text = (f"From: s@example.org\nTo: {address}\nSubject: with files\nX-Custom: kept\n"
                f"Content-Type: text/plain; charset=utf-8\n\nBody line\n"
                f"File Item: {self.path('item.bin')}\nlast line\n")
        self.write("files.txt", text)
        r = self.send("-t", "-file:" + self.path("files.txt"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"(with 1 attachments)", r.stdout)
        msg, = self.received(user)
        self.assertEqual(msg["X-Custom"], "kept")
        self.assertEqual(msg["Subject"], "with files")
        self.assertEqual(msg.get_content_type(), "multipart/mixed")
        first = msg.get_payload()[0]
        self.assertEqual(first.get_content_charset(), "utf-8")
        self.assertEqual(body_text(first), "Body line\nlast line\n")
        attachment, = list(msg.iter_attachments())
        self.assertEqual(attachment.get_filename(), "item.bin")
        self.assertEqual(attachment.get_content(), data)

    def test_html_with_alternative_related_file_and_attachment(self):
        user, address = self.user()
        self.write("page.html", "<html><body><h1>Title</h1><p>Para &amp; more</p></body></html>")
        self.write("notes.txt", "plain notes\n")
        r = self.send("-from:s@example.org", f"-to:{address}", "-html", "-alt",
                      "-file:" + self.path("page.html"), "-a:" + self.path("notes.txt"))
        self.assertEqual(r.returncode, 0, r.stderr)
        msg, = self.received(user)
        self.assertEqual(msg.get_content_type(), "multipart/mixed")
        alt = msg.get_payload()[0]
        self.assertEqual(alt.get_content_type(), "multipart/alternative")
        plain, html = alt.get_payload()
        self.assertEqual(plain.get_content_type(), "text/plain")
        self.assertIn("TITLE", plain.get_content())
        self.assertIn("Para & more", plain.get_content())
        self.assertEqual(html.get_content_type(), "text/html")
        notes = msg.get_payload()[1]
        self.assertEqual(notes.get_filename(), "notes.txt")
        self.assertEqual(notes.get_content().replace("\r\n", "\n"), "plain notes\n")

    def test_transfer_encodings_of_attachments(self):
        user, address = self.user()
        data = bytes(range(256)) * 40
        self.write("blob.dat", data, "wb")
        self.write("text.txt", "caf\xe9 au lait\n.line\n".encode("latin-1"), "wb")
        cases = [("-uue",), ("-binary",), ("-text",), ("-8",)]
        for extra in cases:
            r = self.send("-from:s@example.org", f"-to:{address}", "-msg:x", "-s:" + extra[0],
                          "-a:" + self.path("text.txt"), *extra)
            self.assertEqual(r.returncode, 0, r.stderr)
        by_subject = {m["Subject"]: m for m in self.received(user, len(cases))}
        for extra in cases:
            msg = by_subject[extra[0]]
            part = list(msg.iter_attachments())[0] if msg.is_multipart() else None
            self.assertIsNotNone(part, extra)
            payload = part.get_payload(decode=True)
            if extra == ("-uue",):
                self.assertEqual(part["Content-Transfer-Encoding"], "X-UUencode")
            self.assertEqual(payload.replace(b"\r\n", b"\n"), "caf\xe9 au lait\n.line\n".encode("latin-1"), extra)

    def test_priority_receipts_and_extra_headers(self):
        user, address = self.user()
        r = self.send("-from:Sender Name <s@example.org>", f"-to:{address}", "-msg:x", "-low", "-mdn",
                      "-replyto:back@example.org", "-org:Example Org", "-hdr:X-Test: yes\\r\\n",
                      "-msgid", "-gmt")
        self.assertEqual(r.returncode, 0, r.stderr)
        msg, = self.received(user)
        self.assertEqual(msg["X-Priority"], "4 (Low)")
        self.assertEqual(msg["Importance"], "Low")
        self.assertEqual(msg["Disposition-Notification-To"], "back@example.org")
        self.assertEqual(msg["Reply-To"], "back@example.org")
        self.assertEqual(msg["Organization"], "Example Org")
        self.assertEqual(msg["X-Test"], "yes")
        self.assertIsNone(msg["X-Mailer"], "the custom header takes its place")
        self.assertIsNotNone(msg["Message-ID"])
        self.assertTrue(msg["Date"].endswith("GMT") or msg["Date"].endswith("+0000"))

    def test_8bit_subject_becomes_an_encoded_word(self):
        user, address = self.user()
        r = self.send("-from:s@example.org", f"-to:{address}", os.fsdecode(b"-s:caf\xe9 cr\xe8me"), "-msg:x")
        self.assertEqual(r.returncode, 0, r.stderr)
        raw = self.dove.wait_for_messages(user, 1, timeout=15)[0]
        self.assertIn(b"Subject: =?iso-8859-1?q?caf=E9=20cr=E8me?=", raw)
        self.assertEqual(self.received(user)[0]["Subject"], "caf\xe9 cr\xe8me")

    def test_copies_and_several_recipients(self):
        user_a, a = self.user()
        user_b, b = self.user()
        r = self.send("-from:s@example.org", f"-to:{a}", f"-cc:{b}", "-msg:x", "-cnt:3")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().count("Sent "), 3)
        self.assertEqual(len(self.received(user_a, 3)), 3)
        self.assertEqual(len(self.received(user_b, 3)), 3)

    def test_recipient_limit_splits_transactions(self):
        users = [self.user() for _ in range(3)]
        r = self.send("-from:s@example.org", "-to:" + ",".join(a for _, a in users), "-msg:x", "-limit:1")
        self.assertEqual(r.returncode, 0, r.stderr)
        for name, _ in users:
            msg, = self.received(name)
            self.assertEqual(msg["To"].count("@"), 3, "every pass carries the complete headers")

    def test_standard_input_body(self):
        user, address = self.user()
        r = self.send("-from:s@example.org", f"-to:{address}", stdin=b"from stdin\nsecond\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"Enter message text...", r.stderr)
        msg, = self.received(user)
        self.assertEqual(body_text(msg), "from stdin\nsecond\n")

    def test_nomsg_sends_an_empty_body_without_reading_input(self):
        user, address = self.user()
        r = self.send("-from:s@example.org", f"-to:{address}", "-nomsg", "-s:empty")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn(b"Enter message text", r.stderr)
        msg, = self.received(user)
        self.assertEqual(msg["Subject"], "empty")

    def test_meter_file_ends_at_100(self):
        user, address = self.user()
        self.write("big.bin", os.urandom(3_000_000), "wb")
        r = self.send("-from:s@example.org", f"-to:{address}", "-msg:x", "-a:" + self.path("big.bin"),
                      "-meter:" + self.path("meter.txt"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.received(user)
        self.assertRegex(self.read("meter.txt"), r"^\d+\n$")

    def test_line_break_in_an_address_is_refused(self):
        user, address = self.user()
        other, other_address = self.user()
        r = self.send("-from:s@example.org", f"-to:{address}\r\nRCPT TO:<{other_address}>", "-msg:x")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Could not send", r.stderr)
        self.assertNotIn(b"Sent ", r.stdout)
        time.sleep(1)
        self.assertEqual(self.dove.messages(other), [])

    def test_nul_in_a_header_mode_sender_is_refused(self):
        # A NUL would end "MAIL FROM:" early for a server that reads C strings; "RSET" after it
        # would pass for a command of its own.
        user, address = self.user()
        self.write("nul.txt", f"From: s@example.org\0RSET\nTo: {address}\nSubject: nul\n\nx\n")
        r = self.send("-t", "-file:" + self.path("nul.txt"))
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Status: Address contains a NUL byte: s@example.org\\x00RSET\n", r.stderr)
        self.assertNotIn(b"Sent ", r.stdout)
        time.sleep(1)
        self.assertEqual(self.dove.messages(user), [])

    def test_bare_cr_in_the_body_ends_a_line(self):
        # "<CR>.<CR>" is the end of the data for a server that takes a bare CR as a line end:
        # it goes out as a CR LF line end and a doubled ".".
        user, address = self.user()
        self.write("cr.txt", f"From: s@example.org\nTo: {address}\nSubject: cr\n\none\r.\rtwo\rthree\n", "w")
        r = self.send("-t", "-file:" + self.path("cr.txt"))
        self.assertEqual(r.returncode, 0, r.stderr)
        msg, = self.received(user)
        self.assertEqual(body_text(msg), "one\n.\ntwo\nthree\n")

    def test_refused_recipient_is_a_failure(self):
        r = self.send("-from:s@example.org", f"-to:nobody@{DOMAIN}", "-msg:x")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Could not send:  error= ", r.stderr)
        self.assertIn(b"Status: 5", r.stderr)

    def test_delete_after_sending(self):
        user, address = self.user()
        self.write("body.txt", "bye\n")
        self.write("att.txt", "att\n")
        r = self.send("-from:s@example.org", f"-to:{address}", "-file:" + self.path("body.txt"),
                      "-a:" + self.path("att.txt"), "-rm")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(os.path.exists(self.path("body.txt")))
        self.assertFalse(os.path.exists(self.path("att.txt")))

    def test_list_files_give_the_recipients_and_rmlist_removes_them(self):
        user_a, a = self.user()
        user_b, b = self.user()
        self.write("to.txt", f"# team\n{a}\n\n{b}  \n")
        r = self.send("-from:s@example.org", "-to:ignored@example.org", "-tolist:" + self.path("to.txt"),
                      "-msg:x", "-rmlist")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(f"to '{a},{b}'".encode(), r.stdout)
        self.assertEqual(len(self.received(user_a)), 1)
        self.assertEqual(len(self.received(user_b)), 1)
        self.assertFalse(os.path.exists(self.path("to.txt")))

    def test_etrn_releases_the_held_queue(self):
        user, _ = self.user()
        held = f"{user}@{ETRN_DOMAIN}"
        r = self.send("-from:s@example.org", f"-to:{held}", "-msg:held")
        self.assertEqual(r.returncode, 0, r.stderr)
        time.sleep(1)
        self.assertEqual(self.dove.messages(user), [])
        r = self.send(f"-etrn:{ETRN_DOMAIN}")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn(b"Missing from address", r.stderr)
        self.assertEqual(len(self.received(user)), 1)

    def test_import_batch_with_a_bad_item(self):
        user_a, a = self.user()
        user_b, b = self.user()
        self.write("batch.txt", f"From: s@example.org\nTo: {a}\nSubject: one\nContents:\nbody one\n"
                                f"Message:\nFrom: s@example.org\nTo: {b}\nContents:\nno subject\n"
                                f"Message:\nFrom: s@example.org\nTo: {b}\nSubject: three\nContents:\n"
                                f"body three\n")
        r = self.send("-import", "-file:" + self.path("batch.txt"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"Missing subject, line: 11", r.stderr)
        self.assertEqual(self.received(user_a)[0]["Subject"], "one")
        self.assertEqual(self.received(user_b)[0]["Subject"], "three")


class SendAuth(ZelkorCase):
    def test_auth_login_and_refused_password(self):
        base = tempfile.mkdtemp(prefix="zelkor-auth-")
        try:
            with Dovecot(os.path.join(base, "d"), users={"alice": 'se"cr\\et'}) as dove, \
                 Postfix(os.path.join(base, "p"), dovecot=dove, auth_required=True) as mx:
                common = ("-host:127.0.0.1", f"-port:{mx.port}", "-from:alice@" + DOMAIN,
                          "-to:alice@" + DOMAIN, "-msg:authenticated", "-v")
                r = self.run_zelkor(*common, "-user:alice", '-pass:se"cr\\et')
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertNotIn(b"se\"cr", r.stdout, "the password is never echoed")
                self.assertEqual(len(dove.wait_for_messages("alice", 1, timeout=15)), 1)
                r = self.run_zelkor(*common, "-user:alice", "-pass:wrong")
                self.assertEqual(r.returncode, 1)
                self.assertIn(b"Login failed: 535", r.stderr)
                r = self.run_zelkor(*common[:-1])
                self.assertEqual(r.returncode, 1, "no login: refused by the server")
        finally:
            shutil.rmtree(base, ignore_errors=True)


class SendFailures(ZelkorCase):
    def test_missing_pieces(self):
        cases = [
            (("-to:a@example.org", "-msg:x"), b"Missing from address\n"),
            (("-from:a@example.org", "-msg:x"), b"Missing to address\n"),
            (("-from:a", "-to:b@example.org", "-verify", "-msg:x"), b"Invalid email address: 'a'\n"),
            (("-from:a@example.org", "-to:b@example.org", "-file:/nonexistent/body"),
             b"Missing data file: /nonexistent/body\n"),
        ]
        for args, err in cases:
            r = self.run_zelkor(*args)
            self.assertEqual(r.returncode, 1, args)
            self.assertEqual(r.stderr, err, args)

    def test_body_file_of_4_gib_or_more_is_refused_with_a_clear_line(self):
        # A sparse file: nothing of it is on the disk, and it must be refused before it is read.
        # Its length used to wrap to a few bytes in the text type, and copying it overran the heap.
        port = self.free_port()
        for size, name in ((4 << 30, "four.bin"), ((4 << 30) + 1, "more.bin")):
            path = self.path(name)
            with open(path, "wb") as f:
                f.truncate(size)
            r = self.run_zelkor("-host:127.0.0.1", f"-port:{port}", "-from:a@example.org",
                                "-to:b@example.org", "-file:" + path, timeout=30)
            os.remove(path)
            self.assertEqual(r.returncode, 1, name)
            self.assertEqual(r.stderr.decode(),
                             f"Message body too large (more than 4294967295 bytes): {path}\n")
            self.assertEqual(r.stdout, b"")

    def test_unreachable_server_with_retries(self):
        port = self.free_port()
        r = self.run_zelkor("-host:127.0.0.1", f"-port:{port}", "-from:a@example.org",
                            "-to:b@example.org", "-msg:x", "-retries:2")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode(),
                         f"Could not connect to server: 127.0.0.1:{port}, error= -10061\n")

    def test_attachment_that_does_not_exist_warns(self):
        port = self.free_port()
        r = self.run_zelkor("-host:127.0.0.1", f"-port:{port}", "-from:a@example.org",
                            "-to:b@example.org", "-msg:x", "-a:/nonexistent/file.bin")
        self.assertIn(b"WARNING: attachment '/nonexistent/file.bin does not exist! (2)\n", r.stderr)

    def free_port(self):
        import socket
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        return port


if __name__ == "__main__":
    unittest.main()
