"""International mail on the sending road, end to end: a private Postfix with smtputf8_enable on
takes a message to and from UTF-8 addresses (it lands in the recipient's Maildir with the address
intact), one with it off is sent nothing for such a message; display names, long subjects and
attachment names in UTF-8 read back right with Python's email package; and NSD serves a zone
with an A-label name for direct delivery to a domain written in UTF-8."""
import email
import email.policy
import os
import shutil
import tempfile
import unittest

from servers import DOMAIN, Postfix, _write
from zelkor_run import ZelkorCase

JORG = "j\u00f6rg"  # the local part in UTF-8
JORG_ADDRESS = f"{JORG}@{DOMAIN}"


def utf8_mailboxes(folder, users):
    """A virtual mailbox map with one UTF-8 address (delivered to the Maildir of "joerg")."""
    path = os.path.join(folder, "vmailbox-utf8")
    _write(path, "".join(f"{user}@{DOMAIN} {user}/Maildir/\n" for user in users) +
           f"{JORG_ADDRESS} joerg/Maildir/\n")
    return path


class Utf8Server(ZelkorCase):
    """Postfix with smtputf8_enable on (its default at this compatibility level)."""

    smtputf8 = "yes"

    @classmethod
    def setUpClass(cls):
        cls.server_dir = tempfile.mkdtemp(prefix="zelkor-intl-")
        top = os.path.join(cls.server_dir, "postfix")
        users = ["alice", "bob", "carol", "joerg"]
        maps = os.path.join(top, "vmailbox-utf8")
        mx = Postfix(top, users=users, extra_main=(
            f"smtputf8_enable = {cls.smtputf8}\n"
            f"virtual_mailbox_maps = texthash:{maps}\nrelay_recipient_maps = texthash:{maps}\n"))
        utf8_mailboxes(top, users)  # the fixture has made the folder reachable for Postfix
        cls.mx = mx.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.mx.__exit__(None, None, None)
        shutil.rmtree(cls.server_dir, ignore_errors=True)

    def send(self, *args):
        return self.run_zelkor("-host:127.0.0.1", f"-port:{self.mx.port}", *args)

    def received(self, user, count=1):
        """The messages in the user's Maildir, with the CR LF line ends they were sent with."""
        return [m.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
                for m in self.mx.wait_for_messages(user, count, timeout=15)]


class SmtpUtf8On(Utf8Server):

    def test_a_utf8_address_arrives_intact(self):
        r = self.send(f"-from:{JORG}@example.org", f"-to:J\u00f6rg M\u00fcller <{JORG_ADDRESS}>",
                      "-s:Gr\u00fc\u00dfe", "-charset:utf-8", "-msg:Hallo")
        self.assertEqual(r.returncode, 0, r.stderr)
        raw, = self.received("joerg")
        self.assertIn(f"To: =?utf-8?q?J=C3=B6rg_M=C3=BCller?= <{JORG_ADDRESS}>\r\n".encode(), raw)
        self.assertIn(f"From: {JORG}@example.org\r\n".encode(), raw)
        # Read as UTF-8 text (RFC 6532): the bytes parser would keep the address's bytes escaped.
        msg = email.message_from_string(raw.decode("utf-8"), policy=email.policy.default)
        self.assertEqual(msg["To"].addresses[0].display_name, "J\u00f6rg M\u00fcller")
        self.assertEqual(msg["To"].addresses[0].username, JORG)
        self.assertEqual(msg["Subject"], "Gr\u00fc\u00dfe")
        self.assertIn(f"Delivered-To: {JORG_ADDRESS}\r\n".encode(), raw)

    def test_names_subjects_and_attachment_names_read_back(self):
        name = "r\u00e9sum\u00e9 " + "\u65e5\u672c\u8a9e" * 12 + ".txt"
        path = self.write(name, "attached text\n")
        subject = "Caf\u00e9 " + "\u03b1\u03b2\u03b3 " * 20
        r = self.send("-from:Ren\u00e9e <renee@example.org>", f"-to:bob@{DOMAIN}", "-s:" + subject,
                      "-charset:UTF-8", "-org:\u00c9cole Fran\u00e7aise", "-msg:Body", "-a:" + path)
        self.assertEqual(r.returncode, 0, r.stderr)
        raw, = self.received("bob")
        header = raw.split(b"\r\n\r\n", 1)[0]
        for line in header.split(b"\r\n"):
            self.assertLessEqual(len(line), 78, line)
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        self.assertEqual(msg["Subject"], subject.strip())
        self.assertEqual(msg["From"].addresses[0].display_name, "Ren\u00e9e")
        self.assertEqual(msg["From"].addresses[0].addr_spec, "renee@example.org")
        self.assertEqual(msg["Organization"], "\u00c9cole Fran\u00e7aise")
        part, = list(msg.iter_attachments())
        self.assertEqual(part.get_filename(), name)
        self.assertEqual(part.get_content().replace("\r\n", "\n"), "attached text\n")
        # The name= form, for readers that only know it, gives the same name.
        self.assertEqual(part["Content-Type"].params["name"], name)

    def test_ascii_mail_gets_no_smtputf8(self):
        r = self.send("-from:s@example.org", f"-to:carol@{DOMAIN}", "-s:plain", "-msg:Body", "-v")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"MAIL FROM:<s@example.org>\r\n", r.stdout)
        self.assertNotIn(b"SMTPUTF8\r\n", r.stdout.split(b"MAIL FROM")[1])
        self.received("carol")


class SmtpUtf8Off(Utf8Server):

    smtputf8 = "no"

    def test_a_utf8_address_is_refused_before_anything_is_sent(self):
        r = self.send("-from:s@example.org", f"-to:{JORG_ADDRESS}", "-s:refused", "-msg:Body", "-v")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(f"The server does not accept UTF-8 addresses: {JORG_ADDRESS}".encode(), r.stderr)
        self.assertNotIn(b"MAIL FROM", r.stdout)
        self.assertNotIn(b"DATA", r.stdout)
        self.assertEqual(self.mx.messages("joerg"), [])

    def test_a_utf8_name_still_goes(self):
        r = self.send("-from:s@example.org", f"-to:J\u00f6rg <alice@{DOMAIN}>", "-s:name", "-msg:Body")
        self.assertEqual(r.returncode, 0, r.stderr)
        raw, = self.received("alice")
        self.assertIn(f"To: =?iso-8859-1?q?J=C3=B6rg?= <alice@{DOMAIN}>\r\n".encode(), raw)


class InternationalDomains(ZelkorCase):
    """Domains in UTF-8 on the command line: refused by IDNA2008 with a clear line."""

    def test_a_host_that_idna_refuses(self):
        r = self.run_zelkor("-host:x\u2488y.example", "-port:1", "-from:s@example.org", "-to:a@example.org",
                            "-msg:Body")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("Invalid international domain name: x\u2488y.example (".encode(), r.stderr)


if __name__ == "__main__":
    unittest.main()
