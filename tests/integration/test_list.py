"""The list server, end to end: a list account on a private Dovecot (POP3), its replies and
postings through a private Postfix into the subscribers' Maildirs, and the subscriber file on
disk. Subscribe and unsubscribe by mail, distribution to each member once, delivery failure
reports in RFC 3464 form and by their subject, two lists that would answer each other, the file
server, and a list of 100,000 entries."""
import email
import email.policy
import os
import time
import unittest
from email.message import EmailMessage

import messages
from zelkor_run import ZelkorCase

try:
    import servers
except ImportError:
    servers = None

TIMEOUT = 20
DOMAIN = "zelkor.test"
USERS = ["list", "lista", "listb", "ann", "joann", "bob", "carl", "owner"]
LIST = "list@" + DOMAIN
OWNER = "owner@" + DOMAIN


def addr(user):
    return "%s@%s" % (user, DOMAIN)


def message(subject, sender, body="hello\n", **headers):
    return messages.plain_message(subject, sender, body, LIST, **headers).as_bytes(policy=email.policy.SMTP)


def delivery_status_report(failed, subject="Undelivered Mail Returned to Sender"):
    """A failure report as Postfix writes it: multipart/report with message/delivery-status."""
    return ("From: MAILER-DAEMON@mx.zelkor.test (Mail Delivery System)\r\n"
            "To: %s\r\nSubject: %s\r\nAuto-Submitted: auto-replied\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: multipart/report; report-type=delivery-status;\r\n"
            "\tboundary=\"B1\"\r\n\r\n"
            "This is a MIME-encapsulated message.\r\n\r\n"
            "--B1\r\nContent-Description: Notification\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
            "I'm sorry to have to inform you that your message could not\r\nbe delivered.\r\n\r\n"
            "--B1\r\nContent-Description: Delivery report\r\nContent-Type: message/delivery-status\r\n\r\n"
            "Reporting-MTA: dns; mx.zelkor.test\r\nArrival-Date: Mon, 22 Dec 2025 10:00:00 +0000\r\n\r\n"
            "Final-Recipient: rfc822; %s\r\nOriginal-Recipient: rfc822;%s\r\nAction: failed\r\n"
            "Status: 5.1.1\r\nDiagnostic-Code: smtp; 550 5.1.1 no such user\r\n\r\n"
            "--B1\r\nContent-Description: Undelivered Message Headers\r\nContent-Type: text/rfc822-headers\r\n\r\n"
            "From: %s\r\nSubject: a posting\r\n\r\n--B1--\r\n"
            % (LIST, subject, failed, failed, LIST)).encode()


@unittest.skipIf(servers is None, "the server fixtures are not importable")
class ListServerTest(ZelkorCase):
    @classmethod
    def setUpClass(cls):
        import tempfile
        cls.top = tempfile.mkdtemp(prefix="zelkor-list-")
        os.chmod(cls.top, 0o755)
        cls.dovecot = servers.Dovecot(cls.top, users={u: "pw" + u for u in USERS}).__enter__()
        try:
            cls.postfix = servers.Postfix(cls.top, dovecot=cls.dovecot).__enter__()
        except BaseException:
            cls.dovecot.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.postfix.__exit__(None, None, None)
        cls.dovecot.__exit__(None, None, None)
        import shutil
        shutil.rmtree(cls.top, ignore_errors=True)

    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)
        for user in USERS:
            for path in self.dovecot.store.message_files(user):
                os.remove(path)

    def serve(self, *args, user="list", address=LIST, subscribers="subs.txt"):
        self.write("zelkor.txt", "POP3_PORT %d\nSMTP_PORT %d\n" % (self.dovecot.pop3_port, self.postfix.port))
        return self.run_zelkor("-config", "-host:127.0.0.1", "-user:" + user, "-pass:pw" + user,
                               "-tolist:" + subscribers, "-listserv:" + address, "-owner:" + OWNER,
                               "-rm", *args, timeout=120)

    def post(self, *messages, user="list"):
        for data in messages:
            self.dovecot.deliver(user, data)

    def mail_of(self, user, count):
        found = self.dovecot.wait_for_messages(user, count, timeout=TIMEOUT)
        return [email.message_from_bytes(raw, policy=email.policy.default) for raw in found]

    def settled(self, users, counts):
        """Each user's messages once the expected number arrived, and no more after a pause."""
        found = {user: self.mail_of(user, n) for user, n in zip(users, counts)}
        time.sleep(1.0)
        for user, n in zip(users, counts):
            self.assertEqual(len(self.dovecot.messages(user)), n, user)
        return found

    def test_subscribe_and_unsubscribe_by_mail(self):
        self.write("subs.txt", "bob@zelkor.test\n")
        self.post(message("subscribe", "Ann <ann@zelkor.test>"),
                  message("SUBSCRIBE me please", addr("joann")),
                  message("subscribe", addr("bob")),
                  message("subscribe", LIST),
                  message("help", addr("carl")))
        r = self.serve()
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode()
        self.assertIn("list/subscribe: Ann <ann@zelkor.test>\n", out)
        self.assertIn("list/subscribe: joann@zelkor.test\n", out)
        self.assertIn("list/subscribe (ignored): bob@zelkor.test\n", out)
        self.assertIn("list/circular: " + LIST + "\n", out)
        self.assertNotIn("carl", out)
        self.assertEqual(self.read("subs.txt"), "bob@zelkor.test\nann@zelkor.test\njoann@zelkor.test\n")
        got = self.settled(["ann", "joann", "bob", "carl", "list"], [1, 1, 1, 0, 0])
        self.assertEqual(got["ann"][0]["Subject"], "RE: subscribe")
        self.assertIn("To be removed from this list", got["ann"][0].get_content())
        self.assertIn("You are already subscribed!", got["bob"][0].get_content())
        self.assertEqual(got["ann"][0]["Auto-Submitted"], "auto-replied")
        self.assertEqual(self.dovecot.messages("list"), [])  # every request was deleted

        # ann leaves; joann, whose address ends in ann's, stays.
        self.post(message("unsubscribe", addr("ann")), message("unsubscribe", addr("carl")))
        r = self.serve()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("list/unsubscribe: ann@zelkor.test\n", r.stdout.decode())
        self.assertIn("list/unsubscribe (ignored): carl@zelkor.test\n", r.stdout.decode())
        self.assertEqual(self.read("subs.txt"), "bob@zelkor.test\n#ann@zelkor.test\njoann@zelkor.test\n")
        got = self.settled(["ann", "carl"], [2, 1])
        self.assertIn("You were not subscribed!", got["carl"][0].get_content())
        self.assertEqual([n for n in os.listdir(self.dir) if n.endswith(".tmp")], [])

        # With "-hash" the mark is read back, and a subscribe restores the entry in place.
        self.post(message("subscribe", addr("ann")))
        r = self.serve("-hash")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read("subs.txt"), "bob@zelkor.test\nann@zelkor.test\njoann@zelkor.test\n")

    def test_distribution_reaches_each_member_once(self):
        self.write("subs.txt", "ann@zelkor.test\nJo Ann <joann@zelkor.test>\nbob@zelkor.test\n"
                               "ANN@zelkor.test\n#carl@zelkor.test\n")
        self.post(message("News of the day", "Bob <bob@zelkor.test>", "the posting's text\n"),
                  message("spam", "stranger@elsewhere.test"))
        r = self.serve()
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode()
        self.assertIn("list/distribution: Bob <bob@zelkor.test> (News of the day)\n", out)
        self.assertIn("list/unknown: stranger@elsewhere.test ... 'spam'\n", out)
        got = self.settled(["ann", "joann", "bob", "carl"], [1, 1, 1, 0])
        copy = got["joann"][0]
        self.assertEqual(copy["Subject"], "News of the day")
        self.assertEqual(copy["From"], "Bob <bob@zelkor.test>")
        self.assertEqual(copy["Reply-To"], LIST)
        self.assertEqual(copy["List-Id"], "<list.zelkor.test>")
        self.assertEqual(copy["X-Loop"], LIST)
        self.assertEqual(copy["Precedence"], "list")
        self.assertEqual(copy["List-Unsubscribe"], "<mailto:list@zelkor.test?subject=unsubscribe>")
        self.assertIn("the posting's text", copy.get_content())
        # The subscribers are no header's business.
        self.assertIsNone(got["ann"][0]["Bcc"])
        for name, value in got["ann"][0].items():
            self.assertNotIn("joann", str(value), name)

    def test_a_posting_with_an_attachment(self):
        self.write("subs.txt", "ann@zelkor.test\nbob@zelkor.test\n")
        msg = EmailMessage()
        msg["From"], msg["To"], msg["Subject"] = addr("bob"), LIST, "with a file"
        msg.set_content("see the file\n")
        msg.add_attachment(bytes(range(256)) * 10, maintype="application", subtype="octet-stream",
                           filename="data.bin")
        self.post(msg.as_bytes(policy=email.policy.SMTP))
        r = self.serve()
        self.assertEqual(r.returncode, 0, r.stderr)
        copy = self.mail_of("ann", 1)[0]
        self.assertEqual([(p.get_filename(), p.get_payload(decode=True)) for p in copy.iter_attachments()],
                         [("data.bin", bytes(range(256)) * 10)])
        # "-noatt": the subscribers get a line in the attachment's place.
        self.post(msg.as_bytes(policy=email.policy.SMTP))
        r = self.serve("-noatt")
        self.assertEqual(r.returncode, 0, r.stderr)
        # Postfix may deliver the two in either order: one copy has the file, the other the line.
        both = self.mail_of("bob", 2)
        plain = [m for m in both if not list(m.iter_attachments())]
        self.assertEqual(len(plain), 1)
        self.assertIn("Attachment deleted: data.bin", plain[0].get_content())

    def test_an_unreachable_sender_keeps_the_request_and_the_list(self):
        self.write("subs.txt", "bob@zelkor.test\n")
        self.post(message("subscribe", addr("ann")))
        self.write("zelkor.txt", "POP3_PORT %d\nSMTP_PORT 1\n" % self.dovecot.pop3_port)
        r = self.run_zelkor("-config", "-host:127.0.0.1", "-user:list", "-pass:pwlist", "-tolist:subs.txt",
                            "-listserv:" + LIST, "-rm", timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Could not connect to server: 127.0.0.1:1, error= -10061", r.stderr)
        self.assertEqual(len(self.dovecot.messages("list")), 1)
        self.assertEqual(self.read("subs.txt"), "bob@zelkor.test\n")
        # The next run, with the server back, answers it.
        r = self.serve()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read("subs.txt"), "bob@zelkor.test\nann@zelkor.test\n")

    def test_failure_reports(self):
        self.write("subs.txt", "ann@zelkor.test\nbob@zelkor.test\njoann@zelkor.test\n")
        self.post(delivery_status_report(addr("ann")),
                  message("Returned mail: see transcript for details", "Mail Delivery Subsystem <postmaster@zelkor.test>",
                          "Action: failed\nFinal-Recipient: RFC822; Bob <bob@zelkor.test>\n"),
                  message("Undeliverable: a posting", "postmaster@zelkor.test", "it did not work out\n"))
        r = self.serve()
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode()
        self.assertIn("list/undelivered (unsubscribed): ann@zelkor.test\n", out)
        self.assertIn("list/undelivered (unsubscribed): bob@zelkor.test\n", out)
        self.assertIn("list/undelivered: it did not work out", out)
        self.assertEqual(self.read("subs.txt"), "#ann@zelkor.test\n#bob@zelkor.test\njoann@zelkor.test\n")
        got = self.settled(["owner", "ann", "bob"], [1, 0, 0])
        self.assertEqual(got["owner"][0]["Subject"], "Undeliverable: a posting")

    def test_two_lists_do_not_feed_each_other(self):
        self.write("a.txt", "ann@zelkor.test\nlistb@zelkor.test\n")
        self.write("b.txt", "joann@zelkor.test\nlista@zelkor.test\n")
        self.post(message("hello both", addr("ann")), user="lista")
        ra = self.serve(user="lista", address=addr("lista"), subscribers="a.txt")
        self.assertEqual(ra.returncode, 0, ra.stderr)
        self.assertIn("lista/distribution: ann@zelkor.test (hello both)\n", ra.stdout.decode())
        self.mail_of("listb", 1)
        rb = self.serve(user="listb", address=addr("listb"), subscribers="b.txt")
        self.assertEqual(rb.returncode, 0, rb.stderr)
        self.assertIn("listb/automatic (ignored): ann@zelkor.test (Precedence: hello both)\n", rb.stdout.decode())
        # Nothing came back to the first list: the exchange ended after one message.
        got = self.settled(["ann", "joann", "lista", "listb"], [1, 0, 0, 0])
        self.assertEqual(got["ann"][0]["Subject"], "hello both")

    def test_file_server(self):
        self.write("subs.txt", "ann@zelkor.test\n")
        files = os.path.join(self.dir, "files")
        os.mkdir(files)
        with open(os.path.join(files, "report.txt"), "w") as f:
            f.write("the report\n" * 200)
        with open(os.path.join(files, ".hidden.txt"), "w") as f:
            f.write("not for the list\n")
        os.symlink("/etc/passwd", os.path.join(files, "passwd.txt"))
        os.symlink("report.txt", os.path.join(files, "latest.txt"))
        self.post(message("get report.txt", addr("ann")),
                  message("get ../etc/passwd", addr("ann")),
                  message("fetch passwd.txt", addr("ann")),
                  message("fetch .hidden.txt", addr("ann")),
                  message("get latest.txt", addr("ann")),
                  message("fetch index", addr("ann")),
                  message("index", addr("bob")))
        r = self.serve("-fetch:" + files)
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode()
        self.assertIn("list/fetch: OK - 'report.txt' from ann@zelkor.test\n", out)
        self.assertIn("list/fetch: get ../etc/passwd from ann@zelkor.test\n", out)
        self.assertIn("list/fetch: UNKNOWN FILE - 'passwd.txt' from ann@zelkor.test\n", out)
        self.assertIn("list/fetch: fetch .hidden.txt from ann@zelkor.test\n", out)
        self.assertIn("list/index: fetch index from ann@zelkor.test\n", out)
        self.assertIn("list/unknown: bob@zelkor.test ... 'index'\n", out)
        got = self.settled(["ann", "bob"], [6, 0])
        by_subject = {m["Subject"]: m for m in got["ann"]}
        report = by_subject["RE: get report.txt"]
        parts = [p for p in report.iter_attachments()]
        self.assertEqual([p.get_filename() for p in parts], ["report.txt"])
        self.assertEqual(parts[0].get_content(), "the report\n" * 200)
        self.assertIn("SORRY, can't do that: ../etc/passwd", by_subject["RE: get ../etc/passwd"].get_body().get_content())
        self.assertEqual(list(by_subject["RE: get ../etc/passwd"].iter_attachments()), [])
        self.assertEqual(list(by_subject["RE: fetch passwd.txt"].iter_attachments()), [])
        self.assertEqual([p.get_filename() for p in by_subject["RE: get latest.txt"].iter_attachments()], ["latest.txt"])
        for m in got["ann"]:
            for p in m.iter_attachments():
                self.assertNotIn("root:", p.get_content())
        index = by_subject["RE: fetch index"].get_content()
        self.assertTrue(index.startswith("FILE INDEX:\n\n"), index)
        self.assertRegex(index, r"\nreport\.txt \.*        2K   \w{3} \w{3} ")
        self.assertNotIn("passwd", index)
        self.assertNotIn("hidden", index)

    def test_a_list_of_100000_entries(self):
        lines = ["member%d@example.net" % i for i in range(100000)]
        lines[50000] = "ann@zelkor.test"
        self.write("subs.txt", "\n".join(lines) + "\n")
        self.post(message("unsubscribe", addr("ann")), message("subscribe", addr("joann")))
        r = self.serve()
        self.assertEqual(r.returncode, 0, r.stderr)
        lines[50000] = "#ann@zelkor.test"
        lines.append("joann@zelkor.test")
        self.assertEqual(self.read("subs.txt"), "\n".join(lines) + "\n")


if __name__ == "__main__":
    unittest.main()
