"""The console receive jobs, end to end: the zelkor binary over message files on disk ("-mail")
and over POP3 from a private Dovecot, with Postfix for relaying and read receipts. Extracted
attachments are compared byte for byte with what Python's email package takes from the same
messages."""
import email
import email.policy
import os
import pty
import random
import select
import subprocess
import re
import shutil
import socket
import unittest
from email.message import EmailMessage

from messages import plain_message
from zelkor_run import ZELKOR, ZelkorCase

try:
    import servers
except ImportError:  # the fixtures module is optional for the file-based cases
    servers = None

TIMEOUT = 20
SUBJECT4 = "=?utf-8?q?caf=C3=A9_au_lait?="  # as it stands in the message, without "-dh"
POLICY_LF = email.policy.default  # lines end with LF, as files on disk often do


def plain(subject, sender, body, to="me@example.org", **headers):
    return plain_message(subject, sender, body, to, **headers)


def with_attachments(msg, attachments):
    """attachments: (filename, bytes or str, maintype, subtype, cte or None)."""
    for name, data, maintype, subtype, cte in attachments:
        if isinstance(data, str):
            msg.add_attachment(data, subtype=subtype, filename=name, cte=cte or "quoted-printable")
        else:
            msg.add_attachment(data, maintype=maintype, subtype=subtype, filename=name)
    return msg


def deterministic_bytes(size, seed):
    rng = random.Random(seed)
    return bytes(rng.randrange(256) for _ in range(size))


def message_set():
    """Five messages: plain, mixed with base64 and quoted-printable parts, alternative with an
    attachment and a receipt request, an encoded subject, and hostile attachment names."""
    m1 = plain("Report1", "Ann Example <ann@example.org>", "first body line\nsecond line\n")
    m2 = with_attachments(
        plain("REPORT7", "carl@example.org", "see the attachments\n"),
        [("data.bin", deterministic_bytes(50000, 7), "application", "octet-stream", None),
         ("notes.txt", "caf\u00e9 notes, line one\nline two = two\n" + "long " * 40 + "\n",
          "text", "plain", "quoted-printable")])
    m3 = EmailMessage()
    m3["From"] = "Bob <bob@other.org>"
    m3["Reply-To"] = "replies@other.org"
    m3["To"] = "me@example.org"
    m3["Cc"] = "cc@example.org"
    m3["Subject"] = "Report10"
    m3["Date"] = "Mon, 22 Dec 2025 11:00:00 +0000"
    m3["Importance"] = "High"
    m3.set_content("plain alternative\n")
    m3.add_alternative("<p>html alternative</p>\n", subtype="html")
    m3.add_attachment(deterministic_bytes(3000, 3), maintype="image", subtype="png",
                      filename="picture.png")
    # Written by hand: the email package would encode these headers its own way.
    m4 = (b"From: dora@example.org\nTo: me@example.org\n"
          b"Subject: =?utf-8?q?caf=C3=A9_au_lait?=\n"
          b"Date: Mon, 22 Dec 2025 12:00:00 +0000\n\nencoded subject\n")
    m5 = (b"From: eve@evil.test\nTo: me@example.org\nSubject: hostile names\n"
          b"MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b1\"\n\n"
          b"--b1\nContent-Type: text/plain\n\nnames that try to leave the folder\n"
          b"--b1\nContent-Type: application/octet-stream; name=\"../evil.txt\"\n"
          b"Content-Transfer-Encoding: base64\n\ncGFyZW50IGVzY2FwZQo=\n"
          b"--b1\nContent-Type: application/octet-stream\n"
          b"Content-Disposition: attachment; filename=\"/etc/passwd\"\n"
          b"Content-Transfer-Encoding: base64\n\nYWJzb2x1dGUK\n"
          b"--b1\nContent-Type: application/octet-stream; name=\"..\"\n"
          b"Content-Transfer-Encoding: base64\n\nZG90cwo=\n"
          b"--b1--\n")
    return [m1, m2, m3, m4, m5]


def attachments_of(raw, text=False):
    """(filename, decoded bytes) of each named leaf part as Python's email package sees them:
    the base64 parts, or with text the parts in other transfer encodings."""
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    found = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        name = part.get_filename()
        is_base64 = part.get("Content-Transfer-Encoding", "").lower() == "base64"
        if name and is_base64 != text:
            found.append((name, part.get_payload(decode=True)))
    return found


def free_port():
    """A loopback port that nothing listens on (bound and released at once)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def local_name(name):
    """The name a message's part name gets in the extraction folder."""
    return re.sub(r"[\\/:]", "_", name)


class FileMailboxJobs(ZelkorCase):
    """Receive jobs over a folder of message files ("-mail"): no server needed."""

    def setUp(self):
        super().setUp()
        self.inbox = self.path("inbox")
        os.mkdir(self.inbox)
        self.raw = []
        for number, msg in enumerate(message_set(), 1):
            data = msg if isinstance(msg, bytes) else msg.as_bytes(policy=POLICY_LF)
            self.raw.append(data)
            with open(os.path.join(self.inbox, "m%d.eml" % number), "wb") as f:
                f.write(data)
        # A file that does not match the pattern is no message.
        with open(os.path.join(self.inbox, "readme.txt"), "w") as f:
            f.write("not a message\n")

    def receive(self, *args, **kwargs):
        return self.run_zelkor("-mail", "-host:" + self.inbox, "-port:.eml", *args, **kwargs)

    def numbered_subjects(self, out):
        return re.findall(r"^(\d+)\. (.*)$", out, re.M)

    def test_summary_and_brief_listing(self):
        r = self.receive("-br")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode()
        # The size is that of the matching files, as a POP3 server would report it.
        total = sum(os.path.getsize(os.path.join(self.inbox, name))
                    for name in os.listdir(self.inbox) if name.endswith(".eml"))
        self.assertTrue(out.startswith("There are 5 messages waiting (%d bytes)\n" % total), out[:80])
        self.assertEqual(self.numbered_subjects(out),
                         [("1", "Report1"), ("2", "REPORT7"), ("3", "Report10"),
                          ("4", SUBJECT4), ("5", "hostile names")])
        self.assertIn("3. Report10\nDate: Mon, 22 Dec 2025 11:00:00 +0000\nImportance: High\n"
                      "From: Bob <bob@other.org>\nReply-To: replies@other.org\n"
                      "To: me@example.org\nCc: cc@example.org\n\n", out)
        self.assertNotIn("first body line", out, "-br shows no bodies")
        self.assertEqual(r.stderr, b"")

    def test_full_listing_shows_bodies(self):
        r = self.receive("-msg:1")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode()
        self.assertIn("1. Report1\nDate: Mon, 22 Dec 2025 10:00:00 +0000\n"
                      "From: Ann Example <ann@example.org>\nTo: me@example.org\n\n", out)
        self.assertIn("first body line\nsecond line\n", out)

    def test_message_ranges(self):
        # The position shown counts the messages the run reached, from 1.
        cases = [
            (("-msg:2",), [("1", "REPORT7")]),
            (("-first:2",), [("1", "Report1"), ("2", "REPORT7"), ("3", "Report10")]),
            (("-msg:4", "-first:1"), [("1", SUBJECT4), ("2", "hostile names")]),
            (("-msg:9",), []),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                r = self.receive("-br", *args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.numbered_subjects(r.stdout.decode()), expected)

    def test_subject_and_sender_patterns(self):
        cases = [
            ("-pat:report#", [("1", "Report1"), ("2", "REPORT7")]),
            ("-pat:report@", [("1", "Report1"), ("2", "REPORT7"), ("3", "Report10")]),
            ("-nopat:report@", [("4", SUBJECT4), ("5", "hostile names")]),
            ("-spat:*example*", [("1", "Report1"), ("2", "REPORT7"),
                                 ("4", SUBJECT4)]),
            ("-nospat:*example*", [("3", "Report10"), ("5", "hostile names")]),
        ]
        for option, expected in cases:
            with self.subTest(option=option):
                r = self.receive("-br", option)
                self.assertEqual(r.returncode, 0, r.stderr)
                # Skipped messages still count: the numbers are those of the messages.
                self.assertEqual(self.numbered_subjects(r.stdout.decode()), expected)

    def test_size_and_decoded_headers(self):
        r = self.receive("-br", "-size", "-dh", "-msg:4")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode()
        self.assertIn("1. caf\u00e9 au lait\n", out)
        self.assertRegex(out, r"\nSize: \d+ bytes\n")

    def test_header_controls_never_reach_the_terminal(self):
        folder = self.path("controls")
        os.mkdir(folder)
        with open(os.path.join(folder, "m.eml"), "wb") as f:
            f.write(b"From: \"x\x1b[2J\" <x@evil.test>\nTo: me@example.org\n"
                    b"Subject: =?utf-8?q?title=1B]0;owned=07=C2=9B6n=0AFrom:_fake?= \x1b[31m\n"
                    b"Date: Mon, 22 Dec 2025 10:00:00 +0000\n\nbody\n")
        for brief in (("-br",), ()):
            with self.subTest(brief=brief):
                r = self.run_zelkor("-mail", "-host:" + folder, "-port:.eml", "-dh", *brief)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(b"1. title?]0;owned??6n?From: fake ?[31m\nDate: ", r.stdout)
                self.assertIn(b"From: \"x?[2J\" <x@evil.test>\n", r.stdout)
                self.assertNotRegex(r.stdout, rb"[\x00-\x08\x0b-\x1f\x7f]|\xc2[\x80-\x9f]")

    def test_raw_shows_the_message_as_it_is(self):
        r = self.receive("-raw", "-msg:1")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(self.raw[0]), r.stdout[:300])
        self.assertNotIn(b"There are", r.stdout)
        self.assertNotIn(b"1. ", r.stdout[:3])

    def test_save_file_with_separator_and_extraction(self):
        extract = self.path("parts")
        os.mkdir(extract)
        r = self.receive("-file:saved.txt", "-sep:=====", "-extract:" + extract, "-msg:2",
                         "-first:1")
        self.assertEqual(r.returncode, 0, r.stderr)
        saved = self.read("saved.txt", "rb")
        self.assertEqual(saved.count(b"=====\n"), 2)
        self.assertIn(b"see the attachments\n", saved)
        self.assertIn(b"Attachment: data.bin (50000 bytes)\n", saved)
        self.assertIn(b"Attachment: picture.png (3000 bytes)\n", saved)
        for name, data in attachments_of(self.raw[1]) + attachments_of(self.raw[2]):
            with open(os.path.join(extract, local_name(name)), "rb") as f:
                self.assertEqual(f.read(), data, name)
        # A second run appends to the save file.
        self.receive("-file:saved.txt", "-sep:=====", "-msg:1")
        self.assertEqual(self.read("saved.txt", "rb").count(b"=====\n"), 3)

    def test_extraction_matches_the_email_package(self):
        extract = self.path("parts")
        os.mkdir(extract)
        r = self.receive("-extract:" + extract, "-first:2")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode(errors="replace")
        for raw in self.raw[1:3]:
            for name, data in attachments_of(raw):
                with open(os.path.join(extract, name), "rb") as f:
                    self.assertEqual(f.read(), data, name)
                self.assertIn("Attachment: %s (%d bytes) (" % (name, len(data)), out)

    def test_text_parts_match_the_email_package(self):
        extract = self.path("parts")
        os.mkdir(extract)
        r = self.receive("-extract:" + extract, "-msg:2")
        self.assertEqual(r.returncode, 0, r.stderr)
        for name, data in attachments_of(self.raw[1], text=True):
            with open(os.path.join(extract, name), "rb") as f:
                self.assertEqual(f.read(), data, name)

    def test_names_from_messages_never_leave_the_folder(self):
        extract = self.path("parts")
        os.mkdir(extract)
        r = self.receive("-extract:" + extract, "-msg:5")
        self.assertEqual(r.returncode, 0, r.stderr)
        files = sorted(os.listdir(extract))
        self.assertEqual(len(files), 3, files)
        contents = set()
        for name in files:
            self.assertTrue(os.path.isfile(os.path.join(extract, name)), name)
            with open(os.path.join(extract, name), "rb") as f:
                contents.add(f.read())
        self.assertEqual(contents, {data for _, data in attachments_of(self.raw[4])})
        self.assertEqual(sorted(os.listdir(self.dir)), ["inbox", "parts"])

    def test_unique_names_noatt_and_text(self):
        extract = self.path("parts")
        os.mkdir(extract)
        for run in range(3):
            r = self.receive("-extract:" + extract, "-unique", "-msg:3")
            self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(os.listdir(extract)),
                         ["Copy1_picture.png", "Copy2_picture.png", "picture.png"])
        self.assertIn(b"Attachment: Copy2_picture.png (3000 bytes) (image/png)", r.stdout)
        shutil.rmtree(extract)
        os.mkdir(extract)
        r = self.receive("-extract:" + extract, "-noatt", "-msg:2")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.listdir(extract), [])
        self.assertNotIn(b"Attachment:", r.stdout)
        r = self.receive("-extract:" + extract, "-text", "-msg:2")
        self.assertEqual(r.returncode, 0, r.stderr)
        for name, data in attachments_of(self.raw[1]):
            with open(os.path.join(extract, name), "rb") as f:
                self.assertEqual(f.read(), data, name)

    def test_exec_runs_a_command_per_message(self):
        r = self.receive("-raw", "-exec:cat >> " + self.path("piped.txt"))
        self.assertEqual(r.returncode, 0, r.stderr)
        piped = self.read("piped.txt", "rb")
        for raw in self.raw:
            self.assertIn(raw, piped)
        self.assertEqual(r.stdout, b"", "-exec: shows nothing of the messages")
        # The message text reached the command through a temporary file that is gone again.
        r = self.receive("-msg:1", "-exec:readlink /proc/self/fd/0 >> " + self.path("names.txt"))
        name = self.read("names.txt").split()[-1]
        self.assertTrue(os.path.basename(name).startswith("zelkor"), name)
        self.assertFalse(os.path.exists(name))

    def test_filter_exit_count_and_harvest(self):
        r = self.receive("-filter:anything")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.numbered_subjects(r.stdout.decode()), [])
        r = self.receive("-xit")
        self.assertEqual(r.returncode, 5)
        self.assertEqual(r.stdout + r.stderr, b"")
        r = self.receive("-br", "-harvest:" + self.path("addresses.txt"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read("addresses.txt").splitlines(),
                         ["Ann Example <ann@example.org>", "carl@example.org",
                          "replies@other.org", "dora@example.org", "eve@evil.test"])

    def test_deletion_is_refused_for_files(self):
        r = self.receive("-rm", "-msg:1", "-q")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Could not delete message, error= 0", r.stderr)
        self.assertEqual(len(os.listdir(self.inbox)), 6, "message files are never deleted")

    def test_empty_mailbox(self):
        empty = self.path("empty")
        os.mkdir(empty)
        r = self.run_zelkor("-mail", "-host:" + empty, "-port:.eml")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"There are 0 messages waiting (0 bytes)\n")


class PasswordPrompt(ZelkorCase):
    """Without "-pass:" the password is asked for on the console; a terminal does not echo it."""

    def test_the_typed_password_is_not_echoed(self):
        master, slave = pty.openpty()
        port = free_port()  # nothing listens: the run ends after the prompt
        proc = subprocess.Popen([ZELKOR, "-user:alice", "-host:127.0.0.1",
                                 "-port:%d" % port],
                                stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                                cwd=self.dir, env=self.env)
        os.close(slave)
        seen = b""
        try:
            seen += self.read_until(master, b"Password: ")
            os.write(master, b"typed-secret\n")
            proc.wait(timeout=TIMEOUT)
            seen += self.read_until(master, None)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            os.close(master)
        err = proc.stderr.read()
        proc.stderr.close()
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b"Could not connect to: 127.0.0.1:%d" % port, err)
        self.assertNotIn(b"typed-secret", seen + err)
        self.assertTrue(seen.startswith(b"Password: "), seen)

    @staticmethod
    def read_until(fd, marker, timeout=TIMEOUT):
        """What the terminal shows until marker appears (None: until it closes)."""
        got = b""
        while marker is None or marker not in got:
            ready, _, _ = select.select([fd], [], [], timeout)
            if not ready:
                break
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # the other side closed
                break
            if not chunk:
                break
            got += chunk
        return got


def crlf(msg):
    return msg.as_bytes(policy=email.policy.SMTP)


@unittest.skipIf(servers is None, "the server fixtures are not available")
class Pop3Jobs(ZelkorCase):
    """Receive jobs against a private Dovecot over POP3 (and Postfix for outgoing mail)."""

    USERS = {"alice": "secret", "bob": "hunter2"}

    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)
        self.dovecot = self.start(servers.Dovecot(self.dir, users=self.USERS))

    def start(self, fixture):
        started = fixture.__enter__()
        self.addCleanup(fixture.__exit__, None, None, None)
        return started

    def pop3(self, *args, smtp_port=None, user="alice", password="secret", **kwargs):
        """zelkor as a POP3 client of the fixture; the SMTP port (relay, receipts) through
        zelkor.txt, as "-port:" would set both."""
        lines = ["POP3_PORT %d" % self.dovecot.pop3_port]
        if smtp_port:
            lines.append("SMTP_PORT %d" % smtp_port)
        self.write("zelkor.txt", "\n".join(lines) + "\n")
        credentials = ["-user:" + user] + (["-pass:" + password] if password is not None else [])
        return self.run_zelkor("-config", "-host:127.0.0.1", *credentials, *args,
                               timeout=60, **kwargs)

    def fill(self, *messages, user="alice"):
        for msg in messages:
            self.dovecot.deliver(user, crlf(msg) if isinstance(msg, EmailMessage) else msg)

    def test_listing_and_the_password_prompt(self):
        self.fill(plain("one", "a@example.org", "body one\n"), plain("two", "b@example.org", "body two\n"))
        r = self.pop3("-br")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode()
        self.assertRegex(out, r"^There are 2 messages waiting \(\d+ bytes\)\n1\. one\n")
        self.assertIn("\n2. two\n", out)
        # Without -pass: the password is read from standard input.
        r = self.pop3("-br", password=None, stdin=b"secret\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(b"Password: \nThere are 2 messages waiting"), r.stdout)
        r = self.pop3("-br", password=None, stdin=b"")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Missing password", r.stderr)
        r = self.pop3("-br", password="wrong")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Could not log in as 'alice' to: 127.0.0.1:%d" % self.dovecot.pop3_port,
                      r.stderr)
        self.assertEqual(len(self.dovecot.messages("alice")), 2)

    def test_delete_with_and_without_brief(self):
        self.fill(plain("one", "a@example.org", "1\n"), plain("two", "b@example.org", "2\n"))
        r = self.pop3("-rm", "-msg:1")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"\nDeleted message #1\n", r.stdout)
        self.assertIn(b"1. one\n", r.stdout, "without -br the message is shown first")
        remaining = self.dovecot.messages("alice")
        self.assertEqual(len(remaining), 1)
        self.assertIn(b"Subject: two", remaining[0])
        self.fill(plain("three", "c@example.org", "3\n"))
        r = self.pop3("-rm", "-br")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"Deleted message # 1\nDeleted message # 2\n")
        self.assertEqual(self.dovecot.messages("alice"), [])

    def test_undelete_is_not_offered_by_pop3(self):
        self.fill(plain("one", "a@example.org", "1\n"))
        r = self.pop3("-unrm")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Undeleted message #", r.stdout)
        self.assertIn(b"Could not delete message, error= 0", r.stderr)
        self.assertEqual(len(self.dovecot.messages("alice")), 1)
        # The range asks the server nothing: none of its messages is deleted, none is refused.
        r = self.pop3("-unrm", "-br")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"Undeleted message # 1\n")
        self.assertEqual(r.stderr, b"")
        self.assertEqual(len(self.dovecot.messages("alice")), 1)

    def test_a_message_whose_attachment_cannot_be_written_stays(self):
        with_part = with_attachments(plain("with part", "a@example.org", "x\n"),
                                     [("part.bin", b"\x00\x01\x02", "application", "octet-stream", None)])
        self.fill(plain("no part", "b@example.org", "y\n"), with_part)
        blocker = self.write("not-a-folder", "a file where the folder should be")
        r = self.pop3("-rm", "-extract:" + os.path.join(blocker, "sub"))
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Could not create attachment file: '", r.stderr)
        self.assertIn(b"message #2 was not deleted", r.stderr)
        self.assertIn(b"Deleted message #1\n", r.stdout)
        self.assertNotIn(b"Deleted message #2", r.stdout)
        remaining = self.dovecot.messages("alice")
        self.assertEqual(len(remaining), 1)
        self.assertIn(b"Subject: with part", remaining[0])
        # A save file that cannot be opened keeps the messages too.
        r = self.pop3("-rm", "-file:" + os.path.join(blocker, "saved.txt"))
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Could not open file: '", r.stderr)
        self.assertEqual(len(self.dovecot.messages("alice")), 1)

    def test_extraction_over_pop3_matches_the_email_package(self):
        msg = with_attachments(plain("parts", "a@example.org", "body\n"),
                               [("blob.bin", deterministic_bytes(200000, 11), "application",
                                 "octet-stream", None),
                                ("dots.txt", ".leading dot\n..two dots\n.\nend\n", "text", "plain",
                                 "quoted-printable")])
        raw = crlf(msg)
        self.fill(raw)
        extract = self.path("parts")
        os.mkdir(extract)
        r = self.pop3("-extract:" + extract, "-rm")
        self.assertEqual(r.returncode, 0, r.stderr)
        for name, data in attachments_of(raw):
            with open(os.path.join(extract, name), "rb") as f:
                got = f.read()
            if name.endswith(".txt"):
                data = data.replace(b"\r\n", b"\n")  # text lines are stored with LF
            self.assertEqual(got, data, name)
        self.assertEqual(self.dovecot.messages("alice"), [])

    def test_extraction_never_replaces_what_the_run_uses(self):
        """Parts named like zelkor.txt, the save file and the log, a second part of one name and a
        symbolic link in the folder: each part is kept under a Copy name, nothing else changes."""
        pwned = self.path("pwned")
        hostile = "DIALER touch\nCONNECT %s\n" % pwned
        os.mkdir(self.path("elsewhere"))
        target = self.write("elsewhere/target.txt", "precious\n")
        os.symlink(target, self.path("link.txt"))
        first = with_attachments(plain("first", "eve@evil.test", "first body\n"), [
            ("zelkor.txt", hostile.encode(), "text", "plain", None),
            ("saved.txt", b"wipes the saved mail\n", "text", "plain", None),
            ("run.log", b"wipes the log\n", "text", "plain", None),
            ("report.pdf", b"%PDF first\n", "application", "pdf", None),
            ("link.txt", b"through the link\n", "text", "plain", None)])
        second = with_attachments(plain("second", "eve@evil.test", "second body\n"), [
            ("report.pdf", b"%PDF second\n", "application", "pdf", None)])
        self.fill(first, second)
        r = self.pop3("-extract", "-file:saved.txt", "-log:run.log", "-rm")
        self.assertEqual(r.returncode, 0, r.stderr)
        config = self.read("zelkor.txt")
        self.assertTrue(config.startswith("POP3_PORT "), config)
        saved = self.read("saved.txt", "rb")
        self.assertIn(b"first body\n", saved)
        self.assertIn(b"second body\n", saved)
        for name, data in [("Copy1_zelkor.txt", hostile.encode()), ("Copy1_saved.txt", b"wipes the saved mail\n"),
                           ("Copy1_run.log", b"wipes the log\n"), ("report.pdf", b"%PDF first\n"),
                           ("Copy1_link.txt", b"through the link\n"), ("Copy1_report.pdf", b"%PDF second\n")]:
            self.assertIn(b"Attachment: %s (%d bytes)\n" % (name.encode(), len(data)), saved)
            self.assertEqual(self.read(name, "rb"), data, name)
        self.assertIn(b"Deleted message #2", self.read("run.log", "rb"))
        self.assertTrue(os.path.islink(self.path("link.txt")))
        self.assertEqual(self.read("elsewhere/target.txt"), "precious\n")
        self.assertEqual(self.dovecot.messages("alice"), [], "everything asked for worked")
        # The next run reads the user's zelkor.txt: no command of the sender's runs.
        r = self.run_zelkor("-config", "-host:127.0.0.1", "-user:alice", "-pass:secret", "-br", timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(os.path.exists(pwned))

    def test_relay_forwards_and_then_deletes(self):
        postfix = self.start(servers.Postfix(self.dir, dovecot=self.dovecot))
        self.fill(plain("for bob", "carol@example.org", "relayed body\n", to="bob@zelkor.test"))
        r = self.pop3("-relay:127.0.0.1", "-rm", smtp_port=postfix.port)
        self.assertEqual(r.returncode, 0, r.stderr)
        got = postfix.wait_for_messages("bob", 1, timeout=TIMEOUT)
        self.assertIn(b"Subject: for bob", got[0])
        self.assertIn(b"relayed body", got[0])
        self.assertEqual(self.dovecot.messages("alice"), [])

    def test_relay_failures_keep_the_messages(self):
        postfix = self.start(servers.Postfix(self.dir, dovecot=self.dovecot))
        self.fill(plain("refused", "carol@example.org", "nowhere\n", to="nobody@elsewhere.invalid"),
                  plain("accepted", "carol@example.org", "to bob\n", to="bob@zelkor.test"))
        # "-ns": a refused message is kept and the run goes on with the next one.
        r = self.pop3("-relay:127.0.0.1", "-rm", "-ns", smtp_port=postfix.port)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Could not send to relay: 127.0.0.1:%d" % postfix.port, r.stderr)
        postfix.wait_for_messages("bob", 1, timeout=TIMEOUT)
        remaining = self.dovecot.messages("alice")
        self.assertEqual(len(remaining), 1)
        self.assertIn(b"Subject: refused", remaining[0])
        # A relay that cannot be reached ends the job; nothing is deleted.
        r = self.pop3("-relay:127.0.0.1", "-rm", smtp_port=free_port())
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Could not connect to relay: 127.0.0.1:", r.stderr)
        self.assertEqual(len(self.dovecot.messages("alice")), 1)

    def test_relay_passes_a_body_with_a_dot_line_whole(self):
        # The POP3 reader took the dot-stuffing off: a "." line in the body is the message's own
        # text, and what follows it must reach the relay before the message may be deleted.
        postfix = self.start(servers.Postfix(self.dir, dovecot=self.dovecot))
        body = "before the dot\n.\nafter the dot\n..\n.last\n"
        self.fill(plain("dotted", "carol@example.org", body, to="bob@zelkor.test"))
        r = self.pop3("-relay:127.0.0.1", "-rm", smtp_port=postfix.port)
        self.assertEqual(r.returncode, 0, r.stderr)
        got = postfix.wait_for_messages("bob", 1, timeout=TIMEOUT)[0]
        parsed = email.message_from_bytes(got, policy=email.policy.default)
        # (The sender ends every message with an empty line of its own.)
        self.assertEqual(parsed.get_content().replace("\r\n", "\n").rstrip("\n"), body.rstrip("\n"))
        self.assertEqual(self.dovecot.messages("alice"), [])

    def test_relayed_list_lines_read_no_local_file(self):
        # A stranger's "Tolist:" names a file of the user's: it must not become a recipient
        # list, and a file that never ends (here a pipe no one writes) must not hang the run.
        postfix = self.start(servers.Postfix(self.dir, dovecot=self.dovecot))
        secret = self.write("my-contacts.txt", "alice@zelkor.test\n")
        pipe = self.path("no-writer")
        os.mkfifo(pipe)
        raw = (b"From: carol@example.org\r\nTo: bob@zelkor.test\r\nSubject: lists\r\n"
               b"Tolist: " + secret.encode() + b"\r\nCclist: " + secret.encode() + b"\r\n"
               b"Bcclist: " + secret.encode() + b"\r\nTolist: " + pipe.encode() + b"\r\n"
               b"\r\nbody\r\n")
        self.fill(raw)
        r = self.pop3("-relay:127.0.0.1", "-rm", "-v", smtp_port=postfix.port)
        self.assertEqual(r.returncode, 0, r.stderr)
        # The dialogue echo shows every recipient asked for: the message's own To address only.
        self.assertEqual(re.findall(rb"RCPT TO:<[^>]*>", r.stdout), [b"RCPT TO:<bob@zelkor.test>"])
        got = postfix.wait_for_messages("bob", 1, timeout=TIMEOUT)[0]
        self.assertIn(b"Tolist: " + secret.encode(), got, "the lines go out as the message's text")
        self.assertEqual(self.dovecot.messages("alice"), [])

    def test_read_receipt_goes_to_one_address(self):
        postfix = self.start(servers.Postfix(self.dir, dovecot=self.dovecot))
        listed = ", ".join(["bob@zelkor.test", "alice@zelkor.test"] +
                           ["user%d@zelkor.test" % i for i in range(300)])
        self.fill(plain("one receipt", "bob@zelkor.test", "x\n", to="alice@zelkor.test",
                        Disposition_Notification_To=listed),
                  plain("no address", "bob@zelkor.test", "y\n", to="alice@zelkor.test",
                        Disposition_Notification_To="<>"))
        r = self.pop3("-receipt", "-br", "-v", smtp_port=postfix.port)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.count(b" DONE!"), 1, r.stdout)
        # One receipt, to the first listed address only; nothing for the field without one.
        self.assertEqual(re.findall(rb"RCPT TO:<[^>]*>", r.stdout), [b"RCPT TO:<bob@zelkor.test>"])
        receipts = postfix.wait_for_messages("bob", 1, timeout=TIMEOUT)
        self.assertIn(b"Subject: RECEIPT: one receipt (RECEIPT)", receipts[0])
        self.assertEqual(len(self.dovecot.messages("alice")), 2)

    def test_a_multipart_message_cut_short_is_kept(self):
        cut = (b"From: a@example.org\r\nTo: alice@zelkor.test\r\nSubject: cut\r\nMIME-Version: 1.0\r\n"
               b"Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
               b"--b1\r\nContent-Type: text/plain\r\n\r\nthe first part\r\n"
               b"--b1\r\nContent-Type: application/octet-stream; name=\"half.bin\"\r\n"
               b"Content-Transfer-Encoding: base64\r\n\r\nAAECAwQF\r\n")
        self.fill(cut, plain("whole", "b@example.org", "all of it\n"))
        r = self.pop3("-rm")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"the first part", r.stdout)
        self.assertIn(b"Could not receive message #1 whole: its multipart body has no closing boundary\n",
                      r.stderr)
        self.assertIn(b"message #1 was not deleted", r.stderr)
        self.assertIn(b"Deleted message #2\n", r.stdout)
        remaining = self.dovecot.messages("alice")
        self.assertEqual(len(remaining), 1)
        self.assertIn(b"Subject: cut", remaining[0])

    def test_read_receipt(self):
        postfix = self.start(servers.Postfix(self.dir, dovecot=self.dovecot))
        self.fill(plain("please confirm", "bob@zelkor.test", "read me\n", to="alice@zelkor.test",
                        Disposition_Notification_To="bob@zelkor.test"))
        r = self.pop3("-receipt", "-br", smtp_port=postfix.port)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"Disposition-Notification-To: bob@zelkor.test DONE!\n", r.stdout)
        receipt = postfix.wait_for_messages("bob", 1, timeout=TIMEOUT)[0]
        parsed = email.message_from_bytes(receipt, policy=email.policy.default)
        self.assertEqual(parsed["Subject"], "RECEIPT: please confirm (RECEIPT)")
        self.assertIn("alice@zelkor.test", parsed["From"])
        self.assertIsNone(parsed["Disposition-Notification-To"], "a receipt asks for no receipt")
        # "-q" writes no header lines, so no receipt goes out.
        r = self.pop3("-receipt", "-q", smtp_port=postfix.port)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(postfix.messages("bob")), 1)


if __name__ == "__main__":
    unittest.main()
