"""zelkor posting to a real INN 2 news server ("-news") and storing into a real Dovecot IMAP
folder ("-imap -mbox:"), checked with Python's nntplib and imaplib as independent readers.

News: the reader account needs AUTHINFO, which zelkor sends only when nnrpd answers POST with 480;
the article must arrive in the group, with "X-no-archive: yes" exactly when "-noarchive" asks.
IMAP: the stored message must be byte for byte what zelkor composed (the literal it announced),
attachments included, with no dot-stuffing and no "." line; a refused APPEND is a failed send.
"""
import email
import email.policy
import imaplib
import os
import re
import unittest
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import nntplib  # still in the standard library of Python 3.11

from news_server import InnServer
from servers import Dovecot
from zelkor_run import ZelkorCase

GROUP = "zelkor.test"
READERS = {"reader": "n3ws-secret"}
# The second user's password holds a double quote and a backslash: it must travel quoted.
IMAP_USERS = {"alice": "secret", "bob": 'q"uo\\te'}
TIMEOUT = 10


def parse(raw):
    return email.message_from_bytes(raw, policy=email.policy.default)


def make_imap_folder(dovecot, user, folder):
    """An empty Maildir++ folder for the user, owned like the rest of the user's mail."""
    root = os.path.join(dovecot.maildir(user), "." + folder)
    for sub in ("", "cur", "new", "tmp"):
        path = os.path.join(root, sub)
        os.makedirs(path, mode=0o700, exist_ok=True)
        os.chown(path, dovecot.uid, dovecot.gid)


def fetch_all(port, user, password, folder):
    """(flags, raw bytes) of every message in the folder, read with imaplib."""
    with imaplib.IMAP4("127.0.0.1", port, timeout=TIMEOUT) as imap:
        imap.login(user, password)
        typ, _ = imap.select('"%s"' % folder, readonly=True)
        if typ != "OK":
            raise AssertionError("cannot select %s" % folder)
        typ, data = imap.search(None, "ALL")
        result = []
        for number in data[0].split():
            typ, parts = imap.fetch(number, "(FLAGS BODY.PEEK[])")
            flags = parts[0][0].decode()
            result.append((flags, parts[0][1]))
        imap.logout()
        return result


class NewsPostingTest(ZelkorCase):
    def setUp(self):
        super().setUp()
        self.news = InnServer(self.dir, groups=[GROUP], readers=READERS)
        self.news.start()
        self.addCleanup(self.news.stop)

    def post(self, *extra, user="reader", password=READERS["reader"], subject="Hello news"):
        args = ["-news", "-host:127.0.0.1", "-port:%d" % self.news.port,
                "-from:Poster <poster@zelkor.test>", "-to:" + GROUP, "-s:" + subject,
                "-msg:First line of the article.\n.A line that starts with a dot\nLast line.\n"]
        if user is not None:
            args += ["-user:" + user, "-pass:" + password]
        return self.run_zelkor(*args, *extra)

    def read_back(self, subject):
        """The article of the group with this subject, as nntplib reads it (lines of bytes)."""
        with nntplib.NNTP("127.0.0.1", self.news.port, readermode=True, timeout=TIMEOUT) as reader:
            _, count, first, last, _ = reader.group(GROUP)
            for number in range(int(first), int(last) + 1):
                _, info = reader.article(str(number))
                head = b"\n".join(info.lines).split(b"\n\n", 1)[0]
                if b"Subject: " + subject.encode() in head.split(b"\n"):
                    return info.lines
        self.fail("no article with subject %r in %s (%s)" % (subject, GROUP, self.news.log_tail()))

    def test_post_authenticates_on_demand_and_arrives(self):
        for label, extra, wanted in (("with -noarchive", ("-noarchive",), True),
                                     ("without", (), False)):
            with self.subTest(label):
                subject = "Archive check " + label
                run = self.post(*extra, subject=subject)
                self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
                self.assertIn(b"Sent ", run.stdout)
                lines = self.read_back(subject)
                head, body = b"\n".join(lines).split(b"\n\n", 1)
                headers = head.split(b"\n")
                self.assertEqual(b"X-no-archive: yes" in headers, wanted, head)
                self.assertIn(b"Newsgroups: " + GROUP.encode(), headers)
                self.assertIn(b"From: Poster <poster@zelkor.test>", headers)
                self.assertFalse(any(h.startswith(b"To:") for h in headers), head)
                message = parse(b"\r\n".join(lines) + b"\r\n")
                self.assertEqual(message.get_content().replace("\r\n", "\n").rstrip("\n"),
                                 "First line of the article.\n.A line that starts with a dot\n"
                                 "Last line.")

    def test_msgid_articles_are_accepted_with_identifiers_of_their_own(self):
        # Two posts within the same second: the identifiers must still differ, and each must be
        # one that nnrpd can parse ("<" left "@" right ">"), or the post is refused with 441.
        runs = [self.post("-msgid", subject="Identified %d" % n) for n in range(2)]
        identifiers = []
        for n, run in enumerate(runs):
            self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
            head = b"\n".join(self.read_back("Identified %d" % n)).split(b"\n\n", 1)[0]
            [identifier] = [h[len(b"Message-ID: "):] for h in head.split(b"\n") if h.startswith(b"Message-ID: ")]
            self.assertRegex(identifier, rb"^<[0-9]+\.[0-9]+\.[0-9a-f]{16}@[^<>@\s]+>$")
            identifiers.append(identifier)
        self.assertNotEqual(identifiers[0], identifiers[1])

    def test_verbose_echo_shows_authinfo_without_the_password(self):
        run = self.post("-v")
        self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
        self.assertIn(b"480", run.stdout)
        self.assertIn(b"AUTHINFO USER reader", run.stdout)
        self.assertNotIn(READERS["reader"].encode(), run.stdout + run.stderr)

    def test_refused_posts_fail(self):
        cases = (("no login", None, None, b"480"),
                 ("wrong password", "reader", "wrong", b"481"))
        for label, user, password, code in cases:
            with self.subTest(label):
                run = self.post(user=user, password=password, subject="Refused " + label)
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertIn(b"Could not send", run.stderr)
                self.assertIn(b"Status: " + code, run.stderr)
                self.assertNotIn(b"Sent ", run.stdout)
        self.assertEqual(self.news.articles(GROUP), [])


class ImapUploadTest(ZelkorCase):
    def setUp(self):
        super().setUp()
        self.dovecot = Dovecot(self.dir, users=IMAP_USERS)
        self.dovecot.start()
        self.addCleanup(self.dovecot.stop)
        for user in IMAP_USERS:
            make_imap_folder(self.dovecot, user, "Sent")

    def upload(self, *extra, user="alice", folder="Sent"):
        return self.run_zelkor("-imap", "-host:127.0.0.1", "-port:%d" % self.dovecot.imap_port,
                               "-user:" + user, "-pass:" + IMAP_USERS[user], "-mbox:" + folder,
                               "-from:me@zelkor.test", "-to:you@zelkor.test", *extra)

    def announced_size(self, stdout):
        sizes = re.findall(rb"APPEND .* \(\\Seen\) \{(\d+)\}", stdout)
        self.assertEqual(len(sizes), 1, stdout)
        return int(sizes[0])

    def test_stored_message_is_what_was_composed(self):
        binary = bytes(range(256)) * 40
        text = b".starts with a dot\r\n.\r\nend of the text file\r\n"
        self.write("picture.bin", binary, "wb")
        self.write("notes.txt", text, "wb")
        body = "Dear you,\n.this line starts with a dot\n.\nBye.\n"
        cases = (("plain body", ("-qp:0",), []),
                 ("quoted-printable body with attachments", ("-a:picture.bin", "-a:notes.txt"),
                  [("picture.bin", binary), ("notes.txt", text)]))
        for index, (label, extra, attachments) in enumerate(cases):
            with self.subTest(label):
                subject = "Stored copy %d" % index
                run = self.upload("-v", "-s:" + subject, "-msg:" + body, *extra)
                self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
                self.assertIn(b"Sent ", run.stdout)
                self.assertNotIn(IMAP_USERS["alice"].encode() + b'"', run.stdout)
                size = self.announced_size(run.stdout)

                stored = fetch_all(self.dovecot.imap_port, "alice", IMAP_USERS["alice"], "Sent")
                raw = [r for flags, r in stored if ("Subject: " + subject).encode() in r]
                self.assertEqual(len(raw), 1)
                raw = raw[0]
                self.assertIn("\\Seen", [f for f, r in stored if r == raw][0])
                # Exactly the literal zelkor announced: no byte added or lost on the way.
                self.assertEqual(len(raw), size)
                self.assertFalse(raw.endswith(b"\r\n.\r\n"), raw[-40:])
                self.assertNotIn(b"\r\n..", raw)
                message = parse(raw)
                self.assertEqual(message["Subject"], subject)
                self.assertEqual(message["To"], "you@zelkor.test")
                if not attachments:
                    self.assertTrue(raw.endswith(b"\r\n\r\n" + body.replace("\n", "\r\n").encode()
                                                 + b"\r\n\r\n"), raw[-80:])
                    self.assertEqual(message.get_content().replace("\r\n", "\n").rstrip("\n"),
                                     body.rstrip("\n"))
                else:
                    parts = list(message.iter_attachments())
                    self.assertEqual([(p.get_filename(), p.get_payload(decode=True)) for p in parts],
                                     attachments)
                    text_part = message.get_body(preferencelist=("plain",))
                    self.assertEqual(text_part.get_content().replace("\r\n", "\n").rstrip("\n"),
                                     body.rstrip("\n"))

    def test_password_with_quote_and_backslash_logs_in(self):
        run = self.upload("-s:Quoted login", "-msg:hello\n", user="bob")
        self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
        stored = fetch_all(self.dovecot.imap_port, "bob", IMAP_USERS["bob"], "Sent")
        self.assertEqual(len(stored), 1)

    def test_refusals_fail_the_run(self):
        missing = self.upload("-s:Nowhere", "-msg:hello\n", folder="NoSuchFolder")
        self.assertEqual(missing.returncode, 1, missing.stdout)
        self.assertIn(b"Could not send", missing.stderr)
        self.assertIn(b"NO", missing.stderr)
        self.assertNotIn(b"Sent ", missing.stdout)

        wrong = self.run_zelkor("-imap", "-host:127.0.0.1", "-port:%d" % self.dovecot.imap_port,
                                "-user:alice", "-pass:wrong", "-mbox:Sent", "-from:me@zelkor.test",
                                "-to:you@zelkor.test", "-s:Wrong", "-msg:hello\n")
        self.assertEqual(wrong.returncode, 1, wrong.stdout)
        self.assertIn(b"Login failed", wrong.stderr)
        self.assertEqual(fetch_all(self.dovecot.imap_port, "alice", IMAP_USERS["alice"], "Sent"), [])


if __name__ == "__main__":
    unittest.main()
