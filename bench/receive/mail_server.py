#!/usr/bin/env python3
"""Serves the benchmark's messages by POP3 and IMAP from a private Dovecot (the integration tests'
fixture) until standard input closes.

    mail_server.py WORKDIR MESSAGES_FOLDER USER PASSWORD

Copies every file of MESSAGES_FOLDER (in name order) into USER's Maildir, opens one POP3 and one
IMAP session so Dovecot builds its indexes and caches before any timed client, then prints
"pop3 <port> imap <port> messages <n> bytes <n>" and waits. The server and only its processes are
stopped when standard input closes (the benchmark ends or dies).
"""
import imaplib
import os
import poplib
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "integration"))
import servers  # noqa: E402


def fill(store, user, folder):
    new = os.path.join(store.maildir(user), "new")
    for number, name in enumerate(sorted(os.listdir(folder)), 1):
        # Dovecot lists Maildir files by their time-stamped names: the number keeps the order.
        target = os.path.join(new, "%010d.M%dP1.bench" % (1700000000 + number, number))
        shutil.copyfile(os.path.join(folder, name), target)
        os.chown(target, store.uid, store.gid)


def main():
    work, folder, user, password = sys.argv[1:5]
    with servers.Dovecot(work, users={user: password},
                         extra_config="pop3_no_flag_updates = yes\n") as dovecot:
        fill(dovecot.store, user, folder)
        pop = poplib.POP3("127.0.0.1", dovecot.pop3_port, timeout=600)
        pop.user(user)
        pop.pass_(password)
        count, size = pop.stat()
        pop.list()
        pop.quit()
        # Every message is marked seen at once, as the first fetch of its body would do: no
        # timed IMAP client pays for the flag changes, and every run finds the same folder. The
        # fields the clients ask for besides the body are cached by this session too.
        imap = imaplib.IMAP4("127.0.0.1", dovecot.imap_port, timeout=600)
        imap.login(user, password)
        imap.select("INBOX")
        imap.store("1:*", "+FLAGS.SILENT", "(\\Seen)")
        imap.fetch("1:*", "(UID FLAGS RFC822.SIZE)")
        imap.logout()
        print("pop3 %d imap %d messages %d bytes %d" % (dovecot.pop3_port, dovecot.imap_port, count, size),
              flush=True)
        sys.stdin.read()


if __name__ == "__main__":
    main()
