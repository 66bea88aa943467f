"""International names and headers on the receiving road, end to end over message files ("-mail"):
a table of messages whose attachment names use RFC 2231 (split, encoded, both, broken: a missing
piece, a bad charset, a bad percent escape), encoded words inside quoted parameters, and raw UTF-8;
the names and bytes zelkor extracts must equal those Python's email package (which implements RFC
2231) takes from the same messages. Headers in raw UTF-8 (RFC 6532) are shown as they are."""
import email
import email.policy
import os
import re
import unittest

from zelkor_run import ZelkorCase

# (label, the name's parameter as it stands in the part header)
NAME_HEADERS = [
    ("star", b"Content-Disposition: attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf"),
    ("language", b"Content-Disposition: attachment; filename*=utf-8'fr'caf%C3%A9.txt"),
    ("split", b"Content-Disposition: attachment;\n filename*0=\"a-rather-long-\";\n filename*1=\"name.txt\""),
    ("split_encoded", b"Content-Disposition: attachment;\n filename*0*=UTF-8''%E6%97%A5%E6%9C%AC;\n"
                      b" filename*1*=%E8%AA%9E.txt"),
    ("mixed", b"Content-Disposition: attachment; filename*0*=UTF-8''r%C3%A9; filename*1=\"sum\";"
              b" filename*2*=%C3%A9.doc"),
    ("unordered", b"Content-Disposition: attachment; filename*1*=two.txt; filename*0*=UTF-8''one-"),
    ("missing_piece", b"Content-Disposition: attachment; filename*0*=UTF-8''gap-; filename*2*=after.txt"),
    ("missing_plain_piece", b"Content-Disposition: attachment; filename*0=\"kept\"; filename*2=\"lost.txt\""),
    ("bad_charset", b"Content-Disposition: attachment; filename*=x-nonesuch''b%C3%A9t%C3%A9.txt"),
    ("bad_percent", b"Content-Disposition: attachment; filename*=UTF-8''50%G1%25%.txt"),
    ("plain_and_star", b"Content-Disposition: attachment; filename=\"old.txt\"; filename*=UTF-8''n%C3%A9w.txt"),
    ("star_and_plain", b"Content-Disposition: attachment; filename*=UTF-8''n%C3%A9w2.txt; filename=\"old2.txt\""),
    ("type_name", b"Content-Type: application/octet-stream; name*=UTF-8''typ%C3%A9.bin"),
    ("encoded_word_q", b"Content-Disposition: attachment; filename=\"=?utf-8?q?Gr=C3=BC=C3=9Fe.txt?=\""),
    ("encoded_word_b", b"Content-Type: application/octet-stream; name=\"=?UTF-8?B?0J/RgNC40LLQtdGCLnR4dA==?=\""),
    ("raw_utf8", "Content-Disposition: attachment; filename=\"\u00fcber \u03b1\u03b2\u03b3.txt\"".encode()),
    ("escape", b"Content-Disposition: attachment; filename*=UTF-8''..%2F..%2Fescape.txt"),
]


def message(label, name_header, data):
    """One multipart message with a text part and one base64 attachment named by name_header."""
    import base64
    body = base64.encodebytes(data)
    head = b"" if name_header.startswith(b"Content-Type:") else b"Content-Type: application/octet-stream\n"
    return (b"From: sender@example.org\nTo: me@example.org\nSubject: " + label.encode() + b"\n"
            b"Date: Mon, 22 Dec 2025 10:00:00 +0000\nMIME-Version: 1.0\n"
            b"Content-Type: multipart/mixed; boundary=\"b1\"\n\n"
            b"--b1\nContent-Type: text/plain\n\ntext\n"
            b"--b1\n" + head + name_header + b"\nContent-Transfer-Encoding: base64\n\n" + body +
            b"--b1--\n")


def python_names(raw):
    """(name as bytes, decoded bytes) of each named part, as the email package reads them."""
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    found = []
    for part in msg.walk():
        name = None if part.is_multipart() else part.get_filename()
        if name:
            found.append((name.encode("utf-8", "surrogateescape"), part.get_payload(decode=True)))
    return found


def local_name(name):
    """The name a part gets in the extraction folder: '\\', '/', ':' and control bytes become
    '_', and so does every dot of a name of dots only."""
    name = re.sub(rb"[\\/:\x00-\x1f\x7f]", b"_", name)
    return b"_" * len(name) if name and name.strip(b".") == b"" else name


class InternationalNames(ZelkorCase):

    def setUp(self):
        super().setUp()
        self.inbox = self.path("inbox")
        os.mkdir(self.inbox)
        self.raw = {}
        for number, (label, header) in enumerate(NAME_HEADERS, 1):
            data = ("%s payload %d\n" % (label, number)).encode() * number
            self.raw[label] = message(label, header, data)
            with open(os.path.join(self.inbox, "m%02d.eml" % number), "wb") as f:
                f.write(self.raw[label])

    def test_names_and_bytes_equal_the_email_package(self):
        for number, (label, _) in enumerate(NAME_HEADERS, 1):
            with self.subTest(label=label):
                extract = self.path("parts%02d" % number)
                os.mkdir(extract)
                r = self.run_zelkor("-mail", "-host:" + self.inbox, "-port:.eml",
                                    "-extract:" + extract, "-msg:%d" % number)
                self.assertEqual(r.returncode, 0, r.stderr)
                expected = python_names(self.raw[label])
                self.assertEqual(len(expected), 1, expected)
                got = {os.fsencode(n): self.read(os.path.join(extract, n), "rb")
                       for n in os.listdir(extract)}
                self.assertEqual(got, {local_name(n): d for n, d in expected})

    def test_a_decoded_name_never_leaves_the_folder(self):
        extract = self.path("parts")
        os.mkdir(extract)
        number = [label for label, _ in NAME_HEADERS].index("escape") + 1
        r = self.run_zelkor("-mail", "-host:" + self.inbox, "-port:.eml",
                            "-extract:" + extract, "-msg:%d" % number)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.listdir(extract), [".._.._escape.txt"])
        self.assertEqual(sorted(os.listdir(self.dir)), ["inbox", "parts"])


class RawUtf8Headers(ZelkorCase):
    """RFC 6532: header values in UTF-8 as they stand, with and without "-dh"."""

    def test_shown_as_they_are(self):
        folder = self.path("inbox")
        os.mkdir(folder)
        subject = "Gr\u00fc\u00dfe aus K\u00f6ln \u2014 \u65e5\u672c".encode()
        sender = "J\u00f6rg M\u00fcller <j\u00f6rg@m\u00fcller.example>".encode()
        with open(os.path.join(folder, "m.eml"), "wb") as f:
            f.write(b"From: " + sender + b"\nTo: me@example.org\nSubject: " + subject +
                    b"\nDate: Mon, 22 Dec 2025 10:00:00 +0000\n\nbody\n")
        for decode in ((), ("-dh",)):
            with self.subTest(decode=decode):
                r = self.run_zelkor("-mail", "-host:" + folder, "-port:.eml", "-br", *decode)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(b"1. " + subject + b"\n", r.stdout)
                self.assertIn(b"From: " + sender + b"\n", r.stdout)


if __name__ == "__main__":
    unittest.main()
