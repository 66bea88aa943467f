"""The private mail servers of servers.py, proved with peer clients only (swaks, smtplib, poplib,
imaplib), so that a failing zelkor test points at zelkor and not at its fixtures."""
import email
import email.policy
import imaplib
import os
import poplib
import select
import shutil
import smtplib
import subprocess
import sys
import tempfile
import time
import unittest

import servers

USERS = {"alice": "secret", "bob": "hunter2"}
TIMEOUT = 10


def swaks(port, *args):
    """Runs swaks against 127.0.0.1:port; its transcript is on stdout."""
    path = servers.find_binary("swaks")
    if path is None:
        raise unittest.SkipTest("swaks not installed (run scripts/install-deps.sh)")
    return subprocess.run([path, "--server", "127.0.0.1", "--port", str(port), "--timeout", "10",
                           "--hide-informational", *args],
                          capture_output=True, text=True, timeout=60)


def parse(raw):
    return email.message_from_bytes(raw, policy=email.policy.default)


class ServerCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zelkor-servers-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def start(self, fixture):
        started = fixture.__enter__()
        self.addCleanup(fixture.__exit__, None, None, None)
        return started


class PostfixIntoDovecot(ServerCase):
    """One Dovecot and one Postfix delivering into its Maildirs, shared by the cases below."""

    def setUp(self):
        super().setUp()
        self.dovecot = self.start(servers.Dovecot(self.dir, users=USERS))
        self.postfix = self.start(servers.Postfix(self.dir, dovecot=self.dovecot))

    def test_auth_login_mail_reaches_maildir_pop3_and_imap(self):
        r = swaks(self.postfix.port, "--auth", "LOGIN", "--auth-user", "alice",
                  "--auth-password", "secret", "--from", "bob@zelkor.test",
                  "--to", "alice@zelkor.test", "--header", "Subject: fixture check",
                  "--body", "caf\xe9 body line\n")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("235 2.7.0 Authentication successful", r.stdout)

        raw, = self.dovecot.wait_for_messages("alice", 1, TIMEOUT)
        message = parse(raw)
        self.assertEqual(message["Subject"], "fixture check")
        self.assertEqual(message["Delivered-To"], "alice@zelkor.test")
        self.assertIn("ESMTPA", message["Received"], "received over an authenticated session")
        self.assertIn("caf\xe9 body line".encode(), raw, "8-bit body bytes kept as sent")

        pop = poplib.POP3("127.0.0.1", self.dovecot.pop3_port, timeout=TIMEOUT)
        try:
            pop.user("alice")
            pop.pass_("secret")
            self.assertEqual(pop.stat()[0], 1)
            _, lines, _ = pop.retr(1)
            self.assertEqual(parse(b"\r\n".join(lines))["Subject"], "fixture check")
        finally:
            pop.quit()

        imap = imaplib.IMAP4("127.0.0.1", self.dovecot.imap_port, timeout=TIMEOUT)
        try:
            imap.login("alice", "secret")
            status, data = imap.capability()
            for capability in (b"IDLE", b"SORT", b"UIDPLUS", b"MOVE"):
                self.assertIn(capability, data[0].split())
            status, data = imap.select("INBOX")
            self.assertEqual((status, data), ("OK", [b"1"]))
            status, data = imap.fetch("1", "(BODY.PEEK[HEADER.FIELDS (SUBJECT)])")
            self.assertEqual(status, "OK")
            self.assertIn(b"Subject: fixture check", data[0][1])
        finally:
            imap.logout()

    def test_sasl_mechanisms_and_passwords(self):
        cases = [  # mechanism, user, password, accepted
            ("LOGIN", "alice", "secret", True),
            ("PLAIN", "bob", "hunter2", True),
            ("PLAIN", "alice@zelkor.test", "secret", True),
            ("LOGIN", "alice", "wrong", False),
            ("PLAIN", "nobody", "secret", False),
        ]
        for mechanism, user, password, accepted in cases:
            with self.subTest(mechanism=mechanism, user=user, password=password):
                r = swaks(self.postfix.port, "--auth", mechanism, "--auth-user", user,
                          "--auth-password", password, "--from", "bob@zelkor.test",
                          "--to", "bob@zelkor.test", "--quit-after", "AUTH")
                self.assertEqual(r.returncode == 0, accepted, r.stdout + r.stderr)
                self.assertIn("235 " if accepted else "535 ", r.stdout)

    def test_ehlo_extensions_recipients_and_etrn(self):
        with smtplib.SMTP("127.0.0.1", self.postfix.port, timeout=TIMEOUT) as smtp:
            smtp.ehlo("client.zelkor.test")
            for extension in ("auth", "dsn", "8bitmime", "etrn", "pipelining", "size"):
                self.assertTrue(smtp.has_extn(extension), extension)
            self.assertEqual(set(smtp.esmtp_features["auth"].split()), {"PLAIN", "LOGIN"})

            refused = [  # recipient, why it is refused
                ("nobody@zelkor.test", "not a fixture user"),
                ("someone@example.org", "outside mail never leaves the machine"),
            ]
            for recipient, why in refused:
                with self.subTest(recipient=recipient):
                    smtp.rset()
                    smtp.mail("bob@zelkor.test")
                    code, _ = smtp.rcpt(recipient)
                    self.assertGreaterEqual(code, 500, why)

            smtp.rset()
            smtp.sendmail("bob@zelkor.test", ["alice@" + servers.ETRN_DOMAIN],
                          b"Subject: held\r\n\r\nwaits for ETRN\r\n")
            self.assertEqual(smtp.docmd("ETRN", "example.org")[0], 459,
                             "only the fast-flush domain may be flushed")
            time.sleep(1)
            self.assertEqual(self.dovecot.messages("alice"), [], "held until ETRN")
            self.assertEqual(self.postfix.deferred_count(), 1)
            self.assertEqual(smtp.docmd("ETRN", servers.ETRN_DOMAIN), (250, b"Queuing started"))
        raw, = self.dovecot.wait_for_messages("alice", 1, TIMEOUT)
        self.assertEqual(parse(raw)["Subject"], "held")

    def test_dsn_on_success_reaches_the_sender(self):
        with smtplib.SMTP("127.0.0.1", self.postfix.port, timeout=TIMEOUT) as smtp:
            smtp.sendmail("bob@zelkor.test", ["alice@zelkor.test"],
                          b"Subject: with receipt\r\n\r\nbody\r\n",
                          mail_options=["RET=HDRS", "ENVID=fixture-1"],
                          rcpt_options=["NOTIFY=SUCCESS"])
        self.dovecot.wait_for_messages("alice", 1, TIMEOUT)
        report, = self.dovecot.wait_for_messages("bob", 1, TIMEOUT)
        self.assertEqual(parse(report).get_content_type(), "multipart/report")
        self.assertIn(b"Original-Envelope-Id: fixture-1", report)

    def test_filled_maildir_and_idle_woken_by_a_delivery(self):
        self.dovecot.deliver("alice", b"Subject: first\r\n\r\nfilled by the test\r\n")
        imap = imaplib.IMAP4("127.0.0.1", self.dovecot.imap_port, timeout=TIMEOUT)
        try:
            imap.login("alice", "secret")
            self.assertEqual(imap.select("INBOX"), ("OK", [b"1"]))
            tag = imap._new_tag()
            imap.send(tag + b" IDLE\r\n")
            self.assertTrue(imap.readline().startswith(b"+ "))
            # Delivered through Postfix while the client waits.
            with smtplib.SMTP("127.0.0.1", self.postfix.port, timeout=TIMEOUT) as smtp:
                smtp.sendmail("bob@zelkor.test", ["alice@zelkor.test"],
                              b"Subject: second\r\n\r\nduring IDLE\r\n")
            ready, _, _ = select.select([imap.sock], [], [], TIMEOUT)
            self.assertTrue(ready, "no untagged response during IDLE")
            self.assertEqual(imap.readline().strip(), b"* 2 EXISTS")
            imap.send(b"DONE\r\n")
            while not (line := imap.readline()).startswith(tag):
                self.assertTrue(line, "connection closed during IDLE")
            self.assertIn(b"OK", line)
        finally:
            imap.logout()
        subjects = [parse(m)["Subject"] for m in self.dovecot.messages("alice")]
        self.assertEqual(subjects, ["first", "second"])


class AuthRequired(ServerCase):
    def test_unauthenticated_mail_is_refused(self):
        dovecot = self.start(servers.Dovecot(self.dir, users=USERS))
        postfix = self.start(servers.Postfix(self.dir, dovecot=dovecot, auth_required=True))
        r = swaks(postfix.port, "--from", "bob@zelkor.test", "--to", "alice@zelkor.test")
        self.assertNotEqual(r.returncode, 0, r.stdout)
        self.assertRegex(r.stdout, r"<\*\* +5\d\d ")
        r = swaks(postfix.port, "--auth", "PLAIN", "--auth-user", "bob",
                  "--auth-password", "hunter2", "--from", "bob@zelkor.test",
                  "--to", "alice@zelkor.test")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(len(dovecot.wait_for_messages("alice", 1, TIMEOUT)), 1)


class Sink(ServerCase):
    def test_smtp_sink_takes_mail_directly_and_as_relay(self):
        sink = self.start(servers.SmtpSink(self.dir, dump=True))
        r = swaks(sink.port, "--from", "me@example.org", "--to", "you@example.org",
                  "--header", "Subject: straight to the sink")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        kept, = sink.wait_for_messages(1, TIMEOUT)
        self.assertIn(b"Subject: straight to the sink", kept)

        # A Postfix with no Dovecot (so no AUTH) that hands outside mail to the sink.
        postfix = self.start(servers.Postfix(self.dir, users=["alice"], relay_port=sink.port))
        r = swaks(postfix.port, "--from", "alice@zelkor.test", "--to", "you@example.org",
                  "--header", "Subject: relayed")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotIn("AUTH", r.stdout)
        relayed = sink.wait_for_messages(2, TIMEOUT)[1]
        self.assertIn(b"Subject: relayed", relayed, "kept in order of arrival")
        self.assertIn(b"by mx.zelkor.test (Postfix)", relayed)


class Lifecycle(ServerCase):
    def test_fixtures_side_by_side_and_stopped(self):
        first = servers.SmtpSink(os.path.join(self.dir, "one"))
        second = servers.SmtpSink(os.path.join(self.dir, "two"))
        with first, second:
            self.assertNotEqual(first.port, second.port)
            pids = [first.process.pid, second.process.pid]
            for fixture in (first, second):
                self.assertTrue(servers.read_greeting(fixture.port, TIMEOUT).startswith(b"220 "))
        for pid in pids:
            self.assertEqual(servers.group_members(pid), [], "stop() left a process")

    def test_servers_of_a_killed_test_are_stopped(self):
        # A test process killed at its time-out cannot stop its servers; the watchdogs do.
        script = ("import sys, time, servers\n"
                  "dovecot = servers.Dovecot(sys.argv[1]); dovecot.start()\n"
                  "sink = servers.SmtpSink(sys.argv[1]); sink.start()\n"
                  "print(dovecot.process.pid, sink.process.pid, flush=True)\n"
                  "time.sleep(60)\n")
        child = subprocess.Popen([sys.executable, "-c", script, self.dir], stdout=subprocess.PIPE,
                                 cwd=os.path.dirname(os.path.abspath(servers.__file__)))
        try:
            groups = [int(pid) for pid in child.stdout.readline().split()]
            self.assertEqual(len(groups), 2, "the child did not start its servers")
            self.assertTrue(all(servers.group_members(pgid) for pgid in groups))
        finally:
            child.kill()
            child.wait()
            child.stdout.close()
        deadline = time.monotonic() + TIMEOUT
        while any(servers.group_members(pgid) for pgid in groups) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual([servers.group_members(pgid) for pgid in groups], [[], []])


if __name__ == "__main__":
    unittest.main()
