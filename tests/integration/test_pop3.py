"""zelkor's receive jobs against a private Dovecot POP3 server: the summary and listing ("-br"),
message ranges ("-msg:", "-first:"), saving to a file ("-file:", "-sep:"), deletion ("-rm"), and
attachment extraction compared with what Python's email package extracts from the same messages.
poplib and the Maildir itself are the oracles for what the server holds."""
import email
import email.policy
import os
import poplib
import random
import unittest
from email.message import EmailMessage

import messages
import servers
from zelkor_run import ZelkorCase

USER, PASSWORD = "alice", "Pa55-w0rd-xyz"
TIMEOUT = 10


def plain_message(subject, body, sender="ann@zelkor.test"):
    msg = messages.plain_message(subject, sender, body, "%s@zelkor.test" % USER, cte="7bit")
    return msg.as_bytes(policy=email.policy.SMTP)


def attachment_messages(seed=5):
    """Messages whose named parts the test compares: base64 binary and text attachments, a
    quoted-printable text attachment, an alternative body, and a name that tries to leave the
    extraction folder."""
    rnd = random.Random(seed)
    first = EmailMessage()
    first["From"], first["To"], first["Subject"] = "ann@zelkor.test", "alice@zelkor.test", "Binary"
    first.set_content("See the attachments.\n")
    first.add_attachment(bytes(rnd.randrange(256) for _ in range(300_000)), maintype="application",
                         subtype="octet-stream", filename="random.bin")
    first.add_attachment(bytes(rnd.randrange(256) for _ in range(1_000)), maintype="image",
                         subtype="png", filename="small.png")

    second = EmailMessage()
    second["From"], second["To"], second["Subject"] = "bob@zelkor.test", "alice@zelkor.test", "Mixed"
    second.set_content("Plain alternative.\n")
    second.add_alternative("<p>HTML alternative.</p>\n", subtype="html")
    second.make_mixed()
    second.add_attachment("r\u00e9sum\u00e9 line one\nline two = end\n" * 40, subtype="plain",
                          filename="notes.txt", cte="quoted-printable")
    second.add_attachment(("tabular,data\n" * 2000).encode(), maintype="text", subtype="csv",
                          filename="table.csv", cte="base64")

    third = EmailMessage()
    third["From"], third["To"], third["Subject"] = "eve@zelkor.test", "alice@zelkor.test", "Escape"
    third.set_content("Nothing to see.\n")
    third.add_attachment(b"\x00escape attempt\xff" * 100, maintype="application",
                         subtype="octet-stream", filename="../../escape.bin")
    return [m.as_bytes(policy=email.policy.SMTP) for m in (first, second, third)]


def named_parts(raw):
    """(file name, decoded bytes, is quoted-printable) of every named part, as Python sees them."""
    message = email.message_from_bytes(raw, policy=email.policy.default)
    found = []
    for part in message.walk():
        name = part.get_filename()
        if name and not part.is_multipart():
            found.append((name, part.get_payload(decode=True),
                          part.get("Content-Transfer-Encoding", "").lower() == "quoted-printable"))
    return found


def clean_name(name):
    """A part name as it is saved: no character that could lead out of the folder."""
    return name.replace("\\", "_").replace("/", "_").replace(":", "_")


class Pop3Receive(ZelkorCase):
    def setUp(self):
        super().setUp()
        self.dovecot = servers.Dovecot(os.path.join(self.dir, "servers"), users={USER: PASSWORD})
        self.dovecot.__enter__()
        self.addCleanup(self.dovecot.__exit__, None, None, None)

    def deliver(self, *messages):
        for raw in messages:
            self.dovecot.deliver(USER, raw)

    def receive(self, *options, password=PASSWORD):
        return self.run_zelkor("-host:127.0.0.1", "-port:%d" % self.dovecot.pop3_port,
                               "-user:" + USER, "-pass:" + password, *options, timeout=120)

    def server_listing(self):
        """(count, total size) as the server reports them to another client."""
        pop = poplib.POP3("127.0.0.1", self.dovecot.pop3_port, timeout=TIMEOUT)
        try:
            pop.user(USER)
            pop.pass_(PASSWORD)
            _, entries, _ = pop.list()
            sizes = [int(entry.split()[1]) for entry in entries]
            return len(sizes), sum(sizes)
        finally:
            pop.quit()

    def subjects_left(self):
        return [email.message_from_bytes(raw)["Subject"] for raw in self.dovecot.messages(USER)]

    def assertSucceeded(self, result):
        self.assertEqual(result.returncode, 0, result.stdout.decode(errors="replace") +
                         result.stderr.decode(errors="replace"))

    def test_brief_listing_shows_summary_and_headers(self):
        self.deliver(*(plain_message(s, "Body of %s.\n" % s) for s in ("First", "Second", "Third")))
        count, total = self.server_listing()
        result = self.receive("-br")
        self.assertSucceeded(result)
        out = result.stdout.decode()
        self.assertIn("There are 3 messages waiting (%d bytes)\n" % total, out)
        positions = [out.index("%d. %s\n" % (i, s)) for i, s in enumerate(("First", "Second", "Third"), 1)]
        self.assertEqual(positions, sorted(positions))
        self.assertIn("From: ann@zelkor.test\n", out)
        self.assertIn("To: alice@zelkor.test\n", out)
        self.assertNotIn("Body of", out, "a brief listing shows no bodies")
        self.assertEqual(self.subjects_left(), ["First", "Second", "Third"], "listing deletes nothing")

    def test_message_range(self):
        self.deliver(*(plain_message(s, "x\n") for s in ("One", "Two", "Three", "Four")))
        result = self.receive("-br", "-msg:2", "-first:1")
        self.assertSucceeded(result)
        out = result.stdout.decode()
        self.assertIn("1. Two\n", out)
        self.assertIn("2. Three\n", out)
        self.assertNotIn("One\n", out)
        self.assertNotIn("Four\n", out)

    def test_file_holds_each_body_after_the_separator(self):
        bodies = ["First body line\nsecond line\n", ".leading dot\n..two dots\n.\nend\n"]
        self.deliver(*(plain_message("Message %d" % i, b) for i, b in enumerate(bodies, 1)))
        result = self.receive("-file:" + self.path("saved.txt"), "-sep:=====")
        self.assertSucceeded(result)
        self.assertEqual(self.read("saved.txt", "rb"),
                         b"".join(b"=====\n" + b.encode() for b in bodies))
        self.assertEqual(len(self.subjects_left()), 2)

    def test_raw_download_keeps_every_byte(self):
        # Maildir files end their lines with LF, as zelkor stores them: the saved file is the
        # messages themselves, dot-stuffed lines and all, whatever their size.
        messages = [raw.replace(b"\r\n", b"\n") for raw in attachment_messages(seed=9)]
        messages.append(b"Subject: dots\n\n.\n..\n.x\n...\nend\n")
        self.deliver(*messages)
        result = self.receive("-raw", "-file:" + self.path("all.txt"), "-q")
        self.assertSucceeded(result)
        self.assertEqual(self.read("all.txt", "rb"), b"".join(messages))

    def test_rm_deletes_only_the_messages_handled(self):
        self.deliver(*(plain_message(s, "x\n") for s in ("Keep one", "Remove", "Keep two")))
        result = self.receive("-msg:2", "-rm")
        self.assertSucceeded(result)
        self.assertIn("Deleted message #2\n", result.stdout.decode())
        self.assertEqual(self.subjects_left(), ["Keep one", "Keep two"])

    def test_brief_rm_deletes_the_range(self):
        self.deliver(*(plain_message(s, "x\n") for s in ("A", "B", "C")))
        result = self.receive("-br", "-rm")
        self.assertSucceeded(result)
        out = result.stdout.decode()
        for n in (1, 2, 3):
            self.assertIn("Deleted message # %d\n" % n, out)
        self.assertEqual(self.subjects_left(), [])
        self.assertEqual(self.server_listing(), (0, 0))

    def test_extraction_matches_python_email(self):
        messages = attachment_messages()
        self.deliver(*messages)
        extract = self.path("extract")
        os.mkdir(extract)
        result = self.receive("-extract:" + extract)
        self.assertSucceeded(result)
        expected = [part for raw in messages for part in named_parts(raw)]
        self.assertEqual(sorted(os.listdir(extract)), sorted(clean_name(n) for n, _, _ in expected))
        for name, data, quoted_printable in expected:
            with open(os.path.join(extract, clean_name(name)), "rb") as f:
                saved = f.read()
            if quoted_printable:
                # Text lines are stored with LF line ends; the line end before the boundary is
                # the boundary's, as Python has it.
                self.assertEqual(saved, data.replace(b"\r\n", b"\n"), name)
            else:
                self.assertEqual(saved, data, name)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "escape.bin")))
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(self.dir), "escape.bin")))
        self.assertEqual(len(self.subjects_left()), 3)

    def test_verbose_dialogue_masks_the_password(self):
        self.deliver(plain_message("Hello", "x\n"))
        result = self.receive("-br", "-v")
        self.assertSucceeded(result)
        out = result.stdout.decode(errors="replace")
        self.assertIn("USER %s" % USER, out)
        self.assertIn("PASS ", out)
        self.assertIn("TOP 1 1\r\n", out, "a brief listing fetches the headers only")
        self.assertNotIn(PASSWORD, out + result.stderr.decode(errors="replace"))

    def test_wrong_password_is_reported(self):
        self.deliver(plain_message("Hello", "x\n"))
        result = self.receive("-br", password="wrong")
        self.assertEqual(result.returncode, 1)
        err = result.stderr.decode()
        self.assertIn("Could not log in as '%s' to: 127.0.0.1:%d" % (USER, self.dovecot.pop3_port), err)
        self.assertIn("-ERR", err)
        self.assertEqual(self.subjects_left(), ["Hello"])


if __name__ == "__main__":
    unittest.main()
