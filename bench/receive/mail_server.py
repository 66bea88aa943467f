#!/usr/bin/env python3
"""Serves the benchmark's messages from a private Dovecot (the integration tests' fixture) until
standard input closes.

    pop3_server.py WORKDIR MESSAGES_FOLDER USER PASSWORD

Copies every file of MESSAGES_FOLDER (in name order) into USER's Maildir, opens one POP3 session
so Dovecot builds its indexes before any timed client, then prints "port <n>" and waits. The
server and only its processes are stopped when standard input closes (the benchmark ends or dies).
"""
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
        print("port %d messages %d bytes %d" % (dovecot.pop3_port, count, size), flush=True)
        sys.stdin.read()


if __name__ == "__main__":
    main()
