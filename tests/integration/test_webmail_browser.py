"""The web mail in a real browser: Debian's Chromium, headless, driven through chromedriver by
Selenium, against zelkor behind the private lighttpd in front of the private Dovecot (IMAP) and
Postfix. One round as a person goes through it: log in, list, view a message whose HTML body
holds a script, an event handler and a remote image (nothing of it runs: the script would have
changed the page's title and set a value), download its attachment, reply with an uploaded file,
forward, create a folder, move, delete, undelete, purge (behind HTTP authentication, where the
Purge button is), compose. A screenshot of every page kind goes under the build folder as
webmail-<kind>.png."""
import base64
import email
import email.policy
import os
import shutil
import sys
import tempfile
import time
import unittest

try:
    import selenium  # noqa: F401
except ImportError:
    # Debian's python3-selenium, when the tests run under another Python of the same version.
    sys.path.append("/usr/lib/python3/dist-packages")
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
except ImportError:
    webdriver = None

from servers import DOMAIN, Dovecot, Postfix, find_binary
from web_server import Lighttpd
from zelkor_run import ZELKOR

PASSWORD = "pw4web"
USERS = {name: PASSWORD for name in ("reader", "friend", "third")}
ATTACHMENT = os.urandom(5000)
SHOTS = os.path.join(os.path.dirname(os.path.abspath(ZELKOR)), "webmail-screenshots")


def hostile():
    return (f"Subject: hostile page\r\nFrom: Friend <friend@{DOMAIN}>\r\nTo: reader@{DOMAIN}\r\n"
            "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"xx\"\r\n\r\n"
            "--xx\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n"
            "<h3>Quarterly figures</h3><p>Hello <b>reader</b>, see the <i>attachment</i>.</p>"
            "<script>document.title='pwned'; window.zelkorPwned = 1;</script>"
            "<div id=hover onmouseover=\"document.title='pwned'\">hover here</div>"
            "<img src=\"http://203.0.113.9/track.png\" alt=\"tracker\">"
            "<img src=x onerror=\"window.zelkorPwned = 2\">\r\n"
            "--xx\r\nContent-Type: application/octet-stream; name=\"figures.bin\"\r\n"
            "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"figures.bin\"\r\n\r\n"
            + base64.encodebytes(ATTACHMENT).decode().replace("\n", "\r\n") + "--xx--\r\n").encode()


def plain(subject, sender=f"third@{DOMAIN}"):
    return f"Subject: {subject}\r\nFrom: {sender}\r\nTo: reader@{DOMAIN}\r\n\r\nplain text body\r\n".encode()


LOGIN_PAGE = """<html><head><title>Log in</title></head><body><h2>Web mail</h2>
<form method=post action="/cgi-bin/zelkor.exe/?-cgi:-host:127.0.0.1&-config&-imap&-post&-html&-br">
User <input type=text name=zelkor_user> Password <input type=password name=zelkor_pass>
<input type=submit id=login value="Log in"></form></body></html>
"""


@unittest.skipIf(webdriver is None, "python3-selenium is not installed (scripts/install-deps.sh)")
class BrowserRound(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for program in ("chromium", "chromedriver"):
            if find_binary(program) is None:
                raise unittest.SkipTest(f"{program} is not installed (scripts/install-deps.sh)")
        cls.tmp = tempfile.mkdtemp(prefix="zelkor-browser-")
        cls.stack = []
        try:
            cls.dove = cls.enter(Dovecot(os.path.join(cls.tmp, "dovecot"), users=USERS))
            cls.mx = cls.enter(Postfix(os.path.join(cls.tmp, "postfix"), dovecot=cls.dove))
            cls.web = cls.enter(Lighttpd(cls.tmp, ZELKOR, users=USERS))
            config = (f"IMAP_PORT {cls.dove.imap_port}\nPOP3_PORT {cls.dove.pop3_port}\n"
                      f"SMTP_PORT {cls.mx.port}\nDOMAIN {DOMAIN}\nTITLE ZELKOR Web Mail\n")
            for folder in ("cgi-bin", "auth"):
                cls.web.write_config(folder, config)
            cls.web.write_static("login.html", LOGIN_PAGE.encode())
            cls.downloads = os.path.join(cls.tmp, "downloads")
            os.makedirs(cls.downloads)
            cls.driver = cls.start_browser()
        except BaseException:
            cls.tearDownClass()
            raise
        os.makedirs(SHOTS, exist_ok=True)

    @classmethod
    def enter(cls, fixture):
        fixture.__enter__()
        cls.stack.append(fixture)
        return fixture

    @classmethod
    def start_browser(cls):
        options = webdriver.ChromeOptions()
        options.binary_location = find_binary("chromium")
        for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--window-size=1100,900", "--user-data-dir=" + os.path.join(cls.tmp, "profile")):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.add_experimental_option("prefs", {"download.default_directory": cls.downloads,
                                                  "download.prompt_for_download": False})
        driver = webdriver.Chrome(service=Service(find_binary("chromedriver")), options=options)
        driver.set_page_load_timeout(60)
        driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": cls.downloads})
        return driver

    @classmethod
    def tearDownClass(cls):
        driver = getattr(cls, "driver", None)
        if driver is not None:
            driver.quit()
        for fixture in reversed(cls.stack):
            fixture.__exit__(None, None, None)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    # --- helpers ---------------------------------------------------------------------------
    def shot(self, kind):
        self.driver.save_screenshot(os.path.join(SHOTS, f"webmail-{kind}.png"))

    def button(self, label, index=0):
        buttons = self.driver.find_elements(By.CSS_SELECTOR, f"input[type=submit][value='{label}']")
        self.assertGreater(len(buttons), index, f"no button {label!r} on {self.driver.current_url}")
        return buttons[index]

    def click(self, label, index=0):
        self.button(label, index).click()
        self.wait_loaded()

    def wait_loaded(self, text=None, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                source = self.driver.page_source
                if self.driver.execute_script("return document.readyState") == "complete" and (
                        text is None or text in source):
                    return source
            except Exception:
                pass
            time.sleep(0.1)
        self.fail(f"page did not show {text!r}: {self.driver.page_source[:2000]}")

    def row_index(self, subject):
        """The position of the message among the list's rows (0-based)."""
        rows = [r.text for r in self.driver.find_elements(By.XPATH, "//td[b[starts-with(., 'Subject')]]")]
        for i, text in enumerate(rows):
            if subject in text:
                return i
        self.fail(f"{subject!r} not in the list: {rows}")

    def message_of(self, user, subject, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for raw in self.mx.messages(user):
                msg = email.message_from_bytes(raw, policy=email.policy.default)
                if msg["Subject"] == subject:
                    return msg
            time.sleep(0.2)
        self.fail(f"no message {subject!r} for {user}")

    def list_page(self):
        self.driver.get(self.web.url("/login.html"))
        self.driver.find_element(By.NAME, "zelkor_user").send_keys("reader")
        self.driver.find_element(By.NAME, "zelkor_pass").send_keys(PASSWORD)
        self.driver.find_element(By.ID, "login").click()
        return self.wait_loaded("messages waiting")

    # --- the round -------------------------------------------------------------------------
    def test_round(self):
        self.dove.deliver("reader", hostile())
        self.dove.deliver("reader", plain("to be moved"))
        self.dove.deliver("reader", plain("to be deleted"))
        d = self.driver

        page = self.list_page()
        self.assertIn("There are 3 messages waiting", page)
        self.shot("list")

        # Folder creation.
        d.find_element(By.NAME, "zelkor_create").send_keys("Archive")
        self.click("Create ==>")
        self.wait_loaded("<option>Archive")

        # The view of the hostile message: nothing of its script or handlers ran.
        self.click("View...", self.row_index("hostile page"))
        page = self.wait_loaded("Quarterly figures")
        self.shot("view")
        time.sleep(0.5)
        self.assertEqual(d.title, "ZELKOR Web Mail")
        self.assertIsNone(d.execute_script("return window.zelkorPwned === undefined ? null : window.zelkorPwned"))
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(d).move_to_element(d.find_element(By.XPATH, "//*[contains(text(), 'hover here')]")).perform()
        time.sleep(0.3)
        self.assertEqual(d.title, "ZELKOR Web Mail")
        self.assertEqual(d.find_elements(By.CSS_SELECTOR, "img[src^='http']"), [])
        self.assertTrue(d.find_elements(By.XPATH, "//a[contains(., '[image: tracker]')]"))

        # The attachment's download gives its bytes.
        d.find_element(By.PARTIAL_LINK_TEXT, "figures.bin").click()
        target = os.path.join(self.downloads, "figures.bin")
        deadline = time.monotonic() + 20
        while not os.path.exists(target) and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(0.3)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), ATTACHMENT)

        # Reply with an uploaded file.
        self.click("Reply...")
        self.wait_loaded("zelkor_data")
        self.shot("reply")
        upload = os.path.join(self.tmp, "answer.pdf")
        with open(upload, "wb") as f:
            f.write(b"%PDF-1.4 the answer " + os.urandom(2000))
        d.find_element(By.NAME, "filename").send_keys(upload)
        d.find_element(By.NAME, "zelkor_data").send_keys("\nThanks, see my file.")
        self.click("Send")
        self.wait_loaded("Sent ")
        self.shot("sent")
        reply = self.message_of("friend", "RE: hostile page")
        files = {p.get_filename(): p.get_payload(decode=True) for p in reply.walk() if p.get_filename()}
        with open(upload, "rb") as f:
            self.assertEqual(files, {"answer.pdf": f.read()})

        # Forward to a third user.
        page = self.list_page()
        self.click("View...", self.row_index("hostile page"))
        self.wait_loaded("Quarterly figures")
        self.click("Forward...")
        self.wait_loaded("zelkor_data")
        self.shot("forward")
        d.find_element(By.NAME, "zelkor_to").send_keys(f"third@{DOMAIN}")
        self.click("Send")
        self.wait_loaded("Sent ")
        self.message_of("third", "Fwd: hostile page")

        # Move to the new folder.
        self.list_page()
        index = self.row_index("to be moved")
        Select(d.find_elements(By.NAME, "zelkor_move")[index]).select_by_visible_text("Archive")
        self.click("Move to ==>", index)
        self.wait_loaded("Deleted message #")
        self.wait_loaded("messages waiting", timeout=20)  # the refresh back to the list
        self.assertIn("to be moved", self.archive_page())

        # Delete, then undelete, then delete and purge.
        self.list_page()
        self.click_in_row("Delete", "to be deleted")
        self.wait_loaded("Deleted message #")
        self.shot("deletion")
        page = self.wait_loaded("messages waiting", timeout=20)
        self.assertIn("<strike>to be deleted</strike>", page)
        self.click_in_row("Undelete", "to be deleted")
        self.wait_loaded("Undeleted message #")
        page = self.wait_loaded("messages waiting", timeout=20)
        self.assertNotIn("<strike>to be deleted", page)
        self.click_in_row("Delete", "to be deleted")
        self.wait_loaded("<strike>to be deleted</strike>", timeout=20)

        # Purge, behind HTTP authentication (where the Purge button is).
        d.get(self.web.url("/auth/zelkor.exe/?-cgi:-host:127.0.0.1&-config&-imap&-auth&-html&-br").replace(
            "http://", f"http://reader:{PASSWORD}@"))
        self.wait_loaded("messages waiting")
        self.shot("list-auth")
        self.assertNotIn(PASSWORD, d.page_source)
        self.click("Purge")
        self.wait_loaded("messages waiting")
        # The purge closes the folder with an expunge after the list was written: the next list
        # has the message no more.
        d.refresh()
        page = self.wait_loaded("messages waiting")
        self.assertNotIn("to be deleted", page)
        self.assertIn("There are 1 messages waiting", page)  # the moved one went too

        # Compose a new message.
        self.click("Compose...")
        self.wait_loaded("zelkor_subject")
        self.shot("compose")
        d.find_element(By.NAME, "zelkor_to").send_keys(f"friend@{DOMAIN}")
        d.find_element(By.NAME, "zelkor_subject").send_keys("fresh news")
        d.find_element(By.NAME, "zelkor_data").send_keys("written in the browser")
        self.click("Send")
        self.wait_loaded("Sent ")
        news = self.message_of("friend", "fresh news")
        self.assertIn("written in the browser", news.get_body(("plain",)).get_content())

    def click_in_row(self, label, subject):
        """The Delete or Undelete button of the message's own row (each row has one of them)."""
        index = self.row_index(subject)
        buttons = self.driver.find_elements(By.CSS_SELECTOR, "input[type=submit][value='Delete'], "
                                                             "input[type=submit][value='Undelete']")
        self.assertEqual(buttons[index].get_attribute("value"), label)
        buttons[index].click()
        self.wait_loaded()

    def has_button(self, label):
        return bool(self.driver.find_elements(By.CSS_SELECTOR, f"input[type=submit][value='{label}']"))

    def archive_page(self):
        Select(self.driver.find_element(By.NAME, "zelkor_mbox")).select_by_visible_text("Archive")
        self.click("<== Folder")
        return self.wait_loaded("messages waiting")


if __name__ == "__main__":
    unittest.main()
