"""Web mail end to end over HTTP: zelkor as a CGI program behind a private lighttpd, in front of
the private Dovecot (POP3 and IMAP) and Postfix. Python's urllib plays the browser at the HTTP
level (the browser test drives Chromium through the same pages): lists, a view with a hostile
HTML body, an attachment download, deletion only from the pages' own POST, sending with an
upload only for a user who logged in, HTTP authentication by the web server, and the IMAP
folder bar, folder creation and move."""
import base64
import email
import email.policy
import os
import re
import shutil
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

from servers import DOMAIN, Dovecot, Postfix
from web_server import Lighttpd
from zelkor_run import ZELKOR

PASSWORD = "pw4web"
USERS = {f"w{i}": PASSWORD for i in range(12)}

ATTACHMENT = bytes(range(256)) * 40

HOSTILE = (b"Subject: hostile page\r\nFrom: Mallory <mallory@example.test>\r\nTo: victim@zelkor.test\r\n"
           b"MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"xx\"\r\n\r\n"
           b"--xx\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n"
           b"<p>Hello <b>there</b></p><script>document.title='pwned'</script>"
           b"<img src=\"http://203.0.113.9/track.png\" alt=\"logo\"><a href=\"javascript:alert(1)\">x</a>"
           b"<div onmouseover=\"alert(2)\">hover</div><iframe src=\"http://203.0.113.9/\"></iframe>\r\n"
           b"--xx\r\nContent-Type: application/octet-stream; name=\"data q3-report.bin\"\r\n"
           b"Content-Transfer-Encoding: base64\r\n"
           b"Content-Disposition: attachment; filename=\"data q3-report.bin\"\r\n\r\n"
           + base64.encodebytes(ATTACHMENT).replace(b"\n", b"\r\n") + b"--xx--\r\n")


def plain(subject, body="hello\r\n", sender="ann@example.test"):
    return (f"Subject: {subject}\r\nFrom: {sender}\r\nTo: w@{DOMAIN}\r\n\r\n{body}").encode()


class WebMail(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="zelkor-web-")
        cls.dove = Dovecot(os.path.join(cls.tmp, "dovecot"), users=USERS).__enter__()
        try:
            cls.mx = Postfix(os.path.join(cls.tmp, "postfix"), dovecot=cls.dove).__enter__()
            cls.web = Lighttpd(cls.tmp, ZELKOR, users=USERS).__enter__()
        except BaseException:
            cls.dove.__exit__(None, None, None)
            raise
        config = (f"POP3_PORT {cls.dove.pop3_port}\nIMAP_PORT {cls.dove.imap_port}\n"
                  f"SMTP_PORT {cls.mx.port}\nDOMAIN {DOMAIN}\n")
        for folder in ("cgi-bin", "auth"):
            cls.web.write_config(folder, config)
        cls.next_user = 0

    @classmethod
    def tearDownClass(cls):
        cls.web.__exit__(None, None, None)
        cls.mx.__exit__(None, None, None)
        cls.dove.__exit__(None, None, None)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def user(self):
        name = f"w{WebMail.next_user}"
        WebMail.next_user += 1
        return name

    # --- HTTP ------------------------------------------------------------------------------
    def request(self, query, folder="cgi-bin", data=None, headers=None, auth=None, path="/"):
        url = self.web.url(self.web.script_url(folder) + path + "?" + query)
        req = urllib.request.Request(url, data=data, headers=headers or {})
        if auth:
            req.add_header("Authorization", "Basic " + base64.b64encode(auth.encode()).decode())
        try:
            with urllib.request.urlopen(req, timeout=60) as reply:
                return reply.status, dict(reply.headers), reply.read()
        except urllib.error.HTTPError as failure:
            return failure.code, dict(failure.headers), failure.read()

    def own_post(self, query, fields=None, **kw):
        """A POST as the web mail's own form sends it (same origin)."""
        headers = {"Origin": self.web.url(""), "Content-Type": "application/x-www-form-urlencoded"}
        headers.update(kw.pop("headers", {}))
        return self.request(query, data=urllib.parse.urlencode(fields or {}).encode(), headers=headers, **kw)

    def creds(self, user):
        return f"-user:{user}&-pass:{PASSWORD}"

    def page(self, query, **kw):
        status, headers, body = self.request(query, **kw)
        self.assertEqual(status, 200, body[:2000])
        return headers, body.decode("utf-8", errors="replace")

    # --- tests -----------------------------------------------------------------------------
    def test_list_page_and_its_header_lines(self):
        user = self.user()
        self.dove.deliver(user, plain("first <one>"))
        self.dove.deliver(user, plain("second"))
        headers, page = self.page(f"-cgi:-host:127.0.0.1&-config&{self.creds(user)}&-html&-br")
        self.assertIn("default-src 'none'", headers.get("Content-Security-Policy", ""))
        self.assertNotIn("script-src", headers["Content-Security-Policy"])
        self.assertEqual(headers.get("X-Content-Type-Options"), "nosniff")
        self.assertEqual(headers.get("Referrer-Policy"), "same-origin")
        self.assertIn(f"<th align=left halign=left>{user}@{DOMAIN}</th>", page)
        self.assertIn("<b><nowrap>There are 2 messages waiting", page)
        self.assertIn("first &lt;one&gt;", page)
        self.assertIn("2.&nbsp;", page)
        self.assertIn('value="View..."', page)
        self.assertIn("&-rm&-msg:2&-br&-html", page)
        self.assertIn(f'<input type=hidden name=zelkor_user value="{user}">', page)
        self.assertTrue(page.rstrip().endswith("</body></html>"), page[-300:])

    def test_view_sanitises_html_and_links_the_attachment(self):
        user = self.user()
        self.dove.deliver(user, HOSTILE)
        _, page = self.page(f"-cgi:-host:127.0.0.1&-config&{self.creds(user)}&-msg:1&-html&-extract")
        body = page[page.index("colspan=2>"):]
        self.assertIn("<b>there</b>", body)
        for bad in ("<script", "onmouseover", "javascript:", "<iframe", "<img src=\"http"):
            self.assertNotIn(bad, body.lower() if bad != "<img src=\"http" else body)
        self.assertIn('href="http://203.0.113.9/track.png"', body)
        link = re.search(r'<a href="([^"]*-get:[^"]*)">data q3-report.bin \((\d+) bytes\)</a>', body)
        self.assertIsNotNone(link, body)
        self.assertEqual(int(link.group(2)), len(ATTACHMENT))
        status, headers, data = self.request(link.group(1).split("?", 1)[1],
                                             path=link.group(1).split("?", 1)[0][len(self.web.script_url("cgi-bin")):])
        self.assertEqual(status, 200)
        self.assertEqual(data, ATTACHMENT)
        self.assertIn("attachment;", headers.get("Content-Disposition", ""))
        # The folder of the user's attachments is the program's own.
        folder = os.path.join(self.web.work, "zelkor.tmp", "~" + user)
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)

    def test_download_refuses_names_outside_the_folder(self):
        user = self.user()
        self.dove.deliver(user, plain("x"))
        for name in ("..%2Fzelkor.txt", "%2E%2E%2F%2E%2E%2Fetc%2Fpasswd", "missing.bin"):
            status, _, data = self.request(f"-cgi:-host:127.0.0.1&-config&{self.creds(user)}&-get:{name}")
            self.assertNotIn(b"root:", data)
            self.assertNotIn(b"ZELKOR_PATH", data)

    def test_query_pieces_are_never_command_line_options(self):
        # lighttpd hands the query over unsplit; the program splits it at '+' as other servers
        # do, and no piece may act as a command-line option (a log file, a meter file, a command).
        user = self.user()
        self.dove.deliver(user, plain("x"))
        marks = [os.path.join(self.tmp, f"planted-{n}") for n in range(3)]
        query = (f"-cgi:-host:127.0.0.1&-config&{self.creds(user)}&-br+-log:{marks[0]}"
                 f"+-meter:{marks[1]}+-exec:touch${{IFS}}{marks[2]}")
        self.request(query)
        for mark in marks:
            self.assertFalse(os.path.exists(mark), mark)

    def test_deletion_only_from_a_post_of_the_pages(self):
        user = self.user()
        self.dove.deliver(user, plain("keep me"))
        query = f"-cgi:-host:127.0.0.1&-config&-post&-rm&-msg:1&-br&-html"
        fields = {"zelkor_user": user, "zelkor_pass": PASSWORD}
        # A link followed (GET), a form of another site, and "Origin: null" from one.
        attempts = [
            dict(data=None, headers={}),
            dict(data=urllib.parse.urlencode(fields).encode(), headers={"Origin": "http://evil.example"}),
            dict(data=urllib.parse.urlencode(fields).encode(), headers={"Origin": "null"}),
            dict(data=urllib.parse.urlencode(fields).encode(), headers={"Sec-Fetch-Site": "cross-site",
                                                                        "Origin": self.web.url("")}),
        ]
        for attempt in attempts:
            status, _, body = self.request(query + ("" if attempt["data"] else "&" + self.creds(user)), **attempt)
            self.assertIn(b"Nothing was changed", body)
        self.assertEqual(len(self.dove.messages(user)), 1)
        _, _, body = self.own_post(query, fields)
        self.assertIn(b"Deleted message # 1", body)
        self.assertIn(b'http-equiv="refresh"', body)
        self.assertEqual(len(self.dove.messages(user)), 0)

    def multipart(self, fields, files):
        boundary = "----WebKitFormBoundaryZelkor7MA4YWxk"
        out = b""
        for name, value in fields:
            out += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"\r\n\r\n{value}\r\n").encode()
        for name, filename, data in files:
            out += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"; filename=\"{filename}\"\r\n"
                    "Content-Type: application/octet-stream\r\n\r\n").encode() + data + b"\r\n"
        out += f"--{boundary}--\r\n".encode()
        return out, "multipart/form-data; boundary=" + boundary

    def test_reply_with_an_upload_reaches_the_recipient(self):
        user, rcpt = self.user(), self.user()
        self.dove.deliver(user, plain("question", sender=f"{rcpt}@{DOMAIN}"))
        _, form = self.page(f"-cgi:-host:127.0.0.1&-config&{self.creds(user)}&-msg:1&-reply&-html&-extract")
        action = re.search(r"action='([^']*)'", form).group(1)
        self.assertIn('value="RE: question"', form)
        self.assertIn(f"{rcpt}@{DOMAIN} Wrote:: \n&gt; hello", form)
        upload = os.urandom(3000)
        body, ctype = self.multipart(
            [("zelkor_user", user), ("zelkor_pass", PASSWORD), ("zelkor_subject", "RE: question"),
             ("zelkor_from", f"{user}@{DOMAIN}"), ("zelkor_to", f"{rcpt}@{DOMAIN}"), ("zelkor_cc", ""),
             ("zelkor_bcc", ""), ("zelkor_data", "the answer\r\nin two lines")],
            [("filename", "C:\\My Files\\report 1.pdf", upload)])
        query = action.split("?", 1)[1]
        status, _, page = self.request(query, data=body, headers={"Content-Type": ctype, "Origin": self.web.url("")})
        self.assertEqual(status, 200)
        self.assertIn(b"Sent ", page)
        got = self.mx.wait_for_messages(rcpt, 1, timeout=20)
        msg = email.message_from_bytes(got[0], policy=email.policy.default)
        self.assertEqual(msg["Subject"], "RE: question")
        parts = [p for p in msg.walk() if p.get_filename()]
        self.assertEqual([p.get_filename() for p in parts], ["1.pdf"])
        self.assertEqual(parts[0].get_payload(decode=True), upload)
        # The upload's file and its folder are gone.
        self.assertEqual([n for n in os.listdir(self.web.work) if n.startswith("upload-")], [])

    def test_no_open_relay(self):
        rcpt = self.user()
        message = [("zelkor_from", "spam@example.test"), ("zelkor_to", f"{rcpt}@{DOMAIN}"),
                   ("zelkor_subject", "buy"), ("zelkor_data", "now")]
        # No log-in at all, and a password that the mail host refuses.
        for login in ([], [("zelkor_user", rcpt), ("zelkor_pass", "wrong")]):
            body, ctype = self.multipart(login + message, [])
            status, _, page = self.request("-cgi:-host:127.0.0.1&-config&-upload&-reply&-post&-rm",
                                           data=body, headers={"Content-Type": ctype, "Origin": self.web.url("")})
            self.assertIn(b"Nothing was sent", page)
        # A refused request's upload is not kept either.
        body, ctype = self.multipart(message, [("filename", "kept.bin", b"data")])
        self.request("-cgi:-host:127.0.0.1&-config&-upload&-reply&-post&-rm", data=body,
                     headers={"Content-Type": ctype, "Origin": self.web.url("")})
        self.assertEqual([n for n in os.listdir(self.web.work) if n.startswith("upload-")], [])
        time.sleep(1)
        self.assertEqual(self.mx.messages(rcpt), [])

    def test_send_options_of_a_logged_in_user(self):
        user = self.user()
        with open(os.path.join(self.web.work, "page.html"), "w") as f:
            f.write("<html><body><h1>Report</h1><p>All is well.</p></body></html>\n")
        query = (f"-cgi&-config&-html&-alt&-from:{user}%40{DOMAIN}&-to:{user}%40{DOMAIN}&-s:Report"
                 "&-file:page.html")
        status, _, page = self.request(query, folder="auth", auth=f"{user}:{PASSWORD}", data=b"",
                                       headers={"Origin": self.web.url("")})
        self.assertEqual(status, 200, page)
        got = self.mx.wait_for_messages(user, 1, timeout=20)
        msg = email.message_from_bytes(got[0], policy=email.policy.default)
        self.assertEqual(msg.get_content_type(), "multipart/alternative")
        types = [p.get_content_type() for p in msg.iter_parts()]
        self.assertEqual(types, ["text/plain", "text/html"])
        self.assertIn("All is well.", msg.get_body(("plain",)).get_content())

    def test_url_of_a_request_never_reaches_this_machine(self):
        # A logged-in user's "-url" is fetched only from the public Internet: a resource on this
        # machine's own web server stays where it is, and the message goes without it.
        user = self.user()
        self.web.write_static("inside.txt", b"local secret\n")
        with open(os.path.join(self.web.work, "note.txt"), "w") as f:
            f.write("see the link\n")
        query = (f"-cgi&-config&-from:{user}%40{DOMAIN}&-to:{user}%40{DOMAIN}&-s:Fetch&-file:note.txt"
                 f"&-url:{self.web.url('/inside.txt')}")
        status, _, page = self.request(query, folder="auth", auth=f"{user}:{PASSWORD}", data=b"",
                                       headers={"Origin": self.web.url("")})
        self.assertEqual(status, 200, page)
        got = self.mx.wait_for_messages(user, 1, timeout=20)
        self.assertNotIn(b"local secret", got[0])
        msg = email.message_from_bytes(got[0], policy=email.policy.default)
        self.assertEqual([p.get_filename() for p in msg.walk() if p.get_filename()], [])

    def test_http_authentication_pages(self):
        user = self.user()
        self.dove.deliver(user, plain("behind auth"))
        status, _, _ = self.request("-cgi:-host:127.0.0.1&-config&-auth&-html&-br", folder="auth")
        self.assertEqual(status, 401)  # lighttpd's own refusal
        _, page = self.page("-cgi:-host:127.0.0.1&-config&-auth&-html&-br", folder="auth",
                            auth=f"{user}:{PASSWORD}")
        self.assertIn("behind auth", page)
        self.assertNotIn(PASSWORD, page)
        self.assertNotIn("zelkor_user", page)
        self.assertIn('value="Purge"', page)
        status, _, _ = self.request("-cgi:-host:127.0.0.1&-config&-auth&-logout&-html", folder="auth",
                                    auth=f"{user}:{PASSWORD}")
        self.assertEqual(status, 401)

    def test_imap_folders_create_and_move(self):
        user = self.user()
        self.dove.deliver(user, plain("to move"))
        state = f"-cgi:-host:127.0.0.1&-config&-imap"
        _, page = self.page(f"{state}&{self.creds(user)}&-html&-br")
        self.assertIn("<select name=zelkor_mbox><option selected>INBOX", page)
        self.assertIn("&-post&-imap&-msg:1&-br&-rm&-html", page)
        fields = {"zelkor_user": user, "zelkor_pass": PASSWORD}
        _, _, body = self.own_post(f"{state}&-post&-br&-html", dict(fields, zelkor_create="Archive"))
        self.assertIn(b"<option>Archive", body)
        _, _, body = self.own_post(f"{state}&-mbox:INBOX&-post&-msg:1&-br&-rm&-html",
                                   dict(fields, zelkor_move="Archive"))
        self.assertIn(b"Deleted message # ", body)
        _, page = self.page(f"{state}&-mbox:Archive&{self.creds(user)}&-html&-br")
        self.assertIn("to move", page)


if __name__ == "__main__":
    unittest.main()
