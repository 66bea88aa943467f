"""The IMAP road end to end: zelkor in IMAP mode against a private Dovecot. Folders with awkward
names, folder selection, copy and move (and a move that must keep the message), sort and search
with retrieval and deletion by UID, IDLE woken by a delivery (into the Maildir, or through a
private Postfix), relaying a message by SMTP, the body structure and one decoded part, purging,
the brief listing that leaves mail unseen, the raw download of a range into one file, failed
folder commands, and values with line breaks that never reach the server. Python's imaplib is
the oracle for what the server holds afterwards."""
import imaplib
import os
import re
import shutil
import smtplib
import subprocess
import tempfile
import time
import unittest

from servers import Dovecot, Postfix
from zelkor_run import ZELKOR, ZelkorCase

# A password that needs quoting: a double quote and a backslash.
PASSWORD = 'pa"ss\\word'
USERS = {f"i{i}": PASSWORD for i in range(40)}
# Blanks, double quotes, '&' and non-ASCII: modified UTF-7 and quoting both have work to do.
ODD_FOLDER = 'Entwürfe "alt" & neu'


def message(subject, body="hello\r\n", sender="ann@example.test", extra=""):
    return (f"Subject: {subject}\r\nFrom: {sender}\r\nTo: i@zelkor.test\r\n{extra}\r\n{body}").encode()


MULTIPART = (b"Subject: with parts\r\nFrom: bob@example.test\r\nMIME-Version: 1.0\r\n"
             b"Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
             b"--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nthe text part\r\n"
             b"--b1\r\nContent-Type: application/octet-stream; name=\"d.bin\"\r\n"
             b"Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"d.bin\"\r\n\r\n"
             b"AAECAwRoZWxsbyBwYXJ0/w==\r\n--b1--\r\n")
PART_BYTES = b"\x00\x01\x02\x03\x04hello part\xff"


class ImapRoad(ZelkorCase):
    @classmethod
    def setUpClass(cls):
        cls.server_dir = tempfile.mkdtemp(prefix="zelkor-imap-")
        cls.dove = Dovecot(os.path.join(cls.server_dir, "dovecot"), users=USERS).__enter__()
        cls.next_user = 0

    @classmethod
    def tearDownClass(cls):
        cls.dove.__exit__(None, None, None)
        shutil.rmtree(cls.server_dir, ignore_errors=True)

    def user(self):
        name = f"i{ImapRoad.next_user}"
        ImapRoad.next_user += 1
        return name

    def imap(self, user, *args, timeout=60):
        return self.run_zelkor("-imap", "-host:127.0.0.1", f"-port:{self.dove.imap_port}",
                               f"-user:{user}", "-pass:" + PASSWORD, *args, timeout=timeout)

    def ok(self, result):
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        return result.stdout.decode(errors="replace")

    # The oracle: Python's own IMAP client.
    def oracle(self, user):
        client = imaplib.IMAP4("127.0.0.1", self.dove.imap_port)
        client.login(user, PASSWORD)
        self.addCleanup(client.logout)
        return client

    def flags_of(self, user, folder="INBOX"):
        client = self.oracle(user)
        client.select('"%s"' % folder, readonly=True)
        typ, data = client.fetch("1:*", "(FLAGS)")
        return [re.search(rb"FLAGS \(([^)]*)\)", d).group(1).decode() for d in data if d]

    def subjects_shown(self, output):
        # The console listing: "<n>. <subject>" on its own line for each message.
        return re.findall(r"^\d+\. (.*)$", output, re.MULTILINE)

    def test_folder_with_blanks_quotes_and_non_ascii(self):
        user = self.user()
        self.ok(self.imap(user, "-create:" + ODD_FOLDER))
        listed = self.ok(self.imap(user, "-list")).splitlines()
        self.assertIn(ODD_FOLDER, listed)
        self.assertIn("INBOX", listed)
        # On disk the name is modified UTF-7, as the server keeps it.
        self.assertTrue(os.path.isdir(os.path.join(self.dove.maildir(user), '.Entw&APw-rfe "alt" &- neu')))
        self.dove.deliver(user, message("to be copied"))
        self.ok(self.imap(user, "-copy:" + ODD_FOLDER))
        shown = self.ok(self.imap(user, "-mbox:" + ODD_FOLDER))
        self.assertEqual(self.subjects_shown(shown), ["to be copied"])
        self.ok(self.imap(user, "-delete:" + ODD_FOLDER))
        self.assertNotIn(ODD_FOLDER, self.ok(self.imap(user, "-list")).splitlines())

    def test_list_pattern(self):
        user = self.user()
        for name in ("Archive", "Archive2024", "Other"):
            self.ok(self.imap(user, "-create:" + name))
        self.assertEqual(sorted(self.ok(self.imap(user, "-list:Arch*")).splitlines()), ["Archive", "Archive2024"])

    def test_mbox_selects_the_folder(self):
        user = self.user()
        self.dove.deliver(user, message("in the inbox"))
        self.dove.deliver(user, message("archived one"), folder="Archive")
        self.dove.deliver(user, message("archived two"), folder="Archive")
        out = self.ok(self.imap(user, "-mbox:Archive"))
        self.assertRegex(out, r"There are 2 messages waiting")
        self.assertEqual(self.subjects_shown(out), ["archived one", "archived two"])

    def test_copy_keeps_and_move_marks_deleted(self):
        user = self.user()
        self.dove.deliver(user, message("first"))
        self.dove.deliver(user, message("second"))
        self.ok(self.imap(user, "-create:Archive"))
        self.ok(self.imap(user, "-msg:2", "-copy:Archive"))
        self.assertEqual(len(self.dove.messages(user, "Archive")), 1)
        self.assertNotIn("\\Deleted", self.flags_of(user)[1])
        self.ok(self.imap(user, "-msg:1", "-move:Archive"))
        self.assertEqual(len(self.dove.messages(user, "Archive")), 2)
        flags = self.flags_of(user)
        self.assertIn("\\Deleted", flags[0])
        self.assertNotIn("\\Deleted", flags[1])

    def test_move_to_a_missing_folder_keeps_the_message(self):
        user = self.user()
        self.dove.deliver(user, message("stays"))
        r = self.imap(user, "-move:Nowhere")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Could not move message #1 to folder: 'Nowhere', error= -1", r.stderr)
        self.assertIn(b"NO [TRYCREATE]", r.stderr)
        self.assertEqual(self.flags_of(user), [""])

    def test_folder_failures_are_reported(self):
        user = self.user()
        self.dove.deliver(user, message("kept"))
        self.ok(self.imap(user, "-create:Twice"))
        cases = [
            (("-create:Twice",), b"Could not create folder: 'Twice', error= -1"),
            (("-delete:Never",), b"Could not delete folder: 'Never', error= -1"),
            (("-mbox:Never",), b"Could not select folder: 'Never', error= -1"),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                r = self.imap(user, *args)
                self.assertEqual(r.returncode, 1)
                self.assertIn(line, r.stderr)
                # The server's own answer follows on the next line.
                self.assertRegex(r.stderr.decode(), r"error= -1\n\d+ NO ")
        # A folder that cannot be selected shows no count and no message.
        self.assertNotIn(b"kept", self.imap(user, "-mbox:Never").stdout)

    def test_values_with_line_breaks_are_refused(self):
        user = self.user()
        self.dove.deliver(user, message("untouched"))
        cases = [
            ("-create:Evil\r\nX DELETE INBOX",),
            ("-mbox:INBOX\nX DELETE INBOX",),
            ("-copy:Evil\r",),
            ("-sort:SUBJECT\r\nX LOGOUT",),
        ]
        for args in cases:
            with self.subTest(args=args):
                r = self.imap(user, *args)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(b"line break", r.stderr)
                self.assertIn(b"nothing was sent to the server", r.stderr)
        r = self.run_zelkor("-imap", "-host:127.0.0.1", f"-port:{self.dove.imap_port}", f"-user:{user}\nX",
                            "-pass:" + PASSWORD)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"The user name holds a line break", r.stderr)
        self.assertNotIn("Evil", self.ok(self.imap(user, "-list")))
        self.assertEqual(len(self.dove.messages(user)), 1)
        self.assertEqual(self.flags_of(user), [""])

    def test_search_then_range_deletion_takes_exactly_the_found_messages(self):
        user = self.user()
        for subject, sender in (("keep one", "x@example.test"), ("drop one", "ann@example.test"),
                                ("keep two", "y@example.test"), ("drop two", "ann@example.test")):
            self.dove.deliver(user, message(subject, sender=sender))
        out = self.ok(self.imap(user, '-search:FROM "ann"', "-rm", "-br", "-purge"))
        # The lines name the UIDs of the search answer.
        self.assertEqual(out.splitlines(), ["Deleted message # 2", "Deleted message # 4"])
        subjects = [re.search(rb"Subject: ([\w ]+)", m).group(1) for m in self.dove.messages(user)]
        self.assertEqual(subjects, [b"keep one", b"keep two"])

    def test_sorted_deletion_is_by_uid(self):
        user = self.user()
        for subject in ("banana", "cherry", "apple"):
            self.dove.deliver(user, message(subject))
        out = self.ok(self.imap(user, "-sort:REVERSE SUBJECT", "-msg:1", "-rm"))
        self.assertEqual(self.subjects_shown(out), ["cherry"])
        self.assertIn("Deleted message #1", out)
        self.assertEqual(["\\Deleted" in f for f in self.flags_of(user)], [False, True, False])

    def test_sort_and_search(self):
        user = self.user()
        for subject, sender in (("banana", "x@example.test"), ("apple", "ann@example.test"), ("cherry", "ann@example.test")):
            self.dove.deliver(user, message(subject, sender=sender))
        self.assertEqual(self.subjects_shown(self.ok(self.imap(user, "-sort:SUBJECT"))), ["apple", "banana", "cherry"])
        self.assertEqual(self.subjects_shown(self.ok(self.imap(user, "-sort:REVERSE SUBJECT"))), ["cherry", "banana", "apple"])
        self.assertEqual(self.subjects_shown(self.ok(self.imap(user, '-search:FROM "ann"'))), ["apple", "cherry"])
        self.assertEqual(self.subjects_shown(self.ok(self.imap(user, "-sort:SUBJECT", '-search:FROM "ann"'))),
                         ["apple", "cherry"])

    def test_criteria_with_a_line_break_are_refused(self):
        user = self.user()
        self.dove.deliver(user, message("kept"))
        r = self.imap(user, "-search:ALL\r\nX DELETE INBOX")
        self.assertIn(b"line break", r.stderr + r.stdout)
        self.assertEqual(len(self.dove.messages(user)), 1)

    def test_idle_is_woken_by_a_delivery(self):
        user = self.user()
        proc = subprocess.Popen([ZELKOR, "-imap", "-host:127.0.0.1", f"-port:{self.dove.imap_port}", f"-user:{user}",
                                 "-pass:" + PASSWORD, "-idle:60"], cwd=self.dir, env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            time.sleep(2)
            self.assertIsNone(proc.poll(), "zelkor did not wait in IDLE")
            started = time.monotonic()
            self.dove.deliver(user, message("woke you up"))
            out, err = proc.communicate(timeout=30)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(proc.returncode, 0, err.decode(errors="replace"))
        self.assertLess(time.monotonic() - started, 20)
        self.assertIn("woke you up", out.decode(errors="replace"))

    def test_idle_without_a_value_does_not_wait_for_a_full_folder(self):
        user = self.user()
        self.dove.deliver(user, message("already here"))
        started = time.monotonic()
        out = self.ok(self.imap(user, "-idle", timeout=30))
        self.assertLess(time.monotonic() - started, 15)
        self.assertEqual(self.subjects_shown(out), ["already here"])

    def test_mail_through_postfix_wakes_idle_and_is_relayed_then_expunged(self):
        user, other = self.user(), self.user()
        with Postfix(os.path.join(self.dir, "postfix"), dovecot=self.dove) as mx:
            proc = subprocess.Popen([ZELKOR, "-imap", "-host:127.0.0.1", f"-port:{self.dove.imap_port}",
                                     f"-user:{user}", "-pass:" + PASSWORD, "-idle"], cwd=self.dir, env=self.env,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                time.sleep(2)
                self.assertIsNone(proc.poll(), "zelkor did not wait in IDLE")
                with smtplib.SMTP("127.0.0.1", mx.port, timeout=30) as smtp:
                    smtp.sendmail("ann@example.test", [f"{user}@zelkor.test"],
                                  message("came by smtp", extra=f"X-For: {other}\r\n"))
                out, err = proc.communicate(timeout=30)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            self.assertEqual(proc.returncode, 0, err.decode(errors="replace"))
            self.assertIn("came by smtp", out.decode(errors="replace"))
            # Relayed to another user through Postfix, then deleted and expunged: the relay took it.
            self.write("zelkor.txt", f"SMTP_PORT {mx.port}\n")
            r = self.run_zelkor("-config", "-imap", "-host:127.0.0.1", f"-port:{self.dove.imap_port}",
                                f"-user:{user}", "-pass:" + PASSWORD, "-relay:127.0.0.1",
                                f"-to:{other}@zelkor.test", "-rm", "-purge", timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
            relayed = mx.wait_for_messages(other, 1, timeout=30)
            self.assertIn(b"Subject: came by smtp", relayed[0])
            self.assertEqual(self.dove.messages(user), [])

    def test_body_structure_and_one_part(self):
        user = self.user()
        self.dove.deliver(user, MULTIPART)
        lines = [l for l in self.ok(self.imap(user, "-bs")).splitlines() if l.startswith("part:")]
        self.assertEqual(len(lines), 3, lines)
        self.assertRegex(lines[0], r"^part:TEXT, MIME=MULTIPART/mixed, charset=, encoding=, size=0$")
        self.assertRegex(lines[1], r"^part:1, MIME=text/plain, charset=utf-8, encoding=7bit, size=\d+$")
        self.assertRegex(lines[2], r"^part:2, MIME=application/octet-stream, charset=, encoding=base64, size=\d+$")
        r = self.imap(user, "-part:2", "-encoding:base64")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(PART_BYTES, r.stdout)
        # The header lines are the message's own, fetched before the part.
        self.assertEqual(self.subjects_shown(r.stdout.decode(errors="replace")), ["with parts"])
        text = self.ok(self.imap(user, "-part:1"))
        self.assertIn("the text part", text)
        self.assertNotIn("AAECAwRo", text)
        # After a search, folder positions are not message numbers: the structure is refused.
        r = self.imap(user, "-bs", "-search:ALL")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Could not show the body structure of message (1/1)", r.stderr)

    def test_purge_expunges_deleted_messages(self):
        user = self.user()
        for subject in ("one", "two", "three"):
            self.dove.deliver(user, message(subject))
        self.ok(self.imap(user, "-msg:2", "-rm", "-purge"))
        subjects = [re.search(rb"Subject: (\w+)", m).group(1) for m in self.dove.messages(user)]
        self.assertEqual(subjects, [b"one", b"three"])

    def test_a_multipart_message_cut_short_is_kept(self):
        user = self.user()
        cut = MULTIPART[:MULTIPART.index(b"--b1--")]  # the closing boundary never came
        self.dove.deliver(user, cut)
        self.dove.deliver(user, message("whole"))
        r = self.imap(user, "-rm", "-purge")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"the text part", r.stdout)
        self.assertIn(b"Could not receive message #1 whole: its multipart body has no closing boundary\n",
                      r.stderr)
        self.assertIn(b"message #1 was not deleted", r.stderr)
        remaining = self.dove.messages(user)
        self.assertEqual(len(remaining), 1)
        self.assertIn(b"Subject: with parts", remaining[0])

    def test_delete_without_purge_only_marks(self):
        user = self.user()
        for subject in ("one", "two"):
            self.dove.deliver(user, message(subject))
        self.ok(self.imap(user, "-msg:1", "-rm"))
        self.assertEqual(len(self.dove.messages(user)), 2)
        self.assertIn("\\Deleted", self.flags_of(user)[0])
        self.ok(self.imap(user, "-msg:1", "-unrm"))
        self.assertNotIn("\\Deleted", self.flags_of(user)[0])

    def test_brief_listing_leaves_mail_unseen(self):
        user = self.user()
        self.dove.deliver(user, message("peeked at"))
        self.dove.deliver(user, message("read"))
        out = self.ok(self.imap(user, "-br"))
        self.assertEqual(self.subjects_shown(out), ["peeked at", "read"])
        self.assertEqual([("\\Seen" in f) for f in self.flags_of(user)], [False, False])
        self.ok(self.imap(user, "-msg:2"))
        self.assertEqual([("\\Seen" in f) for f in self.flags_of(user)], [False, True])

    def test_raw_download_keeps_every_byte_and_fetches_only_the_range(self):
        # Each fetch goes out while the message before is still being saved: the file is still
        # every message in order, whatever their sizes (some far larger than the socket
        # buffers), and the message after the range is never fetched, so it stays unseen.
        user = self.user()
        lines = [b"line %06d of a longer body, long enough to fill the buffers\n" % i for i in range(60000)]
        bodies = [b"short\n", b"".join(lines), b"\n", b"".join(lines[:9000]), b"two\nlines\n", b"after the range\n"]
        messages = [b"Subject: part %d\nFrom: ann@example.test\n\n%s" % (i, body) for i, body in enumerate(bodies)]
        for m in messages:
            self.dove.deliver(user, m)
        self.ok(self.imap(user, "-raw", "-file:" + self.path("all.txt"), "-q", "-first:4"))
        self.assertEqual(self.read("all.txt", "rb"), b"".join(messages[:5]))
        self.assertEqual([("\\Seen" in f) for f in self.flags_of(user)], [True] * 5 + [False])

    def test_wrong_password_is_a_failed_login(self):
        user = self.user()
        r = self.run_zelkor("-imap", "-host:127.0.0.1", f"-port:{self.dove.imap_port}", f"-user:{user}", "-pass:wrong")
        self.assertEqual(r.returncode, 1)
        self.assertIn(f"Could not log in as '{user}' to: 127.0.0.1:{self.dove.imap_port}".encode(), r.stderr)
        self.assertNotIn(b"wrong", r.stdout)


if __name__ == "__main__":
    unittest.main()
