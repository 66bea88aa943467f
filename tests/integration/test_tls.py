"""TLS and SASL of the zelkor binary. Certificates come from a private test CA made with the
openssl command (tls_certs.py). A scripted TLS server (Python's ssl module) plays each kind of
server certificate against the default verification, "-cafile:", "-fingerprint:" and
"-insecure", and the dialogue cases no real server plays (extra lines behind the STARTTLS
answer, a 4 KB XOAUTH2 token). Postfix (STARTTLS on the submission port, implicit TLS on a
wrapper-mode port, a port that requires a client certificate) and Dovecot (STARTTLS on the
plain ports, implicit TLS on the SSL ports, PLAIN, LOGIN and CRAM-MD5) are the real servers.

INN: nnrpd (Debian's is built with OpenSSL) offers STARTTLS when inn.conf names a certificate;
the private INN gets the valid one, and an article is posted over STARTTLS with AUTHINFO."""
import os
import shutil
import ssl
import tempfile
import unittest

from scripted_server import ScriptedServer
from servers import DOMAIN, Dovecot, Postfix
from tls_certs import TestCertificates
from zelkor_run import ZelkorCase

CERTS = None
CERTS_DIR = None


def setUpModule():
    global CERTS, CERTS_DIR
    probe = __import__("subprocess").run(
        [__import__("zelkor_run").ZELKOR, "-ssl", "-host:127.0.0.1", "-port:1", "-from:a@b.c", "-to:d@e.f",
         "-msg:x"], capture_output=True, timeout=30)
    if b"TLS is not available in this build" in probe.stderr:
        raise unittest.SkipTest("zelkor was built without TLS")
    CERTS_DIR = tempfile.mkdtemp(prefix="zelkor-certs-")
    os.chmod(CERTS_DIR, 0o755)
    CERTS = TestCertificates(os.path.join(CERTS_DIR, "certs"))


def tearDownModule():
    if CERTS_DIR:
        shutil.rmtree(CERTS_DIR, ignore_errors=True)


def server_context(kind):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERTS.cert(kind), CERTS.key(kind))
    return context


# One message over SMTP, as the scripted server plays it.
SMTP_SEND = [("send", b"220 tls.test ESMTP\r\n"), ("expect", b"EHLO "), ("send", b"250 tls.test\r\n"),
             ("expect", b"MAIL FROM:<a@example.test>"), ("send", b"250 ok\r\n"),
             ("expect", b"RCPT TO:<b@example.test>"), ("send", b"250 ok\r\n"),
             ("expect", b"DATA"), ("send", b"354 go\r\n"), ("read_until", b"\r\n.\r\n"),
             ("send", b"250 queued\r\n"), ("expect", b"QUIT"), ("send", b"221 bye\r\n")]
MESSAGE = ("-from:a@example.test", "-to:b@example.test", "-s:tls", "-msg:over TLS")


class CertificateKinds(ZelkorCase):
    """Each server certificate against each way of checking it, over implicit TLS."""

    def send_to(self, kind, *options, host="localhost"):
        with ScriptedServer(SMTP_SEND, tls=server_context(kind), implicit_tls=True, timeout=10) as server:
            result = self.run_zelkor(f"-host:{host}", f"-port:{server.port}", "-ssl", "-v", *MESSAGE, *options)
        return result, server

    def test_each_kind_against_each_check(self):
        cafile = "-cafile:" + CERTS.ca
        cases = [
            # kind, options, delivered, what the failure line says
            ("valid", (), False, b"unknown issuer"),  # the system's store does not know the test CA
            ("valid", (cafile,), True, None),
            ("expired", (cafile,), False, b"the certificate has expired"),
            ("wronghost", (cafile,), False, b"name mismatch: the certificate is not for localhost"),
            ("selfsigned", (cafile,), False, b"unknown issuer"),
            ("selfsigned", (), False, b"unknown issuer"),
            ("valid", ("-fingerprint:" + CERTS.fingerprint("valid"),), True, None),
            ("expired", ("-fingerprint:" + CERTS.fingerprint("expired"),), True, None),
            ("selfsigned", ("-fingerprint:" + CERTS.fingerprint("selfsigned"),), True, None),
            ("wronghost", ("-fingerprint:" + CERTS.fingerprint("wronghost"),), True, None),
            ("wronghost", ("-fingerprint:" + CERTS.fingerprint("valid"),), False, b"does not match the fingerprint"),
        ] + [(kind, ("-insecure",), True, None) for kind in ("valid", "expired", "wronghost", "selfsigned")]
        for kind, options, delivered, reason in cases:
            with self.subTest(kind=kind, options=options):
                result, server = self.send_to(kind, *options)
                if delivered:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(server.failures, [])
                    self.assertIn(b"TLS: the session is encrypted", result.stdout)
                    self.assertIn(b"over TLS", bytes(server.received))
                else:
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(reason, result.stderr)
                    self.assertNotIn(b"MAIL FROM", bytes(server.received))
                    # One line says why, before the connection failure line.
                    self.assertIn(b"error= -12001", result.stderr)
                if "-insecure" in options:
                    self.assertIn(b"WARNING: -insecure", result.stderr)
                else:
                    self.assertNotIn(b"WARNING", result.stderr)

    def test_ip_address_checked_as_an_address(self):
        result, server = self.send_to("valid", "-cafile:" + CERTS.ca, host="127.0.0.1")
        self.assertEqual(result.returncode, 0, result.stderr)
        result, _ = self.send_to("wronghost", "-cafile:" + CERTS.ca, host="127.0.0.1")
        self.assertIn(b"name mismatch: the certificate is not for 127.0.0.1", result.stderr)

    def test_bad_fingerprint_text_is_refused_before_connecting(self):
        result = self.run_zelkor("-host:localhost", "-port:1", "-ssl", "-fingerprint:12:34", *MESSAGE)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"no SHA-256 fingerprint", result.stderr)


class ScriptedDialogues(ZelkorCase):
    """STARTTLS and XOAUTH2 as only a scripted server plays them."""

    def test_lines_behind_the_starttls_answer_are_dropped(self):
        token = "ya29." + "t" * 4091
        self.write("token.txt", token + "\n")
        bearer = __import__("base64").b64encode(
            ("user=alice\x01auth=Bearer %s\x01\x01" % token).encode())
        steps = [("send", b"220 tls.test ESMTP\r\n"), ("expect", b"EHLO "),
                 ("send", b"250-tls.test\r\n250 STARTTLS\r\n"), ("expect", b"STARTTLS"),
                 # Injected in plain text behind the answer: never to be read as the server's.
                 ("send", b"220 go ahead\r\n250-AUTH PLAIN\r\n250 FAKE\r\n"), ("starttls",),
                 ("expect", b"EHLO "), ("send", b"250-tls.test\r\n250 AUTH XOAUTH2\r\n"),
                 ("expect", b"AUTH XOAUTH2 " + bearer), ("send", b"235 ok\r\n")] + SMTP_SEND[3:]
        with ScriptedServer(steps, tls=server_context("valid"), timeout=10) as server:
            result = self.run_zelkor("-host:localhost", f"-port:{server.port}", "-tls", "-cafile:" + CERTS.ca,
                                     "-user:alice", "-sasl:xoauth2", "-token:@" + self.path("token.txt"),
                                     "-v", *MESSAGE)
        self.assertEqual(result.returncode, 0, result.stderr + result.stdout)
        self.assertEqual(server.failures, [])
        self.assertIn(b"bytes sent before the handshake were dropped", result.stdout)
        self.assertIn(b"AUTH XOAUTH2 ****", result.stdout)
        self.assertNotIn(token.encode(), result.stdout)
        self.assertNotIn(bearer, result.stdout)

    def test_extensions_announced_before_starttls_count_for_nothing(self):
        # SMTPUTF8 offered only in plain text: a UTF-8 address is refused, nothing is sent for it.
        steps = [("send", b"220 tls.test ESMTP\r\n"), ("expect", b"EHLO "),
                 ("send", b"250-tls.test\r\n250-SMTPUTF8\r\n250 STARTTLS\r\n"), ("expect", b"STARTTLS"),
                 ("send", b"220 go ahead\r\n"), ("starttls",), ("expect", b"EHLO "),
                 ("send", b"250 tls.test\r\n"), ("read_until", b"QUIT\r\n"), ("send", b"221 bye\r\n")]
        with ScriptedServer(steps, tls=server_context("valid"), timeout=10) as server:
            result = self.run_zelkor("-host:localhost", f"-port:{server.port}", "-tls", "-cafile:" + CERTS.ca,
                                     "-from:a@example.test", "-to:j\u00f6rg@example.test", "-s:x", "-msg:y")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(b"does not accept UTF-8 addresses", result.stderr)
        self.assertNotIn(b"MAIL FROM", bytes(server.received))

    def test_token_from_a_command(self):
        steps = SMTP_SEND[:2] + [("send", b"250-tls.test\r\n250 AUTH XOAUTH2\r\n"),
                                 ("expect", b"AUTH XOAUTH2 dXNlcj1hbGljZQFhdXRoPUJlYXJlciBmcm9tLWNtZAEB"),
                                 ("send", b"235 ok\r\n")] + SMTP_SEND[3:]
        with ScriptedServer(steps, tls=server_context("valid"), implicit_tls=True, timeout=10) as server:
            result = self.run_zelkor("-host:localhost", f"-port:{server.port}", "-ssl", "-cafile:" + CERTS.ca,
                                     "-user:alice", "-sasl:XOAUTH2", "-token:|echo from-cmd", *MESSAGE)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(server.failures, [])

    def test_no_tls_no_password(self):
        steps = [("send", b"220 tls.test ESMTP\r\n"), ("expect", b"EHLO "), ("send", b"250 tls.test\r\n"),
                 ("read_until", b"QUIT\r\n")]
        with ScriptedServer(steps, timeout=10) as server:
            result = self.run_zelkor("-host:127.0.0.1", f"-port:{server.port}", "-tls", "-user:alice",
                                     "-pass:s3cret", *MESSAGE)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"The server does not offer STARTTLS", result.stderr)
        self.assertNotIn(b"AUTH", bytes(server.received))
        self.assertNotIn(b"s3cret", bytes(server.received))


class DirectDelivery(ZelkorCase):
    """"-mx" takes STARTTLS when the exchanger offers it, whatever its certificate; "-tls" makes it
    a must. The exchanger is a dotted address, so no name server is asked."""

    def deliver(self, steps, *options, kind="selfsigned"):
        with ScriptedServer(steps, tls=server_context(kind), timeout=10) as server:
            result = self.run_zelkor("-mx", "-from:a@example.test", "-to:b@127.0.0.1", "-s:mx",
                                     "-msg:direct", f"-port:{server.port}", "-v", *options)
        return result, server

    def exchange(self, offer_tls):
        steps = [("send", b"220 mx.test ESMTP\r\n"), ("expect", b"EHLO ")]
        if offer_tls:
            steps += [("send", b"250-mx.test\r\n250 STARTTLS\r\n"), ("expect", b"STARTTLS"),
                      ("send", b"220 go ahead\r\n"), ("starttls",), ("expect", b"EHLO ")]
        steps += [("send", b"250 mx.test\r\n"), ("expect", b"MAIL FROM:<a@example.test>"),
                  ("send", b"250 ok\r\n"), ("expect", b"RCPT TO:<b@127.0.0.1>"), ("send", b"250 ok\r\n"),
                  ("expect", b"DATA"), ("send", b"354 go\r\n"), ("read_until", b"\r\n.\r\n"),
                  ("send", b"250 queued\r\n"), ("expect", b"QUIT"), ("send", b"221 bye\r\n")]
        return steps

    def test_opportunistic_starttls_with_an_unverifiable_certificate(self):
        result, server = self.deliver(self.exchange(True))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(server.failures, [])
        self.assertIn(b"TLS: the session is encrypted", result.stdout)
        self.assertIn(b"the certificate not verified: unknown issuer", result.stdout)

    def test_plain_exchanger_gets_the_mail_in_plain_text(self):
        result, server = self.deliver(self.exchange(False))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"TLS: the session is not encrypted (the server does not offer STARTTLS)", result.stdout)
        self.assertIn(b"direct", bytes(server.received))

    def test_tls_makes_it_required(self):
        result, server = self.deliver(self.exchange(False)[:2] + [("send", b"250 mx.test\r\n"),
                                                                 ("read_until", b"QUIT\r\n")], "-tls")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"The server does not offer STARTTLS", result.stderr)
        self.assertNotIn(b"MAIL FROM", bytes(server.received))


class NewsOverTls(ZelkorCase):
    def test_post_over_starttls_with_authinfo(self):
        from news_server import InnServer
        tls = {"cert": CERTS.cert("valid"), "key": CERTS.key("valid"), "ca": CERTS.ca}
        with InnServer(os.path.join(self.dir, "inn"), groups=["zelkor.test"], readers={"reader": "s3cret"},
                       tls=tls) as news:
            r = self.run_zelkor("-news", "-host:localhost", f"-port:{news.port}", "-tls", "-cafile:" + CERTS.ca,
                                "-from:poster@zelkor.test", "-to:zelkor.test", "-s:over tls", "-msg:encrypted",
                                "-user:reader", "-pass:s3cret", "-v")
            self.assertEqual(r.returncode, 0, r.stderr + r.stdout)
            self.assertIn(b"TLS: the session is encrypted", r.stdout)
            self.assertNotIn(b"s3cret", r.stdout)
            self.assertIn(b"encrypted", news.wait_for_article("zelkor.test", 1, timeout=15)[0])


class RealServers(ZelkorCase):
    """Postfix and Dovecot with TLS, sharing one Dovecot for the users' Maildirs and SASL."""

    @classmethod
    def setUpClass(cls):
        cls.base = tempfile.mkdtemp(prefix="zelkor-tls-")
        tls = {"cert": CERTS.cert("valid"), "key": CERTS.key("valid"), "ca": CERTS.ca}
        cls.dove = Dovecot(os.path.join(cls.base, "d"), users={"alice": "s3cret", "tim": "tanstaaf"},
                           tls=tls, mechanisms="plain login cram-md5").__enter__()
        try:
            cls.mx = Postfix(os.path.join(cls.base, "p"), dovecot=cls.dove, tls=tls).__enter__()
        except BaseException:
            cls.dove.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.mx.__exit__(None, None, None)
        cls.dove.__exit__(None, None, None)
        shutil.rmtree(cls.base, ignore_errors=True)

    def send(self, port, *options, subject):
        return self.run_zelkor("-host:localhost", f"-port:{port}", "-cafile:" + CERTS.ca,
                               "-from:alice@" + DOMAIN, "-to:alice@" + DOMAIN, "-s:" + subject,
                               "-msg:over TLS", *options)

    def wait_delivered(self, subject, timeout=15):
        import time
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(("Subject: " + subject).encode() in raw for raw in self.dove.messages("alice")):
                return True
            time.sleep(0.1)
        return False

    def test_postfix_starttls_with_login(self):
        r = self.send(self.mx.port, "-tls", "-user:alice", "-pass:s3cret", "-v", subject="starttls-login")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"TLS: the session is encrypted", r.stdout)
        self.assertNotIn(b"s3cret", r.stdout)
        self.assertTrue(self.wait_delivered("starttls-login"))

    def test_postfix_sasl_mechanisms_over_starttls(self):
        for mechanism in ("plain", "login", "cram-md5"):
            with self.subTest(mechanism=mechanism):
                user, password = ("tim", "tanstaaf") if mechanism == "cram-md5" else ("alice", "s3cret")
                log = self.path("sasl-%s.log" % mechanism)
                r = self.send(self.mx.port, "-tls", "-user:" + user, "-pass:" + password, "-sasl:" + mechanism,
                              "-v", "-log:" + log, subject="sasl-" + mechanism)
                with open(log, "rb") as f:
                    logged = f.read()
                self.assertEqual(r.returncode, 0, logged)
                self.assertIn(b"AUTH " + mechanism.upper().encode(), logged)
                if mechanism != "login":  # AUTH LOGIN leaves its password line out of the echo
                    self.assertIn(b"****", logged)
                self.assertNotIn(password.encode(), logged)
                self.assertTrue(self.wait_delivered("sasl-" + mechanism))
                r = self.send(self.mx.port, "-tls", "-user:" + user, "-pass:wrong", "-sasl:" + mechanism,
                              subject="refused")
                self.assertEqual(r.returncode, 1)
                self.assertIn(b"Login failed", r.stderr)

    def test_postfix_implicit_tls_on_the_wrapper_port(self):
        r = self.send(self.mx.smtps_port, "-ssl", "-v", subject="implicit")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"TLS: the session is encrypted", r.stdout)
        self.assertTrue(self.wait_delivered("implicit"))

    def test_postfix_client_certificate_required(self):
        r = self.send(self.mx.ccert_port, "-tls", subject="no-client-cert")
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertFalse(self.wait_delivered("no-client-cert", timeout=1))
        r = self.send(self.mx.ccert_port, "-tls", "-cert:" + CERTS.cert("client"), subject="client-cert")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(self.wait_delivered("client-cert"))

    def test_imap_upload_over_starttls_and_implicit_tls(self):
        for name, options in (("upload-starttls", (f"-port:{self.dove.imap_port}", "-tls")),
                              ("upload-implicit", (f"-port:{self.dove.imaps_port}", "-ssl", "-sasl:plain"))):
            with self.subTest(case=name):
                r = self.run_zelkor("-imap", "-host:localhost", *options, "-cafile:" + CERTS.ca, "-user:alice",
                                    "-pass:s3cret", "-from:alice@" + DOMAIN, "-to:alice@" + DOMAIN, "-s:" + name,
                                    "-msg:stored over TLS", "-v")
                self.assertEqual(r.returncode, 0, r.stderr + r.stdout)
                self.assertIn(b"TLS: the session is encrypted", r.stdout)
                self.assertNotIn(b"s3cret", r.stdout)
                self.assertTrue(self.wait_delivered(name))

    def test_dovecot_pop3_and_imap_over_tls(self):
        self.dove.deliver("alice", b"From: a@zelkor.test\r\nSubject: waiting\r\n\r\nbody\r\n")
        cafile = "-cafile:" + CERTS.ca
        cases = [
            ("pop3 995", (f"-port:{self.dove.pop3s_port}", "-ssl")),
            ("pop3 stls", (f"-port:{self.dove.pop3_port}", "-tls")),
            ("imap 993", ("-imap", f"-port:{self.dove.imaps_port}", "-ssl")),
            ("imap starttls", ("-imap", f"-port:{self.dove.imap_port}", "-tls")),
        ]
        for name, options in cases:
            for mechanism in (None, "plain", "login", "cram-md5"):
                with self.subTest(case=name, mechanism=mechanism):
                    user, password = ("tim", "tanstaaf") if mechanism == "cram-md5" else ("alice", "s3cret")
                    sasl = ("-sasl:" + mechanism,) if mechanism else ()
                    r = self.run_zelkor("-host:localhost", *options, cafile, "-user:" + user, "-pass:" + password,
                                        *sasl, "-br", "-v")
                    self.assertEqual(r.returncode, 0, r.stderr + r.stdout)
                    self.assertIn(b"TLS: the session is encrypted", r.stdout)
                    self.assertNotIn(password.encode(), r.stdout)

    def test_web_mail_reaches_its_server_over_tls(self):
        # A CGI run has no command line: zelkor.txt's SSL and TLS keywords give it TLS.
        self.dove.deliver("alice", b"From: a@zelkor.test\r\nSubject: seen on the web\r\n\r\nbody\r\n")
        for keyword, port in (("SSL", self.dove.imaps_port), ("TLS", self.dove.imap_port)):
            with self.subTest(keyword=keyword):
                self.write("zelkor.txt", f"{keyword}\nIMAP_PORT {port}\nCAFILE {CERTS.ca}\n")
                env = dict(self.env, GATEWAY_INTERFACE="CGI/1.1", REQUEST_METHOD="GET", SERVER_NAME="localhost",
                           QUERY_STRING="-cgi:-host:localhost&-config&-imap&-user:alice&-pass:s3cret&-html&-br")
                r = self.run_zelkor(env=env)
                self.assertIn(b"seen on the web", r.stdout, r.stderr)


if __name__ == "__main__":
    unittest.main()
