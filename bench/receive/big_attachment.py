#!/usr/bin/env python3
"""Writes one message file holding a single base64 attachment of SIZE MiB (default 512) of random
bytes, the same bytes every time for the same seed, and prints the attachment's name, its size in
bytes and its SHA-256, for the receive benchmark's "big" task to check what an extraction wrote.

    big_attachment.py FILE [--mib N] [--seed S]

The message is multipart/mixed: a short text part, then the attachment as base64 in lines of 76
characters, LF line ends as in a Maildir. It is written in blocks, never held whole.
"""
import argparse
import base64
import hashlib
import random

NAME = "big-attachment.bin"
# Bytes encoded per block: a multiple of 57, so that every block gives whole 76-character lines.
BLOCK = 57 * 16384


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--mib", type=int, default=512)
    parser.add_argument("--seed", type=int, default=11)
    args = parser.parse_args()
    rnd = random.Random(args.seed)
    size = args.mib * 1024 * 1024
    digest = hashlib.sha256()
    with open(args.file, "wb") as out:
        out.write(b"From: Sender <sender@bench.test>\n"
                  b"To: reader@bench.test\n"
                  b"Subject: one big attachment\n"
                  b"Message-ID: <bench-big@bench.test>\n"
                  b"MIME-Version: 1.0\n"
                  b"Content-Type: multipart/mixed; boundary=\"big-boundary\"\n"
                  b"\n"
                  b"--big-boundary\n"
                  b"Content-Type: text/plain; charset=us-ascii\n"
                  b"\n"
                  b"The attachment follows.\n"
                  b"--big-boundary\n"
                  b"Content-Type: application/octet-stream; name=\"" + NAME.encode() + b"\"\n"
                  b"Content-Disposition: attachment; filename=\"" + NAME.encode() + b"\"\n"
                  b"Content-Transfer-Encoding: base64\n"
                  b"\n")
        left = size
        while left > 0:
            chunk = rnd.randbytes(min(BLOCK, left))
            left -= len(chunk)
            digest.update(chunk)
            out.write(base64.encodebytes(chunk))
        out.write(b"--big-boundary--\n")
    print(NAME, size, digest.hexdigest())


if __name__ == "__main__":
    main()
