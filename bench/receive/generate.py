#!/usr/bin/env python3
"""Writes the receive benchmark's mailbox: COUNT messages (default 2,000, about 400 MB), the same
bytes every time for the same seed, one file per message, into a folder and, when asked, into a
Maildir's new/ folder.

    generate.py FOLDER [--maildir MAILDIR] [--count N] [--seed S] [--scale F]

Kinds, mixed at random: plain text; quoted-printable text; multipart/alternative (plain and
HTML); multipart/mixed with one or two base64 attachments of 1 KB to 2 MB (log-uniform sizes,
random bytes, so neither side gains by compression). Every attachment name is unique in the
mailbox, so all tools can extract into one folder without renaming. Lines end with LF, as in a
Maildir; POP3 servers send them with CR LF. Prints the message count and total bytes.
"""
import argparse
import base64
import math
import os
import random

WORDS = ("mail message attachment server client header body line folder quoted printable "
         "alternative boundary report invoice schedule meeting draft review budget result").split()


def text_lines(rnd, size, width=72):
    """About size bytes of word lines."""
    out, total = [], 0
    while total < size:
        line = " ".join(rnd.choice(WORDS) for _ in range(rnd.randint(4, width // 6)))
        out.append(line)
        total += len(line) + 1
    return "\n".join(out) + "\n"


def quoted_printable(rnd, size):
    """Text with 8-bit characters and long lines, encoded quoted-printable by hand (soft breaks)."""
    raw = text_lines(rnd, size, 140).replace("e", "\u00e9", 3).encode("utf-8")
    out, line = [], ""
    for byte in raw:
        if byte == 0x0A:
            out.append(line)
            line = ""
            continue
        piece = chr(byte) if 33 <= byte <= 126 and byte != 0x3D or byte == 0x20 else "=%02X" % byte
        if len(line) + len(piece) > 75:
            out.append(line + "=")
            line = ""
        line += piece
    if line:
        out.append(line)
    return "\n".join(out) + "\n"


def attachment_size(rnd, scale):
    return max(1, int(math.exp(rnd.uniform(math.log(1024), math.log(2 * 1024 * 1024))) * scale))


def headers(number, subject, extra):
    return ("From: Sender %d <sender%d@bench.test>\n"
            "To: reader@bench.test\n"
            "Subject: %s %d\n"
            "Date: Mon, 22 Dec 2025 10:%02d:%02d +0000\n"
            "Message-ID: <bench-%d@bench.test>\n"
            "MIME-Version: 1.0\n%s\n") % (number % 97, number % 97, subject, number,
                                           number // 60 % 60, number % 60, number, extra)


def message(rnd, number, scale):
    kind = rnd.random()
    if kind < 0.25:
        return headers(number, "Plain", "Content-Type: text/plain; charset=us-ascii\n") + \
            text_lines(rnd, int(rnd.randint(500, 40_000) * scale))
    if kind < 0.45:
        return headers(number, "Quoted", "Content-Type: text/plain; charset=utf-8\n"
                       "Content-Transfer-Encoding: quoted-printable\n") + \
            quoted_printable(rnd, int(rnd.randint(500, 40_000) * scale))
    if kind < 0.62:
        key = "alt-%d" % number
        text = text_lines(rnd, int(rnd.randint(500, 20_000) * scale))
        html = "<html><body><p>" + text.replace("\n", "</p>\n<p>") + "</p></body></html>\n"
        return (headers(number, "Alternative", 'Content-Type: multipart/alternative; boundary="%s"\n' % key) +
                "--%s\nContent-Type: text/plain; charset=us-ascii\n\n%s"
                "--%s\nContent-Type: text/html; charset=us-ascii\n\n%s--%s--\n") % (key, text, key, html, key)
    key = "mix-%d" % number
    parts = ["--%s\nContent-Type: text/plain; charset=us-ascii\n\n%s" % (key, text_lines(rnd, 800))]
    for index in range(1, rnd.randint(1, 2) + 1):
        data = rnd.randbytes(attachment_size(rnd, scale))
        name = "m%04d-a%d.bin" % (number, index)
        parts.append("--%s\nContent-Type: application/octet-stream; name=\"%s\"\n"
                     "Content-Disposition: attachment; filename=\"%s\"\n"
                     "Content-Transfer-Encoding: base64\n\n%s" % (key, name, name,
                                                                    base64.encodebytes(data).decode()))
    return (headers(number, "Attachments", 'Content-Type: multipart/mixed; boundary="%s"\n' % key) +
            "".join(parts) + "--%s--\n" % key)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--maildir", help="also write every message into MAILDIR/new")
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=20251222)
    parser.add_argument("--scale", type=float, default=1.0, help="multiplies every size (quick runs)")
    args = parser.parse_args()
    rnd = random.Random(args.seed)
    os.makedirs(args.folder, exist_ok=True)
    if args.maildir:
        for sub in ("tmp", "new", "cur"):
            os.makedirs(os.path.join(args.maildir, sub), exist_ok=True)
    total = 0
    for number in range(1, args.count + 1):
        data = message(rnd, number, args.scale).encode("utf-8")
        total += len(data)
        name = "m%04d.eml" % number
        with open(os.path.join(args.folder, name), "wb") as f:
            f.write(data)
        if args.maildir:
            # Maildir names sort by their time stamp: the number keeps the message order.
            with open(os.path.join(args.maildir, "new", "%010d.M%dP1.bench" % (1700000000 + number, number)), "wb") as f:
                f.write(data)
    print("%d messages, %d bytes" % (args.count, total))


if __name__ == "__main__":
    main()
