""""-url:" end to end: zelkor fetches web resources from a private lighttpd (static files, a CGI
answer without Content-Length, 302 chains and a loop, Basic authorization with the server's own
password file, a cookie set by a CGI script) and through a private tinyproxy, and attaches what
it fetched to a message that Postfix's smtp-sink keeps. A fetch without a 2xx answer attaches
nothing and the message still goes out."""
import email
import email.policy
import http.server
import os
import shutil
import ssl
import sys
import tempfile
import threading
import unittest

from zelkor_run import ZelkorCase

try:
    import servers
    import tls_certs
    import web_server
except ImportError:
    servers = web_server = None


class HttpsFiles:
    """Python's file server behind TLS with a certificate of the test authority, on a random
    loopback port; stopped with the fixture."""

    def __init__(self, folder, cert, key):
        self.folder, self.cert, self.key = folder, cert, key

    def __enter__(self):
        handler = lambda *a, **kw: http.server.SimpleHTTPRequestHandler(*a, directory=self.folder, **kw)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.cert, self.key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(timeout=10)

BINARY = bytes(range(256)) * 64

# The web server's site: /data.bin and /file.txt (at the end of the chain); a CGI answer without
# Content-Length; /chain1 -> /chain2 -> /chain3 -> /file.txt and /loop to itself, by 302; a file
# for ann alone (Basic authorization); a CGI script that sets a cookie and redirects to itself,
# answering "cookie seen" once the cookie comes back.
USER, PASSWORD = "ann", "sesame"
SITE = {"data.bin": BINARY, "file.txt": "the end of the chain\n", "private/secret.txt": "only for ann\n"}
SCRIPTS = {
    "cgi-bin/stream.py": """#!%s
import sys
sys.stdout.write("Content-Type: text/plain\\r\\n\\r\\n")
sys.stdout.write("streamed line\\n" * 1000)
""" % sys.executable,
    "cgi-bin/cookie.py": """#!%s
import os, sys
if "session=42" in os.environ.get("HTTP_COOKIE", ""):
    sys.stdout.write("Content-Type: text/plain\\r\\n\\r\\ncookie seen\\n")
else:
    sys.stdout.write("Status: 302 Found\\r\\nSet-Cookie: session=42; path=/cgi-bin\\r\\n"
                     "Location: /cgi-bin/cookie.py\\r\\nContent-Type: text/plain\\r\\n\\r\\n")
""" % sys.executable,
}
REDIRECTS = {"^/chain1$": "/chain2", "^/chain2$": "/chain3", "^/chain3$": "/file.txt", "^/loop$": "/loop"}


@unittest.skipIf(servers is None, "the server fixtures are not importable")
class UrlAttachmentTest(ZelkorCase):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="zelkor-url-")
        os.chmod(cls.top, 0o755)
        cls.started = []
        try:
            users = {USER: PASSWORD}
            cls.web = cls.begin(web_server.Lighttpd(cls.top, users=users, protected=["/private/"], files=SITE,
                                                    scripts=SCRIPTS, redirects=REDIRECTS))
            cls.proxy = cls.begin(web_server.Tinyproxy(cls.top))
            cls.dovecot = cls.begin(servers.Dovecot(cls.top, users=users))
            cls.postfix = cls.begin(servers.Postfix(cls.top, dovecot=cls.dovecot))
            cls.certs = tls_certs.TestCertificates(os.path.join(cls.top, "certs"))
            files = os.path.join(cls.top, "https-files")
            os.makedirs(files)
            with open(os.path.join(files, "report.bin"), "wb") as f:
                f.write(BINARY)
            cls.https = cls.begin(HttpsFiles(files, cls.certs.cert("valid"), cls.certs.key("valid")))
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def begin(cls, fixture):
        fixture.__enter__()
        cls.started.append(fixture)
        return fixture

    @classmethod
    def tearDownClass(cls):
        for fixture in reversed(cls.started):
            fixture.__exit__(None, None, None)
        shutil.rmtree(cls.top, ignore_errors=True)

    def url(self, path):
        return "http://127.0.0.1:%d/%s" % (self.web.port, path)

    def send(self, *args, proxy=False):
        """Sends one message to ann with the arguments (logged in as ann, whose password the web
        server knows too); the message as it reached her Maildir."""
        if proxy:
            self.write("zelkor.txt", "PROXY_HOST 127.0.0.1\nPROXY_PORT %d\n" % self.proxy.port)
        elif os.path.exists(self.path("zelkor.txt")):
            os.remove(self.path("zelkor.txt"))
        for path in self.dovecot.store.message_files("ann"):
            os.remove(path)
        r = self.run_zelkor("-host:127.0.0.1", "-port:%d" % self.postfix.port, "-from:me@zelkor.test",
                            "-to:ann@zelkor.test", "-s:fetched", "-msg:see the attachment", *args)
        self.assertEqual(r.returncode, 0, r.stderr)
        raw = self.dovecot.wait_for_messages("ann", 1, timeout=20)[0]
        return r, email.message_from_bytes(raw, policy=email.policy.default)

    def attachments(self, message):
        return {p.get_filename(): p.get_payload(decode=True).replace(b"\r\n", b"\n")
                for p in message.iter_attachments()}

    def test_static_files_and_a_body_without_length(self):
        r, message = self.send("-url:" + self.url("data.bin"), "-url:" + self.url("cgi-bin/stream.py"))
        got = self.attachments(message)
        self.assertEqual(got["data.bin"], BINARY)
        self.assertEqual(got["stream.py"], b"streamed line\n" * 1000)
        self.assertIn("see the attachment", message.get_body().get_content())
        self.assertNotIn(b"WARNING", r.stderr)

    def test_redirects_and_their_bound(self):
        r, message = self.send("-url:" + self.url("chain1"), "-url:" + self.url("loop"))
        self.assertEqual(self.attachments(message), {"chain1": b"the end of the chain\n"})
        self.assertIn(b"WARNING: URL '%s' does not exist! (302)" % self.url("loop").encode(), r.stderr)
        self.assertFalse(os.path.exists(self.path("loop")))

    def test_basic_authorization_with_one_retry(self):
        secret = self.url("private/secret.txt")
        r, message = self.send("-user:ann", "-pass:sesame", "-url:" + secret)
        self.assertEqual(self.attachments(message), {"secret.txt": b"only for ann\n"})
        # Without credentials the 401 stands: nothing is attached, the message still goes.
        r, message = self.send("-url:" + secret)
        self.assertIn(b"(401)", r.stderr)
        self.assertEqual(self.attachments(message), {})

    def test_a_cookie_set_on_the_way(self):
        r, message = self.send("-url:" + self.url("cgi-bin/cookie.py") + "|cookie.txt")
        self.assertEqual(self.attachments(message), {"cookie.txt": b"cookie seen\n"})

    def test_through_the_proxy(self):
        r, message = self.send("-v", "-url:" + self.url("data.bin"), proxy=True)
        self.assertEqual(self.attachments(message)["data.bin"], BINARY)
        self.assertIn(b"GET http://127.0.0.1:%d/data.bin HTTP/1.0" % self.web.port, r.stdout)
        with open(self.proxy.log_path, errors="replace") as log:
            self.assertIn("/data.bin", log.read())

    def test_what_is_not_there_is_not_attached(self):
        missing = self.url("no/such.txt")
        not_tls = "https://127.0.0.1:%d/file.txt" % self.web.port  # a plain HTTP server
        r, message = self.send("-url:" + missing, "-url:" + not_tls, "-url:ftp://127.0.0.1/x")
        self.assertEqual(self.attachments(message), {})
        err = r.stderr.decode()
        self.assertIn("WARNING: URL '%s' does not exist! (404)\n" % missing, err)
        self.assertIn("WARNING: URL '%s' does not exist!" % not_tls, err)
        self.assertNotIn("ftp", err)
        self.assertEqual(sorted(os.listdir(self.dir)), [])

    def test_https_with_the_certificate_checked(self):
        secure = "https://127.0.0.1:%d/report.bin" % self.https.port
        r, message = self.send("-cafile:" + self.certs.cert("ca"), "-url:" + secure)
        self.assertEqual(self.attachments(message)["report.bin"], BINARY)
        # The system's authorities do not know the test authority: nothing is attached.
        r, message = self.send("-url:" + secure)
        self.assertEqual(self.attachments(message), {})
        self.assertIn(b"WARNING: URL '%s' does not exist!" % secure.encode(), r.stderr)
        self.assertIn(b"issuer", r.stderr)


if __name__ == "__main__":
    unittest.main()
